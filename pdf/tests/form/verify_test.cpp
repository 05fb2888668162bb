// Verifying a field: the error table with its exact texts, the framing
// checks (white space before the "<", the closing ">", ranges beyond the
// file or overflowing, a Contents that is not the framed value), handler
// dispatch, and the argument checks.
#include <algorithm>

#include "form/form_support.h"

namespace quenz::pdf::test {
namespace {

constexpr size_t k_range_width = 64;

std::string upper_hex(const std::string& bytes_in) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes_in) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Catalog 1 (AcroForm Fields [4 0 R]), pages 2 and 3, the field 4 (T "S",
// V 5 0 R), the signature dictionary 5 = << v_body >>, `more` from 6 on.
// In v_body "@BR@" becomes a ByteRange framing the value of the first
// "/Contents" of object 5 (from its "<" to the next ">"), or the text that
// `range_text` makes of b1, b2, b3; "@SIG@" becomes the MD5 of the ranges
// in 32 hexadecimal digits.
template <class F>
std::string framed_document(const std::string& v_body, const std::vector<std::string>& more, F range_text) {
    std::string body = v_body;
    size_t at = body.find("@BR@");
    if (at != std::string::npos) body.replace(at, 4, std::string(k_range_width, ' '));
    bool with_signature = body.find("@SIG@") != std::string::npos;
    if (with_signature) body.replace(body.find("@SIG@"), 5, std::string(32, '0'));
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>");
    b.object(4, "<< /FT /Sig /T (S) /P 3 0 R /V 5 0 R >>");
    uint64_t five = b.object(5, "<< " + body + " >>");
    for (size_t i = 0; i < more.size(); ++i) b.object(6 + i, more[i]);
    std::string text = b.finish(b.classic("/Root 1 0 R"));
    size_t contents = text.find("/Contents", five);
    uint64_t b1 = text.find('<', contents);
    uint64_t b2 = text.find('>', b1) + 1;
    uint64_t b3 = text.size() - b2;
    if (at != std::string::npos) {
        std::string range = range_text(b1, b2, b3);
        range.resize(k_range_width, ' ');
        text.replace(text.find(std::string(k_range_width, ' '), five), k_range_width, range);
    }
    if (with_signature) {
        const uint64_t r[4] = {0, b1, b2, b3};
        text.replace(b1 + 1, 32, upper_hex(md5_signer::digest_of_ranges(memory_stream(text).get(), r)));
    }
    return text;
}

std::string framed_document(const std::string& v_body, const std::vector<std::string>& more = {}) {
    return framed_document(v_body, more, [](uint64_t b1, uint64_t b2, uint64_t b3) {
        return "[0 " + std::to_string(b1) + " " + std::to_string(b2) + " " + std::to_string(b3) + "]";
    });
}

verified verify_document(const std::string& text, int flip_at = -1) {
    std::string t = text;
    if (flip_at >= 0) t[static_cast<size_t>(flip_at)] ^= 0x01;
    parsed_document d = parse_document(t);
    EXPECT_EQ(d.rc, 0);
    field_ptr field = signature_field_at(d.file.get());
    return verify_field(d.file.get(), field.get());
}

const std::string k_head = "/Type /Sig /Filter /X /SubFilter /quenz.test.md5 ";

TEST(Verify, TheErrorTable) {
    md5_verifier verifier;
    auto numbers = [](std::string text) {
        return [text](uint64_t b1, uint64_t b2, uint64_t b3) {
            std::string t = text;
            for (auto [token, value] : {std::pair<const char*, uint64_t>{"B1", b1}, {"B2", b2}, {"B3", b3}}) {
                size_t at = t.find(token);
                if (at != std::string::npos) t.replace(at, 2, std::to_string(value));
            }
            return t;
        };
    };
    const std::string good = k_head + "/Contents <@SIG@> /ByteRange @BR@";
    struct row {
        const char* what;
        std::string text;
        int rc;
        const char* error;
    };
    const row rows[] = {
        {"valid", framed_document(good), 0, ""},
        {"carriage return and line feed before <",
         framed_document(k_head + "/Contents\r\n<@SIG@> /ByteRange @BR@"), 0, ""},
        // The gap holds the digits and nothing else, two per byte.
        {"white space inside the value", framed_document(k_head + "/Contents <@SIG@ > /ByteRange @BR@"),
         QUENZ_PDF_E_BYTERANGE_MISMATCH,
         "the gap of ByteRange holds other bytes than pairs of hexadecimal digits"},
        {"an odd digit", framed_document(k_head + "/Contents <@SIG@0> /ByteRange @BR@"),
         QUENZ_PDF_E_BYTERANGE_MISMATCH,
         "the gap of ByteRange holds other bytes than pairs of hexadecimal digits"},
        {"Contents empty", framed_document(k_head + "/Contents <> /ByteRange @BR@"), QUENZ_PDF_E_BAD_CONTENTS,
         "the signature value is empty"},
        {"Contents null",
         framed_document(k_head + "/Reason (/Contents <@SIG@>) /Contents null /ByteRange @BR@"),
         QUENZ_PDF_E_BAD_CONTENTS, "get signature value fail"},
        {"ByteRange null", framed_document(k_head + "/Contents <@SIG@> /ByteRange null"),
         QUENZ_PDF_E_BAD_BYTERANGE, "get signature ByteRange fail"},
        {"ByteRange all zero", framed_document(good, {}, numbers("[0 0 0 0]")),
         QUENZ_PDF_E_BYTERANGE_MISMATCH, "check ByteRange fail"},
        {"form feed before <", framed_document(k_head + "/Contents\f<@SIG@> /ByteRange @BR@"),
         QUENZ_PDF_E_BYTERANGE_MISMATCH, "check ByteRange fail"},
        {"no SubFilter", framed_document("/Type /Sig /Contents <@SIG@> /ByteRange @BR@"),
         QUENZ_PDF_E_NO_SUBFILTER, "get signature SubFilter fail"},
        {"SubFilter a string", framed_document("/SubFilter (x) /Contents <@SIG@> /ByteRange @BR@"),
         QUENZ_PDF_E_NO_SUBFILTER, "get signature SubFilter fail"},
        {"no ByteRange", framed_document(k_head + "/Contents <@SIG@>"), QUENZ_PDF_E_BAD_BYTERANGE,
         "get signature ByteRange fail"},
        {"three numbers", framed_document(good, {}, numbers("[0 B1 B2]")), QUENZ_PDF_E_BAD_BYTERANGE,
         "get signature ByteRange fail"},
        {"empty", framed_document(good, {}, numbers("[]")), QUENZ_PDF_E_BAD_BYTERANGE,
         "get signature ByteRange fail"},
        {"negative", framed_document(good, {}, numbers("[0 -1 B2 B3]")), QUENZ_PDF_E_BAD_BYTERANGE,
         "get signature ByteRange fail"},
        {"a real", framed_document(good, {}, numbers("[0 B1 B2 1.5]")), QUENZ_PDF_E_BAD_BYTERANGE,
         "get signature ByteRange fail"},
        {"a string", framed_document(good, {}, numbers("[0 B1 (B2) B3]")), QUENZ_PDF_E_BAD_BYTERANGE,
         "get signature ByteRange fail"},
        {"six numbers", framed_document(good, {}, numbers("[0 B1 B2 B3 0 0]")),
         QUENZ_PDF_E_BYTERANGE_MISMATCH, "bad ByteRange"},
        {"b0 = 5", framed_document(good, {}, numbers("[5 B1 B2 B3]")), QUENZ_PDF_E_BYTERANGE_MISMATCH,
         "bad ByteRange"},
        {"b1 below 20", framed_document(good, {}, numbers("[0 19 B2 B3]")), QUENZ_PDF_E_BYTERANGE_MISMATCH,
         "check ByteRange fail"},
        {"b1 one byte off",
         framed_document(good, {},
                         [](uint64_t b1, uint64_t b2, uint64_t b3) {
                             return "[0 " + std::to_string(b1 + 1) + " " + std::to_string(b2) + " " +
                                    std::to_string(b3) + "]";
                         }),
         QUENZ_PDF_E_BYTERANGE_MISMATCH, "check ByteRange fail"},
        {"b2 one byte off",
         framed_document(good, {},
                         [](uint64_t b1, uint64_t b2, uint64_t b3) {
                             return "[0 " + std::to_string(b1) + " " + std::to_string(b2 - 1) + " " +
                                    std::to_string(b3 + 1) + "]";
                         }),
         QUENZ_PDF_E_BYTERANGE_MISMATCH, "check ByteRange fail"},
        {"b2 below b1", framed_document(good, {}, numbers("[0 B1 30 B3]")), QUENZ_PDF_E_BYTERANGE_MISMATCH,
         "check ByteRange fail"},
        {"beyond the file",
         framed_document(good, {},
                         [](uint64_t b1, uint64_t b2, uint64_t b3) {
                             return "[0 " + std::to_string(b1) + " " + std::to_string(b2) + " " +
                                    std::to_string(b3 + 1) + "]";
                         }),
         QUENZ_PDF_E_BYTERANGE_MISMATCH, "check ByteRange fail"},
        {"b2 + b3 overflows", framed_document(good, {}, numbers("[0 B1 B2 18446744073709551615]")),
         QUENZ_PDF_E_BAD_BYTERANGE, "get signature ByteRange fail"},
        {"b2 + b3 far beyond the file",
         framed_document(good, {}, numbers("[0 B1 9223372036854775807 9223372036854775807]")),
         QUENZ_PDF_E_BYTERANGE_MISMATCH, "check ByteRange fail"},
        // The value at b1 is a decoy in a Reason; the dictionary's Contents
        // is another object: the framed digits are not the value.
        {"Contents moved",
         framed_document(k_head + "/Reason (/Contents <@SIG@>) /Contents 6 0 R /ByteRange @BR@",
                         {"<00112233445566778899AABBCCDDEEFF>"}),
         QUENZ_PDF_E_BYTERANGE_MISMATCH, "check ByteRange fail"},
        {"no Contents", framed_document(k_head + "/Reason (/Contents <@SIG@>) /ByteRange @BR@"),
         QUENZ_PDF_E_BAD_CONTENTS, "get signature value fail"},
        {"Contents a number",
         framed_document(k_head + "/Reason (/Contents <@SIG@>) /Contents 5 /ByteRange @BR@"),
         QUENZ_PDF_E_BAD_CONTENTS, "get signature value fail"},
        {"no handler for the SubFilter",
         framed_document("/Type /Sig /SubFilter /adbe.x509.rsa_sha1 /Contents <@SIG@> /ByteRange @BR@"),
         QUENZ_PDF_E_NO_VERIFY_HANDLER, "no callback function can verify"},
    };
    for (const row& r : rows) {
        verified v = verify_document(r.text);
        EXPECT_EQ(v.rc, r.rc) << r.what;
        EXPECT_EQ(v.text, r.error) << r.what;
        if (r.rc == 0) {
            EXPECT_EQ(v.certificate, "CERT") << r.what;
            EXPECT_EQ(v.time, "T") << r.what;
        }
    }
    // A flipped byte inside a range reaches the handler, which refuses it.
    std::string text = framed_document(good);
    verified v = verify_document(text, 10);
    EXPECT_EQ(v.rc, md5_verifier::k_mismatch);
    EXPECT_EQ(v.text, "digest mismatch");
    EXPECT_EQ(v.certificate, "");
}

TEST(Verify, NoSignatureAndUnreadableDictionaries) {
    md5_verifier verifier;
    struct row {
        const char* what;
        std::string field;
        int rc;
        const char* error;
    };
    const row rows[] = {
        {"no V", "<< /FT /Sig /T (S) >>", QUENZ_PDF_E_NO_SIGNATURE, "no signature for veriry"},
        {"V null", "<< /FT /Sig /T (S) /V null >>", QUENZ_PDF_E_NO_SIGNATURE, "no signature for veriry"},
        {"V a number", "<< /FT /Sig /T (S) /V 7 >>", QUENZ_PDF_E_BAD_SIGNATURE_DICT,
         "get signature dictionary fail"},
    };
    for (const row& r : rows) {
        pdf_builder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R >>");
        b.object(4, r.field);
        verified v = verify_document(b.finish(b.classic("/Root 1 0 R")));
        EXPECT_EQ(v.rc, r.rc) << r.what;
        EXPECT_EQ(v.text, r.error) << r.what;
    }
}

TEST(Verify, ArgumentsAndHandlerOrder) {
    std::string text = framed_document(k_head + "/Contents <@SIG@> /ByteRange @BR@");
    parsed_document d = parse_document(text);
    QuenzPdfFile_st* file = d.file.get();
    QuenzPdfAcroForm_st* form = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(file, &form), 0);
    acroform_ptr form_held(form);
    QuenzPdfSignatureField_st* field = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, form, 0, &field), 0);
    field_ptr held(field);
    uint8_t* cert = nullptr;
    uint32_t cert_length = 0;
    int kind_out = 0;
    char* time = nullptr;
    char* error = nullptr;
    EXPECT_EQ(
        QuenzPdfSignatureFieldVerifySignature(file, field, 0, &cert, &cert_length, &kind_out, &time, nullptr),
        QUENZ_PDF_E_ARGUMENT);
    struct row {
        const char* what;
        int rc;
        const char* text;
    };
    auto call = [&](QuenzPdfFile_st* f, QuenzPdfSignatureField_st* s, uint8_t** c, uint32_t* cl, int* k,
                    char** t) {
        error = reinterpret_cast<char*>(1);
        int rc = QuenzPdfSignatureFieldVerifySignature(f, s, 0, c, cl, k, t, &error);
        std::string e = error ? error : "<null>";
        QuenzPdfFreeMemory(error);
        return std::make_pair(rc, e);
    };
    const std::pair<const char*, std::pair<int, std::string>> rows[] = {
        {"pdfFile is NULL", call(nullptr, field, &cert, &cert_length, &kind_out, &time)},
        {"signatureField is NULL", call(file, nullptr, &cert, &cert_length, &kind_out, &time)},
        {"signCert is NULL", call(file, field, nullptr, &cert_length, &kind_out, &time)},
        {"signCertLength is NULL", call(file, field, &cert, nullptr, &kind_out, &time)},
        {"timeType is NULL", call(file, field, &cert, &cert_length, nullptr, &time)},
        {"time is NULL", call(file, field, &cert, &cert_length, &kind_out, nullptr)},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.second.first, QUENZ_PDF_E_ARGUMENT) << r.first;
        EXPECT_EQ(r.second.second, r.first);
    }
    // A null time pointer wins over a field without signature.
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.object(3, "<< /FT /Sig /T (S) >>");
    parsed_document unsigned_doc = parse_document(b.finish(b.classic("/Root 1 0 R")));
    QuenzPdfAcroForm_st* form2 = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(unsigned_doc.file.get(), &form2), 0);
    acroform_ptr form2_held(form2);
    QuenzPdfSignatureField_st* bare = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(unsigned_doc.file.get(), form2, 0, &bare), 0);
    field_ptr bare_held(bare);
    auto r = call(unsigned_doc.file.get(), bare, &cert, &cert_length, &kind_out, nullptr);
    EXPECT_EQ(r, std::make_pair(QUENZ_PDF_E_ARGUMENT, std::string("time is NULL")));

    // The first handler that supports the SubFilter is the one called: one
    // in front that declines, one behind that would refuse everything.
    auto refuse = [](void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*,
                     QuenzPdfInputStream_st*, const uint64_t*, uint32_t, const uint8_t*, uint32_t, uint8_t**,
                     uint32_t*, int*, char**, char** e) {
        *e = QuenzPdfDupString("refused by the second", -1);
        return -5;
    };
    auto yes = [](void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*) { return 1; };
    auto no = [](void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*) { return 0; };
    uint32_t back_id = 0, front_id = 0;
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandler(0, nullptr, yes, refuse, &back_id), 0);
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandler(1, nullptr, no, refuse, &front_id), 0);
    verified v = verify_field(file, field);
    EXPECT_EQ(v.rc, -5);
    EXPECT_EQ(v.text, "refused by the second");
    {
        md5_verifier first;  // in front
        v = verify_field(file, field);
        EXPECT_EQ(v.rc, 0) << v.text;
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(first.signature.size(), 16u);
    }
    QuenzPdfUnregisterVerifySignatureHandler(front_id);
    QuenzPdfUnregisterVerifySignatureHandler(back_id);
}

