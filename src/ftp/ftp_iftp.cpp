/*
 * Runs the window that lists a server folder, downloads files from it into a local folder and
 * hands a copied file's path to the import. Actions that may use the network enter through
 * command(), which drops them while m_busy is set, reports errors and afterwards carries out a
 * close that had to wait. Handlers go through checkConnect() first, then through refreshBox() for
 * a listing or download() for a file. The last listing is kept in m_names and m_sizes, parallel
 * lists that must change together. The target folder comes from localFolder(), which builds on the
 * working folder saved at showing, not on the current one.
 */
#include "ftp/ftp_iftp.h"

#include "ftp/connection.h"
#include "ftp/ftp_cfinicate.h"
#include "ftp/ftp_ftp.h"
#include "ftp/transfer.h"
#include "platform/error.h"
#include "platform/ftp/ftpclient.h"
#include "platform/ftp/ftplibrary.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/standardicons.h"
#include "settings/options.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zrn::ftp {

using ftpclient::Client;
using ftpclient::FtpError;

namespace {

// The drag source writes this type and the drop target tests for it, so drags from other programs
// are refused by the local list.
const QString EntriesMime = QStringLiteral("application/x-zornik-ftp-entries");
// The host name is joined straight to this text, hence the blank at its end.
const QString NoConnectionText = QStringLiteral("Нет соединения c Host`ом ");
const QString NotSetUpText = QStringLiteral(
    "FTP не настроен : укажите пользователя (User) в настройках FTP, кнопка «Сменить дир.»");
const QString NotSetUpCaption = QStringLiteral("Настройте FTP ");
// The log keeps its last lines only: a listing of a big folder would
// otherwise fill it without end.
constexpr int MaxLogLines = 2000;

// When the running program started: temporary files older than this are
// leftovers of a download that another run never finished.
const QDateTime ProgramStart = QDateTime::currentDateTimeUtc();

// Sets the object name and returns the same pointer in its concrete type, so a control can be
// made, named and assigned in one expression.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The remote list: the names of the last listing; a drag carries the entry's
// name to the local list.
class RemoteFileList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    // A drag needs the button held: a press whose release went to a box
    // opened meanwhile (the copy question of a double click) starts none.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The base class starts a drag from the dragging state on a mouse move, so the state is
        // reset before the base class sees this one.
        if (!(event->buttons() & Qt::LeftButton) && state() == DraggingState) {
            setState(NoState);
            return;
        }
        QListWidget::mouseMoveEvent(event);
    }
    QStringList mimeTypes() const override { return { EntriesMime }; }
    // The list allows a selection of several entries, but only the first item's name travels. A
    // null result tells the view that there is nothing to drag; otherwise the caller takes over
    // the data object.
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        if (items.isEmpty())
            return nullptr;
        auto *data = new QMimeData;
        data->setData(EntriesMime, items.first()->text().toUtf8());
        return data;
    }
};

// The local list: the entries of a local folder; a remote entry dropped on it
// is copied into the folder.
class LocalFileList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    // Runs from the event loop after the drop has been handled, with the remote entry's name; it
    // may be left empty.
    std::function<void(const QString &)> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { accept(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { accept(event); }
    void dropEvent(QDropEvent *event) override
    {
        if (!event->mimeData()->hasFormat(EntriesMime)) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // The name is copied out here because the event and its data are gone by the time the
        // timer fires. With the list as the timer's context, the call is dropped if the list is
        // destroyed first.
        const QString name = QString::fromUtf8(event->mimeData()->data(EntriesMime));
        // The copy asks and downloads, which runs the event loop; the drag
        // ends first.
        QTimer::singleShot(0, this, [this, name] {
            if (dropped)
                dropped(name);
        });
    }

private:
    static void accept(QDragMoveEvent *event)
    {
        if (event->mimeData()->hasFormat(EntriesMime))
            event->acceptProposedAction();
        else
            event->ignore();
    }
};

// The folder chooser: a single click (or Enter) chooses a folder. The
// second click of a double click is the first one's, not a choice in the
// list that the first click made.
class FolderList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    // Receives the item that was clicked or confirmed with Enter. The receiver may rebuild the
    // list, so this class does not touch the item after the call.
    std::function<void(QListWidgetItem *)> chosen;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Remembers which item the left button went down on. Another button or a press on the
        // blank area stores null, so the release that follows chooses nothing.
        m_pressed = event->button() == Qt::LeftButton ? itemAt(event->position().toPoint())
                                                      : nullptr;
        QListWidget::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // A double click arrives as press, release, double click, release. The first release has
        // already chosen, so the flag makes the last one count for nothing, even if the list has
        // since been refilled.
        m_pressed = nullptr;
        m_doubleClick = true;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Both fields are copied and reset before anything else runs: the callback may clear the
        // list, and a kept pointer would then refer to a deleted item.
        QListWidgetItem *pressed = m_pressed;
        const bool second = m_doubleClick;
        m_pressed = nullptr;
        m_doubleClick = false;
        QListWidget::mouseReleaseEvent(event);
        // A choice needs press and release on the same item; dragging off it before letting go
        // cancels the choice.
        if (second || event->button() != Qt::LeftButton || !pressed
            || itemAt(event->position().toPoint()) != pressed)
            return;
        if (chosen)
            chosen(pressed);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The event stays accepted here, so Enter does not travel on to the dialog. With no
        // current item it takes the base class's path.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
            if (chosen)
                chosen(currentItem());
            return;
        }
        QListWidget::keyPressEvent(event);
    }

