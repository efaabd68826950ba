// Two copies of the program on one document table: the document list's apply
// against what another copy appended, deleted, packed or holds locked, and
// against a kill in the middle of its own apply. The other copy is this test
// program started again in a child role.

#include "fixtures.h"

#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "store/tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>
#include <memory>
#include <string>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace zrn;
using dataset::ListQuery;
using test::doc;

namespace {

std::unique_ptr<ListQuery> documentList(const QString &path)
{
    return test::documentList(path, "n_rec");
}

QString errorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Error &e) {
        return e.text();
    }
    return {};
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// New orders as New and the import number them: the largest number read
// from the file and the orders written under one lock.
void insertBatch(ListQuery &list, const QString &tag, int first, int n)
{
    const dbf::Table::WriteLock lock(list.table());
    qint64 number = list.maxKeyInTable();
    QList<QByteArray> rows;
    const int ndoc = list.fieldIndex(u"ndoc");
    const int nRec = list.fieldIndex(u"n_rec");
    const int nazn = list.fieldIndex(u"nazn");
    for (int i = 0; i < n; ++i) {
        QByteArray r = list.blankRow();
        list.setValueIn(r, ndoc, tag);
        list.setValueIn(r, nRec, double(++number));
        list.setValueIn(r, nazn, QStringLiteral("%1-%2").arg(tag).arg(first + i));
        rows.append(r);
    }
    list.appendPostedRows(rows);
    list.apply();
    list.commit();
}

// The child roles. "save": New one order at a time and change each right
// after; "import": batches of orders; "big": one import of many orders,
// telling the parent when its apply begins; "lock": holds the write lock.
int childMain()
{
    const QByteArray role = qgetenv("ZRN_LIST_CHILD");
    const QString path = QString::fromUtf8(qgetenv("ZRN_LIST_PATH"));
    const int count = qEnvironmentVariableIntValue("ZRN_LIST_COUNT");
    const QString tag = QString::fromUtf8(qgetenv("ZRN_LIST_TAG"));
    text::setFormats(text::russianFormats());
    try {
        auto list = documentList(path);
        std::unique_ptr<dbf::Table::WriteLock> lock;
        if (role == "lock")
            lock = std::make_unique<dbf::Table::WriteLock>(list->table());
        std::cout << "ready" << std::endl;
        std::string line;
        std::getline(std::cin, line); // all start together
        if (role == "save") {
            for (int i = 0; i < count; ++i) {
                insertBatch(*list, tag, i, 1);
                list->last();
                list->setValue(u"sumd", double(i));
                list->apply();
                list->commit();
            }
        } else if (role == "import") {
            for (int i = 0; i < count; ++i)
                insertBatch(*list, tag, i * 25, 25);
        } else if (role == "big") {
            const dbf::Table::WriteLock held(list->table());
            qint64 number = list->maxKeyInTable();
            QList<QByteArray> rows;
            for (int i = 0; i < count; ++i) {
                QByteArray r = list->blankRow();
                list->setValueIn(r, list->fieldIndex(u"ndoc"), tag);
                list->setValueIn(r, list->fieldIndex(u"n_rec"), double(++number));
                rows.append(r);
            }
            list->appendPostedRows(rows);
            std::cout << "applying" << std::endl;
            list->apply();
            std::cout << "applied" << std::endl;
        } else {
            while (std::getline(std::cin, line)) {
            }
        }
        return 0;
    } catch (const Error &e) {
        std::cout << "error " << e.text().toStdString() << std::endl;
        return 2;
    }
}

struct Child
{
    QProcess process;

    bool start(const QByteArray &role, const QString &path, int count = 0, const QString &tag = "C")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZRN_LIST_CHILD", QString::fromLatin1(role));
        env.insert("ZRN_LIST_PATH", path);
        env.insert("ZRN_LIST_COUNT", QString::number(count));
        env.insert("ZRN_LIST_TAG", tag);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), QStringList());
        return process.waitForStarted() && waitFor("ready");
    }

    bool waitFor(const QByteArray &text)
    {
        for (;;) {
            while (!process.canReadLine()) {
                if (!process.waitForReadyRead(30000))
                    return false;
            }
            const QByteArray line = process.readLine().trimmed();
            if (line == text)
                return true;
            if (line.startsWith("error")) {
                qWarning("%s", line.constData());
                return false;
            }
        }
    }

    void go()
    {
        process.write("go\n");
        process.waitForBytesWritten();
    }

    bool finish()
    {
        process.closeWriteChannel();
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

class TestSharedList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoCopiesSaveAndImportAtOnce();
    void anotherCopyAppendsBetweenOpenAndSave();
    void saveAfterAnotherCopyPacked_data();
    void saveAfterAnotherCopyPacked();
    void changeToAnOrderAnotherCopyDeleted();
    void killDuringAnImportLeavesAllOrNone();
    void stoppedCopyHoldingTheLock();
    void nextNumberAtTheLimit_data();
    void nextNumberAtTheLimit();

private:
    QTemporaryDir m_dir;
    int m_n = 0;
    QString freshFolder();
};

