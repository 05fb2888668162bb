// The incremental update writer: the table of queued objects, the new
// trailer, and the save that appends objects, cross-reference data (a
// classic table, a cross-reference stream, or both as the input has them:
// document/xref_writer.cpp) and the trailer behind an unchanged copy of the
// parsed bytes.
#include "document/update_writer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/buffer.h"
#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "core/utf8.h"
#include "crypto/cipher.h"
#include "crypto/cipher_dispatch.h"
#include "crypto/random.h"
#include "document/document.h"
#include "document/input_copy.h"
#include "io/output_stream.h"
#include "io/streams.h"
#include "object/object_access.h"
#include "syntax/writer.h"
#include "text/string_values.h"

namespace quenz::pdf {

// io/file_streams.cpp and io/memory_streams.cpp: which file a built-in
// stream reads or writes.
bool input_file_identity(input_stream* s, dev_t* device, ino_t* inode) noexcept;
bool output_file_identity(output_stream* s, dev_t* device, ino_t* inode) noexcept;

namespace {

constexpr uint32_t k_max_update_generation = 65535;

// Hands the writer's buffer offsets on as output offsets.
class offset_observer : public write_observer {
public:
    offset_observer(update_observer* next, uint64_t base) : next_(next), base_(base) {}
    void on_written(const object* o, uint64_t begin, uint64_t end) override {
        if (next_) next_->on_written(o, base_ + begin, base_ + end);
    }

private:
    update_observer* next_;
    uint64_t base_;
};

}  // namespace

namespace updates {

int number_of(object* o, uint64_t* number, uint32_t* generation) {
    return get_object_number(o, number, generation);
}

// Queues one object (a reference or an indirect object) in the table of
// runs with consecutive numbers.
void add_update_object(document* doc, object* o) {
    uint64_t n = 0;
    uint32_t g = 0;
    if (number_of(o, &n, &g) < 0) throw pdf_error(QUENZ_PDF_E_NOT_INDIRECT);
    doc->update.queue(o, n);
}

// The new trailer: Root, Encrypt, Info, ID and Size of the current trailer,
// a new second ID element, and Prev.
obj_ref new_update_trailer(document* doc, uint64_t highest) {
    obj_ref trailer(new_dictionary());
    if (object* current = doc->source.trailer()) {
        dict_record* d = current->dict;
        pdf_vector<object*> keys;
        dict_for_each(d, [&](object* key, object*) {
            keys.push_back(key);
            return true;
        });
        for (object* key : keys) {
            const char* k = key->name.text;
            if (std::strcmp(k, "Root") && std::strcmp(k, "Encrypt") && std::strcmp(k, "Info") &&
                std::strcmp(k, "ID") && std::strcmp(k, "Size"))
                continue;
            obj_ref held = entry_of(doc, current, k);
            object* value = held.get();
            if (object_is_null(value)) continue;
            if (std::strcmp(k, "Size") == 0) {
                const int64_t size = integer_value_of(value);
                if (highest + 1 > static_cast<uint64_t>(size)) {
                    if (highest + 1 > static_cast<uint64_t>(INT64_MAX)) throw pdf_error(QUENZ_PDF_E_GENERAL);
                    obj_ref bigger(new_integer(static_cast<int64_t>(highest + 1)));
                    dict_set(trailer->dict, key, bigger.get());
                    continue;
                }
            } else if (std::strcmp(k, "ID") == 0 && is_direct(value) && kind_of(value) == k_array &&
                       value->array->count == 2) {
                uint8_t fresh_id[16];
                check(generate_random(sizeof fresh_id, fresh_id));
                obj_ref ids(new_array(2));
                array_append(ids->array, value->array->items[0]);
                obj_ref second(new_string(fresh_id, sizeof fresh_id, form_hex));
                array_append(ids->array, second.get());
                dict_set(trailer->dict, key, ids.get());
                continue;
            }
            dict_set(trailer->dict, key, value);
        }
    }
    // In the file's own frame, as every offset the update writes.
    const uint64_t startxref = doc->source.startxref() - doc->source.frame();
    if (startxref > static_cast<uint64_t>(INT64_MAX)) throw pdf_error(QUENZ_PDF_E_GENERAL);
    obj_ref prev(new_integer(static_cast<int64_t>(startxref)));
    dict_set(trailer->dict, "Prev", prev.get());
    return trailer;
}

// The object's text goes out through the buffer; a zero run the options
// name goes straight to the output.
void write_indirect(document* doc, sink& out, scoped_buffer& buffer, object* o, update_observer* observer,
                    write_options options) {
    buffer.get()->length = 0;
    offset_observer relay(observer, out.offset());
    options.spill = &out;
    check(write_object(buffer.get(), doc, o, write_as::top_level, observer ? &relay : nullptr, options));
    out.write(buffer.data(), buffer.length());
}

void write_trailer_dict(document* doc, sink& out, scoped_buffer& buffer, object* trailer,
                        update_observer* observer) {
    buffer.get()->length = 0;
    offset_observer relay(observer, out.offset());
    write_options options;
    options.encrypt_strings = false;
    check(write_object(buffer.get(), doc, trailer, write_as::value, observer ? &relay : nullptr, options));
    out.write(buffer.data(), buffer.length());
}

}  // namespace updates

namespace {

using namespace updates;

void save_part(document* doc, output_stream* stream, object* target, uint64_t* target_offset,
               update_observer* observer, const object* zero_string = nullptr) {
    const update_state& update = doc->update;
    if (!update.pending()) return;
    scoped_buffer buffer;
    check(buffer.init(4096));
    sink out(stream, update.written_end());

    // Everything to be written, checked before a byte goes out.
    pdf_vector<written_object> objects;
    for (size_t i = update.first_unsaved(); i < update.runs().size(); ++i) {
        for (object* o : update.runs()[i].objects) {
            uint64_t n = 0;
            uint32_t g = 0;
            if (number_of(o, &n, &g) < 0 || g > k_max_update_generation)
                throw pdf_error(QUENZ_PDF_E_BAD_UPDATE_NUMBER);
            objects.push_back({o, n, g, 0});
        }
    }
    bool stream_kind = doc->source.xref_kinds() & xref_kind_stream;
    bool classic_kind = doc->source.xref_kinds() & xref_kind_classic;
    bool hybrid = stream_kind && classic_kind;

    out.write("\n");
    write_options object_options;
    object_options.zero_string = zero_string;
    for (written_object& w : objects) {
        w.offset = out.offset();
        if (w.o == target && target_offset) *target_offset = w.offset;
        write_indirect(doc, out, buffer, w.o, observer, object_options);
    }
    uint64_t xref_position = out.offset();
    obj_ref new_trailer;

    if (stream_kind)
        write_xref_stream(doc, out, buffer, objects, observer, hybrid, &xref_position, &new_trailer);
    if (classic_kind)
        write_xref_table(doc, out, buffer, objects, observer, hybrid, &xref_position, &new_trailer);

    char tail[64];
    int n = std::snprintf(tail, sizeof tail, "startxref\n%llu\n%%%%EOF\n",
                          static_cast<unsigned long long>(xref_position - doc->source.frame()));
    out.write(tail, static_cast<uint64_t>(n));
    uint64_t length = 0;
    check(stream->length(stream->context, &length));

    doc->update.mark_saved(length);
    doc->source.set_startxref(xref_position);
    doc->source.replace_trailer(new_trailer.get());
}

// The parsed bytes into the output: by the output itself when it offers
// to, else by copy_input_range.
void copy_input(document* doc, output_stream* out) {
    if (out->copy_all) {
        int rc = out->copy_all(out->context, doc->source.input());
        if (rc != QUENZ_PDF_E_COPY_DECLINED) {
            check(rc);
            return;
        }
    }
    copy_input_range(doc->source.input(), out, 0, doc->update.document_length());
}

bool output_is_input(document* doc, output_stream* out) {
    dev_t in_device{}, out_device{};
    ino_t in_inode{}, out_inode{};
    return input_file_identity(doc->source.input(), &in_device, &in_inode) &&
           output_file_identity(out, &out_device, &out_inode) && in_device == out_device &&
           in_inode == out_inode;
}

}  // namespace

// Inside the library's one guard: an unknown failure is the general one,
// not "no memory".
int document_save_update(document* doc, const save_request& request) noexcept {
    return pdf_c_edge([&] {
        if (!doc) return QUENZ_PDF_E_ARGUMENT;
        output_stream* out = doc->update.output();
        if (!out || !doc->update.pending()) return QUENZ_PDF_E_NOTHING_TO_SAVE;
        if (!doc->source.input()) return QUENZ_PDF_E_NO_INPUT;
        // Opening the output truncates it: never when it is the file the
        // document reads from.
        if (output_is_input(doc, out)) return QUENZ_PDF_E_CREATE_OUTPUT;
        kernel_copied where;
        if (!doc->update.saved()) {
            check(out->open(out->context));
            // For a signature the kernel copies the parsed bytes, which the
            // signer then reads back from the output. Where it cannot, the
            // update goes behind the room of the parsed bytes, which the
            // signer's reads copy; an output that copies by itself, or
            // cannot be written past its end, gets them first.
            bool copied = false, deferred = false;
            if (request.head && !out->copy_all) {
                copied =
                    copy_input_by_kernel(doc->source.input(), out, 0, doc->update.document_length(), &where);
                if (!copied) {
                    deferred = out->seek(out->context, doc->update.document_length()) == 0;
                    // Refused: the output stays where it was opened.
                    if (!deferred) out->seek(out->context, 0);
                }
            }
            if (deferred) {
                request.head->start(doc, out);
            } else if (!copied) {
                copy_input(doc, out);
            }
        } else {
            check(out->seek(out->context, doc->update.written_end()));
        }
        save_part(doc, out, request.target, request.target_offset, request.observer, request.zero_string);
        // The copy and the update behind it go to the disk while the signer
        // reads them; only the signature's own bytes are left for later.
        if (where.fd >= 0) {
            uint64_t end = 0;
            if (out->length(out->context, &end) == 0 && end > where.at) where.length = end - where.at;
            request.head->hand_to_disk(where);
        }
        return QUENZ_PDF_OK;
    });
}

}  // namespace quenz::pdf

