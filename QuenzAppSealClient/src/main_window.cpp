#include "main_window.h"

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
#include <QSpinBox>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "CPackageinfo.h"
#include "SealDocument.h"
#include "about_window.h"
#include "docSignAndVerify.h"
#include "fileCacheManager.h"
#include "qsealdocview.h"
#include "qvlog.h"
#include "ui_main_window.h"

namespace {

const char* const kProductName = "岚启电子签章客户端";

QString resource_text(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    return QString::fromUtf8(file.readAll());
}

// A tool bar action: the desktop theme's icon `themeName` when the theme has
// one, else the picture `iconFile`; `text` in UTF-8; no tips.
template <typename Owner>
QAction* _append_tool_bar_action(QToolBar* bar, const char* themeName, const char* iconFile, const char* text,
                                 void (Owner::*slot)(), Owner* owner) {
    const QString theme = QString::fromUtf8(themeName);
    const QIcon icon =
        QIcon::hasThemeIcon(theme) ? QIcon::fromTheme(theme) : QIcon(QString::fromUtf8(iconFile));
    auto* action = new QAction(icon, QString::fromUtf8(text), bar);
    action->setToolTip(QString());
    action->setStatusTip(QString());
    QObject::connect(action, &QAction::triggered, owner, [owner, slot] { (owner->*slot)(); });
    bar->addAction(action);
    return action;
}

}  // namespace

main_window::main_window(QWidget* parent) : QMainWindow(parent), ui(new Ui_main_window) {
    ui->setupUi(this);
    setMouseTracking(true);
    setWindowIcon(QIcon(QStringLiteral(":/images/Quenz_PDFReader.ico")));
    setStyleSheet(resource_text(QStringLiteral(":/qss/main_window.qss")));

    QToolBar* bar = ui->top_tool_bar;
    _append_tool_bar_action(bar, "open", ":/images/btn_new.png", "&打开",
                            &main_window::on_top_tool_bar_open_doc_clicked, this);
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
    set_total_pages(0);
    addToolBarLine();
    _document_actions << _append_tool_bar_action(bar, "seal", ":/images/but_signature.png", "&签章",
                                                 &main_window::on_top_tool_bar_seal_clicked, this);
    _document_actions << _append_tool_bar_action(bar, "verify", ":/images/but_accept.png", "&验证",
                                                 &main_window::on_top_tool_bar_verify_clicked, this);
    addToolBarLine();
    _append_tool_bar_action(bar, "settings", ":/images/but_setup.png", "&设置",
                            &main_window::on_top_tool_bar_settings_clicked, this);
    _append_tool_bar_action(bar, "about", ":/images/but_help.png", "&关于",
                            &main_window::on_top_tool_bar_about_clicked, this);

    setAcceptDrops(true);
    SetVersionTitle();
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
    bar->show();

    update_top_tool_bar();
    ui->Vlay_verify_infoitems->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    connect(_current_page_editor, &QSpinBox::editingFinished, this, &main_window::on_page_edit_finished);
    // After the initial selection, so that it triggers nothing.
    connect(_zoomer, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &main_window::on_zoom_changed);
    // The signature status bar's buttons, the list panel and the
    // verification thread are connected with the verification.

    ui->verify_info_bar->hide();
}

main_window::~main_window() {
    close_document();
    fileCacheManager::Get()->ReleaseFileSource();
    delete ui;
}

