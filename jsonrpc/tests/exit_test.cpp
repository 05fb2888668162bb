// Hosts that end without unloading the library, as Python ctypes, Java,
// .NET and most C hosts do: with or without a call, returning from main or
// calling exit() from another thread while others are inside a request.
// Each must end with the status it chose and without a crash line. The
// libraries the library loads (and the desktop client links) are loaded
// the same way on their own.
#include <gtest/gtest.h>

#include <string>

#include "rpc_test_support.h"

using quenz::test::quote;
using quenz::test::run;

namespace {

using ExitHosts = rpc_test::sealing_test;

// A host that never ends is a failure too: each gets a minute.
std::string bounded(const std::string& command) {
    return "timeout -s KILL 60 " + command;
}

// A host that exits from another thread ends the process while the
// library's threads of a seal (the copy handed to the disk) are still to
// be joined: in thread builds ThreadSanitizer's report of threads never
// joined would change the status the host chose, so it is left out there.
std::string c_host(const std::string& library, const std::string& arguments) {
    return "TSAN_OPTIONS=\"${TSAN_OPTIONS:-}:report_thread_leaks=0\" " +
           bounded(quote(QUENZ_TEST_EXIT_HOST) + " " + quote(library) + " " + arguments);
}

#if !defined(QUENZ_SANITIZER_BUILD)
// The interpreter is not built with the sanitizers: it cannot load the
// instrumented library, so these hosts run in the plain build only.
std::string python_host(const std::string& script) {
    return bounded("python3 -c " + quote(script));
}
#endif

TEST_F(ExitHosts, EndWithTheirOwnStatusAndNoCrashLine) {
    // The requests the hosts send, each a file of the work directory.
    const std::string seal_request = work.path("seal.json");
    Json::Value seal = rpc_test::picture_seal(source, "", cert("QZ-RSA-0002"));
    quenz::test::write_file(seal_request, rpc_test::request_text("SignatureCreatorSignSeal", seal));
    const std::string pages_request = work.path("pages.json");
    Json::Value pages(Json::objectValue);
    pages["srcFile"] = source;
    quenz::test::write_file(pages_request, rpc_test::request_text("GetPdfPageInfo", pages));

    const std::string library = QUENZ_TEST_LIBRARY;
    struct row {
        const char* host;
        std::string command;
        int status;
    };
    std::vector<row> rows = {
        {"C host, no call", c_host(library, "load 3"), 3},
        {"C host, one seal", c_host(library, "query " + quote(seal_request) + " 4"), 4},
        {"C host, exit from a fifth thread while four seal",
         c_host(library, "threads " + quote(seal_request) + " 5"), 5},
        {"C host, exit from a fifth thread while four render pages",
         c_host(library, "threads " + quote(pages_request) + " 6"), 6},
        {"C host that unloads the library after a seal",
         c_host(library, "unload " + quote(seal_request) + " 7"), 7},
        {"seal engine, loaded alone", c_host(QUENZ_TEST_ENGINE_LIBRARY, "load 10"), 10},
        {"page renderer, started and never released",
         c_host(QUENZ_TEST_RENDERER_LIBRARY, "call QuenzAppDocRenderEnvInit 11"), 11},
        // The window the host never closes is memory it never gives back: a
        // leak checker at exit has nothing to tell here.
        {"seal chooser, its window made and never closed",
         "QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 " +
             c_host(QUENZ_TEST_CHOOSER_LIBRARY, "call QuenzAppSelectSealUIGetWindowHandle 12"),
         12},
        {"seal image store, started and never released",
         c_host(QUENZ_TEST_STORE_LIBRARY, "call QuenzAppStampEnvInitialize 13"), 13},
    };
#if !defined(QUENZ_SANITIZER_BUILD)
    // Python: one seal through ctypes, the response freed, the status 9.
    std::string python_seal = R"(import ctypes, sys
lib = ctypes.CDLL(LIBRARY)
request = open(REQUEST, 'rb').read()
out = ctypes.c_char_p()
size = ctypes.c_int()
lib.QueryJsonRpc.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_char_p),
                             ctypes.POINTER(ctypes.c_int)]
rc = lib.QueryJsonRpc(request, len(request), ctypes.byref(out), ctypes.byref(size))
ok = rc == 0 and b'"status" : 0' in ctypes.string_at(out, size.value)
lib.FreeJsonRpcResultMemory.argtypes = [ctypes.c_char_p]
lib.FreeJsonRpcResultMemory(out)
sys.exit(9 if ok else 104)
)";
    python_seal.replace(python_seal.find("LIBRARY"), 7, quote(library));
    python_seal.replace(python_seal.find("REQUEST"), 7, quote(seal_request));
    rows.push_back({"Python ctypes, no call",
                    python_host("import ctypes, sys\nctypes.CDLL(" + quote(library) + ")\nsys.exit(8)\n"),
                    8});
    rows.push_back({"Python ctypes, one seal", python_host(python_seal), 9});
#endif
    for (const row& r : rows) {
        const auto result = run("{ " + r.command + "; } 2>&1");
        EXPECT_EQ(result.status, r.status) << r.host << "\n" << result.out;
        EXPECT_EQ(result.out.find("FATAL"), std::string::npos) << r.host << "\n" << result.out;
    }
}

}  // namespace
