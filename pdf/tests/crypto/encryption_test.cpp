// Encryption through the cipher-handler dispatch, with a test handler that
// XORs each byte with a key made from the object number: choosing the
// handler, passwords, one-shot and streaming decryption, strings encrypted
// when written, permissions, and a handler replaced during a stream decode.
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "crypto/xor_cipher.h"
#include "document/document.h"
#include "document/pdf_builder.h"
#include "object/object.h"

namespace quenz::pdf::test {
namespace {

// Catalog 1 (with an encrypted Lang), pages 2 and 3, Info 4 with an
// encrypted hex Title, stream 5 of `stream_length` encrypted bytes, Encrypt 6.
std::string encrypted_document(const std::string& filter, int64_t p, size_t stream_length = 11) {
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Lang (" + xored("zh-CN", 1) + ") >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.object(4, "<< /Title " + hex(xored("Secret title", 4)) + " >>");
    std::string data(stream_length, 'd');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    b.object(5,
             "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + xored(data, 5) + "\nendstream");
    b.object(6, "<< /Filter /" + filter + " /QuenzXor true /V 2 /R 3 /P " + std::to_string(p) +
                    " /O <00> /U <00> >>");
    return b.finish(b.classic("/Root 1 0 R /Info 4 0 R /Encrypt 6 0 R /ID [<AA> <BB>]"));
}

std::string text_of(QuenzPdfFile_st* file, uint64_t number, const char* key, int* rc) {
    QuenzPdfObject_st* o = nullptr;
    *rc = QuenzPdfFileReadObject(file, number, 0, &o);
    object_ptr held(o);
    QuenzPdfObject_st* v = nullptr;
    if (*rc == 0) *rc = QuenzPdfDictionaryGetValue(file, o, key, &v);
    object_ptr value(v);
    char* text = nullptr;
    uint32_t length = 0;
    if (*rc == 0) *rc = QuenzPdfObjectGetStringText(file, v, &text, &length);
    std::string s = *rc == 0 ? std::string(text, length) : "";
    QuenzPdfFreeMemory(text);
    return s;
}

std::string decoded(QuenzPdfFile_st* file, uint64_t number, int* rc) {
    QuenzPdfObject_st* o = nullptr;
    *rc = QuenzPdfFileReadObject(file, number, 0, &o);
    object_ptr held(o);
    uint8_t* data = nullptr;
    uint64_t length = 0;
    if (*rc == 0) *rc = QuenzPdfObjectStreamDecodeAll(file, o, &data, &length);
    std::string s = *rc == 0 ? to_string(data, length) : "";
    QuenzPdfFreeMemory(data);
    return s;
}

TEST(Encryption, HandlerChosenForTheEncryptDictionary) {
    std::string text = encrypted_document("QuenzFilter", -1);
    {
        // Only the built-in handler: no handler takes it; the document
        // parses, its strings cannot be read.
        parsed_document d = parse_document(text);
        ASSERT_EQ(d.rc, 0);
        uint32_t encrypted = 0, standard = 1;
        QuenzPdfFileIsEncrypt(d.file.get(), &encrypted, &standard);
        EXPECT_EQ(encrypted, 1u);
        EXPECT_EQ(standard, 0u);
        int rc = 0;
        text_of(d.file.get(), 1, "Lang", &rc);
        EXPECT_EQ(rc, QUENZ_PDF_E_NO_CIPHER_HANDLER);
        QuenzPdfCipherHandler_st* h = nullptr;
        object_ptr trailer(QuenzPdfFileGetTrailerObject(d.file.get()));
        QuenzPdfObject_st* encrypt = nullptr;
        ASSERT_EQ(QuenzPdfDictionaryGetValue(d.file.get(), trailer.get(), "Encrypt", &encrypt), 0);
        object_ptr held(encrypt);
        EXPECT_EQ(QuenzPdfNewCipherHandler(d.file.get(), encrypt, &h), QUENZ_PDF_E_NO_HANDLER_ACCEPTS);
    }
    xor_handler handler(true, false, true);
    parsed_document d = parse_document(text);
    ASSERT_EQ(d.rc, 0);
    int rc = 0;
    EXPECT_EQ(text_of(d.file.get(), 1, "Lang", &rc), "zh-CN");
    EXPECT_EQ(text_of(d.file.get(), 4, "Title", &rc), "Secret title");  // a hexadecimal string
    EXPECT_EQ(decoded(d.file.get(), 5, &rc), "abcdefghijk");
    // The Encrypt dictionary's own strings are never decrypted.
    QuenzPdfObject_st* six = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), 6, 0, &six), 0);
    object_ptr six_held(six);
    uint32_t encrypted = 1;
    uint64_t n = 0;
    uint32_t g = 0;
    EXPECT_EQ(QuenzPdfIsEncryptObject(d.file.get(), six, &encrypted, &n, &g), 0);
    EXPECT_EQ(encrypted, 0u);
}

