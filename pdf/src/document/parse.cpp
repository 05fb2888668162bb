// Parsing a document: the header, the end of the file, the cross-reference
// sections (read by document/xref_reader.cpp), the catalog and the
// encryption. Objects are read later, when a reference is resolved.
#include <cstring>

#include "core/edge.h"
#include "crypto/cipher.h"
#include "crypto/cipher_dispatch.h"
#include "document/document.h"
#include "document/startxref_tail.h"
#include "document/xref_reader.h"
#include "object/object_access.h"
#include "syntax/char_class.h"

namespace quenz::pdf {
namespace {

// Readers have always looked for the header within the first 1024 bytes.
constexpr uint64_t k_header_window = 1024;

// Where "%PDF-" first appears among the first 1024 bytes, with the version
// behind it: a digit, ".", a digit and white space. QUENZ_PDF_E_BAD_HEADER
// when there is none, or when the first one is not followed by a version.
int find_header(input_stream* in, uint64_t length, uint64_t* at, uint8_t version[2]) {
    uint8_t head[k_header_window + 8];
    const uint32_t n = length < sizeof head ? static_cast<uint32_t>(length) : uint32_t{sizeof head};
    if (n < 9 || stream_seek(in, 0) < 0 || stream_read_n(in, head, n) < 0) return QUENZ_PDF_E_BAD_HEADER;
    for (uint32_t p = 0; p + 9 <= n && p < k_header_window; ++p) {
        if (std::memcmp(head + p, "%PDF-", 5) != 0) continue;
        if (!is_digit(head[p + 5]) || head[p + 6] != '.' || !is_digit(head[p + 7]) || !is_white(head[p + 8]))
            return QUENZ_PDF_E_BAD_HEADER;
        *at = p;
        version[0] = head[p + 5];
        version[1] = head[p + 7];
        return QUENZ_PDF_OK;
    }
    return QUENZ_PDF_E_BAD_HEADER;
}

// The offset the file's trailer gives: "startxref", the number and "%%EOF"
// in the last 63 bytes, read as tokens (document/startxref_tail.h), with
// only white space behind them. Throws QUENZ_PDF_E_BAD_STARTXREF when they
// are not there.
uint64_t find_startxref(input_stream* in, uint64_t length) {
    uint64_t window_length = length < 63 ? length : 63;
    if (window_length <= 8) throw pdf_error(QUENZ_PDF_E_BAD_STARTXREF);
    uint8_t window[63];
    int rc = stream_seek(in, length - window_length);
    if (rc == 0) rc = stream_read_n(in, window, static_cast<uint32_t>(window_length));
    if (rc < 0) throw pdf_error(QUENZ_PDF_E_BAD_STARTXREF);
    const size_t n = static_cast<size_t>(window_length);
    for (size_t at = n - 9 + 1; at-- > 0;) {
        if (std::memcmp(window + at, "startxref", 9) != 0) continue;
        if (at > 0 && !is_eol(window[at - 1])) throw pdf_error(QUENZ_PDF_E_BAD_STARTXREF);
        startxref_tail tail;
        if (!read_startxref_tail(window, n, at, &tail)) throw pdf_error(QUENZ_PDF_E_BAD_STARTXREF);
        for (size_t p = tail.eof_end; p < n; ++p) {
            uint8_t c = window[p];
            if (!(c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '))
                throw pdf_error(QUENZ_PDF_E_BAD_STARTXREF);
        }
        return tail.offset;
    }
    throw pdf_error(QUENZ_PDF_E_BAD_STARTXREF);
}

void read_encryption(document* doc) {
    object* trailer = doc->source.trailer();
    object* encrypt = dict_find(trailer->dict, "Encrypt");
    if (!encrypt) return;
    security_state& security = doc->security;
    if (is_reference(encrypt)) security.note_encrypt_reference(encrypt->ref.number, encrypt->ref.generation);
    object* value = nullptr;
    int rc = dictionary_get_value(doc, trailer, "Encrypt", &value);
    obj_ref held(value);
    if (rc < 0) throw pdf_error(QUENZ_PDF_E_BAD_ENCRYPT);
    if (object_is_null(value)) return;
    object* dict;
    if (target_of(value, &dict) < 0 || kind_of(dict) != k_dictionary)
        throw pdf_error(QUENZ_PDF_E_BAD_ENCRYPT);
    security.set_encrypt(dict);
    const char* filter = nullptr;
    const bool standard =
        dictionary_get_name_value(doc, value, "Filter", &filter) == 0 && std::strcmp(filter, "Standard") == 0;
    uint32_t metadata = 1;
    const bool metadata_in_clear =
        dictionary_get_default_boolean_value(doc, value, "EncryptMetadata", 1, &metadata) == 0 &&
        metadata == 0;
    security.set_handler_kind(standard, metadata_in_clear);
    QuenzPdfCipherHandler_st* handler = nullptr;
    // A handler that cannot be made leaves the document unreadable, not
    // unparsed.
    if (new_cipher_handler(doc, value, &handler) < 0) return;
    security.adopt_cipher(handler);
    if (standard) {
        if (cipher_handler_verify_owner_password(handler, "", 0) == 0)
            security.password_verified(true);
        else if (cipher_handler_verify_user_password(handler, "", 0) == 0)
            security.password_verified(false);
    }
}

// Whether "number generation obj" begins at offset of the input.
bool object_header_at(input_stream* in, uint64_t offset, uint64_t number, uint32_t generation) {
    uint8_t text[48];
    uint64_t length = 0;
    if (stream_length(in, &length) < 0 || offset >= length) return false;
    const uint32_t n =
        length - offset < sizeof text ? static_cast<uint32_t>(length - offset) : uint32_t{sizeof text};
    if (stream_seek(in, offset) < 0 || stream_read_n(in, text, n) < 0) return false;
    uint32_t p = 0;
    auto value = [&](uint64_t* v) {
        const uint32_t from = p;
        *v = 0;
        for (; p < n && is_digit(text[p]) && p - from < 19; ++p)
            *v = *v * 10 + static_cast<unsigned>(text[p] - '0');
        return p > from;
    };
    auto white = [&] {
        const uint32_t from = p;
        while (p < n && is_white(text[p])) ++p;
        return p > from;
    };
    uint64_t v = 0, g = 0;
    return value(&v) && v == number && white() && value(&g) && g == generation && white() && n - p >= 3 &&
           std::memcmp(text + p, "obj", 3) == 0;
}

// Whether the first objects the newest section lists in use are where it
// says: what tells the frame of a file with bytes before its header.
bool first_objects_fit(document* doc) {
    constexpr int k_checked = 4;
    int checked = 0;
    for (const xref_subsection& sub : doc->source.subsections()) {
        if (doc->source.sections()[sub.section].head != 0) break;
        for (size_t i = 0; i < sub.entries.size() && checked < k_checked; ++i) {
            const xref_entry& e = sub.entries[i];
            if (e.type != xref_in_use) continue;
            if (!object_header_at(doc->source.input(), e.value, sub.first + i, e.second)) return false;
            ++checked;
        }
    }
    return true;
}

// The rest of a parse with the file's offsets counted from `frame`: the
// sections from startxref on, the trailer they decide, the catalog, the
// encryption, Info and the next free object number.
int parse_in_frame(document* doc, input_stream* stream, uint64_t frame, uint64_t startxref) {
    doc->source.set_frame(frame);
    // An offset beyond any input stays beyond it.
    const uint64_t start = startxref > UINT64_MAX - frame ? UINT64_MAX : startxref + frame;
    doc->source.set_startxref(start);

    // The stream serves lookups from here on; the document keeps it
    // only once the parse has succeeded.
    doc->source.set_input(stream);
    struct input_guard {
        document* d;
        bool keep = false;
        ~input_guard() {
            if (!keep) d->source.set_input(nullptr);
        }
    } guard{doc};

    read_xref_sections(doc, start);
    if (!doc->source.trailer()) return QUENZ_PDF_E_NO_TRAILER;
    object* root = nullptr;
    int rc = dictionary_get_value(doc, doc->source.trailer(), "Root", &root);
    if (rc == QUENZ_PDF_E_NOT_FOUND) return QUENZ_PDF_E_NO_CATALOG;
    if (rc < 0) return QUENZ_PDF_E_BAD_ROOT;
    doc->source.adopt_catalog(root);

    read_encryption(doc);

    guard.keep = true;

    object* info = nullptr;
    if (dictionary_get_value(doc, doc->source.trailer(), "Info", &info) == 0) doc->source.adopt_info(info);

    uint64_t highest = 0;
    for (const xref_subsection& sub : doc->source.subsections()) {
        if (sub.entries.empty()) continue;
        uint64_t last = sub.first + sub.entries.size() - 1;
        if (last > highest) highest = last;
    }
    doc->source.set_next_free_number(highest + 1);
    return QUENZ_PDF_OK;
}

}  // namespace

// Other parts of the library parse through this and take a code.
int document_parse(document* doc, input_stream* stream) noexcept {
    try {
        uint64_t length = 0;
        check(stream_length(stream, &length));
        uint64_t header = 0;
        uint8_t version[2];
        int rc = find_header(stream, length, &header, version);
        if (rc < 0) return rc;
        auto prepare = [&] {
            doc->source.set_version(static_cast<char>(version[0]), static_cast<char>(version[1]));
            doc->update.parsed(length);
        };
        prepare();
        const uint64_t startxref = find_startxref(stream, length);
        if (header == 0) return parse_in_frame(doc, stream, 0, startxref);

        // Bytes before the header. Most writers that leave them count their
        // offsets from the header, as most readers do; a few count from the
        // start of the file. The cross-reference data decides, and a file
        // whose data fits both frames, or neither, is one that readers
        // would take for different documents: it is refused as before.
        auto attempt = [&](uint64_t frame, bool* fits) {
            int code = code_of([&] { return parse_in_frame(doc, stream, frame, startxref); });
            *fits = code == 0 && first_objects_fit(doc);
            return code;
        };
        auto restart = [&] {
            document_clear(doc, false);
            prepare();
        };
        bool from_start = false, from_header = false;
        rc = attempt(0, &from_start);
        if (rc == QUENZ_PDF_E_NO_MEMORY) return rc;
        restart();
        rc = attempt(header, &from_header);
        if (rc == QUENZ_PDF_E_NO_MEMORY) return rc;
        if (from_header && !from_start) return QUENZ_PDF_OK;
        restart();
        if (from_start && !from_header) return parse_in_frame(doc, stream, 0, startxref);
        return QUENZ_PDF_E_BAD_HEADER;
    } catch (...) {
        return exception_code();
    }
}

}  // namespace quenz::pdf
