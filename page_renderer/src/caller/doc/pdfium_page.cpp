#include "pdfium_page.h"

#include <cstdint>
#include <string>

#include "../log.h"
#include "QUENZ_APP_DOCRENDER.h"
#include "bitmap.h"
#include "page_failures.h"

namespace quenz_app_docrender {

pdfium_page::pdfium_page(std::shared_ptr<worker_client> client, std::shared_ptr<pixel_pool> pixels,
                         const worker_page_ref& opened)
    : client_(std::move(client)), pixels_(std::move(pixels)), opened_(opened) {}

pdfium_page::~pdfium_page() {
    client_->close_page(opened_);
}

bitmap* pdfium_page::get_bitmap(int x, int y, int width, int height, int alpha, unsigned long color,
                                int* code) {
    call_stack_tracer tracer("get_bitmap");
    *code = QUENZ_APP_DOCRENDER_FAIL;
    if (width <= 0 || height <= 0) return nullptr;

    // A 32-bit image larger than a BMP may hold could never be handed out;
    // refuse it before anything is allocated or drawn.
    if (static_cast<std::int64_t>(width) * height > kMaxBmpPixelBytes / 4) {
        DOCRENDER_ERROR("bitmap of %d x %d pixels is too large", width, height);
        return nullptr;
    }
    const int stride = 4 * width;
    std::string error;
    std::unique_ptr<page_pixels> pixels =
        pixels_->take(static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height), &error);
    if (!pixels) {
        // No memory, or no descriptor left in the process for the file.
        DOCRENDER_ERROR("%s", error.c_str());
        *code = QUENZ_APP_DOCRENDER_ERR_MEMORY;
        return nullptr;
    }

    worker_protocol::request geometry;
    geometry.x = x;
    geometry.y = y;
    geometry.width = width;
    geometry.height = height;
    geometry.stride = stride;
    geometry.alpha = alpha;
    geometry.color = static_cast<std::uint32_t>(color);
    const call_result result = client_->draw(get_index(), opened_, geometry, pixels->fd());
    if (result.outcome != call_outcome::answered) {
        *code = page_failure_code(get_index(), result, true);
        return nullptr;
    }
    // The file is kept for the next drawing of its size, once this image
    // is freed, while the process keeps few enough descriptors of them
    // (else its descriptor is closed now).
    pixels->keep_file();
    DOCRENDER_VERBOSE("page %d drawn at %d x %d in %lld ms of the worker's CPU", get_index() + 1, width,
                      height, static_cast<long long>(result.cpu.count()));

    auto* made =
        new bitmap(width, stride, height, alpha, static_cast<int>(color), std::move(pixels), pixels_);
    DOCRENDER_VERBOSE("width = %d", width);
    DOCRENDER_VERBOSE("stride = %d", stride);
    DOCRENDER_VERBOSE("height = %d", height);
    DOCRENDER_VERBOSE("alpha = %d", alpha);
    DOCRENDER_VERBOSE("color = %d", static_cast<int>(color));
    DOCRENDER_VERBOSE("buffer_str.length = %zu", made->get_buffer().size());
    *code = QUENZ_APP_DOCRENDER_OK;
    return made;
}

}  // namespace quenz_app_docrender
