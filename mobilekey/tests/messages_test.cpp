// The protected phone messages through the flat functions: exact bytes,
// the codes of short, unknown, flag-less and tampered messages, the
// optional out arguments, buffers and handles, and a cross-check with the
// independent codec tools/mk_codec.py in both directions. Also built with
// -funsigned-char (char is unsigned on AArch64, the service's target).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "Public/QuenzMobileKeyPublic.h"
#include "message_fixture.h"

#ifdef QUENZ_TEST_UNSIGNED_CHAR
#define MESSAGE_SUITE(name) UnsignedChar##name
#else
#define MESSAGE_SUITE(name) name
#endif

namespace {

using mobilekey_test::forced_draws;
using mobilekey_test::install_dir;
using mobilekey_test::pairing;
using mobilekey_test::shared_keys;

const unsigned char* u8(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Encodes through the flat function; the bytes, or empty with `code` set
// (and checked against the last code, which freeing the buffer resets).
std::string encode(MobileKeyMessageEncoder* encoder, uint8_t kind, const std::string& payload,
                   int* code = nullptr) {
    unsigned char* out = nullptr;
    uint32_t size = 0;
    const int result =
        QuenzMobileKeyPublicEncodeMessage(encoder, kind, payload.empty() ? nullptr : u8(payload),
                                          static_cast<uint32_t>(payload.size()), &out, &size);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), result);
    EXPECT_TRUE(result == QUENZ_MOBILEKEY_PUBLIC_OK || out == nullptr) << "a failure hands out nothing";
    if (code != nullptr) *code = result;
    std::string bytes;
    if (result == QUENZ_MOBILEKEY_PUBLIC_OK) bytes.assign(reinterpret_cast<const char*>(out), size);
    QuenzMobileKeyPublicFreeMemory(out);
    return bytes;
}

struct decoded {
    int code = 0;
    uint8_t kind = 0;
    std::string payload;
};

decoded decode(MobileKeyMessageDecoder* decoder, const std::string& bytes) {
    decoded d;
    unsigned char* payload = nullptr;
    uint32_t size = 0;
    d.code = QuenzMobileKeyPublicDecodeMessage(decoder, bytes.empty() ? nullptr : u8(bytes),
                                               static_cast<uint32_t>(bytes.size()), &d.kind, &payload, &size);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), d.code);
    if (payload != nullptr) d.payload.assign(reinterpret_cast<const char*>(payload), size);
    EXPECT_TRUE(d.code == QUENZ_MOBILEKEY_PUBLIC_OK || payload == nullptr) << "a failure hands out nothing";
    QuenzMobileKeyPublicFreeMemory(payload);
    return d;
}

class MESSAGE_SUITE(MobileKeyMessages) : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(first.result, QUENZ_MOBILEKEY_PUBLIC_OK);
        ASSERT_EQ(first.id, 0x1A2B);
        encoder = QuenzMobileKeyPublicNewMessageEncoder(first.key_info);
        decoder = QuenzMobileKeyPublicNewMessageDecoder(first.key_info);
        ASSERT_NE(encoder, nullptr);
        ASSERT_NE(decoder, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(QuenzMobileKeyPublicFreeMessageEncoder(encoder), 1);
        EXPECT_EQ(QuenzMobileKeyPublicFreeMessageDecoder(decoder), 1);
    }

    // In this order: the keys are loaded before the first pairing is made.
    install_dir dir;
    shared_keys keys;
    std::string keys_path = keys.install(dir);
    pairing first{0x1A2B};
    MobileKeyMessageEncoder* encoder = nullptr;
    MobileKeyMessageDecoder* decoder = nullptr;
};

TEST_F(MESSAGE_SUITE(MobileKeyMessages), CharSignednessIsTheOneAskedFor) {
#ifdef QUENZ_TEST_UNSIGNED_CHAR
    EXPECT_FALSE(std::is_signed<char>::value) << "this program must be built with -funsigned-char";
#else
    EXPECT_TRUE(std::is_signed<char>::value);
#endif
}

