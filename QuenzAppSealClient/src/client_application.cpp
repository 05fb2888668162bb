#include "client_application.h"

#include <QApplication>
#include <QLocale>

#include "qv/base/qt_translations.h"
#include "qvlog.h"

void prepare_client_application(QApplication& app) {
    // Without them a Chinese desktop reads "Save", "Cancel" and "OK" among
    // the client's Chinese texts. A locale Qt has no translation for keeps
    // Qt's English.
    if (!qv::base::install_qt_translations(&app))
        QVLOG_DEBUG("No Qt translation for the locale %s.", QLocale().name().toUtf8().constData());
}
