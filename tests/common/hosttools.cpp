/*
 * Lets Windows programs running under Wine use the tools of the Unix host. The path functions rely
 * on exports that Wine adds to its system libraries, and mapHostCommand() applies them to a whole
 * command line. HostProcess starts a tool through the host's shell and follows it only through
 * files in a folder of its own; start() comes first, then readLine() or waitForFinished(), which
 * poll those files. In a build for another system no path is converted and start() fails.
 */
#include "hosttools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zrn::test {

#ifdef Q_OS_WIN
namespace {

using UnixName = char *(CDECL *)(const wchar_t *);
using DosName = wchar_t *(CDECL *)(const char *);

// Null on Windows itself, which lacks the Wine functions, so the callers test the result before
// they use it.
FARPROC wineExport(const char *name)
{
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? ::GetProcAddress(kernel, name) : nullptr;
}

} // namespace
#endif

bool underWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

QString hostProgram(const QString &unixPath)
{
#ifdef Q_OS_WIN
    const auto dosName = reinterpret_cast<DosName>(wineExport("wine_get_dos_file_name"));
    if (!dosName)
        return QString();
    wchar_t *name = dosName(QFile::encodeName(unixPath).constData());
    if (!name)
        return QString();
    const QString path = QDir::fromNativeSeparators(QString::fromWCharArray(name));
    ::HeapFree(::GetProcessHeap(), 0, name);
    return QFile::exists(path) ? path : QString();
#else
    return unixPath;
#endif
}

