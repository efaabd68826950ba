/*
 * Checks dbf::Table down to the bytes: tables are built by buildDbf or Table::create, changed
 * through one or more handles, then compared with the raw file, a second handle or Python's
 * readers. Lock tests need a second process, so the program starts itself again: Child sets
 * environment variables, and main, seeing them, runs childMain instead of the tests. The two keep
 * step over pipes: the line "ready" means the child has its table open, and a closed input lets it
 * end. Expected failures pass through errorText, which turns a DbError into its text.
 */
#include "windowsfacts.h"
#include "platform/dbf/table.h"
#include "filesizelimit.h"
#include "unprivileged.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "processes.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#ifndef Q_OS_WIN
#include <unistd.h>
#ifdef Q_OS_UNIX
#include <csignal>
#endif
#endif

using zrn::DbError;
using namespace zrn::dbf;

namespace {

// The two tests that exchange tables with Python need this interpreter, with the modules dbf and
// dbfread installed for it.
const QString Python = QStringLiteral("/usr/bin/python3");

// ---- hand-built table files ----

struct FieldDef
{
    QByteArray name;  // the descriptor's name bytes, NUL and what follows included
    char type;
    // Stored as one byte in the descriptor, so a width must stay within 255.
    int width;
    int decimals = 0;
};

// The defaults describe a well-formed file, and each setter bends one fact of it. Lengths and the
// count are worked out when negative, so a test can state a false one without touching the bytes
// that follow. The setters return the same object to be chained inside the call to buildDbf.
struct Layout
{
    quint8 version = 0x03;
    quint8 languageDriver = 0xC9;
    // Put at offset 32 of a level 7 header. For other versions buildDbf leaves it out, so a test
    // may pass it for all versions alike.
    QByteArray languageDriverName;  // level 7 only
    int count = -1;                 // -1: the number of records given
    int headerLength = -1;          // -1: as the descriptors need
    int recordLength = -1;          // -1: as the fields need
    bool terminator = true;
    QByteArray afterTerminator;     // more header bytes, inside the header length
    bool endMarker = true;
    QByteArray tail;                // bytes after everything

    Layout &setVersion(quint8 v) { version = v; return *this; }
    Layout &setLanguageDriver(quint8 v, const QByteArray &name = {}) { languageDriver = v; languageDriverName = name; return *this; }
    Layout &setCount(int v) { count = v; return *this; }
    Layout &setHeaderLength(int v) { headerLength = v; return *this; }
    Layout &setRecordLength(int v) { recordLength = v; return *this; }
    Layout &noTerminator() { terminator = false; return *this; }
    Layout &setAfterTerminator(const QByteArray &v) { afterTerminator = v; return *this; }
    Layout &noEndMarker() { endMarker = false; return *this; }
    Layout &setTail(const QByteArray &v) { tail = v; return *this; }
};

// Writes the low n bytes of v, lowest first, over bytes that must already exist. For v = 300 and n
// = 2 it stores 0x2C and then 0x01; a value too large for n bytes loses its high part.
void putLe(QByteArray &b, int pos, quint32 v, int n)
{
    for (int i = 0; i < n; ++i)
        b[pos + i] = char(v >> (8 * i) & 0xFF);
}

// Builds header, descriptors, records and end marker in file order, growing one array. The lengths
// go in last, once the header part is complete. With fields of width 4 and 5 the header is 32 + 2
// * 32 + 1 = 97 bytes and a record 1 + 4 + 5 = 10. Records are added as given, without a check of
// their length, so a test can pass a torn one.
QByteArray buildDbf(const QList<FieldDef> &fields, const QList<QByteArray> &records, const Layout &l = {})
{
    // The low three bits tell level 7: 0x04 and 0x8C both give 4, while 0x03, 0x83 and 0x8B give
    // 3.
    const bool level7 = (l.version & 7) == 4;
    const int first = level7 ? 68 : 32;
    const int size = level7 ? 48 : 32;
    QByteArray b(first, '\0');
    b[0] = char(l.version);
    // The date is years since 1900, month and day: 124, 1, 15 is 15 January 2024. It is an old
    // date on purpose of the tests: a write that renews it can be told from one that does not.
    b[1] = char(124);
    b[2] = char(1);
    b[3] = char(15);
    b[29] = char(l.languageDriver);
    if (level7)
        b.replace(32, l.languageDriverName.size(), l.languageDriverName);
    // Starts at 1 for the deletion mark that stands before the first field.
    int recordLength = 1;
    for (const FieldDef &f : fields) {
        QByteArray dsc(size, '\0');
        // The name goes in before type, width and decimals, so a name longer than its place would
        // be overwritten by them: 11 bytes in the 32-byte descriptor, 32 in the level 7 one.
        dsc.replace(0, f.name.size(), f.name);
        if (level7) {
            dsc[32] = f.type;
            dsc[33] = char(f.width);
            dsc[34] = char(f.decimals);
        } else {
            dsc[11] = f.type;
            dsc[16] = char(f.width);
            dsc[17] = char(f.decimals);
        }
        b += dsc;
        recordLength += f.width;
    }
    if (l.terminator)
        b += '\x0D';
    b += l.afterTerminator;
    // Has to stand after the descriptors and before the records, because b.size() is the header's
    // length only at this point.
    putLe(b, 4, quint32(l.count < 0 ? records.size() : l.count), 4);
    putLe(b, 8, quint32(l.headerLength < 0 ? b.size() : l.headerLength), 2);
    putLe(b, 10, quint32(l.recordLength < 0 ? recordLength : l.recordLength), 2);
    for (const QByteArray &r : records)
        b += r;
    if (l.endMarker)
        b += '\x1A';
    return b + l.tail;
}

// QVERIFY and QCOMPARE here leave only this helper. The test is marked failed, but its caller runs
// on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Reads through a handle of its own, past any Table that is open, so it shows what has reached the
// file. A file that cannot be opened looks like an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Fills out on success and problem on failure, leaving the other as it was. The script gets args
// from sys.argv[1] on, since Python counts "-c" as argument 0.
bool runPython(const QString &script, const QStringList &args, QByteArray *out, QString *problem)
{
    const zrn::test::Run r = zrn::test::run(Python, QStringList{QStringLiteral("-c"), script} + args);
    if (r.exitCode != 0) {
        *problem = QString::fromUtf8(r.err);
        return false;
    }
    *out = r.out;
    return true;
}

// An empty result means that no DbError came, so tests use isEmpty() for success and contains()
// for the cause. Exceptions of other types pass through and are not taken for the expected error.
QString errorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const DbError &e) {
        return e.text();
    }
    return {};
}

// ---- the second process ----

QList<FieldSpec> appendLayout()
{
    // One record takes 1 + 2 + 6 + 40 = 49 bytes, and the header 32 + 3 * 32 + 1 = 129.
    return {{QStringLiteral("TAG"), 'C', 2, 0}, {QStringLiteral("I"), 'N', 6, 0},
            {QStringLiteral("TEXT"), 'C', 40, 0}};
}

// The text follows from tag and number alone, so a reader can work it out again from the other two
// fields of a record and see whether the three belong together. The letters outside ASCII test the
// encoding on the way.
QString appendText(const QString &tag, int i)
{
    return QStringLiteral("запись %1-%2 ёЁ№").arg(tag).arg(i);
}

void appendRecords(Table &t, const QString &tag, int n)
{
    // Each record is appended by a call of its own, so another handle may get its records in
    // between unless the caller holds a WriteLock.
    for (int i = 0; i < n; ++i) {
        QByteArray r = t.blankRecord();
        encode(t.field(0), r, tag);
        encode(t.field(1), r, i);
        encode(t.field(2), r, appendText(tag, i));
        t.append(r);
    }
}

// Appends, and rewrites each new record and marks it deleted and back, so
// that rewrites meet the other process's appends as well.
void appendAndRewrite(Table &t, const QString &tag, int n)
{
    for (int i = 0; i < n; ++i) {
        QByteArray r = t.blankRecord();
        encode(t.field(0), r, tag);
        encode(t.field(1), r, i);
        // TEXT is still blank at this append and filled by the write below. The index must be the
        // one append returned: with another process appending, the place cannot be known from the
        // loop counter.
        const int index = t.append(r);
        encode(t.field(2), r, appendText(tag, i));
        t.write(index, r);
        t.setDeleted(index, true);
        t.setDeleted(index, false);
    }
}

// Two programs appending at once each wait for the other's lock many times
// over; under a loaded machine (Wine with many programs at once) one wait
// may pass the five seconds a clerk is given.
constexpr int AppendersLockWaitMs = 60000;

// The test program runs itself as the other program of the lock tests.
int childMain()
{
    // The role, path and count come by environment, not by arguments, which keeps them out of the
    // command line that QTest reads.
    const QByteArray role = qgetenv("ZRN_DBF_CHILD");
    const QString path = QString::fromUtf8(qgetenv("ZRN_DBF_PATH"));
    try {
        Table t;
        // The roles "shared", "lock" and "append" all open the table shared; only "exclusive" asks
        // for it alone.
        t.open(path, role == "exclusive" ? Table::Mode::Exclusive : Table::Mode::Shared);
        // Declared after the table, so it is destroyed first: the lock is given up while the table
        // it belongs to is still open.
        std::unique_ptr<Table::WriteLock> lock;
        if (role == "lock")
            lock = std::make_unique<Table::WriteLock>(t);
        // The parent blocks until this line comes. The endl matters for its flush: output to a
        // pipe is buffered, and the line could stay in the child while both wait. It comes after
        // the open and the lock, so the parent may rely on both.
        std::cout << "ready" << std::endl;
        std::string line;
        if (role == "append") {
            // Set in this process alone; the parent raises its own wait separately.
            Table::setWriteLockWaitMs(AppendersLockWaitMs);
            std::getline(std::cin, line);  // both start together
            appendAndRewrite(t, QStringLiteral("C"), qEnvironmentVariableIntValue("ZRN_DBF_COUNT"));
            return 0;
        }
        while (std::getline(std::cin, line)) {
        }  // holds the table until the parent closes our input
        return 0;
    } catch (const DbError &e) {
        // Sent where "ready" would have stood. Child::start reads this line, finds it is not
        // "ready" and returns false; a failure after "ready" shows in the exit code 2.
        std::cout << "error " << e.text().toStdString() << std::endl;
        return 2;
    }
}

// The parent's side of childMain. A test calls start, works against the table while the child
// holds it, and calls finish; a test that leaves early is covered by the destructor.
struct Child
{
    QProcess process;

    // True means the child has the table open in the wanted role, not just that the process runs.
    // The count matters only to the role "append".
    bool start(const QByteArray &role, const QString &path, int count = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZRN_DBF_CHILD"), QString::fromLatin1(role));
        env.insert(QStringLiteral("ZRN_DBF_PATH"), path);
        env.insert(QStringLiteral("ZRN_DBF_COUNT"), QString::number(count));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!process.waitForStarted())
            return false;
        // A wait that returns early (as Wine's may, with many programs
        // starting at once) is waited again while the child runs: only its
        // end or the deadline ends the wait.
        const QDeadlineTimer deadline(120000);
        // The buffer is looked at before the state, so a line from a child that has already ended
        // is still read. An error line then ends the loop as well and fails the comparison below.
        while (!process.canReadLine()) {
            if (process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            process.waitForReadyRead(1000);
        }
        return process.readLine().trimmed() == "ready";
    }

