/*
 * Turns an object tree into PDF text appended to a caller's buffer. write_object builds one
 * short-lived writer, whose methods recurse through arrays, dictionaries, streams and indirect
 * objects, while the free functions handle booleans, numbers and names. The steps share the
 * current holder, which is the indirect object being written and decides how strings are
 * encrypted, and a count of bytes already spilled, which keeps observer positions continuous.
 * Failures travel as exceptions inside the writer and leave write_object as an error code.
 */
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

// number_text builds a string and may throw, so the catch turns that into a code before it can
// reach the noexcept boundary.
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
        // Bytes that would end the name or start an escape, and bytes outside printable ASCII,
        // become '#' and two hex digits: a space (0x20) is written as "#20". The cast to uint8_t
        // above keeps bytes from 0x80 up positive, so that the digit indexes stay within 0 to 15.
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

// The writer's steps throw where they fail; write_object answers the code.
class writer {
public:
    writer(QuenzPdfBuffer* out, QuenzPdfFile_st* doc, write_observer* observer, write_options options)
        : out_(out), doc_(doc), observer_(observer), options_(options) {}

    // The depth limit ends the recursion on trees that nest too deeply or contain themselves. The
    // observer is told after the body is written, so it hears of an array's items before the array
    // itself.
    void value(object* o, unsigned depth) {
        if (depth > limits::max_nesting_depth) throw pdf_error(QUENZ_PDF_E_GENERAL);
        uint64_t begin = position();
        value_body(o, depth);
        if (observer_) observer_->on_written(o, begin, position());
    }

    void top_level(object* o, unsigned depth = 0) {
        if (depth > limits::max_nesting_depth) throw pdf_error(QUENZ_PDF_E_GENERAL);
        uint64_t begin = position();
        if (is_indirect(o)) {
            indirect(o->ind.number, o->ind.generation, o->ind.value, depth);
        } else if (is_reference(o)) {
            // A reference is resolved at most once: an earlier failed attempt is not repeated here
            // and ends as unresolved.
            if (!o->ref.attempted) resolve_reference(doc_, o);
            if (!o->ref.resolved) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
            indirect(o->ref.number, o->ref.generation, o->ref.target, depth);
        } else {
            throw pdf_error(QUENZ_PDF_E_GENERAL);
        }
        if (observer_) observer_->on_written(o, begin, position());
    }

private:
    // Where the writer stands: what was spilled and what the buffer holds.
    uint64_t position() const { return spilled_ + out_->length; }

    void add(const char* text) { check(buffer_add(out_, text)); }
    void add(const void* bytes, uint64_t length) { check(buffer_add(out_, bytes, length)); }
    void add_byte(uint8_t b) { check(buffer_add_byte(out_, b)); }

    void value_body(object* o, unsigned depth) {
        // A reference is written as its number and generation alone, without being resolved, so a
        // value may refer to an object that is missing or that refers back to it.
        if (is_reference(o)) {
            char text[48];
            int n = std::snprintf(text, sizeof text, "%llu %u R",
                                  static_cast<unsigned long long>(o->ref.number), o->ref.generation);
            return add(text, static_cast<size_t>(n));
        }
        if (is_indirect(o)) return top_level(o, depth);
        switch (kind_of(o)) {
            case k_null:
                return add("null");
            case k_boolean:
                check(write_boolean(out_, o));
                return;
            case k_integer:
            case k_real:
                check(write_number(out_, o));
                return;
            case k_name:
                check(write_name(out_, o));
                return;
            case k_string:
                return string(o);
            case k_array:
                return array(o, depth);
            case k_dictionary:
                return dictionary(o, depth);
            case k_stream:
                return stream(o, depth);
            default:
                throw pdf_error(QUENZ_PDF_E_GENERAL);
        }
    }

