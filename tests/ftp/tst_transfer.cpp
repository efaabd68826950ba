// What the FTP windows work out without a window: the local name a name from
// a server's listing may take, the paths, and how byte counts show on a bar.

#include "ftp/transfer.h"

#include <QtTest>

#include <limits>

using namespace zrn;

// Checks the pure helpers in ftp: name cleaning, path joining, progress text and bar scaling. Name
// cleaning and bar scaling are table-driven: Qt Test runs the matching _data slot first, then
// calls the test slot once per row, where QFETCH reads the columns by name. Each row stands alone
// and no state is shared between the slots.
class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void bareLocalName_data()
    {
        // The column names and types must match the QFETCH lines in bareLocalName(), and columns
        // must be added before the first row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bare");
        QTest::newRow("plain") << "order.txt"
                               << "order.txt";
        QTest::newRow("blanks and signs stay") << "a b#1%"
                                               << "a b#1%";
        QTest::newRow("Cyrillic stays") << "Платёжки 01.txt"
                                        << "Платёжки 01.txt";
        QTest::newRow("up and over") << "../x"
                                     << "x";
        QTest::newRow("deeper") << "..\\..\\windows\\win.ini"
                                << "win.ini";
        QTest::newRow("backslash") << "a\\b"
                                   << "b";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "passwd";
        // One letter before a colon counts as a drive and is dropped, even with no slash after it.
        // In "ab:c" below, two letters stand before the colon, so it becomes an underscore.
        QTest::newRow("drive relative") << "c:x"
                                        << "x";
        QTest::newRow("drive absolute") << "C:\\temp\\x.txt"
                                        << "x.txt";
        // The slash in the closing tag splits first, leaving "b>", and only then does the bad
        // character become an underscore.
        QTest::newRow("markup") << "<b>x</b>"
                                << "b_";
        QTest::newRow("Windows refuses") << "a?b*c|d\"e"
                                         << "a_b_c_d_e";
        QTest::newRow("colon inside") << "ab:c"
                                      << "ab_c";
        // The literal is split because a hex escape takes in every hex digit after it, so "\x01c"
        // would be a single character.
        QTest::newRow("control characters") << QString("a\tb\x01"
                                                       "c")
                                            << "a_b_c";
        QTest::newRow("trailing dots and blanks") << "x.txt. . "
                                                  << "x.txt";
        QTest::newRow("device") << "CON"
                                << "_CON";
        // A device name counts even before an extension, but it has to match whole: "com10.txt"
        // and "console" below stay as they are.
        QTest::newRow("device with extension") << "nul.txt"
                                               << "_nul.txt";
        QTest::newRow("port device") << "com1"
                                     << "_com1";
        QTest::newRow("not a device") << "com10.txt"
                                      << "com10.txt";
        QTest::newRow("console lookalike") << "console"
                                           << "console";
        QTest::newRow("hidden name") << ".profile"
                                     << ".profile";
        QTest::newRow("empty") << ""
                               << "";
        // An empty result means that no usable name is left, as with a folder or a drive alone.
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dot dot") << ".."
                                 << "";
        QTest::newRow("folder only") << "dir/"
                                     << "";
        QTest::newRow("drive only") << "d:"
                                    << "";
    }
    void bareLocalName()
    {
        QFETCH(QString, name);
        QFETCH(QString, bare);
        QCOMPARE(ftp::bareLocalName(name), bare);
    }

    void paths()
    {
        QCOMPARE(ftp::remotePath("/disk1/tmp", "a.txt"), QString("/disk1/tmp/a.txt"));
        QCOMPARE(ftp::remotePath("/disk1/tmp/", "a.txt"), QString("/disk1/tmp/a.txt"));
        // An empty folder adds no slash, since "/a.txt" would point at the root instead.
        QCOMPARE(ftp::remotePath("", "a.txt"), QString("a.txt"));
        // cleanPath runs first, so this checks the tidied path, while the next line compares the
        // exact string.
        QCOMPARE(QDir::cleanPath(ftp::localPath("c:\\temp", "b.txt")), QString("c:/temp/b.txt"));
        QCOMPARE(ftp::localPath("/tmp/in", "b.txt"), QString("/tmp/in/b.txt"));
    }

    void progressText()
    {
        QCOMPARE(ftp::progressText(2048, 10000), QString("2048 bytes out of 10000 received"));
        // Both counts exceed 32 bits, so a narrowing on the way to the text would show here.
        QCOMPARE(ftp::progressText(5000000000LL, 6000000000LL),
            QString("5000000000 bytes out of 6000000000 received"));
    }

    void barState_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("start") << qint64(0) << qint64(10000) << 0;
        QTest::newRow("part") << qint64(2048) << qint64(10000) << 20;
        QTest::newRow("full") << qint64(10000) << qint64(10000) << 100;
        QTest::newRow("over the total") << qint64(12000) << qint64(10000) << 100;
        QTest::newRow("unknown total") << qint64(4096) << qint64(0) << 0;
        // 3 GiB is 3221225472, above the int limit of 2147483647, so the total can't serve as the
        // maximum unchanged.
        QTest::newRow("3 GiB, half")
            << qint64(3) * 512 * 1024 * 1024 << qint64(3) * 1024 * 1024 * 1024 << 50;
        QTest::newRow("5 TB, full")
            << qint64(5'000'000'000'000) << qint64(5'000'000'000'000) << 100;
    }
    void barState()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        const ftp::BarState bar = ftp::barState(received, total);
        // A range of at least one: an empty range is the busy indicator.
        QVERIFY(bar.maximum >= 1);
        QVERIFY(bar.value >= 0 && bar.value <= bar.maximum);
        // Widened before multiplying, as a large value times 100 would overflow int. The division
        // truncates: 2048 of 10000 gives 20.
        QCOMPARE(int(qint64(bar.value) * 100 / bar.maximum), percent);
        // A total that fits an int must be the maximum itself; zero and larger totals are held
        // only to the checks above.
        if (total > 0 && total <= std::numeric_limits<int>::max())
            QCOMPARE(bar.maximum, int(total));
    }
};

// No application object is created, so code tested here can't rely on one.
QTEST_APPLESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
