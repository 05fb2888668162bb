// The seal selection method in a host that has its own QApplication
// (offscreen): the chooser runs its modal loop inside the host's, where a
// timer of the test acts on the dialog while QueryJsonRpc blocks. On copies
// of the standard test store: QZ-SM2-0001 (row 0, 张三) holds one picture
// seal, QZ-RSA-0002 (row 1, 李四) none, and row 4 (赵六) is a certificate
// that expired in 2021. The library's log is on (VERBOSE): the failing
// chooser call and its code are in it, no picture or certificate whole; and
// the order in which the calls of other threads entered their methods while
// the dialog was shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "chooser_test_support.h"
#include "qv/base/codec.h"
#include "rpc_test_support.h"
#include "test_wait.h"

using chooser_test::click;
using chooser_test::click_row;
using quenz::test::read_file;

namespace {

constexpr int kGiveUpMs = 10000;

// The method called while `act` runs on the dialog once it is shown. When
// the call has not returned 10 s after the dialog showed (or the dialog
// never showed), the test fails and the dialog is cancelled, so a dialog
// that does not close never hangs the test.
rpc_test::response select_and(std::function<void(QDialog&)> act,
                              const Json::Value& param = Json::Value(Json::objectValue)) {
    QTimer poll;
    poll.setInterval(10);
    int ticks = 0;
    bool acted = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* dialog = chooser_test::find_dialog();
        const bool shown = dialog != nullptr && dialog->isVisible();
        if (shown && !acted) {
            acted = true;
            ticks = 0;
            act(*dialog);
        } else if (++ticks * 10 > kGiveUpMs) {
            ADD_FAILURE() << (acted ? "the dialog did not close" : "the dialog was not shown");
            poll.stop();
            if (shown) click(*dialog, "cancel_btn");
        }
    });
    poll.start();
    return rpc_test::call("SelectSealSigntureInfoWithDispaly", param);
}

std::string unpadded(std::string text) {
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// This process's log of the library.
std::string own_log() {
    return rpc_test::own_log(JSONRPC_TEST_LOG_DIR);
}

class SelectInHostWithQt : public ::testing::Test {
protected:
    quenz::test::temp_dir config_;
    // No client configuration: seals without a size block take 119 x 119.
    quenz::test::scoped_env no_config_{"QUENZ_SEALCLIENT_INSTALL_PREFIX", config_.path().c_str()};
    quenz::test::store_copy store_;
};

}  // namespace

TEST_F(SelectInHostWithQt, OkGivesTheSealAndItsCertificateEveryTime) {
    const std::string der = read_file(store_.device_dir("QZ-SM2-0001") + "/keys/0/certs/0.der");
    std::string picture;
    for (int round = 1; round <= 2; ++round) {
        // Parameters are not read.
        Json::Value param(Json::objectValue);
        if (round == 2) param["srcFile"] = "/nonexistent.pdf";
        const auto r = select_and([](QDialog& d) { click(d, "ok_btn"); }, param);
        ASSERT_EQ(r.status(), 0) << round << ": " << r.text;
        const Json::Value& e = r.entity();
        EXPECT_EQ(e.getMemberNames(),
                  (std::vector<std::string>{"cert", "height", "picture", "stampEncode", "type", "width"}));
        EXPECT_EQ(e["type"], 1) << round;
        EXPECT_EQ(e["width"], 119) << round;
        EXPECT_EQ(e["height"], 119) << round;
        EXPECT_EQ(e["cert"].asString(), rpc_test::base64(der)) << "the chooser's text, padding kept";
        EXPECT_EQ(e["picture"], e["stampEncode"]) << "a picture seal is its picture";
        picture = e["picture"].asString();
        EXPECT_EQ(picture, unpadded(picture)) << round;
        std::string bytes;
        ASSERT_TRUE(qv::base::codec::base64::decode_strict(picture, bytes));
        EXPECT_EQ(bytes.substr(0, 6), "GIF89a") << round;
    }
    const std::string log = own_log();
    EXPECT_NE(log.find(">>>> SelectSealSigntureInfoWithDispaly"), std::string::npos) << "the log is on";
    EXPECT_NE(log.find("type : 1"), std::string::npos);
    ASSERT_GT(picture.size(), 64u);
    EXPECT_EQ(log.find(picture.substr(16, 48)), std::string::npos) << "the picture";
    EXPECT_EQ(log.find(rpc_test::base64(der).substr(16, 48)), std::string::npos) << "the certificate";
}

