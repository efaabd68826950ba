/*
 * Runs an FTP server and an HTTP proxy as Python child processes and steers them through files in
 * a temporary folder. startScript() launches a script and reads its port from the first output
 * line; stop() ends it. The rule methods rewrite rules.json, which the server reads at each
 * command, and the server appends to commands.log, which log() parses for the methods that list or
 * count. A port of 0 marks a server or proxy that did not start, so isRunning() is the first thing
 * to ask. deadPort() stands apart and uses plain sockets.
 */
#include "ftpserver.h"

#include "hosttools.h"
#include "processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zrn::test {

namespace {

// Every script ends with the test: when its stdin closes, or under Wine, where
// a test cannot end a Linux process it started, when the test's file goes.
const char WatchTheTest[] = R"PY(
import os, sys, threading, time
def watch():
    alive = os.environ.get('ZORNIK_TEST_ALIVE')
    if not alive:
        sys.stdin.read()
    else:
        while os.path.exists(alive):
            time.sleep(0.2)
    os._exit(0)
threading.Thread(target=watch, daemon=True).start()
)PY";

// The server: rules are read afresh on every command, so a test can change
// them between calls; each connection runs in its own thread, so a stalled
// one never holds up the next.
const char ServerScript[] = R"PY(
import base64, json, logging, os, sys, threading, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

root, user, password, logfile, rulesfile, tls, idle, port = sys.argv[1:9]
logging.basicConfig(level=logging.CRITICAL)
STALL = 120
lock = threading.Lock()
counter = [0]

def log(line):
    with lock:
        with open(logfile, 'a', encoding='utf-8', errors='surrogateescape') as f:
            f.write(line.replace('\n', '\\n') + '\n')

def rule_for(cmd, arg, conn):
    try:
        with open(rulesfile, encoding='utf-8') as f:
            rules = json.load(f)
    except (OSError, ValueError):
        return None
    for r in rules:
        if r.get('cmd', '').upper() == cmd and ('arg' not in r or r['arg'] == arg) \
                and ('conn' not in r or r['conn'] == conn):
            return r
    return None

class Bytes:
    def __init__(self, data):
        self.data = data
    def more(self):
        data, self.data = self.data, b''
        return data

class Endless:
    # A listing that never ends: numbered entries, 64 KiB at a time.
    def __init__(self):
        self.n = 0
    def more(self):
        lines = []
        for _ in range(1000):
            self.n += 1
            lines.append('-rw-r--r--   1 owner    group        100 Jan 05 12:00 f%09d.txt\r\n' % self.n)
        return ''.join(lines).encode()

class Limited:
    def __init__(self, inner, rule):
        self.inner, self.rule, self.sent = inner, rule, 0
        self.limit = int(rule.get('after', 0))
    def more(self):
        if self.sent >= self.limit:
            if self.rule['action'] == 'drop':
                raise RuntimeError('data connection cut by the test')
            if self.rule['action'] == 'cut':
                # The end of the data, as if the file ended here: "226".
                return b''
            time.sleep(STALL)
            return b''
        chunk = self.inner.more()
        if not chunk:
            return chunk
        chunk = bytes(chunk[:self.limit - self.sent])
        self.sent += len(chunk)
        return chunk

