/*
 * Fills one card with the outcome of a signature check and keeps its list entry as tall as the
 * card. init() turns the record's verifyResult into an icon, a status word and a coloured line,
 * then appends that line, the field name and the signing time to one layout through addMsgItem().
 * That layout is the shared state: toggle_details() flips the widgets in it, and GetTotalHeight()
 * counts its entries. String2Date() stands apart from the widget and turns the stored time text
 * into local time.
 */
#include "verifyiteminfowidget.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QListWidgetItem>
#include <cstring>

#include "resource_text.h"
#include "ui_verifyiteminfowidget.h"

namespace {

constexpr int kLineHeight = 35;
constexpr int kLineWidth = 235;
constexpr int kBaseHeight = 100;
constexpr int kItemWidth = 250;

// Checks the half-open range [from, to). An empty range passes, so callers have to rule out
// missing digits by length first.
bool all_digits(const char* text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Expects digits already checked by all_digits(). The longest run read here is the four-digit
// year, so the int cannot overflow.
int number(const char* text, size_t from, size_t length) {
    int value = 0;
    for (size_t i = from; i < from + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

verifyItemInfoWidget::verifyItemInfoWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui_verifyItemInfoWidget) {
    ui->setupUi(this);
    setStyleSheet(resource_text(QStringLiteral(":/qss/verifyiteminfowidget.qss")));
    // Its indicator shows the folding: each click turns it over.
    ui->radio_showDetail->setAutoExclusive(false);
    // The button's own checked state is dropped: toggle_details() goes by what the lines show, so
    // the two cannot drift apart.
    connect(ui->radio_showDetail, &QRadioButton::clicked, this, [this](bool) { toggle_details(); });
}

verifyItemInfoWidget::~verifyItemInfoWidget() {
    // Frees only the struct of pointers; the widgets are children of this one and go with it. The
    // header merely declares the type, so the deletion has to stand here, where it is complete.
    delete ui;
}

// Lines are appended, not replaced, so a second call on the same card would add three more. With a
// null record both pointers are still stored and the card stays as the form built it.
void verifyItemInfoWidget::init(sealFieldInfo* info, QListWidgetItem* item) {
    m_info = info;
    m_item = item;
    if (info == nullptr) return;

    QString icon;
    QString status;
    QString document;
    // 1 means valid and 0 invalid; every other value falls through to the undecided state.
    if (info->verifyResult == 1) {
        icon = QStringLiteral("QLabel{border-image:url(:/images/icon_yes.png)}");
        status = QStringLiteral("签名有效");
        document = QStringLiteral("<span style='color:#6CAEEA;background-color:#E8F5FF'>文档未被修改</span>");
    } else if (info->verifyResult == 0) {
        icon = QStringLiteral("QLabel{border-image:url(:/images/icon_no.png)}");
        status = QStringLiteral("签名无效");
        // A field without a signature says nothing about changes.
        document =
            info->isSigned == 0
                ? QStringLiteral(
                      "<span style='color:#FF8000;background-color:#FAEDD0'>无法验证文档是否篡改</span>")
                : QStringLiteral("<span style='color:#F85C5C;background-color:#FFE1E1'>文档已被修改</span>");
    } else {
        icon = QStringLiteral("QLabel{border-image:url(:/images/icon_unkonw.png)}");
        status = QStringLiteral("签名状态不确定");
        document = QStringLiteral(
            "<span style='color:#FF8000;background-color:#FAEDD0'>无法验证文档是否篡改</span>");
    }
    ui->label_statusicon->setStyleSheet(icon);
    ui->label_signstatusmsg->setText(status);
    // Names come from the document: shown as plain text, never as markup.
    ui->label_name->setTextFormat(Qt::PlainText);
    ui->label_name->setText(QString::fromStdString(info->signerName));
    ui->btn_showcertinfo->setEnabled(false);

    // Rich text, because this line is fixed markup from above. The next two carry values from the
    // record and are added as plain text.
    addMsgItem(document);
    addMsgItem(QStringLiteral("域名:") + QString::fromStdString(info->fieldName), Qt::PlainText);
    addMsgItem(QStringLiteral("签名时间:") + String2Date(info->signDate.c_str()), Qt::PlainText);
}

// Counts folded lines too, since hidden widgets stay in the layout: three entries give 3 * 35 +
// 100 = 205 either way.
int verifyItemInfoWidget::GetTotalHeight() {
    return ui->vlay_statusitems->count() * kLineHeight + kBaseHeight;
}

void verifyItemInfoWidget::addMsgItem(QString text, Qt::TextFormat format) {
    auto* label = new QLabel;
    label->setTextFormat(format);
    label->setText(text);
    label->setContentsMargins(0, 0, 0, 0);
    label->setStyleSheet(QStringLiteral("background-color:transparent;"));
    label->setFixedHeight(kLineHeight);
    label->setFixedWidth(kLineWidth);
    // The label was made without a parent; adding it to the layout hands it to the widget the
    // layout belongs to, which then deletes it.
    ui->vlay_statusitems->addWidget(label);
}

void verifyItemInfoWidget::toggle_details() {
    bool shown = false;
    for (int i = 0; i < ui->vlay_statusitems->count(); ++i) {
        // Null for a layout entry that is no widget, such as a spacer.
        QWidget* line = ui->vlay_statusitems->itemAt(i)->widget();
        if (line == nullptr) continue;
        // isHidden, not isVisible: an entry not on the screen yet still
        // has its own state.
        if (!line->isHidden()) {
            line->hide();
        } else {
            line->show();
            shown = true;
        }
    }
    // The list takes the row height from this hint, so without it the row would keep its old
    // height: 205 with three lines open, 100 when folded.
    if (m_item != nullptr) m_item->setSizeHint(QSize(kItemWidth, shown ? GetTotalHeight() : kBaseHeight));
}

QString String2Date(const char* text) {
    if (text == nullptr) return QString();
    const size_t length = std::strlen(text);
    // The length test comes first, so that the 14 digits and text[14] below are inside the text.
    // The shortest accepted form has 15 characters.
    if (length <= 14 || text[length - 1] != 'Z' || !all_digits(text, 0, 14)) return QString();
    // Exactly "...Z", or a point and at least one fraction digit before it.
    if (length != 15 && (text[14] != '.' || length < 17 || !all_digits(text, 15, length - 1)))
        return QString();

    // "20240131093005Z" becomes "2024-01-31 09:30:05". The zero padding matters, as the format
    // parsed below wants two digits per part. Fraction digits were checked but are dropped.
    const QString local = QStringLiteral("%1-%2-%3 %4:%5:%6")
                              .arg(number(text, 0, 4), 4, 10, QLatin1Char(' '))
                              .arg(number(text, 4, 2), 2, 10, QLatin1Char('0'))
                              .arg(number(text, 6, 2), 2, 10, QLatin1Char('0'))
                              .arg(number(text, 8, 2), 2, 10, QLatin1Char('0'))
                              .arg(number(text, 10, 2), 2, 10, QLatin1Char('0'))
                              .arg(number(text, 12, 2), 2, 10, QLatin1Char('0'));
    QDateTime time = QDateTime::fromString(local, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Relabels the same clock reading as UTC without shifting it; the conversion below does the
    // shifting, so 09:30:05 reads 17:30:05 at UTC+8. An impossible date such as month 13 stays
    // invalid throughout and prints as an empty text.
    time.setTimeSpec(Qt::UTC);
    return time.toTimeSpec(Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
