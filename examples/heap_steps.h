/*
 * The heap in large steps backed by huge pages, for the example programs.
 *
 * Opening a document builds its objects on the heap: a few megabytes for a
 * document of a few thousand pages, first touched one 4 KiB page at a time.
 * Each first touch is a page fault, and on a virtual machine a costly one
 * (about a fifth of sealing a 2 MB document went to them). Here the heap
 * grows by 8 MiB at a time, and the first such step is marked for huge
 * pages (madvise MADV_HUGEPAGE), so the kernel can back it with 2 MiB pages
 * where it is configured to on request: a few faults instead of hundreds.
 * Everything here is a hint to glibc and the kernel; where one is refused
 * the heap works as it always does. Call it first thing in main(); the
 * program defines _DEFAULT_SOURCE before any header for sbrk and madvise.
 */
#ifndef QUENZ_EXAMPLES_HEAP_STEPS_H
#define QUENZ_EXAMPLES_HEAP_STEPS_H

#include <malloc.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static void heap_in_large_steps(void) {
    enum { step = 8 << 20 };
    struct mallinfo2 heap;
    char* before;
    char* after;
    void* probe;
    size_t page;
    uintptr_t from;

    if (mallopt(M_TOP_PAD, step) != 1) return;
    /* One block larger than the free top of the heap makes it grow now, by
     * the block and the step, in one piece that can be marked. A block
     * malloc would map on its own (from 128 KiB) does not grow the heap:
     * then there is nothing to mark. */
    heap = mallinfo2();
    before = sbrk(0);
    probe = malloc(heap.keepcost + 1);
    after = sbrk(0);
    page = (size_t)sysconf(_SC_PAGESIZE);
    if (probe != NULL && before != (void*)-1 && after != (void*)-1 && after - before >= step && page > 0) {
        from = ((uintptr_t)before + page - 1) & ~(uintptr_t)(page - 1);
        (void)madvise((void*)from, (size_t)((uintptr_t)after - from), MADV_HUGEPAGE);
    }
    free(probe);
}

#endif
