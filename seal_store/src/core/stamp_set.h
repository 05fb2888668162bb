// The seals of one listing, behind a seal set handle. Every access takes the
// set's lock, so several threads may read one set.
#ifndef QUENZ_APP_STAMP_STAMP_SET_H
#define QUENZ_APP_STAMP_STAMP_SET_H

#include <cstddef>
#include <memory>
#include <vector>

#include "basic_stamp.h"
#include "qv/base/thread_safe_object.h"

namespace quenz::app::stamp {

class stamp_set : public qv::base::thread_safe_object {
public:
    std::size_t size() const;
    // The seal at `index`, which the caller has checked against size()
    // (std::out_of_range otherwise).
    std::shared_ptr<basic_stamp> operator[](std::size_t index) const;
    void push_back(std::shared_ptr<basic_stamp> stamp);

private:
    std::vector<std::shared_ptr<basic_stamp>> stamps_;
};

}  // namespace quenz::app::stamp

#endif
