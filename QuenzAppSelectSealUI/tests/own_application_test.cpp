// The dialog in a process without a Qt application, as the JSON-RPC
// library's hosts are: the library makes the QApplication itself (argument
// count 0), runs its event loop while a dialog is shown and quits it when
// the dialog closes; later dialogs reuse it. Children of this program (run
// with --child=NAME) check what only a fresh process shows: no display,
// and the library's own log.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "chooser_test_support.h"

using namespace chooser_test;

namespace {

std::string self_path() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The child's run of `name` with extra environment settings (`env`
// arguments: "-u NAME" or "NAME=VALUE").
quenz::test::run_result run_child(const std::string& name, const std::string& env) {
    return quenz::test::run("env " + env + " " + quenz::test::quote(self_path()) + " --child=" + name +
                            " 2>&1");
}

// A configuration directory whose "AppSealLogConfig.json" turns the
// library's log on at VERBOSE, into the same directory.
std::string log_config(const quenz::test::temp_dir& dir) {
    std::ofstream(dir.path() + "/AppSealLogConfig.json")
        << R"({"quenzappselectsealui": {"Enabled": true, "Level": 5, "Path": ")" << dir.path() << "/\"}}\n";
    return "QUENZ_SEALCLIENT_INSTALL_PREFIX=" + quenz::test::quote(dir.path());
}

// The one log file of the library in `dir`, by the child's process id.
std::string log_of(const quenz::test::temp_dir& dir, const std::string& pid) {
    const std::string path = dir.path() + "/quenzappselectsealui-" + pid + "(0).log";
    const std::string text = quenz::test::read_file(path);
    EXPECT_FALSE(text.empty()) << "no log " << path;
    return text;
}

int count_lines_with(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string field(const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 1;
    return out.substr(start, out.find_first_of(" \n", start) - start);
}

class own_application : public dialog_test {
protected:
    one_seal_store store_;
};

TEST_F(own_application, is_made_once_with_no_arguments_and_serves_every_dialog) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    void* first = open();
    QCoreApplication* app = QCoreApplication::instance();
    ASSERT_NE(qobject_cast<QApplication*>(app), nullptr);
    EXPECT_TRUE(app->arguments().isEmpty());

    // Escape ends the application's loop: the call returns.
    EXPECT_EQ(show_and(first, [](QDialog& d) { press(&d, Qt::Key_Escape); }), -8);
    EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(first), 1);

    void* second = open();
    EXPECT_EQ(QCoreApplication::instance(), app);
    EXPECT_EQ(show_and(second, [](QDialog& d) { click(d, "ok_btn"); }), 1);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetPictureEncode, second).size(), 43254u);
    // Shown again: the close button.
    EXPECT_EQ(show_and(second, [](QDialog& d) { click(d, "close_btn"); }), -8);

    // A handle closed while its dialog is shown ends the loop too.
    void* third = open();
    EXPECT_EQ(
        show_and(third, [third](QDialog&) { EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(third), 1); }),
        -1);
    EXPECT_EQ(QCoreApplication::instance(), app);
}

