// Signing a signature field: the signature dictionary with a zero-filled
// Contents placeholder and a provisional ByteRange goes out as an
// incremental update; the final ranges are patched in place, the caller's
// callback signs a stream over the output, and its signature is written as
// hexadecimal digits over the zeros.
//
// The placeholders are found from the offsets the writer reports while it
// writes them, never by searching the text: a caller's value such as a
// Reason "(see /Contents <1>)" may come first in the dictionary, and a
// search would then write the signature over it. The text at those offsets
// is read back only to check that it is what the writer wrote.
//
// The room of the signature goes to the output as a run of digits that is
// never assembled. At a first save the kernel copies the parsed bytes into
// the output and the callback reads them back from it; where it cannot,
// they are copied while the callback reads them (document/input_copy.h),
// so they pass once through memory.
#include "form/sign.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "core/sync.h"
#include "crypto/cipher_dispatch.h"
#include "document/document.h"
#include "document/input_copy.h"
#include "document/update_writer.h"
#include "form/byte_range.h"
#include "form/form.h"
#include "form/signature_field.h"
#include "io/output_stream.h"
#include "io/streams.h"
#include "object/object_access.h"
#include "text/pdf_string.h"
#include "text/string_values.h"

namespace quenz::pdf {
namespace {

constexpr uint64_t k_placeholder_gap = 1024;
// The room between the ByteRange brackets is built in a buffer this large;
// the library's placeholder needs under 100 bytes.
constexpr uint64_t k_max_byterange_room = 256;
constexpr uint32_t k_hex_block = 8u << 10;

// Records where the writer put the Contents string and the ByteRange array.
class placeholder_observer : public update_observer {
public:
    placeholder_observer(const object* contents_string, const object* byte_range_array)
        : contents_(contents_string), byte_range_(byte_range_array) {}
    void on_written(const object* o, uint64_t begin, uint64_t end) override {
        if (o == contents_) contents.note(begin, end);
        if (o == byte_range_) byte_range.note(begin, end);
    }
    struct span {
        uint64_t begin = 0, end = 0;
        unsigned times = 0;
        void note(uint64_t b, uint64_t e) {
            if (times++ == 0) begin = b, end = e;
        }
    } contents, byte_range;

private:
    const object* contents_;
    const object* byte_range_;
};

int read_output(output_stream* out, uint64_t offset, void* buffer, uint32_t count) {
    int rc = output_stream_seek(out, offset);
    return rc < 0 ? rc : output_stream_read_n(out, buffer, count);
}

// The text the writer put before a value: "/Key ".
bool preceded_by(output_stream* out, uint64_t offset, const char* key_and_blank) {
    size_t n = std::strlen(key_and_blank);
    if (offset < n) return false;
    char text[32];
    return read_output(out, offset - n, text, static_cast<uint32_t>(n)) == 0 &&
           std::memcmp(text, key_and_blank, n) == 0;
}

bool byte_at(output_stream* out, uint64_t offset, char expected) {
    char c = 0;
    return read_output(out, offset, &c, 1) == 0 && c == expected;
}

// A plaintext copy of a string value, held by `owner` (the new signature
// dictionary) and encrypted for the object holding it: the caller's object
// may be shared with other fields and must keep its own bytes and owner.
object* string_copy_for(QuenzPdfFile_st* file, object* owner, object* value) {
    object* s = nullptr;
    if (target_of(value, &s) < 0) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
    obj_ref copy;
    if (is_caller_text(s)) {
        copy.reset(new_string(string_bytes(s), s->string.length, form_literal));
    } else {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        check(object_get_string_value(file, s, &bytes, &length));
        lib_unique<uint8_t> held(bytes);
        copy.reset(new_string(bytes, length, s->string.form));
        copy->string.raw = s->string.form == form_literal;
    }
    copy->string.owner = owner;
    check(string_encrypt(file, owner, copy.get()));
    return copy.release_ownership();
}

object* name_object(const char* text) {
    return new_name(text, std::strlen(text));
}

// The FieldMDP reference of a field with a Lock:
// [<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams T /Data catalog >>].
obj_ref lock_reference(QuenzPdfFile_st* file, object* lock) {
    obj_ref action = entry_of(file, lock, "Action");
    obj_ref fields = entry_or_none(file, lock, "Fields");

    obj_ref params(new_dictionary());
    obj_ref type(name_object("TransformParams"));
    dict_set(params->dict, "Type", type.get());
    dict_set(params->dict, "Action", action.get());
    if (fields && file->security.encrypted()) {
        // The names are encrypted for an array of their own.
        obj_ref copy(new_array(8));
        obj_ref reference(document_new_indirect_reference(file, copy.get()));
        uint32_t n = array_of(fields.get())->count;
        for (uint32_t i = 0; i < n; ++i) {
            obj_ref entry = element_of(file, fields.get(), i);
            object* s = nullptr;
            if (target_of(entry.get(), &s) == 0 && kind_of(s) == k_string) {
                obj_ref fresh;
                uint32_t form = 0;
                object_get_string_type(s, &form);
                if (form == QUENZ_PDF_STRING_LITERAL) {
                    char* text = nullptr;
                    uint32_t length = 0;
                    check(object_get_string_text(file, s, &text, &length));
                    fresh.reset(
                        pointer_or_null([&] { return new_utf8_literal_string(file, copy.get(), text); }));
                    lib_free(text);
                } else {
                    uint8_t* bytes = nullptr;
                    uint32_t length = 0;
                    check(object_get_string_value(file, s, &bytes, &length));
                    fresh.reset(pointer_or_null(
                        [&] { return new_hexadecimal_string(file, copy.get(), bytes, length); }));
                    lib_free(bytes);
                }
                if (!fresh) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
                check(string_encrypt(file, copy.get(), fresh.get()));
                array_append(copy->array, fresh.get());
            } else {
                array_append(copy->array, entry.get());
            }
        }
        check(file_add_update_object(file, reference.get()));
        dict_set(params->dict, "Fields", reference.get());
    } else if (fields) {
        dict_set(params->dict, "Fields", fields.get());
    }
    obj_ref version(name_object("1.2"));
    dict_set(params->dict, "V", version.get());

    obj_ref sigref(new_dictionary());
    obj_ref sigref_type(name_object("SigRef"));
    obj_ref method(name_object("FieldMDP"));
    dict_set(sigref->dict, "Type", sigref_type.get());
    dict_set(sigref->dict, "TransformMethod", method.get());
    dict_set(sigref->dict, "TransformParams", params.get());
    dict_set(sigref->dict, "Data", file->source.catalog());
    obj_ref out(new_array(1));
    array_append(out->array, sigref.get());
    return out;
}

// Ff 1 and F | 0x80 (locked), and the field queued.
void lock_field(QuenzPdfFile_st* file, object* field_dict, object* signature) {
    if (signature) put_entry(file, field_dict, "V", signature);
    put_integer_entry(file, field_dict, "Ff", 1);
    int64_t flags = 0;
    obj_ref old;
    if (dictionary_get_value(file, field_dict, "F", old.out()) == 0 &&
        object_get_integer(old.get(), &flags) < 0)
        flags = 0;
    put_integer_entry(file, field_dict, "F", flags | 0x80);
    check(file_add_update_object(file, field_dict));
}

// Fields of the form that asked for this field's signature get the same V.
void share_signature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, object* signature) {
    char* name = nullptr;
    uint32_t length = 0;
    check(signature_field_get_name(file, field, &name, &length));
    lib_unique<char> held(name);
    QuenzPdfAcroForm_st* form = field->form;
    check(mutex_lock(form->lock));
    try {
        for (int32_t i = 0; i < form->count; ++i) {
            QuenzPdfSignatureField_st* other = form->list[i];
            if (other == field || !other->shared_name) continue;
            if (std::strlen(other->shared_name) != length ||
                std::memcmp(other->shared_name, name, length) != 0)
                continue;
            lock_field(file, other->dict, signature);
        }
    } catch (...) {
        mutex_unlock(form->lock);
        throw;
    }
    check(mutex_unlock(form->lock));
}

// The handle's appearance entries into the field's AP (made when absent).
void merge_appearance(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    dict_record* entries = dict_of(field->appearance);
    if (dict_size(entries) == 0) return;
    obj_ref ap = entry_or_none(file, field->dict, "AP");
    if (!ap || object_is_null(ap.get())) {
        ap.reset(new_dictionary());
        put_entry(file, field->dict, "AP", ap.get());
    }
    dict_record* target = dict_of(ap.get());
    if (target == entries) return;  // set whole with SetAPObject
    dict_for_each(entries, [&](object* key, object* value) {
        dict_set(target, key, value);
        return true;
    });
    // An indirect AP is an object of its own: it must be written too.
    if (!is_direct(ap.get())) check(file_add_update_object(file, ap.get()));
}

void write_output(output_stream* out, uint64_t offset, const void* bytes, uint64_t count) {
    check(output_stream_seek(out, offset));
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count) {
        uint32_t piece = at_most(count, limits::piece_size);
        check(output_stream_write(out, p, piece));
        p += piece;
        count -= piece;
    }
}

