// The exchange with the bank's client program through the main window: the
// real program on a real working folder, offscreen, the dialogs answering.
// Orders go out through "Экспорт" (the list's context menu, the "Импорт"
// menu) and come back through "Файл" on another folder's empty table.

#include "documents.h"
#include "processes.h"
#include "controls.h"
#include "exchangefile.h"
#include "runningprogram.h"
#include "smalldisk.h"

#include "editing/mainform.h"
#include "exchange/clientbank.h"
#include "exchange/exportcommand.h"
#include "import/ordercommand.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"
#include "platform/ui/dbgrid.h"
#include "store/tables.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;
using test::tableRecords;
using test::writeDocuments;
using Answer = ui::Dialogs::Answer;

namespace {

// startWith() sets the export command's clock to this day, and proposed() spells the same day out
// as 20261218, so the two have to be changed together.
const QDate Today(2026, 12, 18);

// A whole order, as a bank takes it; `n` makes it another one.
Doc goodOrder(int n)
{
    // Keep n between 1 and 9: it is the twentieth digit of LSB and of UIN, so a two-digit n would
    // make both too long. Other values tests count on: goodOrder(3) is dated 13.12.2026 and
    // amounts to 1003.50, and goodOrder(5) has N_REC 50, so the next imported order gets 51.
    return {
        { "N_REC", double(10 * n) },
        { "NDOC", QString::number(n) },
        { "DATE_DOC", QDate(2026, 12, 10 + n) },
        { "SUMD", 1000.5 + n },
        { "LSA", "40702810900000000001" },
        { "NAME_CA", QStringLiteral("ООО \"Альфа=Плюс\"") },
        { "INNA", "7707083893" },
        { "NAME_BA", QStringLiteral("ПАО СБЕРБАНК") },
        { "CITYA", QStringLiteral("г. Москва") },
        { "BICA", "044525225" },
        { "KSA", "30101810400000000225" },
        { "LSB", QStringLiteral("4070281043800000000%1").arg(n) },
        { "NAME_CB", QStringLiteral("ИП Петров П. П. №%1").arg(n) },
        { "INNB", "500100732259" },
        { "NAME_BB", QStringLiteral("АО \"АЛЬФА-БАНК\"") },
        { "CITYB", QStringLiteral("г. Москва") },
        { "BICB", "044525593" },
        { "KSB", "30101810200000000593" },
        { "VPLAT", QStringLiteral("Электронно") },
        { "VOP", "01" },
        { "OCH", "5" },
        { "DATE_PL", QDate(2026, 12, 25) },
        { "NAZN", QStringLiteral("Оплата по счёту № %1\r\nв т.ч. НДС 20%").arg(n) },
        // The tax fields 101, 104–109, the payment code and both КПП.
        { "KPPA", "773601001" },
        { "KPPB", "770101001" },
        { "STATUS", "01" },
        { "KBK", "18210102010011000110" },
        { "OKTMO", "45382000" },
        { "OSN", QStringLiteral("ТП") },
        { "NPERIOD", QStringLiteral("МС.11.2026") },
        { "NNUMDOC", "0" },
        { "NDATEDOC", "0" },
        { "UIN", QStringLiteral("1822010201001100011%1").arg(n) },
    };
}

// The fields the exchange carries that this test's orders hold.
QStringList carriedFields()
{
    // The list is taken from goodOrder() itself, so a field added there is compared in the round
    // trip without further work. N_REC is left out because the import numbers records anew: orders
    // sent with 10 and 30 come back as 1 and 2.
    QStringList out = goodOrder(1).keys();
    out.removeAll(QStringLiteral("N_REC"));
    return out;
}

// The table's record with this NDOC.
Doc byNumber(const QList<Doc> &docs, const QString &ndoc)
{
    // The stored number is trimmed before the comparison, the wanted one is not, so pass it
    // without blanks. Where a number occurs twice the first record wins.
    for (const Doc &d : docs)
        if (d.value("NDOC").toString().trimmed() == ndoc)
            return d;
    // An empty Doc means no such record. Its fields then read as 0 or an empty string, so a caller
    // either checks isEmpty() or compares with a value that is neither.
    return {};
}

// The folder must exist already, since QFile creates none. A failure ends the whole test program
// through qFatal, because a test run on a half-written fixture would report something misleading.
// The absolute path returned is what the tests queue as the file dialog's answer.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return QFileInfo(path).absoluteFilePath();
}

// An exchange file as a bank's program writes one, in windows-1251.
QByteArray exchangeFile(const QStringList &body)
{
    const QStringList header = { "1CClientBankExchange", "ВерсияФормата=1.03", "Кодировка=Windows",
        "Отправитель=Бухгалтерия", "ДатаСоздания=18.12.2026" };
    // The closing line and its line break take 12 bytes in windows-1251, a count that
    // fileCutShortStoresNothing_data() uses to cut the file.
    return text::toCp1251((header + body + QStringList { "КонецФайла" }).join("\r\n") + "\r\n");
}

QStringList paymentSection(const QString &number, const QString &payee)
{
    return { "СекцияДокумент=Платежное поручение", "Номер=" + number, "Дата=17.12.2026",
        "Сумма=250.00", "ПлательщикСчет=40702810900000000001", "ПлательщикБИК=044525225",
        "ПолучательСчет=40702810438000000007", "ПолучательБИК=044525593", "Получатель1=" + payee,
        "НазначениеПлатежа=Аренда за декабрь", "КонецДокумента" };
}

} // namespace

// Each test starts its own program in m_run, queues the dialogs' answers, acts on the controls and
// then looks at the dialogs shown, the files written and the table. Answers must be queued before
// the action that opens the dialog. The helpers stay out of the slots section, because Qt Test
// would run a private slot without arguments as a test.
class TestExchangeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    // Qt Test calls this after each test and each data row, also when a check failed and the test
    // returned early, so no program is left over for the next one.
    void cleanup() { m_run.reset(); }

    // Qt Test runs these in the order declared. One with a _data partner runs once for each row
    // the partner adds, with init and cleanup around every row.
    void markedOrdersGoOutAndComeBackFieldForField();
    void currentOrderWhenNoneIsMarkedIntoAnyFolder();
    void emptyListHasNothingToExport();
    void summaryNamesWhatTheFormatChanged();
    void fileThatCannotBeWrittenIsReported();
    void ordersABankRejectsAreNamedFirst_data();
    void ordersABankRejectsAreNamedFirst();
    void exchangeImportCountsOtherKinds();
    void olderTableNamesWhatItCannotKeep();
    void amountTheTableCannotHoldRefusesItsDocument();
    void brokenDocumentIsRefusedAlone_data();
    void brokenDocumentIsRefusedAlone();
    void fileCutShortStoresNothing_data();
    void fileCutShortStoresNothing();
    void filesOfOtherProgramsKeepEveryValue_data();
    void filesOfOtherProgramsKeepEveryValue();
    void unknownKeysAreNamedOnce();
    void repeatedDocumentsAreAskedAbout_data();
    void repeatedDocumentsAreAskedAbout();
    void statementAsksWhatToTake_data();
    void statementAsksWhatToTake();
    void everyKeyRoundTrips();
    void amountsOfEveryLengthKeepTheirLastKopeck();
    void aLongListReadsAsRowByRow();

