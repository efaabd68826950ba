// "Печать в PDF" through the main window: the print button's menu and the
// menu item, the real program on a real working folder, offscreen, the
// desktop's opener replaced by a recorder, the page read back by poppler.

#include "documents.h"
#include "controls.h"
#include "processes.h"
#include "recordingopener.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/rtf/rtfengine.h"
#include "platform/text/formats.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QLabel>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

QString squeezed(QString s)
{
    return s.remove(QRegularExpression(QStringLiteral("\\s+")));
}

} // namespace

class TestPrintPdf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void cleanup() { m_run.reset(); }

    void printWritesOnePageAndOpensIt_data();
    void printWritesOnePageAndOpensIt();
    void pageThatCannotBeWrittenIsNotOpened();
    void secondPrintWithinTheMinuteGetsItsOwnName();
    void printWithoutAViewerSaysWhereTheFileIs_data();
    void printWithoutAViewerSaysWhereTheFileIs();
    void orderWithoutAKindPrints_data();
    void orderWithoutAKindPrints();

private:
    void startWith(const test::Doc &order);
    // The print button's arrow pressed, and the item of the menu it opens.
    void chooseFromPrintMenu(const QString &item);

    editing::TMainForm *main() const { return m_run->main(); }

    std::unique_ptr<test::RunningProgram> m_run;
    QStringList m_opened;
};

void TestPrintPdf::startWith(const test::Doc &order)
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    test::writeDocuments({ order });
    QVERIFY(m_run->startAndShow());
    m_opened.clear();
    m_run->program()->DM1->RTFzr1->setOpener(std::make_unique<test::RecordingOpener>(&m_opened));
}

void TestPrintPdf::chooseFromPrintMenu(const QString &item)
{
    QToolButton *button = test::control<QToolButton>(main(), "RxSpeedButton3");
    QStyleOptionToolButton option;
    option.initFrom(button);
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    option.rect = button->rect();
    const QRect arrow = button->style()->subControlRect(
        QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, button);
    QVERIFY(!arrow.isEmpty());
    bool chosen = false;
    // The menu runs its own loop: the choice is made inside it.
    QTimer::singleShot(0, [&] {
        // A menu left open would hold the test in its loop.
        auto close = qScopeGuard([&] {
            if (!chosen && QApplication::activePopupWidget())
                QApplication::activePopupWidget()->close();
        });
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QCOMPARE(menu, test::control<QMenu>(main(), "PrintMenu"));
        QAction *action = menu->findChild<QAction *>(item);
        QVERIFY(action);
        QTest::mouseClick(
            menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        chosen = true;
    });
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, arrow.center());
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, arrow.center());
    QTRY_VERIFY(chosen);
}

void TestPrintPdf::printWritesOnePageAndOpensIt_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("the button's menu") << "PrintPdf1"
                                       << "pdf";
    QTest::newRow("the menu item") << "N18pdf"
                                   << "pdf";
    // A plain click prints through the template, as ever; so does the
    // button menu's first item.
    QTest::newRow("a click on the button") << "RxSpeedButton3"
                                           << "rtf";
    QTest::newRow("the button's RTF item") << "PrintRtf1"
                                           << "rtf";
}

void TestPrintPdf::printWritesOnePageAndOpensIt()
{
    QFETCH(QString, how);
    QFETCH(QString, suffix);

    startWith(Doc { { "N_REC", 1.0 }, { "NDOC", "77" }, { "SUMD", 1500.0 }, { "VOP", "01" },
        { "DATE_DOC", QDate(2026, 12, 18) }, { "NAME_CB", QStringLiteral("ООО Ромашка") },
        { "NAZN", QStringLiteral("Оплата по договору № 5") },
        { "PRINT_SHAB", QStringLiteral("template\\zrn_zr1.rtf") } });

    if (how == "N18pdf")
        main()->findChild<QAction *>(how)->trigger();
    else if (how == "RxSpeedButton3")
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
    else
        chooseFromPrintMenu(how);

    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    // One file in "rtf", named as the print names its files, opened once.
    const QDir out(QDir(main()->StartDir).filePath("rtf"));
    const QStringList files = out.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression("^077_\\d{4}_\\d\\d_\\d\\d_\\d{4}\\." + suffix + "$")
                 .match(files[0])
                 .hasMatch(),
        qPrintable(files[0]));
    QCOMPARE(m_opened, QStringList { out.filePath(files[0]) });
    // The print table holds the printed order, as after every print.
    QCOMPARE(test::tableRecords("dbf/zrn_tmp.DBF").size(), 1);
    if (suffix != "pdf")
        return;

    const QString path = out.filePath(files[0]);
    QVERIFY(test::fileBytes(path).startsWith("%PDF-"));
    const test::Run info = test::run("pdfinfo", { path });
    QVERIFY(QRegularExpression("Pages:\\s+1\\n").match(QString::fromUtf8(info.out)).hasMatch());
    const QString text
        = squeezed(QString::fromUtf8(test::run("pdftotext", { "-raw", path, "-" }).out));
    for (const QString &shown :
        { QStringLiteral("ПЛАТЕЖНОЕПОРУЧЕНИЕ№77"), QStringLiteral("1500-00"),
            QStringLiteral("Однатысячапятьсотрублей00копеек"), QStringLiteral("18.12.2026"),
            QStringLiteral("ОООРомашка"), QStringLiteral("Оплатаподоговору№5") })
        QVERIFY2(text.contains(shown), qPrintable(shown));
}

