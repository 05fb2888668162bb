// The process-wide reader objects: built on first use, safe against
// concurrent first calls, and never destroyed by a static destructor. The
// holder is constant-initialised (a statically initialised mutex and an
// atomic pointer), so a library's load-time constructor may use it before
// any static initialiser of the library has run, and code running at exit
// still finds the object. A library that can be unloaded releases it.
#ifndef QUENZ_CONFIGURATION_LAZY_INSTANCE_H
#define QUENZ_CONFIGURATION_LAZY_INSTANCE_H

#include <pthread.h>

#include <atomic>

namespace quenz::configuration {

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

}  // namespace quenz::configuration

#endif
