// The entry page as the clerk types into it, key by key, on the real main
// window of a real working folder (offscreen).

#include "controls.h"
#include "documents.h"
#include "hosttools.h"
#include "processes.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace zrn;
using test::Doc;

// Drives a running copy of the program's main window with synthetic keys and clicks and checks
// three places in turn: what a box shows, what the dataset behind it holds, and what the table on
// disk contains. init() gives each data row a new program instance; a test then calls
// startProgram() with the documents it wants, acts through press(), type(), keys() or clickInto(),
// and reads the result through main(), list() and test::tableRecords(). Documents have to be
// written before the program starts. The text formats are process-wide, so a test that changes
// them puts the Russian ones back on leaving.
class TestEntryPage : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. The formats stay set for the whole process, which is why
    // the locale tests restore them with a scope guard rather than leave it to cleanup().
    void initTestCase() { text::setFormats(text::russianFormats()); }
    // Qt Test calls init() and cleanup() around every data row, not just around every test
    // function, so a row never sees the documents or pending changes of the row before it.
    void init();
    void cleanup();

    // Qt Test pairs a slot with its rows by name: X_data() fills the table and X() runs once per
    // row, fetching the columns with QFETCH by the names given to addColumn. Renaming one of a
    // pair without the other breaks the link.
    void enterMovesAlongTheChain_data();
    void enterMovesAlongTheChain();
    void enterInThePurposeStartsANewLine();
    void oneLineBoxesHoldTheirFieldsWidth_data();
    void oneLineBoxesHoldTheirFieldsWidth();
    void amountBoxRefusesOtherCharacters_data();
    void amountBoxRefusesOtherCharacters();
    void amountIsShownPlainAndRightAligned_data();
    void amountIsShownPlainAndRightAligned();
    void escRestoresWhatWasLastStored();
    void dateBoxes();
    void datesCanBeTyped_data();
    void datesCanBeTyped();
    void blankPaymentTermOpensTodaysMonth();
    void tabWalksEveryBox_data();
    void tabWalksEveryBox();
    void vatRateHasNoBounds();
    void vatRateThatIsNoNumberNeverEndsTheProgram();
    void paymentTypeIsWrittenAtEveryChange();
    void vatClause_data();
    void vatClause();
    void vatClauseByKeysReplacedThenSaved();
    void purposeHoldsItsFieldsWidth();
    void amountTakesTheKeypadDecimal_data();
    void amountTakesTheKeypadDecimal();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void typedDateStaysInItsBox_data();
    void typedDateStaysInItsBox();
    void impossibleDateIsRefusedWhole_data();
    void impossibleDateIsRefusedWhole();
    void amountTakesBothSeparators_data();
    void amountTakesBothSeparators();
    void amountPasteIsTakenOrRefusedWhole_data();
    void amountPasteIsTakenOrRefusedWhole();
    void tabReachesEachKppAfterItsInn();
    void entryPageUnderTheSystemLocale();
    void entryPageUnderOtherLocales_data();
    void entryPageUnderOtherLocales();
    void newOrderPutsTheFocusOnItsNumber();

private:
    // Writes the documents, starts the program and checks that the focus begins on the document
    // number. Tests that press Enter straight after it rely on that starting point.
    void startProgram(const QList<Doc> &docs);
    editing::TMainForm *main() const { return m_run->main(); }
    dataset::ListQuery *list() const { return m_run->list(); }
    // A key as the clerk presses it: into whatever has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The focus is looked up at each call because the previous key may have moved it; a saved
        // widget pointer would send the key to a box the clerk has already left.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
    // Looks up the focused widget once and sends it the whole text, Cyrillic included. Use keys()
    // instead when a character might move the focus on the way.
    void type(const QString &text) { test::typeText(QApplication::focusWidget(), text); }
    // A click near a box's left edge, on whatever the mouse finds there (the
    // text of a date box is its inner line edit).
    void clickInto(QWidget *box)
    {
        // Eight pixels from the left edge lands on the text of a date box, on its day part, and
        // stays clear of the calendar arrow at the right.
        const QPoint at(8, box->height() / 2);
        QWidget *target = box->childAt(at);
        if (!target)
            target = box;
        // The point is given in the box's coordinates, while the event needs those of the widget
        // that receives it. When the target is the box itself the mapping leaves the point
        // unchanged.
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(box, at));
    }
    // Keys as a keyboard sends them: each with its key code, each to the
    // widget that has the focus when it is pressed.
    void keys(const QString &text)
    {
        // Every character goes through toLatin1(), so only Latin-1 text works here: digits,
        // separators and signs. Cyrillic would turn into a zero character and has to go through
        // type().
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }

    // Replaced by init() and dropped by cleanup(). main() and list() dereference it, so neither
    // may be called outside that span, and widget pointers taken from them should not be kept from
    // one row to the next.
    std::unique_ptr<test::RunningProgram> m_run;
};

void TestEntryPage::init()
{
    // A new instance brings its own working folder, which already holds a document table: tests
    // that need another layout remove dbf/ZRN.DBF first and check that the removal succeeded.
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
}

void TestEntryPage::cleanup()
{
    m_run.reset();
}

// The order matters: the documents go into the table first and the program opens it afterwards. An
// empty list gives an empty table, which the Tab test uses.
void TestEntryPage::startProgram(const QList<Doc> &docs)
{
    test::writeDocuments(docs);
    QVERIFY(m_run->startAndShow());
    QVERIFY(test::control<ui::DBEdit>(main(), "DBndoc")->hasFocus());
}

// Builds a row for each neighbouring pair of boxes, so a break in the chain is reported under the
// name of the box where it happens. There are two chains because the purpose box keeps Enter for
// itself: the first chain ends there and the second starts at the payment term.
void TestEntryPage::enterMovesAlongTheChain_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The tax group is folded at start: Enter passes over it.
    const QStringList first = { "DBndoc", "DBsum", "DTPDate_doc", "DBEbikA", "DBEname_ba", "DBEksA",
        "DBElsa", "DBEInna", "DBEkppa", "DBEname_ca", "DBEbikb", "DBEname_bb", "DBEksb", "DBElsb",
        "DBEinnb", "DBEkppb", "DBEname_cb", "DBEnazn1" };
    const QStringList second
        = { "DTPdate_pl", "DBEoch", "DBEvop", "DBCbox", "DBSEnds", "Bnds", "BSaveDb" };
    for (const QStringList *chain : { &first, &second }) {
        // The last name of a chain only serves as a target. With 18 names in the first chain and 7
        // in the second, this gives 17 and 6 rows.
        for (int i = 0; i + 1 < chain->size(); ++i)
            QTest::addRow("%s", qPrintable(chain->at(i)))
                << chain->at(i) << chain->at(i + 1) << int(Qt::Key_Return) << 0;
    }
    // The modifiers are not looked at; the keypad's Enter is Enter too.
    QTest::newRow("Shift") << "DBndoc"
                           << "DBsum" << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    // Ctrl+Enter moves into the purpose box from the box before it, yet does not move out of it
    // again; enterInThePurposeStartsANewLine() checks the latter.
    QTest::newRow("Ctrl") << "DBEname_cb"
                          << "DBEnazn1" << int(Qt::Key_Return) << int(Qt::ControlModifier);
    QTest::newRow("Alt") << "DBCbox"
                         << "DBSEnds" << int(Qt::Key_Return) << int(Qt::AltModifier);
    QTest::newRow("keypad") << "DBSEnds"
                            << "Bnds" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void TestEntryPage::enterMovesAlongTheChain()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    // Looked up as plain widgets, since the chain mixes line edits, date boxes, a combo box, a
    // spin box and buttons. A name that matches nothing gives null and fails the check below
    // before it is used.
    auto *source = main()->findChild<QWidget *>(from);
    auto *target = main()->findChild<QWidget *>(to);
    QVERIFY(source && target);
    source->setFocus();
    QVERIFY(source->hasFocus());
    press(key, Qt::KeyboardModifiers(modifiers));
    QVERIFY2(target->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
    // Enter only moves: "Сохранить" is not pressed and nothing is written.
    QVERIFY(m_run->dialogs().asked.isEmpty());
    // Going into editing fills in the document date, as dateBoxes() shows, so merely passing
    // through the boxes must not start an edit. Otherwise looking at an order would change it.
    QVERIFY(!list()->hasPendingChanges());
}