void TestPrintPdf::pageThatCannotBeWrittenIsNotOpened()
{
    startWith(Doc { { "N_REC", 1.0 }, { "NDOC", "5" }, { "SUMD", 10.0 }, { "VOP", "01" } });
    const QString rtf = QDir(main()->StartDir).filePath("rtf");
    QVERIFY(QDir(rtf).removeRecursively());
    chooseFromPrintMenu("PrintPdf1");

    QCOMPARE(m_run->dialogs().errors().size(), 1);
    QVERIFY2(m_run->dialogs().errors()[0].startsWith("Не удалось записать файл печати"),
        qPrintable(m_run->dialogs().errors()[0]));
    QVERIFY(m_opened.isEmpty());
    QVERIFY(!QFileInfo::exists(rtf));
    // The print table was refilled all the same, as before a failed print.
    QCOMPARE(test::tableRecords("dbf/zrn_tmp.DBF").size(), 1);
}

void TestPrintPdf::secondPrintWithinTheMinuteGetsItsOwnName()
{
    startWith(Doc { { "N_REC", 1.0 }, { "NDOC", "5" }, { "SUMD", 10.0 }, { "VOP", "01" } });
    QAction *item = main()->findChild<QAction *>("N18pdf");
    QDir out(QDir(main()->StartDir).filePath("rtf"));
    QString stamp;
    for (int attempt = 0; attempt < 3 && stamp.isEmpty(); ++attempt) {
        const QString before = main()->PrintTimeStamp();
        item->trigger();
        item->trigger();
        if (main()->PrintTimeStamp() == before)
            stamp = before;
        else // the minute turned: again from an empty folder
            for (const QString &f : out.entryList(QDir::Files))
                QVERIFY(out.remove(f));
        if (stamp.isEmpty())
            m_opened.clear();
    }
    QVERIFY(!stamp.isEmpty());
    QVERIFY(m_run->dialogs().errors().isEmpty());
    const QString first = "05_" + stamp + ".pdf", second = "05_" + stamp + "_2.pdf";
    QCOMPARE(out.entryList(QDir::Files), (QStringList { first, second }));
    QCOMPARE(m_opened, (QStringList { out.filePath(first), out.filePath(second) }));
}

// The desktop's own opener, with no viewer at all or one that fails: the
// file is there, and the clerk is told where; the status bar names it.
void TestPrintPdf::printWithoutAViewerSaysWhereTheFileIs_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("viewer"); // the desktop opener's exit code; empty: none at all
    QTest::addColumn<QString>("said");
    for (const char *how : { "PrintPdf1", "RxSpeedButton3" }) {
        QTest::addRow("%s, no opener", how) << how << "" << "нет программы";
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // The viewers are faked as xdg-open, the Linux desktop's opener; on
        // Windows the shell opens the file, and a failing viewer is the
        // shell's own business.
        QTest::addRow("%s, no viewer", how) << how << "3" << "нет программы для просмотра";
        QTest::addRow("%s, viewer fails", how) << how << "4" << "не смогла его открыть";
#endif
    }
}

void TestPrintPdf::printWithoutAViewerSaysWhereTheFileIs()
{
    QFETCH(QString, how);
    QFETCH(QString, viewer);
    QFETCH(QString, said);
    startWith(Doc { { "N_REC", 1.0 }, { "NDOC", "5" }, { "SUMD", 10.0 }, { "VOP", "01" },
        { "PRINT_SHAB", QStringLiteral("template\\zrn_zr1.rtf") } });
    m_run->program()->DM1->RTFzr1->setOpener(std::make_unique<rtf::DesktopOpener>());
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    if (!viewer.isEmpty()) {
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit " + viewer.toLatin1() + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    auto back = qScopeGuard([&] { qputenv("PATH", path); });

    if (how == "RxSpeedButton3")
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
    else
        chooseFromPrintMenu(how);
    const QDir out(QDir(main()->StartDir).filePath("rtf"));
    const QStringList files = out.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString file = QDir::toNativeSeparators(out.filePath(files[0]));
    auto *named = main()->findChild<QLabel *>("SB1ListPrint");
    QVERIFY(named);
    QVERIFY2(named->text().contains(file), qPrintable(named->text()));
    QTRY_COMPARE(m_run->dialogs().errors().size(), 1);
    const QString error = m_run->dialogs().errors()[0];
    QVERIFY2(error.startsWith("Файл печати записан: " + file + "\n"), qPrintable(error));
    QVERIFY2(error.contains(said), qPrintable(error));
}

// An order without "Вид оп." prints with the kind's box empty, both ways,
// without a word to the clerk.
void TestPrintPdf::orderWithoutAKindPrints_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("pdf") << "PrintPdf1";
    QTest::newRow("rtf") << "RxSpeedButton3";
}

void TestPrintPdf::orderWithoutAKindPrints()
{
    QFETCH(QString, how);
    startWith(Doc { { "N_REC", 1.0 }, { "NDOC", "8" }, { "SUMD", 1500.0 },
        { "PRINT_SHAB", QStringLiteral("template\\zrn_zr1.rtf") } });
    if (how == "RxSpeedButton3")
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
    else
        chooseFromPrintMenu(how);
    QVERIFY2(m_run->dialogs().asked.isEmpty(), qPrintable(m_run->dialogs().asked.value(0).text));
    QCOMPARE(m_opened.size(), 1);
    const QString path = m_opened[0];
    const QString text = how == "PrintPdf1"
        ? squeezed(QString::fromUtf8(test::run("pdftotext", { "-raw", path, "-" }).out))
        : squeezed(QString::fromUtf8(test::fileBytes(path)));
    QVERIFY2(text.contains(QStringLiteral("1500-00")), qPrintable(text.left(400)));
}

QTEST_MAIN(TestPrintPdf)
#include "tst_printpdf.moc"
