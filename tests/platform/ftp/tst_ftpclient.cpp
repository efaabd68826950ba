/*
 * Runs the FTP client against a test server and compares both sides: what the caller gets (errors,
 * files, listings, signals) and what the server saw (commands, connections). A test with a server
 * puts files on it, takes Settings from settingsFor(), connects, runs commands and then checks.
 * Rules such as stall(), reply() or cutData() make the server misbehave on a chosen command, and
 * clearRules() takes them back. Settings checks and listing lines are tested without a server.
 * With `--connect-once` the program tries a single connection and prints the outcome, which
 * withoutTheNetworkLibrary() reads from a child process.
 */
#include "hosttools.h"
#include "windowsfacts.h"
#include "platform/ftp/ftpclient.h"
#include "platform/ftp/ftplibrary.h"

#include "platform/text/codepage.h"

#include "ftpserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace zrn;
using namespace zrn::ftpclient;

// Both types travel in a QVariant: Kind as a test data column, Command as the argument that
// QSignalSpy records. Without the declarations addColumn() and value<Command>() do not compile.
Q_DECLARE_METATYPE(zrn::ftpclient::FtpError::Kind)
Q_DECLARE_METATYPE(zrn::ftpclient::Command)

namespace {

// Every byte value, line ends among them, so that a binary transfer that
// touched a byte shows.
QByteArray binaryBytes()
{
    // 40 rounds of 256 + 4 bytes make 10400 bytes. The four extra bytes put CR LF, a lone LF and a
    // lone CR side by side, where a conversion of line ends would change the length.
    QByteArray b;
    for (int round = 0; round < 40; ++round) {
        // char(i) selects the append() for one byte, so the zero byte goes in like the others.
        for (int i = 0; i < 256; ++i)
            b.append(char(i));
        b.append("\r\n\n\r");
    }
    return b;
}

// Only bare LF ends, four of them with an empty line among them, so crlf() of it is what an ASCII
// download has to leave on disk, four bytes longer.
const QByteArray TextFile = "первая строка\nвторая\n\nконец\n";

// Meant for text with bare LF ends: a CR LF that is already there would become CR CR LF. The
// argument is a copy, so the caller's bytes stay as they are.
QByteArray crlf(QByteArray s)
{
    return s.replace("\n", "\r\n");
}

// The marker text tells a file that is not there from an empty one, so comparing with an empty
// array cannot pass by accident.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The commands after the log-in, PASS hidden, for comparing.
QStringList afterLogin(const QStringList &commands)
{
    // Everything up to and including the first PWD is dropped. PORT is cut to its first word
    // because its argument holds an address and port that change from run to run: PWD, "PORT
    // 127,0,0,1,200,10", "TYPE A", LIST gives PORT, "TYPE A", LIST.
    QStringList out;
    bool in = false;
    for (const QString &c : commands) {
        if (in && !c.startsWith(QLatin1String("PORT ")) && !c.startsWith(QLatin1String("PASV")))
            out << c;
        else if (in)
            out << c.section(u' ', 0, 0);
        // Set after the copying above, so the PWD that ends the log-in is not copied itself.
        if (c == QLatin1String("PWD"))
            in = true;
    }
    return out;
}

} // namespace

// The class has no fields: each test builds the server, client and folder it needs as locals, so
// tests share no state and each can be run alone.
class TestFtpClient : public QObject
{
    Q_OBJECT

private:
    // The short response time-out keeps the stalled rows quick. A test in which the server is
    // meant to be slow, or the wait must not end by itself, raises it on the returned copy.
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

    // The rule for an error's text: it names the server as host:port, names the step and does not
    // show the password. An empty step passes, since every string contains the empty one.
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
        // In rows that do not fail, "kind" and "errorPart" are fillers that operations() does not
        // compare. "commands" is not compared for the connect rows either.
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<FtpError::Kind>("kind");
        QTest::addColumn<QString>("errorPart");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QByteArray>("local");