// The purpose is a multi-line field, so Enter has to end up as a line break in the stored text.
// Were it treated as a move, the second line would be typed into some other box.
void TestEntryPage::enterInThePurposeStartsANewLine()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    test::control<ui::DBEdit>(main(), "DBEname_cb")->setFocus();
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBMemo>(main(), "DBEnazn1")->hasFocus());
    type(QStringLiteral("за товар"));
    press(Qt::Key_Return);
    type(QStringLiteral("и услуги"));
    // Read from the dataset while the box still has the focus: the purpose is written as it is
    // typed, line break included.
    QCOMPARE(list()->asText(u"nazn"), QStringLiteral("за товар\nи услуги"));
    // Nothing leads from the purpose to the further details.
    press(Qt::Key_Return, Qt::ControlModifier);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(test::control<ui::DBMemo>(main(), "DBEnazn1")->hasFocus());
}

// The widths are those of the table's fields. If a box took more than its field holds, the clerk
// would see text that is lost on storing.
void TestEntryPage::oneLineBoxesHoldTheirFieldsWidth_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("width");
    const struct
    {
        const char *box, *field;
        int width;
    } boxes[] = { { "DBndoc", "ndoc", 6 }, { "DBEbikA", "bica", 9 }, { "DBEbikb", "bicb", 9 },
        { "DBEksA", "ksa", 20 }, { "DBEksb", "ksb", 20 }, { "DBElsa", "lsa", 20 },
        { "DBElsb", "lsb", 20 }, { "DBEInna", "inna", 12 }, { "DBEinnb", "innb", 12 },
        { "DBEoch", "och", 2 }, { "DBEvop", "vop", 2 }, { "DBEname_ba", "name_ba", 80 },
        { "DBEname_bb", "name_bb", 80 }, { "DBEname_ca", "name_ca", 160 },
        { "DBEname_cb", "name_cb", 160 } };
    for (const auto &b : boxes)
        QTest::newRow(b.box) << b.box << b.field << b.width;
}

// Types more than fits and expects the box and the field to hold the same leading part. For a
// width of 2 the typed text is \"Ж7-Ж7-\" and \"Ж7\" stays; for 6, the number box keeps \"Ж7-Ж7-\"
// out of 18 characters.
void TestEntryPage::oneLineBoxesHoldTheirFieldsWidth()
{
    QFETCH(QString, box);
    QFETCH(QString, field);
    QFETCH(int, width);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    auto *edit = main()->findChild<ui::DBEdit *>(box);
    QVERIFY(edit);
    QCOMPARE(edit->maxLength(), width);
    edit->setFocus();
    edit->selectAll();
    // Any character goes in, the document number's letters included.
    const QString typed = QString(QStringLiteral("Ж7-")).repeated(width);
    type(typed);
    QCOMPARE(edit->text(), typed.left(width));
    QCOMPARE(list()->asText(field), typed.left(width));
}

// Typing is filtered character by character, not as a number: \"-1E3+2e-1\" is no valid amount,
// yet each of its characters can occur in one, so all of them go in.
void TestEntryPage::amountBoxRefusesOtherCharacters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << "1234567890"
                            << "1234567890";
    QTest::newRow("separator") << "12,5"
                               << "12,5";
    QTest::newRow("exponent and signs") << "-1E3+2e-1"
                                        << "-1E3+2e-1";
    // The point stands for the separator, as on the keypad.
    QTest::newRow("a point is the separator") << "1500.75"
                                              << "1500,75";
    QTest::newRow("letters") << "1a2bЖ3"
                             << "123";
    // A typed blank is dropped and the digits around it stay. A pasted amount with a blank is
    // treated differently and refused as a whole, see amountPasteIsTakenOrRefusedWhole().
    QTest::newRow("blank") << "1 000"
                           << "1000";
    QTest::newRow("other signs") << "5%$*/=_"
                                 << "5";
}

void TestEntryPage::amountBoxRefusesOtherCharacters()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 0.0 } } });
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    // The stored zero is already shown in the box; selecting it makes the first character replace
    // it instead of being added to it.
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    type(typed);
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), shown);
    // Editing keys still work.
    press(Qt::Key_Backspace);
    // The filter that refuses characters must let editing keys through. After \"12,5\" Backspace
    // leaves \"12,\", and after a lone \"5\" an empty box.
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), shown.chopped(1));
}

void TestEntryPage::amountIsShownPlainAndRightAligned_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole") << 1500.0 << "1500";
    QTest::newRow("no grouping") << 1234567.0 << "1234567";
    QTest::newRow("no forced decimals") << 1234.5 << "1234,5";
    // 0.07 has no exact binary form, so printing it with too many digits would show a tail of
    // noise after the kopecks.
    QTest::newRow("kopecks") << 0.07 << "0,07";
    // Thirteen digits before the separator and two after it: fifteen significant digits, the most
    // a double is sure to carry unchanged. A shorter default precision would round the kopecks
    // away or switch to an exponent.
    QTest::newRow("fifteen digits") << 1234567890123.45 << "1234567890123,45";
}

void TestEntryPage::amountIsShownPlainAndRightAligned()
{
    QFETCH(double, stored);
    QFETCH(QString, shown);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", stored } } });
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), shown);
    // The alignment value also carries the vertical flags, so the right-hand flag is tested as a
    // bit rather than by equality.
    QVERIFY(test::control<ui::DBEdit>(main(), "DBsum")->alignment() & Qt::AlignRight);
}

// Covers two kinds of box. A text box writes every key to its field at once, so Esc has to put the
// field back as well; the amount box keeps its typing to itself until it is left, so Esc only has
// to restore the shown text.
void TestEntryPage::escRestoresWhatWasLastStored()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 10.0 },
        { "NAME_CA", QStringLiteral("ООО Ромашка") } } });
    ui::DBEdit *name = test::control<ui::DBEdit>(main(), "DBEname_ca");
    name->setFocus();
    // Puts the cursor at the end without selecting, so what follows is added to the name and does
    // not replace it.
    name->end(false);
    type(QStringLiteral(" и К"));
    QCOMPARE(list()->asText(u"name_ca"), QStringLiteral("ООО Ромашка и К"));
    press(Qt::Key_Escape);
    QCOMPARE(name->text(), QStringLiteral("ООО Ромашка"));
    // Esc leaves the restored text selected, so the clerk can type a new value over it straight
    // away.
    QCOMPARE(name->selectedText(), name->text());
    QCOMPARE(list()->asText(u"name_ca"), QStringLiteral("ООО Ромашка"));

    // Leaving the box stores what it holds: Esc goes back only that far.
    name->end(false);
    type(QStringLiteral("!"));
    // Enter leaves the box and thereby stores \"ООО Ромашка!\". That becomes the new point of
    // return, so the Esc below removes the question mark and keeps the exclamation mark.
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEbikb")->hasFocus());
    name->setFocus();
    name->end(false);
    type(QStringLiteral("?"));
    press(Qt::Key_Escape);
    QCOMPARE(name->text(), QStringLiteral("ООО Ромашка!"));
    QCOMPARE(list()->asText(u"name_ca"), QStringLiteral("ООО Ромашка!"));

    // The amount box: the typing never reached the field.
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    test::control<ui::DBEdit>(main(), "DBsum")->end(false);
    type(QStringLiteral("5"));
    // The digit is added to the stored 10 and only the box shows 105. Leaving after Esc must store
    // 10, which the check of the field after Enter confirms.
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), QStringLiteral("105"));
    press(Qt::Key_Escape);
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), QStringLiteral("10"));
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->selectedText(), QStringLiteral("10"));
    press(Qt::Key_Return);
    QCOMPARE(list()->asFloat(u"sumd"), 10.0);
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

