// One entry of the signature list: a 250-pixel-wide card with a status
// icon, the signer's name, a status word and three message lines (whether
// the document was changed, the field name, the signing time in local
// time). The round button folds the message lines away and back.
//
// The entry shows a record of the field store (docSignAndVerify), which
// outlives it: the list is emptied before the store.
#ifndef QUENZ_APP_SEAL_CLIENT_VERIFYITEMINFOWIDGET_H
#define QUENZ_APP_SEAL_CLIENT_VERIFYITEMINFOWIDGET_H

#include <QString>
#include <QWidget>

#include "sealFieldInfo.h"

class QListWidgetItem;
class Ui_verifyItemInfoWidget;

class verifyItemInfoWidget : public QWidget {
    Q_OBJECT
public:
    explicit verifyItemInfoWidget(QWidget* parent = nullptr);
    ~verifyItemInfoWidget() override;

    // Fills the entry from `info`; `item` is the list item that holds it
    // (its height follows the folding).
    void init(sealFieldInfo* info, QListWidgetItem* item);
    // 35 pixels per message line plus 100.
    int GetTotalHeight();
    // Appends one message line, rich text unless told otherwise.
    void addMsgItem(QString text, Qt::TextFormat format = Qt::RichText);

    sealFieldInfo* info() const { return m_info; }

private:
    void toggle_details();

    sealFieldInfo* m_info = nullptr;
    Ui_verifyItemInfoWidget* ui;
    QListWidgetItem* m_item = nullptr;
};

// A signing time "YYYYMMDDhhmmss" followed by an optional "." and fraction
// digits and a final "Z" (UTC), as "yyyy-MM-dd hh:mm:ss" in local time; an
// empty text for anything else and for a date that does not exist.
QString String2Date(const char* text);

#endif
