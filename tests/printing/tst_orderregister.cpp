// "Печать" → "Реестр…" through the main window: orders marked by clicks in
// the list, or a period typed into the dialog, as one PDF read back with
// poppler; the real program on a real working folder, offscreen, the
// desktop's opener replaced by a recorder.

#include "documents.h"
#include "controls.h"
#include "modal.h"
#include "processes.h"
#include "recordingopener.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "editing/registerdialog.h"
#include "platform/rtf/rtfengine.h"
#include "platform/text/formats.h"
#include "platform/ui/dbgrid.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

// Text taken out of a PDF may break lines and space words differently from the source, so blanks
// are dropped. Expected strings containing blanks must go through here too, or they cannot match.
QString squeezed(QString s)
{
    return s.remove(QRegularExpression(QStringLiteral("\\s+")));
}

// The number is worked into the payee's INN, account and purpose, so each order can be recognised
// in the printed text. Padding it to two digits keeps the INN at 10 digits and the account at 20
// for n up to 99: order 3 gets 7707083803.
Doc order(int n, const QDate &date, double sum, const QString &payee)
{
    return { { "N_REC", double(n) }, { "NDOC", QString::number(n) }, { "DATE_DOC", date },
        { "SUMD", sum }, { "NAME_CA", "ООО Плательщик" }, { "NAME_CB", payee },
        { "INNB", QStringLiteral("77070838%1").arg(n, 2, 10, QLatin1Char('0')) },
        { "LSB", QStringLiteral("407028100000000000%1").arg(n, 2, 10, QLatin1Char('0')) },
        { "NAZN", QStringLiteral("Оплата по счёту %1").arg(n) } };
}

// In the list's number order.
const QList<Doc> Orders = {
    order(1, QDate(2026, 11, 30), 100.0, "Альфа"),
    order(2, QDate(2026, 12, 1), 12000.0, "Бета"),
    order(3, QDate(2026, 12, 15), 500.5, "Гамма"),
    order(4, QDate(2026, 12, 16), 0.25, "Дельта"),
};
// Runs parallel to Orders: index i is the payee of Orders[i] and also the row that markRows
// clicks, so the two lists must change together.
const QStringList Payees = { "Альфа", "Бета", "Гамма", "Дельта" };

} // namespace

class TestOrderRegister : public QObject
{
    Q_OBJECT

private slots:
    // The expected dates are built with the same text functions as those set up here, so the
    // formats must be in place before the first test.
    void initTestCase() { text::setFormats(text::russianFormats()); }
    // Runs after each data row, failed ones included, so the next startWith does not meet a
    // program that is still running.
    void cleanup() { m_run.reset(); }

    void markedOrders_data();
    void markedOrders();
    void ordersOfAPeriod_data();
    void ordersOfAPeriod();
    void periodRefused_data();
    void periodRefused();
    void longRegisterIsNumberedPageByPage();

private:
    void startWith(const QList<Doc> &orders);
    // Valid only between startWith and cleanup, because it goes through m_run.
    editing::TMainForm *main() const { return m_run->main(); }
    editing::TRegisterDialog *dialog() const
    {
        return test::control<editing::TRegisterDialog>(main(), "DRegister");
    }
    void markRows(const QList<int> &rows);
    // The register's text as poppler reads it, blanks left out.
    QString registerText(const QString &path, int *pages = nullptr);

    std::unique_ptr<test::RunningProgram> m_run;
    // The recorder is given this list's address, so the list must stay alive as long as the
    // program in m_run; cleanup drops the program first.
    QStringList m_opened;
};

// The order matters: the working folder has to exist before documents are written to it, the
// documents come before the start so that the list shows them, and the opener can be replaced only
// once the started program is there to reach DM1 through.
void TestOrderRegister::startWith(const QList<Doc> &orders)
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    test::writeDocuments(orders);
    QVERIFY(m_run->startAndShow());
    m_opened.clear();
    m_run->program()->DM1->RTFzr1->setOpener(std::make_unique<test::RecordingOpener>(&m_opened));
}

