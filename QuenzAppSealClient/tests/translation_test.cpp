// Qt's own texts in the user's language: run with LANG=zh_CN.UTF-8 (and
// once more with LANG=C.UTF-8, where Qt's English stays), the client's
// message boxes and file dialogs read "确定", "取消", "打开", "保存" among
// its own Chinese texts, which stay as they are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QtTest/QTest>
#include <memory>

#include "client_environment.h"
#include "main_window.h"
#include "modal_driver.h"

namespace {

// The button texts as a user reads them: "保存(S)" is "保存".
QStringList without_shortcuts(const QStringList& texts) {
    QStringList out;
    for (QString text : texts) {
        const int open = text.indexOf(QLatin1Char('('));
        if (open > 0 && text.endsWith(QLatin1Char(')')) && text.size() - open == 3) text.truncate(open);
        out << text;
    }
    return out;
}

TEST(QtTranslations, TheClientsDialogsSpeakTheLocalesLanguage) {
    client_test::client_environment env;
    const bool chinese = QLocale().name() == QStringLiteral("zh_CN");
    ASSERT_EQ(chinese, qgetenv("LANG").startsWith("zh_CN")) << "the locale comes from LANG";
    auto window = std::make_unique<main_window>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    client_driver::modal_driver driver;

    // A message box: the client's text, Qt's button.
    window->open_document(env.path(QStringLiteral("missing.pdf")));
    ASSERT_EQ(driver.messages.size(), 1);
    EXPECT_TRUE(driver.messages.front().endsWith(QStringLiteral("不存在")));
    EXPECT_EQ(without_shortcuts(driver.button_texts),
              QStringList{chinese ? QStringLiteral("确定") : QStringLiteral("OK")});

    // The open dialog (cancelled) and, for an open document, the save
    // dialog of the first seal (cancelled).
    driver.button_texts.clear();
    driver.answer_file_dialogs(QString());
    window->open_document(QString());
    ASSERT_EQ(driver.file_dialogs, 1);
    const QStringList open_buttons = without_shortcuts(driver.button_texts);
    EXPECT_TRUE(open_buttons.contains(chinese ? QStringLiteral("打开") : QStringLiteral("Open")))
        << open_buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(open_buttons.contains(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel")))
        << open_buttons.join(QLatin1Char('|')).toStdString();

    window->open_document(env.write_pdf(QStringLiteral("two.pdf"), client_test::two_pages()));
    ASSERT_TRUE(window->document_opened());
    driver.button_texts.clear();
    window->do_normal_seal(1, QPoint(100, 100));
    ASSERT_EQ(driver.file_dialogs, 2);
    const QStringList save_buttons = without_shortcuts(driver.button_texts);
    EXPECT_TRUE(save_buttons.contains(chinese ? QStringLiteral("保存") : QStringLiteral("Save")))
        << save_buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(save_buttons.contains(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel")))
        << save_buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(driver.unexpected, 0);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
