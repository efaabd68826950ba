#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

namespace zrn::test {

// Makes a file read-only for the test's duration: its permissions, and, as
// the superuser writes past them, the immutable flag where the file system
// has one. ok() is false when the file stays writable here.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path)
        : m_path(path)
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        m_immutable
            = QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), path }) == 0;
        m_ok = !QFile(path).open(QIODevice::ReadWrite);
    }
    ~ReadOnlyFile()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), m_path });
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_immutable = false;
    bool m_ok = false;
};

} // namespace zrn::test
