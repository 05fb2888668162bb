// Documents changed after they were sealed, through the exported interface:
// our seals (RSA and SM2, picture seals and seal structures) followed by
// the known attacks on PDF signatures (incremental saving, shadow hide and
// replace, signature wrapping, universal forgery, a moved gap, bytes behind
// %%EOF), made with mutool run scripts and byte edits, fail with the
// library's English reason in the engine's log; what normally follows a
// seal (another seal, a pdfsig signature, an Info update) does not.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "own_log.h"
#include "quenz_stub_control.h"
#include "seal_e2e_fixture.h"
#include "seal_fixtures.h"
#include "test_support.h"

namespace {

using namespace seal_test;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using quenz::test::write_file;
using quenz_app_seal_ptr::field_ptr;
using quenz_app_seal_ptr::verify_ptr;

// A page that says something, for the attacks to change.
std::string text_page_pdf() {
    const std::string content = "BT /F1 24 Tf 72 700 Td (Pay 100) Tj ET";
    return build_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "<< /Title (Invoice) >>"});
}

// The verify-side outcome of one field of a document.
struct outcome {
    int parse = 0;     // QuenzAppSealVerifySetInputDocument
    int verified = 0;  // QuenzAppSealFieldVerifySignature, 0 when not reached
    int is_signed = -1;
    bool signer_known = false;
};

outcome verify_field(const std::string& path, const std::string& name, int level = 2) {
    outcome o;
    verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, path.size(), path.data()};
    o.parse = QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr);
    if (o.parse != 1) return o;
    int count = 0;
    EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify.get(), &count), 1);
    for (int i = 0; i < count; ++i) {
        field_ptr field(QuenzAppSealVerifyGetField(verify.get(), static_cast<unsigned>(i)));
        char* text = nullptr;
        unsigned size = 0;
        EXPECT_EQ(QuenzAppSealFieldGetFieldName(field.get(), &text, &size), 1);
        const std::string field_name = text ? std::string(text, size) : std::string();
        QuenzAppSealFreeMemory(text);
        if (field_name != name) continue;
        o.verified = QuenzAppSealFieldVerifySignature(field.get(), level);
        EXPECT_EQ(QuenzAppSealFieldIsSigned(field.get(), &o.is_signed), 1);
        EXPECT_EQ(QuenzAppSealFieldGetSignerName(field.get(), &text, &size), 1);
        o.signer_known = text != nullptr;
        QuenzAppSealFreeMemory(text);
        return o;
    }
    ADD_FAILURE() << "no field " << name << " in " << path;
    return o;
}

// The engine's answer for field Ours of `file`: `verified` (1 or -14); on
// failure, a reason in its "Verify Fail" line of the log that holds
// `reason`, and no signer.
void expect_verdict(const std::string& file, int verified, const char* reason) {
    const size_t log_before = own_log().size();
    const outcome o = verify_field(file, "Ours");
    ASSERT_EQ(o.parse, 1);
    EXPECT_EQ(o.verified, verified);
    EXPECT_EQ(o.is_signed, 1);
    EXPECT_EQ(o.signer_known, verified == 1) << "a failed verification names no signer";
    const std::string log = own_log().substr(log_before);
    if (reason) {
        const size_t line = log.find("\tVerify Fail,error Msg:");
        ASSERT_NE(line, std::string::npos) << log;
        EXPECT_NE(log.find(reason, line), std::string::npos) << log.substr(line, 300);
    } else {
        EXPECT_EQ(log.find("Verify Fail"), std::string::npos) << log;
    }
}

struct seal_kind {
    const char* name;
    bool sm2;
    const char* seal_structure;  // file of the standard store's seals/, or none for a picture seal
};

const seal_kind kKinds[] = {
    {"RsaPicture", false, nullptr},
    {"Sm2Picture", true, nullptr},
    {"Sm2SealStructure", true, "seal_v4_list1.der"},
    {"RsaSealStructure", false, "seal_v4_rsa.der"},
};

class Integrity : public signing_time_test, public ::testing::WithParamInterface<seal_kind> {
protected:
    // Our seal of this kind, named `name`, on `input` into `output`.
    int seal_into(const std::string& input, const std::string& output, const char* name, int y = 200) const {
        const seal_kind& k = GetParam();
        seal_request r;
        r.input = input;
        r.output = output;
        r.certificate = k.sm2 ? sm2_ : rsa_;
        r.field_name = name;
        r.y = y;
        if (k.seal_structure) {
            r.stamp_type = QUENZ_APP_SEAL_STAMP_SES;
            r.stamp = read_file(quenz::test::std_store_root() + "/seals/" + k.seal_structure);
            r.width = 0;  // the seal's own size
        } else {
            r.stamp = solid_bmp(40, kRed);
        }
        return seal(r);
    }

