// The window-state storage over a real INI file: what a stored text restores,
// what a save writes as Python's configparser reads it, grid layouts and
// placements that no longer fit.

#include "windowsfacts.h"
#include "processes.h"
#include "unprivileged.h"

#include "platform/error.h"
#include "platform/ini/inifile.h"
#include "platform/text/codepage.h"
#include "platform/ui/formstorage.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace zrn;

// Runs FormStorage against INI files in temporary directories, which hold either text written by
// the test or the result of an earlier save. Most tests bind the controls and values of a Window
// to a storage through getter and setter pairs, call restore(), and compare what changed with what
// had to stay. Saving goes the other way and is checked through IniFile, Python's configparser or
// a second storage on the same path. A storage has to be restored once before save() writes
// anything, so the tests keep to that order.
class TestFormStorage : public QObject
{
    Q_OBJECT

private slots:
    void restoresWhatItCanRead_data();
    void restoresWhatItCanRead();
    void versionRule_data();
    void versionRule();
    void savedFileReadByConfigParser();
    void gridLayoutRoundTripAndBadValues();
    void placementOffEveryScreenComesBack();
    void refusedWriteKeepsTheFile();
};

namespace {

// A window with one control of each kind the storages keep.
struct Window
{
    // Declared before the controls because their initialisers take its address as parent; as their
    // parent it also deletes them.
    QWidget widget;
    QCheckBox *check = new QCheckBox(&widget);
    QLineEdit *edit = new QLineEdit(&widget);
    // The values set here and in the constructor are what the tests expect to find again when a
    // stored value is missing or unreadable.
    qint64 number = 7;
    double rate = 20;
    QStringList items = {"Почтой", "Электронно"};

    Window() { check->setChecked(false); edit->setText(QStringLiteral("старый")); }

    // The lambdas capture this, so the Window has to outlive any call the storage makes through
    // them. The tests declare the Window before the storage, which is therefore destroyed first.
    void attach(ui::FormStorage &s)
    {
        s.addFlag("CBplat_Checked", [this] { return check->isChecked(); },
                  [this](bool on) { check->setChecked(on); });
        s.addText("Ends_Text", [this] { return edit->text(); },
                  [this](const QString &t) { edit->setText(t); });
        s.addInteger("CCBoxIf1_ColorValue", [this] { return number; },
                     [this](qint64 v) { number = v; });
        s.addNumber("RxSENDS_Value", [this] { return rate; }, [this](double v) { rate = v; });
        s.addTextList("DBCbox_Items", [this] { return items; },
                      [this](const QStringList &l) { items = l; });
    }
};

void writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    // Truncate lets a test write the same path again with new contents. Without the Text flag,
    // line ends stay a bare \n on Windows too.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text::toCp1251(text));
}

} // namespace

void TestFormStorage::restoresWhatItCanRead_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QStringList>("items");
    const QStringList builtIn = {"Почтой", "Электронно"};

    QTest::newRow("True") << "CBplat_Checked=True" << true << "старый" << qint64(7) << 20.0 << builtIn;
    QTest::newRow("TRUE") << "CBplat_Checked=TRUE" << true << "старый" << qint64(7) << 20.0 << builtIn;
    QTest::newRow("1 is no flag") << "CBplat_Checked=1" << false << "старый" << qint64(7) << 20.0 << builtIn;
    QTest::newRow("yes is no flag") << "CBplat_Checked=yes" << false << "старый" << qint64(7) << 20.0 << builtIn;
    // Blanks at both ends of a value are dropped, while those inside the text stay.
    QTest::newRow("blanks around") << "CBplat_Checked=  true  \nEnds_Text=  в т.ч. НДС  "
                                   << true << "в т.ч. НДС" << qint64(7) << 20.0 << builtIn;
    // The file holds the word between two pairs of double quotes. Only the outer pair is taken
    // off, so the text keeps one pair of its own.
    QTest::newRow("quoted text") << "Ends_Text=\"\"НДС\"\"" << false << "\"НДС\"" << qint64(7) << 20.0 << builtIn;
    QTest::newRow("single quotes") << "Ends_Text='НДС'" << false << "НДС" << qint64(7) << 20.0 << builtIn;
    QTest::newRow("negative colour") << "CCBoxIf1_ColorValue=-2147483643" << false << "старый"
                                     << qint64(-2147483643) << 20.0 << builtIn;
    // A decimal comma makes the number unreadable as a whole: 18,5 leaves the rate at 20 and is
    // not cut to 18.
    QTest::newRow("garbage number") << "CCBoxIf1_ColorValue=красный\nRxSENDS_Value=18,5" << false
                                    << "старый" << qint64(7) << 20.0 << builtIn;
    QTest::newRow("rate with point") << "RxSENDS_Value=18.5" << false << "старый" << qint64(7) << 18.5 << builtIn;
    QTest::newRow("list") << "[Table.DBCbox_Items]\nCount=3\nItem0=a\nItem1=b\nItem2=c"
                          << false << "старый" << qint64(7) << 20.0 << QStringList{"a", "b", "c"};
    // Count decides the length, not the items found: with Count=2 and only Item0 stored, the
    // second entry comes back as an empty string.
    QTest::newRow("list with an item missing") << "[Table.DBCbox_Items]\nCount=2\nItem0=a"
                                               << false << "старый" << qint64(7) << 20.0
                                               << QStringList{"a", ""};
    // A count of zero is treated as no stored list, so the built-in items stay even though Item0
    // is there.
    QTest::newRow("list count 0") << "[Table.DBCbox_Items]\nCount=0\nItem0=a" << false << "старый"
                                  << qint64(7) << 20.0 << builtIn;
    QTest::newRow("list count garbage") << "[Table.DBCbox_Items]\nCount=x\nItem0=a" << false
                                        << "старый" << qint64(7) << 20.0 << builtIn;
}

