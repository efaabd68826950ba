#pragma once

#include "platform/text/money.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <memory>

namespace zrn::io {
class WholeFileWriter;
}

// dBASE III / IV / level 7 table files. Records are kept and handed out as
// their bytes (deletion flag first); a field is decoded only when asked, so a
// caller that sorts on one column decodes one column. Every failure throws
// zrn::DbError with a text that names the file and the cause.
namespace zrn::dbf {

// The language driver of tables that the system makes: Windows Cyrillic.
inline constexpr quint8 LanguageDriverCp1251 = 0xC9;

struct Field
{
    QString name;     // as stored, up to its NUL
    char type = 'C';  // 'C', 'N', 'F', 'D', 'L', 'M'; other types read as text
    int width = 0;
    int decimals = 0;
    int offset = 0;   // from the start of the record; byte 0 is the deletion flag
};

// A field to create.
struct FieldSpec
{
    QString name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
};

// A field's value from a record's bytes: QString for C (code page 1251,
// trailing blanks dropped, leading ones kept), double for N and F, QDate for D,
// bool for L, qlonglong (the block number) for M. An all-blank N, F, D, L or M
// field, a date of zeros and a logical of '?' are no value: a null QVariant.
// So are an impossible date, a number field of asterisks (dBASE's mark of a
// value that overflowed it), a logical of any other letter and a number that
// does not parse; a comma reads as the decimal point ("12,50" is 12.5).
QVariant decode(const Field &f, QByteArrayView record);

// Just the text of a C field (the common case, without a QVariant).
QString decodeText(const Field &f, QByteArrayView record);

// The value of an N or F field, or of a D field as its Julian day, without a
// QVariant; false for no value (as decode has it) and for other types.
bool decodeNumber(const Field &f, QByteArrayView record, double &out);

// The amount in an N or F field read from its digits, without a binary
// fraction on the way; false for no value (as decode has it), for other types
// and for digits that are no amount (an exponent among them).
bool decodeMoney(const Field &f, QByteArrayView record, text::Money &out);

// A date as a date field holds it, YYYYMMDD at `out` (eight bytes). False,
// nothing written, for no date or a year outside 1..9999.
bool putDateDigits(const QDate &date, char *out);

// Writes a value into a record's bytes. A text is cut to the field's width; a
// number is written right-aligned in the field's width with its decimals and
// throws when it does not fit; a null QVariant writes blanks (no value). A
// text::Money is written by its digits, rounded to the field's decimals.
void encode(const Field &f, QByteArray &record, const QVariant &value);

class Table
{
public:
    enum class Mode { Shared, Exclusive };

    Table();
    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // The file of that name in the folder, whatever the letter case of either
    // ("ZRN.DBF", "zrn.DBf" are one file). A name not found comes back joined
    // to the folder as given. '\' and '/' count alike.
    static QString findFile(const QString &folder, const QString &name);
    // The same for a path: its folder taken as it is, its name found.
    static QString resolve(const QString &path);

    // Makes a new empty table. Throws when the file exists already. The file
    // appears whole or not at all: a full disk or a kill leaves no table
    // shorter than its header.
    static void create(const QString &path, const QList<FieldSpec> &fields,
                       quint8 languageDriver = LanguageDriverCp1251);
    // The same with its first records, each a value per field in field order
    // (encoded as encode() writes them).
    static void create(const QString &path, const QList<FieldSpec> &fields,
        const QList<QVariantList> &rows, quint8 languageDriver = LanguageDriverCp1251);

    // Opens the file found by resolve(path). Shared holds a shared lock that
    // lets other processes open it shared as well; Exclusive fails at once
    // while another process has it open. A read-only file opens for reading
    // and every write to it fails.
    void open(const QString &path, Mode mode = Mode::Shared);
    void close();
    bool isOpen() const;
    QString path() const;
    Mode mode() const;
    bool isReadOnly() const;

    quint8 version() const;
    quint8 languageDriver() const;
    QDate lastUpdate() const;
    int headerLength() const;
    int recordLength() const;
    const QList<Field> &fields() const;
    const Field &field(int index) const;
    // Case-insensitive; -1 when the table has no such field.
    int fieldIndex(QStringView name) const;

    // Records in the file, deleted ones included, as of the last open, write
    // or refresh. The header's count is the commit point of appends: records
    // past it (an append cut short by a kill) are not counted, and the next
    // append writes over them.
    int recordCount() const;
    // Reads the count again: another process may have appended.
    void refresh();

