// Signing a field: the placeholder layout with the worked numbers, the
// capacity limits, what the callback gets and what is written from its
// result, a Reason quoting the placeholder texts, values, Filter, shared
// signatures, locks, appearances merged (an indirect AP queued), encrypted
// documents (a copy of each value string encrypted), and the refusals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "crypto/xor_cipher.h"
#include "document/document.h"
#include "form/byte_range.h"
#include "form/form_support.h"
#include "temp_dir.h"

namespace quenz::pdf::test {
namespace {

// Builds small PDFs in memory, signs their first signature field through the library and checks
// the bytes written. sign_document makes the text, open_signing turns it into a document, its form
// and field 0, and sign passes a signer object to the library as callback data. The library calls
// back in the middle of signing, when the ranges are settled but the digits are not yet written,
// so the signers record what they were given and the tests read it afterwards. Offsets follow one
// convention: ranges[1] is the "<" of the Contents and ranges[2] the byte after its ">". Many
// tests parse the output again and verify it as a fresh document.
constexpr uint32_t k_mib = 1u << 20;

// The text between "/ByteRange [" and "]" in the last signature written.
std::string byte_range_room(const std::string& out) {
    // Searches from the end because updates are appended: with several signatures in the file, the
    // newest ByteRange is the last one.
    size_t at = out.rfind("/ByteRange [");
    if (at == std::string::npos) return "<none>";
    // "/ByteRange [" is 12 characters long, so this lands on the first byte inside the bracket.
    // The blanks used as padding stay in the result, which lets callers check its length.
    at += 12;
    return out.substr(at, out.find(']', at) - at);
}

// Catalog 1 (AcroForm Fields [4 0 R]), pages 2 and 3 (Annots [4 0 R]), the
// field 4 (T "S" unless `field` says otherwise), `more` from 5 on; padded
// with a comment to exactly `length` bytes when given.
std::string sign_document(const std::string& field = "/T (S)", const std::vector<std::string>& more = {},
                          size_t length = 0, const std::string& fields = "[4 0 R]") {
    // -1 means no comment at all, which is different from 0, an empty comment that still costs its
    // "%" and newline.
    int64_t pad = -1;
    // Each pass measures the finished text and corrects pad by the difference. If the bare text
    // had 700 bytes and 10000 were wanted, pad would become -1 + 9300 - 1 = 9298, and the comment
    // 9300 bytes. Should an offset gain a digit, the text has 10001 bytes and the next pass
    // settles on 9297.
    for (int attempt = 0; attempt < 6; ++attempt) {
        pdf_builder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields " + fields + " >> >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>");
        b.object(4, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 100 50] /P 3 0 R " + field + " >>");
        // The extra objects are numbered from 5 without gaps, so more[0] is 5 and more[1] is 6.
        // Callers write their references by that rule.
        for (size_t i = 0; i < more.size(); ++i) b.object(5 + i, more[i]);
        if (pad >= 0) b.raw("%" + std::string(static_cast<size_t>(pad), 'x') + "\n");
        std::string text = b.finish(b.classic("/Root 1 0 R /ID [<01> <02>]"));
        if (!length || text.size() == length) return text;
        // The comment adds pad + 2 bytes; the offsets may gain a digit.
        pad += static_cast<int64_t>(length) - static_cast<int64_t>(text.size()) - (pad < 0 ? 1 : 0);
        // A target less than two bytes above the bare text would give a negative pad. It is held
        // at 0, since -1 would drop the comment again.
        if (pad < 0) pad = 0;
    }
    // Reached only when six passes miss the length. A length of 0 returns in the first pass.
    ADD_FAILURE() << "cannot pad to " << length;
    return "";
}

// Members are destroyed in reverse order, so the field and the form are released before the
// document they came from. Keep m first.
struct signing {
    memory_document m;
    acroform_ptr form;
    field_ptr field;
};

// Uses EXPECT rather than ASSERT because the function returns a value, and ASSERT needs a void
// function. Index 0 is the first entry of the form's Fields, object 4 by default.
signing open_signing(const std::string& text) {
    signing s{open_document(text), nullptr, nullptr};
    QuenzPdfAcroForm_st* form = nullptr;
    EXPECT_EQ(QuenzPdfFileGetAcroForm(s.m.file(), &form), 0);
    s.form.reset(form);
    QuenzPdfSignatureField_st* f = nullptr;
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureField(s.m.file(), form, 0, &f), 0);
    s.field.reset(f);
    return s;
}

// Signs with the MD5 callback. The library refuses a null offset, so a caller that does not want
// it gets a local variable filled instead.
int sign(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, md5_signer& signer,
         uint32_t capacity = 4096, uint64_t* offset = nullptr) {
    uint64_t unused = 0;
    return QuenzPdfSignatureFieldSign(file, field, &signer, &md5_signer::callback, "quenz.test.md5", capacity,
                                      offset ? offset : &unused);
}

// Checks the arithmetic of byte_range alone, without a document: first the provisional values that
// reserve the room, then the final text that has to fit into it.
TEST(Sign, WorkedNumbersOfTheByteRange) {
    // For a document of 10000 bytes, 11024 is 10000 + 1024 and 1059600 is 11024 + 1048576, the
    // capacity. These values set how wide the room is. They are not the signed ranges, whose gap
    // holds two digits for each byte of capacity.
    const byte_range range = byte_range::provisional(10000, k_mib);
    EXPECT_EQ(range[0], 0u);
    EXPECT_EQ(range[1], 11024u);
    EXPECT_EQ(range[2], 1059600u);
    EXPECT_EQ(range[3], 11024u);
    // Written as an array, the room between the brackets is 33 bytes.
    object_ptr array(QuenzPdfNewArray());
    for (uint32_t i = 0; i < byte_range::count; ++i) {
        object_ptr n(QuenzPdfNewInteger(static_cast<int64_t>(range[i])));
        QuenzPdfArrayAddElement(array.get(), n.get());
    }
    // The numbers take 1 + 5 + 7 + 5 = 18 characters and the three separators five blanks each, 33
    // in all.
    EXPECT_EQ(written(array.get()), "[0     11024     1059600     11024]\n");
    // The gap is 2 * 1048576 + 2 = 2097154 bytes, two hex digits per byte and the two angle
    // brackets, and 10950 + 2097154 = 2108104. The end is 2108104 + 1203 = 2109307.
    const byte_range final_range(10950, 2108104, 1203);
    EXPECT_EQ(final_range.gap_begin(), 10950u);
    EXPECT_EQ(final_range.gap_end(), 2108104u);
    EXPECT_EQ(final_range.end(), 2109307u);
    std::string text;
    // The spare blanks go between the second and third numbers: 8 + 13 + 12 = 33 characters. The
    // text fills its room exactly, so patching it moves nothing behind it.
    ASSERT_EQ(final_range.text(33, text), 0);
    EXPECT_EQ(text, "0 10950 " + std::string(13, ' ') + "2108104 1203");
    // This text would need 1 + 16 + 16 + 1 digits and three blanks, 37 characters, so it cannot go
    // into 33 and is refused rather than cut.
    const byte_range wide(1234567890123456, 1234567890123457, 1);
    EXPECT_EQ(wide.text(33, text), QUENZ_PDF_E_BYTERANGE_PLACEHOLDER);
    // Here the numbers would fit easily; the room of 257 bytes is itself refused.
    EXPECT_EQ(final_range.text(257, text), QUENZ_PDF_E_BYTERANGE_PLACEHOLDER);
}

// Follows one signing through all its stages: the provisional text, the patched ranges, what the
// callback saw, the digits in the file, and verification both from the open document and from the
// saved bytes.
TEST(Sign, TenThousandBytesWithAMebibyteOfRoom) {
    const std::string original = sign_document("/T (S)", {}, 10000);
    ASSERT_EQ(original.size(), 10000u);
    signing s = open_signing(original);
    recording_output sink;
    output_stream_ptr out = sink.stream();
    QuenzPdfFileSetOutputStream(s.m.file(), out.get());
    md5_signer signer;
    uint64_t offset = 0;
    ASSERT_EQ(sign(s.m.file(), s.field.get(), signer, k_mib, &offset), 0);

    // The provisional text went out with the update, then was patched.
    bool provisional = false;
    // The final data no longer holds the provisional text, so only the log of single writes can
    // show that it went out first.
    for (auto& w : sink.writes)
        if (w.second.find("/ByteRange [0     11024     1059600     11024]\n") != std::string::npos)
            provisional = true;
    EXPECT_TRUE(provisional);
    const std::string& output = sink.data;
    EXPECT_EQ(output.substr(0, original.size()), original);
    // b1 is the length of the part before the gap, b2 the start of the part after it and b3 that
    // part's length. Together they must cover the whole output except the Contents value.
    const uint64_t b1 = signer.ranges[1], b2 = signer.ranges[2], b3 = signer.ranges[3];
    EXPECT_EQ(signer.ranges[0], 0u);
    EXPECT_EQ(offset, b1);
    EXPECT_EQ(b2, b1 + 2 * uint64_t{k_mib} + 2);
    EXPECT_EQ(b2 + b3, output.size());
    // "/Contents " is 10 characters long, so the slice ends with the "<" at b1. The brackets lie
    // inside the gap and are not signed.
    EXPECT_EQ(output.substr(b1 - 10, 11), "/Contents <");
    EXPECT_EQ(output[b2 - 1], '>');
    std::string room = byte_range_room(output);
    EXPECT_EQ(room.size(), 33u);
    std::string expected;
    // Formats the ranges the callback received for the same 33 bytes. If they matched the file
    // only loosely, a reader would digest other bytes than those that were signed.
    ASSERT_EQ(byte_range(b1, b2, b3).text(33, expected), 0);
    EXPECT_EQ(room, expected);
    // What the callback got.
    EXPECT_EQ(signer.calls, 1);
    EXPECT_EQ(signer.capacity, k_mib);
    EXPECT_EQ(signer.length_on_entry, k_mib);
    EXPECT_TRUE(signer.zeroed_on_entry);
    EXPECT_EQ(signer.sub_filter, "quenz.test.md5");
    // Its 16 bytes as 32 uppercase digits, then zeros.
    std::string digits = output.substr(b1 + 1, 2 * k_mib);
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(digits.find_first_not_of('0', 32), std::string::npos);

    // Verified from the output (not parsed again), then from the saved file.
    md5_verifier verifier;
    verified v = verify_field(s.m.file(), s.field.get());
    EXPECT_EQ(v.rc, 0) << v.text;
    EXPECT_EQ(v.certificate, "CERT");
    EXPECT_EQ(v.time, "T");
    EXPECT_EQ(v.time_kind, 7);
    signing again = open_signing(output);
    v = verify_field(again.m.file(), again.field.get());
    EXPECT_EQ(v.rc, 0) << v.text;
    // The ranges parsed from the saved file must be the four numbers the callback signed, so
    // nothing was lost between signing and patching.
    EXPECT_EQ(verifier.ranges, std::vector<uint64_t>(signer.ranges, signer.ranges + 4));
}

// The callback's room is fresh pages with the default hooks (a mebibyte
// that nothing need clear) and comes through the caller's hooks otherwise;
// the Contents' zeros are counted, not held. Either way: a zeroed room on
// entry, the value read back from memory as the file holds it, digits then
// zeros to the end of the room, and with the caller's hooks every block
// given back.
TEST(Sign, TheRoomAndItsZerosAlikeUnderEitherAllocator) {
    const std::string original = sign_document("/T (S)", {}, 10000);
    std::string outputs[2];
    for (int hooks = 0; hooks < 2; ++hooks) {
        // Created before the document is opened, so that the hooks are in place for all that the
        // signing allocates. In the first pass the pointer stays null and the default allocator is
        // used.
        std::unique_ptr<counted_library_memory> counted(hooks == 1 ? new counted_library_memory : nullptr);
        const long before = counted ? counted->live() : 0;
        {
            // The inner scope ends before the blocks are counted. Document, stream and field
            // handles must all be gone by then, or their blocks would count as leaked.
            signing s = open_signing(original);
            recording_output sink;
            output_stream_ptr out = sink.stream();
            QuenzPdfFileSetOutputStream(s.m.file(), out.get());
            md5_signer signer;
            ASSERT_EQ(sign(s.m.file(), s.field.get(), signer, k_mib), 0) << hooks;
            EXPECT_TRUE(signer.zeroed_on_entry) << hooks;
            md5_verifier verifier;
            const verified v = verify_field(s.m.file(), s.field.get());
            EXPECT_EQ(v.rc, 0) << hooks << ": " << v.text;
            outputs[hooks] = sink.data;
        }
        if (counted) {
            EXPECT_EQ(counted->live(), before) << "blocks of the caller's hooks not given back";
        }
    }
    // Each output parsed again: the signature's digits, then zeros to the
    // end of the room.
    for (const std::string& output : outputs) {
        // Adding 10 moves from the "/" to the "<", the position that ranges[1] names in the other
        // tests. It is found in the text here because the signers of the loop above are gone.
        const size_t b1 = output.rfind("/Contents <") + 10;
        const std::string digits = output.substr(b1 + 1, 2 * k_mib);
        EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(digits.find_first_not_of('0', 32), std::string::npos);
        EXPECT_EQ(output[b1 + 1 + 2 * k_mib], '>');
        signing again = open_signing(output);
        md5_verifier verifier;
        const verified v = verify_field(again.m.file(), again.field.get());
        EXPECT_EQ(v.rc, 0) << v.text;
    }
}

// Covers the limits on both sides of the callback: capacities refused before it runs, and lengths
// or results that fail the signing after it has run.
TEST(Sign, CapacityAndTheCallbacksLength) {
    struct row {
        const char* what;
        uint32_t capacity;
        int64_t report;
        std::string bytes;
        int result;
        int rc;
    };
    // A report of -1 and empty bytes ask nothing special of the signer. The bounds are tested from
    // both sides: 64 is refused and 65 accepted, and a reported length of 101 in a room of 100 is
    // one too many.
    const row rows[] = {
        {"capacity 64", 64, -1, "", 0, QUENZ_PDF_E_ARGUMENT},
        {"capacity 65", 65, -1, "", 0, 0},
        {"above the maximum", QUENZ_PDF_MAX_SIGNATURE_CAPACITY + 1, -1, "", 0, QUENZ_PDF_E_ARGUMENT},
        {"length capacity + 1", 100, 101, "", 0, QUENZ_PDF_E_SIGNATURE_TOO_LONG},
        {"the callback fails", 100, -1, "", 5, 5},
        {"3000 bytes", k_mib, -1, std::string(3000, '\xA5'), 0, 0},
    };
    for (const row& r : rows) {
        signing s = open_signing(sign_document());
        md5_signer signer;
        signer.report_length = r.report;
        signer.fixed_bytes = r.bytes;
        signer.result = r.result;
        uint64_t offset = 0;
        EXPECT_EQ(sign(s.m.file(), s.field.get(), signer, r.capacity, &offset), r.rc) << r.what;
        // These capacities are turned down before a byte is written or the callback runs. The
        // signer then has no ranges, so the checks below cannot apply.
        if (r.capacity <= 64 || r.capacity > QUENZ_PDF_MAX_SIGNATURE_CAPACITY) {
            EXPECT_EQ(signer.calls, 0) << r.what;
            EXPECT_EQ(s.m.output(), "") << r.what;
            continue;
        }
        // A failure in or after the callback still leaves the update in the output. Its Contents
        // is complete in length but holds only the zeros of the placeholder, so no partial
        // signature can be found there.
        std::string out = s.m.output();
        uint64_t b1 = signer.ranges[1];
        std::string contents = out.substr(b1, 2 * uint64_t{r.capacity} + 2);
        ASSERT_EQ(contents.front(), '<') << r.what;
        ASSERT_EQ(contents.back(), '>') << r.what;
        std::string digits = contents.substr(1, contents.size() - 2);
        if (r.rc != 0) {
            // No digits were written.
            EXPECT_EQ(digits.find_first_not_of('0'), std::string::npos) << r.what;
        } else if (r.capacity == k_mib) {
            EXPECT_EQ(digits.substr(0, 6000), [] {
                std::string a5;
                for (int i = 0; i < 3000; ++i) a5 += "A5";
                return a5;
            }()) << r.what;
            // A mebibyte of room is 2097152 digits. The 3000 bytes take 6000 of them and 2091152
            // zeros remain.
            EXPECT_EQ(digits.size() - 6000, 2091152u);
            EXPECT_EQ(digits.find_first_not_of('0', 6000), std::string::npos);
        }
    }
    // Each call below has exactly one null argument, and 100 is an accepted capacity, so the
    // refusal can only come from that null.
    signing s = open_signing(sign_document());
    md5_signer signer;
    uint64_t offset = 0;
    EXPECT_EQ(
        QuenzPdfSignatureFieldSign(nullptr, s.field.get(), &signer, &md5_signer::callback, "x", 100, &offset),
        QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(
        QuenzPdfSignatureFieldSign(s.m.file(), nullptr, &signer, &md5_signer::callback, "x", 100, &offset),
        QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfSignatureFieldSign(s.m.file(), s.field.get(), &signer, nullptr, "x", 100, &offset),
              QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfSignatureFieldSign(s.m.file(), s.field.get(), &signer, &md5_signer::callback, nullptr,
                                         100, &offset),
              QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfSignatureFieldSign(s.m.file(), s.field.get(), &signer, &md5_signer::callback, "x", 100,
                                         nullptr),
              QUENZ_PDF_E_ARGUMENT);
}

// The placeholders must be located by where they were written and not by searching the text,
// because a value supplied by the caller may contain the same words.
TEST(Sign, AReasonQuotingThePlaceholdersStillSigns) {
    signing s = open_signing(sign_document());
    object_ptr reason(
        QuenzPdfNewUTF8LiteralString(s.m.file(), nullptr, "see /Contents <1> and /ByteRange [0 1]"));
    ASSERT_EQ(QuenzPdfSignatureFieldAddValue(s.m.file(), s.field.get(), "Reason", reason.get()), 0);
    md5_signer signer;
    ASSERT_EQ(sign(s.m.file(), s.field.get(), signer), 0);
    std::string out = s.m.output();
    // The Reason comes first in the dictionary: a text search would have
    // taken its "/Contents <1>" for the placeholder.
    size_t reason_at = out.find("(see /Contents <1> and /ByteRange [0 1])");
    ASSERT_NE(reason_at, std::string::npos);
    EXPECT_LT(reason_at, signer.ranges[1]);
    // The output is parsed afresh here, so the verification depends on the ranges in the file and
    // on nothing the signing document still holds.
    md5_verifier verifier;
    parsed_document back = parse_document(out);
    QuenzPdfAcroForm_st* form = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(back.file.get(), &form), 0);
    acroform_ptr form_held(form);
    QuenzPdfSignatureField_st* f = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(back.file.get(), form, 0, &f), 0);
    field_ptr held(f);
    verified v = verify_field(back.file.get(), f);
    EXPECT_EQ(v.rc, 0) << v.text;
    object_ptr field_dict(QuenzPdfSignatureFieldGetObject(f));
    object_ptr sig = value_of(back.file.get(), field_dict.get(), "V");
    EXPECT_EQ(text_of(back.file.get(), value_of(back.file.get(), sig.get(), "Reason").get()),
              "see /Contents <1> and /ByteRange [0 1]");
}