def handler_class(base):
    class Handler(base):
        rule = None
        conn_id = 0
        echo = None
        def respond(self, resp, *args, **kwargs):
            if self.echo is not None:
                resp = '%s-%s\r\n%s' % (resp[:3], self.echo, resp)
                self.echo = None
            return super().respond(resp, *args, **kwargs)
        def on_connect(self):
            with lock:
                counter[0] += 1
                self.conn_id = counter[0]
            log('%d CONNECT' % self.conn_id)
        def close(self):
            # on_disconnect() may never run once the connection's thread ends.
            if not getattr(self, 'closed_logged', False):
                self.closed_logged = True
                log('%d CLOSED' % self.conn_id)
            return super().close()
        def pre_process_command(self, line, cmd, arg):
            log('%d %s' % (self.conn_id, line))
            r = rule_for(cmd, arg, self.conn_id)
            self.rule = r
            if r and r['action'] == 'reply':
                return self.respond(r['text'])
            if r and r['action'] == 'stall':
                time.sleep(STALL)
                return
            if r and r['action'] == 'close':
                return self.close()
            if r and r['action'] == 'echo':
                self.echo = r['text']
            return super().pre_process_command(line, cmd, arg)
        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            r = self.rule
            if r and r['action'] == 'listing':
                data, isproducer = base64.b64decode(r['data']), False
            elif r and r['action'] == 'endless':
                data, isproducer = Endless(), True
            elif r and r['action'] in ('drop', 'stall_data', 'cut'):
                data, isproducer = Limited(data if isproducer else Bytes(data), r), True
            return super().push_dtp_data(data, isproducer, file, cmd)
    return Handler

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm='elradfmw')
if tls != '-':
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.set_version(2)
    cert.get_subject().CN = 'localhost'
    cert.set_serial_number(int(time.time()))
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(86400)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.add_extensions([
        crypto.X509Extension(b'basicConstraints', True, b'CA:TRUE'),
        crypto.X509Extension(b'subjectAltName', False, b'DNS:localhost,IP:127.0.0.1')])
    cert.sign(key, 'sha256')
    with open(tls, 'wb') as f:
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    from pyftpdlib.handlers import TLS_DTPHandler
    class DTP(TLS_DTPHandler):
        # A passive data connection is made before its command arrives; the
        # stock handler closes it while its TLS handshake waits for that.
        def readable(self):
            if self._ssl_accepting:
                return True
            return super().readable()
    handler = handler_class(TLS_FTPHandler)
    handler.dtp_handler = DTP
    handler.certfile = tls
else:
    handler = handler_class(FTPHandler)
handler.authorizer = authorizer
handler.banner = 'test server ready'
handler.auth_failed_timeout = 0.05
# Rules wrap the file's producer, which sendfile() would bypass.
handler.use_sendfile = False
if float(idle) > 0:
    handler.timeout = float(idle)
server = ThreadedFTPServer(('127.0.0.1', int(port)), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

// Logs the first line of the request, then connects to the host and port it names; anything but
// CONNECT gets 405 and a failed connection 502. Bytes that arrived behind the request head are in
// `rest` and must be passed on, or the tunnelled stream would lose its start. Two pipe() loops
// copy one direction each, and the one that ends first shuts both sockets so that the other ends
// too.
const char ProxyScript[] = R"PY(
import os, socket, sys, threading, time
logfile = sys.argv[1]
srv = socket.socket()
srv.bind(('127.0.0.1', 0))
srv.listen(16)
print(srv.getsockname()[1], flush=True)
lock = threading.Lock()

def pipe(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d:
                break
            b.sendall(d)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

def handle(c):
    data = b''
    while b'\r\n\r\n' not in data:
        d = c.recv(4096)
        if not d:
            return c.close()
        data += d
    head, rest = data.split(b'\r\n\r\n', 1)
    line = head.split(b'\r\n')[0].decode('latin1')
    with lock:
        with open(logfile, 'a') as f:
            f.write(line + '\n')
    parts = line.split()
    if len(parts) < 2 or parts[0] != 'CONNECT':
        c.sendall(b'HTTP/1.1 405 Method Not Allowed\r\n\r\n')
        return c.close()
    host, port = parts[1].rsplit(':', 1)
    try:
        u = socket.create_connection((host.strip('[]'), int(port)))
    except OSError:
        c.sendall(b'HTTP/1.1 502 Bad Gateway\r\n\r\n')
        return c.close()
    c.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
    if rest:
        u.sendall(rest)
    threading.Thread(target=pipe, args=(c, u), daemon=True).start()
    pipe(u, c)

while True:
    conn, _ = srv.accept()
    threading.Thread(target=handle, args=(conn,), daemon=True).start()
)PY";

// Starts a script that prints its port on its first line.
quint16 startScript(ScriptProcess &process, const char *script, const QStringList &args,
    QString &error)
{
    QString program = QStringLiteral("/usr/bin/python3");
    // The watcher goes first because both scripts end in a loop that does not return. With -c,
    // sys.argv[0] is "-c", so args start at sys.argv[1].
    QStringList arguments = QStringList { QStringLiteral("-c"), QString::fromUtf8(WatchTheTest) + QString::fromUtf8(script) }
        + args;
    QByteArray line;
    if (mapHostCommand(program, arguments)) {
        process.host = std::make_unique<HostProcess>();
        // The host's shell runs the program, so it gets the Unix name and not the Windows form
        // that mapHostCommand() put into `program`.
        if (!process.host->start(QStringLiteral("/usr/bin/python3"), arguments, process.workDir)) {
            error = process.host->errorString();
            return 0;
        }
        line = process.host->readLine(20000).trimmed();
    } else {
        QProcess &p = process.local;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program, arguments);
        if (!p.waitForStarted(10000)) {
            error = p.errorString();
            return 0;
        }
        QDeadlineTimer deadline(20000);
        // Waiting in steps of 100 ms notices a script that ends early, for instance on a failed
        // import, instead of sitting out the 20 seconds.
        while (!p.canReadLine() && p.state() == QProcess::Running && !deadline.hasExpired())
            p.waitForReadyRead(100);
        line = p.readLine().trimmed();
    }
    bool ok = false;
    const uint port = line.toUInt(&ok);
    // An empty line fails toUInt(). The range is checked before the cast, which would turn 65537
    // into 1.
    if (!ok || port == 0 || port > 65535) {
        error = QStringLiteral("the script did not start: %1")
                    .arg(QString::fromUtf8(process.host ? process.host->error()
                                                        : process.local.readAllStandardError()));
        return 0;
    }
    return quint16(port);
}

