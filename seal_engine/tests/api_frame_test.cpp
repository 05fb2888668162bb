// The exported frame through the shared library: version, messages, the
// per-thread last code, the environment functions, the Free functions and
// the functions that are not implemented.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"

namespace {

// Plants a failure code first, then calls the three read-only functions and checks that the code
// is still there. Type 5 is no supported document type, so the call gives no handle and nothing
// has to be freed.
TEST(SealFrame, VersionAndLastErrorLeaveTheLastCode) {
    EXPECT_EQ(QuenzAppSealNewSign(5), nullptr);
    // An ASSERT, because the last check of this test means nothing unless -9 was really set here.
    ASSERT_EQ(QuenzAppSealGetLastError(), -9);
    EXPECT_STREQ(QuenzAppSealGetVersion(), "1.0.0.4");
    EXPECT_STREQ(QuenzAppSealGetErrorMessage(-5), "超出范围");
    EXPECT_EQ(QuenzAppSealGetLastError(), -9) << "GetVersion/GetErrorMessage/GetLastError keep the last code";
}

// Holds a row for each code from 1 down to -24. The codes just outside, 2 and -25, and the two
// ends of the int range must give the text for unknown codes, so a lookup that indexes by code has
// to check its bounds on both sides.
TEST(SealFrame, MessageTable) {
    struct row {
        int code;
        const char* text;
    } rows[] = {
        {1, "成功"},
        {0, "失败"},
        {-1, "无效句柄"},
        {-2, "入参无效"},
        {-3, "内存不足"},
        {-4, "不支持的算法"},
        {-5, "超出范围"},
        {-6, "已经存在"},
        {-7, "不存在"},
        {-8, "签章环境未初始化"},
        {-9, "不支持的文档类型"},
        {-10, "缓冲区太小"},
        {-11, "暂未实现"},
        {-12, "无效的文件数据"},
        {-13, "签名失败"},
        {-14, "验签失败"},
        {-15, "签名域个数为空"},
        {-16, "构建签名域失败"},
        {-17, "构建签名域失败"},  // same text as -16
        {-18, "构建表单失败"},
        {-19, "获取表单失败"},
        {-20, "获取页面失败"},
        {-21, "错误的证书编码"},
        {-22, "电子印章验证失败"},
        {-23, "签名证书不包含在电子印章签章人证书列表内"},
        {-24, "签名证书不包含在电子印章签章人证书列表内"},  // same text as -23
        {2, "未知错误"},
        {-25, "未知错误"},
        {-2147483647 - 1, "未知错误"},
        {2147483647, "未知错误"},
    };
    // The code is added to the failure message because the rows share this one line, and -16/-17
    // and -23/-24 share their texts, so the text alone would not tell which row failed.
    for (const row& r : rows) EXPECT_STREQ(QuenzAppSealGetErrorMessage(r.code), r.text) << "code " << r.code;
}

// Sets -9 on the main thread, then runs two short threads: one that only reads its code and one
// that fails with a different code. The main thread's -9 must survive both.
TEST(SealFrame, LastCodeIsPerThreadAndStartsAtOne) {
    EXPECT_EQ(QuenzAppSealNewSign(1), nullptr);
    ASSERT_EQ(QuenzAppSealGetLastError(), -9);
    int in_thread = 0;
    // The read is the thread's only call, so it sees the starting value. The join comes before
    // in_thread is compared, which makes the plain int shared by reference free of a data race.
    std::thread([&] { in_thread = QuenzAppSealGetLastError(); }).join();
    EXPECT_EQ(in_thread, 1) << "a new thread starts with 1";
    int after_failure = 0;
    std::thread([&] {
        // A NULL handle sets -1 on this thread, a code that differs from the main thread's -9, so
        // a code shared between threads would show in the last check.
        QuenzAppSealFreeSign(nullptr);
        after_failure = QuenzAppSealGetLastError();
    }).join();
    EXPECT_EQ(after_failure, -1);
    EXPECT_EQ(QuenzAppSealGetLastError(), -9) << "another thread's call does not touch this thread's code";
}

// Sets a known code before the environment calls, to tell a function that leaves the last code
// alone (EnvInitialize) from those that record their own -11.
TEST(SealFrame, Environment) {
    QuenzAppSealFreeSign(nullptr);
    ASSERT_EQ(QuenzAppSealGetLastError(), -1);
    // NULL is the expected answer here and no sign of a failure: the last code keeps the -1
    // planted above.
    EXPECT_EQ(QuenzAppSealEnvInitialize(nullptr), nullptr);
    EXPECT_EQ(QuenzAppSealGetLastError(), -1) << "EnvInitialize leaves the last code";
    EXPECT_EQ(QuenzAppSealEnvUninitialize(nullptr), -11);
    EXPECT_EQ(QuenzAppSealGetLastError(), -11);
    // Puts the code back to -1. Without this, the -11 read at the end could be left over from
    // EnvUninitialize and would prove nothing about EnvGetConfiguration.
    QuenzAppSealFreeSign(nullptr);
    EXPECT_EQ(QuenzAppSealEnvGetConfiguration(nullptr, nullptr), -11);
    EXPECT_EQ(QuenzAppSealGetLastError(), -11);
}

// The three handle functions answer -1 for NULL, while FreeMemory answers -2, since its argument
// is a buffer and not a handle.
TEST(SealFrame, FreeFunctions) {
    EXPECT_EQ(QuenzAppSealFreeSign(nullptr), -1);
    EXPECT_EQ(QuenzAppSealFreeVerify(nullptr), -1);
    EXPECT_EQ(QuenzAppSealFreeField(nullptr), -1);
    EXPECT_EQ(QuenzAppSealFreeMemory(nullptr), -2);
    EXPECT_EQ(QuenzAppSealGetLastError(), -2);
    // Buffers of the engine are arrays of bytes.
    EXPECT_EQ(QuenzAppSealFreeMemory(new unsigned char[8]), 1);
    // A success is recorded too: the 1 replaces the -2 left by the NULL buffer.
    EXPECT_EQ(QuenzAppSealGetLastError(), 1);
    QUENZ_APP_SEAL_SIGN_st* sign = QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF);
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(QuenzAppSealGetLastError(), 1);
    // The handle is a plain pointer with no owner, so the test has to free it itself.
    EXPECT_EQ(QuenzAppSealFreeSign(sign), 1);
}

