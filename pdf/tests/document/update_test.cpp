// The incremental update writer: the queue, the exact layout of an update,
// cross-reference streams and hybrid updates, target offsets, second saves,
// document information, and the refusals.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "document/document.h"
#include "document/pdf_builder.h"

namespace quenz::pdf::test {
namespace {

// Saves what is queued into a memory output; the whole output, or "" on
// failure with the code in *rc.
std::string save(QuenzPdfFile_st* file, int* rc, QuenzPdfObject_st* target = nullptr,
                 uint64_t* offset = nullptr) {
    // An output the test set earlier is kept, so a later save appends to the same stream. The
    // local pointer is released at the end of this block, so the peek below relies on the file
    // holding the stream itself.
    if (!file->update.output()) {
        output_stream_ptr out(QuenzPdfNewMemoryOutputStream(0));
        QuenzPdfFileSetOutputStream(file, out.get());
    }
    *rc = QuenzPdfFileSaveUpdateEx(file, target, offset);
    // Negative codes are failures. The text is then empty, so a caller checks the code before it
    // looks at the output.
    if (*rc < 0) return "";
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    QuenzPdfMemoryOutputStreamPeek(file->update.output(), &data, &length);
    // The peeked bytes belong to the stream, so they are copied into a string that stays valid
    // when a later save writes more.
    return to_string(data, length);
}

// Reads generation 0 and hands the object to the caller's holder. A fatal assertion cannot be used
// in a function that returns a value, so a failed read is recorded here and the holder is built
// from whatever the call left in the pointer.
object_ptr read_object(QuenzPdfFile_st* file, uint64_t number) {
    QuenzPdfObject_st* o = nullptr;
    EXPECT_EQ(QuenzPdfFileReadObject(file, number, 0, &o), 0) << "object " << number;
    return object_ptr(o);
}

// Expected object text comes from the same kind of writing as the output, so the byte comparisons
// pin down offsets and order rather than how a dictionary is spaced.
std::string indirect_text(QuenzPdfFile_st* file, QuenzPdfObject_st* o) {
    return indirect_written(o, file);
}

// One in-use row of a classic table, 20 bytes long with its CRLF: ten digits, a space, five
// digits, a space, the letter and the line end. For 1001 it gives "0000001001 00000 n". Even a
// 20-digit offset makes 30 characters, which fit the buffer with the terminator.
std::string entry(uint64_t offset) {
    char line[32];
    std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offset));
    return line;
}

// A random source that fails in a way the library does not know.
int throwing_random(void*, uint32_t, void*) {
    throw std::runtime_error("no random bytes today");
}

// Keeps the failing source registered for the life of the object. The destructor takes it out by
// the id the registration filled in, so tests that run afterwards do not meet the exception.
struct throwing_random_source {
    uint32_t id = 0;
    throwing_random_source() { QuenzPdfRegisterRandomHandler(nullptr, &throwing_random, &id); }
    ~throwing_random_source() { QuenzPdfUnregisterRandomHandler(id); }
};