// The signature dictionary of the field (its V), from a reparsed output.
struct signed_back {
    parsed_document d;
    object_ptr field(uint64_t number) { return object_number(d.file.get(), number); }
    object_ptr v_of(uint64_t number) { return value_of(d.file.get(), field(number).get(), "V"); }
};

// Signs one field of three and checks which entries land in the signature dictionary and in the
// fields, which other field receives the same signature, and what a second signing replaces.
TEST(Sign, DictionaryEntriesFlagsAndSharedSignatures) {
    // Field 4 "S" (F 4) is signed; field 5 asks for S's signature; field 6
    // asks for another one; all three in the form.
    std::string text = sign_document("/T (S) /F 4", {"<< /FT /Sig /T (B) /F (x) >>", "<< /FT /Sig /T (C) >>"},
                                     0, "[4 0 R 5 0 R 6 0 R]");
    signing s = open_signing(text);
    QuenzPdfFile_st* file = s.m.file();
    QuenzPdfSignatureField_st *b = nullptr, *c = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, s.form.get(), 1, &b), 0);
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, s.form.get(), 2, &c), 0);
    field_ptr b_held(b), c_held(c);
    // The request is made by field name and takes effect when the field of that name is signed. No
    // field here is called "Other", so the second request is never met and field 6 stays without
    // V.
    ASSERT_EQ(QuenzPdfSignatureFieldSetSameSignatureValueField(file, b, "S"), 0);
    ASSERT_EQ(QuenzPdfSignatureFieldSetSameSignatureValueField(file, c, "Other"), 0);
    object_ptr other_filter(QuenzPdfNewName(file, "Other"));
    object_ptr when(QuenzPdfNewUTF8LiteralString(file, nullptr, "D:20240102030405Z"));
    ASSERT_EQ(QuenzPdfSignatureFieldAddValue(file, s.field.get(), "Filter", other_filter.get()), 0);
    ASSERT_EQ(QuenzPdfSignatureFieldAddValue(file, s.field.get(), "M", when.get()), 0);
    md5_signer signer;
    ASSERT_EQ(sign(file, s.field.get(), signer), 0);

    signed_back back{parse_document(s.m.output())};
    ASSERT_EQ(back.d.rc, 0);
    object_ptr v = back.v_of(4);
    EXPECT_EQ(name_of(value_of(back.d.file.get(), v.get(), "Type").get()), "Sig");
    EXPECT_EQ(name_of(value_of(back.d.file.get(), v.get(), "Filter").get()), "Other");
    EXPECT_EQ(name_of(value_of(back.d.file.get(), v.get(), "SubFilter").get()), "quenz.test.md5");
    EXPECT_EQ(text_of(back.d.file.get(), value_of(back.d.file.get(), v.get(), "M").get()),
              "D:20240102030405Z");
    // Reference appears only when the field has a Lock, as the next test shows.
    EXPECT_FALSE(value_of(back.d.file.get(), v.get(), "Reference"));
    object_ptr four = back.field(4), five = back.field(5), six = back.field(6);
    EXPECT_EQ(integer_of(value_of(back.d.file.get(), four.get(), "Ff").get()), 1);
    // The new flag is added to the old ones: 4 | 0x80 = 132. Assigning it instead would lose the 4
    // the field came with.
    EXPECT_EQ(integer_of(value_of(back.d.file.get(), four.get(), "F").get()), 4 | 0x80);
    // B shares the signature dictionary; its F was not an integer.
    EXPECT_EQ(flat(value_of(back.d.file.get(), five.get(), "V").get()),
              flat(value_of(back.d.file.get(), four.get(), "V").get()));
    EXPECT_EQ(integer_of(value_of(back.d.file.get(), five.get(), "Ff").get()), 1);
    // The unusable F counts as 0, which leaves 0x80 alone.
    EXPECT_EQ(integer_of(value_of(back.d.file.get(), five.get(), "F").get()), 0x80);
    EXPECT_FALSE(value_of(back.d.file.get(), six.get(), "V"));

    // Signed again, the field gets a new dictionary; a Filter given as a
    // string is not a name and gives way to ours.
    object_ptr string_filter(QuenzPdfNewUTF8LiteralString(file, nullptr, "Other"));
    ASSERT_EQ(QuenzPdfSignatureFieldAddValue(file, s.field.get(), "Filter", string_filter.get()), 0);
    // A signer of its own, so the ranges recorded by the first signing are not overwritten.
    md5_signer second;
    ASSERT_EQ(sign(file, s.field.get(), second), 0);
    signed_back again{parse_document(s.m.output())};
    object_ptr v2 = again.v_of(4);
    // Different references prove that the second signing made a new dictionary and did not rewrite
    // the first, whose bytes the earlier ranges refer to.
    EXPECT_NE(flat(value_of(again.d.file.get(), again.field(4).get(), "V").get()),
              flat(value_of(back.d.file.get(), four.get(), "V").get()));
    EXPECT_EQ(name_of(value_of(again.d.file.get(), v2.get(), "Filter").get()), "QUENZ.Kestrix");
    md5_verifier verifier;
    QuenzPdfAcroForm_st* form = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(again.d.file.get(), &form), 0);
    acroform_ptr form_held(form);
    // Only the first two fields are verified, since the third never received a signature.
    for (uint32_t i = 0; i < 2; ++i) {
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(again.d.file.get(), form, i, &f), 0);
        field_ptr held(f);
        verified result = verify_field(again.d.file.get(), f);
        EXPECT_EQ(result.rc, 0) << i << ": " << result.text;
    }
}

