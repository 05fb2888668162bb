// The cross-reference data of an incremental update: a cross-reference
// stream (the objects of the update and the stream itself, offsets as wide
// as they need) and a classic table with its trailer. A hybrid update
// writes both, the table's trailer pointing at the stream.
#include <cstdio>
#include <string_view>

#include "core/edge.h"
#include "document/update_writer.h"
#include "stream/stream_object.h"

namespace quenz::pdf::updates {

// Builds one row for each written object and one for the stream itself, then an Index naming the
// object numbers in the same order. Rows carry no numbers, so a reader pairs the two by position
// alone.
void write_xref_stream(document* doc, sink& out, scoped_buffer& buffer,
                       const pdf_vector<written_object>& objects, update_observer* observer, bool hybrid,
                       uint64_t* xref_position, obj_ref* new_trailer) {
    uint64_t x = out.offset();
    // Everything in objects lies before x, so the stream's own offset is the largest and decides
    // the width. For x = 70000 (0x11170) w2 is 3, and with frame 0 the stream's row is 01 01 11 70
    // 00 00.
    uint32_t w2 = x <= 0xFFFFu ? 2 : x <= 0xFFFFFFu ? 3 : x <= 0xFFFFFFFFu ? 4 : 8;
    const uint32_t w3 = 2;
    uint64_t stream_number = doc->source.next_free_number();
    scoped_buffer rows;
    check(rows.init((objects.size() + 1) * (1 + w2 + w3)));
    auto add_row = [&](uint64_t offset, uint32_t generation) {
        uint8_t row[1 + 8 + 2];
        row[0] = 1;
        // The high byte goes first, as cross-reference streams require; for w2 = 3 the shifts are
        // 16, 8 and 0.
        for (uint32_t k = 0; k < w2; ++k) row[1 + k] = static_cast<uint8_t>(offset >> (8 * (w2 - 1 - k)));
        row[1 + w2] = static_cast<uint8_t>(generation >> 8);
        row[2 + w2] = static_cast<uint8_t>(generation);
        check(buffer_add(rows.get(), row, 1 + w2 + w3));
    };
    // Offsets in the file's own frame (document/xref_source.h).
    const uint64_t frame = doc->source.frame();
    for (const written_object& w : objects) add_row(w.offset - frame, w.generation);
    add_row(x - frame, 0);

    obj_ref dict = new_update_trailer(doc, stream_number);
    obj_ref index(new_array(8));
    const pdf_vector<update_subtable>& runs = doc->update.runs();
    // Only the runs from first_unsaved on belong to this update. Their objects have to come in the
    // order of the rows added above.
    for (size_t i = doc->update.first_unsaved(); i < runs.size(); ++i) {
        obj_ref first(new_integer(static_cast<int64_t>(runs[i].first)));
        obj_ref count(new_integer(static_cast<int64_t>(runs[i].objects.size())));
        array_append(index->array, first.get());
        array_append(index->array, count.get());
    }
    {
        // The stream's row was added last, so its pair closes Index: with runs 5 to 6 and 9, and
        // stream number 12, Index is [5 2 9 1 12 1] for 4 rows.
        obj_ref first(new_integer(static_cast<int64_t>(stream_number)));
        obj_ref count(new_integer(1));
        array_append(index->array, first.get());
        array_append(index->array, count.get());
    }
    dict_set(dict->dict, "Index", index.get());
    obj_ref widths(new_array(3));
    for (uint32_t v : {1u, w2, w3}) {
        obj_ref n(new_integer(v));
        array_append(widths->array, n.get());
    }
    dict_set(dict->dict, "W", widths.get());
    obj_ref length(new_integer(static_cast<int64_t>(rows.length())));
    dict_set(dict->dict, "Length", length.get());
    obj_ref type(new_name("XRef", 4));
    dict_set(dict->dict, "Type", type.get());
    obj_ref xref_stream(pointer_or_null([&] {
        return new_memory_stream_indirect_object(doc, stream_number, 0, dict.get(),
                                                 reinterpret_cast<const char*>(rows.data()), rows.length());
    }));
    if (!xref_stream) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    // The number is used up only now that the object exists, so a failure above leaves it free.
    doc->source.take_free_number();
    // Has to follow the building of Index, which would otherwise list the stream twice.
    // write_xref_table then meets the stream in the runs and gives it a classic entry.
    if (hybrid) add_update_object(doc, xref_stream.get());
    write_options options;
    // A cross-reference stream is not encrypted, nor are the strings in its dictionary: a reader
    // needs both before it can set up decryption.
    options.encrypt_strings = false;
    write_indirect(doc, out, buffer, xref_stream.get(), observer, options);
    // In a hybrid update the classic trailer below takes the stream's
    // new ID and points at it with XRefStm.
    *xref_position = x;
    *new_trailer = std::move(dict);
}

// In a hybrid update write_xref_stream has to run first: xref_position and new_trailer come in
// with the stream's offset and dictionary, and go out with the table's own.
void write_xref_table(document* doc, sink& out, scoped_buffer& buffer,
                      const pdf_vector<written_object>& objects, update_observer* observer, bool hybrid,
                      uint64_t* xref_position, obj_ref* new_trailer) {
    uint64_t y = out.offset();
    std::string_view header = "xref\n";
    out.write(header.data(), header.size());
    uint64_t last_number = 0;
    for (size_t i = doc->update.first_unsaved(); i < doc->update.runs().size(); ++i) {
        const update_subtable& run = doc->update.runs()[i];
        char line[64];
        int n = std::snprintf(line, sizeof line, "%llu %u\n", static_cast<unsigned long long>(run.first),
                              static_cast<unsigned>(run.objects.size()));
        out.write(line, static_cast<uint64_t>(n));
        for (object* o : run.objects) {
            uint64_t offset = 0;
            uint32_t generation = 0;
            bool found = false;
            // Objects are matched by identity, not by number, with a linear search for each entry.
            for (const written_object& w : objects) {
                if (w.o == o) {
                    offset = w.offset;
                    generation = w.generation;
                    found = true;
                    break;
                }
            }
            if (!found) {
                // The cross-reference stream of a hybrid update.
                offset = *xref_position;
                uint64_t unused = 0;
                // The stream has no record in objects, so its generation is read from the object
                // itself.
                number_of(o, &unused, &generation);
            }
            offset -= doc->source.frame();
            // A classic entry has ten digits for the offset, so a larger one cannot be expressed.
            if (offset > 9999999999ull) throw pdf_error(QUENZ_PDF_E_OFFSET_TOO_LARGE);
            // Every entry has to be exactly 20 bytes, because readers find entries by multiplying:
            // 10 digits, a space, 5 digits, a space, the letter and a two-byte line end.
            n = std::snprintf(line, sizeof line, "%010llu %05u n\r\n",
                              static_cast<unsigned long long>(offset), generation);
            out.write(line, static_cast<uint64_t>(n));
        }
        // The last run decides, which relies on the runs being in ascending order: a final run
        // starting at 12 with 3 objects gives 14.
        last_number = run.first + run.objects.size() - 1;
    }
    obj_ref trailer = new_update_trailer(doc, last_number);
    if (hybrid) {
        object* stream_id = dict_find((*new_trailer)->dict, "ID");
        if (stream_id && dict_find(trailer->dict, "ID")) dict_set(trailer->dict, "ID", stream_id);
        // Taken before xref_position is overwritten with the table's offset below, and expressed
        // in the file's frame: position 5100 with frame 100 is written as 5000.
        obj_ref stm(new_integer(static_cast<int64_t>(*xref_position - doc->source.frame())));
        dict_set(trailer->dict, "XRefStm", stm.get());
    }
    out.write("trailer\n");
    write_trailer_dict(doc, out, buffer, trailer.get(), observer);
    *xref_position = y;
    *new_trailer = std::move(trailer);
}

}  // namespace quenz::pdf::updates
