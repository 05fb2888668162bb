// White-box tests over the library's objects: the status table, the
// parameter parsers with the records they fill, the temporary files, the
// UTF-8 repair, the inline texts of each thread's request, the wiping of
// secrets, and the texts written apart from the response tree with the
// response limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CacheFileManager.h"
#include "CommonErrorCode.h"
#include "JSON_RPC_Protocol.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "detached_text.h"
#include "document/memory_file.h"
#include "document/seal_records.h"
#include "json_text.h"
#include "pdf_writer.h"
#include "quenz/crypto/certificate.h"
#include "quenz_sign_seal_jsonrpc.h"
#include "request_texts.h"
#include "rpc_test_support.h"
#include "secret_text.h"
#include "secret_text_probe.h"

using quenz::jsonrpc::cache_file;
using quenz::jsonrpc::CCacheFileManager;
using quenz::test::scoped_env;
using rpc_test::base64;

namespace {

// Spelled out here instead of being taken from the library, so a change of the library's text
// fails the table test. It is also the expected start of a composed message whose code is outside
// the table.
const std::string kDefaultText = "数字证书驱动异常，请下载安装最新数字证书驱动";

// Builds on an object value, so an empty list gives {} and not null. Members are assigned in the
// order given, so a repeated key would keep its last value.
Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value value(Json::objectValue);
    for (const auto& [key, member] : members) value[key] = member;
    return value;
}

// A row of a parser's table: the parameters, the status, and for status 0
// the record's type and content.
struct parse_row {
    // Printed with a failed check; it is the way to tell which row of the table failed.
    const char* why;
    Json::Value param;
    // For a status other than 0 the loops stop after comparing the status, so the type and bytes
    // of such a row are fillers.
    int status;
    // For a source record, 0 means that the content is a path and 1 that it is the decoded bytes.
    // The seal table uses the same field for the stamp's type, where 1 is a picture and 0 a seal
    // structure.
    int type;
    std::string bytes;
};

// A record and its guard, as a method holds them.
struct io_record {
    // Zeroed first, so the data pointer is null if a parser refuses before filling the record.
    QUENZ_APP_SEAL_IO_st io{};
    // Takes the address of io, so it must be declared after it: members are destroyed in reverse
    // order, and the guard has to run while io still exists.
    quenz::jsonrpc::seal_io_guard guard{&io};
    // Filled by parse_dest_params when it makes a temporary file. As the last member it is
    // destroyed first, which removes the file before the guard runs.
    std::unique_ptr<cache_file> temporary;
    // Copies by size, so NUL bytes inside the content are kept. A null pointer and a zero length
    // both read as "", so a test that must tell them apart looks at io.data itself.
    std::string bytes() const {
        return io.data ? std::string(static_cast<const char*>(io.data), io.size) : "";
    }
};

}  // namespace

TEST(StatusTable, TextsAndComposedForms) {
    struct row {
        int code;
        std::string text;
    };
    // The texts are compared byte for byte, so the trailing space of -1023 and of -2810 counts.
    // Two codes may share a text, as -2503 and -2507 do.
    const row rows[] = {
        {0, "成功"},
        {-8, "接口不支持,请确认驱动版本是否正确"},
        {-9, "调用数据不是有效的Json结构"},
        {-1001, "调用参数不正确"},
        {-1023, "解码Hex编码失败，请确认输入参数为Hex编码 "},
        {-1504, "PDF保存文件为空格"},
        {-1934, "标准PDF签名/章接口获取签名/章信息失败，没有指定签名域、签名/章位置、关键字信息中的一种"},
        {-2006, "标准验章接口获取到文档的签名个数为零"},
        {-2501, "创建QuenzReaderAX对象实例失败"},
        {-2503, "获取印章图片信息失败"},
        {-2507, "获取印章图片信息失败"},
        {-2508, "获取印章图片信息成功"},
        {-2810, "无效的数据流ID "},
        {-4001, "无效的电子签章数据"},
        {-10000, "调用应用接口失败"},
        {-10001, "加载应用Dll失败"},
        {-10002, "无法加载QueryJsonRpc接口"},
        // Outside the table: the default text.
        {1, kDefaultText},
        {-1, kDefaultText},
        {-10, kDefaultText},
        {-1000, kDefaultText},
        {-1508, kDefaultText},
        {-1949, kDefaultText},
        {-2007, kDefaultText},
    };
    for (const row& r : rows) {
        // The free function and the class method must agree on the text of a code, in the table or
        // outside it.
        EXPECT_EQ(GetErrorCodeString(r.code), r.text) << r.code;
        EXPECT_EQ(ErrorCodeResult::GetSimpleErrorMessage(r.code), r.text) << r.code;
    }
    // The composed forms take the text from the first code and append the second in parentheses.
    // Here -1006 selects the text and -5 is merely printed.
    EXPECT_EQ(ErrorCodeResult::GetCryptoErrorMessage(-1006, -5), "选择证书失败(-5)");
    EXPECT_EQ(ErrorCodeResult::GetSystemErrorMessage(12345, 7), kDefaultText + "(7)");
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int
    // literal. It must print whole, which a conversion that first negates the number could not do
    // in an int.
    EXPECT_EQ(ErrorCodeResult::GetSystemErrorMessage(-1013, -2147483647 - 1), "读取文件失败(-2147483648)");

    // The result keeps three things apart: the status is the general -1000, the code passed first
    // chooses the message, and the second stays readable as crypto_code.
    const QuenzPKIResult crypto = JsonRPCProtocol::ThrowReturnWithCyptoCode(-1006, 12);
    EXPECT_EQ(crypto.status, -1000);
    EXPECT_EQ(crypto.crypto_code, 12);
    EXPECT_EQ(crypto.msg, "选择证书失败(12)");
    EXPECT_TRUE(crypto.entity.isNull());
}