TEST_F(MESSAGE_SUITE(MobileKeyMessages), ExactBytesOfClearAndProtectedMessages) {
    // CONNECTED for 0x1A2B with "{}": 11 00 00 "00001a2b" "{}".
    EXPECT_EQ(encode(encoder, 17, "{}"), std::string("\x11\x00\x00", 3) + "00001a2b{}");

    // The will: LOST from an encoder without key info, id 0.
    MobileKeyMessageEncoder* will = QuenzMobileKeyPublicNewMessageEncoder(nullptr);
    ASSERT_NE(will, nullptr);
    EXPECT_EQ(encode(will, 3, ""), std::string("\x03\x00\x00", 3) + "00000000");
    // A clear kind with a payload needs no key either.
    EXPECT_EQ(encode(will, 1, "hello"), std::string("\x01\x00\x00", 3) + "00000000hello");
    // A protected kind with a payload does: -9, nothing handed out.
    int code = 0;
    EXPECT_EQ(encode(will, 5, "hello", &code), "");
    EXPECT_EQ(code, -9);
    // ... but an empty one is the bare header.
    EXPECT_EQ(encode(will, 5, ""), std::string("\x05\x01\x01", 3) + "00000000");
    EXPECT_EQ(QuenzMobileKeyPublicFreeMessageEncoder(will), 1);

    // DATA_REQUEST without payload: 05 01 01 + id.
    EXPECT_EQ(encode(encoder, 5, ""), std::string("\x05\x01\x01", 3) + "00001a2b");
    // With five bytes: header, 32 bytes of MAC, one block of cipher text.
    const std::string request = encode(encoder, 5, "\x01\x02\x03\x04\x05");
    ASSERT_EQ(request.size(), 11u + 32u + 16u);
    EXPECT_EQ(request.substr(0, 11), std::string("\x05\x01\x01", 3) + "00001a2b");
    EXPECT_EQ(request.find("\x01\x02\x03\x04\x05"), std::string::npos) << "the payload is not in clear";
    // The kind is not checked when writing; an unknown one is clear.
    EXPECT_EQ(encode(encoder, 6, "x"), std::string("\x06\x00\x00", 3) + "00001a2bx");
}

TEST_F(MESSAGE_SUITE(MobileKeyMessages), RoundTripsKindsAndPayloads) {
    const std::vector<std::string> payloads = {"",
                                               "a",
                                               std::string(15, 'b'),
                                               std::string(16, '\0'),
                                               std::string("\xff\x80\x00\x7f", 4),
                                               std::string(1000, 'z')};
    for (uint8_t kind : {1, 2, 3, 4, 5, 17, 21}) {
        for (const std::string& payload : payloads) {
            const decoded d = decode(decoder, encode(encoder, kind, payload));
            EXPECT_EQ(d.code, 1) << "kind " << int(kind) << ", " << payload.size() << " bytes";
            EXPECT_EQ(d.kind, kind);
            EXPECT_EQ(d.payload, payload);
        }
    }
}

TEST_F(MESSAGE_SUITE(MobileKeyMessages), PreDecodeTable) {
    const std::string header = std::string("\x15\x01\x01", 3) + "00001a2b";
    struct row {
        const char* why;
        std::string bytes;
        bool null_bytes;
        int code;
        int32_t id;
        uint8_t kind;
    };
    const row rows[] = {
        {"10 bytes", header.substr(0, 10), false, -11, 0, 0},
        {"11 bytes, kind 21", header, false, 1, 0x1A2B, 21},
        {"kind 6", "\x06" + header.substr(1), false, -1, 0, 0},
        {"kind 0", std::string(1, '\0') + header.substr(1), false, -1, 0, 0},
        {"kind 0x95 (21 with the high bit)", "\x95" + header.substr(1), false, -1, 0, 0},
        {"null bytes", "", true, -3, 0, 0},
        {"length 0", "", false, -3, 0, 0},
        {"upper-case id digits", std::string("\x01\x00\x00", 3) + "0000FFFE", false, 1, 0xFFFE, 1},
        {"id digits end early", std::string("\x01\x00\x00", 3) + "12zz3456", false, 1, 0x12, 1},
        {"no id digits", std::string("\x01\x00\x00", 3) + "\xff\xff\xff\xff\xff\xff\xff\xff", false, 1, 0, 1},
        {"a digit after the header is not read", std::string("\x01\x00\x00", 3) + "000000017", false, 1, 1,
         1},
    };
    for (const row& r : rows) {
        int32_t id = -7;
        uint8_t kind = 99;
        const int code = QuenzMobileKeyPublicPreDecodeMessage(
            r.null_bytes ? nullptr : u8(r.bytes), static_cast<uint32_t>(r.bytes.size()), &id, &kind);
        EXPECT_EQ(code, r.code) << r.why;
        EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), r.code) << r.why;
        if (r.code == 1) {
            EXPECT_EQ(id, r.id) << r.why;
            EXPECT_EQ(kind, r.kind) << r.why;
        }
    }
    // The out arguments are optional.
    EXPECT_EQ(QuenzMobileKeyPublicPreDecodeMessage(u8(header), 11, nullptr, nullptr), 1);
}

