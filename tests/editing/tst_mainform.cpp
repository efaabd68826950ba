// The main window and its document commands, on a real working folder with
// the real windows on the offscreen platform.

#include "documents.h"
#include "controls.h"
#include "orderlines.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/rtf/rtfengine.h"
#include "platform/ui/datasource.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/filenameedit.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"
#include "start/zrn_lf.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <cstdio>

using namespace zrn;

namespace {

using test::Doc;
using test::fileBytes;
using test::tableRecords;
using test::writeDocuments;

// The print hands its output to the desktop; here it is only noted.
class RecordingOpener : public rtf::Opener
{
public:
    // The list stays the caller's: the pointer is kept without ownership, so the list has to live
    // as long as a print can still reach open(). The opener itself passes to the report engine
    // through a unique_ptr.
    explicit RecordingOpener(QStringList *opened)
        : m_opened(opened)
    {
    }
    // Nothing is launched. The path is appended, so the caller learns both how many files were
    // handed over and which ones, and a print that opened twice would show up as a size of 2.
    void open(const QString &filePath) override { m_opened->append(filePath); }

private:
    QStringList *m_opened;
};

} // namespace

// Qt Test runs the private slots in the order they are declared here; a slot whose name ends in
// _data fills the table for the slot of the same name, which then runs once per row. init() and
// cleanup() surround each such run, so no row sees the folder or the program of the row before. A
// new test needs its declaration here to be run.
class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, ahead of the first test. The tests type and expect amounts with a decimal comma,
    // "250,75" for a stored 250.75, and compare whole dialog texts, so the formats have to be in
    // place before any program is started.
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup();

    void startShowsEveryStatusAndEndsAt100();
    void startFailures_data();
    void startFailures();
    void controlsCarryTheirLabels();
    void entryPageControls_data();
    void entryPageControls();
    void toolbarAsLaidOut();
    void menuAsLaidOut();
    void everyOpenerIsEnabled();
    void nothingIsClipped();
    void everyTriggerRunsItsCommand_data();
    void everyTriggerRunsItsCommand();
    void newTakesTheNextNumber_data();
    void newTakesTheNextNumber();
    void copyMakesANewDocumentWithTheSameNumber();
    void copyWithoutItsPrintTableChangesNothing_data();
    void copyWithoutItsPrintTableChangesNothing();
    void saveToDatabaseThenSaveWritesNothingTwice();
    void saveToDatabaseRefusesAnAmountThatIsNoNumber();
    void typedAmountIsWrittenWhenTheRowIsStored_data();
    void typedAmountIsWrittenWhenTheRowIsStored();
    void documentDateDefaultsToTodayWhenEditingStarts();
    void deleteAsksAndRemoves();
    void deletingTheOnlyDocumentLeavesOneBlank();
    void deleteOnAnEmptyList_data();
    void deleteOnAnEmptyList();
    void groupDeletionRemovesTheMarkedRows();
    void cancelRestoresTypingAndKeepsANewDocument();
    void aReadOnlyTableKeepsEverythingPending_data();
    void aReadOnlyTableKeepsEverythingPending();
    void saveQuestionAtClose_data();
    void saveQuestionAtClose();
    void typingIntoTheEmptyFormMakesAnOrder_data();
    void typingIntoTheEmptyFormMakesAnOrder();
    void reSortingKeepsTheTyping_data();
    void reSortingKeepsTheTyping();
    void closingAfterTypingAsks_data();
    void closingAfterTypingAsks();
    void twoCopiesNeverShareANumber();

private:
    void startProgram();
    // Asked of m_run at each call and not kept, because the window belongs to the program of the
    // current row and is gone after cleanup().
    editing::TMainForm *main() const { return m_run->main(); }
    dataset::ListQuery *list() const { return m_run->list(); }

    // Owns the working folder, the scripted dialogs and the program of the current test row. It is
    // null between cleanup() and the next init().
    std::unique_ptr<test::RunningProgram> m_run;
};

// Prepares the folder but does not start the program. That gap is what lets a test write
// documents, drop an import file or delete a table first, and then see how the start deals with
// it.
void TestMainForm::init()
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
}

// Destroyed here and not left to the assignment in init(): make_unique would build the next
// RunningProgram before the old one was released, and two of them would overlap.
void TestMainForm::cleanup()
{
    m_run.reset();
}

// The usual way in for tests that click and type, since focus and mouse events need a window that
// is shown. The tests of the start itself call m_run->start() instead, to pass a splash window or
// to look at its result.
void TestMainForm::startProgram()
{
    QVERIFY(m_run->startAndShow());
}

// Follows one good start on an empty table from the splash window to the finished main window,
// checking what was announced, which dialogs were made, which tables were opened and what was left
// on disk.
void TestMainForm::startShowsEveryStatusAndEndsAt100()
{
    store::TForm5 splash;
    // The spy has to be connected before the start, as it records signals only from its creation
    // on. Every change of the status text then becomes one entry holding the signal's arguments.
    QSignalSpy statuses(splash.StatusBar1, &QStatusBar::messageChanged);
    QVERIFY(m_run->start(&splash));
    QStringList shown;
    for (const QList<QVariant> &s : statuses)
        shown << s.at(0).toString();
    // The whole list is compared, so a missing, an additional or a misplaced message fails alike.
    // A window added to the start sequence with its own status text needs its line here, at its
    // place in the order.
    QCOMPARE(shown, QStringList({"(TMainForm, MainForm)", "CreateForm(TZrn_optd, Zrn_optd)",
                                 "FormCreate(FCFIndicate)", "FormCreate(FFtpOption)",
                                 "FormCreate(FFtpWindow)", "(TBDFindBnkseek, BDFindBnkseek)",
                                 "(TBDialogVop, BDialogVop)", "(TBDCli, BDCli)",
                                 "(TFimport, Fimport)", "(TBDnazn, BDnazn)"}));
    // A full bar and a hidden splash together show that the start ran to its end and did not stop
    // after the last message.
    QCOMPARE(splash.ProgressBar1->value(), 100);
    QVERIFY(!splash.isVisible());
    QCOMPARE(main()->windowTitle(), QStringLiteral("Зорник"));
    // Every dialog is made once, under its name and with its caption.
    const std::pair<const char *, QString> windows[] = {
        {"Zrn_optd", "Настройки"},
        {"FCFIndicate", "Копирование файла"},
        {"FFtpOption", "FTP настройки"},
        {"FFtpWindow", "Импорт по FTP"},
        {"BDFindBnkseek", "Поиск в списке банков"},
        {"BDialogVop", "Вид оплаты"},
        {"BDCli", "Список клиентов"},
        {"Fimport", "Импорт"},
        {"BDnazn", "Список назначений платежа"},
    };
    // The search by object name goes through all descendants of the main window, so a size of 1
    // rules out both a missing dialog and a second one. Being a descendant does not make a dialog
    // an embedded panel: isWindow() checks that it is still a window of its own, and none may be
    // visible yet.
    for (const auto &[name, caption] : windows) {
        const QList<QWidget *> found = main()->findChildren<QWidget *>(QString::fromLatin1(name));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0)->windowTitle(), caption);
        QVERIFY(found.at(0)->isWindow());
        QVERIFY(!found.at(0)->isVisible());
    }
    // The data module's tables: only the purposes book is open at load, the
    // list, the bank directory and the payment kinds open with the main
    // window; the print table's full description is never opened.
    store::TDM1 *dm = m_run->program()->DM1.get();
    QVERIFY(dm->TNazn->isOpen() && dm->TAll->isOpen() && dm->Tspr_base->isOpen()
            && dm->TVop->isOpen());
    // The message carries the table's object name, since the loop alone would not tell which of
    // the five was found open.
    for (dataset::TableCursor *closed : {dm->TAll_, dm->tTmp, dm->TPrint, dm->Tpl, dm->tpol})
        QVERIFY2(!closed->isOpen(), qPrintable(closed->objectName()));
    // Two table objects of the data module stand on one and the same print file. Only the file
    // names are compared, so a differently written folder part does not matter.
    QCOMPARE(QFileInfo(dm->TPrint->path()).fileName(), QFileInfo(dm->tTmp->path()).fileName());
    // The data module holds no data sources: the windows make their own.
    QVERIFY(dm->findChildren<ui::DataSource *>().isEmpty());
    // The link the entry boxes depend on: they are bound to DataSource1, and through it they show
    // and edit the current row of TAll.
    QCOMPARE(test::control<ui::DataSource>(main(), "DataSource1")->dataSet(), dm->TAll);
    QVERIFY(m_run->dialogs().errors().isEmpty());
    // The first start writes the default profile.
    QVERIFY(QFile::exists("zrn.ini"));
    // An empty table starts with an empty list: nothing is written at start.
    QCOMPARE(list()->rowCount(), 0);
    // Read from the file and not from the list, because a row could have been written without
    // being shown.
    QCOMPARE(tableRecords().size(), 0);
}

