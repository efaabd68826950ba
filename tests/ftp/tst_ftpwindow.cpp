// The FTP window and the copy window: the real program on a working folder
// whose profile points at a real FTP server on loopback, driven by clicks on
// the real controls, the dialogs service answering.

#include "documents.h"
#include "controls.h"
#include "ftpserver.h"
#include "orderlines.h"
#include "showcounter.h"
#include "unprivileged.h"
#include "workfolder.h"

#include "editing/mainform.h"
#include "ftp/ftp_cfinicate.h"
#include "ftp/ftp_ftp.h"
#include "ftp/ftp_iftp.h"
#include "platform/dataset/listquery.h"
#include "platform/ftp/ftpclient.h"
#include "platform/ftp/ftplibrary.h"
#include "platform/text/formats.h"
#include "settings/options.h"
#include "settings/profiles.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QDrag>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#endif

using namespace zrn;

namespace {

// init() makes this same folder on the server as disk1/tmp, without the leading slash. The
// expected questions spell "/disk1/tmp" out, so a change here has to be made in those texts too.
const QString RemoteDir = QStringLiteral("/disk1/tmp");

// The alphabet repeated, so that fileOf(28) is A to Z followed by AB. A block lost or shifted on
// the way changes the bytes at its place and shows in a comparison. There are no line ends in it,
// so an ASCII transfer has nothing to convert and its result can be compared byte for byte as
// well.
QByteArray fileOf(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; i < size; ++i)
        bytes += char('A' + i % 26);
    return bytes;
}

// A Unix-style listing line, as servers write them.
QByteArray listLine(const QByteArray &name, qint64 size, const QByteArray &mode = "-rw-r--r--")
{
    // The size is padded to eight columns, so 20 becomes six blanks and "20"; a longer number
    // would be kept whole. The name goes in unchecked, which lets tests list names with "../", a
    // backslash or a NUL. A folder is told by the mode's leading "d".
    return mode + "   1 owner    group    " + QByteArray::number(size).rightJustified(8, ' ')
        + " Jan 05 12:00 " + name + "\r\n";
}

// The scripted dialogs, also keeping what the import's file dialog offers;
// `acceptOffered` confirms the offered file as a clerk presses "Open".
class FtpDialogs : public test::ScriptedDialogs
{
public:
    // Gets one entry for each openFileName() call, at the same index as offeredNames. Two empty
    // lists therefore mean that the import was not reached at all.
    QStringList offeredFolders;
    QStringList offeredNames;
    bool acceptOffered = false;
    std::function<void()> onQuestion;
    // The copy question as the program asks it: a real message box.
    bool realConfirm = false;

    // A question shown as a real box does not pass through the scripted class, so `answers` plays
    // no part then and the test has to press the button itself from within the box's event loop.
    Answer confirm(QWidget *parent, const QString &caption, const QString &text) override
    {
        if (!realConfirm)
            return test::ScriptedDialogs::confirm(parent, caption, text);
        return ui::Dialogs::confirm(parent, caption, text);
    }

    QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
        const QString &fileName, const QString &filter) override
    {
        // Noted before an answer is chosen, so an offer that the clerk cancels is still on record.
        offeredFolders << folder;
        offeredNames << fileName;
        // The scripted class is asked even when its answer is then dropped, so both ways of
        // answering go through the same call.
        const QString answer
            = test::ScriptedDialogs::openFileName(parent, caption, folder, fileName, filter);
        return acceptOffered ? QDir(folder).filePath(fileName) : answer;
    }
};

// The first argument of each emission, in the order of the signals. It suits signals with at least
// one argument, such as messageChanged; at(0) has nothing to read otherwise.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &s : spy)
        out << s.at(0).toString();
    return out;
}

// Empty parts are kept, because the log itself has blank lines the tests compare. An empty log
// gives a list with one empty string, not an empty list.
QStringList logLines(const QPlainTextEdit *memo)
{
    return memo->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

// One server serves the whole class, while the working folder, the dialogs and the program are new
// for each test. A test puts files and rules on the server first, then calls startProgram(), then
// drives the windows. Many clicks run a whole transfer before they return, so the answers to
// expected questions have to be queued, and the timers that interfere have to be set, before the
// click that needs them.
class TestFtpWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void toolbarRefusesWithoutUser();
    void menuOpensWithoutUserAndSaysWhatToSet();
    void controlsAndTexts();
    void listingOfThreeEntries();
    void listingOfAnEmptyFolder();
    void settingsButtonOpensTheSettingsWindow();
    void downloadByButton_data();
    void downloadByButton();
    void doubleClickCopiesWithTheCopyWindow();
    void doubleClickWithTheStartDownloadBoxOn();
    void doubleClickAnsweredNo();
    void dropOnTheLocalListCopies();
    void cancelMidway();
    void closingDuringADownloadStopsIt();
    void whileATransferRunsNothingElseStarts();
    void transferFailures_data();
    void transferFailures();
    void craftedListing_data();
    void craftedListing();
    void remoteNameWithNulIsRefused();
    void replacingAFileIsAsked_data();
    void replacingAFileIsAsked();
    void failedConnectStopsTheOperation();
    void failedFolderOrListingIsShown_data();
    void failedFolderOrListingIsShown();
    void passwordAskedAtConnect_data();
    void passwordAskedAtConnect();
    void portThatIsNoNumber();
    void readOnlyOrFullLocalFolder_data();
    void readOnlyOrFullLocalFolder();
    void folderListKeepsTheWorkingFolder();
    void wholePathFromTheToolbarToTheTable();

    void openingSizeShowsEveryCommand();
    void folderChooserChoosesOnOneClick_data();
    void folderChooserChoosesOnOneClick();
    void copyQuestionAnswered_data();
    void copyQuestionAnswered();
    void wrongPasswordClearsTheOldListing();
    void bigListingKeepsTheLogShort();
    void closingDuringAnEndlessListing();
    void leftoversOfKilledDownloadsRemoved();
    void reopenedAfterTheServerRestarted();
    void profilePickedLastIsCurrentAtNextStart();
    void driveLetterFolderMeansTheDownloadFolder_data();
    void driveLetterFolderMeansTheDownloadFolder();

private:
    // What startProgram() writes into the profiles file. The defaults describe a plain working
    // setup, and a test changes just the field its case is about.
    struct Profile
    {
        QString user;
        QString port;
        QString dir = RemoteDir;
        int mode = settings::TransferBinary;
        // Stored under the same name in the options. When on, a double click copies without
        // showing the copy window.
        bool checkBox2 = false;
        QString fileStart = QStringLiteral("start.txt");
        QString localDir;
        // Stored as CheckBox4. The profile has the password all the same, so a test with this on
        // shows that the user is asked in spite of it.
        bool askPassword = false;
    };
    Profile profile() const;
    void startProgram(const Profile &p);
    // Presses "FTP" and waits until the window has connected and listed.
    void openByToolbar();
    void clickEntry(const QString &name);
    void doubleClickEntry(const QString &name);
    QStringList localFiles() const;

    // This and the three shortcuts below reach into m_program, so they can be used only between
    // startProgram() and the reset in cleanup(). They look the pointer up at each call, which
    // keeps them right after a test has replaced the program by a second one.
    editing::TMainForm *main() const { return m_program->MainForm.get(); }
    ftp::TFFtpWindow *window() const { return m_program->windows().FFtpWindow; }
    ftp::TFCFIndicate *copyWindow() const { return m_program->windows().FCFIndicate; }
    ftpclient::Client *client() const { return main()->NMFTP1; }
    // The folder named in the default profile. It lies one level below the working folder, so a
    // name with "../" that got through would land where craftedListing() looks for it.
    QString localDir() const { return m_folder->filePath(QStringLiteral("import")); }

    // Members are destroyed in reverse order, so the program would go before the dialogs, the
    // folder and the server even without cleanup().
    std::unique_ptr<test::FtpServer> m_server;
    std::unique_ptr<test::WorkFolder> m_folder;
    std::unique_ptr<FtpDialogs> m_dialogs;
    std::unique_ptr<start::Program> m_program;
};

