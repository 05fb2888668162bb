// A library's process-wide objects (configuration readers, dispatchers,
// environments): built on first use, safe against concurrent first calls,
// and never destroyed by a static destructor. The holder is
// constant-initialised and trivially destructible (a statically
// initialised mutex and an atomic pointer), so a library's load-time
// constructor may use it before any static initialiser of the library has
// run, and code still running at exit (a line logged late, a host thread
// inside a call while another calls exit) still finds the object. A
// library's unload routine releases it when the library is unloaded, never
// when the process exits (qv/base/process_exit.h).
#ifndef QV_BASE_LAZY_INSTANCE_H
#define QV_BASE_LAZY_INSTANCE_H

#include <pthread.h>

#include <atomic>

namespace qv::base {

template <class T>
class lazy_instance {
public:
    // The object, made by `make` (returning a new T) on the first call.
    template <class Make>
    T* get(Make make) {
        T* instance = instance_.load(std::memory_order_acquire);
        if (instance != nullptr) return instance;
        pthread_mutex_lock(&lock_);
        instance = instance_.load(std::memory_order_relaxed);
        if (instance == nullptr) {
            try {
                instance = make();
            } catch (...) {
                pthread_mutex_unlock(&lock_);
                throw;
            }
            instance_.store(instance, std::memory_order_release);
        }
        pthread_mutex_unlock(&lock_);
        return instance;
    }

    // The object when it has been made, else nullptr.
    T* peek() const noexcept { return instance_.load(std::memory_order_acquire); }

    // Hands the object to `destroy` (when there is one); a later get()
    // makes a new one.
    template <class Destroy>
    void release(Destroy destroy) {
        pthread_mutex_lock(&lock_);
        T* instance = instance_.exchange(nullptr);
        if (instance != nullptr) destroy(instance);
        pthread_mutex_unlock(&lock_);
    }

private:
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<T*> instance_{nullptr};
};

}  // namespace qv::base

#endif
