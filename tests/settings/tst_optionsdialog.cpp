// The options dialog and the about box, opened from the menu of the running
// program and worked with keys and clicks.

#include "runningprogram.h"
#include "controls.h"
#include "workfolder.h"

#include "editing/mainform.h"
#include "ftp/ftp_ftp.h"
#include "platform/dataset/listquery.h"
#include "platform/ini/inifile.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "settings/options.h"
#include "settings/zrn_about.h"
#include "settings/zrn_opt.h"
#include "start/program.h"

#include <QAction>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace zrn;

// Starts the whole program anew for each test and works its options dialog and about box with
// clicks and keys. Either window blocks the call that opens it, so the checks are queued on a zero
// timer first and run while the window is up. withDialog() wraps this for the options dialog, and
// showTab() then brings up the wanted page. The effect of a change is read from the live options,
// from the ini files, or after stop() and a second startAndShow() on the same RunningProgram,
// whose folder carries the settings from one run to the next.
class TestOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rowColourTakesEffectAndLasts();
    void conversionOffForThisRunOrKeptBySave();
    void enterOnDaMovesToTheSeparator();
    void separatorMustBeOneNonDigit_data();
    void separatorMustBeOneNonDigit();
    void closingKeepsTheClerksWork();
    void saveNamesItsProfileAndAsksForANewOne();
    void endOfRunSavesWhatWasRestored();
    void opensWhereItWasOrCentred();
    void memoryLine_data();
    void memoryLine();
    void aboutBoxFromTheMenu();

private:
    editing::TMainForm *main() const { return m_run->main(); }
    settings::TZrn_optd *dialog() const { return m_run->program()->windows().Zrn_optd; }
    // Opens the dialog from the menu; `act` runs while it is open and must
    // close it.
    void withDialog(const std::function<void(settings::TZrn_optd *)> &act);
    void showTab(QWidget *page);

    std::unique_ptr<test::RunningProgram> m_run;
};