// The lock's Action and Fields are carried into the parameters of the reference, and its strings
// keep their form: <4243> stays hexadecimal. In a document without encryption the names stand
// directly in the dictionary. Data refers to object 1, the catalog.
TEST(Sign, LockGivesAFieldMdpReference) {
    signing s = open_signing(sign_document("/T (S) /Lock << /Action /Include /Fields [(S) <4243>] >>"));
    md5_signer signer;
    ASSERT_EQ(sign(s.m.file(), s.field.get(), signer), 0);
    signed_back back{parse_document(s.m.output())};
    object_ptr v = back.v_of(4);
    EXPECT_EQ(flat(value_of(back.d.file.get(), v.get(), "Reference").get()),
              "[<< /TransformMethod /FieldMDP /Data 1 0 R /TransformParams << /Fields [(S) <4243>] /Action "
              "/Include "
              "/Type /TransformParams /V /1.2 >> /Type /SigRef >> ]");
}

// Each block prepares one reason for refusal, with its own error code, and the first also shows
// the route on which the same field is accepted.
TEST(Sign, FieldsThatCannotBeSigned) {
    // A listed field without T; the same field through its page (no form)
    // is signed without looking at T.
    {
        // An empty field text leaves object 4 without T. The form lists the field, but the signing
        // ends with QUENZ_PDF_E_NOT_FOUND.
        signing s = open_signing(sign_document(""));
        md5_signer signer;
        EXPECT_EQ(sign(s.m.file(), s.field.get(), signer), QUENZ_PDF_E_NOT_FOUND);
        signing t = open_signing(sign_document(""));
        page_ptr page = page_at(t.m.file(), 0);
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfPageGetSignatureField(t.m.file(), page.get(), 0, &f), 0);
        field_ptr held(f);
        EXPECT_EQ(sign(t.m.file(), f, signer), 0);
    }
    // A direct field dictionary in the page's Annots.
    {
        pdf_builder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        // The field stands directly inside Annots and has no object number, so an update could not
        // replace it by itself.
        b.object(3, "<< /Type /Page /Parent 2 0 R /Annots [<< /FT /Sig /Rect [0 0 1 1] >>] >>");
        memory_document m = open_document(b.finish(b.classic("/Root 1 0 R")));
        page_ptr page = page_at(m.file(), 0);
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfPageGetSignatureField(m.file(), page.get(), 0, &f), 0);
        field_ptr held(f);
        md5_signer signer;
        EXPECT_EQ(sign(m.file(), f, signer), QUENZ_PDF_E_FIELD_NOT_INDIRECT);
    }
    // No output stream.
    {
        // parse_document gives a document for reading, with no output set. The signing stops
        // before the callback, so no signature is produced that would have nowhere to go.
        parsed_document d = parse_document(sign_document());
        QuenzPdfAcroForm_st* form = nullptr;
        ASSERT_EQ(QuenzPdfFileGetAcroForm(d.file.get(), &form), 0);
        acroform_ptr form_held(form);
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form, 0, &f), 0);
        field_ptr held(f);
        md5_signer signer;
        EXPECT_EQ(sign(d.file.get(), f, signer), QUENZ_PDF_E_NOTHING_TO_SAVE);
        EXPECT_EQ(signer.calls, 0);
    }
}