    bool finish()
    {
        // Closing the channel is what tells the child to end: its getline meets the end of input.
        // The exit must be normal and the code 0, so a child that failed after "ready" makes this
        // false.
        process.closeWriteChannel();
        const QDeadlineTimer deadline(180000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            process.waitForFinished(1000);
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    ~Child()
    {
        // A failed QVERIFY returns from the test before finish. Without this the QProcess would be
        // destroyed with the child running, which kills it; here it gets up to ten seconds to end
        // and release the table in order.
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            process.waitForFinished(10000);
        }
    }
};

// Lets "nobody" into a temporary folder that root made for itself only.
bool openToOthers(const QString &folder)
{
    // Others may list and enter the folder but not write in it; the owner keeps all rights.
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             | QFile::ReadOther | QFile::ExeOther);
}

} // namespace

// A slot with a _data twin runs once for each row of it. Tests that touch files make a temporary
// folder of their own, so none depends on the tables or the order of the others.
class TestDbfTable : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void everyByteStoredUnchanged();
    void largeTableReadWhole();
    void valueDoesNotFit_data();
    void valueDoesNotFit();
    void decodeStored_data();
    void decodeStored();
    void createWritesTheHeader();
    void createRefusesExistingFile();
    void headerKeptTrueAfterWrites();
    void readAllMatchesRecords();
    void writeLockFindsTheTrueEnd();
    void rewriteKeepsOthersCount();
    void badIndexAndLength();
    void findFileIgnoresCase_data();
    void findFileIgnoresCase();
    void readsPythonDbfTable();
    void dbfreadReadsOurTable();
    void damagedFiles_data();
    void damagedFiles();
    void appendMendsTruncatedTable_data();
    void appendMendsTruncatedTable();
    void level7Table();
    void versionAndLanguageDriverKept_data();
    void versionAndLanguageDriverKept();
    void packAndZapKeepHeaderFacts();
    void packNeedsExclusive();
    void addFieldsKeepsEveryRecord_data();
    void addFieldsKeepsEveryRecord();
    void addFieldsRefuses();
    void exclusiveRefusedWhileOtherHasItOpen();
    void sharedRefusedWhileOtherHasItExclusive();
    void twoProcessesAppend();
    void failedAppendIsCutBack();
    void waitForAStoppedWriterEnds();
    void readOnlyFile();
    void readOnlyFolder();
};

void TestDbfTable::roundTrip_data()
{
    QTest::addColumn<char>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QVariant>("read");

    // The column "stored" is the exact bytes of the field at its full width, and "read" is the
    // value decoded from them. An invalid QVariant in "read" means that the field holds no value.
    const QString cyr = QStringLiteral("Привет");
    QTest::newRow("text") << 'C' << 10 << 0 << QVariant(QStringLiteral("abc")) << QByteArray("abc       ")
                          << QVariant(QStringLiteral("abc"));
    // Text is cut without an error, unlike a number: of "  lead" the first five characters stay,
    // the leading blanks included.
    QTest::newRow("leading blanks kept, cut") << 'C' << 5 << 0 << QVariant(QStringLiteral("  lead"))
                                              << QByteArray("  lea") << QVariant(QStringLiteral("  lea"));
    // One letter is one byte in cp1251, so width 4 keeps four letters of Привет and the cut cannot
    // split a letter.
    QTest::newRow("cyrillic cut") << 'C' << 4 << 0 << QVariant(cyr) << QByteArray("\xCF\xF0\xE8\xE2")
                                  << QVariant(QStringLiteral("Прив"));
    // Text cannot tell "no value" from "empty": blanks read back as a valid, empty string. Blank
    // numbers, dates and logicals read back as invalid.
    QTest::newRow("text no value") << 'C' << 3 << 0 << QVariant() << QByteArray("   ") << QVariant(QString());
    QTest::newRow("number") << 'N' << 12 << 2 << QVariant(12.5) << QByteArray("       12.50") << QVariant(12.5);
    QTest::newRow("negative") << 'N' << 12 << 2 << QVariant(-3) << QByteArray("       -3.00") << QVariant(-3.0);
    // Exactly half goes to the even neighbour, so 2.5 becomes 2 and not 3.
    QTest::newRow("whole, half to even") << 'N' << 6 << 0 << QVariant(2.5) << QByteArray("     2") << QVariant(2.0);
    QTest::newRow("rounded up") << 'N' << 6 << 2 << QVariant(1.006) << QByteArray("  1.01") << QVariant(1.01);
    // Rounding -0.001 to two decimals would give -0.00; the sign has to go, so the field holds
    // plain 0.00.
    QTest::newRow("negative zero") << 'N' << 10 << 2 << QVariant(-0.001) << QByteArray("      0.00")
                                   << QVariant(0.0);
    // The sign and the point count in the width: -99.99 is six characters and just fits.
    QTest::newRow("exactly full") << 'N' << 6 << 2 << QVariant(-99.99) << QByteArray("-99.99") << QVariant(-99.99);
    QTest::newRow("number from text") << 'N' << 5 << 0 << QVariant(QStringLiteral("42")) << QByteArray("   42")
                                      << QVariant(42.0);
    QTest::newRow("number no value") << 'N' << 6 << 2 << QVariant() << QByteArray("      ") << QVariant();
    QTest::newRow("float") << 'F' << 10 << 3 << QVariant(1.5) << QByteArray("     1.500") << QVariant(1.5);
    QTest::newRow("date") << 'D' << 8 << 0 << QVariant(QDate(2024, 3, 5)) << QByteArray("20240305")
                          << QVariant(QDate(2024, 3, 5));
    QTest::newRow("null date") << 'D' << 8 << 0 << QVariant(QDate()) << QByteArray("        ") << QVariant();
    QTest::newRow("date no value") << 'D' << 8 << 0 << QVariant() << QByteArray("        ") << QVariant();
    QTest::newRow("true") << 'L' << 1 << 0 << QVariant(true) << QByteArray("T") << QVariant(true);
    QTest::newRow("false") << 'L' << 1 << 0 << QVariant(false) << QByteArray("F") << QVariant(false);
    QTest::newRow("logical no value") << 'L' << 1 << 0 << QVariant() << QByteArray(" ") << QVariant();
}

// Every type through a real file: the bytes stored and the value read back.
void TestDbfTable::roundTrip()
{
    QFETCH(char, type);
    QFETCH(int, width);
    QFETCH(int, decimals);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, read);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    // The one-character field before V moves it to offset 2, so an encode or decode that ignored
    // the offset would be seen.
    Table::create(path, {{QStringLiteral("A"), 'C', 1, 0}, {QStringLiteral("V"), type, width, decimals}});
    {
        // This handle is gone before the second one opens, so the value read below comes from the
        // file and not from anything the writer still held.
        Table t;
        t.open(path);
        QByteArray r = t.blankRecord();
        encode(t.field(0), r, QStringLiteral("x"));
        encode(t.field(1), r, value);
        QCOMPARE(t.append(r), 0);
    }
    Table t;
    t.open(path);
    QCOMPARE(t.recordCount(), 1);
    const QByteArray r = t.readRecord(0);
    QCOMPARE(r.mid(t.field(1).offset, width), stored);
    // The deletion mark and the neighbour must be untouched by the encoding of V.
    QCOMPARE(r.left(2), QByteArray(" x"));
    const QVariant got = decode(t.field(1), r);
    QCOMPARE(got.isValid(), read.isValid());
    if (read.typeId() == QMetaType::Double)
        QCOMPARE(got.toDouble(), read.toDouble());
    else if (read.isValid())
        QCOMPARE(got, read);
    if (type == 'C')
        QCOMPARE(decodeText(t.field(1), r), read.toString());
}

// Byte values read and written back come back the same, 0x98 and all.
// A table large enough to be read in several parts at once: every record
// comes back whole and in its place, the parts' seams falling inside
// records, also into a buffer that served before.
void TestDbfTable::largeTableReadWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.dbf"));
    QList<FieldSpec> specs;
    // Fifteen fields of 254 and the mark make a record of 3811 bytes.
    for (int i = 0; i < 15; ++i)
        specs.append({ QStringLiteral("T%1").arg(i), 'C', 254, 0 });
    Table::create(path, specs);
    int length = 0;
    int count = 0;
    {
        Table t;
        t.open(path);
        length = t.recordLength();
        // 70 MB is 73400320 bytes; divided by 3811 that is 19260 whole records, and 7 more give
        // 19267, so the data is just over 70 MB.
        count = int((70 << 20) / length) + 7;
        QList<QByteArray> records;
        records.reserve(count);
        for (int i = 0; i < count; ++i) {
            // The record's own number stands in its first four data bytes and the filler letter
            // changes from record to record, so a part put in the wrong place cannot match. Every
            // 97th record is marked deleted, and readAll has to return those too.
            QByteArray r(length, char('a' + i % 26));
            r[0] = i % 97 == 0 ? '*' : ' ';
            std::memcpy(r.data() + 1, &i, sizeof i);
            records.append(r);
        }
        // The views point into the byte arrays of the list, which must live until the call
        // returns.
        t.appendRecords(QList<QByteArrayView>(records.cbegin(), records.cend()));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Table t;
    t.open(path);
    // Taken from the raw file by header length and count, which leaves out the header and the end
    // marker.
    const QByteArray expected = file.readAll().mid(t.headerLength(), qsizetype(count) * length);
    QByteArray all;
    // The second pass reads into the same array, overwritten with "?" after the first. A stretch
    // that readAll failed to fill would keep those marks.
    for (int pass = 0; pass < 2; ++pass) {
        t.readAll(all);
        QCOMPARE(all.size(), expected.size());
        QVERIFY(all == expected);
        all.fill('?');
    }
}

void TestDbfTable::everyByteStoredUnchanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bytes.dbf"));
    // Together the fields take the 255 byte values other than zero: 254 of them, 0x01 to 0xFE,
    // fill LOW, and 0xFF goes into HIGH. Zero is left out, since trailing NULs are dropped when
    // text is decoded.
    Table::create(path, {{QStringLiteral("LOW"), 'C', 254, 0}, {QStringLiteral("HIGH"), 'C', 1, 0}});
    QByteArray all;
    for (int b = 1; b <= 0xFE; ++b)
        all += char(b);
    {
        Table t;
        t.open(path);
        QByteArray raw = ' ' + all + '\xFF';
        t.append(raw);
        const QByteArray r = t.readRecord(0);
        // The values go through decode and encode into a fresh blank record, so a byte equal at
        // the end survived both ways and was not simply left in place.
        QByteArray again = t.blankRecord();
        encode(t.field(0), again, decode(t.field(0), r));
        encode(t.field(1), again, decode(t.field(1), r));
        QCOMPARE(again, raw);
        // The list of bytes starts at 1, so byte 0x98 stands at index 0x97. cp1251 has no
        // character for it; it must come out as the code point of the same number, or writing it
        // back would lose it.
        QCOMPARE(decodeText(t.field(0), r).at(0x98 - 1), QChar(0x98));
        t.write(0, again);
    }
    // The header is 32 * 3 + 1 = 97 bytes and the deletion mark one more, so the field bytes begin
    // at 98.
    QCOMPARE(fileBytes(path).mid(32 * 3 + 1 + 1, 255), all + '\xFF');
}