TEST(Encryption, DecryptionPathsOfTheDispatch) {
    struct row {
        const char* what;
        bool one_shot, streaming, can_encrypt;
        int decrypt_rc, encrypt_rc;
    } rows[] = {
        {"one-shot only", true, false, true, 0, 0},
        {"streaming only", false, true, false, 0, QUENZ_PDF_E_CANNOT_ENCRYPT},
        {"neither", false, false, true, QUENZ_PDF_E_CANNOT_DECRYPT, 0},
    };
    for (const row& r : rows) {
        xor_handler handler(r.one_shot, r.streaming, r.can_encrypt);
        parsed_document d = parse_document(encrypted_document("QuenzFilter", -1, 3u << 20));
        ASSERT_EQ(d.rc, 0) << r.what;
        int rc = 0;
        std::string data = decoded(d.file.get(), 5, &rc);
        EXPECT_EQ(rc, r.decrypt_rc) << r.what;
        if (rc == 0) {
            EXPECT_EQ(data.size(), 3u << 20);
            EXPECT_EQ(data.substr(0, 3), "abc");
        }
        if (r.streaming) {
            EXPECT_EQ(handler.update_calls, 3) << "3 MiB in pieces of 1 MiB";
        }
        uint8_t* out = nullptr;
        uint64_t out_length = 0;
        EXPECT_EQ(QuenzPdfCipherHandlerEncrypt(d.file->security.cipher(), nullptr, 0, 1, 0,
                                               reinterpret_cast<const uint8_t*>("x"), 1, &out, &out_length),
                  r.encrypt_rc)
            << r.what;
        QuenzPdfFreeMemory(out);
    }
}

