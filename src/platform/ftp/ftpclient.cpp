#include "platform/ftp/ftpclient.h"
#include "platform/ftp/ftplibrary.h"

#include "platform/io/wholefile.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif


namespace zrn::ftpclient {

namespace {

constexpr int DefaultConnectTimeoutMs = 30000;
constexpr int DefaultResponseTimeoutMs = 60000;
// How long a wait for the network lasts before window events run again.
constexpr int PollMs = 20;
constexpr int MaxServerText = 300;
// A listing longer than this is stopped: no bank folder holds so many
// files, and a server that never ends its listing must not take the memory.
constexpr qint64 MaxListingLines = 200000;
constexpr qint64 MaxListingBytes = 64 << 20;
// A connection unused this long may have lost its server meanwhile.
constexpr qint64 IdleConnectionMs = 1000;
// How long such a connection may stay silent before it is made again.
constexpr qint64 IdleAnswerMs = 5000;
// The transcript keeps the last lines only.
constexpr int MaxTranscriptLines = 5000;

const QString Masked = QStringLiteral("****");

int orDefault(int value, int fallback)
{
    return value > 0 ? value : fallback;
}

bool hasControl(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

QString stepText(Step step)
{
    switch (step) {
    case Step::Connect:
        return QStringLiteral("соединение и вход");
    case Step::ChangeDir:
        return QStringLiteral("переход в папку");
    case Step::List:
        return QStringLiteral("список папки");
    case Step::Download:
        return QStringLiteral("загрузка файла");
    case Step::Disconnect:
        return QStringLiteral("отключение");
    }
    return QString();
}

// Names and replies arrive as UTF-8 from current servers and in code page
// 1251 from older Windows ones.
QString decodeServer(const QByteArray &bytes, bool *legacy = nullptr)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    if (legacy)
        *legacy = true;
    return text::fromCp1251(bytes);
}

// A path with '/' kept and every other byte that a URL cannot hold
// percent-encoded, in the server's encoding.
QByteArray encodePathBytes(const QString &path, bool legacy)
{
    const QByteArray bytes = legacy ? text::toCp1251(path) : path.toUtf8();
    return bytes.toPercentEncoding("/");
}

} // namespace

int portFromText(const QString &text)
{
    const int port = text::toInt(text);
    if (port < 1 || port > 65535) {
        throw Error(QStringLiteral("Порт FTP-сервера «%1» вне пределов 1–65535").arg(text));
    }
    return port;
}

FtpError::FtpError(Kind kind, Step step, QString text, int replyCode)
    : Error(std::move(text))
    , m_kind(kind)
    , m_step(step)
    , m_replyCode(replyCode)
{
}

QString plainServerText(const QString &text)
{
    QString s;
    s.reserve(qMin<qsizetype>(text.size(), MaxServerText + 1));
    for (QChar c : text) {
        if (s.size() >= MaxServerText) {
            s += QChar(0x2026);
            break;
        }
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028
            || u == 0x2029 || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        s += control ? QChar(0xfffd) : c;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Listing lines.

namespace {

const char *const Months[]
    = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };

bool isMonth(QStringView s)
{
    if (s.size() != 3)
        return false;
    for (const char *m : Months) {
        if (s.compare(QLatin1String(m), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (!c.isDigit() || c.unicode() > 0x7f)
            return false;
    }
    return true;
}

bool isTimeOrYear(QStringView s)
{
    if (s.size() == 4 && allDigits(s))
        return true;
    const qsizetype colon = s.indexOf(u':');
    return colon > 0 && colon < s.size() - 1 && allDigits(s.left(colon))
        && allDigits(s.mid(colon + 1));
}

bool isPermissions(QStringView s)
{
    if (s.size() < 10)
        return false;
    if (!QStringView(u"-dlcbpsDn").contains(s[0]))
        return false;
    for (int i = 1; i < 10; ++i) {
        if (!QStringView(u"rwxsStTl-").contains(s[i]))
            return false;
    }
    return true;
}

struct Token
{
    QStringView text;
    qsizetype end; // index just past the token in the line
};

QList<Token> tokens(QStringView line, int most)
{
    QList<Token> out;
    qsizetype i = 0;
    while (i < line.size() && out.size() < most) {
        while (i < line.size() && line[i] == u' ')
            ++i;
        if (i >= line.size())
            break;
        const qsizetype start = i;
        while (i < line.size() && line[i] != u' ')
            ++i;
        out.append({ line.mid(start, i - start), i });
    }
    return out;
}

std::optional<qint64> sizeOf(QStringView s)
{
    if (!allDigits(s) || s.size() > 18)
        return std::nullopt;
    return s.toLongLong();
}

// "-rw-r--r--   1 owner group  5368709120 Jan  5 12:00 a name",
// also without the group or the link count.
std::optional<ListEntry> parseUnix(QStringView line)
{
    const QList<Token> t = tokens(line, 9);
    if (t.size() < 5 || !isPermissions(t[0].text))
        return std::nullopt;
    // The date is the first month name followed by a day and a time or year,
    // with the size just before it.
    for (int i = 2; i + 2 < t.size(); ++i) {
        if (!isMonth(t[i].text) || !allDigits(t[i + 1].text) || t[i + 1].text.size() > 2
            || !isTimeOrYear(t[i + 2].text)) {
            continue;
        }
        const std::optional<qint64> size = sizeOf(t[i - 1].text);
        if (!size)
            return std::nullopt;
        // The name begins after the one blank that follows the date.
        const qsizetype nameStart = t[i + 2].end + 1;
        if (nameStart >= line.size())
            return std::nullopt;
        QString name = line.mid(nameStart).toString();
        ListEntry e;
        e.attributes = t[0].text.toString();
        e.directory = e.attributes.startsWith(u'd') || e.attributes.startsWith(u'D');
        e.link = e.attributes.startsWith(u'l');
        if (e.link) {
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow > 0) {
                e.linkTarget = name.mid(arrow + 4);
                name.truncate(arrow);
            }
        }
        e.name = name;
        e.size = *size;
        const qsizetype dateStart = t[i].end - t[i].text.size();
        e.date = line.mid(dateStart, t[i + 2].end - dateStart).toString();
        return e;
    }
    return std::nullopt;
}

bool isDosDate(QStringView s)
{
    // 01-05-24, 01-05-2024, also with '/' or '.'.
    const QList<QStringView> parts = [&] {
        QList<QStringView> p;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= s.size(); ++i) {
            if (i == s.size() || s[i] == u'-' || s[i] == u'/' || s[i] == u'.') {
                p.append(s.mid(start, i - start));
                start = i + 1;
            }
        }
        return p;
    }();
    return parts.size() == 3 && allDigits(parts[0]) && parts[0].size() <= 2 && allDigits(parts[1])
        && parts[1].size() <= 2 && allDigits(parts[2])
        && (parts[2].size() == 2 || parts[2].size() == 4);
}

bool isDosTime(QStringView s)
{
    QStringView t = s;
    if (t.endsWith(QLatin1String("AM"), Qt::CaseInsensitive)
        || t.endsWith(QLatin1String("PM"), Qt::CaseInsensitive)) {
        t.chop(2);
    }
    return isTimeOrYear(t) && t.size() != 4;
}

// "01-05-24  12:00PM       <DIR>          a folder",
// "01-05-24  12:00PM           5368709120 a file.txt".
std::optional<ListEntry> parseDos(QStringView line)
{
    const QList<Token> t = tokens(line, 3);
    if (t.size() < 3 || !isDosDate(t[0].text) || !isDosTime(t[1].text))
        return std::nullopt;
    ListEntry e;
    if (t[2].text.compare(QLatin1String("<DIR>"), Qt::CaseInsensitive) == 0) {
        e.directory = true;
        e.attributes = QStringLiteral("<DIR>");
    } else {
        const std::optional<qint64> size = sizeOf(t[2].text);
        if (!size)
            return std::nullopt;
        e.size = *size;
    }
    qsizetype nameStart = t[2].end;
    while (nameStart < line.size() && line[nameStart] == u' ')
        ++nameStart;
    if (nameStart >= line.size())
        return std::nullopt;
    e.name = line.mid(nameStart).toString();
    e.date = line.mid(0, t[1].end).toString();
    return e;
}

} // namespace

bool isListingNoise(const QString &line)
{
    const QString s = line.trimmed();
    if (s.isEmpty())
        return true;
    const QList<Token> t = tokens(s, 3);
    return t.size() == 2 && t[0].text.compare(QLatin1String("total"), Qt::CaseInsensitive) == 0
        && allDigits(t[1].text);
}

std::optional<ListEntry> parseListLine(const QString &line)
{
    QStringView l(line);
    while (l.endsWith(u'\r') || l.endsWith(u'\n'))
        l.chop(1);
    if (auto e = parseUnix(l))
        return e;
    if (auto e = parseDos(l))
        return e;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The client.

struct Client::Curl
{
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    // The sockets libcurl opened and has not closed: at the end of a session
    // only its control connection.
    QSet<curl_socket_t> sockets;
    bool tls = false;

    Curl()
    {
        static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        Q_UNUSED(ready);
        multi = curl_multi_init();
        easy = curl_easy_init();
    }
    ~Curl()
    {
        // libcurl would send QUIT and wait up to two minutes for the answer
        // of a server that a router forgot long ago. The QUIT goes without
        // waiting (in plain text only; a TLS session is just closed) and the
        // connection is shut before libcurl looks at it.
        for (curl_socket_t fd : std::as_const(sockets)) {
            if (!tls) {
                static const char quit[] = "QUIT\r\n";
#ifdef Q_OS_WIN
                ::send(fd, quit, int(sizeof quit - 1), 0);
#else
                [[maybe_unused]] const ssize_t sent
                    = ::send(fd, quit, sizeof quit - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
#endif
            }
#ifdef Q_OS_WIN
            ::shutdown(fd, SD_BOTH);
#else
            ::shutdown(fd, SHUT_RDWR);
#endif
        }
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }

    static curl_socket_t open(void *clientp, curlsocktype, curl_sockaddr *address)
    {
        const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
        if (fd != CURL_SOCKET_BAD)
            static_cast<Curl *>(clientp)->sockets.insert(fd);
        return fd;
    }
    static int close(void *clientp, curl_socket_t fd)
    {
        static_cast<Curl *>(clientp)->sockets.remove(fd);
#ifdef Q_OS_WIN
        return ::closesocket(fd);
#else
        return ::close(fd);
#endif
    }
};

// One operation: what it asks of libcurl and what came back.
struct Client::Request
{
    Step step = Step::Connect;
    // The path shown in the error text.
    QString subject;
    bool noBody = false;
    bool text = true;
    // Where the data goes: a buffer or a local file.
    QByteArray *buffer = nullptr;
    io::WholeFileWriter *file = nullptr;

    // Filled in while it runs.
    Client *client = nullptr;
    QElapsedTimer lastActivity;
    bool serverAnswered = false;
    bool timedOut = false;
    bool cancelled = false;
    QString localError;
    QByteArray partialReply;
    QString lastReply;
    int lastCode = 0;
    qint64 received = 0;
    qint64 total = 0;
    qint64 written = 0;
    bool awaitingSize = false;
    // The file's size as SIZE told it, -1 when it did not.
    qint64 announcedSize = -1;
    // The size the caller knows from a listing, -1 when none.
    qint64 listedSize = -1;
    // The file arrived with another size than it has on the server.
    bool sizeMismatch = false;
    // Line feeds among the bytes received (a text transfer's line ends).
    qint64 lineFeeds = 0;
    // A binary transfer written as text: a bare LF becomes CR LF.
    bool convertLineEnds = false;
    bool lastWasCR = false;
    // The listing reached its cap and was stopped.
    bool tooLong = false;
    // It goes on a connection that lay idle.
    bool idleConnection = false;
    // Connections libcurl opened for it: 0 when it went on an old one.
    int newConnections = 0;
    bool closedByServer = false;
    bool done = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // For a second attempt of the same request.
    void reset()
    {
        serverAnswered = timedOut = cancelled = awaitingSize = closedByServer = done = false;
        lastWasCR = tooLong = sizeMismatch = false;
        localError.clear();
        partialReply.clear();
        lastReply.clear();
        lastCode = 0;
        received = total = written = lineFeeds = 0;
        announcedSize = -1;
        errorBuffer[0] = 0;
    }
};

// libcurl's callbacks need to reach the request's private parts.
class ClientCallbacks
{
public:
    static size_t writeData(char *data, size_t size, size_t count, void *userdata)
    {
        auto *r = static_cast<Client::Request *>(userdata);
        const size_t n = size * count;
        r->lastActivity.restart();
        r->written += qint64(n);
        const QByteArrayView bytes(data, qsizetype(n));
        r->lineFeeds += bytes.count('\n');
        if (r->buffer) {
            if (r->buffer->size() + qint64(n) > MaxListingBytes || r->lineFeeds > MaxListingLines) {
                // What fits is kept; the rest of the listing is not read.
                r->buffer->append(bytes.first(qMin<qsizetype>(
                    bytes.size(), qMax<qint64>(0, MaxListingBytes - r->buffer->size()))));
                r->tooLong = true;
                return 0;
            }
            r->buffer->append(bytes);
            return n;
        }
        if (r->file) {
            QByteArray converted;
            QByteArrayView out = bytes;
            if (r->convertLineEnds) {
                converted.reserve(bytes.size() + bytes.count('\n'));
                for (char b : bytes) {
                    if (b == '\n' && !r->lastWasCR)
                        converted += '\r';
                    converted += b;
                    r->lastWasCR = b == '\r';
                }
                out = converted;
            }
            if (!r->file->write(out)) {
                // Named, since the step's text names only the remote file.
                r->localError = QStringLiteral("«%1»: %2").arg(
                    QDir::toNativeSeparators(r->file->targetPath()), r->file->errorString());
                return 0;
            }
        }
        return n;
    }

    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *userdata)
    {
        auto *r = static_cast<Client::Request *>(userdata);
        const QByteArray bytes(data, qsizetype(size));
        if (type == CURLINFO_HEADER_IN) {
            r->lastActivity.restart();
            r->serverAnswered = true;
            r->partialReply += bytes;
            qsizetype nl;
            while ((nl = r->partialReply.indexOf('\n')) >= 0) {
                QByteArray line = r->partialReply.left(nl);
                r->partialReply.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                const QString shown = plainServerText(decodeServer(line));
                r->client->noteTranscript(shown);
                // A reply's last line: three digits and a blank.
                if (line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1]))
                    && std::isdigit(uchar(line[2])) && (line.size() == 3 || line[3] == ' ')) {
                    r->lastReply = shown;
                    r->lastCode = line.left(3).toInt();
                    // "Service not available, closing control connection".
                    if (r->lastCode == 421)
                        r->closedByServer = true;
                    if (r->awaitingSize) {
                        r->awaitingSize = false;
                        bool ok = false;
                        const qint64 size = line.mid(4).trimmed().toLongLong(&ok);
                        if (r->lastCode == 213 && ok && size >= 0)
                            r->announcedSize = size;
                    }
                }
            }
        } else if (type == CURLINFO_HEADER_OUT) {
            QByteArray line = bytes.trimmed();
            if (line.startsWith("PASS "))
                line = "PASS " + Masked.toLatin1();
            r->awaitingSize = line.startsWith("SIZE ");
            r->client->noteTranscript(plainServerText(decodeServer(line)));
        } else if (type == CURLINFO_DATA_IN || type == CURLINFO_SSL_DATA_IN) {
            r->lastActivity.restart();
        }
        return 0;
    }