void TestFormStorage::restoresWhatItCanRead()
{
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QFETCH(double, rate);
    QFETCH(QStringList, items);
    QTemporaryDir dir;
    const QString path = dir.filePath("zrn_main.ini");
    // The stored version equals the storage's version 0, so restore() accepts the file in every
    // row and only the values differ.
    QString body = "[Table]\nFormVersion=0\n";
    // A list lives in a section of its own; the rest are keys of "Table".
    body += stored.startsWith('[') ? stored : stored + "\n";
    writeFile(path, body);

    Window w;
    ui::FormStorage s(&w.widget, "Table", 0, [path] { return path; });
    w.attach(s);
    QVERIFY(s.restore());
    // All five values are compared in every row, which also shows that a bad or absent key leaves
    // the others alone.
    QCOMPARE(w.check->isChecked(), checked);
    QCOMPARE(w.edit->text(), text);
    QCOMPARE(w.number, number);
    QCOMPARE(w.rate, rate);
    QCOMPARE(w.items, items);
}

void TestFormStorage::versionRule_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("restored");
    // The storage is at version 123 and accepts a stored version that is equal or higher. A
    // missing or unreadable one is refused just like 122.
    QTest::newRow("122") << "FormVersion=122\n" << false;
    QTest::newRow("123") << "FormVersion=123\n" << true;
    QTest::newRow("124") << "FormVersion=124\n" << true;
    QTest::newRow("missing") << "" << false;
    QTest::newRow("garbage") << "FormVersion=сто\n" << false;
}

void TestFormStorage::versionRule()
{
    QFETCH(QString, version);
    QFETCH(bool, restored);
    QTemporaryDir dir;
    const QString path = dir.filePath("zrn_main.ini");
    writeFile(path, "[main]\n" + version + "CBplat_Checked=True\n");
    Window w;
    ui::FormStorage s(&w.widget, "main", 123, [path] { return path; });
    w.attach(s);
    QCOMPARE(s.restore(), restored);
    // One expected value serves both checks: a refused file must not apply its
    // CBplat_Checked=True, so the box stays unchecked.
    QCOMPARE(w.check->isChecked(), restored);
    // Either way the storage writes its own version at the next save.
    s.save();
    // In the 124 row this means the stored number goes down to 123.
    QCOMPARE(ini::IniFile(path).readString("main", "FormVersion"), QStringLiteral("123"));
    QVERIFY(!s.needsSave());
}