// Handlers are handed the same stream at every call on one parsed
// document, and another after the document is parsed again; a handler that
// keeps it reads nothing once the document is gone, and keeps neither its
// file nor its memory.
// A handler that keeps a reference to every stream it is handed.
struct stream_keeper {
    std::vector<QuenzPdfInputStream_st*> seen;  // each held by one reference
    static int support(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*) {
        return 1;
    }
    static int verify(void* self, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*,
                      QuenzPdfInputStream_st* in, const uint64_t*, uint32_t, const uint8_t*, uint32_t,
                      uint8_t** certificate, uint32_t* certificate_length, int*, char**, char**) {
        static_cast<stream_keeper*>(self)->seen.push_back(QuenzPdfInputStreamDup(in));
        *certificate = reinterpret_cast<uint8_t*>(QuenzPdfDupString("CERT", 4));
        *certificate_length = 4;
        return 0;
    }
    ~stream_keeper() {
        for (QuenzPdfInputStream_st* s : seen) QuenzPdfFreeInputStream(s);
    }
};

TEST(Verify, HandlersGetOneViewOfTheDocument) {
    stream_keeper kept;
    uint32_t id = 0;
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandler(1, &kept, &stream_keeper::support,
                                                     &stream_keeper::verify, &id),
              0);

    const std::string text = framed_document(k_head + "/Contents <@SIG@> /ByteRange @BR@");
    parsed_document d = parse_document(text);
    ASSERT_EQ(d.rc, 0);
    {
        field_ptr field = signature_field_at(d.file.get());
        EXPECT_EQ(verify_field(d.file.get(), field.get()).rc, 0);
        EXPECT_EQ(verify_field(d.file.get(), field.get()).rc, 0);
    }
    input_stream_ptr input = memory_stream(text);
    ASSERT_EQ(QuenzPdfFileParse(d.file.get(), input.get()), 0);
    {
        field_ptr field = signature_field_at(d.file.get());
        EXPECT_EQ(verify_field(d.file.get(), field.get()).rc, 0);
    }
    QuenzPdfUnregisterVerifySignatureHandler(id);
    ASSERT_EQ(kept.seen.size(), 3u);
    EXPECT_EQ(kept.seen[0], kept.seen[1]);
    EXPECT_NE(kept.seen[1], kept.seen[2]);

    // The first document is gone; the second goes with its handle. The
    // inputs' last references are the document's and this test's.
    d.file.reset();
    input.reset();
    d.input.reset();
    for (QuenzPdfInputStream_st* s : {kept.seen[0], kept.seen[2]}) {
        uint64_t length = 0;
        uint8_t byte = 0;
        EXPECT_EQ(QuenzPdfInputStreamGetLength(s, &length), QUENZ_PDF_E_NO_INPUT);
        EXPECT_EQ(QuenzPdfInputStreamSeek(s, 0), 0);
        EXPECT_EQ(QuenzPdfInputStreamReadN(s, &byte, 1), QUENZ_PDF_E_NO_INPUT);
    }
}

