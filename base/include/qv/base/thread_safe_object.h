// Base class holding one plain (non-recursive) mutex that the derived
// class's public methods lock around their work. The mutex is statically
// initialised and never destroyed, so an object stays usable from code
// that runs during process exit. It is Lockable, so
// std::lock_guard<thread_safe_object> works; a member must not call another
// locking member of the same object while it holds the lock.
#ifndef QV_BASE_THREAD_SAFE_OBJECT_H
#define QV_BASE_THREAD_SAFE_OBJECT_H

#include <pthread.h>

namespace qv::base {

class thread_safe_object {
public:
    void lock() const { pthread_mutex_lock(&mutex_); }
    void unlock() const { pthread_mutex_unlock(&mutex_); }
    bool try_lock() const { return pthread_mutex_trylock(&mutex_) == 0; }

    // Locks the object for a scope.
    class scoped_lock {
    public:
        explicit scoped_lock(const thread_safe_object& object) : object_(object) { object_.lock(); }
        ~scoped_lock() { object_.unlock(); }
        scoped_lock(const scoped_lock&) = delete;
        scoped_lock& operator=(const scoped_lock&) = delete;

    private:
        const thread_safe_object& object_;
    };

protected:
    thread_safe_object() noexcept : mutex_(PTHREAD_MUTEX_INITIALIZER) {}
    // A copy gets a mutex of its own; assignment keeps each object's mutex.
    thread_safe_object(const thread_safe_object&) noexcept : mutex_(PTHREAD_MUTEX_INITIALIZER) {}
    thread_safe_object& operator=(const thread_safe_object&) noexcept { return *this; }
    ~thread_safe_object() = default;

private:
    mutable pthread_mutex_t mutex_;
};

}  // namespace qv::base

#endif
