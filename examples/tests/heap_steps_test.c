/*
 * heap_in_large_steps() on a real kernel: after it, the heap a program fills
 * with small blocks (as a document's objects fill it) starts where the
 * marked range starts, on a 2 MiB boundary, and is backed by huge pages
 * throughout, the first range too (one the allocator touched before it was
 * marked would stay in small pages).
 *
 * Where the heap starts is up to address-space randomisation, and what the
 * growth writes near the old end of the heap only matters when that end
 * lies just below a 2 MiB boundary. So each layout runs in a child of its
 * own: the one the kernel chose, and the old end placed (by moving the
 * break before the allocator first uses it) on a boundary and just below
 * one. Skipped (77) where the kernel gives no huge pages on request or the
 * allocator is not glibc's own (sanitizers, valgrind).
 */
#define _DEFAULT_SOURCE 1
#include "heap_steps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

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

/* Whether the mapping that starts at `start` is marked for huge pages
 * (VmFlags "hg"): madvise splits the heap's mapping where the mark starts. */
static int marked_at(uintptr_t start) {
    char line[512];
    int at_start = 0, marked = 0;
    FILE* f = fopen("/proc/self/smaps", "r");
    if (f == NULL) return 0;
    while (fgets(line, sizeof line, f) != NULL) {
        unsigned long from, to;
        if (sscanf(line, "%lx-%lx ", &from, &to) == 2 && strchr(line, '-') < strchr(line, ' '))
            at_start = from == start;
        else if (at_start && strncmp(line, "VmFlags:", 8) == 0)
            marked = strstr(line, " hg") != NULL;
    }
    fclose(f);
    return marked;
}

/* Whether `address` lies in the heap the break bounds. */
static int in_break_heap(const void* address) {
    char line[512];
    int found = 0;
    FILE* f = fopen("/proc/self/maps", "r");
    if (f == NULL) return 0;
    while (!found && fgets(line, sizeof line, f) != NULL) {
        unsigned long from, to;
        if (strstr(line, "[heap]") != NULL && sscanf(line, "%lx-%lx ", &from, &to) == 2)
            found = (unsigned long)address >= from && (unsigned long)address < to;
    }
    fclose(f);
    return found;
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

/* One layout: the old end of the heap `below` bytes under a 2 MiB boundary,
 * or where the kernel put it when `below` is negative. Runs first thing in a
 * fresh child, before anything has used the allocator. */
static int check_layout(long below) {
    const uintptr_t huge_page = 2u << 20;
    char* first;
    char* block_at;
    long huge_kb = 0, rss_kb = 0, fallbacks;
    int i;

    if (below >= 0) {
        uintptr_t now = (uintptr_t)sbrk(0);
        uintptr_t end = ((now + 4096 + huge_page - 1) & ~(huge_page - 1)) - (uintptr_t)below;
        if (now == (uintptr_t)-1 || sbrk((intptr_t)(end - now)) == (void*)-1) {
            printf("SKIP: the break cannot be moved\n");
            return skip;
        }
    }
    heap_in_large_steps();
    if (!huge_pages_on_request()) {
        printf("SKIP: the kernel gives no huge pages on request\n");
        return skip;
    }
    fallbacks = huge_page_fallbacks();
    /* About 3.4 MB of heap in small blocks, each written as it is had: two
     * ranges, both inside the marked step (at least 5.9 MiB from the
     * boundary). */
    first = malloc(block);
    if (first == NULL) return 1;
    memset(first, 1, block);
    if (heap_steps_head == NULL) {
        /* glibc's own allocator fills the break's heap; any other keeps its
         * own mappings and was never meant to be stepped. */
        if (in_break_heap(first)) {
            printf("FAIL: the heap was not grown in a large step\n");
            return 1;
        }
        printf("SKIP: the allocator's heap did not grow (not glibc's own)\n");
        return skip;
    }
    for (i = 1; i < blocks; ++i) {
        block_at = malloc(block);
        if (block_at == NULL) return 1;
        memset(block_at, 1, block);
    }
    if (heap_steps_marked == 0 || (heap_steps_marked & (huge_page - 1)) != 0 ||
        !marked_at(heap_steps_marked)) {
        printf("FAIL: no 2 MiB boundary of the heap is marked for huge pages (%#lx)\n",
               (unsigned long)heap_steps_marked);
        return 1;
    }
    if ((uintptr_t)first < heap_steps_marked || (uintptr_t)first >= heap_steps_marked + (64u << 10)) {
        printf("FAIL: the first block (%p) is not where the marked range starts (%#lx)\n", (void*)first,
               (unsigned long)heap_steps_marked);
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

int main(void) {
    /* Where the old end of the heap lies below a 2 MiB boundary: as the
     * kernel chose; on it; a malloc chunk below it (what the growth writes
     * then crosses it); a page below; just inside the slack. */
    static const long layouts[] = {-1, 0, 16, 4096, (64 << 10) - 16};
    int results[sizeof layouts / sizeof layouts[0]];
    int failed = 0, skipped = 0;
    size_t i;

    /* Nothing here uses the allocator before the children are done: each
     * child must start with a heap nobody has touched. */
    for (i = 0; i < sizeof layouts / sizeof layouts[0]; ++i) {
        int status = 0;
        pid_t child;
        fflush(stdout);
        child = fork();
        if (child < 0) return 1;
        if (child == 0) exit(check_layout(layouts[i]));
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
            results[i] = 1;
        else
            results[i] = WEXITSTATUS(status);
    }
    for (i = 0; i < sizeof layouts / sizeof layouts[0]; ++i) {
        if (layouts[i] < 0)
            printf("layout as the kernel chose it: ");
        else
            printf("old end %ld bytes below a 2 MiB boundary: ", layouts[i]);
        printf("%s\n", results[i] == 0 ? "pass" : results[i] == skip ? "skipped" : "FAIL");
        failed += results[i] != 0 && results[i] != skip;
        skipped += results[i] == skip;
    }
    return failed ? 1 : skipped ? skip : 0;
}
