// The bank directory import as the clerk starts it: "Настройки" → "База
// Данных", the tab "Импорт справочников", "Начать импорт", in the running
// program on a real working folder.

#include "documents.h"
#include "modal.h"
#include "processes.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "import/bankimport.h"
#include "platform/dataset/tablecursor.h"
#include "platform/text/codepage.h"
#include "settings/zrn_opt.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;

namespace {

// Notes what the options dialog showed when the summary box came up.
class Dialogs : public test::ScriptedDialogs
{
public:
    // Null until the program is up: a message that comes earlier skips the sampling and goes
    // straight to the base class.
    settings::TZrn_optd *options = nullptr;
    bool groupShownAtSummary = false;
    QString labelAtSummary;
    void message(QWidget *parent, const QString &caption, const QString &text, Icon icon) override
    {
        if (options) {
            // Sampled here because the group is hidden again by the time the click on the start
            // button returns, so a later look would miss it.
            groupShownAtSummary = options->GBImport->isVisible();
            labelAtSummary = options->LindImport->text();
        }
        test::ScriptedDialogs::message(parent, caption, text, icon);
    }
};

} // namespace

class TestBankImportDialog : public QObject
{
    Q_OBJECT

private slots:
    void startedFromTheOptionsDialog();
};

void TestBankImportDialog::startedFromTheOptionsDialog()
{
    QTemporaryDir sources;
    const QString file = sources.filePath("bnkseek.dbf");
    // Three rows in code page 866, with NEWNUM running from 044525220 to 044525222. The count of
    // three is what the progress bar, the summary text and the final table are checked against.
    const test::Run made = test::python(R"(
import dbf, sys
t = dbf.Table(sys.argv[1], 'NEWNUM C(9); NAMEP C(40); NAMEN C(18); NNP C(25); KSNP C(20)', codepage='cp866')
t.open(dbf.READ_WRITE)
for i in range(3):
    t.append(('04452522%d' % i, 'Банк %d' % i, 'Б%d' % i, 'Москва', '3010181040000000022%d' % i))
t.close()
)",
        { file });
    QVERIFY2(made.exitCode == 0, made.err.constData());

    auto owned = std::make_unique<Dialogs>();
    // The plain pointer is taken before the move, which leaves `owned` empty. From then on `run`
    // holds the object, so `dialogs` must not be used after `run` is gone.
    Dialogs *dialogs = owned.get();
    test::RunningProgram run(std::move(owned));
    QVERIFY(run.startAndShow());
    settings::TZrn_optd *d = run.program()->windows().Zrn_optd;
    dialogs->options = d;
    dialogs->fileNames = { file };
    // Set before the dialog opens, since the import runs inside the click on BstartImport. The Yes
    // goes with the single EmptyQuestion checked at the end.
    dialogs->answers = { ui::Dialogs::Answer::Yes };

    QVERIFY(test::whileModal(d, run.main(), "N11", [&] {
        QTabBar *bar = d->PageControl1->tabBar();
        QTest::mouseClick(
            bar, Qt::LeftButton, {}, bar->tabRect(d->PageControl1->indexOf(d->TSoptSpr)).center());
        QVERIFY(!d->GBImport->isVisible());
        QVERIFY(d->CBSprConvert->isChecked());
        // A click toggles, so it is made only when the box is clear. The point near the left edge
        // at half height lands on the box itself, as the widget may be wider than its label.
        if (!d->CBsprOldDel->isChecked())
            QTest::mouseClick(
                d->CBsprOldDel, Qt::LeftButton, {}, QPoint(6, d->CBsprOldDel->height() / 2));
        // The program's options must already hold the choice while the dialog is still open.
        QVERIFY(run.program()->options.CBsprOldDel);
        QTest::mouseClick(d->BstartImport, Qt::LeftButton);
        // The click is delivered synchronously, so the import and its summary box are over here.
        QVERIFY(!d->GBImport->isVisible());
        QCOMPARE(d->GbankImport->maximum(), 3);
        QCOMPARE(d->GbankImport->value(), 3);
        QTest::mouseClick(d->Button2, Qt::LeftButton);
    }));

    QVERIFY2(dialogs->errors().isEmpty(), qPrintable(dialogs->errors().join('\n')));
    QCOMPARE(dialogs->questions(), QStringList { importing::BankImportCommand::EmptyQuestion });
    // value(0) yields an empty box when none was shown, so the comparison fails instead of reading
    // past the list.
    QCOMPARE(
        dialogs->boxes("message").value(0).text, QStringLiteral("Импортировано  документов : 3"));
    QVERIFY(dialogs->groupShownAtSummary);
    QCOMPARE(dialogs->labelAtSummary, QStringLiteral("Осталось импортировать: 0"));
    // Choosing a source file in another folder must leave the working folder current. The
    // canonical path is compared because the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QDir::currentPath(), QDir(run.folder().path()).canonicalPath());

    const QList<test::Doc> banks = test::tableRecords("bank/bank.dbf");
    QCOMPARE(banks.size(), 3);
    QCOMPARE(banks[2]["NAMEP"].toString(), QStringLiteral("Банк 2"));
    // N_REC counts from zero, so the third record holds 2.
    QCOMPARE(banks[2]["N_REC"].toInt(), 2);
    QCOMPARE(run.program()->DM1->Tspr_base->rowCount(), 3);
}

QTEST_MAIN(TestBankImportDialog)
#include "tst_bankimportdialog.moc"
