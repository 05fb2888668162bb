#include "field_tree.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "document_walk.h"
#include "kids_graph.h"
#include "lenient_lexer.h"
#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace quenz_app_docrender {
namespace {

using quenz::pdf::object_ptr;
using quenz::pdf::page_ptr;

// The kind of an object, a reference or an indirect object read through.
std::uint32_t kind_of(QuenzPdfObject_st* object) {
    return QuenzPdfObjectGetType(object) & QUENZ_PDF_KIND_MASK;
}

// The walk cannot vouch for the tree: past a bound, or (`unread`) holding
// something the PDF library cannot read as it stands, which PDFium reads
// leniently and walks on below, or lying deeper than PDFium walks.
struct refused {
    std::string reason;
    bool unread = false;
};

// The object number of each element of an array's written form ("[1 0 R
// (a) [2] 3 0 R]") that is a reference; kNone for the others.
constexpr std::uint64_t kNone = ~std::uint64_t{0};
std::vector<std::uint64_t> written_references(const unsigned char* text, std::uint64_t length) {
    std::vector<std::uint64_t> elements;
    lenient::lexer l(text, text + length);
    l.skip_white();
    if (l.at_end() || *l.position() != '[') return elements;
    l.skip_token();
    for (;;) {
        l.skip_white();
        if (l.at_end() || *l.position() == ']') return elements;
        std::uint64_t number = 0;
        if (l.reference(&number)) {
            elements.push_back(number);
        } else {
            elements.push_back(kNone);
            l.skip_value();
        }
    }
}

// Counts the paths that PDFium's form loading walks: from each entry of
// the AcroForm's Fields, and from each widget a page's Annots lists (the
// form environment loads those too, as each page is loaded, with or
// without an AcroForm), down every Kids array to every field below,
// itself included. A field reached again (it has an object number) gives
// its count without another walk.
//
// PDFium reads a damaged object leniently and walks on below it, where the
// PDF library refuses to read it: at an object the library cannot read as
// it stands, or a reference it finds no object for while the tables list
// its number or the bytes define it, the walk stops, unread, and can say
// nothing of the tree below. A stream where a dictionary belongs is read
// as PDFium reads it, by its dictionary.
class field_walk {
public:
    field_walk(QuenzPdfFile_st* file, const kids_graph& defined) : file_(file), defined_(defined) {
        // Every number the tables list lies below this one.
        if (QuenzPdfFileGetNextObjectNumber(file, &listed_below_) != 0) listed_below_ = ~std::uint64_t{0};
    }

    // The paths from the entries of an array of fields (the AcroForm's
    // Fields), or of the widgets among a page's annotations, added to the
    // paths of the walks before.
    void walk_from(QuenzPdfObject_st* array, const std::string& what, bool widgets_only) {
        total_ = add(total_, paths_of_array(array, 1, what, widgets_only));
    }

private:
    std::uint64_t paths_of_array(QuenzPdfObject_st* array, int depth, const std::string& what,
                                 bool widgets_only = false) {
        std::uint32_t count = 0;
        if (QuenzPdfObjectGetArraySize(array, &count) != 0) return 0;
        std::uint64_t total = 0;
        // The array's references by number, read once at its first element
        // the library cannot hand out.
        std::vector<std::uint64_t> written;
        bool read_written = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            QuenzPdfObject_st* element = nullptr;
            if (QuenzPdfObjectGetArrayElement(file_, array, i, &element) != 0) {
                // A reference to an object that no reader can find is null
                // to PDFium too. One the cross-reference tables list (in use
                // under another generation, or at an offset where another
                // header stands: PDFium reads both), or whose number a
                // header in the bytes defines, may be an object PDFium
                // reads where the library cannot.
                if (!read_written) {
                    written = written_references_of(array);
                    read_written = true;
                }
                const std::uint64_t number = i < written.size() ? written[i] : kNone;
                if (number == kNone || number < listed_below_ || defined_.defines(number))
                    throw refused{what + " names object " + std::to_string(number) +
                                      ", which the PDF library cannot read",
                                  true};
                continue;
            }
            object_ptr owner(element);
            if (widgets_only && !is_widget(element)) continue;
            total = add(total, paths_of(element, depth));
        }
        return total;
    }

    std::uint64_t paths_of(QuenzPdfObject_st* node, int depth) {
        const std::uint32_t kind = kind_of(node);
        if (kind != QUENZ_PDF_DICTIONARY && kind != QUENZ_PDF_STREAM) return 1;
        if (depth > kMaxFieldTreeDepth)
            throw refused{"fields nested deeper than " + std::to_string(kMaxFieldTreeDepth) + " levels",
                          true};
        std::uint64_t number = 0;
        std::uint32_t generation = 0;
        const bool indirect = QuenzPdfGetObjectNumber(node, &number, &generation) == 0;
        if (indirect) {
            const auto seen = paths_.find(number);
            if (seen != paths_.end()) {
                if (seen->second == kWalking) throw refused{"a field lists itself among its kids"};
                return seen->second;
            }
            paths_[number] = kWalking;
        }
        if (++nodes_ > kMaxFieldTreeNodes)
            throw refused{"more than " + std::to_string(kMaxFieldTreeNodes) + " fields"};
        const std::string name = indirect ? "field " + std::to_string(number) : "a direct field";
        object_ptr held;
        QuenzPdfObject_st* dictionary = node;
        if (kind == QUENZ_PDF_STREAM) {
            if (QuenzPdfObjectGetStreamDictionary(node, &dictionary) != 0 || dictionary == nullptr)
                throw refused{"the dictionary of " + name + " cannot be read", true};
            held.reset(dictionary);
        }
        std::uint64_t paths = 1;
        QuenzPdfObject_st* kids = nullptr;
        const int rc = QuenzPdfDictionaryGetValue(file_, dictionary, "Kids", &kids);
        object_ptr owner(kids);
        if (rc != 0 && rc != QUENZ_PDF_E_NOT_FOUND)
            throw refused{"the Kids of " + name + " cannot be read", true};
        if (rc == 0) {
            if (kind_of(kids) == QUENZ_PDF_ARRAY)
                paths = add(paths, paths_of_array(kids, depth + 1, "the Kids of " + name));
        }
        if (indirect) paths_[number] = paths;
        return paths;
    }

