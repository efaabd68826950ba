// The bank from its BIC on the entry page: a BIC typed into a side's BIC
// box and left fills that side's bank from a real bank.dbf, driven key by
// key on the real main window (offscreen).

#include "documents.h"
#include "controls.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

const QString BankFile = QStringLiteral("bank/bank.dbf");

// Two rows, the second dated 400 days before the first, so `changed` is the newest DT_IZM: with
// today minus 40 passed in, the other row holds today minus 440.
QList<Doc> banks(const QDate &changed)
{
    return {
        { { "NEWNUM", "044525225" }, { "NAMEP", "СБЕРБАНК РОССИИ" },
            { "KSNP", "30101810400000000225" }, { "NNP", "МОСКВА" }, { "N_REC", 1.0 },
            { "DT_IZM", changed } },
        { { "NEWNUM", "044030653" }, { "NAMEP", "СЕВЕРО-ЗАПАДНЫЙ БАНК" },
            { "KSNP", "30101810500000000653" }, { "NNP", "САНКТ-ПЕТЕРБУРГ" }, { "N_REC", 2.0 },
            { "DT_IZM", changed.addDays(-400) } },
    };
}

// An account whose key matches 044525225 and not 044030653.
const QString SberAccount = QStringLiteral("40602810700000000025");

// Neither BIC is in banks(), and the two sides differ in each field, so a fill that misses or
// lands on the wrong side shows.
const Doc Order = { { "NDOC", "5" }, { "N_REC", 1.0 }, { "BICA", "111111111" },
    { "NAME_BA", "Банк А" }, { "KSA", "1111" }, { "CITYA", "Город А" }, { "BICB", "222222222" },
    { "NAME_BB", "Банк Б" }, { "KSB", "2222" }, { "CITYB", "Город Б" } };

// The order bic, name, correspondent account, town is shared with PayeeFields, Untouched and the
// `filled` column: the test matches them by index.
const QStringList PayerFields = { "bica", "name_ba", "ksa", "citya" };
const QStringList PayeeFields = { "bicb", "name_bb", "ksb", "cityb" };
const QStringList Untouched[2] = { { "111111111", "Банк А", "1111", "Город А" },
    { "222222222", "Банк Б", "2222", "Город Б" } };

const QColor ProblemColour(255, 200, 200);

} // namespace

// Each data row runs a program of its own: init() creates it, start() writes the tables and only
// then shows the window, typeBic() works the box, and the test compares the record, the boxes or
// the status bar. cleanup() destroys the program even after a failed check, so the next row starts
// with a new one.
class TestBankFromBic : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the data functions, which matters because
    // oldDirectoryIsNamedOnceARun_data() already formats dates.
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup() { m_run.reset(); }

    void typedBicFillsTheSide_data();
    void typedBicFillsTheSide();
    void typedAccountIsCheckedAgainstTheNewBic_data();
    void typedAccountIsCheckedAgainstTheNewBic();
    void oldDirectoryIsNamedOnceARun_data();
    void oldDirectoryIsNamedOnceARun();
    void missingDirectoryIsSaidInTheStatusBar_data();
    void missingDirectoryIsSaidInTheStatusBar();

private:
    void start(const QList<Doc> &bankRows, const Doc &order = Order);
    editing::TMainForm *main() const { return m_run->main(); }
    // Reads the record in the list, not the box, so a text shown but not written to the record is
    // caught.
    QString doc(const QString &field) const { return m_run->list()->asText(field); }
    QString statusText() const { return main()->findChild<QLabel *>("SB1ListPanel4")->text(); }
    // The two control names differ in the case of the last letter, so they are spelled out rather
    // than built from the side.
    ui::DBEdit *bicBox(bool payer) const { return payer ? test::control<ui::DBEdit>(main(), "DBEbikA") : test::control<ui::DBEdit>(main(), "DBEbikb"); }
    // Clicked, selected all, typed over, then left as `leave` says.
    void typeBic(bool payer, const QString &bic, const QString &leave);

    std::unique_ptr<test::RunningProgram> m_run;
};

void TestBankFromBic::init()
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
}

void TestBankFromBic::start(const QList<Doc> &bankRows, const Doc &order)
{
    // An empty list leaves the file as it is, with its modification time;
    // oldDirectoryIsNamedOnceARun() depends on that.
    if (!bankRows.isEmpty())
        test::writeDocuments(bankRows, BankFile);
    test::writeDocuments({ order });
    QVERIFY(m_run->startAndShow());
}

void TestBankFromBic::typeBic(bool payer, const QString &bic, const QString &leave)
{
    ui::DBEdit *box = bicBox(payer);
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, bic);
    // A value other than "Tab" and "Enter" means a click; it goes to the memo's viewport, which is
    // the widget that receives mouse events in a scroll area.
    if (leave == "Tab")
        QTest::keyClick(box, Qt::Key_Tab);
    else if (leave == "Enter")
        QTest::keyClick(box, Qt::Key_Return);
    else
        QTest::mouseClick(test::control<ui::DBMemo>(main(), "DBEnazn1")->viewport(), Qt::LeftButton);
    // Leaving the box is what starts the lookup, so a box that kept the focus would make the later
    // checks meaningless.
    QVERIFY(!box->hasFocus());
}