// The formats are set before a program exists and are not set again. The server is started once,
// and init() brings it back to an empty state for each test.
void TestFtpWindow::initTestCase()
{
    text::setFormats(text::russianFormats());
    m_server = std::make_unique<test::FtpServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

// Rules go first, so that no canned reply of the previous test is left. The folder is then removed
// and made again, as a file left in it would turn up in the next listing and break the tests that
// count entries.
void TestFtpWindow::init()
{
    m_server->clearRules();
    m_server->clearCommands();
    QVERIFY(m_server->removeDir(QStringLiteral("disk1")));
    QVERIFY(m_server->makeDir(QStringLiteral("disk1/tmp")));
    m_folder = std::make_unique<test::WorkFolder>();
    QVERIFY(m_folder->isValid());
    m_dialogs = std::make_unique<FtpDialogs>();
}

void TestFtpWindow::cleanup()
{
    // The program goes first, while the dialogs it asks through and the folder it works in still
    // exist.
    m_program.reset();
    m_dialogs.reset();
    m_folder.reset();
    // A stalled transfer's connection stays with the server: drop what is
    // left before the next test counts connections.
    m_server->clearRules();
}

// Settings that connect to the running server. The password is not among them: startProgram()
// takes it from the server.
TestFtpWindow::Profile TestFtpWindow::profile() const
{
    Profile p;
    p.user = m_server->user();
    p.port = QString::number(m_server->port());
    p.localDir = localDir();
    return p;
}

// Writes the profile, starts the program and brings the main window to the front, but opens no FTP
// window. Server rules that should affect the opening can therefore be set before or after this
// call. The default local folder belongs to the working folder made in init().
void TestFtpWindow::startProgram(const Profile &p)
{
    // The profiles file as the settings window writes it, before the start.
    {
        // The inner block ends the life of the Profiles object before the program starts, so the
        // two do not hold the profiles at the same time and the program takes its settings from
        // what SaveQuery() wrote.
        settings::OptionsRecord o;
        o.EditHost = m_server->host();
        o.EditPort = p.port;
        o.EditUser = p.user;
        o.EditPassword = m_server->password();
        o.EditDir = p.dir;
        o.EditLocalDir = p.localDir;
        o.RadioGroupModeTrans = p.mode;
        o.CheckBox2 = p.checkBox2;
        o.EditFileStart = p.fileStart;
        o.CheckBox4 = p.askPassword;
        settings::Profiles profiles(o);
        // profilePickedLastIsCurrentAtNextStart() expects this name as the first of the stored
        // profiles.
        profiles.setCurrentText(QStringLiteral("Банк"));
        profiles.SaveQuery();
    }
    m_program = std::make_unique<start::Program>();
    QVERIFY(m_program->start(nullptr));
    // Makes sure that the profile just written is the one in use. Without this check a program
    // that ran on its defaults could fail much later with a misleading message.
    QCOMPARE(m_program->options.EditUser, p.user);
    main()->show();
    main()->activateWindow();
    // Key presses and the later checks of the active window need a window that really has the
    // focus, and activation comes some time after it is asked for.
    QVERIFY(QTest::qWaitForWindowActive(main()));
    // Tests never wait a minute for a silent server.
    ftpclient::Settings s = client()->settings();
    // Changed after the start, on the client the main window owns. A test that needs a longer
    // silence than three seconds has to raise these values.
    s.connectTimeoutMs = 3000;
    s.responseTimeoutMs = 3000;
    client()->setSettings(s);
}

// For openings that must succeed: it ends by demanding that no error box was shown. Tests of
// failed openings press the button themselves. It looks for a LIST among the commands recorded so
// far, so before a second opening in one test the commands have to be cleared, or the first
// opening's LIST would satisfy the wait at once.
void TestFtpWindow::openByToolbar()
{
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    QTRY_VERIFY(window()->isVisible());
    // The connection and the listing follow once the window is on screen.
    QTRY_VERIFY2(!m_server->commands().filter(QRegularExpression("^LIST")).isEmpty(),
        qPrintable(m_dialogs->errors().join(u'\n') + m_server->commands().join(QStringLiteral(" | "))));
    // Checked only after LIST was seen. Right after the window appears nothing has started yet, so
    // busy() could be false before the work even began.
    QTRY_VERIFY(!window()->busy());
    QCOMPARE(m_dialogs->errors(), QStringList());
}

// The name has to occur exactly once in the remote list, and its row has to be scrolled into view,
// because the click goes to the row's place on screen. The last check proves that the click
// reached the entry.
void TestFtpWindow::clickEntry(const QString &name)
{
    const QList<QListWidgetItem *> items
        = window()->FileListBox1->findItems(name, Qt::MatchExactly);
    QVERIFY2(items.size() == 1, qPrintable(name));
    const QPoint at = window()->FileListBox1->visualItemRect(items.first()).center();
    // Item views get their mouse events on the viewport, and visualItemRect() counts in the
    // viewport's coordinates.
    QTest::mouseClick(window()->FileListBox1->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(window()->EditFNFtp->text(), name);
}

// The question, the transfer and the offer to the import run inside the last call. Callers
// therefore queue their answers beforehand and can check the results straight afterwards. The
// single click comes first, as with a real mouse, and fills the name boxes.
void TestFtpWindow::doubleClickEntry(const QString &name)
{
    const QList<QListWidgetItem *> items
        = window()->FileListBox1->findItems(name, Qt::MatchExactly);
    QVERIFY2(items.size() == 1, qPrintable(name));
    const QPoint at = window()->FileListBox1->visualItemRect(items.first()).center();
    QTest::mouseClick(window()->FileListBox1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window()->FileListBox1->viewport(), Qt::LeftButton, {}, at);
}

// Hidden files are included, so a temporary file left behind is seen too. Folders are not, which
// is why the tests on leftovers read the folder with AllEntries instead.
QStringList TestFtpWindow::localFiles() const
{
    return QDir(localDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// ---------------------------------------------------------------- opening

void TestFtpWindow::toolbarRefusesWithoutUser()
{
    Profile p = profile();
    // An empty user is what counts as "not set up". The host, port and password of this profile
    // are all good, so the refusal can come from nothing else.
    p.user.clear();
    startProgram(p);
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    // There is nothing to wait for when the right outcome is that nothing happens. The pause lets
    // queued events run, so that a window or a connection that came late would be noticed by the
    // checks below.
    QTest::qWait(50);
    QCOMPARE(m_dialogs->asked.size(), 1);
    QCOMPARE(m_dialogs->asked.first().kind, QStringLiteral("message"));
    QCOMPARE(m_dialogs->asked.first().caption, QStringLiteral("Настройте FTP "));
    QCOMPARE(m_dialogs->asked.first().text, QStringLiteral("FTP не настроен "));
    QVERIFY(!window()->isVisible());
    QCOMPARE(m_server->connections(), 0);
}

// Unlike the toolbar button, the menu entry opens the window even without a user. The local side
// is filled, the message says which setting is wanting, and the server is left alone.
void TestFtpWindow::menuOpensWithoutUserAndSaysWhatToSet()
{
    Profile p = profile();
    p.user.clear();
    startProgram(p);
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. What stays is an empty file with this name.
    QVERIFY(QFile(localDir() + QStringLiteral("/here.txt")).open(QIODevice::WriteOnly));
    auto *item = main()->findChild<QAction *>(QStringLiteral("FTP1"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Из файла по FTP"));
    // Fires the action directly, without opening the menu on screen.
    item->trigger();
    QTRY_VERIFY(window()->isVisible());
    QTRY_COMPARE(m_dialogs->asked.size(), 1);
    QCOMPARE(m_dialogs->asked.first().kind, QStringLiteral("message"));
    QVERIFY(m_dialogs->asked.first().text.startsWith(QStringLiteral("FTP не настроен ")));
    QVERIFY(m_dialogs->asked.first().text.contains(QStringLiteral("User")));
    QVERIFY(window()->StatusBar1->currentMessage().contains(QStringLiteral("User")));
    QCOMPARE(m_server->connections(), 0);
    // The local side is there all the same.
    QVERIFY(
        !window()->FileListBox2->findItems(QStringLiteral("here.txt"), Qt::MatchExactly).isEmpty());
    // "Просмотреть Дир." says it again and still does not connect.
    QTest::mouseClick(window()->SpeedButton2, Qt::LeftButton);
    // Compared at once, as the message comes inside the click. The total goes from one to two, so
    // one click brings one message.
    QCOMPARE(m_dialogs->asked.size(), 2);
    QCOMPARE(m_server->connections(), 0);
    QTest::mouseClick(window()->SpeedButton5, Qt::LeftButton);
    QTRY_VERIFY(!window()->isVisible());
}

// No connection is made here. Nothing but the main window is shown, so the texts are those the
// windows have before their first use.
void TestFtpWindow::controlsAndTexts()
{
    startProgram(profile());
    // Found by name, as the window-state file finds controls.
    auto text = [](QWidget *w) -> QString {
        // Tool buttons and push buttons both match the first case. A widget of any other class
        // gives an empty text, so a row that expects "" has a meaning only for the classes listed
        // here.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            return b->text();
        if (auto *l = qobject_cast<QLabel *>(w))
            return l->text();
        if (auto *e = qobject_cast<QLineEdit *>(w))
            return e->text();
        if (auto *g = qobject_cast<QGroupBox *>(w))
            return g->title();
        return QString();
    };
    const QList<QPair<const char *, QString>> ftp = { { "SpeedButton1", "Сменить дир." },
        { "SpeedButton2", "Просмотреть Дир." }, { "SBFtpDownload", "Скачать файл." },
        { "SpeedButton5", "Выход" }, { "Label1", "Имя файла" }, { "Label2", "Куда" },
        { "EditFNFtp", "*.*" }, { "EditFNLocal", "*.*" }, { "Label3", "" }, { "Edit1", "" } };
    for (const auto &[name, expected] : ftp) {
        auto *w = window()->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w, name);
        QCOMPARE(text(w), expected);
    }
    // Controls without a fixed text are looked up only for their names.
    for (const char *name : { "ToolBar1", "FileListBox1", "ProgressBar1", "FileListBox2", "Memo1",
             "StatusBar1", "DirectoryListBox1", "Label4", "StringGrid1" })
        QVERIFY2(window()->findChild<QWidget *>(QString::fromLatin1(name)), name);
    QCOMPARE(window()->ProgressBar1->orientation(), Qt::Vertical);
    QCOMPARE(window()->Memo1->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(window()->Label4->text(), QDir::toNativeSeparators(QDir::currentPath()));
    QCOMPARE(window()->PopupMenu1->actions().first()->text(), QStringLiteral("Настройки FTP"));

    ftp::TFCFIndicate *copy = copyWindow();
    QCOMPARE(copy->windowTitle(), QStringLiteral("Копирование файла"));
    QCOMPARE(copy->size(), QSize(429, 219));
    const QList<QPair<const char *, QString>> copyTexts
        = { { "GroupBox1", "Тихо" }, { "GroupBox2", "Сопирование" }, { "Label1", "" },
              { "Label2", "" }, { "Button1", "Отменить" } };
    for (const auto &[name, expected] : copyTexts) {
        auto *w = copy->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w, name);
        QCOMPARE(text(w), expected);
    }
    QCOMPARE(test::control<QProgressBar>(copy, "Gauge1")->text(), QStringLiteral("0%"));
    QVERIFY(!copy->isVisible());
}

// ---------------------------------------------------------------- listing

void TestFtpWindow::listingOfThreeEntries()
{
    // The reply is canned and the folder on the server stays empty, so the entries can come only
    // from these lines.
    m_server->listing(
        listLine("a.txt", 10000) + listLine("b.dat", 20) + listLine("sub", 4096, "drwxr-xr-x"));
    QVERIFY(QFile(localDir() + QStringLiteral("/old.txt")).open(QIODevice::WriteOnly));
    startProgram(profile());
    QCOMPARE(window()->windowTitle(), QStringLiteral("Импорт по FTP"));
    openByToolbar();

    QCOMPARE(window()->Label3->text(), QStringLiteral("127.0.0.1"));
    QStringList names;
    for (int i = 0; i < window()->FileListBox1->count(); ++i)
        names << window()->FileListBox1->item(i)->text();
    QCOMPARE(names, QStringList({ "a.txt", "b.dat", "sub" }));

    QTableWidget *grid = window()->StringGrid1;
    QCOMPARE(grid->columnCount(), 4);
    // One row more than there are entries, for row 0 is a heading row that stays blank. Entry r is
    // in row r + 1, with name, size and mode in columns 1 to 3.
    QCOMPARE(grid->rowCount(), 4);
    const QStringList rows[] = { { "a.txt", "10000", "-rw-r--r--" },
        { "b.dat", "20", "-rw-r--r--" }, { "sub", "4096", "drwxr-xr-x" } };
    for (int r = 0; r < 3; ++r) {
        // Column 0 and the top row hold no items at all, so a null pointer is expected there and
        // not an item with an empty text.
        QVERIFY(!grid->item(r + 1, 0));
        for (int c = 0; c < 3; ++c)
            QCOMPARE(grid->item(r + 1, c + 1)->text(), rows[r].at(c));
    }
    for (int c = 0; c < 4; ++c)
        QVERIFY(!grid->item(0, c));

    // The four lines it starts with, the folder entered, then each entry
    // followed by the network library's lines.
    const QStringList library = ftpclient::networkLibraryDescription();
    // With an empty description the comparison of the log below would pass without showing that
    // the lines are written after each entry.
    QVERIFY(!library.isEmpty());
    QStringList expected = { "Строка 1", "Строка 2", "", "", "ChangeDir successful" };
    // The first row becomes "a.txt , 10000 , -rw-r--r--", followed by the library's lines, which
    // are repeated for every entry.
    for (const QStringList &row : rows)
        expected << row.join(QStringLiteral(" , ")) << library;
    QCOMPARE(logLines(window()->Memo1), expected);

    const QList<QListWidgetItem *> old
        = window()->FileListBox2->findItems(QStringLiteral("old.txt"), Qt::MatchExactly);
    QCOMPARE(old.size(), 1);
    QTest::mouseClick(window()->FileListBox2->viewport(), Qt::LeftButton, {},
        window()->FileListBox2->visualItemRect(old.first()).center());
    // A click in the local list fills the local name box, which is how an existing file is picked
    // as the target.
    QCOMPARE(window()->EditFNLocal->text(), QStringLiteral("old.txt"));
    // The folder was entered before the listing.
    const QStringList sent = m_server->commands();
    // indexOf() gives -1 for a command that was not sent. The next check rules that out, for
    // otherwise any LIST would count as coming later.
    const int cwd = sent.indexOf(QStringLiteral("CWD /disk1/tmp"));
    QVERIFY(cwd >= 0);
    QVERIFY(sent.indexOf(QRegularExpression("LIST.*")) > cwd);

    // A click names the entry in both boxes and logs the listing's names.
    clickEntry(QStringLiteral("b.dat"));
    QCOMPARE(window()->EditFNLocal->text(), QStringLiteral("b.dat"));
    // The click adds to the end of the log, so its lines start right after the ones already
    // compared. Only the three names are taken; the line with the name and its row that follows
    // them is checked in bigListingKeepsTheLogShort().
    QCOMPARE(logLines(window()->Memo1).mid(expected.size(), 3),
        QStringList({ "a.txt", "b.dat", "sub" }));

    // Enter in the remote name box leaves the bare local name beside it.
    window()->EditFNFtp->selectAll();
    // Typing in the remote box is copied into the local box as it stands, folders included. Only
    // Return strips it, so "../c.txt" becomes "c.txt".
    QTest::keyClicks(window()->EditFNFtp, "../c.txt");
    QCOMPARE(window()->EditFNLocal->text(), QStringLiteral("../c.txt"));
    QTest::keyClick(window()->EditFNFtp, Qt::Key_Return);
    QCOMPARE(window()->EditFNLocal->text(), QStringLiteral("c.txt"));
    QVERIFY(window()->isVisible());

    // "маска" of the remote list's menu keeps the text files in sight.
    QCOMPARE(window()->N1->text(), QStringLiteral("маска"));
    // The mask hides rows and does not remove them: count() still covers all three entries, and
    // only isHidden() tells which are in sight.
    window()->N1->trigger();
    QStringList shown;
    for (int i = 0; i < window()->FileListBox1->count(); ++i) {
        if (!window()->FileListBox1->item(i)->isHidden())
            shown << window()->FileListBox1->item(i)->text();
    }
    QCOMPARE(shown, QStringList { "a.txt" });
}

void TestFtpWindow::settingsButtonOpensTheSettingsWindow()
{
    startProgram(profile());
    openByToolbar();
    m_server->clearCommands();
    bool shownModal = false;
    // The click below opens a modal window and does not return until it is closed. The timer is
    // set first so that it fires in the modal window's own event loop, where it can look at the
    // window and close it. Without it the test would stay in that loop.
    QTimer::singleShot(0, this, [&] {
        QWidget *settings = m_program->windows().FFtpOption;
        // Kept in a variable and verified later, since a failed check inside the lambda would
        // leave only the lambda, and Escape would not be pressed.
        shownModal = settings->isVisible() && QApplication::activeModalWidget() == settings;
        QTest::keyClick(settings, Qt::Key_Escape);
    });
    QTest::mouseClick(window()->SpeedButton1, Qt::LeftButton);
    QVERIFY(shownModal);
    QVERIFY(!m_program->windows().FFtpOption->isVisible());
    // Nothing is listed anew afterwards.
    QCOMPARE(m_server->commands(), QStringList());
    QVERIFY(window()->isVisible());
}

void TestFtpWindow::listingOfAnEmptyFolder()
{
    startProgram(profile());
    openByToolbar();
    QCOMPARE(window()->FileListBox1->count(), 0);
    // Only the blank heading row is left when there are no entries.
    QCOMPARE(window()->StringGrid1->rowCount(), 1);
    QCOMPARE(logLines(window()->Memo1),
        QStringList({ "Строка 1", "Строка 2", "", "", "ChangeDir successful" }));
    QCOMPARE(m_dialogs->asked.size(), 0);
}

// ---------------------------------------------------------------- downloads

void TestFtpWindow::downloadByButton_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("progress");
    // These two columns describe the progress bar at the moment of the last progress text, not
    // after the download, when the bar is back at 0.
    QTest::addColumn<int>("barMaximum");
    QTest::addColumn<int>("barValue");
    // An empty local name means that the name filled in by the click is left alone.
    QTest::newRow("binary, same name") << int(settings::TransferBinary) << QString() << "TYPE I"
                                       << "10000 bytes out of 10000 received" << 10000 << 10000;
    QTest::newRow("ASCII, another name") << int(settings::TransferAscii) << "b.txt"
                                         << "TYPE A"
                                         << "10000 bytes out of 10000 received" << 10000 << 10000;
    // A server that does not tell the size: an empty bar, not a busy one.
    QTest::newRow("size not told") << int(settings::TransferBinary) << QString() << "TYPE I"
                                   << "10000 bytes out of 0 received" << 1 << 0;
}

// The button copies without a question and without the copy window. Progress goes to the window's
// own bar and status line, and the window stays open.
void TestFtpWindow::downloadByButton()
{
    QFETCH(int, mode);
    QFETCH(QString, localName);
    QFETCH(QString, type);
    QFETCH(QString, progress);
    QFETCH(int, barMaximum);
    QFETCH(int, barValue);
    const QByteArray bytes = fileOf(10000);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), bytes));
    Profile p = profile();
    p.mode = mode;
    startProgram(p);
    // Counts every time the copy window is shown. A check after the download would miss a window
    // that came up and went away again.
    test::ShowCounter copyShown;
    copyWindow()->installEventFilter(&copyShown);
    openByToolbar();

    clickEntry(QStringLiteral("a.txt"));
    if (!localName.isEmpty()) {
        window()->EditFNLocal->selectAll();
        QTest::keyClicks(window()->EditFNLocal, localName);
    }
    // The expected text decides whether SIZE is refused. "10000 bytes out of 0 received" ends with
    // " 0 received"; "10000 bytes out of 10000 received" does not, because the blank before the
    // zero has to match as well.
    if (progress.endsWith(QLatin1String(" 0 received")))
        m_server->reply(QStringLiteral("SIZE"), QStringLiteral("502 Command not implemented."));
    // Set up after the opening, so the first recorded message is the download's own.
    QSignalSpy status(window()->StatusBar1, &QStatusBar::messageChanged);
    // The bar as each status text shows.
    QList<QPair<int, int>> bar;
    // Listens to the same signal as the spy, so bar.at(i) belongs to the message with the same
    // index, and both can be read from the end.
    connect(window()->StatusBar1, &QStatusBar::messageChanged, this, [&] {
        bar << qMakePair(window()->ProgressBar1->value(), window()->ProgressBar1->maximum());
    });
    m_server->clearCommands();
    QTest::mouseClick(window()->SBFtpDownload, Qt::LeftButton);

    QCOMPARE(m_dialogs->asked.size(), 0);
    const QString target = localName.isEmpty() ? QStringLiteral("a.txt") : localName;
    QCOMPARE(localFiles(), QStringList { target });
    QCOMPARE(test::fileBytes(localDir() + QLatin1Char('/') + target), bytes);
    const QStringList sent = m_server->commands();
    const int retr = sent.indexOf(QRegularExpression("^RETR .*a\\.txt$"));
    // A listing may set a transfer type of its own, so it is not enough that the right TYPE was
    // sent at some time. Searching backwards from RETR, the nearest TYPE of any kind has to be at
    // the same place as the nearest one of the expected kind.
    QVERIFY2(retr > 0
            && sent.lastIndexOf(QRegularExpression("TYPE .*"), retr)
                == sent.lastIndexOf(type, retr),
        qPrintable(sent.join(" | ")));

    const QStringList messages = texts(status);
    QCOMPARE(messages.first(), QStringLiteral("Downloading ... "));
    QCOMPARE(messages.last(), QStringLiteral("Ok ... "));
    // The last message is "Ok ... ", so the final progress text is the one before it, and the bar
    // is read at that same place. Without a known size the bar is at 0 of 1, for a QProgressBar
    // whose maximum is 0 shows an endless busy animation.
    QCOMPARE(messages.at(messages.size() - 2), progress);
    QCOMPARE(bar.at(bar.size() - 2), qMakePair(barValue, barMaximum));
    QCOMPARE(window()->ProgressBar1->value(), 0);
    QCOMPARE(copyShown.shown, 0);
    QVERIFY(window()->isVisible());
    // The local list shows the file the download brought.
    QCOMPARE(window()->FileListBox2->findItems(target, Qt::MatchExactly).size(), 1);
}

void TestFtpWindow::doubleClickCopiesWithTheCopyWindow()
{
    const QByteArray bytes = fileOf(10000);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), bytes));
    startProgram(profile());
    openByToolbar();
    const QString working = QDir::currentPath();

    struct Seen
    {
        bool copyVisible;
        QString source, target;
    };
    QList<Seen> seen;
    // The copy window is hidden again by the time the double click returns, so its state is noted
    // with each packet while the transfer runs.
    connect(client(), &ftpclient::Client::packetReceived, this, [&] {
        seen << Seen { copyWindow()->isVisible(),
            test::control<QLabel>(copyWindow(), "Label1")->text(),
            test::control<QLabel>(copyWindow(), "Label2")->text() };
    });
    // Has to stay at zero, since a copy by double click reports in the copy window and leaves the
    // FTP window's bar alone.
    QSignalSpy ftpBar(window()->ProgressBar1, &QProgressBar::valueChanged);
    m_dialogs->answers << ui::Dialogs::Answer::Yes;
    doubleClickEntry(QStringLiteral("a.txt"));

    // The program shows local paths with the system's own separators, while the remote path keeps
    // its slashes.
    const QString target = QDir::toNativeSeparators(localDir() + QStringLiteral("/a.txt"));
    QCOMPARE(m_dialogs->questions(),
        QStringList { QStringLiteral("Copy /disk1/tmp/a.txt to ") + target + QLatin1Char('?') });
    QVERIFY(!seen.isEmpty());
    for (const Seen &s : seen) {
        QVERIFY(s.copyVisible);
        QCOMPARE(s.source, QStringLiteral("/disk1/tmp/a.txt"));
        QCOMPARE(s.target, target);
    }
    // The hidden window keeps its last values. They are compared with the maximum, so the test
    // does not depend on the range the bars use.
    QCOMPARE(test::control<QProgressBar>(copyWindow(), "ProgressBar1")->value(),
        test::control<QProgressBar>(copyWindow(), "ProgressBar1")->maximum());
    QCOMPARE(test::control<QProgressBar>(copyWindow(), "Gauge1")->value(),
        test::control<QProgressBar>(copyWindow(), "Gauge1")->maximum());
    QCOMPARE(test::control<QProgressBar>(copyWindow(), "Gauge1")->text(), QStringLiteral("100%"));
    QCOMPARE(test::control<QStatusBar>(copyWindow(), "StatusBar1")->currentMessage(),
        QStringLiteral("10000 bytes out of 10000 received"));
    QCOMPARE(ftpBar.count(), 0);
    QVERIFY(!copyWindow()->isVisible());
    // The stored check box was never used to steer the progress.
    QCOMPARE(m_program->options.CheckBox2, false);
    QCOMPARE(m_program->options.EditFileStart, QStringLiteral("start.txt"));

    QCOMPARE(test::fileBytes(localDir() + QStringLiteral("/a.txt")), bytes);
    QVERIFY(!window()->isVisible());
    // The process's working folder has to be unchanged after a copy into another folder.
    QCOMPARE(QDir::currentPath(), working);
    // The import's file dialog offered the file; the clerk cancelled it.
    QCOMPARE(m_dialogs->offeredFolders, QStringList { localDir() });
    QCOMPARE(m_dialogs->offeredNames, QStringList { QStringLiteral("a.txt") });
    QCOMPARE(m_dialogs->errors(), QStringList());
}

