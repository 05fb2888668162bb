// The settings dialog: logging of the whole suite on or off with one log
// directory, and a button that opens that directory in the desktop's file
// manager. On confirmation the entries of the six modules in
// "AppSealLogConfig.json" are rewritten (LogConfigurationWriter); the
// programs read their entry when they start.
//
// Messages are modal warnings on the dialog with the title "提示".
#ifndef QUENZ_APP_SEAL_CLIENT_SETTING_WINDOW_H
#define QUENZ_APP_SEAL_CLIENT_SETTING_WINDOW_H

#include <QDialog>
#include <string>

class Ui_setting_window;

class setting_window : public QDialog {
    Q_OBJECT
public:
    explicit setting_window(QWidget* parent = nullptr);
    ~setting_window() override;

    // Writes the six module entries: enabled with level 5 (VERBOSE) and
    // `logPath`, or disabled with level 1 (ERROR) and an empty path. false
    // after a warning when the configuration directory cannot be made or
    // the file cannot be written (the file then unchanged).
    bool doSealModualsLog(bool enable, std::string logPath);

    // What the dialog's buttons and list call (plain members: their "on_"
    // names would otherwise send the form's by-name connection looking for
    // signals, except the one it is meant to find).
    void on_rejected();
    void on_accepted();
    void on_setting_group_changed(int row);

private slots:
    // Connected by name to open_log_dir's clicked().
    void on_open_log_dir_clicked();

private:
    void warn(const QString& text);

    Ui_setting_window* ui;
};

#endif
