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
#include "hosttools.h"

#include <QDir>
#include <QString>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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

// Who may open the file, as Windows reads its security descriptor: empty
// when its access list is its own (nothing inherited from the folder) and
// lets in the current user alone; otherwise what is wrong with it.
inline QString ownerOnlyFault(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD code = ::GetNamedSecurityInfoW(reinterpret_cast<wchar_t *>(native.data()),
        SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    if (code != ERROR_SUCCESS)
        return QStringLiteral("GetNamedSecurityInfo: ") + windowsText(code);
    QString fault;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    HANDLE token = nullptr;
    char user[256] = {};
    DWORD size = 0;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    ::GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    ::CloseHandle(token);
    const PSID me = reinterpret_cast<TOKEN_USER *>(user)->User.Sid;
    if (!dacl) {
        fault = QStringLiteral("no access list: everyone may open it");
    } else if (!(control & SE_DACL_PROTECTED)) {
        fault = QStringLiteral("the folder's entries are inherited");
    } else {
        for (WORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER *ace = nullptr;
            if (!::GetAce(dacl, i, reinterpret_cast<void **>(&ace)))
                continue;
            if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
                continue;
            auto *allowed = reinterpret_cast<ACCESS_ALLOWED_ACE *>(ace);
            const PSID sid = &allowed->SidStart;
            if (!::EqualSid(sid, me)) {
                wchar_t *text = nullptr;
                ::ConvertSidToStringSidW(sid, &text);
                fault = QStringLiteral("open to ") + QString::fromWCharArray(text ? text : L"?");
                ::LocalFree(text);
                break;
            }
            if ((allowed->Mask & (FILE_GENERIC_READ | FILE_GENERIC_WRITE))
                != (FILE_GENERIC_READ | FILE_GENERIC_WRITE))
                fault = QStringLiteral("the owner may not read and write it");
        }
        if (fault.isEmpty() && dacl->AceCount == 0)
            fault = QStringLiteral("an empty access list: no one may open it");
    }
    ::LocalFree(sd);
    return fault;
}

} // namespace zrn::test

// Checks that only the current user may open the file. Wine 8 keeps no
// access list of a file: SetSecurityInfo succeeds, and the list read back
// is the folder's, so there the check cannot be made.
#define ZRN_VERIFY_OWNER_ONLY(path)                                                                \
    do {                                                                                           \
        const QString fault_ = zrn::test::ownerOnlyFault(path);                                    \
        if (!fault_.isEmpty() && zrn::test::underWine())                                           \
            QSKIP("Wine keeps no access list of a file: it reads back the folder's");              \
        QCOMPARE(fault_, QString());                                                               \
    } while (false)
#endif