    void indirect(uint64_t number, uint32_t generation, object* value_object, unsigned depth) {
        if (!value_object) throw pdf_error(QUENZ_PDF_E_UNRESOLVED);
        // Indirect objects can nest when one is written in full as a value, so the outer holder is
        // saved and put back. Without that, strings after the inner object would be encrypted for
        // the wrong object number.
        holder saved = holder_;
        holder_ = {true, doc_ && document_encrypts_holder(doc_, number, generation, value_object), number,
                   generation};
        // A throw abandons the writer, so the holder is restored only on the way out.
        indirect_body(number, generation, value_object, depth);
        holder_ = saved;
    }

    void indirect_body(uint64_t number, uint32_t generation, object* value_object, unsigned depth) {
        char text[48];
        int n = std::snprintf(text, sizeof text, "%llu %u obj\n", static_cast<unsigned long long>(number),
                              generation);
        add(text, static_cast<size_t>(n));
        value(value_object, depth + 1);
        // A spilled run is always followed by its ">" in the buffer.
        if (out_->length == 0 || out_->data[out_->length - 1] != '\n') add_byte('\n');
        add("endobj\n");
    }

    void array(object* o, unsigned depth) {
        // An array with fixed text is written from that text alone. Its items are not visited, so
        // the observer hears only of the array.
        if (const fixed_text* fixed = doc_ ? doc_->update.fixed_text_of(o) : nullptr)
            return add(fixed->text, fixed->length);
        add_byte('[');
        for (uint32_t i = 0; i < o->array->count; ++i) {
            if (i) add("     ");
            value(o->array->items[i], depth + 1);
        }
        add("]\n");
    }

    void dictionary(object* o, unsigned depth) {
        add("<<\n");
        dict_for_each(o->dict, [&](object* key, object* v) {
            add_byte('\t');
            // The key goes straight to write_name and not through value, so the observer is told
            // of the entry's value but not of its key.
            check(write_name(out_, key));
            add_byte(' ');
            value(v, depth + 1);
            add_byte('\n');
            return true;
        });
        add(">>\n");
    }

    void stream(object* o, unsigned depth) {
        stream_record* s = o->stream;
        if (!s->dict) throw pdf_error(QUENZ_PDF_E_GENERAL);
        // The dictionary is written as it stands. No length is worked out here, so its entries
        // must already describe the raw bytes between start and end, which are copied below
        // without decoding.
        value(s->dict, depth + 1);
        add("stream\n");
        if (s->end > s->start) {
            // Positioning at the start only when there is data: an empty
            // stream cannot be positioned at all.
            s->position = s->start;
            uint8_t block[limits::stream_write_block];
            // The loop counts on stream_raw_read to advance s->position. That position belongs to
            // the shared stream record, so writing a stream moves it for other users of the record
            // too.
            while (s->position < s->end) {
                uint32_t got = 0;
                check(stream_raw_read(doc_, o, block, sizeof block, &got));
                // A read that succeeds with no bytes before the end would otherwise repeat
                // forever.
                if (got == 0) throw pdf_error(QUENZ_PDF_E_END_OF_STREAM);
                add(block, got);
            }
        }
        add("\nendstream\n");
    }

