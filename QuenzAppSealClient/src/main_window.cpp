/*
 * Drives a frameless PDF window that opens, verifies, seals and reloads one document at a time.
 * Opening goes through open_document, which makes the working copy, and base_open_document, which
 * drops the old document, loads the copy into the renderer, builds a new view and starts a
 * verification on a worker thread. Each run carries the number in _verify_run, so results of a
 * superseded run are dropped. A seal starts with the choice of a stamp, waits for a click in the
 * view, and ends by reloading the sealed working copy. Sealing is refused while the shared
 * docSignAndVerify status says verifying.
 */
#include "main_window.h"

#include <sys/mman.h>

#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "CPackageinfo.h"
#include "QuenzAppSelectSealUI.h"
#include "SealDocument.h"
#include "about_window.h"
#include "busy_cursor.h"
#include "docSignAndVerify.h"
#include "fileCacheManager.h"
#include "free_memory.h"
#include "qsealdocview.h"
#include "qvlog.h"
#include "resource_text.h"
#include "setting_window.h"
#include "ui_main_window.h"
#include "verifydocThread.h"
#include "verifyiteminfowidget.h"

namespace {

const char* const kProductName = "岚启电子签章客户端";

// A tool bar action: the desktop theme's icon `themeName` when the theme has
// one, else the picture `iconFile`; `text` in UTF-8; no tips.
template <typename Owner>
QAction* _append_tool_bar_action(QToolBar* bar, const char* themeName, const char* iconFile, const char* text,
                                 void (Owner::*slot)(), Owner* owner) {
    const QString theme = QString::fromUtf8(themeName);
    // The resource picture is the fallback, so the button has an icon even on a desktop whose
    // theme lacks this name.
    const QIcon icon =
        QIcon::hasThemeIcon(theme) ? QIcon::fromTheme(theme) : QIcon(QString::fromUtf8(iconFile));
    auto* action = new QAction(icon, QString::fromUtf8(text), bar);
    action->setToolTip(QString());
    action->setStatusTip(QString());
    // The owner is the connection's context object, so the connection ends when the owner is
    // destroyed. The lambda holds its own copies of the owner and the member pointer, since it
    // runs long after this call has returned.
    QObject::connect(action, &QAction::triggered, owner, [owner, slot] { (owner->*slot)(); });
    bar->addAction(action);
    return action;
}

// A byte getter of the seal chooser: the bytes copied into `out`, the
// buffer released with the chooser's own function. The getter's code.
int read_chooser_bytes(int (*getter)(void*, unsigned char**, int*), void* handle, std::string& out) {
    // Both start out empty, so a getter that fails without touching them leads to no copy and no
    // release below.
    unsigned char* data = nullptr;
    int length = 0;
    const int rc = getter(handle, &data, &length);
    // A getter that succeeds with nothing to give leaves `out` as the caller passed it, and still
    // counts as a success.
    if (rc == QUENZ_SELECT_SEAL_OK && data != nullptr && length > 0)
        out.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    // Tested separately from the result code: a buffer handed out together with an error is
    // released too.
    if (data != nullptr) QuenzAppSelectSealUIFreeMemory(data);
    return rc;
}

QString chooser_text(int code) {
    const char* text = QuenzAppSelectSealUIGetErrorMessage(code);
    // An unknown code gives an empty text, so the caller's message then shows just its own prefix.
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

}  // namespace

main_window::main_window(QWidget* parent)
    : QMainWindow(parent), _verify_thread(new VerifyDocTaskThread(this)), ui(new Ui_main_window) {
    // Creates the widgets that every `ui->` access below relies on, so it comes before them.
    ui->setupUi(this);
    setMouseTracking(true);
    setWindowIcon(QIcon(QStringLiteral(":/images/Quenz_PDFReader.ico")));
    setStyleSheet(resource_text(QStringLiteral(":/qss/main_window.qss")));

    QToolBar* bar = ui->top_tool_bar;
    _append_tool_bar_action(bar, "open", ":/images/btn_new.png", "&打开",
                            &main_window::on_top_tool_bar_open_doc_clicked, this);
    // Whatever goes into _document_actions is enabled and disabled with the document by
    // update_top_tool_bar. Open, settings and about stay out of the list because they are useful
    // with no document.
    _document_actions << _append_tool_bar_action(bar, "close", ":/images/but_close.png", "&关闭",
                                                 &main_window::on_top_tool_bar_close_doc_clicked, this);
    addToolBarLine();
    _document_actions << _append_tool_bar_action(bar, "zoom-in_ex", ":/images/but_enlarge.png", "&放大",
                                                 &main_window::on_top_tool_bar_zoom_in_clicked, this);
    _document_actions << _append_tool_bar_action(bar, "zoom-out_ex", ":/images/but_narrow.png", "&缩小",
                                                 &main_window::on_top_tool_bar_zoom_out_clicked, this);
    _zoomer = new QComboBox(bar);
    _zoomer->setObjectName(QStringLiteral("zoomer"));
    for (uint32_t level : g_supported_zoom_levels) _zoomer->addItem(QString::asprintf("%u%%", level));
    // Position 4, counted from zero, is the fifth supported level. base_open_document reads the
    // box's index, so this is also the zoom at which the first document appears.
    _zoomer->setCurrentIndex(4);
    bar->addWidget(_zoomer);
    _document_actions << _zoomer;
    addToolBarLine();
    _document_actions << _append_tool_bar_action(bar, "page-up", ":/images/but_pre.png", "&上一页",
                                                 &main_window::on_top_tool_bar_page_up_clicked, this);
    _document_actions << _append_tool_bar_action(bar, "page-down", ":/images/but_next.png", "&下一页",
                                                 &main_window::on_top_tool_bar_page_down_clicked, this);
    _current_page_editor = new QSpinBox(bar);
    _current_page_editor->setObjectName(QStringLiteral("current_page"));
    _current_page_editor->setFixedWidth(80);
    bar->addWidget(_current_page_editor);
    _document_actions << _current_page_editor;
    _total_page_label = new QLabel(QStringLiteral("/ 0"), bar);
    _total_page_label->setObjectName(QStringLiteral("total_page"));
    _total_page_label->setFixedWidth(80);
    bar->addWidget(_total_page_label);
    _document_actions << _total_page_label;
    // Waits until both the page box and the total label exist, because it fills the two together
    // and skips one that is still null.
    set_total_pages(0);
    addToolBarLine();
    _seal_action = _append_tool_bar_action(bar, "seal", ":/images/but_signature.png", "&签章",
                                           &main_window::on_top_tool_bar_seal_clicked, this);
    _document_actions << _seal_action;
    _document_actions << _append_tool_bar_action(bar, "verify", ":/images/but_accept.png", "&验证",
                                                 &main_window::on_top_tool_bar_verify_clicked, this);
    addToolBarLine();
    _append_tool_bar_action(bar, "settings", ":/images/but_setup.png", "&设置",
                            &main_window::on_top_tool_bar_settings_clicked, this);
    _append_tool_bar_action(bar, "about", ":/images/but_help.png", "&关于",
                            &main_window::on_top_tool_bar_about_clicked, this);

    setAcceptDrops(true);
    SetVersionTitle();
    // With the system frame gone, the visible title is the text that SetVersionTitle puts into
    // top_log_widget.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    hide_signature_status_bar();

    // The tool bar lives below the title bar, inside "top_tool_widget",
    // rather than in the window's tool bar area above everything.
    removeToolBar(bar);
    bar->setAllowedAreas(Qt::NoToolBarArea);
    auto* bar_layout = new QVBoxLayout;
    bar_layout->setContentsMargins(0, 0, 0, 5);
    bar_layout->setSpacing(0);
    bar_layout->addWidget(bar);
    ui->top_tool_widget->setLayout(bar_layout);
    // Needed because QMainWindow::removeToolBar also hides the bar, and placing it in a new layout
    // does not show it again.
    bar->show();

    // No document is open yet, so this disables the entries gathered in _document_actions above.
    update_top_tool_bar();
    ui->Vlay_verify_infoitems->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    connect(_current_page_editor, &QSpinBox::editingFinished, this, &main_window::on_page_edit_finished);
    // After the initial selection, so that it triggers nothing.
    connect(_zoomer, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &main_window::on_zoom_changed);
    connect(ui->close, &QPushButton::clicked, this, &main_window::on_tips_close_clicked);
    connect(ui->details, &QPushButton::clicked, this, &main_window::on_tips_details_clicked);
    connect(ui->close_veriy_panel, &QPushButton::clicked, this,
            &main_window::on_tips_close_verifyinfo_clicked);
    // The thread's signals arrive queued, in the GUI thread.
    connect(_verify_thread, &VerifyDocTaskThread::verifyField_callback, this,
            &main_window::handle_verify_field);
    connect(_verify_thread, &VerifyDocTaskThread::verifyAllDoc_end_callback, this,
            &main_window::handle_verify_end);
    connect(_verify_thread, &QThread::finished, this, &main_window::handle_verify_finished);
    connect(ui->Vlay_verify_infoitems, &QListWidget::itemPressed, this, &main_window::onListMailItemClicked);

    ui->verify_info_bar->hide();
}

main_window::~main_window() {
    // A running QThread must not be destroyed: the run is asked to stop
    // between two fields and awaited.
    abandon_verification();
    // Comes after abandon_verification has raised the run number, so results still queued from
    // this run no longer match.
    _verify_thread->requestInterruption();
    _verify_thread->wait();
    // Set by hand: the finished signal that normally leads to idle is queued for this window,
    // which is going away.
    docSignAndVerify::Get()->SetStatus(docSignAndVerifyStatus::idle);
    // Must precede the deletion of `ui`, since closing takes the view out of its layout and
    // empties the list and the labels.
    close_document();
    fileCacheManager::Get()->ReleaseFileSource();
    delete ui;
    // The worker has been waited for above, so the object no longer has a running thread. Deleting
    // it here also takes it off the window's list of children, so the base class does not delete
    // it again.
    delete _verify_thread;
}

void main_window::warn(const QString& text) {
    // Callers such as open_document still hold a busy_cursor here; the user would otherwise have
    // to answer the box under a waiting pointer.
    busy_cursor::end_all();
    QMessageBox::warning(this, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void main_window::set_input_document_path(const QString& path) {
    // An empty path means that the argument was not given and changes nothing. The document is not
    // opened here; showEvent picks the path up later.
    if (!path.isEmpty()) _input_document_path = path;
}

void main_window::set_output_document_path(const QString& path) {
    if (!path.isEmpty()) _output_document_path = path;
}

void main_window::open_document(const QString& given) {
    QVLOG_VERBOSE("open_document: %s", given.toUtf8().constData());
    // The copy is needed: showEvent passes _input_document_path itself, and close_document clears
    // that member while this method is still using the path.
    QString path = given;
    if (path.isEmpty()) {
        const QStringList patterns{QStringLiteral("*.pdf")};
        path = QFileDialog::getOpenFileName(
            this, QStringLiteral("打开文档"), QString(),
            QStringLiteral("待签名文档(") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")"));
        if (path.isEmpty()) {
            QVLOG_DEBUG("The file selection operation was canceled by user.");
            return;
        }
    }
    // The checks from here to the suffix run before anything of the current document is touched,
    // so a refused file leaves the one on screen open.
    const QFileInfo info(path);
    if (!info.exists()) {
        warn(QStringLiteral("文件 `") + path + QStringLiteral("` 不存在"));
        return;
    }
    // A directory named "x.pdf" exists and has the right suffix, but stops here.
    if (!info.isFile()) {
        warn(QStringLiteral("`") + path + QStringLiteral("` 不是有效的文档文件"));
        return;
    }
    // Just the part after the last dot counts, in either case: "a.b.PDF" gives "pdf" and passes.
    // The content is judged later, by the renderer.
    if (info.suffix().toLower() != QLatin1String("pdf")) {
        QVLOG_ERROR("Unsupported document type.");
        warn(QStringLiteral("暂不支持该文档类型"));
        return;
    }
    // The copy and the load of a large document hold the window a while.
    const busy_cursor busy;
    // Makes the new working copy while the old document is still shown. When the copy fails, the
    // early return leaves that document open with its own copies.
    if (!fileCacheManager::Get()->InitInputFileSource(path.toUtf8().toStdString())) {
        QVLOG_ERROR("InitInputFileSource Fail");
        warn(QStringLiteral("初始化缓存文件失败"));
        return;
    }
    // Set before the load, because base_open_document builds the window title from it.
    _document_title_path = path;
    base_open_document();
    // Set after the load, because close_document, called from within it, clears this path.
    _input_document_path = path;
    // A newly opened document has no output file, so its first seal asks for one. The cache
    // manager forgot its own record of it in InitInputFileSource, and the two must agree.
    _output_document_path.clear();
    // The copies of a document that could not be shown serve nothing.
    if (!_document_opened) fileCacheManager::Get()->ReleaseFileSource();
}

void main_window::base_open_document() {
    // Runs before the new document exists, so two documents are not held together. It also means
    // that each failure below leaves an empty window rather than the former document.
    close_document();

    QUENZ_APP_DOCRENDER_DOC_st* handle = QuenzAppDocRenderNewDoc(QUENZ_APP_DOCRENDER_DOC_PDF);
    if (handle == nullptr) {
        QVLOG_ERROR("QuenzAppDocRenderNewDoc fail, rv: %d.", QuenzAppDocRenderGetLastError());
        warn(QStringLiteral("加载文档失败"));
        return;
    }
    // From here the handle is freed on each way out, including the failed load. Later the view's
    // SealDocument and _document share it.
    std::shared_ptr<QUENZ_APP_DOCRENDER_DOC_st> document(handle, QuenzAppDocRenderFreeDoc);

    std::string working_copy = fileCacheManager::Get()->getCurrentOperatorFile();
    // start_verification takes its path from here, so the file being verified is the same working
    // copy that is shown.
    docSignAndVerify::Get()->setInputPath(working_copy);
    // The renderer keeps a copy of its own: the working copy is mapped for
    // that copy rather than read into a buffer of ours, which would hold the
    // document a second time. Mapping is safe here: the working copy is this
    // user's private cache file, which nothing shortens while it is loaded.
    QFile file(QString::fromStdString(working_copy));
    // A file that cannot be opened counts as size 0. Like an empty or unmappable one, it reaches
    // the loader as a null pointer with length 0, and the loader's return code alone decides what
    // happens next.
    const qint64 size = file.open(QIODevice::ReadOnly) ? file.size() : 0;
    const uchar* bytes = size > 0 ? file.map(0, size) : nullptr;
    // A hint that the pages will be read from front to back. Its result is ignored because loading
    // works without it.
    if (bytes != nullptr) ::madvise(const_cast<uchar*>(bytes), static_cast<size_t>(size), MADV_SEQUENTIAL);
    const int rv = QuenzAppDocRenderLoadDoc(handle, bytes,
                                            bytes != nullptr ? static_cast<unsigned long>(size) : 0, nullptr);
    if (bytes != nullptr) file.unmap(const_cast<uchar*>(bytes));
    file.close();
    // Nothing of the window has been set up yet: close_document left _seal_view null and
    // _document_opened false, and open_document goes by that flag to remove the copies.
    if (rv != QUENZ_APP_DOCRENDER_OK) {
        QVLOG_ERROR("QuenzAppDocRenderLoadDoc fail, rv: %d.", rv);
        warn(QStringLiteral("加载文档失败"));
        return;
    }

    auto seal_document = std::make_shared<SealDocument>();
    seal_document->set_sealHandle(document);
    const int page_count = seal_document->get_pageCount();

    _seal_view = new QSealDocView(this);
    _seal_view->setStyleSheet(QStringLiteral(".QSealDocView{border:1px solid #E1E1E1}"));
    ui->Layout_mainview->addWidget(_seal_view);
    // The view has already moved when it reports a page, so only the page box follows. Asking it
    // to scroll as well would send the view's own movement back to it. The signal counts pages
    // from zero, the box from one.
    connect(_seal_view, &QSealDocView::pageChanged, this,
            [this](int pageIndex) { to_page(pageIndex + 1, false); });
    // A click while a seal is placed: sealed on the next turn of the event
    // loop, once the view has finished with the click (the seal's dialogs
    // and the reload, which replaces the view, come after it). A right
    // click does nothing.
    connect(_seal_view, &QSealDocView::pageLButtonClick, this, [this](int& pageIndex, QPoint& docRealPos) {
        // Page and point are copied because the signal passes references, which may be gone by the
        // time the queued call runs.
        const int page = pageIndex + 1;
        const QPoint point = docRealPos;
        QMetaObject::invokeMethod(
            this, [this, page, point] { do_seal(page, point); }, Qt::QueuedConnection);
    });

    // The view gets its document before its zoom. The zoom comes from the box, so it carries over
    // from one document to the next; a level of 150 is passed as 1.5.
    _seal_view->init(seal_document);
    if (_zoomer != nullptr)
        _seal_view->changePagePercentEvent(g_supported_zoom_levels.at(_zoomer->currentIndex()) / 100.0);

    set_total_pages(page_count);
    _document = document;

    setWindowTitle(QFileInfo(_document_title_path).fileName() + QStringLiteral(" - ") +
                   QString::fromUtf8(kProductName));
    // Set before the two calls below: the tool bar is enabled by this flag, and
    // handle_verify_finished starts a waiting run only while it is set.
    _document_opened = true;
    update_top_tool_bar();
    asynVerifyDoc();
}

// Brings the window back to its empty state and may run with nothing open. The cached copies stay:
// on opening and after a seal they already belong to the document about to be loaded, so callers
// that really let go of it call ReleaseFileSource themselves.
void main_window::close_document() {
    // A verification of this document is of no use any more; its entries
    // and records go with it.
    abandon_verification();
    // The list goes before the records: its entries point at records kept in the store, and a
    // click on one left behind would read a freed record.
    clearVerifyInfoItems();
    docSignAndVerify::Get()->FreeFieldInfo();
    _signature_state = kNoSignatureState;
    if (_seal_view != nullptr) {
        ui->Layout_mainview->removeWidget(_seal_view);
        // The document goes now, the view later (this may run inside one of
        // the view's own signals): a reload must not hold the renderer's
        // copy of the old document beside the new one.
        _seal_view->releaseDocument();
        _seal_view->hide();
        _seal_view->deleteLater();
        // The old view lives on until the event loop deletes it. Clearing the pointer now makes
        // the checks elsewhere treat it as gone.
        _seal_view = nullptr;
    }
    // Callers that still need this path set it again afterwards, as open_document and
    // do_normal_seal do.
    _input_document_path.clear();
    _document.reset();
    // Comes after the view's and the window's references are dropped; before that, the renderer's
    // copy would still be in use and could not be given back.
    give_back_free_memory();
    _document_opened = false;
    set_total_pages(0);
    hide_signature_status_bar();
    ui->verify_info_bar->hide();
    SetVersionTitle();
    update_top_tool_bar();
}

void main_window::SetVersionTitle() {
    const QString title =
        QString::fromUtf8(kProductName) + QStringLiteral("V") + CPackageinfo::Get()->GetVersion();
    setWindowTitle(title);
    ui->top_log_widget->setNameText(title);
}

void main_window::update_top_tool_bar() {
    // The list mixes actions with plain widgets such as the zoom box. The two share no enabling
    // method below QObject, hence the two casts.
    for (QObject* item : _document_actions) {
        if (auto* action = qobject_cast<QAction*>(item))
            action->setEnabled(_document_opened);
        else if (auto* widget = qobject_cast<QWidget*>(item))
            widget->setEnabled(_document_opened);
    }
    // A document on its way (from the command line, a drop) is as good as
    // open for the seal action: pressed meanwhile, it says to wait rather
    // than doing nothing.
    if (_seal_action != nullptr && _document_pending) _seal_action->setEnabled(true);
}

void main_window::set_document_pending(bool pending) {
    _document_pending = pending;
    // Setting the flag refreshes the buttons at once. When it is cleared after a failed open, this
    // is what disables the seal action again.
    update_top_tool_bar();
}

void main_window::addToolBarLine() {
    auto* line = new QWidget(ui->top_tool_bar);
    line->setFixedSize(1, 34);
    line->setStyleSheet(QStringLiteral(".QWidget{width:2; height:64;background-color:#FFFFFF; }"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    ui->top_tool_bar->addWidget(line);
}

// Starts a fresh verification of the current document, both after a load and on request. The
// former results are discarded first, in the same order as in close_document.
void main_window::asynVerifyDoc() {
    clearVerifyInfoItems();
    docSignAndVerify::Get()->FreeFieldInfo();
    // A count of -1 stands for a number of signatures not yet known, and shows the text without
    // figures.
    show_signature_status_bar_progress(-1, -1);
    // A document without signatures hid this button, and the next one may have some.
    ui->details->show();
    _signature_state = kNoSignatureState;
    // Each request takes a new number. Reloading during run 7, for instance, makes it 8 in
    // abandon_verification and 9 here; what still arrives for 7 is dropped, and run 9 starts once
    // the thread has finished.
    ++_verify_run;
    if (docSignAndVerify::Get()->IsVerifyIng()) {
        // A run of the document shown before has not ended yet: it is asked
        // to stop, its results are dropped, and this one starts when it ends.
        _verify_thread->requestInterruption();
        _verify_pending = true;
        return;
    }
    start_verification();
}

void main_window::start_verification() {
    // "Verifying" before the thread starts, so no seal slips in between.
    docSignAndVerify::Get()->SetStatus(docSignAndVerifyStatus::verifying);
    // The finished signal is emitted slightly before the thread has really ended. Without the
    // wait, prepare could change the thread's data under the old run, and start would do nothing
    // on a thread still counted as running.
    _verify_thread->wait();  // a run that is just ending
    _verify_thread->prepare(_verify_run, docSignAndVerify::Get()->inputPath());
    _verify_thread->start();
}

// Does not wait, so the window stays responsive. The status remains "verifying" until the thread
// reports its end, which keeps seals out although the results are no longer wanted.
void main_window::abandon_verification() {
    ++_verify_run;
    // Also cancels a run that was queued behind the current one, or closing the document would be
    // followed by its verification.
    _verify_pending = false;
    if (docSignAndVerify::Get()->IsVerifyIng()) _verify_thread->requestInterruption();
}

void main_window::handle_verify_finished() {
    // A run asked for in the meantime takes over directly. The status does not pass through idle,
    // so no seal can come between the two runs.
    if (_verify_pending && _document_opened) {
        _verify_pending = false;
        start_verification();
        return;
    }
    _verify_pending = false;
    // The one place where a run's normal end allows sealing again, after its last result has been
    // handled.
    docSignAndVerify::Get()->SetStatus(docSignAndVerifyStatus::idle);
}

void main_window::handle_verify_field(quint64 run, int filedCount, int index, int apiResult,
                                      const sealFieldInfo& info) {
    // Queued signals can arrive after the document has changed. Without this check, a signature of
    // the previous document would appear in the new one's list.
    if (run != _verify_run) return;
    std::printf("filedCount =%d,apiResult=%d\n", filedCount, apiResult);
    std::fflush(stdout);
    // The record is in the store before its entry shows it.
    auto* record = new sealFieldInfo(info);
    docSignAndVerify::Get()->PushFieldInfo(record);
    auto* entry = new verifyItemInfoWidget(this);
    auto* item = new QListWidgetItem;
    entry->init(record, item);
    // The list sizes a row by its item, not by the widget placed in it. The height is asked for
    // after init, once the entry has its content.
    item->setData(Qt::SizeHintRole, QSize(250, entry->GetTotalHeight()));
    ui->Vlay_verify_infoitems->addItem(item);
    // Follows addItem because a widget can be attached only to an item that is already in the
    // list.
    ui->Vlay_verify_infoitems->setItemWidget(item, entry);
    // The index counts from zero: the first of three signatures gives "1/3".
    show_signature_status_bar_progress(filedCount, index + 1);
}

void main_window::handle_verify_end(quint64 run, bool bException, int filedCount, int totalresult) {
    if (run != _verify_run) return;
    std::printf("verifyAllDoc_end_callback\n");
    std::fflush(stdout);
    // A run that broke off may report zero fields as well. It gets a result status, since "no
    // signatures" would be a claim that the run did not establish.
    if (bException || filedCount != 0)
        show_signature_status_bar(static_cast<signature_status_type>(totalresult));
    else
        show_signature_status_bar_progress(0, 0);
}

void main_window::show_settings() {
    setting_window dialog(this);
    dialog.exec();
}

void main_window::show_about() {
    about_window dialog(this);
    dialog.exec();
}

// ---- sealing ------------------------------------------------------------------------------------

void main_window::normal_seal() {
    // The file dialog and the message boxes of a seal run their own event loops, so the button
    // could otherwise start a second one meanwhile.
    if (_sealing) return;
    // The document is still loading (its verification follows), or being
    // verified: the seal waits, and says so.
    if ((_document_pending && !_document_opened) || docSignAndVerify::Get()->IsVerifyIng()) {
        warn(QStringLiteral("文档正在验证中,等待验证完成再进行签章!"));
        return;
    }
    seal_ready(seal_type_normal);
}

void main_window::seal_ready(seal_type type) {
    // A cancelled or failed choice has already been reported where needed, so nothing more is said
    // here.
    if (!select_stamp_with_ui()) return;
    _seal_type = type;
    QPixmap picture;
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(_stamp_picture.data()),
                              static_cast<uint>(_stamp_picture.size()))) {
        warn(QStringLiteral("加载电子印章图片失败"));
        return;
    }
    // Sealing does not happen here. The stamp follows the pointer in the view, and the click that
    // places it leads to do_seal through the signal connected in base_open_document.
    if (_seal_view != nullptr) _seal_view->setShowCursorPicEvent(picture, _stamp_width, _stamp_height);
}

bool main_window::select_stamp_with_ui() {
    // The previous stamp is forgotten first, so after a cancel or an error no old certificate or
    // picture remains to be used.
    _stamp_width = -1;
    _stamp_height = -1;
    _stamp_certificate.clear();
    _stamp_picture.clear();

    void* handle = QuenzAppSelectSealUIGetWindowHandle(this);
    // Closed on every path.
    const std::unique_ptr<void, int (*)(void*)> owner(handle, QuenzAppSelectSealUICloseWindowHandle);
    // Without a handle there is no window to show, and the chooser's last error takes the place of
    // the result. The unique_ptr does not call its deleter for a null handle.
    const int code =
        handle != nullptr ? QuenzAppSelectSealUIShowWindow(handle) : QuenzAppSelectSealUIGetLastError();
    // Cancelling is the user's decision and brings no message, unlike the errors below.
    if (code == QUENZ_SELECT_SEAL_CANCELLED) return false;
    if (code != QUENZ_SELECT_SEAL_OK) {
        warn(QStringLiteral("获取电子印章失败: ") + chooser_text(code) + QStringLiteral(" "));
        return false;
    }

    int type = 0;
    int width = 0;
    int height = 0;
    std::string picture;
    std::string certificate;
    // The getters form a chain: the first one to fail stops the rest, and its code is the one
    // reported.
    int rc = QuenzAppSelectSealUIGetType(handle, &type);
    if (rc == QUENZ_SELECT_SEAL_OK)
        rc = read_chooser_bytes(QuenzAppSelectSealUIGetPictureEncode, handle, picture);
    if (rc == QUENZ_SELECT_SEAL_OK)
        rc = read_chooser_bytes(QuenzAppSelectSealUIGetCertificate, handle, certificate);
    if (rc == QUENZ_SELECT_SEAL_OK) rc = QuenzAppSelectSealUIGetWidth(handle, &width);
    if (rc == QUENZ_SELECT_SEAL_OK) rc = QuenzAppSelectSealUIGetHeight(handle, &height);
    if (rc != QUENZ_SELECT_SEAL_OK) {
        warn(QStringLiteral("获取电子印章信息失败: ") + chooser_text(rc) + QStringLiteral(" "));
        return false;
    }
    // The members are filled after every getter has succeeded, so certificate, picture and size
    // belong to the same stamp.
    _stamp_width = width;
    _stamp_height = height;
    _stamp_certificate = std::move(certificate);
    _stamp_picture = std::move(picture);
    return true;
}

void main_window::do_seal(int page, const QPoint& point) {
    // Clicks are queued, so a second one can be delivered while a dialog of the first seal is
    // open. It is dropped here.
    if (_sealing) return;
    // The working copy is never sealed while it is verified.
    if (docSignAndVerify::Get()->IsVerifyIng()) {
        warn(QStringLiteral("文档正在验证中,等待验证完成再进行签章!"));
        return;
    }
    _sealing = true;
    switch (_seal_type) {
        case seal_type_normal:
            do_normal_seal(page, point);
            break;
        case seal_type_org:
            do_org_seal(page, point);
            break;
        case seal_type_staff:
            do_staff_seal(page, point);
            break;
    }
    // Reached after each outcome, a cancelled file dialog and a failed seal included, since these
    // return from the called method and not from here.
    seal_finish();
}

void main_window::do_normal_seal(int page, const QPoint& point) {
    // Asked once per document: later seals go to the same file, until open_document clears the
    // path.
    if (_output_document_path.isEmpty()) {
        const QString suffix = QFileInfo(_input_document_path).suffix().toLower();
        QString name =
            QFileDialog::getSaveFileName(this, QStringLiteral("保存文档"), QString(),
                                         QStringLiteral("已签名文档(*.") + suffix + QStringLiteral(")"));
        if (name.isNull()) {
            QVLOG_DEBUG("User canceled.");
            return;
        }
        if (!name.contains(QLatin1Char('.'))) name += QLatin1Char('.') + suffix;
        // The cache manager needs its own record of the file, because SynUpdateSaveFile writes to
        // that one and not to the window's path.
        fileCacheManager::Get()->InitOutputFileSource(name.toUtf8().toStdString());
        _output_document_path = name;
        _document_title_path = name;
    }

    // The seal, the copy to the output file and the reload hold the window
    // until the message.
    busy_cursor busy;
    // The engine reads the working copy and writes to a second name, so a failed seal leaves the
    // document on screen as it was.
    std::string inputPath = fileCacheManager::Get()->getCurrentOperatorFile();
    std::string outputPath = fileCacheManager::Get()->getCurrentOperatorDestFile();
    // Integer halves, no clamping: a seal may reach past the page's edge.
    const int x = point.x() - _stamp_width / 2;
    const int y = point.y() - _stamp_height / 2;
    docSignAndVerify* signer = docSignAndVerify::Get();
    if (!signer->doNormalSignEvent(inputPath, outputPath, _stamp_certificate, page, page, x, y, _stamp_width,
                                   _stamp_height, _stamp_picture)) {
        warn(QStringLiteral("签章失败: ") + QString::fromStdString(signer->getLastErrorMsg()) +
             QStringLiteral(" "));
        return;
    }
    // Until this succeeds the seal exists only in the signed copy. The reload below must not come
    // first, or it would show the working copy without the seal.
    if (!fileCacheManager::Get()->SynUpdateSaveFile()) {
        warn(QStringLiteral("签章失败: 更新保存文件失败，请确认保存文件是否已被其他进程打开"));
        return;
    }

    // The reload shows the working copy, which now holds the seal, where
    // the reader was, titled with the output file; it starts a verification.
    int horizontal = 0;
    int vertical = 0;
    if (_seal_view != nullptr) _seal_view->getScrollBarInfo(horizontal, vertical);
    // Kept aside because the reload clears the path. The next seal still takes its file suffix
    // from the user's original document.
    const QString input = _input_document_path;
    _document_title_path = _output_document_path;
    base_open_document();
    _input_document_path = input;
    // Applied to the new view, and after base_open_document has set the zoom, on which the scroll
    // ranges depend.
    if (_seal_view != nullptr) _seal_view->setScrollBarInfo(horizontal, vertical);
    // Ended by hand, since the object itself lives until the method returns and the message below
    // waits for the user.
    busy.end();
    QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("签章成功"), QMessageBox::Ok);
}

void main_window::do_org_seal(int, const QPoint&) {}

void main_window::do_staff_seal(int, const QPoint&) {}

void main_window::seal_finish() {
    _sealing = false;
}

// ---- verification status and list ---------------------------------------------------------------

void main_window::verify() {
    if (docSignAndVerify::Get()->IsVerifyIng()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("文档正在验证中"), QMessageBox::Ok);
        return;
    }
    if (_document_opened) asynVerifyDoc();
}

