// The bytes a seal writes, made repeatable: a fixed clock (QUENZ_STUB_NOW,
// a time within the stores' certificates given with --now),
// time zone UTC and a fixed random source for the trailer ID, so that two
// builds given the same key store and inputs can be compared byte for
// byte. Prints one line per output: its name, the SHA-256 of the whole
// file, and the SHA-256 with the last signature's value left out (an SM2
// or ECDSA signature differs from run to run whatever the clock).
//
//   seal_bytes --now YYYYMMDDhhmmssZ --store DIR [--sm2-store DIR] [--ses SEAL.der]
//              --work DIR INPUT.pdf...
//
// For each input: a picture seal through the seal engine from the file and
// from memory, a second seal over the first, an SM2 picture seal and a
// seal-structure seal when their stores are given; then through the PDF
// library alone: an incremental update with a new Title, and a signature
// (a SHA-256 of the ranges as its value) into a file and into memory.
// Only exported interfaces are used, so the same source builds against
// an older build of the suite (see bench/README.md).
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"
#include "quenz_pdf_scopers.h"

namespace {

using namespace quenz::pdf;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "seal_bytes: %s\n", what.c_str());
    std::exit(1);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

std::string sha256(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

// The file with the hexadecimal digits of its last Contents (behind the
// last "/Contents <") replaced by zeros.
std::string without_last_signature(std::string bytes) {
    const size_t at = bytes.rfind("/Contents <");
    if (at == std::string::npos) return bytes;
    for (size_t i = at + 11; i < bytes.size() && bytes[i] != '>'; ++i) bytes[i] = '0';
    return bytes;
}

void report(const std::string& name, const std::string& path) {
    const std::string bytes = read_file(path);
    std::printf("%-28s %s %s\n", name.c_str(), sha256(bytes).c_str(),
                sha256(without_last_signature(bytes)).c_str());
}

// A fixed sequence in place of random bytes.
int fixed_random(void* state, uint32_t count, void* buffer) {
    auto* counter = static_cast<uint32_t*>(state);
    auto* out = static_cast<unsigned char*>(buffer);
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>((*counter)++ * 37u + 11u);
    return 0;
}

struct seal_request {
    std::string certificate;
    std::string stamp;
    int stamp_type = QUENZ_APP_SEAL_STAMP_PICTURE;
};

void seal(const seal_request& r, const std::string& in, bool from_memory, const std::string& out) {
    const std::string memory = from_memory ? read_file(in) : std::string();
    QUENZ_APP_SEAL_IO_st input{};
    if (from_memory) {
        input = {QUENZ_APP_SEAL_IO_MEMORY, memory.size(), memory.data()};
    } else {
        input = {QUENZ_APP_SEAL_IO_FILE, in.size(), in.data()};
    }
    QUENZ_APP_SEAL_IO_st output{QUENZ_APP_SEAL_IO_FILE, out.size(), out.data()};
    QUENZ_APP_SEAL_STAMP_st stamp{r.stamp_type, r.stamp.size(), r.stamp.data()};
    QUENZ_APP_SEAL_SIGN_st* sign = QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF);
    if (!sign) die("QuenzAppSealNewSign");
    int rc = QuenzAppSealSignSetInputDocument(sign, &input, nullptr);
    if (rc == 1) rc = QuenzAppSealSignSetOutputDocument(sign, &output);
    if (rc == 1)
        rc = QuenzAppSealSignSetSignCertificate(sign,
                                                reinterpret_cast<const unsigned char*>(r.certificate.data()),
                                                static_cast<unsigned int>(r.certificate.size()), "123456");
    if (rc == 1) rc = QuenzAppSealSignAddSignPage(sign, 1);
    if (rc == 1) rc = QuenzAppSealSignSetFieldSize(sign, 119, 119);
    if (rc == 1) rc = QuenzAppSealSignSetStamp(sign, &stamp);
    if (rc == 1) rc = QuenzAppSealSignSealPosition(sign, 100, 100, nullptr, 0);
    QuenzAppSealFreeSign(sign);
    if (rc != 1) die("sealing " + in + ": " + std::to_string(rc) + " " + QuenzAppSealGetErrorMessage(rc));
}

// Every field of the document verifies at level 0.
void verify(const std::string& path) {
    QUENZ_APP_SEAL_VERIFY_st* v = QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF);
    QUENZ_APP_SEAL_IO_st input{QUENZ_APP_SEAL_IO_FILE, path.size(), path.data()};
    int rc = v ? QuenzAppSealVerifySetInputDocument(v, &input, nullptr) : -1;
    if (rc == 1) rc = QuenzAppSealVerifyAllSignatures(v, 0);
    QuenzAppSealFreeVerify(v);
    if (rc != 1) die("verifying " + path + ": " + std::to_string(rc));
}

// ---- through the PDF library alone -------------------------------------------------

void check(int rc, const std::string& what) {
    if (rc != 0) die(what + ": " + std::to_string(rc));
}

file_ptr open_document(const std::string& path) {
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr in(QuenzPdfNewFileInputStream(path.c_str()));
    if (!file || !in) die("cannot open " + path);
    check(QuenzPdfFileParse(file.get(), in.get()), "parsing " + path);
    return file;
}

void save_title(const std::string& in, const std::string& out) {
    file_ptr file = open_document(in);
    output_stream_ptr sink(QuenzPdfNewFileOutputStream(out.c_str()));
    check(QuenzPdfFileSetOutputStream(file.get(), sink.get()), "output");
    check(QuenzPdfFileSetDocumentInformation(file.get(), "Title", "seal_bytes"), "Title");
    check(QuenzPdfFileSaveUpdate(file.get()), "saving " + out);
}

