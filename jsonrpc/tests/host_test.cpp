// The command-line host: the library loaded by name, requests from files,
// standard input and items, the response as returned, the checks and the
// exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "rpc_test_support.h"

using quenz::test::leaks_unchecked_in_child;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;

namespace {

// The host finds the library by its name through its RUNPATH. A
// sanitizer's dlopen interceptor makes its own runtime the caller, whose
// RUNPATH is not ours, so those builds name the file by its path (a later
// --lib still wins).
std::string library_argument() {
#if defined(QUENZ_SANITIZER_BUILD) || defined(__SANITIZE_ADDRESS__)
    return "--lib " + quenz::test::quote(QUENZ_TEST_LIBRARY) + " ";
#else
    return std::string();
#endif
}

class Host : public rpc_test::sealing_test {
protected:
    // The host with arguments (already quoted); standard error joins the
    // output when `with_errors`.
    quenz::test::run_result host(const std::string& arguments, bool with_errors = false) const {
        const std::string command =
            leaks_unchecked_in_child() + quote(QUENZ_TEST_HOST) + " " + library_argument() + arguments;
        return run(with_errors ? "{ " + command + "; } 2>&1" : command + " 2>/dev/null");
    }
};

}  // namespace

TEST_F(Host, SealsVerifiesAndChecksThroughTheLibrary) {
    quenz::test::write_file(work.path("seal.bmp"), rpc_test::green_picture());
    const std::string certificate = rpc_test::base64(cert("QZ-RSA-0002"));

    auto r = run("echo '{\"requestId\":7,\"requestQuery\":{\"function\":\"GetSealClientVersion\"}}' | " +
                 quote(QUENZ_TEST_HOST) + " " + library_argument() + "- > " + quote(work.path("v.json")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(work.path("v.json")),
              rpc_test::query(R"({"requestId":7,"requestQuery":{"function":"GetSealClientVersion"}})").text)
        << "the bytes as returned";
    EXPECT_EQ(run("python3 -m json.tool " + quote(work.path("v.json")) + " >/dev/null").status, 0);

    const std::string seal =
        "-f SignatureCreatorSignSeal srcFile=" + quote(source) + " destFile=" + quote(work.path("out.pdf")) +
        " sealImageEncode@=" + quote(work.path("seal.bmp")) + " certEncode=" + quote(certificate) +
        " 'SignPosition:={\"pageNum\":1,\"xPos\":100,\"yPos\":100,\"width\":119,\"height\":119}'"
        " synVerify:=true --expect responseResult.status=0"
        " --expect 'responseEntity.VerifyInfos[0].isSigned=1'"
        " --expect 'responseResult.msg=成功'"
        " --save-b64 responseEntity.destFileEncode " +
        quote(work.path("echo.pdf"));
    r = host(seal + " >/dev/null", true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(work.path("echo.pdf")), read_file(work.path("out.pdf")));

    r = host(
        "-f SignatureVerifierVerifyPDF srcFile=" + quote(work.path("out.pdf")) +
        " --get 'responseEntity.VerifyInfos[0].signerName' --get 'responseEntity.VerifyInfos[0].pageNum'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("李四"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n0\n"), std::string::npos) << r.out;

    // A failed expectation, and a failed status, exit 1.
    r = host("-f SignatureVerifierVerifyPDF srcFile=" + quote(work.path("out.pdf")) +
                 " --expect 'responseEntity.VerifyInfos[0].isSigned=0' >/dev/null",
             true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("expected responseEntity.VerifyInfos[0].isSigned = 0, found 1"), std::string::npos)
        << r.out;
    r = host("-f SignatureVerifierVerifyPDF srcFile=" + quote(source) + " --get responseResult.status");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "-2006\n");
}

TEST_F(Host, RequestsFromFilesWithIdOriginRepeatAndOutputFile) {
    quenz::test::write_file(work.path("request.json"),
                            R"({"requestId": 11, "requestQuery": {"function": "GetSealClientVersion"}})");
    auto r = host(quote(work.path("request.json")) + " --repeat 3 -o " + quote(work.path("response.json")));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(read_file(work.path("response.json")).find("\"requestId\" : 11"), std::string::npos);

    r = host(
        "-f GetSealClientVersion --id 5000000000 --origin 'the host' --get requestId --get requestOrigin");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5000000000\nthe host\n");
}