// The signature value is read from its gap once, by the parse of its
// dictionary: the framing checks and the integrity check take the parsed
// value for the gap's digits, and the handler gets the bytes the document
// holds. A gap that is not digit pairs alone is read again, and refused.
TEST(Verify, EachSignatureValueIsReadOnce) {
    md5_verifier verifier;
    const std::string room(128 * 1024 - 32, '0');
    struct row {
        const char* what;
        std::string contents;
        int rc;
    } rows[] = {
        {"digit pairs", "<@SIG@" + room + ">", 0},
        {"a line break among the zeros", "<@SIG@" + room.substr(2) + "\n00>", QUENZ_PDF_E_BYTERANGE_MISMATCH},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        logged_input input;
        input.text = framed_document(k_head + "/Contents " + r.contents + " /ByteRange @BR@");
        const uint64_t b1 = input.text.find("/Contents <") + 10;
        const uint64_t b2 = input.text.find('>', b1) + 1;
        input_stream_ptr stream(QuenzPdfNewInputStream(&input, &logged_input::read, &logged_input::seek,
                                                       &logged_input::tell, &logged_input::length,
                                                       &logged_input::close));
        file_ptr file(QuenzPdfNewPdfFile());
        ASSERT_EQ(QuenzPdfFileParse(file.get(), stream.get()), 0);
        field_ptr field = signature_field_at(file.get());
        const verified v = verify_field(file.get(), field.get());
        EXPECT_EQ(v.rc, r.rc) << v.text;
        const uint64_t gap = b2 - b1;
        const uint64_t read = input.read_within(b1, b2);
        EXPECT_GE(read, gap);
        if (r.rc == 0) {
            EXPECT_LT(read, gap + 16 * 1024) << "read " << read << " bytes of a gap of " << gap;
        } else {
            EXPECT_EQ(v.text, "the gap of ByteRange holds other bytes than pairs of hexadecimal digits");
        }
    }
}