void TestSharedList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    text::setFormats(text::russianFormats());
}

QString TestSharedList::freshFolder()
{
    const QString path = m_dir.filePath(QString::number(++m_n));
    QDir().mkpath(path);
    return path;
}

// Two copies write at once, one a New and a Save at a time, the other in
// batches as the import does, and this one a New now and then: every order
// is there once, with its own number and the values its copy gave it.
void TestSharedList::twoCopiesSaveAndImportAtOnce()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("0", 1) });
    const int saves = 40;
    const int batches = 12;
    Child saver;
    Child importer;
    QVERIFY(saver.start("save", path, saves, "S"));
    QVERIFY(importer.start("import", path, batches, "I"));
    auto list = documentList(path);
    saver.go();
    importer.go();
    for (int i = 0; i < 10; ++i)
        insertBatch(*list, "P", i, 1);
    QVERIFY(saver.finish());
    QVERIFY(importer.finish());

    const QStringList numbers = test::fileColumn(path, "N_REC");
    QCOMPARE(numbers.size(), 1 + saves + batches * 25 + 10);
    QCOMPARE(QSet<QString>(numbers.cbegin(), numbers.cend()).size(), numbers.size());
    const QStringList tags = test::fileColumn(path, "NDOC");
    const QStringList purposes = test::fileColumn(path, "NAZN");
    const QStringList sums = test::fileColumn(path, "SUMD");
    QSet<QString> seen;
    for (int i = 1; i < tags.size(); ++i) {
        QVERIFY2(purposes.at(i).startsWith(tags.at(i) + "-"), qPrintable(purposes.at(i)));
        seen.insert(purposes.at(i));
        if (tags.at(i) == "S")
            QCOMPARE(sums.at(i), purposes.at(i).mid(2)); // the change reached its own order
    }
    QCOMPARE(seen.size(), numbers.size() - 1);
    QCOMPARE(tags.count("S"), saves);
    QCOMPARE(tags.count("I"), batches * 25);
}

// Another copy appends after this one opened its list: a Save changes its own
// order only, and the next number counts the other copy's orders.
void TestSharedList::anotherCopyAppendsBetweenOpenAndSave()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    auto list = documentList(path);
    test::appendRecords(path, { doc("other", 3), doc("other", 4) });
    QVERIFY(list->gotoKey(u"2"));
    list->setValue(u"ndoc", "mine");
    list->apply();
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "1", "mine", "other", "other" }));
    QCOMPARE(list->maxKeyInTable(), qint64(4));
    insertBatch(*list, "new", 0, 1);
    QCOMPARE(test::fileColumn(path, "N_REC"), QStringList({ "1", "2", "3", "4", "5" }));
    // An order this copy wrote is changed in place, not written again.
    list->last();
    list->setValue(u"sumd", 7.0);
    list->apply();
    QCOMPARE(test::fileColumn(path, "SUMD"), QStringList({ "", "", "", "", "7" }));
}

void TestSharedList::saveAfterAnotherCopyPacked_data()
{
    QTest::addColumn<bool>("renumbered");
    QTest::newRow("records moved") << false;
    QTest::newRow("records renumbered") << true;
}

