// Fuzz target: outside bytes given to QuenzAppDocRenderLoadDoc, then every
// page (up to a few) measured and rendered small. Only a crash, a hang or a
// sanitizer report is a finding; refusals are the expected outcome.
#include <cstddef>
#include <cstdint>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_DOCRENDER_ptr.h"

namespace {

// Enough pages and pixels to reach the page and drawing code without
// letting one input take seconds.
constexpr int kMaxPages = 4;
constexpr int kMaxSide = 64;

QUENZ_APP_DOCRENDER_ENV_st* started_environment() {
    static QUENZ_APP_DOCRENDER_ENV_st* env = [] {
        QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
        config.log_level = 3;  // FATAL only: the fuzzer's own output stays readable
        char directory[] = "/tmp";
        config.log_directory = directory;
        config.log_directory_length = 4;
        return QuenzAppDocRenderEnvInit(&config);
    }();
    return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    started_environment();
    quenz_app_docrender_ptr::doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    if (!doc || QuenzAppDocRenderLoadDoc(doc.get(), data, size, nullptr) != 1) return 0;
    int count = 0;
    QuenzAppDocRenderGetPageCount(doc.get(), &count);
    for (int i = 0; i < count && i < kMaxPages; ++i) {
        quenz_app_docrender_ptr::page_ptr page(QuenzAppDocRenderGetPage(doc.get(), i));
        if (!page) continue;
        int width = 0, height = 0, rotation = 0;
        QuenzAppDocRenderPageGetWidth(page.get(), &width);
        QuenzAppDocRenderPageGetHeight(page.get(), &height);
        QuenzAppDocRenderPageGetRotation(page.get(), &rotation);
        const int w = width > 0 && width < kMaxSide ? width : kMaxSide;
        const int h = height > 0 && height < kMaxSide ? height : kMaxSide;
        quenz_app_docrender_ptr::bitmap_ptr bitmap(
            QuenzAppDocRenderGetBitMap(page.get(), 0, 0, w, h, 0, 0xFFFFFFFF));
        if (!bitmap) continue;
        unsigned char* buffer = nullptr;
        unsigned long length = 0;
        if (QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &buffer, &length) == 1) {
            quenz_app_docrender_ptr::buffer_ptr owned(buffer);
        }
    }
    return 0;
}