        using K = FtpError::Kind;
        // The same text that operations() writes to the target beforehand. A row that expects it
        // says that the target was not touched, either because the operation downloads nothing or
        // because it failed.
        const QByteArray old = "the file that was there";
        QTest::newRow("normal connect")
            << "normal"
            << "connect" << false << false << K::Local << "" << QStringList {} << old;
        QTest::newRow("normal cd")
            << "normal"
            << "cd" << false << false << K::Local << "" << QStringList { "CWD /disk1/tmp" } << old;
        // Active mode shows as PORT and passive mode as PASV, and both come before TYPE in the
        // expected order.
        QTest::newRow("normal list active") << "normal"
                                            << "list" << false << false << K::Local << ""
                                            << QStringList { "PORT", "TYPE A", "LIST" } << old;
        QTest::newRow("normal list passive") << "normal"
                                             << "list" << true << false << K::Local << ""
                                             << QStringList { "PASV", "TYPE A", "LIST" } << old;
        // What SIZE reports depends on the transfer type, so it is asked under TYPE I, where it
        // counts the stored bytes. TYPE A follows only then, directly before RETR.
        QTest::newRow("normal ascii")
            << "normal"
            << "ascii" << false << false << K::Local << ""
            << QStringList { "PORT", "TYPE I", "TYPE I", "SIZE a.txt", "TYPE A", "RETR a.txt" }
            << crlf(TextFile);
        // The type is already binary after SIZE, so RETR follows with no further TYPE.
        QTest::newRow("normal binary")
            << "normal"
            << "binary" << false << false << K::Local << ""
            << QStringList { "PORT", "TYPE I", "TYPE I", "SIZE b.bin", "RETR b.bin" }
            << binaryBytes();
        QTest::newRow("normal binary passive")
            << "normal"
            << "binary" << true << false << K::Local << ""
            << QStringList { "PASV", "TYPE I", "TYPE I", "SIZE b.bin", "RETR b.bin" }
            << binaryBytes();
        // download() is given only "big.bin"; the full path in the message shows that the client
        // joins the name to the folder it entered.
        QTest::newRow("normal cancel")
            << "normal"
            << "cancel" << false << true << K::Cancelled
            << "загрузка файла «/disk1/tmp/big.bin»: передача прервана"
            << QStringList { "PORT", "TYPE I", "TYPE I", "SIZE big.bin", "RETR big.bin" } << old;
        // Here the server needs no rule: operations() gives a wrong password and the server
        // answers with its own 530.
        QTest::newRow("refused login")
            << "refused"
            << "connect" << false << true << K::Refused << "соединение и вход: вход не принят: 530"
            << QStringList {} << old;
        QTest::newRow("550 cd")
            << "550"
            << "cd" << false << true << K::Refused
            << "переход в папку «/disk1/tmp»: сервер ответил: 550 No such folder."
            << QStringList { "CWD /disk1/tmp" } << old;
        QTest::newRow("550 list") << "550"
                                  << "list" << false << true << K::Refused
                                  << "список папки «/disk1/tmp»: сервер ответил: 550 No listing."
                                  << QStringList { "PORT", "TYPE A", "LIST" } << old;
        QTest::newRow("550 binary")
            << "550"
            << "binary" << false << true << K::Refused
            << "загрузка файла «/disk1/tmp/b.bin»: сервер ответил: 550 No file."
            << QStringList { "PORT", "TYPE I", "TYPE I", "SIZE b.bin", "RETR b.bin" } << old;
        QTest::newRow("stall connect")
            << "stall"
            << "connect" << false << true << K::Timeout << "соединение и вход: сервер не отвечает"
            << QStringList {} << old;
        QTest::newRow("stall cd") << "stall"
                                  << "cd" << false << true << K::Timeout
                                  << "переход в папку «/disk1/tmp»: сервер не отвечает"
                                  << QStringList { "CWD /disk1/tmp" } << old;
        QTest::newRow("stall list") << "stall"
                                    << "list" << true << true << K::Timeout
                                    << "список папки «/disk1/tmp»: сервер не отвечает"
                                    << QStringList { "PASV", "TYPE A", "LIST" } << old;
        QTest::newRow("stall binary")
            << "stall"
            << "binary" << false << true << K::Timeout
            << "загрузка файла «/disk1/tmp/b.bin»: сервер не отвечает"
            << QStringList { "PORT", "TYPE I", "TYPE I", "SIZE b.bin", "RETR b.bin" } << old;
        // Only the step is expected in the text, because the reason after it depends on which sign
        // of the cut arrives first. The same holds for the ASCII row.
        QTest::newRow("drop list")
            << "drop"
            << "list" << false << true << K::Refused
            << "список папки «/disk1/tmp»: " << QStringList { "PORT", "TYPE A", "LIST" } << old;
        QTest::newRow("drop ascii")
            << "drop"
            << "ascii" << true << true << K::Refused << "загрузка файла «/disk1/tmp/a.txt»: "
            << QStringList { "PASV", "TYPE I", "TYPE I", "SIZE a.txt", "TYPE A", "RETR a.txt" }
            << old;
        // The reply holds ESC and BEL. Each is shown as one U+FFFD, while the printable "[31m"
        // after the ESC stays.
        QTest::newRow("control characters cd") << "control"
                                               << "cd" << false << true << K::Refused
                                               << "сервер ответил: 550 \uFFFD[31mno\uFFFD folder"
                                               << QStringList { "CWD /disk1/tmp" } << old;
    }

    // Runs one row: prepares server and target, connects, arms the misbehaviour, performs the
    // operation, then compares the error, the commands the server saw and the local file. Each row
    // has a server of its own, so no rule reaches the next one.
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
        // 4 MiB, far more than the 100000 bytes after which the cancel row stops, so the transfer
        // cannot be over before the callback refuses.
        QVERIFY(server.putFile(QStringLiteral("disk1/tmp/big.bin"), QByteArray(4 << 20, 'x')));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        {
            // The inner block closes the file, so its content is written out before the download
            // meets it.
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
            // The FTP command on which the server is to misbehave. The three download operations,
            // "ascii", "binary" and "cancel", all end in RETR.
            const QString cmd = operation == QLatin1String("cd") ? QStringLiteral("CWD")
                : operation == QLatin1String("list")             ? QStringLiteral("LIST")
                : atConnect                                      ? QStringLiteral("PASS")
                                                                 : QStringLiteral("RETR");
            if (behaviour == QLatin1String("550")) {
                server.reply(cmd,
                    cmd == QLatin1String("CWD")        ? QStringLiteral("550 No such folder.")
                        : cmd == QLatin1String("LIST") ? QStringLiteral("550 No listing.")
                                                       : QStringLiteral("550 No file."));
            } else if (behaviour == QLatin1String("control")) {
                // A hex escape takes in every hex digit that follows it. The bracket and the blank
                // end these two; a letter from a to f in their place would become part of the
                // number.
                server.reply(cmd, QStringLiteral("550 \x1b[31mno\x07 folder"));
            } else if (behaviour == QLatin1String("stall")) {
                // CWD and PASS are answered on the control connection alone, so there the reply is
                // held back. LIST and RETR send their content over a data connection, and it is
                // that one which stalls.
                if (cmd == QLatin1String("CWD") || cmd == QLatin1String("PASS"))
                    server.stall(cmd);
                else
                    server.stallData(cmd, 100);
            } else if (behaviour == QLatin1String("drop")) {
                server.dropData(cmd, 10);
            }
        };

        // An empty text stands for "nothing was thrown" and is compared with the row's "fails"
        // below.
        QString error;
        FtpError::Kind gotKind = FtpError::Kind::Local;
        try {
            // PASS is sent inside connectToServer(), so its rule has to be there before the call.
            // Rules for other commands come after the log-in and the preparing changeDir(), which
            // would otherwise run into them: a stalled CWD would hit the wrong step.
            if (atConnect)
                misbehave();
            c.connectToServer();
            server.clearCommands();
            if (!atConnect) {
                // For "cd" the change of folder is the operation under test, so it is not done in
                // advance.
                if (operation != QLatin1String("cd"))
                    c.changeDir(QStringLiteral("/disk1/tmp"));
                // Drops the CWD of the preparation, so the list holds only what the operation
                // itself sends.
                server.clearCommands();
                // The commands after the log-in start at PWD in afterLogin().
                misbehave();
                if (operation == QLatin1String("cd")) {
                    c.changeDir(QStringLiteral("/disk1/tmp"));
                } else if (operation == QLatin1String("list")) {
                    const Listing l = c.list();
                    // The three files put into disk1/tmp above.
                    QCOMPARE(l.entries.size(), 3);
                } else if (operation == QLatin1String("ascii")) {
                    c.setTransferType(TransferType::Ascii);
                    c.download(QStringLiteral("a.txt"), target);
                } else if (operation == QLatin1String("binary")) {
                    c.setTransferType(TransferType::Binary);
                    c.download(QStringLiteral("b.bin"), target);
                } else if (operation == QLatin1String("cancel")) {
                    c.setTransferType(TransferType::Binary);
                    // Returning false from the callback stops the transfer; this one does so once
                    // 100000 bytes have come in.
                    c.setProgressCallback(
                        [](qint64 received, qint64) { return received < 100000; });
                    c.download(QStringLiteral("big.bin"), target);
                }
            }
        } catch (const FtpError &e) {
            error = e.text();
            gotKind = e.kind();
            // For other operations the step is not checked here: their "errorPart" begins with it
            // or quotes the server's reply.
            const QString step = atConnect ? QStringLiteral("соединение и вход") : QString();
            checkErrorText(e, server, step);
        }

        QCOMPARE(!error.isEmpty(), fails);
        if (fails) {
            // A cut data connection shows either as the server's 426 or as
            // the reset that arrived before it.
            if (behaviour == QLatin1String("drop") && gotKind == FtpError::Kind::Network)
                gotKind = FtpError::Kind::Refused;
            QCOMPARE(gotKind, kind);
            QVERIFY2(error.contains(errorPart), qPrintable(error));
        }
        // When the connect fails, clearCommands() is not reached and the list still holds the
        // log-in, so the connect rows leave the commands out.
        if (!atConnect) {
            QStringList seen = server.commands();
            // The list was cleared after the log-in and has no PWD to start from. Without this one
            // afterLogin() would drop everything.
            seen.prepend(QStringLiteral("PWD"));
            seen = afterLogin(seen);
            // A QUIT tells that the session was closed, which is not part of what the row expects
            // of the operation.
            seen.removeAll(QStringLiteral("QUIT"));
            QCOMPARE(seen, commands);
        }
        // For a failed download this is the old text: the file that was there stays until a whole
        // new one can take its place.
        QCOMPARE(readFile(target), local);
        // Nothing is left beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("target") });
    }
    // Follows one client through three sessions; the server's count of connections tells whether a
    // call opened a new one or kept the old.
    void connectionReusedAndRenewed()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("in/a.txt"), "a"));
        Client c;
        Settings s = settingsFor(server);
        c.setSettings(s);
        QVERIFY(!c.connected());
        c.connectToServer();
        QVERIFY(c.connected());
        QCOMPARE(c.remoteAddress(), QStringLiteral("127.0.0.1"));
        c.changeDir(QStringLiteral("in"));
        c.list();
        QTemporaryDir dir;
        c.download(QStringLiteral("a.txt"), dir.filePath(QStringLiteral("a.txt")));
        // The settings are the same and the session is alive, so this second call opens nothing.
        c.connectToServer();
        QCOMPARE(server.connections(), 1);

        // A time-out is no part of who logs in where.
        s.responseTimeoutMs = 900;
        c.setSettings(s);
        QVERIFY(c.connected());

        // A changed password opens a new session, and a refused one leaves none.
        s.password = QStringLiteral("wrong");
        c.setSettings(s);
        // The session ends in setSettings() already, before any new connection is tried.
        QVERIFY(!c.connected());
        QVERIFY_THROWS_EXCEPTION(FtpError, c.connectToServer());
        // The refused log-in counts as well, because the server saw a connection.
        QCOMPARE(server.connections(), 2);
        QVERIFY(!c.connected());
        try {
            c.list();
            // QFAIL records the failure and returns from the test, so the handler below does not
            // mistake it for the expected error.
            QFAIL("listed without a session");
        } catch (const FtpError &e) {
            QCOMPARE(e.kind(), FtpError::Kind::NotConnected);
            QCOMPARE(e.text(), QStringLiteral("Not Connected"));
        }
        s.password = server.password();
        c.setSettings(s);
        c.connectToServer();
        QCOMPARE(server.connections(), 3);
        // The folder "in" belonged to the earlier session. A session opened after changed settings
        // starts without one, while a dropped connection that is renewed enters its folder again,
        // as the next test shows.
        QCOMPARE(c.currentDir(), QString());
    }

    void droppedConnectionRenewed()
    {
        test::FtpServer::Options o;
        // The server itself closes a connection that is silent for this short while.
        o.idleTimeout = 0.3;
        test::FtpServer server(o);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("in/a.txt"), "a"));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        c.changeDir(QStringLiteral("/in"));
        // Without this wait list() could still run over the old connection, and the count of 2
        // below would depend on timing.
        QVERIFY(server.waitForClosed(1));
        const Listing l = c.list();
        QCOMPARE(l.entries.size(), 1);
        QCOMPARE(server.connections(), 2);
        // The new connection entered the folder again before listing it.
        QVERIFY(server.commands(2).contains(QStringLiteral("CWD /in")));
    }

    // Closing a session sends QUIT and waits for nothing: a server that never
    // answers it holds nothing up.
    void disconnectWaitsForNoAnswer()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        server.stall(QStringLiteral("QUIT"));
        Client c;
        Settings s = settingsFor(server);
        // Far above the 15 seconds allowed below, so a disconnect that waited for the answer could
        // not pass.
        s.responseTimeoutMs = 30000;
        c.setSettings(s);
        c.connectToServer();
        c.list();
        // Not a measure of speed: waiting for the answer would take the
        // whole response time-out, and this is the hang that must not be.
        QElapsedTimer waited;
        waited.start();
        c.disconnectFromServer();
        QVERIFY2(waited.elapsed() < 15000, "disconnecting waited for the server's answer");
        QVERIFY(!c.connected());
        // disconnectFromServer() may return before the server has read the QUIT, so the check is
        // repeated until it holds or times out.
        QTRY_VERIFY(server.commands().contains(QStringLiteral("QUIT")));
        // A new session after it works as the first did.
        server.clearRules();
        // No settings were changed: the same client opens its second session, which the server
        // counts as connection 2.
        c.connectToServer();
        QCOMPARE(c.list().entries.size(), 0);
        c.disconnectFromServer();
        // The first connection's server thread still sleeps on its QUIT.
        QVERIFY(server.waitForClosed(1));
        QCOMPARE(server.commands(2).last(), QStringLiteral("QUIT"));
    }

    void notConnected_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("cd") << "cd";
        QTest::newRow("list") << "list";
        QTest::newRow("download") << "download";
    }

    // A client that was never connected refuses each command with the same text. It does not
    // connect by itself.
    void notConnected()
    {
        QFETCH(QString, operation);
        Client c;
        QTemporaryDir dir;
        try {
            if (operation == QLatin1String("cd"))
                c.changeDir(QStringLiteral("/x"));
            else if (operation == QLatin1String("list"))
                c.list();
            else
                c.download(QStringLiteral("a"), dir.filePath(QStringLiteral("a")));
            QFAIL("no error");
        } catch (const FtpError &e) {
            QCOMPARE(e.text(), QStringLiteral("Not Connected"));
        }
        // The refused download created nothing, not even an empty file.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // Nothing listens on the port, so there is no server to refuse anything and the error is of
    // kind Network, not Refused.
    void deadHost()
    {
        Settings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = test::deadPort();
        s.user = QStringLiteral("clerk");
        s.password = QStringLiteral("Secret-42");
        Client c;
        c.setSettings(s);
        try {
            c.connectToServer();
            QFAIL("connected to nothing");
        } catch (const FtpError &e) {
            QCOMPARE(e.kind(), FtpError::Kind::Network);
            // Only the start is compared, with server and step; the reason after the colon is left
            // open.
            QVERIFY2(
                e.text().startsWith(
                    QStringLiteral("FTP-сервер 127.0.0.1:%1, соединение и вход: ").arg(s.port)),
                qPrintable(e.text()));
            QVERIFY(!e.text().contains(s.password));
        }
        QVERIFY(!c.connected());
    }

    void badSettings_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("errorPart");
        // Each row has one bad value and leaves the others acceptable, so the expected text can
        // only come from that one.
        QTest::newRow("empty host") << "" << 21 << "u"
                                    << "неверное имя сервера";
        QTest::newRow("host with a path") << "h/x" << 21 << "u"
                                          << "неверное имя сервера";
        QTest::newRow("host with a user") << "u@h" << 21 << "u"
                                          << "неверное имя сервера";
        QTest::newRow("port 0") << "h" << 0 << "u"
                                << "порт вне пределов 1–65535";
        // 0 and 65536 are the nearest values outside the range, one on each side.
        QTest::newRow("port 65536") << "h" << 65536 << "u"
                                    << "порт вне пределов 1–65535";
        // Sent as it stands, this name would end the USER line early and make "DELE x" a command
        // of its own.
        QTest::newRow("line break in user") << "h" << 21 << "u\r\nDELE x"
                                            << "имя пользователя содержит управляющие символы";
    }

    void badSettings()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, errorPart);
        Settings s;
        s.host = host;
        s.port = port;
        s.user = user;
        Client c;
        c.setSettings(s);
        try {
            c.connectToServer();
            QFAIL("accepted");
        } catch (const FtpError &e) {
            // BadInput, not Network: the settings are judged by themselves, and no host called "h"
            // has to exist for this test.
            QCOMPARE(e.kind(), FtpError::Kind::BadInput);
            QVERIFY2(e.text().contains(errorPart), qPrintable(e.text()));
        }
        QVERIFY(!c.connected());
    }

    void portFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("error");
        QTest::newRow("21") << "21" << 21 << "";
        QTest::newRow("65535") << "65535" << 65535 << "";
        // The digit 2 and a small letter L: the whole text has to be a number, and a leading digit
        // is not enough. Text that is no number and a number out of range have different messages.
        QTest::newRow("letters") << "2l" << 0 << "'2l' is not a valid integer value";
        QTest::newRow("empty") << "" << 0 << "'' is not a valid integer value";
        QTest::newRow("0") << "0" << 0 << "Порт FTP-сервера «0» вне пределов 1–65535";
        QTest::newRow("70000") << "70000" << 0 << "Порт FTP-сервера «70000» вне пределов 1–65535";
    }

    // In the failing rows the port column is a filler, because the exception skips its comparison.
    // If no exception comes where one is expected, QVERIFY on the error text fails the row.
    void portFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QFETCH(QString, error);
        try {
            QCOMPARE(ftpclient::portFromText(text), port);
            QVERIFY(error.isEmpty());
        } catch (const Error &e) {
            QCOMPARE(e.text(), error);
        }
    }

    void typeOnEveryTransfer()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("a.txt"), "x\ny\n"));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        QTemporaryDir dir;
        // The order contains each change there is: ASCII to ASCII, ASCII to binary, binary to
        // binary and binary to ASCII.
        const QList<TransferType> types { TransferType::Ascii, TransferType::Ascii,
            TransferType::Binary, TransferType::Binary, TransferType::Ascii };
        for (TransferType t : types) {
            c.setTransferType(t);
            c.download(QStringLiteral("a.txt"), dir.filePath(QStringLiteral("a.txt")));
            QCOMPARE(readFile(dir.filePath(QStringLiteral("a.txt"))),
                t == TransferType::Ascii ? QByteArray("x\r\ny\r\n") : QByteArray("x\ny\n"));
        }
        // Each RETR has its own TYPE since the one before, and the last one
        // before it is the type asked for.
        QStringList lastTypes;
        QString type;
        for (const QString &cmd : server.commands()) {
            if (cmd.startsWith(QLatin1String("TYPE ")))
                type = cmd;
            if (cmd.startsWith(QLatin1String("RETR "))) {
                lastTypes << type;
                type.clear();
            }
        }
        QCOMPARE(lastTypes, (QStringList { "TYPE A", "TYPE A", "TYPE I", "TYPE I", "TYPE A" }));
        QCOMPARE(server.connections(), 1);
    }

    void progress()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // 3 MiB, enough to arrive in several pieces, so that progress is reported more than once.
        const QByteArray data(3 << 20, 'z');
        QVERIFY(server.putFile(QStringLiteral("big.bin"), data));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        QSignalSpy packets(&c, &Client::packetReceived);
        QSignalSpy done(&c, &Client::success);
        QList<qint64> seen;
        // Returns false if the total is not the file's size, which cancels the download, so a
        // wrong total at any point fails the test.
        c.setProgressCallback([&](qint64 received, qint64 total) {
            seen << received;
            return total == data.size();
        });
        c.setTransferType(TransferType::Binary);
        QTemporaryDir dir;
        c.download(QStringLiteral("big.bin"), dir.filePath(QStringLiteral("big.bin")));
        QVERIFY(packets.size() > 1);
        QCOMPARE(packets.last().at(0).toLongLong(), qint64(data.size()));
        QCOMPARE(packets.last().at(1).toLongLong(), qint64(data.size()));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        // The callback and the signal go together: one call for each packetReceived.
        QCOMPARE(seen.size(), packets.size());
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).value<Command>(), Command::Download);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("big.bin"))), data);
    }

    // The copy window's cancel runs while the download waits: it abandons the
    // transfer and closes the session.
    void cancelFromEventWhileWaiting_data()
    {
        QTest::addColumn<bool>("disconnect");
        QTest::newRow("abort") << false;
        QTest::newRow("abort and disconnect") << true;
    }

    // The timer fires while download() is still waiting, so its handler runs inside that call. The
    // locals it captures by reference are all still alive then.
    void cancelFromEventWhileWaiting()
    {
        QFETCH(bool, disconnect);
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("big.bin"), QByteArray(1 << 20, 'q')));
        Client c;
        Settings s = settingsFor(server);
        // Long enough that the stalled transfer cannot end by itself before the timer at 150 ms;
        // the error would then be Timeout and not Cancelled.
        s.responseTimeoutMs = 20000;
        c.setSettings(s);
        c.connectToServer();
        server.stallData(QStringLiteral("RETR"), 5000);
        // Stays empty if the handler never ran or list() did not throw, so both cases differ from
        // the expected Busy.
        std::optional<FtpError::Kind> nested;
        QTimer::singleShot(150, &c, [&] {
            // A handler that runs meanwhile cannot start another command.
            try {
                c.list();
            } catch (const FtpError &e) {
                nested = e.kind();
            }
            c.abort();
            if (disconnect)
                c.disconnectFromServer();
        });
        QTemporaryDir dir;
        try {
            c.download(QStringLiteral("big.bin"), dir.filePath(QStringLiteral("big.bin")));
            QFAIL("not cancelled");
        } catch (const FtpError &e) {
            QCOMPARE(e.kind(), FtpError::Kind::Cancelled);
        }
        // The part received before the cancel is removed and leaves no file under any name.
        QVERIFY(QDir(dir.path()).isEmpty());
        QCOMPARE(nested, std::optional(FtpError::Kind::Busy));
        // abort() alone leaves the client counted as connected, and the next list() makes a new
        // connection by itself. After disconnectFromServer() the caller has to connect again, as
        // the branch below does.
        QCOMPARE(c.connected(), !disconnect);
        server.clearRules();
        if (disconnect) {
            QVERIFY_THROWS_EXCEPTION(FtpError, c.list());
            c.connectToServer();
        }
        // The abandoned connection is not used again.
        QCOMPARE(c.list().entries.size(), 1);
        // Two in both rows: the abandoned connection and the one that took its place.
        QCOMPARE(server.connections(), 2);
    }

    void localFileCannotBeWritten()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("a.txt"), "a"));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        QTemporaryDir dir;
        try {
            c.download(QStringLiteral("a.txt"), dir.filePath(QStringLiteral("no/such/a.txt")));
            QFAIL("wrote into a missing folder");
        } catch (const FtpError &e) {
            // Kind Local marks a failure on this machine's side; the server did nothing wrong
            // here.
            QCOMPARE(e.kind(), FtpError::Kind::Local);
            QVERIFY2(e.text().contains(QStringLiteral("не удалось создать")), qPrintable(e.text()));
        }
    }

    void linkAtTargetIsReplaced()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("a.txt"), "downloaded"));
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        // Closed before the download, so the text is on disk when it is read back.
        f.close();
        const QString target = dir.filePath(QStringLiteral("a.txt"));
        ZRN_NEEDS_FILE_LINKS();
        QVERIFY(QFile::link(victim, target));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        c.setTransferType(TransferType::Binary);
        c.download(QStringLiteral("a.txt"), target);
        // Writing through the link would have overwritten this file. The download takes the place
        // of the link instead, and the name then holds a plain file.
        QCOMPARE(readFile(victim), QByteArray("keep me"));
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(readFile(target), QByteArray("downloaded"));
    }

    void passwordNeverShown()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        // A server that echoes what it was sent.
        server.reply(QStringLiteral("CWD"), QStringLiteral("550 Wrong: %1").arg(server.password()));
        try {
            c.changeDir(QStringLiteral("x"));
            QFAIL("no error");
        } catch (const FtpError &e) {
            QVERIFY2(!e.text().contains(server.password()), qPrintable(e.text()));
            // The rest of the reply stays readable, with only the password replaced by four
            // asterisks.
            QVERIFY(e.text().contains(QStringLiteral("550 Wrong: ****")));
        }
        QVERIFY(c.transcript().contains(QStringLiteral("PASS ****")));
        for (const QString &line : c.transcript())
            QVERIFY2(!line.contains(server.password()) || line.startsWith(QLatin1String("550")),
                qPrintable(line));
        // The refused change of folder must not be remembered as the current one.
        QCOMPARE(c.currentDir(), QString());
    }

    // A server that echoes the password in a reply: the transcript never
    // holds it, from the log-in on.
    void echoedPasswordMaskedInTranscript_data()
    {
        // One reply is echoed in each row: while the log-in is still going on, on the control
        // connection after it, and around a listing.
        QTest::addColumn<QString>("command");
        QTest::newRow("log-in reply") << "PASS";
        QTest::newRow("folder reply") << "CWD";
        QTest::newRow("listing reply") << "LIST";
    }

    void echoedPasswordMaskedInTranscript()
    {
        QFETCH(QString, command);
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.makeDir(QStringLiteral("in")));
        server.echo(command, QStringLiteral("You sent %1, welcome").arg(server.password()));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        // All three commands are sent in every row and have to succeed, as nothing is caught here;
        // only the row's own command gets the echoing reply.
        c.changeDir(QStringLiteral("in"));
        c.list();
        const QString all = c.transcript().join(u'\n');
        QVERIFY2(all.contains(QStringLiteral("You sent ****, welcome")), qPrintable(all));
        QVERIFY2(!all.contains(server.password()), qPrintable(all));
    }

    // A server that sends part of a file and reports success: the file never
    // gets its name, in either transfer type, with the size from SIZE or,
    // when SIZE is refused, from the listing.
    void shortTransferReportedComplete_data()
    {
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<bool>("sizeRefused");
        QTest::addColumn<qint64>("listed");
        QTest::addColumn<bool>("fails");
        // "listed" is the size a caller knows from a listing, handed to download() as its third
        // argument; -1 stands for not known.
        QTest::newRow("binary, SIZE") << false << false << qint64(-1) << true;
        QTest::newRow("ascii, SIZE") << true << false << qint64(-1) << true;
        QTest::newRow("binary, listed size") << false << true << qint64(5000) << true;
        QTest::newRow("ascii, listed size") << true << true << qint64(5000) << true;
        // With SIZE refused and nothing listed there is no size to compare with, so the cut file
        // is taken for a whole one and no error is expected.
        QTest::newRow("ascii, no size known") << true << true << qint64(-1) << false;
    }

    void shortTransferReportedComplete()
    {
        QFETCH(bool, ascii);
        QFETCH(bool, sizeRefused);
        QFETCH(qint64, listed);
        QFETCH(bool, fails);
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // 500 lines of ten bytes.
        QByteArray file;
        // 100000000 + i has nine digits and the LF makes ten, so 500 lines are 5000 bytes. Sent as
        // ASCII the whole file has 5500, one CR more for each line, so in that type the received
        // count cannot simply be compared with the stored size.
        for (int i = 0; i < 500; ++i)
            file += QByteArray::number(100000000 + i) + '\n';
        QCOMPARE(file.size(), 5000);
        QVERIFY(server.putFile(QStringLiteral("a.txt"), file));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a.txt"));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the file that was there");
        }
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        c.setTransferType(ascii ? TransferType::Ascii : TransferType::Binary);
        if (sizeRefused)
            server.reply(QStringLiteral("SIZE"), QStringLiteral("550 SIZE not allowed in this mode."));
        // The first download gets only part of the 5000 bytes, although the server says that all
        // went well.
        server.cutData(QStringLiteral("RETR"), 3000);
        QString error;
        try {
            c.download(QStringLiteral("a.txt"), target, listed);
        } catch (const FtpError &e) {
            error = e.text();
        }
        QCOMPARE(!error.isEmpty(), fails);
        if (fails) {
            QVERIFY2(error.contains(QStringLiteral("не целиком")), qPrintable(error));
            QCOMPARE(readFile(target), QByteArray("the file that was there"));
        }
        // Holds whether the download failed or not: no temporary file lies beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("a.txt") });

        // The whole file passes, its line ends as the type asks.
        server.clearRules();
        // clearRules() took away the refusal of SIZE together with the cut, so it is set again to
        // keep the row's condition.
        if (sizeRefused)
            server.reply(QStringLiteral("SIZE"), QStringLiteral("550 SIZE not allowed in this mode."));
        // The same client and session go on after the failed transfer.
        c.download(QStringLiteral("a.txt"), target, listed);
        QCOMPARE(readFile(target), ascii ? crlf(file) : file);
    }

    // A text file whose line ends a server sends partly converted: the
    // transfer is taken again in binary and the line ends made here.
    void textFileWithMixedLineEnds()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // pyftpdlib turns each LF into CR LF, so "\r\n" becomes "\r\r\n":
        // the size fits neither way; the bytes as stored do.
        const QByteArray file = "one\r\ntwo\nthree\r\n";
        QVERIFY(server.putFile(QStringLiteral("m.txt"), file));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("m.txt"));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        c.setTransferType(TransferType::Ascii);
        c.download(QStringLiteral("m.txt"), target);
        // Only the bare LF after "two" gains a CR, so 16 stored bytes become 17. The server's own
        // conversion adds a CR at each of the three line ends and makes 19.
        QCOMPARE(readFile(target), QByteArray("one\r\ntwo\r\nthree\r\n"));
    }

    // A listing that never ends is stopped at its cap; the session goes on.
    void endlessListingStopped()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("a.txt"), "a"));
        Client c;
        Settings s = settingsFor(server);
        s.responseTimeoutMs = 5000;
        c.setSettings(s);
        c.connectToServer();
        server.endlessListing();
        const Listing l = c.list();
        // Reaching the cap is not an exception: the caller gets the entries read so far, the flag
        // and a warning.
        QVERIFY(l.truncated);
        QCOMPARE(l.entries.size(), 200000);
        // The last name has the same number as the count, so what is kept is the start of the
        // listing with no entry lost on the way.
        QCOMPARE(l.entries.last().name, QStringLiteral("f000200000.txt"));
        QVERIFY2(l.warning.contains(QStringLiteral("остановлен")), qPrintable(l.warning));
        // Without this the second listing would be endless too. Its single entry, a.txt, shows
        // that nothing of the first one is carried over.
        server.clearRules();
        const Listing next = c.list();
        QVERIFY(!next.truncated);
        QCOMPARE(next.entries.size(), 1);
    }

    // The server restarted while the session was idle: the next command
    // finds the connection dead and makes it again, once, without a word.
    void serverRestartedBetweenCommands()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("in/a.txt"), "a"));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        c.changeDir(QStringLiteral("/in"));
        QCOMPARE(c.list().entries.size(), 1);
        QVERIFY(server.restart());
        // The client has not used the connection since the restart, so it still counts itself as
        // connected; the loss comes out only with the next command.
        QVERIFY(c.connected());
        c.changeDir(QStringLiteral("/in"));
        QCOMPARE(c.list().entries.size(), 1);
        // One connection before the restart, one after.
        QCOMPARE(server.connections(), 2);
    }

    // The server went away without closing the idle connection (it answers
    // nothing on it): the next command makes the connection again, once.
    void silentIdleConnectionRenewed()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("in/a.txt"), "a"));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        // The first connection stays open but its CWD gets no answer, so the client has no close
        // to notice and can only judge by the silence.
        server.stall(QStringLiteral("CWD"), 1);
        // Idle a while, as between two openings of the window.
        QTest::qWait(1100);
        // Nothing is caught here, so an error that reached the caller would fail the test: the
        // renewal has to happen inside this call.
        c.changeDir(QStringLiteral("/in"));
        QCOMPARE(c.list().entries.size(), 1);
        QCOMPARE(server.connections(), 2);
        QVERIFY(server.commands(2).contains(QStringLiteral("CWD /in")));
    }

    void tls()
    {
        if (test::underWine())
            QSKIP("Wine's Schannel takes any certificate, matches none by address and drops the "
                  "TLS data connection: Windows' TLS cannot be judged under Wine");
        test::FtpServer::Options o;
        o.tls = true;
        test::FtpServer server(o);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("a.bin"), "secret bytes"));
        Settings s = settingsFor(server);
        s.responseTimeoutMs = 5000;
        s.tls = true;
        s.passive = true;

        // A certificate that no known authority signed is refused.
        Client stranger;
        stranger.setSettings(s);
        try {
            stranger.connectToServer();
            QFAIL("an unknown certificate was accepted");
        } catch (const FtpError &e) {
            QCOMPARE(e.kind(), FtpError::Kind::Network);
            QVERIFY2(e.text().contains(QStringLiteral("сертификат")), qPrintable(e.text()));
        }
        // The log-in is not begun over a connection whose certificate was refused, so not even the
        // user name is sent.
        QVERIFY(!server.commands().contains(QStringLiteral("USER clerk")));

        // The server's own certificate is named as the authority, which makes the same server
        // acceptable.
        s.caFile = server.certificate();
        Client c;
        c.setSettings(s);
        QTemporaryDir dir;
        try {
            c.connectToServer();
            c.setTransferType(TransferType::Binary);
            c.download(QStringLiteral("a.bin"), dir.filePath(QStringLiteral("a.bin")));
        } catch (const FtpError &e) {
            QFAIL(qPrintable(e.text()));
        }
        QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), QByteArray("secret bytes"));
        const QStringList cmds = server.commands();
        QVERIFY(
            cmds.indexOf(QStringLiteral("AUTH TLS")) < cmds.indexOf(QStringLiteral("USER clerk")));
        // PROT P asks for encryption of the data connections; AUTH TLS alone covers only the
        // control connection.
        QVERIFY(cmds.contains(QStringLiteral("PROT P")));
    }

    void proxy()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("a.bin"), "through the proxy"));
        test::HttpProxy proxy;
        QVERIFY2(proxy.isRunning(), qPrintable(proxy.errorString()));
        Settings s = settingsFor(server);
        s.responseTimeoutMs = 5000;
        s.useProxy = true;
        s.proxyHost = QStringLiteral("127.0.0.1");
        s.proxyPort = proxy.port();
        Client c;
        c.setSettings(s);
        c.connectToServer();
        c.setTransferType(TransferType::Binary);
        QTemporaryDir dir;
        c.download(QStringLiteral("a.bin"), dir.filePath(QStringLiteral("a.bin")));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), QByteArray("through the proxy"));
        const QStringList requests = proxy.requests();
        // The control connection and each data connection ask the proxy for a tunnel of their own,
        // so a log-in and one download make at least two requests.
        QVERIFY2(requests.size() >= 2, qPrintable(requests.join(u'|')));
        QVERIFY(requests.first().startsWith(
            QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(server.port())));
        // Data connections go through the tunnel too: passive mode.
        QVERIFY(server.commands().contains(QStringLiteral("PASV")));

        // A proxy that is not there fails the connection; the proxy is never
        // silently left out.
        s.proxyPort = test::deadPort();
        Client d;
        d.setSettings(s);
        QVERIFY_THROWS_EXCEPTION(FtpError, d.connectToServer());
        // Still the one connection of the first client: the second did not go to the server
        // directly when its proxy was dead.
        QCOMPARE(server.connections(), 1);
    }

    void craftedListing()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // Eight lines in all: "total 5", six that can be read and one that cannot. The file of
        // 6442450944 bytes is 6 GiB, a size that does not fit in 32 bits.
        QByteArray bytes
            = "total 5\r\n"
              "drwxr-xr-x   2 bank     bank         4096 Jan  5 12:00 in box\r\n"
              "-rw-r--r--   1 bank     bank   6442450944 Dec 31  2023 year.dbf\r\n"
              "lrwxrwxrwx   1 bank     bank            9 Mar  1 09:15 last -> year.dbf\r\n"
              "this is no listing line\r\n"
              "01-05-24  10:30AM       <DIR>          Входящие\r\n";
        // This name is in code page 1251 while the folder name above it is in UTF-8, so no single
        // encoding reads the whole listing.
        bytes += "-rw-r--r--   1 bank     bank           10 Mar  1 09:15 ";
        bytes += text::toCp1251(QStringLiteral("платёж.txt"));
        // The leading CR LF ends the line before. The dot after \x07 ends the escape, as it is no
        // hex digit.
        bytes += "\r\n-rw-r--r--   1 bank     bank           10 Mar  1 09:15 bell\x07.txt\r\n";
        server.listing(bytes);
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        // The spies are set up after the log-in, so the single success counted below is the one of
        // list().
        QSignalSpy items(&c, &Client::listItem);
        QSignalSpy done(&c, &Client::success);
        const Listing l = c.list();
        QCOMPARE(l.lines.size(), 8);
        QCOMPARE(items.size(), 8);
        QCOMPARE(done.size(), 1);
        QStringList names;
        for (const ListEntry &e : l.entries)
            names << e.name;
        // The entry keeps the control character that is part of the file's name; only the line
        // meant for showing has it replaced. The link is listed without its target.
        QCOMPARE(names,
            (QStringList {
                "in box", "year.dbf", "last", "Входящие", "платёж.txt", "bell\x07.txt" }));
        QCOMPARE(l.entries[1].size, Q_INT64_C(6442450944));
        QCOMPARE(l.unreadable, QStringList { "this is no listing line" });
        // "total 5" is noise and is not counted among the unreadable lines. The folder is shown as
        // "." because none was entered.
        QCOMPARE(l.warning,
            QStringLiteral("FTP-сервер 127.0.0.1:%1, список папки «.»: строк, "
                           "которые не удалось разобрать: 1, первая: «this is "
                           "no listing line»")
                .arg(server.port()));
        // Shown lines carry no control characters.
        QCOMPARE(l.lines.last(),
            QStringLiteral("-rw-r--r--   1 bank     bank           10 Mar  1 "
                           "09:15 bell\uFFFD.txt"));
        QCOMPARE(items.last().at(0).toString(), l.lines.last());
    }

    void parseListLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QString>("linkTarget");
        QTest::addColumn<QString>("date");

        QTest::newRow("unix file") << "-rw-r--r--   1 owner    group        1234 Jan  5 12:00 a.txt"
                                   << true << "a.txt" << qint64(1234) << "-rw-r--r--" << false << ""
                                   << "Jan  5 12:00";
        // Everything after the one blank that follows the date is the name, so its double blank
        // and the blank at its end are kept.
        QTest::newRow("unix folder with blanks")
            << "drwxr-xr-x   2 owner    group        4096 Feb 29  2024 two  blanks " << true
            << "two  blanks " << qint64(4096) << "drwxr-xr-x" << true << ""
            << "Feb 29  2024";
        QTest::newRow("unix leading blank in the name")
            << "-rw-r--r--   1 owner    group           1 Jan  5 12:00  lead" << true << " lead"
            << qint64(1) << "-rw-r--r--" << false << ""
            << "Jan  5 12:00";
        // The text is split at " -> ". The entry is not marked as a folder, since the line does
        // not say what the target is.
        QTest::newRow("unix link")
            << "lrwxrwxrwx   1 owner    group          11 Jan  5 12:00 now -> /srv/a b" << true
            << "now" << qint64(11) << "lrwxrwxrwx" << false << "/srv/a b"
            << "Jan  5 12:00";
        // 2 to the power of 40, so the size has to be read as a 64-bit number.
        QTest::newRow("unix beyond 4 GB")
            << "-rw-------   1 o g 1099511627776 Oct 10  2023 huge.dat" << true << "huge.dat"
            << Q_INT64_C(1099511627776) << "-rw-------" << false << ""
            << "Oct 10  2023";
        // With one column missing, the size cannot be found by counting from the left; it is the
        // number directly before the date.
        QTest::newRow("unix without group")
            << "-rw-r--r--   1 owner      77 Jun 30 23:59 nogroup" << true << "nogroup"
            << qint64(77) << "-rw-r--r--" << false << ""
            << "Jun 30 23:59";
        // The first date in the line ends the columns, and the second one belongs to the name.
        QTest::newRow("unix name that looks like a date")
            << "-rw-r--r--   1 o g 5 Jan  5 12:00 Jan  6 13:00 x" << true << "Jan  6 13:00 x"
            << qint64(5) << "-rw-r--r--" << false << ""
            << "Jan  5 12:00";
        // This form gives no size for a folder, which is reported as -1 and so differs from an
        // empty file's 0.
        QTest::newRow("dos folder") << "01-05-24  10:30AM       <DIR>          Входящие" << true
                                    << "Входящие" << qint64(-1) << "<DIR>" << true << ""
                                    << "01-05-24  10:30AM";
        QTest::newRow("dos file with blanks, beyond 4 GB")
            << "12-31-2023  11:59PM           5368709120 year end.dbf" << true << "year end.dbf"
            << Q_INT64_C(5368709120) << "" << false << ""
            << "12-31-2023  11:59PM";
        // The date may be written with dots and without AM or PM. It is handed on as the text that
        // stood in the line, not converted.
        QTest::newRow("dos 24-hour time") << "05.01.24  17:05                  12 r.txt" << true
                                          << "r.txt" << qint64(12) << "" << false << ""
                                          << "05.01.24  17:05";
        QTest::newRow("garbage") << "hello world" << false << "" << qint64(0) << "" << false << ""
                                 << "";
        QTest::newRow("unix without a name")
            << "-rw-r--r--   1 owner    group        1234 Jan  5 12:00" << false << "" << qint64(0)
            << "" << false << ""
            << "";
        // A size that is not wholly digits makes the line unreadable; it is not cut to the 12 it
        // begins with.
        QTest::newRow("unix size not a number")
            << "-rw-r--r--   1 owner    group        12x4 Jan  5 12:00 a" << false << ""
            << qint64(0) << "" << false << ""
            << "";
        QTest::newRow("dos size not a number")
            << "01-05-24  10:30AM  12x a" << false << "" << qint64(0) << "" << false << ""
            << "";
    }

    void parseListLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, parses);
        const std::optional<ListEntry> e = ftpclient::parseListLine(line);
        QCOMPARE(e.has_value(), parses);
        // There is no entry to look into, and the row's other columns are only fillers.
        if (!parses)
            return;
        QTEST(e->name, "name");
        QTEST(e->size, "size");
        QTEST(e->attributes, "attributes");
        QTEST(e->directory, "directory");
        QTEST(e->linkTarget, "linkTarget");
        QTEST(e->date, "date");
        // The link flag and the target go together: one is set exactly when the other is not
        // empty.
        QCOMPARE(e->link, !e->linkTarget.isEmpty());
    }