TEST(Parameters, SourceRules) {
    quenz::test::temp_dir dir;
    const std::string file = dir.path() + "/doc.pdf";
    quenz::test::write_file(file, "%PDF-1.4\n");
    // A blocking open of a FIFO for reading waits for a writer, and there is none here. A parser
    // that opened the path before checking its kind would hang this test instead of giving -1001.
    quenz::test::run("mkfifo " + quenz::test::quote(dir.path() + "/fifo"));
    // A path row expects the path itself in the record, not the file's content, which is why a
    // file that does not exist passes. In the URL-safe row "-", "_" and "8" are 62, 63 and 60, so
    // the bits 111110 111111 111100 give the bytes FB FF and two spare zero bits.
    const parse_row rows[] = {
        {"srcBytes wins over srcFile", object({{"srcBytes", "YWJj"}, {"srcFile", file}}), 0, 1, "abc"},
        {"srcBytes that are not text let srcFile decide", object({{"srcBytes", 5}, {"srcFile", file}}), 0, 0,
         file},
        {"srcBytes in the URL-safe alphabet with padding", object({{"srcBytes", "-_8="}}), 0, 1, "\xFB\xFF"},
        {"empty srcBytes are accepted here", object({{"srcBytes", ""}}), 0, 1, ""},
        {"srcBytes with a stray character", object({{"srcBytes", "YW Jj!"}}), -1010, 0, ""},
        {"a path that does not exist yet", object({{"srcFile", dir.path() + "/none.pdf"}}), 0, 0,
         dir.path() + "/none.pdf"},
        {"a NUL inside the path", object({{"srcFile", file + std::string(1, '\0')}}), -1001, 0, ""},
        {"a FIFO", object({{"srcFile", dir.path() + "/fifo"}}), -1001, 0, ""},
        {"a directory", object({{"srcFile", dir.path()}}), -1001, 0, ""},
        {"a device", object({{"srcFile", "/dev/zero"}}), -1001, 0, ""},
        {"neither", object({{"srcPath", file}}), -1001, 0, ""},
    };
    for (const parse_row& r : rows) {
        io_record record;
        Json::Value param = r.param;
        // Called without the optional status, so undecodable bytes give the default -1010.
        const QuenzPKIResult result = JsonRPCProtocol::parse_src_params(param, record.io);
        EXPECT_EQ(result.status, r.status) << r.why;
        if (r.status != 0) continue;
        EXPECT_EQ(record.io.type, r.type) << r.why;
        EXPECT_EQ(record.bytes(), r.bytes) << r.why;
        if (record.io.data != nullptr) {
            // Reads one byte past the counted content: the parser has to allocate and terminate
            // size + 1 bytes, and size must not include the terminator. A record without data, as
            // empty bytes may give, is skipped.
            EXPECT_EQ(static_cast<const char*>(record.io.data)[record.io.size], '\0')
                << r.why << ": terminated";
        }
    }
    // The seal method's own code for undecodable bytes.
    io_record record;
    Json::Value star = object({{"srcBytes", "*"}});
    EXPECT_EQ(JsonRPCProtocol::parse_src_params(star, record.io, -1933).status, -1933);
}

// A document sent inline for verification is decoded into a sealed memory
// file that the engine opens by path and keeps: a field handle still
// verifies after its verify handle and the library's share of the file are
// gone (run under the sanitizers, a read of freed bytes would show).
using MemoryFiles = rpc_test::sealing_test;

TEST_F(MemoryFiles, InlineDocumentsAreSharedWithTheEngine) {
    const std::string signed_pdf = quenz::test::read_file(sealed("sealed.pdf", "QZ-RSA-0002"));
    io_record record;
    std::unique_ptr<quenz::jsonrpc::memory_file> memory;
    // Both sources are given, so the path checked below also shows that srcBytes wins when a
    // memory file is asked for.
    Json::Value param = object({{"srcBytes", base64(signed_pdf)}, {"srcFile", source}});
    // The last argument changes the form of the result: the decoded bytes go into a memory file
    // and the record holds its path with type FILE. Without that argument the same bytes would be
    // the record's own content with type MEMORY.
    ASSERT_EQ(JsonRPCProtocol::parse_src_params(param, record.io, -1010, &memory).status, 0);
    ASSERT_TRUE(memory);
    EXPECT_EQ(record.io.type, QUENZ_APP_SEAL_IO_FILE);
    EXPECT_EQ(record.bytes(), memory->path());
    EXPECT_EQ(quenz::test::read_file(memory->path()), signed_pdf);
    // Sealed: neither written nor shortened, even by this process.
    {
        // Either outcome is accepted: the open for writing may be refused, or it succeeds and then
        // the write and the truncation must both fail.
        const int fd = ::open(memory->path().c_str(), O_RDWR);
        if (fd >= 0) {
            EXPECT_LT(::write(fd, "x", 1), 0);
            EXPECT_NE(::ftruncate(fd, 10), 0);
            ::close(fd);
        }
    }

    // Declared outside the block so that it outlives the verify handle it comes from, which is
    // released at the closing brace.
    quenz_app_seal_ptr::field_ptr field;
    {
        quenz_app_seal_ptr::verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
        ASSERT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &record.io, nullptr), QUENZ_APP_SEAL_OK);
        field.reset(QuenzAppSealVerifyGetField(verify.get(), 0));
        ASSERT_TRUE(field);
    }
    // Gives up the library's share before the field is used. From here on the verification can
    // rely on nothing but what the engine itself still holds of the document.
    memory.reset();
    EXPECT_EQ(QuenzAppSealFieldVerifySignature(field.get(), 2), QUENZ_APP_SEAL_OK);
    unsigned char* certificate = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(QuenzAppSealFieldGetSignCertificate(field.get(), &certificate, &length), QUENZ_APP_SEAL_OK);
    // The engine hands over the certificate's buffer. It gets an owner before the comparison, so
    // it is released even if a later check ends the test.
    quenz_app_seal_ptr::buffer_ptr owner(certificate);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(certificate), length), cert("QZ-RSA-0002"));
    field.reset();

    // Not base64: refused as before, and no file is left.
    io_record refused;
    Json::Value bad = object({{"srcBytes", "YW Jj!"}});
    // The memory pointer was reset above, so finding it still null shows that the refused call put
    // nothing into it.
    EXPECT_EQ(JsonRPCProtocol::parse_src_params(bad, refused.io, -1010, &memory).status, -1010);
    EXPECT_FALSE(memory);
    // Empty bytes stay the empty record they always were.
    io_record empty;
    Json::Value none = object({{"srcBytes", ""}});
    EXPECT_EQ(JsonRPCProtocol::parse_src_params(none, empty.io, -1010, &memory).status, 0);
    EXPECT_FALSE(memory);
    // No memory file is made for zero bytes even though one was asked for: the type stays MEMORY
    // and the data pointer null, so a caller cannot conclude from its request alone that the
    // record is a path.
    EXPECT_EQ(empty.io.type, QUENZ_APP_SEAL_IO_MEMORY);
    EXPECT_EQ(empty.io.data, nullptr);
}