// "goesOn" is the expected result of the start. Losing the folder or the purposes book, which is
// opened at load, ends the start; losing the document table is reported, but the main window still
// comes up.
void TestMainForm::startFailures_data()
{
    QTest::addColumn<QString>("remove");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("no dbf folder") << "dbf" << false;
    QTest::newRow("no purposes book") << "dbf/ZR_NAZN.DBF" << false;
    QTest::newRow("no document table") << "dbf/ZRN.DBF" << true;
}

void TestMainForm::startFailures()
{
    QFETCH(QString, remove);
    QFETCH(bool, goesOn);
    // One column serves for a folder and for files, so the way of removing is chosen by what the
    // path is: "dbf" goes with its contents, "dbf/ZRN.DBF" as a single file.
    if (QFileInfo(remove).isDir())
        QVERIFY(QDir(remove).removeRecursively());
    else
        QVERIFY(QFile::remove(remove));

    QCOMPARE(m_run->start(), goesOn);
    // Exactly one message, even where several tables cannot be opened: the first failure is
    // reported and the rest are not tried one by one at the clerk's expense.
    QCOMPARE(m_run->dialogs().errors().size(), 1);
    // The clerk must be able to tell what is missing, so the text has to hold the last part of the
    // path, "ZRN.DBF" for "dbf/ZRN.DBF".
    QVERIFY2(m_run->dialogs().errors().first().contains(QFileInfo(remove).fileName()),
             qPrintable(m_run->dialogs().errors().first()));
    if (goesOn) {
        QVERIFY(!list()->isOpen());
        // The tables after the failing one stay closed and the folder is not kept.
        QVERIFY(!m_run->program()->DM1->TVop->isOpen());
        QVERIFY(main()->StartDir.isEmpty());
        // Shown by hand, because this test used start() and not startAndShow(). The grid then has
        // to cope with a list that is closed: it reports no rows.
        main()->show();
        QCOMPARE(test::control<ui::DBGrid>(main(), "DBGList1")->model()->rowCount(), 0);
    }
}

void TestMainForm::controlsCarryTheirLabels()
{
    startProgram();
    // Gives the name a screen reader would announce. Without an accessible interface the result is
    // an empty string, so the comparison fails with a readable message and nothing is
    // dereferenced.
    auto name = [](QObject *o) {
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
        return i ? i->text(QAccessible::Name) : QString();
    };
    QCOMPARE(name(test::control<ui::DBEdit>(main(), "DBndoc")), QStringLiteral("№ документа"));
    QCOMPARE(name(test::control<ui::DBEdit>(main(), "DBsum")), QStringLiteral("Сумма"));
    QCOMPARE(name(test::control<ui::DBEdit>(main(), "DBEInna")), QStringLiteral("ИНН плательщика"));
    QCOMPARE(name(test::control<ui::DBEdit>(main(), "DBEname_cb")), QStringLiteral("Получатель"));
    QCOMPARE(name(test::control<QGroupBox>(main(), "GroupPayer")), QStringLiteral("Реквизиты плательщика"));
    // The button's own caption is "Ввод " with a trailing blank, as toolbarAsLaidOut() expects it;
    // the accessible name comes without that blank.
    QCOMPARE(name(test::control<QToolButton>(main(), "RxSpeedButton1")), QStringLiteral("Ввод"));
    // A button without a caption is named by its hint.
    QCOMPARE(name(test::control<QToolButton>(main(), "RxSpeedButton8")), QStringLiteral("Сохранить в Базу Данных"));
    QCOMPARE(test::control<QToolButton>(main(), "RxSpeedButton4")->text(), QStringLiteral("Файл"));
    // The entry page, TabSheet3, is the one in front after a start. Tests that type straight after
    // startProgram() rely on it.
    QCOMPARE(test::control<QTabWidget>(main(), "PCplList")->currentWidget(), test::control<QWidget>(main(), "TabSheet3"));
}

// One row per box of the entry page. An empty group means that the box stands outside the group
// boxes, and its holder is then not checked. Names repeat between payer and payee, such as "Счет
// №" for DBElsa and DBElsb, so the group is what tells the two apart.
void TestMainForm::entryPageControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    const QString payer = QStringLiteral("Реквизиты плательщика");
    const QString payee = QStringLiteral("Реквизиты получателя");
    const QString extra = QStringLiteral("Дополнительно");
    QTest::newRow("DBndoc") << "DBndoc" << "ndoc" << "№ документа" << "";
    QTest::newRow("DBsum") << "DBsum" << "sumd" << "Сумма" << "";
    QTest::newRow("DTPDate_doc") << "DTPDate_doc" << "date_doc" << "Дата документа" << "";
    QTest::newRow("DBEname_ba") << "DBEname_ba" << "NAME_BA" << "Банк плательщика" << payer;
    QTest::newRow("DBEbikA") << "DBEbikA" << "BICA" << "БИК" << payer;
    // The payer's label is written with Latin letters, the payee's with Cyrillic.
    QTest::newRow("DBEksA") << "DBEksA" << "KSA" << "К\\С" << payer;
    QTest::newRow("DBElsa") << "DBElsa" << "LSA" << "Счет №" << payer;
    QTest::newRow("DBEInna") << "DBEInna" << "INNA" << "ИНН плательщика" << payer;
    QTest::newRow("DBEname_ca") << "DBEname_ca" << "NAME_CA" << "Плательщик" << payer;
    QTest::newRow("DBEname_bb") << "DBEname_bb" << "NAME_BB" << "Банк получателя" << payee;
    QTest::newRow("DBEbikb") << "DBEbikb" << "BICB" << "БИК" << payee;
    QTest::newRow("DBEksb") << "DBEksb" << "KSB" << "К\\С" << payee;
    QTest::newRow("DBElsb") << "DBElsb" << "LSB" << "Счет №" << payee;
    QTest::newRow("DBEinnb") << "DBEinnb" << "INNB" << "ИНН получателя" << payee;
    QTest::newRow("DBEname_cb") << "DBEname_cb" << "NAME_CB" << "Получатель" << payee;
    QTest::newRow("DBEnazn1") << "DBEnazn1" << "nazn" << "Назначение Платежа" << "";
    QTest::newRow("DTPdate_pl") << "DTPdate_pl" << "date_pl" << "Срок.пл" << extra;
    QTest::newRow("DBEoch") << "DBEoch" << "OCH" << "Очер." << extra;
    QTest::newRow("DBEvop") << "DBEvop" << "VOP" << "Вид оп." << extra;
    QTest::newRow("DBCbox") << "DBCbox" << "VPLAT" << "Вид пл." << extra;
    QTest::newRow("DBSEnds") << "DBSEnds" << "nds" << "НДС %" << extra;
}

void TestMainForm::entryPageControls()
{
    QFETCH(QString, control);
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, group);
    // One document is enough, but it is needed: with it the list has a current row for the boxes
    // to show.
    writeDocuments({{{"NDOC", "1"}, {"N_REC", 1.0}}});
    startProgram();
    // Searched below the entry page and not below the whole window, so a box of the same name on
    // another page would not be taken for it.
    auto *box = test::control<QWidget>(main(), "TabSheet3")->findChild<QWidget *>(control);
    QVERIFY(box);
    // The box is held as a QWidget and FieldLink is another base of it, so the cast goes sideways
    // through the object's real type. Null means that the box is not tied to a field at all.
    auto *link = dynamic_cast<ui::FieldLink *>(box);
    QVERIFY(link);
    // The field names are written in mixed case, "ndoc" beside "NAME_BA", so both sides are
    // lowered before they are compared.
    QCOMPARE(link->dataField().toLower(), field.toLower());
    QCOMPARE(link->dataSource(), test::control<ui::DataSource>(main(), "DataSource1"));
    // Having the right field name does not show that the name was found. A negative index would
    // mean a box that is bound on paper but reaches no column.
    QVERIFY(link->fieldIndex() >= 0);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), name);
    // The box stands in its group, beside the label or the button that names it.
    if (!group.isEmpty()) {
        // The group has to be the direct holder of the box. A box placed in some panel inside the
        // group would give null here and fail.
        auto *g = qobject_cast<QGroupBox *>(box->parentWidget());
        QVERIFY(g);
        QCOMPARE(g->title(), group);
    }
    // Two ways of naming count. A label must have the right text and also be the box's buddy, so
    // that its shortcut and the accessible name lead to this box; a push button beside the box
    // counts by its text alone. One match among the holder's children is enough.
    bool named = false;
    for (QLabel *l : box->parentWidget()->findChildren<QLabel *>())
        named = named || (l->buddy() == box && l->text() == name);
    for (QPushButton *b : box->parentWidget()->findChildren<QPushButton *>())
        named = named || b->text() == name;
    QVERIFY2(named, qPrintable(name));
}

