// The newer fields of an order on the entry page (КПП, the tax fields, the
// payment code) and the checks that warn, driven key by key on the real
// main window of a real working folder (offscreen).

#include "documents.h"
#include "controls.h"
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
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;

class TestTaxFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup();

    void typedAlongTheChainAndSaved();
    void unfoldedWindowFitsTheScreen();
    void failedCheckColoursNamesAndAsks_data();
    void failedCheckColoursNamesAndAsks();
    void goodOrderSavesWithoutAQuestion();
    void anotherOrderShowsItsOwnColours();
    void closingQuestionSavesWithoutAnother();
    void tableWithoutTheFields();
    void upgradeRefusedWhileTheProgramRuns();
    void copyCarriesTheFields_data();
    void copyCarriesTheFields();
    void checkMessageIsNeverCutOff();

private:
    void startProgram(const QList<Doc> &docs);
    editing::TMainForm *main() const { return m_run->main(); }
    dataset::ListQuery *list() const { return m_run->list(); }
    void press(int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); }
    void type(const QString &text) { test::typeText(QApplication::focusWidget(), text); }
    // Into a box as the clerk does: clicked, its text selected and typed over.
    void typeInto(QLineEdit *box, const QString &text)
    {
        QTest::mouseClick(box, Qt::LeftButton);
        box->selectAll();
        type(text);
    }
    void unfold()
    {
        QTest::mouseClick(test::control<QToolButton>(main(), "SBtax"), Qt::LeftButton);
        QVERIFY(test::control<ui::DBEdit>(main(), "DBEstatus")->isVisible());
    }
    QString problemsShown() const { return main()->findChild<QLabel *>("SB1ListPanel4")->text(); }

    std::unique_ptr<test::RunningProgram> m_run;
};

namespace {

// A payment to the treasury as the tax service publishes its details; every
// check passes.
Doc taxPayment()
{
    return { { "NDOC", "7" }, { "N_REC", 1.0 }, { "SUMD", 12500.0 }, { "BICA", "044525225" },
        { "KSA", "30101810400000000225" }, { "LSA", "40602810700000000025" },
        { "INNA", "7707083893" }, { "KPPA", "773601001" }, { "BICB", "017003983" },
        { "KSB", "40102810445370000059" }, { "LSB", "03100643000000018500" },
        { "INNB", "7727406020" }, { "KPPB", "770801001" }, { "STATUS", "01" },
        { "KBK", "18201061201010000510" }, { "OKTMO", "45382000" }, { "OSN", "ТП" },
        { "NPERIOD", "МС.03.2024" }, { "NNUMDOC", "0" }, { "NDATEDOC", "0" }, { "UIN", "0" } };
}

const QColor ProblemColour(255, 200, 200);

bool coloured(const QWidget *box)
{
    return box->palette().color(QPalette::Base) == ProblemColour;
}

} // namespace

void TestTaxFields::init()
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
}

void TestTaxFields::cleanup()
{
    m_run.reset();
}

void TestTaxFields::startProgram(const QList<Doc> &docs)
{
    // The payer's bank is in the directory, as it is where the clerk works.
    test::writeDocuments({ { { "NEWNUM", "044525225" }, { "NAMEP", "СБЕРБАНК РОССИИ" },
                             { "KSNP", "30101810400000000225" }, { "NNP", "МОСКВА" },
                             { "N_REC", 1.0 }, { "DT_IZM", QDate::currentDate() } } },
        QStringLiteral("bank/bank.dbf"));
    test::writeDocuments(docs);
    QVERIFY(m_run->startAndShow());
}