// Builds a file of exactly 1,000 bytes so that the offsets in the update are round numbers, then
// compares the whole output, not just fragments of it.
TEST(Update, TheWorkedExampleByteForByte) {
    // 1,000 bytes whose classic table starts at 900, trailer Root 1 0 R and
    // Size 10; object 3 changed, object 10 new.
    // An older section lists 0 to 9; the newest, at 900, only object 0.
    pdf_builder b = minimal_document();
    // Taken before the older table is written, so it is that table's offset; the newest trailer
    // gives it as /Prev.
    uint64_t older = b.size();
    // The header promises ten rows: object 0, the three real objects here, and six free rows for 4
    // to 9 from the loop.
    b.raw("xref\n0 10\n0000000000 65535 f\r\n" + entry(b.offset_of(1)) + entry(b.offset_of(2)) +
          entry(b.offset_of(3)));
    for (int i = 4; i < 10; ++i) b.raw("0000000000 00000 f\r\n");
    b.raw("trailer\n<< /Size 10 /Root 1 0 R >>\n");
    // The padding is a PDF comment. With s bytes written so far it adds one percent sign, 900 - s
    // - 2 letters and one line end, which brings the size to 900. The subtraction is unsigned, so
    // s must not pass 898.
    b.raw("%" + std::string(900 - b.size() - 2, 'x') + "\n");
    ASSERT_EQ(b.size(), 900u);
    // This table says nothing about objects 1 to 3, so reading object 3 below works only by
    // following /Prev to the older one.
    b.raw("xref\n0 1\n0000000000 65535 f\r\n");
    std::string trailer_head = "trailer\n<< /Size 10 /Root 1 0 R /Prev " + std::to_string(older);
    std::string tail = " >>\nstartxref\n900\n%%EOF\n";
    // Spaces before the closing brackets fill the file to 1,000 bytes without changing what the
    // dictionary says. The size is read before this text is added, so it does not count the head
    // or the tail twice.
    b.raw(trailer_head + std::string(1000 - b.size() - trailer_head.size() - tail.size(), ' ') + tail);
    std::string original = b.text();
    ASSERT_EQ(original.size(), 1000u);

    parsed_document d = parse_document(original);
    ASSERT_EQ(d.rc, 0);
    object_ptr three = read_object(d.file.get(), 3);
    ASSERT_EQ(QuenzPdfAddIntegerInDictionary(d.file.get(), three.get(), "Rotate", 90), 0);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), three.get()), 0);
    object_ptr fresh(QuenzPdfNewDictionary());
    // A new indirect object takes the next free number, which is the trailer's Size, 10. The check
    // below confirms it before the number is used in the expected text.
    object_ptr ten(QuenzPdfNewIndirectReference(d.file.get(), fresh.get()));
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), ten.get()), 0);
    uint64_t ten_number = 0;
    uint32_t generation = 0;
    QuenzPdfGetObjectNumber(ten.get(), &ten_number, &generation);
    ASSERT_EQ(ten_number, 10u);

    int rc = 0;
    std::string out = save(d.file.get(), &rc);
    ASSERT_EQ(rc, 0);
    std::string three_text = indirect_text(d.file.get(), three.get());
    std::string ten_text = indirect_text(d.file.get(), ten.get());
    // The update opens with a line end after the 1,000 original bytes, so object 3 starts at 1001,
    // object 10 right after it, and the table after both.
    uint64_t xref = 1001 + three_text.size() + ten_text.size();
    // Numbers 3 and 10 are not neighbours, so the table has two subsections of one row. Root is
    // carried over, Prev names the section at 900, and Size grows to 11, one more than the highest
    // number.
    std::string expected = original + "\n" + three_text + ten_text + "xref\n3 1\n" + entry(1001) + "10 1\n" +
                           entry(1001 + three_text.size()) +
                           "trailer\n<<\n\t/Root 1 0 R\n\t/Prev 900\n\t/Size 11\n>>\n" + "startxref\n" +
                           std::to_string(xref) + "\n%%EOF\n";
    EXPECT_EQ(out, expected);
    // Guards the comparison above, which would mean little if the object text used on both sides
    // were empty.
    EXPECT_EQ(three_text.substr(0, 8), "3 0 obj\n");

    // The update parses, and its objects are the new ones.
    parsed_document again = parse_document(out);
    ASSERT_EQ(again.rc, 0);
    object_ptr three_again = read_object(again.file.get(), 3);
    int64_t rotate = 0;
    EXPECT_EQ(QuenzPdfDictionaryGetIntValue(again.file.get(), three_again.get(), "Rotate", &rotate), 0);
    EXPECT_EQ(rotate, 90);
}