void TestDbfTable::valueDoesNotFit_data()
{
    QTest::addColumn<char>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");

    // The error shows the text that would have been stored, with its decimals: 1234.5 becomes
    // "1234.50", seven characters for a width of six.
    QTest::newRow("too many digits") << 'N' << 6 << 2 << QVariant(1234.5) << QStringLiteral("1234.50");
    // The width is checked after rounding: 9999.6 has four digits before the point, but without
    // decimals it becomes 10000, which needs five places.
    QTest::newRow("rounds to too many") << 'N' << 4 << 0 << QVariant(9999.6) << QStringLiteral("10000");
    QTest::newRow("negative") << 'N' << 3 << 0 << QVariant(-100) << QStringLiteral("-100");
    QTest::newRow("not a number") << 'N' << 6 << 0 << QVariant(QStringLiteral("abc")) << QStringLiteral("abc");
    QTest::newRow("infinite") << 'F' << 10 << 2 << QVariant(qInf()) << QStringLiteral("inf");
    QTest::newRow("not a date") << 'D' << 8 << 0 << QVariant(QStringLiteral("вчера")) << QStringLiteral("вчера");
    QTest::newRow("not a logical") << 'L' << 1 << 0 << QVariant(QStringLiteral("да")) << QStringLiteral("да");
}

// A value that does not fit is an error naming the field and the value, and
// the record keeps what it held.
void TestDbfTable::valueDoesNotFit()
{
    QFETCH(char, type);
    QFETCH(int, width);
    QFETCH(int, decimals);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);

    const Field f{QStringLiteral("SUMD"), type, width, decimals, 1};
    // The record is filled with a byte that encode would not write here. A value written in part
    // before the error would leave a gap in the marks.
    QByteArray record(1 + width, '#');
    const QString text = errorText([&] { encode(f, record, value); });
    QVERIFY2(text.contains(QLatin1String("SUMD")), qPrintable(text));
    QVERIFY2(text.contains(shown), qPrintable(text));
    QCOMPARE(record, QByteArray(1 + width, '#'));
}

void TestDbfTable::decodeStored_data()
{
    QTest::addColumn<char>("type");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QVariant>("read");

    // A comma serves as the decimal point, but "1,234.5" below holds both and gives no value
    // instead of a guess at which one counts.
    QTest::newRow("comma decimal point") << 'N' << QByteArray(" 12,50") << QVariant(12.5);
    QTest::newRow("plus sign") << 'N' << QByteArray("   +7") << QVariant(7.0);
    QTest::newRow("exponent") << 'F' << QByteArray("  1.5E3") << QVariant(1500.0);
    QTest::newRow("overflow asterisks") << 'N' << QByteArray("******") << QVariant();
    // A field counts as a number as a whole or not at all: the leading 12 is not taken out of
    // "12a".
    QTest::newRow("letters") << 'N' << QByteArray("  12a ") << QVariant();
    QTest::newRow("thousands and point") << 'N' << QByteArray("1,234.5") << QVariant();
    QTest::newRow("sign only") << 'N' << QByteArray("    -") << QVariant();
    QTest::newRow("NULs") << 'N' << QByteArray("\0\0\0\0", 4) << QVariant();
    QTest::newRow("nan") << 'N' << QByteArray("   nan") << QVariant();
    QTest::newRow("zeros date") << 'D' << QByteArray("00000000") << QVariant();
    QTest::newRow("blank date") << 'D' << QByteArray("        ") << QVariant();
    QTest::newRow("impossible date") << 'D' << QByteArray("20241345") << QVariant();
    QTest::newRow("february 30") << 'D' << QByteArray("20240230") << QVariant();
    // Blanks inside a date stand for zeros, so "2024 3 5" is 5 March. Letters, or a day that the
    // month does not have, give no value.
    QTest::newRow("date with blanks") << 'D' << QByteArray("2024 3 5") << QVariant(QDate(2024, 3, 5));
    QTest::newRow("date letters") << 'D' << QByteArray("2024AB05") << QVariant();
    QTest::newRow("t") << 'L' << QByteArray("t") << QVariant(true);
    QTest::newRow("Y") << 'L' << QByteArray("Y") << QVariant(true);
    QTest::newRow("n") << 'L' << QByteArray("n") << QVariant(false);
    QTest::newRow("question mark") << 'L' << QByteArray("?") << QVariant();
    QTest::newRow("other letter") << 'L' << QByteArray("X") << QVariant();
    QTest::newRow("memo digits") << 'M' << QByteArray("        12") << QVariant(qlonglong(12));
    QTest::newRow("memo zero padded") << 'M' << QByteArray("0000000007") << QVariant(qlonglong(7));
    QTest::newRow("memo blank") << 'M' << QByteArray("          ") << QVariant();
    // A memo field four bytes wide holds a binary number, lowest byte first: 05 01 00 00 is 0x105,
    // or 261. The ten-byte form above holds digits. Block zero in the binary form means no memo.
    QTest::newRow("memo binary") << 'M' << QByteArray("\x05\x01\0\0", 4) << QVariant(qlonglong(0x105));
    QTest::newRow("memo binary none") << 'M' << QByteArray("\0\0\0\0", 4) << QVariant();
    // NULs and blanks are cut from the end in any mixture, and the leading blank stays.
    QTest::newRow("text trailing NULs") << 'C' << QByteArray(" ab\0\0 ", 6) << QVariant(QStringLiteral(" ab"));
    QTest::newRow("other type as text") << 'X' << QByteArray("raw  ") << QVariant(QStringLiteral("raw"));
}

// What other programs leave in a field reads the way the common readers read it.
void TestDbfTable::decodeStored()
{
    QFETCH(char, type);
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, read);

    // The field starts at offset 3, between "*ab" and "zz", so a decode reading one byte too early
    // or too late would take a foreign character into the value.
    const Field f{QStringLiteral("F"), type, int(stored.size()), 0, 3};
    const QByteArray record = QByteArray("*ab") + stored + QByteArray("zz");
    const QVariant got = decode(f, record);
    QCOMPARE(got.isValid(), read.isValid());
    QCOMPARE(got, read);
}

void TestDbfTable::createWritesTheHeader()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.dbf"));
    // The date field is given width 0 and must still be stored with its fixed width of 8, which
    // the record length and the offsets below confirm.
    Table::create(path,
                  {{QStringLiteral("NAME"), 'C', 10, 0}, {QStringLiteral("SUMD"), 'N', 18, 2},
                   {QStringLiteral("D"), 'D', 0, 0}, {QStringLiteral("L"), 'L', 1, 0}},
                  0x65);
    const QByteArray b = fileBytes(path);
    // Four descriptors make 32 + 128 + 1 = 161 bytes. With no records the end marker follows at
    // once, so the file is 162 bytes long.
    const int hl = 32 + 32 * 4 + 1;
    QCOMPARE(b.size(), hl + 1);
    QCOMPARE(quint8(b[0]), quint8(0x03));
    const QDate today = QDate::currentDate();
    QCOMPARE(QDate(1900 + uchar(b[1]), uchar(b[2]), uchar(b[3])), today);
    QCOMPARE(b.mid(4, 4), QByteArray(4, '\0'));
    // The two-byte numbers are stored lowest byte first: 161 for the header and 1 + 10 + 18 + 8 +
    // 1 = 38 for the record.
    QCOMPARE(uchar(b[8]) | uchar(b[9]) << 8, hl);
    QCOMPARE(uchar(b[10]) | uchar(b[11]) << 8, 1 + 10 + 18 + 8 + 1);
    QCOMPARE(quint8(b[29]), quint8(0x65));
    QCOMPARE(b[hl - 1], '\x0D');
    QCOMPARE(b[hl], '\x1A');
    // The rest of the eleven name bytes must be NUL, as readers take the name up to the first one.
    QCOMPARE(b.mid(32, 11), QByteArray("NAME\0\0\0\0\0\0\0", 11));
    // The second descriptor starts at 64; its type is at offset 11, its width at 16 and its
    // decimals at 17.
    QCOMPARE(b[32 + 32 + 11], 'N');
    QCOMPARE(int(uchar(b[32 + 32 + 16])), 18);
    QCOMPARE(int(uchar(b[32 + 32 + 17])), 2);

    Table t;
    t.open(path);
    QCOMPARE(t.fields().size(), 4);
    // Offsets count the deletion mark: NAME is at 1, SUMD at 1 + 10 = 11, the date at 29 and the
    // logical at 37.
    QCOMPARE(t.field(1).offset, 11);
    QCOMPARE(t.field(2).offset, 29);
    QCOMPARE(t.field(2).width, 8);
    QCOMPARE(t.field(3).offset, 37);
    QCOMPARE(t.fieldIndex(u"sumd"), 1);
    QCOMPARE(t.fieldIndex(u"none"), -1);
    QCOMPARE(t.languageDriver(), quint8(0x65));
    QCOMPARE(t.lastUpdate(), today);

    const QString def = dir.filePath(QStringLiteral("def.dbf"));
    Table::create(def, {{QStringLiteral("A"), 'C', 1, 0}});
    QCOMPARE(quint8(fileBytes(def)[29]), LanguageDriverCp1251);

    // Three layouts that cannot be stored: a name of 13 characters, a number of width 5 with 4
    // decimals, where no digit fits before the point ("0.0000" takes 6), and a text of width 0.
    // The check has to come before the file is made, since none may be left behind.
    const QString bad = dir.filePath(QStringLiteral("bad.dbf"));
    QVERIFY(errorText([&] { Table::create(bad, {{QStringLiteral("TOO_LONG_NAME"), 'C', 5, 0}}); })
                .contains(QLatin1String("TOO_LONG_NAME")));
    QVERIFY(!errorText([&] { Table::create(bad, {{QStringLiteral("N"), 'N', 5, 4}}); }).isEmpty());
    QVERIFY(!errorText([&] { Table::create(bad, {{QStringLiteral("C"), 'C', 0, 0}}); }).isEmpty());
    QVERIFY(!QFile::exists(bad));
}

void TestDbfTable::createRefusesExistingFile()
{
    QTemporaryDir dir;
    // The name differs only in case, and the content is no table at all: create must refuse by the
    // name and leave the bytes alone. The error names the file found, not the name asked for.
    writeFile(dir.filePath(QStringLiteral("ZRN.DBF")), "keep");
    const QString text = errorText(
        [&] { Table::create(dir.filePath(QStringLiteral("zrn.dbf")), {{QStringLiteral("A"), 'C', 1, 0}}); });
    QVERIFY2(text.contains(QLatin1String("ZRN.DBF")), qPrintable(text));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("ZRN.DBF"))), QByteArray("keep"));
    // Nothing else made, not even on a case-blind file system.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("ZRN.DBF") });
}

