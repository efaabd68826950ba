// A bank's statement marks the clerk's orders paid: imported through the
// toolbar's "Файл" on the real program, offscreen, the dialogs answering;
// the table read back by python3-dbfread; the list's column and colour; the
// colour chosen on the options dialog.

#include "controls.h"
#include "documents.h"
#include "processes.h"
#include "runningprogram.h"
#include "workfolder.h"

#include "editing/mainform.h"
#include "import/ordercommand.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/ini/inifile.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"
#include "platform/ui/dbgrid.h"
#include "settings/zrn_opt.h"
#include "start/program.h"
#include "store/tables.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;
using Answer = ui::Dialogs::Answer;
using Command = importing::OrderFileCommand;

namespace {

// Own is the payer of each order and the account the statement is drawn for, so a payment from it
// is outgoing. Other pays into it and makes the one incoming payment.
const QString Own = QStringLiteral("40702810900000000001");
const QString Other = QStringLiteral("40702810000000000555");

// The keys are the field names of the table. DATE_SP is put in only when a valid date is given: an
// unpaid order has no such key at all, and a loop over the keys of a fixture then passes the field
// by.
Doc order(int rec, const QString &number, const QDate &date, double sum, const QString &payee,
    const QDate &paid = {})
{
    Doc d { { "N_REC", double(rec) }, { "NDOC", number }, { "DATE_DOC", date }, { "SUMD", sum },
        { "LSA", Own }, { "LSB", payee }, { "OCH", "3" }, { "NAZN", QStringLiteral("Оплата") } };
    if (paid.isValid())
        d["DATE_SP"] = paid;
    return d;
}

// Against the statement for 01.12 to 15.12.2026 these give three cases: 11 and 12 are debited in
// it, 13 falls in the period but is absent from it, and 14, dated 25.11, lies before the period,
// so the summary must not list it.
QList<Doc> orders()
{
    return { order(1, "11", QDate(2026, 12, 10), 1500.0, "40702810438000000001"),
        order(2, "12", QDate(2026, 12, 11), 250.5, "40702810438000000002"),
        order(3, "13", QDate(2026, 12, 12), 700.0, "40702810438000000003"),
        order(4, "14", QDate(2026, 11, 25), 80.0, "40702810438000000004") };
}

// The argument dated is a whole line, key and value, because a debit and a receipt use different
// keys. Each document takes 11 lines; the line number expected in the summary depends on that
// count.
QStringList document(const QString &number, const QString &date, const QString &sum,
    const QString &payer, const QString &payee, const QString &dated)
{
    return { "СекцияДокумент=Платежное поручение", "Номер=" + number, "Дата=" + date,
        "Сумма=" + sum, "ПлательщикСчет=" + payer, "Плательщик1=ООО Альфа",
        "ПолучательСчет=" + payee, "Получатель1=ООО Бета", "НазначениеПлатежа=Оплата", dated,
        "КонецДокумента" };
}

// Two of the clerk's orders debited, one outgoing payment that is none of
// them, one payment received; in windows-1251 as a bank writes it.
QString writeStatement()
{
    QStringList lines = { "1CClientBankExchange", "ВерсияФормата=1.03", "Кодировка=Windows",
        "Отправитель=Банк", "ДатаНачала=01.12.2026", "ДатаКонца=15.12.2026", "РасчСчет=" + Own,
        "СекцияРасчСчет", "ДатаНачала=01.12.2026", "ДатаКонца=15.12.2026", "РасчСчет=" + Own,
        "НачальныйОстаток=5000.00", "КонецРасчСчет" };
    lines += document("11", "10.12.2026", "1500.00", Own, "40702810438000000001",
        "ДатаСписано=14.12.2026");
    lines += document("12", "11.12.2026", "250.50", Own, "40702810438000000002",
        "ДатаСписано=15.12.2026");
    lines += document("99", "12.12.2026", "42.00", Own, "40702810438000000099",
        "ДатаСписано=12.12.2026");
    lines += document("7", "13.12.2026", "300.00", Other, Own, "ДатаПоступило=13.12.2026");
    lines << "КонецФайла";
    // The path is relative to the current directory and QFile makes no directories, so the import
    // folder must be there already. The tests call this after startWith.
    const QString path = QDir::current().filePath("import/statement.txt");
    QFile f(path);
    const QByteArray bytes = text::toCp1251(lines.join("\r\n") + "\r\n");
    // A short write counts as a failure too. QVERIFY cannot serve here: it returns without a
    // value, and this function has to return the path.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the statement");
    return path;
}

// NDOC=DATE_SP of each record, as dbfread reads the table.
QStringList paidDates()
{
    // Python prints a date in ISO form, as in 11=2026-12-14. An empty date and a table with no
    // DATE_SP field both come out as 11= with nothing after the sign.
    const test::Run r = test::python(QStringLiteral(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1251')
for r in t:
    print('%s=%s' % (r['NDOC'].strip(), r.get('DATE_SP') or ''))
)"),
        { QStringLiteral("dbf/ZRN.DBF") });
    // A failed script only leaves its error text in the log. The test then fails on comparing the
    // lines, which will be missing.
    if (r.exitCode != 0)
        qWarning("%s", r.err.constData());
    return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
}

const QStringList Unmarked = { "11=", "12=", "13=", "14=" };

} // namespace

