/*
 * Returns free heap pages through glibc's malloc_trim, keeping no extra padding.
 */
#include "free_memory.h"

#include <malloc.h>

void give_back_free_memory() {
    ::malloc_trim(0);
}