// Two orders are used so that the boxes can be seen with stored dates and with empty ones in the
// same run.
void TestEntryPage::dateBoxes()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } },
        { { "NDOC", "2" }, { "N_REC", 2.0 }, { "DATE_DOC", QDate(2024, 3, 7) },
            { "DATE_PL", QDate(1999, 12, 31) } } });
    for (ui::DBDateEdit *box : { test::control<ui::DBDateEdit>(main(), "DTPDate_doc"), test::control<ui::DBDateEdit>(main(), "DTPdate_pl") }) {
        QVERIFY(box->calendarPopup());
        QVERIFY(box->calendarWidget());
        QVERIFY(box->displayFormat().contains("yyyy"));
    }
    // The order with dates is shown first. Going back to the one without them then proves that the
    // boxes are really emptied and do not keep the dates of the previous order.
    QVERIFY(list()->gotoKey(u"2"));
    QCOMPARE(test::control<ui::DBDateEdit>(main(), "DTPDate_doc")->text(), QStringLiteral("07.03.2024"));
    QCOMPARE(test::control<ui::DBDateEdit>(main(), "DTPdate_pl")->text(), QStringLiteral("31.12.1999"));

    // Empty dates: the document date shows today, the payment term a blank.
    QVERIFY(list()->gotoKey(u"1"));
    QCOMPARE(test::control<ui::DBDateEdit>(main(), "DTPDate_doc")->date(), QDate::currentDate());
    QVERIFY(test::control<ui::DBDateEdit>(main(), "DTPdate_pl")->text().trimmed().isEmpty());
    // Showing today is display only; the field stays empty until the order is edited.
    QVERIFY(list()->isNull(u"date_doc"));
    // The document gets today's date as soon as it goes into editing.
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    // A key in the number box is enough: the date is filled in when the order goes into editing,
    // not when the date box is visited. The payment term gets no such default.
    type(QStringLiteral("5"));
    QCOMPARE(list()->value(u"date_doc").toDate(), QDate::currentDate());
    QVERIFY(list()->isNull(u"date_pl"));
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    const QList<Doc> stored = test::tableRecords();
    QCOMPARE(stored.at(0)["DATE_DOC"].toDate(), QDate::currentDate());
    QVERIFY(stored.at(0)["DATE_PL"].isNull());
    // Saving the first order leaves the other one's date alone.
    QCOMPARE(stored.at(1)["DATE_DOC"].toDate(), QDate(2024, 3, 7));
}

// Covers the short forms a date can be typed in. A lone day is completed with the current month
// and year, because the order starts without dates; \"17\" becomes the 17th of this month. A
// two-digit year counts in this century: \"26\" gives 2026.
void TestEntryPage::datesCanBeTyped_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    const QDate today = QDate::currentDate();
    const QDate the17th(today.year(), today.month(), 17);
    // The suffix \" clicked\" is part of the data, not only of the row's name: the test cuts it
    // off to get the box's name and reaches the box by mouse instead of by Enter.
    QTest::addRow("DTPDate_doc clicked, day") << "DTPDate_doc clicked" << "17" << the17th;
    QTest::addRow("DTPDate_doc clicked, digits")
        << "DTPDate_doc clicked" << "17122026" << QDate(2026, 12, 17);
    for (const char *box : { "DTPDate_doc", "DTPdate_pl" }) {
        QTest::addRow("%s, day", box) << box << "17" << the17th;
        QTest::addRow("%s, with points", box) << box << "17.12.2026" << QDate(2026, 12, 17);
        QTest::addRow("%s, digits", box) << box << "17122026" << QDate(2026, 12, 17);
        QTest::addRow("%s, one-digit day and month", box) << box << "5.3.2025" << QDate(2025, 3, 5);
        QTest::addRow("%s, two-digit year", box) << box << "17.12.26" << QDate(2026, 12, 17);
        QTest::addRow("%s, two-digit day, one-digit month", box)
            << box << "17.3.2025" << QDate(2025, 3, 17);
    }
}

void TestEntryPage::datesCanBeTyped()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    const bool click = box.endsWith(" clicked");
    box = box.section(u' ', 0, 0);
    auto *edit = main()->findChild<ui::DBDateEdit *>(box);
    QVERIFY(edit);
    // Asked of the box, so the test follows the form's own binding. The dataset takes the name as
    // it is, while the records read back from disk are keyed in capitals, hence the toUpper()
    // below.
    const QString field = edit->dataField();
    // Reached as the clerk reaches it: Enter from the box before it, or a
    // click for the payment term, which starts its own chain.
    if (box == "DTPDate_doc" && !click) {
        test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
        press(Qt::Key_Return);
    } else {
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(8, edit->height() / 2));
    }
    QVERIFY(edit->hasFocus());
    type(typed);
    // Enter both completes the typed text and leaves the box, so the value can be checked only
    // after it.
    press(Qt::Key_Return);
    QVERIFY(!edit->hasFocus());
    QCOMPARE(list()->value(field).toDate(), date);
    // However it was typed, the date is shown in full afterwards: \"5.3.2025\" reads
    // \"05.03.2025\".
    QCOMPARE(edit->text(), date.toString("dd.MM.yyyy"));
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(test::tableRecords().at(0)[field.toUpper()].toDate(), date);
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

// A Qt date edit always holds some date, even where the box shows a blank. The calendar must open
// on the current month and not on whatever date lies behind the blank.
void TestEntryPage::blankPaymentTermOpensTodaysMonth()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    ui::DBDateEdit *box = test::control<ui::DBDateEdit>(main(), "DTPdate_pl");
    QVERIFY(box->text().trimmed().isEmpty());
    // A click on the box's arrow opens the calendar.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    QCalendarWidget *calendar = box->calendarWidget();
    // The popup may take a few turns of the event loop to appear, so its visibility is waited for
    // rather than checked at once.
    QTRY_VERIFY(calendar->isVisible());
    QCOMPARE(calendar->yearShown(), QDate::currentDate().year());
    QCOMPARE(calendar->monthShown(), QDate::currentDate().month());
    // Opening it chose nothing: the term stays blank until a day is picked.
    QVERIFY(list()->isNull(u"date_pl"));
    QTest::keyClick(calendar, Qt::Key_Escape);
    QVERIFY(box->text().trimmed().isEmpty());
    QVERIFY(list()->isNull(u"date_pl"));
}

void TestEntryPage::tabWalksEveryBox_data()
{
    QTest::addColumn<bool>("empty");
    QTest::newRow("an order") << false;
    QTest::newRow("an empty table") << true;
}