namespace {

// The lookup is by object name through the whole child tree, so renaming an action in the main
// window breaks the tests that open a window from it.
QAction *menuItem(QWidget *window, const char *name)
{
    return window->findChild<QAction *>(QString::fromLatin1(name));
}

void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// A check box is clicked on its box, which a stretched row leaves at its left.
void click(QCheckBox *box)
{
    // The centre of a stretched check box can lie beyond its label, where a click changes nothing;
    // 8 pixels from the left edge lands on the box itself.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

} // namespace

void TestOptionsDialog::init()
{
    // Qt Test calls init() before each test and each data row, so no row inherits options or
    // orders from the one before. A check failing here skips the test body.
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    QVERIFY(m_run->startAndShow());
}

void TestOptionsDialog::cleanup()
{
    m_run.reset();
}

void TestOptionsDialog::withDialog(const std::function<void(settings::TZrn_optd *)> &act)
{
    // A failed check inside the timer's lambda leaves only the lambda. If the dialog never shows,
    // this stays false and the check after the trigger fails the test.
    bool ran = false;
    // Queued before the trigger, because trigger() returns only once the dialog has closed. For
    // the same reason the lambda may capture the locals by reference.
    QTimer::singleShot(0, main(), [&] {
        QTRY_VERIFY(dialog()->isVisible());
        ran = true;
        act(dialog());
        // A check that failed inside leaves it open: hiding ends its loop.
        if (dialog()->isVisible())
            dialog()->hide();
    });
    menuItem(main(), "N11")->trigger();
    QVERIFY(ran);
    QVERIFY(!dialog()->isVisible());
}

// Clicks the page's own tab as a user would. A failed comparison returns from this helper only, so
// the calling test goes on.
void TestOptionsDialog::showTab(QWidget *page)
{
    QTabBar *bar = dialog()->PageControl1->tabBar();
    const int index = dialog()->PageControl1->indexOf(page);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(dialog()->PageControl1->currentWidget(), page);
}

void TestOptionsDialog::rowColourTakesEffectAndLasts()
{
    click(test::control<QToolButton>(main(), "RxSpeedButton1")); // an order of priority 3
    // The new order's row is noted now, to look up the colour of that same row in the grid
    // afterwards.
    const int row = m_run->list()->currentRow();
    withDialog([this](settings::TZrn_optd *d) {
        showTab(d->TSoptTable);
        d->CCBoxIf1->setFocus();
        // Black is first; red is the tenth colour.
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(d->CCBoxIf1, Qt::Key_Down);
        // Nine steps from index 0 reach index 9. The name guards that count: a colour added higher
        // up in the list fails here rather than at the later comparisons.
        QCOMPARE(d->CCBoxIf1->currentText(), QStringLiteral("Красный"));
        click(d->Button2);
    });
    const QColor red(255, 0, 0);
    QCOMPARE(main()->ColorOch3, red);
    // The neighbouring priority must keep its black, which shows that the choice reached one
    // setting and not all of them.
    QCOMPARE(main()->ColorOch5, QColor(Qt::black));
    const ui::GridModel *model = test::control<ui::DBGrid>(main(), "DBGList1")->gridModel();
    // The option alone does not prove that the grid uses it, so the text colour is asked of the
    // model, as the view would ask.
    QCOMPARE(model->data(model->index(row, 1), Qt::ForegroundRole).value<QColor>(), red);

    m_run->stop();
    QVERIFY(m_run->startAndShow());
    QCOMPARE(main()->ColorOch3, red);
    // The number stored has red in its low byte: 255, 0, 0 gives 255. With red in the high byte,
    // as in a QRgb, it would be 16711680.
    QCOMPARE(ini::IniFile(m_run->folder().filePath("zrn_main.ini")).readString("Table", "CCBoxIf1_ColorValue"),
             QStringLiteral("255"));
}

void TestOptionsDialog::conversionOffForThisRunOrKeptBySave()
{
    settings::OptionsRecord &options = m_run->program()->options;
    QVERIFY(options.CBopt_iconv);
    // Leaving through Button2 applies the change to the running program but not to the profile, so
    // after the restart the conversion is on again.
    withDialog([this](settings::TZrn_optd *d) {
        showTab(d->TabSheet3);
        click(d->CBopt_iconv);
        click(d->Button2);
    });
    QVERIFY(!m_run->program()->options.CBopt_iconv);
    m_run->stop();
    QVERIFY(m_run->startAndShow());
    QVERIFY(m_run->program()->options.CBopt_iconv);

    // The same click followed by BoptSave goes into the profile, and the next run starts with the
    // conversion off.
    withDialog([this](settings::TZrn_optd *d) {
        showTab(d->TabSheet3);
        QVERIFY(d->CBopt_iconv->isChecked());
        click(d->CBopt_iconv);
        click(d->BoptSave);
    });
    m_run->stop();
    QVERIFY(m_run->startAndShow());
    QVERIFY(!m_run->program()->options.CBopt_iconv);
}

void TestOptionsDialog::enterOnDaMovesToTheSeparator()
{
    // In a QDialog, Enter normally presses the default button. Here it has to move the focus on,
    // with the dialog still open and the box still checked. The lambda leaves the dialog open, and
    // withDialog() hides it.
    withDialog([this](settings::TZrn_optd *d) {
        showTab(d->TabSheet3);
        d->CBopt_iconv->setFocus();
        QTest::keyClick(d->CBopt_iconv, Qt::Key_Return);
        QCOMPARE(d->focusWidget(), d->EOptDiv);
        QVERIFY(d->isVisible());
        QVERIFY(d->CBopt_iconv->isChecked());
    });
}

void TestOptionsDialog::separatorMustBeOneNonDigit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("point") << "." << true;
    QTest::newRow("comma") << "," << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("digit") << "5" << false;
    QTest::newRow("blank") << " " << false;
}

void TestOptionsDialog::separatorMustBeOneNonDigit()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    withDialog([&](settings::TZrn_optd *d) {
        showTab(d->TabSheet3);
        d->EOptDiv->setFocus();
        // The old separator is removed first, so that the field holds just the typed text; in the
        // "empty" row nothing is typed and it stays blank.
        d->EOptDiv->selectAll();
        QTest::keyClick(d->EOptDiv, Qt::Key_Backspace);
        QTest::keyClicks(d->EOptDiv, typed);
        click(d->Button2);
        QCOMPARE(d->isVisible(), !accepted);
        // A refusal shows exactly one message and an accepted separator none.
        QCOMPARE(m_run->dialogs().asked.size(), accepted ? 0 : 1);
        if (!accepted) {
            QVERIFY(m_run->dialogs().asked[0].text.startsWith(
                QStringLiteral("Разделитель копеек должен быть одним знаком")));
            QCOMPARE(d->focusWidget(), d->EOptDiv);
            // Esc and the close box are refused the same way.
            QTest::keyClick(d, Qt::Key_Escape);
            QVERIFY(d->isVisible());
            // The comma must replace the refused text, not join it: "5" followed by a comma would
            // be two characters and would be refused again. Only then can the click below close
            // the dialog.
            QTest::keyClicks(d->EOptDiv, ",");
            click(d->Button2);
        }
    });
    QCOMPARE(m_run->program()->options.EOptDiv, accepted ? typed : QStringLiteral(","));
}

