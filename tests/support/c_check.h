/* The checks of the tests written in C (an exported header compiled as
 * strict C, its functions called from a C program): CHECK reports a failed
 * condition with its place, counts it in `failures` and goes on; main
 * answers 1 when any check failed. */
#ifndef QUENZ_TEST_C_CHECK_H
#define QUENZ_TEST_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

#endif