// The count, the date and the end marker stay true after every kind of write.
void TestDbfTable::headerKeptTrueAfterWrites()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.dbf"));
    // an old date and a stale count, as another program may leave them
    writeFile(path, buildDbf({{"A", 'C', 3}}, {" one", " two"}, Layout{}));
    Table t;
    t.open(path);
    QCOMPARE(t.lastUpdate(), QDate(2024, 1, 15));
    QCOMPARE(t.recordCount(), 2);

    QByteArray r = t.blankRecord();
    encode(t.field(0), r, QStringLiteral("три"));
    // append returns the index of the new record, which is the count before it.
    QCOMPARE(t.append(r), 2);
    const QDate today = QDate::currentDate();
    QCOMPARE(t.lastUpdate(), today);
    QByteArray b = fileBytes(path);
    const int hl = 32 + 32 + 1;
    // A record is 4 bytes here, so the file is 65 + 3 * 4 + 1 = 78 bytes. A new end marker written
    // after the old one instead of over the record area's end would make it longer.
    QCOMPARE(b.size(), hl + 3 * 4 + 1);
    QCOMPARE(b.right(1), QByteArray("\x1A"));
    QCOMPARE(int(uchar(b[4])), 3);
    QCOMPARE(QDate(1900 + uchar(b[1]), uchar(b[2]), uchar(b[3])), today);

    t.setDeleted(1, true);
    QVERIFY(t.isDeleted(1));
    QVERIFY(!t.isDeleted(0));
    encode(t.field(0), r, QStringLiteral("new"));
    t.write(0, r);
    t.setDeleted(1, false);
    QVERIFY(!t.isDeleted(1));
    b = fileBytes(path);
    // " new" replaced " one" in place, " two" has its mark back to a blank, and the third is три
    // in cp1251. Rewrites must not change the size or the count.
    QCOMPARE(b.mid(hl, 12), QByteArray(" new two \xF2\xF0\xE8"));
    QCOMPARE(b.size(), hl + 3 * 4 + 1);
    QCOMPARE(int(uchar(b[4])), 3);
}

void TestDbfTable::readAllMatchesRecords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.dbf"));
    Table::create(path, appendLayout());
    Table t;
    t.open(path);
    appendRecords(t, QStringLiteral("P"), 25);
    const QByteArray all = t.readAll();
    QCOMPARE(all.size(), 25 * t.recordLength());
    // readAll gives the records back to back without the end marker, so record i starts at i times
    // the record length.
    for (int i = 0; i < 25; ++i)
        QCOMPARE(all.mid(i * t.recordLength(), t.recordLength()), t.readRecord(i));
}

// A second handle appended: the next append, under the write lock, goes
// after it instead of over it, and nested locks release in the end.
void TestDbfTable::writeLockFindsTheTrueEnd()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.dbf"));
    Table::create(path, appendLayout());
    Table a;
    Table b;
    a.open(path);
    b.open(path);
    appendRecords(b, QStringLiteral("B"), 3);
    // A handle does not notice what another one appended until it takes the write lock, writes or
    // refreshes, so the count here is still the one from the open.
    QCOMPARE(a.recordCount(), 0);
    {
        // Taking the lock brings the count up to date, and from here no other handle can move the
        // end.
        Table::WriteLock outer(a);
        QCOMPARE(a.recordCount(), 3);
        // A second lock on the same handle, and the locks that append takes inside it, only nest.
        // Were the first one to end to release the file, another writer could get in while outer
        // still counts on holding it.
        Table::WriteLock inner(a);
        appendRecords(a, QStringLiteral("A"), 2);
    }
    QCOMPARE(a.recordCount(), 5);
    appendRecords(b, QStringLiteral("B"), 1);  // would hang if a kept its lock
    b.refresh();
    a.refresh();
    QCOMPARE(a.recordCount(), 6);
    // The order in the file is B, B, B, A, A, B: the records of a start at index 3, after those it
    // had not seen, and the last B is at 5.
    QCOMPARE(decodeText(a.field(0), a.readRecord(3)), QStringLiteral("A"));
    QCOMPARE(decodeText(a.field(0), a.readRecord(5)), QStringLiteral("B"));
}

// A rewrite or a delete mark through a handle that has not seen another
// handle's appends writes the true count into the header, not its own.
void TestDbfTable::rewriteKeepsOthersCount()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("count.dbf"));
    Table::create(path, appendLayout());
    // Takes the count straight from bytes 4 to 7 of the header, lowest first, so no handle's own
    // idea of it comes in. A file too short to have them gives -1, which matches no expected
    // count.
    auto counted = [&] {
        const QByteArray b = fileBytes(path);
        return b.size() < 8 ? -1 : int(uchar(b[4]) | uchar(b[5]) << 8 | uchar(b[6]) << 16 | uchar(b[7]) << 24);
    };
    Table a;
    Table b;
    a.open(path);
    b.open(path);
    appendRecords(a, QStringLiteral("A"), 1);
    appendRecords(b, QStringLiteral("B"), 2);
    // This handle still believes in one record while the file has three. Writing its own count
    // with the rewrite would cut off the two of the other handle.
    QCOMPARE(a.recordCount(), 1);

    QByteArray r = a.readRecord(0);
    encode(a.field(2), r, QStringLiteral("rewritten"));
    a.write(0, r);
    QCOMPARE(counted(), 3);
    QCOMPARE(a.recordCount(), 3);

    // Makes the first handle out of date again, this time before a deletion mark: the header must
    // then say 4.
    appendRecords(b, QStringLiteral("B"), 1);
    a.setDeleted(0, true);
    QCOMPARE(counted(), 4);
    // Both handles are closed and the table opened anew, so the last checks rest on the file. The
    // rewritten record is at 0 and the records of the other handle at 1 to 3.
    b.close();
    a.close();
    a.open(path);
    QCOMPARE(a.recordCount(), 4);
    QVERIFY(a.isDeleted(0));
    QCOMPARE(decodeText(a.field(2), a.readRecord(0)), QStringLiteral("rewritten"));
    QCOMPARE(decodeText(a.field(0), a.readRecord(3)), QStringLiteral("B"));
}

void TestDbfTable::badIndexAndLength()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("i.dbf"));
    Table::create(path, appendLayout());
    Table t;
    t.open(path);
    appendRecords(t, QStringLiteral("X"), 1);
    // With one record only index 0 is valid, so 1 is the nearest wrong index and also the place
    // where append would write. write must refuse it and not lengthen the table.
    QVERIFY(errorText([&] { t.readRecord(1); }).contains(path));
    QVERIFY(!errorText([&] { t.readRecord(-1); }).isEmpty());
    QVERIFY(!errorText([&] { t.write(1, t.blankRecord()); }).isEmpty());
    // A record has to be exactly 49 bytes here. One of 3 bytes would shift everything appended
    // after it.
    QVERIFY(!errorText([&] { t.append(QByteArray(3, ' ')); }).isEmpty());
    QVERIFY(!errorText([&] { t.field(3); }).isEmpty());
    QCOMPARE(t.recordCount(), 1);
    // A closed table refuses to read, though the same index was good a moment ago.
    t.close();
    QVERIFY(!errorText([&] { t.readRecord(0); }).isEmpty());
    QVERIFY(errorText([&] { t.open(dir.filePath(QStringLiteral("none.dbf"))); }).contains(QLatin1String("none.dbf")));
}

void TestDbfTable::findFileIgnoresCase_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");

    QTest::newRow("exact") << "dbf" << "ZRN.DBF" << "dbf/ZRN.DBF";
    QTest::newRow("lower") << "dbf" << "zrn.dbf" << "dbf/ZRN.DBF";
    QTest::newRow("mixed") << "dbf/" << "zrn.DBf" << "dbf/ZRN.DBF";
    // Backslashes count as folder separators on every platform, in the folder and, as in the next
    // row, inside the name.
    QTest::newRow("backslashes") << "dbf\\" << "Zrn.Dbf" << "dbf/ZRN.DBF";
    QTest::newRow("name with folder") << "" << "dbf\\zr_vop.dbf" << "dbf/ZR_VOP.DBF";
    QTest::newRow("lower on disk") << "bank" << "BANK.DBF" << "bank/bank.dbf";
    // When nothing matches, the path comes back as it was asked for, with the separators made
    // even, so it can still be named in an error or used for a new file.
    QTest::newRow("missing") << "bank" << "Nope.DBF" << "bank/Nope.DBF";
}

void TestDbfTable::findFileIgnoresCase()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, found);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dbf")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bank")));
    writeFile(dir.filePath(QStringLiteral("dbf/ZRN.DBF")), "x");
    writeFile(dir.filePath(QStringLiteral("dbf/ZR_VOP.DBF")), "x");
    writeFile(dir.filePath(QStringLiteral("bank/bank.dbf")), "x");
    const QString root = dir.path() + QLatin1Char('/');
    QCOMPARE(Table::findFile(root + folder, name), root + found);
    // resolve takes folder and name as one path, so a separator goes in between unless the folder
    // already ends in one. An empty folder needs none, because root ends in a slash. The backslash
    // makes resolve deal with mixed separators.
    const bool sep = folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'));
    QCOMPARE(Table::resolve(root + folder + (sep ? QString() : QStringLiteral("\\")) + name), root + found);
}

// A table written by python-dbf, code we did not write, reads right.
void TestDbfTable::readsPythonDbfTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("py.dbf"));
    // Three records: one with a value in each field, one without values that is then deleted, and
    // one with negative numbers and more decimals than AMT can hold.
    const QString script = QStringLiteral(
        "import dbf, datetime, sys\n"
        "t = dbf.Table(sys.argv[1], 'NAME C(10); AMT N(12,2); D D; L L; CNT N(6,0); RATE F(10,3)', codepage='cp1251')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('Привет №1', 12.5, datetime.date(2024, 3, 5), True, 7, -1.125))\n"
        "t.append((None, None, None, None, None, None))\n"
        "t.append(('ёлка', -3.456, datetime.date(1999, 12, 31), False, -12345, 12345.678))\n"
        "dbf.delete(t[1])\n"
        "t.close()\n");
    QByteArray out;
    QString problem;
    QVERIFY2(runPython(script, {path}, &out, &problem), qPrintable(problem));

    Table t;
    t.open(path);
    QCOMPARE(t.version(), quint8(0x03));
    QCOMPARE(t.languageDriver(), quint8(0xC9));
    QCOMPARE(t.recordCount(), 3);
    QCOMPARE(t.fields().size(), 6);
    QCOMPARE(t.field(1).name, QStringLiteral("AMT"));
    QCOMPARE(t.field(1).type, 'N');
    QCOMPARE(t.field(1).width, 12);
    QCOMPARE(t.field(1).decimals, 2);
    QCOMPARE(t.field(2).type, 'D');
    QCOMPARE(t.field(3).type, 'L');
    QCOMPARE(t.field(5).type, 'F');
    QCOMPARE(t.field(5).width, 10);
    QCOMPARE(t.field(5).decimals, 3);

    QByteArray r = t.readRecord(0);
    QCOMPARE(decode(t.field(0), r), QVariant(QStringLiteral("Привет №1")));
    QCOMPARE(decode(t.field(1), r).toDouble(), 12.5);
    QCOMPARE(decode(t.field(2), r), QVariant(QDate(2024, 3, 5)));
    QCOMPARE(decode(t.field(3), r), QVariant(true));
    QCOMPARE(decode(t.field(4), r).toDouble(), 7.0);
    QCOMPARE(decode(t.field(5), r).toDouble(), -1.125);
    QVERIFY(!t.isDeleted(0));

    r = t.readRecord(1);
    QVERIFY(t.isDeleted(1));
    // The text field is checked apart from the others: without a value it reads as an empty
    // string, while the fields from 1 on must decode as invalid.
    QCOMPARE(decodeText(t.field(0), r), QString());
    for (int i = 1; i < 6; ++i)
        QVERIFY2(!decode(t.field(i), r).isValid(), qPrintable(t.field(i).name));

    r = t.readRecord(2);
    QCOMPARE(decodeText(t.field(0), r), QStringLiteral("ёлка"));
    // AMT has two decimals, so -3.456 was stored as -3.46 by the writer.
    QCOMPARE(decode(t.field(1), r).toDouble(), -3.46);
    QCOMPARE(decode(t.field(2), r), QVariant(QDate(1999, 12, 31)));
    QCOMPARE(decode(t.field(3), r), QVariant(false));
    QCOMPARE(decode(t.field(4), r).toDouble(), -12345.0);
    QCOMPARE(decode(t.field(5), r).toDouble(), 12345.678);
}