// The signature value: the SHA-256 of the ranges, read in small pieces.
int digest_signer(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, const char*,
                  QuenzPdfInputStream_st* bytes, const uint64_t* range, uint32_t count, uint8_t* signature,
                  uint32_t* length, uint32_t) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    unsigned char block[3001];
    int rc = 0;
    for (uint32_t i = 0; rc == 0 && i + 1 < count; i += 2) {
        rc = QuenzPdfInputStreamSeek(bytes, range[i]);
        for (uint64_t left = range[i + 1]; rc == 0 && left;) {
            const uint32_t n = left < sizeof block ? static_cast<uint32_t>(left) : sizeof block;
            rc = QuenzPdfInputStreamReadN(bytes, block, n);
            EVP_DigestUpdate(ctx, block, n);
            left -= n;
        }
    }
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, signature, &n);
    EVP_MD_CTX_free(ctx);
    *length = n;
    return rc;
}

// Signs a new field on page 1 into the file `out`, or into memory when
// `out` is empty (the bytes are then written to `memory_copy`).
void library_sign(const std::string& in, const std::string& out, const std::string& memory_copy) {
    file_ptr file = open_document(in);
    QuenzPdfAcroForm_st* form_handle = nullptr;
    if (QuenzPdfFileGetAcroForm(file.get(), &form_handle) != 0)
        check(QuenzPdfFileNewAcroForm(file.get(), &form_handle), "AcroForm");
    acroform_ptr form(form_handle);
    QuenzPdfPage_st* page_handle = nullptr;
    check(QuenzPdfFileGetPage(file.get(), 0, &page_handle), "page 1");
    page_ptr page(page_handle);
    QuenzPdfSignatureField_st* field_handle = nullptr;
    check(QuenzPdfNewSignatureField(file.get(), page.get(), form.get(), QUENZ_PDF_FIELD_WIDGET, "Library",
                                    "10", "10", "60", "60", &field_handle),
          "field");
    field_ptr field(field_handle);
    output_stream_ptr sink(out.empty() ? QuenzPdfNewMemoryOutputStream(4096)
                                       : QuenzPdfNewFileOutputStream(out.c_str()));
    check(QuenzPdfFileSetOutputStream(file.get(), sink.get()), "output");
    uint64_t offset = 0;
    check(QuenzPdfSignatureFieldSign(file.get(), field.get(), nullptr, &digest_signer, "adbe.pkcs7.detached",
                                     8192, &offset),
          "signing " + in);
    if (out.empty()) {
        const uint8_t* data = nullptr;
        uint64_t length = 0;
        check(QuenzPdfMemoryOutputStreamPeek(sink.get(), &data, &length), "peek");
        std::ofstream(memory_copy, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string now, store, sm2_store, ses, work;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--now" || a == "--store" || a == "--sm2-store" || a == "--ses" || a == "--work") &&
            i + 1 < argc) {
            (a == "--now"         ? now
             : a == "--store"     ? store
             : a == "--sm2-store" ? sm2_store
             : a == "--ses"       ? ses
                                  : work) = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            inputs.push_back(a);
        } else {
            die("usage: seal_bytes --now TIME --store DIR [--sm2-store DIR] [--ses SEAL.der] --work DIR "
                "INPUT.pdf...");
        }
    }
    if (now.empty() || store.empty() || work.empty() || inputs.empty())
        die("--now, --store, --work and an input are needed");
    setenv("QUENZ_STUB_NOW", now.c_str(), 1);
    setenv("TZ", "UTC", 1);
    uint32_t counter = 0, id = 0;
    check(QuenzPdfRegisterRandomHandler(&counter, &fixed_random, &id), "random handler");

    const std::string device = "/devices/QZ-ONE-0001/keys/0/certs/0.der";
    seal_request rsa{read_file(store + device), read_file(store + "/seal.bmp")};
    for (const std::string& in : inputs) {
        const std::string base = in.substr(in.rfind('/') + 1);
        const std::string stem = work + "/" + base.substr(0, base.rfind('.'));
        auto done = [&](const std::string& kind, const std::string& path) {
            report(base + " " + kind, path);
        };
        setenv("QUENZ_SOFTTOKEN_DIR", store.c_str(), 1);
        seal(rsa, in, false, stem + ".rsa.pdf");
        verify(stem + ".rsa.pdf");
        done("rsa", stem + ".rsa.pdf");
        seal(rsa, in, true, stem + ".rsa-memory.pdf");
        done("rsa from memory", stem + ".rsa-memory.pdf");
        seal(rsa, stem + ".rsa.pdf", false, stem + ".rsa2.pdf");
        verify(stem + ".rsa2.pdf");
        done("rsa twice", stem + ".rsa2.pdf");
        if (!ses.empty()) {
            seal_request structure{rsa.certificate, read_file(ses), QUENZ_APP_SEAL_STAMP_SES};
            seal(structure, in, false, stem + ".ses.pdf");
            verify(stem + ".ses.pdf");
            done("seal structure", stem + ".ses.pdf");
        }
        if (!sm2_store.empty()) {
            setenv("QUENZ_SOFTTOKEN_DIR", sm2_store.c_str(), 1);
            seal_request sm2{read_file(sm2_store + device), read_file(sm2_store + "/seal.bmp")};
            seal(sm2, in, false, stem + ".sm2.pdf");
            verify(stem + ".sm2.pdf");
            done("sm2", stem + ".sm2.pdf");
        }
        save_title(in, stem + ".title.pdf");
        done("library update", stem + ".title.pdf");
        library_sign(in, stem + ".lib.pdf", "");
        done("library signature", stem + ".lib.pdf");
        library_sign(in, "", stem + ".lib-memory.pdf");
        done("library signature memory", stem + ".lib-memory.pdf");
    }
    QuenzPdfUnregisterRandomHandler(id);
    return 0;
}
