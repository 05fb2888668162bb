// Recursive mutexes for the handler registries and the atomic counters
// behind every reference count.
#include "core/sync.h"

#include <pthread.h>

#include <cstdlib>

#include "quenz_pdf_handler.h"

struct QuenzPdfMutex_st {
    pthread_mutex_t mutex;
};

namespace quenz::pdf {

QuenzPdfMutex_st* new_mutex() {
    // System allocator on purpose: registries create their locks at load,
    // before a caller could install allocator hooks.
    auto* m = static_cast<QuenzPdfMutex_st*>(std::malloc(sizeof(QuenzPdfMutex_st)));
    if (!m) return nullptr;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        std::free(m);
        return nullptr;
    }
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        std::free(m);
        return nullptr;
    }
    return m;
}

int mutex_lock(QuenzPdfMutex_st* mutex) {
    if (!mutex) return QUENZ_PDF_E_ARGUMENT;
    return pthread_mutex_lock(&mutex->mutex) == 0 ? QUENZ_PDF_OK : QUENZ_PDF_E_LOCK;
}

int mutex_unlock(QuenzPdfMutex_st* mutex) {
    if (!mutex) return QUENZ_PDF_E_ARGUMENT;
    return pthread_mutex_unlock(&mutex->mutex) == 0 ? QUENZ_PDF_OK : QUENZ_PDF_E_UNLOCK;
}

int free_mutex(QuenzPdfMutex_st* mutex) {
    if (!mutex) return QUENZ_PDF_OK;
    pthread_mutex_destroy(&mutex->mutex);
    std::free(mutex);
    return QUENZ_PDF_OK;
}

uint32_t atomic_add(uint32_t* word) {
    return __atomic_fetch_add(word, 1u, __ATOMIC_ACQ_REL);
}

uint32_t atomic_dec(uint32_t* word) {
    return __atomic_fetch_sub(word, 1u, __ATOMIC_ACQ_REL);
}

void atomic_set(uint32_t* word, uint32_t value) {
    __atomic_exchange_n(word, value, __ATOMIC_ACQ_REL);
}

}  // namespace quenz::pdf