private:
    // `older`: on a table made before the tax fields.
    void startWith(const QList<Doc> &docs, bool older = false);
    // Needed before rows are clicked: mark() and exportFromContextMenu() aim the mouse at cells of
    // the grid on this tab.
    void showList();
    void mark(const QList<int> &rows);
    // A right click on the list's row and "Экспорт" in the menu it opens.
    void exportFromContextMenu(int row);
    void exportFromMainMenu();
    QString proposed() const;

    // These accessors go through m_run, so they may be used only while a program is held, not
    // before startWith() or after a reset.
    editing::TMainForm *main() const { return m_run->main(); }
    dataset::ListQuery *list() const { return m_run->list(); }
    test::ScriptedDialogs &dialogs() const { return m_run->dialogs(); }
    // Gives copies of the recorded dialogs of one kind, in the order they are held in
    // dialogs().asked. The kinds used here are "save", "message" and "question". Check that the
    // result is not empty before taking last() or an index, unless an earlier check proves it.
    QList<test::ScriptedDialogs::Asked> asked(const QString &kind) const
    {
        QList<test::ScriptedDialogs::Asked> out;
        for (const auto &a : dialogs().asked)
            if (a.kind == kind)
                out << a;
        return out;
    }

    // Owns the running program and is null between tests. Assigning a new program builds it before
    // the old one is destroyed, so a test that starts a second one calls reset() first.
    std::unique_ptr<test::RunningProgram> m_run;
};

// The steps depend on their order: the program object comes first, since the relative path
// dbf/ZRN.DBF is meant inside its working folder; the table is then replaced and filled; and only
// after that does the program start and open it.
void TestExchangeWindow::startWith(const QList<Doc> &docs, bool older)
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    if (older) {
        QList<dbf::FieldSpec> fields = store::documentFields();
        // The cut is made by count from the end of the list, so it gives the older table only
        // while the tax fields and the paid fields are the last ones in documentFields().
        fields.resize(fields.size() - store::taxFields().size() - store::paidFields().size());
        // The check also proves that a table was there to replace, as remove() returns false for a
        // missing file.
        QVERIFY(QFile::remove("dbf/ZRN.DBF"));
        dbf::Table::create("dbf/ZRN.DBF", fields);
    }
    writeDocuments(docs);
    QVERIFY(m_run->startAndShow());
    // With the clock fixed, the proposed file name carries 20261218 on whatever day the test runs.
    main()->exportCommand().setClock(QDateTime(Today, QTime(9, 30, 15)));
}

void TestExchangeWindow::showList()
{
    QTabBar *tabs = test::control<QTabWidget>(main(), "PCplList")->tabBar();
    // The tab is found through its page, TSHlist, and not by a fixed number, so moving the tabs
    // around does not send the click to another page.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
        tabs->tabRect(test::control<QTabWidget>(main(), "PCplList")->indexOf(test::control<QWidget>(main(), "TSHlist"))).center());
    // A hidden grid would give the later clicks no usable cell positions, so the failure is
    // reported here rather than as a wrong set of marks.
    QVERIFY(test::control<ui::DBGrid>(main(), "DBGList1")->isVisible());
}

void TestExchangeWindow::mark(const QList<int> &rows)
{
    // Nothing scrolls here, so the rows have to be in view already;
    // amountsOfEveryLengthKeepTheirLastKopeck() scrolls for itself because its list is longer.
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    for (int row : rows) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
    // The comparison is exact, order included: no row may be marked beforehand, and `rows` must
    // stand in the order markedRows() reports. The callers pass them ascending.
    QCOMPARE(grid->markedRows(), rows);
}

void TestExchangeWindow::exportFromContextMenu(int row)
{
    // Queue the file name before calling this, for the export starts from the click on the menu
    // item below.
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
    // The right button as it goes down and up, then the menu event the
    // window system makes of it (the test's mouse events make none).
    const QList<int> marked = grid->markedRows();
    QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::NoModifier, at);
    // A right click must leave the marks alone; otherwise it would change which orders the export
    // takes.
    QCOMPARE(grid->markedRows(), marked);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    // sendEvent() delivers the event at once and returns when the handler does. The steps below
    // therefore need a handler that opens the menu without waiting for it to close.
    QCoreApplication::sendEvent(grid->viewport(), &click);
    QMenu *menu = test::control<QMenu>(main(), "PopupMenu1");
    // The menu has to be on screen before actionGeometry() is used, or the click could miss the
    // item.
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction *item = menu->findChild<QAction *>(QStringLiteral("PMexport"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Экспорт"));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    // Runs the event loop until the menu has closed, failing after Qt Test's time limit, so the
    // caller's checks do not look at a menu still open.
    QTRY_VERIFY(!menu->isVisible());
}

void TestExchangeWindow::exportFromMainMenu()
{
    // Triggers the action directly, without opening the menu; the way by mouse is covered by
    // exportFromContextMenu(). The item is found by object name and its caption checked apart, so
    // a renamed caption fails with a clear message.
    QAction *item = main()->findChild<QAction *>(QStringLiteral("Export1"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Экспорт"));
    item->trigger();
}

QString TestExchangeWindow::proposed() const
{
    // The path belongs to the program now running, since StartDir is read from it. After a restart
    // it names a file in the new working folder, so read an exported file before resetting m_run.
    return QDir(main()->StartDir).filePath(QStringLiteral("import/to_bank_20261218.txt"));
}

void TestExchangeWindow::markedOrdersGoOutAndComeBackFieldForField()
{
    // Their N_REC values 10, 20 and 30 put them in rows 0, 1 and 2 of the list.
    const QList<Doc> orders = { goodOrder(1), goodOrder(2), goodOrder(3) };
    startWith(orders);
    showList();
    // Order 2, between the marked ones, stays unmarked: if it turns up in the file, the export has
    // ignored the marks.
    mark({ 0, 2 });
    dialogs().fileNames << proposed();
    exportFromContextMenu(2);

    // The dialog proposes the day's file in the working folder's "import".
    const auto saves = asked("save");
    // A single save dialog must have been shown, which also makes the index 0 below valid.
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves[0].caption, exchange::ExportCommand::Caption);
    QCOMPARE(saves[0].text, proposed());
    // Paths such as dbf/ZRN.DBF are relative, so a file dialog that moved the current folder would
    // send later reads and writes elsewhere.
    QCOMPARE(QDir::currentPath(), main()->StartDir);
    QVERIFY(dialogs().errors().isEmpty());
    QVERIFY(dialogs().questions().isEmpty());
    const auto messages = asked("message");
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].caption, exchange::ExportCommand::Caption);
    // Only the beginning is compared, so lines that may follow the count and the path do not
    // matter here; messages[0].text is printed if the check fails.
    QVERIFY2(messages[0].text.startsWith(
                 "Выгружено документов: 2\nФайл: " + QDir::toNativeSeparators(proposed())),
        qPrintable(messages[0].text));

    // Another reader finds the two marked orders, in the list's order.
    const QByteArray written = test::fileBytes(proposed());
    const QJsonObject parsed = test::parseInPython(written);
    QCOMPARE(parsed["first"].toString(), QStringLiteral("1CClientBankExchange"));
    QCOMPARE(parsed["last"].toString(), QStringLiteral("КонецФайла"));
    const QJsonArray sections = parsed["sections"].toArray();
    QCOMPARE(sections.size(), 2);
    QVERIFY(test::pairs(sections[0].toArray()).contains("Номер=1"));
    QVERIFY(test::pairs(sections[1].toArray()).contains("Номер=3"));
    // goodOrder(3) holds 1000.5 + 3, which the file writes with a point and two decimals.
    QVERIFY(test::pairs(sections[1].toArray()).contains("Сумма=1003.50"));
    for (const char *pair : { "ПлательщикКПП=773601001", "ПоказательКБК=18210102010011000110",
             "ОКАТО=45382000", "Код=18220102010011000113", "НазначениеПлатежа1=Оплата по счёту № 3",
             "НазначениеПлатежа2=в т.ч. НДС 20%" })
        QVERIFY2(test::pairs(sections[1].toArray()).contains(QString::fromUtf8(pair)), pair);

    // On another folder, with an empty table, the file comes back through
    // the order import.
    m_run.reset();
    startWith({});
    QVERIFY(tableRecords().isEmpty());
    // The bytes were read while the first program was still there, so this copy does not depend on
    // its folder.
    const QString path = writeFile(QDir::current().filePath("from_bank.txt"), written);
    dialogs().fileNames << path;
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);
    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    QCOMPARE(asked("message").last().text, QStringLiteral("Импортировано  документов : 2"));

    const QList<Doc> stored = tableRecords();
    // An empty table is numbered from 1, whatever N_REC the orders had when they left.
    QCOMPARE(test::recordNumbers(stored), QList<int>({ 1, 2 }));
    for (const Doc &sent : { orders[0], orders[2] }) {
        const Doc back = byNumber(stored, sent["NDOC"].toString());
        QVERIFY(!back.isEmpty());
        for (const QString &field : carriedFields()) {
            QVariant got = back.value(field), want = sent.value(field);
            // Character fields of a DBF table are padded with blanks, so text is trimmed before
            // comparing. Dates and amounts must be equal as they stand.
            if (want.typeId() == QMetaType::QString)
                got = got.toString().trimmed();
            QVERIFY2(got == want,
                qPrintable(field + ": " + got.toString() + " instead of " + want.toString()));
        }
        // The import fills this field itself; orders sent here have no TIME_IN. Its value depends
        // on the moment, so the test asks only that it is not blank.
        QVERIFY(!back["TIME_IN"].toString().trimmed().isEmpty());
    }
}

