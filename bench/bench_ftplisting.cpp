// A big folder listed in the FTP window: a small FTP server on loopback (a
// thread of this program) lists N entries; the window connects, lists and
// shows them ("Просмотреть Дир."), then a click on an entry names it. Prints
// the times, the log's length and the memory the program holds, each beside
// its floor; exits 1 when a figure is past its floor.
//
//   bench_ftplisting [entries]     (100000 by default)

#include "ftp/ftp_iftp.h"
#include "platform/ftp/ftpclient.h"
#include "platform/ui/dialogs.h"
#include "settings/options.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

using namespace zrn;

namespace {

// A server thread and the window's thread talk over loopback inside one process. main builds the
// whole listing before the thread starts, and serve only reads it through a pointer, so the text
// needs no lock; the stop flag is atomic because both threads use it. A click in the window drives
// the client through login, PASV and LIST, and the dialogs count boxes so that an unexpected one
// fails the run. The listing and the display are then timed apart with the same client. At the end
// the listener and the client's connection must both be closed before the thread is joined.
class CountingDialogs : public ui::Dialogs
{
public:
    // Counts message and error boxes; the verdict requires zero. Questions and confirmations are
    // answered No and not counted.
    int shown = 0;
    Answer question(QWidget *, const QString &, const QString &) override { return Answer::No; }
    Answer confirm(QWidget *, const QString &, const QString &) override { return Answer::No; }
    void message(QWidget *, const QString &, const QString &text, Icon) override
    {
        // Tests the old value while adding one, so the first box is printed and later ones are
        // only counted.
        if (shown++ == 0)
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void error(QWidget *, const QString &text) override
    {
        if (shown++ == 0)
            std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

// The port is left at zero, which makes the system pick a free one; getsockname then reads it back
// for the caller. The caller owns the returned socket.
int listenOn(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// One send may take only part of the text, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a closed peer into an error result instead of a signal that would end the
// program.
void sendAll(int fd, const std::string &s)
{
    size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += size_t(n);
    }
}

// Just enough of a server for a passive listing: every control connection
// logs in, and LIST sends the entries.
void serve(int listener, const std::string *listing, std::atomic<bool> *stop)
{
    // Connections are served one after another. The flag is looked at only between them, and
    // accept blocks, so setting it is not enough to end the thread: the listener must be shut down
    // too.
    while (!*stop) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        sendAll(c, "220 bench\r\n");
        // TCP keeps no line boundaries, so unfinished text waits here for the next recv. After
        // "PWD\r\nPA" the first command is answered and "PA" stays.
        std::string buffer;
        int data = -1;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buffer.append(chunk, size_t(n));
            size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // A command without an argument has no space; find then gives npos and substr
                // takes the whole line.
                const std::string cmd = line.substr(0, line.find(' '));
                if (cmd == "USER") {
                    sendAll(c, "331 password\r\n");
                } else if (cmd == "PASS") {
                    sendAll(c, "230 in\r\n");
                } else if (cmd == "PWD") {
                    sendAll(c, "257 \"/\"\r\n");
                } else if (cmd == "PASV") {
                    quint16 p = 0;
                    // A PASV that no LIST followed leaves its listener open; it is closed before a
                    // new one replaces it.
                    if (data >= 0)
                        ::close(data);
                    data = listenOn(&p);
                    // The port goes out as its high and low byte: 50000 becomes 195,80, since 195
                    // * 256 + 80 = 50000.
                    sendAll(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(p >> 8) + ','
                            + std::to_string(p & 255) + ")\r\n");
                } else if (cmd == "LIST") {
                    sendAll(c, "150 here\r\n");
                    // Waits for the client to connect to the port that PASV announced, so a PASV
                    // has to come first. Closing this connection tells the client that the listing
                    // is complete.
                    const int d = ::accept(data, nullptr, nullptr);
                    sendAll(d, *listing);
                    ::close(d);
                    ::close(data);
                    // Forgets the closed descriptor; otherwise the next PASV would close that
                    // number again, perhaps after it was given to another socket.
                    data = -1;
                    sendAll(c, "226 done\r\n");
                } else if (cmd == "QUIT") {
                    sendAll(c, "221 bye\r\n");
                    // Leaves only the loop over buffered lines; the connection ends when the
                    // client closes it and recv returns 0.
                    break;
                } else {
                    sendAll(c, "200 ok\r\n");
                }
            }
        }
        ::close(c);
    }
}

// Resident memory in kB, cut from a line such as "VmRSS: 1234 kB"; 0 if the status cannot be read.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    CountingDialogs dialogs;
    ui::setDialogs(&dialogs);

