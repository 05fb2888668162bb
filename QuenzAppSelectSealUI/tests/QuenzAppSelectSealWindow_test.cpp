// The dialog as a user sees and drives it, in-process over the real seal
// image store and cryptographic library, on copies of the standard test
// store (devices QZ-SM2-0001 with one seal, QZ-RSA-0002, QZ-HW-0003,
// QZ-OLD-0004) or of the one-seal store.
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "chooser_test_support.h"
#include "quenz_stub_control.h"

using namespace chooser_test;

namespace {

// The signing certificates of the standard store, in device and key order
// (QZ-SM2-0001's encryption certificate has no row).
const char* const kStandardRows[] = {
    "CN=张三,O=测试单位,C=CN", "CN=李四,O=测试单位,C=CN", "CN=localhost,O=Quenz Test,C=CN",
    "CN=王五,O=测试单位,C=CN", "CN=赵六,O=测试单位,C=CN", "CN=赵六 P-256,O=测试单位,C=CN",
};
constexpr int kRowLiSi = 1;     // QZ-RSA-0002, key 0
constexpr int kRowZhaoLiu = 4;  // QZ-OLD-0004, valid 2020-2021

// The certificate as the cryptographic library encodes it (3: one line of
// base64 of the DER).
std::string encoded_certificate(const std::string& der_path) {
    return quenz::test::trim(quenz::test::run("base64 -w0 " + quenz::test::quote(der_path)).out);
}

class chooser_window : public dialog_test {
protected:
    quenz::test::store_copy store_;
};

TEST_F(chooser_window, rows_are_the_signing_certificates_in_device_order) {
    void* handle = open();
    QDialog& dialog = *find_dialog();

    const std::vector<QString> subjects = row_texts(dialog, "cert_subject");
    ASSERT_EQ(subjects.size(), std::size(kStandardRows));
    for (std::size_t row = 0; row < subjects.size(); ++row)
        EXPECT_EQ(subjects[row].toStdString(), kStandardRows[row]) << "row " << row;
    EXPECT_EQ(row_texts(dialog, "cert_issuer")[0].toStdString(), "CN=Quenz Test CA SM2,O=Quenz Test,C=CN");
    // The end of validity as the certificate states it.
    EXPECT_EQ(row_texts(dialog, "cert_end")[0].toStdString(), "2034-12-31");
    EXPECT_EQ(row_texts(dialog, "cert_end")[kRowZhaoLiu].toStdString(), "2021-12-31");
    EXPECT_EQ(cert_list(dialog)->currentRow(), 0);
    EXPECT_TRUE(dialog.findChild<QWidget*>(QStringLiteral("line_3"))->isVisibleTo(&dialog));

    // The first device's seal: the 120-pixel GIF of QZ-SM2-0001.
    QListWidget* tiles = tile_list(dialog);
    ASSERT_EQ(tiles->count(), 1);
    EXPECT_EQ(tiles->currentRow(), 0);
    EXPECT_EQ(tiles->item(0)->sizeHint(), QSize(430, 170));
    EXPECT_EQ(tiles->itemWidget(tiles->item(0))->size(), QSize(430, 171));
    int width = 0;
    ASSERT_EQ(QuenzAppSelectSealUIGetWidth(handle, &width), 1);
    EXPECT_EQ(width, 119);  // its size block: 4.2 cm
}

// Tile geometry by the number of seals of the device: one fills the list,
// two or three sit side by side, from four on the tiles are shorter than
// their items. The first seal is a 300-pixel square: alone it is scaled to
// the tile's height less 2.
TEST_F(chooser_window, tiles_are_sized_by_the_count_of_seals) {
    struct expected {
        int count;
        QSize item;
        QSize tile;
        QSize first_picture;
    };
    const expected table[] = {
        {1, {430, 170}, {430, 171}, {169, 169}}, {2, {143, 173}, {143, 173}, {141, 141}},
        {3, {143, 173}, {143, 173}, {141, 141}}, {4, {143, 173}, {143, 160}, {141, 141}},
        {5, {143, 173}, {143, 160}, {141, 141}},
    };
    const QString one_style =
        QStringLiteral("QListWidget{outline:0px;}QListWidget::item:selected { background-color: #FAFAFA;}");
    const QString several_style = QStringLiteral(
        "QListWidget{background:#FAFAFA ;outline:0px;}QListWidget::item:selected {background-color: "
        "#CCE8FF;}");
    for (const expected& row : table) {
        add_seal("QZ-RSA-0002", 1, "章" + std::to_string(row.count),
                 png(Qt::blue, row.count == 1 ? 300 : 60, row.count == 1 ? 300 : 40));
        void* handle = open();
        QDialog& dialog = *find_dialog();
        click_row(dialog, kRowLiSi);
        QListWidget* tiles = tile_list(dialog);
        ASSERT_EQ(tiles->count(), row.count);
        EXPECT_EQ(tiles->currentRow(), 0) << row.count << " seals";
        EXPECT_EQ(tiles->styleSheet(), row.count == 1 ? one_style : several_style) << row.count << " seals";
        for (int i = 0; i < row.count; ++i) {
            EXPECT_EQ(tiles->item(i)->sizeHint(), row.item) << row.count << " seals, tile " << i;
            EXPECT_EQ(tiles->itemWidget(tiles->item(i))->size(), row.tile)
                << row.count << " seals, tile " << i;
        }
        auto* picture = tiles->itemWidget(tiles->item(0))->findChild<QLabel*>(QStringLiteral("seal_picture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->size(), row.first_picture) << row.count << " seals";
        // A 60 x 40 picture keeps its shape.
        if (row.count > 1) {
            auto* wide =
                tiles->itemWidget(tiles->item(1))->findChild<QLabel*>(QStringLiteral("seal_picture"));
            ASSERT_NE(wide, nullptr);
            EXPECT_EQ(wide->size(), QSize(141, 94)) << row.count << " seals";
        }
        EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(handle), 1);
    }
}

TEST_F(chooser_window, a_picture_qt_cannot_decode_gets_an_empty_tile) {
    add_seal("QZ-RSA-0002", 1, "坏图", "not a picture at all");
    add_seal("QZ-RSA-0002", 1, "好图", png(Qt::red, 50, 50));
    void* handle = open();
    QDialog& dialog = *find_dialog();
    click_row(dialog, kRowLiSi);
    QListWidget* tiles = tile_list(dialog);
    ASSERT_EQ(tiles->count(), 2);
    EXPECT_EQ(tiles->itemWidget(tiles->item(0))->findChild<QLabel*>(), nullptr);
    EXPECT_NE(tiles->itemWidget(tiles->item(1))->findChild<QLabel*>(), nullptr);
    // Still a seal to choose: its bytes come back as stored.
    EXPECT_EQ(show_and(handle, [](QDialog& shown) { click(shown, "ok_btn"); }), 1);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetPictureEncode, handle), "not a picture at all");
}

