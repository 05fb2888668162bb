/*
 * The heap in large steps backed by huge pages, for the example programs.
 *
 * Opening a document builds its objects on the heap: a few megabytes for a
 * document of a few thousand pages, first touched one 4 KiB page at a time.
 * Each first touch is a page fault, and on a virtual machine a costly one
 * (a seal of a 2 MB document took about 1,100, a fifth of its time). Here
 * the heap grows by 8 MiB at a time, blocks up to 4 MiB come from it rather
 * than from mappings of their own, and the first step is marked for huge
 * pages (madvise MADV_HUGEPAGE) from a 2 MiB boundary on, so that the kernel
 * can back it with 2 MiB pages where it is configured to on request: a few
 * faults instead of hundreds. Everything here is a hint to glibc and the
 * kernel; where one is refused the heap works as it always does.
 *
 * Call it first thing in main(); the program defines _DEFAULT_SOURCE before
 * any header for sbrk and madvise.
 */
#ifndef QUENZ_EXAMPLES_HEAP_STEPS_H
#define QUENZ_EXAMPLES_HEAP_STEPS_H

#include <malloc.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

/* Holds the grown heap below the first 2 MiB boundary for the program's
 * life (a block still reachable, not a leak). */
static void* heap_steps_head;
/* Where the range marked for huge pages starts (a 2 MiB boundary), or 0
 * when nothing was marked: what is allocated next starts there. */
static uintptr_t heap_steps_marked;

static void heap_in_large_steps(void) {
    enum { step = 8 << 20, largest_from_heap = 4 << 20, huge_page = 2 << 20, slack = 64 << 10 };
    const uintptr_t huge_mask = (uintptr_t)huge_page - 1;
    struct mallinfo2 heap;
    char* before;
    char* after;
    void* head;
    uintptr_t boundary;

    /* Grown a step at a time, blocks up to 4 MiB taken from the heap, and
     * never trimmed below two steps: a heap that shrank and grew again would
     * grow into pages that are not marked. */
    if (mallopt(M_TOP_PAD, step) != 1 || mallopt(M_MMAP_THRESHOLD, largest_from_heap) != 1 ||
        mallopt(M_TRIM_THRESHOLD, 2 * step) != 1)
        return;
    /* One block larger than the free top of the heap makes it grow now, by
     * the block and the step, in one piece. */
    heap = mallinfo2();
    before = sbrk(0);
    head = malloc(heap.keepcost + 1);
    after = sbrk(0);
    if (head == NULL) return;
    /* Marked before anything in it is touched: a 2 MiB range whose first
     * page was faulted in before is left in small pages. What the growth
     * wrote lies within the slack behind the old end. */
    boundary = ((uintptr_t)before + slack + huge_mask) & ~huge_mask;
    if (before == (void*)-1 || after == (void*)-1 || after - before < step || boundary >= (uintptr_t)after) {
        free(head);
        return;
    }
    if (madvise((void*)boundary, (size_t)((uintptr_t)after - boundary), MADV_HUGEPAGE) == 0)
        heap_steps_marked = boundary;
    /* The block then reaches up to the boundary, so that what is allocated
     * next starts on it; only its first page is ever touched. */
    heap_steps_head = realloc(head, boundary - (uintptr_t)head);
    if (heap_steps_head == NULL) heap_steps_head = head;
}

#endif
