#include "platform/io/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <aclapi.h>
#include <memory>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zrn::io {

namespace {

QString tempNameFor(const QString &target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QLatin1Char('/') + info.fileName() + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
}

#ifndef Q_OS_WIN
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

void syncFolder(const QString &file)
{
    const int dir = ::open(
        native(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // the new name itself survives a crash
        ::close(dir);
    }
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Gives the temporary file the target's name only when the name is free;
// a link there is a name taken, never followed.
int publishNew(const QByteArray &from, const QByteArray &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A file system without that rename: a second name refuses a taken one too.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}
#endif

} // namespace

QString systemErrorText(int code)
{
#ifdef Q_OS_WIN
    wchar_t *buffer = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const QString text = buffer ? QString::fromWCharArray(buffer).trimmed()
                                : QStringLiteral("код ошибки %1").arg(code);
    LocalFree(buffer);
    return text;
#else
    return QString::fromLocal8Bit(std::strerror(code));
#endif
}

WholeFileWriter::WholeFileWriter(QString path)
    : m_path(std::move(path))
    , m_target(m_path)
{
}

WholeFileWriter::~WholeFileWriter()
{
    if (!m_committed)
        cancel();
    else if (m_fd >= 0) {
#ifdef Q_OS_WIN
        ::_close(m_fd);
#else
        ::close(m_fd);
#endif
    }
}

bool WholeFileWriter::fail(int code)
{
    return failWith(systemErrorText(code));
}

bool WholeFileWriter::failWith(const QString &text)
{
    m_error = text;
    m_failed = true;
    return false;
}

int WholeFileWriter::takeHandle()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

QStringList WholeFileWriter::leftovers(const QString &targetPath)
{
    const QFileInfo info(targetPath);
    const QRegularExpression pattern(QStringLiteral("^%1\\.[0-9a-z]{1,13}\\.tmp$")
                                         .arg(QRegularExpression::escape(info.fileName())));
    QStringList out;
    const QDir dir = info.absoluteDir();
    const QStringList names
        = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (pattern.match(name).hasMatch())
            out.append(dir.filePath(name));
    }
    return out;
}

#ifndef Q_OS_WIN

bool WholeFileWriter::open()
{
    m_error.clear();
    m_failed = m_committed = m_inPlace = m_touched = false;
    m_written = 0;
    m_target = m_path;
    struct stat st = {};
    const bool exists = ::lstat(native(m_path).constData(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode) && m_followLink) {
        const QString resolved = QFileInfo(m_path).canonicalFilePath();
        if (resolved.isEmpty())
            return fail(ENOENT);
        m_target = resolved;
        if (::lstat(native(m_target).constData(), &st) != 0)
            return fail(errno);
    }
    const bool replacesFile = exists && S_ISREG(st.st_mode);
    // A link that is replaced may have pointed anywhere, and what was read
    // through it may be in the content: its owner alone reads the new file.
    const bool replacesLink = exists && S_ISLNK(st.st_mode) && !m_followLink;
    const mode_t mode
        = replacesFile ? (st.st_mode & 0777) : (m_ownerOnly || replacesLink ? 0600 : 0666);

    int code = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_temp = tempNameFor(m_target);
        // O_EXCL: a name someone planted meanwhile, a link included, is never opened.
        m_fd = ::open(
            native(m_temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (m_fd >= 0)
            break;
        code = errno;
        if (code != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_temp.clear();
        if (m_inPlaceFallback && replacesFile && (code == EACCES || code == EPERM)) {
            m_fd = ::open(native(m_target).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (m_fd < 0)
                return fail(errno);
            m_inPlace = true;
            QFile old;
            if (!old.open(m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
                return failWith(old.errorString());
            m_oldContent = old.readAll();
            if (old.error() != QFileDevice::NoError)
                return failWith(old.errorString());
            return true;
        }
        return fail(code);
    }
    // The umask must not loosen or tighten the mode of a file that is replaced.
    if (replacesFile && ::fchmod(m_fd, mode) != 0) {
        const int e = errno;
        cancel();
        return fail(e);
    }
    return true;
}

bool WholeFileWriter::write(QByteArrayView bytes)
{
    if (m_fd < 0 || m_failed)
        return m_failed ? false : failWith(QStringLiteral("файл не открыт"));
    m_touched = m_touched || m_inPlace;
    if (!writeAll(m_fd, bytes.data(), bytes.size(), m_written)) {
        const int e = errno;
        cancel();
        return fail(e);
    }
    m_written += bytes.size();
    return true;
}

bool WholeFileWriter::writeAt(qint64 offset, QByteArrayView bytes)
{
    if (m_fd < 0 || m_failed)
        return m_failed ? false : failWith(QStringLiteral("файл не открыт"));
    if (offset < 0 || offset + bytes.size() > m_written)
        return failWith(QStringLiteral("запись за концом уже записанного"));
    if (!writeAll(m_fd, bytes.data(), bytes.size(), offset)) {
        const int e = errno;
        cancel();
        return fail(e);
    }
    return true;
}

bool WholeFileWriter::commit(Commit how, bool keepOpen)
{
    if (m_fd < 0 || m_failed)
        return m_failed ? false : failWith(QStringLiteral("файл не открыт"));
    if (m_inPlace) {
        m_touched = true;
        if (::ftruncate(m_fd, off_t(m_written)) != 0 || ::fsync(m_fd) != 0) {
            const int e = errno;
            cancel();
            return fail(e);
        }
    } else {
        if (::fsync(m_fd) != 0) {
            const int e = errno;
            cancel();
            return fail(e);
        }
        int code = 0;
        if (how == Commit::CreateNew)
            code = publishNew(native(m_temp), native(m_target));
        else if (::rename(native(m_temp).constData(), native(m_target).constData()) != 0)
            code = errno;
        if (code != 0) {
            cancel();
            return fail(code);
        }
        m_temp.clear();
        syncFolder(m_target);
    }
    m_committed = true;
    m_oldContent.clear();
    if (!keepOpen) {
        ::close(m_fd);
        m_fd = -1;
    }
    return true;
}

void WholeFileWriter::cancel()
{
    if (m_inPlace && m_touched && m_fd >= 0 && !m_committed) {
        // Best effort: the old bytes fit where they were.
        writeAll(m_fd, m_oldContent.constData(), m_oldContent.size(), 0);
        [[maybe_unused]] const int r = ::ftruncate(m_fd, off_t(m_oldContent.size()));
        ::fsync(m_fd);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(native(m_temp).constData());
        m_temp.clear();
    }
    m_oldContent.clear();
}

#else // Q_OS_WIN

namespace {

constexpr int RetryStepMs = 10;
constexpr int RetryForMs = 2000;

// Gives the file an access list of its own with one entry, the user this
// process runs as, and none inherited from its folder: the file's owner
// alone may read it. A file moved within its volume keeps that list.
DWORD closeToOthers(const QString &path)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return GetLastError();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
    const bool got = size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    const DWORD tokenError = got ? ERROR_SUCCESS : GetLastError();
    CloseHandle(token);
    if (!got)
        return tokenError;
    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName
        = reinterpret_cast<LPWSTR>(reinterpret_cast<TOKEN_USER *>(buffer.get())->User.Sid);
    PACL acl = nullptr;
    DWORD code = SetEntriesInAclW(1, &access, nullptr, &acl);
    if (code != ERROR_SUCCESS)
        return code;
    QString native = QDir::toNativeSeparators(path);
    code = SetNamedSecurityInfoW(reinterpret_cast<wchar_t *>(native.data()), SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
        nullptr);
    LocalFree(acl);
    return code;
}

} // namespace

bool WholeFileWriter::open()
{
    m_error.clear();
    m_failed = m_committed = m_inPlace = false;
    m_written = 0;
    const QFileInfo info(m_path);
    m_target = m_followLink && info.isSymLink() ? info.canonicalFilePath() : m_path;
    if (m_target.isEmpty())
        return fail(ERROR_FILE_NOT_FOUND);
    // A read-only file is never replaced: Windows refuses to move a file onto
    // it, but only at the commit, and a file system that maps the attribute
    // to POSIX modes (Samba, Wine) lets the move pass.
    const DWORD attributes = GetFileAttributesW(
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(m_target).utf16()));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
        && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED);
    for (int attempt = 0; attempt < 10 && m_fd < 0; ++attempt) {
        m_temp = tempNameFor(m_target);
        QFile f(m_temp);
        if (f.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
            m_fd = ::_dup(f.handle());
        else if (!QFileInfo::exists(m_temp))
            return failWith(f.errorString());
    }
    if (m_fd < 0) {
        m_temp.clear();
        return fail(ERROR_FILE_EXISTS);
    }
    // Closed before the first byte goes in. A file that is replaced takes
    // this list too: the flag is for files that hold a password, and one
    // that was open to others is closed by the next write.
    if (m_ownerOnly) {
        if (const DWORD code = closeToOthers(m_temp); code != ERROR_SUCCESS) {
            cancel();
            return fail(int(code));
        }
    }
    return true;
}

bool WholeFileWriter::write(QByteArrayView bytes)
{
    if (m_fd < 0 || m_failed)
        return m_failed ? false : failWith(QStringLiteral("файл не открыт"));
    const HANDLE h = HANDLE(_get_osfhandle(m_fd));
    qint64 done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<qint64>(bytes.size() - done, 1 << 30));
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
            const int e = int(GetLastError());
            cancel();
            return fail(e);
        }
        done += n;
    }
    m_written += done;
    return true;
}

bool WholeFileWriter::writeAt(qint64 offset, QByteArrayView bytes)
{
    if (m_fd < 0 || m_failed)
        return m_failed ? false : failWith(QStringLiteral("файл не открыт"));
    if (offset < 0 || offset + bytes.size() > m_written)
        return failWith(QStringLiteral("запись за концом уже записанного"));
    const HANDLE h = HANDLE(_get_osfhandle(m_fd));
    qint64 done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at = {};
        at.Offset = DWORD(quint64(offset + done) & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(quint64(offset + done) >> 32);
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<qint64>(bytes.size() - done, 1 << 30));
        if (!WriteFile(h, bytes.data() + done, chunk, &n, &at) || n == 0) {
            const int e = int(GetLastError());
            cancel();
            return fail(e);
        }
        done += n;
    }
    // A write at an offset moves the file's position: appends go on at the end.
    LARGE_INTEGER end;
    end.QuadPart = m_written;
    if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN)) {
        const int e = int(GetLastError());
        cancel();
        return fail(e);
    }
    return true;
}

