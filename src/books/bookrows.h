#pragma once

#include "platform/dataset/dataset.h"
#include "platform/dataset/tablecursor.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

// What the book dialogs and the saving into the books share, kept out of
// the windows so that tests and benchmarks reach it.
namespace zrn::books {

// A book field and the document field it is exchanged with.
using FieldPair = std::pair<QString, QString>;

// Copies the current row of a book (what it shows, edits included) into the
// current document, field by field, posting the document into the list's
// pending changes. Nothing is copied, and false comes back, when the book has
// no current row, when every field to copy is empty (a new row with nothing
// typed) or when the list has no current document: a choice never blanks
// what the clerk typed. A memo field holds a block number, no text: it is
// never copied.
bool copyChoice(const dataset::DataSet &book, dataset::DataSet &document,
    const QList<FieldPair> &bookToDocument);

// The largest whole number in a field among the live records of the file
// (0 when there is none). Read from the file, not from the rows in memory, so
// that what another copy of the program appended counts; the caller holds the
// table's write lock until the row with the next number is written. A text
// field that holds no whole number throws ConvertError.
qint64 largestNumber(dbf::Table &table, const QString &field);

// The first row whose field equals the text exactly, case and length
// included (trailing blanks are not part of a stored text); -1 when none. A
// line break is one whichever form it has: the old program's books and the
// exchange file's purposes hold CR LF, a purpose typed here holds LF.
int findExact(const dataset::DataSet &book, int field, const QString &text);

// A typed value as a book field of that width keeps it.
QString cutToField(const QString &value, int width);

// One step of saving a document's value into its book.
struct SaveStep
{
    QString keyField; // document field with the value ("name_ca")
    QString bookField; // book field looked up ("NAZV")
    QList<FieldPair> newRow; // book field <- document field, for a new row
    bool numbered = false; // the new row's N_REC takes the next number
    QString question; // followed by the value
};
const SaveStep &payerStep();
const SaveStep &payeeStep();
const SaveStep &purposeStep();

enum class SaveResult { NoValue, Present, Declined, Added };

// Adds the document's value to the book when the book has no entry that
// equals it exactly, asking first unless `automatic`: `ask` gets the
// question's text and says whether to add. The book is opened if it is
// closed and stays open. The new row is written at once; when writing fails
// it is dropped again and the engine's error propagates.
SaveResult saveIntoBook(const dataset::DataSet &document, dataset::TableCursor &book,
    const SaveStep &step, bool automatic, const std::function<bool(const QString &text)> &ask);

// Appends a row numbered with the file's largest N_REC plus one and writes
// it at once, under the table's write lock; returns the number.
qint64 appendNumbered(dataset::TableCursor &book);

// Whether every field but N_REC of the current row is empty.
bool isBlankButNumber(const dataset::DataSet &book);

// Posts the current row of a book, what its boxes hold included; a new row
// with nothing in it is dropped instead, so no blank entry is written.
void postUnlessBlank(dataset::DataSet &book);

// Writes the current payment kind's code into the document's VOP in plain
// decimal digits and posts the document. Nothing is copied (false) when
// there is no kind, its code is empty or the list has no document; a code
// wider than VOP throws DbError instead of being cut into another code.
bool copyKind(const dataset::DataSet &kinds, dataset::DataSet &document);

} // namespace zrn::books