// The queue is sorted into runs because a run becomes one subsection of the written table.
TEST(Update, QueueKeepsRunsOfConsecutiveNumbers) {
    pdf_builder b = minimal_document();
    for (uint64_t n = 4; n <= 13; ++n) b.object(n, std::to_string(n));
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    // The order is mixed on purpose. Number 11 arrives after 12 and 10 and closes the gap between
    // them, and 5 arrives last but belongs in front, which leaves the runs 5 and 10 to 12.
    for (uint64_t n : {12, 10, 11, 5}) {
        // The holder goes out of scope at the end of each round, so the queue must keep the object
        // alive by itself until the save.
        object_ptr o = read_object(d.file.get(), n);
        ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), o.get()), 0);
    }
    // A reference, not a copy, so the replacement made further down can be seen through it.
    const auto& runs = d.file->update.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 5u);
    EXPECT_EQ(runs[1].first, 10u);
    EXPECT_EQ(runs[1].objects.size(), 3u);
    // The same number again: the later object replaces the queued one.
    object_ptr replacement(QuenzPdfNewIndirectReference(d.file.get(), object_ptr(QuenzPdfNewNull()).get()));
    // The new reference came with a number of its own; overwriting it makes this object a second
    // version of 11.
    replacement->ref.number = 11;
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), replacement.get()), 0);
    // Index 1 of the run that starts at 10 is number 11. The pointers are compared, so the queue
    // must hold this very object and not a copy.
    EXPECT_EQ(runs[1].objects[1], replacement.get());
    object_ptr direct(QuenzPdfNewDictionary());
    EXPECT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), direct.get()), QUENZ_PDF_E_NOT_INDIRECT);

    int rc = 0;
    std::string out = save(d.file.get(), &rc);
    ASSERT_EQ(rc, 0);
    // The search runs from the end, which skips the table of the original file. The "startxref"
    // line does not match, since no line end stands right before its last four letters.
    std::string update = out.substr(out.rfind("\nxref\n"));
    EXPECT_NE(update.find("5 1\n"), std::string::npos);
    EXPECT_NE(update.find("10 3\n"), std::string::npos);
}

TEST(Update, NothingToSave) {
    pdf_builder b = minimal_document();
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    // No output has been set yet, and the answer is still that nothing is queued: the empty queue
    // is reported ahead of the missing output.
    EXPECT_EQ(QuenzPdfFileSaveUpdate(d.file.get()), QUENZ_PDF_E_NOTHING_TO_SAVE);
    output_stream_ptr out(QuenzPdfNewMemoryOutputStream(0));
    QuenzPdfFileSetOutputStream(d.file.get(), out.get());
    EXPECT_EQ(QuenzPdfFileSaveUpdate(d.file.get()), QUENZ_PDF_E_NOTHING_TO_SAVE);
    const uint8_t* data = nullptr;
    // Starts at 1 so that the zero below must come from the peek. It shows that a save with
    // nothing queued does not even copy the original into the output.
    uint64_t length = 1;
    QuenzPdfMemoryOutputStreamPeek(out.get(), &data, &length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(QuenzPdfFileSaveUpdate(nullptr), QUENZ_PDF_E_ARGUMENT);
}

// A failure the library does not know (a handler's own exception) is the
// general failure, not "no memory" as the save once answered for anything
// but its own codes.
TEST(Update, AnUnknownFailureIsTheGeneralOne) {
    pdf_builder b = minimal_document();
    // The /ID matters here: it is what makes the save ask for random bytes. A document without
    // one, as in the worked example, gets no ID in its update.
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R /ID [<0102> <0304>]")));
    ASSERT_EQ(d.rc, 0);
    object_ptr page = read_object(d.file.get(), 3);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), page.get()), 0);
    int rc = 0;
    {
        throwing_random_source failing;  // the new trailer's second ID
        save(d.file.get(), &rc);
    }
    EXPECT_EQ(rc, QUENZ_PDF_E_GENERAL);
}