private:
    // Meaningful only between a press and its release; null at other times.
    QListWidgetItem *m_pressed = nullptr;
    bool m_doubleClick = false;
};

} // namespace

// Both window pointers may be null: without a copy window progress is shown in this window, and
// without a settings window the settings button does nothing.
TFFtpWindow::TFFtpWindow(settings::OptionsRecord &options, Client &client, TFCFIndicate *copyWindow,
    TFFtpOption *settingsWindow, QWidget *parent)
    : QDialog(parent)
    , m_options(options)
    , m_client(client)
    , m_copyWindow(copyWindow)
    , m_settingsWindow(settingsWindow)
{
    setObjectName(QStringLiteral("FFtpWindow"));
    setWindowTitle(QStringLiteral("Импорт по FTP"));
    setSizeGripEnabled(true);
    buildControls();
    // Wide enough for the whole tool bar and the folder chooser, never
    // beyond the screen.
    QSize size(760, 520);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
    // Must follow buildControls(), since it fills the folder list and its label.
    pointFolderList(QDir::currentPath());

    connect(&m_client, &Client::packetReceived, this, &TFFtpWindow::NMFTP1PacketRecvd);
    connect(
        &m_client, &Client::success, this, [this](ftpclient::Command c) { NMFTP1Success(int(c)); });
    connect(&m_client, &Client::listItem, this, &TFFtpWindow::NMFTP1ListItem);
    if (m_copyWindow)
        connect(m_copyWindow, &TFCFIndicate::cancelRequested, this, &TFFtpWindow::cancelTransfer);
}

TFFtpWindow::~TFFtpWindow() = default;