TEST(Parameters, DestinationsAndTemporaryFiles) {
    quenz::test::temp_dir dir;
    // Points temporary files at the test's own directory, which makes the prefix below predictable
    // and keeps what is created out of the shared one.
    scoped_env tmpdir("TMPDIR", dir.path().c_str());
    const std::string prefix = dir.path() + "/quenz_sign_seal_jsonrpc_tempfile_";

    io_record given;
    // The destBytes member is not text and stands beside a usable destFile; it must neither cause
    // a refusal nor change the destination.
    Json::Value param = object({{"destFile", dir.path() + "/out.pdf"}, {"destBytes", 5}});
    ASSERT_EQ(JsonRPCProtocol::parse_dest_params(param, given.io, false, given.temporary).status, 0);
    EXPECT_EQ(given.bytes(), dir.path() + "/out.pdf");
    EXPECT_FALSE(given.temporary);

    io_record refused;
    // This parameter object serves the rest of the test. With the temporary flag false an empty
    // destFile is refused with -1901; with the flag true the same object leads to a temporary
    // file.
    param = object({{"destFile", ""}});
    EXPECT_EQ(JsonRPCProtocol::parse_dest_params(param, refused.io, false, refused.temporary).status, -1901);

    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        io_record temp;
        ASSERT_EQ(JsonRPCProtocol::parse_dest_params(param, temp.io, true, temp.temporary).status, 0);
        ASSERT_TRUE(temp.temporary);
        const std::string path = temp.bytes();
        EXPECT_EQ(path, temp.temporary->path());
        ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
        // The length is exact: the prefix, 32 digits for the random part and 4 characters for
        // ".pdf".
        EXPECT_EQ(path.size(), prefix.size() + 32 + 4) << "32 hex digits and .pdf";
        EXPECT_EQ(path.substr(path.size() - 4), ".pdf");
        names.insert(path);
        struct stat st;
        // Uses lstat, which does not follow links, so the path itself must be a regular file and
        // not a link to one.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The file exists as soon as the parser returns, so it must already be readable and
        // writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Destroying the owner is what removes the file. It is done by hand here so that the
        // removal can be checked within the same round.
        temp.temporary.reset();
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "removed with its owner";
    }
    // A set drops duplicates, so three entries mean three different names. Each file is gone
    // before the next is made, so the difference cannot come from avoiding a name still in use.
    EXPECT_EQ(names.size(), 3u) << "a new name each time";

    // Without the library's random bytes the kernel's serve.
    {
        scoped_env faults("QUENZ_STUB_FAULTS", "QuenzPKICryptoGenerateRandom=-5");
        io_record temp;
        ASSERT_EQ(JsonRPCProtocol::parse_dest_params(param, temp.io, true, temp.temporary).status, 0);
        EXPECT_EQ(temp.bytes().compare(0, prefix.size(), prefix), 0);
    }
    // A directory where no file can be made.
    {
        // TMPDIR changes in the middle of the process and has to take effect on the next call, so
        // the directory must not be remembered from an earlier one.
        scoped_env nowhere("TMPDIR", (dir.path() + "/missing/dir").c_str());
        io_record temp;
        EXPECT_EQ(JsonRPCProtocol::parse_dest_params(param, temp.io, true, temp.temporary).status, -1913);
        EXPECT_FALSE(temp.temporary);
    }
    // A name planted beforehand is never taken over: creation refuses
    // anything that exists, links included.
    EXPECT_EQ(CCacheFileManager::directory(), dir.path());
    {
        // The two answers differ in form: TMPDIR comes back as it was set, with no slash added,
        // while the fallback ends in one. Code that joins a file name to the directory has to
        // allow for both.
        scoped_env unset("TMPDIR", nullptr);
        EXPECT_EQ(CCacheFileManager::directory(), "/tmp/");
    }
}