TEST_F(MESSAGE_SUITE(MobileKeyMessages), BadMessagesGiveTheirCodesAndNoPayload) {
    // Twenty bytes: two cipher blocks, the second holding 12 bytes of
    // padding. A change in the first block's last byte changes the last
    // padding byte: the body no longer deciphers, whatever the key.
    const std::string payload = "twenty bytes payload";
    ASSERT_EQ(payload.size(), 20u);
    const std::string response = encode(encoder, 21, payload);
    ASSERT_EQ(response.size(), 11u + 32u + 32u);

    // The same id, another text.
    pairing other(0x1A2B, "another-password");
    ASSERT_EQ(other.result, 1);
    ASSERT_NE(other.text, first.text);
    MobileKeyMessageDecoder* foreign = QuenzMobileKeyPublicNewMessageDecoder(other.key_info);

    std::string flagless = response;
    flagless[1] = flagless[2] = 0;
    std::string cipher_changed = response;
    cipher_changed[11 + 32 + 15] ^= 0x01;
    std::string mac_changed = response;
    mac_changed[11 + 5] ^= 0x40;
    std::string mac_flag_only = response;
    mac_flag_only[1] = 0;
    std::string short_after_header = response.substr(0, 11) + response.substr(43, 16);  // no MAC, one block
    // A cipher text that deciphers, without its MAC: with both flags (too
    // short to hold one), and with the encrypted flag alone.
    const std::string small = encode(encoder, 21, "short");
    ASSERT_EQ(small.size(), 11u + 32u + 16u);
    const std::string no_mac = small.substr(0, 11) + small.substr(43);
    std::string encrypted_only = no_mac;
    encrypted_only[2] = 0;

    struct row {
        const char* why;
        MobileKeyMessageDecoder* decoder;
        std::string bytes;
        std::set<int> codes;
    };
    const row rows[] = {
        {"DATA_RESPONSE with both flags 0", decoder, flagless, {-4}},
        {"DATA_RESPONSE with the MAC flag only", decoder, mac_flag_only, {-4}},
        {"one changed cipher-text byte", decoder, cipher_changed, {-6}},
        {"one changed MAC byte", decoder, mac_changed, {-4}},
        {"the key of another QR text", foreign, response, {-6, -4}},
        {"both flags, fewer than 32 bytes after the header, a body", decoder, short_after_header, {-6, -4}},
        {"encrypted, no MAC, a body that deciphers", decoder, no_mac, {-4}},
        {"the encrypted flag only, a body that deciphers", decoder, encrypted_only, {-4}},
        {"10 bytes", decoder, response.substr(0, 10), {-11}},
        {"kind 6", decoder, "\x06" + response.substr(1), {-1}},
        {"empty", decoder, "", {-3}},
        {"a cut body", decoder, response.substr(0, response.size() - 1), {-6}},
    };
    for (const row& r : rows) {
        const decoded d = decode(r.decoder, r.bytes);
        EXPECT_TRUE(r.codes.count(d.code)) << r.why << ": " << d.code;
        EXPECT_EQ(d.payload, "") << r.why;
    }
    // A protected message with both flags and an empty body is an empty
    // payload; so is one with a MAC and no body.
    EXPECT_EQ(decode(decoder, response.substr(0, 11)).code, 1);
    EXPECT_EQ(decode(decoder, response.substr(0, 43)).code, 1);
    EXPECT_EQ(QuenzMobileKeyPublicFreeMessageDecoder(foreign), 1);
}

