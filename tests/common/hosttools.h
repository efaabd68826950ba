#pragma once

#include <QString>
#include <QStringList>

namespace zrn::test {

// The tests read what we write with tools of the build machine (python3 with
// python3-dbf, unrtf, pdfinfo …). Cross-built for Windows they run under Wine,
// which starts those Linux programs too: by their Unix path through Wine's
// drive for "/", and with Unix paths of the files they are handed.
bool underWine();

// Where the test starts the host's program: the path itself on Linux, its
// Windows name under Wine, empty on a Windows with no such thing.
QString hostProgram(const QString &unixPath);

// A path of ours as the host's programs name it ("C:/users/…" becomes the
// Unix path under Wine); unchanged elsewhere.
QString hostPath(const QString &path);

// The program and arguments to start: a host tool (a Unix path, or a bare
// name found in /usr/bin) under Wine gets its Windows name and Unix paths
// for every argument that names a file by drive letter. Anything else stays;
// false then.
bool mapHostCommand(QString &program, QStringList &args);

// A host tool started from a Windows test under Wine. Wine starts a Linux
// program, but hands it none of our pipes and never tells us that it ended;
// so it runs under /bin/sh with its output, error and exit code in files that
// this object reads. A tool that runs until told (the tests' servers) ends
// when the file named by ZORNIK_TEST_ALIVE is gone: this object removes it
// when it goes.
class HostProcess
{
public:
    HostProcess();
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // A Unix program with arguments as the host reads them (see mapHostCommand).
    bool start(const QString &unixProgram, const QStringList &args, const QString &workDir = QString());
    QString errorString() const { return m_error; }
    // The next line of output (without its end), or null on timeout.
    QByteArray readLine(int timeoutMs);
    // Waits for the end; false on timeout.
    bool waitForFinished(int timeoutMs);
    int exitCode() const { return m_exitCode; }
    QByteArray output() const;
    QByteArray error() const;

private:
    QString file(const char *name) const;
    QString m_folder;
    qsizetype m_read = 0;
    int m_exitCode = -1;
    QString m_error;
};
} // namespace zrn::test