    // Runs a mutool script over `in` into `out`.
    bool mutool(const std::string& in, const std::string& out, const std::string& script) const {
        write_file(path("script.js"), script);
        return run("mutool run " + quote(path("script.js")) + " " + quote(in) + " " + quote(out) + " 2>&1")
                   .status == 0;
    }

    // An NSS database for pdfsig with the standard store's RSA key and
    // certificate (valid at the stand-in clock's signing time too).
    std::string pdfsig_nss() {
        if (!nss_.empty()) return nss_;
        const std::string d = dir_.path();
        write_file(path("outside.der"), rsa_);
        const std::string key = store_.device_dir("QZ-RSA-0002") + "/keys/0/key.pem";
        EXPECT_EQ(run("cd " + quote(d) +
                      " && openssl x509 -inform DER -in outside.der -out outside.pem"
                      " && openssl pkcs12 -export -inkey " +
                      quote(key) +
                      " -in outside.pem -name outside -passout pass:p12 -out id.p12"
                      " && mkdir nss && certutil -N -d sql:nss --empty-password"
                      " && pk12util -i id.p12 -d sql:nss -W p12 >/dev/null")
                      .status,
                  0);
        nss_ = path("nss");
        return nss_;
    }
    bool pdfsig_add(const std::string& in, const std::string& out, const std::string& name) {
        return run("pdfsig -add-signature -nssdir sql:" + quote(pdfsig_nss()) +
                   " -nick outside -new-signature-field-name " + name + " " + quote(in) + " " + quote(out) +
                   " >/dev/null 2>&1")
                   .status == 0;
    }

    std::string nss_;
};

// The field named Ours, found among the page's annotations.
const char kOurField[] =
    "var d = new PDFDocument(scriptArgs[0]); var annots = d.findPage(0).get(\"Annots\"); var f;\n"
    "for (var i = 0; i < annots.length; ++i) if (String(annots.get(i).get(\"T\")) == \"(Ours)\") f = "
    "annots.get(i);\n";
const char kSave[] = "d.save(scriptArgs[1], \"incremental\");\n";
const char kOpaque[] =
    "d.addStream(\"1 g 0 0 612 792 re f\", { Type: \"XObject\", Subtype: \"Form\", BBox: [0, 0, 612, 792] })";

