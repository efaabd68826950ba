// The whole-table rewrites (pack, empty) and the making of a table when the
// disk is full, when the table is a link, and after a rewrite was killed.

#include "windowsfacts.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "smalldisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

using zrn::DbError;
using namespace zrn::dbf;

namespace {

// The tables made in this program have these two columns: makeTable() puts "100" to "104" into
// NDOC and 0 to 4 into N_REC, and the checks read records back by these positions, NDOC as field
// 0.
const QList<FieldSpec> Fields = { { "NDOC", 'C', 5, 0 }, { "N_REC", 'N', 10, 0 } };

// An empty result stands both for an empty file and for one that cannot be opened.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from the function they stand in, so a failure here ends this helper
// only; the caller runs on with the failure recorded.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden and system entries are listed too, so that a dot file or a temporary file left behind
// shows up. The order by name lets two lists be compared directly.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Five records, the second and the fourth deleted.
void makeTable(const QString &path)
{
    QList<QVariantList> rows;
    for (int i = 0; i < 5; ++i)
        rows.append({ QString::number(100 + i), double(i) });
    Table::create(path, Fields, rows);
    Table t;
    t.open(path);
    // Record numbers start at zero: 1 and 3 are the records "101" and "103", which is why a pack
    // leaves "100", "102" and "104".
    t.setDeleted(1, true);
    t.setDeleted(3, true);
}

// NDOC of each record in file order. Deleted records are not filtered out, since recordCount()
// counts them too, so one that survived a pack would show in the result.
QStringList numbers(const QString &path)
{
    Table t;
    t.open(path);
    QStringList out;
    for (int i = 0; i < t.recordCount(); ++i)
        out << decodeText(t.field(0), t.readRecord(i));
    return out;
}

// Both rewrites of the table makeTable() writes, with what each leaves.
void rewrites()
{
    // QFETCH finds columns by name, so these names must stay those that both rewrite tests fetch.
    QTest::addColumn<bool>("zap");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("pack") << false << QStringList({ "100", "102", "104" });
    QTest::newRow("empty") << true << QStringList();
}

QStringList leftoversOf(const QString &path)
{
    return zrn::io::WholeFileWriter::leftovers(path);
}

// An empty string means that the action threw no DbError. An exception of another type is not
// caught here and goes on to the caller.
QString dbErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const DbError &e) {
        return e.text();
    }
    return {};
}

} // namespace

class TestTableRewrite : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void rewriteOnFullDiskKeepsTheTable_data();
    void rewriteOnFullDiskKeepsTheTable();
    void createOnFullDiskLeavesNoTable();
    void createWithRecords();
    void rewriteOfALinkRewritesItsTarget_data();
    void rewriteOfALinkRewritesItsTarget();
    void leftoversGoOnExclusiveOpenOnly();
    void rewriteKilledBeforeItsRename();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest calls this before each test function and before each data row. Assigning a new folder
// destroys the old QTemporaryDir, which removes its files, so rows that use the same names do not
// meet.
void TestTableRewrite::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestTableRewrite::rewriteOnFullDiskKeepsTheTable_data()
{
    rewrites();
}

// The table is made while there is room and the disk filled afterwards, so it is the rewrite that
// fails and not makeTable(). The same Table object then has to succeed once the space is back.
void TestTableRewrite::rewriteOnFullDiskKeepsTheTable()
{
    QFETCH(bool, zap);
    QFETCH(QStringList, after);

    zrn::test::SmallDisk disk(m_dir->filePath(QStringLiteral("disk")));
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    const QString path = QDir(disk.path()).filePath(QStringLiteral("ZRN.DBF"));
    makeTable(path);
    const QByteArray before = readBytes(path);
    QVERIFY(disk.fill());
    // Taken after the fill, so the filler is in the list and a temporary file left by the failed
    // rewrite would be one name too many.
    const QStringList files = entries(disk.path());

    Table t;
    t.open(path, Table::Mode::Exclusive);
    const QString error = dbErrorOf([&] { zap ? t.zap() : t.pack(); });
    QCOMPARE(error,
        QStringLiteral("Не удалось переписать таблицу %1: %2")
            .arg(path, zrn::test::diskFullText()));
    QCOMPARE(readBytes(path), before);
    QCOMPARE(entries(disk.path()), files);
    // The table stays open and whole.
    QCOMPARE(t.recordCount(), 5);
    // Record 4 is the last of the five; reading it through the same object shows that its handle
    // outlived the failed rewrite.
    QCOMPARE(decodeText(t.field(0), t.readRecord(4)), QStringLiteral("104"));

    disk.release();
    zap ? t.zap() : t.pack();
    // The exclusive open is given up before numbers() opens the table by its path.
    t.close();
    QCOMPARE(numbers(path), after);
}

