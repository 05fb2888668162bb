// The background verification from the main window, offscreen, with the
// real seal engine and verification handler: the end states and their
// texts, the entries, a load or a close during a verification, the list's
// press connection and the navigation to a field.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <string>

#include "QUENZ_APP_SEAL_ptr.h"
#include "client_test_support.h"
#include "seal_window_fixture.h"
#include "unknown_signature_algorithm.h"

namespace {

using client_test::bytes_of;
using client_test::page_spec;
using client_test::run_tool;

// `bytes` with its last signature's algorithm unknown to every verifier:
// the engine answers -4 for that field.
QByteArray with_unknown_signature_algorithm(const QByteArray& bytes) {
    std::string pdf = bytes.toStdString();
    if (!quenz::test::with_unknown_signature_algorithm(pdf)) {
        ADD_FAILURE() << "no rsaEncryption in the last signature";
        return bytes;
    }
    return QByteArray::fromStdString(pdf);
}

// The seal engine's answer to verifying field `index` of `path`.
int engine_answer(const QString& path, unsigned index) {
    const std::string file = path.toStdString();
    const quenz_app_seal_ptr::verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    const QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, file.size(), file.data()};
    if (QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr) != QUENZ_APP_SEAL_OK) return 0;
    const quenz_app_seal_ptr::field_ptr field(QuenzAppSealVerifyGetField(verify.get(), index));
    return field ? QuenzAppSealFieldVerifySignature(field.get(), 2) : 0;
}

class Verification : public client_test::seal_window_test {
protected:
    QString write_two() { return env.write_pdf(QStringLiteral("two.pdf"), client_test::two_pages()); }

    // `in` sealed once at each corner, on page 1, as `name`.
    QString sealed(const QString& in, const QString& name, std::initializer_list<QPoint> corners) {
        QString current = in;
        int n = 0;
        for (const QPoint& corner : corners) {
            const QString out = env.path(name + QStringLiteral(".%1.pdf").arg(n++));
            EXPECT_TRUE(env.seal_file(current, out, 1, corner)) << docSignAndVerify::Get()->getLastErrorMsg();
            current = out;
        }
        return current;
    }
};

TEST_F(Verification, ADocumentWithoutSignaturesSaysSoAndHidesTheDetails) {
    open(write_two());
    EXPECT_EQ(status_text(), QStringLiteral("当前文档没有签名"));
    EXPECT_FALSE(details_shown());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("signature_status_bar"))->isVisible());
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(window->signature_state(), main_window::kNoSignatureState);
}

