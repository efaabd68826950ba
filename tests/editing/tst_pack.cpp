// "Упаковка БД" on the main window's toolbar: the real program on a real
// working folder, the table read back by python3-dbfread.

#include "windowsfacts.h"
#include "documents.h"
#include "controls.h"
#include "processes.h"
#include "runningprogram.h"
#include "unprivileged.h"

#include "editing/mainform.h"
#include "platform/dataset/listquery.h"
#include "platform/dataset/tablecursor.h"
#include "platform/dbf/table.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;
using test::fileBytes;

namespace {

// Live records in file order: N_REC and NDOC as python3-dbfread reads them.
QList<QPair<int, int>> fileNumbers()
{
    // The path is relative, so the process must be in the program's working folder. By default
    // dbfread passes over deleted records, and so the result holds live ones only.
    const test::Run r = test::python(R"(
import dbfread, json
print(json.dumps([[r['N_REC'], r['NDOC']] for r in dbfread.DBF('dbf/ZRN.DBF')]))
)");
    // A failing QVERIFY returns without a value, which a function returning a list cannot do, so
    // the whole run is stopped instead.
    if (r.exitCode != 0)
        qFatal("dbfread: %s", r.err.constData());
    QList<QPair<int, int>> out;
    // NDOC may come as text padded with spaces or as a number; going through a string reads both.
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array())
        out << qMakePair(
            v.toArray().at(0).toInt(), v.toArray().at(1).toVariant().toString().trimmed().toInt());
    return out;
}

// Documents numbered 5, 9 and 12 (NDOC 105, 109, 112), a deleted one (NDOC
// 999, N_REC 1) between the first two in the file.
void writeFixture()
{
    // To be called before the program starts. The deleted record's N_REC, 1, is the very number
    // that the second of the remaining documents takes in the pack.
    test::writeDocuments({ Doc { { "N_REC", 5 }, { "NDOC", 105 }, { "SUMD", 10.0 } },
        Doc { { "N_REC", 1 }, { "NDOC", 999 } },
        Doc { { "N_REC", 9 }, { "NDOC", 109 }, { "SUMD", 20.0 } },
        Doc { { "N_REC", 12 }, { "NDOC", 112 }, { "SUMD", 30.0 } } });
    dbf::Table t;
    t.open("dbf/ZRN.DBF");
    // Records count from 0 here: this is the second one, NDOC 999.
    t.setDeleted(1, true);
}

// The box the pack ends with, saying what it did.
QString packSummary(const test::ScriptedDialogs &dialogs)
{
    const QList<test::ScriptedDialogs::Asked> said = dialogs.boxes("message");
    // With no box, several boxes or another caption the caller gets a count such as "(0 boxes)",
    // which then shows in the failed comparison.
    if (said.size() != 1 || said.first().caption != QStringLiteral("Упаковка БД"))
        return QStringLiteral("(%1 boxes)").arg(said.size());
    return said.first().text;
}

} // namespace

// Presses the pack button of the running program and checks the dialogs, the list and the table on
// disk afterwards. A test first writes the table, then starts the program, places the list on a
// document and packs. In the good cases deleted records are gone and the rest are numbered from 0
// in file order. In the refused and failed ones the file must be the same byte for byte and the
// list back on its document. The file is read by another program's reader, so that an error shared
// by our writing and reading cannot hide.
class TestPack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup() { m_run.reset(); }

    void dropsDeletedAndRenumbers_data();
    void dropsDeletedAndRenumbers();
    void emptyTable();
    void unsavedTyping_data();
    void unsavedTyping();
    void declinedCheckStopsThePack_data();
    void declinedCheckStopsThePack();
    void tableHeldByAnotherProcess();
    void rewriteFails();

private:
    // The dialogs are answered from a script, so the click returns when the pack is over. The
    // answers must be set before this is called.
    void pack() { QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton11"), Qt::LeftButton); }
    editing::TMainForm *main() const { return m_run->main(); }
    dataset::ListQuery *list() const { return m_run->list(); }

    std::unique_ptr<test::RunningProgram> m_run;
};

void TestPack::init()
{
    // The program is not started here: the tests first write different tables, and one also takes
    // rights away from the folder.
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
}

