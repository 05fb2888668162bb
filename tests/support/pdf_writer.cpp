/*
 * Builds PDF files as strings, so a part's offset is the length of the text just before the part
 * is appended. pdf_writer records these offsets as objects arrive, then classic() turns them into
 * a table whose own offset goes to finish(). The update functions copy a finished file and append
 * objects and a section, chained to the older one by the number after its last startxref.
 * hand_revision leaves the choice of entries to its caller. Objects have to be appended before the
 * section that lists them.
 */
#include "pdf_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quenz_test {

uint64_t pdf_writer::object(uint64_t number, const std::string& body, uint32_t generation) {
    const uint64_t at = text_.size();
    // A number written twice leaves both bodies in the text, but the table lists only the later
    // one.
    offsets_[number] = {at, generation};
    text_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
    return at;
}

uint64_t pdf_writer::classic(const std::string& trailer_entries, bool with_size) {
    // The map is sorted, so its last key is the highest number. Objects 1 and 3 give "0 4", with 2
    // written as free; no objects at all still give entry 0.
    const uint64_t highest = offsets_.empty() ? 0 : offsets_.rbegin()->first;
    const uint64_t at = text_.size();
    text_ += "xref\n0 " + std::to_string(highest + 1) + "\n";
    for (uint64_t n = 0; n <= highest; ++n) {
        const auto it = offsets_.find(n);
        char line[32];
        // Both forms come to 20 bytes with CR LF, the fixed width by which a reader finds entry n.
        // Entry 0 heads the free list, hence generation 65535.
        if (it == offsets_.end())
            std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, n == 0 ? 65535 : 0);
        else
            std::snprintf(line, sizeof line, "%010llu %05u n\r\n",
                          static_cast<unsigned long long>(it->second.first), it->second.second);
        text_ += line;
    }
    text_ += "trailer\n<< " + (with_size ? "/Size " + std::to_string(highest + 1) + " " : std::string()) +
             trailer_entries + " >>\n";
    last_xref_ = at;
    return at;
}

std::string pdf_writer::finish(uint64_t xref) {
    // This extends text_ itself, so a second call adds a second ending after the first.
    text_ += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return text_;
}

std::string build_pdf(const std::vector<std::string>& objects) {
    pdf_writer writer;
    for (size_t i = 0; i < objects.size(); ++i) writer.object(i + 1, objects[i]);
    return writer.finish(writer.classic("/Root 1 0 R"));
}

