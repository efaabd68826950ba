// Whole-file writes on a disk that fills up, over planted links, and in a
// folder closed to new files.

#include "windowsfacts.h"
#include "systemtext.h"
#include "platform/io/wholefile.h"
#include "smalldisk.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using zrn::io::WholeFileOptions;
using zrn::io::WholeFileWriter;
using Commit = zrn::io::WholeFileWriter::Commit;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// QVERIFY and QCOMPARE return from this helper alone: a failure is recorded for the test, but the
// caller runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The permission bits without the file type, or 0 when the path can't be read. Outside Windows
// lstat looks at the name itself, so a link is not mistaken for its target.
unsigned modeOf(const QString &path)
{
    struct stat st
    {
    };
#ifdef Q_OS_WIN
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
#else
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
#endif
}

// Hidden shows temporary files whose names start with a dot, and System makes QDir list links that
// point to nothing. Sorting by name lets two listings be compared directly.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each test makes a write go wrong or meet something odd at the path, then compares content, mode
// and folder listing with what was there before.
class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows never
    // meet each other's files.
    void init();

    void fullDiskLeavesTheOldFile_data();
    void fullDiskLeavesTheOldFile();
    void createNewRefusesATakenName_data();
    void createNewRefusesATakenName();
    void replaceReplacesALinkNotItsTarget();
    void followLinkRewritesTheTarget();
    void replacedFileKeepsItsMode();
    void inPlaceFallbackPutsTheOldBytesBack();
    void leftoversAreTheWritersOwnOnly();
    void replaceWaitsForAReaderToLetGo();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWholeFile::init()
{
    // The assignment destroys the previous QTemporaryDir, which removes the last row's folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Two ways to run out of room: a disk filled beforehand, where even one byte is refused, and 200
// KiB of content that outgrows an empty small disk part way.
void TestWholeFile::fullDiskLeavesTheOldFile_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("createNew");
    QTest::addColumn<bool>("fillFirst");
    QTest::addColumn<int>("size");

    QTest::newRow("replace, full disk, one byte") << true << false << true << 1;
    QTest::newRow("replace, content larger than the disk") << true << false << false << 200 * 1024;
    QTest::newRow("new file, full disk") << false << true << true << 10;
    QTest::newRow("new file larger than the disk") << false << true << false << 200 * 1024;
}

void TestWholeFile::fullDiskLeavesTheOldFile()
{
    QFETCH(bool, oldFile);
    QFETCH(bool, createNew);
    QFETCH(bool, fillFirst);
    QFETCH(int, size);

    zrn::test::SmallDisk disk(m_dir->filePath(QStringLiteral("disk")));
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    const QString path = QDir(disk.path()).filePath(QStringLiteral("settings.ini"));
    // The old file has to be written before the disk is filled, or there would be no room for it.
    if (oldFile)
        writeBytes(path, "[old]\r\nK=v\r\n");
    if (fillFirst)
        QVERIFY(disk.fill());
    // Taken after filling, so whatever the filling put on the disk counts as already there.
    const QStringList before = entries(disk.path());

    WholeFileOptions options;
    options.commit = createNew ? Commit::CreateNew : Commit::Replace;
    QString error;
    QVERIFY(!zrn::io::writeWholeFile(path, QByteArray(size, 'x'), options, &error));
    QCOMPARE(error, zrn::test::diskFullText());
    QCOMPARE(readBytes(path), oldFile ? QByteArray("[old]\r\nK=v\r\n") : QByteArray("<none>"));
    // No temporary file stays behind.
    QCOMPARE(entries(disk.path()), before);

    // With room again the same write goes through.
    disk.release();
    // The 200 KiB rows would fail again even on the emptied disk, so the retry is left to the rows
    // of 1 and 10 bytes.
    if (size < 32 * 1024) {
        // In the CreateNew row this also proves that the failed attempt did not leave the name
        // taken, as the same options would then refuse it.
        QVERIFY2(zrn::io::writeWholeFile(path, QByteArray(size, 'x'), options, &error),
            qPrintable(error));
        QCOMPARE(readBytes(path), QByteArray(size, 'x'));
    }
}

void TestWholeFile::createNewRefusesATakenName_data()
{
    QTest::addColumn<QString>("taken");
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a link to nothing") << "dangling";
}