// An appearance set before signing must reach the file by the route the field already uses:
// through the existing AP object if AP is a reference, otherwise as a dictionary inside the field.
TEST(Sign, AppearancesReachTheFieldAndAnIndirectApIsWritten) {
    // Field 4 with an indirect AP 5 that holds D already; the image 6.
    std::string text =
        sign_document("/T (S) /AP 5 0 R", {"<< /D 6 0 R >>",
                                           "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                           "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 3 >>\n"
                                           "stream\nabc\nendstream"});
    signing s = open_signing(text);
    object_ptr image = object_number(s.m.file(), 6);
    ASSERT_EQ(QuenzPdfSignatureFieldSetBitmapObjectAP(s.m.file(), s.field.get(), QUENZ_PDF_AP_NORMAL, nullptr,
                                                      image.get(), nullptr),
              0);
    md5_signer signer;
    ASSERT_EQ(sign(s.m.file(), s.field.get(), signer), 0);
    signed_back back{parse_document(s.m.output())};
    object_ptr ap = back.field(5);
    // N was added to object 5 next to the D it had. Both must be there, because a rewritten object
    // replaces the old one completely.
    EXPECT_NE(flat(ap.get()).find("/N "), std::string::npos) << flat(ap.get());
    EXPECT_NE(flat(ap.get()).find("/D 6 0 R"), std::string::npos) << flat(ap.get());
    // The field still refers to object 5, so the change was made in that object and not in a copy
    // placed in the field.
    EXPECT_EQ(flat(value_of(back.d.file.get(), back.field(4).get(), "AP").get()), "5 0 R");

    // Without AP the field gets a direct one.
    signing t = open_signing(sign_document());
    // This image is a new stream that was not part of the parsed document, unlike object 6 above.
    object_ptr image2(QuenzPdfNewStream(
        t.m.file(), parse("<< /Type /XObject /Subtype /Image >>").object.get(), memory_stream("x").get()));
    ASSERT_EQ(QuenzPdfSignatureFieldSetBitmapObjectAP(t.m.file(), t.field.get(), QUENZ_PDF_AP_DOWN, nullptr,
                                                      image2.get(), nullptr),
              0);
    ASSERT_EQ(sign(t.m.file(), t.field.get(), signer), 0);
    signed_back back2{parse_document(t.m.output())};
    std::string field_ap = flat(value_of(back2.d.file.get(), back2.field(4).get(), "AP").get());
    // The text starts with a dictionary and not with an object number, which shows that the new AP
    // is direct. The slice is 6 characters, the length of "<< /D ".
    EXPECT_EQ(field_ap.substr(0, 6), "<< /D ") << field_ap;
}

