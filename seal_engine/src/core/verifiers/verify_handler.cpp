/*
 * Finds the handler library beside the PDF library's own file and keeps one registration of it,
 * whose flag and id the register and release functions share under one mutex.
 */
#include "verifiers/verify_handler.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <mutex>

#include "pdf_api.h"
#include "quenz_pdf_handler.h"

namespace quenz::app::seal {

namespace {

std::mutex g_mutex;
bool g_registered = false;
uint32_t g_id = 0;

}  // namespace

std::string verify_handler_path() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&QuenzPdfNewPdfFile), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    // realpath allocates its result with malloc, hence free as the deleter. With symbolic links
    // resolved, the directory is that of the real file.
    std::unique_ptr<char, decltype(&::free)> real(::realpath(info.dli_fname, nullptr), &::free);
    if (!real) return std::string();
    std::string path = real.get();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    // The slash stays: "/opt/lib/libx.so" is cut to "/opt/lib/", ready for the file name.
    path.resize(slash + 1);
    return path + kVerifyHandlerLibrary;
}

int register_verify_handler(uint32_t* id, bool* newly) {
    std::lock_guard<std::mutex> lock(g_mutex);
    *newly = false;
    if (!g_registered) {
        const std::string path = verify_handler_path();
        if (path.empty()) return QUENZ_PDF_E_LIBRARY_LOAD;
        uint32_t new_id = 0;
        const int rc = QuenzPdfRegisterVerifySignatureHandlerByDll(0, path.c_str(), &new_id);
        if (rc != 0) return rc;
        g_registered = true;
        g_id = new_id;
        *newly = true;
    }
    *id = g_id;
    return 0;
}

void release_verify_handler() noexcept {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_registered) return;
    QuenzPdfUnregisterVerifySignatureHandler(g_id);
    // Cleared so that a later register call registers anew instead of handing out the id given up
    // here.
    g_registered = false;
}

}  // namespace quenz::app::seal
