/*
 * heap_in_large_steps() on a real kernel: after it, the heap a program fills
 * with small blocks (as a document's objects fill it) starts on a 2 MiB
 * boundary and is backed by huge pages throughout, the first range too
 * (one the allocator touched before it was marked would stay in small
 * pages). Skipped (77) where the kernel gives no huge pages
 * on request or the allocator is not glibc's own (sanitizers, valgrind).
 */
#define _DEFAULT_SOURCE 1
#include "heap_steps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { skip = 77, block = 96, blocks = 30000 };

/* The kernel's THP mode allows huge pages on request. */
static int huge_pages_on_request(void) {
    char mode[128] = "";
    FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (f == NULL) return 0;
    if (fgets(mode, sizeof mode, f) == NULL) mode[0] = '\0';
    fclose(f);
    return strstr(mode, "[madvise]") != NULL || strstr(mode, "[always]") != NULL;
}

/* Sums AnonHugePages and Rss (kB) of the mappings that hold `address`
 * and every mapping after it up to the heap's end. */
static int heap_pages(const void* address, long* huge_kb, long* rss_kb) {
    char line[512];
    int in_heap = 0;
    FILE* f = fopen("/proc/self/smaps", "r");
    if (f == NULL) return 0;
    *huge_kb = 0;
    *rss_kb = 0;
    while (fgets(line, sizeof line, f) != NULL) {
        unsigned long from, to;
        long kb;
        if (sscanf(line, "%lx-%lx ", &from, &to) == 2 && strchr(line, '-') < strchr(line, ' ')) {
            in_heap = strstr(line, "[heap]") != NULL && (unsigned long)address < to;
        } else if (in_heap && sscanf(line, "AnonHugePages: %ld kB", &kb) == 1) {
            *huge_kb += kb;
        } else if (in_heap && sscanf(line, "Rss: %ld kB", &kb) == 1) {
            *rss_kb += kb;
        }
    }
    fclose(f);
    return 1;
}

/* The kernel's count of huge page faults that fell back to small pages. */
static long huge_page_fallbacks(void) {
    char line[128];
    long count = -1;
    FILE* f = fopen("/proc/vmstat", "r");
    if (f == NULL) return -1;
    while (fgets(line, sizeof line, f) != NULL)
        if (sscanf(line, "thp_fault_fallback %ld", &count) == 1) break;
    fclose(f);
    return count;
}

int main(void) {
    uintptr_t boundary;
    char* first;
    char* block_at;
    long huge_kb = 0, rss_kb = 0, fallbacks;
    int i;

    /* First, as the programs do: nothing else has used the heap yet. */
    heap_in_large_steps();
    if (!huge_pages_on_request()) {
        printf("SKIP: the kernel gives no huge pages on request\n");
        return skip;
    }
    if (heap_steps_head == NULL) {
        printf("SKIP: the allocator's heap did not grow (not glibc's own)\n");
        return skip;
    }
    boundary = ((uintptr_t)heap_steps_head + (2u << 20)) & ~(uintptr_t)((2u << 20) - 1);
    fallbacks = huge_page_fallbacks();
    /* About 3.4 MB of heap in small blocks, each written as it is had: two
     * ranges, both inside the marked step (at least 5.9 MiB from the
     * boundary). */
    first = malloc(block);
    if (first == NULL) return 1;
    memset(first, 1, block);
    for (i = 1; i < blocks; ++i) {
        block_at = malloc(block);
        if (block_at == NULL) return 1;
        memset(block_at, 1, block);
    }
    if ((uintptr_t)first < boundary || (uintptr_t)first >= boundary + (64u << 10)) {
        printf("FAIL: the first block (%p) is not just past the 2 MiB boundary %#lx\n", (void*)first,
               (unsigned long)boundary);
        return 1;
    }
    if (!heap_pages(first, &huge_kb, &rss_kb)) {
        printf("SKIP: no /proc/self/smaps\n");
        return skip;
    }
    printf("heap from %p: Rss %ld kB, AnonHugePages %ld kB\n", (void*)first, rss_kb, huge_kb);
    if (rss_kb - huge_kb >= 512) {
        if (fallbacks >= 0 && huge_page_fallbacks() > fallbacks) {
            printf("SKIP: the kernel had no huge page at hand\n");
            return skip;
        }
        printf("FAIL: %ld kB of the blocks' heap is in small pages\n", rss_kb - huge_kb);
        return 1;
    }
    return 0;
}