// The patch must reach the dictionary in memory as well as the file. Otherwise a later update that
// writes the dictionary again would bring back the provisional ranges and an empty Contents.
TEST(Sign, APatchedByteRangeIsWrittenAgainByteForByte) {
    signing s = open_signing(sign_document());
    md5_signer signer;
    ASSERT_EQ(sign(s.m.file(), s.field.get(), signer), 0);
    std::string first = s.m.output();
    std::string room = byte_range_room(first);
    // The signature dictionary written again in a later update.
    object_ptr field_dict(QuenzPdfSignatureFieldGetObject(s.field.get()));
    object_ptr v = value_of(s.m.file(), field_dict.get(), "V");
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(s.m.file(), v.get()), 0);
    int rc = 0;
    std::string second = s.m.save(&rc);
    ASSERT_EQ(rc, 0);
    // byte_range_room takes the last match, so this reads the copy in the second update, padding
    // included.
    EXPECT_EQ(byte_range_room(second), room);
    EXPECT_EQ(second.substr(0, first.size()), first);
    // The value in memory holds the signature too.
    std::string digest = md5_signer::digest_of_ranges(memory_stream(first).get(), signer.ranges);
    // Drops the "<" in front of the hex text and takes the 32 digits of the 16-byte digest. The
    // search starts after the first output, so the original signature cannot satisfy it.
    EXPECT_NE(second.find(hex(digest).substr(1, 32), first.size()), std::string::npos);
}