void TestPack::dropsDeletedAndRenumbers_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("currentNdoc");
    // The rows put the current document in the middle, at the end and at the start of the list,
    // each under another sort order.
    QTest::newRow("by ndoc, on the second") << "ndoc" << 109;
    QTest::newRow("by n_rec, on the last") << "n_rec" << 112;
    QTest::newRow("by sumd, on the first") << "sumd" << 105;
}

void TestPack::dropsDeletedAndRenumbers()
{
    QFETCH(QString, order);
    QFETCH(int, currentNdoc);
    writeFixture();
    QVERIFY(m_run->startAndShow());
    main()->SetMacro("order", order);
    QVERIFY(list()->locateValue(u"ndoc", currentNdoc));

    pack();
    // Nothing is unsaved, so the closing message is the only box and no question comes before it.
    QCOMPARE(m_run->dialogs().asked.size(), 1);
    QCOMPARE(packSummary(m_run->dialogs()), QStringLiteral("Удалено документов: 1, осталось: 3"));
    // 5, 9 and 12 become 0, 1 and 2, closing the gaps as well as the place of the deleted record.
    QCOMPARE(fileNumbers(), (QList<QPair<int, int>> { { 0, 105 }, { 1, 109 }, { 2, 112 } }));
    QCOMPARE(list()->rowCount(), 3);
    QCOMPARE(list()->macro(u"order"), order);
    // The same document, under its new number; the entry page shows it.
    QCOMPARE(list()->asInteger(u"ndoc"), currentNdoc);
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBndoc")->text(), QString::number(currentNdoc));
    {
        dbf::Table t; // deleted records count here, not in dbfread
        t.open("dbf/ZRN.DBF");
        QCOMPARE(t.recordCount(), 3);
    }
    // A temporary file left behind would mean that the rewrite was not finished or not tidied up.
    QVERIFY(QDir("dbf").entryList({ "*.tmp" }, QDir::Files).isEmpty());

    // The next New takes the number after the last.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    // The last number after the pack is 2, so the new document gets 3. Had the old numbers been
    // kept in memory, it would follow 12.
    QCOMPARE(list()->asInteger(u"n_rec"), 3);
    QCOMPARE(fileNumbers().size(), 4);
}

void TestPack::emptyTable()
{
    test::writeDocuments({ Doc { { "N_REC", 4 }, { "NDOC", 1 } } });
    {
        dbf::Table t;
        t.open("dbf/ZRN.DBF");
        t.setDeleted(0, true);
    }
    QVERIFY(m_run->startAndShow());
    // The file still holds one record, but a deleted one is not listed.
    QCOMPARE(list()->rowCount(), 0);
    pack();
    QCOMPARE(m_run->dialogs().asked.size(), 1);
    QCOMPARE(packSummary(m_run->dialogs()), QStringLiteral("Удалено документов: 1, осталось: 0"));
    QCOMPARE(fileNumbers(), (QList<QPair<int, int>> {}));
    // A table with no records left must still come back open, ready for a new document.
    QVERIFY(list()->isOpen());
    QCOMPARE(list()->rowCount(), 0);
    dbf::Table t;
    t.open("dbf/ZRN.DBF");
    // This counts deleted records too, so 0 means that the record is really gone and not just
    // marked.
    QCOMPARE(t.recordCount(), 0);
}

void TestPack::unsavedTyping_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes: saved, then packed") << int(ui::Dialogs::Answer::Yes);
    QTest::newRow("No: no pack") << int(ui::Dialogs::Answer::No);
    QTest::newRow("Cancel: no pack") << int(ui::Dialogs::Answer::Cancel);
}

