#pragma once

#include "platform/error.h"

#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// An FTP client over libcurl with the operations and events the FTP windows
// use: connect and log in, change folder, list, set the transfer type,
// download, abort, disconnect. Every call runs to its end on the calling
// thread and lets pending window events run while it waits, so a cancel
// button can act during a transfer. Knows nothing of payment orders.
namespace zrn::ftpclient {

enum class TransferType { Ascii, Binary };

struct Settings
{
    QString host;
    int port = 21;
    QString user;
    // Handed to libcurl apart from the address; never part of a URL, an
    // error text or a log.
    QString password;

    // Never an endless wait: a value of 0 or less takes the default.
    int connectTimeoutMs = 30000;
    // The longest silence of the server, on the control connection or on a
    // data connection, before the step fails.
    int responseTimeoutMs = 60000;

    // Off: active mode, the client names its own address with PORT and the
    // server connects to it. On: PASV, for clerks behind a router.
    bool passive = false;
    // Explicit TLS (AUTH TLS on the control connection, protected data
    // connections), the server's certificate verified against caFile or,
    // when it is empty, the system's certificate authorities.
    bool tls = false;
    QString caFile;

    // An HTTP proxy reached with CONNECT; data connections go through it too,
    // so a proxied session always runs in passive mode.
    bool useProxy = false;
    QString proxyHost;
    int proxyPort = 0;
};

// The port as typed: "'%s' is not a valid integer value" (zrn::ConvertError)
// when it is not a whole number, a zrn::Error naming the range when it lies
// outside 1–65535.
int portFromText(const QString &text);

// What the client was doing when it failed; it names the step in the text.
enum class Step { Connect, ChangeDir, List, Download, Disconnect };

// The text names the server (host and port) and the step, carries the
// server's reply as plain text when there was one, and never the password.
class FtpError : public Error
{
public:
    enum class Kind {
        NotConnected, // "Not Connected": a command given while no session exists
        Refused, // the server answered with an error reply (530, 550 …)
        Network, // no connection, a connection dropped, a bad certificate
        Timeout, // the server stayed silent longer than responseTimeoutMs
        Cancelled, // abort() or the progress callback ended the transfer
        Local, // the local file could not be written
        Busy, // a call made while another one is running
        BadInput // a name or setting that cannot be sent to a server
    };

    FtpError(Kind kind, Step step, QString text, int replyCode = 0);

    Kind kind() const { return m_kind; }
    Step step() const { return m_step; }
    // The server's reply code, 0 when there was no error reply.
    int replyCode() const { return m_replyCode; }

private:
    Kind m_kind;
    Step m_step;
    int m_replyCode;
};

// The commands whose success the client reports.
enum class Command { ChangeDir, List, Download, Other };

// One entry of a listing.
struct ListEntry
{
    QString name;
    // -1 when the line gives none.
    qint64 size = -1;
    // As the server wrote it ("Jan  5 12:00", "01-05-24  12:00PM").
    QString date;
    // The Unix permissions ("drwxr-xr-x") or, in the DOS style, "<DIR>" for a
    // folder and "" for a file.
    QString attributes;
    bool directory = false;
    bool link = false;
    // For a symbolic link, what it points to; the name stays the link's.
    QString linkTarget;
};

// One line of a listing in the Unix ("ls -l") or the DOS (IIS) style; no
// value for a line in neither style.
std::optional<ListEntry> parseListLine(const QString &line);
// Lines that carry no entry and are no fault: blank lines and "total N".
bool isListingNoise(const QString &line);

struct Listing
{
    // Every line of the reply, as decoded, in order.
    QStringList lines;
    // The entries of the lines that parse, in the order of the reply.
    QList<ListEntry> entries;
    // Lines in no known style (noise not counted); their entries are missing.
    QStringList unreadable;
    // The listing was longer than the client reads and was stopped; the
    // lines are its first ones.
    bool truncated = false;
    // When there are such lines, a text for the clerk naming the server, the
    // folder and the first of them; empty otherwise.
    QString warning;
};

// A text from the server made safe to show: control characters become "�"
// and the text is cut to a sensible length. Show it as plain text.
QString plainServerText(const QString &text);

class Client : public QObject
{
    Q_OBJECT

public:
    explicit Client(QObject *parent = nullptr);
    ~Client() override;