void TestFtpWindow::doubleClickWithTheStartDownloadBoxOn()
{
    // The stored "Скачивать файл при запуске " copies without the copy window.
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), fileOf(10000)));
    Profile p = profile();
    p.checkBox2 = true;
    startProgram(p);
    test::ShowCounter copyShown;
    // Watched from before the opening, so a copy window shown at any point would be counted.
    // Progress must not bring it up when the box is on.
    copyWindow()->installEventFilter(&copyShown);
    openByToolbar();
    m_dialogs->answers << ui::Dialogs::Answer::Yes;
    doubleClickEntry(QStringLiteral("a.txt"));
    QCOMPARE(m_dialogs->errors(), QStringList());
    QCOMPARE(localFiles(), QStringList { QStringLiteral("a.txt") });
    QCOMPARE(copyShown.shown, 0);
    QCOMPARE(m_program->options.CheckBox2, true);
    QCOMPARE(m_dialogs->offeredNames, QStringList { QStringLiteral("a.txt") });
}

// "No" declines the copy alone. The window still closes and the import still offers a.txt, whether
// or not it is in the local folder. A cancelled or failed transfer is different: there the window
// stays and nothing is offered.
void TestFtpWindow::doubleClickAnsweredNo()
{
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), fileOf(100)));
    startProgram(profile());
    test::ShowCounter copyShown;
    copyWindow()->installEventFilter(&copyShown);
    openByToolbar();
    m_server->clearCommands();
    m_dialogs->answers << ui::Dialogs::Answer::No;
    doubleClickEntry(QStringLiteral("a.txt"));

    QCOMPARE(m_dialogs->questions().size(), 1);
    QVERIFY(m_server->commands().filter(QRegularExpression("^RETR")).isEmpty());
    QCOMPARE(localFiles(), QStringList());
    QCOMPARE(copyShown.shown, 0);
    QVERIFY(!window()->isVisible());
    QCOMPARE(m_dialogs->offeredFolders, QStringList { localDir() });
    QCOMPARE(m_dialogs->offeredNames, QStringList { QStringLiteral("a.txt") });
}

