// The main window's own title bar (the window is frameless): the product
// icon and name, minimise, maximise/restore and close. Dragging it with the
// left button moves the window, a double click toggles maximisation, and it
// takes the width of its parent widget whenever it is painted. Its pictures come from the main
// window's style sheet, by object name.
#ifndef QUENZ_APP_SEAL_CLIENT_MAIN_WINDOW_TITLE_H
#define QUENZ_APP_SEAL_CLIENT_MAIN_WINDOW_TITLE_H

#include <QPoint>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

class main_window_title : public QWidget {
    Q_OBJECT
public:
    explicit main_window_title(QWidget* parent = nullptr);

    // The text beside the icon (product name and version).
    void setNameText(QString text);

public slots:
    void onButtonMinClicked();
    // Restores a maximised window, maximises any other.
    void onButtonMaxClicked();
    // Closes the window, then ends the application, even when something
    // intercepts the window's close.
    void onButtonCloseClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_iconLabel;
    QLabel* m_nameLabel;
    QLabel* m_versionLabel;
    QPushButton* m_minButton;
    QPushButton* m_maxButton;
    QPushButton* m_closeButton;
    QWidget* m_background;
    QHBoxLayout* m_rowLayout;
    bool m_dragging = false;  // the left button went down on the bar
    QPoint m_pressPos;        // where, in the bar's coordinates
};

#endif