namespace {

// The status bar's widgets, each checked with its own log line.
bool status_bar_widgets(QWidget* bar, QLabel* icon, QLabel* text) {
    if (bar == nullptr) {
        QVLOG_ERROR("Bad status bar ptr.");
        return false;
    }
    if (icon == nullptr) {
        QVLOG_ERROR("Bad icon ptr.");
        return false;
    }
    if (text == nullptr) {
        QVLOG_ERROR("Bad text ptr.");
        return false;
    }
    return true;
}

}  // namespace

// The count selects the text: -1 for a run just started, 0 for a document without signatures, and
// otherwise a progress figure, such as "2/5" for a value of 2 and a count of 5.
void main_window::show_signature_status_bar_progress(int filedCount, int value) {
    if (!status_bar_widgets(ui->signature_status_bar, ui->signature_status_icon, ui->signature_status_text))
        return;
    // Removes the icon of an earlier result, which would contradict the text while a run is going
    // on.
    ui->signature_status_icon->setPixmap(QPixmap());
    if (filedCount == -1) {
        ui->signature_status_text->setText(QStringLiteral("正在验证文档中.."));
    } else if (filedCount == 0) {
        ui->signature_status_text->setText(QStringLiteral("当前文档没有签名"));
        // There are no entries to look at. asynVerifyDoc shows the button again.
        ui->details->hide();
    } else {
        ui->signature_status_text->setText(
            QStringLiteral("正在验证文档中(%1/%2)...").arg(value).arg(filedCount));
    }
    ui->signature_status_bar->show();
}