// Follows Tab from the number box until it comes back to a widget already visited or reaches the
// grid, then checks that the named boxes were met on the way. The order is not checked here.
void TestEntryPage::tabWalksEveryBox()
{
    QFETCH(bool, empty);
    startProgram(empty ? QList<Doc>() : QList<Doc> { { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    // From the number box around the form; the grid below it keeps Tab for
    // its cells, as grids do.
    QStringList walked;
    QList<QWidget *> focused;
    // The bound only keeps the walk finite should the focus go on to ever new widgets.
    for (int i = 0; i < 40; ++i) {
        QWidget *f = QApplication::focusWidget();
        QVERIFY(f);
        // Has to come before the test for visited widgets below: a Tab that does not move would
        // count there as a finished round and hide the cause.
        if (!focused.isEmpty() && focused.last() == f)
            QFAIL(qPrintable("Tab is stuck after " + walked.join(' ')));
        if (focused.contains(f) || f == test::control<ui::DBGrid>(main(), "DBGList2"))
            break;
        focused << f;
        // The focus may sit on a box's inner line edit.
        QWidget *w = f;
        // Climbs to the nearest named parent, so a date box or spin box is recorded under its own
        // name and not under that of its unnamed inner editor.
        while (w && w->objectName().isEmpty())
            w = w->parentWidget();
        walked << (w ? w->objectName() : QString());
        press(Qt::Key_Tab);
    }
    for (const char *name : { "DBndoc", "DBsum", "DTPDate_doc", "DBEbikA", "DBEname_ba", "DBEksA",
             "DBElsa", "DBEInna", "DBEname_ca", "DBEbikb", "DBEname_bb", "DBEksb", "DBElsb",
             "DBEinnb", "DBEname_cb", "DBEnazn1", "DTPdate_pl", "DBEoch", "DBEvop", "DBCbox",
             "DBSEnds", "Bnds", "BSaveDb", "BCancel" })
        QVERIFY2(walked.contains(QString::fromLatin1(name)), qPrintable(walked.join(' ')));
    // Walking writes nothing.
    QVERIFY(!list()->hasPendingChanges());
    // In an empty table, going through the boxes must not create an order.
    QCOMPARE(list()->rowCount(), empty ? 0 : 1);
}

// The limits of the rate come from the field, not from the spin box, which would otherwise
// silently clamp what is typed.
void TestEntryPage::vatRateHasNoBounds()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "NDS", 20.0 } } });
    QCOMPARE(test::control<ui::DBSpinEdit>(main(), "DBSEnds")->value(), 20);
    QCOMPARE(test::control<ui::DBSpinEdit>(main(), "DBSEnds")->maximum(), INT_MAX);
    QVERIFY(test::control<ui::DBSpinEdit>(main(), "DBSEnds")->minimum() <= -100000);
    test::control<ui::DBSpinEdit>(main(), "DBSEnds")->setFocus();
    test::control<ui::DBSpinEdit>(main(), "DBSEnds")->selectAll();
    // The field is six characters wide with two decimals, so \"-99.00\" just fits, and so does
    // \"999.00\" below.
    type(QStringLiteral("-99"));
    QCOMPARE(list()->asInteger(u"nds"), -99);
    test::control<ui::DBSpinEdit>(main(), "DBSEnds")->selectAll();
    type(QStringLiteral("999"));
    QCOMPARE(list()->asInteger(u"nds"), 999);
    QVERIFY(m_run->dialogs().errors().isEmpty());
    // The box has no bound, the field has: a rate it cannot hold is refused
    // with the engine's error and the field keeps the last one it took.
    type(QStringLiteral("9"));
    // One more 9 makes 9999, whose \"9999.00\" takes seven characters. The refusal comes at that
    // key, once, and names the field.
    QCOMPARE(m_run->dialogs().errors().size(), 1);
    QVERIFY2(m_run->dialogs().errors().at(0).contains("nds", Qt::CaseInsensitive),
        qPrintable(m_run->dialogs().errors().at(0)));
    QCOMPARE(list()->asInteger(u"nds"), 999);
}

// A document table from elsewhere, written by python-dbf, whose NDS is text:
// "18,5" is no whole number. Refreshing the rate box must not throw out of
// the middle of a command (that ended the program); the box shows no value
// and the clerk is told once.
void TestEntryPage::vatRateThatIsNoNumberNeverEndsTheProgram()
{
    // Builds the field list in the syntax of python-dbf from the program's own layout, such as
    // \"NAME C(20); NAME N(6,2)\", so the table differs from a regular one in the type of NDS
    // alone. Types other than C and N get no width.
    QString layout;
    for (const dbf::FieldSpec &f : store::documentFields()) {
        const bool vat = f.name.compare(QStringLiteral("NDS"), Qt::CaseInsensitive) == 0;
        const char type = vat ? 'C' : f.type;
        layout += (layout.isEmpty() ? QString() : QStringLiteral("; ")) + f.name + u' '
            + QLatin1Char(type);
        if (type == 'C')
            layout += QStringLiteral("(%1)").arg(vat ? 6 : f.width);
        else if (type == 'N')
            layout += QStringLiteral("(%1,%2)").arg(f.width).arg(f.decimals);
    }
    const QString path = m_run->folder().filePath(QStringLiteral("dbf/ZRN.DBF"));
    // The regular table has to go first, so that the program later opens the one written by the
    // script.
    QVERIFY(QFile::remove(path));
    const test::Run made = test::python(R"(
import sys, dbf
t = dbf.Table(sys.argv[1], sys.argv[2], codepage='cp1251', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append({'ndoc': '7', 'n_rec': 1, 'sumd': 118.5, 'nds': '18,5', 'och': '3'})
t.close()
)",
        { path, layout });
    QVERIFY2(made.exitCode == 0, made.err.constData());

    // Started directly, not through startProgram(), which would first write its own documents over
    // the table just made.
    QVERIFY(m_run->startAndShow());
    QCOMPARE(list()->rowCount(), 1);
    QCOMPARE(test::control<ui::DBSpinEdit>(main(), "DBSEnds")->text().trimmed(), QString());
    // The commands from here on refresh the rate box again and again, each time meeting the
    // unreadable value. They have to run to their end: rows get added and the sort caption
    // changes.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton); // New
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton); // Copy
    const QString before = main()->SortCaption;
    QTabBar *tabs = test::control<QTabWidget>(main(), "PCplList")->tabBar();
    // Clicks the middle of the list page's tab; the index is looked up from the page widget, so
    // the order of the pages does not matter.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
        tabs->tabRect(test::control<QTabWidget>(main(), "PCplList")->indexOf(test::control<QWidget>(main(), "TSHlist"))).center());
    QVERIFY(test::control<ui::DBGrid>(main(), "DBGList1")->isVisible());
    QHeaderView *header = test::control<ui::DBGrid>(main(), "DBGList1")->horizontalHeader();
    // A click on the middle of the second column's header sorts by that column. The changed
    // caption below proves that the command got through.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
    QVERIFY(main()->SortCaption != before);
    // Lets messages that were queued rather than shown at once reach the dialogs before they are
    // counted.
    QCoreApplication::processEvents();
    const QStringList errors = m_run->dialogs().errors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).contains(QStringLiteral("18,5")), qPrintable(errors.at(0)));
    // At least the added row must be there besides the original one, which shows that the commands
    // were not broken off.
    QVERIFY(list()->rowCount() >= 2);
}

// The payment type is an editable list, so its value can come from the keyboard or from a choice,
// and both must reach the field without waiting for the box to be left.
void TestEntryPage::paymentTypeIsWrittenAtEveryChange()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    ui::DBComboBox *box = test::control<ui::DBComboBox>(main(), "DBCbox");
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QStringLiteral("Почтой"));
    QCOMPARE(box->itemText(1), QStringLiteral("Электронно"));
    QCOMPARE(box->itemText(2), QStringLiteral("Телеграфом"));

    box->setFocus();
    // Every value VPLAT takes on the way.
    QStringList written = { list()->asText(u"vplat") };
    // Records each new value as the dataset reports it, skipping reports that leave VPLAT as it
    // was. A passing value between two keys would show up here even if it were gone by the time
    // the key returns.
    connect(list(), &dataset::DataSet::rowChanged, this, [&] {
        const QString now = list()->asText(u"vplat");
        if (written.last() != now)
            written << now;
    });
    QStringList typedSoFar;
    const QString letters = QStringLiteral("Почт");
    for (const QChar c : letters) {
        type(QString(c));
        typedSoFar << list()->asText(u"vplat");
    }
    QCOMPARE(typedSoFar, QStringList({ "П", "По", "Поч", "Почт" }));
    // Exactly one value per key. Inline completion, which could turn \"П\" into \"Почтой\", must
    // not slip its guess into the field.
    QCOMPARE(written, QStringList { "" } + typedSoFar);

    // The field holds 20 characters.
    box->lineEdit()->selectAll();
    type(QStringLiteral("Доставка курьером до двери"));
    // \"Доставка курьером до\" is exactly 20 characters, so the rest of the typed text is dropped.
    QCOMPARE(list()->asText(u"vplat"), QStringLiteral("Доставка курьером до"));

    // A choice from the list is written too.
    box->setCurrentIndex(2);
    QCOMPARE(list()->asText(u"vplat"), QStringLiteral("Телеграфом"));
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(test::tableRecords().at(0)["VPLAT"].toString(), QStringLiteral("Телеграфом"));
}

