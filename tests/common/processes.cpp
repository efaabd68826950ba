/*
 * Runs a program and gathers its exit code, output and error into a Run. run() first lets
 * mapHostCommand decide the way: a host tool under Wine goes through HostProcess, everything else
 * through QProcess. On both ways a failed start or a timeout leaves exitCode at -1 and puts the
 * reason in err.
 */
#include "processes.h"

#include "hosttools.h"

#include <QProcess>

namespace zrn::test {

namespace {

Run runOnHost(const QString &program, const QStringList &args, const QString &workDir)
{
    Run r;
    HostProcess p;
    if (!p.start(program, args, workDir)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    if (!p.waitForFinished(60000)) {
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.output();
    r.err = p.error();
    return r;
}

} // namespace

Run run(const QString &programName, const QStringList &arguments, const QString &workDir)
{
    QString program = programName;
    QStringList args = arguments;
    if (mapHostCommand(program, args)) {
        // program may by now hold the Windows name, so the Unix path is built from the name as
        // given: "unrtf" becomes "/usr/bin/unrtf".
        return runOnHost(
            programName.startsWith(u'/') ? programName : QStringLiteral("/usr/bin/") + programName,
            args, workDir);
    }
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    // A program that reads its standard input meets its end at once instead of waiting out the
    // minute.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Run python(const QString &script, const QStringList &args)
{
    return run(QStringLiteral("/usr/bin/python3"), QStringList{"-c", script} + args);
}

} // namespace zrn::test