void main_window::show_signature_status_bar(signature_status_type status) {
    if (!status_bar_widgets(ui->signature_status_bar, ui->signature_status_icon, ui->signature_status_text))
        return;
    QString icon;
    QString text;
    switch (status) {
        case signature_status_valid:
            icon = QStringLiteral(":/images/icon_correct.png");
            text = QStringLiteral(
                "文档中所有签名验证成功，文档内容自签名以来未被篡改，请点击右方“详细信息”查询签名的详细验证信"
                "息。");
            break;
        case signature_status_invalid:
            icon = QStringLiteral(":/images/icon_error.png");
            text = QStringLiteral("签名验证不通过，请点击右方“详细信息”查询签名的详细验证信息。");
            break;
        case signature_status_unknown:
            // Nothing is known of the content: no reassurance about it.
            icon = QStringLiteral(":/images/icon_unknow_2.png");
            text = QStringLiteral("无法完成签名验证，不能确认文档内容是否被篡改。");
            break;
        default:
            // The value is cast from the worker's plain int, so one outside the enumeration can
            // get here. The return leaves the bar and the stored state unchanged.
            QVLOG_ERROR("Bad signature status type.");
            return;
    }
    ui->signature_status_icon->setPixmap(QPixmap(icon));
    ui->signature_status_text->setText(text);
    ui->signature_status_bar->show();
    // Stored once the result is really shown. close_document and asynVerifyDoc put it back to
    // "none".
    _signature_state = status;
}