// The amount contains the tax, so the clause gives amount * rate / (100 + rate): 1000 at 20 is
// 20000 / 120 = 166,67. The rows cover rounding, the cases that yield no clause, errors, the
// replacing of an earlier clause and the 250-character limit.
void TestEntryPage::vatClause_data()
{
    QTest::addColumn<QVariant>("amount");
    QTest::addColumn<QVariant>("rate");
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("tooLong");
    const QString p = QStringLiteral("Оплата по счёту 5");
    const QString vat = QStringLiteral("\nв том числе НДС ");
    auto row = [&](const char *name, QVariant amount, QVariant rate, const QString &clause,
                   const QString &error = QString(), const QString &purpose = QString()) {
        // A null purpose means the default text; a row that wants a truly empty one passes an
        // empty string that is not null.
        const QString given = purpose.isNull() ? p : purpose;
        // An empty clause means that the purpose is expected back unchanged, which serves both the
        // rows without tax and the rows that end in an error.
        QTest::newRow(name) << amount << rate << given
                            << (clause.isEmpty() ? given : given + vat + clause) << error << false;
    };
    row("1000 at 20", 1000.0, 20.0, "166,67");
    row("1200 at 20", 1200.0, 20.0, "200,00");
    // 59.99 * 20 / 120 is 9.9983. The kopecks round to 100, which has to become one more ruble and
    // not \"9,100\".
    row("59.99 at 20, kopecks carried", 59.99, 20.0, "10,00");
    row("below half a kopeck", 0.02, 20.0, "0,00");
    // The tax is five kopecks, which must be padded to two digits: \"0,05\", not \"0,5\".
    row("kopecks below ten", 0.3, 20.0, "0,05");
    // A half in the rate goes to the even neighbour: 20.5 is taken as 20 and 21.5, in the next
    // row, as 22. Here 1200 * 20 / 120 is 200,00; an unrounded rate would give 204,15.
    row("rate 20.5 rounds to 20", 1200.0, 20.5, "200,00");
    // 1220 * 22 / 122 is exactly 220, so any other rounding of the rate shows up in the result.
    row("rate 21.5 rounds to 22", 1220.0, 21.5, "220,00");
    row("negative amount", -1000.0, 20.0, "-166,67");
    row("empty purpose", 1000.0, 20.0, "166,67", QString(), QStringLiteral(""));
    // The purpose just holds its field's 250 characters with the clause.
    row("fills the field", 1000.0, 20.0, "166,67", QString(), QString(227, u'ж'));
    // Without a rate or an amount there is nothing to state: the purpose stays as it is and no
    // error is shown.
    row("rate 0", 1000.0, 0.0, "");
    row("no rate", 1000.0, QVariant(), "");
    row("amount 0", 0.0, 20.0, "");
    row("no amount", QVariant(), 18.0, "");
    // The standard layout's NDS (N 6,2) cannot hold -100; a wider one can.
    row("rate -100", 1000.0, -100.0, "", "Floating point division by zero");
    // At -100 the divisor 100 + rate is zero. The error is expected even though the amount is
    // zero, so an empty amount does not cut the calculation short.
    row("rate -100, amount 0", 0.0, -100.0, "", "Floating point division by zero");
    // The tax would be 5000000000 rubles, more than 32 bits can hold, and must end in an error and
    // not in a wrapped number.
    row("rubles beyond 32 bits", 30000000000.0, 20.0, "", "Range check error");

    // A clause that ends the purpose is replaced, not followed by a second.
    QTest::newRow("replaces the last clause")
        << QVariant(1000.0) << QVariant(20.0) << p + vat + "200,00" << p + vat + "166,67"
        << QString() << false;
    QTest::newRow("replaces a negative clause")
        << QVariant(1200.0) << QVariant(20.0) << p + vat + "-1,05" << p + vat + "200,00"
        << QString() << false;
    // Only a clause at the very end counts as the one to replace. Here more text follows it, so it
    // belongs to the purpose and the new clause is added after that text.
    QTest::newRow("a clause inside the purpose stays")
        << QVariant(1000.0) << QVariant(20.0) << p + vat + "200,00\nдоговор 7"
        << p + vat + "200,00\nдоговор 7" + vat + "166,67" << QString() << false;
    // The opening words alone do not make a clause; without an amount after them they are ordinary
    // text and stay.
    QTest::newRow("other text after the opening")
        << QVariant(1000.0) << QVariant(20.0) << p + vat + "не облагается"
        << p + vat + "не облагается" + vat + "166,67" << QString() << false;
    // A clause that would not fit whole is not stored cut: the clerk is told.
    QTest::newRow("too long") << QVariant(1000.0) << QVariant(20.0) << QString(228, u'ж')
                              << QString(228, u'ж') << QString() << true;
    // The length is judged after the old clause is taken away. 226 characters plus the 17 of the
    // opening plus \"16666,67\" make 251, one too many, and the old clause must then survive
    // instead of being lost.
    QTest::newRow("too long after replacing")
        << QVariant(100000.0) << QVariant(20.0) << QString(226, u'ж') + vat + "1,00"
        << QString(226, u'ж') + vat + "1,00" << QString() << true;
}

// Presses the button that inserts the clause and checks the messages, the text, the dataset's
// state, the table on disk and the focus for each row.
void TestEntryPage::vatClause()
{
    QFETCH(QVariant, amount);
    QFETCH(QVariant, rate);
    QFETCH(QString, purpose);
    QFETCH(QString, expected);
    QFETCH(QString, error);
    QFETCH(bool, tooLong);
    Doc doc { { "NDOC", "1" }, { "N_REC", 1.0 }, { "NAZN", purpose } };
    // An invalid value means that the field is left out of the document and so stays empty in the
    // table, which is not the same case as a stored zero.
    if (amount.isValid())
        doc["SUMD"] = amount;
    if (rate.isValid())
        doc["NDS"] = rate;
    // \"-100.00\" needs seven characters, so these rows rebuild the table with an NDS field of
    // eight. This has to happen before startProgram() writes the document into it.
    if (rate.toDouble() <= -100) {
        QList<dbf::FieldSpec> fields = store::documentFields();
        for (dbf::FieldSpec &f : fields) {
            if (f.name == QLatin1String("NDS"))
                f.width = 8;
        }
        QVERIFY(QFile::remove("dbf/ZRN.DBF"));
        dbf::Table::create("dbf/ZRN.DBF", fields);
    }
    startProgram({ doc });
    QCOMPARE(list()->asText(u"nazn"), purpose);

    QTest::mouseClick(test::control<QPushButton>(main(), "Bnds"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().errors(), error.isEmpty() ? QStringList() : QStringList(error));
    QStringList warnings;
    for (const test::ScriptedDialogs::Asked &a : m_run->dialogs().asked) {
        if (a.kind == QLatin1String("message") && a.caption == QStringLiteral("Предупреждение"))
            warnings << a.text;
    }
    QCOMPARE(warnings.size(), tooLong ? 1 : 0);
    if (tooLong)
        QVERIFY2(warnings.at(0).contains("250"), qPrintable(warnings.at(0)));
    // Guards the rows themselves: an expected text longer than the field could never be stored.
    QVERIFY(expected.size() <= 250);
    QCOMPARE(list()->asText(u"nazn"), expected);
    QCOMPARE(test::control<ui::DBMemo>(main(), "DBEnazn1")->toPlainText(), expected);
    // The clause is stored among the pending changes; nothing else is.
    QCOMPARE(list()->state(), dataset::DataSet::State::Browse);
    QCOMPARE(list()->hasPendingChanges(), expected != purpose);
    // Inserting the clause is not saving, so the table still holds the old purpose.
    QCOMPARE(test::tableRecords().at(0)["NAZN"].toString(), purpose);
    // The focus moves on unless the action failed.
    QCOMPARE(test::control<QPushButton>(main(), "BSaveDb")->hasFocus(), error.isEmpty());
}

// Goes the whole way by hand: type the amount and the rate, insert the clause, change the amount,
// insert again, save. The clause must follow the amount and never appear twice.
void TestEntryPage::vatClauseByKeysReplacedThenSaved()
{
    startProgram(
        { { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 0.0 }, { "NAZN", "За товар" } } });
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    type(QStringLiteral("1000"));
    test::control<ui::DBSpinEdit>(main(), "DBSEnds")->setFocus();
    test::control<ui::DBSpinEdit>(main(), "DBSEnds")->selectAll();
    type(QStringLiteral("20"));
    press(Qt::Key_Return);
    QVERIFY(test::control<QPushButton>(main(), "Bnds")->hasFocus());
    // Enter on "Подставить" only moves on; Space presses it.
    press(Qt::Key_Return);
    QVERIFY(test::control<QPushButton>(main(), "BSaveDb")->hasFocus());
    QCOMPARE(list()->asText(u"nazn"), QStringLiteral("За товар"));
    test::control<QPushButton>(main(), "Bnds")->setFocus();
    // Enter on this button has to move on because it is part of the Enter chain, so Space is the
    // key that presses it.
    press(Qt::Key_Space);
    QVERIFY(test::control<QPushButton>(main(), "BSaveDb")->hasFocus());
    QCOMPARE(list()->asText(u"nazn"), QStringLiteral("За товар\nв том числе НДС 166,67"));

    // The amount changes: pressed again, the clause is written anew.
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    type(QStringLiteral("1200"));
    // The amount box still has the focus, and its text reaches the field only when it is left. The
    // click has to store 1200 first; otherwise the clause would be worked out from the old 1000.
    QTest::mouseClick(test::control<QPushButton>(main(), "Bnds"), Qt::LeftButton);
    const QString once = QStringLiteral("За товар\nв том числе НДС 200,00");
    QCOMPARE(list()->asText(u"nazn"), once);
    // Pressing again with nothing changed must give the same text: the last clause is replaced by
    // an equal one.
    QTest::mouseClick(test::control<QPushButton>(main(), "Bnds"), Qt::LeftButton);
    QCOMPARE(list()->asText(u"nazn"), once);
    QVERIFY(m_run->dialogs().asked.isEmpty());
    // Enter on "Сохранить" presses it.
    QVERIFY(test::control<QPushButton>(main(), "BSaveDb")->hasFocus());
    // Unlike the button that inserts the clause, this one is the end of the chain, so Enter
    // presses it.
    press(Qt::Key_Return);
    const Doc stored = test::tableRecords().at(0);
    QCOMPARE(stored["NAZN"].toString(), once);
    QCOMPARE(stored["SUMD"].toDouble(), 1200.0);
    QCOMPARE(stored["NDS"].toDouble(), 20.0);
}