// A table that we write, appended to, rewritten and packed, reads right in dbfread.
void TestDbfTable::dbfreadReadsOurTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    Table::create(path, {{QStringLiteral("NDOC"), 'C', 5, 0}, {QStringLiteral("SUMD"), 'N', 18, 2},
                         {QStringLiteral("RATE"), 'F', 8, 3}, {QStringLiteral("DATE_DOC"), 'D', 8, 0},
                         {QStringLiteral("LOCAL300"), 'L', 1, 0}, {QStringLiteral("NAZN"), 'C', 250, 0},
                         {QStringLiteral("REIS"), 'N', 6, 0}});
    struct Row
    {
        QVariant ndoc, sumd, rate, date, flag, nazn, reis;
    };
    // The rows cover full and missing values, leading blanks, the sizes near a field's limit and a
    // date from 1900. The last row is marked deleted, so dbfread must count it but not list it.
    const QList<Row> rows = {
        {QStringLiteral("12"), 1234567.89, 0.5, QDate(2024, 2, 29), true, QStringLiteral("Оплата по счёту №5 «т»"), 3},
        {QStringLiteral("  7"), -0.01, QVariant(), QDate(), false, QStringLiteral("x"), QVariant()},
        {QVariant(), QVariant(), -12.125, QDate(1900, 1, 1), QVariant(), QString(), -32768},
        {QStringLiteral("deleted"), 1, 1, QDate(2000, 1, 1), true, QStringLiteral("gone"), 1},
    };
    {
        Table t;
        t.open(path, Table::Mode::Exclusive);
        for (const Row &row : rows) {
            QByteArray r = t.blankRecord();
            const QVariant values[] = {row.ndoc, row.sumd, row.rate, row.date, row.flag, row.nazn, row.reis};
            for (int i = 0; i < 7; ++i)
                encode(t.field(i), r, values[i]);
            t.append(r);
        }
        t.setDeleted(3, true);
    }
    // No encoding is given, so dbfread has to find cp1251 from the language driver byte that
    // create wrote. Dates go out as ISO text because JSON has no type for them.
    const QString script = QStringLiteral(
        "import dbfread, json, sys\n"
        "t = dbfread.DBF(sys.argv[1])\n"
        "def v(x):\n"
        "    return x.isoformat() if hasattr(x, 'isoformat') else x\n"
        "print(json.dumps({'encoding': t.encoding, 'deleted': len(t.deleted),\n"
        "    'records': [{k: v(x) for k, x in r.items()} for r in t]}))\n");
    QByteArray out;
    QString problem;
    QVERIFY2(runPython(script, {path}, &out, &problem), qPrintable(problem));
    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    QCOMPARE(doc.value(QLatin1String("encoding")).toString(), QStringLiteral("cp1251"));
    QCOMPARE(doc.value(QLatin1String("deleted")).toInt(), 1);
    const QJsonArray records = doc.value(QLatin1String("records")).toArray();
    QCOMPARE(records.size(), 3);

    const char *names[] = {"NDOC", "SUMD", "RATE", "DATE_DOC", "LOCAL300", "NAZN", "REIS"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject rec = records.at(i).toObject();
        const Row &row = rows.at(i);
        // What dbfread should give: a missing text is an empty string, the other missing values
        // are null, and a date is its ISO text.
        const QVariant expected[] = {row.ndoc.isValid() ? row.ndoc.toString().left(5) : QString(),
                                     row.sumd, row.rate,
                                     row.date.toDate().isValid() ? row.date.toDate().toString(Qt::ISODate) : QVariant(),
                                     row.flag, row.nazn.isValid() ? row.nazn : QString(), row.reis};
        for (int f = 0; f < 7; ++f) {
            const QJsonValue got = rec.value(QLatin1String(names[f]));
            // Both remaining places are filled by one arg call, so a percent sign and digit inside
            // the JSON are not taken for another place.
            const QString what = QStringLiteral("row %1 %2: %3").arg(i).arg(QLatin1String(names[f]),
                                                                         QString::fromUtf8(QJsonDocument(rec).toJson()));
            // qFuzzyCompare is relative and hardly any use near zero. Adding a million to both
            // sides allows a difference of about a millionth, far below the smallest step of 0.001
            // that these fields store.
            if (!expected[f].isValid())
                QVERIFY2(got.isNull(), qPrintable(what));
            else if (expected[f].typeId() == QMetaType::Double || expected[f].typeId() == QMetaType::Int)
                QVERIFY2(qFuzzyCompare(got.toDouble() + 1e6, expected[f].toDouble() + 1e6), qPrintable(what));
            else if (expected[f].typeId() == QMetaType::Bool)
                QVERIFY2(got.isBool() && got.toBool() == expected[f].toBool(), qPrintable(what));
            else
                QVERIFY2(got.toString() == expected[f].toString(), qPrintable(what));
        }
    }
}

void TestDbfTable::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");     // a part of the error text, or empty
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("names");  // the first field of every record

    // Intact, these make a header of 97 bytes and records of 10. The second record is marked
    // deleted but stays in the expected names, because readRecord does not skip deleted ones.
    const QList<FieldDef> fields = {{"NAME", 'C', 4}, {"AMT", 'N', 5, 1}};
    const QList<QByteArray> records = {" abcd 12.5", "*efgh  1,5", " ijkl*****"};
    const QStringList all = {"abcd", "efgh", "ijkl"};

    QTest::newRow("well kept") << buildDbf(fields, records) << QString() << 3 << all;
    QTest::newRow("empty file") << QByteArray() << "короче заголовка" << 0 << QStringList();
    // Forty bytes hold the fixed part of the header, so its stated length of 97 can be read, but
    // the file ends before it.
    QTest::newRow("cut in the header") << buildDbf(fields, records).left(40) << "короче своего заголовка" << 0
                                       << QStringList();
    // A length of 72 ends eight bytes into the second descriptor, which begins at 64.
    QTest::newRow("short header length")
        << buildDbf(fields, records, Layout().setHeaderLength(32 + 32 + 8)) << "длина заголовка" << 0 << QStringList();
    QTest::newRow("header length below minimum")
        << buildDbf(fields, records, Layout().setHeaderLength(20)) << "длина заголовка" << 0 << QStringList();
    // The fields need 10 bytes with the mark, so a record length of 8 would put the end of AMT
    // into the next record.
    QTest::newRow("record shorter than fields")
        << buildDbf(fields, records, Layout().setRecordLength(8)) << "длина записи" << 0 << QStringList();
    QTest::newRow("no fields") << buildDbf({}, {}) << "нет описаний полей" << 0 << QStringList();
    // The descriptors end at 96, where the stated header ends too, so the missing terminator
    // leaves no doubt about the fields.
    QTest::newRow("header without terminator, records follow")
        << buildDbf(fields, records, Layout().noTerminator()) << QString() << 3 << all;
    // A length of 64 falls on a border between descriptors, but a second descriptor stands there
    // and not a terminator or a record. Reading on would take the rest of the header for records,
    // so it has to be an error.
    QTest::newRow("header length cuts off a field")
        << buildDbf(fields, records, Layout().setHeaderLength(32 + 32)) << "не сходится" << 0 << QStringList();
    // The name ends at its first NUL; the bytes after it are leftovers and must not get into the
    // name.
    QTest::newRow("garbage after the name's NUL")
        << buildDbf({{QByteArray("NAME\0XY\x01z", 9), 'C', 4}, {"AMT", 'N', 5, 1}}, records) << QString() << 3
        << all;
    // The header claims nine records, but the file has two whole ones and three bytes of another.
    // Only whole records count, so the answer is 2.
    QTest::newRow("count beyond the file")
        << buildDbf(fields, records.mid(0, 2) + QList<QByteArray>{" ij"}, Layout().setCount(9).noEndMarker())
        << QString() << 2 << all.mid(0, 2);
    // The count is the commit point of appends: what stands after it is an
    // append that never finished, and is no record.
    QTest::newRow("count short of the records")
        << buildDbf(fields, records, Layout().setCount(1)) << QString() << 1 << all.mid(0, 1);
    // The junk after the marker is longer than one record of 10 bytes. A count worked out from the
    // file's size would find a fourth record; the header's count keeps it at 3.
    QTest::newRow("count short, junk after the marker")
        << buildDbf(fields, records, Layout().setCount(3).setTail(" junk junk junk")) << QString() << 3 << all;
    QTest::newRow("padding after the terminator")
        << buildDbf(fields, records, Layout().setAfterTerminator(QByteArray(263, '\0'))) << QString() << 3 << all;
    // Records are 12 bytes and the fields take 10. The stated length sets the step from record to
    // record, or the second name would be read two bytes too early.
    QTest::newRow("record longer than fields")
        << buildDbf(fields, {" abcd 12.5XX", "*efgh  1,5XX"}, Layout().setRecordLength(12)) << QString() << 2
        << all.mid(0, 2);
    QTest::newRow("no end marker")
        << buildDbf(fields, records, Layout().noEndMarker()) << QString() << 3 << all;
}

// Damaged files read as the careful readers read them, or fail with an
// error that names the file and the cause; none crashes.
void TestDbfTable::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(int, count);
    QFETCH(QStringList, names);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.dbf"));
    writeFile(path, bytes);
    Table t;
    const QString text = errorText([&] { t.open(path); });
    // A refused file must be named in the error, leave the handle closed and keep its bytes:
    // opening may not try to mend anything.
    if (!error.isEmpty()) {
        QVERIFY2(text.contains(error), qPrintable(text));
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY(!t.isOpen());
        QCOMPARE(fileBytes(path), bytes);
        return;
    }
    QVERIFY2(text.isEmpty(), qPrintable(text));
    QCOMPARE(t.recordCount(), count);
    QCOMPARE(t.field(0).name, QStringLiteral("NAME"));
    QStringList got;
    for (int i = 0; i < t.recordCount(); ++i)
        got << decodeText(t.field(0), t.readRecord(i));
    QCOMPARE(got, names);
    // Both ways of reading must agree on where the records end, whatever the header or the size of
    // the file says.
    QCOMPARE(t.readAll().size(), count * t.recordLength());
    if (count >= 3) {
        // "12.5", "1,5" and the overflow marker
        QCOMPARE(decode(t.field(1), t.readRecord(0)).toDouble(), 12.5);
        QCOMPARE(decode(t.field(1), t.readRecord(1)).toDouble(), 1.5);
        QVERIFY(!decode(t.field(1), t.readRecord(2)).isValid());
    }
}