// Each test and each data row starts its own program through startWith and loses it in cleanup.
// The helpers main, dialogs, rowOf and columnOf reach through m_run, so they may be used only
// after startWith.
class TestPaidWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    // Qt Test calls this after a failed test as well, so the next one does not inherit a running
    // program or leftover answers.
    void cleanup() { m_run.reset(); }

    void statementMarksTheOrdersItShows_data();
    void statementMarksTheOrdersItShows();
    void olderTableIsNotOfferedTheMarks();
    void paidColourTakesEffectAndLasts();
    void copyOfAPaidOrderIsNotPaid();
    void documentThatDoesNotConvertIsNamed();

private:
    void startWith(const QList<Doc> &docs, bool older = false);
    editing::TMainForm *main() const { return m_run->main(); }
    test::ScriptedDialogs &dialogs() const { return m_run->dialogs(); }
    int rowOf(const QString &ndoc) const;
    int columnOf(ui::DBGrid *grid, const QString &field) const;

    std::unique_ptr<test::RunningProgram> m_run;
};

// The order matters: the RunningProgram comes first, then the table is replaced if an older one is
// wanted, then the records are written, and only then does the program start, so that it opens a
// table already filled.
void TestPaidWindow::startWith(const QList<Doc> &docs, bool older)
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    if (older) {
        // The layout of the installations before the date debited.
        QList<dbf::FieldSpec> fields = store::documentFields();
        // Cutting from the end works only while the paid fields are the last ones of
        // documentFields. A field added after them would be cut in their place.
        fields.resize(fields.size() - store::paidFields().size());
        QVERIFY(QFile::remove("dbf/ZRN.DBF"));
        dbf::Table::create("dbf/ZRN.DBF", fields);
    }
    test::writeDocuments(docs);
    QVERIFY(m_run->startAndShow());
}

// The result is a row of the list as it stands at the moment, not a record number, so ask again
// after anything that may reorder or reload the list. Gives -1 when no row has the number.
int TestPaidWindow::rowOf(const QString &ndoc) const
{
    const dataset::ListQuery *list = m_run->list();
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->text(row, list->fieldIndex(u"ndoc")).trimmed() == ndoc)
            return row;
    return -1;
}

// This is the position among the grid's columns, which is what its model's index takes; the
// field's index in the query is another number. Gives -1 when no column shows the field.
int TestPaidWindow::columnOf(ui::DBGrid *grid, const QString &field) const
{
    const QList<ui::GridColumn> &columns = grid->gridModel()->columns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].field == field)
            return i;
    return -1;
}

void TestPaidWindow::statementMarksTheOrdersItShows_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QString>("summary");
    QTest::newRow("Yes: marked")
        << QList<int> { int(Answer::Yes) } << 1
        << QStringList { "11=2026-12-14", "12=2026-12-15", "13=", "14=" }
        << "Импортировано  документов : 0\nОтмечено оплаченными: 2\n"
           "Исходящие документы выписки, которых нет среди поручений (1):\n"
           "№ 99 от 12.12.2026, сумма 42.00, строка 36\n"
           "Поручения периода выписки, которых в ней нет (1):\n№ 13 от 12.12.2026, сумма 700.00";
    // No goes on to what to take; its Cancel takes nothing.
    QTest::newRow("No, then Cancel") << QList<int> { int(Answer::No), int(Answer::Cancel) } << 2
                                     << Unmarked
                                     << "Импортировано  документов : 0\nИмпорт отменён: ничего не сохранено.";
    // Cancel on the first question ends the import, so the second is never asked, though the
    // summary is the same as for No and then Cancel.
    QTest::newRow("Cancel") << QList<int> { int(Answer::Cancel) } << 1 << Unmarked
                            << "Импортировано  документов : 0\nИмпорт отменён: ничего не сохранено.";
}