void TestExchangeWindow::currentOrderWhenNoneIsMarkedIntoAnyFolder()
{
    startWith({ goodOrder(1), goodOrder(2), goodOrder(3) });
    showList();
    // A plain click makes the second order current and marks nothing.
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
        grid->visualRect(grid->model()->index(1, 1)).center());
    QVERIFY(grid->markedRows().isEmpty());
    // A folder apart from the working one, removed with its contents when the test ends.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("bank.txt");
    dialogs().fileNames << target;
    exportFromMainMenu();

    QVERIFY(dialogs().errors().isEmpty());
    const QJsonArray sections = test::parseInPython(test::fileBytes(target))["sections"].toArray();
    QCOMPARE(sections.size(), 1);
    QVERIFY(test::pairs(sections[0].toArray()).contains("Номер=2"));
    // Choosing another file must not leave a second copy under the proposed name.
    QVERIFY(!QFile::exists(proposed()));
    // Saving into a foreign folder must not make that folder the current one.
    QCOMPARE(QDir::currentPath(), main()->StartDir);
}

void TestExchangeWindow::emptyListHasNothingToExport()
{
    startWith({});
    QCOMPARE(list()->rowCount(), 0);
    // A name is queued although no dialog should ask for it: if one did, the export could go
    // through, and the two checks below on the dialog and the file would catch it.
    dialogs().fileNames << proposed();
    exportFromMainMenu();

    QCOMPARE(asked("message").size(), 1);
    QCOMPARE(asked("message")[0].caption, QStringLiteral("Предупреждение"));
    QCOMPARE(asked("message")[0].text, QStringLiteral("Нет документов для экспорта"));
    QVERIFY(asked("save").isEmpty());
    QVERIFY(!QFile::exists(proposed()));
    QCOMPARE(list()->rowCount(), 0);
}

void TestExchangeWindow::summaryNamesWhatTheFormatChanged()
{
    // A name kept with a line break by another program, and a purpose of
    // eight lines, where the format numbers six.
    Doc order = goodOrder(1);
    // One line break is to come out as one space, giving "ИП Петров П. П." in the file. NAME_CB
    // feeds two keys, so the summary names both Получатель and Получатель1.
    order["NAME_CB"] = QStringLiteral("ИП Петров\r\nП. П.");
    QStringList lines;
    for (int i = 1; i <= 8; ++i)
        lines << QStringLiteral("строка %1").arg(i);
    order["NAZN"] = lines.join("\r\n");
    startWith({ order });
    // No row is clicked or marked here; with a single record in the table the export takes that
    // one.
    dialogs().fileNames << proposed();
    exportFromMainMenu();

    QVERIFY(dialogs().errors().isEmpty());
    QCOMPARE(asked("message").size(), 1);
    const QString summary = asked("message")[0].text;
    // endsWith() leaves out the count and the path that come first. Each change is a line of its
    // own, headed by the order's number and date, so one order may appear twice.
    QVERIFY2(summary.endsWith("\n\nПри выгрузке изменено:\n"
                              "№ 1 от 11.12.2026: назначение платежа в 8 строк сведено к 6\n"
                              "№ 1 от 11.12.2026: знаки, которых нет в кодировке Windows, и "
                              "переводы строк заменены в Получатель, Получатель1"),
        qPrintable(summary));
    const QStringList section = test::pairs(
        test::parseInPython(test::fileBytes(proposed()))["sections"].toArray()[0].toArray());
    QVERIFY(section.contains(QStringLiteral("Получатель1=ИП Петров П. П.")));
    QVERIFY(section.contains(QStringLiteral("НазначениеПлатежа6=строка 6 строка 7 строка 8")));
}

void TestExchangeWindow::fileThatCannotBeWrittenIsReported()
{
    startWith({ goodOrder(1) });
    QVERIFY(QDir().mkdir("full"));
    test::SmallDisk disk(QDir::current().filePath("full"));
    if (!disk.ok())
        QSKIP("mounting a small file system needs the superuser");
    // Yesterday's file there stays as it was when the disk is full.
    const QString target = QDir(disk.path()).filePath("to_bank.txt");
    const QByteArray before = "earlier export\r\n";
    writeFile(target, before);
    // The earlier file has to be written before this, while there is still room for it.
    QVERIFY(disk.fill());
    dialogs().fileNames << target;
    exportFromMainMenu();
    disk.release();

    QCOMPARE(dialogs().errors(),
        QStringList { "Не удалось записать файл \"" + QDir::toNativeSeparators(target)
            + "\": " + zrn::test::diskFullText() + "." });
    QVERIFY(asked("message").isEmpty());
    QCOMPARE(test::fileBytes(target), before);
    // The earlier file must be alone in the folder, so a failed export leaves no partial or
    // temporary file behind.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList { "to_bank.txt" });
}