void TestFormStorage::savedFileReadByConfigParser()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zrn_main.ini");
    Window w;
    ui::FormStorage s(&w.widget, "Table", 0, [path] { return path; });
    w.attach(s);
    s.setKeepsActiveControl(true);
    // Nothing is written before the first restore of the run.
    s.save();
    QVERIFY(!QFile::exists(path));
    // Succeeds although no file exists yet, because this storage is at version 0. At version 123 a
    // file without FormVersion is refused.
    QVERIFY(s.restore());
    QVERIFY(s.needsSave());
    w.check->setChecked(true);
    w.edit->setText("\"в том числе\"");
    w.number = -2147483643;
    w.rate = 18.5;
    w.items = {"Почтой", "Электронно", "Телеграфом"};
    w.widget.setGeometry(40, 50, 300, 200);
    s.save();

    // The parser is set up to show the file as it stands: no interpolation leaves percent signs
    // alone, optionxform = str keeps the case of keys, which would otherwise be lowered, and
    // strict mode raises an error on a repeated section or key.
    const test::Run r = test::python(R"(
import configparser, sys, json
c = configparser.ConfigParser(interpolation=None, strict=True)
c.optionxform = str
c.read(sys.argv[1], encoding='cp1251')
print(json.dumps({s: dict(c[s]) for s in c.sections()}, ensure_ascii=False))
)", {path});
    QVERIFY2(r.exitCode == 0, r.err);
    const QJsonObject file = QJsonDocument::fromJson(r.out).object();
    const QJsonObject table = file["Table"].toObject();
    QCOMPARE(table["FormVersion"].toString(), QStringLiteral("0"));
    QCOMPARE(table["CBplat_Checked"].toString(), QStringLiteral("True"));
    // configparser keeps quotes as they stand: the one extra pair is there.
    QCOMPARE(table["Ends_Text"].toString(), QStringLiteral("\"\"в том числе\"\""));
    QCOMPARE(table["CCBoxIf1_ColorValue"].toString(), QStringLiteral("-2147483643"));
    QCOMPARE(table["RxSENDS_Value"].toString(), QStringLiteral("18.5"));
    for (const char *key : {"Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos", "NormPos", "Visible",
                            "ActiveControl"})
        QVERIFY2(table.contains(key), key);
    QCOMPARE(table["NormPos"].toString().split(',').size(), 4);
    // The whole section is compared, so a stray key fails the test as well as a missing one. Items
    // are numbered from 0, so Count=3 goes with Item0 to Item2.
    QCOMPARE(file["Table.DBCbox_Items"].toObject(),
             QJsonObject({{"Count", "3"}, {"Item0", "Почтой"}, {"Item1", "Электронно"},
                          {"Item2", "Телеграфом"}}));

    // Read back by the storage itself.
    Window again;
    ui::FormStorage s2(&again.widget, "Table", 0, [path] { return path; });
    again.attach(s2);
    QVERIFY(s2.restore());
    // Reading takes off the pair of quotes that saving added, and the text's own quotes survive
    // the round trip.
    QCOMPARE(again.edit->text(), QStringLiteral("\"в том числе\""));
    QCOMPARE(again.items, w.items);
    QCOMPARE(again.rate, 18.5);

    // An emptied list is saved as no list and restores nothing.
    again.items.clear();
    s2.save();
    // The earlier save put three items in this section. If it were left in place, the next restore
    // would bring them back.
    QVERIFY(!ini::IniFile(path).sections().contains("Table.DBCbox_Items"));
}

