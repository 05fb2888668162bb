// The sign-handle functions' checks through the shared library: handles,
// arguments and their codes, documents and seals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"

namespace {

using quenz_app_seal_ptr::sign_ptr;

// Uses EXPECT because the ASSERT macros return without a value, which does not compile in a
// function that returns one. A caller therefore goes on with an empty handle if the creation
// failed.
sign_ptr new_sign() {
    sign_ptr sign(QuenzAppSealNewSign(QUENZ_APP_SEAL_DOC_PDF));
    EXPECT_TRUE(sign);
    return sign;
}

// The record only points into the string, so the path must outlive it. Passing a temporary would
// leave the pointer dangling after the statement.
QUENZ_APP_SEAL_IO_st file_record(const std::string& path) {
    return QUENZ_APP_SEAL_IO_st{QUENZ_APP_SEAL_IO_FILE, path.size(), path.data()};
}

// The arguments are ones the functions could accept, so the -1 can come only from the handle.
// Functions that are not implemented, such as SealKeyword and SealAcrossPage, must check the
// handle as well before they answer -11.
TEST(SealSign, EverySignFunctionRefusesANullHandle) {
    const unsigned char cert[] = {0x30, 0x00};
    QUENZ_APP_SEAL_IO_st io{0, 5, "a.pdf"};
    QUENZ_APP_SEAL_STAMP_st stamp{1, 2, "GI"};
    // The calls are made while this array is filled; the loop only compares the results.
    struct call {
        const char* name;
        int result;
    } calls[] = {
        {"SetInputDocument", QuenzAppSealSignSetInputDocument(nullptr, &io, nullptr)},
        {"SetOutputDocument", QuenzAppSealSignSetOutputDocument(nullptr, &io)},
        {"SetSignAlgorithm", QuenzAppSealSignSetSignAlgorithm(nullptr, 4)},
        {"SetSignCertificate", QuenzAppSealSignSetSignCertificate(nullptr, cert, sizeof cert, nullptr)},
        {"SetTSAUrl", QuenzAppSealSignSetTSAUrl(nullptr, "http://tsa", nullptr, nullptr, 0x4000)},
        {"SetVisible", QuenzAppSealSignSetVisible(nullptr, 1)},
        {"AddSignPage", QuenzAppSealSignAddSignPage(nullptr, 1)},
        {"SetSignPages", QuenzAppSealSignSetSignPages(nullptr, 1, 2)},
        {"SetFieldSize", QuenzAppSealSignSetFieldSize(nullptr, 10, 10)},
        {"SetReason", QuenzAppSealSignSetReason(nullptr, "r", 1)},
        {"SetLocation", QuenzAppSealSignSetLocation(nullptr, "l", 1)},
        {"SetStamp", QuenzAppSealSignSetStamp(nullptr, &stamp)},
        {"SetSignCallback", QuenzAppSealSignSetSignCallback(nullptr, &io, nullptr)},
        {"SealPosition", QuenzAppSealSignSealPosition(nullptr, 1, 1, nullptr, 0)},
        {"SealField", QuenzAppSealSignSealField(nullptr, "f", 1)},
        {"SealKeyword", QuenzAppSealSignSealKeyword(nullptr, "k", 1, 0, 0, 0)},
        {"SealAcrossPage", QuenzAppSealSignSealAcrossPage(nullptr, 1, 1)},
    };
    // The name is printed because a failure would otherwise point only at this shared line.
    for (const call& c : calls) EXPECT_EQ(c.result, -1) << c.name;
    EXPECT_EQ(QuenzAppSealGetLastError(), -1);
}

// All rows use one handle, in the order they are written, so the setters that succeed early have
// already changed the handle when the later rows run. A refused value must not stop a valid one
// from being taken afterwards.
TEST(SealSign, ArgumentChecks) {
    sign_ptr sign = new_sign();
    QUENZ_APP_SEAL_SIGN_st* h = sign.get();
    const unsigned char cert[] = {0x30, 0x00};
    // The stamps up to stamp_no_size each break one rule (type, data or size) and keep the other
    // fields valid, so a -2 can be traced to that field.
    QUENZ_APP_SEAL_STAMP_st stamp_type2{2, 2, "GI"};
    QUENZ_APP_SEAL_STAMP_st stamp_type_negative{-1, 2, "GI"};
    QUENZ_APP_SEAL_STAMP_st stamp_no_data{1, 2, nullptr};
    QUENZ_APP_SEAL_STAMP_st stamp_no_size{1, 0, "GI"};
    // The size of 2 counts the character and the zero byte after it. Measured as a C string, the
    // data would be 1 byte long.
    QUENZ_APP_SEAL_STAMP_st stamp_ses{0, 2, "0\x00"};
    QUENZ_APP_SEAL_STAMP_st stamp_picture{1, 2, "GI"};
    // Only the address is passed, as a callback value that is not NULL; the integer itself is not
    // used.
    int callback_target = 0;
    // The rows test the edges of the ranges. Algorithms 1 and 52 pass, 0 and 53 do not. TSA hashes
    // 0x3000 and 0xD000 pass, while 0xE000 and the in-between value 0x3001 do not. Page 0 is
    // refused, yet page -3 and the reversed range 5..3 are accepted. For keywords, bad arguments
    // give -2 before the -11 for not implemented; the keyword length of 6 counts UTF-8 bytes,
    // three for each of its two characters.
    struct row {
        const char* what;
        int result;
        int expected;
    } rows[] = {
        {"algorithm 0", QuenzAppSealSignSetSignAlgorithm(h, 0), -4},
        {"algorithm 53", QuenzAppSealSignSetSignAlgorithm(h, 53), -4},
        {"algorithm -25", QuenzAppSealSignSetSignAlgorithm(h, -25), -4},
        {"algorithm 1", QuenzAppSealSignSetSignAlgorithm(h, 1), 1},
        {"algorithm 52", QuenzAppSealSignSetSignAlgorithm(h, 52), 1},
        {"certificate NULL", QuenzAppSealSignSetSignCertificate(h, nullptr, 2, "123456"), -2},
        {"certificate size 0", QuenzAppSealSignSetSignCertificate(h, cert, 0, nullptr), -2},
        {"certificate", QuenzAppSealSignSetSignCertificate(h, cert, sizeof cert, nullptr), 1},
        {"TSA hash 0x3000", QuenzAppSealSignSetTSAUrl(h, "http://tsa", "u", "p", 0x3000), 1},
        {"TSA hash 0xD000", QuenzAppSealSignSetTSAUrl(h, "http://tsa", nullptr, nullptr, 0xD000), 1},
        {"TSA hash 0x3001", QuenzAppSealSignSetTSAUrl(h, "http://tsa", nullptr, nullptr, 0x3001), -2},
        {"TSA hash 0", QuenzAppSealSignSetTSAUrl(h, "http://tsa", nullptr, nullptr, 0), -2},
        {"TSA hash 0xE000", QuenzAppSealSignSetTSAUrl(h, "http://tsa", nullptr, nullptr, 0xE000), -2},
        {"TSA hash negative", QuenzAppSealSignSetTSAUrl(h, "http://tsa", nullptr, nullptr, -0x1000), -2},
        {"TSA NULL url", QuenzAppSealSignSetTSAUrl(h, nullptr, nullptr, nullptr, 0x4000), -2},
        {"visible", QuenzAppSealSignSetVisible(h, 0), 1},
        {"page 0", QuenzAppSealSignAddSignPage(h, 0), -2},
        {"page -3", QuenzAppSealSignAddSignPage(h, -3), 1},
        {"pages 0..5", QuenzAppSealSignSetSignPages(h, 0, 5), -2},
        {"pages 2..0", QuenzAppSealSignSetSignPages(h, 2, 0), -2},
        {"pages 5..3", QuenzAppSealSignSetSignPages(h, 5, 3), 1},
        {"size 100x0", QuenzAppSealSignSetFieldSize(h, 100, 0), -2},
        {"size 0x100", QuenzAppSealSignSetFieldSize(h, 0, 100), -2},
        {"size 150x150", QuenzAppSealSignSetFieldSize(h, 150, 150), 1},
        {"reason NULL", QuenzAppSealSignSetReason(h, nullptr, 4), -2},
        {"reason length 0", QuenzAppSealSignSetReason(h, "why", 0), -2},
        {"reason", QuenzAppSealSignSetReason(h, "why", 3), 1},
        {"location NULL", QuenzAppSealSignSetLocation(h, nullptr, 4), -2},
        {"location", QuenzAppSealSignSetLocation(h, "here", 4), 1},
        {"stamp NULL", QuenzAppSealSignSetStamp(h, nullptr), -2},
        {"stamp type 2", QuenzAppSealSignSetStamp(h, &stamp_type2), -2},
        {"stamp type -1", QuenzAppSealSignSetStamp(h, &stamp_type_negative), -2},
        {"stamp no data", QuenzAppSealSignSetStamp(h, &stamp_no_data), -2},
        {"stamp size 0", QuenzAppSealSignSetStamp(h, &stamp_no_size), -2},
        {"stamp seal structure", QuenzAppSealSignSetStamp(h, &stamp_ses), 1},
        {"stamp picture", QuenzAppSealSignSetStamp(h, &stamp_picture), 1},
        {"callback NULL", QuenzAppSealSignSetSignCallback(h, nullptr, nullptr), -2},
        {"callback", QuenzAppSealSignSetSignCallback(h, &callback_target, nullptr), 1},
        {"seal field NULL name", QuenzAppSealSignSealField(h, nullptr, 3), -2},
        {"seal field empty name", QuenzAppSealSignSealField(h, "abc", 0), -2},
        {"keyword", QuenzAppSealSignSealKeyword(h, "合同", 6, 0, 0, 0), -11},
        {"keyword NULL", QuenzAppSealSignSealKeyword(h, nullptr, 6, 0, 0, 0), -2},
        {"keyword length 0", QuenzAppSealSignSealKeyword(h, "合同", 0, 0, 0, 0), -2},
        {"across pages", QuenzAppSealSignSealAcrossPage(h, 10, 10), -11},
    };
    // The results were stored when the array was built, so a failed row does not keep the rest
    // from being reported.
    for (const row& r : rows) EXPECT_EQ(r.result, r.expected) << r.what;
}

// Runs the same records through the input and the output setter, which must judge them alike.
// Refused and accepted records alternate on one handle, so a refusal must leave it ready for the
// next record.
TEST(SealSign, DocumentRecords) {
    sign_ptr sign = new_sign();
    QUENZ_APP_SEAL_SIGN_st* h = sign.get();
    // The two sides of the path limit: 511 bytes are accepted and 512 are not. No file of these
    // names is needed, because the setter looks only at the record.
    const std::string path511(511, 'a'), path512(512, 'a');
    const std::vector<unsigned char> big(10 * 1024 * 1024, 0x25);
    // These records point into the strings above, which live until the end of the test.
    QUENZ_APP_SEAL_IO_st p511 = file_record(path511), p512 = file_record(path512);
    QUENZ_APP_SEAL_IO_st no_size{0, 0, "a.pdf"}, no_data{0, 5, nullptr};
    QUENZ_APP_SEAL_IO_st memory_no_size{1, 0, "abc"}, memory_no_data{1, 3, nullptr};
    // 10 MiB, far over the limit of 511 for paths, which shows that the limit does not hold for
    // memory records.
    QUENZ_APP_SEAL_IO_st memory_big{1, big.size(), big.data()};
    // A type other than 0 and 1 is taken as memory, not refused.
    QUENZ_APP_SEAL_IO_st type7{7, 3, "abc"};
    // 4096 * 1024 * 1024 is 4294967296, one more than 32 bits can hold, so the ULL is needed to
    // keep the product from overflowing an int. The record claims far more than the 10 MiB behind
    // its pointer, so it must not be given to a call that reads the document.
    QUENZ_APP_SEAL_IO_st memory_huge{1, 4096ULL * 1024 * 1024, big.data()};  // never read by a setter
    struct row {
        const char* what;
        const QUENZ_APP_SEAL_IO_st* record;
        int expected;
    } rows[] = {
        {"NULL record", nullptr, -2},
        {"path of 511 bytes", &p511, 1},
        {"path of 512 bytes", &p512, -2},
        {"size 0", &no_size, -2},
        {"NULL data", &no_data, -2},
        {"memory size 0", &memory_no_size, -2},
        {"memory NULL data", &memory_no_data, -2},
        {"memory of 10 MiB", &memory_big, 1},
        {"type 7 (memory)", &type7, 1},
        {"memory of 4 GiB (any size)", &memory_huge, 1},
    };
    for (const row& r : rows) {
        // The input setter takes a password as well; NULL stands for none.
        EXPECT_EQ(QuenzAppSealSignSetInputDocument(h, r.record, nullptr), r.expected) << "input: " << r.what;
        EXPECT_EQ(QuenzAppSealSignSetOutputDocument(h, r.record), r.expected) << "output: " << r.what;
    }
    // The same path again with a password, which must not change the answer.
    EXPECT_EQ(QuenzAppSealSignSetInputDocument(h, &p511, "document password"), 1);
}

}  // namespace
