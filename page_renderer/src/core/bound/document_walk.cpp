#include "document_walk.h"

#include <string>

#include "aes256_security.h"
#include "aes256_streams.h"
#include "encrypt_entries.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz_app_docrender {

using quenz::pdf::input_stream_ptr;
using quenz::pdf::object_ptr;

document_walk::document_walk(const unsigned char* bytes, std::uint64_t size, const char* password_or_null)
    : graph_(bytes, size) {
    const std::string password = password_or_null != nullptr ? password_or_null : "";
    file_.reset(QuenzPdfNewPdfFile());
    input_stream_ptr stream(QuenzPdfNewMemoryInputStream(bytes, 0, size, 0));
    // Whether PDFium may open the document with the password: so unless
    // the library finds it the wrong one, trying it (or the empty one) as
    // the user password and then as the owner's, as PDFium does. A
    // document the library cannot read, or whose encryption it does not
    // serve, may open.
    opened_ = true;
    if (!file_ || !stream || QuenzPdfFileParse(file_.get(), stream.get()) != 0) {
        file_.reset();
        return;
    }
    std::uint32_t encrypted = 1, standard = 0;
    if (QuenzPdfFileIsEncrypt(file_.get(), &encrypted, &standard) != 0 || encrypted != 0) {
        const auto* text = reinterpret_cast<const std::uint8_t*>(password.data());
        const auto length = static_cast<std::uint32_t>(password.size());
        const int user = QuenzPdfFileVerifyUserPassword(file_.get(), text, length);
        const int owner = user == 0 ? 0 : QuenzPdfFileVerifyOwnerPassword(file_.get(), text, length);
        // Where the library finds it wrong, it may be right as PDFium
        // reads the entries.
        if (user == QUENZ_PDF_E_WRONG_PASSWORD && owner == QUENZ_PDF_E_WRONG_PASSWORD)
            opened_ = password_may_open(bytes, size, password);
    }
    // The object streams the bytes alone do not give, decrypted and
    // decoded by the library.
    const auto& unread = graph_.unread_object_streams();
    for (std::size_t i = 0; i < unread.size(); ++i) add_object_stream(i, nullptr);
    // AES-256, which PDFium opens and the library does not: decrypted
    // here with the key the password opens, the filters then undone by
    // the library. Streams in the clear need no key: PDFium checks no
    // password for them.
    if (graph_.complete()) return;
    const aes256_streams streams = aes256_streams_of(file_.get(), password);
    if (streams.plain)
        opened_ = true;
    else if (streams.checked && streams.key.empty())
        opened_ = password_may_open(bytes, size, password);
    if (!streams.plain && streams.key.empty()) return;
    for (std::size_t i = 0; i < unread.size(); ++i) {
        std::string plain;
        if (graph_.added(i)) continue;
        if (streams.plain)
            plain.assign(reinterpret_cast<const char*>(unread[i].data), unread[i].size);
        else if (!aes256_decrypt(streams.key, unread[i].data, unread[i].size, &plain))
            continue;
        add_object_stream(i, &plain);
    }
}

// Unread object stream `index` read by the library: its data as the
// library decrypts and decodes it, or `decrypted` with its filters undone.
void document_walk::add_object_stream(std::size_t index, const std::string* decrypted) {
    const kids_graph::unread_stream& unread = graph_.unread_object_streams()[index];
    QuenzPdfObject_st* value = nullptr;
    if (QuenzPdfDereferObjectByObjectNo(file_.get(), unread.number, unread.generation, &value) != 0) return;
    object_ptr held(value);
    QuenzPdfObject_st* dictionary = nullptr;
    if (QuenzPdfObjectGetStreamDictionary(value, &dictionary) != 0) return;
    object_ptr dictionary_held(dictionary);
    std::int64_t count = 0, first = 0;
    if (QuenzPdfDictionaryGetIntValue(file_.get(), dictionary, "N", &count) != 0 ||
        QuenzPdfDictionaryGetIntValue(file_.get(), dictionary, "First", &first) != 0 || count < 0 ||
        first < 0)
        return;
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    if (decrypted == nullptr) {
        if (QuenzPdfObjectStreamDecodeAll(file_.get(), value, &data, &length) != 0) return;
    } else {
        QuenzPdfStreamFilter_st* chain = nullptr;
        const int rc = QuenzPdfNewStreamFilter(0, 1, file_.get(), value, &chain);
        quenz::pdf::filter_chain_ptr chain_held(chain);
        if (rc == QUENZ_PDF_E_NO_FILTER) {
            // No filter: the data is the decrypted bytes themselves.
            graph_.add_object_stream(index, reinterpret_cast<const unsigned char*>(decrypted->data()),
                                     decrypted->size(), static_cast<std::uint64_t>(count),
                                     static_cast<std::uint64_t>(first));
            return;
        }
        if (rc != 0 ||
            QuenzPdfStreamFilterDecode(chain, reinterpret_cast<const std::uint8_t*>(decrypted->data()),
                                       decrypted->size(), &data, &length) != 0)
            return;
    }
    quenz::pdf::memory_ptr data_held(data);
    graph_.add_object_stream(index, data, length, static_cast<std::uint64_t>(count),
                             static_cast<std::uint64_t>(first));
}

document_walk::~document_walk() = default;

field_tree_bound document_walk::pages() const {
    if (graph_.page_tree_paths(kMaxPageTreePaths) > kMaxPageTreePaths)
        return {false,
                "more than " + std::to_string(kMaxPageTreePaths) + " paths through the page tree's Kids"};
    // An object stream that neither the bytes, the library nor the
    // AES-256 key give, in a document PDFium may open, may hold what the
    // page tree names, and PDFium may read it: the bound cannot count that
    // part. (A document the password is known not to open is left to
    // PDFium, which asks for the password.)
    if (opened_ && !graph_.complete() && graph_.page_tree_names_undefined())
        return {false, "the page tree names objects in an object stream that cannot be read"};
    return {};
}

field_tree_bound document_walk::fields(int page_count) {
    // An object stream nothing here reads may hold fields PDFium reads.
    if (!graph_.complete())
        return {false, "an object stream that neither the bytes nor the PDF library give"};
    // Whichever of the bytes' objects PDFium reads, it walks no more paths
    // than these, unless it walks round a loop.
    bool loop = false;
    if (graph_.form_paths(kMaxFieldTreePaths, &loop) > kMaxFieldTreePaths)
        return {false, "more than " + std::to_string(kMaxFieldTreePaths) +
                           " paths through the Kids arrays below the Fields and Annots the bytes write"};
    if (loop) return {false, "a field is listed below itself in the Kids arrays the bytes write"};
    // The library's walk, where it reads the tree, must not count past the
    // bound either; where it cannot read it, the bytes' count stands.
    if (!file_) return {};
    field_tree_bound library = walk_field_tree(file_.get(), graph_, page_count);
    if (library.unread) return {};
    return library;
}

}  // namespace quenz_app_docrender