using namespace quenz::pdf;
using namespace quenz::pdf::updates;

namespace quenz::pdf {

int file_set_output_stream(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream) {
    file->update.set_output(stream);
    return QUENZ_PDF_OK;
}

QuenzPdfObject_st* new_indirect_reference_to(QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    return document_new_indirect_reference(file, obj);
}

int file_add_update_object(QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    if (!file || !obj) return QUENZ_PDF_E_ARGUMENT;
    // Called by other parts of the library that expect a code.
    return code_of([&] {
        add_update_object(file, obj);
        return QUENZ_PDF_OK;
    });
}

int file_save_update_ex(QuenzPdfFile_st* file, QuenzPdfObject_st* target, uint64_t* targetOffset) {
    save_request request;
    request.target = target;
    request.target_offset = targetOffset;
    return document_save_update(file, request);
}

int file_save_update(QuenzPdfFile_st* file) {
    return document_save_update(file, save_request());
}

int file_save_update_part(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream, QuenzPdfObject_st* target,
                          uint64_t* targetOffset) {
    save_part(file, stream, target, targetOffset, nullptr);
    return QUENZ_PDF_OK;
}

int NewIncrementalUpdateTailer(QuenzPdfFile_st* file, uint64_t highestNumber, QuenzPdfObject_st** trailer) {
    return pdf_c_edge([&] {
        if (!file || !trailer) return QUENZ_PDF_E_ARGUMENT;
        *trailer = new_update_trailer(file, highestNumber).release_ownership();
        return QUENZ_PDF_OK;
    });
}

int file_set_document_information(QuenzPdfFile_st* file, const char* key, const char* utf8Value) {
    if (!file_check_standard_security_right(file, 0x08)) return QUENZ_PDF_E_PERMISSION;
    size_t length = std::strlen(utf8Value);
    if (length > INT32_MAX ||
        !is_utf8_string(reinterpret_cast<const uint8_t*>(utf8Value), static_cast<int>(length)))
        return QUENZ_PDF_E_BAD_UTF8;
    if (!file->source.info()) {
        object* trailer = file->source.trailer();
        if (!trailer) return QUENZ_PDF_E_NO_TRAILER;
        obj_ref dict(new_dictionary());
        obj_ref reference(document_new_indirect_reference(file, dict.get()));
        dict_set(trailer->dict, "Info", reference.get());
        file->source.adopt_info(reference.release_ownership());
    }
    object* info = file->source.info();
    obj_ref value;
    if (std::strcmp(key, "Trapped") == 0) {
        value.reset(new_name_object(file, utf8Value));
        if (!value) return QUENZ_PDF_E_INFO_VALUE;
    } else {
        value.reset(new_utf8_literal_string(file, info, utf8Value));
        if (!value) return QUENZ_PDF_E_INFO_VALUE;
        if (file->security.encrypted()) check(string_encrypt(file, info, value.get()));
    }
    put_entry(file, info, key, value.get());
    add_update_object(file, info);
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