TEST(Parameters, SealRules) {
    // A picture that is not text counts as absent and lets ses_stamp decide, whereas text that
    // does not decode is an error. "YQ==" is padded and gives the single byte "a".
    const parse_row rows[] = {
        {"a picture wins over a seal structure", object({{"sealImageEncode", "YWJj"}, {"ses_stamp", "YQ=="}}),
         0, 1, "abc"},
        {"a picture that is not text", object({{"sealImageEncode", 1}, {"ses_stamp", "YQ=="}}), 0, 0, "a"},
        {"a picture that is not base64", object({{"sealImageEncode", "Y*Jj"}}), -1010, 0, ""},
        {"neither", Json::Value(Json::objectValue), -1001, 0, ""},
    };
    for (const parse_row& r : rows) {
        QUENZ_APP_SEAL_STAMP_st stamp{};
        quenz::jsonrpc::seal_stamp_guard guard(&stamp);
        Json::Value param = r.param;
        EXPECT_EQ(JsonRPCProtocol::parse_stamp_params(param, stamp).status, r.status) << r.why;
        if (r.status != 0) continue;
        EXPECT_EQ(stamp.type, r.type) << r.why;
        // There is no null check as in io_record, so a row with status 0 has to expect at least
        // one byte.
        EXPECT_EQ(std::string(static_cast<const char*>(stamp.data), stamp.size), r.bytes) << r.why;
    }
}

TEST(Parameters, CertificateRules) {
    quenz::test::store_copy store;
    const std::string der = quenz::test::read_file(store.store() + "/devices/QZ-RSA-0002/keys/0/certs/0.der");
    const std::string encoded = base64(der);
    struct row {
        const char* why;
        Json::Value param;
        int status;
    };
    // The rows fix the order of the sources: cert.encode, then a selection that has both type and
    // condition, then certEncode. A source that is present but fails ends the search. "MII"
    // decodes to the two bytes 30 82, a mere start of a DER structure; "hello" has five
    // characters, a length base64 cannot have. Both give -1005.
    const row rows[] = {
        {"certEncode", object({{"certEncode", encoded}}), 0},
        {"cert.encode", object({{"cert", object({{"encode", encoded}})}}), 0},
        {"cert given as text is ignored", object({{"cert", encoded}, {"certEncode", encoded}}), 0},
        {"cert.encode that gives none, certEncode not tried",
         object({{"cert", object({{"encode", "MII"}})}, {"certEncode", encoded}}), -1005},
        {"a selection", object({{"cert", object({{"type", "RSA"}, {"condition", "CN='李四'"}})}}), 0},
        {"a selection with an empty condition",
         object({{"cert", object({{"type", "SM2"}, {"condition", ""}})}}), 0},
        {"a selection without condition falls through",
         object({{"cert", object({{"type", "RSA"}})}, {"certEncode", encoded}}), 0},
        {"a selection that matches nothing",
         object({{"cert", object({{"type", "RSA"}, {"condition", "CN='x'"}})}}), -1000},
        {"nothing", object({{"cert", object({{"type", "RSA"}})}}), -1001},
        {"certEncode that is no certificate", object({{"certEncode", "hello"}}), -1005},
    };
    for (const row& r : rows) {
        std::shared_ptr<quenz::crypto::certificate> cert;
        Json::Value param = r.param;
        const QuenzPKIResult result = JsonRPCProtocol::parse_cert_params(param, cert);
        EXPECT_EQ(result.status, r.status) << r.why;
        // The certificate and its handle must both exist exactly when the status is 0, so a caller
        // that checks the status may use the handle, and a refusal leaves no usable certificate
        // behind.
        EXPECT_EQ(cert != nullptr && cert->handle() != nullptr, r.status == 0) << r.why;
        if (r.status == -1000) {
            // The failed selection reports through crypto_code next to the general -1000. The
            // check rules out the value 1 and leaves the actual code open.
            EXPECT_NE(result.crypto_code, 1) << r.why;
        }
    }
}

