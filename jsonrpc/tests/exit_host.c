/* A host that loads a library of the suite the way outside programs do and
 * ends without unloading it: it returns from main, or calls exit() from
 * another thread while others are inside the library. Its exit status must
 * be the one it chose, whatever the library's teardown does.
 *
 *   exit_host LIBRARY load [STATUS]          load, return STATUS (default 3)
 *   exit_host LIBRARY call FUNCTION [STATUS] load, call FUNCTION(NULL) (an
 *                                            int or pointer result; no
 *                                            argument or one pointer),
 *                                            return STATUS
 *   exit_host LIBRARY query REQUEST_FILE [STATUS]
 *                                            one QueryJsonRpc with the
 *                                            file's text, return STATUS
 *   exit_host LIBRARY threads REQUEST_FILE [STATUS]
 *                                            four threads send the request
 *                                            over and over; once each is
 *                                            inside QueryJsonRpc, a fifth
 *                                            calls exit(STATUS)
 *   exit_host LIBRARY unload REQUEST_FILE [STATUS]
 *                                            one QueryJsonRpc, dlclose,
 *                                            return STATUS
 *
 * Status 100 and above: the host itself failed (usage, dlopen, dlsym,
 * request file, a QueryJsonRpc answer other than 0). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*query_fn)(const char*, int, char**, int*);
typedef void (*free_fn)(char*);

static query_fn query;
static free_fn release;
static char* request;
static int request_length;
static atomic_int inside;
static int status = 3;
static void* kept; /* what a call answered, kept until the end */

static void* symbol(void* library, const char* name) {
    void* p = dlsym(library, name);
    if (p == NULL) {
        fprintf(stderr, "exit_host: no %s: %s\n", name, dlerror());
        exit(101);
    }
    return p;
}

static void read_request(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == NULL || fseek(f, 0, SEEK_END) != 0) exit(102);
    long size = ftell(f);
    if (size <= 0 || fseek(f, 0, SEEK_SET) != 0) exit(102);
    request = malloc((size_t)size);
    if (request == NULL || fread(request, 1, (size_t)size, f) != (size_t)size) exit(102);
    fclose(f);
    request_length = (int)size;
}

static int one_query(void) {
    char* response = NULL;
    int length = 0;
    int rc = query(request, request_length, &response, &length);
    if (rc == 0) release(response);
    return rc;
}

static void* sender(void* unused) {
    (void)unused;
    for (;;) {
        atomic_fetch_add(&inside, 1);
        if (one_query() != 0) exit(104);
    }
    return NULL;
}

static void* ender(void* unused) {
    (void)unused;
    /* Each sender has entered QueryJsonRpc at least once; give the calls a
     * moment to be well inside the library. */
    while (atomic_load(&inside) < 4) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    struct timespec pause = {0, 20000000};
    nanosleep(&pause, NULL);
    exit(status);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: exit_host LIBRARY MODE ...\n");
        return 100;
    }
    const char* mode = argv[2];
    const int with_argument = strcmp(mode, "load") != 0;
    if (argc > 3 + with_argument) status = atoi(argv[3 + with_argument]);

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "exit_host: %s\n", dlerror());
        return 100;
    }
    if (strcmp(mode, "load") == 0) return status;
    if (strcmp(mode, "call") == 0) {
        void* (*function)(void*);
        *(void**)&function = symbol(library, argv[3]);
        kept = function(NULL);
        return status;
    }

    /* POSIX's way from dlsym's object pointer to a function pointer. */
    *(void**)&query = symbol(library, "QueryJsonRpc");
    *(void**)&release = symbol(library, "FreeJsonRpcResultMemory");
    if (argc < 4) return 100;
    read_request(argv[3]);
    if (strcmp(mode, "query") == 0) return one_query() == 0 ? status : 104;
    if (strcmp(mode, "unload") == 0) {
        if (one_query() != 0) return 104;
        return dlclose(library) == 0 ? status : 105;
    }
    if (strcmp(mode, "threads") == 0) {
        pthread_t threads[5];
        for (int i = 0; i < 4; ++i)
            if (pthread_create(&threads[i], NULL, sender, NULL) != 0) return 106;
        if (pthread_create(&threads[4], NULL, ender, NULL) != 0) return 106;
        for (;;) pause();
    }
    return 100;
}