// The pieces of a streaming decryption are joined after its context is
// freed; when memory for the joined block runs out, the answer is the
// no-memory code and the context is not freed a second time.
bool g_fail_large = false;
void* failing_allocate(void*, uint64_t size) {
    if (g_fail_large && size >= (2u << 20)) {
        g_fail_large = false;
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}
void plain_free(void*, void* p) {
    std::free(p);
}

TEST(Encryption, JoiningStreamedPiecesWithoutMemory) {
    xor_handler handler(false, true, false);
    handler.after_final = [] { g_fail_large = true; };
    ASSERT_EQ(QuenzPdfSetMemoryAllocator(nullptr, &failing_allocate, &plain_free), 0);
    {
        parsed_document d = parse_document(encrypted_document("QuenzFilter", -1, 2u << 20));
        ASSERT_EQ(d.rc, 0);
        int rc = 0;
        decoded(d.file.get(), 5, &rc);
        EXPECT_EQ(rc, QUENZ_PDF_E_NO_MEMORY);
        EXPECT_EQ(handler.freed_contexts, 1);
        EXPECT_EQ(handler.update_calls, 2) << "2 MiB in pieces of 1 MiB";
        g_fail_large = false;
    }
    // The hooks stay: unarmed, they are the plain allocator.
}

// A cipher handler that makes an instance for every Encrypt dictionary,
// counting what it makes and what it is given back; its is-support answers
// and its free throws as the row says.
enum class cipher_support { declines, accepts, throws, throws_bad_alloc };
struct counting_cipher {
    cipher_support support = cipher_support::declines;
    bool free_throws = false;
    int made = 0;
    int freed = 0;
};
counting_cipher g_counting;
void* counting_make(void*, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    ++g_counting.made;
    return new int(0);
}
int counting_free(void*, void* instance) {
    ++g_counting.freed;
    delete static_cast<int*>(instance);
    if (g_counting.free_throws) throw std::runtime_error("cannot free");
    return 0;
}
int counting_support(void*) {
    switch (g_counting.support) {
        case cipher_support::accepts:
            return 1;
        case cipher_support::throws:
            throw std::runtime_error("cannot tell");
        case cipher_support::throws_bad_alloc:
            throw std::bad_alloc();
        default:
            return 0;
    }
}

// Every instance the dispatch has a handler make goes back to that
// handler's free callback: declined, thrown over, or chosen and released;
// a free callback that throws ends nothing more.
TEST(Encryption, EveryInstanceAHandlerMakesGoesBackToIt) {
    parsed_document d = parse_document(encrypted_document("QuenzFilter", -1));
    ASSERT_EQ(d.rc, 0);
    object_ptr trailer(QuenzPdfFileGetTrailerObject(d.file.get()));
    QuenzPdfObject_st* encrypt = nullptr;
    ASSERT_EQ(QuenzPdfDictionaryGetValue(d.file.get(), trailer.get(), "Encrypt", &encrypt), 0);
    object_ptr held(encrypt);
    uint32_t id = 0;
    ASSERT_EQ(QuenzPdfRegisterCipherHandler(1, nullptr, &counting_make, &counting_free, &counting_support,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, &id),
              0);
    struct row {
        const char* what;
        cipher_support support;
        bool free_throws;
        int rc;
    } rows[] = {
        {"declines", cipher_support::declines, false, QUENZ_PDF_E_NO_HANDLER_ACCEPTS},
        {"accepts", cipher_support::accepts, false, QUENZ_PDF_OK},
        {"throws", cipher_support::throws, false, QUENZ_PDF_E_GENERAL},
        {"throws bad_alloc", cipher_support::throws_bad_alloc, false, QUENZ_PDF_E_NO_MEMORY},
        {"declines, its free throwing", cipher_support::declines, true, QUENZ_PDF_E_NO_HANDLER_ACCEPTS},
        {"accepts, its free throwing", cipher_support::accepts, true, QUENZ_PDF_OK},
    };
    for (const row& r : rows) {
        g_counting = {r.support, r.free_throws};
        QuenzPdfCipherHandler_st* h = nullptr;
        EXPECT_EQ(QuenzPdfNewCipherHandler(d.file.get(), encrypt, &h), r.rc) << r.what;
        EXPECT_EQ(g_counting.made, 1) << r.what;
        EXPECT_EQ(g_counting.freed, h ? 0 : 1) << r.what;
        QuenzPdfFreeCipherHandler(h);
        EXPECT_EQ(g_counting.freed, 1) << r.what;
    }
    EXPECT_EQ(QuenzPdfUnregisterCipherHandler(id), 0);
}

// The XOR handler's instances with one-shot encrypt and decrypt callbacks
// that throw while told to, and work as the XOR handler's otherwise.
enum class crypt_mode { works, throws, throws_bad_alloc };
crypt_mode g_crypt = crypt_mode::works;
int throwing_crypt(void* instance, QuenzPdfObject_st* filter, uint32_t stream, uint64_t number,
                   uint32_t generation, const uint8_t* data, uint64_t length, uint8_t** out,
                   uint64_t* out_length) {
    if (g_crypt == crypt_mode::throws_bad_alloc) throw std::bad_alloc();
    if (g_crypt == crypt_mode::throws) throw std::runtime_error("cipher failed");
    return xor_handler::crypt(instance, filter, stream, number, generation, data, length, out, out_length);
}

// A crypt callback that throws fails the read, decode or save it serves
// with the code the edge gives what it threw, also where the step runs
// inside code that answers codes and must not throw.
TEST(Encryption, AThrowingCryptCallbackFailsTheStepWithTheEdgesCode) {
    uint32_t id = 0;
    ASSERT_EQ(QuenzPdfRegisterCipherHandler(1, nullptr, &xor_handler::make, &xor_handler::release,
                                            &xor_handler::support, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, &throwing_crypt, nullptr, nullptr, nullptr,
                                            nullptr, &throwing_crypt, &id),
              0);
    for (bool bad_alloc : {false, true}) {
        g_crypt = crypt_mode::works;
        const int code = bad_alloc ? QUENZ_PDF_E_NO_MEMORY : QUENZ_PDF_E_GENERAL;
        const char* what = bad_alloc ? "bad_alloc" : "runtime_error";
        parsed_document d = parse_document(encrypted_document("QuenzFilter", -1));
        g_crypt = bad_alloc ? crypt_mode::throws_bad_alloc : crypt_mode::throws;
        ASSERT_EQ(d.rc, 0) << what;
        int rc = 0;
        text_of(d.file.get(), 1, "Lang", &rc);
        EXPECT_EQ(rc, code) << "reading a string, " << what;
        decoded(d.file.get(), 5, &rc);
        EXPECT_EQ(rc, code) << "decoding a stream, " << what;

        QuenzPdfObject_st* catalog = nullptr;
        ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), 1, 0, &catalog), 0) << what;
        object_ptr held(catalog);
        object_ptr text(QuenzPdfNewUTF8LiteralString(d.file.get(), nullptr, "caller text"));
        ASSERT_EQ(QuenzPdfDictionaryAdd(d.file.get(), catalog, "T1", text.get()), 0) << what;
        ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), catalog), 0) << what;
        output_stream_ptr out(QuenzPdfNewMemoryOutputStream(0));
        QuenzPdfFileSetOutputStream(d.file.get(), out.get());
        EXPECT_EQ(QuenzPdfFileSaveUpdate(d.file.get()), code) << "saving a string, " << what;
        EXPECT_EQ(QuenzPdfStringEncrypt(d.file.get(), catalog, text.get()), code) << "encrypting, " << what;

        // The document stays usable once the handler works again.
        g_crypt = crypt_mode::works;
        EXPECT_EQ(text_of(d.file.get(), 1, "Lang", &rc), "zh-CN") << what;
        EXPECT_EQ(QuenzPdfStringEncrypt(d.file.get(), catalog, text.get()), 0) << what;
        EXPECT_EQ(written(text.get(), d.file.get()), hex(xored("caller text", 1))) << what;
    }
    g_crypt = crypt_mode::works;
    EXPECT_EQ(QuenzPdfUnregisterCipherHandler(id), 0);
}