TEST_P(Integrity, ChangesAfterSealingFailWithTheirReason) {
    const std::string base = path("base.pdf");
    write_file(base, text_page_pdf());
    const std::string sealed = path("sealed.pdf");
    ASSERT_EQ(seal_into(base, sealed, "Ours"), 1) << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());

    using change = std::function<bool(const std::string& in, const std::string& out)>;
    auto js = [this](const std::string& body) {
        return change(
            [this, body](const std::string& in, const std::string& out) { return mutool(in, out, body); });
    };
    struct row {
        const char* what;
        change make;
        int verified;        // 1, -14, or 0 when the document does not even parse
        const char* reason;  // in the engine's "Verify Fail" line
    };
    const row rows[] = {
        {"incremental saving: the page's content replaced",
         js(std::string(kOurField) +
            "d.findPage(0).get(\"Contents\").writeStream(\"BT /F1 24 Tf 72 700 Td (Pay 900) Tj ET\");" +
            kSave),
         -14, "content stream or other stream 4 was changed after signing"},
        {"incremental saving: the font replaced",
         js(std::string(kOurField) +
            "d.findPage(0).get(\"Resources\").get(\"Font\").get(\"F1\").put(\"BaseFont\", "
            "d.newName(\"Courier\"));" +
            kSave),
         -14, "font 5 was changed after signing"},
        {"shadow hide: an opaque annotation over the page",
         js(std::string(kOurField) +
            "annots.push(d.addObject({ Type: \"Annot\", Subtype: \"Square\", Rect: [0, 0, 612, 792], AP: { "
            "N: " +
            kOpaque + " } }));" + kSave),
         -14, "which is not a signature field"},
        {"shadow replace: our seal's appearance drawn again",
         js(std::string(kOurField) + "f.get(\"AP\").get(\"N\").writeStream(\"1 g 0 0 612 792 re f\");" +
            kSave),
         -14, "was changed after signing"},
        {"signature wrapping: the signature dictionary written again",
         js(std::string(kOurField) + "f.get(\"V\").put(\"Reason\", \"wrapped\");" + kSave), -14,
         "was written after the signed bytes"},
        {"signature wrapping: V pointing at a copy",
         js(std::string(kOurField) +
            "var c = d.newDictionary(); f.get(\"V\").forEach(function (k, v) { c.put(k, v); });"
            " f.put(\"V\", d.addObject(c));" +
            kSave),
         -14, "was written after the signed bytes"},
        {"universal forgery: Contents emptied",
         js(std::string(kOurField) + "f.get(\"V\").put(\"Contents\", \"\");" + kSave), -14,
         "Verify Fail,error Msg:"},
        {"universal forgery: ByteRange taken away",
         js(std::string(kOurField) + "f.get(\"V\").delete(\"ByteRange\");" + kSave), -14,
         "get signature ByteRange fail"},
        {"the gap moved off Contents",
         [](const std::string& in, const std::string& out) {
             std::string bytes = read_file(in);
             std::smatch m;
             if (!std::regex_search(bytes, m, std::regex("/ByteRange \\[0 (\\d+)"))) return false;
             const std::string moved = std::to_string(std::stoull(m[1]) - 2);
             if (moved.size() != static_cast<size_t>(m[1].length())) return false;
             bytes.replace(static_cast<size_t>(m.position(1)), moved.size(), moved);
             write_file(out, bytes);
             return true;
         },
         -14, "check ByteRange fail"},
        {"bytes behind %%EOF",
         [](const std::string& in, const std::string& out) {
             write_file(out, read_file(in) + "6 0 obj << /Title (Changed) >> endobj\n");
             return true;
         },
         0, nullptr},
        // What may follow a seal.
        {"another seal of ours",
         [this](const std::string& in, const std::string& out) {
             return seal_into(in, out, "Second", 450) == 1;
         },
         1, nullptr},
        {"a pdfsig signature",
         [this](const std::string& in, const std::string& out) { return pdfsig_add(in, out, "Outside"); }, 1,
         nullptr},
        {"an Info update",
         js("var d = new PDFDocument(scriptArgs[0]); var t = d.getTrailer(); var info = t.get(\"Info\");\n"
            "if (!info) { info = d.addObject({}); t.put(\"Info\", info); }\n"
            "info.put(\"Title\", \"Paid\");" +
            std::string(kSave)),
         1, nullptr},
    };
    // mutool reads detached CMS with RSA: the seal alone is unchanged since
    // signing for it, and after every row edited (its word for any update).
    const bool mutool_judges = !GetParam().sm2 && !GetParam().seal_structure;
    auto mutool_says = [](const std::string& file) {
        const std::string out = run("mutool sign -v " + quote(file) + " 2>&1").out;
        const size_t first = out.find("Verifying signature");
        const size_t next = out.find("Verifying signature", first + 1);
        const std::string block = first == std::string::npos ? "" : out.substr(first, next - first);
        return block.find("unchanged since signing") != std::string::npos ? "unchanged"
               : block.find("edits since signing") != std::string::npos   ? "edits"
                                                                          : "no opinion";
    };
    if (mutool_judges) {
        EXPECT_STREQ(mutool_says(sealed), "unchanged");
    }
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string changed = path("changed" + std::to_string(n++) + ".pdf");
        ASSERT_TRUE(r.make(sealed, changed));
        if (mutool_judges && r.verified != 0) {
            EXPECT_STRNE(mutool_says(changed), "unchanged");
        }
        if (r.verified == 0) {
            EXPECT_EQ(verify_field(changed, "Ours").parse, -12)
                << "a document with bytes behind %%EOF is refused as a whole";
            continue;
        }
        expect_verdict(changed, r.verified, r.reason);
    }
}

// Sealed three times by the engine after pdfsig signed it (pdfsig lists its
// field in an AcroForm only when it makes one): all four verify, and every
// field's result is 1 - the state a client shows as all valid.
TEST_P(Integrity, ThreeSealsAndAnOutsideSignatureAllVerify) {
    const std::string base = path("base.pdf");
    write_file(base, text_page_pdf());
    ASSERT_TRUE(pdfsig_add(base, path("s0.pdf"), "Outside"));
    ASSERT_EQ(seal_into(path("s0.pdf"), path("s1.pdf"), "One", 100), 1);
    ASSERT_EQ(seal_into(path("s1.pdf"), path("s2.pdf"), "Two", 300), 1);
    ASSERT_EQ(seal_into(path("s2.pdf"), path("s3.pdf"), "Three", 500), 1);
    const std::string four = path("s3.pdf");

    verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, four.size(), four.data()};
    ASSERT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr), 1);
    int count = 0;
    ASSERT_EQ(QuenzAppSealVerifyGetFieldCount(verify.get(), &count), 1);
    ASSERT_EQ(count, 4);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        field_ptr field(QuenzAppSealVerifyGetField(verify.get(), static_cast<unsigned>(i)));
        EXPECT_EQ(QuenzAppSealFieldVerifySignature(field.get(), 2), 1) << i;
        int is_signed = 0;
        EXPECT_EQ(QuenzAppSealFieldIsSigned(field.get(), &is_signed), 1);
        EXPECT_EQ(is_signed, 1) << i;
        char* text = nullptr;
        unsigned size = 0;
        EXPECT_EQ(QuenzAppSealFieldGetFieldName(field.get(), &text, &size), 1);
        names.emplace_back(text, size);
        QuenzAppSealFreeMemory(text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Outside", "One", "Two", "Three"}));
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 2), 1);
    // pdfsig agrees where it can read the signatures (detached CMS with RSA):
    // four valid, the last one alone over the whole document.
    if (GetParam().sm2 || GetParam().seal_structure) return;
    const std::string pdfsig = run("pdfsig -nocert " + quote(four) + " 2>&1").out;
    size_t valid = 0, total = 0;
    for (size_t at = 0; (at = pdfsig.find("Signature is Valid.", at)) != std::string::npos; ++at) ++valid;
    for (size_t at = 0; (at = pdfsig.find("Total document signed", at)) != std::string::npos; ++at) ++total;
    EXPECT_EQ(valid, 4u) << pdfsig;
    EXPECT_EQ(total, 1u) << pdfsig;
    EXPECT_NE(pdfsig.find("Total document signed", pdfsig.find("Signature Field Name: Three")),
              std::string::npos);
}

