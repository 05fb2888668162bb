// Sealing from the main window, offscreen, with the real seal chooser, seal
// engine, verification handler and renderer on a copy of the one-seal store:
// the main road (RSA and SM2), a second seal without dialog, the position
// arithmetic, the cancel paths and the failure messages with both files
// left as they were.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>

#include "client_test_support.h"
#include "fileCacheManager.h"
#include "seal_window_fixture.h"

namespace {

using client_test::bytes_of;
using client_test::run_tool;

const QString kSealed = QStringLiteral("签章成功");
const QString kBusy = QStringLiteral("文档正在验证中,等待验证完成再进行签章!");
const QString kCopyBackFailed =
    QStringLiteral("签章失败: 更新保存文件失败，请确认保存文件是否已被其他进程打开");

QByteArray working_copy() {
    return bytes_of(QString::fromStdString(fileCacheManager::Get()->getCurrentOperatorFile()));
}

class Sealing : public client_test::seal_window_test {
protected:
    QString write_two() { return env.write_pdf(QStringLiteral("two.pdf"), client_test::two_pages()); }
};

class SealingWithAlgorithm : public client_test::seal_window_test,
                             public ::testing::WithParamInterface<const char*> {
protected:
    SealingWithAlgorithm() : seal_window_test(GetParam()) {}
};

// Open, choose, click, save, reload, verify; then a second seal that asks
// for no file and rewrites the output with both, where the reader was.
TEST_P(SealingWithAlgorithm, SealsWhereClickedSavesVerifiesAndSealsAgainWithoutADialog) {
    const QString two = env.write_pdf(QStringLiteral("two.pdf"), client_test::two_pages());
    const QByteArray original = bytes_of(two);
    const QString out = env.path(QStringLiteral("out.pdf"));
    open(two);
    ASSERT_TRUE(arm());
    driver.answer_file_dialogs(out);
    click_page(0, QPoint(300, 400));

    EXPECT_EQ(driver.messages, QStringList{kSealed});
    EXPECT_EQ(driver.titles, QStringList{QStringLiteral("提示")});
    EXPECT_EQ(driver.file_dialogs, 1);
    const QByteArray sealed = bytes_of(out);
    EXPECT_TRUE(sealed.startsWith(original)) << "an incremental update of the document";
    EXPECT_GT(sealed.size(), original.size());
    EXPECT_EQ(working_copy(), sealed) << "the view shows the sealed document";
    EXPECT_EQ(bytes_of(two), original) << "the user's document is untouched";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("out.pdf - 岚启电子签章客户端"));
    EXPECT_EQ(window->input_document_path(), two);

    ASSERT_EQ(fields().size(), 1u);
    const sealFieldInfo& field = *fields().front();
    EXPECT_EQ(field.page, 0);
    // 119 points wide and high: the corner is the click less 59.
    EXPECT_EQ(QRect(field.x, field.y, field.width, field.height), QRect(241, 341, 119, 119));
    EXPECT_EQ(field.isSigned, 1);
    EXPECT_EQ(field.verifyResult, 1);
    EXPECT_NE(field.signerName.find("张三"), std::string::npos) << field.signerName;
    EXPECT_FALSE(field.certificate.empty());
    EXPECT_EQ(window->signature_state(), main_window::signature_status_valid);
    EXPECT_EQ(list()->count(), 1);
    EXPECT_TRUE(status_text().startsWith(QStringLiteral("文档中所有签名验证成功")));

    // The seal's picture on the page where clicked (#00A000 at 150 %).
    const QPoint centre = shown_point(0, QPoint(300, 400));
    const QImage viewport = docview_driver::grab_viewport(*view());
    ASSERT_TRUE(viewport.rect().contains(centre));
    EXPECT_TRUE(client_test::is_colour(viewport.pixelColor(centre), 0x00A000));

    if (QString::fromLatin1(GetParam()) == QLatin1String("rsa")) {
        const auto judged = run_tool(QStringLiteral("pdfsig"), {out});
        EXPECT_TRUE(judged.output.contains(QStringLiteral("Signature is Valid.")))
            << judged.output.toStdString();
    }
    EXPECT_EQ(run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).status, 0);

    // The second seal: no dialog, the same output file, where the reader was.
    ASSERT_TRUE(arm());
    driver.messages.clear();
    click_page(1, QPoint(200, 200));
    EXPECT_EQ(driver.messages, QStringList{kSealed});
    EXPECT_EQ(driver.file_dialogs, 1) << "the output file of the first seal is used again";
    EXPECT_TRUE(bytes_of(out).startsWith(sealed));
    EXPECT_EQ(working_copy(), bytes_of(out));
    ASSERT_EQ(fields().size(), 2u);
    EXPECT_EQ(fields()[1]->page, 1);
    EXPECT_EQ(window->signature_state(), main_window::signature_status_valid);
    EXPECT_EQ(list()->count(), 2);
    ASSERT_GT(scrolled_to, 0);
    EXPECT_EQ(view()->verticalScrollBar()->value(), scrolled_to) << "the reload keeps the reading position";
}

