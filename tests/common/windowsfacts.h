#pragma once

#include <QTest>

// Two things of a Linux file system that a Windows one lacks, and that some
// tests check past the behaviour they share:
// - links: QFile::link makes a shortcut (.lnk) there, a file like any other
//   that no program follows; symbolic links need a right clerks do not have;
// - mode bits: who may read a file is its ACL, inherited from its folder
//   (%USERPROFILE% is the clerk's alone); a file's mode there shows only its
//   read-only attribute.
// A test reaches the macro after checking what both systems share.
#ifdef Q_OS_WIN
#define ZRN_NEEDS_FILE_LINKS()                                                                     \
    QSKIP("Windows has no file-system links a clerk can make (QFile::link makes a shortcut)")
#define ZRN_NEEDS_MODE_BITS()                                                                      \
    QSKIP("Windows keeps no mode bits: a file's readers are its ACL, inherited from the folder")
// A folder closed to new files: its read-only attribute does not stop
// Windows making files in it, only an ACL does, which needs another account.
#define ZRN_NEEDS_CLOSED_FOLDERS()                                                                 \
    QSKIP("a folder's read-only attribute does not stop Windows making files in it")
#else
#define ZRN_NEEDS_FILE_LINKS()                                                                     \
    do {                                                                                           \
    } while (false)
#define ZRN_NEEDS_MODE_BITS()                                                                      \
    do {                                                                                           \
    } while (false)
#define ZRN_NEEDS_CLOSED_FOLDERS()                                                                 \
    do {                                                                                           \
    } while (false)
#endif

#ifdef Q_OS_WIN
#include <QString>

#include <windows.h>

namespace zrn::test {

// Windows' own text for an error code, as the file layer words it.
inline QString windowsText(DWORD code)
{
    wchar_t *buffer = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
            | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const QString text = buffer ? QString::fromWCharArray(buffer).trimmed() : QString();
    ::LocalFree(buffer);
    return text;
}

} // namespace zrn::test
#endif