void stop(ScriptProcess &process)
{
    // The scripts end when their stdin closes.
    if (process.host) {
        // Destroying HostProcess removes the file that the script looks for every 0.2 seconds.
        // Nothing waits for the script to end, so its port may stay taken for a moment.
        process.host.reset();
        return;
    }
    QProcess &p = process.local;
    p.closeWriteChannel();
    // waitForFinished() also returns false for a process that has already ended, so the state is
    // asked first; only one still running after 2 seconds is killed.
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(2000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

QString jsonText(const QString &s)
{
    // A JSON string literal, quotes included.
    const QByteArray doc
        = QJsonDocument(QJsonObject { { QStringLiteral("s"), s } }).toJson(QJsonDocument::Compact);
    // Five characters stand before the value and one after it. For the text ab the document is
    // {"s":"ab"}, 10 bytes long, and mid(5, 4) gives "ab" with its quotes.
    return QString::fromUtf8(doc.mid(5, doc.size() - 6));
}

} // namespace

// Defined here and not in the header, where HostProcess is only declared: the unique_ptr needs the
// full type to delete it.
ScriptProcess::ScriptProcess() = default;
ScriptProcess::~ScriptProcess() = default;

FtpServer::FtpServer()
    : FtpServer(Options())
{
}

FtpServer::FtpServer(const Options &options)
{
    m_password = QStringLiteral("Pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    // Only this subfolder is served; the log, the rules and the certificate lie beside it, outside
    // what the FTP user sees.
    QDir(m_dir.path()).mkdir(QStringLiteral("root"));
    clearRules();
    // The order is that of the sys.argv unpacking in ServerScript, which takes eight values: these
    // seven and the port added at each start. A "-" in place of the certificate path means no TLS.
    m_args = QStringList { root(), m_user, m_password,
        m_dir.filePath(QStringLiteral("commands.log")),
        m_dir.filePath(QStringLiteral("rules.json")),
        options.tls ? certificate() : QStringLiteral("-"), QString::number(options.idleTimeout) };
    // Port 0 lets the system choose a free port, which the script prints. On failure m_port is 0
    // and m_error has the reason.
    m_port = startScript(m_process, ServerScript, m_args + QStringList { QStringLiteral("0") }, m_error);
}

bool FtpServer::restart()
{
    stop(m_process);
    // Not the test's current folder, which may be gone before the server.
    m_process.setWorkingDirectory(m_dir.path());
    // Kept aside because a failed attempt overwrites m_port with 0.
    const quint16 port = m_port;
    // The old connections' ends linger a moment; the port is taken again
    // as soon as it is free.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // startScript() sets the error but does not clear it, so a success after a failed attempt
        // would otherwise keep the old message.
        m_error.clear();
        m_port = startScript(
            m_process, ServerScript, m_args + QStringList { QString::number(port) }, m_error);
        if (m_port == port)
            return true;
        // The failed script is cleared away first, as QProcess refuses to start while it is still
        // running. With a pause of 100 ms after each of 50 attempts, the port has about five
        // seconds or more to come free.
        stop(m_process);
        QThread::msleep(100);
    }
    m_port = 0;
    return false;
}

FtpServer::~FtpServer()
{
    stop(m_process);
}

QString FtpServer::root() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

QString FtpServer::certificate() const
{
    // With TLS on, the server writes the certificate and its key here before it prints its port,
    // so the file is complete once the constructor returns with a running server.
    return m_dir.filePath(QStringLiteral("server.pem"));
}

bool FtpServer::putFile(const QString &relative, const QByteArray &bytes) const
{
    if (relative.contains(u'\\') && underWine()) {
        // A name no Windows file can have: written here, moved into place
        // by the host, whose server sends it.
        const QString staged = m_dir.filePath(QStringLiteral("staged"));
        QFile f(staged);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        // Only root() goes through hostPath(): to Windows the backslash in `relative` is a
        // separator, and the conversion would break the name into folders.
        return run(QStringLiteral("/bin/mv"), { staged, hostPath(root()) + u'/' + relative })
                   .exitCode
            == 0;
    }
    const QString path = QDir(root()).filePath(relative);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool FtpServer::makeDir(const QString &relative) const
{
    return QDir().mkpath(QDir(root()).filePath(relative));
}

bool FtpServer::removeDir(const QString &relative) const
{
    // Wine lists a name with a backslash but cannot remove it: the host can.
    if (underWine())
        return run(QStringLiteral("/bin/rm"),
                   { QStringLiteral("-rf"), hostPath(root()) + u'/' + relative })
                   .exitCode
            == 0;
    QDir dir(QDir(root()).filePath(relative));
    // A folder that does not exist counts as removed, as it does for rm -rf above.
    return !dir.exists() || dir.removeRecursively();
}

void FtpServer::addRule(const QString &json)
{
    // The server takes the first rule that matches, so an earlier rule hides a later one for the
    // same command until clearRules() is called.
    m_rules << json;
    // commit() puts the new list in place in one step, so a command arriving meanwhile finds the
    // old rules or the new ones. Half a file would not parse, and the server would act as if there
    // were no rules.
    QSaveFile f(m_dir.filePath(QStringLiteral("rules.json")));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QStringLiteral("[%1]").arg(m_rules.join(u',')).toUtf8());
        f.commit();
    }
}

