/*
 * Plays the user with QTest mouse events, so the widgets' own click handling and signals run as
 * they would for a person. The certificate is clicked before the seal tile, and a step that fails
 * rejects the dialog, so the caller's modal loop is not left waiting.
 */
#include "window_driver.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QToolBar>
#include <QtTest/QTest>

#include "docSignAndVerify.h"
#include "main_window.h"

namespace client_driver {

namespace {

// The scroll comes first because visualItemRect gives viewport coordinates, and a row out of view
// would be missed. True means the row really became current, not just that a click was sent.
bool click_row(QListWidget* list, int row) {
    if (list == nullptr || row < 0 || row >= list->count()) return false;
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
    return list->currentRow() == row;
}

}  // namespace

bool wait_verification(int timeout_ms) {
    return QTest::qWaitFor([] { return !docSignAndVerify::Get()->IsVerifyIng(); }, timeout_ms);
}

QAction* tool_bar_action(main_window& window, const QString& text) {
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("top_tool_bar"));
    if (bar == nullptr) return nullptr;
    for (QAction* action : bar->actions())
        if (action->iconText() == text) return action;
    return nullptr;
}

bool choose_seal(QWidget* widget, int row, int tile) {
    auto* chooser = qobject_cast<QDialog*>(widget);
    if (chooser == nullptr) {
        if (widget != nullptr) widget->close();
        return false;
    }
    auto* ok = chooser->findChild<QAbstractButton*>(QStringLiteral("ok_btn"));
    // The tests stop at the first failure, so a dialog of another name gets no click at all.
    if (chooser->objectName() != QLatin1String("QuenzAppSelectSealWindow") || ok == nullptr ||
        !click_row(chooser->findChild<QListWidget*>(QStringLiteral("cert_listWidget")), row) ||
        !click_row(chooser->findChild<QListWidget*>(QStringLiteral("image_listWidget")), tile)) {
        chooser->reject();
        return false;
    }
    QTest::mouseClick(ok, Qt::LeftButton);
    return true;
}

}  // namespace client_driver