void TestExchangeWindow::ordersABankRejectsAreNamedFirst_data()
{
    QTest::addColumn<QList<int>>("marked");
    // An Answer as a number; -1 marks a row in which no question is expected, so the test queues
    // no answer.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("written"); // the numbers in the file; none: no file

    // Rows in n_rec order: 1 is whole, 2 has no payee and amount 0, 3 has a
    // short BIC.
    QTest::newRow("yes exports the rest")
        << QList<int> { 0, 1, 2 } << int(Answer::Yes) << QStringList { "1" };
    QTest::newRow("no exports nothing")
        << QList<int> { 0, 1, 2 } << int(Answer::No) << QStringList {};
    // Closing the question must have the same effect as No; the export may not take it as leave to
    // go on.
    QTest::newRow("cancel exports nothing")
        << QList<int> { 0, 1, 2 } << int(Answer::Cancel) << QStringList {};
    // Both marked orders have problems, so there is no remainder to offer.
    QTest::newRow("nothing left to export") << QList<int> { 1, 2 } << -1 << QStringList {};
}

void TestExchangeWindow::ordersABankRejectsAreNamedFirst()
{
    QFETCH(QList<int>, marked);
    QFETCH(int, answer);
    QFETCH(QStringList, written);

    // It gets two faults at once, to show that the problems of one order are named together on one
    // line.
    Doc noPayee = goodOrder(2);
    noPayee["SUMD"] = 0.0;
    noPayee["NAME_CB"] = QString();
    Doc shortBic = goodOrder(3);
    // Eight digits where nine are needed.
    shortBic["BICB"] = "04452559";
    startWith({ goodOrder(1), noPayee, shortBic });
    showList();
    mark(marked);
    if (answer >= 0)
        dialogs().answers << Answer(answer);
    dialogs().fileNames << proposed();
    exportFromMainMenu();

    // Problems of one order are joined with "; " and orders stand on lines of their own. The same
    // text opens both the question and the warning, so it is built once for the two branches.
    const QString problems = "Банк не примет эти документы:\n"
        + QStringList { "№ 2 от 12.12.2026: сумма 0; нет получателя",
              "№ 3 от 13.12.2026: БИК банка получателя «04452559» — нужно 9 цифр" }
              .join('\n')
        + "\n\n";
    if (answer >= 0) {
        // The number in brackets counts the orders that would still go: three marked less two with
        // problems.
        QCOMPARE(
            dialogs().questions(), QStringList { problems + "Выгрузить остальные документы (1)?" });
        QCOMPARE(asked("question")[0].caption, exchange::ExportCommand::Caption);
    } else {
        // With nothing whole there is nothing to ask.
        QVERIFY(dialogs().questions().isEmpty());
        QCOMPARE(asked("message").size(), 1);
        QCOMPARE(asked("message")[0].caption, QStringLiteral("Предупреждение"));
        QCOMPARE(asked("message")[0].text, problems + "Выгружать нечего.");
    }
    QVERIFY(dialogs().errors().isEmpty());
    // No file is asked for when nothing goes.
    QCOMPARE(asked("save").size(), written.isEmpty() ? 0 : 1);
    // Checked for all rows: a file may exist only if some order was to be written.
    QCOMPARE(QFile::exists(proposed()), !written.isEmpty());
    if (written.isEmpty())
        return;
    const QJsonArray sections
        = test::parseInPython(test::fileBytes(proposed()))["sections"].toArray();
    QCOMPARE(sections.size(), written.size());
    QVERIFY(test::pairs(sections[0].toArray()).contains("Номер=" + written[0]));
    // Orders held back are counted in the final message too, so a shortened export cannot pass for
    // a full one.
    QVERIFY(asked("message").last().text.contains("\nНе выгружено: 2"));
}

void TestExchangeWindow::exchangeImportCountsOtherKinds()
{
    // One record with N_REC 50, so that the numbering of the imported orders can be seen to go on
    // from it.
    startWith({ goodOrder(5) });
    // Two payment orders stand around one bank order and one payment demand, which gives the two
    // counts of 2 below. The last payment order shows that reading goes on after a skipped
    // section.
    const QString path = writeFile(QDir::current().filePath("import/statement.txt"),
        exchangeFile(paymentSection("101", QStringLiteral("ООО Ромашка"))
            + QStringList { "СекцияДокумент=Банковский ордер", "Номер=7", "Сумма=1.00",
                "КонецДокумента", "СекцияДокумент=Платежное требование", "Номер=8",
                "КонецДокумента" }
            + paymentSection("102", QStringLiteral("ООО Лютик"))));
    dialogs().fileNames << path;
    // This is the one test that imports through the File1 action; the others click RxSpeedButton4.
    QAction *item = main()->findChild<QAction *>(QStringLiteral("File1"));
    item->trigger();

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    QCOMPARE(asked("message").last().caption, QStringLiteral("Импортирование"));
    QCOMPARE(asked("message").last().text,
        QStringLiteral("Импортировано  документов : 2\nПропущено документов других видов: 2"));
    const QList<Doc> stored = tableRecords();
    // Numbered after the largest n_rec, as the lines of an order file are.
    QCOMPARE(test::recordNumbers(stored), QList<int>({ 50, 51, 52 }));
    QCOMPARE(byNumber(stored, "101")["N_REC"].toInt(), 51);
    QCOMPARE(byNumber(stored, "102")["NAME_CB"].toString().trimmed(), QStringLiteral("ООО Лютик"));
    QCOMPARE(byNumber(stored, "102")["SUMD"].toDouble(), 250.0);
    QCOMPARE(byNumber(stored, "102")["DATE_DOC"].toDate(), QDate(2026, 12, 17));
}

void TestExchangeWindow::olderTableNamesWhatItCannotKeep()
{
    startWith({}, true);
    QStringList section = paymentSection("301", QStringLiteral("УФК по г. Москве"));
    // Index 5 is right after the payer's account, and 6 follows the line just added. The message
    // below names the two keys in this same order.
    section.insert(5, "ПлательщикКПП=773601001");
    section.insert(6, "ПоказательКБК=18210102010011000110");
    dialogs().fileNames << writeFile(
        QDir::current().filePath("import/tax.txt"), exchangeFile(section));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    // The document is still stored with the fields the table has; keys without a field are named
    // and do not refuse it.
    QCOMPARE(asked("message").last().text,
        QStringLiteral("Импортировано  документов : 1\n"
                       "Не перенесены (в таблице нет полей): ПлательщикКПП, ПоказательКБК"));
    QCOMPARE(byNumber(tableRecords(), "301")["NAME_CB"].toString().trimmed(),
        QStringLiteral("УФК по г. Москве"));
}

