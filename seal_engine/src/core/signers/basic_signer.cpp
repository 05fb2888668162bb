/*
 * Stores the settings of a sign handle and gives them out again under one mutex. Most string
 * setters build their copy before locking and swap it in, which keeps allocation out of the locked
 * part. Getters return copies, so a result stays valid after a later setter call, but two getter
 * calls in a row may see settings from different moments.
 */
#include "signers/basic_signer.h"

#include <algorithm>

namespace quenz::app::seal {

namespace {
using lock_t = qv::base::thread_safe_object::scoped_lock;
}

basic_signer::basic_signer(int document_type) : document_type_(document_type) {}

// The secrets wipe themselves; the stamp bytes and certificate are not
// secret.
basic_signer::~basic_signer() = default;

// `previous` is declared before the locked block so that it outlives the lock: if it is the last
// owner, the document's destructor runs with the mutex free.
void basic_signer::set_input(std::shared_ptr<basic_io> input) {
    std::shared_ptr<basic_io> previous;
    {
        lock_t lock(*this);
        previous = std::move(input_);
        input_ = std::move(input);
    }
    // The previous document goes outside the lock.
}

void basic_signer::set_output(std::shared_ptr<basic_io> output) {
    std::shared_ptr<basic_io> previous;
    {
        lock_t lock(*this);
        previous = std::move(output_);
        output_ = std::move(output);
    }
}

// `copy` is declared before the lock and so destroyed after it: the old certificate, swapped into
// it, is freed once the mutex is released. If the copy throws, the stored certificate is
// unchanged.
void basic_signer::set_certificate(const unsigned char* data, const unsigned long& size) {
    std::string copy(reinterpret_cast<const char*>(data), size);
    lock_t lock(*this);
    certificate_.swap(copy);
}

// Copies straight into the wiped buffer while locked; the copy-and-swap of the other setters would
// put the PIN in a plain std::string. If memory runs out the old PIN is already gone and none is
// set.
void basic_signer::set_pin(const char* pin) {
    lock_t lock(*this);
    pin_.assign(pin);
}

void basic_signer::set_tsa_url(const std::string& url) {
    std::string copy(url);
    lock_t lock(*this);
    tsa_url_.swap(copy);
}

void basic_signer::set_reason(const std::string& reason) {
    std::string copy(reason);
    lock_t lock(*this);
    reason_.swap(copy);
}

void basic_signer::set_location(const std::string& location) {
    std::string copy(location);
    lock_t lock(*this);
    location_.swap(copy);
}

void basic_signer::set_document_password(const char* password) {
    lock_t lock(*this);
    document_password_.assign(password);
}

void basic_signer::set_sub_filter(const std::string& sub_filter) {
    std::string copy(sub_filter);
    lock_t lock(*this);
    sub_filter_.swap(copy);
}

void basic_signer::set_sign_algorithm(int algorithm) {
    lock_t lock(*this);
    sign_algorithm_ = algorithm;
}

void basic_signer::set_visible(bool visible) {
    lock_t lock(*this);
    visible_ = visible;
}

void basic_signer::set_size(unsigned int width, unsigned int height) {
    lock_t lock(*this);
    width_ = static_cast<double>(width);
    height_ = static_cast<double>(height);
}

// Type and bytes change under one lock, so code holding the mutex sees a matching pair. Separate
// calls to get_stamp_type and get_stamp_data have no such promise.
void basic_signer::set_stamp(int type, const void* data, const unsigned long& size) {
    std::string copy(static_cast<const char*>(data), size);
    lock_t lock(*this);
    stamp_type_ = type;
    stamp_data_.swap(copy);
}

// The caller holds the lock. A page already listed keeps its place, so the first page added stays
// first.
void basic_signer::add_sign_page_unlocked(int page) {
    if (std::find(sign_pages_.begin(), sign_pages_.end(), page) == sign_pages_.end())
        sign_pages_.push_back(page);
}

void basic_signer::add_sign_page(int page) {
    lock_t lock(*this);
    add_sign_page_unlocked(page);
}

// Takes no lock itself, because add_sign_page locks the non-recursive mutex for each page; calling
// this with the mutex held would deadlock. Other threads may add pages in between. With 4 already
// listed, 3 to 5 gives 4, 3, 5.
void basic_signer::set_sign_pages(int start, int end) {
    // Counted in 64 bits: end may be INT_MAX.
    for (long long page = start; page <= end; ++page) add_sign_page(static_cast<int>(page));
}

// The returned pointer shares ownership, so the document lives on even if set_input replaces it
// meanwhile.
std::shared_ptr<basic_io> basic_signer::get_input() const {
    lock_t lock(*this);
    return input_;
}

std::shared_ptr<basic_io> basic_signer::get_output() const {
    lock_t lock(*this);
    return output_;
}

std::string basic_signer::get_certificate() const {
    lock_t lock(*this);
    return certificate_;
}

std::string basic_signer::get_reason() const {
    lock_t lock(*this);
    return reason_;
}

std::string basic_signer::get_location() const {
    lock_t lock(*this);
    return location_;
}

std::string basic_signer::get_stamp_data() const {
    lock_t lock(*this);
    return stamp_data_;
}

std::string basic_signer::get_sub_filter() const {
    lock_t lock(*this);
    return sub_filter_;
}

std::string basic_signer::get_tsa_url() const {
    lock_t lock(*this);
    return tsa_url_;
}

std::vector<int> basic_signer::get_sign_pages() const {
    lock_t lock(*this);
    return sign_pages_;
}

bool basic_signer::has_sign_page(int page) const {
    lock_t lock(*this);
    return std::find(sign_pages_.begin(), sign_pages_.end(), page) != sign_pages_.end();
}

int basic_signer::get_sign_algorithm() const {
    lock_t lock(*this);
    return sign_algorithm_;
}

int basic_signer::get_stamp_type() const {
    lock_t lock(*this);
    return stamp_type_;
}

bool basic_signer::get_visible() const {
    lock_t lock(*this);
    return visible_;
}

bool basic_signer::has_pin() const {
    lock_t lock(*this);
    return !pin_.empty();
}

// The cast drops a fraction: a stored 120.9 would read as 120. Values from set_size come back
// unchanged, as a double holds them exactly.
unsigned int basic_signer::get_width() const {
    lock_t lock(*this);
    return static_cast<unsigned int>(width_);
}

unsigned int basic_signer::get_height() const {
    lock_t lock(*this);
    return static_cast<unsigned int>(height_);
}

}  // namespace quenz::app::seal