    // Settings take effect at the next connect; a live session whose host,
    // port, user or password differ from them no longer counts as connected.
    void setSettings(const Settings &settings);
    const Settings &settings() const { return m_settings; }

    // A session for the present settings exists. A session that the server
    // dropped meanwhile is renewed by the next command.
    bool connected() const;

    // Connects and logs in; nothing when connected() already. Throws FtpError.
    void connectToServer();
    // The server's address as connected to (dotted decimal); empty before.
    QString remoteAddress() const;

    // The server's current folder: an absolute path replaces it, a relative
    // one is entered from it. Throws FtpError (Refused for 550) and leaves the
    // current folder as it was.
    void changeDir(const QString &dir);
    // As last entered; empty for the folder the server logged in to.
    QString currentDir() const { return m_dir; }

    // Lists the current folder (LIST). Emits listItem for each line, then
    // success(Command::List). Throws FtpError.
    Listing list();

    // The type that every download sends (TYPE A or TYPE I) before it starts.
    void setTransferType(TransferType type) { m_type = type; }
    TransferType transferType() const { return m_type; }

    // Downloads a remote file (a name in the current folder or a path) into
    // localPath. The file appears under localPath only when it arrived
    // whole: its size is checked against what SIZE tells or, when the server
    // refuses SIZE, against listedSize (the listing's, -1 for none), in
    // binary and in ASCII; on any failure an existing local file is left as
    // it was. ASCII transfers keep the server's line ends as sent. Throws
    // FtpError.
    void download(const QString &remotePath, const QString &localPath, qint64 listedSize = -1);

    // Abandons the transfer in progress (from a handler that runs while the
    // transfer waits); that transfer throws FtpError Cancelled.
    void abort();
    // Closes the session (QUIT). Nothing when there is none.
    void disconnectFromServer();

    // Called as blocks arrive on a data connection; returning false cancels
    // the transfer as abort() does.
    using ProgressCallback = std::function<bool(qint64 received, qint64 total)>;
    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }

    // Every command sent and reply received, for a log: PASS is shown as
    // "PASS ****", replies as plain text.
    QStringList transcript() const { return m_transcript; }
    void clearTranscript() { m_transcript.clear(); }

signals:
    // A block arrived: bytes received so far and the total expected (0 when
    // the server did not say).
    void packetReceived(qint64 received, qint64 total);
    void success(zrn::ftpclient::Command command);
    void listItem(const QString &line);

private:
    friend class ClientCallbacks;
    struct Curl;
    struct Request;

    void perform(Request &request);
    // One run of a request; returns libcurl's result code.
    int attempt(Request &request, bool freshConnection);
    FtpError failure(const Request &request, int curlCode, bool cancelled) const;
    QString server() const;
    void requireConnected(Step step) const;
    void requireIdle(Step step) const;
    void noteTranscript(const QString &line);

    Settings m_settings;
    // The settings the live session was opened with.
    std::optional<Settings> m_session;
    QString m_address;
    QString m_dir;
    TransferType m_type = TransferType::Binary;
    ProgressCallback m_progress;
    QStringList m_transcript;
    // Names are sent in code page 1251 once a listing showed the server uses it.
    bool m_legacyNames = false;
    bool m_busy = false;
    bool m_abort = false;
    // The last transfer arrived with another size than it has on the server.
    bool m_lastSizeMismatch = false;
    // When the session's connection was last used.
    QElapsedTimer m_lastUsed;
    bool m_disconnectPending = false;
    std::unique_ptr<Curl> m_curl;
};

} // namespace zrn::ftpclient
