// What the save of an incremental update (document/update_writer.cpp) and
// its cross-reference writers (document/xref_writer.cpp) share.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "core/buffer.h"
#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "document/document.h"
#include "io/streams.h"
#include "syntax/writer.h"

namespace quenz::pdf::updates {

// Writes bytes to the output and keeps the running offset.
class sink : public write_spill {
public:
    sink(output_stream* out, uint64_t offset) : out_(out), offset_(offset) {}
    // Throws the output's code when a write fails.
    void write(const void* bytes, uint64_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        while (count) {
            uint32_t piece = at_most(count, limits::piece_size);
            check(out_->write(out_->context, p, piece));
            p += piece;
            count -= piece;
            offset_ += piece;
        }
    }
    void write(const char* text) { write(text, std::strlen(text)); }
    uint64_t offset() const { return offset_; }

    // The object writer takes a code from these.
    int spill(const uint8_t* text, uint64_t length) override {
        return code_of([&] {
            write(text, length);
            return QUENZ_PDF_OK;
        });
    }
    // A signature's room is two million "0" digits: they go out from a
    // block made at compile time, nothing filled for them.
    int run(uint8_t byte, uint64_t count) override {
        return code_of([&] {
            if (byte == '0') {
                write_run(zero_digits.data(), zero_digits.size(), count);
            } else {
                uint8_t block[16384];
                std::memset(block, byte, sizeof block);
                write_run(block, sizeof block, count);
            }
            return QUENZ_PDF_OK;
        });
    }

private:
    // 64 KiB of "0" digits.
    static constexpr std::array<uint8_t, 65536> zero_digits = [] {
        std::array<uint8_t, 65536> digits{};
        for (uint8_t& d : digits) d = '0';
        return digits;
    }();

    void write_run(const uint8_t* block, uint64_t size, uint64_t count) {
        while (count) {
            const uint64_t n = count < size ? count : size;
            write(block, n);
            count -= n;
        }
    }

    output_stream* out_;
    uint64_t offset_;
};

// An object of the update with its number and where it was written.
struct written_object {
    object* o;
    uint64_t number;
    uint32_t generation;
    uint64_t offset;
};

// The number and generation of an indirect object or a reference.
int number_of(object* o, uint64_t* number, uint32_t* generation);

// Queues one object (a reference or an indirect object) in the table of
// runs with consecutive numbers; throws QUENZ_PDF_E_NOT_INDIRECT for any
// other object.
void add_update_object(document* doc, object* o);

// The new trailer: Root, Encrypt, Info, ID and Size of the current trailer,
// a new second ID element, and Prev.
obj_ref new_update_trailer(document* doc, uint64_t highest);

// The object's text goes out through the buffer; a zero run the options
// name goes straight to the output.
void write_indirect(document* doc, sink& out, scoped_buffer& buffer, object* o, update_observer* observer,
                    write_options options = {});

// A trailer dictionary (its strings never encrypted).
void write_trailer_dict(document* doc, sink& out, scoped_buffer& buffer, object* trailer,
                        update_observer* observer);

// The cross-reference stream of the update (document/xref_writer.cpp): its
// offset goes to *xref_position and its dictionary, the new trailer, to
// *new_trailer. In a hybrid update the stream is queued as an update object.
void write_xref_stream(document* doc, sink& out, scoped_buffer& buffer,
                       const pdf_vector<written_object>& objects, update_observer* observer, bool hybrid,
                       uint64_t* xref_position, obj_ref* new_trailer);

// The classic table and trailer of the update; in a hybrid update the
// trailer takes the stream's ID and points at it (*xref_position) with
// XRefStm. Then *xref_position and *new_trailer are the table's.
void write_xref_table(document* doc, sink& out, scoped_buffer& buffer,
                      const pdf_vector<written_object>& objects, update_observer* observer, bool hybrid,
                      uint64_t* xref_position, obj_ref* new_trailer);

}  // namespace quenz::pdf::updates

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/).
int file_set_output_stream(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream);
QuenzPdfObject_st* new_indirect_reference_to(QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
int file_add_update_object(QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
int file_save_update_ex(QuenzPdfFile_st* file, QuenzPdfObject_st* target, uint64_t* targetOffset);
int file_save_update(QuenzPdfFile_st* file);
int file_save_update_part(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream, QuenzPdfObject_st* target,
                          uint64_t* targetOffset);
int file_set_document_information(QuenzPdfFile_st* file, const char* key, const char* utf8Value);

}  // namespace quenz::pdf
