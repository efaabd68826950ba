#include "platform/ftp/ftpclient.h"

#include "ftpserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zrn;
using namespace zrn::ftpclient;

Q_DECLARE_METATYPE(zrn::ftpclient::FtpError::Kind)

namespace {

// Every byte value, line ends among them, so that a binary transfer that
// touched a byte shows.
QByteArray binaryBytes()
{
    QByteArray b;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 256; ++i)
            b.append(char(i));
        b.append("\r\n\n\r");
    }
    return b;
}

const QByteArray TextFile = "первая строка\nвторая\n\nконец\n";

QByteArray crlf(QByteArray s)
{
    return s.replace("\n", "\r\n");
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The commands after the log-in, PASS hidden, for comparing.
QStringList afterLogin(const QStringList &commands)
{
    QStringList out;
    bool in = false;
    for (const QString &c : commands) {
        if (in && !c.startsWith(QLatin1String("PORT ")) && !c.startsWith(QLatin1String("PASV")))
            out << c;
        else if (in)
            out << c.section(u' ', 0, 0);
        if (c == QLatin1String("PWD"))
            in = true;
    }
    return out;
}

} // namespace

class TestFtpClient : public QObject
{
    Q_OBJECT

private:
    Settings settingsFor(const test::FtpServer &server) const
    {
        Settings s;
        s.host = server.host();
        s.port = server.port();
        s.user = server.user();
        s.password = server.password();
        s.connectTimeoutMs = 3000;
        s.responseTimeoutMs = 700;
        return s;
    }

    void checkErrorText(const FtpError &e, const test::FtpServer &server, const QString &step)
    {
        QVERIFY2(e.text().contains(QStringLiteral("127.0.0.1:%1").arg(server.port())),
                 qPrintable(e.text()));
        QVERIFY2(e.text().contains(step), qPrintable(e.text()));
        QVERIFY2(!e.text().contains(server.password()), qPrintable(e.text()));
    }

private slots:
    // {server behaviour} × {operation} → the commands the server saw, the
    // local bytes and the error.
    void operations_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<FtpError::Kind>("kind");
        QTest::addColumn<QString>("errorPart");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QByteArray>("local");

