#include "platform/ftp/ftpclient.h"

#include "ftpserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zrn;
using namespace zrn::ftpclient;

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
        s.responseTimeoutMs = 1000;
        return s;
    }

private slots:
    void smoke()
    {
        test::FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(server.putFile(QStringLiteral("disk1/tmp/a.txt"), "one\ntwo\n"));
        Client c;
        c.setSettings(settingsFor(server));
        c.connectToServer();
        c.changeDir(QStringLiteral("/disk1/tmp"));
        const Listing l = c.list();
        qDebug() << l.lines << l.unreadable;
        QTemporaryDir local;
        c.setTransferType(TransferType::Ascii);
        c.download(QStringLiteral("a.txt"), local.filePath(QStringLiteral("b.txt")));
        c.disconnectFromServer();
        qDebug() << server.commands();
        qDebug() << c.transcript();
    }
};

QTEST_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