    static int progress(
        void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
    {
        auto *r = static_cast<Client::Request *>(userdata);
        Client *c = r->client;
        if (c->m_abort)
            return 1;
        if ((r->buffer || r->file)
            && (qint64(dlnow) != r->received || qint64(dltotal) != r->total)) {
            const bool advanced = qint64(dlnow) != r->received;
            r->received = qint64(dlnow);
            // An ASCII transfer may bring more bytes than the file's size. A
            // size nobody told stays 0, so the bars show no share.
            const qint64 known = dltotal > 0 ? qint64(dltotal) : r->announcedSize;
            r->total = known > 0 ? qMax(known, r->received) : 0;
            if (advanced) {
                emit c->packetReceived(r->received, r->total);
                if (c->m_progress && !c->m_progress(r->received, r->total))
                    c->m_abort = true;
            }
        }
        return c->m_abort ? 1 : 0;
    }
};

Client::Client(QObject *parent)
    : QObject(parent)
{
}

Client::~Client()
{
    if (!m_busy)
        disconnectFromServer();
}

void Client::setSettings(const Settings &settings)
{
    m_settings = settings;
}

namespace {

bool sameIdentity(const Settings &a, const Settings &b)
{
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password
        && a.passive == b.passive && a.tls == b.tls && a.caFile == b.caFile
        && a.useProxy == b.useProxy && a.proxyHost == b.proxyHost && a.proxyPort == b.proxyPort;
}

} // namespace

bool Client::connected() const
{
    return m_session && sameIdentity(*m_session, m_settings);
}

QString Client::server() const
{
    const Settings &s = m_session ? *m_session : m_settings;
    return QStringLiteral("%1:%2").arg(plainServerText(s.host)).arg(s.port);
}

void Client::noteTranscript(const QString &line)
{
    // A server may echo what it was sent; the password never reaches a log.
    QString shown = line;
    const Settings &s = m_session ? *m_session : m_settings;
    if (s.password.size() >= 3)
        shown.replace(s.password, Masked);
    m_transcript << shown;
    if (m_transcript.size() > MaxTranscriptLines)
        m_transcript.remove(0, m_transcript.size() - MaxTranscriptLines);
}

void Client::requireConnected(Step step) const
{
    if (!m_session)
        throw FtpError(FtpError::Kind::NotConnected, step, QStringLiteral("Not Connected"));
}

void Client::requireIdle(Step step) const
{
    if (m_busy) {
        throw FtpError(FtpError::Kind::Busy, step,
            QStringLiteral("FTP-сервер %1: идёт другая передача; дождитесь её конца")
                .arg(server()));
    }
}

namespace {

void checkName(const QString &value, const QString &what, const QString &server, Step step)
{
    if (hasControl(value)) {
        throw FtpError(FtpError::Kind::BadInput, step,
            QStringLiteral("FTP-сервер %1, %2: %3 содержит управляющие символы")
                .arg(server, stepText(step), what));
    }
}

QByteArray hostPart(const QString &host)
{
    QByteArray h = QUrl::toAce(host);
    if (h.isEmpty())
        h = host.toLatin1();
    if (host.contains(u':'))
        return '[' + h + ']';
    return h;
}

} // namespace

void Client::connectToServer()
{
    requireIdle(Step::Connect);
    if (connected())
        return;
    disconnectFromServer();

    const Settings &s = m_settings;
    const QString srv = QStringLiteral("%1:%2").arg(plainServerText(s.host)).arg(s.port);
    if (s.host.trimmed().isEmpty() || hasControl(s.host) || s.host.contains(u' ')
        || s.host.contains(u'/') || s.host.contains(u'@') || s.host.contains(u'?')
        || s.host.contains(u'#')) {
        throw FtpError(FtpError::Kind::BadInput, Step::Connect,
            QStringLiteral("FTP-сервер «%1»: неверное имя сервера").arg(plainServerText(s.host)));
    }
    if (s.port < 1 || s.port > 65535) {
        throw FtpError(FtpError::Kind::BadInput, Step::Connect,
            QStringLiteral("FTP-сервер %1: порт вне пределов 1–65535").arg(srv));
    }
    checkName(s.user, QStringLiteral("имя пользователя"), srv, Step::Connect);
    checkName(s.password, QStringLiteral("пароль"), srv, Step::Connect);
    if (s.useProxy) {
        if (s.proxyHost.trimmed().isEmpty() || hasControl(s.proxyHost) || s.proxyPort < 1
            || s.proxyPort > 65535) {
            throw FtpError(FtpError::Kind::BadInput, Step::Connect,
                QStringLiteral("FTP-сервер %1: прокси «%2:%3» задан неверно")
                    .arg(srv, plainServerText(s.proxyHost))
                    .arg(s.proxyPort));
        }
    }

    m_session = s;
    m_curl = std::make_unique<Curl>();
    if (!m_curl->multi || !m_curl->easy) {
        const QString why = networkLibraryError();
        m_session.reset();
        m_curl.reset();
        throw FtpError(FtpError::Kind::Network, Step::Connect,
            QStringLiteral("FTP-сервер %1: сетевая библиотека не работает%2")
                .arg(srv, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }
    m_curl->tls = s.tls;
    m_dir.clear();
    Request r;
    r.step = Step::Connect;
    r.noBody = true;
    try {
        perform(r);
    } catch (...) {
        m_session.reset();
        m_curl.reset();
        throw;
    }
    char *ip = nullptr;
    if (curl_easy_getinfo(m_curl->easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
        m_address = QString::fromLatin1(ip);
}

QString Client::remoteAddress() const
{
    return m_address;
}

namespace {

QString joinDir(const QString &current, const QString &dir)
{
    if (dir.startsWith(u'/'))
        return QDir::cleanPath(dir);
    if (current.isEmpty())
        return QDir::cleanPath(dir);
    return QDir::cleanPath(current + u'/' + dir);
}

} // namespace

void Client::changeDir(const QString &dir)
{
    requireConnected(Step::ChangeDir);
    requireIdle(Step::ChangeDir);
    checkName(dir, QStringLiteral("имя папки"), server(), Step::ChangeDir);
    const QString target = dir.isEmpty() ? m_dir : joinDir(m_dir, dir);
    Request r;
    r.step = Step::ChangeDir;
    r.subject = target;
    r.noBody = true;
    perform(r);
    m_dir = target;
    emit success(Command::ChangeDir);
}

Listing Client::list()
{
    requireConnected(Step::List);
    requireIdle(Step::List);
    QByteArray bytes;
    Request r;
    r.step = Step::List;
    r.subject = m_dir;
    r.buffer = &bytes;
    perform(r);

    Listing listing;
    if (r.tooLong) {
        // Only whole lines, up to the cap.
        qsizetype end = bytes.lastIndexOf('\n');
        bytes.truncate(end < 0 ? 0 : end + 1);
        for (qsizetype at = 0, lines = 0; at < bytes.size(); ++lines) {
            const qsizetype nl = bytes.indexOf('\n', at);
            if (lines == MaxListingLines) {
                bytes.truncate(at);
                break;
            }
            at = nl + 1;
        }
        listing.truncated = true;
    }
    bool legacy = false;
    // A listing that is UTF-8 throughout is decoded at once; else line by
    // line, each in its own encoding.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString whole = utf8.decode(bytes);
    const bool allUtf8 = !utf8.hasError();
    QList<QByteArray> rawLines;
    QStringList decodedLines;
    if (allUtf8)
        decodedLines = whole.split(u'\n');
    else
        rawLines = bytes.split('\n');
    const qsizetype count = allUtf8 ? decodedLines.size() : rawLines.size();
    const bool lastEmpty = allUtf8 ? decodedLines.last().isEmpty() : rawLines.last().isEmpty();
    listing.lines.reserve(count);
    for (qsizetype i = 0; i < count - (lastEmpty ? 1 : 0); ++i) {
        QString line;
        if (allUtf8) {
            line = decodedLines[i];
            if (line.endsWith(u'\r'))
                line.chop(1);
        } else {
            QByteArray raw = rawLines[i];
            if (raw.endsWith('\r'))
                raw.chop(1);
            line = decodeServer(raw, &legacy);
        }
        listing.lines << plainServerText(line);
        if (isListingNoise(line))
            continue;
        if (auto e = parseListLine(line))
            listing.entries << *e;
        else
            listing.unreadable << plainServerText(line);
    }
    if (legacy)
        m_legacyNames = true;
    if (listing.truncated) {
        listing.warning = QStringLiteral("FTP-сервер %1, %2 «%3»: список слишком длинный и "
                                         "остановлен; показаны первые %4 строк (не больше "
                                         "%5 строк и %6 МБ)")
                              .arg(server(), stepText(Step::List),
                                  plainServerText(m_dir.isEmpty() ? QStringLiteral(".") : m_dir))
                              .arg(listing.lines.size())
                              .arg(MaxListingLines)
                              .arg(MaxListingBytes >> 20);
    } else if (!listing.unreadable.isEmpty()) {
        listing.warning = QStringLiteral("FTP-сервер %1, %2 «%3»: строк, которые не удалось "
                                         "разобрать: %4, первая: «%5»")
                              .arg(server(), stepText(Step::List),
                                  plainServerText(m_dir.isEmpty() ? QStringLiteral(".") : m_dir))
                              .arg(listing.unreadable.size())
                              .arg(listing.unreadable.first());
    }
    for (const QString &line : std::as_const(listing.lines))
        emit listItem(line);
    emit success(Command::List);
    return listing;
}

void Client::download(const QString &remotePath, const QString &localPath, qint64 listedSize)
{
    requireConnected(Step::Download);
    requireIdle(Step::Download);
    const QString srv = server();
    checkName(remotePath, QStringLiteral("имя файла"), srv, Step::Download);
    const QString name = remotePath.section(u'/', -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        throw FtpError(FtpError::Kind::BadInput, Step::Download,
            QStringLiteral("FTP-сервер %1, %2: не задано имя файла")
                .arg(srv, stepText(Step::Download)));
    }
    const QString remote
        = remotePath.startsWith(u'/') || m_dir.isEmpty() ? remotePath : m_dir + u'/' + remotePath;

    // Written beside the target and renamed over it only when whole, so a
    // failed transfer never leaves half a file under the target's name, and
    // a link planted at the name is replaced, never written through.
    auto fetch = [&](io::WholeFileWriter &file, bool text, bool convert) {
        if (!file.open()) {
            throw FtpError(FtpError::Kind::Local, Step::Download,
                QStringLiteral("FTP-сервер %1, %2 «%3»: не удалось создать «%4»: %5")
                    .arg(srv, stepText(Step::Download), plainServerText(remote),
                        QDir::toNativeSeparators(localPath), file.errorString()));
        }
        Request r;
        r.step = Step::Download;
        r.subject = remote;
        r.file = &file;
        r.text = text;
        r.convertLineEnds = convert;
        r.listedSize = listedSize;
        try {
            perform(r);
        } catch (...) {
            file.cancel();
            throw;
        }
    };
    const bool ascii = m_type == TransferType::Ascii;
    std::optional<io::WholeFileWriter> kept;
    try {
        kept.emplace(localPath);
        fetch(*kept, ascii, false);
    } catch (const FtpError &) {
        // A text transfer whose size fits neither way of sending line ends
        // may come from a server that converts only some of them: the bytes
        // as stored tell, with the line ends made CR LF here.
        if (!ascii || !m_lastSizeMismatch)
            throw;
        kept.reset();
        kept.emplace(localPath);
        fetch(*kept, false, true);
    }
    io::WholeFileWriter &file = *kept;
    if (!file.commit()) {
        throw FtpError(FtpError::Kind::Local, Step::Download,
            QStringLiteral("FTP-сервер %1, %2 «%3»: не удалось записать «%4»: %5")
                .arg(srv, stepText(Step::Download), plainServerText(remote),
                    QDir::toNativeSeparators(localPath), file.errorString()));
    }
    emit success(Command::Download);
}

void Client::abort()
{
    if (m_busy)
        m_abort = true;
}

void Client::disconnectFromServer()
{
    if (m_busy) {
        // Called from a handler that runs inside a transfer: the transfer
        // ends first, then the session goes.
        m_abort = true;
        m_disconnectPending = true;
        return;
    }
    m_disconnectPending = false;
    m_curl.reset();
    m_session.reset();
    m_address.clear();
    m_dir.clear();
}

void Client::perform(Request &r)
{
    m_lastSizeMismatch = false;
    const bool idleBefore = m_lastUsed.isValid() && m_lastUsed.elapsed() >= IdleConnectionMs;
    m_busy = true;
    m_abort = false;
    r.idleConnection = idleBefore;
    int result = attempt(r, false);
    // A server drops an idle session ("421", or a closed socket) without the
    // client seeing it; what nothing was received for runs once more on a
    // new connection.
    // A connection whose server went away without closing it (restarted,
    // or a router forgot it) answers nothing at all: the same holds.
    // Only a connection that lay idle counts so: one just used is alive, and
    // its silence is the server's answer.
    const bool silent = (r.timedOut || result == CURLE_OPERATION_TIMEDOUT) && !r.serverAnswered
        && r.newConnections == 0 && idleBefore;
    const bool dropped = r.closedByServer || result == CURLE_SEND_ERROR
        || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING || silent;
    if (dropped && r.step != Step::Connect && !r.cancelled && !m_abort && !m_disconnectPending
        && r.written == 0 && (!r.buffer || r.buffer->isEmpty())) {
        r.reset();
        result = attempt(r, true);
    }
    m_busy = false;
    m_lastUsed.start();
    const bool cancelled = r.cancelled || result == CURLE_ABORTED_BY_CALLBACK;
    m_abort = false;
    if (m_disconnectPending)
        disconnectFromServer();

    if (r.tooLong && r.step == Step::List)
        return;
    // A file whose size is known must arrive whole, also when the server
    // reports a cut transfer as complete. A text transfer may differ by its
    // line ends only: sent as stored, or with every LF made CR LF.
    const qint64 size = r.announcedSize >= 0 ? r.announcedSize : r.listedSize;
    if (result == CURLE_OK && r.step == Step::Download && size >= 0 && !cancelled) {
        const bool whole = r.text ? r.written == size || r.written - r.lineFeeds == size
                                  : r.written == size;
        if (!whole) {
            r.sizeMismatch = true;
            result = CURLE_PARTIAL_FILE;
        }
    }
    m_lastSizeMismatch = r.sizeMismatch;
    if (!r.done || cancelled || r.timedOut || result != CURLE_OK)
        throw failure(r, result, cancelled);
}

int Client::attempt(Request &r, bool fresh)
{
    const Settings &s = *m_session;
    CURL *e = m_curl->easy;
    curl_easy_reset(e);
    r.client = this;

    // The address carries no user and no password: those go apart, so no
    // error text or log built from the address can show them.
    QByteArray url = "ftp://" + hostPart(s.host) + ':' + QByteArray::number(s.port) + '/';
    QString path = r.subject;
    if (r.step == Step::Download) {
        url += path.startsWith(u'/') ? "%2F" + encodePathBytes(path.mid(1), m_legacyNames)
                                     : encodePathBytes(path, m_legacyNames);
    } else if (!path.isEmpty()) {
        url += path.startsWith(u'/') ? "%2F" + encodePathBytes(path.mid(1), m_legacyNames)
                                     : encodePathBytes(path, m_legacyNames);
        if (!url.endsWith('/'))
            url += '/';
    }

    const QByteArray user = s.user.toUtf8();
    const QByteArray password = s.password.toUtf8();
    const int connectMs = orDefault(s.connectTimeoutMs, DefaultConnectTimeoutMs);
    const int responseMs = orDefault(s.responseTimeoutMs, DefaultResponseTimeoutMs);

    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((responseMs + 999) / 1000 + 1));
    curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, long(responseMs));
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Curl::open);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, m_curl.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Curl::close);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, m_curl.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r.errorBuffer);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &ClientCallbacks::debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &r);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &ClientCallbacks::progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &ClientCallbacks::writeData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);

    const bool passive = s.passive || s.useProxy;
    if (passive) {
        curl_easy_setopt(e, CURLOPT_FTPPORT, nullptr);
        curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 0L);
        // The data connection goes to the server's own address, whatever
        // address its PASV reply names.
        curl_easy_setopt(e, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(e, CURLOPT_FTP_USE_EPRT, 0L);
    }
    QByteArray proxy;
    if (s.useProxy) {
        proxy = "http://" + hostPart(s.proxyHost) + ':' + QByteArray::number(s.proxyPort);
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
    QByteArray caFile;
    if (s.tls) {
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!s.caFile.isEmpty()) {
            caFile = QFile::encodeName(s.caFile);
            curl_easy_setopt(e, CURLOPT_CAINFO, caFile.constData());
        }
    }

    curl_slist *prequote = nullptr;
    if (r.noBody) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.step == Step::Download) {
        // libcurl itself would turn CRLF into LF in an ASCII transfer; the
        // import reads lines that end in CR, as the server sends them. So
        // libcurl is told binary and the type is set just before RETR, on
        // every transfer, whatever the connection had before. SIZE is asked
        // in binary type, for the progress total: some servers refuse it in
        // ASCII, and a refusal is no fault ("*").
        curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        const QString name = r.subject.section(u'/', -1);
        const QByteArray sizeCommand
            = "*SIZE " + (m_legacyNames ? text::toCp1251(name) : name.toUtf8());
        prequote = curl_slist_append(prequote, "TYPE I");
        prequote = curl_slist_append(prequote, sizeCommand.constData());
        if (r.text)
            prequote = curl_slist_append(prequote, "TYPE A");
        curl_easy_setopt(e, CURLOPT_PREQUOTE, prequote);
    }

    if (fresh)
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);

    r.lastActivity.start();
    curl_multi_add_handle(m_curl->multi, e);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        curl_multi_perform(m_curl->multi, &running);
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(m_curl->multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) {
            done = true;
            break;
        }
        if (m_abort) {
            r.cancelled = true;
            break;
        }
        if (r.closedByServer)
            break;
        if (r.lastActivity.elapsed() > responseMs
            && (r.serverAnswered || r.lastActivity.elapsed() > connectMs)) {
            r.timedOut = true;
            break;
        }
        // A live server answers a command on its connection at once; an
        // idle connection that stays silent is taken for dead soon.
        if (r.idleConnection && !fresh && !r.serverAnswered
            && r.lastActivity.elapsed() > qMin<qint64>(IdleAnswerMs, responseMs)) {
            r.timedOut = true;
            break;
        }
        curl_multi_poll(m_curl->multi, nullptr, 0, PollMs, nullptr);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    long connects = 0;
    if (curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
        r.newConnections = int(connects);
    // Removing a handle that has not finished abandons its transfer; libcurl
    // then closes that connection without waiting for the server.
    curl_multi_remove_handle(m_curl->multi, e);
    curl_easy_setopt(e, CURLOPT_PREQUOTE, nullptr);
    curl_slist_free_all(prequote);
    r.done = done;
    return result;
}