#ifdef ZORNIK_BROKEN_CURL_DIR
    // The network library is loaded at the first connection: one that is not
    // libcurl is a clear error there, and the program goes on.
    void withoutTheNetworkLibrary()
    {
        // A child process is needed because the loader reads LD_LIBRARY_PATH when a program
        // starts. Its folders are searched before the system's, so the child finds the library
        // without libcurl's functions first.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(ZORNIK_BROKEN_CURL_DIR));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--connect-once") });
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // The child returns 0 whenever it reaches the end of its attempt, so any other code means
        // that the bad library brought the program down.
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.startsWith(QStringLiteral("Network Connect FTP-сервер 127.0.0.1:2121: "
                                               "сетевая библиотека не работает (libcurl.so.4: нет функций curl_global_init")),
            qPrintable(out));
        // Printed after the error from networkLibraryDescription(), which has to name the same
        // cause.
        QVERIFY2(out.contains(QStringLiteral("Not loaded: libcurl.so.4: нет функций")), qPrintable(out));
    }
#endif
    void listingNoise()
    {
        QVERIFY(isListingNoise(QStringLiteral("total 123")));
        QVERIFY(isListingNoise(QStringLiteral("   ")));
        // Only "total" followed by a number is noise. Other lines must not be dropped silently, so
        // that they can still be reported as unreadable.
        QVERIFY(!isListingNoise(QStringLiteral("total a")));
        QVERIFY(!isListingNoise(QStringLiteral("totally 1")));
    }
};

