// QR codes through the flat functions: the builder's attributes, the exact
// text, the password field (deciphered by the independent codec), the key
// derived from the text, and generation without keys.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <time.h>

#include <string>
#include <vector>

#include "Common/Convert.h"
#include "LocalEnvironment/LocalEnvironment.h"
#include "Public/MobileKeyKeyInfo.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "message_fixture.h"
#include "platform_compatibility.h"

namespace {

using mobilekey_test::forced_draws;
using mobilekey_test::install_dir;
using mobilekey_test::shared_keys;

// The bounded functions' assertion hook, counted.
std::vector<std::string> g_assertions;
// Only the expression is kept, so the size of g_assertions is the number of reports since
// make_builder() last cleared it.
void count_assertion(const char* expression, const char*, unsigned) {
    g_assertions.push_back(expression);
}

// The topic the QR code shows for "mk" on this host: "/" and the first
// adapter's hardware field, when there is one.
std::string host_topic(const std::string& prefix) {
    const auto adapters = LocalEnvironment::GetEthernetAdapterInfos();
    // A host without an adapter shows the bare prefix, so the expected text still holds there.
    if (adapters.empty()) return prefix;
    return prefix + "/" + Convert::ToHex(adapters.front()->hardwareAddress, 8, true);
}

// Holds the results of one generate() call and owns key_info. It is passed by reference, since a
// copy would free the same key info twice.
struct generated {
    int code = 0;
    int32_t id = 0;
    std::string text;
    bool terminated = false;
    MobileKeyKeyInfo* key_info = nullptr;
    // Runs also when an ASSERT leaves the test early, and gets a null after a refused generation.
    ~generated() { QuenzMobileKeyPublicFreeKeyInfo(key_info); }
};

class MobileKeyQrCode : public ::testing::Test {
protected:
    // The hook goes in before the first attribute is set, so that reports from make_builder() are
    // counted too.
    void SetUp() override {
        quenz_mobilekey_set_assert_hook(&count_assertion);
        make_builder();
    }
    void TearDown() override { QuenzMobileKeyPublicFreeQrCodeInfoBuilder(builder); }

    // A new builder with the service's four attributes.
    void make_builder() {
        // Null on the first call from SetUp. Later calls, one for each table row, free the builder
        // of the row before.
        QuenzMobileKeyPublicFreeQrCodeInfoBuilder(builder);
        g_assertions.clear();
        builder = QuenzMobileKeyPublicNewQrCodeInfoBuilder();
        // set() hands builder on, so the helper must stop here if there is none.
        ASSERT_NE(builder, nullptr);
        set(QUENZ_MOBILEKEY_QRCODE_ADDRESS, "192.168.1.20:1883");
        set(QUENZ_MOBILEKEY_QRCODE_TOPIC, "mk");
        set(QUENZ_MOBILEKEY_QRCODE_USER_NAME, "user");
        set(QUENZ_MOBILEKEY_QRCODE_PASSWORD, password);
    }

    // Passes the size explicitly and no terminator, so values with zero bytes inside, such as
    // "\x01\x00", arrive at full length.
    int set(int attribute, const std::string& value) {
        return QuenzMobileKeyPublicSetQrcodeAttribute(builder, attribute, value.data(),
                                                      static_cast<uint32_t>(value.size()));
    }
    // The forced draw makes the id predictable: 0x3039 is 12345, shown as "3039" in the text. The
    // draw object has to live until the generating call has returned.
    void generate(generated& g, int32_t id = 0x3039) {
        forced_draws draw({forced_draws::for_id(id)});
        unsigned char* text = nullptr;
        uint32_t length = 0;
        g.code = QuenzMobileKeyPublicGenerateQrcodeData(builder, &g.id, &text, &length, &g.key_info);
        // The last error follows the return code on success (1) as well as on refusal (-9 without
        // keys).
        EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), g.code);
        if (text != nullptr) {
            g.text.assign(reinterpret_cast<const char*>(text), length);
            // The reported length leaves out the terminator, so the byte just after the text must
            // be zero.
            g.terminated = text[length] == 0;
        }
        // The text was copied above, so it can go now. After a refused generation the pointer is
        // still null here.
        QuenzMobileKeyPublicFreeMemory(text);
    }

    // Members are initialised in the order of declaration: keys_path uses both dir and keys and
    // must come after them. All three are ready before SetUp runs, so the keys are installed
    // before any builder exists.
    install_dir dir;
    shared_keys keys;
    std::string keys_path = keys.install(dir);
    // Not ASCII, and longer than one cipher block.
    const std::string password = "broker-密码-0123456789";
    // Has to start as null, because make_builder() frees it before assigning it.
    QrCodeInfoBuilder* builder = nullptr;
};

