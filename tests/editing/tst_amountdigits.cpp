// An amount of up to 15 digits of rubles and its kopecks on the main window:
// the amount box and the grid show every digit the table holds, and Save to
// the database, the delete question and Copy keep them. The table is read
// back by python3-dbfread as the digits it stores.

#include "controls.h"
#include "documents.h"
#include "processes.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/dataset/listquery.h"
#include "platform/text/formats.h"
#include "platform/text/money.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "settings/options.h"
#include "start/program.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

// The SUMD of each live record in file order, its digits as stored.
QStringList storedAmounts()
{
    const test::Run r = test::python(QStringLiteral(R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], raw=True):
    print(r['SUMD'].decode('ascii').strip())
)"),
        { QDir::current().filePath(QStringLiteral("dbf/ZRN.DBF")) });
    if (r.exitCode != 0)
        qWarning("%s", r.err.constData());
    return QString::fromLatin1(r.out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestAmountDigits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shownAndSavedBack_data();
    void shownAndSavedBack();
    void typedAndSaved_data();
    void typedAndSaved();
    void typedIntoTheListAndSaved();

private:
    void startWith(text::Money amount, QChar point);
    editing::TMainForm *main() const { return m_run->main(); }

    std::unique_ptr<test::RunningProgram> m_run;
};

void TestAmountDigits::init()
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
}

void TestAmountDigits::cleanup()
{
    m_run.reset();
    text::setFormats(text::russianFormats());
}

void TestAmountDigits::startWith(text::Money amount, QChar point)
{
    text::Formats formats = text::russianFormats();
    formats.decimalSeparator = point;
    text::setFormats(formats);
    test::writeDocuments({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", QVariant::fromValue(amount) },
        { "DATE_DOC", QDate(2024, 6, 13) } } });
    QVERIFY(m_run->startAndShow());
}

void TestAmountDigits::shownAndSavedBack_data()
{
    // The text the clerk reads, under a decimal comma or a point.
    QTest::addColumn<qint64>("kopecks");
    QTest::addColumn<QChar>("point");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fifteen digits and kopecks")
        << qint64(12345678901234567) << QChar(u',') << "123456789012345,67";
    QTest::newRow("a kopeck more, point")
        << qint64(12345678901234568) << QChar(u'.') << "123456789012345.68";
    QTest::newRow("the largest") << qint64(99999999999999999) << QChar(u',') << "999999999999999,99";
    QTest::newRow("2^53 + 1 kopecks, point")
        << qint64(9007199254740993) << QChar(u'.') << "90071992547409.93";
    QTest::newRow("whole") << qint64(150000) << QChar(u',') << "1500";
    QTest::newRow("ten kopecks, point") << qint64(123450) << QChar(u'.') << "1234.5";
    QTest::newRow("below zero") << qint64(-5) << QChar(u',') << "-0,05";
}

void TestAmountDigits::shownAndSavedBack()
{
    // "Сохранить в Базу Данных" stores what the amount box holds: the box
    // must hold every digit the table does, or the save changes the amount.
    QFETCH(qint64, kopecks);
    QFETCH(QChar, point);
    QFETCH(QString, shown);
    const text::Money amount = text::Money::fromKopecks(kopecks);
    startWith(amount, point);
    ui::DBEdit *box = test::control<ui::DBEdit>(main(), "DBsum");
    QCOMPARE(box->text(), shown);
    // The entry page's grid shows the same.
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList2");
    int column = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Сумма"))
            column = c;
    }
    QVERIFY(column >= 0);
    QCOMPARE(grid->model()->index(0, column).data().toString(), shown);

    // The clerk walks through the box and saves.
    box->setFocus();
    box->end(false);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);
    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    QCOMPARE(storedAmounts(), QStringList{ amount.toString() });

    // The delete question names the amount as the box shows it.
    m_run->dialogs().answers << test::ScriptedDialogs::Answer::No;
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().questions().size(), 1);
    QVERIFY2(m_run->dialogs().questions().at(0).contains(QStringLiteral(" Сумма: ") + shown + u' '),
        qPrintable(m_run->dialogs().questions().at(0)));
    QCOMPARE(storedAmounts(), QStringList{ amount.toString() });

    // A copy takes the amount whole.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton);

    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    QCOMPARE(storedAmounts(), QStringList({ amount.toString(), amount.toString() }));
    QCOMPARE(m_run->list()->asInteger(u"n_rec"), 2);
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBsum")->text(), shown);
}

void TestAmountDigits::typedAndSaved_data()
{
    QTest::addColumn<QChar>("point");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("comma") << QChar(u',') << "123456789012345,68" << "123456789012345.68";
    QTest::newRow("point") << QChar(u'.') << "90071992547409.93" << "90071992547409.93";
    QTest::newRow("the largest") << QChar(u',') << "999999999999999,99" << "999999999999999.99";
    // What the box takes besides digits still reads as before.
    QTest::newRow("exponent") << QChar(u',') << "15E2" << "1500.00";
}

void TestAmountDigits::typedAndSaved()
{
    // The box writes the order as the clerk leaves it, and "Сохранить"
    // saves what it wrote.
    QFETCH(QChar, point);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    startWith(text::Money::fromKopecks(100), point);
    ui::DBEdit *box = test::control<ui::DBEdit>(main(), "DBsum");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Tab);
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);

    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    QCOMPARE(storedAmounts(), QStringList{ stored });
}

void TestAmountDigits::typedIntoTheListAndSaved()
{
    startWith(text::Money::fromKopecks(100), QChar(u','));
    m_run->program()->options.CBoptTabl = true;
    main()->N5Click();
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    int column = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->model()->headerData(c, Qt::Horizontal).toString().startsWith(QStringLiteral("sumd")))
            column = c;
    }
    QVERIFY(column >= 0);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, column));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != grid);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("123456789012345,68"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(grid->model()->index(0, column).data().toString(), QStringLiteral("123456789012345,68"));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);

    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    QCOMPARE(storedAmounts(), QStringList{ QStringLiteral("123456789012345.68") });
}

QTEST_MAIN(TestAmountDigits)
#include "tst_amountdigits.moc"