// `--connect-once`: one connection's failure, as the test without the
// network library sees it from outside.
int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--connect-once") == 0) {
        QCoreApplication app(argc, argv);
        Client c;
        Settings s;
        s.host = QStringLiteral("127.0.0.1");
        // The host and port are part of the text that the parent process compares, so they have to
        // be changed in both places.
        s.port = 2121;
        s.user = QStringLiteral("u");
        s.password = QStringLiteral("p");
        c.setSettings(s);
        try {
            c.connectToServer();
            std::printf("connected\n");
        } catch (const FtpError &e) {
            // The first line gives kind, step and text, the following ones the state of the
            // library. The parent compares the beginning, so the order of the fields matters.
            std::printf("%s %s %s\n%s\n",
                e.kind() == FtpError::Kind::Network ? "Network" : "other",
                e.step() == Step::Connect ? "Connect" : "other", e.text().toUtf8().constData(),
                networkLibraryDescription().join(u'\n').toUtf8().constData());
        }
        // Returned after a failure as well as after a success: the exit code tells only that the
        // program went on, and the printed text tells the outcome.
        return 0;
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFtpClient test;
    // Done by QTEST_MAIN in other tests; with a main() written by hand it has to be called here
    // for QTest to find test data relative to this source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ftpclient.moc"