void TestWholeFile::createNewRefusesATakenName()
{
    QFETCH(QString, taken);

    const QString path = m_dir->filePath(QStringLiteral("0123_2024_03_07_0905.rtf"));
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    writeBytes(victim, "precious");
    if (taken == "file")
        writeBytes(path, "earlier print");
    else {
        ZRN_NEEDS_FILE_LINKS();
        // Nothing creates "nothing", so the other kind of link dangles: the name is taken although
        // QFile::exists() would say no.
        QVERIFY(QFile::link(taken == "link" ? victim : m_dir->filePath("nothing"), path));
    }
    const QStringList before = entries(m_dir->path());

    WholeFileOptions options;
    options.commit = Commit::CreateNew;
    QString error;
    QVERIFY(!zrn::io::writeWholeFile(path, "{\\rtf1 new}", options, &error));
#ifdef Q_OS_WIN
    // The system's own text, in its language.
    QVERIFY2(error == zrn::test::windowsText(ERROR_FILE_EXISTS)
            || error == zrn::test::windowsText(ERROR_ALREADY_EXISTS),
        qPrintable(error));
#else
    QCOMPARE(error, zrn::test::systemText(EEXIST));
#endif
    QCOMPARE(readBytes(victim), QByteArray("precious"));
    // A create that followed the dangling link would have made this file.
    QVERIFY(!QFile::exists(m_dir->filePath("nothing")));
    if (taken == "file")
        QCOMPARE(readBytes(path), QByteArray("earlier print"));
    else
        QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(entries(m_dir->path()), before);
}

void TestWholeFile::replaceReplacesALinkNotItsTarget()
{
    const QString path = m_dir->filePath(QStringLiteral("zrn.ini"));
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    writeBytes(victim, "precious");
    // Mode 0604 differs from the 0600 expected of the new file, so a mode copied from the target
    // or a chmod through the link would show below.
    QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ZRN_NEEDS_FILE_LINKS();
    QVERIFY(QFile::link(victim, path));

    QString error;
    QVERIFY2(zrn::io::writeWholeFile(path, "[S]\r\n", {}, &error), qPrintable(error));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readBytes(path), QByteArray("[S]\r\n"));
    ZRN_NEEDS_MODE_BITS();
    // The link's target lends no permissions: the file that takes the link's place is open to its
    // owner alone.
    QCOMPARE(modeOf(path), 0600u);
    QCOMPARE(readBytes(victim), QByteArray("precious"));
    QCOMPARE(modeOf(victim), 0604u);
}

// With setFollowLink the link stays and the file behind it gets the new content. Data and link sit
// in separate folders, so a temporary file left in either would show in its listing.
void TestWholeFile::followLinkRewritesTheTarget()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("data")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("work")));
    const QString target = m_dir->filePath(QStringLiteral("data/ZRN.DBF"));
    const QString link = m_dir->filePath(QStringLiteral("work/ZRN.DBF"));
    writeBytes(target, "old table");
    ZRN_NEEDS_FILE_LINKS();
    QVERIFY(QFile::link(target, link));

    WholeFileWriter writer(link);
    writer.setFollowLink(true);
    QVERIFY(writer.open());
    // Once open, the writer reports the resolved file, not the link it was given.
    QCOMPARE(writer.targetPath(), target);
    // Two writes add up to one content, "new table", which is checked after commit().
    QVERIFY(writer.write("new "));
    QVERIFY(writer.write("table"));
    QVERIFY2(writer.commit(), qPrintable(writer.errorString()));

    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(link), QByteArray("new table"));
    QCOMPARE(entries(m_dir->filePath("data")), QStringList { "ZRN.DBF" });
    QCOMPARE(entries(m_dir->filePath("work")), QStringList { "ZRN.DBF" });
}

void TestWholeFile::replacedFileKeepsItsMode()
{
    const QString path = m_dir->filePath(QStringLiteral("zrn.ini"));
    writeBytes(path, "old");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // A umask of 077 would cut 0640 down to 0600, so the old mode survives only if it is set
    // explicitly. The mask belongs to the whole process and is put back before any check can
    // return early.
    const mode_t mask = ::umask(077);
    QString error;
    const bool ok = zrn::io::writeWholeFile(path, "new", {}, &error);
    ::umask(mask);
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("new"));
    ZRN_NEEDS_MODE_BITS();
    QCOMPARE(modeOf(path), 0640u);
}