TEST_F(MESSAGE_SUITE(MobileKeyMessages), OutArgumentsAreOptional) {
    const std::string payload = "abc";
    uint32_t size = 0;
    unsigned char* out = nullptr;
    // Size only: the size, no buffer.
    EXPECT_EQ(QuenzMobileKeyPublicEncodeMessage(encoder, 5, u8(payload), 3, nullptr, &size), 1);
    EXPECT_EQ(size, 11u + 32u + 16u);
    // A buffer pointer without a size pointer: nothing handed out.
    EXPECT_EQ(QuenzMobileKeyPublicEncodeMessage(encoder, 5, u8(payload), 3, &out, nullptr), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(QuenzMobileKeyPublicEncodeMessage(encoder, 5, u8(payload), 3, nullptr, nullptr), 1);
    // A null payload with a length is no payload.
    EXPECT_EQ(encode(encoder, 17, ""), std::string("\x11\x00\x00", 3) + "00001a2b");

    const std::string message = encode(encoder, 21, payload);
    uint8_t kind = 0;
    EXPECT_EQ(QuenzMobileKeyPublicDecodeMessage(decoder, u8(message), static_cast<uint32_t>(message.size()),
                                                &kind, nullptr, nullptr),
              1);
    EXPECT_EQ(kind, 21);
    size = 0;
    EXPECT_EQ(QuenzMobileKeyPublicDecodeMessage(decoder, u8(message), static_cast<uint32_t>(message.size()),
                                                nullptr, nullptr, &size),
              1);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(QuenzMobileKeyPublicDecodeMessage(decoder, u8(message), static_cast<uint32_t>(message.size()),
                                                nullptr, &out, nullptr),
              1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(MESSAGE_SUITE(MobileKeyMessages), HandlesBuffersAndCodes) {
    // Null handles.
    EXPECT_EQ(QuenzMobileKeyPublicEncodeMessage(nullptr, 1, nullptr, 0, nullptr, nullptr), -2);
    EXPECT_EQ(QuenzMobileKeyPublicDecodeMessage(nullptr, u8("x"), 1, nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(QuenzMobileKeyPublicNewMessageDecoder(nullptr), nullptr);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), -2);
    EXPECT_EQ(QuenzMobileKeyPublicDecodeMessage(decoder, nullptr, 12, nullptr, nullptr, nullptr), -3);
    // Free functions accept NULL.
    EXPECT_EQ(QuenzMobileKeyPublicFreeMessageEncoder(nullptr), 1);
    EXPECT_EQ(QuenzMobileKeyPublicFreeMessageDecoder(nullptr), 1);
    EXPECT_EQ(QuenzMobileKeyPublicFreeKeyInfo(nullptr), 1);
    QuenzMobileKeyPublicFreeQrCodeInfoBuilder(nullptr);

    // A freed handle is refused, not used (and not freed twice).
    MobileKeyMessageEncoder* gone = QuenzMobileKeyPublicNewMessageEncoder(first.key_info);
    EXPECT_EQ(QuenzMobileKeyPublicFreeMessageEncoder(gone), 1);
    EXPECT_EQ(QuenzMobileKeyPublicFreeMessageEncoder(gone), -2);
    EXPECT_EQ(QuenzMobileKeyPublicEncodeMessage(gone, 1, nullptr, 0, nullptr, nullptr), -2);
    // A pointer that is no key info.
    int not_a_key = 0;
    EXPECT_EQ(QuenzMobileKeyPublicNewMessageEncoder(reinterpret_cast<MobileKeyKeyInfo*>(&not_a_key)),
              nullptr);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), -2);

    // Encoder and decoder keep their own key: freeing the key info first
    // leaves them working.
    {
        pairing early(0x0102);
        MobileKeyMessageEncoder* e = QuenzMobileKeyPublicNewMessageEncoder(early.key_info);
        MobileKeyMessageDecoder* d = QuenzMobileKeyPublicNewMessageDecoder(early.key_info);
        EXPECT_EQ(QuenzMobileKeyPublicFreeKeyInfo(early.key_info), 1);
        early.key_info = nullptr;
        EXPECT_EQ(decode(d, encode(e, 5, "still keyed")).payload, "still keyed");
        QuenzMobileKeyPublicFreeMessageEncoder(e);
        QuenzMobileKeyPublicFreeMessageDecoder(d);
    }

    // FreeMemory: NULL sets 1; a buffer is freed once; a second free or a
    // foreign pointer is refused with -3 and left alone.
    QuenzMobileKeyPublicPreDecodeMessage(nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(QuenzMobileKeyPublicGetLastError(), -3);
    QuenzMobileKeyPublicFreeMemory(nullptr);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), 1);
    unsigned char* out = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(QuenzMobileKeyPublicEncodeMessage(encoder, 1, u8("x"), 1, &out, &size), 1);
    QuenzMobileKeyPublicFreeMemory(out);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), 1);
    QuenzMobileKeyPublicFreeMemory(out);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), -3);
    char stack_bytes[4] = {};
    QuenzMobileKeyPublicFreeMemory(stack_bytes);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), -3);

    // The texts of the codes.
    const std::pair<int, const char*> texts[] = {
        {1, "成功"},
        {-1, "无效消息类型"},
        {-2, "无效句柄"},
        {-3, "无效参数"},
        {-4, "计算HMAC失败"},
        {-5, "加密失败"},
        {-6, "解密失败"},
        {-7, "无效二维码数据"},
        {-8, "不支持的二维码属性"},
        {-9, "未设置消息加解密密钥"},
        {-10, "编码消息失败"},
        {-11, "解码消息失败"},
        {-12, "不支持此函数"},
        {-13, "内存不足"},
        {-99, "失败"},
        {0, "失败"},
        {2, "失败"},
    };
    for (const auto& t : texts)
        EXPECT_STREQ(QuenzMobileKeyPublicGetErrorMessage(t.first), t.second) << t.first;
}