void TestFtpWindow::dropOnTheLocalListCopies()
{
    const QByteArray bytes = fileOf(300);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), bytes));
    startProgram(profile());
    openByToolbar();

    // What dragging the entry carries, dropped on the local list.
    QListWidget *remote = window()->FileListBox1;
    // Asks the model for the data a drag of row 0 would carry; a.txt is the only file, so it is
    // that row. A real drag would run its own loop and wait for the mouse. The caller owns the
    // data, and it has to outlive both events below, which only point to it.
    std::unique_ptr<QMimeData> data(remote->model()->mimeData({ remote->model()->index(0, 0) }));
    QVERIFY(data);
    QWidget *target = window()->FileListBox2->viewport();
    const QPoint at = target->rect().center();
    // A widget receives a drop only after it has accepted the drag's entry. The events are sent by
    // hand, so that condition is checked here.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    m_dialogs->answers << ui::Dialogs::Answer::Yes;
    QApplication::sendEvent(target, &drop);
    // Waited for, as the copy need not be finished when the drop event returns.
    QTRY_COMPARE(localFiles(), QStringList { QStringLiteral("a.txt") });
    QTRY_VERIFY(
        !window()->FileListBox2->findItems(QStringLiteral("a.txt"), Qt::MatchExactly).isEmpty());
    QCOMPARE(m_dialogs->questions().size(), 1);
    QVERIFY(m_dialogs->questions().first().startsWith(QStringLiteral("Copy /disk1/tmp/a.txt to ")));
    QCOMPARE(test::fileBytes(localDir() + QStringLiteral("/a.txt")), bytes);
    // A drop copies and stays: nothing goes to the import.
    QVERIFY(window()->isVisible());
    QCOMPARE(m_dialogs->offeredNames, QStringList());

    // A drop of anything else is refused.
    QMimeData other;
    // The text is a name that is in the remote list. It is still refused, so a matching name in
    // plain text is not enough to count as a dragged entry.
    other.setText(QStringLiteral("a.txt"));
    QDragEnterEvent foreign(at, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &foreign);
    QVERIFY(!foreign.isAccepted());
}

void TestFtpWindow::cancelMidway()
{
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), fileOf(100000)));
    startProgram(profile());
    openByToolbar();
    // The server sends 8192 of the 100000 bytes and then goes silent. The download can neither
    // finish nor fail before the click on "Отменить" arrives. The rule is set after the opening,
    // which needs a server that answers normally.
    m_server->stallData(QStringLiteral("RETR"), 8192);
    bool clicked = false;
    connect(client(), &ftpclient::Client::packetReceived, this, [&](qint64 received) {
        // Waits until all the bytes let through have arrived, and acts once even if more packets
        // are reported.
        if (received >= 8192 && !clicked) {
            clicked = true;
            // The short delay makes the click come from the event loop, as a user's would, and not
            // from inside the client's own signal.
            QTimer::singleShot(50, this, [this] {
                QTest::mouseClick(
                    test::control<QPushButton>(copyWindow(), "Button1"), Qt::LeftButton);
            });
        }
    });
    m_dialogs->answers << ui::Dialogs::Answer::Yes;
    doubleClickEntry(QStringLiteral("a.txt"));

    QVERIFY(clicked);
    QCOMPARE(localFiles(), QStringList());
    // Counts hidden files and folders as well, so that a partly written file under a temporary
    // name would be found.
    QCOMPARE(QDir(localDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    QVERIFY(!copyWindow()->isVisible());
    // A cancelled copy is not an error: no box appears, and the file is not passed on to the
    // import.
    QCOMPARE(m_dialogs->errors(), QStringList());
    QCOMPARE(m_dialogs->offeredNames, QStringList());
    // The session is closed (the stalled server cannot tell until it wakes).
    QVERIFY(!client()->connected());
    // Still at work: the next look at the folder connects anew.
    QVERIFY(window()->isVisible());
    QVERIFY(window()->SpeedButton2->isEnabled());
    // Without this the server would still hold its data back. The new look at the folder then has
    // to open a fresh connection, which the check of connected() shows.
    m_server->clearRules();
    QTest::mouseClick(window()->SpeedButton2, Qt::LeftButton);
    QCOMPARE(m_dialogs->errors(), QStringList());
    QVERIFY(client()->connected());
    QCOMPARE(window()->FileListBox1->count(), 1);
}

// The same stall as in cancelMidway(), but during a download by button and ended with Escape on
// the window itself. Here the window closes as well.
void TestFtpWindow::closingDuringADownloadStopsIt()
{
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), fileOf(100000)));
    startProgram(profile());
    openByToolbar();
    clickEntry(QStringLiteral("a.txt"));
    m_server->stallData(QStringLiteral("RETR"), 8192);
    bool closed = false;
    connect(client(), &ftpclient::Client::packetReceived, this, [&](qint64 received) {
        if (received >= 8192 && !closed) {
            closed = true;
            QTimer::singleShot(50, this, [this] { QTest::keyClick(window(), Qt::Key_Escape); });
        }
    });
    // Returns only when the download has ended, so the closing comes about inside this call.
    QTest::mouseClick(window()->SBFtpDownload, Qt::LeftButton);
    QVERIFY(closed);
    QVERIFY(!window()->isVisible());
    QCOMPARE(localFiles(), QStringList());
    QCOMPARE(m_dialogs->errors(), QStringList());
    QVERIFY(!client()->connected());
}