void TestBankFromBic::typedBicFillsTheSide_data()
{
    QTest::addColumn<bool>("payer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("leave");
    QTest::addColumn<QStringList>("filled"); // bic, name, corr. account, town; empty: untouched
    QTest::addColumn<QString>("said"); // part of the status bar's text, empty for none
    const QStringList sber = { "044525225", "СБЕРБАНК РОССИИ", "30101810400000000225", "МОСКВА" };
    const QStringList szb
        = { "044030653", "СЕВЕРО-ЗАПАДНЫЙ БАНК", "30101810500000000653", "САНКТ-ПЕТЕРБУРГ" };
    QTest::newRow("payer, Tab") << true << "044525225" << "Tab" << sber << "";
    QTest::newRow("payer, Enter") << true << "044030653" << "Enter" << szb << "";
    QTest::newRow("payer, a click elsewhere") << true << "044525225" << "click" << sber << "";
    QTest::newRow("payee, Tab") << false << "044030653" << "Tab" << szb << "";
    QTest::newRow("payee, Enter") << false << "044525225" << "Enter" << sber << "";
    QTest::newRow("payer, not in the directory")
        << true << "044525999" << "Tab" << QStringList()
        << "БИК 044525999 нет в справочнике банков";
    QTest::newRow("payee, not in the directory, Enter")
        << false << "044525999" << "Enter" << QStringList()
        << "БИК 044525999 нет в справочнике банков";
    QTest::newRow("eight digits: no lookup") << true << "04452522" << "Tab" << QStringList()
                                             << "нужно 9 цифр";
}

void TestBankFromBic::typedBicFillsTheSide()
{
    QFETCH(bool, payer);
    QFETCH(QString, typed);
    QFETCH(QString, leave);
    QFETCH(QStringList, filled);
    QFETCH(QString, said);
    start(banks(QDate::currentDate()));
    // The flag must start false, or the comparison with `filled` below would not show what the
    // lookup did.
    QVERIFY(!main()->DocModified);
    typeBic(payer, typed, leave);

    const QStringList &mine = payer ? PayerFields : PayeeFields;
    const QStringList &other = payer ? PayeeFields : PayerFields;
    // Three boxes for four fields: the town is checked in the record only, which is why the loop
    // below tests i against boxes.size().
    const QList<ui::DBEdit *> boxes = payer
        ? QList<ui::DBEdit *> { test::control<ui::DBEdit>(main(), "DBEbikA"), test::control<ui::DBEdit>(main(), "DBEname_ba"), test::control<ui::DBEdit>(main(), "DBEksA") }
        : QList<ui::DBEdit *> { test::control<ui::DBEdit>(main(), "DBEbikb"), test::control<ui::DBEdit>(main(), "DBEname_bb"), test::control<ui::DBEdit>(main(), "DBEksb") };
    for (int i = 0; i < 4; ++i) {
        // Without a fill the BIC stays as typed and the rest keeps its old values: "04452522" on
        // the payer's side leaves "04452522", "Банк А", "1111", "Город А".
        const QString expected
            = filled.isEmpty() ? (i == 0 ? typed : Untouched[payer ? 0 : 1][i]) : filled[i];
        QCOMPARE(doc(mine[i]), expected);
        if (i < boxes.size())
            QCOMPARE(boxes[i]->text(), expected);
        QCOMPARE(doc(other[i]), Untouched[payer ? 1 : 0][i]);
    }
    // A choice is a change: closing would ask.
    QCOMPARE(main()->DocModified, !filled.isEmpty());
    // An empty `said` rules out only remarks about the directory; others may stand in the bar.
    if (said.isEmpty())
        QVERIFY2(!statusText().contains("справочник"), qPrintable(statusText()));
    else
        QVERIFY2(statusText().contains(said), qPrintable(statusText()));
    QVERIFY(m_run->dialogs().errors().isEmpty());

    // Saved with the order.
    if (!filled.isEmpty()) {
        m_run->dialogs().answers << ui::Dialogs::Answer::Yes; // the check's question, if any
        QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
        const Doc stored = test::tableRecords().at(0);
        // The stored record is keyed by upper-case names, so "name_ba" is looked up as "NAME_BA".
        for (int i = 0; i < 4; ++i)
            QCOMPARE(stored.value(mine[i].toUpper()).toString(), filled[i]);
    }
}

void TestBankFromBic::typedAccountIsCheckedAgainstTheNewBic_data()
{
    QTest::addColumn<QString>("before"); // the payer's BIC of the order
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accountBad");
    // In both rows the old BIC gives the opposite verdict to the new one, so a check made against
    // the BIC before the change would fail the test.
    QTest::newRow("the account matches the new bank") << "044030653" << "044525225" << false;
    QTest::newRow("the account no longer matches") << "044525225" << "044030653" << true;
}

void TestBankFromBic::typedAccountIsCheckedAgainstTheNewBic()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(bool, accountBad);
    Doc order = Order;
    order["BICA"] = before;
    // Empty at first, so the later check for "К/с" judges an account that came with the fill, not
    // one the order already had.
    order["KSA"] = QString();
    order["LSA"] = SberAccount;
    start(banks(QDate::currentDate()), order);
    typeBic(true, typed, "Tab");
    QCOMPARE(doc("name_ba"), typed == "044525225" ? "СБЕРБАНК РОССИИ" : "СЕВЕРО-ЗАПАДНЫЙ БАНК");
    const QString mismatch
        = QStringLiteral("Счёт плательщика не сходится с БИК банка по контрольному ключу");
    QCOMPARE(statusText().contains(mismatch), accountBad);
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBElsa")->palette().color(QPalette::Base) == ProblemColour, accountBad);
    // The correspondent account came from the directory: it matches.
    QVERIFY(!statusText().contains("К/с"));
}