void main_window::hide_signature_status_bar() {
    if (ui->signature_status_bar == nullptr) {
        QVLOG_ERROR("Bad status bar ptr.");
        return;
    }
    ui->signature_status_bar->hide();
}

void main_window::on_tips_close_clicked() {
    hide_signature_status_bar();
}

void main_window::on_tips_details_clicked() {
    ui->verify_info_bar->show();
    ui->Vlay_verify_infoitems->show();
}

void main_window::on_tips_close_verifyinfo_clicked() {
    ui->verify_info_bar->hide();
}

void main_window::clearVerifyInfoItems() {
    QListWidget* list = ui->Vlay_verify_infoitems;
    while (list->count() > 0) delete list->takeItem(0);
    list->clear();
    // Exactly one connection, however often the list is emptied.
    disconnect(list, &QListWidget::itemPressed, this, &main_window::onListMailItemClicked);
    connect(list, &QListWidget::itemPressed, this, &main_window::onListMailItemClicked);
}

void main_window::onListMailItemClicked(QListWidgetItem* item) {
    // The row's record is reached through the widget placed in it. A row without such a widget
    // gives null and is ignored.
    auto* entry = qobject_cast<verifyItemInfoWidget*>(ui->Vlay_verify_infoitems->itemWidget(item));
    if (entry == nullptr || entry->info() == nullptr) return;
    sealFieldInfo* info = entry->info();
    // A field on no page has nowhere to go.
    if (info->page < 0) return;
    // The record counts pages from zero and to_page from one: page 2 becomes 3 here and 2 again
    // for the view. The page is brought up first, then the field on it is shown.
    to_page(info->page + 1, true);
    if (_seal_view != nullptr) _seal_view->ShowSealField(info);
}