// A handler for SubFilter "quenz.test.value" that takes every signature for
// valid and records the value it was handed. With `inner` set, its next
// call first verifies that field of the same document from inside, and
// records the outer value only once the inner verification is done.
struct value_recorder {
    uint32_t id = 0;
    std::vector<std::string> values;
    QuenzPdfSignatureField_st* inner = nullptr;
    verified inner_result{};

    static int support(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char* subFilter) {
        return std::strcmp(subFilter, "quenz.test.value") == 0;
    }
    static int verify(void* user, QuenzPdfFile_st* file, QuenzPdfSignatureField_st*, uint32_t, const char*,
                      QuenzPdfInputStream_st*, const uint64_t*, uint32_t, const uint8_t* sig, uint32_t length,
                      uint8_t** certificate, uint32_t* certificateLength, int*, char**, char**) {
        auto* self = static_cast<value_recorder*>(user);
        if (QuenzPdfSignatureField_st* inner = self->inner) {
            self->inner = nullptr;
            self->inner_result = verify_field(file, inner);
        }
        self->values.emplace_back(reinterpret_cast<const char*>(sig), length);
        *certificate = reinterpret_cast<uint8_t*>(QuenzPdfDupString("CERT", 4));
        *certificateLength = 4;
        return 0;
    }
    value_recorder() {
        EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandler(1, this, &support, &verify, &id), 0);
    }
    ~value_recorder() { QuenzPdfUnregisterVerifySignatureHandler(id); }
};