void TestFtpWindow::whileATransferRunsNothingElseStarts()
{
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), fileOf(100000)));
    startProgram(profile());
    openByToolbar();
    clickEntry(QStringLiteral("a.txt"));
    m_server->stallData(QStringLiteral("RETR"), 8192);
    // The count before the attempt. The main window's button would add a document, so an equal
    // count afterwards shows that its click had no effect.
    const int documents = m_program->DM1->TAll->rowCount();
    bool tried = false;
    bool buttonsOff = false;
    connect(client(), &ftpclient::Client::packetReceived, this, [&](qint64 received) {
        if (received < 8192 || tried)
            return;
        tried = true;
        QTimer::singleShot(50, this, [&] {
            // The controls are off only during the transfer, so their state is kept for the check
            // after it has ended.
            buttonsOff = !window()->SBFtpDownload->isEnabled()
                && !window()->SpeedButton2->isEnabled() && !window()->FileListBox1->isEnabled();
            // The main window's "Ввод ", clicked through the window system.
            QWidget *button = test::control<QToolButton>(main(), "RxSpeedButton1");
            // Sent to the native window handle, so the click takes Qt's normal way in, where a
            // window blocked by a modal one does not get it. A click sent straight to the widget
            // would pass that block by. The button's centre is converted to the main window's
            // coordinates for this.
            QTest::mouseClick(main()->windowHandle(), Qt::LeftButton, {},
                button->mapTo(main(), button->rect().center()));
            // A second download of the window's own.
            QTest::mouseClick(window()->SBFtpDownload, Qt::LeftButton);
            // Ends the stalled transfer. Without it the outer click would go on waiting for the
            // server until the client's time limit.
            QTest::keyClick(window(), Qt::Key_Escape);
        });
    });
    QTest::mouseClick(window()->SBFtpDownload, Qt::LeftButton);
    QVERIFY(tried);
    QVERIFY(buttonsOff);
    QCOMPARE(m_program->DM1->TAll->rowCount(), documents);
    // One RETR in all: neither the opening nor the second press on the download button has sent
    // another.
    QCOMPARE(m_server->commands().filter(QRegularExpression("^RETR")).size(), 1);
    QCOMPARE(m_dialogs->asked.size(), 0);
}

void TestFtpWindow::transferFailures_data()
{
    // Names the rule set on the server: "drop" breaks the data connection after 20000 of 100000
    // bytes, "close" ends the session at RETR, "refuse" answers 550, and "cut" sends 20000 bytes
    // but reports success.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("data connection cut") << "drop" << false << "a.txt";
    QTest::newRow("server gone") << "close" << false << "a.txt";
    QTest::newRow("file refused") << "refuse" << false << "550";
    QTest::newRow("file refused, button") << "refuse" << true << "550";
    // Part of the file, then "226": never under its name, never imported.
    QTest::newRow("short file reported complete") << "cut" << false << "не целиком";
    QTest::newRow("short file reported complete, button") << "cut" << true << "не целиком";
}

void TestFtpWindow::transferFailures()
{
    QFETCH(QString, failure);
    QFETCH(bool, byButton);
    QFETCH(QString, errorPart);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), fileOf(100000)));
    QVERIFY(QFile(localDir() + QStringLiteral("/keep.txt")).open(QIODevice::WriteOnly));
    startProgram(profile());
    openByToolbar();
    // Set after the opening, so that only the download meets the failure.
    if (failure == "drop")
        m_server->dropData(QStringLiteral("RETR"), 20000);
    else if (failure == "close")
        m_server->closeOn(QStringLiteral("RETR"));
    else if (failure == "cut")
        m_server->cutData(QStringLiteral("RETR"), 20000);
    else
        m_server->reply(QStringLiteral("RETR"), QStringLiteral("550 Permission denied."));

    if (byButton) {
        clickEntry(QStringLiteral("a.txt"));
        QTest::mouseClick(window()->SBFtpDownload, Qt::LeftButton);
        // Only the download by button leaves this text in the window. The double click reports in
        // the error box, which both ways share.
        QCOMPARE(window()->StatusBar1->currentMessage(), QStringLiteral("Файл не скачан"));
    } else {
        m_dialogs->answers << ui::Dialogs::Answer::Yes;
        doubleClickEntry(QStringLiteral("a.txt"));
    }
    // Exactly one box for each failure, whichever way the download was started.
    const QStringList errors = m_dialogs->errors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(errorPart), qPrintable(errors.first()));
    // A file that was there before stays, and nothing is added beside it, not even under a
    // temporary name.
    QCOMPARE(QDir(localDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("keep.txt") });
    QCOMPARE(m_dialogs->offeredNames, QStringList());
    QVERIFY(!copyWindow()->isVisible());
    // The window stays, ready for the next command.
    QVERIFY(window()->isVisible());
    QVERIFY(!window()->busy());
    QVERIFY(window()->SBFtpDownload->isEnabled());
    m_server->clearRules();
    QTest::mouseClick(window()->SpeedButton2, Qt::LeftButton);
    // Still the one error from the download: looking at the folder again works after every kind of
    // failure, even when the server had closed the session.
    QCOMPARE(m_dialogs->errors().size(), 1);
    QCOMPARE(window()->FileListBox1->count(), 1);
}

void TestFtpWindow::craftedListing_data()
{
    // The name as the server lists it. The local name is what follows its last slash, backslash or
    // colon, so "../x" gives "x" and "c:x" gives "x". "<b>x</b>" leaves "b>", whose last character
    // cannot stand in a file name everywhere and becomes "b_".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("localName");
    // False where no such file is put on the server. The download then fails, but the question
    // before it still shows which local name was chosen.
    QTest::addColumn<bool>("onServer");
    QTest::newRow("up a folder") << "../x"
                                 << "x" << false;
    QTest::newRow("backslash") << "a\\b"
                               << "b" << true;
    QTest::newRow("drive") << "c:x"
                           << "x" << true;
    QTest::newRow("markup") << "<b>x</b>"
                            << "b_" << false;
    QTest::newRow("blank, hash, per cent") << "a b#1%"
                                           << "a b#1%" << true;
}

void TestFtpWindow::craftedListing()
{
    QFETCH(QString, name);
    QFETCH(QString, localName);
    QFETCH(bool, onServer);
    const QByteArray bytes = fileOf(777);
    if (onServer)
        QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/") + name, bytes));
    // Every row lists all five names and double-clicks one of them, so each name is also seen
    // beside the others.
    m_server->listing(listLine("../x", 777) + listLine("a\\b", 777) + listLine("c:x", 777)
        + listLine("<b>x</b>", 777) + listLine("a b#1%", 777));
    startProgram(profile());
    openByToolbar();
    // The crafted listing is needed for the opening alone.
    m_server->clearRules();
    QStringList names;
    for (int i = 0; i < window()->FileListBox1->count(); ++i)
        names << window()->FileListBox1->item(i)->text();
    QCOMPARE(names, QStringList({ "../x", "a\\b", "c:x", "<b>x</b>", "a b#1%" }));

    m_dialogs->answers << ui::Dialogs::Answer::Yes;
    doubleClickEntry(name);
    const QString target = QDir::toNativeSeparators(localDir() + QLatin1Char('/') + localName);
    // The question quotes the remote name exactly as listed, markup included, and next to it the
    // cleaned local path. If "../x" were used as it is, the file would go to x in the working
    // folder, which the last check excludes.
    QCOMPARE(m_dialogs->questions(),
        QStringList { QStringLiteral("Copy /disk1/tmp/") + name + QStringLiteral(" to ") + target
            + QLatin1Char('?') });
    if (onServer) {
        QCOMPARE(m_dialogs->errors(), QStringList());
        QCOMPARE(localFiles(), QStringList { localName });
        QCOMPARE(test::fileBytes(localDir() + QLatin1Char('/') + localName), bytes);
        QCOMPARE(m_dialogs->offeredNames, QStringList { localName });
    } else {
        QCOMPARE(m_dialogs->errors().size(), 1);
        QCOMPARE(localFiles(), QStringList());
        QCOMPARE(m_dialogs->offeredNames, QStringList());
    }
    // Nothing lands beside the local folder.
    QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("x"))));
}