// A click on a row of the second device shows that device's seals; the
// getters read the chosen tile there and the row's certificate. The red
// seal's size block (5 cm x 3 cm) gives its size in points.
TEST_F(chooser_window, a_row_of_another_device_shows_its_seals_and_the_getters_follow) {
    const std::string blue = png(Qt::blue, 80, 80);
    // Short enough for Qt to keep the text uncompressed (tEXt).
    const std::string red =
        png(Qt::red, 90, 60, QStringLiteral(R"(QUENZSeal{"Width":"5cm","Height":"3cm"})"));
    add_seal("QZ-RSA-0002", 1, "蓝", blue);
    add_seal("QZ-RSA-0002", 1, "红", red);
    void* handle = open();

    const int code = show_and(handle, [](QDialog& dialog) {
        click_row(dialog, kRowLiSi);
        EXPECT_EQ(tile_list(dialog)->count(), 2);
        EXPECT_EQ(tile_list(dialog)->currentRow(), 0);
        click_tile(dialog, 1);
        click(dialog, "ok_btn");
    });
    ASSERT_EQ(code, 1);
    EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), 1);

    int type = -1, width = 0, height = 0;
    EXPECT_EQ(QuenzAppSelectSealUIGetType(handle, &type), 1);
    EXPECT_EQ(QuenzAppSelectSealUIGetWidth(handle, &width), 1);
    EXPECT_EQ(QuenzAppSelectSealUIGetHeight(handle, &height), 1);
    EXPECT_EQ(type, QUENZ_SELECT_SEAL_TYPE_PICTURE);
    EXPECT_EQ(width, 141);  // trunc(72 x 5 / 2.54)
    EXPECT_EQ(height, 85);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetPictureEncode, handle), red);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetStampEncode, handle), red);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetCertificate, handle),
              encoded_certificate(store_.device_dir("QZ-RSA-0002") + "/keys/0/certs/0.der"));
    // Each call looks the selection up again, with the same answer.
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetPictureEncode, handle), red);
}