void TestExchangeWindow::amountTheTableCannotHoldRefusesItsDocument()
{
    // A table of another installation keeps amounts in 10 places.
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    QList<dbf::FieldSpec> fields = store::documentFields();
    // The width of a numeric DBF field counts the point and the decimals. 250.00 takes 6
    // characters and fits into 10, while 123456789.00 takes 12 and does not.
    for (dbf::FieldSpec &f : fields)
        if (f.name.compare("SUMD", Qt::CaseInsensitive) == 0)
            f.width = 10;
    QVERIFY(QFile::remove("dbf/ZRN.DBF"));
    dbf::Table::create("dbf/ZRN.DBF", fields);
    // The program is started here and not through startWith(), which makes no table with a changed
    // width. The clock stays unset, as this test exports nothing.
    QVERIFY(m_run->startAndShow());

    QStringList big = paymentSection("402", "B");
    big[3] = "Сумма=123456789.00";
    dialogs().fileNames << writeFile(QDir::current().filePath("import/big.txt"),
        exchangeFile(paymentSection("401", "A") + big + paymentSection("403", "C")));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    const QString summary = asked("message").last().text;
    QVERIFY2(summary.startsWith("Импортировано  документов : 2\nНе импортированы документы (1):\n"
                                "№ 402 от 17.12.2026, строка 17: поле SUMD: "),
        qPrintable(summary));
    QStringList numbers;
    for (const Doc &d : tableRecords())
        numbers << d["NDOC"].toString().trimmed();
    QCOMPARE(numbers, QStringList({ "401", "403" }));
    // The refused order must not stay behind in the list as a change still waiting to be saved.
    QVERIFY(!list()->hasPendingChanges() || list()->unappliedChanges() == 0);
}

void TestExchangeWindow::brokenDocumentIsRefusedAlone_data()
{
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>("refused");

    // The header takes lines 1 to 5; the first order 6 to 16; the second
    // section begins on line 17; a third order follows it.
    QStringList unfinished = paymentSection("202", "B");
    // Without its closing line, the next СекцияДокумент arrives while this document is open. The
    // fault must stay with 202, and 203 must still be read as a document of its own.
    unfinished.removeLast();
    QTest::newRow("no КонецДокумента")
        << unfinished << "№ 202 от 17.12.2026, строка 17: документ не закончен строкой КонецДокумента";
    // Seven digits where the field has six. The number is refused, not cut, since a cut one would
    // name another order.
    QTest::newRow("a number wider than its field")
        << paymentSection("1234567", "B")
        << "№ 1234567 от 17.12.2026, строка 17: Номер длиннее 6 знаков: «1234567»";
    QStringList badDate = paymentSection("202", "B");
    // The refused document is titled with the date as the file has it, so 31.13.2026 appears in
    // the title as well as in the reason.
    badDate[2] = "Дата=31.13.2026";
    QTest::newRow("a date that is none")
        << badDate << "№ 202 от 31.13.2026, строка 17: Дата=«31.13.2026» — не дата дд.мм.гггг";
    QStringList badAmount = paymentSection("202", "B");
    // A third decimal is refused rather than rounded, so no amount changes on the way in.
    badAmount[3] = "Сумма=100.999";
    QTest::newRow("three decimals")
        << badAmount
        << "№ 202 от 17.12.2026, строка 17: Сумма=«100.999» — не сумма: сумма пишется цифрами, "
           "копейки (не больше двух знаков) после точки";
    // 170 letters exceed the limit by ten. The message quotes the first 40 and an ellipsis, which
    // keeps it readable.
    QTest::newRow("a payee name wider than 160")
        << paymentSection("202", QString(170, u'Ф'))
        << "№ 202 от 17.12.2026, строка 17: Получатель длиннее 160 знаков: «" + QString(40, u'Ф') + "…»";
}

void TestExchangeWindow::brokenDocumentIsRefusedAlone()
{
    QFETCH(QStringList, second);
    QFETCH(QString, refused);

    startWith({ goodOrder(5) });
    dialogs().fileNames << writeFile(QDir::current().filePath("import/broken.txt"),
        exchangeFile(paymentSection("201", "A") + second + paymentSection("203", "C")));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    QCOMPARE(asked("message").last().text,
        "Импортировано  документов : 2\nНе импортированы документы (1):\n" + refused);
    // The good ones are stored, numbered after the table's largest.
    const QList<Doc> stored = tableRecords();
    // The refused order uses up no number: the good ones get 51 and 52 without a gap.
    QCOMPARE(test::recordNumbers(stored), QList<int>({ 50, 51, 52 }));
    QCOMPARE(byNumber(stored, "201")["N_REC"].toInt(), 51);
    QCOMPARE(byNumber(stored, "203")["N_REC"].toInt(), 52);
}

void TestExchangeWindow::fileCutShortStoresNothing_data()
{
    QTest::addColumn<int>("cut");       // bytes of the whole file's end dropped
    QTest::addColumn<QString>("error");
    // "КонецФайла\r\n" is 12 characters, "КонецДокумента\r\n" 16 more.
    QTest::newRow("no КонецФайла")
        << 12 << "Файл обмена не дописан: в нём нет строки КонецФайла. Ничего не импортировано.";
    QTest::newRow("cut inside the last document")
        << 12 + 16 + 5
        << "Файл обмена обрывается внутри документа, начатого в строке 17: нет ни его конца, ни "
           "строки КонецФайла. Ничего не импортировано.";
}

void TestExchangeWindow::fileCutShortStoresNothing()
{
    QFETCH(int, cut);
    QFETCH(QString, error);
    startWith({ goodOrder(5) });
    // The bytes are turned into text so that chopped() counts characters. In windows-1251 a
    // character is one byte, so `cut` means the same in both.
    const QString whole = text::fromCp1251(
        exchangeFile(paymentSection("201", "A") + paymentSection("202", "B")));
    dialogs().fileNames << writeFile(
        QDir::current().filePath("import/cut.txt"), text::toCp1251(whole.chopped(cut)));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QCOMPARE(dialogs().errors(), QStringList { error });
    QVERIFY(asked("message").isEmpty());
    // Order 201 is complete in both rows and still must not be stored: a cut file is taken whole
    // or not at all.
    QCOMPARE(test::recordNumbers(tableRecords()), QList<int>({ 50 }));
    QCOMPARE(list()->rowCount(), 1);
    QVERIFY(!list()->hasPendingChanges());
}

