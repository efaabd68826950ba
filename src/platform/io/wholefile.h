#pragma once

#include <QByteArrayView>
#include <QString>

// Writing a file whole, so that a full disk, a kill or a planted link never
// leaves a half-written file or a file written somewhere else. The content
// goes to a new file beside the target; every write is checked (a write that
// the disk refuses is never taken for done), the file is flushed to the disk,
// and only then does it take the target's name. Whatever fails, the
// temporary file goes and the target stays as it was. Failures give the
// system's own reason ("No space left on device").
namespace zrn::io {

class WholeFileWriter
{
public:
    enum class Commit {
        // The new file takes the place of whatever has the name: a file, or a
        // symbolic link, which is replaced and never written through.
        Replace,
        // The name must be free: a file or a link there already refuses the
        // write ("File exists"), and nothing is written through it.
        CreateNew,
    };

    explicit WholeFileWriter(QString path);
    ~WholeFileWriter(); // an uncommitted temporary file is removed
    WholeFileWriter(const WholeFileWriter &) = delete;
    WholeFileWriter &operator=(const WholeFileWriter &) = delete;

    // Rewrite the file a symbolic link at the path points to, beside that
    // file, instead of replacing the link (a table that is a link stays one
    // table). Set before open().
    void setFollowLink(bool on) { m_followLink = on; }
    // A file that is new is readable and writable by its owner only; without
    // it a new file follows the umask. A file replaced keeps its own mode
    // either way; one that replaces a link is always its owner's only. On
    // Windows the file, new or replaced, gets an access list of its own that
    // lets only the current user in (none inherited from the folder).
    void setOwnerOnly(bool on) { m_ownerOnly = on; }
    // When the folder refuses new files but the file itself may be written
    // (a shared folder closed to others), write it in place: the old content
    // is put back when a write fails.
    void setInPlaceFallback(bool on) { m_inPlaceFallback = on; }

    // The file the content will land in: the path, or with setFollowLink the
    // file its link points to.
    const QString &targetPath() const { return m_target; }

    // Creates the temporary file. False with errorString() when it cannot.
    bool open();
    // The temporary file's descriptor while open (for a lock taken before it
    // takes the name), -1 otherwise.
    int handle() const { return m_fd; }
    // Appends to the content; false when the disk refuses any of it.
    bool write(QByteArrayView bytes);
    // Writes over content already written, from `offset` on (a header whose
    // counts are known only at the end); the next write still appends.
    bool writeAt(qint64 offset, QByteArrayView bytes);
    // How much content has been written.
    qint64 size() const { return m_written; }
    // Flushes the content to the disk and gives it the target's name; false
    // (and the target untouched) when that fails. With keepOpen the
    // descriptor stays open on the file now at the target, for takeHandle().
    bool commit(Commit how = Commit::Replace, bool keepOpen = false);
    // The open descriptor after commit(…, true); the caller closes it.
    int takeHandle();
    // Drops what was written; the target stays as it was.
    void cancel();

    QString errorString() const { return m_error; }

    // The temporary files of a writer for this target that a killed process
    // left behind ("<name>.<random>.tmp" beside it). Only the one who has
    // the target to itself may remove them: a live writer may own them.
    static QStringList leftovers(const QString &targetPath);

private:
    bool fail(int code);
    bool failWith(const QString &text);

    QString m_path;
    QString m_target;
    QString m_temp;
    QString m_error;
    int m_fd = -1;
    bool m_followLink = false;
    bool m_ownerOnly = false;
    bool m_inPlaceFallback = false;
    bool m_inPlace = false;
    bool m_touched = false; // in place: the old bytes have been overwritten
    bool m_failed = false;
    bool m_committed = false;
    QByteArray m_oldContent; // in place: what to put back
    qint64 m_written = 0;
};

// One call for the common case: the whole content, Replace or CreateNew.
// False with the reason in *error when it fails; the target is untouched.
struct WholeFileOptions
{
    WholeFileWriter::Commit commit = WholeFileWriter::Commit::Replace;
    bool ownerOnly = false;
    bool inPlaceFallback = false;
};
bool writeWholeFile(
    const QString &path, QByteArrayView content, const WholeFileOptions &options, QString *error);

// The system's text for an error code.
QString systemErrorText(int code);

} // namespace zrn::io