// The current row moved by keyboard refills the tiles: what OK returns is
// the seal on screen, of the row's own device.
TEST_F(chooser_window, keyboard_down_then_ok_returns_the_seal_shown) {
    const std::string blue = png(Qt::blue, 70, 70);
    add_seal("QZ-RSA-0002", 1, "蓝", blue);
    add_seal("QZ-RSA-0002", 1, "黄", png(Qt::yellow, 70, 70));
    void* handle = open();

    const int code = show_and(handle, [](QDialog& dialog) {
        cert_list(dialog)->setFocus();
        press(cert_list(dialog), Qt::Key_Down);
        EXPECT_EQ(cert_list(dialog)->currentRow(), kRowLiSi);
        EXPECT_EQ(tile_list(dialog)->count(), 2);
        click(dialog, "ok_btn");
    });
    ASSERT_EQ(code, 1);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetPictureEncode, handle), blue);
    EXPECT_EQ(read_bytes(QuenzAppSelectSealUIGetCertificate, handle),
              encoded_certificate(store_.device_dir("QZ-RSA-0002") + "/keys/0/certs/0.der"));
}

// How the dialog closes decides its code. A close that is not a button's
// (the window manager's, here close() from outside) is a cancel too.
TEST_F(chooser_window, ok_cancel_close_and_escape_give_their_codes) {
    struct way {
        const char* name;
        std::function<void(QDialog&)> act;
        int code;
    };
    const way table[] = {
        {"OK", [](QDialog& d) { click(d, "ok_btn"); }, 1},
        {"cancel", [](QDialog& d) { click(d, "cancel_btn"); }, -8},
        {"close button", [](QDialog& d) { click(d, "close_btn"); }, -8},
        {"Escape", [](QDialog& d) { press(&d, Qt::Key_Escape); }, -8},
        {"window manager", [](QDialog& d) { d.close(); }, -8},
        {"OK on an expired certificate", [](QDialog& d) { click_row(d, kRowZhaoLiu), click(d, "ok_btn"); },
         -10},
    };
    for (const way& each : table) {
        void* handle = open();
        EXPECT_EQ(show_and(handle, each.act), each.code) << each.name;
        EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), each.code) << each.name;
        EXPECT_FALSE(find_dialog() != nullptr && find_dialog()->isVisible()) << each.name;
        EXPECT_EQ(QuenzAppSelectSealUICloseWindowHandle(handle), 1) << each.name;
    }
}

// A dialog shown again after a cancel answers the new choice.
TEST_F(chooser_window, shown_again_after_a_cancel_ok_gives_one) {
    void* handle = open();
    EXPECT_EQ(show_and(handle, [](QDialog& d) { click(d, "cancel_btn"); }), -8);
    EXPECT_EQ(show_and(handle, [](QDialog& d) { click(d, "ok_btn"); }), 1);
}

// A certificate whose device holds no seal: OK still answers 1, the seal
// getters -9 with their outputs untouched, the certificate is there.
TEST_F(chooser_window, a_device_without_seals_keeps_one_and_the_seal_getters_answer_minus_9) {
    void* handle = open();
    ASSERT_EQ(show_and(handle,
                       [](QDialog& d) {
                           click_row(d, kRowLiSi);
                           EXPECT_EQ(tile_list(d)->count(), 0);
                           click(d, "ok_btn");
                       }),
              1);
    int type = 42;
    unsigned char* data = reinterpret_cast<unsigned char*>(&type);
    int length = 42;
    EXPECT_EQ(QuenzAppSelectSealUIGetType(handle, &type), -9);
    EXPECT_EQ(type, 42);
    EXPECT_EQ(QuenzAppSelectSealUIGetPictureEncode(handle, &data, &length), -9);
    EXPECT_EQ(QuenzAppSelectSealUIGetStampEncode(handle, &data, &length), -9);
    EXPECT_EQ(data, reinterpret_cast<unsigned char*>(&type));
    EXPECT_EQ(length, 42);
    EXPECT_EQ(QuenzAppSelectSealUIGetLastError(), -9);
    EXPECT_FALSE(read_bytes(QuenzAppSelectSealUIGetCertificate, handle).empty());
}