void TFFtpWindow::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Lets the window be smaller than its controls ask for, so that the size cut to the screen in
    // the constructor holds.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    ToolBar1 = named(new QToolBar(this), "ToolBar1");
    // Makes a tool button, adds it to the bar and returns it. The handler is a member pointer,
    // which lets the close button be told apart and connected directly, while the others go
    // through command() and do nothing during a transfer.
    auto button = [this](const char *name, const QString &text, QStyle::StandardPixmap icon,
                      void (TFFtpWindow::*handler)()) {
        auto *b = named(new QToolButton(ToolBar1), name);
        b->setText(text);
        b->setIcon(ui::standardIcon(this, icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        // Closing is never refused: it stops what runs.
        if (handler == &TFFtpWindow::SpeedButton5Click)
            connect(b, &QToolButton::clicked, this, &TFFtpWindow::SpeedButton5Click);
        else
            connect(b, &QToolButton::clicked, this, [this, handler] { command(handler); });
        ToolBar1->addWidget(b);
        return b;
    };
    SpeedButton1 = button("SpeedButton1", QStringLiteral("Сменить дир."),
        QStyle::SP_FileDialogDetailedView, &TFFtpWindow::SpeedButton1Click);
    SpeedButton2 = button("SpeedButton2", QStringLiteral("Просмотреть Дир."),
        QStyle::SP_BrowserReload, &TFFtpWindow::SpeedButton2Click);
    SBFtpDownload = button("SBFtpDownload", QStringLiteral("Скачать файл."), QStyle::SP_ArrowDown,
        &TFFtpWindow::SBFtpDownloadClick);
    SpeedButton5 = button("SpeedButton5", QStringLiteral("Выход"), QStyle::SP_DialogCloseButton,
        &TFFtpWindow::SpeedButton5Click);
    layout->addWidget(ToolBar1);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(4, 0, 4, 0);
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    Label3 = named(new QLabel(left), "Label3");
    Label3->setTextFormat(Qt::PlainText);
    leftLayout->addWidget(Label3);

    auto *remoteName = new QHBoxLayout;
    Label1 = named(new QLabel(QStringLiteral("Имя файла"), left), "Label1");
    EditFNFtp = named(new QLineEdit(QStringLiteral("*.*"), left), "EditFNFtp");
    Label1->setBuddy(EditFNFtp);
    remoteName->addWidget(Label1);
    remoteName->addWidget(EditFNFtp);
    leftLayout->addLayout(remoteName);

    auto *remoteRow = new QHBoxLayout;
    FileListBox1 = named(new RemoteFileList(left), "FileListBox1");
    FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileListBox1->setCursor(Qt::PointingHandCursor);
    FileListBox1->setDragEnabled(true);
    FileListBox1->setDragDropMode(QAbstractItemView::DragOnly);
    FileListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    FileListBox1->setAccessibleName(QStringLiteral("Файлы на сервере"));
    // A big folder's listing lays out at once.
    FileListBox1->setUniformItemSizes(true);
    remoteRow->addWidget(FileListBox1);
    ProgressBar1 = named(new QProgressBar(left), "ProgressBar1");
    ProgressBar1->setOrientation(Qt::Vertical);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    remoteRow->addWidget(ProgressBar1);
    leftLayout->addLayout(remoteRow, 2);

    auto *localName = new QHBoxLayout;
    Label2 = named(new QLabel(QStringLiteral("Куда"), left), "Label2");
    EditFNLocal = named(new QLineEdit(QStringLiteral("*.*"), left), "EditFNLocal");
    Label2->setBuddy(EditFNLocal);
    localName->addWidget(Label2);
    localName->addWidget(EditFNLocal);
    leftLayout->addLayout(localName);

    // The local variable keeps the concrete type, which is needed to set the dropped callback
    // further down.
    auto *localList = named(new LocalFileList(left), "FileListBox2");
    FileListBox2 = localList;
    FileListBox2->setAcceptDrops(true);
    FileListBox2->setDragDropMode(QAbstractItemView::DropOnly);
    FileListBox2->setAccessibleName(QStringLiteral("Локальные файлы"));
    leftLayout->addWidget(FileListBox2, 2);

    Memo1 = named(new QPlainTextEdit(left), "Memo1");
    Memo1->setFont(QFont(QStringLiteral("Times New Roman")));
    Memo1->setPlainText(QStringLiteral("Строка 1\nСтрока 2\n\n"));
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(MaxLogLines);
    leftLayout->addWidget(Memo1, 1);
    body->addWidget(left, 3);

    auto *right = new QWidget(this);
    // The size hint of this side is left out of account, so long folder names do not push the left
    // side narrower; the stretch factors 3 and 2 share out the width.
    right->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *folderList = named(new FolderList(right), "DirectoryListBox1");
    DirectoryListBox1 = folderList;
    DirectoryListBox1->setAccessibleName(QStringLiteral("Локальные папки"));
    rightLayout->addWidget(DirectoryListBox1, 1);
    Label4 = named(new QLabel(right), "Label4");
    Label4->setTextFormat(Qt::PlainText);
    rightLayout->addWidget(Label4);
    StringGrid1 = named(new QTableWidget(5, 5, right), "StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setDefaultSectionSize(50);
    StringGrid1->verticalHeader()->setDefaultSectionSize(15);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rightLayout->addWidget(StringGrid1, 1);
    Edit1 = named(new QLineEdit(right), "Edit1");
    rightLayout->addWidget(Edit1);
    body->addWidget(right, 2);
    layout->addLayout(body, 1);

    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);

    // No action was ever bound to the window's menu item.
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    PopupMenu1->addAction(QStringLiteral("Настройки FTP"));
    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    N1 = PopupMenu2->addAction(QStringLiteral("маска"));
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, this, [this] { command(&TFFtpWindow::N1Click); });
    connect(FileListBox1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { PopupMenu2->popup(FileListBox1->mapToGlobal(at)); });

    // This signal also fires when the program sets the text, not only on typing. Each change of
    // the remote name therefore overwrites the local name, and the click and drop handlers below
    // work with that.
    connect(EditFNFtp, &QLineEdit::textChanged, this, [this] { EditFNFtpChange(); });
    connect(EditFNFtp, &QLineEdit::returnPressed, this,
        [this] { command(&TFFtpWindow::EditFNFtpKeyEnter); });
    connect(FileListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        EditFNFtp->setText(item->text());
        command(&TFFtpWindow::FileListBox1Click);
    });
    connect(FileListBox1, &QListWidget::itemDoubleClicked, this,
        [this] { command(&TFFtpWindow::FileListBox1DblClick); });
    // The user data is true for folders, so clicking a line such as "[data]" leaves the local name
    // as it is.
    connect(FileListBox2, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (!item->data(Qt::UserRole).toBool())
            EditFNLocal->setText(item->text());
    });
    localList->dropped
        = [this](const QString &name) { command([this, name] { FileListBox2DragDrop(name); }); };
    folderList->chosen = [this](QListWidgetItem *item) {
        DirectoryListBox1->setCurrentItem(item);
        command(&TFFtpWindow::DirectoryListBox1DblClick);
    };
}

// ---------------------------------------------------------------- showing

void TFFtpWindow::showModal()
{
    // A second call while the window is up changes nothing. The window is shown with open(), which
    // returns at once, so the caller must not expect the work to be finished when this returns.
    if (isVisible())
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    open();
}

void TFFtpWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. It must neither overwrite the saved folder nor connect again.
    if (event->spontaneous())
        return;
    m_savedFolder = QDir::currentPath();
    m_closeRequested = false;
    // The window is on screen while the connection is made.
    QTimer::singleShot(0, this, [this] {
        // The window may have been closed before the timer fired; then no connection is started.
        if (isVisible())
            command(&TFFtpWindow::FormShow);
    });
}