// One page with `fields` unsigned signature fields (objects 4 on), signed
// one after the other in incremental updates, field i with values[i] in a
// room of `capacity` bytes.
std::string signed_in_turn(const std::vector<std::string>& values, uint32_t capacity) {
    pdf_builder b;
    std::string fields, annots;
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string ref = std::to_string(4 + i) + " 0 R ";
        fields += ref;
        annots += ref;
    }
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
    for (size_t i = 0; i < values.size(); ++i)
        b.object(4 + i, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /T (F" +
                            std::to_string(i) + ") >>");
    std::string text = b.finish(b.classic("/Root 1 0 R /ID [<01> <02>]"));
    for (size_t i = 0; i < values.size(); ++i) {
        memory_document m = open_document(text);
        field_ptr field = signature_field_at(m.file(), static_cast<uint32_t>(i));
        md5_signer signer;
        signer.fixed_bytes = values[i];
        uint64_t offset = 0;
        EXPECT_EQ(QuenzPdfSignatureFieldSign(m.file(), field.get(), &signer, &md5_signer::callback,
                                             "quenz.test.value", capacity, &offset),
                  0);
        text = m.output();
    }
    return text;
}

// Each signature's value reaches the handler whole, its room of zeros
// included, whatever was verified before it on the same handle (a longer
// value, a value without room) and when one is verified from inside
// another's handler.
TEST(Verify, EveryValueReachesTheHandlerWhole) {
    constexpr uint32_t k_capacity = 8192;
    std::string long_value, full_value;
    for (uint32_t i = 0; i < 3000; ++i) long_value += static_cast<char>(1 + i % 251);
    for (uint32_t i = 0; i < k_capacity; ++i) full_value += static_cast<char>(1 + i % 13);
    const std::vector<std::string> values = {
        long_value,                                  // a long signature
        "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA",  // a short one behind it
        "\x01" + std::string(5000, '\0') + "\x02",   // zeros inside the signature
        full_value,                                  // no room left
        std::string(1, '\0'),                        // nothing but zeros
        "\x5A",                                      // one byte after all of them
    };
    auto whole = [&](size_t i) { return values[i] + std::string(k_capacity - values[i].size(), '\0'); };
    const std::string text = signed_in_turn(values, k_capacity);
    value_recorder recorder;
    const size_t n = values.size();
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "last to first" : "first to last");
        parsed_document d = parse_document(text);
        ASSERT_EQ(d.rc, 0);
        recorder.values.clear();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = reverse ? n - 1 - k : k;
            field_ptr field = signature_field_at(d.file.get(), static_cast<uint32_t>(i));
            const verified v = verify_field(d.file.get(), field.get());
            EXPECT_EQ(v.rc, 0) << "field " << i << ": " << v.text;
            ASSERT_EQ(recorder.values.size(), k + 1);
            EXPECT_EQ(recorder.values.back(), whole(i)) << "field " << i;
        }
    }
    // The long value verified from inside the short one's handler.
    parsed_document d = parse_document(text);
    ASSERT_EQ(d.rc, 0);
    field_ptr outer = signature_field_at(d.file.get(), 1);
    field_ptr inner = signature_field_at(d.file.get(), 0);
    recorder.values.clear();
    recorder.inner = inner.get();
    const verified v = verify_field(d.file.get(), outer.get());
    EXPECT_EQ(v.rc, 0) << v.text;
    EXPECT_EQ(recorder.inner_result.rc, 0) << recorder.inner_result.text;
    ASSERT_EQ(recorder.values.size(), 2u);
    EXPECT_EQ(recorder.values[0], whole(0)) << "the inner value";
    EXPECT_EQ(recorder.values[1], whole(1)) << "the outer value, after the inner verification";
    // And the other way round, now that the document's scratch has served.
    recorder.values.clear();
    recorder.inner = outer.get();
    EXPECT_EQ(verify_field(d.file.get(), inner.get()).rc, 0);
    ASSERT_EQ(recorder.values.size(), 2u);
    EXPECT_EQ(recorder.values[0], whole(1));
    EXPECT_EQ(recorder.values[1], whole(0));
}