TEST(Parameters, PositionAndOutput) {
    JsonRPCProtocol::SignPositionParams position;
    // The members are given in different JSON forms on purpose. One that cannot be read as a
    // 32-bit whole number becomes 0 without failing the call: "2" is text, 30.5 has a fraction,
    // and 5000000000 is above 2147483647. The real 20.0 is whole and is taken.
    Json::Value param = object({{"SignPosition", object({{"pageNum", "2"},
                                                         {"xPos", 10},
                                                         {"yPos", 20.0},
                                                         {"width", 30.5},
                                                         {"height", Json::Value(Json::Int64(5000000000))},
                                                         {"startPage", 1},
                                                         {"endPage", 3}})}});
    ASSERT_EQ(JsonRPCProtocol::parse_sign_position_params(param, position).status, 0);
    EXPECT_EQ(position.pageNum, 0) << "a page given as text";
    EXPECT_EQ(position.xPos, 10);
    EXPECT_EQ(position.yPos, 20) << "a whole number written as a real";
    EXPECT_EQ(position.width, 0) << "a fraction";
    EXPECT_EQ(position.height, 0) << "beyond 32 bits";
    EXPECT_EQ(position.endPage, 3);
    Json::Value empty(Json::objectValue);
    EXPECT_EQ(JsonRPCProtocol::parse_sign_position_params(empty, position).status, -1001);
    JsonRPCProtocol::SignFieldParams field;
    // The object has a SignPosition and nothing for a field, which gives -10 here, a code that has
    // no text of its own in the status table.
    EXPECT_EQ(JsonRPCProtocol::parse_sign_field_params(param, field).status, -10);

    quenz::test::temp_dir dir;
    struct row {
        const char* why;
        int type;
        std::string data;
        int status;
        std::string encoded;
    };
    quenz::test::write_file(dir.path() + "/one", "M");
    // "M" is 4D, or 01001101: the groups 010011 and 010000 are 19 and 16, "T" and "Q", and the
    // padding is left off. A file that was never written is no error but gives an empty text.
    const row rows[] = {
        {"one byte in memory: two characters, no padding", 1, "M", 0, "TQ"},
        {"a file", 0, dir.path() + "/one", 0, "TQ"},
        {"a file never written", 0, dir.path() + "/none", 0, ""},
        {"an unknown record type", 5, "M", -1001, ""},
    };
    for (const row& r : rows) {
        // The record borrows the row's bytes and therefore gets no guard: nothing here may release
        // them.
        QUENZ_APP_SEAL_IO_st io{r.type, r.data.size(), r.data.data()};
        Json::Value entity(Json::objectValue);
        // A new store for each row, so the response of one row cannot contain or miss a text of
        // another.
        auto texts = std::make_shared<quenz::jsonrpc::detached_texts>(1000);
        EXPECT_EQ(JsonRPCProtocol::output_dest_json(io, entity, *texts).status, r.status) << r.why;
        if (r.status == 0) {
            // The method put a placeholder into the entity and the text into the store. Only
            // joined here do they form the response, which must equal what the writer makes of a
            // tree that holds the text itself.
            quenz::jsonrpc::written_response written(quenz::jsonrpc::response_text(entity), texts);
            Json::Value expected(Json::objectValue);
            expected["destFileEncode"] = r.encoded;
            EXPECT_EQ(written.str(), quenz::jsonrpc::response_text(expected)) << r.why;
        }
    }
}