// Each kind of document with its end state, status text and entries.
TEST_F(Verification, EndStatesTextsAndEntries) {
    const QString two = write_two();
    const QString valid = sealed(two, QStringLiteral("valid"), {QPoint(100, 100)});

    QByteArray bytes = bytes_of(valid);
    const int at = bytes.indexOf(" re f");
    ASSERT_GT(at, 0);
    bytes[at - 1] = bytes[at - 1] == '9' ? '8' : static_cast<char>(bytes[at - 1] + 1);
    const QString tampered = env.write(QStringLiteral("tampered.pdf"), bytes);

    const QString with_field = env.path(QStringLiteral("field.pdf"));
    ASSERT_EQ(run_tool(QStringLiteral(QUENZ_TEST_BIN_DIR "/quenzpdf"),
                       {QStringLiteral("addfield"), QStringLiteral("--page"), QStringLiteral("1"),
                        QStringLiteral("--rect"), QStringLiteral("300"), QStringLiteral("100"),
                        QStringLiteral("400"), QStringLiteral("200"), QStringLiteral("--name"),
                        QStringLiteral("Empty"), two, with_field})
                  .status,
              0);
    const QString empty_and_valid = sealed(with_field, QStringLiteral("both"), {QPoint(100, 100)});
    // Bytes after the end of the file: the renderer shows the document, the
    // verification cannot read it.
    const QString unreadable =
        env.write(QStringLiteral("unreadable.pdf"), bytes_of(valid) + "trailing bytes\n");

    const QString unchecked =
        env.write(QStringLiteral("unchecked.pdf"), with_unknown_signature_algorithm(bytes_of(valid)));
    const QString valid_and_unchecked = env.write(
        QStringLiteral("valid-unchecked.pdf"),
        with_unknown_signature_algorithm(
            bytes_of(sealed(two, QStringLiteral("two-seals"), {QPoint(100, 100), QPoint(300, 500)}))));

    ASSERT_EQ(engine_answer(unchecked, 0), QUENZ_APP_SEAL_ERR_ALGORITHM);
    ASSERT_EQ(engine_answer(valid_and_unchecked, 1), QUENZ_APP_SEAL_ERR_ALGORITHM);

    const QString changed = QStringLiteral("文档已被修改");
    const QString unknown_change = QStringLiteral("无法验证文档是否篡改");
    struct {
        const char* what;
        QString path;
        int state;
        QString status;
        std::vector<std::pair<QString, QString>> entries;  // status word, first line
    } const cases[] = {
        {"valid",
         valid,
         1,
         QStringLiteral("文档中所有签名验证成功，文档内容自签名以来未被篡改，请点击右方“详细信息”查询签名的详"
                        "细验证信息。"),
         {{QStringLiteral("签名有效"), QStringLiteral("文档未被修改")}}},
        {"tampered",
         tampered,
         0,
         QStringLiteral("签名验证不通过，请点击右方“详细信息”查询签名的详细验证信息。"),
         {{QStringLiteral("签名无效"), changed}}},
        {"unreadable", unreadable, -1, QStringLiteral("无法完成签名验证，不能确认文档内容是否被篡改。"), {}},
        {"a signature that cannot be checked",
         unchecked,
         -1,
         QStringLiteral("无法完成签名验证，不能确认文档内容是否被篡改。"),
         {{QStringLiteral("签名状态不确定"), unknown_change}}},
        {"a valid seal and one that cannot be checked",
         valid_and_unchecked,
         -1,
         QStringLiteral("无法完成签名验证，不能确认文档内容是否被篡改。"),
         {{QStringLiteral("签名有效"), QStringLiteral("文档未被修改")},
          {QStringLiteral("签名状态不确定"), unknown_change}}},
        {"an empty field beside a valid seal",
         empty_and_valid,
         0,
         QStringLiteral("签名验证不通过，请点击右方“详细信息”查询签名的详细验证信息。"),
         {{QStringLiteral("签名无效"), unknown_change},
          {QStringLiteral("签名有效"), QStringLiteral("文档未被修改")}}},
    };
    for (const auto& c : cases) {
        open(c.path);
        EXPECT_EQ(window->signature_state(), c.state) << c.what;
        EXPECT_EQ(status_text(), c.status) << c.what;
        EXPECT_TRUE(details_shown()) << c.what;
        ASSERT_EQ(list()->count(), static_cast<int>(c.entries.size())) << c.what;
        ASSERT_EQ(fields().size(), c.entries.size()) << c.what;
        for (int row = 0; row < list()->count(); ++row) {
            const QStringList texts = entry_texts(row);
            EXPECT_TRUE(texts.contains(c.entries[row].first)) << c.what << " row " << row;
            EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(c.entries[row].second))
                << c.what << " row " << row;
            const sealFieldInfo& field = *fields()[static_cast<size_t>(row)];
            // One word per entry, and the record's result behind it.
            const std::pair<QString, int> words[] = {{QStringLiteral("签名有效"), 1},
                                                     {QStringLiteral("签名无效"), 0},
                                                     {QStringLiteral("签名状态不确定"), -1}};
            for (const auto& word : words) {
                EXPECT_EQ(texts.contains(word.first), word.first == c.entries[row].first)
                    << c.what << " row " << row << ": " << word.first.toStdString();
                if (word.first == c.entries[row].first) {
                    EXPECT_EQ(field.verifyResult, word.second) << c.what << " row " << row;
                }
            }
            if (c.entries[row].first == QStringLiteral("签名无效")) {
                EXPECT_FALSE(texts.contains(QStringLiteral("签名有效")));
                EXPECT_TRUE(field.signerName.empty()) << c.what << ": nothing of a signature that failed";
                EXPECT_TRUE(texts.contains(QStringLiteral("签名时间:"))) << c.what;
            }
            EXPECT_TRUE(texts.contains(QStringLiteral("域名:") + QString::fromStdString(field.fieldName)));
        }
    }
    // The last case's empty field.
    ASSERT_EQ(fields().size(), 2u);
    const auto& empty = *fields().front();
    EXPECT_EQ(empty.fieldName, "Empty");
    EXPECT_EQ(empty.isSigned, 0);
    EXPECT_EQ(empty.verifyResult, 0) << "an unsigned field is never valid";
}