void FtpServer::reply(const QString &command, const QString &replyLine, const QString &arg)
{
    // The closing brace is added last, after the optional key. Both texts go into one arg() call,
    // so a "%2" inside the command is not taken for a placeholder.
    QString rule = QStringLiteral(R"({"cmd":%1,"action":"reply","text":%2)")
                       .arg(jsonText(command), jsonText(replyLine));
    // A null arg leaves the key out, and any argument matches. An empty but non-null one is
    // written as "" and matches only the command sent without an argument.
    if (!arg.isNull())
        rule += QStringLiteral(",\"arg\":%1").arg(jsonText(arg));
    addRule(rule + u'}');
}

void FtpServer::stall(const QString &command, int connection)
{
    QString rule = QStringLiteral(R"({"cmd":%1,"action":"stall")").arg(jsonText(command));
    // Connection 0 leaves "conn" out, so the rule holds on all of them. The server's thread for
    // the connection sleeps 120 seconds and then returns without a reply.
    if (connection > 0)
        rule += QStringLiteral(",\"conn\":%1").arg(connection);
    addRule(rule + u'}');
}

void FtpServer::closeOn(const QString &command)
{
    addRule(QStringLiteral(R"({"cmd":%1,"action":"close"})").arg(jsonText(command)));
}

void FtpServer::listing(const QByteArray &bytes)
{
    // Base64 carries bytes that are not valid UTF-8 through the JSON text unchanged, and its
    // characters need no escaping, so the quotes are written directly.
    addRule(QStringLiteral(R"({"cmd":"LIST","action":"listing","data":"%1"})")
                .arg(QString::fromLatin1(bytes.toBase64())));
}

void FtpServer::dropData(const QString &command, qint64 afterBytes)
{
    // The limit is exact: with afterBytes 10 and a first chunk of 4096 bytes, 10 are sent and the
    // next request for data raises an error. With 0 nothing is sent. Data shorter than the limit
    // ends normally, as if there were no rule.
    addRule(QStringLiteral(R"({"cmd":%1,"action":"drop","after":%2})")
                .arg(jsonText(command))
                .arg(afterBytes));
}