// With the group unfolded, Enter walks from the payee's name through the
// tax fields and the payment code to the purpose; each side's КПП follows
// its ИНН. What is typed reaches the table at Save.
void TestTaxFields::typedAlongTheChainAndSaved()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "BICA", "044525225" },
        { "KSA", "30101810400000000225" }, { "BICB", "017003983" },
        { "KSB", "40102810445370000059" } } });
    unfold();
    typeInto(test::control<ui::DBEdit>(main(), "DBEInna"), QStringLiteral("7707083893"));
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEkppa")->hasFocus());
    type(QStringLiteral("773601001"));
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEname_ca")->hasFocus());

    typeInto(test::control<ui::DBEdit>(main(), "DBEinnb"), QStringLiteral("7727406020"));
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEkppb")->hasFocus());
    type(QStringLiteral("770801001"));
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEname_cb")->hasFocus());
    type(QStringLiteral("Казначейство России (ФНС России)"));

    const QList<std::pair<ui::DBEdit *, QString>> boxes = { { test::control<ui::DBEdit>(main(), "DBEstatus"), "01" },
        { test::control<ui::DBEdit>(main(), "DBEkbk"), "18201061201010000510" }, { test::control<ui::DBEdit>(main(), "DBEoktmo"), "45382000" },
        { test::control<ui::DBEdit>(main(), "DBEosn"), "ТП" }, { test::control<ui::DBEdit>(main(), "DBEnperiod"), "МС.03.2024" }, { test::control<ui::DBEdit>(main(), "DBEnnumdoc"), "0" },
        { test::control<ui::DBEdit>(main(), "DBEndatedoc"), "0" }, { test::control<ui::DBEdit>(main(), "DBEuin"), "18209965244389543210" } };
    for (const auto &[box, value] : boxes) {
        press(Qt::Key_Return);
        QVERIFY2(box->hasFocus(), qPrintable(box->objectName()));
        type(value);
    }
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBMemo>(main(), "DBEnazn1")->hasFocus());

    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().asked.size(), 0);
    const Doc stored = test::tableRecords().at(0);
    QCOMPARE(stored["KPPA"].toString(), QStringLiteral("773601001"));
    QCOMPARE(stored["KPPB"].toString(), QStringLiteral("770801001"));
    for (const auto &[box, value] : boxes)
        QCOMPARE(stored[box->dataField().toUpper()].toString(), value);
}

void TestTaxFields::unfoldedWindowFitsTheScreen()
{
    startProgram({ taxPayment() });
    unfold();
    // A 1024×768 screen less its panel and the window's frame.
    const QSize least = main()->minimumSizeHint();
    QVERIFY2(least.height() <= 700 && least.width() <= 1024,
        qPrintable(QStringLiteral("%1×%2").arg(least.width()).arg(least.height())));
    // The longest numbers are shown whole, the payment code's 25 characters too.
    for (ui::DBEdit *box : { test::control<ui::DBEdit>(main(), "DBEkbk"), test::control<ui::DBEdit>(main(), "DBEuin"), test::control<ui::DBEdit>(main(), "DBEkppa"), test::control<ui::DBEdit>(main(), "DBEInna"),
             test::control<ui::DBEdit>(main(), "DBEkppb"), test::control<ui::DBEdit>(main(), "DBEinnb"), test::control<ui::DBEdit>(main(), "DBEoktmo") }) {
        const QString widest(box->maxLength(), u'0');
        QVERIFY2(box->fontMetrics().horizontalAdvance(widest) < box->contentsRect().width() - 4,
            qPrintable(box->objectName()));
    }
}

void TestTaxFields::failedCheckColoursNamesAndAsks_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("saveAnyway");
    QTest::newRow("payer's account, Да")
        << "DBElsa"
        << "40602810700000000035"
        << "Счёт плательщика не сходится с БИК банка по контрольному ключу" << true;
    QTest::newRow("payer's account, Нет")
        << "DBElsa"
        << "40602810700000000035"
        << "Счёт плательщика не сходится с БИК банка по контрольному ключу" << false;
    QTest::newRow("payee's correspondent account")
        << "DBEksb"
        << "40102810445370000058"
        << "К/с банка получателя не сходится с БИК по контрольному ключу" << true;
    QTest::newRow("payer's BIC") << "DBEbikA"
                                 << "04452522"
                                 << "БИК банка плательщика: нужно 9 цифр" << true;
    QTest::newRow("payee's ИНН") << "DBEinnb"
                                 << "7727406021"
                                 << "ИНН получателя: не сходится контрольное число" << true;
    QTest::newRow("payer's ИНН of letters") << "DBEInna"
                                            << "77O7083893"
                                            << "ИНН плательщика: нужно 10 или 12 цифр" << false;
    QTest::newRow("payer's КПП") << "DBEkppa"
                                 << "7736010"
                                 << "КПП плательщика: нужно 9 знаков, цифры (5-й и 6-й могут быть "
                                    "латинскими буквами)"
                                 << true;
    QTest::newRow("КБК") << "DBEkbk"
                         << "1820106120101000051"
                         << "КБК (104): нужно 20 цифр" << true;
    QTest::newRow("УИН") << "DBEuin"
                         << "1820996524438954321"
                         << "Код (УИН): нужно 20 или 25 знаков или «0»" << true;
    QTest::newRow("status") << "DBEstatus"
                            << "1"
                            << "Статус (101): заполнены налоговые поля, нужен статус из 2 цифр"
                            << true;
}