// A multi-line box has no length limit of its own in Qt, so typing and pasting are both tried
// against the limit of 250.
void TestEntryPage::purposeHoldsItsFieldsWidth()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "NAZN", QString(240, u'а') } } });
    ui::DBMemo *box = test::control<ui::DBMemo>(main(), "DBEnazn1");
    QCOMPARE(box->maxLength(), 250);
    box->setFocus();
    box->moveCursor(QTextCursor::End);
    // Typed: what goes beyond the 250 characters does not go in.
    type(QStringLiteral("бвгдежзийклм"));
    // With 240 characters stored there is room for ten of the twelve typed letters.
    QCOMPARE(box->toPlainText(), QString(240, u'а') + QStringLiteral("бвгдежзийк"));
    QCOMPARE(list()->asText(u"nazn"), box->toPlainText());
    // Pasted in the middle: the paste is cut, the text after it stays.
    box->moveCursor(QTextCursor::Start);
    // Deleting three characters leaves 247, so three of the five pasted digits fit. Cutting the
    // end of the whole text instead of the paste would lose the last letters of the purpose.
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Delete);
    QApplication::clipboard()->setText(QStringLiteral("12345"));
    press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), QStringLiteral("123") + QString(237, u'а')
            + QStringLiteral("бвгдежзийк"));
    QCOMPARE(list()->asText(u"nazn"), box->toPlainText());
    // The cursor stands right after the part of the paste that went in, not where the full paste
    // would have ended.
    QCOMPARE(box->textCursor().position(), 3);
    QVERIFY(m_run->dialogs().asked.isEmpty());
}

// The keypad's decimal key sends a point or a comma depending on the keyboard layout, and both
// have to arrive as the separator shown in the box.
void TestEntryPage::amountTakesTheKeypadDecimal_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("keypad point") << int(Qt::Key_Period) << ".";
    QTest::newRow("keypad comma") << int(Qt::Key_Comma) << ",";
}

void TestEntryPage::amountTakesTheKeypadDecimal()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 0.0 } } });
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    type(QStringLiteral("1500"));
    // Sent with its text and the keypad modifier given outright, because a plain key click does
    // not tell this key from the point or comma of the main block.
    QTest::sendKeyEvent(QTest::KeyAction::Click, test::control<ui::DBEdit>(main(), "DBsum"), Qt::Key(key), text,
        Qt::KeypadModifier);
    type(QStringLiteral("75"));
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), QStringLiteral("1500,75"));
    press(Qt::Key_Return);
    QCOMPARE(list()->asFloat(u"sumd"), 1500.75);
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(test::tableRecords().at(0)["SUMD"].toDouble(), 1500.75);
}

void TestEntryPage::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Сохранить") << "BSaveDb";
    QTest::newRow("Отменить") << "BCancel";
    QTest::newRow("БИК") << "SpeedButton1";
    QTest::newRow("Счет №") << "SpeedButton4";
    QTest::newRow("Назначение Платежа") << "SpeedButton6";
    QTest::newRow("Вид оп.") << "SBvop";
}

// Presses each button with both Enter keys and counts the clicks, then looks at what saving or
// cancelling did to the order.
void TestEntryPage::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    auto *b = main()->findChild<QPushButton *>(button);
    QVERIFY(b);
    QVERIFY(b->isEnabled());
    // A book's button opens its window: the clerk closes it again.
    QTimer closer;
    // A modal window can keep the key press from returning until it is closed, so the timer has to
    // be running before the key is sent. It repeats, since the button is pressed twice.
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start();
    QSignalSpy clicked(b, &QPushButton::clicked);
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    // Turns the number into 17, so that saving and cancelling have a change to act on.
    type(QStringLiteral("7"));
    b->setFocus();
    QVERIFY(b->hasFocus());
    press(Qt::Key_Return);
    QCOMPARE(clicked.size(), 1);
    // Back from the book's window, the clerk presses it with the keypad's.
    main()->activateWindow();
    // The closed book window had taken the activation, and a widget in an inactive window does not
    // get the keyboard focus back just by asking for it.
    QVERIFY(QTest::qWaitForWindowActive(main()));
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
    // The second press finds nothing left to save or cancel. It must still count as a click and
    // must not raise an error.
    QCOMPARE(clicked.size(), 2);
    if (button == "BSaveDb")
        QCOMPARE(test::tableRecords().at(0)["NDOC"].toString(), QStringLiteral("17"));
    else if (button == "BCancel")
        QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("1"));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