// A certificate the wrappers fail to read ends the listing: its row stays
// without its widget, the rows before it stay choosable, no tile is made
// until a row is clicked. The row without certificate answers -9 on OK.
TEST_F(chooser_window, a_certificate_that_cannot_be_read_ends_the_listing) {
    // Each row reads four text attributes: the fifth read is 李四's subject.
    QuenzStubSetFault("QuenzPKICertGetCertStringAttribute", 5, -1);
    void* handle = open();
    QuenzStubClearFaults();
    QDialog& dialog = *find_dialog();
    ASSERT_EQ(cert_list(dialog)->count(), 2);
    EXPECT_EQ(row_texts(dialog, "cert_subject")[0].toStdString(), kStandardRows[0]);
    EXPECT_EQ(cert_list(dialog)->itemWidget(cert_list(dialog)->item(1)), nullptr);
    EXPECT_EQ(cert_list(dialog)->currentRow(), 0);
    EXPECT_EQ(tile_list(dialog)->count(), 0);

    EXPECT_EQ(show_and(handle,
                       [](QDialog& d) {
                           click_row(d, 0);
                           EXPECT_EQ(tile_list(d)->count(), 1);
                           click(d, "ok_btn");
                       }),
              1);
    EXPECT_EQ(show_and(handle,
                       [](QDialog& d) {
                           click_row(d, 1);
                           click(d, "ok_btn");
                       }),
              -9);
}

class chooser_without_devices : public dialog_test {
protected:
    empty_store store_;
};

TEST_F(chooser_without_devices, empty_lists_and_ok_gives_minus_9) {
    void* handle = open();
    QDialog& dialog = *find_dialog();
    EXPECT_EQ(cert_list(dialog)->count(), 0);
    EXPECT_EQ(tile_list(dialog)->count(), 0);
    EXPECT_FALSE(dialog.findChild<QWidget*>(QStringLiteral("line_3"))->isVisibleTo(&dialog));
    EXPECT_EQ(show_and(handle, [](QDialog& d) { click(d, "ok_btn"); }), -9);
    int type = 0;
    unsigned char* data = nullptr;
    int length = 0;
    EXPECT_EQ(QuenzAppSelectSealUIGetType(handle, &type), -9);
    EXPECT_EQ(QuenzAppSelectSealUIGetCertificate(handle, &data, &length), -9);
    EXPECT_EQ(data, nullptr);
}

// Under the offscreen platform the desktop is 800 x 600: the 549 x 530
// dialog is centred at (125, 35). Frameless, a tool window on top, with the
// form's texts and the compiled-in pictures.
TEST_F(chooser_window, the_dialog_is_centred_frameless_and_carries_its_form) {
    void* handle = open();
    show_and(handle, [](QDialog& dialog) {
        EXPECT_EQ(dialog.pos(), QPoint(125, 35));
        EXPECT_EQ(dialog.size(), QSize(549, 530));
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(static_cast<int>(dialog.windowFlags()), 0x4080B);
        EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择印章"));
        const std::pair<const char*, QString> texts[] = {
            {"label_5", QStringLiteral("电子印章")},
            {"label_6", QStringLiteral("第一步 ：")},
            {"label_2", QStringLiteral("请选择数字签名使用的证书")},
            {"label_7", QStringLiteral("第二步 ：")},
            {"label_3", QStringLiteral("选择需要签名的样式")},
        };
        for (const auto& [name, text] : texts)
            EXPECT_EQ(dialog.findChild<QLabel*>(QString::fromLatin1(name))->text(), text) << name;
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("ok_btn"))->text(), QStringLiteral("确定"));
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("cancel_btn"))->text(),
                  QStringLiteral("取消"));
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("ok_btn"))->geometry(),
                  QRect(323, 450, 75, 23));
        const std::pair<const char*, QSize> pictures[] = {{"label_4", {550, 30}}, {"label", {20, 23}}};
        for (const auto& [name, size] : pictures) {
            const QPixmap picture =
                dialog.findChild<QLabel*>(QString::fromLatin1(name))->pixmap(Qt::ReturnByValue);
            EXPECT_EQ(picture.size(), size) << name;
        }
        QListWidget* rows = cert_list(dialog);
        auto* icon = rows->itemWidget(rows->item(0))->findChild<QLabel*>(QStringLiteral("cert_icon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).size(), QSize(25, 23));
        // The close button's pictures, from the library's resources.
        EXPECT_EQ(QPixmap(QStringLiteral(":/images/close_btn_image.png")).size(), QSize(44, 35));
        EXPECT_EQ(QPixmap(QStringLiteral(":/images/close_btn_hover_image.png")).size(), QSize(44, 35));
        click(dialog, "cancel_btn");
    });
}

}  // namespace
