#pragma once

#include "platform/dbf/table.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QFile>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>
#include <utility>

namespace zrn::settings {
struct OptionsRecord;
}

// The payment-order file that other software writes: one order per line in
// fixed columns, usually in the DOS Cyrillic code page. Everything here works
// without a window or a data set; the import command on the main window drives
// it and puts the orders into the document list.
namespace zrn::importing {

// Reads the file's lines as bytes. A line ends at CR, and an LF right after
// the CR belongs to that line end; an LF alone is part of the line's text.
// The file ends at its end or at its first Ctrl-Z; the last line needs no line
// end, and a line end at the very end opens no further line.
class OrderFileReader
{
public:
    static constexpr qsizetype DefaultChunkSize = 1 << 20;

    // Throws zrn::IoError ("File not found", "File access denied",
    // "I/O error %d") when the file cannot be opened.
    explicit OrderFileReader(const QString &path, qsizetype chunkSize = DefaultChunkSize);
    // Reads an open file from its start; the file is the caller's.
    explicit OrderFileReader(QFile &file, qsizetype chunkSize = DefaultChunkSize);

    // Opens `file` (its name set) for reading, throwing the errors above.
    static void open(QFile &file);

    // The next line without its line end, or false at the end of the file.
    // Lines of any length are returned whole. Throws zrn::IoError on a read
    // error.
    bool readLine(QByteArray &line);
    // The number of the line last read, counting every line of the file from
    // 1, blank ones included.
    int lineNumber() const { return m_lineNumber; }

private:
    bool fill();

    QFile m_own;
    QFile &m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_chunkSize;
    int m_lineNumber = 0;
    bool m_afterCr = false;
    bool m_ended = false;
};

// A line that holds nothing, or only blanks (space, tab, and the LF that a
// line may keep when the file mixes line ends), is no payment order.
bool isBlankLine(QByteArrayView line);

// The document fields in the order they are filled; a value is a QString for
// the texts (OCH and NDOC as plain digits), a text::Money for SUMD, a QDate
// for the three dates.
using OrderField = std::pair<QString, QVariant>;

struct ImportedOrder
{
    int lineNumber = 0;
    QList<OrderField> fields;

    // The value of one field, or an invalid QVariant when there is none.
    QVariant value(QStringView field) const;
};

// Converts one line. The options' CBopt_iconv and EOptDiv are read at the
// call. TIME_IN is `now` in the long time format, cut to six characters;
// two-digit years fall in the window around `today`. A slot that does not
// convert throws zrn::ConvertError "Строка <lineNumber>, поле <field>: <text
// of the conversion error>".
ImportedOrder convertOrderLine(QByteArrayView line, int lineNumber,
    const settings::OptionsRecord &options, const QDate &today, const QTime &now);

// The document fields the slots fill, in convertOrderLine's order.
const QList<QString> &orderFieldNames();

// The same conversion straight into the bytes of a record: `fields` holds
// the record's field for each of orderFieldNames(). A text slot whose field
// is a text goes in as its bytes (code page 1251 maps each byte to one
// character and back, so they are the bytes the text would be stored as);
// every other value is handed to `setValue` with the slot's index. A slot
// that does not convert throws the ConvertError of convertOrderLine; a
// DbError of setValue comes back naming the line and the field the same way.
using SlotSetter = std::function<void(int slot, const QVariant &value)>;
void convertOrderLineInto(QByteArrayView line, int lineNumber, const settings::OptionsRecord &options,
    const QDate &today, const QTime &now, const QList<dbf::Field> &fields, QByteArray &record,
    const SlotSetter &setValue);
// The same into `recordSize` bytes at `record`: one record of many laid
// one after another.
void convertOrderLineInto(QByteArrayView line, int lineNumber, const settings::OptionsRecord &options,
    const QDate &today, const QTime &now, const QList<dbf::Field> &fields, char *record,
    qsizetype recordSize, const SlotSetter &setValue);

// The two passes over a file: count its orders for the progress, then convert
// them one by one. Blank lines are neither counted nor imported, but keep
// their place in the line numbers, so an error names the line an editor shows.
class OrderImport
{
public:
    using CountHandler = std::function<void(int counted)>;
    using OrderHandler = std::function<void(const ImportedOrder &order)>;
    using ProgressHandler = std::function<void(int imported, int total)>;
    using LineHandler = std::function<void(
        QByteArrayView line, int lineNumber, const QDate &today, const QTime &now)>;

    // The first pass: returns the number of orders and keeps it as total().
    // onCounted is called after each order counted.
    int count(const QString &path, const CountHandler &onCounted = {});
    // The same over a file open already, read from its start.
    int count(QFile &file, const CountHandler &onCounted = {});
    int total() const { return m_total; }

    // The second pass: converts the lines in order, hands each order to
    // onOrder and then reports onProgress(imported so far, total()). Counts
    // the file first when count() has not run. Returns the number imported.
    // A line that fails to convert is not handed on, and its ConvertError
    // propagates after every order before it was delivered; the lines after
    // it are not read. The options are read afresh for every line.
    int run(const QString &path, const settings::OptionsRecord &options,
        const OrderHandler &onOrder, const ProgressHandler &onProgress = {});

    // The second pass handing each order's line on unconverted, with the
    // date and time of day its conversion is to use; as run() otherwise.
    int runLines(const QString &path, const LineHandler &onLine,
        const ProgressHandler &onProgress = {});
    // The same over a file open already, read from its start: both passes
    // read the one file, whatever its name comes to name meanwhile.
    int runLines(QFile &file, const LineHandler &onLine, const ProgressHandler &onProgress = {});

    // Pins the date and time of day the conversions use (for tests); an
    // invalid date or time goes back to the clock: today's date at the start
    // of the run, and for each order the time of day it is converted.
    void setClock(const QDate &today, const QTime &now);

private:
    int m_total = -1;
    QDate m_today;
    QTime m_now;
};

} // namespace zrn::importing