void TFFtpWindow::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Minimising is a spontaneous hide and leaves the working folder alone; only a real hide puts
    // it back.
    if (!event->spontaneous())
        restoreWorkingFolder();
}

// Closing by button, Esc or title bar ends here, since QDialog turns them into reject(). While
// busy the dialog stays visible and only notes the wish; finishPendingClose() acts on it once the
// command on the stack has unwound.
void TFFtpWindow::done(int result)
{
    // Closing while the client works stops the transfer; the window goes
    // once the client has returned.
    if (m_busy) {
        m_closeRequested = true;
        cancelTransfer();
        return;
    }
    QDialog::done(result);
}

void TFFtpWindow::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->popup(event->globalPos());
}

void TFFtpWindow::restoreWorkingFolder()
{
    // The working folder belongs to the whole process. Before the first showing nothing has been
    // saved, and nothing is changed.
    if (!m_savedFolder.isEmpty())
        QDir::setCurrent(m_savedFolder);
}

void TFFtpWindow::command(void (TFFtpWindow::*handler)())
{
    command([this, handler] { (this->*handler)(); });
}

// The single gate for work that may wait on the server. A call made while busy is dropped, not
// queued. A cancelled transfer ends with a status text, and other exceptions pass on to
// ui::guard().
void TFFtpWindow::command(const std::function<void()> &body)
{
    if (m_busy)
        return;
    ui::guard(this, [&] {
        try {
            body();
        } catch (const FtpError &e) {
            // Asked for by the user: no error to show.
            if (e.kind() != FtpError::Kind::Cancelled)
                throw;
            StatusBar1->showMessage(QStringLiteral("Отменено"));
        }
    });
    // Runs after the body and its error handling, when m_busy has been cleared and no handler is
    // still using the window.
    finishPendingClose();
}

// The flag is not a counter, so busy sections must not be nested: the inner one's end would unlock
// the controls while the outer one still runs. Each setBusy(true) needs its setBusy(false) on the
// error path too.
void TFFtpWindow::setBusy(bool busy)
{
    m_busy = busy;
    // "Выход" stays: closing stops what runs.
    for (QWidget *w : { static_cast<QWidget *>(SpeedButton1), static_cast<QWidget *>(SpeedButton2),
             static_cast<QWidget *>(SBFtpDownload), static_cast<QWidget *>(FileListBox1),
             static_cast<QWidget *>(FileListBox2), static_cast<QWidget *>(DirectoryListBox1),
             static_cast<QWidget *>(EditFNFtp), static_cast<QWidget *>(EditFNLocal) })
        w->setEnabled(!busy);
    if (busy)
        m_cancelled = false;
}

void TFFtpWindow::cancelTransfer()
{
    // Without running work the idle session is kept; a cancel then has nothing to stop.
    if (!m_busy)
        return;
    m_cancelled = true;
    m_client.abort();
    // The session is given up together with the transfer, so the next command finds no connection
    // and checkConnect() logs in again.
    m_client.disconnectFromServer();
}

void TFFtpWindow::finishPendingClose()
{
    // The request comes either from done() during a transfer or from checkConnect() after a failed
    // connection. QDialog::done() is called directly, as there is nothing left to stop.
    if (m_closeRequested && !m_busy) {
        m_closeRequested = false;
        QDialog::done(QDialog::Rejected);
    }
}

void TFFtpWindow::FormShow()
{
    // Leftovers are removed before connecting, so the folder is tidied even when the server cannot
    // be reached.
    const QString folder = localFolder();
    for (const QString &name : removeLeftoverDownloads(folder, ProgramStart))
        log(QStringLiteral("Удалён остаток прерванной загрузки: ") + name);
    if (checkConnect()) {
        refreshBox();
        return;
    }
    // refreshBox() would have filled the local list; without a connection it is filled here so
    // that the local side still works.
    pointLocalList(folder);
    readLocalList();
}

// Although const, this may create a folder on disk: one that isOwnDownloadFolder() accepts is made
// if absent. Other folders are returned as they are, whether they exist or not.
QString TFFtpWindow::localFolder() const
{
    const QString work = m_savedFolder.isEmpty() ? QDir::currentPath() : m_savedFolder;
    const QString folder = downloadFolder(m_options.EditLocalDir, work);
    if (isOwnDownloadFolder(folder, work))
        QDir().mkpath(folder);
    return folder;
}

// Gives -1 for a name that is not in the last listing and for an entry listed without a size,
// whose stored text is empty. A stored "1024" gives 1024. With duplicate names the first one
// counts.
qint64 TFFtpWindow::listedSize(const QString &name) const
{
    const qsizetype at = m_names.indexOf(name);
    if (at < 0)
        return -1;
    bool ok = false;
    const qint64 size = m_sizes.at(at).toLongLong(&ok);
    return ok ? size : -1;
}

void TFFtpWindow::clearListing()
{
    FileListBox1->clear();
    StringGrid1->clearContents();
    // One row remains because row 0 is never filled by showListing(); entries start at row 1.
    StringGrid1->setRowCount(1);
    Label3->clear();
    m_names.clear();
    m_sizes.clear();
}

