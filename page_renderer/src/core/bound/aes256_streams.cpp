#include "aes256_streams.h"

#include "aes256_security.h"
#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace quenz_app_docrender {
namespace {

using quenz::pdf::object_ptr;

// The kind of an object, a reference or an indirect object read through.
std::uint32_t kind_of(QuenzPdfObject_st* object) {
    return QuenzPdfObjectGetType(object) & QUENZ_PDF_KIND_MASK;
}

// A string of `dictionary`, as its bytes; empty when absent or unreadable.
std::string string_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    QuenzPdfObject_st* value = nullptr;
    if (QuenzPdfDictionaryGetValue(file, dictionary, key, &value) != 0) return {};
    object_ptr held(value);
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    if (kind_of(value) != QUENZ_PDF_STRING || QuenzPdfObjectGetStringValue(file, value, &bytes, &length) != 0)
        return {};
    quenz::pdf::memory_ptr bytes_held(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// A name of `dictionary`; empty when absent or of another kind.
std::string name_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    const char* name = nullptr;
    return QuenzPdfDictionaryGetNameValue(file, dictionary, key, &name) == 0 && name != nullptr ? name : "";
}

}  // namespace

aes256_streams aes256_streams_of(QuenzPdfFile_st* file, const std::string& password) {
    object_ptr trailer(QuenzPdfFileGetTrailerObject(file));
    QuenzPdfObject_st* value = nullptr;
    if (!trailer || QuenzPdfDictionaryGetValue(file, trailer.get(), "Encrypt", &value) != 0) return {};
    object_ptr encrypt(value);
    std::int64_t version = 0, revision = 0;
    if (kind_of(value) != QUENZ_PDF_DICTIONARY || name_of(file, value, "Filter") != "Standard" ||
        QuenzPdfDictionaryGetIntValue(file, value, "V", &version) != 0 || version != 5 ||
        QuenzPdfDictionaryGetIntValue(file, value, "R", &revision) != 0)
        return {};
    // Streams go through the crypt filter StmF names: Identity, the
    // default, and a filter of method None leave them as written.
    aes256_streams streams;
    const std::string method = name_of(file, value, "StmF");
    if (method.empty() || method == "Identity") {
        streams.plain = true;
    } else {
        QuenzPdfObject_st* filters = nullptr;
        if (QuenzPdfDictionaryGetValue(file, value, "CF", &filters) != 0) return {};
        object_ptr filters_held(filters);
        QuenzPdfObject_st* filter = nullptr;
        if (kind_of(filters) != QUENZ_PDF_DICTIONARY ||
            QuenzPdfDictionaryGetValue(file, filters, method.c_str(), &filter) != 0)
            return {};
        object_ptr filter_held(filter);
        if (kind_of(filter) != QUENZ_PDF_DICTIONARY) return {};
        const std::string cipher = name_of(file, filter, "CFM");
        if (cipher == "None")
            streams.plain = true;
        else if (cipher != "AESV3")
            return {};
    }
    aes256_entries entries;
    entries.revision = static_cast<int>(revision);
    entries.o = string_of(file, value, "O");
    entries.u = string_of(file, value, "U");
    entries.oe = string_of(file, value, "OE");
    entries.ue = string_of(file, value, "UE");
    // The hash of the revision written, else of the other one: a reader
    // may take either.
    streams.key = aes256_file_key(entries, password);
    if (streams.key.empty()) {
        entries.revision = entries.revision == 5 ? 6 : 5;
        streams.key = aes256_file_key(entries, password);
    }
    streams.checked = entries.o.size() >= 48 && entries.u.size() >= 48 && entries.oe.size() >= 32 &&
                      entries.ue.size() >= 32;
    return streams;
}

}  // namespace quenz_app_docrender