// Marks rows with Ctrl+click, as a user does, so that one click adds to the marks of another. The
// final comparison includes order, and the callers give the rows ascending.
void TestOrderRegister::markRows(const QList<int> &rows)
{
    main()->findChild<QAction *>("N5")->trigger();
    ui::DBGrid *g = test::control<ui::DBGrid>(main(), "DBGList1");
    for (const int row : rows)
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier,
            g->visualRect(g->model()->index(row, 1)).center());
    QCOMPARE(g->markedRows(), rows);
}

// The page count is asked for only when a pointer is given, and is -1 if pdfinfo prints no such
// line, so a missing or unreadable PDF fails the caller's check. The final "-" sends pdftotext's
// output to standard output instead of a file.
QString TestOrderRegister::registerText(const QString &path, int *pages)
{
    if (pages) {
        const test::Run info = test::run("pdfinfo", { path });
        const QRegularExpressionMatch m
            = QRegularExpression("Pages:\\s+(\\d+)\\n").match(QString::fromUtf8(info.out));
        *pages = m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    return squeezed(QString::fromUtf8(test::run("pdftotext", { "-raw", path, "-" }).out));
}

// The marked numbers are rows counted from zero: { 1, 2 } means orders 2 and 3. The first column
// names the control or action that opens the dialog.
void TestOrderRegister::markedOrders_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<int>>("marked");
    QTest::newRow("the button's menu, two marked") << "PrintRegister1" << QList<int> { 1, 2 };
    QTest::newRow("the menu item, three marked") << "N18reg" << QList<int> { 0, 2, 3 };
    QTest::newRow("one marked") << "N18reg" << QList<int> { 3 };
}

void TestOrderRegister::markedOrders()
{
    QFETCH(QString, how);
    QFETCH(QList<int>, marked);
    startWith(Orders);
    markRows(marked);
    // The steps are passed as a function because the dialog is modal: they have to run while it is
    // open, and the checks on the result follow after it closes.
    QVERIFY(test::whileModal(dialog(), main(), how, [&] {
        // With marks in the list the dialog must start on the marked orders and show their number,
        // so OK alone is enough.
        QVERIFY(test::control<QRadioButton>(dialog(), "RBmarked")->isChecked());
        QCOMPARE(test::control<QRadioButton>(dialog(), "RBmarked")->text(),
            QStringLiteral("Отмеченные в списке: %1").arg(marked.size()));
        QTest::mouseClick(test::control<QPushButton>(dialog(), "OKBtn"), Qt::LeftButton);
    }));
    QCOMPARE(m_opened.size(), 1);
    const QString path = m_opened.at(0);
    QVERIFY2(QFileInfo(path).fileName().startsWith("reestr_") && path.endsWith(".pdf"),
        qPrintable(path));
    // The relative folder is resolved against the current directory, so the PDF must lie in the
    // rtf folder of the working folder.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo("rtf").absoluteFilePath());
    int pages = 0;
    const QString text = registerText(path, &pages);
    QCOMPARE(pages, 1);
    QVERIFY2(text.contains(squeezed("Реестр платёжных поручений")), qPrintable(text));
    QVERIFY(text.contains(squeezed("Плательщик: ООО Плательщик")));
    QVERIFY(text.contains(squeezed("Дата: " + text::dateToString(QDate::currentDate()))));
    QVERIFY(text.contains("Страница1из1"));
    // Both arrays follow the order of Orders. The texts have no blank between thousands, as the
    // register is read without blanks.
    const double sums[4] = { 100.0, 12000.0, 500.5, 0.25 };
    const QString sumTexts[4] = { "100,00", "12000,00", "500,50", "0,25" };
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        const Doc &d = Orders[i];
        // Each order is checked both ways: the marked ones must be in the register and the others
        // must be absent.
        const bool in = marked.contains(i);
        QCOMPARE(text.contains(Payees[i]), in);
        QCOMPARE(text.contains(d.value("INNB").toString()), in);
        QCOMPARE(text.contains(d.value("LSB").toString()), in);
        QCOMPARE(text.contains(squeezed(d.value("NAZN").toString())), in);
        // Sums and dates are looked for only in marked orders. Absence would prove little, because
        // a short text such as "0,25" can be part of another figure and the register also prints
        // today's date.
        if (in) {
            QVERIFY2(text.contains(sumTexts[i]), qPrintable(sumTexts[i]));
            QVERIFY(text.contains(d.value("DATE_DOC").toDate().toString("dd.MM.yyyy")));
            total += sums[i];
        }
    }
    // For rows 1 and 2 the total is 12000 + 500.5, written "12500,50"; for rows 0, 2 and 3 it is
    // "600,75".
    const QString totalText = QString::number(total, 'f', 2).replace('.', ',');
    // Blanks are left out of what is read: "12 500,00" reads "12500,00".
    QVERIFY2(text.contains(
                 squeezed(QStringLiteral("Всего поручений: %1 на сумму ").arg(marked.size()))
                 + totalText),
        qPrintable(text));
    QVERIFY(text.contains("Итого:"));
}