// Another program rewrote the table while this copy had its list open: it
// dropped a deleted order, so the records moved, and put its new file in the
// old one's place. A Save reaches the order in the new file; when the
// rewrite also renumbered the orders, the number now belongs to another
// document and the Save is refused with nothing written.
void TestSharedList::saveAfterAnotherCopyPacked()
{
    QFETCH(bool, renumbered);
    const QString folder = freshFolder();
    const QString path
        = test::makeDocuments(folder, { doc("gone", 1), doc("a", 2), doc("b", 3), doc("c", 4) });
    auto list = documentList(path);

    const QString fresh = folder + "/packed.tmp";
    QVERIFY(QFile::copy(path, fresh));
    {
        dbf::Table t;
        t.open(fresh, dbf::Table::Mode::Exclusive);
        t.setDeleted(0, true);
        t.pack();
        if (renumbered) {
            const dbf::Field &k = t.field(t.fieldIndex(u"N_REC"));
            for (int i = 0; i < t.recordCount(); ++i) {
                QByteArray r = t.readRecord(i);
                dbf::encode(k, r, double(i));
                t.write(i, r);
            }
        }
    }
#ifdef Q_OS_WIN
    // Windows replaces no file that a program holds open: there the other
    // copy's rewrite fails instead (its own tests check that), and this
    // cannot come about.
    if (!::MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(fresh).utf16()),
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
            MOVEFILE_REPLACE_EXISTING)) {
        const DWORD e = ::GetLastError();
        QVERIFY2(e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION, qPrintable(QString::number(e)));
        QSKIP("Windows replaces no file that another program holds open");
    }
#else
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0);
#endif
    const QByteArray packed = fileBytes(path);

    QVERIFY(list->gotoKey(u"3"));
    list->setValue(u"sumd", 33.0);
    const QString error = errorText([&] { list->apply(); });
    if (renumbered) {
        QVERIFY2(error.contains("номером 3"), qPrintable(error));
        QCOMPARE(fileBytes(path), packed);
        QCOMPARE(list->unappliedChanges(), 1);
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "a", "b", "c" }));
    QCOMPARE(test::fileColumn(path, "SUMD"), QStringList({ "", "33", "" }));
    // New numbers and insertions go to the new file too.
    insertBatch(*list, "new", 0, 1);
    QCOMPARE(test::fileColumn(path, "N_REC"), QStringList({ "2", "3", "4", "5" }));
}

// A change saved to an order that another copy deleted meanwhile: nothing is
// written, the error says the order is no longer in the table, and the typing
// stays pending.
void TestSharedList::changeToAnOrderAnotherCopyDeleted()
{
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
    auto list = documentList(path);
    {
        dbf::Table other;
        other.open(path);
        other.setDeleted(1, true);
    }
    const QByteArray before = fileBytes(path);
    QVERIFY(list->gotoKey(u"2"));
    list->setValue(u"ndoc", "typed");
    list->append();
    list->setValue(u"n_rec", 3.0);
    const QString error = errorText([&] { list->apply(); });
    QVERIFY2(error.contains(QStringLiteral("Документа с номером 2 больше нет в таблице")), qPrintable(error));
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(list->unappliedChanges(), 2);
    QVERIFY(list->gotoKey(u"2"));
    QCOMPARE(list->asText(u"ndoc"), QStringLiteral("typed"));

    // Deleting it as well is no error: it is gone already.
    list->deleteRow();
    list->apply();
    QCOMPARE(test::fileColumn(path, "N_REC"), QStringList({ "1", "3" }));
}