int sign_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, void* user_data,
               QuenzPdfSignCallback callback, const char* sub_filter, uint32_t capacity,
               uint64_t* contents_offset) {
    if (is_direct(field->dict)) throw pdf_error(QUENZ_PDF_E_FIELD_NOT_INDIRECT);
    if (!file_check_standard_security_right(file, k_right_fill)) throw pdf_error(QUENZ_PDF_E_PERMISSION);
    obj_ref old_v = entry_or_none(file, field->dict, "V");

    // The signature dictionary, under a new object number.
    obj_ref v(new_dictionary());
    obj_ref v_ref(document_new_indirect_reference(file, v.get()));
    dict_record* vd = v->dict;
    pdf_vector<std::pair<object*, object*>> values;
    dict_for_each(field->values->dict, [&](object* key, object* value) {
        values.emplace_back(key, value);
        return true;
    });
    for (auto& [key, value] : values) {
        object* t = nullptr;
        if (target_of(value, &t) == 0 && kind_of(t) == k_string) {
            obj_ref copy(string_copy_for(file, v.get(), value));
            dict_set(vd, key, copy.get());
        } else {
            dict_set(vd, key, value);
        }
    }
    put_entry(file, field->dict, "V", v_ref.get());

    obj_ref sig_type(name_object("Sig"));
    dict_set(vd, "Type", sig_type.get());
    object* caller_filter = dict_find(field->values->dict, "Filter");
    object* filter_target = nullptr;
    if (!caller_filter || target_of(caller_filter, &filter_target) < 0 || kind_of(filter_target) != k_name) {
        obj_ref ours(name_object("QUENZ.Kestrix"));
        dict_set(vd, "Filter", ours.get());
    }
    obj_ref sub_filter_name(name_object(sub_filter));
    dict_set(vd, "SubFilter", sub_filter_name.get());

    // Contents: capacity zero bytes, written in hexadecimal, never encrypted
    // nor decrypted; counted, not held (a megabyte or more to clear).
    auto* none = static_cast<uint8_t*>(lib_zeroed(1));
    if (!none) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    obj_ref contents(new_string_adopting(none, 0, form_hex));
    contents->string.length = capacity;
    contents->string.zeros = capacity;
    contents->string.plain = true;
    contents->string.exempt = true;
    contents->string.owner = v.get();
    dict_set(vd, "Contents", contents.get());

    const byte_range provisional = byte_range::provisional(file->update.written_end(), capacity);
    obj_ref range_array(new_array(byte_range::count));
    for (uint32_t i = 0; i < byte_range::count; ++i) {
        obj_ref n(new_integer(static_cast<int64_t>(provisional[i])));
        array_append(range_array->array, n.get());
    }
    dict_set(vd, "ByteRange", range_array.get());

    obj_ref lock;
    if (dictionary_get_value(file, field->dict, "Lock", lock.out()) == 0) {
        obj_ref reference = lock_reference(file, lock.get());
        dict_set(vd, "Reference", reference.get());
    }
    check(file_add_update_object(file, v_ref.get()));

    if (field->form) share_signature(file, field, v_ref.get());
    lock_field(file, field->dict, nullptr);
    merge_appearance(file, field);

    // Save, learning where the placeholders went. From here on the output
    // may owe the parsed bytes (where the kernel did not copy them): `head`
    // copies them when the callback reads them, or when it goes, so that
    // whatever happens the output holds the whole update.
    placeholder_observer seen(contents.get(), range_array.get());
    uint64_t v_offset = 0;
    input_copy_reader head;
    save_request request;
    request.target = v_ref.get();
    request.target_offset = &v_offset;
    request.observer = &seen;
    request.zero_string = contents.get();
    request.head = &head;
    check(document_save_update(file, request));
    output_stream* out = file->update.output();
    uint64_t length = 0;
    check(output_stream_get_length(out, &length));

    const uint64_t b1 = seen.contents.begin;
    const uint64_t b2 = b1 + 2 * uint64_t{capacity} + 2;
    if (seen.contents.times != 1 || b1 == 0 || b1 < v_offset || seen.contents.end != b2 || b2 > length ||
        !preceded_by(out, b1, "/Contents ") || !byte_at(out, b1, '<') || !byte_at(out, b2 - 1, '>'))
        throw pdf_error(QUENZ_PDF_E_CONTENTS_PLACEHOLDER);
    // The array was written as "[...]" and a line feed.
    const uint64_t open = seen.byte_range.begin;
    if (seen.byte_range.times != 1 || seen.byte_range.end < open + 4 ||
        !preceded_by(out, open, "/ByteRange ") || !byte_at(out, open, '[') ||
        !byte_at(out, seen.byte_range.end - 2, ']'))
        throw pdf_error(QUENZ_PDF_E_BYTERANGE_PLACEHOLDER);
    const uint64_t room = seen.byte_range.end - 2 - (open + 1);

    const byte_range range(b1, b2, length - b2);
    std::string text;
    check(range.text(room, text));

    // The array in memory holds the final ranges, and any later write of it
    // reproduces the patched text byte for byte.
    for (uint32_t i = 0; i < byte_range::count; ++i) {
        object* old = range_array->array->items[i];
        range_array->array->items[i] = new_integer(static_cast<int64_t>(range[i]));
        release(old);
    }
    std::string fixed = "[" + text + "]\n";
    const uint32_t fixed_length = narrow<uint32_t>(fixed.size());
    char* fixed_copy = lib_strdup(fixed.data(), fixed.size());
    if (!fixed_copy) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    file->update.add_fixed_text(range_array.get(), fixed_copy, fixed_length);
    write_output(out, open + 1, text.data(), text.size());

    // The caller signs. A failure to copy the parsed bytes (a full disk) is
    // the cause whatever the callback answered.
    const zeroed_room signature(capacity);
    if (!signature.get()) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    uint32_t signature_length = capacity;
    int rc = 0;
    {
        input_stream_ref signed_bytes(head.started() ? head.new_stream()
                                                     : get_input_stream_from_output_stream(out));
        if (!signed_bytes.get()) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
        rc = callback(user_data, file, field, sub_filter, signed_bytes.get(), range.data(), byte_range::count,
                      signature.get(), &signature_length, capacity);
    }
    check(head.finish());
    // The callback's own answer, whatever it is, when it did not sign.
    if (rc != 0) return rc;
    if (signature_length > capacity) throw pdf_error(QUENZ_PDF_E_SIGNATURE_TOO_LONG);
    // The value in memory becomes what the file holds: the signature, then
    // the zeros left of the room.
    auto* held = static_cast<uint8_t*>(lib_alloc(uint64_t{signature_length} + 1));
    std::memcpy(held, signature.get(), signature_length);
    held[signature_length] = 0;
    lib_free(contents->string.head);
    contents->string.head = held;
    contents->string.zeros = capacity - signature_length;

    // Uppercase digit pairs over the zeros; the rest stays as padding.
    static const char digits[] = "0123456789ABCDEF";
    char hex[k_hex_block];
    uint64_t at = b1 + 1;
    for (uint32_t i = 0; i < signature_length;) {
        uint32_t n = 0;
        for (; i < signature_length && n + 2 <= k_hex_block; ++i) {
            hex[n++] = digits[signature.get()[i] >> 4];
            hex[n++] = digits[signature.get()[i] & 15];
        }
        write_output(out, at, hex, n);
        at += n;
    }
    *contents_offset = b1;
    return QUENZ_PDF_OK;
}

}  // namespace

