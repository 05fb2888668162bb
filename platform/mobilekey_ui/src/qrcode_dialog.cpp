#include "qrcode_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace quenz::mobilekey_ui {

namespace {

// The code is drawn about this many pixels wide, in whole pixels a module
// and never fewer than kMinScale: a phone camera reads it from a screen.
constexpr int kTargetPixels = 360;
constexpr int kMinScale = 4;
// How often the count-down and the time-out are looked at.
constexpr int kTickMs = 250;

QImage code_image(const qr_symbol& symbol) {
    const int scale = std::max(kMinScale, kTargetPixels / symbol.side());
    const int pixels = symbol.side() * scale;
    QImage image(pixels, pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels; ++x)
            if (symbol.dark(x / scale, y / scale)) line[x] = black;
    }
    return image;
}

}  // namespace

qrcode_dialog::qrcode_dialog(const show_request& request) : request_(request) {
    setObjectName(QStringLiteral("QuenzMobileKeyQRCodeWindow"));
    setWindowTitle(QStringLiteral("移动电子密钥"));
    // Closing this window must never quit the host's application.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* hint = new QLabel(QStringLiteral("请使用手机扫描二维码"), this);
    hint->setAlignment(Qt::AlignCenter);

    // One device pixel for each image pixel: the modules keep their whole
    // number of pixels on a scaled screen too.
    QPixmap picture = QPixmap::fromImage(code_image(request.symbol));
    picture.setDevicePixelRatio(devicePixelRatioF());
    auto* code = new QLabel(this);
    code->setObjectName(QStringLiteral("qrcode"));
    code->setPixmap(picture);
    code->setScaledContents(false);
    code->setAlignment(Qt::AlignCenter);

    countdown_ = new QLabel(this);
    countdown_->setObjectName(QStringLiteral("countdown"));
    countdown_->setAlignment(Qt::AlignCenter);

    auto_show_ = new QCheckBox(QStringLiteral("自动弹出二维码"), this);
    auto_show_->setObjectName(QStringLiteral("autoShow"));
    auto_show_->setChecked(request.auto_show);
    auto_show_->setEnabled(request.allow_change);
    // Connected after the initial state is set: only the user's flips call.
    connect(auto_show_, &QCheckBox::toggled, this,
            [this](bool checked) { notify_auto_show(request_, static_cast<QWidget*>(this), checked); });

    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &qrcode_dialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(auto_show_);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(code);
    layout->addWidget(countdown_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (request.timeout > 0) {
        deadline_ = QDeadlineTimer(static_cast<qint64>(request.timeout) * 1000);
        ticker_ = new QTimer(this);
        connect(ticker_, &QTimer::timeout, this, &qrcode_dialog::tick);
        ticker_->start(kTickMs);
        show_remaining();
    } else {
        countdown_->hide();
    }
}

void qrcode_dialog::reject() {
    end(QUENZ_MOBILEKEY_UI_USER_CLOSED);
}

void qrcode_dialog::end(int outcome) {
    if (outcome_ != 0) return;
    outcome_ = outcome;
    if (ticker_ != nullptr) ticker_->stop();
    hide();
    emit ended(outcome);
}

void qrcode_dialog::tick() {
    if (deadline_.hasExpired()) {
        end(QUENZ_MOBILEKEY_UI_TIMED_OUT);
        return;
    }
    show_remaining();
}

void qrcode_dialog::show_remaining() {
    const qint64 seconds = (deadline_.remainingTime() + 999) / 1000;
    countdown_->setText(QStringLiteral("二维码将在 %1 秒后关闭").arg(seconds));
}

}  // namespace quenz::mobilekey_ui