// ---------------------------------------------------------------- connection

bool TFFtpWindow::checkConnect()
{
    // False means that no session is open and the user has already been told or has dismissed the
    // password question. A cancelled connection throws instead, and command() turns that into a
    // status text.
    if (m_options.EditUser.isEmpty()) {
        // Without a user there is nothing to log in with: say what to set.
        StatusBar1->showMessage(NotSetUpText);
        ui::dialogs().message(this, NotSetUpCaption, NotSetUpText, ui::Dialogs::Icon::Question);
        return false;
    }
    // The client gets the settings on every call, before the test for an open session, so edits
    // made in the settings window reach it without reopening this window.
    ftpclient::Settings settings = connectionSettings(m_options, m_client.settings());
    m_client.setSettings(settings);
    if (m_client.connected())
        return true;
    // An open session has returned above, so the password is asked for only when a new log-in is
    // due. A dismissed question ends the attempt without a further message.
    if (m_options.CheckBox4) {
        const std::optional<QString> password = askPassword(this, m_options);
        if (!password)
            return false;
        settings.password = *password;
        m_client.setSettings(settings);
    }

    setBusy(true);
    try {
        m_client.connectToServer();
    } catch (const FtpError &e) {
        // Must come before any way out of this block: with the flag left set, command() would drop
        // every later action and a close would wait for ever.
        setBusy(false);
        if (e.kind() == FtpError::Kind::Cancelled)
            throw;
        // A listing left from the last session would pass for this server's.
        clearListing();
        // The reason follows on a line of its own: a refused log-in and a
        // host that does not answer call for different mends.
        ui::dialogs().message(this, ui::AppTitle,
            NoConnectionText + m_options.EditHost + QLatin1Char('\n') + e.text(),
            ui::Dialogs::Icon::None);
        // The window is not closed here, because callers still use it after the false return.
        // command() closes it once the handler is done, so a failed connection ends the whole
        // session of the window.
        m_closeRequested = true;
        return false;
    }
    setBusy(false);
    Label3->setText(m_client.remoteAddress());
    return true;
}

bool TFFtpWindow::refreshBox()
{
    FileListBox1->clear();
    FileListBox2->clear();
    m_names.clear();
    m_sizes.clear();
    pointLocalList(localFolder());
    // Runs on every way out, so the local list is filled even when the listing throws.
    auto local = qScopeGuard([this] { readLocalList(); });

    ftpclient::Listing listing;
    {
        // The inner block ends the busy state as soon as the client returns or throws, before the
        // results and a possible warning box are shown.
        setBusy(true);
        auto idle = qScopeGuard([this] { setBusy(false); });
        // An empty folder setting sends no change, so the listing is of the folder the session is
        // already in.
        if (!m_options.EditDir.isEmpty())
            m_client.changeDir(m_options.EditDir);
        // A listing that fails says so: an empty list would pass for an
        // empty folder.
        listing = m_client.list();
    }
    showListing(listing);
    // The entries that did arrive are shown first; the warning tells that the list is not
    // complete.
    if (listing.truncated) {
        StatusBar1->showMessage(listing.warning);
        ui::dialogs().message(this, ui::AppTitle, listing.warning, ui::Dialogs::Icon::Warning);
    }
    return true;
}

// ---------------------------------------------------------------- buttons

void TFFtpWindow::SpeedButton1Click()
{
    if (m_settingsWindow)
        m_settingsWindow->showModal();
}

void TFFtpWindow::SpeedButton2Click()
{
    if (checkConnect())
        refreshBox();
}

void TFFtpWindow::SpeedButton5Click()
{
    close();
}

void TFFtpWindow::SBFtpDownloadClick()
{
    if (!checkConnect())
        return;
    // The remote name comes from one box and the local name from the other, so a file can be saved
    // under a different name. An unusable local name throws here, before any transfer begins.
    const QString local = localPath(localFolder(), bareLocalNameOf(EditFNLocal->text()));
    if (!mayReplace(local))
        return;
    StatusBar1->showMessage(QStringLiteral("Downloading ... "));
    ProgressBar1->setValue(0);
    // A failed download says so where "Downloading ... " stood; the local
    // list shows what is there now, whatever the outcome.
    auto failed = qScopeGuard([this] {
        StatusBar1->showMessage(QStringLiteral("Файл не скачан"));
        ProgressBar1->setValue(0);
    });
    auto reread = qScopeGuard([this] { readLocalList(); });
    m_client.setTransferType(m_options.RadioGroupModeTrans == settings::TransferBinary
            ? ftpclient::TransferType::Binary
            : ftpclient::TransferType::Ascii);
    const Outcome outcome = download(remotePath(m_options.EditDir, EditFNFtp->text()), local,
        listedSize(EditFNFtp->text()));
    // Reaching this line means that download() did not throw. A cancel is an outcome and not a
    // failure, so it gets its own text below.
    failed.dismiss();
    if (outcome != Outcome::Done) {
        StatusBar1->showMessage(QStringLiteral("Скачивание отменено"));
        ProgressBar1->setValue(0);
        return;
    }
    StatusBar1->showMessage(QStringLiteral("Ok ... "));
    ProgressBar1->setValue(0);
}