void TestFtpWindow::remoteNameWithNulIsRefused()
{
    // This is the name that would be left if the listed one were cut off at its NUL. A shortened
    // request would find this file and succeed, and the checks below would then fail.
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a"), "x"));
    // The length is given because the array would otherwise end at the NUL: "a", the NUL and
    // "b.txt" make 7 bytes.
    m_server->listing(listLine(QByteArray("a\0b.txt", 7), 1));
    startProgram(profile());
    openByToolbar();
    m_server->clearRules();
    QCOMPARE(window()->FileListBox1->count(), 1);
    const QString name = window()->FileListBox1->item(0)->text();
    // The NUL gets through the listing into the list unchanged, so the refusal has to come when
    // the entry is copied.
    QCOMPARE(name, QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt")));
    m_server->clearCommands();
    m_dialogs->answers << ui::Dialogs::Answer::Yes;
    doubleClickEntry(name);
    // Nothing of the name reaches the server; no file, nothing imported.
    QCOMPARE(m_dialogs->errors().size(), 1);
    QVERIFY(m_server->commands().filter(QRegularExpression("^RETR")).isEmpty());
    QCOMPARE(localFiles(), QStringList());
    QCOMPARE(m_dialogs->offeredNames, QStringList());
    QVERIFY(window()->isVisible());
}

void TestFtpWindow::replacingAFileIsAsked_data()
{
    QTest::addColumn<ui::Dialogs::Answer>("answer");
    QTest::addColumn<QByteArray>("after");
    // "No" leaves the old content in place, and "Yes" puts the server's file there under the same
    // name.
    QTest::newRow("kept") << ui::Dialogs::Answer::No << QByteArray("old");
    QTest::newRow("replaced") << ui::Dialogs::Answer::Yes << QByteArray("new");
}

void TestFtpWindow::replacingAFileIsAsked()
{
    QFETCH(ui::Dialogs::Answer, answer);
    QFETCH(QByteArray, after);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), "new"));
    {
        // The inner block closes the file, so that its content is on disk before the program looks
        // at it.
        QFile old(localDir() + QStringLiteral("/a.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    startProgram(profile());
    openByToolbar();
    clickEntry(QStringLiteral("a.txt"));
    m_dialogs->answers << answer;
    QTest::mouseClick(window()->SBFtpDownload, Qt::LeftButton);
    // A download by button asks nothing as long as the name is free, as downloadByButton() checks.
    // The existing file is what brings the question.
    QCOMPARE(m_dialogs->questions().size(), 1);
    QVERIFY(m_dialogs->questions().first().contains(QStringLiteral("a.txt")));
    QCOMPARE(test::fileBytes(localDir() + QStringLiteral("/a.txt")), after);
    QCOMPARE(localFiles(), QStringList { QStringLiteral("a.txt") });
}

// ---------------------------------------------------------------- failures

void TestFtpWindow::failedConnectStopsTheOperation()
{
    const quint16 port = test::deadPort();
    Profile p = profile();
    p.port = QString::number(port);
    startProgram(p);
    // Pressed directly, because openByToolbar() demands an opening without errors.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    QTRY_VERIFY(!m_dialogs->asked.isEmpty());
    QTRY_VERIFY(!window()->isVisible());
    // One box naming the host, then nothing more: no "Not Connected" after it.
    QCOMPARE(m_dialogs->asked.size(), 1);
    // Only the start is compared, which leaves room for whatever reason may follow the host.
    QVERIFY2(m_dialogs->asked.first().text.startsWith(
                 QStringLiteral("Нет соединения c Host`ом 127.0.0.1")),
        qPrintable(m_dialogs->asked.first().text));
    QCOMPARE(m_dialogs->asked.first().kind, QStringLiteral("message"));
}

void TestFtpWindow::failedFolderOrListingIsShown_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("folder") << "CWD";
    QTest::newRow("listing") << "LIST";
}

// A failed folder change or listing leaves the window open with the local side filled, whereas a
// failed connection closes it.
void TestFtpWindow::failedFolderOrListingIsShown()
{
    QFETCH(QString, command);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), "x"));
    // Set before the start, so that the opening itself meets the refusal.
    m_server->reply(command, QStringLiteral("550 No such file or directory."));
    QVERIFY(QFile(localDir() + QStringLiteral("/here.txt")).open(QIODevice::WriteOnly));
    startProgram(profile());
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    QTRY_COMPARE(m_dialogs->errors().size(), 1);
    QTRY_VERIFY(!window()->busy());
    QVERIFY2(m_dialogs->errors().first().contains(QStringLiteral("550")),
        qPrintable(m_dialogs->errors().first()));
    QCOMPARE(window()->FileListBox1->count(), 0);
    // The listing has to be left out after a failed CWD, as it would show the contents of some
    // other folder. In the other row LIST is itself the refused command and so has to be among
    // those sent.
    if (command == "CWD")
        QVERIFY(m_server->commands().filter(QRegularExpression("^LIST")).isEmpty());
    QVERIFY(
        !window()->FileListBox2->findItems(QStringLiteral("here.txt"), Qt::MatchExactly).isEmpty());
    QVERIFY(window()->isVisible());
}

void TestFtpWindow::passwordAskedAtConnect_data()
{
    QTest::addColumn<bool>("given");
    QTest::newRow("typed") << true;
    QTest::newRow("cancelled") << false;
}

void TestFtpWindow::passwordAskedAtConnect()
{
    QFETCH(bool, given);
    Profile p = profile();
    p.askPassword = true;
    startProgram(p);
    // Without a queued password the scripted dialog gives the answer of a clerk who cancels it.
    if (given)
        m_dialogs->passwords << m_server->password();
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    QTRY_VERIFY(window()->isVisible());
    QTRY_COMPARE(m_dialogs->boxes(QStringLiteral("password")).size(), 1);
    QTRY_VERIFY(!window()->busy());
    if (given) {
        QTRY_VERIFY(client()->connected());
        QVERIFY(m_server->commands().contains(QStringLiteral("PASS ") + m_server->password()));
    } else {
        // Cancelling ends the attempt before a connection is made. The window stays open, and it
        // does not count as an error.
        QVERIFY(!client()->connected());
        QCOMPARE(m_server->connections(), 0);
    }
    QCOMPARE(m_dialogs->errors(), QStringList());
}

void TestFtpWindow::portThatIsNoNumber()
{
    Profile p = profile();
    // The port is kept as text in the profile, so a bad value passes the start unnoticed and is
    // reported only when the window wants to connect. That happens before anything reaches the
    // server.
    p.port = QStringLiteral("21x");
    startProgram(p);
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    QTRY_COMPARE(
        m_dialogs->errors(), QStringList { QStringLiteral("'21x' is not a valid integer value") });
    QCOMPARE(m_server->connections(), 0);
}

void TestFtpWindow::readOnlyOrFullLocalFolder_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("read-only") << false;
    QTest::newRow("full") << true;
}

void TestFtpWindow::readOnlyOrFullLocalFolder()
{
#ifdef Q_OS_WIN
    QSKIP("permissions and file size limits of POSIX");
#else
    QFETCH(bool, full);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), fileOf(100000)));
    QTemporaryDir outside;
    // A QTemporaryDir is open to its owner alone. Others get the right to enter and read it, since
    // the download in the read-only row runs without root's rights and still has to reach the
    // folder inside.
    QVERIFY(QFile::setPermissions(outside.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther));
    const QString target = outside.filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkdir(target));
    // Nobody may write here, not even the owner. In the other row the folder stays writable and
    // the file size limit does the work.
    if (!full)
        QVERIFY(QFile::setPermissions(
            target, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    Profile p = profile();
    p.localDir = target;
    startProgram(p);
    openByToolbar();
    clickEntry(QStringLiteral("a.txt"));
    {
        // Lives as long as the inner block, so the earlier rights are back before the results are
        // checked.
        std::unique_ptr<test::AsUnprivileged> nobody;
        rlimit before {};
        if (full) {
            // A disk that fills after 4 KiB.
            std::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write beyond the limit fails with an error code; the
            // signal's default action would end the process.
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
            // Only the soft limit is lowered. The hard limit stays as it was, and so the old value
            // can be set again afterwards. The file has 100000 bytes, so it runs into the limit of
            // 4096 early.
            rlimit small = before;
            small.rlim_cur = 4096;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        } else {
            // Root may write to a folder whatever its permission bits say, so the row has no
            // meaning until those rights are given up.
            nobody = std::make_unique<test::AsUnprivileged>();
            if (!nobody->ok())
                QSKIP("cannot give up root's rights here");
        }
        QTest::mouseClick(window()->SBFtpDownload, Qt::LeftButton);
        // Lifted directly after the click, before any check, because the limit holds for every
        // file the whole process writes.
        if (full)
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &before), 0);
    }
    QCOMPARE(m_dialogs->errors().size(), 1);
    // The message has to name the local folder, so that the clerk can tell a local trouble from
    // one on the server.
    QVERIFY2(m_dialogs->errors().first().contains(QDir::toNativeSeparators(target)),
        qPrintable(m_dialogs->errors().first()));
    // The part that fitted below the limit must not stay behind either.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    QVERIFY(window()->StatusBar1->currentMessage() != QStringLiteral("Ok ... "));
    QVERIFY(window()->isVisible() && !window()->busy());
#endif
}

// ---------------------------------------------------------------- folders

void TestFtpWindow::folderListKeepsTheWorkingFolder()
{
    QVERIFY(
        QFile(m_folder->filePath(QStringLiteral("rtf/printed.rtf"))).open(QIODevice::WriteOnly));
    startProgram(profile());
    openByToolbar();
    // Choosing a folder changes where the downloads go, but the process's working folder has to
    // stay, both after the choice and after the window is closed.
    const QString working = QDir::currentPath();
    QListWidget *folders = window()->DirectoryListBox1;
    QListWidgetItem *rtf = nullptr;
    for (int i = 0; i < folders->count(); ++i) {
        // Trimmed, because the rows may be indented in the list.
        if (folders->item(i)->text().trimmed() == QStringLiteral("rtf"))
            rtf = folders->item(i);
    }
    QVERIFY(rtf);
    // Widened by the clerk, so the folder list is in reach.
    window()->resize(900, 452);
    // Taken after the widening, as the new size can move the rows.
    const QPoint at = folders->visualItemRect(rtf).center();
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {}, at);

    const QString rtfFolder = QDir::cleanPath(m_folder->filePath(QStringLiteral("rtf")));
    QCOMPARE(window()->folderListFolder(), rtfFolder);
    QCOMPARE(window()->Label4->text(), QDir::toNativeSeparators(rtfFolder));
    // The choice is written to the options in use, so later downloads go to that folder.
    QCOMPARE(m_program->options.EditLocalDir, QDir::toNativeSeparators(rtfFolder));
    QVERIFY(!window()
                 ->FileListBox2->findItems(QStringLiteral("printed.rtf"), Qt::MatchExactly)
                 .isEmpty());
    QCOMPARE(QDir::currentPath(), working);
    QTest::mouseClick(window()->SpeedButton5, Qt::LeftButton);
    QTRY_VERIFY(!window()->isVisible());
    QCOMPARE(QDir::currentPath(), working);
}

// ---------------------------------------------------------------- the whole path