byte_range byte_range::provisional(uint64_t end, uint32_t capacity) noexcept {
    return byte_range(end + k_placeholder_gap, end + k_placeholder_gap + capacity, end + k_placeholder_gap);
}

int byte_range::text(uint64_t room, std::string& text) const {
    char head[64], tail[64];
    int h = std::snprintf(head, sizeof head, "%lld %lld ", static_cast<long long>(n_[0]),
                          static_cast<long long>(n_[1]));
    int t = std::snprintf(tail, sizeof tail, "%lld %lld", static_cast<long long>(n_[2]),
                          static_cast<long long>(n_[3]));
    if (room > k_max_byterange_room || static_cast<uint64_t>(h + t) > room)
        return QUENZ_PDF_E_BYTERANGE_PLACEHOLDER;
    text.assign(head, static_cast<size_t>(h));
    text.append(static_cast<size_t>(room) - static_cast<size_t>(h + t), ' ');
    text.append(tail, static_cast<size_t>(t));
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int signature_field_sign(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, void* userData,
                         QuenzPdfSignCallback callback, const char* subFilter, uint32_t capacity,
                         uint64_t* contentsOffset) {
    // Sizes in 64 bits: the placeholder takes 2 x capacity + 2 bytes.
    if (uint64_t{capacity} <= 64 || uint64_t{capacity} > QUENZ_PDF_MAX_SIGNATURE_CAPACITY || !file ||
        !field || !callback || !subFilter || !contentsOffset)
        return QUENZ_PDF_E_ARGUMENT;
    return sign_field(file, field, userData, callback, subFilter, capacity, contentsOffset);
}

}  // namespace quenz::pdf