QString TFFtpWindow::bareLocalNameOf(const QString &name) const
{
    const QString bare = bareLocalName(name);
    // An empty result marks a name that cannot be used; stopping here keeps an empty file name
    // from being joined to the folder.
    if (bare.isEmpty())
        throw Error(QStringLiteral("Не годится как имя файла в локальной папке: ") + name);
    return bare;
}

bool TFFtpWindow::mayReplace(const QString &local)
{
    // A free name needs no question. Otherwise only a clear Yes allows the download, and closing
    // the box counts as No.
    if (!QFileInfo::exists(local))
        return true;
    return ui::dialogs().question(this, QStringLiteral("Подтвердите замену"),
               QStringLiteral("Файл ") + QDir::toNativeSeparators(local)
                   + QStringLiteral(" уже есть. Заменить его?"))
        == ui::Dialogs::Answer::Yes;
}

// Turns a cancel, which the client reports as an exception, into an outcome; other failures pass
// through to the caller. The guard clears the busy state in each case. It gives only Done or
// Cancelled, while the other outcomes come from copy().
TFFtpWindow::Outcome TFFtpWindow::download(
    const QString &remote, const QString &local, qint64 size)
{
    setBusy(true);
    auto idle = qScopeGuard([this] { setBusy(false); });
    try {
        m_client.download(remote, local, size);
    } catch (const FtpError &e) {
        if (e.kind() == FtpError::Kind::Cancelled)
            return Outcome::Cancelled;
        throw;
    }
    // A cancel that came as the last block arrived: the file is whole.
    return Outcome::Done;
}

// ---------------------------------------------------------------- copy

bool TFFtpWindow::ConfirmChange(
    const QString &command, const QString &source, const QString &target)
{
    // Declined, cancelled and unconnected all become false here; a failed download still throws.
    return copy(command, source, target) == Outcome::Done;
}

// Both questions come before the connection, so a No costs no log-in. The outcome tells the caller
// whether the user declined, the connection failed, or the transfer was cancelled or completed.
TFFtpWindow::Outcome TFFtpWindow::copy(
    const QString &command, const QString &source, const QString &target)
{
    const QString shownTarget = QDir::toNativeSeparators(target);
    if (ui::dialogs().confirm(this, QStringLiteral("Подтвердите"),
            command + QLatin1Char(' ') + source + QStringLiteral(" to ") + shownTarget
                + QLatin1Char('?'))
        != ui::Dialogs::Answer::Yes)
        return Outcome::Declined;
    if (!mayReplace(target))
        return Outcome::Declined;
    // A cancel closed the session: the copy opens a new one.
    if (!checkConnect())
        return Outcome::NoConnection;

    Outcome outcome;
    // The listing holds bare names, so only the part after the last slash is looked up:
    // "/pub/a.txt" is searched as "a.txt".
    const qint64 size = listedSize(source.section(QLatin1Char('/'), -1));
    if (m_options.CheckBox2 || !m_copyWindow) {
        outcome = download(source, target, size);
    } else {
        // Set before the transfer so that its packets go to the copy window. The guard resets it
        // and hides the window even when the download throws, or later progress would go to a
        // hidden window.
        m_copyWindowShown = true;
        m_copyWindow->start(source, shownTarget);
        auto hide = qScopeGuard([this] {
            m_copyWindowShown = false;
            m_copyWindow->hide();
        });
        outcome = download(source, target, size);
    }
    if (outcome == Outcome::Cancelled)
        StatusBar1->showMessage(QStringLiteral("Копирование отменено"));
    return outcome;
}

void TFFtpWindow::FileListBox1Click()
{
    // Needed although a changed remote name is copied by its signal: clicking the same entry again
    // changes no text and fires nothing, yet should still bring the local name back.
    EditFNLocal->setText(EditFNFtp->text());
    // The names of the list; the log would keep only the last ones anyway.
    QStringList names;
    for (int i = qMax(0, FileListBox1->count() - MaxLogLines); i < FileListBox1->count(); ++i)
        names << FileListBox1->item(i)->text();
    logLines(names);
    // The size of the entry clicked, from the last listing.
    const int at = m_names.indexOf(EditFNFtp->text());
    if (at >= 0)
        log(m_names.at(at) + QStringLiteral(" : ") + m_sizes.at(at));
}

void TFFtpWindow::FileListBox1DblClick()
{
    // A double click is preceded by a single click, whose handler has put the entry's name into
    // this box.
    const QString name = EditFNLocal->text();
    const QString target = localPath(localFolder(), bareLocalNameOf(name));
    // A question answered No still hands the name to the import, which offers
    // it in its file dialog; a failed or cancelled copy hands nothing over.
    const Outcome outcome
        = copy(QStringLiteral("Copy"), remotePath(m_options.EditDir, name), target);
    if (outcome == Outcome::Cancelled || outcome == Outcome::NoConnection)
        return;
    QDialog::done(QDialog::Rejected);
    // A relative target is made absolute against the working folder, so that folder must be back
    // in place before absoluteFilePath() is called.
    restoreWorkingFolder();
    if (m_importHandOff)
        m_importHandOff(QFileInfo(target).absoluteFilePath());
}