// Whatever is typed into a date box stays in it: the separators move from
// the day to the month and the year, Enter and Tab leave. The box next in
// the chain must be left as it was.
void TestEntryPage::typedDateStaysInItsBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("reach"); // enter, tab, click, click+ctrl+a, enter+click
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("leave");
    QTest::addColumn<QDate>("date");
    const QDate today = QDate::currentDate();
    const QVariant none;
    const QVariant march(QDate(2024, 3, 7));
    const int enter = Qt::Key_Return;
    const int tab = Qt::Key_Tab;
    struct Pattern
    {
        const char *typed;
        QDate date;
    };
    // Covers all separators, one-digit and two-digit parts, and digits without separators. A lone
    // \"1\" may still become 10 or 12, so the box has to wait for the separator or the next digit.
    const Pattern patterns[] = { { "1.12.2026", QDate(2026, 12, 1) },
        { "3.11.2026", QDate(2026, 11, 3) }, { "17.12.2026", QDate(2026, 12, 17) },
        { "17122026", QDate(2026, 12, 17) }, { "5,3,2025", QDate(2025, 3, 5) },
        { "5/3/2025", QDate(2025, 3, 5) }, { "5-3-2025", QDate(2025, 3, 5) },
        { "01.02.2027", QDate(2027, 2, 1) }, { "1.2.27", QDate(2027, 2, 1) },
        { "31.1.2027", QDate(2027, 1, 31) }, { "9.10.2025", QDate(2025, 10, 9) } };
    const struct
    {
        const char *box, *reach;
    } ways[] = { { "DTPDate_doc", "enter" }, { "DTPDate_doc", "tab" },
        { "DTPDate_doc", "click" }, { "DTPDate_doc", "click+ctrl+a" }, { "DTPdate_pl", "click" },
        { "DTPdate_pl", "tab" }, { "DTPdate_pl", "click+ctrl+a" },
        // Entered by Enter, then clicked while it has the focus.
        { "DTPDate_doc", "enter+click" } };
    // Each pattern twice, on two ways into the boxes, so that every way
    // meets several patterns: blank (the payment term), showing today (the
    // document date) or showing a stored date, left by Enter or by Tab.
    const int wayCount = int(std::size(ways));
    int k = 0;
    for (const Pattern &p : patterns) {
        for (const int shift : { 0, 3 }) {
            // Pairs pattern k with ways k and k + 3. The first pattern, for example, is tried by
            // way 0 and by way 3. Adding or removing a way shifts all later pairings.
            const auto &w = ways[(k + shift) % wayCount];
            // The odd shift makes the two rows of a pattern differ here: one types over a stored
            // date and leaves by Tab, the other starts without one and leaves by Enter.
            const bool over = (k + shift) % 2 == 1;
            QTest::addRow("%s %s%s, %s", w.box, w.reach, over ? " over a date" : "", p.typed)
                << w.box << w.reach << (over ? march : none) << p.typed << (over ? tab : enter)
                << p.date;
        }
        ++k;
    }
    QTest::newRow("a day alone keeps the month shown")
        << "DTPDate_doc" << "click" << march << "17" << enter << QDate(2024, 3, 17);
    QTest::newRow("a day alone in a blank box is this month's")
        << "DTPdate_pl" << "click" << none << "5" << tab
        << QDate(today.year(), today.month(), 5);
    QTest::newRow("day and month keep the year shown")
        << "DTPDate_doc" << "enter" << march << "9.1" << enter << QDate(2024, 1, 9);
    // A day the month shown does not have, a leap day in a year shown that
    // has none: the date typed is what counts, not the one shown meanwhile.
    const QVariant february(QDate(2024, 2, 7));
    // Halfway through, the box holds day 31 with February. Correcting the day at that moment would
    // end in the 29th instead of the typed 31.12.2026.
    QTest::newRow("the 31st over February")
        << "DTPDate_doc" << "click" << february << "31.12.2026" << enter << QDate(2026, 12, 31);
    QTest::newRow("the 31st over February, digits only")
        << "DTPDate_doc" << "click+ctrl+a" << february << "31122026" << enter
        << QDate(2026, 12, 31);
    // The year shown, 2026, has no 29th of February, so the day may be judged only once the typed
    // year is known.
    QTest::newRow("a leap day over another year")
        << "DTPdate_pl" << "tab" << QVariant(QDate(2026, 3, 5)) << "29.2.2028" << tab
        << QDate(2028, 2, 29);
    QTest::newRow("the 30th of April over the 31st")
        << "DTPDate_doc" << "enter" << QVariant(QDate(2026, 1, 31)) << "30.04.2026" << enter
        << QDate(2026, 4, 30);
    QTest::newRow("a separator after the year stays in the box")
        << "DTPDate_doc" << "enter" << march << "2.3.2025." << enter << QDate(2025, 3, 2);
}

void TestEntryPage::typedDateStaysInItsBox()
{
    QFETCH(QString, box);
    QFETCH(QString, reach);
    QFETCH(QVariant, stored);
    QFETCH(QString, typed);
    QFETCH(int, leave);
    QFETCH(QDate, date);
    Doc doc { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 10.0 } };
    if (stored.isValid())
        doc[box == "DTPDate_doc" ? "DATE_DOC" : "DATE_PL"] = stored;
    startProgram({ doc });
    auto *edit = main()->findChild<ui::DBDateEdit *>(box);
    QVERIFY(edit);
    const bool documentDate = box == "DTPDate_doc";
    // The box before in the chain. For the payment term it is the purpose, from which only Tab
    // leads on, so its rows never use Enter to get in.
    QWidget *before = documentDate ? static_cast<QWidget *>(test::control<ui::DBEdit>(main(), "DBsum")) : test::control<ui::DBMemo>(main(), "DBEnazn1");
    // Enter has a fixed next box for each date. For Tab the pointer stays null, and only leaving
    // the date box is checked.
    QWidget *after = leave == Qt::Key_Return
        ? (documentDate ? static_cast<QWidget *>(test::control<ui::DBEdit>(main(), "DBEbikA")) : test::control<ui::DBEdit>(main(), "DBEoch"))
        : nullptr;
    if (reach.startsWith("enter") || reach == "tab") {
        before->setFocus();
        press(reach == "tab" ? Qt::Key_Tab : Qt::Key_Return);
        if (reach.endsWith("+click"))
            clickInto(edit);
    } else {
        clickInto(edit);
        if (reach.endsWith("ctrl+a"))
            press(Qt::Key_A, Qt::ControlModifier);
    }
    QVERIFY2(edit->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
    // Uses keys() on purpose: if a separator moved the focus, the remaining digits would land in
    // the next box, as they would for the clerk, and the checks below would find them there.
    keys(typed);
    QVERIFY2(edit->hasFocus(), qPrintable("left for " + QApplication::focusWidget()->objectName()));
    press(leave);
    QVERIFY(!edit->hasFocus());
    if (after)
        QVERIFY2(after->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
    const QString field = edit->dataField();
    QCOMPARE(list()->value(field).toDate(), date);
    QCOMPARE(edit->text(), date.toString("dd.MM.yyyy"));
    // Nothing of it went on into the next boxes.
    for (const char *next : { "bica", "name_ba", "och", "vop" })
        QVERIFY2(list()->asText(QString::fromLatin1(next)).isEmpty(), next);
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    const Doc written = test::tableRecords().at(0);
    QCOMPARE(written[field.toUpper()].toDate(), date);
    QVERIFY(written["BICA"].toString().isEmpty());
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

// A date no calendar has is refused whole: the clerk is told what was
// typed, in which box, and the order keeps its date.
void TestEntryPage::impossibleDateIsRefusedWhole_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::newRow("31st of February") << "DTPDate_doc" << "31.02.2026"
                                      << "Дата документа: «31.02.2026» не является датой";
    QTest::newRow("month 13") << "DTPdate_pl" << "1.13.2026"
                              << "Срок.пл: «1.13.2026» не является датой";
    QTest::newRow("nine digits") << "DTPDate_doc" << "171220261"
                                 << "Дата документа: «171220261» не является датой";
}

// The refusal is checked in all places that could keep a wrong date: the field, the box and, after
// saving, the table.
void TestEntryPage::impossibleDateIsRefusedWhole()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "DATE_DOC", QDate(2024, 3, 7) },
        { "DATE_PL", QDate(2024, 3, 9) } } });
    auto *edit = main()->findChild<ui::DBDateEdit *>(box);
    const QString field = edit->dataField();
    const QDate before = list()->value(field).toDate();
    clickInto(edit);
    keys(typed);
    press(Qt::Key_Tab);
    QVERIFY(!edit->hasFocus());
    // The message may come after the focus has already moved, so it is waited for. The list must
    // hold this one text and nothing else.
    QTRY_COMPARE(m_run->dialogs().errors(), QStringList(error));
    QCOMPARE(list()->value(field).toDate(), before);
    QCOMPARE(edit->date(), before);
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(test::tableRecords().at(0)[field.toUpper()].toDate(), before);
}

// Both the point and the comma are the decimal separator, whatever the
// locale writes; the amount is never stored as another number.
void TestEntryPage::amountTakesBothSeparators_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("amount");
    for (const char *separator : { ",", "." }) {
        QTest::addRow("'%s' locale, comma", separator) << separator << "1500,75" << 1500.75;
        QTest::addRow("'%s' locale, point", separator) << separator << "1500.75" << 1500.75;
        QTest::addRow("'%s' locale, kopecks", separator) << separator << "0,05" << 0.05;
        QTest::addRow("'%s' locale, whole", separator) << separator << "1500" << 1500.0;
    }
}

