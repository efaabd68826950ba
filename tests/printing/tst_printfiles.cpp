// The files a print reads and writes, without a window: the template an
// order prints through, the new file beside earlier prints, and the orders
// a register lists.

#include "documents.h"
#include "workfolder.h"

#include "platform/text/formats.h"
#include "printing/orderregister.h"
#include "printing/print.h"
#include "store/zrn_dm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

// Makes an empty file and any parent folders it lacks; a file already there is truncated. A failed
// QVERIFY returns from this helper only, so the test is marked failed but its caller carries on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestPrintFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so they all work with the Russian formats.
    void initTestCase() { text::setFormats(text::russianFormats()); }
    // The _data suffix ties this to templateFile(), which runs once for each row added here.
    void templateFile_data();
    void templateFile();
    void outputBesideEarlierPrints();
    void registerOrdersOfRows();
};

void TestPrintFiles::templateFile_data()
{
    // Columns must be declared before the rows, and each row streams its values in this order and
    // with these types. QFETCH finds them by name.
    QTest::addColumn<QStringList>("files"); // below the start folder
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("file"); // empty: none
    QTest::addColumn<QString>("missing");
    QTest::newRow("the order's own, relative")
        << QStringList { "template/own.rtf" } << "template/own.rtf"
        << "template/own.rtf"
        << "";
    QTest::newRow("the order's own, Windows separators")
        << QStringList { "template/own.rtf" } << "template\\own.rtf"
        << "template/own.rtf"
        << "";
    // The standard form exists here, yet the result is empty: a template that is named but absent
    // doesn't fall back to it.
    QTest::newRow("own template gone, the standard one stays unused")
        << QStringList { "template/zrn_zr1.rtf" } << "template/old.rtf"
        << ""
        << "Файл шаблона template/old.rtf не существует";
    QTest::newRow("empty box: the standard form") << QStringList { "template/zrn_zr1.rtf" } << ""
                                                  << "template/zrn_zr1.rtf"
                                                  << "";
    // The message keeps two spaces, since the empty box stands between them.
    QTest::newRow("empty box, no standard form") << QStringList() << ""
                                                 << ""
                                                 << "Файл шаблона  не существует";
    // Creating x below it makes dir.rtf a folder, so the path exists but isn't a file.
    QTest::newRow("a folder is no template")
        << QStringList { "template/dir.rtf/x" } << "template/dir.rtf"
        << ""
        << "Файл шаблона template/dir.rtf не существует";
}

void TestPrintFiles::templateFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, box);
    QFETCH(QString, file);
    QFETCH(QString, missing);
    QTemporaryDir start;
    for (const QString &f : std::as_const(files))
        touch(start.filePath(f));
    // A marker, not an empty string, shows that a successful search leaves the message alone.
    QString told = QStringLiteral("untouched");
    const QString found = printing::printTemplateFile(box, start.path(), &told);
    // The paths are compared as text, so the result must be the cleaned path below the start
    // folder, with forward slashes even for a box typed with backslashes.
    QCOMPARE(found, file.isEmpty() ? QString() : QDir::cleanPath(start.filePath(file)));
    QCOMPARE(told, missing.isEmpty() ? QStringLiteral("untouched") : missing);
}

// A print within the minute of another of the same name gets "_2", "_3";
// a start folder not recorded is the current folder.
void TestPrintFiles::outputBesideEarlierPrints()
{
    QTemporaryDir start;
    const QString rtf = start.filePath(printing::OutputFolder);
    QVERIFY(QDir().mkpath(rtf));
    QCOMPARE(printing::newOutputPath(start.path(), "011_2024.rtf"), rtf + "/011_2024.rtf");
    touch(rtf + "/011_2024.rtf");
    QCOMPARE(printing::newOutputPath(start.path(), "011_2024.rtf"), rtf + "/011_2024_2.rtf");
    touch(rtf + "/011_2024_2.rtf");
    QCOMPARE(printing::newOutputPath(start.path(), "011_2024.rtf"), rtf + "/011_2024_3.rtf");

    // The current folder belongs to the whole process. It is put back before the QCOMPARE, which
    // would leave the function on failure. A relative result would then resolve against the wrong
    // folder, so the path must come back absolute.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(start.path()));
    const QString fromCurrent = printing::newOutputPath(QString(), "011_2024.rtf");
    QDir::setCurrent(previous);
    QCOMPARE(QFileInfo(fromCurrent).absoluteFilePath(),
        QFileInfo(rtf + "/011_2024_3.rtf").absoluteFilePath());
}

// The rows chosen, in whatever order the list shows them, come out by date
// and then by number, their fields read from the list.
void TestPrintFiles::registerOrdersOfRows()
{
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    // The first two rows share a date, and their numbers 10 and 9 would sort the other way as
    // text. The fourth has the earliest date but isn't chosen below.
    test::writeDocuments({ Doc { { "N_REC", 1.0 }, { "NDOC", "10" }, { "SUMD", 100.5 },
                               { "DATE_DOC", QDate(2024, 3, 2) }, { "NAME_CB", "ООО Б" } },
        Doc { { "N_REC", 2.0 }, { "NDOC", "9" }, { "SUMD", 7.0 }, { "DATE_DOC", QDate(2024, 3, 2) },
            { "NAME_CB", "ООО А" } },
        Doc { { "N_REC", 3.0 }, { "NDOC", "11" }, { "SUMD", 1.0 },
            { "DATE_DOC", QDate(2024, 3, 1) } },
        Doc { { "N_REC", 4.0 }, { "NDOC", "12" }, { "SUMD", 2.0 },
            { "DATE_DOC", QDate(2024, 2, 1) } } });
    store::TDM1 dm;
    dm.load();
    // Sorting by n_rec before opening makes row indexes 0 to 3 stand for N_REC 1 to 4.
    dm.TAll->setMacro(u"order", QStringLiteral("n_rec"));
    dm.TAll->open();
    QCOMPARE(dm.TAll->rowCount(), 4);
    const QList<printing::RegisterOrder> orders = printing::registerOrdersAt(*dm.TAll, { 0, 1, 2 });
    QStringList numbers;
    for (const printing::RegisterOrder &o : orders)
        numbers << o.number;
    // 11 is dated 1 March, so it leads; 9 and 10 share 2 March and follow by numeric value.
    QCOMPARE(numbers, QStringList({ "11", "9", "10" }));
    QCOMPARE(orders.at(1).payee, "ООО А");
    // The sum becomes whole kopecks: 7.0 gives 700 and 100.5 gives 10050.
    QCOMPARE(orders.at(1).kopecks, 700);
    QCOMPARE(orders.at(2).kopecks, 10050);
    QVERIFY(printing::registerOrdersAt(*dm.TAll, {}).isEmpty());

    QCOMPARE(printing::noOrdersWithinText(QDate(2024, 3, 5), QDate(2024, 3, 9)),
        "За период с 05.03.2024 по 09.03.2024 платёжных поручений нет");
}

// Supplies main(). The moc file follows because the Q_OBJECT class is defined in this .cpp, not in
// a header.
QTEST_MAIN(TestPrintFiles)
#include "tst_printfiles.moc"
