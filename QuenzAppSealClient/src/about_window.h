// The about dialog: the product version and the about text, frameless with
// its own title row. The main window runs it modally with exec().
#ifndef QUENZ_APP_SEAL_CLIENT_ABOUT_WINDOW_H
#define QUENZ_APP_SEAL_CLIENT_ABOUT_WINDOW_H

#include <QDialog>

class Ui_about_window;

class about_window : public QDialog {
    Q_OBJECT
public:
    explicit about_window(QWidget* parent = nullptr);
    ~about_window() override;

private:
    Ui_about_window* ui;
};

#endif
