#pragma once

#include <QString>

namespace zrn::test {

// A folder on a file system of its own (a tmpfs of a few pages), so that a
// test can fill it to the last byte without touching the machine's disks.
// Mounting needs the superuser; ok() tells whether it was allowed, and a test
// skips when it was not. Unmounted when it goes.
// The system's reason for a write that met a full disk, as the program
// passes it on.
QString diskFullText();

class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder, int kilobytes = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return m_mounted; }
    QString path() const { return m_folder; }

    // Gives the file system another size, keeping what it holds.
    bool resize(int kilobytes);
    // Takes every free byte with a file of its own; release() gives them back.
    bool fill();
    void release();

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace zrn::test