// Both ends of the period belong to it: 01.12 to 15.12 takes in the orders dated on exactly those
// two days, and a period of one day finds that day's order.
void TestOrderRegister::ordersOfAPeriod_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<int>>("included");
    QTest::newRow("whole dates") << "01.12.2026" << "15.12.2026" << QList<int> { 1, 2 };
    QTest::newRow("one-digit day and month") << "1.12.2026" << "16.12.2026" << QList<int> { 1, 2, 3 };
    QTest::newRow("two-digit year") << "30.11.26" << "1.12.26" << QList<int> { 0, 1 };
    QTest::newRow("one day") << "15.12.2026" << "15.12.2026" << QList<int> { 2 };
}

void TestOrderRegister::ordersOfAPeriod()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<int>, included);
    startWith(Orders);
    QVERIFY(test::whileModal(dialog(), main(), "N18reg", [&] {
        // Nothing marked: the period is offered.
        QVERIFY(!test::control<QRadioButton>(dialog(), "RBmarked")->isEnabled());
        QVERIFY(test::control<QRadioButton>(dialog(), "RBperiod")->isChecked());
        // Ctrl+A makes the typed date replace whatever the box held; without it the new characters
        // would be added to the old ones.
        for (QLineEdit *box : { test::control<QLineEdit>(dialog(), "Efrom"),
                 test::control<QLineEdit>(dialog(), "Eto") }) {
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, box == test::control<QLineEdit>(dialog(), "Efrom") ? from : to);
        }
        // Return in the last box has to accept the dialog, so this path does without a click on
        // OK.
        QTest::keyClick(test::control<QLineEdit>(dialog(), "Eto"), Qt::Key_Return);
    }));
    QCOMPARE(m_opened.size(), 1);
    const QString text = registerText(m_opened.at(0));
    // The typed dates are read and written out again, because the heading shows the full form:
    // "1.12.26" must appear as 01.12.2026.
    const QDate f = text::toDate(from), t = text::toDate(to);
    QVERIFY2(text.contains(squeezed("За период с " + text::dateToString(f) + " по "
                 + text::dateToString(t))),
        qPrintable(text));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(text.contains(Payees[i]), included.contains(i));
    QVERIFY(text.contains(squeezed(QStringLiteral("Всего поручений: %1").arg(included.size()))));
    // In date order: the first included payee comes before the last.
    QVERIFY(text.indexOf(Payees[included.first()]) <= text.indexOf(Payees[included.last()]));
}