TEST_F(SelectInHostWithQt, EveryOtherEndIsAFailureWithTheChoosersCode) {
    struct row {
        const char* why;
        std::function<void(QDialog&)> act;
        std::string logged;
    };
    const row rows[] = {
        {"cancel", [](QDialog& d) { click(d, "cancel_btn"); },
         "QuenzAppSelectSealUIShowWindow fail, error(-8) : 取消选章"},
        {"the close button", [](QDialog& d) { click(d, "close_btn"); },
         "QuenzAppSelectSealUIShowWindow fail, error(-8) : 取消选章"},
        {"Escape", [](QDialog& d) { chooser_test::press(&d, Qt::Key_Escape); },
         "QuenzAppSelectSealUIShowWindow fail, error(-8) : 取消选章"},
        {"OK on a device without seals",
         [](QDialog& d) {
             click_row(d, 1);
             click(d, "ok_btn");
         },
         "QuenzAppSelectSealUIGetType fail, error(-9) : 证书没有印章"},
        {"OK on an expired certificate",
         [](QDialog& d) {
             click_row(d, 4);
             click(d, "ok_btn");
         },
         "QuenzAppSelectSealUIShowWindow fail, error(-10) : 证书不在有效期"},
    };
    for (const row& r : rows) {
        const auto response = select_and(r.act);
        EXPECT_EQ(response.status(), -2503) << r.why;
        EXPECT_EQ(response.msg(), "获取印章图片信息失败") << r.why;
        EXPECT_FALSE(response.json.isMember("responseEntity")) << r.why;
        EXPECT_NE(own_log().find(r.logged), std::string::npos) << r.why;
    }
}

// The chooser serves only the thread of the Qt application: a call from
// another thread gets no dialog, fails at once and leaves the host as it
// was.
TEST_F(SelectInHostWithQt, AnotherThreadGetsNoDialog) {
    rpc_test::response r;
    std::thread other([&r] { r = rpc_test::call("SelectSealSigntureInfoWithDispaly"); });
    other.join();
    EXPECT_EQ(r.status(), -2503) << r.text;
    EXPECT_NE(own_log().find("QuenzAppSelectSealUIGetWindowHandle fail, error code=0"), std::string::npos);
    EXPECT_EQ(select_and([](QDialog& d) { click(d, "ok_btn"); }).status(), 0);
}

// While the dialog is shown, its call holds the turn of the methods that
// take turns. A call made from inside the dialog's event loop, on its
// thread, is answered whatever its method (one that takes turns takes the
// lock again). Another thread's version and page information are answered
// before the dialog closes. Another thread's field listing, which takes
// turns, is started and has logged its request id (just before it would
// take its turn) while the dialog is shown, and enters its method only once
// the selection has ended.
TEST_F(SelectInHostWithQt, OtherCallsWhileTheDialogIsShown) {
    const std::string pdf = rpc_test::two_page_pdf(config_.path() + "/two.pdf");
    Json::Value src(Json::objectValue);
    src["srcFile"] = pdf;
    const std::string listing_request =
        "{\"requestId\": 4242, \"requestQuery\": {\"function\": "
        "\"GetSignatureFieldInfo\", \"param\": {\"srcFile\": \"" +
        pdf + "\"}}}";
    const std::size_t from = own_log().size();

    rpc_test::response inner_pages, inner_fields, other_version, other_pages, listing;
    std::promise<void> answered;
    std::future<void> other_answered = answered.get_future();
    std::thread other, waiting;
    bool answered_while_shown = false;
    bool listing_started = false;
    const auto r = select_and([&](QDialog& d) {
        inner_pages = rpc_test::call("GetPdfPageInfo", src);
        inner_fields = rpc_test::call("GetSignatureFieldInfo", src);
        other = std::thread([&] {
            other_version = rpc_test::call("GetSealClientVersion");
            other_pages = rpc_test::call("GetPdfPageInfo", src);
            answered.set_value();
        });
        answered_while_shown =
            other_answered.wait_for(quenz::test::wait_bound()) == std::future_status::ready;
        waiting = std::thread([&] { listing = rpc_test::query(listing_request); });
        listing_started = rpc_test::log_shows(JSONRPC_TEST_LOG_DIR, from, "request id : 4242");
        // A moment in which a listing that did not wait would enter its
        // method.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        click(d, "ok_btn");
    });
    if (other.joinable()) other.join();
    if (waiting.joinable()) waiting.join();
    EXPECT_EQ(r.status(), 0) << r.text;

    EXPECT_EQ(inner_pages.status(), 0) << "from inside the dialog: " << inner_pages.msg();
    EXPECT_EQ(inner_pages.entity()["pageCount"], 2);
    EXPECT_EQ(inner_fields.status(), 0) << "from inside the dialog: " << inner_fields.msg();
    EXPECT_TRUE(inner_fields.entity()["signFields"].isNull());

    EXPECT_TRUE(answered_while_shown) << "another thread's calls waited for the dialog";
    EXPECT_EQ(other_version.status(), 0) << other_version.text;
    EXPECT_EQ(other_pages.status(), 0) << other_pages.msg();
    EXPECT_EQ(other_pages.entity()["pageInfos"][1]["width"], 595);

    ASSERT_TRUE(listing_started) << "the listing never logged its request id";
    EXPECT_EQ(listing.status(), 0) << listing.text;
    const std::string log = own_log().substr(from);
    const std::size_t selection_end = log.find("<<<< SelectSealSigntureInfoWithDispaly");
    ASSERT_NE(selection_end, std::string::npos);
    EXPECT_LT(log.find(">>>> GetSignatureFieldInfo"), selection_end) << "the call from inside the dialog";
    const std::size_t listing_start = log.rfind(">>>> GetSignatureFieldInfo");
    EXPECT_GT(listing_start, selection_end) << "the other thread's listing did not wait for its turn";
    EXPECT_GT(listing_start, log.find("request id : 4242"));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
