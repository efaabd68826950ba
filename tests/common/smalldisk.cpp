/*
 * Mounts a tmpfs of a chosen size over a folder and fills it until a write fails for want of
 * space. On Linux it makes the system calls itself; a Windows build has the host's mount and
 * umount do it, which works only under Wine. The constructor's result, m_mounted, decides whether
 * resize() and the destructor act. fill() does not look at it, so a test checks ok() first, or the
 * filler grows on the disk that holds the folder.
 */
#include "smalldisk.h"
#include "systemtext.h"

#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#else
#include "hosttools.h"
#include "processes.h"
#include "windowsfacts.h"

#include <windows.h>
#endif

namespace zrn::test {

namespace {

QString fillerPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".filler"));
}

#ifdef Q_OS_WIN
// Under Wine the folder is a Unix one too: the host mounts the tmpfs there
// (through Wine's drive for "/"), and Wine's writes meet its end as a
// Windows program meets a full disk. On Windows itself there is none.
bool onHost(const QStringList &args)
{
    // The first argument is the tool's bare name: "umount", "-l" and a folder run /bin/umount with
    // the other two.
    return underWine() && run(QStringLiteral("/bin/") + args.first(), args.mid(1)).exitCode == 0;
}
#endif

} // namespace

QString diskFullText()
{
#ifdef Q_OS_WIN
    return windowsText(ERROR_DISK_FULL);
#else
    return systemText(ENOSPC);
#endif
}

SmallDisk::SmallDisk(const QString &folder, int kilobytes)
    : m_folder(folder)
{
    QDir().mkpath(folder);
    // For 64 this gives "size=64k,mode=0777"; the mode lets users other than the mount's owner
    // write there.
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
#ifndef Q_OS_WIN
    m_mounted
        = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData())
        == 0;
#else
    m_mounted = onHost({ QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
        QStringLiteral("-o"), QString::fromLatin1(options), QStringLiteral("tmpfs"),
        QDir(folder).absolutePath() });
#endif
}

SmallDisk::~SmallDisk()
{
    if (!m_mounted)
        return;
#ifndef Q_OS_WIN
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
#else
    // Like MNT_DETACH, -l detaches the folder even while a file in it is open.
    onHost({ QStringLiteral("umount"), QStringLiteral("-l"), QDir(m_folder).absolutePath() });
#endif
}

// A size below what the files already take is refused, and the result is false.
bool SmallDisk::resize(int kilobytes)
{
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
#ifndef Q_OS_WIN
    return m_mounted
        && ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_REMOUNT,
               options.constData())
        == 0;
#else
    return m_mounted
        && onHost({ QStringLiteral("mount"), QStringLiteral("-o"),
            QStringLiteral("remount,") + QString::fromLatin1(options),
            QDir(m_folder).absolutePath() });
#endif
}

bool SmallDisk::fill()
{
#ifndef Q_OS_WIN
    // Appending lets a second fill(), say after resize(), go on from the filler's end.
    const int fd = ::open(QFile::encodeName(fillerPath(m_folder)).constData(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Pages first, then single bytes into the last page the file has.
    static const char zeros[4096] = {};
    for (size_t chunk = sizeof zeros; chunk > 0; chunk /= 2) {
        while (::write(fd, zeros, chunk) == ssize_t(chunk)) { }
    }
    // The last round writes single bytes, which cannot fall short, so it ends on a failed write
    // and errno is that write's. It is read before close(), which may change it.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
#else
    const QString native = QDir::toNativeSeparators(fillerPath(m_folder));
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()),
        FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    static const char zeros[4096] = {};
    DWORD error = 0;
    for (DWORD chunk = sizeof zeros; chunk > 0; chunk /= 2) {
        DWORD n = 0;
        while (::WriteFile(h, zeros, chunk, &n, nullptr) && n == chunk) { }
        // Each round overwrites the code, so the one left is from the single-byte round.
        error = ::GetLastError();
    }
    ::CloseHandle(h);
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
#endif
}

void SmallDisk::release()
{
    QFile::remove(fillerPath(m_folder));
}

} // namespace zrn::test
