// One design for the seven handler registries: records of callbacks with
// an atomic reference count, kept in an array (with an optional front
// insertion) or in a list whose head is the newest record, behind one
// recursive lock per registry.
//
// Ownership: the registry holds one reference to each record it stores. A
// dispatch takes one more reference under the lock and drops it when its
// work is done (or when the object built from the handler is freed), so an
// unregister during a call never frees the record, nor closes its library,
// under the caller's feet. A handler's callback may throw (C++ handlers
// do): the lock and the dispatch's reference are given back all the same.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/allocator.h"
#include "core/edge.h"
#include "core/sync.h"
#include "quenz_pdf_handler.h"
#include "registry/dll.h"

namespace quenz::pdf {

template <size_t Slots>
struct handler_record {
    uint32_t refs;
    uint32_t id;
    bool owns_library;
    bool owns_user_data;  // user data released with free_memory at the end
    void* user_data;
    dll_handle* library;
    std::array<void*, Slots> slot;

    template <class Fn>
    Fn fn(size_t i) const {
        return reinterpret_cast<Fn>(slot[i]);
    }
};

template <size_t Slots>
void record_dup(handler_record<Slots>* r) noexcept {
    atomic_add(&r->refs);
}

template <size_t Slots>
void record_release(handler_record<Slots>* r) noexcept {
    if (!r || atomic_dec(&r->refs) != 1) return;
    if (r->owns_library) free_dll(r->library);
    if (r->owns_user_data) free_memory(r->user_data);
    std::free(r);
}

// A dispatch's reference to the record it chose, dropped when it goes.
template <size_t Slots>
struct record_releaser {
    void operator()(handler_record<Slots>* r) const noexcept { record_release(r); }
};
template <size_t Slots>
using held_record = std::unique_ptr<handler_record<Slots>, record_releaser<Slots>>;

// Runs a handler's callback inside a dispatch whose steps throw. What the
// callback throws (a C++ handler may throw anything) passes on as a
// pdf_error with the code the edge would answer for it, so the steps
// around the dispatch, and their tolerant catches, see the one inside
// exception.
template <class Call>
auto handler_call(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        throw pdf_error(exception_code());
    }
}

// Runs a handler's free callback where nothing may throw (a release, a
// scoper's end): the instance is given back either way, and there is
// nobody to tell of its failure.
template <class Call>
void handler_free_call(Call&& call) noexcept {
    try {
        call();
    } catch (...) {
    }
}

enum class storage_kind { array_grow_1_6, array_double, list };

template <size_t Slots>
class handler_registry {
public:
    using record = handler_record<Slots>;
    using held = held_record<Slots>;

    constexpr handler_registry(storage_kind kind, uint32_t initial_capacity) noexcept
        : kind_(kind), initial_capacity_(initial_capacity) {}

    // Creates the lock and the initial storage: -1 without a lock, -4.
    int init() noexcept {
        lock_ = new_mutex();
        if (!lock_) return QUENZ_PDF_E_GENERAL;
        if (kind_ != storage_kind::list) {
            items_ = static_cast<record**>(std::calloc(initial_capacity_, sizeof(record*)));
            if (!items_) {
                free_mutex(lock_);
                lock_ = nullptr;
                return QUENZ_PDF_E_NO_MEMORY;
            }
            capacity_ = initial_capacity_;
        }
        count_ = 0;
        head_ = nullptr;
        next_id_ = 1;
        return QUENZ_PDF_OK;
    }

    // Drops the registry's reference of every record, frees the storage
    // and the lock. Takes no lock: runs at unload.
    void clear() noexcept {
        if (kind_ == storage_kind::list) {
            while (head_) {
                list_node* n = head_;
                head_ = n->next;
                record_release(n->r);
                std::free(n);
            }
        } else {
            for (uint32_t i = 0; i < count_; ++i) record_release(items_[i]);
            std::free(items_);
            items_ = nullptr;
        }
        free_mutex(lock_);
        lock_ = nullptr;
        count_ = capacity_ = 0;
        next_id_ = 0;
    }

    // A new record (count 1) or nullptr.
    static record* make(void* user_data, const std::array<void*, Slots>& slots) noexcept {
        auto* r = static_cast<record*>(std::calloc(1, sizeof(record)));
        if (!r) return nullptr;
        r->user_data = user_data;
        r->slot = slots;
        atomic_set(&r->refs, 1);
        return r;
    }