void TestTableRewrite::createOnFullDiskLeavesNoTable()
{
    zrn::test::SmallDisk disk(m_dir->filePath(QStringLiteral("disk")));
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    QVERIFY(disk.fill());
    const QString path = QDir(disk.path()).filePath(QStringLiteral("ZR_VOP.DBF"));
    QCOMPARE(dbErrorOf([&] {
        Table::create(path, Fields, { { "01", 1.0 } });
    }),
        QStringLiteral("Не удалось создать таблицу %1: %2").arg(path, zrn::test::diskFullText()));
    // Neither a cut-off table nor a temporary file may stay beside the filler.
    QCOMPARE(entries(disk.path()), QStringList { ".filler" });
}

void TestTableRewrite::createWithRecords()
{
    const QString path = m_dir->filePath(QStringLiteral("ZR_VOP.DBF"));
    Table::create(path, Fields, { { "01", 1.0 }, { "16", 16.0 } });
    Table t;
    t.open(path);
    QCOMPARE(t.recordCount(), 2);
    // The second field of the second record: it is 16 only if both the rows and the fields kept
    // their order.
    QCOMPARE(decode(t.field(1), t.readRecord(1)).toDouble(), 16.0);
    t.close();
    // A name in use is an error, and the table there is not overwritten.
    QCOMPARE(dbErrorOf([&] { Table::create(path, Fields); }),
        QStringLiteral("Таблица %1 уже существует").arg(path));
    // A link at the name is a name taken, and is not followed.
    const QString link = m_dir->filePath(QStringLiteral("ZRN.DBF"));
    ZRN_NEEDS_FILE_LINKS();
    // The link points at a file that does not exist. QFile::exists() follows links and would call
    // this name free, so the expected error needs a look at the name itself.
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("elsewhere.dbf")), link));
    QCOMPARE(dbErrorOf([&] { Table::create(link, Fields); }),
        QStringLiteral("Таблица %1 уже существует").arg(link));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("elsewhere.dbf"))));
}

void TestTableRewrite::rewriteOfALinkRewritesItsTarget_data()
{
    rewrites();
}

// Link and target lie in different folders, so the two listings at the end tell where a new or
// temporary file landed.
void TestTableRewrite::rewriteOfALinkRewritesItsTarget()
{
    QFETCH(bool, zap);
    QFETCH(QStringList, after);

    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("shared")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("work/dbf")));
    const QString target = m_dir->filePath(QStringLiteral("shared/ZRN.DBF"));
    const QString link = m_dir->filePath(QStringLiteral("work/dbf/ZRN.DBF"));
    makeTable(target);
    ZRN_NEEDS_FILE_LINKS();
    QVERIFY(QFile::link(target, link));

    Table t;
    t.open(link, Table::Mode::Exclusive);
    zap ? t.zap() : t.pack();
    // The handle is on the new file: a write after the rewrite lands in it.
    QByteArray record = t.blankRecord();
    encode(t.field(0), record, QStringLiteral("200"));
    t.append(record);
    t.close();
    // Still one table: what the link's users see is what the target holds.
    QVERIFY(QFileInfo(link).isSymLink());
    // The appended record comes last: "100", "102", "104", "200" after a pack, and "200" alone
    // after emptying.
    QCOMPARE(numbers(target), after + QStringList { "200" });
    QCOMPARE(numbers(link), after + QStringList { "200" });
    QCOMPARE(entries(m_dir->filePath(QStringLiteral("shared"))), QStringList { "ZRN.DBF" });
    QCOMPARE(entries(m_dir->filePath(QStringLiteral("work/dbf"))), QStringList { "ZRN.DBF" });
}