// A box that fails is coloured when left, its problem named in the status
// bar; Save asks, and goes on only after "Да".
void TestTaxFields::failedCheckColoursNamesAndAsks()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    QFETCH(bool, saveAnyway);
    startProgram({ taxPayment() });
    unfold();
    auto *edit = main()->findChild<ui::DBEdit *>(box);
    QVERIFY(edit);
    QVERIFY(!coloured(edit));
    typeInto(edit, typed);
    QVERIFY(!coloured(edit)); // not while typing
    press(Qt::Key_Tab);
    QVERIFY(!edit->hasFocus());
    QVERIFY(coloured(edit));
    QCOMPARE(problemsShown(), problem);

    // Back to it and out again by Enter, without change: still said.
    m_run->dialogs().answers << (saveAnyway ? ui::Dialogs::Answer::Yes : ui::Dialogs::Answer::No);
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().asked.size(), 1);
    const test::ScriptedDialogs::Asked &asked = m_run->dialogs().asked.first();
    QCOMPARE(asked.kind, QStringLiteral("question"));
    QCOMPARE(asked.caption, QStringLiteral("Проверка платёжного поручения"));
    QCOMPARE(asked.text, problem + QStringLiteral("\n\nСохранить всё равно?"));
    const Doc stored = test::tableRecords().at(0);
    const QString field = edit->dataField().toUpper();
    QCOMPARE(stored[field].toString(), saveAnyway ? typed : taxPayment()[field].toString());
    // Not saved is not lost: the typing stays in the order, to mend.
    QCOMPARE(list()->asText(edit->dataField()), typed);
    QVERIFY(coloured(edit));

    // Mended, the colour goes when the box is left and Save asks nothing.
    typeInto(edit, taxPayment()[field].toString());
    press(Qt::Key_Tab);
    QVERIFY(!coloured(edit));
    QCOMPARE(problemsShown(), QString());
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().asked.size(), 1);
    QCOMPARE(test::tableRecords().at(0)[field].toString(), taxPayment()[field].toString());
}

void TestTaxFields::goodOrderSavesWithoutAQuestion()
{
    startProgram({ taxPayment() });
    typeInto(test::control<ui::DBEdit>(main(), "DBEname_cb"), QStringLiteral("Казначейство России"));
    // The toolbar's save to the database asks nothing either.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().asked.size(), 0);
    QCOMPARE(
        test::tableRecords().at(0)["NAME_CB"].toString(), QStringLiteral("Казначейство России"));
    for (ui::DBEdit *box : test::control<QWidget>(main(), "TabSheet3")->findChildren<ui::DBEdit *>())
        QVERIFY2(!coloured(box), qPrintable(box->objectName()));

    // The toolbar's save asks too when a check fails.
    typeInto(test::control<ui::DBEdit>(main(), "DBEkbk"), QStringLiteral("123"));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().questions(),
        QStringList(QStringLiteral("КБК (104): нужно 20 цифр\n\nСохранить всё равно?")));
    QCOMPARE(test::tableRecords().at(0)["KBK"].toString(), QStringLiteral("18201061201010000510"));
}

void TestTaxFields::anotherOrderShowsItsOwnColours()
{
    Doc bad = taxPayment();
    bad["N_REC"] = 2.0;
    bad["NDOC"] = "8";
    bad["KBK"] = "123";
    startProgram({ taxPayment(), bad });
    typeInto(test::control<ui::DBEdit>(main(), "DBEkbk"), QStringLiteral("1"));
    press(Qt::Key_Tab);
    QVERIFY(coloured(test::control<ui::DBEdit>(main(), "DBEkbk")));
    QVERIFY(!problemsShown().isEmpty());
    QTest::mouseClick(test::control<QPushButton>(main(), "BCancel"), Qt::LeftButton);

    // To the other order in the entry page's grid, by the keyboard.
    QVERIFY(list()->gotoKey(u"1"));
    test::control<ui::DBGrid>(main(), "DBGList2")->setFocus();
    press(Qt::Key_Down);
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("8"));
    QCOMPARE(problemsShown(), QString());
    QTRY_VERIFY(coloured(test::control<ui::DBEdit>(main(), "DBEkbk")));
    QVERIFY(!coloured(test::control<ui::DBEdit>(main(), "DBElsa")));
    press(Qt::Key_Up);
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("7"));
    QTRY_VERIFY(!coloured(test::control<ui::DBEdit>(main(), "DBEkbk")));
}