        using K = FtpError::Kind;
        const QByteArray old = "the file that was there";
        QTest::newRow("normal connect") << "normal" << "connect" << false << false << K::Local << ""
                              << QStringList{} << old;
        QTest::newRow("normal cd") << "normal" << "cd" << false << false << K::Local << ""
                         << QStringList{"CWD /disk1/tmp"} << old;
        QTest::newRow("normal list active") << "normal" << "list" << false << false << K::Local << ""
                                  << QStringList{"PORT", "TYPE A", "LIST"}
                                  << old;
        QTest::newRow("normal list passive") << "normal" << "list" << true << false << K::Local << ""
                                   << QStringList{"PASV", "TYPE A", "LIST"}
                                   << old;
        QTest::newRow("normal ascii") << "normal" << "ascii" << false << false << K::Local << ""
                            << QStringList{"PORT", "TYPE I", "TYPE I",
                                           "SIZE a.txt", "TYPE A", "RETR a.txt"}
                            << crlf(TextFile);
        QTest::newRow("normal binary") << "normal" << "binary" << false << false << K::Local << ""
                             << QStringList{"PORT", "TYPE I", "TYPE I",
                                            "SIZE b.bin", "RETR b.bin"}
                             << binaryBytes();
        QTest::newRow("normal binary passive") << "normal" << "binary" << true << false << K::Local << ""
                                     << QStringList{"PASV", "TYPE I", "TYPE I",
                                                    "SIZE b.bin", "RETR b.bin"}
                                     << binaryBytes();
        QTest::newRow("normal cancel") << "normal" << "cancel" << false << true << K::Cancelled
                             << "загрузка файла «/disk1/tmp/big.bin»: передача прервана"
                             << QStringList{"PORT", "TYPE I", "TYPE I", "SIZE big.bin",
                                            "RETR big.bin"}
                             << old;
        QTest::newRow("refused login") << "refused" << "connect" << false << true << K::Refused
                             << "соединение и вход: вход не принят: 530" << QStringList{} << old;
        QTest::newRow("550 cd") << "550" << "cd" << false << true << K::Refused
                      << "переход в папку «/disk1/tmp»: сервер ответил: 550 No such folder."
                      << QStringList{"CWD /disk1/tmp"} << old;
        QTest::newRow("550 list") << "550" << "list" << false << true << K::Refused
                        << "список папки «/disk1/tmp»: сервер ответил: 550 No listing."
                        << QStringList{"PORT", "TYPE A", "LIST"} << old;
        QTest::newRow("550 binary") << "550" << "binary" << false << true << K::Refused
                          << "загрузка файла «/disk1/tmp/b.bin»: сервер ответил: 550 No file."
                          << QStringList{"PORT", "TYPE I", "TYPE I",
                                         "SIZE b.bin", "RETR b.bin"}
                          << old;
        QTest::newRow("stall connect") << "stall" << "connect" << false << true << K::Timeout
                             << "соединение и вход: сервер не отвечает" << QStringList{} << old;
        QTest::newRow("stall cd") << "stall" << "cd" << false << true << K::Timeout
                        << "переход в папку «/disk1/tmp»: сервер не отвечает"
                        << QStringList{"CWD /disk1/tmp"} << old;
        QTest::newRow("stall list") << "stall" << "list" << true << true << K::Timeout
                          << "список папки «/disk1/tmp»: сервер не отвечает"
                          << QStringList{"PASV", "TYPE A", "LIST"} << old;
        QTest::newRow("stall binary") << "stall" << "binary" << false << true << K::Timeout
                            << "загрузка файла «/disk1/tmp/b.bin»: сервер не отвечает"
                            << QStringList{"PORT", "TYPE I", "TYPE I",
                                           "SIZE b.bin", "RETR b.bin"}
                            << old;
        QTest::newRow("drop list") << "drop" << "list" << false << true << K::Refused
                         << "список папки «/disk1/tmp»: сервер ответил: 426"
                         << QStringList{"PORT", "TYPE A", "LIST"} << old;
        QTest::newRow("drop ascii") << "drop" << "ascii" << true << true << K::Refused
                          << "загрузка файла «/disk1/tmp/a.txt»: сервер ответил: 426"
                          << QStringList{"PASV", "TYPE I", "TYPE I",
                                         "SIZE a.txt", "TYPE A", "RETR a.txt"}
                          << old;
        QTest::newRow("control characters cd") << "control" << "cd" << false << true << K::Refused
                                     << "сервер ответил: 550 \uFFFD[31mno\uFFFD folder"
                                     << QStringList{"CWD /disk1/tmp"} << old;
    }

    void operations()
    {
        QFETCH(QString, behaviour);
        QFETCH(QString, operation);
        QFETCH(bool, passive);
        QFETCH(bool, fails);
        QFETCH(FtpError::Kind, kind);
        QFETCH(QString, errorPart);
        QFETCH(QStringList, commands);
        QFETCH(QByteArray, local);

        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("disk1/tmp/a.txt"), TextFile));
        QVERIFY(server.putFile(QStringLiteral("disk1/tmp/b.bin"), binaryBytes()));
        QVERIFY(server.putFile(QStringLiteral("disk1/tmp/big.bin"), QByteArray(4 << 20, 'x')));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the file that was there");
        }

        Settings s = settingsFor(server);
        s.passive = passive;
        if (behaviour == QLatin1String("refused"))
            s.password = server.password() + QStringLiteral("x");
        Client c;
        c.setSettings(s);

        const bool atConnect = operation == QLatin1String("connect");
        auto misbehave = [&] {
            const QString cmd = operation == QLatin1String("cd")     ? QStringLiteral("CWD")
                                : operation == QLatin1String("list") ? QStringLiteral("LIST")
                                : atConnect                          ? QStringLiteral("PASS")
                                                                     : QStringLiteral("RETR");
            if (behaviour == QLatin1String("550")) {
                server.reply(cmd, cmd == QLatin1String("CWD")    ? QStringLiteral("550 No such folder.")
                                  : cmd == QLatin1String("LIST") ? QStringLiteral("550 No listing.")
                                                                 : QStringLiteral("550 No file."));
            } else if (behaviour == QLatin1String("control")) {
                server.reply(cmd, QStringLiteral("550 \x1b[31mno\x07 folder"));
            } else if (behaviour == QLatin1String("stall")) {
                if (cmd == QLatin1String("CWD") || cmd == QLatin1String("PASS"))
                    server.stall(cmd);
                else
                    server.stallData(cmd, 100);
            } else if (behaviour == QLatin1String("drop")) {
                server.dropData(cmd, 10);
            }
        };

        QString error;
        FtpError::Kind gotKind = FtpError::Kind::Local;
        try {
            if (atConnect)
                misbehave();
            c.connectToServer();
            server.clearCommands();
            if (!atConnect) {
                if (operation != QLatin1String("cd"))
                    c.changeDir(QStringLiteral("/disk1/tmp"));
                server.clearCommands();
                // The commands after the log-in start at PWD in afterLogin().
                misbehave();
                if (operation == QLatin1String("cd")) {
                    c.changeDir(QStringLiteral("/disk1/tmp"));
                } else if (operation == QLatin1String("list")) {
                    const Listing l = c.list();
                    QCOMPARE(l.entries.size(), 3);
                } else if (operation == QLatin1String("ascii")) {
                    c.setTransferType(TransferType::Ascii);
                    c.download(QStringLiteral("a.txt"), target);
                } else if (operation == QLatin1String("binary")) {
                    c.setTransferType(TransferType::Binary);
                    c.download(QStringLiteral("b.bin"), target);
                } else if (operation == QLatin1String("cancel")) {
                    c.setTransferType(TransferType::Binary);
                    c.setProgressCallback([](qint64 received, qint64) { return received < 100000; });
                    c.download(QStringLiteral("big.bin"), target);
                }
            }
        } catch (const FtpError &e) {
            error = e.text();
            gotKind = e.kind();
            const QString step = atConnect ? QStringLiteral("соединение и вход") : QString();
            checkErrorText(e, server, step);
        }

        QCOMPARE(!error.isEmpty(), fails);
        if (fails) {
            QCOMPARE(gotKind, kind);
            QVERIFY2(error.contains(errorPart), qPrintable(error));
        }
        if (!atConnect) {
            QStringList seen = server.commands();
            seen.prepend(QStringLiteral("PWD"));
            seen = afterLogin(seen);
            seen.removeAll(QStringLiteral("QUIT"));
            QCOMPARE(seen, commands);
        }
        QCOMPARE(readFile(target), local);
        // Nothing is left beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("target")});
    }
};

QTEST_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
