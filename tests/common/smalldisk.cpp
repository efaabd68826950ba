#include "smalldisk.h"

#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace zrn::test {

namespace {

QString fillerPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".filler"));
}

} // namespace

SmallDisk::SmallDisk(const QString &folder, int kilobytes)
    : m_folder(folder)
{
#ifndef Q_OS_WIN
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
    m_mounted
        = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData())
        == 0;
#endif
}

SmallDisk::~SmallDisk()
{
#ifndef Q_OS_WIN
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
#endif
}

bool SmallDisk::resize(int kilobytes)
{
#ifndef Q_OS_WIN
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    return m_mounted
        && ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_REMOUNT,
               options.constData())
        == 0;
#else
    return false;
#endif
}

bool SmallDisk::fill()
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(fillerPath(m_folder)).constData(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Pages first, then single bytes into the last page the file has.
    static const char zeros[4096] = {};
    for (size_t chunk = sizeof zeros; chunk > 0; chunk /= 2) {
        while (::write(fd, zeros, chunk) == ssize_t(chunk)) { }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
#else
    return false;
#endif
}

void SmallDisk::release()
{
    QFile::remove(fillerPath(m_folder));
}

} // namespace zrn::test
