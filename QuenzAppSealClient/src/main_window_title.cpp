/*
 * Builds a title bar from an icon, two labels and three buttons, and turns mouse input on it into
 * actions on the top-level window that window() returns. The buttons reach their slots through
 * signal connections, and a double click shares the maximise slot. A drag runs from press through
 * move to release, sharing m_dragging and m_pressPos. Painting also keeps the bar as wide as its
 * parent.
 */
#include "main_window_title.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

main_window_title::main_window_title(QWidget* parent)
    : QWidget(parent),
      m_iconLabel(new QLabel(this)),
      m_nameLabel(new QLabel(this)),
      m_versionLabel(new QLabel(this)),
      m_minButton(new QPushButton(this)),
      m_maxButton(new QPushButton(this)),
      m_closeButton(new QPushButton(this)),
      m_background(new QWidget(this)),
      m_rowLayout(new QHBoxLayout(m_background)) {
    // The style sheet finds the widgets by these names, so a rename has to be made in both places.
    setObjectName(QStringLiteral("mian_window_title_tool"));
    m_iconLabel->setObjectName(QStringLiteral("mian_window_title_icon"));
    m_nameLabel->setObjectName(QStringLiteral("mian_window_title_name"));
    m_versionLabel->setObjectName(QStringLiteral("mian_window_title_version"));
    m_minButton->setObjectName(QStringLiteral("mian_window_title_min"));
    m_maxButton->setObjectName(QStringLiteral("mian_window_title_max"));
    m_closeButton->setObjectName(QStringLiteral("mian_window_title_close"));
    m_background->setObjectName(QStringLiteral("mian_window_title_back"));
    m_iconLabel->setFixedSize(25, 24);
    m_nameLabel->setFixedSize(350, 30);
    m_versionLabel->setFixedSize(150, 30);
    setFixedHeight(36);
    // The bar's pictures and colours come from a style sheet, which a plain
    // QWidget paints only with this attribute.
    m_background->setAttribute(Qt::WA_StyledBackground, true);

    m_rowLayout->setContentsMargins(20, 5, 10, 0);
    m_rowLayout->setSpacing(10);
    // Adding a widget to this layout reparents it from the bar to m_background, which owns the
    // layout.
    m_rowLayout->addWidget(m_iconLabel);
    m_rowLayout->addWidget(m_nameLabel);
    m_rowLayout->addWidget(m_versionLabel);
    // The stretch takes all spare width, keeping the buttons at the right edge.
    m_rowLayout->addStretch();
    m_rowLayout->addWidget(m_minButton);
    m_rowLayout->addWidget(m_maxButton);
    m_rowLayout->addWidget(m_closeButton);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_background);

    connect(m_minButton, SIGNAL(clicked()), this, SLOT(onButtonMinClicked()));
    connect(m_maxButton, SIGNAL(clicked()), this, SLOT(onButtonMaxClicked()));
    connect(m_closeButton, SIGNAL(clicked()), this, SLOT(onButtonCloseClicked()));
}

void main_window_title::setNameText(QString text) {
    m_nameLabel->setText(text);
}

void main_window_title::onButtonMinClicked() {
    window()->showMinimized();
}

void main_window_title::onButtonMaxClicked() {
    QWidget* top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}

// close() runs the window's close handling before it returns, so that comes before the request to
// quit.
void main_window_title::onButtonCloseClicked() {
    window()->close();
    QCoreApplication::quit();
}

void main_window_title::paintEvent(QPaintEvent* event) {
    // The bar spans its parent. Resized, never fixed: a fixed width would
    // become the parent's minimum, and a window restored after being
    // maximised could not shrink back.
    QWidget* parent = parentWidget();
    // The width test also ends the cycle: a resize causes another paint, which then finds equal
    // widths.
    if (parent != nullptr && width() != parent->width()) resize(parent->width(), height());
    QWidget::paintEvent(event);
}

// The base handler, which would call mousePressEvent, is not called, so a double click starts no
// drag.
void main_window_title::mouseDoubleClickEvent(QMouseEvent* event) {
    onButtonMaxClicked();
    event->accept();
}

void main_window_title::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_pressPos = event->localPos().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void main_window_title::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        QWidget* top = window();
        // The bar moves with the window, so m_pressPos stays valid for the whole drag: pressed at
        // (100, 10) and now at (130, 15), the window moves by (30, 5), which brings the pointer
        // back over (100, 10).
        const QPoint moved = event->localPos().toPoint() - m_pressPos;
        top->move(top->geometry().x() + moved.x(), top->geometry().y() + moved.y());
    }
    QWidget::mouseMoveEvent(event);
}

void main_window_title::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button leaves a left-button drag running.
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