// Tries types on both sides of the supported one. Each refusal must give NULL and -9, and the type
// is printed because the loop shares its checks.
TEST(SealFrame, NewSignRefusesOtherDocumentTypes) {
    for (int type : {1, 2, -1, 100}) {
        EXPECT_EQ(QuenzAppSealNewSign(type), nullptr) << type;
        EXPECT_EQ(QuenzAppSealGetLastError(), -9) << type;
    }
}

// The verify side's handle checks: a NULL handle answers -1 before any
// other check; the functions that are not implemented answer -11 whatever
// they are given. Outputs stay untouched on every refusal.
TEST(SealFrame, VerifySideHandleChecks) {
    // The outputs start at values that a refused call would not plausibly write, 7 and 9 rather
    // than 0, so that the checks at the end can notice a stray write.
    int value = 7;
    char* text = nullptr;
    unsigned char* bytes = nullptr;
    unsigned int size = 9;
    // A well-formed record (the path "a.pdf" has 5 bytes), so the -1 of its row can come only from
    // the NULL handle.
    QUENZ_APP_SEAL_IO_st io{0, 5, "a.pdf"};
    // The calls run while the array is built, from the first row to the last, as braces fix the
    // order. The loop below only compares stored results. Rows that also pass a bad level, record
    // or format show that the handle is checked first.
    struct call {
        const char* name;
        int result;
        int expected;
    } calls[] = {
        {"VerifySetInputDocument", QuenzAppSealVerifySetInputDocument(nullptr, &io, nullptr), -1},
        {"VerifySetInputDocument NULL record", QuenzAppSealVerifySetInputDocument(nullptr, nullptr, nullptr),
         -1},
        {"VerifyAllSignatures", QuenzAppSealVerifyAllSignatures(nullptr, 2), -1},
        {"VerifyAllSignatures bad level", QuenzAppSealVerifyAllSignatures(nullptr, 9), -1},
        {"VerifyGetFieldCount", QuenzAppSealVerifyGetFieldCount(nullptr, &value), -1},
        {"FieldIsSigned", QuenzAppSealFieldIsSigned(nullptr, &value), -1},
        {"FieldVerifySignature", QuenzAppSealFieldVerifySignature(nullptr, 2), -1},
        {"FieldGetFieldName", QuenzAppSealFieldGetFieldName(nullptr, &text, &size), -1},
        {"FieldGetSignerName", QuenzAppSealFieldGetSignerName(nullptr, &text, &size), -1},
        {"FieldGetSignCertificate", QuenzAppSealFieldGetSignCertificate(nullptr, &bytes, &size), -1},
        {"FieldGetSignDate", QuenzAppSealFieldGetSignDate(nullptr, "%Y", &text, &size), -1},
        {"FieldGetSignDate NULL format", QuenzAppSealFieldGetSignDate(nullptr, nullptr, &text, &size), -1},
        {"FieldGetPosition", QuenzAppSealFieldGetPosition(nullptr, &value, &value), -1},
        {"FieldGetSize", QuenzAppSealFieldGetSize(nullptr, &value, &value), -1},
        {"FieldGetPageNumber", QuenzAppSealFieldGetPageNumber(nullptr, &value), -1},
        {"FieldGetReason", QuenzAppSealFieldGetReason(nullptr, &text, &size), -1},
        {"FieldGetLocation", QuenzAppSealFieldGetLocation(nullptr, &text, &size), -1},
        {"FieldGetVerifyResultInfo", QuenzAppSealFieldGetVerifyResultInfo(nullptr, nullptr), -11},
        {"FieldGetVerifyResultAttribute", QuenzAppSealFieldGetVerifyResultAttribute(nullptr, 1, nullptr),
         -11},
        {"VoliSignSealFieldHasTimeStamp", VoliSignSealFieldHasTimeStamp(nullptr, nullptr), -11},
        {"FieldIsTimeStampValid", QuenzAppSealFieldIsTimeStampValid(nullptr, nullptr), -11},
        {"FieldGetTimeStampDate", QuenzAppSealFieldGetTimeStampDate(nullptr, nullptr, nullptr, nullptr), -11},
        {"FieldHasRevokeInfo", QuenzAppSealFieldHasRevokeInfo(nullptr, nullptr), -11},
        {"FieldGetRevokeStatus", QuenzAppSealFieldGetRevokeStatus(nullptr, &value), -11},
    };
    for (const call& c : calls) EXPECT_EQ(c.result, c.expected) << c.name;
    // The code belongs to the last row, one of the functions that are not implemented; a new row
    // added at the end with another answer changes this value.
    EXPECT_EQ(QuenzAppSealGetLastError(), -11);
    // It returns a pointer and so does not fit the table of int results; its -1 is read from the
    // last code instead.
    EXPECT_EQ(QuenzAppSealVerifyGetField(nullptr, 0), nullptr);
    EXPECT_EQ(QuenzAppSealGetLastError(), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(value, 7) << "outputs stay untouched";
}

// The same refusals as for sign handles, followed by a supported type that must give a handle and
// set the code back to 1.
TEST(SealFrame, NewVerifyRefusesOtherDocumentTypes) {
    for (int type : {1, 2, -1}) {
        EXPECT_EQ(QuenzAppSealNewVerify(type), nullptr) << type;
        EXPECT_EQ(QuenzAppSealGetLastError(), -9) << type;
    }
    QUENZ_APP_SEAL_VERIFY_st* verify = QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF);
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(QuenzAppSealGetLastError(), 1);
    EXPECT_EQ(QuenzAppSealFreeVerify(verify), 1);
}