void TFFtpWindow::FileListBox2DragDrop(const QString &remoteName)
{
    // When this changes the text, the change signal fills the local name box at once, and the next
    // line reads it from there.
    EditFNFtp->setText(remoteName);
    const QString name = EditFNLocal->text();
    const QString target = localPath(localFolder(), bareLocalNameOf(name));
    auto reread = qScopeGuard([this] { readLocalList(); });
    copy(QStringLiteral("Copy"), remotePath(m_options.EditDir, name), target);
}

// ---------------------------------------------------------------- names

void TFFtpWindow::EditFNFtpChange()
{
    EditFNLocal->setText(EditFNFtp->text());
}

void TFFtpWindow::EditFNFtpKeyEnter()
{
    // The local name box holds the bare name the download joins to the
    // local folder.
    EditFNLocal->setText(bareLocalName(EditFNFtp->text()));
}

void TFFtpWindow::N1Click()
{
    // The mask outlasts this listing: showListing() applies it to each later one as well.
    m_mask = QStringLiteral("*.txt");
    applyMask();
}

void TFFtpWindow::applyMask()
{
    // A mask of names only: "*" and "?" stand for any characters, "/"
    // included, since the server's names are no paths here.
    if (m_mask == QLatin1String("*")) {
        for (int i = 0; i < FileListBox1->count(); ++i)
            FileListBox1->item(i)->setHidden(false);
        return;
    }
    // Escaping comes first, so that only the two wildcards gain a meaning and the dots put in
    // afterwards stay unescaped. "*.txt" becomes "\*\.txt" and then ".*\.txt", which matches
    // "A.TXT" too, since case is ignored.
    QString pattern = QRegularExpression::escape(m_mask);
    pattern.replace(QLatin1String("\\*"), QLatin1String(".*"));
    pattern.replace(QLatin1String("\\?"), QLatin1String("."));
    const QRegularExpression mask(
        QRegularExpression::anchoredPattern(pattern), QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < FileListBox1->count(); ++i) {
        QListWidgetItem *item = FileListBox1->item(i);
        // Hidden entries stay in the list, so code that walks the items by index, such as the log
        // in FileListBox1Click(), still meets them.
        item->setHidden(!mask.match(item->text()).hasMatch());
    }
}

// ---------------------------------------------------------------- local folders

void TFFtpWindow::pointLocalList(const QString &folder)
{
    // Only notes the folder; readLocalList() must follow to show it. Backslashes are turned round
    // because the options hold the path with native separators.
    m_localListFolder = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void TFFtpWindow::readLocalList()
{
    FileListBox2->clear();
    const QDir dir(m_localListFolder);
    // The test for an empty name matters: QDir takes an empty path for the current folder and
    // would list that.
    if (m_localListFolder.isEmpty() || !dir.exists())
        return;
    // Only "." is left out, so the parent folder appears as "[..]". It counts as a folder and is
    // not taken over as a file name.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDot,
            QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &e : entries) {
        auto *item = new QListWidgetItem(
            e.isDir() ? QLatin1Char('[') + e.fileName() + QLatin1Char(']') : e.fileName());
        item->setData(Qt::UserRole, e.isDir());
        item->setIcon(ui::standardIcon(this, e.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        FileListBox2->addItem(item);
    }
}

void TFFtpWindow::pointFolderList(const QString &folder)
{
    m_folderList = QDir::cleanPath(folder);
    Label4->setText(QDir::toNativeSeparators(m_folderList));
    // This deletes the items, including the one whose click led here, so a caller must read the
    // item's data before the call and not use the item afterwards.
    DirectoryListBox1->clear();
    // The folder's ancestors, the folder and its sub-folders, indented.
    QStringList chain;
    // Climbs to the root, putting each parent in front. "/home/data" gives "/", "/home" and
    // "/home/data" at depths 0, 1 and 2; the counter then stands at 3, so sub-folders are indented
    // by six blanks.
    for (QDir d(m_folderList);;) {
        chain.prepend(d.absolutePath());
        if (!d.cdUp())
            break;
    }
    int depth = 0;
    auto add = [this](const QString &path, int depth, bool current) {
        // A root has no file name, so its path is shown instead of an empty line.
        const QString name = QFileInfo(path).fileName().isEmpty() ? QDir::toNativeSeparators(path)
                                                                  : QFileInfo(path).fileName();
        auto *item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + name);
        // The full path travels with the item because the shown text is indented and holds only
        // the last part.
        item->setData(Qt::UserRole, path);
        item->setIcon(ui::standardIcon(this, current ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon));
        DirectoryListBox1->addItem(item);
        if (current)
            DirectoryListBox1->setCurrentItem(item);
    };
    for (const QString &p : chain)
        add(p, depth++, p == chain.last());
    const QFileInfoList subs = QDir(m_folderList)
                                   .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                       QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &s : subs)
        add(s.absoluteFilePath(), depth, false);
}