void TestMainForm::toolbarAsLaidOut()
{
    startProgram();
    // What one place on the bar should show. An empty hint does not mean an empty description: the
    // button is then checked for a description that begins with "Удалить". Trailing blanks in
    // captions and hints are part of the expected text.
    struct Button
    {
        const char *name;
        QString caption, hint;
    };
    const Button expected[] = {
        {"RxSpeedButton1", QStringLiteral("Ввод "), QStringLiteral("Ввод новой")},
        {"RxSpeedButton2", QStringLiteral("Копирование"), QStringLiteral("Копирование текущей")},
        {"RxSpeedButton8", QString(), QStringLiteral("Сохранить в Базу Данных")},
        {"RxSpeedButton9", QStringLiteral("Отменить"), QStringLiteral("Отменить изменения")},
        {"RxSpeedButton5", QStringLiteral("Удалить"), QString()},
        {"RxSpeedButton7", QStringLiteral("Поиск"), QStringLiteral("Поиск по полю")},
        {"RxSpeedButton3", QStringLiteral("Печать"), QStringLiteral("Печать")},
        {"FETemplate", QString(), QString()},
        {"RxSpeedButton10", QStringLiteral("FTP"), QStringLiteral("Импорт по FTP")},
        {"RxSpeedButton4", QStringLiteral("Файл"), QStringLiteral("Импорт из файла ")},
        {"RxSpeedButton11", QStringLiteral("Упаковка БД"), QStringLiteral("Упаковка данных в базе")},
    };
    auto *bar = main()->findChild<QToolBar *>();
    QVERIFY(bar);
    // Left to right as they stand on the bar.
    QList<QWidget *> shown;
    // Taken from the bar's actions and not with findChildren(), which would also bring in the
    // buttons QToolBar makes for itself, such as the one for items that do not fit.
    for (QAction *a : bar->actions()) {
        if (QWidget *w = bar->widgetForAction(a))
            shown << w;
    }
    std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    // Must come before the loop, which uses the same index for both lists: a widget too many would
    // read past the end of expected.
    QCOMPARE(shown.size(), int(std::size(expected)));
    for (int i = 0; i < shown.size(); ++i) {
        const Button &b = expected[i];
        QCOMPARE(shown[i]->objectName(), QString::fromLatin1(b.name));
        // FETemplate is a file name box and not a tool button. For it the object name and its
        // place in the row are what counts, and the caption and hint columns are left unused.
        auto *button = qobject_cast<QToolButton *>(shown[i]);
        if (!button)
            continue;
        QCOMPARE(button->text(), b.caption);
        // Hints are not shown as tool tips; assistive technology reads them.
        QVERIFY(button->toolTip().isEmpty() || button->toolTip() == button->text());
        // Of the tool buttons only RxSpeedButton5 has an empty hint in the table and comes to the
        // second branch.
        if (!b.hint.isEmpty())
            QCOMPARE(button->accessibleDescription(), b.hint);
        else
            QVERIFY(button->accessibleDescription().startsWith(QStringLiteral("Удалить")));
    }
}

void TestMainForm::menuAsLaidOut()
{
    startProgram();
    // Each menu with its items in order; "-" is a separator, a name in
    // brackets an item of the bar itself, without a submenu.
    const QStringList expected = {
        "&File: - | P&rint Setup... | - | E&xit",
        "Справочники: Банки | Плательщики | Получатели | Вид оплаты | Назначения",
        "&Зорник: список | ввод новой | Копирование текущей | Сохранение | Отменить изменения"
        " | Поиск | Печать | Печать в PDF | Реестр… | Удалить",
        "Импорт: Из файла | Из файла по FTP | - | Экспорт",
        "Настройки: FTP | База Данных",
        "Помощь: O программе",
        "[выход]",
    };
    QStringList shown;
    // Every menu is turned into one string, so a failed comparison shows the whole menu with its
    // order, separators and texts. A menu of separator, "P&rint Setup...", separator and "E&xit"
    // becomes "- | P&rint Setup... | - | E&xit". The ampersands stay in, which also fixes the
    // keyboard shortcuts.
    for (QAction *top : main()->menuBar()->actions()) {
        if (!top->menu()) {
            shown << QStringLiteral("[%1]").arg(top->text());
            continue;
        }
        QStringList items;
        for (QAction *a : top->menu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        shown << top->text() + QStringLiteral(": ") + items.join(QStringLiteral(" | "));
    }
    QCOMPARE(shown, expected);
}

void TestMainForm::everyOpenerIsEnabled()
{
    startProgram();
    // Every window is built: no button or menu item is left disabled.
    QStringList disabled, enabled;
    // Buttons without an object name are passed over, as widgets of Qt make some for themselves.
    // isVisibleTo() asks whether a button would show along with the main window, so those on the
    // tab page not in front are left out too.
    for (QAbstractButton *b : main()->findChildren<QAbstractButton *>()) {
        if (b->objectName().isEmpty() || !b->isVisibleTo(main()))
            continue;
        (b->isEnabled() ? enabled : disabled) << b->objectName();
    }
    for (QAction *top : main()->menuBar()->actions()) {
        // An item that stands on the bar without a submenu is treated as a list of one, so it is
        // checked like any other item.
        const QList<QAction *> items = top->menu() ? top->menu()->actions() : QList<QAction *>{top};
        for (QAction *a : items) {
            if (!a->isSeparator())
                (a->isEnabled() ? enabled : disabled) << a->objectName();
        }
    }
    // Comparing the lists and not a count puts the names of the disabled ones into the failure
    // message.
    QCOMPARE(disabled, QStringList());
    // Guards against a scan that found nothing: with both lists empty the check above would pass.
    // These names must have been met and found enabled.
    for (const char *name : {"RxSpeedButton1", "RxSpeedButton4", "RxSpeedButton10",
                             "RxSpeedButton11", "BSaveDb", "BCancel", "Bnds", "SpeedButton1",
                             "SBvop", "N7", "N12", "N11", "O1", "FTP1", "FTP2", "File1",
                             "PrintSetup1", "NExit"})
        QVERIFY2(enabled.contains(QString::fromLatin1(name)), name);
    QVERIFY(m_run->dialogs().asked.isEmpty());
}

void TestMainForm::nothingIsClipped()
{
    // Both dates are filled in, so that the date boxes hold full text when they are measured; an
    // empty payment term would leave its box blank.
    writeDocuments({{{"NDOC", "1"}, {"N_REC", 1.0}, {"DATE_DOC", QDate(2026, 12, 21)},
                     {"DATE_PL", QDate(2026, 12, 28)}}});
    startProgram();
    // Every width below is measured at this size. A change of the window's starting size has to be
    // made here too, and then the clipping is judged anew.
    QCOMPARE(main()->size(), QSize(652, 582));
    QStringList clipped;
    // Notes a widget that is narrower than it needs or that runs over its holder's edge, and goes
    // on, so one run reports all troubles. right() is the last pixel inside, x + width - 1: a
    // widget of 100 at x 0 in a holder of 100 ends at 99 and fits, while at x 1 it ends at 100 and
    // is reported. Direct children of a window are not checked against its edge.
    auto check = [&](QWidget *w, const QString &text, int needed) {
        if (!w->isVisibleTo(main()))
            return;
        if (w->width() < needed)
            clipped << QStringLiteral("%1 \"%2\" %3<%4").arg(w->objectName(), text)
                           .arg(w->width()).arg(needed);
        // Nor cut by the edge of what holds it.
        if (QWidget *p = w->parentWidget(); p && !p->isWindow() && w->geometry().right() >= p->width())
            clipped << QStringLiteral("%1 \"%2\" past its holder's edge").arg(w->objectName(), text);
    };
    // A page that is not in front is hidden, and check() skips what is hidden, so each page is
    // brought up in turn. The events are processed before measuring, to let the layout give the
    // widgets their final places.
    for (int page : {1, 0}) {
        test::control<QTabWidget>(main(), "PCplList")->setCurrentIndex(page);
        QApplication::processEvents();
        // A label is measured by its bare text, as it has no frame to allow for. Labels beginning
        // with "Time" are left out of the check.
        for (QLabel *l : main()->findChildren<QLabel *>()) {
            if (!l->text().isEmpty() && !l->text().startsWith(QStringLiteral("Time")))
                check(l, l->text(), l->fontMetrics().horizontalAdvance(l->text()));
        }
        // A button needs room for its frame and margins besides the text, so its own size hint is
        // the measure here and not the text width.
        for (QAbstractButton *b : main()->findChildren<QAbstractButton *>()) {
            if (!b->text().isEmpty())
                check(b, b->text(), b->sizeHint().width());
        }
        for (QGroupBox *g : main()->findChildren<QGroupBox *>()) {
            if (!g->title().isEmpty())
                check(g, g->title(), g->fontMetrics().horizontalAdvance(g->title()) + 16);
            // Nor covered by a neighbour squeezed into too little room.
            const QList<QWidget *> inside = g->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            // The inner loop starts at a + 1, so each pair is compared once and no widget with
            // itself. Hidden ones are left out, since two widgets shown in turn may share one
            // place.
            for (int a = 0; a < inside.size(); ++a) {
                for (int b = a + 1; b < inside.size(); ++b) {
                    if (inside[a]->isVisibleTo(main()) && inside[b]->isVisibleTo(main())
                        && inside[a]->geometry().intersects(inside[b]->geometry()))
                        clipped << inside[a]->objectName() + " overlaps "
                                + inside[b]->objectName() + " in " + g->objectName();
                }
            }
        }
        for (QDateEdit *d : main()->findChildren<QDateEdit *>()) {
            // The whole date, four-digit year included.
            QCOMPARE(d->text().size(), 10);
            // Ten characters are a date like 21.12.2026; with a short year, 21.12.26, there would
            // be eight. After that the box must also be wide enough to show them.
            check(d, d->text(), d->sizeHint().width());
        }
        for (QComboBox *c : main()->findChildren<QComboBox *>()) {
            for (int i = 0; i < c->count(); ++i)
                check(c, c->itemText(i), c->sizeHint().width());
        }
        for (ui::DBGrid *g : main()->findChildren<ui::DBGrid *>()) {
            if (!g->isVisibleTo(main()))
                continue;
            QHeaderView *h = g->horizontalHeader();
            // The header decides the least width of a column: sectionSizeHint() is what the title
            // needs, and anything narrower would cut it.
            for (int c = 0; c < g->model()->columnCount(); ++c) {
                const QString title = g->model()->headerData(c, Qt::Horizontal).toString();
                if (g->columnWidth(c) < h->sectionSizeHint(c))
                    clipped << QStringLiteral("%1 column \"%2\" %3<%4")
                                   .arg(g->objectName(), title)
                                   .arg(g->columnWidth(c))
                                   .arg(h->sectionSizeHint(c));
            }
        }
    }
    // Judged after both pages are done, with one line for each finding, so a layout can be put
    // right from a single run.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join('\n')));
    // The date-like text column is sized as a text column, not as a date.
    ui::DBGrid *list1 = test::control<ui::DBGrid>(main(), "DBGList1");
    QCOMPARE(list1->model()->headerData(16, Qt::Horizontal).toString(),
             QStringLiteral("date_clien"));
    // Pins the two column positions before their widths are compared. If a column were put in
    // ahead of them, these checks would fail first and say so.
    QCOMPARE(list1->model()->headerData(15, Qt::Horizontal).toString(), QStringLiteral("date_doc"));
    QVERIFY(list1->columnWidth(16) < list1->columnWidth(15));
}

// A command can have several triggers, a tool button, a menu item or a button on the page, and
// each gets a row of its own, since each is connected separately. The trigger's object name also
// serves as the row's name in the output.
void TestMainForm::everyTriggerRunsItsCommand_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("command");
    // BSaveDb stands for "save" here and not for "save to database", whatever its name suggests:
    // after it the list still has pending changes, while RxSpeedButton8 and N8 leave none.
    const char *const rows[][2] = {
        {"RxSpeedButton1", "new"}, {"N7", "new"},
        {"RxSpeedButton2", "copy"}, {"N17", "copy"},
        {"RxSpeedButton8", "save to database"}, {"N8", "save to database"},
        {"BSaveDb", "save"},
        {"RxSpeedButton9", "cancel"}, {"N20", "cancel"}, {"BCancel", "cancel"},
        {"RxSpeedButton5", "delete"}, {"N19", "delete"},
        {"RxSpeedButton7", "find"}, {"N6", "find"},
        {"RxSpeedButton3", "print"}, {"N18", "print"},
        {"RxSpeedButton4", "import"}, {"File1", "import"},
        {"N5", "list"},
        {"PrintSetup1", "print setup"},
        {"Exit1", "exit"}, {"NExit", "exit"},
    };
    for (const auto &r : rows)
        QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromLatin1(r[1]);
}