// The last column is a fragment looked for inside the message, so it may stop before the end, as
// in the row with letters.
void TestOrderRegister::periodRefused_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("said");
    QTest::newRow("no such day") << "32.12.2026" << "15.12.2026"
                                 << "Дата начала периода «32.12.2026» не читается как дата";
    QTest::newRow("letters") << "01.12.2026" << "вчера" << "Дата конца периода «вчера»";
    QTest::newRow("ends before it begins") << "16.12.2026" << "01.12.2026"
                                           << "Период начинается 16.12.2026, позже своего конца";
    QTest::newRow("no orders in it") << "01.01.2027" << "31.01.2027"
                                     << "За период с 01.01.2027 по 31.01.2027 платёжных поручений нет";
}

void TestOrderRegister::periodRefused()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, said);
    startWith(Orders);
    // Dates that can be corrected leave the dialog open. The period without orders is the one row
    // whose message begins with "За период", and there the dialog closes.
    const bool staysOpen = !said.startsWith("За период");
    QVERIFY(test::whileModal(dialog(), main(), "PrintRegister1", [&] {
        test::control<QLineEdit>(dialog(), "Efrom")->selectAll();
        QTest::keyClicks(test::control<QLineEdit>(dialog(), "Efrom"), from);
        test::control<QLineEdit>(dialog(), "Eto")->selectAll();
        test::typeText(test::control<QLineEdit>(dialog(), "Eto"), to);
        QTest::mouseClick(test::control<QPushButton>(dialog(), "OKBtn"), Qt::LeftButton);
        QCOMPARE(dialog()->isVisible(), staysOpen);
        // A dialog that stayed open must be cancelled here, or its modal loop would go on and the
        // test would not return.
        if (staysOpen)
            QTest::mouseClick(test::control<QPushButton>(dialog(), "CancelBtn"), Qt::LeftButton);
    }));
    const QList<test::ScriptedDialogs::Asked> boxes = m_run->dialogs().boxes("message");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).text.contains(said), qPrintable(boxes.at(0).text));
    // A refusal is an ordinary message to the user and must not arrive as an error. The checks
    // below make sure that nothing was opened and no register file was left in the folder.
    QVERIFY(m_run->dialogs().errors().isEmpty());
    QVERIFY(m_opened.isEmpty());
    QVERIFY(QDir("rtf").entryList({ "reestr_*" }).isEmpty());
}

void TestOrderRegister::longRegisterIsNumberedPageByPage()
{
    QList<Doc> many;
    // The day 1 + n % 28 runs from 1 to 28, so each date exists and falls within December: n = 27
    // gives the 28th, and n = 28 starts again at the 1st.
    for (int n = 1; n <= 90; ++n)
        many << order(n, QDate(2026, 12, 1 + n % 28), n * 10.0, QStringLiteral("Получатель%1").arg(n));
    startWith(many);
    QVERIFY(test::whileModal(dialog(), main(), "N18reg", [&] {
        // The dates are set directly, since typing them is covered by the other tests.
        test::control<QLineEdit>(dialog(), "Efrom")->setText("01.12.2026");
        test::control<QLineEdit>(dialog(), "Eto")->setText("31.12.2026");
        QTest::mouseClick(test::control<QPushButton>(dialog(), "OKBtn"), Qt::LeftButton);
    }));
    QCOMPARE(m_opened.size(), 1);
    int pages = 0;
    const QString text = registerText(m_opened.at(0), &pages);
    // With a single page the checks of numbering and repeated titles would prove nothing, so at
    // least two are required.
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    for (int p = 1; p <= pages; ++p)
        QVERIFY(text.contains(QStringLiteral("Страница%1из%2").arg(p).arg(pages)));
    for (int n = 1; n <= 90; ++n)
        QVERIFY2(text.contains(QStringLiteral("Получатель%1").arg(n)), qPrintable(QString::number(n)));
    // 10 + 20 + … + 900 = 40 950,00
    QVERIFY(text.contains(squeezed("Всего поручений: 90 на сумму 40 950,00")));
    // The column titles head every page.
    QCOMPARE(text.count(squeezed("ИНН получателя")), pages);
}

// Real windows and clicks need a full application object with an event loop, which this macro
// creates.
QTEST_MAIN(TestOrderRegister)
#include "tst_orderregister.moc"
