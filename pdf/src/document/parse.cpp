// Parsing a document: the header, the end of the file, the cross-reference
// sections (read by document/xref_reader.cpp), the catalog and the
// encryption. Objects are read later, when a reference is resolved.
#include <cstring>

#include "core/edge.h"
#include "crypto/cipher.h"
#include "crypto/cipher_dispatch.h"
#include "document/document.h"
#include "document/xref_reader.h"
#include "object/object_access.h"
#include "syntax/char_class.h"

namespace quenz::pdf {
namespace {

// Steps 2 to 4: "startxref", the offset and "%%EOF" in the last 63 bytes.
int find_startxref(input_stream* in, uint64_t length, uint64_t* offset) {
    uint64_t window_length = length < 63 ? length : 63;
    if (window_length <= 8) return QUENZ_PDF_E_BAD_STARTXREF;
    uint8_t window[63];
    int rc = stream_seek(in, length - window_length);
    if (rc == 0) rc = stream_read_n(in, window, static_cast<uint32_t>(window_length));
    if (rc < 0) return QUENZ_PDF_E_BAD_STARTXREF;
    const size_t n = static_cast<size_t>(window_length);
    const char* key = "startxref";
    for (size_t at = n - 9 + 1; at-- > 0;) {
        if (std::memcmp(window + at, key, 9) != 0) continue;
        if (at > 0 && !is_eol(window[at - 1])) return QUENZ_PDF_E_BAD_STARTXREF;
        size_t p = at + 9;
        if (n - p < 8) return QUENZ_PDF_E_BAD_STARTXREF;
        while (p < n && is_white(window[p])) ++p;
        if (p >= n || !is_digit(window[p])) return QUENZ_PDF_E_BAD_STARTXREF;
        uint64_t v = 0;
        while (p < n && is_digit(window[p])) {
            if (v > (UINT64_MAX - 9) / 10) return QUENZ_PDF_E_BAD_STARTXREF;
            v = v * 10 + static_cast<unsigned>(window[p++] - '0');
        }
        if (p >= n || n - p < 6) return QUENZ_PDF_E_BAD_STARTXREF;
        if (!is_eol(window[p])) return QUENZ_PDF_E_BAD_STARTXREF;
        if (window[p] == '\r' && p + 1 < n && window[p + 1] == '\n') ++p;
        ++p;
        if (n - p < 5 || std::memcmp(window + p, "%%EOF", 5) != 0) return QUENZ_PDF_E_BAD_STARTXREF;
        for (p += 5; p < n; ++p) {
            uint8_t c = window[p];
            if (!(c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '))
                return QUENZ_PDF_E_BAD_STARTXREF;
        }
        *offset = v;
        return QUENZ_PDF_OK;
    }
    return QUENZ_PDF_E_BAD_STARTXREF;
}

int read_encryption(document* doc) {
    object* trailer = doc->source.trailer();
    object* encrypt = dict_find(trailer->dict, "Encrypt");
    if (!encrypt) return QUENZ_PDF_OK;
    security_state& security = doc->security;
    if (is_reference(encrypt)) security.note_encrypt_reference(encrypt->ref.number, encrypt->ref.generation);
    object* value = nullptr;
    int rc = dictionary_get_value(doc, trailer, "Encrypt", &value);
    obj_ref held(value);
    if (rc < 0) return QUENZ_PDF_E_BAD_ENCRYPT;
    if (object_is_null(value)) return QUENZ_PDF_OK;
    object* dict;
    if (target_of(value, &dict) < 0 || kind_of(dict) != k_dictionary) return QUENZ_PDF_E_BAD_ENCRYPT;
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
    if (new_cipher_handler(doc, value, &handler) < 0) return QUENZ_PDF_OK;
    security.adopt_cipher(handler);
    if (standard) {
        if (cipher_handler_verify_owner_password(handler, "", 0) == 0)
            security.password_verified(true);
        else if (cipher_handler_verify_user_password(handler, "", 0) == 0)
            security.password_verified(false);
    }
    return QUENZ_PDF_OK;
}

}  // namespace

int document_parse(document* doc, input_stream* stream) noexcept {
    try {
        uint8_t header[9];
        int rc = stream_seek(stream, 0);
        if (rc == 0) rc = stream_read_n(stream, header, 9);
        if (rc < 0 || std::memcmp(header, "%PDF-", 5) != 0 || !is_digit(header[5]) || header[6] != '.' ||
            !is_digit(header[7]) || !is_white(header[8]))
            return QUENZ_PDF_E_BAD_HEADER;
        doc->source.set_version(static_cast<char>(header[5]), static_cast<char>(header[7]));

        uint64_t length = 0;
        rc = stream_length(stream, &length);
        if (rc < 0) return rc;
        doc->update.parsed(length);
        uint64_t start = 0;
        rc = find_startxref(stream, length, &start);
        if (rc < 0) return rc;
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

        rc = read_xref_sections(doc, start);
        if (rc < 0) return rc;
        if (!doc->source.trailer()) return QUENZ_PDF_E_NO_TRAILER;
        object* root = nullptr;
        rc = dictionary_get_value(doc, doc->source.trailer(), "Root", &root);
        if (rc == QUENZ_PDF_E_NOT_FOUND) return QUENZ_PDF_E_NO_CATALOG;
        if (rc < 0) return QUENZ_PDF_E_BAD_ROOT;
        doc->source.adopt_catalog(root);

        rc = read_encryption(doc);
        if (rc < 0) return rc;

        guard.keep = true;

        object* info = nullptr;
        if (dictionary_get_value(doc, doc->source.trailer(), "Info", &info) == 0)
            doc->source.adopt_info(info);

        uint64_t highest = 0;
        for (const xref_subsection& sub : doc->source.subsections()) {
            if (sub.entries.empty()) continue;
            uint64_t last = sub.first + sub.entries.size() - 1;
            if (last > highest) highest = last;
        }
        doc->source.set_next_free_number(highest + 1);
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

}  // namespace quenz::pdf
