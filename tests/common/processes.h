#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zrn::test {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (a minute at most) and keeps what it printed.
Run run(const QString &program, const QStringList &args, const QString &workDir = QString());

// Debian's Python, where the test peers python3-dbf and python3-dbfread live;
// the python3 first on PATH may be another one.
Run python(const QString &script, const QStringList &args = {});

} // namespace zrn::test
