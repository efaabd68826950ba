#include "hosttools.h"

#include <QDir>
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
    const QString unix = QString::fromUtf8(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return unix;
#else
    return path;
#endif
}

void mapHostCommand(QString &program, QStringList &args)
{
#ifdef Q_OS_WIN
    if (!underWine() || program.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return;
    QString unixPath;
    if (program.startsWith(u'/'))
        unixPath = program;
    else if (!program.contains(u'/') && !program.contains(u'\\'))
        unixPath = QStringLiteral("/usr/bin/") + program;
    const QString found = unixPath.isEmpty() ? QString() : hostProgram(unixPath);
    if (found.isEmpty())
        return;
    program = found;
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    for (QString &a : args) {
        if (drivePath.match(a).hasMatch())
            a = hostPath(a);
    }
#else
    Q_UNUSED(program);
    Q_UNUSED(args);
#endif
}

} // namespace zrn::test
