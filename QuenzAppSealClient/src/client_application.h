// What the client's Qt application gets before its first window, shared by
// the program's main and the test programs, so both run the same client:
// Qt's own texts (message box buttons, file dialogs) in the user's
// language.
#ifndef QUENZ_APP_SEAL_CLIENT_CLIENT_APPLICATION_H
#define QUENZ_APP_SEAL_CLIENT_CLIENT_APPLICATION_H

class QApplication;

void prepare_client_application(QApplication& app);

#endif