void main_window::warn(const QString& text) {
    QMessageBox::warning(this, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void main_window::set_input_document_path(const QString& path) {
    if (!path.isEmpty()) _input_document_path = path;
}

void main_window::set_output_document_path(const QString& path) {
    if (!path.isEmpty()) _output_document_path = path;
}

void main_window::open_document(const QString& given) {
    QVLOG_VERBOSE("open_document: %s", given.toUtf8().constData());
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
    const QFileInfo info(path);
    if (!info.exists()) {
        warn(QStringLiteral("文件 `") + path + QStringLiteral("` 不存在"));
        return;
    }
    if (!info.isFile()) {
        warn(QStringLiteral("`") + path + QStringLiteral("` 不是有效的文档文件"));
        return;
    }
    if (info.suffix().toLower() != QLatin1String("pdf")) {
        QVLOG_ERROR("Unsupported document type.");
        warn(QStringLiteral("暂不支持该文档类型"));
        return;
    }
    if (!fileCacheManager::Get()->InitInputFileSource(path.toUtf8().toStdString())) {
        QVLOG_ERROR("InitInputFileSource Fail");
        warn(QStringLiteral("初始化缓存文件失败"));
        return;
    }
    _document_title_path = path;
    base_open_document();
    _input_document_path = path;
    _output_document_path.clear();
    // The copies of a document that could not be shown serve nothing.
    if (!_document_opened) fileCacheManager::Get()->ReleaseFileSource();
}

void main_window::base_open_document() {
    close_document();

    QUENZ_APP_DOCRENDER_DOC_st* handle = QuenzAppDocRenderNewDoc(QUENZ_APP_DOCRENDER_DOC_PDF);
    if (handle == nullptr) {
        QVLOG_ERROR("QuenzAppDocRenderNewDoc fail, rv: %d.", QuenzAppDocRenderGetLastError());
        warn(QStringLiteral("加载文档失败"));
        return;
    }
    std::shared_ptr<QUENZ_APP_DOCRENDER_DOC_st> document(handle, QuenzAppDocRenderFreeDoc);

    std::string working_copy = fileCacheManager::Get()->getCurrentOperatorFile();
    docSignAndVerify::Get()->setInputPath(working_copy);
    QByteArray bytes;
    QFile file(QString::fromStdString(working_copy));
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();

    const int rv = QuenzAppDocRenderLoadDoc(handle, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                            static_cast<unsigned long>(bytes.size()), nullptr);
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
    connect(_seal_view, &QSealDocView::pageChanged, this,
            [this](int pageIndex) { to_page(pageIndex + 1, false); });
    // A click while a seal is placed (pageLButtonClick) is connected with
    // the sealing; a right click does nothing.

    _seal_view->init(seal_document);
    if (_zoomer != nullptr)
        _seal_view->changePagePercentEvent(g_supported_zoom_levels.at(_zoomer->currentIndex()) / 100.0);

    set_total_pages(page_count);
    _document = document;

    setWindowTitle(QFileInfo(_document_title_path).fileName() + QStringLiteral(" - ") +
                   QString::fromUtf8(kProductName));
    _document_opened = true;
    update_top_tool_bar();
    asynVerifyDoc();
}

void main_window::close_document() {
    if (_seal_view != nullptr) {
        ui->Layout_mainview->removeWidget(_seal_view);
        // Later: this may run inside one of the view's own signals.
        _seal_view->hide();
        _seal_view->deleteLater();
        _seal_view = nullptr;
    }
    _input_document_path.clear();
    _document.reset();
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
    for (QObject* item : _document_actions) {
        if (auto* action = qobject_cast<QAction*>(item))
            action->setEnabled(_document_opened);
        else if (auto* widget = qobject_cast<QWidget*>(item))
            widget->setEnabled(_document_opened);
    }
}

void main_window::addToolBarLine() {
    auto* line = new QWidget(ui->top_tool_bar);
    line->setFixedSize(1, 34);
    line->setStyleSheet(QStringLiteral(".QWidget{width:2; height:64;background-color:#FFFFFF; }"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    ui->top_tool_bar->addWidget(line);
}

void main_window::asynVerifyDoc() {
    // The background verification of the open document starts here; it
    // comes with the verification thread and the signature list.
}

void main_window::show_settings() {
    // The settings dialog (logging of the suite's modules) opens here.
}

void main_window::show_about() {
    about_window dialog(this);
    dialog.exec();
}

void main_window::normal_seal() {
    // The seal chooser and the seal under the pointer start here.
}

void main_window::seal_finish() {
    _sealing = false;
}

void main_window::verify() {
    // A new verification of the open document starts here.
}

void main_window::hide_signature_status_bar() {
    ui->signature_status_bar->hide();
}

void main_window::zoom(const double& requested) {
    QVLOG_VERBOSE("zoom: %.2f", requested);
    if (requested == _zoom_percent) return;
    const auto found = std::find(g_supported_zoom_levels.begin(), g_supported_zoom_levels.end(), requested);
    const int index = found == g_supported_zoom_levels.end()
                          ? 0
                          : static_cast<int>(found - g_supported_zoom_levels.begin());
    // The box and the view always show the same level.
    const double percent = g_supported_zoom_levels.at(static_cast<size_t>(index));
    QVLOG_DEBUG("ratio: %.2f", percent / 100);
    _zoom_percent = percent;
    if (_zoomer != nullptr) _zoomer->setCurrentIndex(index);  // comes back here and stops
    if (_seal_view != nullptr) _seal_view->changePagePercentEvent(percent / 100);
}

void main_window::on_zoom_changed(int index) {
    if (index < 0 || index >= static_cast<int>(g_supported_zoom_levels.size())) return;
    zoom(g_supported_zoom_levels.at(static_cast<size_t>(index)));
}

void main_window::zoom_in() {
    const int top = static_cast<int>(g_supported_zoom_levels.size()) - 1;
    const int index = std::min(_zoomer->currentIndex() + 1, top);
    zoom(g_supported_zoom_levels.at(static_cast<size_t>(index)));
}

void main_window::zoom_out() {
    const int index = std::max(_zoomer->currentIndex() - 1, 0);
    zoom(g_supported_zoom_levels.at(static_cast<size_t>(index)));
}

void main_window::to_page(int page, bool scroll) {
    QVLOG_VERBOSE("to_page: %d", page);
    if (_current_page_editor == nullptr) {
        QVLOG_ERROR("Bad current page editor ptr.");
        return;
    }
    _current_page = page;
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
    if (value == _current_page) return;
    _current_page = value;
    on_page_changed(value);
}

void main_window::set_total_pages(int total_pages) {
    _total_pages = total_pages;
    _current_page = total_pages >= 1 ? 1 : total_pages;
    if (_total_page_label != nullptr) _total_page_label->setText(QString::asprintf("/ %d", total_pages));
    if (_current_page_editor != nullptr) {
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
    event->acceptProposedAction();
}

void main_window::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime == nullptr || !mime->hasUrls()) return;
    const QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() || urls.first().isEmpty()) return;
    event->acceptProposedAction();
    // Opened on the next turn of the event loop: a message box shown inside
    // the drop would keep the drag's source waiting until it is closed.
    const QString path = urls.first().toLocalFile();
    QMetaObject::invokeMethod(
        this, [this, path] { open_document(path); }, Qt::QueuedConnection);
}

void main_window::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (_shown_once) return;
    _shown_once = true;
    // Opened once the window is up, so that a message about the document
    // has a visible parent.
    if (!_input_document_path.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { open_document(_input_document_path); }, Qt::QueuedConnection);
}