void main_window::zoom(const double& requested) {
    QVLOG_VERBOSE("zoom: %.2f", requested);
    // An exact comparison is enough, since levels are whole numbers that a double holds exactly.
    // It also stops the second call that changing the box sets off.
    if (requested == _zoom_percent) return;
    const auto found = std::find(g_supported_zoom_levels.begin(), g_supported_zoom_levels.end(), requested);
    // A value that is not among the levels falls back to the first one, so the index always fits
    // the box.
    const int index = found == g_supported_zoom_levels.end()
                          ? 0
                          : static_cast<int>(found - g_supported_zoom_levels.begin());
    // The box and the view always show the same level.
    const double percent = g_supported_zoom_levels.at(static_cast<size_t>(index));
    QVLOG_DEBUG("ratio: %.2f", percent / 100);
    // Stored before the box is changed: its signal calls this method again, and with the old value
    // still here the level would be applied to the view twice.
    _zoom_percent = percent;
    if (_zoomer != nullptr) _zoomer->setCurrentIndex(index);  // comes back here and stops
    if (_seal_view != nullptr) _seal_view->changePagePercentEvent(percent / 100);
}

void main_window::on_zoom_changed(int index) {
    // A combo box reports -1 when it has no current entry.
    if (index < 0 || index >= static_cast<int>(g_supported_zoom_levels.size())) return;
    zoom(g_supported_zoom_levels.at(static_cast<size_t>(index)));
}

