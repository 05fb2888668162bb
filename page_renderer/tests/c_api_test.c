/* The exported header compiles as strict C, and a C program (which links
 * no C++ runtime of its own) gets the system's allocator; PDFium (which
 * bundles its own operator new and FreeType) is never loaded into it: it
 * runs in the documents' workers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "QUENZ_APP_DOCRENDER.h"

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

/* The file of the object that defines `symbol` in the process's global
 * scope, or "" when none does. */
static const char* defining_file(const char* symbol) {
    Dl_info info;
    void* address = dlsym(RTLD_DEFAULT, symbol);
    if (address == NULL || dladdr(address, &info) == 0 || info.dli_fname == NULL) return "";
    return info.dli_fname;
}

/* libstdc++, or a sanitizer runtime, which replaces the allocator on
 * purpose in sanitizer builds: a shared one (gcc) or one linked into this
 * program (clang). */
static int from_system_runtime(const char* file) {
    if (strstr(file, "libstdc++") != NULL || strstr(file, "libasan") != NULL ||
        strstr(file, "libtsan") != NULL)
        return 1;
#ifdef QUENZ_SANITIZER_BUILD
    {
        static const char in_this_program = 0;
        Dl_info self;
        if (dladdr(&in_this_program, &self) != 0 && self.dli_fname != NULL &&
            strcmp(file, self.dli_fname) == 0)
            return 1;
    }
#endif
    return 0;
}

int main(int argc, char** argv) {
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config;
    QUENZ_APP_DOCRENDER_ENV_st* env;
    QUENZ_APP_DOCRENDER_DOC_st* doc;
    int count = -1;

    memset(&config, 0, sizeof config);
    config.log_level = 3;
    if (argc > 1) {
        config.log_directory = argv[1];
        config.log_directory_length = (int32_t)strlen(argv[1]);
    }
    env = QuenzAppDocRenderEnvInit(&config);
    check(env != NULL, "EnvInit gives a handle");

    doc = QuenzAppDocRenderNewDoc(QUENZ_APP_DOCRENDER_DOC_PDF);
    check(doc != NULL, "NewDoc(0)");
    check(QuenzAppDocRenderGetPageCount(doc, &count) == QUENZ_APP_DOCRENDER_OK && count == 0,
          "empty page count");
    check(QuenzAppDocRenderFreeDoc(doc) == QUENZ_APP_DOCRENDER_OK, "FreeDoc");
    check(QuenzAppDocRenderNewDoc(1) == NULL &&
              QuenzAppDocRenderGetLastError() == QUENZ_APP_DOCRENDER_ERR_NOT_IMPLEMENTED,
          "NewDoc(1)");
    check(strcmp(QuenzAppDocRenderGetVersion(), "1.0.0.0") == 0, "version");

    check(from_system_runtime(defining_file("_Znwm")), "operator new comes from libstdc++");
    check(from_system_runtime(defining_file("_ZdlPv")), "operator delete comes from libstdc++");
    check(defining_file("FPDF_InitLibrary")[0] == '\0', "PDFium is not loaded");
    check(defining_file("FT_Init_FreeType")[0] == '\0', "no FreeType is loaded");
    if (failures != 0) {
        fprintf(stderr, "operator new from %s, FPDF_InitLibrary from %s, FT_Init_FreeType from %s\n",
                defining_file("_Znwm"), defining_file("FPDF_InitLibrary"), defining_file("FT_Init_FreeType"));
    }

    check(QuenzAppDocRenderEnvUnInit(env) == QUENZ_APP_DOCRENDER_OK, "EnvUnInit");
    return failures == 0 ? 0 : 1;
}