    // Stores the record (taking over the creator's reference) and gives its
    // id. On failure the record is released.
    int add(record* r, bool front, uint32_t* id) noexcept {
        int rc = mutex_lock(lock_);
        if (rc < 0) {
            record_release(r);
            return rc;
        }
        if (kind_ == storage_kind::list) {
            auto* n = static_cast<list_node*>(std::malloc(sizeof(list_node)));
            if (!n) {
                mutex_unlock(lock_);
                record_release(r);
                return QUENZ_PDF_E_NO_MEMORY;
            }
            *n = {r, head_};
            head_ = n;
        } else {
            if (count_ == capacity_ && !grow()) {
                mutex_unlock(lock_);
                record_release(r);
                return QUENZ_PDF_E_NO_MEMORY;
            }
            if (front) {
                std::memmove(items_ + 1, items_, count_ * sizeof(record*));
                items_[0] = r;
            } else {
                items_[count_] = r;
            }
            ++count_;
        }
        r->id = next_id_++;
        *id = r->id;
        return mutex_unlock(lock_);
    }

    // Drops the registry's reference to the record with this id: -26.
    int remove(uint32_t id) noexcept {
        // Only the unregister exports call this: a lock that cannot be
        // taken is their answer, as a code.
        int rc = mutex_lock(lock_);
        if (rc < 0) return rc;
        record* found = nullptr;
        if (kind_ == storage_kind::list) {
            for (list_node** link = &head_; *link; link = &(*link)->next) {
                if ((*link)->r->id != id) continue;
                list_node* n = *link;
                *link = n->next;
                found = n->r;
                std::free(n);
                break;
            }
        } else {
            for (uint32_t i = 0; i < count_; ++i) {
                if (items_[i]->id != id) continue;
                found = items_[i];
                std::memmove(items_ + i, items_ + i + 1, (count_ - i - 1) * sizeof(record*));
                --count_;
                break;
            }
        }
        rc = mutex_unlock(lock_);
        if (!found) return QUENZ_PDF_E_NOT_FOUND;
        record_release(found);
        return rc;
    }

    // Walks the records in storage order under the lock; the first one for
    // which pick(record) answers true is handed out with one more
    // reference. 0 with *chosen (nullptr when none), or the lock's code.
    // What pick throws passes through, the lock released.
    template <class Pick>
    int select(Pick&& pick, record** chosen) {
        *chosen = nullptr;
        // A lock that cannot be taken is select's answer, beside "none
        // chosen": each dispatch decides what it means for its caller.
        int rc = mutex_lock(lock_);
        if (rc < 0) return rc;
        try {
            if (kind_ == storage_kind::list) {
                for (list_node* n = head_; n && !*chosen; n = n->next) {
                    if (pick(n->r)) *chosen = n->r;
                }
            } else {
                for (uint32_t i = 0; i < count_ && !*chosen; ++i) {
                    if (pick(items_[i])) *chosen = items_[i];
                }
            }
        } catch (...) {
            *chosen = nullptr;
            mutex_unlock(lock_);
            throw;
        }
        if (*chosen) record_dup(*chosen);
        rc = mutex_unlock(lock_);
        return rc < 0 ? rc : QUENZ_PDF_OK;
    }

    // For tests: the ids in storage order and the array capacity.
    template <class F>
    void for_each_id(F&& f) noexcept {
        if (mutex_lock(lock_) < 0) return;
        if (kind_ == storage_kind::list) {
            for (list_node* n = head_; n; n = n->next) f(n->r->id);
        } else {
            for (uint32_t i = 0; i < count_; ++i) f(items_[i]->id);
        }
        mutex_unlock(lock_);
    }
    uint32_t capacity() const noexcept { return capacity_; }

private:
    struct list_node {
        record* r;
        list_node* next;
    };

    bool grow() noexcept {
        uint64_t capacity;
        if (kind_ == storage_kind::array_grow_1_6) {
            capacity = static_cast<uint64_t>(static_cast<double>(count_) * 1.6);
            if (capacity < uint64_t{count_} + 1) capacity = uint64_t{count_} + 1;
        } else {
            capacity = count_ ? uint64_t{count_} * 2 : 1;
        }
        if (capacity > UINT32_MAX) return false;
        auto* items = static_cast<record**>(std::malloc(capacity * sizeof(record*)));
        if (!items) return false;
        if (count_) std::memcpy(items, items_, count_ * sizeof(record*));
        std::free(items_);
        items_ = items;
        capacity_ = static_cast<uint32_t>(capacity);
        return true;
    }

    storage_kind kind_;
    uint32_t initial_capacity_;
    QuenzPdfMutex_st* lock_ = nullptr;
    record** items_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    list_node* head_ = nullptr;
    uint32_t next_id_ = 0;
};

}  // namespace quenz::pdf
