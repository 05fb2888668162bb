// What the save of an incremental update (document/update_writer.cpp) and
// its cross-reference writers (document/xref_writer.cpp) share.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/buffer.h"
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
    int write(const void* bytes, uint64_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        while (count) {
            uint32_t piece = at_most(count, limits::piece_size);
            int rc = out_->write(out_->context, p, piece);
            if (rc < 0) return rc;
            p += piece;
            count -= piece;
            offset_ += piece;
        }
        return QUENZ_PDF_OK;
    }
    int write(const char* text) { return write(text, std::strlen(text)); }
    uint64_t offset() const { return offset_; }

    int spill(const uint8_t* text, uint64_t length) override { return write(text, length); }
    int run(uint8_t byte, uint64_t count) override {
        uint8_t block[16384];
        std::memset(block, byte, sizeof block);
        while (count) {
            const uint64_t n = count < sizeof block ? count : sizeof block;
            int rc = write(block, n);
            if (rc < 0) return rc;
            count -= n;
        }
        return QUENZ_PDF_OK;
    }

private:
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
// runs with consecutive numbers.
int add_update_object(document* doc, object* o);

// The new trailer: Root, Encrypt, Info, ID and Size of the current trailer,
// a new second ID element, and Prev.
int new_update_trailer(document* doc, uint64_t highest, object** out);

// The object's text goes out through the buffer; a zero run the options
// name goes straight to the output.
int write_indirect(document* doc, sink& out, scoped_buffer& buffer, object* o, update_observer* observer,
                   write_options options = {});

// A trailer dictionary (its strings never encrypted).
int write_trailer_dict(document* doc, sink& out, scoped_buffer& buffer, object* trailer,
                       update_observer* observer);

// The cross-reference stream of the update (document/xref_writer.cpp): its
// offset goes to *xref_position and its dictionary, the new trailer, to
// *new_trailer. In a hybrid update the stream is queued as an update object.
int write_xref_stream(document* doc, sink& out, scoped_buffer& buffer,
                      const pdf_vector<written_object>& objects, update_observer* observer, bool hybrid,
                      uint64_t* xref_position, obj_ref* new_trailer);

// The classic table and trailer of the update; in a hybrid update the
// trailer takes the stream's ID and points at it (*xref_position) with
// XRefStm. Then *xref_position and *new_trailer are the table's.
int write_xref_table(document* doc, sink& out, scoped_buffer& buffer,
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