void TestMainForm::everyTriggerRunsItsCommand()
{
    QFETCH(QString, trigger);
    QFETCH(QString, command);
    // The first document has a payment kind and a print template so that "print" has something to
    // work with. The second gives New and Copy a largest number of 2, so that their row gets 3.
    writeDocuments({{{"NDOC", "7"}, {"N_REC", 1.0}, {"SUMD", 10.0},
                     {"VOP", "01"}, {"PRINT_SHAB", "template\\zrn_zr1.rtf"}},
                    {{"NDOC", "8"}, {"N_REC", 2.0}}});
    startProgram();
    QStringList opened;
    // Has to be set before the command is given, or the print would hand its file to the desktop.
    // The engine takes over the opener, while the list stays here to be read afterwards.
    m_run->program()->DM1->RTFzr1->setOpener(std::make_unique<RecordingOpener>(&opened));
    // Typing not yet saved into the current document, as the commands find it.
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    // The key is added to the "7" already in the box. The list shows "75" at once, though nothing
    // has been posted or written: this is the state in which all the commands below are tried.
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "5");
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("75"));

    // The names in the table belong to buttons or to menu actions, so the buttons are searched
    // first. A button gets a real mouse click, which goes through its enabled and visible state;
    // an action is triggered directly.
    if (auto *button = main()->findChild<QAbstractButton *>(trigger)) {
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        auto *action = main()->findChild<QAction *>(trigger);
        QVERIFY2(action, qPrintable(trigger));
        action->trigger();
    }

    // Read from the file once the command is over and shared by the branches below, which compare
    // it with what the list holds.
    const QList<Doc> stored = tableRecords();
    const QStringList questions = m_run->dialogs().questions();
    auto kinds = [this] {
        QStringList k;
        for (const test::ScriptedDialogs::Asked &a : m_run->dialogs().asked)
            k << a.kind;
        return k;
    };
    // New writes its row at once, hence number 3 in the table, and the main window remembers that
    // the new document still wants saving.
    if (command == "new") {
        QCOMPARE(test::recordNumbers(stored), QList<int>({1, 2, 3}));
        QCOMPARE(list()->asInteger(u"n_rec"), 3);
        QVERIFY(main()->DocModified);
    } else if (command == "copy") {
        // The copy is the third record and carries "75" and not "7": the typing reached the source
        // row before the source was copied.
        QCOMPARE(test::recordNumbers(stored), QList<int>({1, 2, 3}));
        QCOMPARE(stored.at(2)["NDOC"].toString(), QStringLiteral("75"));
    } else if (command == "save to database" || command == "save") {
        QCOMPARE(stored.at(0)["NDOC"].toString(), QStringLiteral("75"));
        // Only Save to database commits.
        QCOMPARE(list()->hasPendingChanges(), command == "save");
    } else if (command == "cancel") {
        // Both places are checked, the list for the typing taken back and the file for having
        // never received it.
        QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("7"));
        QCOMPARE(stored.at(0)["NDOC"].toString(), QStringLiteral("7"));
    } else if (command == "delete") {
        // The number in the question is the typed "75", so the question is built from the row as
        // the clerk sees it and not from the file.
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions.at(0).startsWith(
            QStringLiteral("Хотите удалить текущую запись из базы данных?Номер документа: 75")));
    } else if (command == "find") {
        // Find takes the current field's text over as the text to look for and puts the cursor
        // into the search box, ready for a change.
        QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("75"));
        QVERIFY(test::control<QLineEdit>(main(), "Elocate1")->hasFocus());
    } else if (command == "print") {
        QCOMPARE(opened.size(), 1);
        QCOMPARE(QFileInfo(opened.at(0)).absolutePath(), QDir("rtf").absolutePath());
    } else if (command == "import") {
        QCOMPARE(kinds(), QStringList("open"));
    } else if (command == "list") {
        QCOMPARE(test::control<QTabWidget>(main(), "PCplList")->currentWidget(), test::control<QWidget>(main(), "TSHlist"));
    } else if (command == "print setup") {
        QCOMPARE(kinds(), QStringList("print"));
    } else if (command == "exit") {
        QVERIFY(!main()->isVisible());
    } else {
        // A misspelt command in the data table would match no branch and check nothing; this turns
        // it into a failure.
        QFAIL("no such command");
    }
    // Closing over unsaved typing brings up one question. Import, print setup and delete are
    // excepted below because their dialogs were checked in their own branches; the remaining
    // commands must run without asking anything.
    if (command == "exit") {
        // The typing not yet saved is asked about; No drops it and closes.
        QCOMPARE(kinds(), QStringList("question"));
        QCOMPARE(m_run->dialogs().asked.at(0).caption,
                 QStringLiteral("Сохранение документов в базу данных"));
    } else if (command != "import" && command != "print setup" && command != "delete")
        QVERIFY2(m_run->dialogs().asked.isEmpty(), qPrintable(kinds().join(' ')));
}