void TestFtpWindow::wholePathFromTheToolbarToTheTable()
{
    // Two order lines, each closed with CR LF, numbered with leading zeros as in a real file.
    QByteArray file;
    for (const QByteArray &ndoc : { QByteArray("00017"), QByteArray("00018") })
        file += test::orderLine(ndoc) + "\r\n";
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/orders.txt"), file));
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/other.txt"), "x"));
    Profile p = profile();
    p.mode = settings::TransferBinary;
    startProgram(p);
    // The table is empty at first, so both records found at the end come from this import.
    QCOMPARE(test::tableRecords().size(), 0);

    openByToolbar();
    m_dialogs->answers << ui::Dialogs::Answer::Yes;
    // Presses "Open" in the import's file dialog. With the scripted answer the run would end
    // there.
    m_dialogs->acceptOffered = true;
    // Copying, closing the window, offering the file and importing it all happen inside this call.
    doubleClickEntry(QStringLiteral("orders.txt"));

    QCOMPARE(m_dialogs->errors(), QStringList());
    QCOMPARE(m_dialogs->offeredNames, QStringList { QStringLiteral("orders.txt") });
    const QList<FtpDialogs::Asked> messages = m_dialogs->boxes(QStringLiteral("message"));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().caption, QStringLiteral("Импортирование"));
    QCOMPARE(messages.first().text, QStringLiteral("Импортировано  документов : 2"));
    const QList<test::Doc> docs = test::tableRecords();
    QCOMPARE(docs.size(), 2);
    // "00017" is stored as the number 17, without its leading zeros.
    QCOMPARE(docs.at(0).value("NDOC").toString().trimmed(), QStringLiteral("17"));
    QCOMPARE(docs.at(1).value("NDOC").toString().trimmed(), QStringLiteral("18"));
    QCOMPARE(docs.at(0).value("NAME_CA").toString().trimmed(), QStringLiteral("ООО \"Ромашка\""));
    // Numbered from 1 without gaps, in the order of the lines in the file.
    QCOMPARE(test::recordNumbers(docs), QList<int>({ 1, 2 }));
    QVERIFY(!window()->isVisible());
    // The focus goes back to the main window some time after the FTP window has closed, hence the
    // wait. The cast gives both sides the same type, which QCOMPARE needs.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(main()));
}


// ---------------------------------------------------------------- the clerk's day

namespace {

// Makes the missing folders on the way and replaces a file that is already there. False means that
// a folder or the file could not be made or that not all bytes were taken.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every item of a list, as the clerk reads it.
QStringList itemTexts(const QListWidget *list)
{
    // Rows hidden by the mask are included, as only the text is looked at.
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text().trimmed();
    return out;
}

// Gives the first row with this name, or null if there is none. The list owns the item, and
// filling the list anew does away with it, so it should be used before a folder is chosen.
QListWidgetItem *folderItem(QListWidget *folders, const QString &name)
{
    for (int i = 0; i < folders->count(); ++i) {
        if (folders->item(i)->text().trimmed() == name)
            return folders->item(i);
    }
    return nullptr;
}

} // namespace

void TestFtpWindow::openingSizeShowsEveryCommand()
{
    startProgram(profile());
    openByToolbar();
    // The window's own coordinates. The controls are mapped into the same system before they are
    // compared, for their geometry counts from their direct parent.
    const QRect inside = window()->rect();
    // Every command of the tool bar in sight, none behind its overflow arrow.
    for (QToolButton *b : { window()->SpeedButton1, window()->SpeedButton2,
             window()->SBFtpDownload, window()->SpeedButton5 }) {
        QVERIFY2(b->isVisible(), qPrintable(b->text()));
        const QRect at(b->mapTo(window(), QPoint(0, 0)), b->size());
        QVERIFY2(inside.contains(at), qPrintable(b->text()));
    }
    for (QToolButton *b : window()->ToolBar1->findChildren<QToolButton *>()) {
        // Qt's own name for the arrow a tool bar shows when its buttons do not all fit.
        if (b->objectName() == QLatin1String("qt_toolbar_ext_button"))
            QVERIFY(!b->isVisible());
    }
    // The folder chooser and its folder lie within the window, the window
    // within the screen.
    for (QWidget *w : { static_cast<QWidget *>(window()->DirectoryListBox1),
             static_cast<QWidget *>(window()->Label4) }) {
        QVERIFY(w->isVisible());
        const QRect at(w->mapTo(window(), QPoint(0, 0)), w->size());
        QVERIFY2(inside.contains(at), w->objectName().toLatin1());
        // Being inside the window is not enough: a control squeezed to a few pixels would pass
        // that check and still be of no use.
        QVERIFY(w->width() >= 100);
    }
    // The frame includes the title bar and borders, and the available area leaves out the task
    // bar. Both are in screen coordinates.
    QVERIFY(window()->screen()->availableGeometry().contains(window()->frameGeometry()));
    // "Выход" closes it.
    QTest::mouseClick(window()->SpeedButton5, Qt::LeftButton);
    QTRY_VERIFY(!window()->isVisible());
}

void TestFtpWindow::folderChooserChoosesOnOneClick_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("single click") << "click";
    QTest::newRow("double click") << "double";
    QTest::newRow("Enter") << "enter";
}

void TestFtpWindow::folderChooserChoosesOnOneClick()
{
    QFETCH(QString, how);
    // A folder with sub-folders of its own, so that a second click that
    // went on into the list would land in one of them.
    for (const char *f : { "rtf/a/x.txt", "rtf/b/y.txt", "rtf/c/z.txt", "rtf/printed.rtf" })
        QVERIFY(writeFile(m_folder->filePath(QString::fromLatin1(f)), "x"));
    startProgram(profile());
    openByToolbar();
    QListWidget *folders = window()->DirectoryListBox1;
    QListWidgetItem *rtf = folderItem(folders, QStringLiteral("rtf"));
    QVERIFY(rtf);
    const QPoint at = folders->visualItemRect(rtf).center();
    // This row uses no left click: the entry is made current in code, and Return is pressed on it.
    if (how == "enter") {
        folders->setFocus();
        QTest::mouseClick(folders->viewport(), Qt::RightButton, {}, at);
        folders->setCurrentItem(rtf);
        QTest::keyClick(folders, Qt::Key_Return);
    } else {
        QTest::mousePress(folders->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(folders->viewport(), Qt::LeftButton, {}, at);
        if (how == "double") {
            // The first click has already gone into rtf, so the list may now show a, b or c under
            // the same point. The second press has to be ignored, and the folder compared below
            // must still be rtf and not one of those.
            QTest::mousePress(folders->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(folders->viewport(), Qt::LeftButton, {}, at);
        }
    }
    const QString rtfFolder = QDir::cleanPath(m_folder->filePath(QStringLiteral("rtf")));
    QCOMPARE(window()->folderListFolder(), rtfFolder);
    QCOMPARE(window()->Label4->text(), QDir::toNativeSeparators(rtfFolder));
    QCOMPARE(m_program->options.EditLocalDir, QDir::toNativeSeparators(rtfFolder));
    QVERIFY(itemTexts(window()->FileListBox2).contains(QStringLiteral("printed.rtf")));
}

void TestFtpWindow::copyQuestionAnswered_data()
{
    // Both ways have to mean "Yes". For Enter this requires that "Yes" is the box's default
    // button.
    QTest::addColumn<QString>("answer");
    QTest::newRow("mouse click on Yes") << "click";
    QTest::newRow("Enter") << "enter";
}

void TestFtpWindow::copyQuestionAnswered()
{
    QFETCH(QString, answer);
    const QByteArray bytes = fileOf(5000);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), bytes));
    startProgram(profile());
    openByToolbar();
    // From here on the question is a real message box, and nothing has to be queued in `answers`.
    m_dialogs->realConfirm = true;
    QListWidget *remote = window()->FileListBox1;
    const QPoint at
        = remote->visualItemRect(remote->findItems(QStringLiteral("a.txt"), Qt::MatchExactly).first())
              .center();
    bool answered = false;
    bool movedBack = false;
    bool dragged = false;
    // The double click below runs the box and the transfer in nested event loops. A repeating
    // timer goes on firing in them, so it can answer the box whenever it appears.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // A drag out of the list would hold the download up until dropped.
        if (!remote->findChildren<QDrag *>().isEmpty() && !dragged) {
            dragged = true;
            QTest::keyClick(remote, Qt::Key_Escape);
        }
        // Gives null while no modal widget is open or when it is not a message box. In that case
        // the next tick looks again.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || answered || !box->isVisible())
            return;
        answered = true;
        if (answer == "click")
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start(20);
    // While the file comes the clerk's hand goes back over the list, no
    // button held.
    connect(client(), &ftpclient::Client::packetReceived, this, [&] {
        if (movedBack)
            return;
        movedBack = true;
        // The box took the mouse before the last release, so the list may believe that the button
        // is still down. Moves of this length would then start a drag of the entry, which the
        // timer records in `dragged`.
        QTest::mouseMove(remote->viewport(), at + QPoint(40, 30));
        QTest::mouseMove(remote->viewport(), at + QPoint(80, 60));
    });
    // A double click as a mouse gives it: press, release, press and the
    // double click; the question opens before the last release.
    QTest::mousePress(remote->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(remote->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(remote->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(remote->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(answered);
    QVERIFY(movedBack);
    QVERIFY(!dragged);
    QCOMPARE(test::fileBytes(localDir() + QStringLiteral("/a.txt")), bytes);
    QCOMPARE(m_dialogs->offeredNames, QStringList { QStringLiteral("a.txt") });
    QCOMPARE(m_dialogs->errors(), QStringList());
}

void TestFtpWindow::wrongPasswordClearsTheOldListing()
{
    // Canned, so the old list has a known content of two entries that would be noticed if it
    // stayed.
    m_server->listing(listLine("a.txt", 10) + listLine("b.txt", 20));
    startProgram(profile());
    openByToolbar();
    QCOMPARE(window()->FileListBox1->count(), 2);
    QTest::mouseClick(window()->SpeedButton5, Qt::LeftButton);
    QTRY_VERIFY(!window()->isVisible());

    // The clerk types a wrong password in the settings and opens again.
    m_program->options.EditPassword = QStringLiteral("wrong");
    // This opening has to fail, so the button is pressed directly and not through openByToolbar().
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    QTRY_COMPARE(m_dialogs->asked.size(), 1);
    QVERIFY(m_dialogs->asked.first().text.startsWith(QStringLiteral("Нет соединения c Host`ом")));
    // The list, the table and the host label all belong to the last good connection. After a
    // failed one they are emptied, for otherwise the clerk could pick entries that were not read
    // this time.
    QCOMPARE(window()->FileListBox1->count(), 0);
    QCOMPARE(window()->StringGrid1->rowCount(), 1);
    QCOMPARE(window()->Label3->text(), QString());
}

void TestFtpWindow::bigListingKeepsTheLogShort()
{
    QByteArray listing;
    // The names run from f100000.txt to f119999.txt, all equally long, and each size is the
    // entry's index. The last line therefore ends up as "f119999.txt , 19999 , -rw-r--r--".
    for (int i = 0; i < 20000; ++i)
        listing += listLine("f" + QByteArray::number(100000 + i) + ".txt", i);
    m_server->listing(listing);
    startProgram(profile());
    openByToolbar();
    QCOMPARE(window()->FileListBox1->count(), 20000);
    QCOMPARE(window()->StringGrid1->rowCount(), 20001);
    // Entry 19999 is in row 20000, below the heading row. The table is complete, and only the log
    // is cut short.
    QCOMPARE(window()->StringGrid1->item(20000, 1)->text(), QStringLiteral("f119999.txt"));
    QVERIFY(window()->Memo1->blockCount() <= 2000);
    // The log's tail is the listing's end.
    QStringList lines = logLines(window()->Memo1);
    QVERIFY(lines.contains(QStringLiteral("f119999.txt , 19999 , -rw-r--r--")));
    // The first entry has dropped out at the top of the log, which shows that old lines are the
    // ones given up.
    QVERIFY(!lines.contains(QStringLiteral("f100000.txt , 0 , -rw-r--r--")));

    // A click names the entry; the log stays as long and ends with the names.
    QListWidget *remote = window()->FileListBox1;
    // clickEntry() clicks at the row's place on screen, so the row has to be in view first.
    remote->scrollToItem(remote->item(5));
    clickEntry(QStringLiteral("f100005.txt"));
    QCOMPARE(window()->EditFNLocal->text(), QStringLiteral("f100005.txt"));
    QVERIFY(window()->Memo1->blockCount() <= 2000);
    lines = logLines(window()->Memo1);
    // A click logs all the names and then the chosen one with its index, here row 5. The limit
    // takes lines away at the top, so this end is always there to compare.
    QCOMPARE(lines.mid(lines.size() - 2),
        (QStringList { QStringLiteral("f119999.txt"), QStringLiteral("f100005.txt : 5") }));
}

void TestFtpWindow::closingDuringAnEndlessListing()
{
    startProgram(profile());
    m_server->endlessListing();
    bool closed = false;
    connect(client(), &ftpclient::Client::packetReceived, this, [&](qint64 received) {
        // By now the listing is clearly under way. It has no end of its own, so only closing the
        // window can stop it. The click comes from inside the client's signal here, with no timer
        // between.
        if (received > 100000 && !closed) {
            closed = true;
            QTest::mouseClick(window()->SpeedButton5, Qt::LeftButton);
        }
    });
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    QTRY_VERIFY(closed);
    QTRY_VERIFY(!window()->isVisible());
    QTRY_VERIFY(!window()->busy());
    QCOMPARE(m_dialogs->errors(), QStringList());
    // The next opening lists again.
    m_server->clearRules();
    // openByToolbar() waits for a LIST among the recorded commands, and the one from the listing
    // that was broken off would satisfy it at once.
    m_server->clearCommands();
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), "a"));
    openByToolbar();
    QCOMPARE(itemTexts(window()->FileListBox1), QStringList { QStringLiteral("a.txt") });
}