void TestTableRewrite::leftoversGoOnExclusiveOpenOnly()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("shared")));
    const QString target = m_dir->filePath(QStringLiteral("shared/ZRN.DBF"));
    const QString link = m_dir->filePath(QStringLiteral("ZRN.DBF"));
    makeTable(target);
    ZRN_NEEDS_FILE_LINKS();
    QVERIFY(QFile::link(target, link));
    // What a rewrite killed before its rename leaves, and files that are not
    // the engine's.
    const QStringList leftovers = { "shared/ZRN.DBF.1x2y3z.tmp", "shared/ZRN.DBF.k.tmp" };
    // Near misses: a wrong ending, another table's name, no part between the name and ".tmp", and
    // a well-formed name that lies beside the link and not beside the target.
    const QStringList others = { "shared/ZRN.DBF.bak", "shared/ZR_VOP.DBF.k.tmp",
        "shared/ZRN.DBF.tmp", "ZRN.DBF.k.tmp" };
    for (const QString &name : leftovers + others)
        writeBytes(m_dir->filePath(name), "half a table");

    Table shared;
    shared.open(link);
    for (const QString &name : leftovers)
        QVERIFY2(QFile::exists(m_dir->filePath(name)), qPrintable(name));
    shared.close();

    Table exclusive;
    exclusive.open(link, Table::Mode::Exclusive);
    for (const QString &name : leftovers)
        QVERIFY2(!QFile::exists(m_dir->filePath(name)), qPrintable(name));
    for (const QString &name : others)
        QVERIFY2(QFile::exists(m_dir->filePath(name)), qPrintable(name));
    // The cleaning took only the leftovers: all five records are still there, the deleted ones
    // included.
    QCOMPARE(exclusive.recordCount(), 5);
}

// A child writes the table's new content as a rewrite does and is killed
// after the last write, before the rename.
void TestTableRewrite::rewriteKilledBeforeItsRename()
{
    const QString path = m_dir->filePath(QStringLiteral("ZRN.DBF"));
    makeTable(path);
    const QByteArray before = readBytes(path);
    QProcess child;
    // The child is this same program. main() sees the argument and plays the killed rewrite
    // without running any test.
    child.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--killed-rewrite"), path });
    QVERIFY(child.waitForFinished(10000));
    // A normal exit would mean that the child could not write (code 1) or outlived its own kill
    // (code 2), and the checks below would then prove nothing.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(readBytes(path), before);
    QCOMPARE(leftoversOf(path).size(), 1);

    Table t;
    t.open(path);
    QCOMPARE(leftoversOf(path).size(), 1); // a shared open leaves them
    t.close();
    t.open(path, Table::Mode::Exclusive);
    QCOMPARE(leftoversOf(path), QStringList());
    QCOMPARE(t.recordCount(), 5);
}

int main(int argc, char *argv[])
{
    // Handled before the QCoreApplication is made and before QTest could take the argument for one
    // of its own.
    if (argc == 3 && qstrcmp(argv[1], "--killed-rewrite") == 0) {
        zrn::io::WholeFileWriter writer(QString::fromLocal8Bit(argv[2]));
        writer.setFollowLink(true);
        // The content need not be a valid table, because the process ends before the writer is
        // told to finish and the bytes never get the table's name.
        if (!writer.open() || !writer.write(QByteArray(4096, ' ')))
            return 1;
#ifdef Q_OS_WIN
        // As Task Manager ends a program; QProcess reads this code as a crash.
        ::TerminateProcess(::GetCurrentProcess(), 0xf291);
#else
        ::kill(::getpid(), SIGKILL);
#endif
        // Reached only if the kill did not work; the parent then sees a normal exit and fails its
        // CrashExit check.
        return 2;
    }
    QCoreApplication app(argc, argv);
    TestTableRewrite test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tablerewrite.moc"