void TestDbfTable::appendMendsTruncatedTable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("records");  // after the append of "new"

    // The count says 3, but " ij" is only part of a record. The append starts at the torn record,
    // so the new one takes index 2 and nothing of the old piece is left.
    QTest::newRow("cut in the last record")
        << buildDbf({{"NAME", 'C', 4}}, {" abcd", " efgh", " ij"}, Layout().setCount(3).noEndMarker()) << 2
        << QByteArray(" abcd efgh new \x1A");
    // An append cut short leaves its records past the count: the next append
    // writes over them and the file ends after it.
    QTest::newRow("records past the count")
        << buildDbf({{"NAME", 'C', 4}}, {" abcd", " efgh", " ijkl"}, Layout().setCount(1)) << 1
        << QByteArray(" abcd new \x1A");
}

// A write to a damaged table leaves what it held and mends the count.
void TestDbfTable::appendMendsTruncatedTable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(QByteArray, records);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.dbf"));
    writeFile(path, bytes);
    Table t;
    t.open(path);
    QCOMPARE(t.recordCount(), count);
    QByteArray r = t.blankRecord();
    encode(t.field(0), r, QStringLiteral("new"));
    QCOMPARE(t.append(r), count);
    t.close();
    const QByteArray after = fileBytes(path);
    QCOMPARE(after[0], bytes[0]);
    // Bytes 8 to 32 hold the two lengths, the language driver and the start of the first
    // descriptor. The date and the count before them do change.
    QCOMPARE(after.mid(8, 32 + 1 - 8), bytes.mid(8, 32 + 1 - 8));
    QCOMPARE(int(uchar(after[4])), count + 1);
    QCOMPARE(after.mid(32 + 32 + 1), records);
    t.open(path);
    QCOMPARE(t.recordCount(), count + 1);
}

// A dBASE level 7 table: 68-byte header with the language driver's name,
// 48-byte descriptors with long names, binary memo block numbers.
void TestDbfTable::level7Table()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("L7.DBF"));
    // Twenty characters would not fit into the 11 name bytes of the older descriptor.
    const QByteArray longName = "PAYMENT_PURPOSE_TEXT";
    const QList<FieldDef> fields = {{longName, 'C', 6}, {"AMOUNT", 'N', 8, 2}, {"NOTES", 'M', 4},
                                    {"D", 'D', 8}};
    // A record is 1 + 6 + 8 + 4 + 8 = 27 bytes. The length is given because the memo numbers
    // contain NULs, at which a plain string would end. The literals are split so that a digit
    // after an escape is not read as part of it.
    const QList<QByteArray> records = {QByteArray(" " "\xEF\xE5\xF0\xE2\xFB\xE9" "   12.50" "\x03\0\0\0" "20240101", 27),
                                       QByteArray("*second   -1.00\0\0\0\0" "        ", 27),
                                       QByteArray(" third        1\x10\x27\0\0" "20241231", 27)};
    const QByteArray bytes = buildDbf(fields, records,
                                      Layout()
                                          .setVersion(0x8C)
                                          .setLanguageDriver(0x00, "DBWINRU0")
                                          .setAfterTerminator(QByteArray("\x01\x02\x03\x04", 4)));
    writeFile(path, bytes);

    Table t;
    t.open(path, Table::Mode::Exclusive);
    QCOMPARE(t.version(), quint8(0x8C));
    // 68 bytes, four descriptors of 48, the terminator and the four bytes after it make 265.
    // Taking the header for a 32-byte kind would misread everything from there on.
    QCOMPARE(t.headerLength(), 68 + 48 * 4 + 1 + 4);
    QCOMPARE(t.fields().size(), 4);
    QCOMPARE(t.field(0).name, QString::fromLatin1(longName));
    QCOMPARE(t.fieldIndex(u"payment_purpose_text"), 0);
    QCOMPARE(t.field(2).type, 'M');
    QCOMPARE(t.field(3).offset, 1 + 6 + 8 + 4);
    QCOMPARE(t.recordCount(), 3);
    QByteArray r = t.readRecord(0);
    QCOMPARE(decodeText(t.field(0), r), QStringLiteral("первый"));
    QCOMPARE(decode(t.field(1), r).toDouble(), 12.5);
    QCOMPARE(decode(t.field(2), r), QVariant(qlonglong(3)));
    QCOMPARE(decode(t.field(3), r), QVariant(QDate(2024, 1, 1)));
    // The bytes 10 27 00 00 are 0x2710, lowest first, which is 10000.
    QCOMPARE(decode(t.field(2), t.readRecord(2)), QVariant(qlonglong(10000)));

    // Four different bytes show the order in which encode writes them: the lowest, 04, comes
    // first.
    encode(t.field(2), r, qlonglong(0x01020304));
    QCOMPARE(r.mid(t.field(2).offset, 4), QByteArray("\x04\x03\x02\x01"));
    t.append(r);
    // The deleted record "second" goes, and the appended one keeps the count at 3. "third"
    // therefore moves from index 2 to 1, and the new record is at 2.
    t.pack();
    QCOMPARE(t.recordCount(), 3);
    const QByteArray after = fileBytes(path);
    const int hl = t.headerLength();
    QCOMPARE(after[0], bytes[0]);
    QCOMPARE(after.mid(8, hl - 8), bytes.mid(8, hl - 8));  // names, descriptors, the bytes after them
    QCOMPARE(int(uchar(after[4])), 3);
    // 265 bytes of header, three records of 27 and the end marker: 347.
    QCOMPARE(after.size(), hl + 3 * 27 + 1);
    t.close();
    t.open(path);
    QCOMPARE(decodeText(t.field(0), t.readRecord(1)), QStringLiteral("third"));
    QCOMPARE(decode(t.field(2), t.readRecord(2)), QVariant(qlonglong(0x01020304)));
}

void TestDbfTable::versionAndLanguageDriverKept_data()
{
    QTest::addColumn<quint8>("version");
    QTest::addColumn<quint8>("languageDriver");
    QTest::addColumn<int>("headerLength");

    // Two fields give a header of 32 + 64 + 1 = 97 bytes, or of 68 + 96 + 1 = 165 for level 7.
    QTest::newRow("dBASE III 0x03") << quint8(0x03) << quint8(0xC9) << 32 + 2 * 32 + 1;
    QTest::newRow("dBASE III with memo 0x83") << quint8(0x83) << quint8(0x65) << 32 + 2 * 32 + 1;
    QTest::newRow("dBASE IV with memo 0x8B") << quint8(0x8B) << quint8(0x26) << 32 + 2 * 32 + 1;
    QTest::newRow("level 7 0x04") << quint8(0x04) << quint8(0x00) << 68 + 2 * 48 + 1;
    QTest::newRow("level 7 with memo 0x8C") << quint8(0x8C) << quint8(0xC9) << 68 + 2 * 48 + 1;
}

// Whatever the version byte and the language driver, every write keeps them
// and the rest of the header, and the fields read the same afterwards.
void TestDbfTable::versionAndLanguageDriverKept()
{
    QFETCH(quint8, version);
    QFETCH(quint8, languageDriver);
    QFETCH(int, headerLength);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("V.DBF"));
    const QByteArray bytes = buildDbf({{"NAME", 'C', 4}, {"AMT", 'N', 6, 2}}, {" abcd 12.50", " efgh -1.00"},
                                      Layout().setVersion(version).setLanguageDriver(languageDriver, "DBWINRU0"));
    writeFile(path, bytes);
    const QByteArray header = bytes.left(headerLength);
    // Compares byte 0 and all from 8 to the end of the header. Bytes 1 to 7 are the date and the
    // count, which writes are meant to change, so they are left out.
    auto keptHeader = [&] {
        const QByteArray now = fileBytes(path);
        return now.size() >= headerLength && now[0] == header[0] && now.mid(8, headerLength - 8) == header.mid(8);
    };

    Table t;
    t.open(path, Table::Mode::Exclusive);
    QCOMPARE(t.version(), version);
    QCOMPARE(t.languageDriver(), languageDriver);
    QCOMPARE(t.headerLength(), headerLength);
    QCOMPARE(t.fields().size(), 2);
    QCOMPARE(t.field(1).name, QStringLiteral("AMT"));
    QCOMPARE(decode(t.field(1), t.readRecord(0)).toDouble(), 12.5);

    QByteArray r = t.blankRecord();
    encode(t.field(0), r, QStringLiteral("ёлки"));
    encode(t.field(1), r, 3.25);
    QCOMPARE(t.append(r), 2);
    QVERIFY(keptHeader());
    encode(t.field(1), r, 7);
    t.write(2, r);
    // The mark on the first record gives pack something to remove: of three records the second and
    // the third stay, and the header has to come through the rewriting of the file.
    t.setDeleted(0, true);
    QVERIFY(keptHeader());
    t.pack();
    QVERIFY(keptHeader());
    QCOMPARE(t.recordCount(), 2);
    QCOMPARE(fileBytes(path).mid(headerLength), QByteArray(" efgh -1.00 \xB8\xEB\xEA\xE8  7.00\x1A"));
    t.close();

    t.open(path, Table::Mode::Exclusive);
    QCOMPARE(t.version(), version);
    QCOMPARE(t.languageDriver(), languageDriver);
    QCOMPARE(decodeText(t.field(0), t.readRecord(1)), QStringLiteral("ёлки"));
    QCOMPARE(decode(t.field(1), t.readRecord(1)).toDouble(), 7.0);
    // zap drops the records and leaves the header with the end marker, hence one byte more than
    // the header.
    t.zap();
    QVERIFY(keptHeader());
    QCOMPARE(fileBytes(path).size(), headerLength + 1);
}