void TestPaidWindow::statementMarksTheOrdersItShows()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, dates);
    QFETCH(QString, summary);
    startWith(orders());
    // File name and answers are queued before the click, because the import asks for them while
    // the click is being handled.
    dialogs().fileNames << writeStatement();
    for (int a : answers)
        dialogs().answers << Answer(a);
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    const QList<test::ScriptedDialogs::Asked> asked = dialogs().boxes("question");
    // The count is checked before asked[0] and asked[1] are read, which also keeps the indexes
    // within the list.
    QCOMPARE(asked.size(), questions);
    // The three outgoing payments include 99: the facts count what the statement holds, before
    // anything is matched with the orders.
    const QString facts = "Файл — выписка банка, а не поручения к отправке.\nСчёт: " + Own
        + ", период с 01.12.2026 по 15.12.2026.\n"
          "Списано со счёта (исходящие): 3, поступило на счёт (входящие): 1.\n\n";
    QCOMPARE(asked[0].caption, Command::StatementCaption);
    QCOMPARE(asked[0].text, facts + Command::PaidQuestion);
    if (questions > 1)
        QCOMPARE(asked[1].text, facts + Command::StatementQuestion);
    QCOMPARE(dialogs().boxes("message").last().text, summary);

    // Only the dates: no document of the statement joined the table.
    QCOMPARE(paidDates(), dates);
    const QList<Doc> stored = test::tableRecords();
    const QList<Doc> fixture = orders();
    QCOMPARE(stored.size(), fixture.size());
    // Only the fixture's own keys are compared. DATE_SP is not among them, so a marked date does
    // not upset this loop; paidDates has checked it above.
    for (int i = 0; i < stored.size(); ++i)
        for (auto it = fixture[i].cbegin(); it != fixture[i].cend(); ++it)
            QCOMPARE(stored[i][it.key()], it.value());

    // The list shows the date under "Списано", and the paid rows in their
    // colour over the priority's.
    main()->ColorOch3 = Qt::blue;
    for (ui::DBGrid *grid : { test::control<ui::DBGrid>(main(), "DBGList1"), test::control<ui::DBGrid>(main(), "DBGList2") }) {
        const int column = columnOf(grid, store::PaidDateField);
        // The heading may carry a ▼ beside its text; it is taken off so that only the words are
        // compared.
        QCOMPARE(grid->model()->headerData(column, Qt::Horizontal).toString().remove(u'▼').trimmed(),
            QStringLiteral("Списано"));
        for (const QString &line : dates) {
            const QString ndoc = line.section('=', 0, 0);
            // For 13= the part after the sign is empty and gives an invalid date, which stands for
            // an unpaid row: an empty cell in blue.
            const QDate paid = QDate::fromString(line.section('=', 1), Qt::ISODate);
            const QModelIndex cell = grid->model()->index(rowOf(ndoc), column);
            QCOMPARE(cell.data().toString().trimmed(),
                paid.isValid() ? paid.toString("dd.MM.yyyy") : QString());
            QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(),
                paid.isValid() ? QColor(0, 128, 0) : QColor(Qt::blue));
        }
    }
}

void TestPaidWindow::olderTableIsNotOfferedTheMarks()
{
    startWith(orders(), true);
    QCOMPARE(m_run->list()->fieldIndex(store::PaidDateField), -1);
    // Read after the program has started, so a difference later can come only from the import.
    const QByteArray before = test::fileBytes("dbf/ZRN.DBF");
    dialogs().fileNames << writeStatement();
    dialogs().answers << Answer::Cancel;
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    // Only what to take, saying why nothing is offered to mark.
    QCOMPARE(dialogs().questions().size(), 1);
    const QString text = dialogs().boxes("question")[0].text;
    QVERIFY2(text.contains(Command::NoPaidFieldText), qPrintable(text));
    QVERIFY(text.endsWith(Command::StatementQuestion));
    QCOMPARE(test::fileBytes("dbf/ZRN.DBF"), before);
    // The column is there and empty; the rows keep the priority's colour.
    main()->ColorOch3 = Qt::blue;
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList2");
    // The grid has this column even though the query has no such field, as the -1 above shows.
    const QModelIndex cell = grid->model()->index(rowOf("11"), columnOf(grid, store::PaidDateField));
    QCOMPARE(cell.data().toString(), QString());
    QCOMPARE(grid->model()->index(rowOf("11"), 1).data(Qt::ForegroundRole).value<QColor>(),
        QColor(Qt::blue));
}

