#include "field_tree.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "aes256_security.h"
#include "encrypt_entries.h"
#include "kids_graph.h"
#include "lenient_lexer.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"
#include "quenz_pdf_scopers.h"

namespace quenz_app_docrender {
namespace {

using quenz::pdf::file_ptr;
using quenz::pdf::input_stream_ptr;
using quenz::pdf::object_ptr;
using quenz::pdf::page_ptr;

// The kind of an object, a reference or an indirect object read through.
std::uint32_t kind_of(QuenzPdfObject_st* object) {
    return QuenzPdfObjectGetType(object) & QUENZ_PDF_KIND_MASK;
}

// The walk cannot vouch for the tree: past a bound, or holding something
// the PDF library cannot read as it stands (which PDFium reads leniently
// and walks on below).
struct refused {
    std::string reason;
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
// PDF library refuses to read it: an object the library cannot read as it
// stands, or a reference it finds no object for while the tables list its
// number or the bytes define it, leaves the tree unvouched for. A stream
// where a dictionary belongs is read as PDFium reads it, by its
// dictionary.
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
                                  ", which the PDF library cannot read"};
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
            throw refused{"fields nested deeper than " + std::to_string(kMaxFieldTreeDepth) + " levels"};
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
                throw refused{"the dictionary of " + name + " cannot be read"};
            held.reset(dictionary);
        }
        std::uint64_t paths = 1;
        QuenzPdfObject_st* kids = nullptr;
        const int rc = QuenzPdfDictionaryGetValue(file_, dictionary, "Kids", &kids);
        object_ptr owner(kids);
        if (rc != 0 && rc != QUENZ_PDF_E_NOT_FOUND) throw refused{"the Kids of " + name + " cannot be read"};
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
                throw refused{"an annotation's dictionary cannot be read"};
            held.reset(dictionary);
        } else if (kind_of(annotation) != QUENZ_PDF_DICTIONARY) {
            return false;
        }
        QuenzPdfObject_st* subtype = nullptr;
        const int rc = QuenzPdfDictionaryGetValue(file_, dictionary, "Subtype", &subtype);
        object_ptr owner(subtype);
        if (rc == QUENZ_PDF_E_NOT_FOUND) return false;
        if (rc != 0) throw refused{"an annotation's Subtype cannot be read"};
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
    if (rc != 0) throw refused{what + " cannot be read"};
    if (kind_of(value) != kind) return {};
    return held;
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

// How the password handler keeps the object streams of a document it
// encrypts with AES-256 (which the library leaves unread), for the
// password PDFium is given.
struct aes256_streams {
    std::string key;       // the file key; empty when not so encrypted or the password opens nothing
    bool plain = false;    // streams are written as they are (crypt filter Identity or None): no key needed
    bool checked = false;  // the password was checked: a wrong one when there is no key
};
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

}  // namespace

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
    if (!file_) return {false, "the document cannot be read by the PDF library"};
    if (!graph_.complete())
        return {false, "an object stream that neither the bytes nor the PDF library give"};
    // Whichever of the bytes' objects PDFium reads.
    if (graph_.form_paths(kMaxFieldTreePaths) > kMaxFieldTreePaths)
        return {false, "more than " + std::to_string(kMaxFieldTreePaths) +
                           " paths through the Kids arrays below the Fields and Annots the bytes write"};
    QuenzPdfFile_st* file = file_.get();
    object_ptr root(QuenzPdfFileGetRootObject(file));
    if (!root) return {false, "the document's catalog cannot be read"};
    field_walk walk(file, graph_);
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
        if (pages < 0) return {false, "the page tree cannot be read by the PDF library"};
        if (page_count >= 0 && pages != page_count)
            return {false, "the PDF library counts " + std::to_string(pages) + " pages where PDFium counts " +
                               std::to_string(page_count)};
        for (int i = 0; i < pages; ++i) {
            QuenzPdfPage_st* handle = nullptr;
            const std::string page = "page " + std::to_string(i + 1);
            if (QuenzPdfFileGetPage(file, static_cast<std::uint32_t>(i), &handle) != 0)
                return {false, page + " cannot be read by the PDF library"};
            page_ptr held(handle);
            object_ptr dictionary(QuenzPdfPageGetObject(handle));
            if (!dictionary) return {false, page + " cannot be read by the PDF library"};
            const std::string what = "the Annots of " + page;
            object_ptr annots = value_of(file, dictionary.get(), "Annots", QUENZ_PDF_ARRAY, what);
            if (annots) walk.walk_from(annots.get(), what, true);
        }
        return {};
    } catch (const refused& e) {
        return {false, e.reason};
    }
}

field_tree_bound check_field_tree(const unsigned char* bytes, std::uint64_t size, const char* password,
                                  int page_count) {
    return document_walk(bytes, size, password).fields(page_count);
}

}  // namespace quenz_app_docrender
