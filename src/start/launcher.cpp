/*
 * Finds the working folder and, where it is missing, has a separate installer program lay it out.
 * homeWorkingFolder turns the environment into a clean path of the kind prepareWorkingFolder
 * needs. System errors arrive as error codes and the installer's as its error output; both end in
 * one message that names the folder.
 */
#include "start/launcher.h"

#include "platform/error.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>
#include <system_error>

namespace zrn::start {

namespace {

QString failure(const QString &folder, const QString &cause)
{
    // Both values go in through one arg call, so a "%2" inside the folder's name stays as it is.
    return QStringLiteral("Не удалось создать рабочую папку %1: %2")
        .arg(QDir::toNativeSeparators(folder), cause);
}

QString systemReason(const std::error_code &code)
{
    return QString::fromLocal8Bit(code.message().c_str());
}

} // namespace

// A relative ZORNIK_HOME counts from the current folder: "work/../z" started in /srv gives /srv/z.
QString homeWorkingFolder(const QProcessEnvironment &env)
{
    const QString named = env.value(QStringLiteral("ZORNIK_HOME"));
    if (!named.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(named));
    // Windows names the clerk's own folder USERPROFILE; a HOME there comes
    // from a Unix tool kit (Git, MSYS), often in its own spelling ("/c/...").
#ifdef Q_OS_WIN
    QString home = env.value(QStringLiteral("USERPROFILE"));
#else
    QString home = env.value(QStringLiteral("HOME"));
#endif
    if (home.isEmpty())
        home = QDir::homePath();
    return QDir::cleanPath(QDir(home).filePath(QStringLiteral("zornik")));
}

bool prepareWorkingFolder(const QString &folder, const QString &setupProgram,
                          const std::function<void(const QString &)> &status)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return false;
    // exists() follows links, so a link to a missing target needs the second test.
    if (info.exists() || info.isSymLink())
        throw Error(failure(folder, QStringLiteral("под этим именем уже есть файл, а не папка")));

    if (status)
        status(QStringLiteral("Первый запуск: создаётся рабочая папка %1")
                   .arg(QDir::toNativeSeparators(folder)));

    namespace fs = std::filesystem;
    const fs::path target = fs::path(folder.toStdU16String());
    std::error_code code;
    // The path must not end in a slash, or its parent would be the folder itself.
    fs::create_directories(target.parent_path(), code);
    if (code)
        throw Error(failure(folder, systemReason(code)));
    // A folder of our own beside the target: removing it on failure can take
    // nothing of the clerk's with it.
    fs::path draft;
    // A false result without an error means that the folder is already there, so the next name is
    // tried, from ".new-0" to ".new-99"; a draft left by another start is not reused.
    for (int n = 0;; ++n) {
        draft = target;
        draft += fs::path(QStringLiteral(".new-%1").arg(n).toStdU16String());
        if (fs::create_directory(draft, code))
            break;
        if (code || n == 99)
            throw Error(failure(folder, systemReason(code ? code
                                                          : std::make_error_code(
                                                                std::errc::file_exists))));
    }
    const QString draftPath = QString::fromStdU16String(draft.u16string());
    auto dropDraft = [&] {
        // A failed removal must not replace the cause being reported.
        std::error_code ignored;
        fs::remove_all(draft, ignored);
    };

    QProcess setup;
    setup.setProgram(setupProgram);
    setup.setArguments({draftPath});
    setup.start();
    // Waits without a time limit.
    const bool finished = setup.waitForFinished(-1);
    if (!finished || setup.exitStatus() != QProcess::NormalExit || setup.exitCode() != 0) {
        QString cause = QString::fromUtf8(setup.readAllStandardError()).trimmed();
        if (setup.error() == QProcess::FailedToStart)
            cause = QStringLiteral("не запускается программа %1")
                        .arg(QDir::toNativeSeparators(setupProgram));
        else if (cause.isEmpty())
            cause = QStringLiteral("программа %1 завершилась с ошибкой")
                        .arg(QDir::toNativeSeparators(setupProgram));
        dropDraft();
        // The installer knows only the draft's path; the clerk is shown the folder asked for.
        throw Error(failure(folder, cause.replace(draftPath, folder)));
    }
    // The draft lies beside the target, so this is a plain rename and not a copy.
    fs::rename(draft, target, code);
    if (code) {
        dropDraft();
        throw Error(failure(folder, systemReason(code)));
    }
    return true;
}

} // namespace zrn::start