TEST(own_application_child, without_a_display_gets_no_handle_and_exits_normally) {
    quenz::test::temp_dir config;
    const auto child =
        run_child("no-display", "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + log_config(config));
    ASSERT_EQ(child.status, 0) << child.out;
    EXPECT_EQ(field(child.out, "handle"), "null") << child.out;
    EXPECT_EQ(field(child.out, "last"), "0") << child.out;
    const std::string log = log_of(config, field(child.out, "pid"));
    EXPECT_EQ(count_lines_with(log, "[ERROR]"), 1) << log;
    EXPECT_NE(log.find("No Qt application can start: no display"), std::string::npos) << log;
}

// A host whose Qt application cannot show widgets gets no dialog, and is
// not aborted.
TEST(own_application_child, a_host_with_a_core_application_gets_no_handle) {
    quenz::test::temp_dir config;
    const auto child = run_child("core-app", "QT_QPA_PLATFORM=offscreen " + log_config(config));
    ASSERT_EQ(child.status, 0) << child.out;
    EXPECT_EQ(field(child.out, "handle"), "null") << child.out;
    EXPECT_EQ(field(child.out, "last"), "0") << child.out;
    EXPECT_NE(log_of(config, field(child.out, "pid")).find("is no QApplication"), std::string::npos);
}

// Loaded with logging enabled, the library writes its trace into
// "quenzappselectsealui-<pid>(0).log"; a store without devices gives one
// ERROR line while the dialog is built, and OK answers -9.
TEST(own_application_child, a_library_loaded_with_logging_enabled_writes_its_log) {
    quenz::test::temp_dir config;
    quenz::test::temp_dir store;
    ASSERT_EQ(quenz::test::run("QUENZ_SOFTTOKEN_DIR=" + quenz::test::quote(store.path()) + " " +
                               quenz::test::quote(quenz::test::token_tool()) + " init >/dev/null")
                  .status,
              0);
    const auto child =
        run_child("no-rows", "QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME= QUENZ_SOFTTOKEN_DIR=" +
                                 quenz::test::quote(store.path()) + " " + log_config(config));
    ASSERT_EQ(child.status, 0) << child.out;
    EXPECT_EQ(field(child.out, "code"), "-9") << child.out;
    const std::string log = log_of(config, field(child.out, "pid"));
    EXPECT_NE(log.find(">>>> "), std::string::npos) << log;
    EXPECT_EQ(count_lines_with(log, "selected index out of cert set range"), 1) << log;
    EXPECT_EQ(count_lines_with(log, "window exit, code : "), 1) << log;
    EXPECT_EQ(count_lines_with(log, ">>>> QuenzAppSelectSealUIShowWindow"), 1) << log;
}

// The application the library makes speaks the user's language in Qt's own
// texts (message box buttons); the dialog's own texts are the library's.
// With LANG=C Qt's English stays, so the Chinese row is not a given.
TEST(own_application_child, its_qt_texts_follow_the_locale) {
    struct row {
        const char* lang;
        const char* buttons;
    };
    for (const row& r : {row{"zh_CN.UTF-8", "确定|取消|保存"}, row{"C.UTF-8", "OK|Cancel|Save"}}) {
        const auto child = run_child("qt-texts",
                                     "QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME= LC_ALL= "
                                     "LC_MESSAGES= LANGUAGE= LANG=" +
                                         std::string(r.lang));
        ASSERT_EQ(child.status, 0) << child.out;
        EXPECT_EQ(field(child.out, "buttons"), r.buttons) << r.lang << "\n" << child.out;
    }
}

// The children: each prints name=value fields and exits 0 when it ran.
int child(const std::string& name) {
    std::printf("pid=%ld ", static_cast<long>(getpid()));
    if (name == "no-display") {
        void* handle = QuenzAppSelectSealUIGetWindowHandle(nullptr);
        std::printf("handle=%s last=%d\n", handle == nullptr ? "null" : "made",
                    QuenzAppSelectSealUIGetLastError());
        return 0;
    }
    if (name == "core-app") {
        int argc = 0;
        QCoreApplication core(argc, nullptr);
        void* handle = QuenzAppSelectSealUIGetWindowHandle(nullptr);
        std::printf("handle=%s last=%d\n", handle == nullptr ? "null" : "made",
                    QuenzAppSelectSealUIGetLastError());
        return 0;
    }
    if (name == "qt-texts") {
        void* handle = QuenzAppSelectSealUIGetWindowHandle(nullptr);
        if (handle == nullptr) return 1;
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save);
        QStringList texts;
        for (QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Save}) {
            QString text = box.button(b)->text().remove(QLatin1Char('&'));
            // "保存(S)" reads "保存".
            if (text.endsWith(QLatin1Char(')')) && text.size() > 3 &&
                text.at(text.size() - 3) == QLatin1Char('('))
                text.chop(3);
            texts << text;
        }
        std::printf("buttons=%s\n", texts.join(QLatin1Char('|')).toUtf8().constData());
        QuenzAppSelectSealUICloseWindowHandle(handle);
        return 0;
    }
    if (name == "no-rows") {
        void* handle = QuenzAppSelectSealUIGetWindowHandle(nullptr);
        if (handle == nullptr) return 1;
        const int code = show_and(handle, [](QDialog& d) { click(d, "ok_btn"); });
        std::printf("code=%d\n", code);
        QuenzAppSelectSealUICloseWindowHandle(handle);
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr char kChild[] = "--child=";
    if (argc == 2 && std::strncmp(argv[1], kChild, sizeof kChild - 1) == 0) {
        const int status = child(argv[1] + sizeof kChild - 1);
        std::fflush(stdout);
        return status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