TEST_F(MobileKeyQrCode, TextLayout) {
    // The clock is read on both sides of the call, so the stamp can be checked against a range and
    // a change of second does no harm.
    const int64_t before = time(nullptr);
    generated g;
    generate(g);
    const int64_t after = time(nullptr);
    ASSERT_EQ(g.code, 1);
    EXPECT_EQ(g.id, 0x3039);
    EXPECT_TRUE(g.terminated);

    const std::string head = "mk://2|3039|C0A80114:75B|" + host_topic("mk") + "|user|";
    ASSERT_EQ(g.text.compare(0, head.size(), head), 0) << g.text;
    EXPECT_EQ(g.text.find(password), std::string::npos) << "the password is in the text in clear";
    // The rest: password field, time stamp, connect mode, and nothing more.
    std::vector<std::string> rest;
    std::string field;
    // The added "|" closes the last field, so the loop needs no special case after its end. Three
    // fields must come out.
    for (char c : g.text.substr(head.size()) + "|") {
        if (c == '|') {
            rest.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    ASSERT_EQ(rest.size(), 3u) << g.text;
    const int64_t stamp = std::stoll(rest[1], nullptr, 16);
    // The stamp in the text is 28800 seconds, or eight hours, ahead of time().
    EXPECT_GE(stamp, before + 28800);
    EXPECT_LE(stamp, after + 28800);
    EXPECT_EQ(rest[1].find_first_not_of("0123456789abcdef"), std::string::npos) << "lower-case hexadecimal";
    EXPECT_EQ(rest[2], "01");

    // The independent codec reads every field and deciphers the password.
    std::string parsed;
    ASSERT_EQ(mobilekey_test::run_codec({"parse-qr"}, keys, g.text, "", parsed, dir.path()), 0) << parsed;
    EXPECT_NE(parsed.find("\"password\": \"" + password + "\""), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("\"address\": \"192.168.1.20:1883\""), std::string::npos) << parsed;
    // The codec prints the id in decimal, while the text carries it in hexadecimal.
    EXPECT_NE(parsed.find("\"id\": 12345,"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("\"business_info\": null"), std::string::npos) << parsed;

    // The key info: the id, the algorithms, and PBKDF2-HMAC-SHA256 of the
    // whole text with the shared salt, 2000 rounds.
    ASSERT_NE(g.key_info, nullptr);
    EXPECT_EQ(g.key_info->GetId(), 0x3039);
    EXPECT_EQ(g.key_info->GetEncryptAlgorithm(), 0x2800000);
    const std::string salt = mobilekey_test::from_hex(keys.salt);
    unsigned char expected[32];
    // The key is derived from exactly text.size() bytes. Counting the terminator in would give
    // another key.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(g.text.data(), static_cast<int>(g.text.size()),
                                reinterpret_cast<const unsigned char*>(salt.data()), 32, 2000, EVP_sha256(),
                                32, expected),
              1);
    // Raw key bytes may include zeros, hence the string built with an explicit length of 32.
    EXPECT_EQ(g.key_info->GetKey(), std::string(reinterpret_cast<const char*>(expected), 32));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.key_info->GetParam()), 16),
              mobilekey_test::from_hex(keys.iv));
}