    QByteArray readRecord(int index) const;
    // `count` records from `first` on, in one read.
    QByteArray readRecords(int first, int count) const;
    // Every record at once, recordCount() * recordLength() bytes, after a refresh.
    QByteArray readAll();
    // The same into `buffer`, whose memory serves again when it is large
    // enough: a table read anew does not pay for fresh memory once more.
    void readAll(QByteArray &buffer);
    // The same, handing every record to `visit` once, in parts, each part
    // as soon as it is read and on the thread that read it: a caller that
    // goes through every record (decoding each field) does so on as many
    // threads as the read, while the records are fresh in the cache. `visit`
    // gets the index of the part's first record and the part's records; it
    // is called from several threads at once. What it throws is thrown here
    // once every thread has ended.
    using PartVisitor = std::function<void(int first, QByteArrayView records)>;
    void readAll(QByteArray &buffer, const PartVisitor &visit);
    bool isDeleted(int index) const;

    // A record of blanks (no value in every field), not deleted.
    QByteArray blankRecord() const;

    // Appends at the true end of the file and returns the new record's index.
    int append(const QByteArray &record);
    // Appends records after one another in a few large writes and stamps
    // the count once after them, so that a kill leaves all of them or none;
    // returns the index of the first. A write that fails is cut back to the
    // previous end.
    int appendRecords(const QList<QByteArrayView> &records);
    void write(int index, const QByteArray &record);
    void setDeleted(int index, bool deleted);

    // Whole-table rewrites; they need the table open Exclusive. Each writes a
    // new file beside the old one (beside the file a link points to, for a
    // table that is a link) and renames it over it; a failure leaves the old
    // table as it was and names the system's reason.
    void pack();  // drops the deleted records
    void zap();   // drops every record
    // Puts these records (a whole number of recordLength() bytes, deletion
    // flags included) in place of every record the file holds, in the same
    // way: a whole new table for callers that build one (a renumbered pack,
    // a new bank directory).
    void replaceRecords(const QByteArray &records);
    // The same fed piece by piece, for a table too large to hold in memory
    // twice: the records go into the new file as they come, in chunks, and
    // commit() puts it in the old one's place. Until then, and when the
    // rewrite is dropped without commit() (an error, a kill), the old table
    // is untouched and readable: a pack reads the old records while it
    // writes the new file.
    class Rewrite
    {
    public:
        // Needs the table open Exclusive.
        explicit Rewrite(Table &table);
        ~Rewrite();
        Rewrite(const Rewrite &) = delete;
        Rewrite &operator=(const Rewrite &) = delete;

        // A whole number of records, deletion flags included.
        void append(QByteArrayView records);
        // Puts one record in place of the one appended as record `index`
        // (an entry replaced once its new value is known).
        void overwrite(int index, QByteArrayView record);
        // Marks record `index` of the new file deleted.
        void setDeleted(int index);
        int count() const { return int(m_count); }
        // Stamps the count, flushes the file to the disk and renames it over
        // the old one; the table then reads the new file.
        void commit();

    private:
        void flush();
        void writeOver(int index, int offset, QByteArrayView bytes);

        Table &m_table;
        std::unique_ptr<io::WholeFileWriter> m_fresh;
        QByteArray m_buffer;
        qint64 m_count = 0;
        qint64 m_flushed = 0; // records in the file, the rest in the buffer
    };

    // Appends fields after the last one, every record keeping its bytes and
    // getting no value in them; the level and the language driver stay.
    // Throws when a name is taken or a record holds bytes past its fields.
    void addFields(const QList<FieldSpec> &fields);
    // Makes the text fields named in `fields` as wide as given there, every
    // record keeping its values (padded with blanks); a field already as
    // wide or wider, or not a text, stays. Needs the table open Exclusive and
    // rewrites it as addFields does. Returns the names of the fields widened.
    QStringList widenTextFields(const QList<FieldSpec> &fields);

    // Counts up each time the table had to be opened anew because another
    // program put a new file in its place (a pack); taking the write lock
    // notices it and follows the new file.
    int generation() const;

    // How long taking the write lock waits for another process that holds
    // it before it fails with an error naming the table (5 s).
    static int writeLockWaitMs();
    static void setWriteLockWaitMs(int ms);

    // The short write lock that appends and rewrites take: held across a read
    // and a write, it keeps other processes from writing in between (the next
    // number of a record is read and the record appended under one lock).
    // Taking it waits writeLockWaitMs() at most. Locks nest.
    class WriteLock
    {
    public:
        explicit WriteLock(Table &table);
        ~WriteLock();
        WriteLock(const WriteLock &) = delete;
        WriteLock &operator=(const WriteLock &) = delete;

    private:
        Table &m_table;
    };

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zrn::dbf
