#pragma once

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

// Profile-string routines over one INI file, as the settings files need them:
// section and key names compare without regard to letter case; the file is
// read afresh on every read and every write reaches the file at once (another
// copy of the program may share it); texts are stored in code page 1251.
namespace zrn::ini {

class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    // When set, a file that a write creates is readable and writable by its
    // owner only (the profiles file holds a password).
    void setOwnerOnly(bool on) { m_ownerOnly = on; }

    // The value of a key, at most 2047 characters; blanks around it and one
    // pair of enclosing double or single quotes dropped. A missing file,
    // section or key gives defaultValue.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    bool hasKey(const QString &section, const QString &key) const;

    // Sets a key, creating the key, the section and the file as needed; the
    // file keeps its order and its other lines. The file is replaced whole
    // (a link at its name is replaced, not written through) and keeps its
    // mode. Throws zrn::IoError "Unable to write to %s: <the system's reason>"
    // with the file's path when the write is refused; the file is then as it was.
    void writeString(const QString &section, const QString &key, const QString &value);

    // Section names in file order, as far as they fit in 16384 bytes.
    QStringList sections() const;
    // Key names of a section in file order.
    QStringList keys(const QString &section) const;

    // Keys of several sections in one rewrite of the file, in the order
    // given. A section to `replace` loses its old keys first (every section
    // of that name), and with no keys it is left out of the file.
    struct SectionUpdate
    {
        QString section;
        QList<QPair<QString, QString>> keys;
        bool replace = false;
    };
    void writeSections(const QList<SectionUpdate> &updates);

    // Removes a section with all its keys; nothing when there is none.
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

private:
    QString m_path;
    bool m_ownerOnly = false;
};

// The file as it is read once, for a window that restores many keys in a
// row: reads as IniFile::readString does, without going back to the file.
class IniSnapshot
{
public:
    explicit IniSnapshot(const QString &path);
    ~IniSnapshot();
    IniSnapshot(const IniSnapshot &) = delete;
    IniSnapshot &operator=(const IniSnapshot &) = delete;

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

} // namespace zrn::ini