QString hostPath(const QString &path)
{
#ifdef Q_OS_WIN
    const auto unixName = reinterpret_cast<UnixName>(wineExport("wine_get_unix_file_name"));
    if (!unixName)
        return path;
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
    char *name = unixName(reinterpret_cast<const wchar_t *>(native.utf16()));
    if (!name)
        return path;
    QString unix = QString::fromUtf8(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    // Wine names drive C: by its link "dosdevices/c:"; a colon in a path
    // breaks tools that read lists of folders (unrtf -P). The link leads to
    // the prefix's drive_c.
    static const QRegularExpression driveC(QStringLiteral("/dosdevices/c:(?=/|$)"));
    // For example /p/dosdevices/c:/t becomes /p/drive_c/t. The lookahead keeps the slash and
    // leaves a longer name such as c:x alone.
    unix.replace(driveC, QStringLiteral("/drive_c"));
    return unix;
#else
    return path;
#endif
}

bool mapHostCommand(QString &program, QStringList &args)
{
#ifdef Q_OS_WIN
    if (!underWine() || program.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return false;
    // A path such as /bin/mv is taken as it is, and a bare unrtf becomes /usr/bin/unrtf. A
    // relative path with a separator leaves this empty, and the function returns false with
    // program and args untouched.
    QString unixPath;
    if (program.startsWith(u'/'))
        unixPath = program;
    else if (!program.contains(u'/') && !program.contains(u'\\'))
        unixPath = QStringLiteral("/usr/bin/") + program;
    const QString found = unixPath.isEmpty() ? QString() : hostProgram(unixPath);
    if (found.isEmpty())
        return false;
    program = found;
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    for (QString &a : args) {
        if (drivePath.match(a).hasMatch())
            a = hostPath(a);
    }
    return true;
#else
    Q_UNUSED(program);
    Q_UNUSED(args);
    return false;
#endif
}

#ifdef Q_OS_WIN
namespace {

QString quoted(const QString &arg)
{
    // The rules the command line is split by again.
    if (!arg.isEmpty() && !arg.contains(QRegularExpression(QStringLiteral("[\\s\"]"))))
        return arg;
    QString out = QStringLiteral("\"");
    int slashes = 0;
    for (const QChar c : arg) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        if (c == u'"')
            out += QString(slashes * 2 + 1, u'\\');
        else
            out += QString(slashes, u'\\');
        slashes = 0;
        out += c;
    }
    out += QString(slashes * 2, u'\\');
    return out + u'"';
}

} // namespace
#endif

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

HostProcess::HostProcess()
{
    // The process id and the serial together keep the folders of several objects and of test
    // programs running side by side apart.
    static int serial = 0;
    m_folder = QDir::temp().filePath(
        QStringLiteral("zornik-host-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial));
    QDir().mkpath(m_folder);
}

HostProcess::~HostProcess()
{
    // This is the stop signal: a script that watches ZORNIK_TEST_ALIVE ends itself once the file
    // is gone. The destructor does not wait for that.
    QFile::remove(file("alive"));
    // The tool may still write its last lines; what is left goes with the
    // temporary folder's next cleaning.
    QDir(m_folder).removeRecursively();
}

QString HostProcess::file(const char *name) const
{
    return QDir(m_folder).filePath(QString::fromLatin1(name));
}

bool HostProcess::start(const QString &unixProgram, const QStringList &args, const QString &workDir)
{
#ifdef Q_OS_WIN
    const QString shell = hostProgram(QStringLiteral("/bin/sh"));
    if (shell.isEmpty()) {
        m_error = QStringLiteral("no /bin/sh of the host");
        return false;
    }
    // The file must exist before the tool starts, or a watching script would end at its first
    // look.
    QFile alive(file("alive"));
    if (!alive.open(QIODevice::WriteOnly)) {
        m_error = alive.errorString();
        return false;
    }
    alive.close();
    // shift takes off the first five parameters, so "$@" is the program with its arguments. The
    // exit code is written to code.part and then renamed, because waitForFinished() goes by the
    // existence of code and would read an empty file as 0.
    static const QString script = QStringLiteral(
        "cd \"$1\" || exit; out=$2; err=$3; code=$4; export ZORNIK_TEST_ALIVE=\"$5\"; shift 5; "
        "\"$@\" >\"$out\" 2>\"$err\" </dev/null; echo $? >\"$code.part\"; mv \"$code.part\" \"$code\"");
    QStringList parts { quoted(QDir::toNativeSeparators(shell)), QStringLiteral("-c"), quoted(script),
        QStringLiteral("sh"), quoted(hostPath(workDir.isEmpty() ? QDir::currentPath() : workDir)),
        quoted(hostPath(file("out"))), quoted(hostPath(file("err"))),
        quoted(hostPath(file("code"))), quoted(hostPath(file("alive"))), quoted(unixProgram) };
    for (const QString &a : args)
        parts << quoted(a);
    // CreateProcessW() may write into the command line, so it gets a buffer that can be changed.
    std::wstring line = parts.join(u' ').toStdWString();
    STARTUPINFOW si {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi {};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
            nullptr, &si, &pi)) {
        m_error = QStringLiteral("cannot start %1 (error %2)").arg(unixProgram).arg(::GetLastError());
        return false;
    }
    if (pi.hThread)
        ::CloseHandle(pi.hThread);
    if (pi.hProcess)
        ::CloseHandle(pi.hProcess);
    return true;
#else
    Q_UNUSED(unixProgram);
    Q_UNUSED(args);
    Q_UNUSED(workDir);
    m_error = QStringLiteral("only under Wine");
    return false;
#endif
}

QByteArray HostProcess::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QByteArray all = contents(file("out"));
        const qsizetype end = all.indexOf('\n', m_read);
        if (end >= 0) {
            const QByteArray line = all.mid(m_read, end - m_read);
            // With m_read at 0 and "2121\n" in the file, end is 4, the line is 2121 and the next
            // search starts at 5.
            m_read = end + 1;
            return line;
        }
        // A last line without its line feed is not returned. An empty result can mean the
        // deadline, a finished tool or an empty line.
        if (deadline.hasExpired() || QFile::exists(file("code")))
            return QByteArray();
        QThread::msleep(20);
    }
}

bool HostProcess::waitForFinished(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!QFile::exists(file("code"))) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    m_exitCode = contents(file("code")).trimmed().toInt();
    return true;
}

QByteArray HostProcess::output() const
{
    return contents(file("out"));
}

QByteArray HostProcess::error() const
{
    return contents(file("err"));
}

} // namespace zrn::test