TEST_F(MobileKeyQrCode, AttributesChangeTheirFieldsOnly) {
    // begins and ends are matched at the two ends of the text, and assertions is the exact number
    // of reports expected for the row.
    struct row {
        const char* why;
        std::vector<std::pair<int, std::string>> attributes;
        const char* begins;  // nullptr: not checked
        const char* ends;
        size_t assertions;
    };
    // A single zero byte is written as std::string(1, '\0'), as a plain "\0" literal would convert
    // to an empty value, which is refused with -3. Connect mode is read little-endian: 2a 01 00 00
    // is 0x12a and shows as "12a", while 5 is padded to "05". Of the five bytes 07 00 00 00 ff the
    // last is dropped, leaving "07".
    const row rows[] = {
        {"TLS on", {{7, std::string(1, '\1')}}, "mks://2|", "|01", 0},
        {"TLS off again", {{7, std::string(1, '\1')}, {7, std::string(1, '\0')}}, "mk://2|", "|01", 0},
        {"business code and information", {{9, "AB"}, {10, "order-1"}}, "mk://2|", "|01|AB|order-1", 0},
        {"a business code without information writes neither", {{9, "AB"}}, nullptr, "|01", 0},
        {"information without a code", {{10, "order-1"}}, nullptr, "|01||order-1", 0},
        {"a \"|\" is not escaped", {{9, "A|"}, {10, "x|y"}}, nullptr, "|01|A||x|y", 0},
        {"connect mode 5, the business code kept",
         {{9, "AB"}, {10, "i"}, {8, std::string(1, '\5')}},
         nullptr,
         "|05|AB|i",
         0},
        {"connect mode of four bytes, low 16 bits shown",
         {{8, std::string("\x2a\x01\x00\x00", 4)}},
         nullptr,
         "|12a",
         0},
        // Longer than the field: reported, the field's width taken, the
        // neighbour unchanged.
        {"use SSL of two bytes",
         {{9, "AB"}, {10, "i"}, {7, std::string("\x01\x00", 2)}},
         "mks://2|",
         "|01|AB|i",
         1},
        {"connect mode of five bytes",
         {{9, "AB"}, {10, "i"}, {8, std::string("\x07\x00\x00\x00\xff", 5)}},
         nullptr,
         "|07|AB|i",
         1},
        {"display address 0.0.0.0:0", {{2, "0.0.0.0:0"}}, "mk://2|3039|00000000:0|", nullptr, 0},
        {"a host name is not read", {{2, "broker.local:1883"}}, "mk://2|3039|00000000:0|", nullptr, 0},
        {"a new value replaces the old", {{4, "first"}, {4, "second"}}, nullptr, nullptr, 0},
    };
    for (const row& r : rows) {
        // Attributes stay in a builder until replaced, so each row needs a new one; this also sets
        // the report count back to zero.
        make_builder();
        // Values that are too long also return 1; only the assertion hook tells them apart.
        for (const auto& a : r.attributes) EXPECT_EQ(set(a.first, a.second), 1) << r.why;
        generated g;
        generate(g);
        ASSERT_EQ(g.code, 1) << r.why;
        if (r.begins != nullptr) {
            // Searching backwards from position 0 can match only at the very start.
            EXPECT_EQ(g.text.rfind(r.begins, 0), 0u) << r.why << ": " << g.text;
        }
        if (r.ends != nullptr) {
            const std::string ends = r.ends;
            // Without this check a shorter text would make the unsigned subtraction below wrap,
            // and substr would throw.
            ASSERT_GE(g.text.size(), ends.size()) << r.why;
            EXPECT_EQ(g.text.substr(g.text.size() - ends.size()), ends) << r.why << ": " << g.text;
        }
        EXPECT_EQ(g_assertions.size(), r.assertions) << r.why;
        // The row is found by its description, so the two strings must be changed together.
        if (std::string(r.why) == "a new value replaces the old") {
            EXPECT_NE(g.text.find("|second|"), std::string::npos) << g.text;
        }
    }
}