// Signatures followed by later ones: the checks of what came after a
// signature read its own dictionary again, but not its value, which the
// parse of the dictionary read once. The strict reading of the revision a
// later value lies in checks its digits once more, and the scan for what a
// reader that rebuilds the file would find there reads them once again,
// both once for the whole document whichever signatures' checks come
// after it. (Windows of the
// parser that begin in front of a gap reach into it: a few kilobytes for
// each object read there, by every check, and the window of the one look
// at each cross-reference table of the document, whether it is in the
// standard's form.)
TEST(Verify, ALaterSignatureDoesNotMakeAnEarlierValueBeReadAgain) {
    constexpr uint32_t k_capacity = 128 * 1024;
    value_recorder recorder;
    logged_input input;
    input.text = signed_in_turn({"\x01\x02\x03", "\x04\x05\x06", "\x07\x08\x09"}, k_capacity);
    input_stream_ptr stream(QuenzPdfNewInputStream(&input, &logged_input::read, &logged_input::seek,
                                                   &logged_input::tell, &logged_input::length,
                                                   &logged_input::close));
    file_ptr file(QuenzPdfNewPdfFile());
    ASSERT_EQ(QuenzPdfFileParse(file.get(), stream.get()), 0);
    uint64_t from = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("field " + std::to_string(i));
        field_ptr field = signature_field_at(file.get(), i);
        EXPECT_EQ(verify_field(file.get(), field.get()).rc, 0);
        const uint64_t b1 = input.text.find("/Contents <", from) + 10;
        const uint64_t b2 = input.text.find('>', b1) + 1;
        from = b2;
        const uint64_t read = input.read_within(b1, b2);
        const uint64_t readings = i == 0 ? 1 : 3;
        EXPECT_GE(read, b2 - b1);
        EXPECT_LT(read, readings * (b2 - b1) + 128 * 1024)
            << "read " << read << " bytes of a gap of " << b2 - b1;
    }
    EXPECT_EQ(recorder.values.size(), 3u);
}

}  // namespace
}  // namespace quenz::pdf::test