// A verify handle before any document: no fields, and the checks of the
// arguments in their order.
TEST(SealFrame, VerifyHandleWithoutDocument) {
    // One handle goes through all the calls below, so each refusal must also leave it usable for
    // the next one.
    QUENZ_APP_SEAL_VERIFY_st* verify = QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF);
    ASSERT_NE(verify, nullptr);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify, nullptr), -2);
    // The largest index, which would turn into -1 if it were held in a signed int and could slip
    // under an upper bound. Index 0 is refused as well, because the count is 0.
    EXPECT_EQ(QuenzAppSealVerifyGetField(verify, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(QuenzAppSealGetLastError(), -5);
    EXPECT_EQ(QuenzAppSealVerifyGetField(verify, 0), nullptr);
    EXPECT_EQ(QuenzAppSealGetLastError(), -5);
    // With no fields loaded, a valid level would answer -15. Getting -2 for 5 and -1 shows that
    // the level is checked before the fields are looked at.
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify, 5), -2) << "the level first";
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify, -1), -2) << "negative levels too";
    // Level 4 passes the check that refused 5, so the call gets as far as the empty field list.
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify, 4), -15);
    EXPECT_STREQ(QuenzAppSealGetErrorMessage(-15), "签名域个数为空");
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify, nullptr, nullptr), -2);
    // A record that promises bytes without pointing to them.
    QUENZ_APP_SEAL_IO_st no_data{QUENZ_APP_SEAL_IO_MEMORY, 100, nullptr};
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify, &no_data, nullptr), -2);
    QUENZ_APP_SEAL_IO_st no_file{QUENZ_APP_SEAL_IO_FILE, 0, nullptr};
    // A file record without a path passes the argument check and fails only as a document, hence
    // -12 and not the -2 of the memory record above.
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify, &no_file, nullptr), -12);
    const std::string missing = "/nonexistent/dir/missing.pdf";
    QUENZ_APP_SEAL_IO_st missing_file{QUENZ_APP_SEAL_IO_FILE, missing.size(), missing.data()};
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify, &missing_file, "password"), -12);
    const char junk[] = "not a PDF at all";
    // The length leaves out the terminating zero, which gives 16 bytes. The record itself is
    // valid, so the -12 comes from the content.
    QUENZ_APP_SEAL_IO_st junk_memory{QUENZ_APP_SEAL_IO_MEMORY, sizeof junk - 1, junk};
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify, &junk_memory, nullptr), -12);
    // Zero bytes with a pointer that is not NULL: the record is accepted, unlike the one with 100
    // bytes and no pointer, and the document is then refused.
    QUENZ_APP_SEAL_IO_st empty_memory{QUENZ_APP_SEAL_IO_MEMORY, 0, junk};
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify, &empty_memory, nullptr), -12);
    // After all the failed documents the handle still answers and has no fields.
    EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(QuenzAppSealFreeVerify(verify), 1);
}

}  // namespace
