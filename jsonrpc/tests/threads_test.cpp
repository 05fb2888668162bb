// Calls from several host threads at once: while one thread's page
// information runs, another thread's version and configuration calls are
// answered. The order of events is read from the library's log (on at
// VERBOSE), which each thread writes in place as it enters and leaves a
// method, whole lines one after another: no duration is measured.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "rpc_test_support.h"

namespace {

std::string own_log() {
    return rpc_test::own_log(JSONRPC_TEST_LOG_DIR);
}

}  // namespace

// The long call renders many pages; once its page count is logged it is
// inside its method (where it would hold the lock of the methods that take
// turns), and the two small calls made then must end before it does.
TEST(Threads, SmallCallsAreAnsweredWhilePagesRender) {
    rpc_test::workspace work;
    constexpr int kPages = 60;
    Json::Value param(Json::objectValue);
    param["srcFile"] = rpc_test::pages_pdf(work.path("long.pdf"), kPages, 400, 400);
    const std::size_t from = own_log().size();

    rpc_test::response pages;
    std::thread long_call([&] { pages = rpc_test::call("GetPdfPageInfo", param); });
    const bool inside =
        rpc_test::log_shows(JSONRPC_TEST_LOG_DIR, from, "page_count : " + std::to_string(kPages));
    const auto version = rpc_test::call("GetSealClientVersion");
    const auto config = rpc_test::call("GetSealConfigInfo");
    long_call.join();
    ASSERT_TRUE(inside) << "the page information never logged its page count";
    ASSERT_EQ(pages.status(), 0) << pages.msg();
    EXPECT_EQ(pages.entity()["pageCount"].asInt(), kPages);
    EXPECT_EQ(version.status(), 0) << version.text;
    EXPECT_EQ(config.status(), -2511) << "no configuration in the workspace: " << config.text;

    const std::string log = own_log().substr(from);
    const std::size_t pages_start = log.find(">>>> GetPdfPageInfo");
    const std::size_t pages_end = log.find("<<<< GetPdfPageInfo");
    ASSERT_NE(pages_end, std::string::npos) << log;
    for (const char* method : {"GetSealClientVersion", "GetSealConfigInfo"}) {
        const std::size_t end = log.find(std::string("<<<< ") + method);
        ASSERT_NE(end, std::string::npos) << method;
        EXPECT_GT(end, pages_start) << method;
        EXPECT_LT(end, pages_end) << method << " waited for the page information to end";
    }
}
