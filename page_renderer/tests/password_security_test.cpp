// What the page bound reads of the password handler: the AES-256 file key
// and the stream data it encrypts, and whether a password may open an
// RC4 or AES-128 document. Documents qpdf encrypts at test time, against
// the key qpdf itself reports for them, and data OpenSSL encrypts as the
// AESV3 method writes it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bound/aes256_security.h"
#include "bound/encrypt_entries.h"
#include "bound/md5_security.h"
#include "pdf_fixture.h"

namespace quenz_app_docrender {
namespace {

std::string output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
    return out;
}

std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The first hexadecimal string after `key` (" /O <...>", " /ID [<...>")
// in what qpdf writes.
std::string entry(const std::string& pdf, const std::string& key) {
    for (std::size_t at = pdf.find(" " + key); at != std::string::npos; at = pdf.find(" " + key, at + 1)) {
        const std::size_t after = at + 1 + key.size();
        if (after < pdf.size() && std::isalnum(static_cast<unsigned char>(pdf[after]))) continue;
        const std::size_t from = pdf.find('<', after) + 1;
        return unhex(pdf.substr(from, pdf.find('>', from) - from));
    }
    return {};
}

struct encrypted_document {
    aes256_entries entries;
    std::string key;  // as qpdf reports it
};

// A page encrypted by qpdf with `user` and `owner` and qpdf's encryption
// `options` ("256", "128 --use-aes=y"...).
std::string encrypted_page(const std::string& dir, const std::string& user, const std::string& owner,
                           const std::string& options) {
    const std::string plain = dir + "/plain.pdf", locked = dir + "/locked.pdf";
    EXPECT_TRUE(docrender_test::write_file(plain, docrender_test::pages_pdf(1)));
    const std::string command = "qpdf --allow-weak-crypto --encrypt '" + user + "' '" + owner + "' " +
                                options + " -- " + plain + " " + locked;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return locked;
}

// A page encrypted by qpdf with AES-256: revision 6, or 5 with `force_r5`.
encrypted_document encrypt(const std::string& dir, const std::string& user, const std::string& owner,
                           bool force_r5) {
    const std::string locked = encrypted_page(dir, user, owner, force_r5 ? "256 --force-R5" : "256");
    const std::string pdf = docrender_test::read_file(locked);
    encrypted_document d;
    d.entries.revision = force_r5 ? 5 : 6;
    d.entries.o = entry(pdf, "/O");
    d.entries.u = entry(pdf, "/U");
    d.entries.oe = entry(pdf, "/OE");
    d.entries.ue = entry(pdf, "/UE");
    const std::string shown =
        output_of("qpdf --password='" + user + "' --show-encryption-key --show-encryption " + locked);
    const std::string label = "Encryption key = ";
    const std::size_t at = shown.find(label);
    if (at != std::string::npos) d.key = unhex(shown.substr(at + label.size(), 64));
    return d;
}

// Each password opens the key qpdf made, through the user password's
// entries or the owner's; any other gives nothing, as do short entries.
TEST(Aes256Security, EachPasswordOpensTheFileKey) {
    const docrender_test::temp_dir dir;
    for (const bool r5 : {false, true}) {
        SCOPED_TRACE(r5 ? "revision 5" : "revision 6");
        const encrypted_document d = encrypt(dir.path(), "Pw-user-7", "Pw-owner-8", r5);
        ASSERT_EQ(d.key.size(), 32u) << "qpdf reported no key";
        ASSERT_EQ(d.entries.u.size(), 48u);
        EXPECT_EQ(aes256_file_key(d.entries, "Pw-user-7"), d.key) << "the user password";
        EXPECT_EQ(aes256_file_key(d.entries, "Pw-owner-8"), d.key) << "the owner password";
        for (const char* wrong : {"Pw-user-8", "Pw-user-", "", "Pw-owner-7"})
            EXPECT_EQ(aes256_file_key(d.entries, wrong), "") << wrong;
        aes256_entries other_revision = d.entries;
        other_revision.revision = r5 ? 6 : 5;
        EXPECT_EQ(aes256_file_key(other_revision, "Pw-user-7"), "") << "the other revision's hash";
        aes256_entries short_u = d.entries;
        short_u.u.pop_back();
        EXPECT_EQ(aes256_file_key(short_u, "Pw-user-7"), "");
        aes256_entries short_ue = d.entries;
        short_ue.ue.pop_back();
        EXPECT_EQ(aes256_file_key(short_ue, "Pw-user-7"), "");
    }
    // What most encrypted documents are: an empty user password.
    const encrypted_document open = encrypt(dir.path(), "", "Pw-owner-8", false);
    ASSERT_EQ(open.key.size(), 32u);
    EXPECT_EQ(aes256_file_key(open.entries, ""), open.key);
    EXPECT_EQ(aes256_file_key(open.entries, "Pw-owner-8"), open.key);
}

// RC4 of 40 and 128 bits and AES-128 (revisions 2, 3 and 4): the user and
// the owner password may open the document, others do not, nor do they
// with another P or ID.
TEST(Md5Security, OnlyAWrongPasswordIsKnownNotToOpen) {
    const docrender_test::temp_dir dir;
    for (const char* options : {"40", "128 --use-aes=n", "128 --use-aes=y"}) {
        SCOPED_TRACE(options);
        const std::string pdf =
            docrender_test::read_file(encrypted_page(dir.path(), "Pw-user-7", "Pw-owner-8", options));
        md5_entries e;
        e.o = entry(pdf, "/O");
        e.u = entry(pdf, "/U");
        e.p = -4;
        e.id = entry(pdf, "/ID");
        ASSERT_EQ(e.o.size(), 32u);
        ASSERT_EQ(e.id.size(), 16u);
        EXPECT_TRUE(md5_password_may_open(e, "Pw-user-7"));
        EXPECT_TRUE(md5_password_may_open(e, "Pw-owner-8"));
        for (const char* wrong : {"Pw-user-8", "", "Pw-owner-7", "Pw-user-7 "})
            EXPECT_FALSE(md5_password_may_open(e, wrong)) << wrong;
        md5_entries other_p = e;
        other_p.p = -3904;
        EXPECT_FALSE(md5_password_may_open(other_p, "Pw-user-7")) << "P goes into the key";
        md5_entries other_id = e;
        other_id.id[0] = static_cast<char>(other_id.id[0] ^ 1);
        EXPECT_FALSE(md5_password_may_open(other_id, "Pw-user-7")) << "the ID goes into the key";
        md5_entries short_u = e;
        short_u.u.resize(31);
        EXPECT_FALSE(md5_password_may_open(short_u, "Pw-user-7"));
    }
    // An empty user password, as most documents have.
    const std::string open =
        docrender_test::read_file(encrypted_page(dir.path(), "", "Pw-owner-8", "128 --use-aes=y"));
    md5_entries e;
    e.o = entry(open, "/O");
    e.u = entry(open, "/U");
    e.p = -4;
    e.id = entry(open, "/ID");
    EXPECT_TRUE(md5_password_may_open(e, ""));
    EXPECT_FALSE(md5_password_may_open(e, "Pw-user-7"));
}

// A literal string of `bytes`, written as a writer may: letters as they
// are, other bytes as octal escapes, and a line broken by a backslash.
std::string literal(const std::string& bytes) {
    std::string out = "(";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (std::isalpha(c)) {
            out += static_cast<char>(c);
        } else {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        }
        if (i == bytes.size() / 2) out += "\\\n";
    }
    return out + ")";
}

