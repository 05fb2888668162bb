/*
 * Builds the seal chooser and reports what was picked in it. The constructor reads the devices,
 * lists their signing certificates, and shows the seals of the current certificate's device as
 * tiles. Everything is tied by position: list row n is certificates_[n], and tile n is the n-th
 * stamp of that device, so lists and vectors must be filled in the same order. The buttons, reject
 * and an outside close set the result code before calling doClose, which ends the event loop
 * showing the dialog; the code is read after that.
 */
#include "QuenzAppSelectSealWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>

#include "Application.h"
#include "DateTime.h"
#include "call_stack_tracer.h"
#include "edge.h"
#include "qvlog.h"
#include "ui_QuenzAppSelectSealWindow.h"

namespace quenz::app::select_seal {

namespace {

using quenz::crypto::certificate;
using quenz::crypto::device;
using quenz::crypto::stamp;

// One row holds an icon of 28, names of 230 and a date of 130, together 388 of the 425 wide; the
// two name lines of 25 fill the height of 50.
constexpr int kCertRowWidth = 425;
constexpr int kCertRowHeight = 50;

// Padding for the style sheets below. It falls between rules or declarations, where white space
// does not change what Qt reads.
QString blanks(int count) {
    return QString(count, QLatin1Char(' '));
}

// Item size hint, tile size and list style for a device of `count` seals:
// one seal fills the list, up to three sit side by side, more get shorter
// tiles so the names of a second line show.
struct tile_layout {
    // The room the list reserves for an entry, while tile is the size of the widget put into it;
    // the two may differ.
    QSize item;
    QSize tile;
    QString list_style;
};

// Three tiles of 143 take 429, just under the 430 a single seal gets. A fourth seal starts a
// second line, and from there the tile is 160 high in a slot of 173.
tile_layout layout_for(std::size_t count) {
    if (count == 1)
        return {QSize(430, 170), QSize(430, 171),
                QStringLiteral(
                    "QListWidget{outline:0px;}QListWidget::item:selected { background-color: #FAFAFA;}")};
    const QString several = QStringLiteral(
        "QListWidget{background:#FAFAFA ;outline:0px;}QListWidget::item:selected {background-color: "
        "#CCE8FF;}");
    if (count <= 3) return {QSize(143, 173), QSize(143, 173), several};
    return {QSize(143, 173), QSize(143, 160), several};
}

QLabel* row_label(QWidget* parent, const QString& object_name, int width, int height) {
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setFixedSize(width, height);
    label->setScaledContents(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The widget of one certificate row: icon, subject over issuer, end date.
// Throws when an attribute cannot be read or a validity text is too short.
std::unique_ptr<QWidget> make_cert_row(const certificate& cert) {
    // Held by a unique_ptr until the end, so an attribute that throws halfway frees the row
    // together with the labels already parented to it.
    auto row = std::make_unique<QWidget>();
    row->setFixedSize(kCertRowWidth, kCertRowHeight);
    // A bottom border only.
    row->setStyleSheet(QStringLiteral(".QWidget{background-color:transparent;border:1px solid #E1E1E1;") +
                       blanks(56) + QStringLiteral("border-left:none;border-right:none;border-top:none;}"));

    QLabel* icon = row_label(row.get(), QStringLiteral("cert_icon"), 28, 25);
    icon->setPixmap(QPixmap(QStringLiteral(":/images/icon_cert_hover.png")));
    QLabel* subject = row_label(row.get(), QStringLiteral("cert_subject"), 230, 25);
    subject->setText(QString::fromStdString(cert.get_dn()));
    QLabel* issuer = row_label(row.get(), QStringLiteral("cert_issuer"), 230, 25);
    issuer->setText(QString::fromStdString(cert.get_issuer()));
    // The date as the certificate states it (UTC), without conversion.
    const DateTime end(cert.get_validity_end());
    // Not shown. Building it makes a start text that is too short throw here, just as a bad end
    // text does.
    [[maybe_unused]] const DateTime start(cert.get_validity_start());
    QLabel* date = row_label(row.get(), QStringLiteral("cert_end"), 130, 30);
    date->setText(QString::fromStdString(end.ToLongDateString()));

    // Has no parent yet; addLayout below hands it to the row's layout, which then owns it.
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    names->addWidget(subject);
    names->addWidget(issuer);
    auto* layout = new QHBoxLayout(row.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(icon);
    layout->addLayout(names);
    layout->addWidget(date);
    return row;
}

}  // namespace

QWidget* _get_icon_widget(const std::string& picture, int width, int height) {
    auto tile = std::make_unique<QWidget>();
    tile->setFixedSize(width, height);
    // The leading dot limits the rule to plain QWidget objects, so a QLabel inside the tile is not
    // matched.
    tile->setStyleSheet(
        QStringLiteral(".QWidget{background-color:transparent; border-left:none;border-right:none;}"));

    QPixmap pixmap;
    if (picture.size() <= UINT_MAX)
        pixmap.loadFromData(reinterpret_cast<const uchar*>(picture.data()),
                            static_cast<uint>(picture.size()));
    // A picture Qt cannot decode has no size to scale by: the tile stays
    // empty.
    if (pixmap.isNull() || pixmap.width() <= 0 || pixmap.height() <= 0) return tile.release();

    // The longer side of the picture is fitted to the shorter side of the tile, less 2. In a tile
    // of 143 by 160 the room is 141, so a picture of 282 by 100 gets the scale 0.5 and a label of
    // 141 by 50. Smaller pictures are enlarged in the same way.
    const int room = std::min(width, height) - 2;
    const double scale = pixmap.width() > pixmap.height() ? static_cast<double>(room) / pixmap.width()
                                                          : static_cast<double>(room) / pixmap.height();
    auto* label = new QLabel(tile.get());
    label->setObjectName(QStringLiteral("seal_picture"));
    label->setFixedSize(static_cast<int>(pixmap.width() * scale), static_cast<int>(pixmap.height() * scale));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setPixmap(pixmap.scaledToHeight(label->height(), Qt::FastTransformation));
    auto* layout = new QHBoxLayout(tile.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(label);
    // The list shows the tile when it takes it as an item's widget; shown
    // here, without a parent, it would flash up as a window of its own.
    return tile.release();
}

QuenzAppSelectSealWindow::QuenzAppSelectSealWindow(QWidget* parent)
    : QDialog(parent), ui(new Ui_QuenzAppSelectSealWindow()) {
    ui->setupUi(this);

    // Title bar.
    ui->label->setScaledContents(true);
    ui->label->setAttribute(Qt::WA_TranslucentBackground);
    ui->label->setPixmap(QPixmap(QStringLiteral(":/images/icon_signature_top.png")));
    // Hidden until render_cert_list_widget adds the first signing certificate, so an empty list
    // shows no line.
    ui->line_3->hide();
    ui->line_3->setStyleSheet(QStringLiteral(
        "#line_3{border:1px solid #E1E1E1;border-left:none;border-right:none;border-top:none;}"));
    ui->label_4->setPixmap(QPixmap(QStringLiteral(":/images/pic_signature_top_bg.png")));
    ui->label_4->setScaledContents(true);
    ui->label_5->setAttribute(Qt::WA_TranslucentBackground);
    ui->label_5->setStyleSheet(QStringLiteral("#label_5{color : #FFFFFF;}"));

    // Body.
    ui->frame->setStyleSheet(QStringLiteral("#frame{background-color:#FAFAFA;border:1px solid #E1E1E1}"));
    ui->frame_2->setStyleSheet(QStringLiteral("#frame_2{background-color:#FAFAFA;border:1px solid #E1E1E1}"));
    ui->cert_listWidget->setFrameShape(QFrame::NoFrame);
    ui->cert_listWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->cert_listWidget->setStyleSheet(
        QStringLiteral("QListWidget {background:#FAFAFA ;outline:0px;}") + blanks(92) +
        QStringLiteral("QListWidget::item:selected{background-color: #CCE8FF;}QScrollBar{width:10px;} "));
    ui->image_listWidget->setStyleSheet(
        QStringLiteral("#image_listWidget{background:#FAFAFA ;outline:0px;border:1px solid #E1E1E1}"));
    ui->image_listWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->ok_btn->setStyleSheet(
        QStringLiteral("#ok_btn{background-color:#F8F8F8;border:1px solid #EAEAEA;}") + blanks(76) +
        QStringLiteral("#ok_btn:hover{background-color:#C0C0C0;border:1px solid #EAEAEA;}"));
    ui->cancel_btn->setStyleSheet(
        QStringLiteral("#cancel_btn{background-color:#F8F8F8;border:1px solid #EAEAEA;}") + blanks(84) +
        QStringLiteral("#cancel_btn:hover{background-color:#C0C0C0;border:1px solid #EAEAEA;}"));
    ui->widget_2->setStyleSheet(QStringLiteral(
        "#widget_2{background-color:white;border-bottom-left-radius:7px;border-bottom-right-radius:12px;}"));
    ui->close_btn->setStyleSheet(
        QStringLiteral("#close_btn{background-color:transparent;border:0px;background-image:url(:/images/"
                       "close_btn_image.png);}") +
        blanks(84) +
        QStringLiteral(
            "#close_btn:hover{border:0px;background-image:url(:/images/close_btn_hover_image.png);}"));

    // setWindowFlags replaces all earlier flags, so no system title bar remains; close_btn,
    // connected to on_cancel below, takes its place.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Closing the chooser never ends the host's application; the library's
    // own application is ended by doClose.
    setAttribute(Qt::WA_QuitOnClose, false);

    // Also fires for a click on the row that is already current. The tiles are then rebuilt and
    // the selection goes back to the first seal.
    connect(ui->cert_listWidget, &QListWidget::clicked, this, &QuenzAppSelectSealWindow::refill_tiles);
    connect(ui->ok_btn, &QPushButton::clicked, this, &QuenzAppSelectSealWindow::on_ok);
    connect(ui->cancel_btn, &QPushButton::clicked, this, &QuenzAppSelectSealWindow::on_cancel);
    connect(ui->close_btn, &QPushButton::clicked, this, &QuenzAppSelectSealWindow::on_cancel);

    // A device or certificate that fails must not keep the dialog from opening: the error is
    // logged and the rows listed so far stay. The tiles are then not filled here, but by the first
    // click or row change.
    try {
        devices_ = quenz::crypto::device::get_all_devices(-1, 0);
        for (const auto& each : devices_) render_cert_list_widget(each);
        render_icon_list_widget();
    } catch (const std::exception& e) {
        QVLOG_ERROR("%s", e.what());
    }
    // A row made current by keyboard shows its own device's seals too, so
    // the tiles on screen are always those the getters read. Connected
    // after the listing, which fills the tiles once by itself.
    connect(ui->cert_listWidget, &QListWidget::currentRowChanged, this,
            &QuenzAppSelectSealWindow::refill_tiles);
}

QuenzAppSelectSealWindow::~QuenzAppSelectSealWindow() {
    // ui holds only pointers to the widgets. The widgets themselves are children of the dialog and
    // go with it.
    delete ui;
}

// Called once for each device, adding its rows after those of the devices before it. Certificates
// that are not for signing take no row: with signing, other, signing on a device, the two signing
// ones become rows 0 and 1, in the list and in certificates_ alike.
void QuenzAppSelectSealWindow::render_cert_list_widget(std::shared_ptr<device> holder) {
    for (const auto& pair : holder->get_keypairs()) {
        for (const auto& cert : pair->get_certificates()) {
            if (!cert->is_sign()) continue;
            ui->line_3->show();
            auto* item = new QListWidgetItem;
            item->setSizeHint(QSize(kCertRowWidth, kCertRowHeight));
            // The item has to be in the list before setItemWidget can attach a widget to it; the
            // list then owns that widget. The certificate is stored last, so if make_cert_row
            // throws, the list has a row with no certificate, which the range checks on
            // certificates_ catch.
            ui->cert_listWidget->addItem(item);
            ui->cert_listWidget->setItemWidget(item, make_cert_row(*cert).release());
            certificates_.push_back(cert);
        }
    }
    // Repeated for each device, so the very first certificate ends up current. With no rows yet,
    // there is still no current row.
    ui->cert_listWidget->setCurrentRow(0);
}

void QuenzAppSelectSealWindow::render_icon_list_widget() {
    qvlog::call_stack_tracer tracer("render_icon_list_widget");
    // Drops the style chosen for the previous device. A device without seals keeps this plain one,
    // because the style by count is set only inside the loop.
    ui->image_listWidget->setStyleSheet(QStringLiteral("#image_listWidget{background:#FAFAFA ;} "));
    const int row = selected_cert_row();
    if (row < 0) return;
    const std::shared_ptr<device> holder = device_of(certificates_[static_cast<std::size_t>(row)].get());
    // Clearing leaves no current tile, so for a device without seals get_selected_stamp finds
    // index -1 and answers null.
    ui->image_listWidget->clear();
    if (!holder) return;

    const auto& stamps = holder->get_stamps();
    const tile_layout layout = layout_for(stamps.size());
    for (const auto& seal : stamps) {
        auto* item = new QListWidgetItem;
        item->setSizeHint(layout.item);
        ui->image_listWidget->addItem(item);
        ui->image_listWidget->setStyleSheet(layout.list_style);
        ui->image_listWidget->setItemWidget(
            item, _get_icon_widget(seal->get_picture(), layout.tile.width(), layout.tile.height()));
    }
    // The first seal is selected at once, so the user can press OK without clicking a tile.
    if (!stamps.empty()) ui->image_listWidget->setCurrentRow(0);
}

std::shared_ptr<certificate> QuenzAppSelectSealWindow::get_selected_cert() const {
    const int row = selected_cert_row();
    if (row < 0) return nullptr;
    return certificates_[static_cast<std::size_t>(row)];
}

// The tile index means something only while the tiles shown belong to the current certificate's
// device; that is why each row change refills them. The index is checked against the device's
// stamps again here, and null stands for no seal.
std::shared_ptr<stamp> QuenzAppSelectSealWindow::get_selected_stamp() const {
    const int row = selected_cert_row();
    if (row < 0) return nullptr;
    const std::shared_ptr<device> holder = device_of(certificates_[static_cast<std::size_t>(row)].get());
    const int tile = ui->image_listWidget->currentRow();
    if (!holder || tile < 0 || static_cast<std::size_t>(tile) >= holder->get_stamps().size()) {
        QVLOG_ERROR("selected index out of stamp set range");
        return nullptr;
    }
    return holder->get_stamps()[static_cast<std::size_t>(tile)];
}

// The one place where the getters and the tile listing turn the current row into an index of
// certificates_; -1 covers both no selection and a row without a certificate.
int QuenzAppSelectSealWindow::selected_cert_row() const {
    const int row = ui->cert_listWidget->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= certificates_.size()) {
        QVLOG_ERROR("selected index out of cert set range");
        return -1;
    }
    return row;
}

// Compares addresses, not contents, so the same certificate held by two devices still leads to the
// device its row came from. This relies on get_certificates giving the same objects as when the
// rows were listed.
std::shared_ptr<device> QuenzAppSelectSealWindow::device_of(const certificate* cert) const {
    for (const auto& each : devices_)
        for (const auto& pair : each->get_keypairs())
            for (const auto& held : pair->get_certificates())
                if (held.get() == cert) return each;
    return nullptr;
}

void QuenzAppSelectSealWindow::doClose() {
    // Tells closeEvent that the result is already settled. Without the flag, the close() below
    // would replace the code of on_ok with kCancelled.
    closing_ = true;
    close();
    closing_ = false;
    // A dialog in the host's application runs under its own exec(), which ends when it is hidden.
    // In the library's application the main loop itself is running and has to be told to quit.
    if (!Application::isQtAppCall()) QCoreApplication::quit();
}

// QDialog calls this for Escape. The base version is not called, since the outcome is carried by
// the code and not by QDialog's result.
void QuenzAppSelectSealWindow::reject() {
    set_code(kCancelled);
    doClose();
}

// Reached in two ways: from doClose, where the event is just accepted, or from outside, such as
// the window manager, where the close counts as a cancel.
void QuenzAppSelectSealWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        // Inside this close, doClose's own close() returns at once; the
        // close going on hides the dialog.
        set_code(kCancelled);
        doClose();
    }
    // Not QDialog's: it would reject() again.
    event->accept();
}

// Checks only the certificate, and its validity at the moment of the press. A device without seals
// still gives kOk here; the missing seal shows later, when get_selected_stamp answers null.
void QuenzAppSelectSealWindow::on_ok() {
    const int row = ui->cert_listWidget->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= certificates_.size())
        set_code(kErrNoSeal);
    else if (!certificates_[static_cast<std::size_t>(row)]->is_validity())
        set_code(kErrCertValidity);
    else
        set_code(kOk);
    doClose();
}

void QuenzAppSelectSealWindow::on_cancel() {
    set_code(kCancelled);
    doClose();
}

// Runs as a slot, and an exception must not travel through Qt's signal and event code. As the
// method is noexcept, one that got past both handlers would end the process.
void QuenzAppSelectSealWindow::refill_tiles() noexcept {
    try {
        render_icon_list_widget();
    } catch (const std::exception& e) {
        QVLOG_ERROR("%s", e.what());
    } catch (...) {
        QVLOG_ERROR("unknown exception while showing the seals");
    }
}

}  // namespace quenz::app::select_seal