// A callback that reads the signed ranges in pieces of a given size, in
// either order, or not at all; its signature is the MD5 of what it read.
struct piece_signer {
    uint32_t piece = 1000;
    bool second_range_first = false;
    bool reads = true;
    int result = 0;
    std::string read_failure;

    static int callback(void* user, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, const char*,
                        QuenzPdfInputStream_st* in, const uint64_t* range, uint32_t, uint8_t* signature,
                        uint32_t* length, uint32_t) {
        auto* self = static_cast<piece_signer*>(user);
        QuenzPdfMD5_st* md5 = QuenzPdfNewMD5();
        std::vector<uint8_t> block(self->piece);
        for (int k = 0; self->reads && k < 2; ++k) {
            // range holds pairs of start and length, so part 0 is range[0] and range[1], part 1 is
            // range[2] and range[3]. With second_range_first, k = 0 picks part 1.
            const int part = self->second_range_first ? 1 - k : k;
            QuenzPdfInputStreamSeek(in, range[2 * part]);
            for (uint64_t left = range[2 * part + 1]; left;) {
                // The last piece is cut to what is left: a range of 2500 bytes in pieces of 1000
                // is read as 1000, 1000 and 500.
                const uint32_t n = left < self->piece ? static_cast<uint32_t>(left) : self->piece;
                const int rc = QuenzPdfInputStreamReadN(in, block.data(), n);
                if (rc < 0) {
                    self->read_failure = std::to_string(rc);
                    // Ends this range only. The other range is still tried, and the digest is
                    // finished from whatever was read.
                    left = 0;
                    continue;
                }
                QuenzPdfMD5Update(md5, block.data(), n);
                left -= n;
            }
        }
        // The signature is filled in even if nothing was read, so the library receives a valid
        // length of 16 in every case and the outcome depends on result alone.
        QuenzPdfMD5Finish(md5, signature);
        QuenzPdfFreeMD5(md5);
        *length = 16;
        return self->result;
    }
};

// At a first save the document's bytes reach an output that can be written
// past its end only through the callback's reads: the update goes first,
// each byte the callback reads in order is written once, and the output is
// never read below the update. Whatever the callback reads (in blocks,
// in small pieces, out of order, nothing) or answers, the output is the
// one an output that copies first gets.
TEST(Sign, TheDocumentIsCopiedAsTheCallbackReadsIt) {
    predictable_random random;
    const std::string original = sign_document("/T (S)", {}, 600000);
    struct row {
        const char* what;
        piece_signer signer;
    };
    const row rows[] = {
        {"blocks", {1u << 16, false, true, 0, ""}},        {"small pieces", {1000, false, true, 0, ""}},
        {"second range first", {4096, true, true, 0, ""}}, {"reading nothing", {4096, false, false, 0, ""}},
        {"failing callback", {1000, false, true, -5, ""}},
    };
    // Each row is signed twice, once into an ordinary output and once into one marked sparse. The
    // first result is the reference for the second.
    for (const row& r : rows) {
        std::string outputs[2];
        for (int sparse = 0; sparse < 2; ++sparse) {
            signing s = open_signing(original);
            recording_output sink;
            sink.sparse = sparse == 1;
            output_stream_ptr out = sink.stream();
            QuenzPdfFileSetOutputStream(s.m.file(), out.get());
            // A copy, because the callback records into the signer and the rows are shared by both
            // passes.
            piece_signer signer = r.signer;
            uint64_t offset = 0;
            EXPECT_EQ(QuenzPdfSignatureFieldSign(s.m.file(), s.field.get(), &signer, &piece_signer::callback,
                                                 "quenz.test.md5", 8192, &offset),
                      r.signer.result)
                << r.what;
            EXPECT_EQ(signer.read_failure, "") << r.what;
            outputs[sparse] = sink.data;
            if (!sink.sparse) continue;
            uint64_t head_written = 0;
            for (auto& [at, bytes] : sink.writes)
                if (at < original.size()) head_written += bytes.size();
            // The sum must be exactly the document's length. A byte written twice would push it
            // over, and so would a write that began in the document and ran on into the update.
            EXPECT_EQ(head_written, original.size()) << r.what;
            for (auto& [at, count] : sink.reads) EXPECT_GE(at, original.size()) << r.what << ", " << count;
            // The very first write goes to the end of the document, so the update is in place
            // before any of the copied bytes.
            EXPECT_EQ(sink.writes.front().first, original.size()) << r.what;
        }
        EXPECT_EQ(outputs[0].substr(0, original.size()), original) << r.what;
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of more than
        // 600000 bytes.
        EXPECT_TRUE(outputs[1] == outputs[0]) << r.what;
    }
}

// A caller's sink over a file of its own, which it may name to the library;
// every write and read through its callbacks is logged with its offset.
struct file_sink {
    int fd = -1;
    std::vector<std::pair<uint64_t, uint32_t>> writes, reads;