FtpError Client::failure(const Request &r, int code, bool cancelled) const
{
    const CURLcode result = CURLcode(code);
    QString where = stepText(r.step);
    if (r.step != Step::Connect)
        where += QStringLiteral(" «%1»").arg(
            plainServerText(r.subject.isEmpty() ? QStringLiteral(".") : r.subject));
    const QString head = QStringLiteral("FTP-сервер %1, %2: ").arg(server(), where);

    FtpError::Kind kind = FtpError::Kind::Network;
    QString detail;
    int reply = 0;
    if (!r.localError.isEmpty()) {
        kind = FtpError::Kind::Local;
        detail = QStringLiteral("не удалось записать файл %1").arg(r.localError);
    } else if (cancelled) {
        kind = FtpError::Kind::Cancelled;
        detail = QStringLiteral("передача прервана");
    } else if (r.timedOut || result == CURLE_OPERATION_TIMEDOUT
        || result == CURLE_FTP_ACCEPT_TIMEOUT) {
        kind = FtpError::Kind::Timeout;
        detail = r.serverAnswered || r.step != Step::Connect
            ? QStringLiteral("сервер не отвечает")
            : QStringLiteral("сервер не отвечает на соединение");
    } else if (r.closedByServer) {
        kind = FtpError::Kind::Network;
        reply = r.lastCode;
        detail = QStringLiteral("сервер закрыл соединение: %1").arg(r.lastReply);
    } else if (result == CURLE_LOGIN_DENIED) {
        kind = FtpError::Kind::Refused;
        reply = r.lastCode;
        detail = QStringLiteral("вход не принят: %1").arg(r.lastReply);
    } else if (r.lastCode >= 400
        && (result == CURLE_REMOTE_ACCESS_DENIED || result == CURLE_REMOTE_FILE_NOT_FOUND
            || result == CURLE_FTP_COULDNT_RETR_FILE || result == CURLE_QUOTE_ERROR
            || result == CURLE_FTP_COULDNT_SET_TYPE || result == CURLE_PARTIAL_FILE
            || result == CURLE_FTP_WEIRD_SERVER_REPLY || result == CURLE_RECV_ERROR)) {
        kind = FtpError::Kind::Refused;
        reply = r.lastCode;
        detail = QStringLiteral("сервер ответил: %1").arg(r.lastReply);
    } else if (r.sizeMismatch) {
        const qint64 size = r.announcedSize >= 0 ? r.announcedSize : r.listedSize;
        detail = QStringLiteral("файл пришёл не целиком: получено %1 байт, а на сервере в нём "
                                "%2 байт; файл не сохранён")
                     .arg(r.written)
                     .arg(size);
    } else if (result == CURLE_PARTIAL_FILE) {
        detail = QStringLiteral("соединение данных оборвалось: получено %1 байт из %2")
                     .arg(r.written)
                     .arg(r.announcedSize >= 0 ? QString::number(r.announcedSize)
                                               : QStringLiteral("?"));
    } else if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE) {
        detail = QStringLiteral("сертификат сервера не прошёл проверку: %1")
                     .arg(plainServerText(QString::fromUtf8(r.errorBuffer)));
    } else {
        QString why = QString::fromUtf8(r.errorBuffer);
        if (why.isEmpty())
            why = QString::fromUtf8(curl_easy_strerror(result));
        detail = plainServerText(why);
        if (r.lastCode >= 400)
            detail += QStringLiteral(" (ответ сервера: %1)").arg(r.lastReply);
        reply = r.lastCode >= 400 ? r.lastCode : 0;
    }
    QString text = head + detail;
    const Settings &s = m_session ? *m_session : m_settings;
    // A server may echo what it was sent.
    if (s.password.size() >= 3)
        text.replace(s.password, Masked);
    return FtpError(kind, r.step, text, reply);
}

} // namespace zrn::ftpclient