TEST(Encryption, PlaintextStringsAreEncryptedWhenWritten) {
    xor_handler handler(true, false, true);
    std::string original = encrypted_document("QuenzFilter", -1);
    parsed_document d = parse_document(original);
    ASSERT_EQ(d.rc, 0);
    QuenzPdfObject_st* catalog = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), 1, 0, &catalog), 0);
    object_ptr held(catalog);
    // A caller's text, and a string made plain (as one read from an object
    // stream), both added without QuenzPdfStringEncrypt; and an exempt one.
    object_ptr text(QuenzPdfNewUTF8LiteralString(d.file.get(), nullptr, "caller text"));
    parsed plain = parse("(plain bytes)", nullptr, 1);
    object_ptr exempt(
        QuenzPdfNewHexadecimalString(d.file.get(), nullptr, reinterpret_cast<const uint8_t*>("ab"), 2));
    exempt->string.exempt = true;
    ASSERT_EQ(QuenzPdfDictionaryAdd(d.file.get(), catalog, "T1", text.get()), 0);
    ASSERT_EQ(QuenzPdfDictionaryAdd(d.file.get(), catalog, "T2", plain.object.get()), 0);
    ASSERT_EQ(QuenzPdfDictionaryAdd(d.file.get(), catalog, "T3", exempt.get()), 0);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(d.file.get(), catalog), 0);
    output_stream_ptr out(QuenzPdfNewMemoryOutputStream(0));
    QuenzPdfFileSetOutputStream(d.file.get(), out.get());
    ASSERT_EQ(QuenzPdfFileSaveUpdate(d.file.get()), 0);
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    QuenzPdfMemoryOutputStreamPeek(out.get(), &data, &length);
    std::string written = to_string(data, length);
    std::string update = written.substr(original.size());
    EXPECT_EQ(update.find("caller text"), std::string::npos);
    EXPECT_EQ(update.find("plain bytes"), std::string::npos);
    EXPECT_NE(update.find("/T3 <6162>"), std::string::npos);
    // The file's own ciphertext is written as it is.
    EXPECT_NE(update.find("(" + xored("zh-CN", 1) + ")"), std::string::npos);

    parsed_document again = parse_document(written);
    ASSERT_EQ(again.rc, 0);
    int rc = 0;
    EXPECT_EQ(text_of(again.file.get(), 1, "T1", &rc), "caller text");
    EXPECT_EQ(text_of(again.file.get(), 1, "T2", &rc), "plain bytes");
    EXPECT_EQ(text_of(again.file.get(), 1, "Lang", &rc), "zh-CN");
}