// An import killed during its apply, at several moments: as it begins, once
// its first records reached the file, half-way through its records, at
// moments in between, and after it: the table holds all of its orders or
// none, and the next copy appends after what it holds.
void TestSharedList::killDuringAnImportLeavesAllOrNone()
{
#ifdef Q_OS_UNIX
    const int orders = 30000; // about 34 MB, written in a few large writes
    struct Point
    {
        const char *name;
        qint64 grownBy; // kill once the file grew by this much; -1: after a delay
        int delayUs;
    };
    const QList<Point> points = { { "as it begins", -1, 0 }, { "first records written", 1, 0 },
        { "half written", 17 << 20, 0 }, { "after 5 ms", -1, 5000 }, { "after 20 ms", -1, 20000 },
        { "after 60 ms", -1, 60000 }, { "when done", -2, 0 } };
    int cut = 0;
    for (const Point &point : points) {
        const QString path = test::makeDocuments(freshFolder(), { doc("1", 1), doc("2", 2) });
        const qint64 start = QFileInfo(path).size();
        Child child;
        QVERIFY(child.start("big", path, orders, "K"));
        child.go();
        QVERIFY(child.waitFor("applying"));
        if (point.grownBy == -2)
            QVERIFY(child.waitFor("applied"));
        if (point.delayUs > 0)
            QThread::usleep(ulong(point.delayUs));
        if (point.grownBy > 0) {
            QElapsedTimer waited;
            waited.start();
            while (QFileInfo(path).size() < start + point.grownBy && waited.elapsed() < 20000) {
            }
        }
        ::kill(pid_t(child.process.processId()), SIGKILL);
        QVERIFY(child.process.waitForFinished(10000));

        const qint64 size = QFileInfo(path).size();
        const QStringList numbers = test::fileColumn(path, "N_REC");
        QVERIFY2(numbers.size() == 2 || numbers.size() == 2 + orders,
            qPrintable(QStringLiteral("%1: %2 records").arg(point.name).arg(numbers.size())));
        dbf::Table t;
        t.open(path);
        if (size > t.headerLength() + qint64(t.recordCount()) * t.recordLength() + 1)
            ++cut; // records written, the count not yet stamped
        const qint64 header = t.headerLength();
        const qint64 length = t.recordLength();
        t.close();
        auto list = documentList(path);
        insertBatch(*list, "after", 0, 1);
        QCOMPARE(test::fileColumn(path, "N_REC").size(), numbers.size() + 1);
        QCOMPARE(test::fileColumn(path, "NDOC").last(), QStringLiteral("after"));
        QCOMPARE(QFileInfo(path).size(), header + (numbers.size() + 1) * length + 1);
    }
    QVERIFY2(cut > 0, "no kill met an apply in the middle of its writes");
#else
    QSKIP("needs signals to kill a process");
#endif
}

// A copy stopped while it held the write lock: a Save waits a few seconds,
// then fails naming the table and the other copy; nothing is written and
// the change stays pending.
void TestSharedList::stoppedCopyHoldingTheLock()
{
#ifdef Q_OS_UNIX
    const QString path = test::makeDocuments(freshFolder(), { doc("1", 1) });
    auto list = documentList(path);
    Child child;
    QVERIFY(child.start("lock", path));
    ::kill(pid_t(child.process.processId()), SIGSTOP);
    const int wait = dbf::Table::writeLockWaitMs();
    dbf::Table::setWriteLockWaitMs(500);
    const QByteArray before = fileBytes(path);
    list->setValue(u"ndoc", "typed");
    const QString error = errorText([&] { list->apply(); });
    dbf::Table::setWriteLockWaitMs(wait);
    ::kill(pid_t(child.process.processId()), SIGCONT);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)) && error.contains("другая копия"),
        qPrintable(error));
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(list->unappliedChanges(), 1);
    QVERIFY(child.finish());
    list->apply();
    QCOMPARE(test::fileColumn(path, "NDOC"), QStringList({ "typed" }));
#else
    QSKIP("needs signals to stop a process");
#endif
}

void TestSharedList::nextNumberAtTheLimit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("largest");
    QTest::addColumn<QString>("error");
    QTest::newRow("room left") << 10 << 9999999998.0 << QString();
    QTest::newRow("the next does not fit") << 10 << 9999999999.0 << "не помещается в поле N_REC";
    QTest::newRow("beyond a double's whole numbers") << 20 << 1e19 << "следующий не записать точно";
    QTest::newRow("at 2^53") << 20 << 9007199254740992.0 << "следующий не записать точно";
}

// The next record number must be writable: into its field, and exactly.
void TestSharedList::nextNumberAtTheLimit()
{
    QFETCH(int, width);
    QFETCH(double, largest);
    QFETCH(QString, error);
    QList<dbf::FieldSpec> fields = store::documentFields();
    for (dbf::FieldSpec &f : fields) {
        if (f.name.compare("N_REC", Qt::CaseInsensitive) == 0)
            f.width = width;
    }
    const QString path = test::makeTable(freshFolder(), store::DocumentFile, fields);
    test::appendRecords(path, { doc("1", 1), doc("big", largest) });
    auto list = documentList(path);
    qint64 next = -1;
    const QString text = errorText([&] { next = list->maxKeyInTable(); });
    if (error.isEmpty()) {
        QVERIFY2(text.isEmpty(), qPrintable(text));
        QCOMPARE(next, qint64(largest));
        return;
    }
    QVERIFY2(text.contains(error) && text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("ZRN_LIST_CHILD"))
        return childMain();
    QCoreApplication app(argc, argv);
    TestSharedList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedlist.moc"