void TestOptionsDialog::closingKeepsTheClerksWork()
{
    // Three saved orders give the list a row 1 that is neither the first nor the last, so a jump
    // to either end would show.
    for (int i = 0; i < 3; ++i)
        click(test::control<QToolButton>(main(), "RxSpeedButton1"));
    click(test::control<QPushButton>(main(), "BSaveDb"));
    dataset::ListQuery *list = m_run->list();
    list->setCurrentRow(1);
    // The record's own number is compared, since a reordered list could have another order at the
    // same row.
    const QString record = list->asText(u"n_rec");
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    // Typed but not saved: this is the pending edit that opening and closing the dialog must
    // neither drop nor move to another record.
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "77");
    withDialog([this](settings::TZrn_optd *d) { click(d->Button2); });
    QCOMPARE(list->asText(u"n_rec"), record);
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBndoc")->text(), QStringLiteral("77"));
    click(test::control<QPushButton>(main(), "BSaveDb"));
    QCOMPARE(list->asText(u"ndoc"), QStringLiteral("77"));
}

void TestOptionsDialog::saveNamesItsProfileAndAsksForANewOne()
{
    // Saving to a profile that already exists asks no question.
    withDialog([](settings::TZrn_optd *d) {
        QCOMPARE(d->SaveTarget->text(), QStringLiteral("Профиль: Settings for default"));
        click(d->BoptSave);
    });
    QCOMPARE(m_run->dialogs().questions(), QStringList());

    // A name typed into the FTP settings window's box that is no profile yet.
    m_run->program()->windows().FFtpOption->profiles().setCurrentText(QStringLiteral("Банк Восток"));
    const QString ini = m_run->folder().filePath("zrn.ini");
    // No answer is queued for this question, and the profile must not appear. The next save is
    // answered with Yes and creates it.
    withDialog([](settings::TZrn_optd *d) { click(d->BoptSave); });
    QCOMPARE(m_run->dialogs().questions().size(), 1);
    QVERIFY(!ini::IniFile(ini).sections().contains(QStringLiteral("Банк Восток")));
    m_run->dialogs().answers << ui::Dialogs::Answer::Yes;
    withDialog([](settings::TZrn_optd *d) { click(d->BoptSave); });
    QVERIFY(ini::IniFile(ini).sections().contains(QStringLiteral("Банк Восток")));
}

void TestOptionsDialog::endOfRunSavesWhatWasRestored()
{
    const QString file = m_run->folder().filePath("zrn_main.ini");
    // The file is absent while the program runs, so what is read further down was written by this
    // run and not left over from its start.
    QVERIFY(!QFile::exists(file));
    // The options dialog restored its section at start and was never opened.
    m_run->program()->options.CBplat = true;
    dialog()->CBplat->setChecked(true);
    m_run->stop();
    const ini::IniFile ini(file);
    QCOMPARE(ini.readString("Table", "FormVersion"), QStringLiteral("0"));
    QCOMPARE(ini.readString("Table", "CBplat_Checked"), QStringLiteral("True"));
    QCOMPARE(ini.readString("main", "FormVersion"), QStringLiteral("123"));
    // The FTP settings window was never shown: its section was never restored.
    QVERIFY(!ini.sections().contains(QStringLiteral("FTP Options")));
}

// A run that never showed the dialog has no placement of it to keep: the
// next run opens it centred on the main window, not in the screen's corner.
// One where it was moved keeps it where it was.
void TestOptionsDialog::opensWhereItWasOrCentred()
{
    // This restart follows a run in which the dialog was never shown, the case that has to end up
    // centred.
    m_run->stop();
    QVERIFY(m_run->startAndShow());
    const QPoint centre = main()->frameGeometry().center();
    QRect shown, moved;
    withDialog([&](settings::TZrn_optd *d) {
        shown = d->frameGeometry();
        d->move(d->pos() + QPoint(-40, 30));
        moved = d->frameGeometry();
        click(d->Button2);
    });
    // The lengths across and down are added, so one pixel off each way, 1 + 1, still passes.
    // Halving odd sizes to whole pixels can cause that much.
    QVERIFY2((shown.center() - centre).manhattanLength() <= 2,
        qPrintable(QStringLiteral("at %1,%2").arg(shown.x()).arg(shown.y())));

    m_run->stop();
    QVERIFY(m_run->startAndShow());
    withDialog([&](settings::TZrn_optd *d) {
        shown = d->frameGeometry();
        click(d->Button2);
    });
    // Whole frames are compared, so the size has to survive the restart as well as the position.
    QCOMPARE(shown, moved);
}