// "Да" to the question at closing saves the order as it stands: a further
// question whose "Нет" would close the window without it would lose it.
void TestTaxFields::closingQuestionSavesWithoutAnother()
{
    startProgram({ taxPayment() });
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    unfold();
    typeInto(test::control<ui::DBEdit>(main(), "DBEkbk"), QStringLiteral("123"));
    press(Qt::Key_Tab);
    QVERIFY(coloured(test::control<ui::DBEdit>(main(), "DBEkbk")));
    m_run->dialogs().answers << ui::Dialogs::Answer::Yes;
    main()->close();
    const QStringList asked = m_run->dialogs().questions();
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().startsWith(QStringLiteral("Документ не сохранен")),
        qPrintable(asked.first()));
    const QList<Doc> stored = test::tableRecords();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(1)["KBK"].toString(), QStringLiteral("123"));
}

// Tables made before the fields: the program opens them, the new boxes are
// disabled and say why, Enter passes over them, and orders save as before.
void TestTaxFields::tableWithoutTheFields()
{
    QList<dbf::FieldSpec> older = store::documentFields();
    older.resize(older.size() - store::taxFields().size() - store::paidFields().size());
    QVERIFY(QFile::remove("dbf/ZRN.DBF"));
    dbf::Table::create("dbf/ZRN.DBF", older);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "INNA", "7707083893" } } });
    QVERIFY(m_run->dialogs().asked.isEmpty());
    QCOMPARE(list()->fieldIndex(u"kppa"), -1);

    unfold();
    const QString reason = test::control<QLabel>(main(), "LTaxMissing")->text();
    QVERIFY(test::control<QLabel>(main(), "LTaxMissing")->isVisible());
    QVERIFY2(reason.contains(QStringLiteral("zornik-setup --upgrade")), qPrintable(reason));
    for (ui::DBEdit *box : { test::control<ui::DBEdit>(main(), "DBEkppa"), test::control<ui::DBEdit>(main(), "DBEkppb"), test::control<ui::DBEdit>(main(), "DBEstatus"), test::control<ui::DBEdit>(main(), "DBEkbk"),
             test::control<ui::DBEdit>(main(), "DBEoktmo"), test::control<ui::DBEdit>(main(), "DBEosn"), test::control<ui::DBEdit>(main(), "DBEnperiod"), test::control<ui::DBEdit>(main(), "DBEnnumdoc"),
             test::control<ui::DBEdit>(main(), "DBEndatedoc"), test::control<ui::DBEdit>(main(), "DBEuin") }) {
        QVERIFY2(!box->isEnabled(), qPrintable(box->objectName()));
        QCOMPARE(box->toolTip(), reason);
    }
    // The older boxes work as ever.
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEInna")->isEnabled());
    typeInto(test::control<ui::DBEdit>(main(), "DBEInna"), QStringLiteral("7727406020"));
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEname_ca")->hasFocus());
    typeInto(test::control<ui::DBEdit>(main(), "DBEname_cb"), QStringLiteral("АО Лютик"));
    press(Qt::Key_Return);
    QVERIFY(test::control<ui::DBMemo>(main(), "DBEnazn1")->hasFocus());
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QVERIFY(m_run->dialogs().asked.isEmpty());
    const Doc stored = test::tableRecords().at(0);
    QCOMPARE(stored["INNA"].toString(), QStringLiteral("7727406020"));
    QVERIFY(!stored.contains("KPPA"));

    // Copy and print go on with the table as it is.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton);
    QVERIFY(m_run->dialogs().errors().isEmpty());
    QCOMPARE(test::tableRecords().size(), 2);
}

// The installer's upgrade does not touch the tables of a folder the program
// works on; with the tables free it goes, and the list read anew has the fields.
void TestTaxFields::upgradeRefusedWhileTheProgramRuns()
{
    QList<dbf::FieldSpec> older = store::documentFields();
    older.resize(older.size() - store::taxFields().size() - store::paidFields().size());
    QVERIFY(QFile::remove("dbf/ZRN.DBF"));
    dbf::Table::create("dbf/ZRN.DBF", older);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    const QByteArray before = test::fileBytes("dbf/ZRN.DBF");
    const test::Run up = test::run(ZORNIK_SETUP_BIN, { "--upgrade", m_run->folder().path() });
    QCOMPARE(up.exitCode, 1);
    QVERIFY2(QString::fromUtf8(up.err).contains(QStringLiteral("открыта другой программой")),
        up.err.constData());
    QCOMPARE(test::fileBytes("dbf/ZRN.DBF"), before);
    QVERIFY(!QFileInfo::exists("dbf/ZRN.DBF.bak"));
    QVERIFY(!test::control<ui::DBEdit>(main(), "DBEkppa")->isEnabled());

    // With the list closed the table is free; read anew, the boxes take
    // their fields.
    list()->close();
    QCOMPARE(test::run(ZORNIK_SETUP_BIN, { "--upgrade", m_run->folder().path() }).exitCode, 0);
    main()->SetMacro(QStringLiteral("Order"), QStringLiteral("n_rec"));
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEkppa")->isEnabled());
    QVERIFY(test::control<ui::DBEdit>(main(), "DBEuin")->toolTip().isEmpty());
    QVERIFY(!test::control<QLabel>(main(), "LTaxMissing")->isVisibleTo(test::control<QWidget>(main(), "PTaxBoxes")));
}