std::string stream_object(const std::string& dictionary, const std::string& data) {
    // Length counts the data alone: "abc" gives 3, and the line end before endstream stays outside
    // it.
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

namespace {

// The largest Size any section of pdf gave.
uint64_t largest_size(const std::string& pdf) {
    uint64_t size = 0;
    // Searches the raw text, so a Size inside a compressed part is not seen; the result is 0 when
    // nothing matches.
    for (size_t at = pdf.find("/Size "); at != std::string::npos; at = pdf.find("/Size ", at + 6))
        size = std::max<uint64_t>(size, std::strtoull(pdf.c_str() + at + 6, nullptr, 10));
    return size;
}

// Where the last startxref of pdf points.
uint64_t last_startxref(const std::string& pdf) {
    // The 9 skips the keyword, and strtoull skips the line end after it. The text must contain a
    // startxref.
    return std::strtoull(pdf.c_str() + pdf.rfind("startxref") + 9, nullptr, 10);
}

// Big-endian field of n bytes.
std::string be(uint64_t v, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    // Fills from the last byte backwards, so be(258, 4) is 00 00 01 02; bits above n bytes are
    // dropped.
    for (int i = n - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return s;
}

}  // namespace

std::string incremental_update(const std::string& pdf, const numbered_texts& objects,
                               const std::string& trailer_entries, const numbered_texts& entries,
                               uint32_t generation) {
    std::string out = pdf;
    std::map<uint64_t, std::string> lines;
    for (const auto& [number, body] : objects) {
        char line[32];
        // Has to run before the body is appended, while out.size() is still this object's offset.
        std::snprintf(line, sizeof line, "%010llu %05lu n", static_cast<unsigned long long>(out.size()),
                      static_cast<unsigned long>(generation));
        lines[number] = line;
        out += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
    }
    // Comes after the objects, so a raw line replaces the computed one for the same number.
    for (const auto& [number, line] : entries) lines[number] = line;
    uint64_t size = largest_size(pdf);
    const uint64_t xref = out.size();
    out += "xref\n";
    // Each pass writes one subsection of consecutive numbers: 3, 4 and 7 become "3 2" and "7 1".
    // The last run also lifts size to 8 if the file's was smaller.
    for (auto it = lines.begin(); it != lines.end();) {
        auto run = it;
        uint64_t count = 0;
        for (; run != lines.end() && run->first == it->first + count; ++run) ++count;
        out += std::to_string(it->first) + " " + std::to_string(count) + "\n";
        size = std::max(size, it->first + count);
        // The line end is added here, so lines in entries must be the 18 characters before it.
        for (; it != run; ++it) out += it->second + "\r\n";
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " " + trailer_entries + " /Prev " +
           std::to_string(last_startxref(pdf)) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string object_stream_data(const numbered_texts& members, size_t* first) {
    std::string header, bodies;
    for (const auto& [number, body] : members) {
        // Offsets count from the first body, not from the start of the data. Members 5 "null" and
        // 6 "true" give the header "5 0 6 5 ", so first is 8, the closing blank included.
        header += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + "\n";
    }
    *first = header.size();
    return header + bodies;
}

std::string object_stream(const numbered_texts& members, const std::string& first_entries) {
    size_t first = 0;
    const std::string data = object_stream_data(members, &first);
    return "<< " + (first_entries.empty() ? "" : first_entries + " ") + "/Type /ObjStm /N " +
           std::to_string(members.size()) + " /First " + std::to_string(first) + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string object_stream_update(const std::string& pdf, uint64_t container, const std::string& stream_text,
                                 const std::map<uint64_t, size_t>& listed, const std::string& trailer_entries,
                                 const std::string& xref_first) {
    std::string out = pdf;
    const uint64_t stream_offset = out.size();
    out += std::to_string(container) + " 0 obj\n" + stream_text + "\nendobj\n";
    const uint64_t xref_number = container + 1;
    const uint64_t xref_offset = out.size();
    // Type 1 byte, field 4 bytes, index 2 bytes, one row per number.
    std::map<uint64_t, std::string> rows;
    // Member 5 at index 1 of container 9 becomes 02 00000009 0001.
    for (const auto& [number, index] : listed) rows[number] = be(2, 1) + be(container, 4) + be(index, 2);
    // Set after the listed rows, so the container and the cross-reference stream keep their real
    // offsets even if the caller listed their numbers.
    rows[container] = be(1, 1) + be(stream_offset, 4) + be(0, 2);
    rows[xref_number] = be(1, 1) + be(xref_offset, 4) + be(0, 2);
    std::string index, data;
    // Index and data grow in the same pass, which keeps each number paired with its 7-byte row.
    for (const auto& [number, row] : rows) {
        index += std::to_string(number) + " 1 ";
        data += row;
    }
    const uint64_t size = std::max<uint64_t>(xref_number + 1, largest_size(pdf));
    out += std::to_string(xref_number) + " 0 obj\n<< " + (xref_first.empty() ? "" : xref_first + " ") +
           "/Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" + index + "] " +
           trailer_entries + " /Prev " + std::to_string(last_startxref(pdf)) + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xref_offset) + "\n%%EOF\n";
    return out;
}

std::string compressed_update(const std::string& pdf, const numbered_texts& members, uint64_t container,
                              const std::string& trailer_entries, const std::map<uint64_t, size_t>& named,
                              const std::string& xref_first, const std::string& stream_first) {
    std::map<uint64_t, size_t> listed;
    for (size_t i = 0; i < members.size(); ++i) {
        const auto chosen = named.find(members[i].first);
        // Without a choice in named, later copies overwrite earlier ones. For two copies of 5 at
        // indexes 0 and 1, the default is 1, and named {5: 0} gives 0. A named index that matches
        // no copy leaves the number unlisted.
        if (chosen == named.end() || chosen->second == i) listed[members[i].first] = i;
    }
    return object_stream_update(pdf, container, object_stream(members, stream_first), listed, trailer_entries,
                                xref_first);
}

void hand_revision::bodies(const numbered_texts& objects) {
    for (const auto& [number, body] : objects) {
        offsets_.push_back(text_.size());
        text_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
}

std::string hand_revision::table(const std::string& subsections, const std::string& trailer_entries) const {
    // text_ is not changed, so several tables can be tried on the same bodies. Its length is the
    // offset of "xref", which follows directly.
    return text_ + "xref\n" + subsections + "trailer\n<< /Size 100 " + trailer_entries + " /Prev " +
           std::to_string(last_startxref(previous_)) + " >>\nstartxref\n" + std::to_string(text_.size()) +
           "\n%%EOF\n";
}

uint64_t hand_revision::stream_object(uint64_t number, const std::vector<row>& rows,
                                      const std::string& trailer_entries, const std::string& first_entries) {
    // Prev is read from previous_, so a section already appended to this revision is not the one
    // it points to.
    return xref_stream(number, rows,
                       (first_entries.empty() ? "" : first_entries + " ") + "/Type /XRef /Size 100",
                       trailer_entries + " /Prev " + std::to_string(last_startxref(previous_)));
}

uint64_t hand_revision::stream_object_giving(uint64_t number, const std::vector<row>& rows,
                                             const std::string& entries) {
    return xref_stream(number, rows, entries + " /Type /XRef", "");
}

uint64_t hand_revision::xref_stream(uint64_t number, const std::vector<row>& rows, const std::string& before,
                                    const std::string& after) {
    std::string index, data;
    for (const row& r : rows) {
        index += std::to_string(r.number) + " 1 ";
        // The third field is fixed at 0: generation 0 for a type 1 row, index 0 for a type 2 row.
        data += be(r.type, 1) + be(r.value, 4) + be(0, 2);
    }
    // Taken before the append, because the stream's own row must hold the offset where it is about
    // to start.
    const uint64_t at = text_.size();
    index += std::to_string(number) + " 1";
    data += be(1, 1) + be(at, 4) + be(0, 2);
    text_ += std::to_string(number) + " 0 obj\n<< " + before + " /W [1 4 2] /Index [" + index + "] " + after +
             " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    return at;
}

std::string hand_revision::stream(uint64_t number, const std::vector<row>& rows,
                                  const std::string& trailer_entries, const std::string& first_entries) {
    const uint64_t at = stream_object(number, rows, trailer_entries, first_entries);
    // The stream stays in text_, but the startxref ending is only in the returned copy.
    return text_ + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
}

std::string entry_line(uint64_t offset, char type, const std::string& end) {
    char line[32];
    std::snprintf(line, sizeof line, "%010llu 00000 %c", static_cast<unsigned long long>(offset), type);
    return line + end;
}

std::string framed_placeholder(std::string pdf) {
    // Adding 10 lands on the "<" itself, and b2 is just past the ">". With these at 500 and 700 in
    // a file of 1000 bytes, the numbers are "500 701 299".
    const size_t b1 = pdf.rfind("/Contents <") + 10;
    const size_t b2 = pdf.find('>', b1) + 1;
    std::string numbers =
        std::to_string(b1) + " " + std::to_string(b2) + " " + std::to_string(pdf.size() - b2);
    // Padding to the 32 blanks being overwritten keeps the file's length, so the numbers just
    // computed and the cross-reference offsets stay right.
    numbers.resize(32, ' ');
    pdf.replace(pdf.rfind("/ByteRange [0 ") + 14, numbers.size(), numbers);
    return pdf;
}

}  // namespace quenz_test