void TestFtpWindow::leftoversOfKilledDownloadsRemoved()
{
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    struct File
    {
        const char *name;
        bool old;
        bool stays;
    };
    // Removed are old files that end in ".tmp" after a middle part of small letters and digits.
    // Kept are c, which has that form but is fresh and could belong to a download still running,
    // notes.tmp, which has no such middle part, d, whose middle part is in capitals, and the order
    // file.
    const File files[] = { { "a.txt.1x9k2m.tmp", true, false }, { "b.txt.zz.tmp", true, false },
        { "c.txt.4f2a.tmp", false, true }, { "notes.tmp", true, true },
        { "d.txt.UPPER.tmp", true, true }, { "order.txt", true, true } };
    for (const File &f : files) {
        const QString path = localDir() + QLatin1Char('/') + QString::fromLatin1(f.name);
        QVERIFY(writeFile(path, "x"));
        if (f.old) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The time can be set only on an open file. The age is judged by the last change, so
            // that is the time moved back by an hour.
            QVERIFY(file.setFileTime(hourAgo, QFileDevice::FileModificationTime));
        }
    }
    startProgram(profile());
    openByToolbar();
    QStringList expected;
    for (const File &f : files) {
        if (f.stays)
            expected << QString::fromLatin1(f.name);
    }
    // localFiles() returns its names sorted, while the table above is ordered by case.
    expected.sort();
    QCOMPARE(localFiles(), expected);
    // The local list must not show a file that has just been removed.
    QVERIFY(!itemTexts(window()->FileListBox2).contains(QStringLiteral("a.txt.1x9k2m.tmp")));
}

void TestFtpWindow::reopenedAfterTheServerRestarted()
{
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), "a"));
    startProgram(profile());
    openByToolbar();
    QCOMPARE(itemTexts(window()->FileListBox1), QStringList { QStringLiteral("a.txt") });
    QTest::mouseClick(window()->SpeedButton5, Qt::LeftButton);
    QTRY_VERIFY(!window()->isVisible());

    // Cuts the connection the client had kept from the first opening. The next opening has to
    // notice this and connect again without troubling the clerk with a message.
    QVERIFY2(m_server->restart(), qPrintable(m_server->errorString()));
    // Added after the restart, so its presence in the list proves that the folder was read anew;
    // a.txt has outlived the restart.
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/b.txt"), "b"));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton10"), Qt::LeftButton);
    QTRY_VERIFY(window()->isVisible());
    QTRY_COMPARE(itemTexts(window()->FileListBox1),
        (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt") }));
    QTRY_VERIFY(!window()->busy());
    QCOMPARE(m_dialogs->asked.size(), 0);
    QVERIFY(window()->isVisible());
    QVERIFY(client()->connected());
}

void TestFtpWindow::profilePickedLastIsCurrentAtNextStart()
{
    startProgram(profile());
    QCOMPARE(m_program->options.EditUser, m_server->user());
    // The clerk saves a second profile in "Настройки" → "FTP".
    ftp::TFFtpOption *settingsWindow = m_program->windows().FFtpOption;
    // Selects the whole old text first, so that the typed one replaces it.
    auto retype = [](QWidget *box, const QString &text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        test::typeText(box, text);
    };
    // showModal() returns only when the window is closed, so the typing is set up beforehand and
    // runs in its event loop. The click on Button1 saves the profile and lets showModal() return.
    QTimer::singleShot(0, settingsWindow, [&] {
        retype(settingsWindow->SavedQueryCombo, QStringLiteral("Запасной"));
        retype(settingsWindow->EditHost, QStringLiteral("spare.invalid"));
        retype(settingsWindow->EditUser, QStringLiteral("spare"));
        QTest::mouseClick(settingsWindow->Button1, Qt::LeftButton);
    });
    settingsWindow->showModal();
    QCOMPARE(m_program->options.EditUser, QStringLiteral("spare"));
    QCOMPARE(m_dialogs->errors(), QStringList());
    // The first program is gone before the second starts, so the choice can have passed between
    // them only through what was saved in the working folder.
    m_program.reset();

    // The next start: the profile chosen last, not the file's first.
    m_program = std::make_unique<start::Program>();
    // Started by hand, because startProgram() would write the profiles file afresh and wipe out
    // what is tested here.
    QVERIFY(m_program->start(nullptr));
    QCOMPARE(m_program->windows().FFtpOption->profiles().names(),
        (QStringList { QStringLiteral("Банк"), QStringLiteral("Запасной") }));
    QCOMPARE(m_program->windows().FFtpOption->profiles().currentText(), QStringLiteral("Запасной"));
    QCOMPARE(m_program->options.EditUser, QStringLiteral("spare"));
    QCOMPARE(m_program->options.EditHost, QStringLiteral("spare.invalid"));
}

void TestFtpWindow::driveLetterFolderMeansTheDownloadFolder_data()
{
    QTest::addColumn<QString>("stored");
    // The three rows cover a path with backslashes, one with slashes and an empty setting. Away
    // from Windows none of them names a usable folder, and each leads to "download" in the working
    // folder.
    QTest::newRow("the default profile's") << "c:\\temp";
    QTest::newRow("another drive") << "D:/Bank/In";
    QTest::newRow("none") << "";
}

void TestFtpWindow::driveLetterFolderMeansTheDownloadFolder()
{
#ifdef Q_OS_WIN
    QSKIP("drive letters name folders here");
#endif
    QFETCH(QString, stored);
    const QByteArray bytes = fileOf(300);
    QVERIFY(m_server->putFile(QStringLiteral("disk1/tmp/a.txt"), bytes));
    Profile p = profile();
    p.localDir = stored;
    startProgram(p);
    const QString download = m_folder->filePath(QStringLiteral("download"));
    // The start alone does not make the folder. It appears when the FTP window is opened.
    QVERIFY(!QFileInfo::exists(download));
    openByToolbar();
    // Made at the opening, shown as the local side.
    QVERIFY(QFileInfo(download).isDir());
    clickEntry(QStringLiteral("a.txt"));
    QTest::mouseClick(window()->SBFtpDownload, Qt::LeftButton);
    QCOMPARE(m_dialogs->errors(), QStringList());
    QCOMPARE(window()->StatusBar1->currentMessage(), QStringLiteral("Ok ... "));
    QCOMPARE(test::fileBytes(download + QStringLiteral("/a.txt")), bytes);
    QVERIFY(itemTexts(window()->FileListBox2).contains(QStringLiteral("a.txt")));
    // Nothing went into a folder named after the drive.
    QVERIFY(QDir(m_folder->path()).entryList({ QStringLiteral("*:*") }, QDir::AllEntries).isEmpty());
}

// Supplies main() with a QApplication and runs the private slots in the order of their
// declaration, with init() and cleanup() around each test row. The .moc file has to be included
// here since the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestFtpWindow)
#include "tst_ftpwindow.moc"