void TestTaxFields::copyCarriesTheFields_data()
{
    QTest::addColumn<bool>("olderPrintTable");
    QTest::newRow("print table with the fields") << false;
    QTest::newRow("print table of the older layout") << true;
}

void TestTaxFields::copyCarriesTheFields()
{
    QFETCH(bool, olderPrintTable);
    if (olderPrintTable) {
        QList<dbf::FieldSpec> older = store::printFields();
        older.resize(older.size() - store::taxFields().size() - store::paidFields().size());
        QVERIFY(QFile::remove("dbf/zrn_tmp.DBF"));
        dbf::Table::create("dbf/zrn_tmp.DBF", older);
    }
    startProgram({ taxPayment() });
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton);
    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    const QList<Doc> stored = test::tableRecords();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(1)["N_REC"].toInt(), 2);
    for (const dbf::FieldSpec &f : store::taxFields())
        QCOMPARE(stored.at(1)[f.name].toString(), taxPayment()[f.name].toString());
    if (!olderPrintTable) {
        // The print table holds the copied order, its tax fields included.
        const QList<Doc> print = test::tableRecords("dbf/zrn_tmp.DBF");
        QCOMPARE(print.size(), 1);
        QCOMPARE(print.at(0)["UIN"].toString(), QStringLiteral("0"));
        QCOMPARE(print.at(0)["KBK"].toString(), QStringLiteral("18201061201010000510"));
    }
}

// A long message: the panel shows all of it
// over as many lines as it needs, and a click on it gives it whole.
void TestTaxFields::checkMessageIsNeverCutOff()
{
    startProgram({ taxPayment() });
    unfold();
    main()->resize(1400, main()->height());
    const struct
    {
        QLineEdit *box;
        const char *typed;
    } wrong[] = { { test::control<ui::DBEdit>(main(), "DBEInna"), "77O7083893" }, { test::control<ui::DBEdit>(main(), "DBEkppa"), "7736010" } };
    for (const auto &w : wrong) {
        typeInto(w.box, QString::fromLatin1(w.typed));
        press(Qt::Key_Tab);
    }
    auto *panel = main()->findChild<QLabel *>("SB1ListPanel4");
    QVERIFY(panel);
    // Made as narrow as it goes.
    main()->resize(main()->minimumSizeHint().width(), main()->height());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QString shown = panel->text();
    QVERIFY2(shown.size() > 60, qPrintable(shown));
    // All of it fits the panel: the lines it takes are the lines it has.
    QVERIFY(panel->wordWrap());
    // Too long for one line at that width: the test is of the wrapping.
    QVERIFY2(panel->fontMetrics().horizontalAdvance(shown) > panel->width(),
        qPrintable(QString::number(panel->width())));
    QVERIFY2(panel->height() >= panel->heightForWidth(panel->width()),
        qPrintable(QStringLiteral("%1 < %2").arg(panel->height()).arg(
            panel->heightForWidth(panel->width()))));
    QCOMPARE(panel->toolTip(), QString(shown).replace(QStringLiteral("; "), QStringLiteral("\n")));

    QTest::mouseClick(panel, Qt::LeftButton);
    const QList<test::ScriptedDialogs::Asked> boxes = m_run->dialogs().boxes("message");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, panel->toolTip());
    for (const char *part : { "КПП плательщика", "латинскими буквами)" })
        QVERIFY2(boxes.first().text.contains(QString::fromUtf8(part)), part);

    // Mended, the panel is empty, takes no height, and a click on it shows nothing.
    typeInto(wrong[0].box, taxPayment()["INNA"].toString());
    press(Qt::Key_Tab);
    typeInto(wrong[1].box, taxPayment()["KPPA"].toString());
    press(Qt::Key_Tab);
    QCOMPARE(panel->text(), QString());
    QCOMPARE(panel->toolTip(), QString());
    QCOMPARE(panel->minimumHeight(), 0);
    QTest::mouseClick(panel, Qt::LeftButton);
    QCOMPARE(m_run->dialogs().boxes("message").size(), 1);
}

QTEST_MAIN(TestTaxFields)
#include "tst_taxfields.moc"