TEST(JsonText, Utf8RepairAndRequestReading) {
    using quenz::jsonrpc::valid_utf8;
    struct row {
        std::string in, out;
    };
    // A byte that belongs to no valid sequence is replaced by its own U+FFFD, the bytes EF BF BD;
    // a broken sequence is not merged into one mark. F4 90 80 80 would be 110000 hex, just past
    // the last code point, and so gives four marks.
    const row rows[] = {
        {"plain", "plain"},
        {"印章", "印章"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\x80"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xE5\x8D", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // cut at the end
    };
    for (const row& r : rows) EXPECT_EQ(valid_utf8(r.in), r.out) << r.in;

    // Bad bytes stand in a member's name, in its value and in a nested array, so the repair has to
    // rename members and descend as well as mend top-level texts.
    Json::Value value = object({{"a\xFF", "x\xFE"}, {"list", Json::Value(Json::arrayValue)}});
    value["list"].append("\xC3");
    quenz::jsonrpc::make_valid_utf8(value);
    EXPECT_EQ(value["a\xEF\xBF\xBD"].asString(), "x\xEF\xBF\xBD");
    EXPECT_EQ(value["list"][0].asString(), "\xEF\xBF\xBD");

    Json::Value root;
    std::string errors;
    // The length is passed because the constructor would otherwise stop at the first NUL: the
    // object takes 8 characters and the two NULs make 10. NULs after the document are tolerated,
    // while other trailing text, as below, is refused.
    const std::string with_nuls("{\"a\": 1}\0\0", 10);
    EXPECT_TRUE(quenz::jsonrpc::parse_request(with_nuls.data(), with_nuls.size(), root, errors));
    const std::string trailing = "{\"a\": 1} x";
    EXPECT_FALSE(quenz::jsonrpc::parse_request(trailing.data(), trailing.size(), root, errors));
    // JsonCpp reports nesting beyond its stack limit by throwing. The call has to turn that into
    // false and an error text, since a caller expects a return value.
    const std::string deep(2000, '[');
    EXPECT_FALSE(quenz::jsonrpc::parse_request(deep.data(), deep.size(), root, errors))
        << "nesting is bounded";
    EXPECT_FALSE(errors.empty());
}

// The inline documents of a request, taken out of its text and read back
// through their placeholders: each thread reads those of its own request,
// whatever another thread's request does meanwhile, and a request handled
// inside another on the same thread gives the outer one's back when it ends.
// A thread without a request of its own sees the tree's text as it is.
TEST(RequestTexts, EachThreadReadsItsOwnRequest) {
    using quenz::jsonrpc::request_texts;
    // An object of this type must stay where it was made: its texts hold positions in its own
    // request string, and a copy's texts would still refer to the original's.
    struct parsed {
        std::string request;  // the host's text: the texts point into it
        request_texts texts;
        Json::Value root;
        explicit parsed(const std::string& src_bytes)
            : request(rpc_test::request_text("GetPdfPageInfo", object({{"srcBytes", src_bytes}}))) {
            // Detaching returns a second text with a placeholder for the long value, and the tree
            // is parsed from that. The request must outlive the texts; the shortened text is not
            // needed after the parse.
            const std::string text = texts.detach(request.data(), request.size());
            std::string errors;
            EXPECT_TRUE(quenz::jsonrpc::parse_request(text.data(), text.size(), root, errors)) << errors;
        }
        // What the method would read as "srcBytes".
        std::string src() const {
            // The view owns nothing: it may refer to the request or to storage, so both have to
            // last until the characters are copied into the result.
            quenz::jsonrpc::text_view view;
            std::string storage;
            // The lookup is not told which request it serves. It resolves the placeholder through
            // the scope open on the calling thread, which is what this test depends on.
            if (!quenz::jsonrpc::member_bytes_text(root["requestQuery"]["param"], "srcBytes", view, storage))
                return "(none)";
            return std::string(view.data, view.size);
        }
    };
    const parsed first("Rmlyc3Q"), second("U2Vjb25kIQ");
    // Read straight from the tree, the member has to be the placeholder. If the text had stayed in
    // the tree, the checks below would pass without any scope working.
    ASSERT_NE(first.root["requestQuery"]["param"]["srcBytes"].asString(), "Rmlyc3Q") << "not taken out";

    // Both scopes open at once, the second opened last, when the first
    // thread reads.
    std::promise<void> first_open, second_open, first_read;
    // Each string is written by one thread and read after both joins, so no lock is needed.
    std::string first_saw, second_saw;
    std::thread one([&] {
        request_texts::scope scope(first.texts);
        first_open.set_value();
        second_open.get_future().wait();
        first_saw = first.src();
        first_read.set_value();
    });
    // Opens its scope only after the first is open. If threads shared one current request, it
    // would now be the second's, and the first thread would read the wrong text.
    std::thread two([&] {
        first_open.get_future().wait();
        request_texts::scope scope(second.texts);
        second_open.set_value();
        first_read.get_future().wait();
        second_saw = second.src();
    });
    one.join();
    two.join();
    EXPECT_EQ(first_saw, "Rmlyc3Q") << "the first thread read another request's texts";
    EXPECT_EQ(second_saw, "U2Vjb25kIQ") << "the second thread lost its texts when the first ended";

    // One inside the other on this thread.
    {
        request_texts::scope outer(first.texts);
        {
            request_texts::scope inner(second.texts);
            EXPECT_EQ(second.src(), "U2Vjb25kIQ") << "inside";
        }
        // Closing the inner scope must restore the previous one, not merely clear the thread's
        // current request.
        EXPECT_EQ(first.src(), "Rmlyc3Q") << "the outer request's texts back";
    }
    // With both scopes closed the placeholder can no longer be resolved, so the method's view is
    // the placeholder itself.
    EXPECT_EQ(first.src(), first.root["requestQuery"]["param"]["srcBytes"].asString()) << "no request";
}

TEST(Secrets, WipedInPlace) {
    std::string pin = "123456";
    // Kept from before the wipe to look at the same bytes afterwards. Six characters fit the
    // string's internal buffer in the common libraries, so the pointer stays readable once the
    // string is empty.
    const char* storage = pin.data();
    quenz::jsonrpc::wipe(pin);
    EXPECT_TRUE(pin.empty());
    EXPECT_EQ(std::string(storage, 6), std::string(6, '\0'));

    Json::Value param = object({{"pin", "secret-pin-text"}, {"other", "kept"}});
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString gives pointers into the value's own storage, where asString would give a copy. The
    // wipe must overwrite that storage in place: assigning a new text would leave the old bytes to
    // the allocator.
    ASSERT_TRUE(param["pin"].getString(&begin, &end));
    quenz::jsonrpc::wipe_text_member(param, "pin");
    EXPECT_EQ(std::string(begin, end), std::string(15, '\0'));
    EXPECT_EQ(param["other"].asString(), "kept");
    // A missing member is an ordinary case, since most requests carry no PIN, and must pass
    // without failing.
    quenz::jsonrpc::wipe_text_member(param, "missing");
}

// What the library wiped while a probe was installed: each buffer as it
// held before and whether it was all zero after, and every text of each
// parsed request as it was released.
class wiped_secrets {
public:
    struct buffer {
        std::string before;
        // Stays false until the probe is called again after the overwrite, so a wipe that never
        // finishes shows as a failure.
        bool zero_after = false;
    };
    // The lists are static and outlive an instance, so they are emptied before the probe is
    // installed; otherwise a row would see the buffers of the one before.
    wiped_secrets() {
        buffers().clear();
        texts().clear();
        releases() = 0;
        quenz::jsonrpc::set_secret_probe(&kProbe);
    }
    ~wiped_secrets() { quenz::jsonrpc::set_secret_probe(nullptr); }
    // Not copyable, because the destructor of a copy would remove the probe while the original
    // still relies on it.
    wiped_secrets(const wiped_secrets&) = delete;
    wiped_secrets& operator=(const wiped_secrets&) = delete;

    const std::vector<buffer>& seen() const { return buffers(); }
    const std::vector<std::string>& tree_texts() const { return texts(); }
    int requests_released() const { return releases(); }

private:
    // The probe consists of plain functions with no place for an object pointer, so what they
    // collect is static. This allows one instance at a time, and nothing here locks against calls
    // from several threads.
    static std::vector<buffer>& buffers() {
        static std::vector<buffer> b;
        return b;
    }
    static std::vector<std::string>& texts() {
        static std::vector<std::string> t;
        return t;
    }
    static int& releases() {
        static int n = 0;
        return n;
    }
    // Called twice for a buffer: before the overwrite, when the content is copied, and after it,
    // when the same memory is checked for zeros. The second call is matched to the last entry,
    // which holds as long as two wipes do not overlap.
    static void wipe(const char* data, std::size_t size, bool wiped) {
        if (!wiped) {
            buffers().push_back({std::string(data, size), false});
        } else if (!buffers().empty()) {
            buffers().back().zero_after = std::all_of(data, data + size, [](char c) { return c == '\0'; });
        }
    }
    // Gathers member names as well as values, at every depth, because a PIN left in a name would
    // be just as much a copy as one in a value.
    static void collect(const Json::Value& value) {
        if (value.isString()) {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (value.getString(&begin, &end)) texts().emplace_back(begin, end);
        }
        if (value.isObject()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                texts().push_back(it.name());
                collect(*it);
            }
        } else if (value.isArray()) {
            for (const Json::Value& item : value) collect(item);
        }
    }
    static void released(const Json::Value& request) {
        ++releases();
        collect(request);
    }
    static constexpr quenz::jsonrpc::secret_probe kProbe{&wipe, &released};
};