TEST_F(MobileKeyQrCode, RefusedAttributesAndArguments) {
    // 6 is refused although 4 and 7 on either side of it are accepted.
    for (int attribute : {0, 1, 6, 11, 100, -1}) {
        EXPECT_EQ(set(attribute, "x"), -8) << attribute;
        EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), -8);
    }
    // An empty value and a null pointer both give -3, whereas a missing builder gives -2.
    EXPECT_EQ(QuenzMobileKeyPublicSetQrcodeAttribute(builder, 2, "", 0), -3);
    EXPECT_EQ(QuenzMobileKeyPublicSetQrcodeAttribute(builder, 2, nullptr, 4), -3);
    EXPECT_EQ(QuenzMobileKeyPublicSetQrcodeAttribute(nullptr, 2, "1.2.3.4:5", 9), -2);

    int32_t id = 0;
    unsigned char* text = nullptr;
    uint32_t length = 0;
    MobileKeyKeyInfo* key_info = nullptr;
    EXPECT_EQ(QuenzMobileKeyPublicGenerateQrcodeData(nullptr, &id, &text, &length, &key_info), -2);
    // One output pointer at a time is null, so each check is exercised alone.
    EXPECT_EQ(QuenzMobileKeyPublicGenerateQrcodeData(builder, nullptr, &text, &length, &key_info), -3);
    EXPECT_EQ(QuenzMobileKeyPublicGenerateQrcodeData(builder, &id, nullptr, &length, &key_info), -3);
    EXPECT_EQ(QuenzMobileKeyPublicGenerateQrcodeData(builder, &id, &text, nullptr, &key_info), -3);
    EXPECT_EQ(QuenzMobileKeyPublicGenerateQrcodeData(builder, &id, &text, &length, nullptr), -3);
    // Refused calls must leave the outputs as they were.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(key_info, nullptr);

    // A freed builder is refused.
    QrCodeInfoBuilder* gone = QuenzMobileKeyPublicNewQrCodeInfoBuilder();
    QuenzMobileKeyPublicFreeQrCodeInfoBuilder(gone);
    EXPECT_EQ(QuenzMobileKeyPublicSetQrcodeAttribute(gone, 2, "1.2.3.4:5", 9), -2);
    QuenzMobileKeyPublicFreeQrCodeInfoBuilder(gone);  // twice: left alone
}

TEST_F(MobileKeyQrCode, NoKeysNoQrCode) {
    // The file is still there and valid JSON, but holds no keys. Load() has to run to take notice
    // of the change.
    mobilekey_test::write_file(keys_path, "{}");
    ASSERT_FALSE(SharedKeys::Load());
    generated g;
    generate(g);
    EXPECT_EQ(g.code, -9);
    EXPECT_EQ(g.text, "");
    EXPECT_EQ(g.key_info, nullptr);

    // Keys again: QR codes again.
    keys.install(dir);
    generated again;
    generate(again);
    EXPECT_EQ(again.code, 1);
}

// Two QR codes with the same id and settings still differ when the
// password does; the key follows the text.
TEST_F(MobileKeyQrCode, KeysFollowTheText) {
    // Both calls force the same id on the same builder, and only the password is set anew between
    // them.
    generated a;
    generate(a);
    set(QUENZ_MOBILEKEY_QRCODE_PASSWORD, "other");
    generated b;
    generate(b);
    // Both codes are asserted before key_info is dereferenced, as it stays null when generation is
    // refused.
    ASSERT_EQ(a.code, 1);
    ASSERT_EQ(b.code, 1);
    EXPECT_NE(a.text, b.text);
    EXPECT_NE(a.key_info->GetKey(), b.key_info->GetKey());
}

}  // namespace