// Requests and documents longer than any block the host reads at a time
// arrive whole, whether their size is known beforehand (a file, one of a
// whole number of pages among them) or not (a pipe).
TEST_F(Host, LongRequestsAndDocumentsArriveWholeFromFilesAndPipes) {
    // A request of exactly 800 pages of 4 KiB, its length padded by an
    // unknown member the method ignores.
    const std::string head =
        R"({"requestId": 77, "requestQuery": {"function": "GetSealClientVersion", "param": {"pad": ")";
    const std::string tail = "\"}}}";
    const std::string request = head + std::string(800 * 4096 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(request.size(), 800u * 4096u);
    quenz::test::write_file(work.path("long.json"), request);
    auto r = host(quote(work.path("long.json")) + " --get requestId");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "77\n") << "from a file";
    r = host("- --get requestId < " + quote(work.path("long.json")));
    EXPECT_EQ(r.out, "77\n") << "standard input from a file";
    r = run("cat " + quote(work.path("long.json")) + " | " + leaks_unchecked_in_child() +
            quote(QUENZ_TEST_HOST) + " " + library_argument() + "- --get requestId");
    EXPECT_EQ(r.out, "77\n") << "standard input from a pipe";
    std::string cut = request;
    cut.pop_back();
    quenz::test::write_file(work.path("cut.json"), cut);
    EXPECT_EQ(host(quote(work.path("cut.json")) + " --get requestId").status, 1) << "a request cut short";

    // A sealed document as bytes: from a file and from a pipe, verified
    // alike; the signature holds only if every byte came.
    const std::string signed_file = sealed("sealed.pdf", "QZ-RSA-0002");
    const std::string verify =
        "-f SignatureVerifierVerifyPDF --expect responseResult.status=0"
        " --expect 'responseEntity.VerifyInfos[0].isSigned=1'"
        " --expect 'responseEntity.VerifyInfos[0].verifyResult=1' -o /dev/null ";
    r = host(verify + "srcBytes@=" + quote(signed_file), true);
    EXPECT_EQ(r.status, 0) << "from a file\n" << r.out;
    ASSERT_EQ(run("mkfifo " + quote(work.path("pipe"))).status, 0);
    r = host(verify + "srcBytes@=" + quote(work.path("pipe")) + " & cat " + quote(signed_file) + " > " +
                 quote(work.path("pipe")) + "; wait $!",
             true);
    EXPECT_EQ(r.status, 0) << "from a pipe\n" << r.out;
}

TEST_F(Host, ExitStatusesAndHostCodes) {
    quenz::test::write_file(work.path("empty.json"), "");
    struct row {
        const char* why;
        std::string arguments;
        int status;
        std::string says;
    };
    const row rows[] = {
        {"no library there", "--lib " + quote(work.path("none.so")) + " -f GetSealClientVersion", 3,
         "-10001 加载应用Dll失败"},
        {"a library without the functions",
         "--lib " + quote(QUENZ_TEST_OTHER_LIBRARY) + " -f GetSealClientVersion", 3,
         "-10002 无法加载QueryJsonRpc接口"},
        {"a call the library refuses (an empty request)", quote(work.path("empty.json")), 2,
         "-10000 调用应用接口失败"},
        {"an unknown method", "-f NoSuchMethod", 1, "\"status\" : -8"},
        {"an earlier response that failed, named though only the last is printed",
         "-f NoSuchMethod --repeat 2 --get requestId", 1, "call 1 of 2: status -8"},
        {"an item that is not JSON", "-f GetSealClientVersion 'a:={'", 1, "item a is not JSON"},
        {"an unknown option", "--frobnicate", 1, "unknown option --frobnicate"},
        {"a member that is not there", "-f GetSealClientVersion --get responseEntity.x", 1, "no member"},
        {"a file that cannot be read", "-f GetSealClientVersion x@=" + quote(work.path("none")), 1,
         "cannot read"},
    };
    for (const row& r : rows) {
        const auto result = host(r.arguments, true);
        EXPECT_EQ(result.status, r.status) << r.why << "\n" << result.out;
        EXPECT_NE(result.out.find(r.says), std::string::npos) << r.why << "\n" << result.out;
    }
}

// The one-seal stores (a device with one certificate of 张三 and one seal
// picture, RSA or SM2): sealed with its own picture and certificate, and
// verified, as a host would.
TEST_F(Host, SealsWithTheOneSealStores) {
    for (const char* algorithm : {"rsa", "sm2"}) {
        const std::string dir = work.path(std::string("one_") + algorithm);
        ASSERT_EQ(run("QUENZ_BUILD_DIR=" + quote(QUENZ_TEST_BUILD_DIR) + " bash " +
                      quote(QUENZ_TEST_ONE_SEAL_STORE) + " " + quote(dir) + " " + algorithm + " >/dev/null")
                      .status,
                  0)
            << algorithm;
        quenz::test::scoped_env one_store("QUENZ_SOFTTOKEN_DIR", dir.c_str());
        const std::string cert_text = quenz::test::trim(read_file(dir + "/cert.b64"));
        const std::string dest = work.path(std::string("sealed_") + algorithm + ".pdf");
        auto r =
            host("-f SignatureCreatorSignSeal srcFile=" + quote(source) + " destFile=" + quote(dest) +
                     " sealImageEncode@=" + quote(dir + "/seal.bmp") + " certEncode=" + quote(cert_text) +
                     " 'SignPosition:={\"pageNum\":1,\"xPos\":100,\"yPos\":100,\"width\":119,\"height\":119}'"
                     " --expect responseResult.status=0 >/dev/null",
                 true);
        EXPECT_EQ(r.status, 0) << algorithm << "\n" << r.out;
        r = host("-f SignatureVerifierVerifyPDF srcFile=" + quote(dest) +
                 " --get 'responseEntity.VerifyInfos[0].certEncode' --get "
                 "'responseEntity.VerifyInfos[0].signerName'");
        EXPECT_EQ(r.status, 0) << algorithm;
        std::string unpadded = cert_text;
        while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
        EXPECT_EQ(r.out, unpadded + "\nCN=张三,O=测试单位,C=CN\n") << algorithm;
    }
}