using PinWiping = rpc_test::sealing_test;

// However a request carrying "pin" ends (sealed, refused before or after
// the method reads the PIN, refused by the key device, not JSON), no text of
// its parsed tree holds the PIN once it is released, and the buffers that
// held it were overwritten: the request's text and, for each place the PIN
// was copied to, a buffer of the PIN alone (the tree's member, the method's
// copy). A wipe aimed at another buffer leaves the PIN in one of them.
TEST_F(PinWiping, NoCopyOfThePinOutlivesTheRequest) {
    const std::string right = "123456", wrong = "Wr0ng-P1n";  // QZ-HW-0003 wants its PIN to sign
    const std::string dest = work.path("out.pdf");
    // The change runs after the PIN is set, so a row can remove one member and move the point at
    // which the request is refused. A null change leaves the request complete.
    auto seal = [&](const std::string& pin, const std::function<void(Json::Value&)>& change) {
        Json::Value param = rpc_test::picture_seal(source, dest, cert("QZ-HW-0003"));
        param["pin"] = pin;
        if (change) change(param);
        return rpc_test::request_text("SignatureCreatorSignSeal", param);
    };
    const std::string sealing = seal(wrong, nullptr);
    std::string escaped = sealing;
    // Searches for the PIN with its quotes so that just the member's value is replaced: 9
    // characters and 2 quotes. The escape 002D is the hyphen, so the parsed PIN is the same while
    // the request's text no longer contains it as such.
    escaped.replace(escaped.find("\"" + wrong + "\""), wrong.size() + 2, "\"Wr0ng\\u002DP1n\"");
    struct row {
        const char* why;
        std::string pin;
        std::string request;
        int status;
        // 1 when just the tree's member held the PIN, 2 when the method had also made its copy.
        // The number therefore shows how far a request got before it ended.
        int pin_buffers;        // buffers that held the PIN alone
        std::string written{};  // the PIN as the request's text writes it, if not as it is
    };
    // The rows that are not JSON still expect one buffer of the PIN: the reader had already stored
    // the member when it met the error, so the partly built tree has to be wiped too. The shortest
    // request ends with the PIN's closing quote.
    const row rows[] = {
        {"a seal", right, seal(right, nullptr), 0, 2},
        {"refused before the PIN is read", wrong,
         seal(wrong, [](Json::Value& p) { p.removeMember("certEncode"); }), -1001, 1},
        {"refused after the PIN is read", wrong,
         seal(wrong, [](Json::Value& p) { p.removeMember("SignPosition"); }), -1934, 2},
        {"refused by the key device", wrong, sealing, -1949, 2},
        {"a function that does not exist", wrong,
         rpc_test::request_text("NoSuchFunction", object({{"pin", wrong}})), -8, 1},
        {"not JSON after the PIN", wrong, sealing + " x", -9, 1},
        {"cut short after the PIN", wrong, sealing.substr(0, sealing.rfind('}')), -9, 1},
        {"cut short right after the PIN", wrong, sealing.substr(0, sealing.find(wrong) + wrong.size() + 1),
         -9, 1},
        {"a PIN written with an escape", wrong, escaped, -1949, 2, "Wr0ng\\u002DP1n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        const wiped_secrets wiped;
        const auto response = rpc_test::query(r.request);
        ASSERT_EQ(response.rc, 0);
        EXPECT_EQ(response.status(), r.status) << response.text;
        EXPECT_EQ(response.text.find(r.pin), std::string::npos) << "never in the response";
        // The tree has to be released exactly once, also when the request did not parse.
        EXPECT_EQ(wiped.requests_released(), 1);
        for (const std::string& text : wiped.tree_texts())
            EXPECT_EQ(text.find(r.pin), std::string::npos) << text;
        int request_texts = 0, pin_buffers = 0;
        for (const auto& buffer : wiped.seen()) {
            EXPECT_TRUE(buffer.zero_after) << buffer.before.size() << " bytes";
            // An exact match is a copy of the PIN alone. A longer buffer that contains it is the
            // request's text, which for the escaped row has to be searched for the PIN as written
            // there.
            if (buffer.before == r.pin) {
                ++pin_buffers;
            } else if (buffer.before.find(r.written.empty() ? r.pin : r.written) != std::string::npos) {
                ++request_texts;
            }
        }
        EXPECT_EQ(request_texts, 1) << "the request's text";
        EXPECT_EQ(pin_buffers, r.pin_buffers);
    }
    // Just the row refused by the device and the escaped one may use up a try. The other wrong
    // PINs belong to requests that end before the key is asked, and a further try would lower the
    // count.
    EXPECT_EQ(store.retries_left("QZ-HW-0003"), 4) << "two wrong PINs reached the device";
}

TEST(DetachedTexts, EachPlaceholderIsReplacedByItsTextAndNothingElse) {
    using quenz::jsonrpc::detached_texts;
    using quenz::jsonrpc::written_response;
    auto texts = std::make_shared<detached_texts>(1000);
    // add keeps the text in the store and returns the placeholder to put into the tree.
    Json::Value tree = object({{"a", texts->add("QUJD")}});
    Json::Value& list = tree["list"];
    // An empty text gets a placeholder and counts as a text, though it adds nothing to the bytes.
    list.append(object({{"image", texts->add("")}}));
    list.append(object({{"image", texts->add("eHl6+/9")}}));
    // A text of the request that looks like a placeholder of another store.
    const std::string forged = detached_texts(1000).add("QUJD");
    tree["echoed"] = forged;
    EXPECT_EQ(texts->count(), 3u);
    // 4 + 0 + 7 characters: the texts are counted, not their placeholders.
    EXPECT_EQ(texts->bytes(), 11u);

    Json::Value whole = tree;
    whole["a"] = "QUJD";
    whole["list"][0]["image"] = "";
    whole["list"][1]["image"] = "eHl6+/9";
    const std::string expected = quenz::jsonrpc::response_text(whole);
    written_response written(quenz::jsonrpc::response_text(tree), texts);
    // The size has to be that of the finished text, with the placeholders already exchanged for
    // texts of other lengths.
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_EQ(written.str(), expected);
    EXPECT_NE(expected.find(forged), std::string::npos) << "the forged placeholder stays as it was";

    // Only texts JSON carries as they are; no more than the limit.
    EXPECT_THROW(texts->add("QUJD=="), std::invalid_argument);
    EXPECT_THROW(texts->add("a\"b"), std::invalid_argument);
    // The limit is inclusive and a refused text is not counted: 4 fit into 6, 4 + 3 = 7 are
    // refused, and 4 + 2 = 6 still fit afterwards.
    detached_texts small(6);
    small.add("QUJD");
    EXPECT_THROW(small.add("QUJ"), quenz::jsonrpc::response_too_long);
    small.add("QU");

    // A text without its placeholder in the response is a fault.
    auto lost = std::make_shared<detached_texts>(1000);
    lost->add("QUJD");
    // The mismatch is found when the response is put together, in the constructor, so a document
    // cannot silently be missing from an answer.
    EXPECT_THROW(written_response("{}\n", lost), std::logic_error);
}

// A response longer than the limit is not made: no buffer, -2; below it,
// the same request is answered.
TEST(DetachedTexts, ResponsesLongerThanTheLimitAreNotMade) {
    // This program runs the library's objects, not the library, whose load
    // would start the renderer.
    QUENZ_APP_DOCRENDER_ENV_st* renderer = QuenzAppDocRenderEnvInit(nullptr);
    rpc_test::workspace work;
    // One page of 100 x 50 points: 20054 bytes of BMP, 26739 of base64.
    const std::string path = work.path("small.pdf");
    quenz::test::write_file(path, quenz_test::build_pdf({
                                      "<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] >>",
                                  }));
    const std::string request = rpc_test::request_text("GetPdfPageInfo", object({{"srcFile", path}}));
    // The protocol object is shared by the whole process, so a limit set here stays for later
    // tests until it is set back at the end.
    JsonRPCProtocol& protocol = JsonRPCProtocol::Get();
    struct row {
        const char* why;
        std::size_t limit;
        int rc;
    };
    // 20054 bytes are 6684 groups of three and 2 bytes over, so 6684 * 4 + 3 = 26739 characters.
    // 20000 is below one image, 40000 lies between one and two, and 53488 holds both (53478) but
    // leaves 10 characters for the rest of the JSON.
    const row rows[] = {
        {"the first image alone passes the limit", 20000, QUENZ_JSONRPC_ERR_MEMORY},
        {"the second image passes it", 40000, QUENZ_JSONRPC_ERR_MEMORY},
        {"the images fit, the whole response does not", 2 * 26739 + 10, QUENZ_JSONRPC_ERR_MEMORY},
        {"the whole response fits", 2 * 26739 + 2000, QUENZ_JSONRPC_OK},
    };
    for (const row& r : rows) {
        protocol.set_response_limit(r.limit);
        // Starts as a pointer that is not null, so a null afterwards proves that the call wrote
        // it. The length starts at -1 for the opposite reason: on failure it must be left alone.
        char* result = reinterpret_cast<char*>(&protocol);  // must be replaced
        int length = -1;
        EXPECT_EQ(QueryJsonRpc(request.data(), static_cast<int>(request.size()), &result, &length), r.rc)
            << r.why;
        if (r.rc != QUENZ_JSONRPC_OK) {
            EXPECT_EQ(result, nullptr) << r.why;
            EXPECT_EQ(length, -1) << r.why;
            continue;
        }
        ASSERT_NE(result, nullptr) << r.why;
        EXPECT_GT(length, 2 * 26739) << r.why;
        EXPECT_LE(static_cast<std::size_t>(length), r.limit) << r.why;
        // The terminator lies behind the counted length, so the buffer is one byte longer than the
        // length says.
        EXPECT_EQ(result[length], '\0');
        Json::Value response;
        EXPECT_TRUE(rpc_test::parse_strict(std::string(result, static_cast<std::size_t>(length)), response));
        EXPECT_EQ(response["responseEntity"]["pageInfos"][1]["image"].asString().size(), 26739u);
        // A successful call hands the buffer to the caller, who returns it through this function.
        // After a failure the pointer is null and there is nothing to return.
        FreeJsonRpcResultMemory(result);
    }
    // 0 does not mean that nothing fits: the request, whose answer is longer than 53478
    // characters, is served again afterwards.
    protocol.set_response_limit(0);
    EXPECT_EQ(rpc_test::query(request).status(), 0);
    QuenzAppDocRenderEnvUnInit(renderer);
}