    static off_t at(int fd) { return ::lseek(fd, 0, SEEK_CUR); }
    static int open(void* c) { return ::ftruncate(static_cast<file_sink*>(c)->fd, 0) == 0 ? 0 : -1; }
    static int write(void* c, const uint8_t* bytes, uint32_t count) {
        auto* f = static_cast<file_sink*>(c);
        f->writes.emplace_back(at(f->fd), count);
        // A short write counts as a failure. It is not continued, so the library never takes a
        // partly written block for a complete one.
        return ::write(f->fd, bytes, count) == static_cast<ssize_t>(count) ? 0 : -1;
    }
    // Leaves the descriptor open. The test opened it and closes it itself.
    static int close(void*) { return 0; }
    static int read(void* c, uint8_t* buffer, uint32_t count, uint32_t* got) {
        auto* f = static_cast<file_sink*>(c);
        f->reads.emplace_back(at(f->fd), count);
        const ssize_t n = ::read(f->fd, buffer, count);
        *got = n > 0 ? static_cast<uint32_t>(n) : 0;
        return n < 0 ? -1 : 0;
    }
    static int seek(void* c, uint64_t offset) {
        return ::lseek(static_cast<file_sink*>(c)->fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
    }
    static int length(void* c, uint64_t* n) {
        struct stat st;
        if (::fstat(static_cast<file_sink*>(c)->fd, &st) != 0) return -1;
        *n = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    static int tell(void* c, uint64_t* n) {
        *n = static_cast<uint64_t>(at(static_cast<file_sink*>(c)->fd));
        return 0;
    }
};

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A signer that first does something to the files (at the moment the
// signed bytes are ready to be read), then signs as md5_signer does.
struct meddling_signer {
    std::function<void()> meddle;
    md5_signer inner;
    static int callback(void* user, QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                        const char* sub_filter, QuenzPdfInputStream_st* in, const uint64_t* range,
                        uint32_t count, uint8_t* signature, uint32_t* length, uint32_t capacity) {
        auto* self = static_cast<meddling_signer*>(user);
        if (self->meddle) self->meddle();
        return md5_signer::callback(&self->inner, file, field, sub_filter, in, range, count, signature,
                                    length, capacity);
    }
};

// An output whose file the caller names gets the document's bytes from the
// kernel, never through its write callback, and the callback signs them as
// they are read back from that file: the input may change or shrink once
// they are copied and the seal still holds. Where the library knows no
// file on either side, the bytes are copied as the callback reads them,
// from the input. An input shortened before the copy fails either way.
TEST(Sign, TheKernelCopiesIntoANamedFileAndTheSignerReadsItBack) {
    const std::string original = sign_document("/T (S)", {}, 300000);
    quenz::test::temp_dir dir("sign-kernel-copy");
    struct row {
        const char* what;
        bool name_file;
        bool file_input;
        enum { nothing, scribble, shorten_now, shorten_before } meddling;
        int rc;
    };
    // The input is cut to 1000 of its 300000 bytes in three rows. After a kernel copy that does no
    // harm. Before the copy, or while the bytes are still being copied by the callback's reads,
    // the missing bytes make the signing fail with QUENZ_PDF_E_COPY_SHORT.
    const row rows[] = {
        {"named file", true, true, row::nothing, 0},
        {"input changed after the copy", true, true, row::scribble, 0},
        {"input shortened after the copy", true, true, row::shorten_now, 0},
        {"input shortened before the copy", true, true, row::shorten_before, QUENZ_PDF_E_COPY_SHORT},
        {"file not named", false, true, row::nothing, 0},
        {"not named, input shortened while read", false, true, row::shorten_now, QUENZ_PDF_E_COPY_SHORT},
        {"input in memory", true, false, row::nothing, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The input is written anew for each row, which undoes what the previous row did to it.
        // The stream that writes it is a temporary, so the file is closed and complete before it
        // is parsed.
        const std::string in_path = dir / "in.pdf", out_path = dir / "out.pdf";
        { std::ofstream(in_path, std::ios::binary) << original; }
        file_ptr doc(QuenzPdfNewPdfFile());
        input_stream_ptr input(r.file_input
                                   ? QuenzPdfNewFileInputStream(in_path.c_str())
                                   : QuenzPdfNewMemoryInputStream(original.data(), 0, original.size(), 1));
        ASSERT_EQ(QuenzPdfFileParse(doc.get(), input.get()), 0);
        file_sink sink;
        sink.fd = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(sink.fd, 0);
        output_stream_ptr out(QuenzPdfNewOutputStream(
            &sink, &file_sink::open, &file_sink::write, &file_sink::close, nullptr, &file_sink::read,
            &file_sink::seek, &file_sink::length, &file_sink::tell));
        if (r.name_file) {
            ASSERT_EQ(QuenzPdfOutputStreamSetFileDescriptor(out.get(), sink.fd), 0);
        }
        QuenzPdfFileSetOutputStream(doc.get(), out.get());
        field_ptr field = signature_field_at(doc.get());
        meddling_signer signer;
        if (r.meddling == row::scribble) {
            signer.meddle = [&] {
                // Opened for reading and writing, the file keeps its length and its other bytes;
                // only the nine at offset 1000 change.
                std::fstream f(in_path, std::ios::binary | std::ios::in | std::ios::out);
                f.seekp(1000);
                f << "scribbled";
            };
        } else if (r.meddling == row::shorten_now) {
            signer.meddle = [&] { ASSERT_EQ(::truncate(in_path.c_str(), 1000), 0); };
        } else if (r.meddling == row::shorten_before) {
            // Done after parsing, so the document opens normally and the loss shows only when its
            // bytes are to be copied.
            ASSERT_EQ(::truncate(in_path.c_str(), 1000), 0);
        }
        uint64_t offset = 0;
        const int rc = QuenzPdfSignatureFieldSign(doc.get(), field.get(), &signer, &meddling_signer::callback,
                                                  "quenz.test.md5", 4096, &offset);
        // The stream goes first, as its callbacks work on the descriptor that is closed next.
        out.reset();
        ::close(sink.fd);
        EXPECT_EQ(rc, r.rc);
        if (rc != 0) continue;

        // Both sides are needed: a descriptor named for the output and an input that is a file.
        const bool by_kernel = r.name_file && r.file_input;
        uint64_t written_below = 0, read_below = 0;
        for (auto& [at, n] : sink.writes)
            if (at < original.size()) written_below += n;
        for (auto& [at, n] : sink.reads)
            if (at < original.size()) read_below += n;
        // With the kernel copying, no write below the original length may be logged. Otherwise the
        // library's own writes must add up to the whole document.
        EXPECT_EQ(written_below, by_kernel ? 0u : original.size());
        if (by_kernel) {
            // At least 300000 - 4096 = 295904 bytes must be read back from the output, so the
            // digest covers what is really in that file. Without the kernel copy the output is
            // never read there, because the signer's bytes come from the input.
            EXPECT_GE(read_below, original.size() - 4096) << "the signer read the output back";
        } else {
            EXPECT_EQ(read_below, 0u);
        }
        const std::string sealed = file_text(out_path);
        EXPECT_EQ(sealed.substr(0, original.size()), original);
        md5_verifier verifier;
        signing back = open_signing(sealed);
        const verified v = verify_field(back.m.file(), back.field.get());
        EXPECT_EQ(v.rc, 0) << v.text;
    }
}

// A write of the copy that fails (a full disk) fails the signing with its
// code, though the callback answered 0 after its read failed.
TEST(Sign, AFailedCopyIsTheAnswer) {
    const std::string original = sign_document("/T (S)", {}, 300000);
    signing s = open_signing(original);
    recording_output sink;
    sink.sparse = true;
    // Writes below the document's length are the copy, so the update itself still goes out. One
    // write of the copy succeeds before the failure.
    sink.fail_below = original.size();
    sink.writes_before_failure = 1;
    output_stream_ptr out = sink.stream();
    QuenzPdfFileSetOutputStream(s.m.file(), out.get());
    piece_signer signer;
    uint64_t offset = 0;
    EXPECT_EQ(QuenzPdfSignatureFieldSign(s.m.file(), s.field.get(), &signer, &piece_signer::callback,
                                         "quenz.test.md5", 8192, &offset),
              recording_output::k_write_failure);
    // The read answered the same code as the failed write, so the callback could have known the
    // cause.
    EXPECT_EQ(signer.read_failure, std::to_string(recording_output::k_write_failure));
}

// Strings are encrypted by the number of the object that holds them. A value added to two fields
// therefore needs a separately encrypted copy in each signature dictionary, while the caller's own
// object must stay as it was.
TEST(Sign, EncryptedDocumentsEncryptACopyOfEachValue) {
    // Declared first, so it is destroyed after the documents below.
    xor_handler handler(true, false, true);
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.object(4, "<< /FT /Sig /T " + hex(xored("A", 4)) + " /P 3 0 R /Rect [0 0 1 1] >>");
    // The name is encrypted for object 4 and the next one for object 5, as it would be in a real
    // encrypted file.
    b.object(5, "<< /FT /Sig /T " + hex(xored("B", 5)) + " /P 3 0 R /Rect [0 0 1 1] >>");
    b.object(6, "<< /Filter /Standard /QuenzXor true /V 2 /R 3 /P -1 /O <00> /U <00> >>");
    memory_document m = open_document(b.finish(b.classic("/Root 1 0 R /Encrypt 6 0 R /ID [<AA> <BB>]")));
    QuenzPdfFile_st* file = m.file();
    const auto* u = reinterpret_cast<const uint8_t*>("u");
    // The password is verified before any signing, and again on the reparsed output, which is a
    // separate document with its own state.
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(file, u, 1), 0);
    QuenzPdfAcroForm_st* form = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(file, &form), 0);
    acroform_ptr form_held(form);
    QuenzPdfSignatureField_st *a = nullptr, *c = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, form, 0, &a), 0);
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, form, 1, &c), 0);
    field_ptr a_held(a), c_held(c);
    // One time string shared by both fields.
    object_ptr when(QuenzPdfNewUTF8LiteralString(file, nullptr, "D:20240102030405Z"));
    ASSERT_EQ(QuenzPdfSignatureFieldAddValue(file, a, "M", when.get()), 0);
    ASSERT_EQ(QuenzPdfSignatureFieldAddValue(file, c, "M", when.get()), 0);
    md5_signer signer;
    ASSERT_EQ(sign(file, a, signer), 0);
    // The caller's string is still plain after the first signing. Encrypted in place, it would go
    // into the second signature encrypted twice.
    EXPECT_EQ(written(when.get()), "(D:20240102030405Z)");
    EXPECT_EQ(text_of(file, when.get()), "D:20240102030405Z");
    md5_signer second;
    ASSERT_EQ(sign(file, c, second), 0);

    parsed_document back = parse_document(m.output());
    ASSERT_EQ(back.rc, 0);
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(back.file.get(), u, 1), 0);
    md5_verifier verifier;
    QuenzPdfAcroForm_st* read = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(back.file.get(), &read), 0);
    acroform_ptr read_held(read);
    for (uint32_t i = 0; i < 2; ++i) {
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(back.file.get(), read, i, &f), 0);
        field_ptr held(f);
        object_ptr dict(QuenzPdfSignatureFieldGetObject(f));
        object_ptr v = value_of(back.file.get(), dict.get(), "V");
        EXPECT_EQ(text_of(back.file.get(), value_of(back.file.get(), v.get(), "M").get()),
                  "D:20240102030405Z")
            << i;
        // The Contents are written in clear whatever the encryption.
        verified result = verify_field(back.file.get(), f);
        EXPECT_EQ(result.rc, 0) << i << ": " << result.text;
    }
    // Each M is encrypted for its own signature dictionary (7, then 8).
    std::string out = m.output();
    // The document ends at object 6, so the two signature dictionaries become 7 and 8. The same
    // time must appear under both numbers.
    EXPECT_NE(out.find("/M " + hex(xored("D:20240102030405Z", 7))), std::string::npos);
    EXPECT_NE(out.find("/M " + hex(xored("D:20240102030405Z", 8))), std::string::npos);
}