// Runs the same typing under either separator. What the box shows follows the locale, while the
// stored amount must not.
void TestEntryPage::amountTakesBothSeparators()
{
    QFETCH(QString, separator);
    QFETCH(QString, typed);
    QFETCH(double, amount);
    text::Formats formats = text::russianFormats();
    formats.decimalSeparator = separator.at(0);
    text::setFormats(formats);
    // A failed check returns from the test at once; the guard restores the formats then too, so
    // the tests that follow still see the Russian ones.
    auto back = qScopeGuard([] { text::setFormats(text::russianFormats()); });
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 10.0 } } });
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBsum")->hasFocus());
    press(Qt::Key_A, Qt::ControlModifier);
    keys(typed);
    // Whichever separator was typed, the box shows that of the locale: \"1500,75\" reads
    // \"1500.75\" where the point is in use.
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), QString(typed).replace(QRegularExpression("[.,]"), separator));
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBDateEdit>(main(), "DTPDate_doc")->hasFocus());
    QCOMPARE(list()->asFloat(u"sumd"), amount);
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(test::tableRecords().at(0)["SUMD"].toDouble(), amount);
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

// A pasted amount goes in whole, with either separator, or not at all: no
// character of it is dropped to leave another number.
void TestEntryPage::amountPasteIsTakenOrRefusedWhole_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("amount");
    QTest::newRow("comma") << "1500,75" << "1500,75" << 1500.75;
    QTest::newRow("point") << "1500.75" << "1500,75" << 1500.75;
    // Dropping the blank would even give the right number here, but the rule is the same for every
    // foreign character. In \"15OO\", where the last two are letters, dropping them would leave
    // 15.
    QTest::newRow("grouped") << "1 500,75" << "10" << 10.0;
    QTest::newRow("with currency") << "1500,75 руб." << "10" << 10.0;
    QTest::newRow("letters") << "15OO" << "10" << 10.0;
}

void TestEntryPage::amountPasteIsTakenOrRefusedWhole()
{
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    QFETCH(double, amount);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 10.0 } } });
    QApplication::clipboard()->setText(pasted);
    QTest::mouseClick(test::control<ui::DBEdit>(main(), "DBsum"), Qt::LeftButton);
    // The whole amount is selected when the paste comes. A refused paste must also leave that
    // selection's text in place, so the box still shows 10 and not nothing.
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), shown);
    press(Qt::Key_Return);
    QCOMPARE(list()->asFloat(u"sumd"), amount);
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

void TestEntryPage::tabReachesEachKppAfterItsInn()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    // Each step starts with its own click, so one wrong Tab does not spoil the steps after it.
    const struct
    {
        QWidget *from, *to;
    } steps[] = { { test::control<ui::DBEdit>(main(), "DBEInna"), test::control<ui::DBEdit>(main(), "DBEkppa") }, { test::control<ui::DBEdit>(main(), "DBEkppa"), test::control<ui::DBEdit>(main(), "DBEname_ca") },
        { test::control<ui::DBEdit>(main(), "DBEinnb"), test::control<ui::DBEdit>(main(), "DBEkppb") }, { test::control<ui::DBEdit>(main(), "DBEkppb"), test::control<ui::DBEdit>(main(), "DBEname_cb") } };
    for (const auto &s : steps) {
        QTest::mouseClick(s.from, Qt::LeftButton);
        QVERIFY(s.from->hasFocus());
        press(Qt::Key_Tab);
        QVERIFY2(s.to->hasFocus(),
            qPrintable(s.from->objectName() + " -> " + QApplication::focusWidget()->objectName()));
    }
    // And back with Shift+Tab.
    QTest::mouseClick(test::control<ui::DBEdit>(main(), "DBEkppa"), Qt::LeftButton);
    // Qt delivers Shift+Tab as the separate key Backtab with the Shift modifier, so plain Tab with
    // Shift would not be the same event.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEInna")->hasFocus());
}

// Follows the clerk from one order to the next: save with the keyboard, press New, and type the
// number without clicking into its box.
void TestEntryPage::newOrderPutsTheFocusOnItsNumber()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    // The last order saved: the focus sits on "Сохранить".
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    press(Qt::Key_End);
    keys("5");
    test::control<QPushButton>(main(), "BSaveDb")->setFocus();
    press(Qt::Key_Space);
    // Saving leaves the focus where it was, which makes the move to the number box below the work
    // of the New command.
    QVERIFY(test::control<QPushButton>(main(), "BSaveDb")->hasFocus());
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    QCOMPARE(list()->rowCount(), 2);
    QVERIFY2(test::control<ui::DBEdit>(main(), "DBndoc")->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
    keys("77");
    // Only the typed digits are in the field, so nothing that the new order started with is left
    // in front of or behind them.
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("77"));
    QCOMPARE(list()->asInteger(u"n_rec"), 2);
}

// The formats the program takes from the system it runs on (the suite runs
// under C.UTF-8, where no locale is chosen): dates numeric and typeable, the
// amount's comma and point both taken.
void TestEntryPage::entryPageUnderTheSystemLocale()
{
    // Windows has no "no locale": its regional settings always name a
    // country. Wine takes them from the Unix locale its program starts
    // under (en-US for C.UTF-8), once for the process and every child.
    if (test::underWine() && QLocale::system().language() != QLocale::Russian)
        QSKIP("Wine's regional settings here are not Russian; "
              "LC_ALL=ru_RU.UTF-8 before wine checks a clerk's Windows");
    // Replaces the Russian formats set for the suite and has to come before the program starts, so
    // that the boxes are built with the system's formats.
    text::setFormats(text::systemFormats());
    auto back = qScopeGuard([] { text::setFormats(text::russianFormats()); });
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 10.0 },
        { "DATE_DOC", QDate(2024, 3, 7) } } });
    QCOMPARE(test::control<ui::DBDateEdit>(main(), "DTPDate_doc")->text(), QStringLiteral("07.03.2024"));
    // The focus is on the document number after startProgram(), so this Enter leads to the amount
    // and the following ones to the date and on to the next box.
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBsum")->hasFocus());
    press(Qt::Key_A, Qt::ControlModifier);
    keys("1500,75");
    press(Qt::Key_Return);
    keys("1.12.2026");
    press(Qt::Key_Return);
    QCOMPARE(list()->asFloat(u"sumd"), 1500.75);
    QCOMPARE(list()->value(u"date_doc").toDate(), QDate(2026, 12, 1));
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEbikA")->hasFocus());
    QVERIFY(list()->asText(u"bica").isEmpty());
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    const Doc written = test::tableRecords().at(0);
    QCOMPARE(written["SUMD"].toDouble(), 1500.75);
    QCOMPARE(written["DATE_DOC"].toDate(), QDate(2026, 12, 1));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

// The same, the program started under the locales clerks' systems have.
void TestEntryPage::entryPageUnderOtherLocales_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("ru_RU") << "ru_RU.UTF-8";
    // POSIX is C; the formats' own test reads both.
    QTest::newRow("C") << "C";
}

// The locale of a process is settled when it starts, so the test runs its own executable again as
// a child with another environment, asking for entryPageUnderTheSystemLocale() alone.
void TestEntryPage::entryPageUnderOtherLocales()
{
    QFETCH(QString, locale);
    if (test::underWine())
        QSKIP("a program started by another under Wine keeps its parent's regional settings, "
              "whatever LC_ALL it is given");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables; LANG is set as well, so that the child's
    // environment does not contradict itself.
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("entryPageUnderTheSystemLocale") });
    QVERIFY(child.waitForFinished(60000));
    // A Qt Test program returns the number of failed tests, so zero means success. On a failure
    // the child's own report becomes the message, as its checks are not visible here otherwise.
    QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
}

// Supplies the main() that creates the QApplication and accepts names of test functions as
// arguments, which the child process above depends on.
QTEST_MAIN(TestEntryPage)
#include "tst_entrypage.moc"