// Pack and zap write a new file in the old one's place with the old header's
// facts, and the table stays exclusively ours throughout.
void TestDbfTable::packAndZapKeepHeaderFacts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    // Bytes after the terminator that mean nothing to the table. They are part of the header's
    // length, so pack and zap must carry them over as they are.
    const QByteArray extra("\x01\x02xyz\xFF", 6);
    const QByteArray bytes = buildDbf({{"NAME", 'C', 4}, {"N_REC", 'N', 4}},
                                      {" aaaa   5", "*bbbb   6", " cccc   9", "*dddd  10", " eeee  12"},
                                      Layout().setVersion(0x83).setLanguageDriver(0x65).setAfterTerminator(extra));
    writeFile(path, bytes);
    // Set to something other than a new file's usual rights, because pack puts a new file in place
    // and must give it the rights of the old one.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // 32 + 64 + 1 + 6 = 103. Three live records of 9 bytes and the end marker then make 131 bytes
    // after the pack.
    const int hl = 32 + 64 + 1 + 6;

    Table t;
    // Opened by a name in the other case, while the folder must still hold only ZRN.DBF after the
    // pack: the new file takes the name on disk and not the one asked for.
    t.open(dir.filePath(QStringLiteral("zrn.dbf")), Table::Mode::Exclusive);
    t.pack();
    QCOMPARE(t.recordCount(), 3);
    QByteArray after = fileBytes(path);
    QCOMPARE(after.size(), hl + 3 * 9 + 1);
    QCOMPARE(quint8(after[0]), quint8(0x83));
    QCOMPARE(quint8(after[29]), quint8(0x65));
    QCOMPARE(after.mid(8, hl - 8), bytes.mid(8, hl - 8));
    QCOMPARE(int(uchar(after[4])), 3);
    const QDate today = QDate::currentDate();
    QCOMPARE(QDate(1900 + uchar(after[1]), uchar(after[2]), uchar(after[3])), today);
    QCOMPARE(after.mid(hl), QByteArray(" aaaa   5 cccc   9 eeee  12\x1A"));
    ZRN_NEEDS_MODE_BITS();
    // The mask keeps the bits of owner, group and others. Qt also reports rights for the current
    // user, 0x0700, which depend on who runs the test.
    QCOMPARE((QFile::permissions(path) & 0x7077).toInt(), (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup).toInt());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("ZRN.DBF")});

    // still ours alone, and writable through the new file
    Table other;
    // The old file is gone with whatever lock was on it, so the hold must have passed to the new
    // one. Otherwise another program could open the table between a pack and the next write.
    const QString refused = errorText([&] { other.open(path); });
    QVERIFY2(refused.contains(QStringLiteral("монопольно")), qPrintable(refused));
    QByteArray r = t.blankRecord();
    encode(t.field(0), r, QStringLiteral("ffff"));
    // Shows that the handle now writes into the new file: a handle left on the old one would
    // append to a file that has no name any more.
    QCOMPARE(t.append(r), 3);
    QCOMPARE(decodeText(t.field(0), t.readRecord(3)), QStringLiteral("ffff"));

    t.zap();
    QCOMPARE(t.recordCount(), 0);
    after = fileBytes(path);
    QCOMPARE(after.size(), hl + 1);
    QCOMPARE(after.mid(8, hl - 8), bytes.mid(8, hl - 8));
    QCOMPARE(quint8(after[0]), quint8(0x83));
    QCOMPARE(after.mid(4, 4), QByteArray(4, '\0'));
    QCOMPARE(after.right(1), QByteArray("\x1A"));
    t.pack();  // an empty table packs to itself
    QCOMPARE(fileBytes(path).size(), hl + 1);
    t.close();
    // Closing must give up the hold on the replaced file too, so the second handle now gets in.
    other.open(path);
    QCOMPARE(other.recordCount(), 0);
    QCOMPARE(other.version(), quint8(0x83));
}

void TestDbfTable::packNeedsExclusive()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.dbf"));
    // The only record is deleted, so both pack and zap would have something to remove. Unchanged
    // bytes therefore mean a refusal and not an idle run.
    const QByteArray bytes = buildDbf({{"NAME", 'C', 4}}, {"*aaaa"});
    writeFile(path, bytes);
    Table t;
    t.open(path);
    QVERIFY(errorText([&] { t.pack(); }).contains(path));
    QVERIFY(errorText([&] { t.zap(); }).contains(path));
    QCOMPARE(fileBytes(path), bytes);
}

void TestDbfTable::addFieldsKeepsEveryRecord_data()
{
    QTest::addColumn<quint8>("version");
    QTest::addColumn<QByteArray>("afterTerminator");
    // The versions cover both descriptor sizes, and the rows with bytes after the terminator check
    // that the new descriptors go in before it and not at the header's end.
    QTest::newRow("dBASE III 0x03") << quint8(0x03) << QByteArray();
    QTest::newRow("dBASE III with memo 0x83") << quint8(0x83) << QByteArray();
    QTest::newRow("dBASE IV with memo 0x8B") << quint8(0x8B) << QByteArray();
    // FoxPro's back link and level 7's field properties follow the terminator.
    QTest::newRow("bytes after the terminator") << quint8(0x03) << QByteArray(263, '\0');
    QTest::newRow("level 7 0x04") << quint8(0x04) << QByteArray("\x01\x02\x03\x04", 4);
    QTest::newRow("level 7 with memo 0x8C") << quint8(0x8C) << QByteArray();
}

// New fields at the end: every record keeps its bytes, deleted ones too, and
// has no value in them; the header keeps its facts and what follows it.
void TestDbfTable::addFieldsKeepsEveryRecord()
{
    QFETCH(quint8, version);
    QFETCH(QByteArray, afterTerminator);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    // A record is 11 bytes. The second one is deleted and must stay so: adding fields rewrites the
    // records but does not pack them.
    const QList<QByteArray> records = {" abcd 12.50", "*efgh -1.00", " \xB8\xEB\xEA\xE8  7.00"};
    const QByteArray bytes = buildDbf({{"NAME", 'C', 4}, {"AMT", 'N', 6, 2}}, records,
                                      Layout()
                                          .setVersion(version)
                                          .setLanguageDriver(0x65, "DBWINRU0")
                                          .setAfterTerminator(afterTerminator));
    writeFile(path, bytes);
    const bool level7 = (version & 7) == 4;
    // The header before the change: 97 bytes, or 165 for level 7, and the bytes after the
    // terminator. With 263 of those it is 360.
    const int oldHeader = (level7 ? 68 + 2 * 48 : 32 + 2 * 32) + 1 + int(afterTerminator.size());

    Table t;
    t.open(path, Table::Mode::Exclusive);
    t.addFields({{QStringLiteral("KPPA"), 'C', 9, 0}, {QStringLiteral("SUMN"), 'N', 8, 2},
                 {QStringLiteral("D"), 'D', 8, 0}});
    QCOMPARE(t.fields().size(), 5);
    // The new fields add 25 bytes to the record's 11, so each is 36 bytes long.
    QCOMPARE(t.recordLength(), 11 + 9 + 8 + 8);
    QCOMPARE(t.recordCount(), 3);
    QCOMPARE(t.field(2).name, QStringLiteral("KPPA"));
    QCOMPARE(t.field(3).decimals, 2);
    const QByteArray after = fileBytes(path);
    const int dsc = level7 ? 48 : 32;
    // The header grows by one descriptor for each new field: 97 becomes 193, and 165 becomes 309
    // for level 7.
    QCOMPARE(t.headerLength(), oldHeader + 3 * dsc);
    QCOMPARE(after[0], bytes[0]);
    // Only bytes 29 to 31 of the first 32 are compared here, since the lengths at 8 to 11 have to
    // change. The next check covers the old descriptors, and on level 7 the driver's name before
    // them.
    QCOMPARE(after.mid(29, 3), bytes.mid(29, 3));
    QCOMPARE(after.mid(32, oldHeader - 32 - 1 - afterTerminator.size()),
             bytes.mid(32, oldHeader - 32 - 1 - afterTerminator.size()));
    // The terminator and what followed it have moved behind the new descriptors, still together
    // and unchanged.
    QCOMPARE(after.mid(t.headerLength() - 1 - afterTerminator.size(), 1 + afterTerminator.size()),
             QByteArray("\x0D") + afterTerminator);
    // The old bytes come first and the 25 new ones are blanks, which read as "no value" in all the
    // types added here.
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(t.readRecord(i), records.at(i) + QByteArray(25, ' '));
    QCOMPARE(after.size(), t.headerLength() + 3 * 36 + 1);
    QCOMPARE(after.back(), '\x1A');
    t.close();

    // Read again from the file, the new fields take values like the old.
    t.open(path);
    QCOMPARE(t.version(), version);
    QCOMPARE(t.languageDriver(), quint8(0x65));
    QVERIFY(t.isDeleted(1));
    QCOMPARE(decodeText(t.field(0), t.readRecord(2)), QStringLiteral("ёлки"));
    QVERIFY(decode(t.field(3), t.readRecord(0)).isNull());
    QByteArray r = t.readRecord(0);
    encode(t.field(2), r, QStringLiteral("773601001"));
    encode(t.field(3), r, 5.5);
    // Writing a value into the new fields must leave the old ones as they were, so AMT is read
    // again at the end.
    t.write(0, r);
    QCOMPARE(decodeText(t.field(2), t.readRecord(0)), QStringLiteral("773601001"));
    QCOMPARE(decode(t.field(1), t.readRecord(0)).toDouble(), 12.5);
}

void TestDbfTable::addFieldsRefuses()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    Table::create(path, appendLayout());
    const QByteArray before = fileBytes(path);
    Table t;
    t.open(path);
    QCOMPARE(errorText([&] { t.addFields({{QStringLiteral("KPPA"), 'C', 9, 0}}); }),
             QStringLiteral("Поля в таблицу %1 можно добавить, только открыв её монопольно").arg(path));
    // Opened again without a close in between: the handle's own shared hold must not stand in the
    // way of its exclusive one.
    t.open(path, Table::Mode::Exclusive);
    // Names are compared without regard to case, so "tag" meets the existing TAG. The next call
    // has the same clash inside the list itself, where neither name is in the table yet.
    QCOMPARE(errorText([&] { t.addFields({{QStringLiteral("tag"), 'C', 9, 0}}); }),
             QStringLiteral("Поля в таблицу %1 добавить нельзя: поле tag — такое поле уже есть").arg(path));
    QCOMPARE(errorText([&] {
                 t.addFields({{QStringLiteral("KPPA"), 'C', 9, 0}, {QStringLiteral("kppa"), 'C', 2, 0}});
             }),
             QStringLiteral("Поля в таблицу %1 добавить нельзя: поле kppa — такое поле уже есть").arg(path));
    QVERIFY(!errorText([&] { t.addFields({{QStringLiteral("M"), 'M', 10, 0}}); }).isEmpty());
    // After four refusals the file must be as it was, byte for byte, and the handle must not have
    // taken over any of the fields: a list is added whole or not at all.
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(t.fields().size(), 3);
    t.close();

    // Bytes past the fields belong to someone: nothing goes over them.
    const QString padded = dir.filePath(QStringLiteral("PAD.DBF"));
    // The fields take 5 of the record's 7 bytes, and X and Y stand in the rest. New fields placed
    // right after NAME would cover them.
    writeFile(padded, buildDbf({{"NAME", 'C', 4}}, {" abcdXY"}, Layout().setRecordLength(7)));
    t.open(padded, Table::Mode::Exclusive);
    QCOMPARE(errorText([&] { t.addFields({{QStringLiteral("KPPA"), 'C', 9, 0}}); }),
             QStringLiteral("Поля в таблицу %1 добавить нельзя: в её записях 7 байт, а поля занимают 5").arg(padded));
}

void TestDbfTable::exclusiveRefusedWhileOtherHasItOpen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    Table::create(path, appendLayout());
    {
        Child child;
        QVERIFY(child.start("shared", path));
        Table t;
        // The child has the table open and only shared, which is enough to refuse the exclusive
        // open. The handle stays usable: the same one opens the table shared right after.
        const QString text = errorText([&] { t.open(path, Table::Mode::Exclusive); });
        QCOMPARE(text, QStringLiteral("Таблица %1 открыта другой программой").arg(path));
        t.open(path);  // shared beside shared
        appendRecords(t, QStringLiteral("P"), 1);
        t.close();
        // The child must be gone before the exclusive open below, or that would be refused as
        // well.
        QVERIFY(child.finish());
    }
    Table t;
    t.open(path, Table::Mode::Exclusive);
    QVERIFY(t.isOpen());
    QCOMPARE(t.recordCount(), 1);

    // within one process the handles exclude each other too
    Table second;
    QVERIFY(!errorText([&] { second.open(path); }).isEmpty());
    t.close();
    second.open(path);
    QVERIFY(!errorText([&] { t.open(path, Table::Mode::Exclusive); }).isEmpty());
}