void TestOptionsDialog::memoryLine_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("line");
    // The Russian locale separates thousands with a no-break space; an ordinary blank in the
    // expected text would not match.
    const QString gap(QChar(0x00A0));
    QTest::newRow("1 GB") << (quint64(1) << 30) << "Physical memory:        1" + gap + "048" + gap + "576 K";
    // The cast comes first because 3 * 2^30 is 3221225472, beyond a 32-bit int. Divided by 1024 it
    // gives the 3145728 shown.
    QTest::newRow("3 GB") << quint64(3) * (1 << 30) << "Physical memory:        3" + gap + "145" + gap + "728 K";
    QTest::newRow("64 GB") << quint64(64) * (1 << 30) << "Physical memory:        67" + gap + "108" + gap + "864 K";
    QTest::newRow("a part") << quint64(1536) << QString("Physical memory:        1,5 K");
}

void TestOptionsDialog::memoryLine()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, line);
    // The locale is passed in, so the expected text does not depend on the machine's settings.
    QCOMPARE(settings::memoryLine(bytes, QLocale(QLocale::Russian)), line);
}

void TestOptionsDialog::aboutBoxFromTheMenu()
{
    bool seen = false;
    QString memory;
    QTimer::singleShot(0, main(), [&] {
        settings::TAboutDlg *about = nullptr;
        // Searched for again on each try, since the box may not exist yet when the timer first
        // fires.
        QTRY_VERIFY((about = main()->findChild<settings::TAboutDlg *>()) && about->isVisible());
        seen = true;
        QCOMPARE(about->windowTitle(), QStringLiteral("О программе\"Зорник\""));
        QCOMPARE(about->size(), QSize(383, 162));
        QCOMPARE(about->VersionLabel->text(),
                 QStringLiteral("Version ") + settings::currentAboutFacts().version + "   ");
        QVERIFY(about->FreeMem->text().startsWith(QStringLiteral("Physical memory:        ")));
        memory = about->FreeMem->text();
        QVERIFY(!about->WinVer->text().isEmpty());
        // Two double clicks on the icon: running, then back to the labels.
        QTest::mouseDClick(about->AppIcon, Qt::LeftButton);
        QVERIFY(about->creditsRunning());
        QVERIFY(!about->VersionLabel->isVisible());
        QTest::mouseDClick(about->AppIcon, Qt::LeftButton);
        QVERIFY(!about->creditsRunning());
        QVERIFY(about->VersionLabel->isVisible());
        QTest::keyClick(about, Qt::Key_Escape);
    });
    menuItem(main(), "O1")->trigger();
    QVERIFY(seen);
#ifdef Q_OS_LINUX
    // The machine's own memory, as the system tells it.
    QFile meminfo("/proc/meminfo");
    QVERIFY(meminfo.open(QIODevice::ReadOnly));
    const QByteArray total = meminfo.readAll().split('\n').value(0);
    QVERIFY(total.startsWith("MemTotal:"));
    // Cuts the nine characters of "MemTotal:" and takes the first word after the blanks:
    // "MemTotal:   16384000 kB" gives 16384000. The value is in kilobytes, hence the factor 1024
    // below.
    const quint64 kb = total.mid(9).trimmed().split(' ').value(0).toULongLong();
    QVERIFY(kb > 0);
    QCOMPARE(memory, settings::memoryLine(kb * 1024, QLocale()));
#endif
    // Made for one showing only.
    QTRY_VERIFY(!main()->findChild<settings::TAboutDlg *>());

    // The second showing is closed by its button instead of Esc, and the box has to be gone after
    // that too.
    QTimer::singleShot(0, main(), [&] {
        settings::TAboutDlg *about = nullptr;
        QTRY_VERIFY((about = main()->findChild<settings::TAboutDlg *>()) && about->isVisible());
        click(about->Button1);
    });
    menuItem(main(), "O1")->trigger();
    QTRY_VERIFY(!main()->findChild<settings::TAboutDlg *>());
}

QTEST_MAIN(TestOptionsDialog)
#include "tst_optionsdialog.moc"