void TestPaidWindow::paidColourTakesEffectAndLasts()
{
    startWith({ order(1, "11", QDate(2026, 12, 10), 1500.0, "40702810438000000001", QDate(2026, 12, 14)),
        order(2, "12", QDate(2026, 12, 11), 250.5, "40702810438000000002") });
    QCOMPARE(main()->ColorPaid, QColor(0, 128, 0));
    settings::TZrn_optd *options = m_run->program()->windows().Zrn_optd;
    bool ran = false;
    // Queued before the trigger below, which does not return until the options dialog closes. The
    // lambda runs inside the dialog's own event loop, and ran proves that it got there.
    QTimer::singleShot(0, main(), [&] {
        QTRY_VERIFY(options->isVisible());
        ran = true;
        QTabBar *bar = options->PageControl1->tabBar();
        // The colour box is visible only while its page is the current one, so the tab is clicked
        // first, at its centre.
        QTest::mouseClick(bar, Qt::LeftButton, {},
            bar->tabRect(options->PageControl1->indexOf(options->TSoptTable)).center());
        QVERIFY(options->CCBoxPaid->isVisible());
        QCOMPARE(options->CCBoxPaid->currentText(), QStringLiteral("Зелёный"));
        options->CCBoxPaid->setFocus();
        // From green, the third colour, to red, the tenth.
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(options->CCBoxPaid, Qt::Key_Down);
        QCOMPARE(options->CCBoxPaid->currentText(), QStringLiteral("Красный"));
        QTest::mouseClick(options->Button2, Qt::LeftButton);
        // A dialog left open would keep trigger() from returning, and the test would hang instead
        // of failing on the checks below.
        if (options->isVisible())
            options->hide();
    });
    main()->findChild<QAction *>(QStringLiteral("N11"))->trigger();
    QVERIFY(ran);

    const QColor red(255, 0, 0);
    QCOMPARE(main()->ColorPaid, red);
    // The priority colours stay as they were.
    QCOMPARE(main()->ColorOch3, QColor(Qt::black));
    const QAbstractItemModel *model = test::control<ui::DBGrid>(main(), "DBGList2")->model();
    QCOMPARE(model->index(rowOf("11"), 1).data(Qt::ForegroundRole).value<QColor>(), red);
    QCOMPARE(model->index(rowOf("12"), 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

    // The same RunningProgram is stopped and started again, so its folder is kept. The colour
    // found afterwards must have come from the saved settings.
    m_run->stop();
    QVERIFY(m_run->startAndShow());
    QCOMPARE(main()->ColorPaid, red);
    // Red is stored as 255, so the red part sits in the lowest byte; with red in the highest of
    // three bytes it would be 16711680.
    QCOMPARE(ini::IniFile(m_run->folder().filePath("zrn_main.ini"))
                 .readString("Table", "CCBoxPaid_ColorValue"),
        QStringLiteral("255"));
}

void TestPaidWindow::copyOfAPaidOrderIsNotPaid()
{
    // The copy keeps the number 11, so the two records differ in paidDates only by the date. The
    // sum read from the second record shows that the rest was copied.
    startWith({ order(1, "11", QDate(2026, 12, 10), 1500.0, "40702810438000000001", QDate(2026, 12, 14)) });
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton);
    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    QCOMPARE(paidDates(), QStringList({ "11=2026-12-14", "11=" }));
    const QList<Doc> stored = test::tableRecords();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored[1]["SUMD"].toDouble(), 1500.0);
}

// A document of the statement with an amount no bank writes matches
// nothing: the summary says so instead of counting it among the unmatched.
void TestPaidWindow::documentThatDoesNotConvertIsNamed()
{
    startWith(orders());
    const QString path = writeStatement();
    QByteArray bytes = test::fileBytes(path);
    // Only document 11 has this line, so 12 still matches and is the one order marked. The new
    // text is as long as the old, and the line count does not change.
    bytes.replace(text::toCp1251(QStringLiteral("Сумма=1500.00")),
        text::toCp1251(QStringLiteral("Сумма=1500,00")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closing flushes the bytes to disk before the program reads the file.
    f.close();
    dialogs().fileNames << path;
    dialogs().answers << Answer::Yes;
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    const QString summary = dialogs().boxes("message").last().text;
    QVERIFY2(summary.startsWith("Импортировано  документов : 0\nОтмечено оплаченными: 1\n"), qPrintable(summary));
    // The line number is left out of the comparison; the text is checked only up to the word
    // before it.
    QVERIFY2(summary.contains(Command::RefusedText + " (1):\n№ 11 от 10.12.2026, строка "), qPrintable(summary));
    QCOMPARE(paidDates(), QStringList({ "11=", "12=2026-12-15", "13=", "14=" }));
}

QTEST_MAIN(TestPaidWindow)
#include "tst_paidwindow.moc"
