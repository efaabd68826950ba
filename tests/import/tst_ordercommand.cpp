// The order import command without a window: the file it reads is the one
// it opened, whatever its name comes to name while it works (a new download
// of the same name, a file moved away).

#include "documents.h"
#include "orderlines.h"
#include "workfolder.h"

#include "import/ordercommand.h"
#include "platform/text/formats.h"
#include "settings/options.h"
#include "store/zrn_dm.h"

#include <QFile>
#include <QtTest>

#include <functional>

using namespace zrn;

namespace {

QByteArray orderFile(const QList<QByteArray> &lines)
{
    QByteArray file;
    for (const QByteArray &l : lines)
        file += l + "\r\n";
    return file;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A progress sink that does something to the file at its first status line.
struct Meddler : importing::OrderImportProgress
{
    std::function<void()> meddle;
    void start() override {}
    void setStatus(const QString &) override
    {
        if (meddle)
            std::exchange(meddle, nullptr)();
    }
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void finish() override {}
};

} // namespace

class TestOrderCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void readsTheFileItOpened_data();
    void readsTheFileItOpened();
};

void TestOrderCommand::readsTheFileItOpened_data()
{
    QTest::addColumn<QString>("meddling");
    QTest::newRow("replaced by a longer file") << "replace";
    QTest::newRow("removed") << "remove";
    QTest::newRow("emptied") << "empty";
}

void TestOrderCommand::readsTheFileItOpened()
{
    QFETCH(QString, meddling);
    test::WorkFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("import/today.txt");
    QVERIFY(writeFile(path, orderFile({ test::orderLine("00001"), test::orderLine("00002") })));

    store::TDM1 dm;
    dm.load();
    dm.TAll->open();
    settings::OptionsRecord options;
    importing::OrderFileCommand command(*dm.TAll, options);
    Meddler progress;
    progress.meddle = [&] {
#ifdef Q_OS_WIN
        // Windows keeps the name on the file while the import holds it
        // open: it cannot be removed, nor so come to name another file.
        QVERIFY(!QFile::remove(path));
        return;
#endif
        if (meddling == "replace") {
            // A new download takes the name: written beside and renamed over.
            QVERIFY(writeFile(path + ".new",
                orderFile({ test::orderLine("00007"), test::orderLine("00008"),
                    test::orderLine("00009") })));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(path + ".new", path));
        } else if (meddling == "remove") {
            QVERIFY(QFile::remove(path));
        } else {
            QVERIFY(QFile::remove(path));
            QVERIFY(writeFile(path, QByteArray()));
        }
    };
    QCOMPARE(command.importFile(path, progress), 2);
    QVERIFY(!progress.meddle);
    QStringList numbers;
    for (const test::Doc &doc : test::tableRecords())
        numbers << doc.value("NDOC").toString();
    QCOMPARE(numbers, QStringList({ "1", "2" }));
}

QTEST_MAIN(TestOrderCommand)
#include "tst_ordercommand.moc"