// The Encrypt dictionary's text and the ID of a document qpdf encrypts.
struct written_entries {
    std::string dictionary, id;
};
written_entries written(const std::string& pdf) {
    const std::size_t handler = pdf.find("/Filter /Standard");
    const std::size_t from = pdf.rfind("obj\n", handler) + 4;
    const std::size_t id = pdf.find("/ID [");
    return {pdf.substr(from, pdf.find("\nendobj", handler) - from),
            pdf.substr(id, pdf.find(']', id) + 1 - id)};
}

// Every Encrypt dictionary the bytes hold, in place or named by an
// /Encrypt entry, is tried with every ID, however its strings are
// written: a password is known wrong only when none of them takes it.
TEST(EncryptEntries, EveryDictionaryAndIdTheBytesHoldIsTried) {
    const docrender_test::temp_dir dir;
    const written_entries rc4 = written(
        docrender_test::read_file(encrypted_page(dir.path(), "Pw-rc4-1", "Pw-owner-8", "128 --use-aes=n")));
    const written_entries aes128 = written(
        docrender_test::read_file(encrypted_page(dir.path(), "Pw-aes-2", "Pw-owner-9", "128 --use-aes=y")));
    const written_entries aes256 =
        written(docrender_test::read_file(encrypted_page(dir.path(), "Pw-aes-3", "Pw-owner-7", "256")));
    auto may_open = [](const std::string& bytes, const std::string& password) {
        return password_may_open(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                 password);
    };
    // The RC4 dictionary as object 9, defined twice (the second time with
    // AES-128's entries); AES-256's in a trailer of its own.
    const std::string two_definitions = "9 0 obj\n" + rc4.dictionary + "\nendobj\n9 0 obj\n" +
                                        aes128.dictionary + "\nendobj\ntrailer << /Encrypt 9 0 R " + rc4.id +
                                        " >>\n" + "trailer << /Encrypt " + aes256.dictionary + " " +
                                        aes128.id + " >>\n";
    for (const char* password :
         {"Pw-rc4-1", "Pw-aes-2", "Pw-aes-3", "Pw-owner-7", "Pw-owner-8", "Pw-owner-9"})
        EXPECT_TRUE(may_open(two_definitions, password)) << password;
    for (const char* wrong : {"Pw-rc4-2", "", "Pw-owner-1"})
        EXPECT_FALSE(may_open(two_definitions, wrong)) << wrong;
    // The ID with bytes a hexadecimal string does not hold, the entries
    // written as literal strings.
    std::string odd = "1 0 obj\n" + rc4.dictionary + "\nendobj\ntrailer << /Encrypt 1 0 R " + rc4.id + " >>";
    odd.insert(odd.find("/ID [<") + 8, "?? ?");
    for (const char* key : {"/O", "/U"}) {
        const std::size_t at = odd.find(std::string(" ") + key + " <") + std::strlen(key) + 2;
        const std::size_t close = odd.find('>', at);
        odd.replace(at, close + 1 - at, literal(unhex(odd.substr(at + 1, close - at - 1))));
    }
    EXPECT_TRUE(may_open(odd, "Pw-rc4-1")) << odd;
    EXPECT_FALSE(may_open(odd, "Pw-aes-2"));
    // Streams in the clear, whose password no reader checks: the crypt
    // filter for streams Identity, absent, or of method None.
    std::string clear =
        "1 0 obj\n" + aes128.dictionary + "\nendobj\ntrailer << /Encrypt 1 0 R " + aes128.id + " >>";
    EXPECT_FALSE(may_open(clear, "Pw-wrong"));
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"/StmF /StdCF", "/StmF /Identity"}, {"/StmF /StdCF", ""}, {"/CFM /AESV2", "/CFM /None"}}) {
        std::string changed = clear;
        changed.replace(changed.find(from), from.size(), to);
        EXPECT_TRUE(may_open(changed, "Pw-wrong")) << to;
    }
    // Nothing to read whole, or more than is worth trying: it may open.
    EXPECT_TRUE(may_open("trailer << /Encrypt 4 0 R >>", "any"));
    EXPECT_TRUE(may_open(
        "4 0 obj << /Filter /Standard /O <00> /U <00> /P -4 >> endobj trailer << /Encrypt 4 0 R >>", "any"));
    std::string many;
    for (int n = 1; n <= 9; ++n)
        many += std::to_string(n) + " 0 obj\n" + rc4.dictionary + "\nendobj\ntrailer << /Encrypt " +
                std::to_string(n) + " 0 R >>\n";
    EXPECT_TRUE(may_open(many, "Pw-rc4-2"));
    std::string long_id = "1 0 obj\n" + rc4.dictionary + "\nendobj\ntrailer << /Encrypt 1 0 R /ID [<";
    EXPECT_FALSE(may_open(long_id + std::string(2048, 'a') + ">] >>", "Pw-rc4-2")) << "1,024 bytes are tried";
    EXPECT_TRUE(may_open(long_id + std::string(2050, 'a') + ">] >>", "Pw-rc4-2")) << "1,025 are not";
    EXPECT_FALSE(may_open(many.substr(0, many.find("9 0 obj")), "Pw-rc4-2")) << "eight are tried";
}