TEST(Update, TargetOffsetObserverAndSecondSave) {
    // Fixes the random bytes, so the new half of the ID can be compared literally below.
    predictable_random random;
    pdf_builder b = minimal_document();
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R /ID [<0102> <0304>]")));
    ASSERT_EQ(d.rc, 0);
    uint64_t parsed_length = d.file->update.document_length();
    object_ptr page = read_object(d.file.get(), 3);
    object_ptr pages = read_object(d.file.get(), 2);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), pages.get()), 0);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), page.get()), 0);

    // Notes the byte range reported for one object, picked by its address. The page must be set
    // before the save starts, because the member has no initial value.
    struct recorder : update_observer {
        std::vector<std::pair<uint64_t, uint64_t>> page_spans;
        const object* page;
        void on_written(const object* o, uint64_t begin, uint64_t end) override {
            if (o == page) page_spans.emplace_back(begin, end);
        }
    } seen;
    seen.page = page.get();
    output_stream_ptr out(QuenzPdfNewMemoryOutputStream(0));
    QuenzPdfFileSetOutputStream(d.file.get(), out.get());
    uint64_t target = 0;
    save_request request;
    request.target = page.get();
    request.target_offset = &target;
    request.observer = &seen;
    ASSERT_EQ(document_save_update(d.file.get(), request), 0);
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    QuenzPdfMemoryOutputStreamPeek(out.get(), &data, &length);
    std::string first = to_string(data, length);
    // The target offset counts from the start of the whole output, the copied original included,
    // and not from the start of the update.
    EXPECT_EQ(first.substr(target, 8), "3 0 obj\n");
    ASSERT_EQ(seen.page_spans.size(), 1u);
    EXPECT_EQ(seen.page_spans[0].first, target);
    // The end of a span is one past the last byte, and the last seven bytes are "endobj" and its
    // line end.
    EXPECT_EQ(first.substr(seen.page_spans[0].second - 7, 7), "endobj\n");
    // The new ID keeps the first element; the second comes from the random source.
    EXPECT_NE(first.find("/ID [<0102>     <A0A1A2A3A4A5A6A7A8A9AAABACADAEAF>]"), std::string::npos);
    // After a save the file's own idea of the newest section has moved to the table just written.
    // The second save depends on this for its /Prev.
    uint64_t first_xref = d.file->source.startxref();
    EXPECT_EQ(first.substr(first_xref, 5), "xref\n");
    EXPECT_GT(first_xref, parsed_length);

    // A second save on the same handle writes only what was queued since.
    object_ptr catalog = read_object(d.file.get(), 1);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), catalog.get()), 0);
    ASSERT_EQ(QuenzPdfFileSaveUpdate(d.file.get()), 0);
    // Peeked again because the stream has grown since; the earlier pointer and length describe the
    // first save.
    QuenzPdfMemoryOutputStreamPeek(out.get(), &data, &length);
    std::string both = to_string(data, length);
    // The second save must leave the bytes of the first untouched and append, or the offsets in
    // the first table would no longer hold.
    ASSERT_EQ(both.substr(0, first.size()), first);
    std::string second = both.substr(first.size());
    EXPECT_EQ(second.substr(0, 9), "\n1 0 obj\n");
    EXPECT_EQ(second.find("2 0 obj"), std::string::npos);
    EXPECT_EQ(second.find("3 0 obj"), std::string::npos);
    EXPECT_NE(second.find("/Prev " + std::to_string(first_xref) + "\n"), std::string::npos);
    parsed_document again = parse_document(both);
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(QuenzPdfFileGetPageCount(again.file.get()), 1);
}

TEST(Update, CrossReferenceStreamUpdate) {
    pdf_builder b = minimal_document();
    b.object(4, "(four)");
    std::string rows;
    // Rows of four bytes to match /W [1 2 1]: type, two-byte offset, generation. Object 0 becomes
    // a row of zeros. Two bytes are enough while the offsets stay below 65,536.
    for (uint64_t n = 0; n <= 4; ++n) rows += be(n ? 1 : 0, 1) + be(n ? b.offset_of(n) : 0, 2) + be(0, 1);
    // The stream also lists itself, so its offset has to be known before it is written; it is the
    // current end of the file.
    uint64_t at = b.size();
    rows += be(1, 1) + be(at, 2) + be(0, 1);
    b.object(5, "<< /Type /XRef /W [1 2 1] /Size 6 /Root 1 0 R /Length " + std::to_string(rows.size()) +
                    " >>\nstream\n" + rows + "\nendstream");
    std::string original = b.finish(at);
    parsed_document d = parse_document(original);
    ASSERT_EQ(d.rc, 0);
    object_ptr four = read_object(d.file.get(), 4);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), four.get()), 0);
    int rc = 0;
    std::string out = save(d.file.get(), &rc);
    ASSERT_EQ(rc, 0);
    std::string update = out.substr(original.size());
    EXPECT_EQ(update.find("\nxref\n"), std::string::npos);
    EXPECT_NE(update.find("/W [1     2     2]"), std::string::npos);
    // Two pairs of first number and count: the changed object 4, and the new stream itself, which
    // took the free number 6.
    EXPECT_NE(update.find("/Index [4     1     6     1]"), std::string::npos);
    uint64_t stream_at = original.size() + update.find("6 0 obj");
    EXPECT_NE(update.find("startxref\n" + std::to_string(stream_at) + "\n"), std::string::npos);
    // Its own row points at itself.
    std::string data = update.substr(update.find("stream\n") + 7, 10);
    // With widths 1, 2 and 2 a row has five bytes, so the ten bytes hold two rows and the second
    // starts at 5. It carries type 1, the stream's own offset and generation 0.
    EXPECT_EQ(data.substr(5, 5), std::string("\x01", 1) + be(stream_at, 2) + be(0, 2));
    parsed_document again = parse_document(out);
    ASSERT_EQ(again.rc, 0);
    object_ptr four_again = read_object(again.file.get(), 4);
    uint64_t next = 0;
    QuenzPdfFileGetNextObjectNumber(again.file.get(), &next);
    EXPECT_EQ(next, 7u);
}