void TestExchangeWindow::filesOfOtherProgramsKeepEveryValue_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    // Takes the purpose and the closing line out of a plain section, adds the given keys at the
    // end and closes it again. removeAll() looks for the whole line, so it must match the purpose
    // in paymentSection() letter for letter. The number has six digits, the most NDOC takes.
    auto withKeys = [](const QStringList &extra) {
        QStringList s = paymentSection("603168", QStringLiteral("ООО Ромашка"));
        s.removeAll(QStringLiteral("НазначениеПлатежа=Аренда за декабрь"));
        s.removeLast();
        return s + extra + QStringList { "КонецДокумента" };
    };
    const QString treasury = QStringLiteral(
        "УФК ПО Г. МОСКВЕ (ИНСПЕКЦИЯ ФЕДЕРАЛЬНОЙ НАЛОГОВОЙ СЛУЖБЫ № 1 ПО Г. МОСКВЕ, "
        "ЛИЦЕВОЙ СЧЕТ 04731000010 В УФК ПО Г. МОСКВЕ)");
    const QStringList purpose = { "НазначениеПлатежа=Оплата по договору 7", "НазначениеПлатежа1=",
        "НазначениеПлатежа2=" };
    // The empty numbered lines come after the filled one and must not wipe it out.
    QTest::newRow("empty numbered purpose lines")
        << exchangeFile(withKeys(purpose)) << "NAZN" << "Оплата по договору 7";
    QTest::newRow("a six-digit number") << exchangeFile(withKeys(purpose)) << "NDOC" << "603168";
    // replaceInStrings() changes the list in place and returns it, so the long name stands under
    // both Получатель1 and Получатель.
    QTest::newRow("a treasury payee of 116 characters")
        << exchangeFile(withKeys(purpose + QStringList { "Получатель=" + treasury }).replaceInStrings(
               QStringLiteral("Получатель1=ООО Ромашка"), "Получатель1=" + treasury))
        << "NAME_CB" << treasury;
    // Here the keys end in КорСчет, while everyKeyRoundTrips() writes them as Корсчет; both must
    // reach the same field.
    QTest::newRow("keys in another letter case")
        << exchangeFile(withKeys(purpose + QStringList { "ПлательщикКорСчет=30101810400000000225",
                                               "ПолучательКорСчет=30101810200000000593" }))
        << "KSB" << "30101810200000000593";
    // The header inside still reads Кодировка=Windows, so the import has to go by the bytes and
    // not by what the file says of itself.
    const QByteArray utf8 = text::fromCp1251(exchangeFile(withKeys(purpose))).toUtf8();
    QTest::newRow("UTF-8 that says Windows") << utf8 << "NAME_CB" << "ООО Ромашка";
    QTest::newRow("UTF-8 with its mark")
        << QByteArray("\xEF\xBB\xBF") + utf8 << "NAZN" << "Оплата по договору 7";
}

void TestExchangeWindow::filesOfOtherProgramsKeepEveryValue()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, field);
    QFETCH(QString, value);
    startWith({});
    dialogs().fileNames << writeFile(QDir::current().filePath("import/other.txt"), bytes);
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    // Only the beginning is compared, since a file may add further lines to the message.
    QVERIFY2(asked("message").last().text.startsWith("Импортировано  документов : 1"),
        qPrintable(asked("message").last().text));
    const QList<Doc> stored = tableRecords();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0][field].toString().trimmed(), value);
}

void TestExchangeWindow::unknownKeysAreNamedOnce()
{
    startWith({});
    QStringList first = paymentSection("1", "A");
    // The same key goes into both documents but may be named once. The key added to the second has
    // no value and is named all the same; the names follow the order in which they are first met.
    first.insert(3, "ДатаСписано=17.12.2026");
    QStringList second = paymentSection("2", "B");
    second.insert(3, "ДатаСписано=17.12.2026");
    second.insert(4, "ДатаПоступило=");
    dialogs().fileNames << writeFile(
        QDir::current().filePath("import/keys.txt"), exchangeFile(first + second));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);
    QCOMPARE(asked("message").last().text,
        QStringLiteral("Импортировано  документов : 2\nПропущены поля: ДатаСписано, ДатаПоступило"));
}

void TestExchangeWindow::repeatedDocumentsAreAskedAbout_data()
{
    QTest::addColumn<int>("answer");
    // The sorted numbers in the table after both imports, the two records of the first import
    // included.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("note");
    // The table already has 101 and 102, and the second file holds 101, 102, 103 and 102. Three of
    // these four are repeats, so Yes adds 103 alone, No adds all four and Cancel adds none.
    QTest::newRow("Yes skips them") << int(Answer::Yes) << QStringList { "101", "102", "103" }
                                    << "\nПропущено повторов: 3";
    QTest::newRow("No takes them too")
        << int(Answer::No) << QStringList { "101", "101", "102", "102", "102", "103" }
        << "\nИмпортированы и повторы: 3";
    QTest::newRow("Cancel takes nothing")
        << int(Answer::Cancel) << QStringList { "101", "102" } << "\nИмпорт отменён: ничего не сохранено.";
}

void TestExchangeWindow::repeatedDocumentsAreAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(QStringList, stored);
    QFETCH(QString, note);
    startWith({});
    // The first import of the file.
    const QString path = writeFile(QDir::current().filePath("import/orders.txt"),
        exchangeFile(paymentSection("101", "A") + paymentSection("102", "B")));
    dialogs().fileNames << path;
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);
    // A first import into an empty table has nothing to repeat, so no answer was queued for it.
    QVERIFY(dialogs().questions().isEmpty());
    // The same file again, and a file that holds one document twice.
    // 103 has the number, date, amount and accounts of no other.
    QStringList sameNumber = paymentSection("103", "C");
    const QString again = writeFile(QDir::current().filePath("import/again.txt"),
        exchangeFile(paymentSection("101", "A") + paymentSection("102", "B") + sameNumber
            + paymentSection("102", "B")));
    dialogs().fileNames << again;
    dialogs().answers << Answer(answer);
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    QCOMPARE(dialogs().questions(),
        QStringList { importing::OrderFileCommand::RepeatsText
            + "\n№ 101 от 17.12.2026, сумма 250.00, строка 6"
              "\n№ 102 от 17.12.2026, сумма 250.00, строка 17"
              "\n№ 102 от 17.12.2026, сумма 250.00, строка 39\n\n"
            + importing::OrderFileCommand::RepeatsQuestion });
    QStringList numbers;
    for (const Doc &d : tableRecords())
        numbers << d["NDOC"].toString().trimmed();
    // The data rows give sorted numbers, and the order of the records is not what this test is
    // about.
    numbers.sort();
    QCOMPARE(numbers, stored);
    // Two records come from the first import, so stored.size() - 2 is what the second one added:
    // 1, 4 or 0.
    QCOMPARE(asked("message").last().text,
        "Импортировано  документов : " + QString::number(stored.size() - 2) + note);
}

void TestExchangeWindow::statementAsksWhatToTake_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("note");
    // Orders 1 and 3 are paid from the statement's account and order 2 is paid to it, so Yes
    // stores two and reports one as not taken.
    QTest::newRow("Yes: the outgoing ones") << int(Answer::Yes) << QStringList { "1", "3" }
                                            << "\nВходящие документы выписки не взяты: 1";
    QTest::newRow("No: all of them") << int(Answer::No) << QStringList { "1", "2", "3" } << QString();
    QTest::newRow("Cancel: none") << int(Answer::Cancel) << QStringList {}
                                  << "\nИмпорт отменён: ничего не сохранено.";
}

