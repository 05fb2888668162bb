// Picture dispatch: the first image handler of the registry that accepts the
// bytes converts them. And the RGB image stream every built-in handler ends
// with.
#include "image/image.h"

#include <cstring>

#include "core/edge.h"
#include "io/memory_streams.h"
#include "io/streams.h"
#include "registry/registries.h"
#include "stream/stream_object.h"

namespace quenz::pdf {

// Picks a converter for a picture and supplies the last steps the built-in converters share.
// load_image asks the registered handlers in turn and calls the one selected, passing the same
// stream to the test and to the conversion. A built-in handler then describes its pixels with
// new_rgb_image_dict and gives dictionary and bytes to finish_rgb_image, which wraps them in a
// stream object and compresses it.
object* new_rgb_image_dict(uint64_t width, uint64_t height) {
    obj_ref dict(new_dictionary());
    auto name = [&](const char* key, const char* value) {
        obj_ref n(new_name(value, std::strlen(value)));
        dict_set(dict->dict, key, n.get());
    };
    auto integer = [&](const char* key, uint64_t value) {
        obj_ref n(new_integer(static_cast<int64_t>(value)));
        dict_set(dict->dict, key, n.get());
    };
    name("Type", "XObject");
    name("Subtype", "Image");
    integer("Width", width);
    integer("Height", height);
    name("ColorSpace", "DeviceRGB");
    integer("BitsPerComponent", 8);
    return dict.release_ownership();
}

int finish_rgb_image(QuenzPdfFile_st* file, object* dict, uint8_t* rgb, uint64_t length,
                     object** image) noexcept {
    QuenzPdfInputStream_st* data = new_memory_input_stream_attach(rgb, 0, length);
    // Without a stream nobody else owns the block, so it is freed here to keep the promise of
    // taking it over.
    if (!data) {
        lib_free(rgb);
        return QUENZ_PDF_E_NO_MEMORY;
    }
    input_stream_ref held(data);
    // This function is noexcept, so a throw has to become a null pointer here instead of ending
    // the program.
    obj_ref raw(pointer_or_null([&] { return new_stream_object(file, dict, data); }));
    if (!raw) return QUENZ_PDF_E_NO_MEMORY;
    return code_of([&] { return stream_encode_by_filter(file, raw.get(), "FlateDecode", nullptr, image); });
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int load_image(QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture, QuenzPdfObject_st** image) {
    if (!file || !picture || !image) return QUENZ_PDF_E_ARGUMENT;
    image_registry::record* handler = nullptr;
    // A failing selection throws through check; finding no match is a separate case that leaves
    // handler null.
    check(image_handlers().select(
        [&](image_registry::record* r) {
            return r->fn<QuenzPdfImageIsSupportFunc>(image_slot::is_support)(r->user_data, picture) != 0;
        },
        &handler));
    if (!handler) throw pdf_error(QUENZ_PDF_E_NO_IMAGE_HANDLER);
    // The guard stays in scope until the handler's call has returned.
    const image_registry::held held(handler);
    // The handler's answer is its own code, passed on as it is.
    return handler->fn<QuenzPdfImageToPdfStreamFunc>(image_slot::to_pdf_stream)(handler->user_data, file,
                                                                                picture, image);
}

}  // namespace quenz::pdf