TEST(Update, HybridUpdateWritesBothWithOneNewId) {
    pdf_builder b = minimal_document();
    uint64_t first = b.classic("/Root 1 0 R /ID [<0102> <0304>]");
    // In this file object 3 is described by both the first table and this stream, while the newer
    // table lists just the stream's object 4.
    std::string rows = be(1, 1) + be(b.offset_of(3), 2) + be(0, 1);
    uint64_t stream = b.object(4, "<< /Type /XRef /W [1 2 1] /Index [3 1] /Size 5 /Length " +
                                      std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream");
    uint64_t table = b.size();
    b.raw("xref\n4 1\n" + entry(stream) + "trailer\n<< /Size 5 /Root 1 0 R /ID [<0102> <0304>] /Prev " +
          std::to_string(first) + " /XRefStm " + std::to_string(stream) + " >>\n");
    std::string original = b.finish(table);
    parsed_document d = parse_document(original);
    ASSERT_EQ(d.rc, 0);
    object_ptr page = read_object(d.file.get(), 3);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), page.get()), 0);
    int rc = 0;
    std::string out = save(d.file.get(), &rc);
    ASSERT_EQ(rc, 0);
    std::string update = out.substr(original.size());
    size_t xref_stream = update.find("5 0 obj");
    size_t classic = update.find("\nxref\n");
    ASSERT_NE(xref_stream, std::string::npos);
    ASSERT_NE(classic, std::string::npos);
    // The position found is relative to the update, so the original's length is added to get the
    // file offset that /XRefStm must hold.
    EXPECT_NE(update.find("/XRefStm " + std::to_string(original.size() + xref_stream)), std::string::npos);
    EXPECT_NE(update.find("3 1\n"), std::string::npos);
    EXPECT_NE(update.find("5 1\n"), std::string::npos);  // the stream, listed in the table too
    // Skips the 17 characters of the searched text and takes 32 hex digits, the 16 bytes of the
    // second element. A missing ID gives an empty string.
    auto second_id = [&](size_t from) {
        size_t id = update.find("/ID [<0102>     <", from);
        return id == std::string::npos ? std::string() : update.substr(id + 17, 32);
    };
    // Without this, two missing IDs would count as equal in the next check. The random source is
    // not fixed here, so the two values can only be compared with each other.
    EXPECT_FALSE(second_id(xref_stream).empty());
    EXPECT_EQ(second_id(xref_stream), second_id(classic));
    parsed_document again = parse_document(out);
    ASSERT_EQ(again.rc, 0);
    uint32_t kinds = 0;
    QuenzPdfFileGetCrossReferenceKinds(again.file.get(), &kinds);
    EXPECT_EQ(kinds, 3u);
}