void TFFtpWindow::DirectoryListBox1DblClick()
{
    QListWidgetItem *item = DirectoryListBox1->currentItem();
    if (!item)
        return;
    // The window keeps the folder; the program's working folder stays.
    pointFolderList(item->data(Qt::UserRole).toString());
    pointLocalList(m_folderList);
    readLocalList();
    // localFolder() reads this option, so later downloads go to the chosen folder.
    m_options.EditLocalDir = QDir::toNativeSeparators(m_folderList);
}

// ---------------------------------------------------------------- client events

void TFFtpWindow::NMFTP1PacketRecvd(qint64 received, qint64 total)
{
    // m_copyWindowShown is true only while copy() has its window up, which sends that transfer's
    // packets there and not to this window's bar.
    if ((m_options.CheckBox2 || m_copyWindowShown) && m_copyWindow) {
        m_copyWindow->setProgress(received, total);
        return;
    }
    const BarState bar = barState(received, total);
    // The range goes first, since QProgressBar ignores a value outside its present range.
    ProgressBar1->setRange(0, bar.maximum);
    ProgressBar1->setValue(bar.value);
    StatusBar1->showMessage(progressText(received, total));
}

void TFFtpWindow::NMFTP1Success(int command)
{
    // The listing's display follows the listing's return (showListing):
    // the client hands the entries over then.
    if (ftpclient::Command(command) == ftpclient::Command::ChangeDir)
        log(QStringLiteral("ChangeDir successful"));
}

void TFFtpWindow::NMFTP1ListItem(const QString &) { }

// Appends to the remote list, m_names and m_sizes, so the caller must have emptied them, as
// refreshBox() does. The table is refilled from the start, with row 0 and column 0 left blank.
void TFFtpWindow::showListing(const ftpclient::Listing &listing)
{
    const int n = int(listing.entries.size());
    FileListBox1->setUpdatesEnabled(false);
    StringGrid1->setUpdatesEnabled(false);
    // Repainting is off while the rows are added and comes back on however the function is left.
    auto shown = qScopeGuard([this] {
        FileListBox1->setUpdatesEnabled(true);
        StringGrid1->setUpdatesEnabled(true);
    });
    StringGrid1->clearContents();
    StringGrid1->setColumnCount(4);
    StringGrid1->setRowCount(n + 1);
    const QIcon dirIcon = ui::standardIcon(this, QStyle::SP_DirIcon);
    const QIcon fileIcon = ui::standardIcon(this, QStyle::SP_FileIcon);
    m_names.reserve(m_names.size() + n);
    m_sizes.reserve(m_sizes.size() + n);
    for (int i = 0; i < n; ++i) {
        const ftpclient::ListEntry &e = listing.entries.at(i);
        // A negative size means unknown and is kept as empty text, which listedSize() reads back
        // as -1.
        const QString size = e.size >= 0 ? QString::number(e.size) : QString();
        m_names << e.name;
        m_sizes << size;
        FileListBox1->addItem(new QListWidgetItem(e.directory ? dirIcon : fileIcon, e.name));
        StringGrid1->setItem(i + 1, 1, new QTableWidgetItem(e.name));
        StringGrid1->setItem(i + 1, 2, new QTableWidgetItem(size));
        StringGrid1->setItem(i + 1, 3, new QTableWidgetItem(e.attributes));
    }
    // Each entry's line followed by the library's lines; of a big listing
    // only the lines the log keeps are made.
    const QStringList library = ftpclient::networkLibraryDescription();
    const int perEntry = 1 + int(library.size());
    // The division rounds up. With two library lines each entry takes three, so the last 667
    // entries are made, 2001 lines, and logLines() drops the one too many. A listing of 800
    // entries then starts at 133.
    const int first = qMax(0, n - (MaxLogLines + perEntry - 1) / perEntry);
    QStringList lines;
    for (int i = first; i < n; ++i) {
        const ftpclient::ListEntry &e = listing.entries.at(i);
        // This listing's sizes are the last n of m_sizes, so the index is counted from its end.
        lines << e.name + QStringLiteral(" , ") + m_sizes.at(m_sizes.size() - n + i)
                + QStringLiteral(" , ") + e.attributes;
        lines += library;
    }
    logLines(lines);
    // New items start out visible, so the mask must be applied again after they are added.
    applyMask();
}

void TFFtpWindow::log(const QString &line)
{
    Memo1->appendPlainText(line);
}

void TFFtpWindow::logLines(const QStringList &lines)
{
    // Appending an empty text would still add a blank line to the log.
    if (lines.isEmpty())
        return;
    // One append of the lines the log keeps.
    Memo1->appendPlainText(lines.mid(qMax<qsizetype>(0, lines.size() - MaxLogLines)).join(u'\n'));
}

} // namespace zrn::ftp