    // The references of `array` as its written form gives them (the
    // library hands out no element it cannot resolve).
    std::vector<std::uint64_t> written_references_of(QuenzPdfObject_st* array) {
        std::uint8_t* data = nullptr;
        std::uint64_t length = 0;
        if (QuenzPdfObjectEncode(file_, array, &data, &length) != 0 || data == nullptr) return {};
        quenz::pdf::memory_ptr held(data);
        return written_references(data, length);
    }

    bool is_widget(QuenzPdfObject_st* annotation) {
        QuenzPdfObject_st* dictionary = annotation;
        object_ptr held;
        if (kind_of(annotation) == QUENZ_PDF_STREAM) {
            if (QuenzPdfObjectGetStreamDictionary(annotation, &dictionary) != 0 || dictionary == nullptr)
                throw refused{"an annotation's dictionary cannot be read", true};
            held.reset(dictionary);
        } else if (kind_of(annotation) != QUENZ_PDF_DICTIONARY) {
            return false;
        }
        QuenzPdfObject_st* subtype = nullptr;
        const int rc = QuenzPdfDictionaryGetValue(file_, dictionary, "Subtype", &subtype);
        object_ptr owner(subtype);
        if (rc == QUENZ_PDF_E_NOT_FOUND) return false;
        if (rc != 0) throw refused{"an annotation's Subtype cannot be read", true};
        const char* name = nullptr;
        return kind_of(subtype) == QUENZ_PDF_NAME && QuenzPdfObjectGetName(subtype, &name) == 0 &&
               std::strcmp(name, "Widget") == 0;
    }

    static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
        if (b > kMaxFieldTreePaths || a > kMaxFieldTreePaths - b)
            throw refused{"more than " + std::to_string(kMaxFieldTreePaths) +
                          " paths through the field tree, fields listed by several parents"};
        return a + b;
    }

    // Marks a field whose walk has not ended: met again below itself, it is
    // a loop.
    static constexpr std::uint64_t kWalking = ~std::uint64_t{0};

    QuenzPdfFile_st* file_;
    const kids_graph& defined_;
    std::uint64_t listed_below_ = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> paths_;
    std::uint64_t nodes_ = 0;
    std::uint64_t total_ = 0;
};

// The value of `key` in `dictionary`: null when absent or of another kind
// than `kind`; refused when it cannot be read.
object_ptr value_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key, std::uint32_t kind,
                    const std::string& what) {
    QuenzPdfObject_st* value = nullptr;
    const int rc = QuenzPdfDictionaryGetValue(file, dictionary, key, &value);
    object_ptr held(value);
    if (rc == QUENZ_PDF_E_NOT_FOUND) return {};
    if (rc != 0) throw refused{what + " cannot be read", true};
    if (kind_of(value) != kind) return {};
    return held;
}

}  // namespace

field_tree_bound walk_field_tree(QuenzPdfFile_st* file, const kids_graph& graph, int page_count) {
    object_ptr root(QuenzPdfFileGetRootObject(file));
    if (!root) return {false, "the document's catalog cannot be read", true};
    field_walk walk(file, graph);
    try {
        object_ptr form = value_of(file, root.get(), "AcroForm", QUENZ_PDF_DICTIONARY, "the AcroForm");
        if (form) {
            object_ptr fields =
                value_of(file, form.get(), "Fields", QUENZ_PDF_ARRAY, "the AcroForm's Fields");
            if (fields) walk.walk_from(fields.get(), "the AcroForm's Fields", false);
        }
        // The pages PDFium loads are the pages whose widgets it walks: the
        // library must see the same number of them.
        const int pages = QuenzPdfFileGetPageCount(file);
        if (pages < 0) return {false, "the page tree cannot be read by the PDF library", true};
        if (page_count >= 0 && pages != page_count)
            return {false,
                    "the PDF library counts " + std::to_string(pages) + " pages where PDFium counts " +
                        std::to_string(page_count),
                    true};
        for (int i = 0; i < pages; ++i) {
            QuenzPdfPage_st* handle = nullptr;
            const std::string page = "page " + std::to_string(i + 1);
            if (QuenzPdfFileGetPage(file, static_cast<std::uint32_t>(i), &handle) != 0)
                return {false, page + " cannot be read by the PDF library", true};
            page_ptr held(handle);
            object_ptr dictionary(QuenzPdfPageGetObject(handle));
            if (!dictionary) return {false, page + " cannot be read by the PDF library", true};
            const std::string what = "the Annots of " + page;
            object_ptr annots = value_of(file, dictionary.get(), "Annots", QUENZ_PDF_ARRAY, what);
            if (annots) walk.walk_from(annots.get(), what, true);
        }
        return {};
    } catch (const refused& e) {
        return {false, e.reason, e.unread};
    }
}

field_tree_bound check_field_tree(const unsigned char* bytes, std::uint64_t size, const char* password,
                                  int page_count) {
    return document_walk(bytes, size, password).fields(page_count);
}

}  // namespace quenz_app_docrender