void TestExchangeWindow::statementAsksWhatToTake()
{
    QFETCH(int, answer);
    QFETCH(QStringList, stored);
    QFETCH(QString, note);
    startWith({});
    // Swapping in the statement's account as payee, index 6, and a foreign one as payer, index 4,
    // is what makes this order an incoming one.
    QStringList incoming = paymentSection("2", "B");
    // Paid to the statement's account from another.
    incoming[4] = "ПлательщикСчет=40702810000000000555";
    incoming[6] = "ПолучательСчет=40702810900000000001";
    // This section makes the file a statement. Its РасчСчет equals the payer's account in
    // paymentSection(), and the question repeats the account and the two dates.
    const QStringList account = { "СекцияРасчСчет", "ДатаНачала=01.12.2026", "ДатаКонца=17.12.2026",
        "РасчСчет=40702810900000000001", "НачальныйОстаток=1000.00", "КонецРасчСчет" };
    dialogs().fileNames << writeFile(QDir::current().filePath("import/statement.txt"),
        exchangeFile(account + paymentSection("1", "A") + incoming + paymentSection("3", "C")));
    dialogs().answers << Answer(answer);
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);

    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    // A statement with no repeated documents asks a single question, so one queued answer is
    // enough.
    QCOMPARE(asked("question").size(), 1);
    QCOMPARE(asked("question")[0].caption, importing::OrderFileCommand::StatementCaption);
    QCOMPARE(asked("question")[0].text,
        "Файл — выписка банка, а не поручения к отправке.\nСчёт: 40702810900000000001, период с "
        "01.12.2026 по 17.12.2026.\nСписано со счёта (исходящие): 2, поступило на счёт (входящие): 1.\n\n"
            + importing::OrderFileCommand::StatementQuestion);
    QStringList numbers;
    for (const Doc &d : tableRecords())
        numbers << d["NDOC"].toString().trimmed();
    numbers.sort();
    QCOMPARE(numbers, stored);
    QCOMPARE(asked("message").last().text,
        "Импортировано  документов : " + QString::number(stored.size()) + note);
}

void TestExchangeWindow::everyKeyRoundTrips()
{
    // Every key the program maps, at the widths the form allows.
    const QString payer = QStringLiteral("ООО \"Альфа\" ") + QString(148, u'А');
    // 17 characters and 143 letters make 160, as 12 and 148 do for the payer. That is the widest
    // name the import takes, so a name cut by even one character shows up.
    const QString payee = QStringLiteral("УФК по г. Москве ") + QString(143, u'Б');
    // Names and purposes are given twice, as the whole text and as numbered lines, and the whole
    // form differs: the name carries the ИНН in front. The checks after the import show which form
    // is kept.
    auto section = [&](const QString &number, const QString &amount) {
        return QStringList { "СекцияДокумент=Платежное поручение", "Номер=" + number,
            "Дата=17.12.2026", "Сумма=" + amount, "ПлательщикСчет=40702810900000000001",
            "Плательщик=ИНН 7707083893 " + payer, "ПлательщикИНН=7707083893",
            "ПлательщикКПП=773601001", "Плательщик1=" + payer,
            "ПлательщикРасчСчет=40702810900000000001", "ПлательщикБанк1=ПАО СБЕРБАНК",
            "ПлательщикБанк2=г. Москва", "ПлательщикБИК=044525225",
            "ПлательщикКорсчет=30101810400000000225", "ПолучательСчет=03100643000000017300",
            "Получатель=ИНН 7701107259 " + payee, "ПолучательИНН=7701107259",
            "ПолучательКПП=770101001", "Получатель1=" + payee,
            "ПолучательРасчСчет=03100643000000017300",
            "ПолучательБанк1=ГУ БАНКА РОССИИ ПО ЦФО//УФК ПО Г. МОСКВЕ", "ПолучательБанк2=г. Москва",
            "ПолучательБИК=004525988", "ПолучательКорсчет=40102810545370000003",
            "ВидПлатежа=Электронно", "ВидОплаты=01", "Код=18210102010011000110",
            "СтатусСоставителя=01", "ПоказательКБК=18210102010011000110", "ОКАТО=45382000",
            "ПоказательОснования=ТП", "ПоказательПериода=МС.11.2026", "ПоказательНомера=0",
            "ПоказательДаты=0", "Очередность=5", "СрокПлатежа=25.12.2026",
            "НазначениеПлатежа=НДФЛ за ноябрь 2026 по договору № " + number,
            "НазначениеПлатежа1=НДФЛ за ноябрь 2026", "НазначениеПлатежа2=по договору № " + number,
            "КонецДокумента" };
    };
    startWith({});
    dialogs().fileNames << writeFile(QDir::current().filePath("import/all.txt"),
        exchangeFile(section("603168", "1500.50") + section("7", "0.01")));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);
    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    QCOMPARE(asked("message").last().text, QStringLiteral("Импортировано  документов : 2"));
    const QList<Doc> first = tableRecords();
    QCOMPARE(first.size(), 2);
    // The name comes from Плательщик1, without the ИНН that Плательщик= puts in front of it.
    QCOMPARE(byNumber(first, "603168")["NAME_CA"].toString(), payer);
    // The purpose comes from the numbered lines, joined by a line break, and not from the
    // unnumbered line, which has a space there.
    QCOMPARE(byNumber(first, "603168")["NAZN"].toString(),
        QStringLiteral("НДФЛ за ноябрь 2026\r\nпо договору № 603168"));

    showList();
    mark({ 0, 1 });
    dialogs().fileNames << proposed();
    exportFromMainMenu();
    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    // Read now, as proposed() needs the program that the next step closes.
    const QByteArray written = test::fileBytes(proposed());

    m_run.reset();
    startWith({});
    dialogs().fileNames << writeFile(QDir::current().filePath("back.txt"), written);
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);
    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    QCOMPARE(asked("message").last().text, QStringLiteral("Импортировано  документов : 2"));
    const QList<Doc> second = tableRecords();
    QCOMPARE(second.size(), 2);
    // The first import is the standard here: what went out and came in again must equal it in each
    // field, with no trimming, so blanks and types count too. N_REC and TIME_IN are passed over
    // because each import sets them itself.
    for (const Doc &a : first) {
        const Doc b = byNumber(second, a["NDOC"].toString().trimmed());
        QVERIFY(!b.isEmpty());
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            if (it.key().startsWith("N_REC") || it.key().startsWith("TIME_IN"))
                continue;
            QVERIFY2(b.value(it.key()) == it.value(),
                qPrintable(it.key() + ": " + b.value(it.key()).toString() + " instead of "
                    + it.value().toString()));
        }
    }
}