// `plain` as the AESV3 method writes it: a random IV, then CBC with
// PKCS#7 padding.
std::string aesv3(const std::string& key, const std::string& plain) {
    unsigned char iv[16];
    EXPECT_EQ(RAND_bytes(iv, sizeof iv), 1);
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                       &EVP_CIPHER_CTX_free);
    std::string out(plain.size() + 32, '\0');
    int made = 0, last = 0;
    auto* to = reinterpret_cast<unsigned char*>(&out[0]);
    EXPECT_EQ(EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()), iv),
              1);
    EXPECT_EQ(
        EVP_EncryptUpdate(context.get(), to, &made, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())),
        1);
    EXPECT_EQ(EVP_EncryptFinal_ex(context.get(), to + made, &last), 1);
    out.resize(static_cast<std::size_t>(made + last));
    return std::string(reinterpret_cast<const char*>(iv), sizeof iv) + out;
}

TEST(Aes256Security, DecryptsStreamDataLeniently) {
    const std::string key = "0123456789abcdef0123456789ABCDEF";
    auto decrypt = [&](const std::string& data, std::string* plain) {
        return aes256_decrypt(key, reinterpret_cast<const unsigned char*>(data.data()), data.size(), plain);
    };
    for (const std::size_t size : {0, 1, 15, 16, 17, 31, 32, 100}) {
        SCOPED_TRACE(size);
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
        const std::string data = aesv3(key, text);
        std::string plain;
        ASSERT_TRUE(decrypt(data, &plain));
        EXPECT_EQ(plain, text);
        // Bytes short of a block after the last one are left out.
        plain.clear();
        ASSERT_TRUE(decrypt(data + "12345", &plain));
        EXPECT_EQ(plain, text);
    }
    // Padding that is not well formed stays. The block before the
    // padding's is changed in its last byte: the padding block decrypts
    // to sixteen 0x10 but for that byte.
    std::string data = aesv3(key, "sixteen bytes!!!");
    data[data.size() - 17] ^= 0x5A;
    std::string plain;
    ASSERT_TRUE(decrypt(data, &plain));
    ASSERT_EQ(plain.size(), 32u);
    EXPECT_EQ(plain.substr(16), std::string(15, '\x10') + '\x4A');
    // No block after the IV, or a key of another length: nothing.
    EXPECT_FALSE(decrypt(data.substr(0, 31), &plain));
    EXPECT_FALSE(aes256_decrypt(key.substr(0, 16), reinterpret_cast<const unsigned char*>(data.data()),
                                data.size(), &plain));
}

}  // namespace
}  // namespace quenz_app_docrender