TEST_F(MESSAGE_SUITE(MobileKeyMessages), LastCodeIsPerThread) {
    QuenzMobileKeyPublicPreDecodeMessage(u8("short"), 5, nullptr, nullptr);
    ASSERT_EQ(QuenzMobileKeyPublicGetLastError(), -11);
    int other_first = 0, other_after = 0;
    std::thread([&] {
        other_first = QuenzMobileKeyPublicGetLastError();
        QuenzMobileKeyPublicNewMessageDecoder(nullptr);
        other_after = QuenzMobileKeyPublicGetLastError();
    }).join();
    EXPECT_EQ(other_first, 1);
    EXPECT_EQ(other_after, -2);
    EXPECT_EQ(QuenzMobileKeyPublicGetLastError(), -11);
}

// 200 random payloads of 0 to 300 bytes, each way, through the codec that
// was written from the wire description alone.
TEST_F(MESSAGE_SUITE(MobileKeyMessages), CrossCheckWithTheIndependentCodec) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<size_t> random_size(0, 300);
    std::vector<std::string> payloads;
    std::string payload_lines;
    std::string message_lines;
    for (int i = 0; i < 200; ++i) {
        // Sizes 0, 1, 15, 16, 17, 300 among them, the rest random.
        const size_t sizes[] = {0, 1, 15, 16, 17, 300};
        const size_t size = i < 6 ? sizes[i] : random_size(random);
        const std::string bytes = mobilekey_test::random_bytes(size);
        payloads.push_back(bytes);
        payload_lines += mobilekey_test::to_hex(bytes) + "\n";
        message_lines += mobilekey_test::to_hex(encode(encoder, 5, bytes)) + "\n";
    }

    // The service's messages decode there.
    std::string output;
    ASSERT_EQ(
        mobilekey_test::run_codec({"decode-lines"}, keys, first.text, message_lines, output, dir.path()), 0)
        << output;
    std::istringstream decoded_lines(output);
    std::string line;
    for (size_t i = 0; i < payloads.size(); ++i) {
        ASSERT_TRUE(std::getline(decoded_lines, line)) << "line " << i;
        EXPECT_EQ(line, "kind 5 id 00001a2b payload " + mobilekey_test::to_hex(payloads[i]))
            << "payload " << i;
    }

    // Its DATA_RESPONSEs decode here.
    ASSERT_EQ(mobilekey_test::run_codec({"encode-lines", "--kind", "21"}, keys, first.text, payload_lines,
                                        output, dir.path()),
              0);
    std::istringstream encoded_lines(output);
    for (size_t i = 0; i < payloads.size(); ++i) {
        ASSERT_TRUE(std::getline(encoded_lines, line)) << "line " << i;
        const decoded d = decode(decoder, mobilekey_test::from_hex(line));
        EXPECT_EQ(d.code, 1) << "payload " << i;
        EXPECT_EQ(d.kind, 21);
        EXPECT_EQ(d.payload, payloads[i]) << "payload " << i;
    }
}

}  // namespace