void FtpServer::cutData(const QString &command, qint64 afterBytes)
{
    // The limit works as in dropData(), but the producer then returns an empty chunk, which the
    // server takes for the normal end of the data.
    addRule(QStringLiteral(R"({"cmd":%1,"action":"cut","after":%2})")
                .arg(jsonText(command))
                .arg(afterBytes));
}

void FtpServer::endlessListing()
{
    addRule(QStringLiteral(R"({"cmd":"LIST","action":"endless"})"));
}

void FtpServer::echo(const QString &command, const QString &text)
{
    // Only the first reply gets the extra line. With the text "CWD a" a reply "250 done" goes out
    // as "250-CWD a" followed by "250 done".
    addRule(QStringLiteral(R"({"cmd":%1,"action":"echo","text":%2})")
                .arg(jsonText(command), jsonText(text)));
}

void FtpServer::stallData(const QString &command, qint64 afterBytes)
{
    addRule(QStringLiteral(R"({"cmd":%1,"action":"stall_data","after":%2})")
                .arg(jsonText(command))
                .arg(afterBytes));
}

void FtpServer::clearRules()
{
    m_rules.clear();
    QSaveFile f(m_dir.filePath(QStringLiteral("rules.json")));
    if (f.open(QIODevice::WriteOnly)) {
        f.write("[]");
        f.commit();
    }
}

QList<FtpServer::Entry> FtpServer::log() const
{
    QList<Entry> entries;
    QFile f(m_dir.filePath(QStringLiteral("commands.log")));
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    // A line is the connection number, a space and the text: "2 TYPE I" gives 2 and "TYPE I". The
    // empty piece after the last line feed has no space and is skipped. The server counts from 1
    // again after restart() while this log goes on, so numbers can repeat.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const qsizetype space = raw.indexOf(' ');
        if (space <= 0)
            continue;
        entries.append({ raw.left(space).toInt(), QString::fromUtf8(raw.mid(space + 1)) });
    }
    return entries;
}

QStringList FtpServer::commands() const
{
    return commands(0);
}

QStringList FtpServer::commands(int connection) const
{
    QStringList lines;
    for (const Entry &e : log()) {
        // Connection 0 stands for all of them. CONNECT and CLOSED are marks the server script
        // writes itself when a control connection opens and closes.
        if ((connection == 0 || e.connection == connection) && e.line != QLatin1String("CONNECT")
            && e.line != QLatin1String("CLOSED")) {
            lines << e.line;
        }
    }
    return lines;
}

int FtpServer::connections() const
{
    int n = 0;
    for (const Entry &e : log())
        n += e.line == QLatin1String("CONNECT");
    return n;
}

int FtpServer::closedConnections() const
{
    int n = 0;
    for (const Entry &e : log())
        n += e.line == QLatin1String("CLOSED");
    return n;
}

bool FtpServer::waitForClosed(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (closedConnections() < count) {
        if (deadline.hasExpired())
            return false;
        // Qt sockets that the test holds in this thread need their events run, or their side of
        // the connection might never close.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

void FtpServer::clearCommands()
{
    // The server opens the log in append mode for each line, so it goes on at the new end. The
    // open and closed counts start over too, while connection numbers continue.
    QFile::resize(m_dir.filePath(QStringLiteral("commands.log")), 0);
}

HttpProxy::HttpProxy()
{
    m_port = startScript(
        m_process, ProxyScript, { m_dir.filePath(QStringLiteral("requests.log")) }, m_error);
}

HttpProxy::~HttpProxy()
{
    stop(m_process);
}

QStringList HttpProxy::requests() const
{
    QFile f(m_dir.filePath(QStringLiteral("requests.log")));
    // The proxy creates the file at its first request, so a missing one reads as no requests.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

quint16 deadPort()
{
    // Bound and closed: nothing listens there until another program takes it.
#ifdef Q_OS_WIN
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 0;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool made = s != INVALID_SOCKET;
    const auto close = [s] { ::closesocket(s); };
    using Length = int;
#else
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool made = s >= 0;
    const auto close = [s] { ::close(s); };
    using Length = socklen_t;
#endif
    // Zeroed, so sin_port is 0 and bind() picks a free port, which getsockname() then reads back
    // in network byte order.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length len = sizeof a;
    quint16 port = 0;
    if (made && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    if (made)
        close();
    // Still 0 if any socket call above failed, so a caller can tell that there is no port to use.
    return port;
}

} // namespace zrn::test