void main_window::zoom_in() {
    const int top = static_cast<int>(g_supported_zoom_levels.size()) - 1;
    // On the last level the sum is cut back to the last index, so the zoom stays where it is.
    const int index = std::min(_zoomer->currentIndex() + 1, top);
    zoom(g_supported_zoom_levels.at(static_cast<size_t>(index)));
}

void main_window::zoom_out() {
    const int index = std::max(_zoomer->currentIndex() - 1, 0);
    zoom(g_supported_zoom_levels.at(static_cast<size_t>(index)));
}

// Moves to a page counted from one, with `scroll` false when the view has moved by itself. The
// number is not limited here; previous_page and next_page keep it in range before they call.
void main_window::to_page(int page, bool scroll) {
    QVLOG_VERBOSE("to_page: %d", page);
    if (_current_page_editor == nullptr) {
        QVLOG_ERROR("Bad current page editor ptr.");
        return;
    }
    _current_page = page;
    // Setting the value from code does not emit editingFinished, so this does not come back
    // through on_page_edit_finished.
    _current_page_editor->setValue(page);
    if (_seal_view != nullptr && scroll) {
        QVLOG_VERBOSE("this->_seal_view->ChangePageEvent");
        _seal_view->changePageEvent(page - 1);
    }
}

void main_window::previous_page() {
    to_page(std::max(_current_page - 1, 1), true);
}