// A document loaded while the previous one is verified shows only its own
// result; so does closing a document during its verification.
TEST_F(Verification, ALoadDuringAVerificationShowsOnlyTheNewResult) {
    const QString two = write_two();
    const QString one = sealed(two, QStringLiteral("one"), {QPoint(100, 100)});
    const QString pair = sealed(two, QStringLiteral("pair"), {QPoint(100, 100), QPoint(300, 500)});
    window->open_document(one);
    ASSERT_TRUE(docSignAndVerify::Get()->IsVerifyIng());
    window->open_document(pair);  // before the first verification has reported anything
    ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    EXPECT_EQ(list()->count(), 2);
    ASSERT_EQ(fields().size(), 2u);
    EXPECT_EQ(fields()[1]->x, 300);
    EXPECT_EQ(window->signature_state(), main_window::signature_status_valid);

    window->open_document(pair);
    window->open_document(two);
    window->open_document(one);
    ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    EXPECT_EQ(list()->count(), 1);
    EXPECT_EQ(fields().size(), 1u);

    window->open_document(pair);
    window->close_document();
    ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(fields().empty());
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("signature_status_bar"))->isVisible());
}

// Closing the window during a verification waits for it (a running thread
// destroyed would end the process); the next window verifies as usual.
TEST_F(Verification, ClosingTheWindowDuringAVerificationWaitsForIt) {
    const QString pair = sealed(write_two(), QStringLiteral("pair"), {QPoint(100, 100), QPoint(300, 500)});
    window->open_document(pair);
    ASSERT_TRUE(docSignAndVerify::Get()->IsVerifyIng());
    window.reset();
    EXPECT_FALSE(docSignAndVerify::Get()->IsVerifyIng());
    EXPECT_TRUE(fields().empty());
    make_window();
    open(pair);
    EXPECT_EQ(list()->count(), 2);
}

// However often the list is emptied, a press on an entry is handled once:
// it shows the field's page (3 here) and outlines the field.
TEST_F(Verification, APressedEntryShowsItsPageAndOutlinesTheFieldOnce) {
    std::vector<page_spec> pages(4);
    pages[0].blocks.push_back({QRect(100, 100, 300, 200), 0xFF0000});
    const QString four = env.write_pdf(QStringLiteral("four.pdf"), pages);
    const QString out = env.path(QStringLiteral("four.sealed.pdf"));
    ASSERT_TRUE(env.seal_file(four, out, 3, QPoint(200, 300)));
    open(out);
    for (int i = 0; i < 5; ++i) window->clearVerifyInfoItems();
    EXPECT_EQ(list()->count(), 0);
    window->verify();
    ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    ASSERT_EQ(list()->count(), 1);
    auto* details = window->findChild<QAbstractButton*>(QStringLiteral("details"));
    QTest::mouseClick(details, Qt::LeftButton);
    ASSERT_TRUE(window->findChild<QWidget*>(QStringLiteral("verify_info_bar"))->isVisible());
    ASSERT_TRUE(docview_driver::wait_rendered(*view(), quenz::test::wait_bound_ms()));
    EXPECT_EQ(window->current_page(), 1);

    const size_t mark = client_test::log_mark();
    const QRect entry = list()->visualItemRect(list()->item(0));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
    EXPECT_EQ(window->current_page(), 3);
    const std::string log = client_test::log_since(mark);
    size_t presses = 0;
    // One scroll to the page per press (the view's reading position then
    // reports the page back without scrolling).
    const std::string scroll = "ChangePageEvent";
    for (size_t at = log.find(scroll); at != std::string::npos; at = log.find(scroll, at + 1)) ++presses;
    EXPECT_EQ(presses, 1u) << log;
    EXPECT_EQ(view()->verticalScrollBar()->value(), view()->pageRect(2).top());
    ASSERT_TRUE(docview_driver::wait_rendered(*view(), quenz::test::wait_bound_ms()));
    const QImage viewport = docview_driver::grab_viewport(*view());
    // The field's outline: blue around the green seal.
    const QRect seal = client_test::colour_bounds(viewport, 0x00A000);
    ASSERT_FALSE(seal.isNull());
    EXPECT_GT(client_test::count_colour(viewport, 0x0000FF, seal.adjusted(-3, -3, 3, 3)), 40);
}

}  // namespace