    std::string listing;
    listing.reserve(size_t(entries) * 70);
    for (int i = 0; i < entries; ++i) {
        char line[128];
        // The index serves as both size and name: entry 42 is order0000042.txt with 42 bytes.
        std::snprintf(line, sizeof line,
            "-rw-r--r--   1 owner    group    %8d Jan 05 12:00 order%07d.txt\r\n", i, i);
        listing += line;
    }
    quint16 port = 0;
    const int listener = listenOn(&port);
    std::atomic<bool> stop { false };
    std::thread server(serve, listener, &listing, &stop);

    settings::OptionsRecord options;
    options.EditHost = QStringLiteral("127.0.0.1");
    options.EditPort = QString::number(port);
    options.EditUser = QStringLiteral("clerk");
    options.EditPassword = QStringLiteral("secret");
    options.EditDir.clear();
    // The server answers PASV and opens no connection of its own, so the listing has to be
    // passive.
    options.CheckBoxPassive = true;
    options.EditLocalDir = QDir::tempPath();
    ftpclient::Client client;
    ftp::TFFtpWindow window(options, client, nullptr, nullptr);
    window.show();
    QTest::qWait(50);
    // Taken after the listing text was built and the window shown, so neither counts as memory for
    // the listing.
    const long before = rssKb();

    QElapsedTimer t;
    t.start();
    QTest::mouseClick(window.SpeedButton2, Qt::LeftButton);
    const double listMs = t.nsecsElapsed() / 1e6;
    const long after = rssKb();
    const int shown = window.FileListBox1->count();

    QListWidget *remote = window.FileListBox1;
    // The entry must be in view first, because the click goes to a point of the viewport.
    remote->scrollToItem(remote->item(10));
    const QPoint at = remote->visualItemRect(remote->item(10)).center();
    t.restart();
    QTest::mouseClick(remote->viewport(), Qt::LeftButton, {}, at);
    const double clickMs = t.nsecsElapsed() / 1e6;
    // Read before the separate listing below, so the figure covers the two clicks alone.
    const int logLines = window.Memo1->blockCount();

    // The parts: the client's listing alone, then the display alone.
    t.restart();
    const ftpclient::Listing parts = client.list();
    const double clientMs = t.nsecsElapsed() / 1e6;
    t.restart();
    window.showListing(parts);
    const double displayMs = t.nsecsElapsed() / 1e6;
    std::printf("of which: client %.1f ms, display %.1f ms (measured apart)\n", clientMs,
        displayMs);

    // The limit stays at 1000 ms up to 100 000 entries and then grows in proportion: 250 000 give
    // 2500 ms.
    const double listFloor = 1000 * qMax(1.0, entries / 100000.0);
    const double clickFloor = 100;
    const int logFloor = 2000;
    // Whole-number division makes this limit grow in steps: 250 000 entries give 2 * 400 = 800 MB.
    const long memoryFloorMb = 400 * qMax(1L, long(entries / 100000));
    std::printf("entries listed and shown: %d of %d\n", shown, entries);
    std::printf("connect, list and show:   %8.1f ms   (floor %.0f ms)\n", listMs, listFloor);
    std::printf("click on an entry:        %8.1f ms   (floor %.0f ms)\n", clickMs, clickFloor);
    std::printf("log lines:                %8d      (floor %d)\n", logLines, logFloor);
    std::printf("memory for the listing:   %8.1f MB   (floor %ld MB)\n", (after - before) / 1024.0,
        memoryFloorMb);

    // Set before the listener is shut down, which wakes a waiting accept. The client is
    // disconnected next, to end a recv still waiting on its connection; joining earlier could wait
    // forever.
    stop = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    window.hide();
    client.disconnectFromServer();
    server.join();
    const bool ok = shown == entries && listMs <= listFloor && clickMs <= clickFloor
        && logLines <= logFloor && (after - before) / 1024 <= memoryFloorMb && dialogs.shown == 0;
    std::printf("%s\n", ok ? "within the floors" : "PAST A FLOOR");
    return ok ? 0 : 1;
}
