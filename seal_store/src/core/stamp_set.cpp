/*
 * Guards a growing list of shared seal references with the object's lock; a seal fetched by index
 * stays alive independently of the set.
 */
#include "stamp_set.h"

namespace quenz::app::stamp {

std::size_t stamp_set::size() const {
    scoped_lock lock(*this);
    return stamps_.size();
}

std::shared_ptr<basic_stamp> stamp_set::operator[](std::size_t index) const {
    scoped_lock lock(*this);
    return stamps_.at(index);
}

void stamp_set::push_back(std::shared_ptr<basic_stamp> stamp) {
    scoped_lock lock(*this);
    stamps_.push_back(std::move(stamp));
}

}  // namespace quenz::app::stamp