// The names in the Lock are encrypted for object 4, which holds it. Copied as they are into the
// signature dictionary they would be decoded with the wrong number, so they are encrypted again
// for a new array object.
TEST(Sign, AnEncryptedLockGetsItsFieldNamesInAnArrayOfTheirOwn) {
    xor_handler handler(true, false, true);
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    // The 7 in Fields is not a string. It shows that other elements are carried over unchanged
    // while the names are encrypted again.
    b.object(4, "<< /FT /Sig /T " + hex(xored("A", 4)) +
                    " /P 3 0 R /Rect [0 0 1 1] /Lock << /Action /Include /Fields [" + hex(xored("A", 4)) +
                    " 7] >> >>");
    b.object(5, "<< /Filter /Standard /QuenzXor true /V 2 /R 3 /P -1 /O <00> /U <00> >>");
    signing s = open_signing(b.finish(b.classic("/Root 1 0 R /Encrypt 5 0 R /ID [<AA> <BB>]")));
    const auto* u = reinterpret_cast<const uint8_t*>("u");
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(s.m.file(), u, 1), 0);
    md5_signer signer;
    ASSERT_EQ(sign(s.m.file(), s.field.get(), signer), 0);
    // V is 6, the names' array 7 (an update object of its own).
    parsed_document back = parse_document(s.m.output());
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(back.file.get(), u, 1), 0);
    object_ptr names = object_number(back.file.get(), 7);
    object_ptr first;
    {
        QuenzPdfObject_st* e = nullptr;
        ASSERT_EQ(QuenzPdfObjectGetArrayElement(back.file.get(), names.get(), 0, &e), 0);
        first.reset(e);
    }
    EXPECT_EQ(text_of(back.file.get(), first.get()), "A");
    // The name is now encrypted for 7, the array's own number, and the integer follows after the
    // same five blanks that separate the ByteRange numbers.
    EXPECT_NE(s.m.output().find("7 0 obj\n[" + hex(xored("A", 7)) + "     7]"), std::string::npos);
    object_ptr v = object_number(back.file.get(), 6);
    // The parameters refer to the array instead of containing it, unlike in the test of the
    // unencrypted lock.
    EXPECT_NE(flat(value_of(back.file.get(), v.get(), "Reference").get()).find("/Fields 7 0 R"),
              std::string::npos);
}

}  // namespace
}  // namespace quenz::pdf::test