void TestMainForm::newTakesTheNextNumber_data()
{
    QTest::addColumn<QList<Doc>>("docs");
    QTest::addColumn<int>("expected");
    // With no document to count from, the first number is 1.
    QTest::newRow("empty table") << QList<Doc>() << 1;
    // Sorted by ndoc at start, the largest number stands in the middle.
    QTest::newRow("largest 57") << QList<Doc>{{{"NDOC", "9"}, {"N_REC", 5.0}},
                                              {{"NDOC", "10"}, {"N_REC", 57.0}},
                                              {{"NDOC", "2"}, {"N_REC", 12.0}}}
                                << 58;
}

void TestMainForm::newTakesTheNextNumber()
{
    QFETCH(QList<Doc>, docs);
    QFETCH(int, expected);
    // The expected number is one more than the largest, 57 + 1 = 58. Counting the records would
    // give 3 + 1 = 4 and going by the last record 12 + 1 = 13, so neither shortcut passes.
    writeDocuments(docs);
    startProgram();
    // Set after the start, so that the values loaded from the profile do not replace them; New has
    // to look at the options when it is pressed. The 18 comes back below as the NDS of the new
    // record.
    m_run->program()->options.CBlengthNDS = true;
    m_run->program()->options.RxSENDS = 18;

    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    QVERIFY(m_run->dialogs().errors().isEmpty());
    QVERIFY(main()->DocModified);
    // The list is back in its usual order after the command. While New is at work it is sorted by
    // n_rec, which is what aReadOnlyTableKeepsEverythingPending() sees when the command is broken
    // off. The current row must still be the new one after the sorting.
    QCOMPARE(list()->macro(u"order"), QStringLiteral("ndoc"));
    QCOMPARE(list()->asInteger(u"n_rec"), expected);

    const QList<Doc> stored = tableRecords();
    QCOMPARE(stored.size(), docs.size() + 1);
    // Looked up by its number, so the test does not depend on where in the file the new record was
    // put.
    const Doc made = *std::find_if(stored.begin(), stored.end(),
                                   [&](const Doc &d) { return d["N_REC"].toInt() == expected; });
    QCOMPARE(made["OCH"].toString(), QStringLiteral("3"));
    QCOMPARE(made["SUMD"].toDouble(), 0.0);
    QCOMPARE(made["NDS"].toDouble(), 18.0);
    QCOMPARE(made["DATE_DOC"].toDate(), QDate::currentDate());
    QCOMPARE(made["TIME_IN"].toString().size(), 6);
    // What New leaves for the clerk: no document number, no payment term and no print template.
    // The other fields checked above are filled in for him.
    QVERIFY(made["NDOC"].toString().isEmpty());
    QVERIFY(made["DATE_PL"].isNull());
    QVERIFY(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName().isEmpty());
}

void TestMainForm::copyMakesANewDocumentWithTheSameNumber()
{
    // The source has a date and an entry time of its own, to show the difference below: the date
    // is copied, while the time is taken anew.
    writeDocuments({{{"NDOC", "123"}, {"N_REC", 1.0}, {"SUMD", 1500.0}, {"NAZN", "за товар"},
                     {"DATE_DOC", QDate(2024, 3, 7)}, {"TIME_IN", "09:05:"}},
                    {{"NDOC", "7"}, {"N_REC", 2.0}}});
    startProgram();
    QVERIFY(list()->gotoKey(u"1"));
    // Typing not yet saved goes into the copy.
    test::control<ui::DBEdit>(main(), "DBEname_ca")->setFocus();
    test::typeText(test::control<ui::DBEdit>(main(), "DBEname_ca"), QStringLiteral("ООО Ромашка"));

    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton);
    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    // Unlike New, Copy leaves nothing marked as unsaved, so closing after it does not ask;
    // saveQuestionAtClose() relies on this in its "New, Copy" row.
    QVERIFY(!main()->DocModified);
    QCOMPARE(list()->macro(u"order"), QStringLiteral("ndoc"));
    // The record number is the next free one, 2 + 1 = 3, while the document number stays "123".
    // The number in the title of this test is ndoc, not n_rec, which has to differ between
    // records.
    QCOMPARE(list()->asInteger(u"n_rec"), 3);
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("123"));

    const QList<Doc> stored = tableRecords();
    QCOMPARE(test::recordNumbers(stored), QList<int>({1, 2, 3}));
    const Doc copy = stored.at(2);
    QCOMPARE(copy["NDOC"].toString(), QStringLiteral("123"));
    QCOMPARE(copy["SUMD"].toDouble(), 1500.0);
    QCOMPARE(copy["NAZN"].toString(), QStringLiteral("за товар"));
    QCOMPARE(copy["NAME_CA"].toString(), QStringLiteral("ООО Ромашка"));
    QCOMPARE(copy["DATE_DOC"].toDate(), QDate(2024, 3, 7));
    QVERIFY(copy["TIME_IN"].toString() != QStringLiteral("09:05:"));
    // The source keeps the typing: it was posted before the list was read
    // anew, and the copy's apply wrote it.
    QCOMPARE(stored.at(0)["NAME_CA"].toString(), QStringLiteral("ООО Ромашка"));
    // The print table holds the one record copied.
    const QList<Doc> print = tableRecords("dbf/zrn_tmp.DBF");
    // One record, and it is the new one: the table is emptied for each copy, and its record
    // already bears the copy's number 3, not the source's 1.
    QCOMPARE(print.size(), 1);
    QCOMPARE(print.at(0)["N_REC"].toInt(), 3);
}

// Two ways for the print table to fail, absent or held by someone else. Copy has to treat them
// alike.
void TestMainForm::copyWithoutItsPrintTableChangesNothing_data()
{
    QTest::addColumn<bool>("missing");
    QTest::newRow("missing") << true;
    QTest::newRow("in use elsewhere") << false;
}

void TestMainForm::copyWithoutItsPrintTableChangesNothing()
{
    QFETCH(bool, missing);
    writeDocuments({{{"NDOC", "9"}, {"N_REC", 1.0}}, {{"NDOC", "10"}, {"N_REC", 2.0}}});
    startProgram();
    // Another holder of the print table keeps it from being emptied.
    dbf::Table other;
    // In the second case the table object lives to the end of the test and so holds the file open
    // during the whole copy.
    if (missing)
        QVERIFY(QFile::remove("dbf/zrn_tmp.DBF"));
    else
        other.open("dbf/zrn_tmp.DBF");
    QVERIFY(list()->gotoKey(u"1"));
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "5");
    // Taken after the typing and just before the click, so any byte that Copy writes shows up as a
    // difference.
    const QByteArray before = fileBytes("dbf/ZRN.DBF");

    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().errors().size(), 1);
    // Compared without regard to case, as the file is written both "zrn_tmp.DBF" and in other
    // spellings.
    QVERIFY2(m_run->dialogs().errors().at(0).contains("zrn_tmp", Qt::CaseInsensitive),
             qPrintable(m_run->dialogs().errors().at(0)));
    // The list is as it was: same order, same row, the typing still unposted,
    // so Cancel still takes it back; the table has no new record.
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
    QCOMPARE(list()->macro(u"order"), QStringLiteral("ndoc"));
    // Two rows and the same current one mean that Copy met the trouble before it posted, sorted or
    // added anything. If it touched the list first, the typing would be posted and BCancel below
    // could no longer bring "95" back to "9".
    QCOMPARE(list()->rowCount(), 2);
    QCOMPARE(list()->asText(u"n_rec"), QStringLiteral("1"));
    // Still editing, with nothing pending: the typing sits in the row being edited and has not
    // been posted to the list's store of changes.
    QVERIFY(list()->isEditing());
    QVERIFY(!list()->hasPendingChanges());
    QTest::mouseClick(test::control<QPushButton>(main(), "BCancel"), Qt::LeftButton);
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("9"));
}

void TestMainForm::saveToDatabaseThenSaveWritesNothingTwice()
{
    writeDocuments({{{"NDOC", "1"}, {"N_REC", 1.0}, {"SUMD", 10.0}}});
    startProgram();
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    // Selecting first makes the keys replace the old 10; without it they would be added to it.
    // Moving the focus to the number box then takes the amount out of its box into the field.
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBsum"), "1234,5");
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "2");

    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);
    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    QList<Doc> stored = tableRecords();
    QCOMPARE(stored.size(), 1);
    // Both edits arrive in one record: "1234,5" as the number 1234.5, and the "2" typed behind the
    // "1" as "12".
    QCOMPARE(stored.at(0)["SUMD"].toDouble(), 1234.5);
    QCOMPARE(stored.at(0)["NDOC"].toString(), QStringLiteral("12"));

    // Another program changes the record; a save with nothing pending must
    // not write the old values back over it.
    {
        // The block closes the table again before anything else touches the file. The record is
        // read whole and only its NDOC is replaced, so every other byte stays as the program wrote
        // it.
        dbf::Table t;
        t.open("dbf/ZRN.DBF");
        QByteArray r = t.readRecord(0);
        dbf::encode(t.field(t.fieldIndex(u"NDOC")), r, QStringLiteral("99"));
        t.write(0, r);
    }
    // Holds the other program's 99. If the save wrote the row again from memory, "12" would come
    // back and the bytes would differ.
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QVERIFY(m_run->dialogs().errors().isEmpty());
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
}