void TestDbfTable::sharedRefusedWhileOtherHasItExclusive()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    Table::create(path, appendLayout());
    Child child;
    QVERIFY(child.start("exclusive", path));
    Table t;
    // The text says that the other program holds the table exclusively, which sets it apart from
    // the refusal in the test before, where the other one only had it open.
    QCOMPARE(errorText([&] { t.open(path); }), QStringLiteral("Таблица %1 открыта другой программой монопольно").arg(path));
    QVERIFY(!errorText([&] { t.open(path, Table::Mode::Exclusive); }).isEmpty());
    QVERIFY(child.finish());
    // The handle that was refused twice opens the table as soon as the child has ended.
    t.open(path);
    QVERIFY(t.isOpen());
}

// Two processes append and rewrite at once; not a record is lost or torn,
// and the header's count is true at the end.
void TestDbfTable::twoProcessesAppend()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    Table::create(path, appendLayout());
    const int n = 400;
    Table t;
    t.open(path);
    // The wait is one setting for the whole program, so it is kept and put back by the guard. The
    // guard also covers the early returns of QVERIFY and QFAIL, after which the later tests would
    // run with a minute's wait.
    const int clerksWait = Table::writeLockWaitMs();
    Table::setWriteLockWaitMs(AppendersLockWaitMs);
    const auto restore = qScopeGuard([clerksWait] { Table::setWriteLockWaitMs(clerksWait); });
    Child child;
    QVERIFY(child.start("append", path, n));
    // The child has said "ready" and waits for a line. Sending it only now makes the two loops
    // overlap instead of running one after the other.
    child.process.write("go\n");
    QVERIFY(child.process.waitForBytesWritten());
    // A DbError that left the slot would end the program; here it becomes a failed test with its
    // text.
    try {
        appendAndRewrite(t, QStringLiteral("P"), n);
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.text()));
    }
    QVERIFY2(child.finish(), child.process.readAllStandardOutput().constData());

    t.refresh();
    // Seen through this handle only after refresh, since the child may have appended after its
    // last write.
    QCOMPARE(t.recordCount(), 2 * n);
    const QByteArray all = t.readAll();
    QSet<QString> seen;
    for (int i = 0; i < 2 * n; ++i) {
        const QByteArray r = all.mid(qsizetype(i) * t.recordLength(), t.recordLength());
        const QString tag = decodeText(t.field(0), r);
        const int k = decode(t.field(1), r).toInt();
        QVERIFY(tag == QLatin1String("P") || tag == QLatin1String("C"));
        // Each record was marked deleted and back, so a mark still set would be a lost or
        // misplaced write.
        QCOMPARE(r.at(0), ' ');
        // The text is worked out again from the tag and the number in the same record, so a record
        // mixed from two writes does not pass.
        QCOMPARE(decodeText(t.field(2), r), appendText(tag, k));
        seen.insert(tag + QString::number(k));
    }
    // Tag and number name a record, as "P5" does. A set of 800 out of 800 records means that none
    // came twice, and so none is missing.
    QCOMPARE(seen.size(), 2 * n);
    const QByteArray file = fileBytes(path);
    // 129 + 800 * 49 + 1 = 39330 bytes: nothing lies between the records or after the end marker.
    QCOMPARE(file.size(), t.headerLength() + 2 * n * t.recordLength() + 1);
    QCOMPARE(file.right(1), QByteArray("\x1A"));
    // The highest byte is made unsigned before the shift, which could otherwise run into the sign
    // bit of an int.
    const quint32 counted = uchar(file[4]) | uchar(file[5]) << 8 | uchar(file[6]) << 16 | quint32(uchar(file[7])) << 24;
    QCOMPARE(counted, quint32(2 * n));
}

// A full disk in the middle of an append of several records: the file is cut
// back to the end before it, with its end marker, and the count is unchanged.
void TestDbfTable::failedAppendIsCutBack()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.dbf"));
    Table::create(path, appendLayout());
    Table t;
    t.open(path);
    appendRecords(t, QStringLiteral("A"), 2);
    const QByteArray before = fileBytes(path);
    const QByteArray blank = t.blankRecord();
    // Three views of the same bytes: blank must outlive them, and it does to the end of the test.
    const QList<QByteArrayView> block(3, blank);

    QString text;
    {
        // The limit holds for this block only, so the same append can succeed below. The first of
        // the three records can be written before the error comes, which is why there is something
        // to cut back.
        const zrn::test::FileSizeLimit full(before.size() + t.recordLength()); // room for one of three
        QVERIFY(full.ok());
        text = errorText([&] { t.appendRecords(block); });
    }
    QVERIFY2(text.contains(path), qPrintable(text));
    QCOMPARE(t.recordCount(), 2);
    QCOMPARE(fileBytes(path), before);
    // The same handle goes on after the failure, and the result is the index of the first of the
    // three records: 2, as if nothing had been tried.
    QCOMPARE(t.appendRecords(block), 2);
    t.close();
    t.open(path);
    QCOMPARE(t.recordCount(), 5);
#else
    QSKIP("needs a file size limit");
#endif
}

// A copy that stopped while it held the write lock: the others wait a few
// seconds, then fail with an error naming the table, having changed nothing.
void TestDbfTable::waitForAStoppedWriterEnds()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZRN.DBF"));
    Table::create(path, appendLayout());
    const QByteArray before = fileBytes(path);
    Child child;
    // The child reports "ready" with the write lock already taken and holds it until its input is
    // closed.
    QVERIFY(child.start("lock", path));
    const qint64 pid = child.process.processId();
    // A stopped process cannot release its lock and does not end either, so the system does not
    // release it in its place.
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    const int wait = Table::writeLockWaitMs();
    // Cut to 300 ms to keep the test short. The table is then opened without trouble: the write
    // lock keeps off writers, not those who open it.
    Table::setWriteLockWaitMs(300);
    Table t;
    t.open(path);
    QElapsedTimer timer;
    timer.start();
    const QString text = errorText([&] { appendRecords(t, QStringLiteral("P"), 1); });
    const qint64 waited = timer.elapsed();
    // The wait is put back and the child set going before the first check, because a check that
    // fails returns at once and would leave both as they are.
    Table::setWriteLockWaitMs(wait);
    ::kill(pid_t(pid), SIGCONT);
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(QStringLiteral("другая копия")),
             qPrintable(text));
    // The append must really have waited its time and not given up at the first refusal.
    QVERIFY(waited >= 300);
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(t.recordCount(), 0);
    QVERIFY(child.finish());
    appendRecords(t, QStringLiteral("P"), 1);  // the lock is free again
    QCOMPARE(t.recordCount(), 1);
#else
    QSKIP("needs signals to stop a process");
#endif
}

void TestDbfTable::readOnlyFile()
{
    QTemporaryDir dir;
    QVERIFY(openToOthers(dir.path()));
    const QString path = dir.filePath(QStringLiteral("ro.dbf"));
    const QByteArray bytes = buildDbf({{"NAME", 'C', 4}}, {" aaaa", "*bbbb"});
    writeFile(path, bytes);
    // Taken away for everyone, the owner too. Root would still be able to write, so the test goes
    // on without root's rights.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    zrn::test::AsUnprivileged guard;
    if (!guard.ok())
        QSKIP("cannot give up root's rights here");
    Table t;
    // The shared open does not fail on a file that cannot be written; it leaves a handle that
    // reads and says so through isReadOnly.
    t.open(path);
    QVERIFY(t.isReadOnly());
    QCOMPARE(decodeText(t.field(0), t.readRecord(0)), QStringLiteral("aaaa"));
    {
        Table::WriteLock lock(t);  // a reader may still hold writers off
        QCOMPARE(t.recordCount(), 2);
    }
    const QString text = errorText([&] { t.append(t.blankRecord()); });
    QVERIFY2(text.contains(path) && text.contains(QStringLiteral("только для чтения")), qPrintable(text));
    // The other ways to write are refused as well: a rewrite, a change of the deletion mark and a
    // pack.
    QVERIFY(!errorText([&] { t.write(0, t.blankRecord()); }).isEmpty());
    QVERIFY(!errorText([&] { t.setDeleted(1, false); }).isEmpty());
    QVERIFY(!errorText([&] { t.pack(); }).isEmpty());
    t.close();
    // An exclusive open is refused outright where the shared one fell back to reading.
    QVERIFY(errorText([&] { t.open(path, Table::Mode::Exclusive); }).contains(path));
    QCOMPARE(fileBytes(path), bytes);
}

void TestDbfTable::readOnlyFolder()
{
    ZRN_NEEDS_CLOSED_FOLDERS();
    QTemporaryDir dir;
    QVERIFY(openToOthers(dir.path()));
    const QString sub = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/ZRN.DBF");
    const QByteArray bytes = buildDbf({{"NAME", 'C', 4}}, {" aaaa", "*bbbb"});
    writeFile(path, bytes);
    // The file may be written by anyone while its folder may not: no file can be made, renamed or
    // removed there.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    QVERIFY(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    {
        // The block ends the guard before the last line of the test sets the folder's rights
        // again.
        zrn::test::AsUnprivileged guard;
        if (!guard.ok())
            QSKIP("cannot give up root's rights here");
        Table t;
        t.open(path, Table::Mode::Exclusive);
        QVERIFY(!t.isReadOnly());
        // pack writes a new file beside the old one, and the folder forbids that. The error must
        // name the folder as well as the table, since the file's own rights are in order.
        const QString text = errorText([&] { t.pack(); });
        QVERIFY2(text.contains(path) && text.contains(QDir::toNativeSeparators(sub)), qPrintable(text));
        // The failed pack must leave the handle on the old file with both records, the deleted one
        // included.
        QCOMPARE(t.recordCount(), 2);
        QCOMPARE(decodeText(t.field(0), t.readRecord(1)), QStringLiteral("bbbb"));
        QVERIFY(!errorText([&] { t.zap(); }).isEmpty());
        QCOMPARE(fileBytes(path), bytes);
        // the file itself stays writable where its folder is closed
        QByteArray r = t.blankRecord();
        encode(t.field(0), r, QStringLiteral("cccc"));
        QCOMPARE(t.append(r), 2);
        t.close();
        // Deleted or not, the old records are where they were, and the new one follows them. No
        // half-made file may be left in the folder either.
        QCOMPARE(fileBytes(path).mid(32 + 32 + 1), QByteArray(" aaaa*bbbb cccc\x1A"));
        QCOMPARE(QDir(sub).entryList(QDir::Files), QStringList{QStringLiteral("ZRN.DBF")});
    }
    // Without the right to write in the folder, QTemporaryDir could not remove the file in it.
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

int main(int argc, char **argv)
{
    // Looked at before anything else: a child started by Child::start gets no arguments and must
    // not run the tests again, or each run would start children of its own.
    if (qEnvironmentVariableIsSet("ZRN_DBF_CHILD"))
        return childMain();
    // Needed before the tests, because Child finds the program to start through
    // applicationFilePath().
    QCoreApplication app(argc, argv);
    TestDbfTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbftable.moc"
