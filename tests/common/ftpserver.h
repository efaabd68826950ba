#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zrn::test {

class HostProcess;

// A helper script's process: QProcess, or under Wine the host's own process.
struct ScriptProcess
{
    ScriptProcess();
    ~ScriptProcess();
    void setWorkingDirectory(const QString &folder)
    {
        local.setWorkingDirectory(folder);
        workDir = folder;
    }
    QProcess local;
    std::unique_ptr<HostProcess> host;
    QString workDir;
};

// A real FTP server (Debian's pyftpdlib under /usr/bin/python3) on loopback,
// on a free port, with a temporary user, password and folder; stopped when the
// object goes. Rules make it misbehave from the next command on: each holds
// until clearRules(). Every command it receives is recorded, on every control
// connection.
class FtpServer
{
public:
    struct Options
    {
        // Explicit TLS offered (AUTH TLS) with a self-signed certificate for
        // "localhost" and 127.0.0.1; certificate() is also its own authority.
        bool tls = false;
        // Seconds of silence after which the server drops a control
        // connection ("421"), 0 for its default of 300.
        double idleTimeout = 0;
    };

    FtpServer();
    explicit FtpServer(const Options &options);
    ~FtpServer();

    bool isRunning() const { return m_port != 0; }
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The folder the user logs in to ("/" on the server).
    QString root() const;
    QString certificate() const;

    // Files in the user's folder; a relative path, folders made as needed.
    bool putFile(const QString &relative, const QByteArray &bytes) const;
    bool makeDir(const QString &relative) const;
    // Removes a folder of the user's with all it holds, also the files putFile
    // gave names no Windows file can have.
    bool removeDir(const QString &relative) const;

    // Answer the command (its first word, any case; with arg, only that
    // argument) with this reply line instead of carrying it out.
    void reply(const QString &command, const QString &replyLine, const QString &arg = QString());
    // Never answer the command (until the server stops); with a connection
    // (counted from 1), only on that one, as a connection whose server is
    // gone without a word.
    void stall(const QString &command, int connection = 0);
    // Close the control connection when the command arrives.
    void closeOn(const QString &command);
    // LIST sends these bytes on the data connection in place of the folder's.
    void listing(const QByteArray &bytes);
    // The data connection of the command (RETR, LIST) is cut after so many
    // bytes and the server answers "426".
    void dropData(const QString &command, qint64 afterBytes);
    // The data connection of the command falls silent after so many bytes.
    void stallData(const QString &command, qint64 afterBytes);
    // The data connection of the command ends after so many bytes as if the
    // file ended there, and the server reports success ("226").
    void cutData(const QString &command, qint64 afterBytes);
    // LIST sends numbered entries without end.
    void endlessListing();
    // The command is carried out, and its reply gets a first line "NNN-text"
    // (a server that echoes what it was sent).
    void echo(const QString &command, const QString &text);
    // Stops the server and starts it again on the same port, with the same
    // user, folder and rules; the old connections are gone.
    bool restart();
    void clearRules();

    // Every command line received, in order ("USER clerk", "TYPE I" …); the
    // password of PASS as it was sent.
    QStringList commands() const;
    // The same for one control connection, counted from 1.
    QStringList commands(int connection) const;
    // Control connections opened and closed so far.
    int connections() const;
    int closedConnections() const;
    // Lets events run until that many control connections have closed.
    bool waitForClosed(int count, int timeoutMs = 5000) const;
    void clearCommands();

private:
    struct Entry
    {
        int connection;
        QString line;
    };
    QList<Entry> log() const;
    void addRule(const QString &json);

    QTemporaryDir m_dir;
    ScriptProcess m_process;
    QString m_user = QStringLiteral("clerk");
    QString m_password;
    QString m_error;
    quint16 m_port = 0;
    QStringList m_rules;
    QStringList m_args;
};

// An HTTP proxy on loopback that tunnels CONNECT requests and records each
// request line ("CONNECT 127.0.0.1:2121 HTTP/1.1").
class HttpProxy
{
public:
    HttpProxy();
    ~HttpProxy();

    bool isRunning() const { return m_port != 0; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    QStringList requests() const;

private:
    QTemporaryDir m_dir;
    ScriptProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};

// A loopback port on which nothing listens.
quint16 deadPort();

} // namespace zrn::test