TEST(Update, DocumentInformation) {
    pdf_builder b = minimal_document();
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(QuenzPdfFileSetDocumentInformation(d.file.get(), "Title", "Seal (test) \xC3\xA9"), 0);
    ASSERT_EQ(QuenzPdfFileSetDocumentInformation(d.file.get(), "Trapped", "True"), 0);
    // These two bytes are an overlong form of U+0000, which UTF-8 forbids. The refused call must
    // also leave the earlier title in place, as the check after the save shows.
    EXPECT_EQ(QuenzPdfFileSetDocumentInformation(d.file.get(), "Title", "\xC0\x80"), QUENZ_PDF_E_BAD_UTF8);
    EXPECT_EQ(QuenzPdfFileSetDocumentInformation(d.file.get(), nullptr, "x"), QUENZ_PDF_E_ARGUMENT);
    // A new Info got the next free number (4).
    uint64_t number = 0;
    uint32_t generation = 0;
    ASSERT_EQ(QuenzPdfGetObjectNumber(d.file->source.info(), &number, &generation), 0);
    EXPECT_EQ(number, 4u);
    int rc = 0;
    std::string out = save(d.file.get(), &rc);
    ASSERT_EQ(rc, 0);
    parsed_document again = parse_document(out);
    ASSERT_EQ(again.rc, 0);
    // Info is reached through the trailer of the reparsed update, so the save must have written
    // both the object and the reference to it.
    ASSERT_TRUE(again.file->source.info());
    QuenzPdfObject_st* title = nullptr;
    ASSERT_EQ(QuenzPdfDictionaryGetValue(again.file.get(), again.file->source.info(), "Title", &title), 0);
    object_ptr title_held(title);
    char* text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(QuenzPdfObjectGetStringText(again.file.get(), title, &text, &length), 0);
    EXPECT_EQ(std::string(text, length), "Seal (test) \xC3\xA9");
    QuenzPdfFreeMemory(text);
    // Trapped was set through the same text call as Title but is read back as a name, not as a
    // string.
    const char* trapped = nullptr;
    EXPECT_EQ(
        QuenzPdfDictionaryGetNameValue(again.file.get(), again.file->source.info(), "Trapped", &trapped), 0);
    EXPECT_STREQ(trapped, "True");
}

TEST(Update, Refusals) {
    pdf_builder b = minimal_document();
    std::string original = b.finish(b.classic("/Root 1 0 R"));
    {
        // A generation that the cross-reference data cannot carry.
        parsed_document d = parse_document(original);
        ASSERT_EQ(d.rc, 0);
        // A classic row has five digits for the generation and the format's limit is 65,535, so
        // 70,000 is too high. Queueing accepts it, and the refusal comes from the save.
        parsed p = parse("9 70000 obj 1 endobj ");
        ASSERT_EQ(p.rc, 0);
        ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), p.object.get()), 0);
        int rc = 0;
        save(d.file.get(), &rc);
        EXPECT_EQ(rc, QUENZ_PDF_E_BAD_UPDATE_NUMBER);
    }
    // Saving onto the parsed file itself, however it was read.
    char path[] = "/tmp/quenz_pdf_update_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, original.data(), original.size()), static_cast<ssize_t>(original.size()));
    close(fd);
    for (int how = 0; how < 3; ++how) {
        input_stream_ptr in(how == 0   ? QuenzPdfNewFileInputStream(path)
                            : how == 1 ? QuenzPdfNewFileMappingInputStream(path)
                                       : QuenzPdfNewFileMappingOrMemoryInputStream(path, UINT64_MAX));
        file_ptr file(QuenzPdfNewPdfFile());
        ASSERT_EQ(QuenzPdfFileParse(file.get(), in.get()), 0);
        object_ptr page = read_object(file.get(), 3);
        ASSERT_EQ(QuenzPdfFileAddUpdateObject(file.get(), page.get()), 0);
        // Opens the output on the path being read. The file must survive this as well as the
        // refused save, because the next round parses it again.
        output_stream_ptr out(QuenzPdfNewFileOutputStream(path));
        QuenzPdfFileSetOutputStream(file.get(), out.get());
        EXPECT_EQ(QuenzPdfFileSaveUpdate(file.get()), QUENZ_PDF_E_CREATE_OUTPUT) << "input kind " << how;
        std::ifstream back(path, std::ios::binary);
        // The error code alone would not show a file that was emptied before the refusal, so the
        // bytes are compared too.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), original) << "input kind " << how;
    }
    unlink(path);
}

}  // namespace
}  // namespace quenz::pdf::test