void main_window::next_page() {
    // On page 12 of 12 this asks for 12 again rather than 13.
    to_page(std::min(_current_page + 1, _total_pages), true);
}

void main_window::on_page_changed(int page) {
    to_page(page, true);
}

void main_window::on_page_edit_finished() {
    if (_current_page_editor == nullptr) {
        QVLOG_ERROR("Page changing is unsupported.");
        return;
    }
    const int value = _current_page_editor->value();
    // editingFinished also comes when the box merely loses the focus. Without this return,
    // clicking elsewhere would make the view jump back to the top of the current page.
    if (value == _current_page) return;
    _current_page = value;
    on_page_changed(value);
}

void main_window::set_total_pages(int total_pages) {
    _total_pages = total_pages;
    // Five pages give a current page of 1 and a range of 1 to 5; none give 0 and a range of 0 to
    // 0.
    _current_page = total_pages >= 1 ? 1 : total_pages;
    if (_total_page_label != nullptr) _total_page_label->setText(QString::asprintf("/ %d", total_pages));
    if (_current_page_editor != nullptr) {
        // The range also corrects the number shown. Closing forces it to 0, so the range of the
        // next document raises it to 1, in step with _current_page.
        _current_page_editor->setRange(total_pages >= 1 ? 1 : 0, total_pages);
        _current_page_editor->setButtonSymbols(QAbstractSpinBox::NoButtons);
        _current_page_editor->setKeyboardTracking(false);
    }
}