void TestMainForm::saveToDatabaseRefusesAnAmountThatIsNoNumber()
{
    writeDocuments({{{"NDOC", "1"}, {"N_REC", 1.0}, {"SUMD", 10.0}}});
    startProgram();
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    // A good change beside the bad one. The file must stay as it was, so the refusal covers the
    // whole save and does not store the number without the amount.
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "5");
    // Put into the box directly, while the focus stays in the number box. The save has to read the
    // amount box itself and cannot count on the box having been left.
    test::control<ui::DBEdit>(main(), "DBsum")->setText("12,3,4");
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().errors(), QStringList("Сумма: «12,3,4» не является числом"));
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
}

// The second row has two commas, so it cannot be read as a number; the record must then keep its
// old amount, 10.
void TestMainForm::typedAmountIsWrittenWhenTheRowIsStored_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("error");
    QTest::newRow("a number") << "250,75" << 250.75 << "";
    QTest::newRow("no number") << "2,5,0" << 10.0 << "Сумма: «2,5,0» не является числом";
}

void TestMainForm::typedAmountIsWrittenWhenTheRowIsStored()
{
    QFETCH(QString, typed);
    QFETCH(double, stored);
    QFETCH(QString, error);
    writeDocuments({{{"NDOC", "1"}, {"N_REC", 1.0}, {"SUMD", 10.0}}});
    startProgram();
    // The amount box still has the focus when the save runs.
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBsum"), typed);
    // Called through command() with a method pointer and not by a click, so nothing takes the
    // focus away from the amount box before the save runs.
    main()->command(&editing::TMainForm::BSaveDbClick);
    QCOMPARE(m_run->dialogs().errors(), error.isEmpty() ? QStringList() : QStringList(error));
    // In the bad case the old amount is still there: neither 0 nor the readable beginning 2.5 may
    // be stored.
    QCOMPARE(tableRecords().at(0)["SUMD"].toDouble(), stored);
}

void TestMainForm::documentDateDefaultsToTodayWhenEditingStarts()
{
    writeDocuments({{{"NDOC", "1"}, {"N_REC", 1.0}}, {{"NDOC", "2"}, {"N_REC", 2.0}}});
    startProgram();
    // An empty document date shows today; an empty payment term stays blank.
    QCOMPARE(test::control<ui::DBDateEdit>(main(), "DTPDate_doc")->date(), QDate::currentDate());
    QVERIFY(test::control<ui::DBDateEdit>(main(), "DTPdate_pl")->isBlank());
    // Showing today is a matter of the box alone. The record stays empty until it is edited, so
    // looking through old documents does not date them.
    QVERIFY(list()->isNull(u"date_doc"));

    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "5");
    // The first key in any box starts the editing, and with it today's date goes into the row. The
    // payment term has no such default and stays empty.
    QCOMPARE(list()->value(u"date_doc").toDate(), QDate::currentDate());
    QVERIFY(list()->isNull(u"date_pl"));
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    // The default reaches the file along with the typed number, so the date the clerk saw is the
    // date that was stored.
    const QList<Doc> stored = tableRecords();
    QCOMPARE(stored.at(0)["DATE_DOC"].toDate(), QDate::currentDate());
    QVERIFY(stored.at(0)["DATE_PL"].isNull());
    // The document that was not edited keeps its empty date.
    QVERIFY(stored.at(1)["DATE_DOC"].isNull());
}

// Asks twice about the same record, first with No and then with Yes, so the second part also shows
// that a refusal leaves the record ready to be deleted.
void TestMainForm::deleteAsksAndRemoves()
{
    writeDocuments({{{"NDOC", "11"}, {"N_REC", 1.0}, {"SUMD", 1234.5}, {"BICA", "044525225"},
                     {"LSA", "40702810"}},
                    {{"NDOC", "12"}, {"N_REC", 2.0}}});
    startProgram();
    QVERIFY(list()->gotoKey(u"1"));

    m_run->dialogs().answers = {ui::Dialogs::Answer::No};
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().asked.last().caption, QStringLiteral("Подтвердите удаление из базы данных"));
    // The text is compared whole because it is how the clerk recognises the order. The amount is
    // written with a decimal comma, 1234,5.
    QCOMPARE(m_run->dialogs().asked.last().text,
             QStringLiteral("Хотите удалить текущую запись из базы данных?Номер документа: 11"
                            " Сумма: 1234,5 Банк Плательщика: 044525225 Счет Плательщика: 40702810"
                            " Удалить ? "));
    QCOMPARE(tableRecords().size(), 2);

    m_run->dialogs().answers = {ui::Dialogs::Answer::Yes};
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    // Read from the file, so the deletion has been applied and is not just waiting in the list.
    QCOMPARE(test::recordNumbers(tableRecords()), QList<int>({2}));
    QCOMPARE(list()->rowCount(), 1);
}

// The list is not left without a row. Once the last document is gone, Delete writes a blank one
// that has the same defaults as after New.
void TestMainForm::deletingTheOnlyDocumentLeavesOneBlank()
{
    writeDocuments({{{"NDOC", "5"}, {"N_REC", 40.0}, {"SUMD", 3.0}}});
    startProgram();
    m_run->dialogs().answers = {ui::Dialogs::Answer::Yes};
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    const QList<Doc> stored = tableRecords();
    QCOMPARE(stored.size(), 1);
    // The number is 1 and not 41: it is worked out after the deletion, when no record is left to
    // count from.
    QCOMPARE(stored.at(0)["N_REC"].toInt(), 1);
    QVERIFY(stored.at(0)["NDOC"].toString().isEmpty());
    QCOMPARE(stored.at(0)["OCH"].toString(), QStringLiteral("3"));
    // Delete leaves the list sorted by n_rec when it makes the blank document, unlike New, which
    // goes back to ndoc.
    QCOMPARE(list()->macro(u"order"), QStringLiteral("n_rec"));
    QCOMPARE(list()->rowCount(), 1);
}

// Yes is the answer that gives no blank document. No and Cancel go past the deletion to the check
// for an empty list, and that one writes the blank row.
void TestMainForm::deleteOnAnEmptyList_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("blankWritten");
    QTest::newRow("Yes") << int(ui::Dialogs::Answer::Yes) << false;
    QTest::newRow("No") << int(ui::Dialogs::Answer::No) << true;
    QTest::newRow("Cancel") << int(ui::Dialogs::Answer::Cancel) << true;
}

void TestMainForm::deleteOnAnEmptyList()
{
    QFETCH(int, answer);
    QFETCH(bool, blankWritten);
    startProgram();
    QCOMPARE(list()->rowCount(), 0);
    m_run->dialogs().answers = {ui::Dialogs::Answer(answer)};
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    // The question is asked with nothing in it.
    QCOMPARE(m_run->dialogs().questions(),
             QStringList("Хотите удалить текущую запись из базы данных?Номер документа:  Сумма: "
                         " Банк Плательщика:  Счет Плательщика:  Удалить ? "));
    // Yes finds nothing to delete: the engine says so and the command ends
    // before the blank document.
    QCOMPARE(m_run->dialogs().errors().size(), blankWritten ? 0 : 1);
    const QList<Doc> stored = tableRecords();
    // The file and the list must agree: either one document with number 1 in both, or none in
    // either.
    QCOMPARE(test::recordNumbers(stored), blankWritten ? QList<int>({1}) : QList<int>());
    QCOMPARE(list()->rowCount(), blankWritten ? 1 : 0);
    if (blankWritten) {
        QCOMPARE(stored.at(0)["OCH"].toString(), QStringLiteral("3"));
        QCOMPARE(stored.at(0)["SUMD"].toDouble(), 0.0);
        QCOMPARE(stored.at(0)["DATE_DOC"].toDate(), QDate::currentDate());
        QCOMPARE(list()->macro(u"order"), QStringLiteral("n_rec"));
    }
}

void TestMainForm::groupDeletionRemovesTheMarkedRows()
{
    QList<Doc> docs;
    // The document number equals the record number, so sorting by ndoc gives the same order and
    // row i of the grid holds record i + 1.
    for (int i = 1; i <= 5; ++i)
        docs << Doc{{"NDOC", QString::number(i)}, {"N_REC", double(i)}};
    writeDocuments(docs);
    startProgram();

    // Marks are made on the list page with Ctrl held.
    main()->N5Click();
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    // Rows 0, 2 and 3 are records 1, 3 and 4. Ctrl adds a row to the marks without dropping the
    // earlier ones, and the click goes to the viewport, as that is where a grid takes its mouse
    // events.
    for (int row : {0, 2, 3}) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
    QCOMPARE(grid->markedRows(), QList<int>({0, 2, 3}));
    // The command is given on the entry page, on another current row.
    test::control<QTabWidget>(main(), "PCplList")->setCurrentWidget(test::control<QWidget>(main(), "TabSheet3"));
    // Record 2 is current but not marked. It must survive, which shows that the marks decide and
    // not the current row.
    QVERIFY(list()->gotoKey(u"2"));

    m_run->dialogs().answers = {ui::Dialogs::Answer::Yes};
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    // One question stands for the whole group, and it names no document.
    QCOMPARE(m_run->dialogs().questions(),
             QStringList("Хотите удалить ГРУППУ записей из базы данных? Удалить ? "));
    QCOMPARE(test::recordNumbers(tableRecords()), QList<int>({2, 5}));
    QVERIFY(grid->markedRows().isEmpty());

    // No marks are left behind: the next Delete asks about the current one.
    m_run->dialogs().answers = {ui::Dialogs::Answer::No};
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    QVERIFY(m_run->dialogs().questions().last().startsWith("Хотите удалить текущую запись"));
}