void TestBankFromBic::oldDirectoryIsNamedOnceARun_data()
{
    QTest::addColumn<int>("age"); // days since the newest DT_IZM; -1: no DT_IZM at all
    QTest::addColumn<int>("fileAge"); // days since the file was written
    QTest::addColumn<QString>("named"); // the date named, empty when it is not old
    const QDate today = QDate::currentDate();
    QTest::newRow("changed 40 days ago") << 40 << 0 << text::dateToString(today.addDays(-40));
    // Dates in the table outrank the file's: 10 days is recent even in a file 90 days old, and the
    // file's time counts only where DT_IZM is absent.
    QTest::newRow("changed 10 days ago, file old") << 10 << 90 << "";
    QTest::newRow("no DT_IZM, file 60 days old") << -1 << 60 << text::dateToString(today.addDays(-60));
    QTest::newRow("no DT_IZM, file new") << -1 << 0 << "";
}

void TestBankFromBic::oldDirectoryIsNamedOnceARun()
{
    QFETCH(int, age);
    QFETCH(int, fileAge);
    QFETCH(QString, named);
    // An age of -1 is a marker, not a number of days: qMax turns it into 0 here, and DT_IZM is
    // then removed from each row.
    QList<Doc> rows = banks(QDate::currentDate().addDays(-qMax(age, 0)));
    if (age < 0) {
        for (Doc &d : rows)
            d.remove("DT_IZM");
    }
    test::writeDocuments(rows, BankFile);
    // Writing the table set its time to now, so the age is given afterwards; setFileTime() needs
    // the file open.
    QFile file(BankFile);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-fileAge),
        QFileDevice::FileModificationTime));
    file.close();
    // No rows, as writing them again would undo the file time just set.
    start({});

    typeBic(true, "044525225", "Tab");
    QCOMPARE(doc("name_ba"), QStringLiteral("СБЕРБАНК РОССИИ"));
    const QString first = statusText();
    if (named.isEmpty()) {
        QVERIFY2(!first.contains("обновите"), qPrintable(first));
    } else {
        QVERIFY2(first.contains(QStringLiteral("Справочник банков не обновлялся с ") + named),
            qPrintable(first));
        QVERIFY2(first.contains("Импорт справочников"), qPrintable(first));
    }
    // Once a run: the next lookup says nothing of it.
    typeBic(false, "044030653", "Tab");
    QCOMPARE(doc("name_bb"), QStringLiteral("СЕВЕРО-ЗАПАДНЫЙ БАНК"));
    QVERIFY2(!statusText().contains("обновите"), qPrintable(statusText()));
}

void TestBankFromBic::missingDirectoryIsSaidInTheStatusBar_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("removed") << true;
    QTest::newRow("cut short") << false;
}

void TestBankFromBic::missingDirectoryIsSaidInTheStatusBar()
{
    QFETCH(bool, removed);
    // The program starts with a whole directory and loses it only afterwards, so the failure has
    // to come up at the lookup.
    start(banks(QDate::currentDate()));
    if (removed) {
#ifdef Q_OS_WIN
        // The program holds the directory open while it runs, and Windows
        // removes no file that is open.
        QVERIFY(!QFile::remove(BankFile));
        QSKIP("Windows removes no file the program holds open");
#endif
        QVERIFY(QFile::remove(BankFile));
    } else {
        // 20 bytes is less than the 32-byte first part of a DBF header, so no field list or record
        // is left to read.
        QVERIFY(QFile::resize(BankFile, 20));
    }
    typeBic(true, "044525225", "Enter");
    QCOMPARE(doc("name_ba"), QStringLiteral("Банк А"));
    QVERIFY2(statusText().contains("Справочник банков не прочитан"), qPrintable(statusText()));
    // The letters are Latin, so the Russian sentence checked above cannot satisfy this by itself.
    QVERIFY2(statusText().contains("bank"), qPrintable(statusText()));
    // The clerk goes on typing: no box stops the work.
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

QTEST_MAIN(TestBankFromBic)
#include "tst_bankfrombic.moc"