void main_window::on_top_tool_bar_open_doc_clicked() {
    open_document(QString());
}

void main_window::on_top_tool_bar_close_doc_clicked() {
    close_document();
    // Follows the close, when nothing shown depends on the working copy any more.
    fileCacheManager::Get()->ReleaseFileSource();
}

void main_window::on_top_tool_bar_zoom_in_clicked() {
    zoom_in();
}

void main_window::on_top_tool_bar_zoom_out_clicked() {
    zoom_out();
}

void main_window::on_top_tool_bar_page_up_clicked() {
    previous_page();
}

void main_window::on_top_tool_bar_page_down_clicked() {
    next_page();
}

void main_window::on_top_tool_bar_seal_clicked() {
    normal_seal();
}

void main_window::on_top_tool_bar_verify_clicked() {
    verify();
}

void main_window::on_top_tool_bar_settings_clicked() {
    show_settings();
}

void main_window::on_top_tool_bar_about_clicked() {
    show_about();
}

void main_window::wheelEvent(QWheelEvent* event) {
    // Scrolling with the wheel is the document view's.
}

void main_window::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        seal_finish();
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

void main_window::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts whatever is dragged in; whether it holds a usable file is decided in dropEvent and
    // open_document.
    event->acceptProposedAction();
}

void main_window::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime == nullptr || !mime->hasUrls()) return;
    const QList<QUrl> urls = mime->urls();
    // Of several files dropped together, the first is the one opened.
    if (urls.isEmpty() || urls.first().isEmpty()) return;
    event->acceptProposedAction();
    // Opened on the next turn of the event loop: a message box shown inside
    // the drop would keep the drag's source waiting until it is closed.
    const QString path = urls.first().toLocalFile();
    // Set before the call is queued, so a press on the seal button in between gets the message to
    // wait.
    set_document_pending(true);
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            open_document(path);
            // Cleared whether or not the document could be opened; otherwise the seal button would
            // go on asking the user to wait.
            set_document_pending(false);
        },
        Qt::QueuedConnection);
}

void main_window::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends this event each time the window is shown, but the command line's document is opened
    // once.
    if (_shown_once) return;
    _shown_once = true;
    // Opened once the window is up, so that a message about the document
    // has a visible parent. The command line's output file is that
    // document's: the open (which forgets any output file) is followed by
    // its registration, so the first seal asks for no file.
    if (_input_document_path.isEmpty()) return;
    // Put aside because open_document clears _output_document_path.
    _command_line_output_path = _output_document_path;
    set_document_pending(true);
    QMetaObject::invokeMethod(
        this,
        [this] {
            open_document(_input_document_path);
            set_document_pending(false);
            // A document that failed to open gets no output file. For one that did open, this has
            // to follow open_document, which makes the cache manager forget any file registered
            // earlier.
            if (_document_opened && !_command_line_output_path.isEmpty()) {
                _output_document_path = _command_line_output_path;
                fileCacheManager::Get()->InitOutputFileSource(_output_document_path.toUtf8().toStdString());
            }
            _command_line_output_path.clear();
        },
        Qt::QueuedConnection);
}
