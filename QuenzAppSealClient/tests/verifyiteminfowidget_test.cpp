// One entry of the signature list, offscreen: the signing time in local
// time (TZ=Asia/Shanghai for this suite), the icon, word and lines per kind
// of record, the word for each answer of the seal engine, and the folding
// that sets the list item's height.
#include "verifyiteminfowidget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QtTest/QTest>

#include "docSignAndVerify.h"

namespace {

TEST(String2Date, ShowsTheUtcTimeInLocalTimeAndRefusesOtherTexts) {
    ASSERT_EQ(qgetenv("TZ"), QByteArray("Asia/Shanghai"));
    struct {
        const char* text;
        const char* shown;
    } const cases[] = {
        {"20240131170405Z", "2024-02-01 01:04:05"},  // eight hours east, over a month's end
        {"20240131170405.123Z", "2024-02-01 01:04:05"},
        {"20240131170405.5Z", "2024-02-01 01:04:05"},
        {"20240131170405.Z", ""},  // a point without fraction digits
        {"2024013117040Z", ""},    // thirteen digits
        {"20241331170405Z", ""},   // month 13
        {"20240230120000Z", ""},   // no such day
        {"20240131170405", ""},    // no Z
        {"20240131170405.12aZ", ""},
        {"2024013117040xZ", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String2Date(c.text), QString::fromUtf8(c.shown)) << '"' << c.text << '"';
    EXPECT_TRUE(String2Date(nullptr).isEmpty());
}

struct entry_texts {
    QString icon;
    QString word;
    QString name;
    QStringList lines;
};

entry_texts texts_of(const verifyItemInfoWidget& entry) {
    entry_texts texts;
    texts.icon = entry.findChild<QLabel*>(QStringLiteral("label_statusicon"))->styleSheet();
    texts.word = entry.findChild<QLabel*>(QStringLiteral("label_signstatusmsg"))->text();
    texts.name = entry.findChild<QLabel*>(QStringLiteral("label_name"))->text();
    for (QLabel* label : entry.findChildren<QLabel*>())
        if (label->objectName().isEmpty()) texts.lines << label->text();
    return texts;
}

// Each kind of record with its icon, word and first line; the name and
// the field as plain text.
TEST(VerifyItemInfoWidget, ShowsEachKindOfRecord) {
    const QString yes = QStringLiteral("QLabel{border-image:url(:/images/icon_yes.png)}");
    const QString no = QStringLiteral("QLabel{border-image:url(:/images/icon_no.png)}");
    const QString unknown = QStringLiteral("QLabel{border-image:url(:/images/icon_unkonw.png)}");
    const QString unchanged = QStringLiteral("文档未被修改");
    const QString changed = QStringLiteral("文档已被修改");
    const QString cannot_tell = QStringLiteral("无法验证文档是否篡改");
    struct {
        const char* what;
        int verifyResult;
        int isSigned;
        QString icon;
        QString word;
        QString first_line;
    } const cases[] = {
        {"valid", 1, 1, yes, QStringLiteral("签名有效"), unchanged},
        {"not valid", 0, 1, no, QStringLiteral("签名无效"), changed},
        {"an empty field", 0, 0, no, QStringLiteral("签名无效"), cannot_tell},
        {"could not verify", -1, 1, unknown, QStringLiteral("签名状态不确定"), cannot_tell},
    };
    for (const auto& c : cases) {
        sealFieldInfo info;
        info.verifyResult = c.verifyResult;
        info.isSigned = c.isSigned;
        info.fieldName = "<b>Sig1</b>";
        if (c.verifyResult == 1) {
            info.signerName = "<i>张三</i>";
            info.signDate = "20240131170405Z";
        }
        verifyItemInfoWidget entry;
        entry.init(&info, nullptr);
        EXPECT_EQ(entry.info(), &info);
        const entry_texts texts = texts_of(entry);
        EXPECT_EQ(texts.icon, c.icon) << c.what;
        EXPECT_EQ(texts.word, c.word) << c.what;
        EXPECT_EQ(texts.name, QString::fromStdString(info.signerName)) << c.what;
        ASSERT_EQ(texts.lines.size(), 3) << c.what;
        EXPECT_TRUE(texts.lines[0].contains(c.first_line)) << c.what;
        EXPECT_FALSE(c.first_line != changed && texts.lines[0].contains(changed)) << c.what;
        EXPECT_EQ(texts.lines[1], QStringLiteral("域名:<b>Sig1</b>")) << c.what;
        EXPECT_EQ(texts.lines[2], c.verifyResult == 1 ? QStringLiteral("签名时间:2024-02-01 01:04:05")
                                                      : QStringLiteral("签名时间:"))
            << c.what;
        EXPECT_FALSE(entry.findChild<QWidget*>(QStringLiteral("btn_showcertinfo"))->isEnabled());
    }
}

// The engine's answer for a field, through the client's record, to the
// entry's word: only 1 on a signed field is valid, -4 (an algorithm the
// verification cannot check) is "could not verify", and every other answer,
// a change (-14) included, is not valid.
TEST(VerifyItemInfoWidget, EachAnswerOfTheEngineShowsItsWord) {
    const QString valid = QStringLiteral("签名有效");
    const QString invalid = QStringLiteral("签名无效");
    const QString unknown = QStringLiteral("签名状态不确定");
    struct {
        int answer;
        int isSigned;
        int shown;
        QString word;
    } const cases[] = {
        {QUENZ_APP_SEAL_OK, 1, 1, valid},
        {QUENZ_APP_SEAL_OK, 0, 0, invalid},  // an empty field
        {QUENZ_APP_SEAL_FAIL, 1, 0, invalid},
        {QUENZ_APP_SEAL_ERR_VERIFY, 1, 0, invalid},
        {QUENZ_APP_SEAL_ERR_ALGORITHM, 1, -1, unknown},
        {QUENZ_APP_SEAL_ERR_HANDLE, 1, 0, invalid},
        {QUENZ_APP_SEAL_ERR_ARGUMENT, 1, 0, invalid},
        {QUENZ_APP_SEAL_ERR_FILE_DATA, 1, 0, invalid},
        {QUENZ_APP_SEAL_ERR_CERTIFICATE, 1, 0, invalid},
        {QUENZ_APP_SEAL_ERR_SEAL_VERIFY, 1, 0, invalid},
        {QUENZ_APP_SEAL_ERR_SIGNER_NOT_IN_SEAL, 1, 0, invalid},
        {2, 1, 0, invalid},
    };
    for (const auto& c : cases) {
        sealFieldInfo info;
        info.isSigned = c.isSigned;
        info.verifyResult = docSignAndVerify::verifyResultOf(c.answer, c.isSigned);
        EXPECT_EQ(info.verifyResult, c.shown) << "answer " << c.answer << ", signed " << c.isSigned;
        verifyItemInfoWidget entry;
        entry.init(&info, nullptr);
        EXPECT_EQ(texts_of(entry).word, c.word) << "answer " << c.answer << ", signed " << c.isSigned;
    }
}

// Three lines: 205 pixels; each click of the round button folds the lines
// away (100) or back.
TEST(VerifyItemInfoWidget, FoldingSetsTheItemsHeight) {
    sealFieldInfo info;
    info.verifyResult = 1;
    info.isSigned = 1;
    QListWidget list;
    auto* item = new QListWidgetItem(&list);
    auto* entry = new verifyItemInfoWidget(&list);
    entry->init(&info, item);
    EXPECT_EQ(entry->GetTotalHeight(), 205);
    item->setSizeHint(QSize(250, entry->GetTotalHeight()));
    list.setItemWidget(item, entry);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    auto* fold = entry->findChild<QRadioButton*>(QStringLiteral("radio_showDetail"));
    const int heights[] = {100, 205, 100};
    for (int height : heights) {
        QTest::mouseClick(fold, Qt::LeftButton);
        EXPECT_EQ(item->sizeHint(), QSize(250, height));
        int shown = 0;
        for (QLabel* label : entry->findChildren<QLabel*>())
            if (label->objectName().isEmpty() && !label->isHidden()) ++shown;
        EXPECT_EQ(shown, height == 100 ? 0 : 3);
    }
}

}  // namespace