void TestMainForm::cancelRestoresTypingAndKeepsANewDocument()
{
    writeDocuments({{{"NDOC", "5"}, {"N_REC", 1.0}}});
    startProgram();
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    // The keys go behind the "5", giving "577". Cancel has to take back the list's field and the
    // text in the box, and both are checked.
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "77");
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("577"));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton9"), Qt::LeftButton);
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("5"));
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBndoc")->text(), QStringLiteral("5"));

    // New has already written its row to the table, so Cancel has nothing left to undo there: it
    // clears the mark of an unsaved document, and the table keeps two records.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    QTest::mouseClick(test::control<QPushButton>(main(), "BCancel"), Qt::LeftButton);
    QVERIFY(!main()->DocModified);
    QCOMPARE(tableRecords().size(), 2);
}

void TestMainForm::aReadOnlyTableKeepsEverythingPending_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("New") << "new";
    QTest::newRow("Save") << "save";
    QTest::newRow("Save to database") << "save to database";
}

// Makes a file read-only until the result goes; false when nothing here can
// stop this process writing it.
std::shared_ptr<void> makeReadOnly(const QString &path, bool *done)
{
    // Write permission is taken from everyone, the owner too. That is enough for an ordinary user.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // The superuser writes past permissions; an immutable file stops it.
    const bool immutable = QProcess::execute("chattr", {"+i", path}) == 0;
    // The pointer is null and serves just for its deleter, which shared_ptr runs for a null
    // pointer as well. The immutable mark has to go first, since the system refuses to change the
    // permissions of a file that bears it. The file stays read-only as long as the caller keeps
    // the result in a variable.
    std::shared_ptr<void> restore(nullptr, [path, immutable](void *) {
        if (immutable)
            QProcess::execute("chattr", {"-i", path});
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    });
    *done = !QFile(path).open(QIODevice::ReadWrite);
    return restore;
}

void TestMainForm::aReadOnlyTableKeepsEverythingPending()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, command);
    // Sorted as text, "10" comes before "9", so the first and current row after the start is the
    // document with number 10.
    writeDocuments({{{"NDOC", "9"}, {"N_REC", 1.0}, {"SUMD", 1.0}},
                    {{"NDOC", "10"}, {"N_REC", 2.0}, {"SUMD", 2.0}}});
    const QString path = QFileInfo("dbf/ZRN.DBF").absoluteFilePath();
    bool readOnly = false;
    // Kept in a variable to the end of the test, as the file becomes writable again when it goes.
    // It is made before the start, so the program also has to open a table it cannot write.
    const auto restore = makeReadOnly(path, &readOnly);
    if (!readOnly)
        QSKIP("no way to make a file read-only here");
    startProgram();
    const QByteArray before = fileBytes(path);
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "5");

    if (command == "new")
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    else if (command == "save")
        QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    else
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);

    // The engine's own error, naming the table.
    QCOMPARE(m_run->dialogs().errors().size(), 1);
    QVERIFY2(m_run->dialogs().errors().at(0).contains("ZRN.DBF", Qt::CaseInsensitive),
             qPrintable(m_run->dialogs().errors().at(0)));
    QCOMPARE(fileBytes(path), before);
    // New sets the mark after its row has been written. The write failed, so the window must not
    // claim a finished new document.
    QVERIFY(!main()->DocModified);
    if (command == "new") {
        // The command ended at the apply: the list stays in n_rec order
        // with the new row pending on it.
        QCOMPARE(list()->macro(u"order"), QStringLiteral("n_rec"));
        // Two stored documents and the new one, which has its number 2 + 1 = 3 but exists in the
        // list alone.
        QCOMPARE(list()->rowCount(), 3);
        QCOMPARE(list()->asInteger(u"n_rec"), 3);
    } else {
        QCOMPARE(list()->macro(u"order"), QStringLiteral("ndoc"));
        // The key went to the current document, number 10, which makes "105". The typing is still
        // there after the failed save, so the clerk can try again.
        QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("105"));
    }
    // Both ways of asking must say that there is work left, because the save at closing depends on
    // it.
    QVERIFY(list()->unappliedChanges() >= 1);
    QVERIFY(list()->hasPendingChanges());
#else
    QSKIP("read-only files are made the Unix way here");
#endif
}

// "after" is the command given between New and closing. Each of Save, Copy and Cancel settles the
// new document, so no question may follow.
void TestMainForm::saveQuestionAtClose_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("asks");
    QTest::newRow("New") << "" << true;
    QTest::newRow("New, Save") << "save" << false;
    QTest::newRow("New, Copy") << "copy" << false;
    QTest::newRow("New, Cancel") << "cancel" << false;
}

void TestMainForm::saveQuestionAtClose()
{
    QFETCH(QString, after);
    QFETCH(bool, asks);
    startProgram();
    // New alone makes the document unsaved, without a key pressed, even though its row is already
    // in the table.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    if (after == "save")
        QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    else if (after == "copy")
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton);
    else if (after == "cancel")
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton9"), Qt::LeftButton);
    QVERIFY(m_run->dialogs().errors().isEmpty());
    main()->close();
    if (!asks) {
        QVERIFY(m_run->dialogs().questions().isEmpty());
        return;
    }
    QCOMPARE(m_run->dialogs().asked.last().caption, QStringLiteral("Сохранение документов в базу данных"));
    // The amount reads 0 and not blank, because New fills in a zero; the number and the bank
    // fields are empty and leave double blanks in the text.
    QCOMPARE(m_run->dialogs().questions(),
             QStringList("Документ не сохранен в базы данных?Номер документа:  Сумма: 0"
                         " Банк Плательщика:  Счет Плательщика:  Сохранить ? "));
}

void TestMainForm::typingIntoTheEmptyFormMakesAnOrder_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("number") << "DBndoc";
    QTest::newRow("amount") << "DBsum";
    QTest::newRow("purpose") << "DBEnazn1";
}

void TestMainForm::typingIntoTheEmptyFormMakesAnOrder()
{
    QFETCH(QString, box);
    // Another program copy wrote number 4 since: the row takes the next one.
    startProgram();
    QCOMPARE(list()->rowCount(), 0);
    // Written behind the back of the running program, whose list still shows no rows. The next
    // number therefore has to come from the file, 4 + 1 = 5; going by the empty list would give 1.
    writeDocuments({{{"NDOC", "x"}, {"N_REC", 4.0}}});
    auto *widget = main()->findChild<QWidget *>(box);
    QVERIFY(widget);
    widget->setFocus();
    QTest::keyClicks(widget, "12");
    // The row is an order from the first key on: numbered and written.
    QList<Doc> stored = tableRecords();
    // No save has been pressed yet. The order was written with its defaults as soon as the typing
    // began, so its number is taken and another copy of the program cannot use it.
    QCOMPARE(test::recordNumbers(stored), QList<int>({4, 5}));
    const Doc made = stored.at(1);
    QCOMPARE(made["OCH"].toString(), QStringLiteral("3"));
    QCOMPARE(made["SUMD"].toDouble(), 0.0);
    QCOMPARE(made["DATE_DOC"].toDate(), QDate::currentDate());
    QCOMPARE(made["TIME_IN"].toString().size(), 6);
    // The typed text is not in the file at this point: the record holds the defaults, and "12"
    // waits in the row being edited.
    QVERIFY(made["NDOC"].toString().isEmpty());
    QVERIFY(m_run->dialogs().errors().isEmpty());

    // What was typed is saved into that order, not into a second one.
    QTest::keyClicks(widget, "3");
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    stored = tableRecords();
    QCOMPARE(test::recordNumbers(stored), QList<int>({4, 5}));
    // Whichever box was used, the three keys must come out together as 123. A first key lost while
    // the row was being made would leave 23.
    if (box == "DBndoc")
        QCOMPARE(stored.at(1)["NDOC"].toString(), QStringLiteral("123"));
    else if (box == "DBsum")
        QCOMPARE(stored.at(1)["SUMD"].toDouble(), 123.0);
    else
        QCOMPARE(stored.at(1)["NAZN"].toString(), QStringLiteral("123"));
    QCOMPARE(list()->asInteger(u"n_rec"), 5);

    // And "Удалить" removes it from the table; the list, empty again, gets
    // its first blank document.
    m_run->dialogs().answers = {ui::Dialogs::Answer::Yes};
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    // Record 5 is gone and the other program's record 4 is untouched. The blank document gets
    // number 1.
    QCOMPARE(test::recordNumbers(tableRecords()), QList<int>({1, 4}));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

// Both commands sort the list anew and write rows of their own, which is where unsaved typing in
// the current row could get lost.
void TestMainForm::reSortingKeepsTheTyping_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("New") << "new";
    QTest::newRow("import") << "import";
}

