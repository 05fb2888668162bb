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
#include <string>

#include "QUENZ_APP_DOCRENDER.h"
#include "sealFieldInfo.h"

class QAction;
class QComboBox;
class QLabel;
class QListWidgetItem;
class QSealDocView;
class QSpinBox;
class QToolBar;
class Ui_main_window;
class VerifyDocTaskThread;

// The zoom box's levels in percent, in its order; index 4 (150 %) at start.
inline constexpr std::array<uint32_t, 11> g_supported_zoom_levels{50,  75,  100, 125, 150, 175,
                                                                  200, 225, 250, 275, 300};

class main_window : public QMainWindow {
    Q_OBJECT
public:
    // What kind of seal is being placed; only the normal seal is armed.
    enum seal_type { seal_type_normal = 0, seal_type_org = 1, seal_type_staff = 2 };
    // The overall state of a verification: 1 every signature verified, 0 at
    // least one did not, -1 the verification could not start or could not
    // check a signature.
    enum signature_status_type {
        signature_status_valid = 1,
        signature_status_invalid = 0,
        signature_status_unknown = -1
    };
    // signature_state() before a verification has ended with a state (or
    // for a document without signatures).
    static constexpr int kNoSignatureState = -2;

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

    // Sealing: the seal action (refused, with its message, while the
    // document is still loading or a verification runs), the
    // chooser and the seal under the pointer, a click on a page, the end of
    // a seal (also by Escape).
    void normal_seal();
    void seal_ready(seal_type type);
    bool select_stamp_with_ui();
    // A click on 1-based page `page` at `point` (page units).
    void do_seal(int page, const QPoint& point);
    void do_normal_seal(int page, const QPoint& point);
    void do_org_seal(int page, const QPoint& point);
    void do_staff_seal(int page, const QPoint& point);
    void seal_finish();

    // Verification: the verify action, the signature status bar, the list.
    void verify();
    void show_signature_status_bar_progress(int filedCount, int value);
    void show_signature_status_bar(signature_status_type status);
    void hide_signature_status_bar();
    void clearVerifyInfoItems();
    void on_tips_close_clicked();
    void on_tips_details_clicked();
    void on_tips_close_verifyinfo_clicked();
    void onListMailItemClicked(QListWidgetItem* item);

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
    // The state the last verification ended in (signature_status_type), or
    // kNoSignatureState.
    int signature_state() const { return _signature_state; }
    bool sealing() const { return _sealing; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void warn(const QString& text);
    // A document is on its way: opened on the next turn of the event loop.
    void set_document_pending(bool pending);
    // Starts a run of the verification thread on the working copy.
    void start_verification();
    // Asks a running verification to stop; what it still reports is dropped.
    void abandon_verification();
    void handle_verify_field(quint64 run, int filedCount, int index, int apiResult,
                             const sealFieldInfo& info);
    void handle_verify_end(quint64 run, bool bException, int filedCount, int totalresult);
    void handle_verify_finished();

    VerifyDocTaskThread* _verify_thread;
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
    seal_type _seal_type = seal_type_normal;
    QList<QObject*> _document_actions;
    bool _document_opened = false;
    bool _document_pending = false;  // an open is queued and has not run yet
    QAction* _seal_action = nullptr;
    QSealDocView* _seal_view = nullptr;
    // The chosen seal: size in points, encoded certificate, picture bytes.
    int _stamp_width = -1;
    int _stamp_height = -1;
    std::string _stamp_certificate;
    std::string _stamp_picture;
    QString _document_title_path;
    // The output file given on the command line, for the document opened
    // from the command line at the first show.
    QString _command_line_output_path;
    // Verification runs: the number of the run whose results are shown; a
    // run wanted while another still ends starts when that one has ended.
    quint64 _verify_run = 0;
    bool _verify_pending = false;
    int _signature_state = kNoSignatureState;
};

#endif
