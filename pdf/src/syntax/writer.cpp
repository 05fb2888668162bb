#include "syntax/writer.h"

#include <cstdio>
#include <cstring>

#include "core/buffer.h"
#include "core/edge.h"
#include "core/limits.h"
#include "document/document.h"
#include "stream/stream_io.h"
#include "stream/stream_record.h"
#include "syntax/char_class.h"
#include "text/decimal.h"
#include "text/pdf_string.h"

namespace quenz::pdf {

int write_boolean(QuenzPdfBuffer* out, const object* o) noexcept {
    return buffer_add(out, o->boolean ? "true" : "false");
}

int write_number(QuenzPdfBuffer* out, const object* o) noexcept {
    try {
        pdf_string text = number_text(o);
        return buffer_add(out, text.data(), text.size());
    } catch (...) {
        return exception_code();
    }
}

int write_name(QuenzPdfBuffer* out, const object* o) noexcept {
    static const char digits[] = "0123456789ABCDEF";
    int rc = buffer_add_byte(out, '/');
    for (uint32_t i = 0; rc == 0 && i < o->name.length; ++i) {
        uint8_t b = static_cast<uint8_t>(o->name.text[i]);
        if (is_delimiter(b) || b == '#' || b <= 0x20 || b >= 0x7F) {
            char esc[3] = {'#', digits[b >> 4], digits[b & 15]};
            rc = buffer_add(out, esc, 3);
        } else {
            rc = buffer_add_byte(out, b);
        }
    }
    return rc;
}

namespace {

class writer {
public:
    writer(QuenzPdfBuffer* out, QuenzPdfFile_st* doc, write_observer* observer, write_options options)
        : out_(out), doc_(doc), observer_(observer), options_(options) {}

    int value(object* o, unsigned depth) {
        if (depth > limits::max_nesting_depth) return QUENZ_PDF_E_GENERAL;
        uint64_t begin = position();
        int rc = value_body(o, depth);
        if (rc == 0 && observer_) observer_->on_written(o, begin, position());
        return rc;
    }

    int top_level(object* o, unsigned depth = 0) {
        if (depth > limits::max_nesting_depth) return QUENZ_PDF_E_GENERAL;
        uint64_t begin = position();
        int rc;
        if (is_indirect(o)) {
            rc = indirect(o->ind.number, o->ind.generation, o->ind.value, depth);
        } else if (is_reference(o)) {
            if (!o->ref.attempted) resolve_reference(doc_, o);
            if (!o->ref.resolved) return QUENZ_PDF_E_UNRESOLVED;
            rc = indirect(o->ref.number, o->ref.generation, o->ref.target, depth);
        } else {
            return QUENZ_PDF_E_GENERAL;
        }
        if (rc == 0 && observer_) observer_->on_written(o, begin, position());
        return rc;
    }

private:
    // Where the writer stands: what was spilled and what the buffer holds.
    uint64_t position() const { return spilled_ + out_->length; }
    int value_body(object* o, unsigned depth) {
        if (is_reference(o)) {
            char text[48];
            int n = std::snprintf(text, sizeof text, "%llu %u R",
                                  static_cast<unsigned long long>(o->ref.number), o->ref.generation);
            return buffer_add(out_, text, static_cast<size_t>(n));
        }
        if (is_indirect(o)) return top_level(o, depth);
        switch (kind_of(o)) {
            case k_null:
                return buffer_add(out_, "null");
            case k_boolean:
                return write_boolean(out_, o);
            case k_integer:
            case k_real:
                return write_number(out_, o);
            case k_name:
                return write_name(out_, o);
            case k_string:
                return string(o);
            case k_array:
                return array(o, depth);
            case k_dictionary:
                return dictionary(o, depth);
            case k_stream:
                return stream(o, depth);
            default:
                return QUENZ_PDF_E_GENERAL;
        }
    }

    int indirect(uint64_t number, uint32_t generation, object* value_object, unsigned depth) {
        if (!value_object) return QUENZ_PDF_E_UNRESOLVED;
        holder saved = holder_;
        holder_ = {true, doc_ && document_encrypts_holder(doc_, number, generation, value_object), number,
                   generation};
        int rc = indirect_body(number, generation, value_object, depth);
        holder_ = saved;
        return rc;
    }

    int indirect_body(uint64_t number, uint32_t generation, object* value_object, unsigned depth) {
        char text[48];
        int n = std::snprintf(text, sizeof text, "%llu %u obj\n", static_cast<unsigned long long>(number),
                              generation);
        int rc = buffer_add(out_, text, static_cast<size_t>(n));
        if (rc == 0) rc = value(value_object, depth + 1);
        // A spilled run is always followed by its ">" in the buffer.
        if (rc == 0 && (out_->length == 0 || out_->data[out_->length - 1] != '\n'))
            rc = buffer_add_byte(out_, '\n');
        if (rc == 0) rc = buffer_add(out_, "endobj\n");
        return rc;
    }

    int array(object* o, unsigned depth) {
        if (const fixed_text* fixed = doc_ ? doc_->update.fixed_text_of(o) : nullptr)
            return buffer_add(out_, fixed->text, fixed->length);
        int rc = buffer_add_byte(out_, '[');
        for (uint32_t i = 0; rc == 0 && i < o->array->count; ++i) {
            if (i) rc = buffer_add(out_, "     ");
            if (rc == 0) rc = value(o->array->items[i], depth + 1);
        }
        if (rc == 0) rc = buffer_add(out_, "]\n");
        return rc;
    }

