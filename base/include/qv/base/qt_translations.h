// Qt's own texts (the buttons of message boxes, the file dialogs' labels)
// in the user's language. Qt ships them apart from its libraries (Debian:
// qttranslations5-l10n); without them a Chinese desktop shows "Look in",
// "Save" and "OK" among the application's Chinese texts.
#ifndef QV_BASE_QT_TRANSLATIONS_H
#define QV_BASE_QT_TRANSLATIONS_H

class QCoreApplication;

namespace qv::base {

// Loads "qt_<locale>.qm" from Qt's translations directory
// (QLibraryInfo::TranslationsPath) for the system's locale into `app`; the
// translator belongs to the application. false when there is none for the
// locale (Qt's English then stays), or for a null application.
bool install_qt_translations(QCoreApplication* app);

}  // namespace qv::base

#endif