void TestMainForm::reSortingKeepsTheTyping()
{
    QFETCH(QString, command);
    writeDocuments({{{"NDOC", "7"}, {"N_REC", 1.0}}, {{"NDOC", "8"}, {"N_REC", 2.0}}});
    QFile file("import/one.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A bank order line whose document number is 00042. It is stored as "42", without the leading
    // zeros. The file is closed before the program starts, so that its contents are on disk for
    // the import.
    file.write(test::orderLine("00042") + "\r\n");
    file.close();
    startProgram();
    test::control<ui::DBEdit>(main(), "DBEname_ca")->setFocus();
    test::typeText(test::control<ui::DBEdit>(main(), "DBEname_ca"), QStringLiteral("ООО Ромашка"));
    QVERIFY(list()->isModified());
    // An amount still in its box, not yet written to the field.
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    // The focus stays in the amount box. The name typed before is already in the row, but this 250
    // has to be fetched from the box by the command itself.
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBsum"), "250");

    if (command == "new") {
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    } else {
        // The scripted answer to the open dialog. The path is absolute, as a real file dialog
        // would give it.
        m_run->dialogs().fileNames << QFileInfo(file).absoluteFilePath();
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton);
    }
    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    // The command's apply wrote the typing with its own rows.
    const QList<Doc> stored = tableRecords();
    // Three records mean that the command's own row was added once, and that keeping the typing
    // made no extra record.
    QCOMPARE(test::recordNumbers(stored), QList<int>({1, 2, 3}));
    QCOMPARE(stored.at(0)["NAME_CA"].toString(), QStringLiteral("ООО Ромашка"));
    QCOMPARE(stored.at(0)["SUMD"].toDouble(), 250.0);
    QCOMPARE(stored.at(2)["NDOC"].toString(), command == "new" ? QString() : QStringLiteral("42"));
}

void TestMainForm::closingAfterTypingAsks_data()
{
    QTest::addColumn<QString>("typed"); // into the number box, or the amount box with "sum:"
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("stored");
    // The answers are stored as plain integers, because the enum is not registered as a type for
    // test columns.
    const int yes = int(ui::Dialogs::Answer::Yes), no = int(ui::Dialogs::Answer::No),
              cancel = int(ui::Dialogs::Answer::Cancel);
    QTest::newRow("Yes saves") << "5" << yes << false << true << "75";
    QTest::newRow("No drops") << "5" << no << false << true << "7";
    QTest::newRow("Cancel stays") << "5" << cancel << false << false << "7";
    // Yes with a table that cannot be written: the window has to stay open, or the typing would be
    // lost with it.
    QTest::newRow("Yes that fails stays") << "5" << yes << true << false << "7";
    QTest::newRow("an amount typed") << "sum:25" << yes << false << true << "7";
    QTest::newRow("nothing typed") << "" << cancel << false << true << "7";
}

// "closes" and "stored" are checked apart from each other, as the window may close with the typing
// dropped or stay open with the file unchanged.
void TestMainForm::closingAfterTypingAsks()
{
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(bool, readOnly);
    QFETCH(bool, closes);
    QFETCH(QString, stored);
    writeDocuments({{{"NDOC", "7"}, {"N_REC", 1.0}, {"SUMD", 10.0}, {"BICA", "044525225"}}});
    startProgram();
    QVERIFY(!main()->DocModified);
    if (typed.startsWith("sum:")) {
        test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
        // Puts the cursor at the end without selecting, so the digits are added: "10" and "25"
        // give 1025. mid(4) cuts off the four characters of "sum:".
        test::control<ui::DBEdit>(main(), "DBsum")->end(false);
        QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBsum"), typed.mid(4));
    } else if (!typed.isEmpty()) {
        test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
        test::control<ui::DBEdit>(main(), "DBndoc")->end(false);
        QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), typed);
    }
    const QString path = QFileInfo("dbf/ZRN.DBF").absoluteFilePath();
    // Declared outside the branch, so that the file stays read-only through the closing and not
    // just to the end of the if.
    std::shared_ptr<void> restore;
    if (readOnly) {
        bool done = false;
        restore = makeReadOnly(path, &done);
        if (!done)
            QSKIP("no way to make a file read-only here");
    }
    m_run->dialogs().answers << ui::Dialogs::Answer(answer);

    // The menu bar's "выход", as the clerk ends the day.
    main()->findChild<QAction *>("NExit")->trigger();
    QCOMPARE(!main()->isVisible(), closes);
    // Nothing was typed, so no dialog may come up. The scripted answer stays unused, and had it
    // been asked for, Cancel would have kept the window open.
    if (typed.isEmpty()) {
        QVERIFY(m_run->dialogs().asked.isEmpty());
        return;
    }
    const QString sum = typed.startsWith("sum:") ? QStringLiteral("1025") : QStringLiteral("10");
    // The question shows the typing and not the stored values: "75" after a key in the number box,
    // or 1025 after two in the amount box.
    QCOMPARE(m_run->dialogs().questions(),
             QStringList("Документ не сохранен в базы данных?Номер документа: "
                         + QString(typed.startsWith("sum:") ? "7" : "75") + " Сумма: " + sum
                         + " Банк Плательщика: 044525225 Счет Плательщика:  Сохранить ? "));
    QCOMPARE(m_run->dialogs().errors().size(), readOnly ? 1 : 0);
    // Lets the file go before the table is read again and before cleanup() has to remove the
    // folder.
    restore.reset();
    QCOMPARE(tableRecords().at(0)["NDOC"].toString(), stored);
    if (typed.startsWith("sum:"))
        QCOMPARE(tableRecords().at(0)["SUMD"].toDouble(),
                 answer == int(ui::Dialogs::Answer::Yes) ? 1025.0 : 10.0);
}

// The program of this process is not started; just its folder is used. Two child processes work on
// it, since a clash over numbers needs separate processes with separate lists.
void TestMainForm::twoCopiesNeverShareANumber()
{
    // Two copies of the program on one folder press New at the same time.
    const int each = 25;
    QList<QProcess *> copies;
    for (int i = 0; i < 2; ++i) {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The sign by which main() in the child runs pressNew() and not the tests. Without it the
        // child would run this test again and start children of its own.
        env.insert("ZRN_PRESS_NEW", QString::number(each));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(m_run->folder().path());
        // Lets the messages that pressNew() prints appear in this test's output, so an exit code
        // of 3 comes with its reason.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is this same test program, started in the shared folder. Both are started
        // before either is waited for; waiting inside this loop would run them one after the
        // other.
        p->start(QCoreApplication::applicationFilePath(), {});
        copies << p;
    }
    for (QProcess *p : copies) {
        // Up to two minutes for each copy. Exit code 2 means that the program did not start, 3
        // that a dialog reported an error.
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
    }
    // With 25 presses in each copy the numbers must be exactly 1 to 50. A number given twice or
    // one left out would both break the comparison.
    QList<int> expected;
    for (int i = 1; i <= 2 * each; ++i)
        expected << i;
    QCOMPARE(test::recordNumbers(tableRecords()), expected);
}

// A copy of the program that presses New a number of times, for the test of
// two copies on one folder.
static int pressNew(int argc, char **argv, int times)
{
    // Needed here as main() turns to this function before it makes an application of its own, and
    // a process may have just one.
    QApplication app(argc, argv);
    // Made before the program, so that an error during the start is recorded and does not wait for
    // somebody to close a window.
    test::ScriptedDialogs dialogs;
    start::Program program;
    if (!program.start(nullptr))
        return 2;
    for (int i = 0; i < times; ++i)
        program.MainForm->BCnew();
    // The process number tells the two copies apart in the common output.
    for (const QString &e : dialogs.errors())
        std::fprintf(stderr, "copy %lld: %s\n", QCoreApplication::applicationPid(), qPrintable(e));
    return dialogs.errors().isEmpty() ? 0 : 3;
}

int main(int argc, char **argv)
{
    // Looked at before anything of Qt's application is created, because pressNew() builds its own.
    // A value that is no number counts as 0 presses.
    const QByteArray press = qgetenv("ZRN_PRESS_NEW");
    if (!press.isEmpty())
        return pressNew(argc, argv, press.toInt());
    QApplication app(argc, argv);
    TestMainForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainform.moc"