void TestPack::unsavedTyping()
{
    QFETCH(int, answer);
    const bool yes = ui::Dialogs::Answer(answer) == ui::Dialogs::Answer::Yes;
    writeFixture();
    QVERIFY(m_run->startAndShow());
    main()->SetMacro("order", "n_rec");
    QVERIFY(list()->locateValue(u"ndoc", 109));
    test::control<QTabWidget>(main(), "PCplList")->setCurrentWidget(test::control<QWidget>(main(), "TabSheet3"));
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    test::control<ui::DBEdit>(main(), "DBndoc")->selectAll();
    // The box is not left after the typing, so the pack has to notice an edit that is still under
    // the cursor.
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "777");
    const QByteArray before = fileBytes("dbf/ZRN.DBF");

    m_run->dialogs().answers = { ui::Dialogs::Answer(answer) };
    pack();
    QCOMPARE(m_run->dialogs().questions(), QStringList { editing::TMainForm::PackQuestion });
    QCOMPARE(m_run->dialogs().asked.first().caption, QStringLiteral("Упаковка БД"));
    if (yes) {
        // The typed 777 is in the file in place of 109, so the save came before the rewrite and
        // the edit was not lost in it.
        QCOMPARE(fileNumbers(), (QList<QPair<int, int>> { { 0, 105 }, { 1, 777 }, { 2, 112 } }));
        QCOMPARE(list()->asInteger(u"ndoc"), 777);
        QCOMPARE(list()->asInteger(u"n_rec"), 1);
    } else {
        // Both No and Cancel leave the file untouched and the edit open, with the typed number
        // still in its box.
        QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
        QCOMPARE(test::control<ui::DBEdit>(main(), "DBndoc")->text(), QStringLiteral("777"));
        QVERIFY(list()->isEditing());
    }
}

void TestPack::declinedCheckStopsThePack_data()
{
    QTest::addColumn<int>("checkAnswer");
    QTest::newRow("No to the check: no save, no pack") << int(ui::Dialogs::Answer::No);
    QTest::newRow("Cancel to the check: no save, no pack") << int(ui::Dialogs::Answer::Cancel);
    QTest::newRow("Yes to the check: saved, then packed") << int(ui::Dialogs::Answer::Yes);
}

// The typing fails the order check: the pack's save asks "Сохранить всё
// равно?", and a save the clerk declines there stops the pack.
void TestPack::declinedCheckStopsThePack()
{
    QFETCH(int, checkAnswer);
    const bool yes = ui::Dialogs::Answer(checkAnswer) == ui::Dialogs::Answer::Yes;
    writeFixture();
    QVERIFY(m_run->startAndShow());
    main()->SetMacro("order", "n_rec");
    QVERIFY(list()->locateValue(u"ndoc", 109));
    test::control<QTabWidget>(main(), "PCplList")->setCurrentWidget(test::control<QWidget>(main(), "TabSheet3"));
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    test::control<ui::DBEdit>(main(), "DBndoc")->selectAll();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "777");
    // Tab leaves the box, which passes 777 on to the list's current record. The ИНН typed next
    // stays in a box that is not left.
    QTest::keyClick(test::control<ui::DBEdit>(main(), "DBndoc"), Qt::Key_Tab);
    test::control<ui::DBEdit>(main(), "DBEInna")->setFocus();
    test::control<ui::DBEdit>(main(), "DBEInna")->selectAll();
    // The weighted sum of the first nine digits is 279, which leaves 4 on division by 11, while
    // the number ends in 0.
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBEInna"), "1234567890"); // its check digit is wrong
    const QByteArray before = fileBytes("dbf/ZRN.DBF");

    // Answers are taken in order: the first agrees to save and pack, the second goes to the order
    // check.
    m_run->dialogs().answers
        = { ui::Dialogs::Answer::Yes, ui::Dialogs::Answer(checkAnswer) };
    pack();
    const QStringList asked = m_run->dialogs().questions();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0), editing::TMainForm::PackQuestion);
    // Only the ending is compared, as the problems found are named ahead of the question.
    QVERIFY2(asked.at(1).endsWith(QStringLiteral("Сохранить всё равно?")), qPrintable(asked.at(1)));
    QVERIFY(m_run->dialogs().errors().isEmpty());
    if (yes) {
        // The check only warns: after a Yes the order is saved with its wrong ИНН and the pack
        // goes on.
        QCOMPARE(fileNumbers(), (QList<QPair<int, int>> { { 0, 105 }, { 1, 777 }, { 2, 112 } }));
        QCOMPARE(packSummary(m_run->dialogs()), QStringLiteral("Удалено документов: 1, осталось: 3"));
        return;
    }
    // Nothing saved, nothing packed, nothing said; the typing is on the page.
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
    QVERIFY(m_run->dialogs().boxes("message").isEmpty());
    QVERIFY(list()->isOpen());
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBndoc")->text(), QStringLiteral("777"));
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBEInna")->text(), QStringLiteral("1234567890"));
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("777"));
    // Still the old number. A renumbering would have made it 1.
    QCOMPARE(list()->asInteger(u"n_rec"), 9);
}