// Our seal's value edited in the document's digits: the handler is given
// what the digits spell, and what it makes of it is what the engine's log
// says, whether the room of zeros behind the signature holds something
// else near the signature, in its middle or at its end, or the signature's
// length claims more than it has.
TEST_P(Integrity, TheValueIsWhatTheDigitsSpell) {
    const std::string base = path("base.pdf");
    write_file(base, text_page_pdf());
    const std::string sealed_path = path("sealed.pdf");
    ASSERT_EQ(seal_into(base, sealed_path, "Ours"), 1)
        << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());
    const std::string sealed = read_file(sealed_path);
    const signature_parts parts = last_signature(sealed);
    const std::string& der = parts.der;
    ASSERT_GE(der.size(), 4u);
    ASSERT_EQ(static_cast<unsigned char>(der[1]) & 0x80, 0x80) << "a long form length";
    const size_t length_bytes = static_cast<unsigned char>(der[1]) & 0x7F;
    const size_t first = parts.range[1] + 1;                    // the first digit
    const size_t digits = parts.range[2] - parts.range[1] - 2;  // how many
    const size_t room_middle = first + 2 * der.size() + (digits - 2 * der.size()) / 2 / 2 * 2;
    // The DER's length claims `more` bytes beyond its own.
    auto longer = [&](unsigned more) {
        std::string d = der;
        for (size_t i = 1 + length_bytes; more != 0 && i > 1; --i) {
            const unsigned sum = static_cast<unsigned char>(d[i]) + more;
            d[i] = static_cast<char>(sum & 0xFF);
            more = sum >> 8;
        }
        return with_last_signature_value(sealed, d);
    };
    auto edited = [&](size_t at, const std::string& text) {
        std::string out = sealed;
        out.replace(at, text.size(), text);
        return out;
    };
    std::string lower = sealed;
    for (size_t i = first; i < first + digits; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    struct row {
        const char* what;
        std::string document;
        int verified;
        const char* reason;
    };
    const row rows[] = {
        {"as sealed", sealed, 1, nullptr},
        {"lower-case digits", lower, 1, nullptr},
        {"a byte other than zero behind the signature", with_last_signature_value(sealed, der + "\x01"), -14,
         "unexpected data after the signature value"},
        {"a byte other than zero in the middle of the room", edited(room_middle, "01"), -14,
         "unexpected data after the signature value"},
        {"a byte other than zero at the end of the room", edited(first + digits - 2, "01"), -14,
         "unexpected data after the signature value"},
        {"the length claims 16 bytes of the room", longer(16), -14,
         GetParam().seal_structure ? "malformed signature: not a seal signature"
                                   : "malformed signature: not a CMS structure"},
        {"the length claims more than the value holds",
         with_last_signature_value(sealed,
                                   std::string("\x30\x84\xFF\xFF\xFF\xFF", 6) + der.substr(2 + length_bytes)),
         -14, "malformed signature: no DER object"},
        {"a line break among the zeros", edited(room_middle, "\r\n"), -14,
         "the gap of ByteRange holds other bytes than pairs of hexadecimal digits"},
        {"the digits closed one early", edited(first + digits - 1, "> "), -14, "check ByteRange fail"},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.document.empty());
        const std::string changed = path("value" + std::to_string(n++) + ".pdf");
        write_file(changed, r.document);
        expect_verdict(changed, r.verified, r.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Integrity, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<seal_kind>& kind) {
                             return std::string(kind.param.name);
                         });

}  // namespace