void TestExchangeWindow::amountsOfEveryLengthKeepTheirLastKopeck()
{
    // Amounts as a file writes them, and as the table and the export must
    // hold them: rubles of 1 to 15 digits, the largest the field holds, the
    // smallest, kopecks a binary fraction does not keep.
    const QList<std::pair<QString, QString>> amounts = {
        { "0.01", "0.01" },
        { "7.5", "7.50" },
        { "12", "12.00" },
        { "123.45", "123.45" },
        { "4321.10", "4321.10" },
        { "98765.43", "98765.43" },
        { "123456.78", "123456.78" },
        { "1234567.89", "1234567.89" },
        { "12345678.91", "12345678.91" },
        { "123456789.99", "123456789.99" },
        { "1000000000.01", "1000000000.01" },
        { "90071992547.41", "90071992547.41" },
        { "999999999999.99", "999999999999.99" },
        { "1234567890123.45", "1234567890123.45" },
        { "90071992547409.93", "90071992547409.93" },
        { "123456789012345.67", "123456789012345.67" },
        { "999999999999999.99", "999999999999999.99" },
    };
    QStringList body;
    for (int i = 0; i < amounts.size(); ++i) {
        // The number is the amount's place in the list counted from 1, which ties every record and
        // exported section to its expected value. 90071992547409.93 is 2^53 + 1 in kopecks, the
        // first whole number a double cannot hold.
        QStringList section = paymentSection(QString::number(i + 1), QStringLiteral("ИП Петров"));
        section.replaceInStrings(QStringLiteral("Сумма=250.00"), "Сумма=" + amounts[i].first);
        body << section;
    }
    startWith({});
    dialogs().fileNames << writeFile(QDir::current().filePath("import/amounts.txt"), exchangeFile(body));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);
    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    QCOMPARE(asked("message").last().text,
        "Импортировано  документов : " + QString::number(amounts.size()));

    // The field's own digits, as another program reads the table.
    const test::Run r = test::python(QStringLiteral(R"(
import sys, dbfread
for rec in dbfread.DBF(sys.argv[1], encoding='cp1251', raw=True):
    print('%s=%s' % (rec['NDOC'].decode().strip(), rec['SUMD'].decode().strip()))
)"),
        { QStringLiteral("dbf/ZRN.DBF") });
    // raw=True hands over each field as its bytes, so the digits compared are those in the table
    // and not a float printed anew. If the script fails, its error text is shown.
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Skipping empty parts drops the one after the last line break.
    QStringList stored = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QStringList expected;
    for (int i = 0; i < amounts.size(); ++i)
        expected << QString::number(i + 1) + '=' + amounts[i].second;
    // Both lists are sorted as text, so 10 to 17 come before 2; this is harmless as long as both
    // sides are sorted in the same way.
    stored.sort();
    expected.sort();
    QCOMPARE(stored, expected);

    // Every order out again, each marked with a Ctrl-click, the list
    // scrolled to it as the wheel would.
    showList();
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    for (int row = 0; row < amounts.size(); ++row) {
        // The position of the cell must be asked after the scroll, since visualRect() is relative
        // to what the viewport shows at that moment.
        grid->scrollTo(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
            grid->visualRect(grid->model()->index(row, 1)).center());
    }
    QCOMPARE(grid->markedRows().size(), amounts.size());
    dialogs().fileNames << proposed();
    exportFromMainMenu();
    QVERIFY2(dialogs().errors().isEmpty(), qPrintable(dialogs().errors().join('\n')));
    const QJsonArray sections = test::parseInPython(test::fileBytes(proposed()))["sections"].toArray();
    QStringList written;
    // The section's pairs are searched by key, so their order in the file does not matter.
    for (const QJsonValue &section : sections) {
        const QStringList pairs = test::pairs(section.toArray());
        QString number, amount;
        for (const QString &p : pairs) {
            // Each prefix is six characters long, the equals sign included, which keeps out longer
            // keys with the same beginning.
            if (p.startsWith("Номер="))
                number = p.mid(6);
            else if (p.startsWith("Сумма="))
                amount = p.mid(6);
        }
        written << number + '=' + amount;
    }
    written.sort();
    // The same expected list served for the table, so the table and the exported file are held to
    // the same kopecks.
    QCOMPARE(written, expected);
}

// Provides main() for the class. The last test may be defined after it, because the class above
// already declares it.
QTEST_MAIN(TestExchangeWindow)
void TestExchangeWindow::aLongListReadsAsRowByRow()
{
    // Enough rows that the export reads them on several threads; some
    // fields blank, some wide, in a list of many shapes.
    QList<Doc> docs;
    // The remainder keeps goodOrder()'s argument between 1 and 9, where its accounts have the
    // right length. N_REC and NDOC are then set anew so that all rows differ and the list follows
    // i.
    for (int i = 0; i < 9000; ++i) {
        Doc d = goodOrder(i % 9 + 1);
        d["N_REC"] = double(i + 1);
        d["NDOC"] = QString::number(100000 + i);
        // The amounts start at 0.01 and are never zero, so no order is rejected for its amount; a
        // third of them lie near one billion and another third near two.
        d["SUMD"] = 0.01 * (i + 1) + 1e9 * (i % 3);
        // The steps 4, 5, 7 and 11 have no common factor, so every mix of these changes turns up
        // within 1540 rows. Here the fields are absent from the record, unlike the purpose below,
        // which is there but blank.
        if (i % 4 == 1)
            for (const char *f : {"KPPB", "STATUS", "KBK", "OKTMO", "UIN", "DATE_PL"})
                d.remove(QString::fromLatin1(f));
        // Twelve repeats give 156 characters or more, cut to 160, so the name fills or nearly
        // fills the width the import allows.
        if (i % 5 == 2)
            d["NAME_CB"] = QStringLiteral("Получатель %1 ").arg(i).repeated(12).left(160);
        if (i % 7 == 3)
            d["NAZN"] = QStringLiteral("   ");
        // Seven digits in place of twenty, so that there are orders for the bank check to reject.
        if (i % 11 == 5)
            d["LSB"] = QStringLiteral("4070281");
        docs << d;
    }
    startWith(docs);
    QCOMPARE(list()->rowCount(), docs.size());

    // Marked from the bottom up, as a clerk may mark them.
    QList<int> rows;
    for (int r = list()->rowCount() - 1; r >= 0; --r)
        rows << r;
    // The result must follow `rows` and not the table: orders[0] belongs to the last row, 8999.
    // Reading in parallel must not disturb this pairing.
    const QList<exchange::Order> orders = exchange::ordersFromRows(*list(), rows);
    QCOMPARE(orders.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        // orderFromRow() reads one row by itself and serves as the measure for the bulk reading.
        if (orders[i] != exchange::orderFromRow(*list(), rows[i]))
            QFAIL(qPrintable(QStringLiteral("row %1 reads otherwise").arg(rows[i])));
    }
    // Compared with the list's own text, so the two ways of reading cannot pass by agreeing on the
    // wrong row.
    QCOMPARE(orders.front().value("ndoc").toString(),
             list()->text(rows.front(), list()->fieldIndex(QStringLiteral("ndoc"))));

    // What the bank would reject, named in the order of the rows.
    QList<exchange::Order> taken;
    QStringList rejected;
    // Builds the expected result one order after another, in the order of `rows`, with the same
    // wording the export uses: title, colon, problems joined by "; ".
    for (const exchange::Order &o : orders) {
        const QStringList problems = exchange::bankProblems(o);
        if (problems.isEmpty())
            taken << o;
        else
            rejected << exchange::orderTitle(o) + QStringLiteral(": ") + problems.join(QStringLiteral("; "));
    }
    // Makes sure there are many rejected orders; with few or none the comparison of their order
    // would prove little.
    QVERIFY(rejected.size() > 1000);
    const exchange::ExportCommand::Checked checked = exchange::ExportCommand::checkedOrders(*list(), rows);
    QCOMPARE(checked.rejected, rejected);
    // The orders kept must be the whole ones, also in the order of `rows`, with none lost between
    // the two lists.
    QVERIFY(checked.orders == taken);
}

#include "tst_exchangewindow.moc"