void TestPack::tableHeldByAnotherProcess()
{
    writeFixture();
    QVERIFY(m_run->startAndShow());
    QVERIFY(list()->locateValue(u"ndoc", 112));
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
#ifdef Q_OS_WIN
    // A second copy of ours holds the table open: Windows locks belong to a
    // handle, not to a process, so a second open of our own takes the place
    // of another program's.
    {
        dbf::Table other;
        // The table stays open until the end of this block, so the pack runs against it.
        other.open(m_run->folder().filePath("dbf/ZRN.DBF"));
        pack();
    }
#else
    // Another program holds the table open, as a second copy of ours does:
    // a shared lock on the lock byte.
    QProcess other;
    // It has to be another process: these locks belong to a process, and one of our own would not
    // stand in our way. The script keeps its lock for as long as its input stays open.
    other.start("/usr/bin/python3", { "-c", R"(
import fcntl, os, sys
fd = os.open('dbf/ZRN.DBF', os.O_RDONLY)
fcntl.lockf(fd, fcntl.LOCK_SH, 1, 0x7FFFFFF0)
print('locked', flush=True)
sys.stdin.read()
)" });
    // Waiting for the word "locked" makes sure that the lock is held before the pack begins;
    // otherwise the pack could get in first.
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readAll().trimmed(), QByteArray("locked"));
    pack();
    // The end of its input lets the script finish, and the lock goes with it.
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
#endif

    const QStringList errors = m_run->dialogs().errors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(
        errors.first().contains("ZRN.DBF") && errors.first().contains("открыта другой программой"),
        qPrintable(errors.first()));
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
    // The list is back, on the same document.
    QCOMPARE(list()->rowCount(), 3);
    QCOMPARE(list()->asInteger(u"ndoc"), 112);
    QCOMPARE(list()->asInteger(u"n_rec"), 12);
}

void TestPack::rewriteFails()
{
    ZRN_NEEDS_CLOSED_FOLDERS();
    // The new file cannot be made beside the old one, as on a full disk.
    writeFixture();
    const QString dbf = m_run->folder().filePath("dbf");
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
        | QFile::ExeOther;
    // The program writes its settings at start: the folder is open to it.
    QVERIFY(QFile::setPermissions(m_run->folder().path(), open | QFile::WriteOther));
    // The files themselves stay writable to others, so the program can open the table as usual and
    // only the making of a new file fails.
    for (const QString &f : QDir(dbf).entryList(QDir::Files))
        QVERIFY(QFile::setPermissions(dbf + '/' + f,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    // Without the write right on the folder no file can be created in it or renamed.
    QVERIFY(QFile::setPermissions(
        dbf, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
    QStringList errors;
    QByteArray after;
    {
        // Root is not held back by these rights, so the program has to run without them for the
        // failure to happen at all.
        test::AsUnprivileged guard;
        if (!guard.ok())
            QSKIP("cannot give up root's rights here");
        QVERIFY(m_run->startAndShow());
        QVERIFY(list()->locateValue(u"ndoc", 109));
        pack();
        errors = m_run->dialogs().errors();
        QCOMPARE(list()->rowCount(), 3);
        QCOMPARE(list()->asInteger(u"ndoc"), 109);
        after = fileBytes("dbf/ZRN.DBF");
    }
    // The right comes back before the checks below, since a failed one returns from the test at
    // once.
    QFile::setPermissions(dbf, open);
    QVERIFY2(errors.size() == 1, qPrintable(errors.join('\n')));
    QVERIFY2(errors.first().contains("ZRN.DBF"), qPrintable(errors.first()));
    QCOMPARE(after, before);
    QCOMPARE(QDir(dbf).entryList({ "*.tmp" }, QDir::Files), QStringList {});
}

QTEST_MAIN(TestPack)
#include "tst_pack.moc"
