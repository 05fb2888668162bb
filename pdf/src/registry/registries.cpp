/*
 * Holds the seven process-wide handler registries and turns each register call into a record in
 * one of them. Direct registration packs the caller's function pointers into a slot array;
 * registration by path fills the same kind of array from a library's exported symbols and makes
 * the record own that library. Both end in handler_registry::add(), which takes over the record
 * and yields the id that the matching unregister function needs. A constructor sets the registries
 * up when this library loads, and a destructor empties them on unload unless the process is
 * exiting.
 */
#include "registry/registries.h"

#include <array>
#include <atomic>

#include "image/image.h"
#include "search/builtin_search_handler.h"
#include "search/default_font_handler.h"

// The C++ runtime's registration of a handler for the exit of the process
// or the unloading of the object `dso`, and this library's own handle.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

namespace quenz::pdf {
namespace {

// Constant-initialised: ready before any constructor of the process runs.
filter_registry g_filters(storage_kind::array_grow_1_6, 32);
// The ninth record makes grow() compute 8 * 1.6 = 12.8, cut to 12 places; the filters likewise go
// from 32 to 51.
cipher_registry g_ciphers(storage_kind::array_grow_1_6, 8);
// A list allocates one node per record, so init() ignores the capacity. New records go to the
// head, so select() offers a later registration before the older ones.
random_registry g_randoms(storage_kind::list, 0);
// Doubling takes this array from 16 places to 32, then 64; the array moves, but the records it
// points to stay where they are.
verify_registry g_verifiers(storage_kind::array_double, 16);
image_registry g_images(storage_kind::array_double, 16);
search_registry g_searches(storage_kind::list, 0);
font_registry g_fonts(storage_kind::array_double, 8);

// Erases a callback's type so that callbacks of different signatures share one array;
// handler_record::fn() must cast back to the same type. A null callback stays a null slot, which
// the required-slot checks rely on.
template <class F>
void* slot_of(F fn) noexcept {
    return reinterpret_cast<void*>(fn);
}

// Validates everything before allocating, so a refused argument leaves nothing to undo. Once add()
// is called the record belongs to the registry, or has already been released on failure, and must
// not be touched here again.
template <size_t N>
int register_direct(handler_registry<N>& registry, size_t required, bool front, void* user_data,
                    const std::array<void*, N>& slots, uint32_t* id) noexcept {
    // add() writes through id without checking it, after the record is already stored, so a null
    // pointer has to be refused first.
    if (!id) return QUENZ_PDF_E_ARGUMENT;
    // Slots from `required` onwards may stay null. With 3 for the filters, a null encode in slot 3
    // is accepted, while a null newFilter in slot 1 is an argument error.
    for (size_t i = 0; i < required; ++i) {
        if (!slots[i]) return QUENZ_PDF_E_ARGUMENT;
    }
    // make() zeroes the record, so owns_user_data stays false: releasing the record leaves
    // user_data alone, and its lifetime is the caller's concern.
    auto* r = handler_registry<N>::make(user_data, slots);
    if (!r) return QUENZ_PDF_E_NO_MEMORY;
    return registry.add(r, front, id);
}

// Loads a handler library and registers the symbols it exports under the
// registry's slot names; the record then owns the library.
template <size_t N>
int register_by_dll(handler_registry<N>& registry, size_t required, const std::array<const char*, N>& symbols,
                    bool front, const char* path, uint32_t* id) noexcept {
    if (!id) return QUENZ_PDF_E_ARGUMENT;
    // A null or empty path also ends as a load error. dlopen counts its opens, so two
    // registrations of one path each own a handle, and removing one does not unload the code under
    // the other.
    dll_handle* dll = load_dll(path);
    if (!dll) return QUENZ_PDF_E_LIBRARY_LOAD;
    std::array<void*, N> slots{};
    // Looks up the optional names too; one the library does not export leaves its slot null.
    for (size_t i = 0; i < N; ++i) slots[i] = dll_symbol(dll, symbols[i]);
    // Until the record owns the library, each early return has to close it by hand.
    for (size_t i = 0; i < required; ++i) {
        if (!slots[i]) {
            free_dll(dll);
            return QUENZ_PDF_E_LIBRARY_SYMBOL;
        }
    }
    // The library record doubles as the handler's user data. It is freed once only, through
    // owns_library, since owns_user_data stays false.
    auto* r = handler_registry<N>::make(dll, slots);
    if (!r) {
        free_dll(dll);
        return QUENZ_PDF_E_NO_MEMORY;
    }
    r->library = dll;
    // Must be set before add(): its failure path releases the record, and without this flag the
    // library would stay open. After add() the record is also visible to other threads.
    r->owns_library = true;
    // On failure add() releases the record, which closes the library.
    return registry.add(r, front, id);
}

// Position is meaning here: name i fills slot i, so the order must match the list built in
// register_stream_filter_handler(). The required names come first, because the check covers only a
// leading run of slots.
const std::array<const char*, filter_slot::count> k_filter_symbols = {
    "StreamFilterIsSupport", "NewStreamFilter",          "FreeStreamFilter",
    "StreamFilterEncode",    "StreamFilterEncodeUpdate", "StreamFilterEncodeFinal",
    "StreamFilterDecode",    "StreamFilterDecodeUpdate", "StreamFilterDecodeFinal"};
// The first three names are required, the other twelve optional. The support test sits third here
// but first among the filter names, so the two tables cannot share slot numbers.
const std::array<const char*, cipher_slot::count> k_cipher_symbols = {"NewCipherHandler",
                                                                      "FreeCipherHandler",
                                                                      "CipherHandlerIsSupport",
                                                                      "CipherHandlerVerifyUserPassword",
                                                                      "CipherHandlerVerifyOwnerPassword",
                                                                      "CipherHandlerEncryptInit",
                                                                      "CipherHandlerEncryptUpdate",
                                                                      "CipherHandlerEncryptFinal",
                                                                      "CipherHandlerFreeEncryptContext",
                                                                      "CipherHandlerEncrypt",
                                                                      "CipherHandlerDecryptInit",
                                                                      "CipherHandlerDecryptUpdate",
                                                                      "CipherHandlerDecryptFinal",
                                                                      "CipherHandlerFreeDecryptContext",
                                                                      "CipherHandlerDecrypt"};
const std::array<const char*, random_slot::count> k_random_symbols = {"GenerateRandom"};
const std::array<const char*, verify_slot::count> k_verify_symbols = {"VerifySignatureIsSupport",
                                                                      "VerifySignature"};
const std::array<const char*, image_slot::count> k_image_symbols = {"BitmapIsSupport", "Bitmap2PdfStream"};
// All five names are required, so a library lacking any one of them is closed again and not
// registered.
const std::array<const char*, search_slot::count> k_search_symbols = {
    "NewSearchTextIteratorContext", "FreeSearchTextIteratorContext", "SearchTextInit", "SearchNextText",
    "GetSearchResult"};
const std::array<const char*, font_slot::count> k_font_symbols = {"SearchTextFontIsSupport",
                                                                  "SearchTextFontGetTextInfo"};

}  // namespace

// The accessors hand out the registry itself, not a copy. Its methods take the lock themselves, so
// callers need none of their own for add(), remove() or select().
filter_registry& stream_filter_handlers() noexcept {
    return g_filters;
}
cipher_registry& cipher_handlers() noexcept {
    return g_ciphers;
}
random_registry& random_handlers() noexcept {
    return g_randoms;
}
verify_registry& verify_signature_handlers() noexcept {
    return g_verifiers;
}
image_registry& image_handlers() noexcept {
    return g_images;
}
search_registry& search_text_handlers() noexcept {
    return g_searches;
}
font_registry& search_text_font_handlers() noexcept {
    return g_fonts;
}

void load_registries() noexcept {
    // Receives the id of each built-in in turn and is never read, so load keeps no id by which to
    // unregister them later.
    uint32_t id;
    // A registry whose init fails only loses its built-in handlers; every
    // later use of it answers the lock's code.
    if (g_filters.init() == 0) {
        QuenzPdfRegesterFlateDecode(&id);
        QuenzPdfRegesterASCIIHexDecode(&id);
    }
    if (g_ciphers.init() == 0) QuenzPdfRegesterStandardPasswordCipherHandler(&id);
    if (g_randoms.init() == 0) QuenzPdfRegesterDefaultRandom(&id);
    // No built-in is registered here, so select() finds no verifier until one is added.
    g_verifiers.init();
    if (g_images.init() == 0) {
        QuenzPdfRegisterBmpHandler(&id);
        QuenzPdfRegisterGif87aHandler(&id);
        QuenzPdfRegisterGif89aHandler(&id);
    }
    if (g_searches.init() == 0) QuenzPdfRegesterDefaultSearchText(&id);
    if (g_fonts.init() == 0) QuenzPdfRegisterDefaultSearchTextFontHandler(&id);
}

// clear() takes no lock, so no other thread may be using a registry by now. It drops only the
// registry's own reference; a record still held by a dispatch lives until that reference goes too.
void unload_registries() noexcept {
    g_fonts.clear();
    g_searches.clear();
    g_images.clear();
    g_verifiers.clear();
    g_randoms.clear();
    g_filters.clear();
    g_ciphers.clear();
}

namespace {

// Whether the process is exiting: a handler bound to this library runs at
// exit before any library's unload routine, but on dlclose only after this
// library's own. At exit the registries stay as they are: a host may end
// the process from one thread while others still parse or sign, and the
// memory goes with the process.
std::atomic<bool> g_exiting{false};

// The argument is the nullptr given at registration and carries nothing; the flag is the whole
// message to so_unload().
void mark_exiting(void*) {
    g_exiting.store(true);
}

// The exit handler is registered under this library's own handle, which ties it to this library's
// unloading as well as to process exit. It goes in before the registries hold anything.
__attribute__((constructor)) void so_load() {
    __cxa_atexit(mark_exiting, nullptr, &__dso_handle);
    load_registries();
}
__attribute__((destructor)) void so_unload() {
    // Returning here also leaves handler libraries open, so a callback still running on another
    // thread keeps its code mapped.
    if (g_exiting.load()) return;
    unload_registries();
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

// Any nonzero front puts the record ahead of the stored ones, and select() asks it first: ids 1, 2
// become 3, 1, 2. With front 0 it is asked last.
int register_stream_filter_handler(
    int front, void* userData, QuenzPdfStreamFilterIsSupportFunc isSupport,
    QuenzPdfNewStreamFilterFunc newFilter, QuenzPdfFreeStreamFilterFunc freeFilter,
    QuenzPdfStreamFilterCodeFunc encode, QuenzPdfStreamFilterUpdateFunc encodeUpdate,
    QuenzPdfStreamFilterFinalFunc encodeFinal, QuenzPdfStreamFilterCodeFunc decode,
    QuenzPdfStreamFilterUpdateFunc decodeUpdate, QuenzPdfStreamFilterFinalFunc decodeFinal, uint32_t* id) {
    // The braces fill the slots by position, in the order of k_filter_symbols. Swapping two
    // entries still compiles, since each is a plain void*, but a dispatch would then call a
    // function through the wrong type.
    return register_direct(
        g_filters, 3, front != 0, userData,
        {slot_of(isSupport), slot_of(newFilter), slot_of(freeFilter), slot_of(encode), slot_of(encodeUpdate),
         slot_of(encodeFinal), slot_of(decode), slot_of(decodeUpdate), slot_of(decodeFinal)},
        id);
}

int register_stream_filter_handler_by_dll(int front, const char* libraryPath, uint32_t* id) {
    return register_by_dll(g_filters, 3, k_filter_symbols, front != 0, libraryPath, id);
}

// Each registry counts its ids from 1 on its own, so the same number can name a filter and a
// cipher handler. An id is good only for the registry that issued it; an unknown one gives
// QUENZ_PDF_E_NOT_FOUND.
int unregister_stream_filter_handler(uint32_t id) {
    return g_filters.remove(id);
}

int register_cipher_handler(
    int front, void* userData, QuenzPdfNewCipherHandlerFunc newHandler,
    QuenzPdfFreeCipherHandlerFunc freeHandler, QuenzPdfCipherHandlerIsSupportFunc isSupport,
    QuenzPdfCipherHandlerVerifyPasswordFunc verifyUserPassword,
    QuenzPdfCipherHandlerVerifyPasswordFunc verifyOwnerPassword,
    QuenzPdfCipherHandlerCryptInitFunc encryptInit, QuenzPdfCipherHandlerCryptUpdateFunc encryptUpdate,
    QuenzPdfCipherHandlerCryptFinalFunc encryptFinal, QuenzPdfCipherHandlerFreeContextFunc freeEncryptContext,
    QuenzPdfCipherHandlerCryptFunc encrypt, QuenzPdfCipherHandlerCryptInitFunc decryptInit,
    QuenzPdfCipherHandlerCryptUpdateFunc decryptUpdate, QuenzPdfCipherHandlerCryptFinalFunc decryptFinal,
    QuenzPdfCipherHandlerFreeContextFunc freeDecryptContext, QuenzPdfCipherHandlerCryptFunc decrypt,
    uint32_t* id) {
    // Only newHandler, freeHandler and isSupport are checked. A null among the password, encrypt
    // or decrypt callbacks is stored as it is, so code that fetches such a slot has to allow for
    // null.
    return register_direct(
        g_ciphers, 3, front != 0, userData,
        {slot_of(newHandler), slot_of(freeHandler), slot_of(isSupport), slot_of(verifyUserPassword),
         slot_of(verifyOwnerPassword), slot_of(encryptInit), slot_of(encryptUpdate), slot_of(encryptFinal),
         slot_of(freeEncryptContext), slot_of(encrypt), slot_of(decryptInit), slot_of(decryptUpdate),
         slot_of(decryptFinal), slot_of(freeDecryptContext), slot_of(decrypt)},
        id);
}

int register_cipher_handler_by_dll(int front, const char* libraryPath, uint32_t* id) {
    return register_by_dll(g_ciphers, 3, k_cipher_symbols, front != 0, libraryPath, id);
}

// Later records move down one place, so the handlers that remain keep their order.
int unregister_cipher_handler(uint32_t id) {
    return g_ciphers.remove(id);
}

// Takes no front argument because add() ignores it for a list; the false passed on has no effect.
int register_random_handler(void* userData, QuenzPdfGenerateRandomFunc generate, uint32_t* id) {
    return register_direct(g_randoms, 1, false, userData, {slot_of(generate)}, id);
}

int register_random_handler_by_dll(const char* libraryPath, uint32_t* id) {
    return register_by_dll(g_randoms, 1, k_random_symbols, false, libraryPath, id);
}

int unregister_random_handler(uint32_t id) {
    return g_randoms.remove(id);
}

int register_verify_signature_handler(int front, void* userData,
                                      QuenzPdfVerifySignatureIsSupportFunc isSupport,
                                      QuenzPdfVerifySignatureFunc verify, uint32_t* id) {
    // Both slots are required, so a stored verifier has a support test and a verify callback.
    return register_direct(g_verifiers, 2, front != 0, userData, {slot_of(isSupport), slot_of(verify)}, id);
}

int register_verify_signature_handler_by_dll(int front, const char* libraryPath, uint32_t* id) {
    return register_by_dll(g_verifiers, 2, k_verify_symbols, front != 0, libraryPath, id);
}

int unregister_verify_signature_handler(uint32_t id) {
    return g_verifiers.remove(id);
}

int register_image_handler(int front, void* userData, QuenzPdfImageIsSupportFunc isSupport,
                           QuenzPdfImageToPdfStreamFunc toPdfStream, uint32_t* id) {
    return register_direct(g_images, 2, front != 0, userData, {slot_of(isSupport), slot_of(toPdfStream)}, id);
}

// The library must export both names in k_image_symbols; if one is missing, it is closed and the
// result is QUENZ_PDF_E_LIBRARY_SYMBOL.
int register_image_handler_by_dll(int front, const char* libraryPath, uint32_t* id) {
    return register_by_dll(g_images, 2, k_image_symbols, front != 0, libraryPath, id);
}

int unregister_image_handler(uint32_t id) {
    return g_images.remove(id);
}

int register_search_text_handler(void* userData, QuenzPdfNewSearchTextContextFunc newContext,
                                 QuenzPdfFreeSearchTextContextFunc freeContext,
                                 QuenzPdfSearchTextInitFunc init, QuenzPdfSearchNextTextFunc next,
                                 QuenzPdfGetSearchResultFunc result, uint32_t* id) {
    // With 5 required out of five slots, a null callback of any kind is refused before a record
    // exists.
    return register_direct(
        g_searches, 5, false, userData,
        {slot_of(newContext), slot_of(freeContext), slot_of(init), slot_of(next), slot_of(result)}, id);
}

int register_search_text_handler_by_dll(const char* libraryPath, uint32_t* id) {
    return register_by_dll(g_searches, 5, k_search_symbols, false, libraryPath, id);
}

// Unlinks a single node; the handlers registered before and after it keep their newest-first
// order.
int unregister_search_text_handler(uint32_t id) {
    return g_searches.remove(id);
}

int register_search_text_font_handler(int front, void* userData,
                                      QuenzPdfSearchTextFontIsSupportFunc isSupport,
                                      QuenzPdfSearchTextFontGetTextInfoFunc getTextInfo, uint32_t* id) {
    return register_direct(g_fonts, 2, front != 0, userData, {slot_of(isSupport), slot_of(getTextInfo)}, id);
}

// *id is written only once the record is stored, so on an error the caller's variable keeps its
// old value.
int register_search_text_font_handler_by_dll(int front, const char* libraryPath, uint32_t* id) {
    return register_by_dll(g_fonts, 2, k_font_symbols, front != 0, libraryPath, id);
}

// If no dispatch holds the record, this call releases it at once, and a handler loaded by path has
// its library closed before the call returns.
int unregister_search_text_font_handler(uint32_t id) {
    return g_fonts.remove(id);
}

}  // namespace quenz::pdf