TEST(Encryption, PasswordsPermissionsAndAReplacedHandler) {
    xor_handler handler(true, true, true);
    // A password handler (Filter Standard) that the test handler serves,
    // with P = -3904: modifying contents, annotations and forms refused.
    parsed_document d = parse_document(encrypted_document("Standard", -3904, 5u << 20));
    ASSERT_EQ(d.rc, 0);
    uint32_t encrypted = 0, standard = 0;
    QuenzPdfFileIsEncrypt(d.file.get(), &encrypted, &standard);
    EXPECT_EQ(standard, 1u);
    int rc = 0;
    text_of(d.file.get(), 1, "Lang", &rc);
    EXPECT_EQ(rc, QUENZ_PDF_E_PASSWORD_REQUIRED);
    EXPECT_EQ(QuenzPdfFileCheckStandardSecurityRight(d.file.get(), 0x08), 0);

    const auto* u = reinterpret_cast<const uint8_t*>("u");
    const auto* o = reinterpret_cast<const uint8_t*>("o");
    const auto* wrong = reinterpret_cast<const uint8_t*>("w");
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(d.file.get(), u, 1), 0);
    EXPECT_EQ(text_of(d.file.get(), 1, "Lang", &rc), "zh-CN");
    EXPECT_EQ(QuenzPdfFileCheckStandardSecurityRight(d.file.get(), 0x08), 0);
    EXPECT_EQ(QuenzPdfFileCheckStandardSecurityRight(d.file.get(), 0x120), 0);
    EXPECT_EQ(QuenzPdfFileCheckStandardSecurityRight(d.file.get(), 0x40), 1);
    EXPECT_EQ(QuenzPdfFileSetDocumentInformation(d.file.get(), "Title", "x"), QUENZ_PDF_E_PERMISSION);
    EXPECT_EQ(QuenzPdfFileVerifyUserPassword(d.file.get(), wrong, 1), QUENZ_PDF_E_WRONG_PASSWORD);
    EXPECT_EQ(text_of(d.file.get(), 4, "Title", &rc), "Secret title");

    // A stream decode in progress keeps the handler it started with while
    // a password check replaces the document's.
    QuenzPdfObject_st* five = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), 5, 0, &five), 0);
    object_ptr five_held(five);
    ASSERT_EQ(QuenzPdfObjectStreamDecodeInit(d.file.get(), five), 0);
    std::string data;
    uint32_t finished = 0;
    for (int piece = 0; !finished; ++piece) {
        if (piece == 1) {
            ASSERT_EQ(QuenzPdfFileVerifyOwnerPassword(d.file.get(), o, 1), 0);
        }
        uint8_t* bytes_out = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(QuenzPdfObjectStreamDecodeUpdate(d.file.get(), five, &bytes_out, &n, &finished), 0);
        data += to_string(bytes_out, n);
        QuenzPdfFreeMemory(bytes_out);
    }
    EXPECT_EQ(data.size(), 5u << 20);
    EXPECT_EQ(data.substr(26, 3), "abc");
    // The owner password allows everything.
    EXPECT_EQ(QuenzPdfFileCheckStandardSecurityRight(d.file.get(), 0x128), 1);
    EXPECT_EQ(QuenzPdfFileSetDocumentInformation(d.file.get(), "Title", "x"), 0);

    // P = -1 allows everything with the user password; so does no encryption.
    parsed_document all = parse_document(encrypted_document("Standard", -1));
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(all.file.get(), u, 1), 0);
    EXPECT_EQ(QuenzPdfFileCheckStandardSecurityRight(all.file.get(), 0x128), 1);
    pdf_builder b = minimal_document();
    parsed_document none = parse_document(b.finish(b.classic("/Root 1 0 R")));
    EXPECT_EQ(QuenzPdfFileCheckStandardSecurityRight(none.file.get(), 0xFFFFFFFFu), 1);
}

}  // namespace
}  // namespace quenz::pdf::test
