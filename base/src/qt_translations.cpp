#include "qv/base/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qv::base {

bool install_qt_translations(QCoreApplication* app) {
    if (app == nullptr) return false;
    auto* translator = new QTranslator(app);
    // "qt_" is the catalogue that pulls in those of every Qt module.
    if (!translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace qv::base
