/*
 * Gives C callers a mutex and two sequentially consistent counter operations. A lock must be
 * released before it is freed.
 */
#include "util_internal.h"

using quenz::util::edge;

extern "C" {

QUENZ_LOCK* quenz_lock_new(void) {
    return edge<QUENZ_LOCK*>(__func__, nullptr, [] { return new QUENZ_LOCK_st; });
}

int quenz_lock_lock(QUENZ_LOCK* lock) {
    return edge(__func__, 0, [&] {
        if (lock == nullptr) return 0;
        lock->mutex.lock();
        return 1;
    });
}

int quenz_lock_unlock(QUENZ_LOCK* lock) {
    if (lock == nullptr) return 0;
    lock->mutex.unlock();
    return 1;
}

void quenz_lock_free(QUENZ_LOCK* lock) {
    delete lock;
}

int quenz_atomic_inc(int* value) {
    if (value == nullptr) return 0;
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

// With a count of 2 the first call returns 0 and the second returns 1, so exactly one caller
// learns that it dropped the last reference.
int quenz_atomic_dec_and_test(int* value) {
    if (value == nullptr) return 0;
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST) == 0 ? 1 : 0;
}

}  // extern "C"
