// The client's only top-level window: frameless, with its own title bar, a
// tool bar of document, zoom, page, seal, verification, settings and about
// commands, a signature status bar, a panel of signature entries and, while
// a document is open, the document view.
//
// A document is opened (open dialog, command line at the first show, drop)
// through four checks: it exists, it is a file, its suffix is "pdf" in any
// case, and a private working copy of it can be made (fileCacheManager).
// The view always shows the working copy, never the user's file.
//
// Messages are modal boxes with this window as parent, the title "提示" and
// one OK button. Everything runs in the GUI thread.
#ifndef QUENZ_APP_SEAL_CLIENT_MAIN_WINDOW_H
#define QUENZ_APP_SEAL_CLIENT_MAIN_WINDOW_H

#include <QList>
#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "QUENZ_APP_DOCRENDER.h"

class QComboBox;
class QLabel;
class QSealDocView;
class QSpinBox;
class QToolBar;
class Ui_main_window;

// The zoom box's levels in percent, in its order; index 4 (150 %) at start.
inline constexpr std::array<uint32_t, 11> g_supported_zoom_levels{50,  75,  100, 125, 150, 175,
                                                                  200, 225, 250, 275, 300};

class main_window : public QMainWindow {
    Q_OBJECT
public:
    explicit main_window(QWidget* parent = nullptr);
    ~main_window() override;

    // Store a path when it is not empty (the command line, before the first
    // show, which opens the input document).
    void set_input_document_path(const QString& path);
    void set_output_document_path(const QString& path);

    // Opens a PDF after the four checks; an empty path asks with the open
    // dialog. A failed check leaves the open document as it was.
    void open_document(const QString& path);
    // (Re)loads the working copy into a new view; without success the window
    // is left without document.
    void base_open_document();
    void close_document();

    // "岚启电子签章客户端V" and the package version, as window title and in
    // the title bar.
    void SetVersionTitle();

    // A zoom level of the table (in percent); other values count as 50.
    void zoom(const double& percent);
    void zoom_in();
    void zoom_out();

    // 1-based pages; `scroll` moves the view to the page.
    void to_page(int page, bool scroll);
    void previous_page();
    void next_page();
    void set_total_pages(int total_pages);

    // Enables the document items of the tool bar while a document is open.
    void update_top_tool_bar();
    // A separator of the tool bar.
    void addToolBarLine();
    // Starts the background verification of the open document.
    void asynVerifyDoc();
    void show_settings();
    void show_about();

    // Sealing: the seal action, and the end of a seal (also by Escape).
    void normal_seal();
    void seal_finish();
    // Verification: the verify action, and the signature status bar.
    void verify();
    void hide_signature_status_bar();

    // What the tool bar and its widgets call. Plain member functions, not
    // slots: their "on_" names would otherwise send the form's by-name
    // connection looking for children's signals that do not exist.
    void on_zoom_changed(int index);
    void on_page_edit_finished();
    void on_page_changed(int page);
    void on_top_tool_bar_open_doc_clicked();
    void on_top_tool_bar_close_doc_clicked();
    void on_top_tool_bar_zoom_in_clicked();
    void on_top_tool_bar_zoom_out_clicked();
    void on_top_tool_bar_page_up_clicked();
    void on_top_tool_bar_page_down_clicked();
    void on_top_tool_bar_seal_clicked();
    void on_top_tool_bar_verify_clicked();
    void on_top_tool_bar_settings_clicked();
    void on_top_tool_bar_about_clicked();

    // Read-only state, for tests and tools.
    bool document_opened() const { return _document_opened; }
    int total_pages() const { return _total_pages; }
    int current_page() const { return _current_page; }
    double zoom_percent() const { return _zoom_percent; }
    QSealDocView* document_view() const { return _seal_view; }
    const QString& input_document_path() const { return _input_document_path; }
    const QString& output_document_path() const { return _output_document_path; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void warn(const QString& text);

    Ui_main_window* ui;
    QString _input_document_path;
    QString _output_document_path;
    QComboBox* _zoomer = nullptr;
    QLabel* _total_page_label = nullptr;
    QSpinBox* _current_page_editor = nullptr;
    int _total_pages = 0;
    int _current_page = 0;
    double _zoom_percent = 150;
    std::shared_ptr<QUENZ_APP_DOCRENDER_DOC_st> _document;
    bool _shown_once = false;
    bool _sealing = false;  // a seal click is being handled
    QList<QObject*> _document_actions;
    bool _document_opened = false;
    QSealDocView* _seal_view = nullptr;
    QString _document_title_path;
};

#endif