bool WholeFileWriter::commit(Commit how, bool keepOpen)
{
    if (m_fd < 0 || m_failed)
        return m_failed ? false : failWith(QStringLiteral("файл не открыт"));
    if (!FlushFileBuffers(HANDLE(_get_osfhandle(m_fd)))) {
        const int e = int(GetLastError());
        cancel();
        return fail(e);
    }
    // Windows renames no file that is open.
    ::_close(m_fd);
    m_fd = -1;
    const DWORD flags
        = MOVEFILE_WRITE_THROUGH | (how == Commit::Replace ? MOVEFILE_REPLACE_EXISTING : 0);
    const QString from = QDir::toNativeSeparators(m_temp), to = QDir::toNativeSeparators(m_target);
    // Nor one that another program has open for a moment: a second copy of
    // Зорник reading the same settings file, an antivirus or the indexer
    // looking at the new one. Such a hold ends within milliseconds; the move
    // is tried again for a while before the write is refused.
    for (int waited = 0;; waited += RetryStepMs) {
        if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()),
                reinterpret_cast<const wchar_t *>(to.utf16()), flags))
            break;
        const DWORD e = GetLastError();
        if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || waited >= RetryForMs) {
            cancel();
            return fail(int(e));
        }
        Sleep(RetryStepMs);
    }
    m_temp.clear();
    m_committed = true;
    if (keepOpen) {
        QFile f(m_target);
        if (f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
            m_fd = ::_dup(f.handle());
    }
    return true;
}

void WholeFileWriter::cancel()
{
    if (m_fd >= 0) {
        ::_close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        QFile::remove(m_temp);
        m_temp.clear();
    }
}

#endif

bool writeWholeFile(
    const QString &path, QByteArrayView content, const WholeFileOptions &options, QString *error)
{
    WholeFileWriter writer(path);
    writer.setOwnerOnly(options.ownerOnly);
    writer.setInPlaceFallback(options.inPlaceFallback);
    const bool ok = writer.open() && writer.write(content) && writer.commit(options.commit);
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

} // namespace zrn::io