    int dictionary(object* o, unsigned depth) {
        int rc = buffer_add(out_, "<<\n");
        dict_for_each(o->dict, [&](object* key, object* v) {
            if (rc == 0) rc = buffer_add_byte(out_, '\t');
            if (rc == 0) rc = write_name(out_, key);
            if (rc == 0) rc = buffer_add_byte(out_, ' ');
            if (rc == 0) rc = value(v, depth + 1);
            if (rc == 0) rc = buffer_add_byte(out_, '\n');
            return rc == 0;
        });
        if (rc == 0) rc = buffer_add(out_, ">>\n");
        return rc;
    }

    int stream(object* o, unsigned depth) {
        stream_record* s = o->stream;
        int rc = s->dict ? value(s->dict, depth + 1) : QUENZ_PDF_E_GENERAL;
        if (rc == 0) rc = buffer_add(out_, "stream\n");
        if (rc < 0) return rc;
        if (s->end > s->start) {
            // Positioning at the start only when there is data: an empty
            // stream cannot be positioned at all.
            s->position = s->start;
            uint8_t block[limits::stream_write_block];
            while (s->position < s->end) {
                uint32_t got = 0;
                rc = stream_raw_read(doc_, o, block, sizeof block, &got);
                if (rc == 0 && got == 0) rc = QUENZ_PDF_E_END_OF_STREAM;
                if (rc == 0) rc = buffer_add(out_, block, got);
                if (rc < 0) return rc;
            }
        }
        return buffer_add(out_, "\nendstream\n");
    }

    // A string in an encrypted document: plaintext in memory (read from an
    // object stream, made by a caller) is encrypted for the object it is
    // written under; ciphertext read from the file is written as it is,
    // unless it moved to another object.
    int string(object* s) {
        if (s == options_.zero_string && options_.spill && s->string.form == form_hex) return zero_run(s);
        if (!doc_ || !doc_->security.encrypted() || !options_.encrypt_strings || s->string.exempt)
            return write_string(out_, s);
        uint64_t number = 0;
        uint32_t generation = 0;
        if (holder_.inside) {
            if (!holder_.encrypts) return write_string(out_, s);
            number = holder_.number;
            generation = holder_.generation;
        } else {
            uint32_t encrypted = 0;
            int rc = document_is_encrypt_object(doc_, s, &encrypted, &number, &generation);
            if (rc < 0) return rc;
            if (!encrypted) return write_string(out_, s);
        }
        scoped_buffer plain;
        int rc = plain.init(uint64_t{s->string.length} + 2);
        if (rc < 0) return rc;
        if (s->string.sealed && !s->string.plain) {
            uint32_t encrypted = 0;
            uint64_t own_number = 0;
            uint32_t own_generation = 0;
            rc = document_is_encrypt_object(doc_, s, &encrypted, &own_number, &own_generation);
            if (rc < 0) return rc;
            if (encrypted && own_number == number && own_generation == generation)
                return write_string(out_, s);
            if (encrypted) {
                uint8_t* clear = nullptr;
                uint64_t clear_length = 0;
                rc = document_decrypt(doc_, false, own_number, own_generation, s->string.bytes,
                                      s->string.length, &clear, &clear_length);
                if (rc < 0) return rc;
                rc = buffer_add(plain.get(), clear, clear_length);
                lib_free(clear);
            } else {
                rc = buffer_add(plain.get(), s->string.bytes, s->string.length);
            }
        } else if (is_caller_text(s)) {
            rc = encode_text_value(s->string.bytes, s->string.length, plain.get());
        } else {
            rc = buffer_add(plain.get(), s->string.bytes, s->string.length);
        }
        if (rc < 0) return rc;
        uint8_t* cipher = nullptr;
        uint64_t cipher_length = 0;
        rc = document_encrypt(doc_, false, number, generation, plain.data(), plain.length(), &cipher,
                              &cipher_length);
        if (rc < 0) return rc;
        static const char digits[] = "0123456789ABCDEF";
        rc = buffer_add_byte(out_, '<');
        for (uint64_t i = 0; rc == 0 && i < cipher_length; ++i) {
            char pair[2] = {digits[cipher[i] >> 4], digits[cipher[i] & 15]};
            rc = buffer_add(out_, pair, 2);
        }
        if (rc == 0) rc = buffer_add_byte(out_, '>');
        lib_free(cipher);
        return rc;
    }

    int zero_run(const object* s) {
        int rc = buffer_add_byte(out_, '<');
        if (rc == 0) rc = options_.spill->spill(out_->data, out_->length);
        if (rc < 0) return rc;
        spilled_ += out_->length;
        out_->length = 0;
        const uint64_t digits = 2 * uint64_t{s->string.length};
        rc = options_.spill->run('0', digits);
        if (rc < 0) return rc;
        spilled_ += digits;
        return buffer_add_byte(out_, '>');
    }

    struct holder {
        bool inside;
        bool encrypts;
        uint64_t number;
        uint32_t generation;
    };

    QuenzPdfBuffer* out_;
    QuenzPdfFile_st* doc_;
    write_observer* observer_;
    write_options options_;
    holder holder_{false, false, 0, 0};
    uint64_t spilled_ = 0;
};

}  // namespace

int write_object(QuenzPdfBuffer* out, QuenzPdfFile_st* doc, object* o, write_as how, write_observer* observer,
                 write_options options) noexcept {
    if (!out || !o) return QUENZ_PDF_E_ARGUMENT;
    try {
        writer w(out, doc, observer, options);
        return how == write_as::top_level ? w.top_level(o) : w.value(o, 0);
    } catch (...) {
        return exception_code();
    }
}

}  // namespace quenz::pdf
