// Random bytes from the most recently registered handler; the built-in one
// reads the system's random device.
#include "crypto/random.h"

#include <cstdio>

#include "core/edge.h"
#include "crypto/primitives.h"
#include "registry/registries.h"

using namespace quenz::pdf;

namespace {

// The built-in handler: one buffered read of the system's random device.
int DefaultGenerateRandomFunction(void*, uint32_t count, void* buffer) {
    if (!buffer) return QUENZ_PDF_E_ARGUMENT;
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    if (!f) return QUENZ_PDF_E_RANDOM_SOURCE;
    size_t got = count ? std::fread(buffer, 1, count, f) : 0;
    std::fclose(f);
    return got == count ? QUENZ_PDF_OK : QUENZ_PDF_E_RANDOM_SOURCE;
}

}  // namespace

extern "C" int QuenzPdfRegesterDefaultRandom(uint32_t* id) {
    return quenz::pdf::register_random_handler(nullptr, &DefaultGenerateRandomFunction, id);
}

namespace quenz::pdf {

int generate_random(uint32_t count, void* buffer) {
    if (!buffer) return QUENZ_PDF_E_ARGUMENT;
    if (count == 0) return QUENZ_PDF_OK;
    // Called from the save's ID step and the AES encryption, which take its code.
    return code_of([&] {
        random_registry::record* chosen = nullptr;
        check(random_handlers().select([](random_registry::record*) { return true; }, &chosen));
        if (!chosen) throw pdf_error(QUENZ_PDF_E_NO_RANDOM_HANDLER);
        const random_registry::held held(chosen);
        return chosen->fn<QuenzPdfGenerateRandomFunc>(random_slot::generate)(chosen->user_data, count,
                                                                             buffer);
    });
}

}  // namespace quenz::pdf