INSTANTIATE_TEST_SUITE_P(Devices, SealingWithAlgorithm, ::testing::Values("rsa", "sm2"));

// Cancelling the chooser or the save dialog says nothing and changes
// nothing.
TEST_F(Sealing, CancelPathsSayNothingAndChangeNothing) {
    const QString two = write_two();
    open(two);
    const QByteArray before = working_copy();

    driver.answer_others([](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
    action(QStringLiteral("签章"))->trigger();
    EXPECT_EQ(driver.others, 1);
    EXPECT_FALSE(view()->isPlacingSeal());
    EXPECT_TRUE(driver.messages.isEmpty());

    ASSERT_TRUE(arm());
    driver.answer_file_dialogs(QString());
    click_page(0, QPoint(300, 400));
    EXPECT_EQ(driver.file_dialogs, 1);
    EXPECT_TRUE(driver.messages.isEmpty()) << driver.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(window->sealing());
    EXPECT_EQ(working_copy(), before);
    EXPECT_TRUE(window->output_document_path().isEmpty());
    EXPECT_TRUE(fields().empty());
    EXPECT_EQ(env.cached_files().size(), 2) << "no file left in the cache";
}

// OK on a chooser without any certificate: the chooser's code in the
// message, nothing armed.
TEST_F(Sealing, AChooserFailureShowsItsCode) {
    open(write_two());
    ASSERT_EQ(client_test::run_tool(QStringLiteral("rm"),
                                    {QStringLiteral("-rf"), env.path(QStringLiteral("store/devices"))})
                  .status,
              0);
    driver.answer_others(
        [](QWidget* widget) { widget->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click(); });
    action(QStringLiteral("签章"))->trigger();
    EXPECT_EQ(driver.messages, QStringList{QStringLiteral("获取电子印章失败: 证书没有印章 ")});
    EXPECT_FALSE(view()->isPlacingSeal());
}

// A picture the client cannot decode is refused before the view is armed;
// an engine failure at the click (the key device gone) shows the engine's
// text and leaves the working copy as it was and the output unwritten.
TEST_F(Sealing, FailuresShowTheirMessagesAndChangeNoFile) {
    // stamp_cli refuses such a picture, so it replaces a good seal's bytes
    // behind the store's back (as another tool or an older store could).
    ASSERT_TRUE(env.add_seal(QStringLiteral("坏章"), env.path(QStringLiteral("store/seal.bmp"))));
    const QString broken =
        env.write(QStringLiteral("broken.gif"), QByteArray("GIF89a\x01\x00\x01\x00garbage"));
    ASSERT_EQ(run_tool(QStringLiteral(QUENZ_TEST_BIN_DIR "/quenz-token"),
                       {QStringLiteral("data"), QStringLiteral("put"), QStringLiteral("--device"),
                        QStringLiteral("QZ-ONE-0001"), QStringLiteral("--id"), QStringLiteral("8131"),
                        QStringLiteral("--file"), broken})
                  .status,
              0);
    open(write_two());
    const QByteArray before = working_copy();
    EXPECT_FALSE(arm(1));
    EXPECT_EQ(driver.messages, QStringList{QStringLiteral("加载电子印章图片失败")});

    driver.messages.clear();
    ASSERT_TRUE(arm(0));
    ASSERT_EQ(
        run_tool(QStringLiteral("rm"), {QStringLiteral("-rf"), env.path(QStringLiteral("store/devices"))})
            .status,
        0);
    const QString out = env.path(QStringLiteral("out.pdf"));
    driver.answer_file_dialogs(out);
    click_page(0, QPoint(300, 300));
    ASSERT_EQ(driver.messages.size(), 1);
    const QString message = driver.messages.front();
    EXPECT_TRUE(message.startsWith(QStringLiteral("签章失败: "))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QLatin1Char(' ')));
    EXPECT_GT(message.size(), QStringLiteral("签章失败: ").size() + 1) << "the engine's text";
    EXPECT_NE(message, kCopyBackFailed);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(working_copy(), before);
    EXPECT_FALSE(window->sealing());
    EXPECT_TRUE(fields().empty());
}

// The seal is centred on the click by integer halves of its own width and
// height, and never moved onto the page: a 101-point seal clicked at x 300
// starts at 250, at x 10 at -40; a seal of 150 x 80 points (a size block of
// 5.30 cm x 2.83 cm) clicked at (300, 200) starts at (225, 160).
TEST_F(Sealing, TheCornerIsTheClickLessHalfTheSizeWithoutClamping) {
    struct {
        const char* name;
        const char* size_block;
    } const seals[] = {{"小章", "3.57cm,3.57cm"}, {"宽章", "5.30cm,2.83cm"}};
    for (const auto& seal : seals) {
        const QString picture = env.path(QString::fromUtf8(seal.name) + QStringLiteral(".gif"));
        ASSERT_EQ(run_tool(QStringLiteral(QUENZ_TEST_BIN_DIR "/quenz-token"),
                           {QStringLiteral("make-picture"), QStringLiteral("--format"),
                            QStringLiteral("gif89a"), QStringLiteral("--size-block"),
                            QString::fromLatin1(seal.size_block), QStringLiteral("--out"), picture})
                      .status,
                  0);
        ASSERT_TRUE(env.add_seal(QString::fromUtf8(seal.name), picture));
    }
    open(write_two());
    driver.answer_file_dialogs(env.path(QStringLiteral("out.pdf")));
    struct {
        int tile;
        QPoint click;
        QRect field;
    } const cases[] = {
        {1, {300, 200}, {250, 150, 101, 101}},
        {1, {10, 600}, {-40, 550, 101, 101}},
        {2, {300, 200}, {225, 160, 150, 80}},
        {2, {500, 650}, {425, 610, 150, 80}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(arm(c.tile));
        driver.messages.clear();
        click_page(0, c.click);
        ASSERT_EQ(driver.messages, QStringList{kSealed});
        const sealFieldInfo& field = *fields().back();
        EXPECT_EQ(QRect(field.x, field.y, field.width, field.height), c.field)
            << "tile " << c.tile << ", click at " << c.click.x() << "," << c.click.y();
        EXPECT_EQ(field.verifyResult, 1);
    }
}

// Seal and verify are refused while a verification runs.
TEST_F(Sealing, SealAndVerifyAreRefusedDuringAVerification) {
    const QString two = write_two();
    // Each action right after an open, whose verification has begun (the
    // message box of the first lets the event loop run and the
    // verification end).
    struct {
        const char* action;
        QString message;
    } const cases[] = {
        {"签章", kBusy},
        {"验证", QStringLiteral("文档正在验证中")},
    };
    for (const auto& c : cases) {
        driver.messages.clear();
        window->open_document(two);
        ASSERT_TRUE(docSignAndVerify::Get()->IsVerifyIng());
        action(QString::fromUtf8(c.action))->trigger();
        EXPECT_EQ(driver.messages, QStringList{c.message}) << c.action;
        ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    }
    EXPECT_EQ(driver.others, 0) << "no chooser";
    driver.messages.clear();
    action(QStringLiteral("验证"))->trigger();
    EXPECT_TRUE(docSignAndVerify::Get()->IsVerifyIng()) << "a new verification";
    ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    EXPECT_TRUE(driver.messages.isEmpty());
}

// A seal pressed while the document given on the command line is still on
// its way is answered like one during its verification, never dropped: the
// action is enabled, and says to wait. Once the document is open and
// verified, the same press opens the chooser.
TEST_F(Sealing, APressWhileTheDocumentIsStillLoadingSaysToWait) {
    window.reset();
    window = std::make_unique<main_window>();
    window->set_input_document_path(write_two());
    window->show();  // the open is queued for the next turn of the event loop
    ASSERT_FALSE(window->document_opened());
    QAction* seal = action(QStringLiteral("签章"));
    ASSERT_TRUE(seal->isEnabled()) << "a document is on its way";
    EXPECT_FALSE(action(QStringLiteral("验证"))->isEnabled());
    seal->trigger();
    EXPECT_EQ(driver.messages, QStringList{kBusy});
    EXPECT_EQ(driver.others, 0) << "no chooser";

    ASSERT_TRUE(QTest::qWaitFor([this] { return window->document_opened(); }, quenz::test::wait_bound_ms()));
    ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    driver.messages.clear();
    EXPECT_TRUE(arm(0)) << "the chooser, once the document is there";
    EXPECT_TRUE(driver.messages.isEmpty());

    // A document that does not open leaves the action as no document does.
    window->close_document();
    EXPECT_FALSE(seal->isEnabled());
}

// The command line's output file is the opened document's: no dialog at
// the first seal. An output that cannot be written (here a directory)
// leaves it and the working copy as they were.
TEST_F(Sealing, TheCommandLineOutputNeedsNoDialogAndAFailedCopyChangesNoFile) {
    const QString two = write_two();
    const QString folder = env.path(QStringLiteral("folder.pdf"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString out = env.path(QStringLiteral("cli.pdf"));
    struct {
        QString output;
        QStringList messages;
    } const cases[] = {
        {out, {kSealed}},
        {folder, {kCopyBackFailed}},
    };
    for (const auto& c : cases) {
        window.reset();
        driver.messages.clear();
        window = std::make_unique<main_window>();
        window->set_input_document_path(two);
        window->set_output_document_path(c.output);
        window->show();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return window->document_opened(); }, quenz::test::wait_bound_ms()));
        ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
        EXPECT_EQ(window->output_document_path(), c.output);
        const QByteArray before = working_copy();
        ASSERT_TRUE(arm());
        click_page(0, QPoint(300, 300));
        EXPECT_EQ(driver.messages, c.messages) << c.output.toStdString();
        EXPECT_EQ(driver.file_dialogs, 0);
        if (c.output == folder) {
            EXPECT_TRUE(QFileInfo(folder).isDir());
            EXPECT_TRUE(QDir(folder).isEmpty());
            EXPECT_EQ(working_copy(), before) << "the working copy is unchanged";
            EXPECT_EQ(env.cached_files().size(), 2)
                << env.cached_files().join(QLatin1Char(' ')).toStdString();
        } else {
            EXPECT_EQ(bytes_of(out), working_copy());
            EXPECT_EQ(fields().size(), 1u);
        }
    }
    // A document opened later asks again.
    window->open_document(two);
    EXPECT_TRUE(window->output_document_path().isEmpty());
}

// A chosen name without any dot gets the document's suffix in lower case;
// a dot anywhere in the path (a directory's name) keeps it as it is.
TEST_F(Sealing, ANameWithoutADotGetsTheSuffix) {
    const QString upper = env.write_pdf(QStringLiteral("TWO.PDF"), client_test::two_pages());
    ASSERT_TRUE(QDir(env.path(QString())).mkpath(QStringLiteral("plain")));
    ASSERT_TRUE(QDir(env.path(QString())).mkpath(QStringLiteral("a.dir")));
    struct {
        QString typed;
        QString written;
    } const cases[] = {
        {env.path(QStringLiteral("plain/signed")), env.path(QStringLiteral("plain/signed.pdf"))},
        {env.path(QStringLiteral("a.dir/signed")), env.path(QStringLiteral("a.dir/signed"))},
    };
    for (const auto& c : cases) {
        open(upper);
        ASSERT_TRUE(arm());
        driver.messages.clear();
        driver.answer_file_dialogs(c.typed);
        click_page(0, QPoint(300, 300));
        EXPECT_EQ(driver.messages, QStringList{kSealed}) << c.typed.toStdString();
        EXPECT_EQ(window->output_document_path(), c.written);
        EXPECT_EQ(bytes_of(c.written), working_copy()) << c.written.toStdString();
    }
}

// The seal engine's text for a certificate that does not decode.
TEST_F(Sealing, AnUndecodableCertificateFailsWithTheEnginesText) {
    const QString two = write_two();
    std::string input = two.toStdString();
    std::string output = env.path(QStringLiteral("never.pdf")).toStdString();
    std::string certificate = "not a certificate";
    std::string picture = env.store_picture();
    docSignAndVerify* signer = docSignAndVerify::Get();
    EXPECT_FALSE(signer->doNormalSignEvent(input, output, certificate, 1, 1, 10, 10, 119, 119, picture));
    EXPECT_EQ(signer->lastError(), 0);
    EXPECT_EQ(signer->getLastErrorMsg(), "失败");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(output)));

    // A page the document does not have: the engine's code and text.
    certificate = env.store_certificate();
    EXPECT_FALSE(signer->doNormalSignEvent(input, output, certificate, 9, 9, 10, 10, 119, 119, picture));
    EXPECT_LT(signer->lastError(), 0);
    EXPECT_FALSE(signer->getLastErrorMsg().empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(output)));
}

}  // namespace
