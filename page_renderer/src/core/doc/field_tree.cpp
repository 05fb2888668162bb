#include "field_tree.h"

#include <cstring>
#include <unordered_map>

#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace quenz_app_docrender {
namespace {

using quenz::pdf::file_ptr;
using quenz::pdf::input_stream_ptr;
using quenz::pdf::object_ptr;

// The kind of an object, a reference or an indirect object read through.
std::uint32_t kind_of(QuenzPdfObject_st* object) {
    return QuenzPdfObjectGetType(object) & QUENZ_PDF_KIND_MASK;
}

struct bound_exceeded {
    std::string reason;
};

// Counts, for each field, the paths from it down to every field below it
// (itself included): what PDFium's form loading walks. A field reached
// again (it has an object number) gives its count without another walk.
class field_walk {
public:
    explicit field_walk(QuenzPdfFile_st* file) : file_(file) {}

    std::uint64_t paths_of_array(QuenzPdfObject_st* array, int depth) {
        std::uint32_t count = 0;
        if (QuenzPdfObjectGetArraySize(array, &count) != 0) return 0;
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            QuenzPdfObject_st* element = nullptr;
            // An element that cannot be read is skipped, as PDFium does.
            if (QuenzPdfObjectGetArrayElement(file_, array, i, &element) != 0) continue;
            object_ptr owner(element);
            total = add(total, paths_of(element, depth));
        }
        return total;
    }

private:
    std::uint64_t paths_of(QuenzPdfObject_st* node, int depth) {
        if (kind_of(node) != QUENZ_PDF_DICTIONARY) return 1;
        if (depth > kMaxFieldTreeDepth)
            throw bound_exceeded{"fields nested deeper than " + std::to_string(kMaxFieldTreeDepth) +
                                 " levels"};
        std::uint64_t number = 0;
        std::uint32_t generation = 0;
        const bool indirect = QuenzPdfGetObjectNumber(node, &number, &generation) == 0;
        if (indirect) {
            const auto seen = paths_.find(number);
            if (seen != paths_.end()) {
                if (seen->second == kWalking) throw bound_exceeded{"a field lists itself among its kids"};
                return seen->second;
            }
            paths_[number] = kWalking;
        }
        if (++nodes_ > kMaxFieldTreeNodes)
            throw bound_exceeded{"more than " + std::to_string(kMaxFieldTreeNodes) + " fields"};
        std::uint64_t paths = 1;
        QuenzPdfObject_st* kids = nullptr;
        if (QuenzPdfDictionaryGetValue(file_, node, "Kids", &kids) == 0) {
            object_ptr owner(kids);
            if (kind_of(kids) == QUENZ_PDF_ARRAY) paths = add(paths, paths_of_array(kids, depth + 1));
        }
        if (indirect) paths_[number] = paths;
        return paths;
    }

    static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
        if (b > kMaxFieldTreePaths || a > kMaxFieldTreePaths - b)
            throw bound_exceeded{"more than " + std::to_string(kMaxFieldTreePaths) +
                                 " paths through the field tree, fields listed by several parents"};
        return a + b;
    }

    // Marks a field whose walk has not ended: met again below itself, it is
    // a loop.
    static constexpr std::uint64_t kWalking = ~std::uint64_t{0};

    QuenzPdfFile_st* file_;
    std::unordered_map<std::uint64_t, std::uint64_t> paths_;
    std::uint64_t nodes_ = 0;
};

}  // namespace

field_tree_bound check_field_tree(const unsigned char* bytes, std::uint64_t size, const char* password) {
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr stream(QuenzPdfNewMemoryInputStream(bytes, 0, size, 0));
    if (!file || !stream || QuenzPdfFileParse(file.get(), stream.get()) != 0)
        return {false, "the document cannot be read by the PDF library"};
    stream.reset();  // the document keeps its own reference
    if (password != nullptr && *password != '\0') {
        const auto* text = reinterpret_cast<const std::uint8_t*>(password);
        const auto length = static_cast<std::uint32_t>(std::strlen(password));
        if (QuenzPdfFileVerifyUserPassword(file.get(), text, length) != 0)
            QuenzPdfFileVerifyOwnerPassword(file.get(), text, length);
    }
    object_ptr root(QuenzPdfFileGetRootObject(file.get()));
    if (!root) return {false, "the document's catalog cannot be read"};
    QuenzPdfObject_st* value = nullptr;
    int rc = QuenzPdfDictionaryGetValue(file.get(), root.get(), "AcroForm", &value);
    object_ptr form(value);
    if (rc == QUENZ_PDF_E_NOT_FOUND || (rc == 0 && kind_of(form.get()) != QUENZ_PDF_DICTIONARY)) return {};
    if (rc != 0) return {false, "the AcroForm cannot be read"};
    value = nullptr;
    rc = QuenzPdfDictionaryGetValue(file.get(), form.get(), "Fields", &value);
    object_ptr fields(value);
    if (rc == QUENZ_PDF_E_NOT_FOUND || (rc == 0 && kind_of(fields.get()) != QUENZ_PDF_ARRAY)) return {};
    if (rc != 0) return {false, "the AcroForm's Fields cannot be read"};
    try {
        field_walk(file.get()).paths_of_array(fields.get(), 1);
        return {};
    } catch (const bound_exceeded& e) {
        return {false, e.reason};
    }
}

}  // namespace quenz_app_docrender