    // A string in an encrypted document: plaintext in memory (read from an
    // object stream, made by a caller) is encrypted for the object it is
    // written under; ciphertext read from the file is written as it is,
    // unless it moved to another object.
    void string(object* s) {
        // This test comes before the encryption tests, so the zero string is written as plain
        // digits in an encrypted document as well.
        if (s == options_.zero_string && options_.spill && s->string.form == form_hex) return zero_run(s);
        if (!doc_ || !doc_->security.encrypted() || !options_.encrypt_strings || s->string.exempt) {
            check(write_string(out_, s));
            return;
        }
        uint64_t number = 0;
        uint32_t generation = 0;
        // Inside an indirect object the holder gives the encryption number and generation. A
        // string written on its own has no holder, so the document is asked which object it
        // belongs to; if it reports none that is encrypted, the string is written in plain form.
        if (holder_.inside) {
            if (!holder_.encrypts) {
                check(write_string(out_, s));
                return;
            }
            number = holder_.number;
            generation = holder_.generation;
        } else {
            uint32_t encrypted = 0;
            document_is_encrypt_object(doc_, s, &encrypted, &number, &generation);
            if (!encrypted) {
                check(write_string(out_, s));
                return;
            }
        }
        scoped_buffer plain;
        check(plain.init(uint64_t{s->string.length} + 2));
        // These bytes are still ciphertext from the file. If the string stays under its own object
        // they are valid as they are; if it moved, say from object 5 to object 9, they are
        // decrypted for 5 here and encrypted again for 9 below.
        if (s->string.sealed && !s->string.plain) {
            uint32_t encrypted = 0;
            uint64_t own_number = 0;
            uint32_t own_generation = 0;
            document_is_encrypt_object(doc_, s, &encrypted, &own_number, &own_generation);
            if (encrypted && own_number == number && own_generation == generation) {
                check(write_string(out_, s));
                return;
            }
            if (encrypted) {
                uint8_t* clear = nullptr;
                uint64_t clear_length = 0;
                document_decrypt(doc_, false, own_number, own_generation, string_bytes(s), s->string.length,
                                 &clear, &clear_length);
                // Takes ownership at once, so the decrypted bytes are released even if the append
                // below throws.
                lib_unique<uint8_t> owned_clear(clear);
                check(buffer_add(plain.get(), clear, clear_length));
            } else {
                check(buffer_add(plain.get(), string_bytes(s), s->string.length));
            }
        } else if (is_caller_text(s)) {
            // A caller's text is brought to its PDF text encoding before encryption, since after
            // encryption the bytes can no longer be converted.
            check(encode_text_value(string_bytes(s), s->string.length, plain.get()));
        } else {
            check(buffer_add(plain.get(), string_bytes(s), s->string.length));
        }
        uint8_t* cipher = nullptr;
        uint64_t cipher_length = 0;
        document_encrypt(doc_, false, number, generation, plain.data(), plain.length(), &cipher,
                         &cipher_length);
        lib_unique<uint8_t> owned_cipher(cipher);
        static const char digits[] = "0123456789ABCDEF";
        // Ciphertext can hold any byte value, so it is written in hexadecimal whatever form the
        // string had, and needs no escaping.
        add_byte('<');
        for (uint64_t i = 0; i < cipher_length; ++i) {
            char pair[2] = {digits[cipher[i] >> 4], digits[cipher[i] & 15]};
            add(pair, 2);
        }
        add_byte('>');
    }

    // The order matters: "<" must join the buffered text before that text is spilled, and the
    // digits must follow it to the output. With 100 bytes buffered including "<" and a string of 3
    // bytes, spilled_ grows by 100 and then by 6 while the buffer restarts at 0, so position()
    // gives 106 before ">" is added.
    void zero_run(const object* s) {
        add_byte('<');
        check(options_.spill->spill(out_->data, out_->length));
        spilled_ += out_->length;
        out_->length = 0;
        // Widened before doubling, so that a long string's digit count does not wrap at 32 bits.
        const uint64_t digits = 2 * uint64_t{s->string.length};
        check(options_.spill->run('0', digits));
        spilled_ += digits;
        add_byte('>');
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
    // Bytes this writer has handed to the spill. It must grow by exactly what leaves the buffer,
    // or later observer positions would be off.
    uint64_t spilled_ = 0;
};

}  // namespace

int write_object(QuenzPdfBuffer* out, QuenzPdfFile_st* doc, object* o, write_as how, write_observer* observer,
                 write_options options) noexcept {
    if (!out || !o) return QUENZ_PDF_E_ARGUMENT;
    // A failure does not take back text already appended, so on an error code the buffer may hold
    // part of an object.
    return code_of([&] {
        writer w(out, doc, observer, options);
        if (how == write_as::top_level)
            w.top_level(o);
        else
            w.value(o, 0);
        return 0;
    });
}

}  // namespace quenz::pdf
