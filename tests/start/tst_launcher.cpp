// Starting from the desktop menu: the clerk's working folder found, laid out
// on the first start only, and a clear message when it cannot be made.

#include "systemtext.h"
#include "unprivileged.h"

#include "platform/error.h"
#include "start/launcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace zrn;

// Exercises how the clerk's working folder is chosen and laid out, first through homeWorkingFolder
// and prepareWorkingFolder called in-process, then by running the built program as a child
// process. Qt Test calls the private slots in declaration order and repeats a test that has a
// _data twin once per row. Each test that touches the disk builds its own temporary home, so no
// state passes between them. Failures arrive as Error and are judged by their text and by what
// stays on disk, where leftovers() looks for entries named like "*.new-*".
class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void homeFolderFromTheEnvironment_data();
    void homeFolderFromTheEnvironment();
    void firstStartLaysOutOnceAndLeavesItAlone();
    void folderThatCannotBeMade_data();
    void folderThatCannotBeMade();
    void failedInstallerLeavesNothing();
    void menuCommandStartsInTheWorkingFolder();
};

namespace {

// A file that cannot be opened reads as empty, just like one with no bytes, so existence needs its
// own check.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks only at direct children of the folder. Without the Hidden flag entryList would pass over
// names that begin with a dot.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.new-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

void TestLauncher::homeFolderFromTheEnvironment_data()
{
    QTest::addColumn<QString>("zornikHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");
    // Absolute paths start at a drive on Windows.
#ifdef Q_OS_WIN
    const QString root = QStringLiteral("D:");
#else
    // Stays null because a leading slash already makes a path absolute here.
    const QString root;
#endif
    QTest::newRow("named") << root + "/srv/buh/zornik" << root + "/home/clerk" << root + "/srv/buh/zornik";
    // A null QString stands for a variable that is not set at all; the next row's "" is non-null
    // and sets it to nothing. Both must fall back to the home folder.
    QTest::newRow("not named") << QString() << root + "/home/clerk" << root + "/home/clerk/zornik";
    QTest::newRow("named empty") << "" << root + "/home/clerk" << root + "/home/clerk/zornik";
    QTest::newRow("untidy") << root + "/srv//buh/./zornik/" << root + "/home/clerk" << root + "/srv/buh/zornik";
    // A relative name is resolved against the current directory, not against the home folder.
    QTest::newRow("relative") << "buh" << root + "/home/clerk" << QDir::current().absoluteFilePath("buh");
}

void TestLauncher::homeFolderFromTheEnvironment()
{
    QFETCH(QString, zornikHome);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    // Starts empty, so a ZORNIK_HOME set on the machine running the tests cannot leak in.
    QProcessEnvironment env;
#ifdef Q_OS_WIN
    // A decoy: the expected paths are built on USERPROFILE, so a result taken from HOME fails.
    env.insert(QStringLiteral("HOME"), QStringLiteral("/c/elsewhere")); // an MSYS shell's
    env.insert(QStringLiteral("USERPROFILE"), home);
#else
    env.insert(QStringLiteral("HOME"), home);
#endif
    // isNull, not isEmpty, or the "named empty" row would turn into a second "not named".
    if (!zornikHome.isNull())
        env.insert(QStringLiteral("ZORNIK_HOME"), zornikHome);
    QCOMPARE(start::homeWorkingFolder(env), expected);
}

void TestLauncher::firstStartLaysOutOnceAndLeavesItAlone()
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("zornik"));
    QStringList said;
    auto status = [&said](const QString &text) { said << text; };

    // True means the folder was laid out by this call; the second call below must return false.
    QVERIFY(start::prepareWorkingFolder(folder, ZORNIK_SETUP_BIN, status));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains(QDir::toNativeSeparators(folder)), qPrintable(said[0]));
    for (const char *made : {"dbf/ZRN.DBF", "dbf/ZR_VOP.DBF", "bank/bank.dbf", "import", "rtf",
                             "template/zrn_zr1.rtf"})
        QVERIFY2(QFileInfo::exists(QDir(folder).filePath(made)), made);
    QCOMPARE(leftovers(home.path()), QStringList());

    // The clerk's own folder from then on: a second start changes nothing in it.
    const QString table = QDir(folder).filePath(QStringLiteral("dbf/ZRN.DBF"));
    // Stands in for a change made by the clerk. If the second start laid the folder out again,
    // this file would come back.
    QFile::remove(QDir(folder).filePath(QStringLiteral("template/zrn_zr1.rtf")));
    const QByteArray before = readFile(table);
    said.clear();
    QVERIFY(!start::prepareWorkingFolder(folder, ZORNIK_SETUP_BIN, status));
    QCOMPARE(said, QStringList());
    QCOMPARE(readFile(table), before);
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("template/zrn_zr1.rtf"))));
}