// The folder is closed to new files but the file itself is writable, so the fallback has to
// overwrite it in place. When the disk then runs out, the old bytes must come back.
void TestWholeFile::inPlaceFallbackPutsTheOldBytesBack()
{
    zrn::test::SmallDisk disk(m_dir->filePath(QStringLiteral("disk")));
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    const QString folder = QDir(disk.path()).filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(folder));
    // QTemporaryDir makes its folder for the owner alone; 0711 lets the unprivileged user pass
    // through to the disk below it.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711) == 0);
    const QString path = QDir(folder).filePath(QStringLiteral("zrn.ini"));
    writeBytes(path, "old content");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
    // Closed after the file is made, since 0555 stops an ordinary user from creating names here.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    QVERIFY(disk.fill());

    QString error;
    // Both flags start at the value that fails the checks below, so a write that did not run can't
    // pass for a good one.
    bool wrote = true;
    bool fits = false;
    QByteArray afterFailure;
    {
        // The unprivileged identity lasts for this block; results are carried out in the variables
        // above and checked after it ends.
        zrn::test::AsUnprivileged guard;
        if (!guard.ok())
            QSKIP("cannot give up root's rights here");
        WholeFileOptions options;
        options.inPlaceFallback = true;
        wrote = zrn::io::writeWholeFile(path, QByteArray(64 * 1024, 'x'), options, &error);
        afterFailure = readBytes(path);
        // "short" needs 5 bytes where "old content" held 11, so it needs no new room even on the
        // full disk. The error pointer may be null.
        fits = zrn::io::writeWholeFile(path, "short", options, nullptr);
    }
    QVERIFY(!wrote);
    QCOMPARE(error, zrn::test::diskFullText());
    QCOMPARE(afterFailure, QByteArray("old content"));
    ZRN_NEEDS_CLOSED_FOLDERS();
    // What fits in the file's own room is written in place.
    QVERIFY(fits);
    QCOMPARE(readBytes(path), QByteArray("short"));
    QCOMPARE(entries(folder), QStringList { "zrn.ini" });
}

// A leftover is the exact file name, one piece without dots, then ".tmp". So "ZRN.DBF.2.tmp"
// counts, while "ZRN.DBF.tmp" (no piece), "ZRN.DBF.x.y.tmp" (two), the lower-case name and the
// ".bak" do not.
void TestWholeFile::leftoversAreTheWritersOwnOnly()
{
    const QString path = m_dir->filePath(QStringLiteral("ZRN.DBF"));
    for (const char *name : { "ZRN.DBF", "ZRN.DBF.k3j9a.tmp", "ZRN.DBF.2.tmp", "ZRN.DBF.tmp",
             "ZRN.DBF.x.y.tmp", "zrn.dbf.abc.tmp", "ZRN.DBF.abc.tmp.bak", "ZR_VOP.DBF.abc.tmp" })
        writeBytes(m_dir->filePath(name), "x");
    ZRN_NEEDS_FILE_LINKS();
    // The link's name fits the pattern, yet it must not be reported: a leftover has to be a plain
    // file.
    QVERIFY(QFile::link(m_dir->filePath("ZRN.DBF"), m_dir->filePath("ZRN.DBF.lnk1.tmp")));
    QStringList found = WholeFileWriter::leftovers(path);
    found.sort();
    QCOMPARE(found,
        QStringList({ m_dir->filePath("ZRN.DBF.2.tmp"), m_dir->filePath("ZRN.DBF.k3j9a.tmp") }));
}

// Another program reading the file at the moment it is replaced (a second
// copy reading the settings, an antivirus): on Windows no file that is open
// can be moved over, and the write must not fail for a hold of a moment.
void TestWholeFile::replaceWaitsForAReaderToLetGo()
{
    const QString path = m_dir->filePath(QStringLiteral("zrn.ini"));
    writeBytes(path, "[old]\r\n");
    // Carries the result of the open to the main thread, which waits for it so that the write
    // starts while the file is held.
    std::promise<bool> opened;
    std::thread reader([&] {
        QFile held(path);
        opened.set_value(held.open(QIODevice::ReadOnly));
        // The file stays open for these 300 ms and closes when the lambda ends, so a writer that
        // gives up sooner fails on Windows.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    const bool holding = opened.get_future().get();
    QString error;
    const bool written = zrn::io::writeWholeFile(path, "[new]\r\n", WholeFileOptions(), &error);
    // Joined before the first check: a QVERIFY that returned with the thread still joinable would
    // end the program through std::terminate.
    reader.join();
    QVERIFY(holding);
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("[new]\r\n"));
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("zrn.ini") });
}

// Runs the tests under a QCoreApplication, without a display. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