void TestFormStorage::gridLayoutRoundTripAndBadValues()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zrn_main.ini");
    // Indexed by logical column, so sumd is column 2 wherever the user has moved it.
    const QStringList fields = {"n_rec", "ndoc", "sumd", "bica"};
    auto makeGrid = [&fields](QTableView &view, QStandardItemModel &model) {
        model.setColumnCount(fields.size());
        view.setModel(&model);
        view.horizontalHeader()->setSectionsMovable(true);
    };
    QWidget window;
    QTableView view(&window);
    QStandardItemModel model;
    makeGrid(view, model);
    ui::FormStorage s(&window, "main", 123, [path] { return path; });
    s.addGridLayout("TMainFormDBGList1", "DBGList1", view.horizontalHeader(),
                    [&fields](int c) { return fields.value(c); });
    // Nothing is stored yet, so the result is not checked; the call is needed because save()
    // writes nothing before a first restore.
    s.restore();
    QHeaderView *h = view.horizontalHeader();
    h->resizeSection(2, 133);
    // moveSection() takes visual positions, so the logical column 2 is converted first.
    h->moveSection(h->visualIndex(2), 0); // sumd first
    s.save();
    // The entry holds the visual position and then the width: sumd was moved to 0 and made 133
    // wide.
    QCOMPARE(ini::IniFile(path).readString("main\\TMainFormDBGList1", "DBGList1.sumd"),
             QStringLiteral("0,133"));

    // A fresh grid has the default order and widths, so whatever differs after restore() came from
    // the file.
    QWidget window2;
    QTableView view2(&window2);
    QStandardItemModel model2;
    makeGrid(view2, model2);
    ui::FormStorage s2(&window2, "main", 123, [path] { return path; });
    s2.addGridLayout("TMainFormDBGList1", "DBGList1", view2.horizontalHeader(),
                     [&fields](int c) { return fields.value(c); });
    // Garbage for one column and absurd numbers for another keep what they had.
    ini::IniFile ini(path);
    ini.writeString("main\\TMainFormDBGList1", "DBGList1.ndoc", "x,y");
    ini.writeString("main\\TMainFormDBGList1", "DBGList1.bica", "99,99999");
    // Taken before restore(), as the widths that the two spoilt entries must leave unchanged.
    const int ndocWidth = view2.horizontalHeader()->sectionSize(1);
    const int bicaWidth = view2.horizontalHeader()->sectionSize(3);
    QVERIFY(s2.restore());
    QHeaderView *h2 = view2.horizontalHeader();
    // The good entry for sumd is still applied: a bad entry costs only its own column.
    QCOMPARE(h2->logicalIndex(0), 2);
    QCOMPARE(h2->sectionSize(2), 133);
    QCOMPARE(h2->sectionSize(1), ndocWidth);
    QCOMPARE(h2->sectionSize(3), bicaWidth);
}

void TestFormStorage::placementOffEveryScreenComesBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zrn_main.ini");
    // NormPos holds left, top, right and bottom, so the size is 9400 - 9000 = 400 by 9300 - 9000 =
    // 300. The window must be brought back onto the screen without losing that size.
    writeFile(path, "[main]\nFormVersion=123\nNormPos=9000,9000,9400,9300\n");
    QWidget window;
    ui::FormStorage s(&window, "main", 123, [path] { return path; });
    QVERIFY(s.restore());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(QRect(window.pos(), window.size())),
             qPrintable(QStringLiteral("%1,%2").arg(window.x()).arg(window.y())));
    QCOMPARE(window.size(), QSize(400, 300));

    // On the screen it stays where it was.
    writeFile(path, "[main]\nFormVersion=123\nNormPos=10,20,310,220\n");
    // The same storage can be restored again and reads the file anew. Here the size is 310 - 10 =
    // 300 by 220 - 20 = 200.
    QVERIFY(s.restore());
    QCOMPARE(window.pos(), QPoint(10, 20));
    QCOMPARE(window.size(), QSize(300, 200));
}

void TestFormStorage::refusedWriteKeepsTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zrn_main.ini");
    writeFile(path, "[main]\nFormVersion=123\nCBplat_Checked=True\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther);
    // Others may list and enter the directory but not write to it, so an unprivileged user can
    // neither change the file nor put a new one in its place.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ExeOther | QFile::ReadOther);
    Window w;
    ui::FormStorage s(&w.widget, "main", 123, [path] { return path; });
    w.attach(s);
    QVERIFY(s.restore());
    // Makes the window differ from the stored True, so that a write which got through would show
    // in the file.
    w.check->setChecked(false);
    // Stays empty if save() does not throw, and the comparison of messages then fails.
    QString error;
    {
        // Lives only inside this block, so the checks after it run once the object is gone.
        test::AsUnprivileged clerk;
        QVERIFY(clerk.ok());
        try {
            s.save();
        } catch (const Error &e) {
            error = e.text();
        }
    }
#ifdef Q_OS_WIN
    const QString denied = zrn::test::windowsText(ERROR_ACCESS_DENIED);
#else
    const QString denied = QStringLiteral("Permission denied");
#endif
    // The message has to name the file and end with the system's own reason, whose wording depends
    // on the platform.
    QCOMPARE(error, QStringLiteral("Unable to write to ") + path + QStringLiteral(": ") + denied);
    QCOMPARE(ini::IniFile(path).readString("main", "CBplat_Checked"), QStringLiteral("True"));
    // A failed save must not count as done: the change is still reported as unsaved.
    QVERIFY(s.needsSave());
}

QTEST_MAIN(TestFormStorage)
#include "tst_formstorage.moc"