void TestLauncher::folderThatCannotBeMade_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("read-only home") << "read-only" << zrn::test::systemText(EACCES);
    QTest::newRow("a file of that name") << "file" << "уже есть файл";
    // The path runs through home/buh, a plain file, which the system reports as ENOTDIR.
    QTest::newRow("a file on the way") << "file above" << zrn::test::systemText(ENOTDIR);
}

void TestLauncher::folderThatCannotBeMade()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    QTemporaryDir temp;
    QDir root(temp.path());
    QString folder = root.filePath(QStringLiteral("home/zornik"));
    QVERIFY(root.mkpath(QStringLiteral("home")));
#ifdef Q_OS_WIN
    if (kind == "read-only")
        QSKIP("a folder's read-only attribute does not stop Windows making files in it; only its ACL does");
#endif
    if (kind == "read-only") {
        // Read and execute without write: the folder can be listed and entered, but nothing can be
        // created in it.
        QVERIFY(QFile::setPermissions(root.filePath("home"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther));
    } else if (kind == "file") {
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QFile f(root.filePath("home/buh"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        folder = root.filePath(QStringLiteral("home/buh/zornik"));
    }

    QString text;
    {
        // Root may write anywhere; the clerk may not.
        std::optional<test::AsUnprivileged> clerk;
        if (kind == "read-only") {
            // QTemporaryDir makes its folder for the owner alone. Mode 0701 lets another user pass
            // through to home, and it has to be set while the process still runs as the owner.
            QVERIFY(QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner
                                                           | QFile::ExeOwner | QFile::ExeOther));
            // Filled for this row only, and destroyed at the end of the block, before the checks
            // below.
            clerk.emplace();
            QVERIFY(clerk->ok());
        }
        try {
            start::prepareWorkingFolder(folder, ZORNIK_SETUP_BIN);
        } catch (const Error &e) {
            // If nothing is thrown, text stays empty and the startsWith check fails.
            text = e.text();
        }
    }
    QVERIFY2(text.startsWith(QStringLiteral("Не удалось создать рабочую папку ")
                 + QDir::toNativeSeparators(folder)),
             qPrintable(text));
    QVERIFY2(text.contains(cause), qPrintable(text));
    QCOMPARE(leftovers(root.filePath("home")), QStringList());
}

void TestLauncher::failedInstallerLeavesNothing()
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("zornik"));
#ifdef Q_OS_WIN
    // A program that ends in failure when handed a folder; it says why in
    // its own words, which name it.
    const QString failing = QStringLiteral(ZORNIK_DBF_BIN);
#else
    const QString failing = QStringLiteral("/bin/false");
#endif
    // Two kinds of failure: a program that runs and reports failure, and one that cannot be
    // started. Both use the same folder, so the first pass must leave nothing behind for the
    // second.
    for (const QString &setup : {failing, home.filePath("no-such-setup")}) {
        QString text;
        try {
            start::prepareWorkingFolder(folder, setup);
        } catch (const Error &e) {
            text = e.text();
        }
        // The bare program name is accepted only for the failing program; a missing one must be
        // named by its full path.
        QVERIFY2(text.contains(QDir::toNativeSeparators(folder))
                     && (text.contains(QDir::toNativeSeparators(setup))
                         || (setup == failing && text.contains(QFileInfo(setup).baseName()))),
                 qPrintable(text));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(leftovers(home.path()), QStringList());
    }
}

// The menu entry's command, as the desktop runs it: from the home folder,
// with nothing laid out yet.
void TestLauncher::menuCommandStartsInTheWorkingFolder()
{
    QTemporaryDir home;
    // The parent "buh" does not exist either, so both levels have to be made.
    const QString folder = home.filePath(QStringLiteral("buh/zornik"));
    QProcess zornik;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("ZORNIK_HOME"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    zornik.setProcessEnvironment(env);
    // Differs from the working folder, so that a settings file written to the starting directory
    // shows up in the last check.
    zornik.setWorkingDirectory(home.path());
    zornik.start(ZORNIK_BIN, {QStringLiteral("--home")});
    QVERIFY(zornik.waitForStarted());
    // The program writes its settings file into the folder it works in once
    // its start sequence has run.
    const QString settings = QDir(folder).filePath(QStringLiteral("zrn.ini"));
    QElapsedTimer waited;
    waited.start();
    // Ends when the file appears, after 30 seconds, or as soon as the process exits.
    // waitForFinished(50) serves as the pause between looks.
    while (!QFileInfo::exists(settings) && waited.elapsed() < 30000
           && zornik.state() == QProcess::Running)
        zornik.waitForFinished(50);
    const bool started = QFileInfo::exists(settings);
    zornik.kill();
    // Waits for the killed process to be gone before its error output is read and the temporary
    // home is removed.
    zornik.waitForFinished();
    QVERIFY2(started, zornik.readAllStandardError().constData());
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("dbf/ZRN.DBF"))));
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("zrn.ini"))));
}

// No GUI application is needed here, since any window belongs to the child process.
QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
