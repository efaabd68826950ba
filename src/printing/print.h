#pragma once

#include "platform/rtf/rtfengine.h"
#include "platform/text/money.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace zrn::dataset {
class DataSet;
class ListQuery;
class TableCursor;
} // namespace zrn::dataset

// What a print of a payment order needs besides its window: the print table
// refilled from the document, the report variables, the names of the files.
namespace zrn::printing {

// The folder, below the start folder, that collects the merged documents.
inline const QString OutputFolder = QStringLiteral("rtf");

// The time in a print file's name: "2024_03_07_0905" (year, month, day,
// hour 0–23 and minute; no seconds, so prints within one minute share it).
QString printTimeStamp(const QDateTime &at);

// A text reduced to what can stand inside a bare file name on every file
// system the program meets: path separators, dots, control and format
// characters and the characters Windows refuses each become "_"; letters
// (Cyrillic ones included), digits and blanks stay.
QString safeFileNamePart(QStringView text);

// "0" + NDOC + "_" + stamp + ".rtf", NDOC made safe, so that whatever a
// document number holds the file lands in the output folder itself.
QString printFileName(const QString &ndoc, const QString &stamp);

// The name of the same print as a PDF: printFileName with ".pdf".
QString pdfFileName(const QString &ndoc, const QString &stamp);

// The path of a new print file in `folder`: the name itself, or, when a file
// of that name is there already (an order and its copy printed within one
// minute), the name with "_2", "_3" … before ".rtf", so that no print
// replaces another.
QString unusedOutputPath(const QString &folder, const QString &name);

// The template box's path as a file: "\" and "/" alike, a relative one taken
// from the start folder. Empty for an empty path.
QString templateFilePath(const QString &path, const QString &startDir);

// The template file an order prints through: the box's path, or for an
// empty box the standard form when the start folder has one. Empty when the
// file is not there; `missing` then gets the warning that names the path.
QString printTemplateFile(const QString &boxPath, const QString &startDir, QString *missing);

// The path of a new print file in the output folder below the start folder
// (the current folder when none was recorded), as unusedOutputPath names it.
QString newOutputPath(const QString &startDir, const QString &name);

// The name VOP_NAZV of the payment kind whose number VOP equals the
// document's VOP, compared as numbers ("1" and "01" are one kind); nothing
// when the book has no such kind or the text is no number. Moves the book's
// current row.
std::optional<QString> paymentKindName(dataset::DataSet &kinds, const QString &vop);

// The report variables of a document, as "name=value" texts in the order the
// print adds them: Evop when the kind is known, then Esum and Ssum. Throws the
// amount in words' error for an amount it cannot write.
QStringList documentVariables(text::Money amount, const std::optional<QString> &kindName);

// Empties the print table (opening it when closed) and starts its one new
// record with the current row's list fields, each stored unchanged except
// those named in leaveEmpty and the list's optional fields that the print
// table lacks. The caller posts the record and closes the table.
void refillPrintTable(dataset::TableCursor &print, const dataset::ListQuery &list,
    const QStringList &leaveEmpty = {});

// The current row's fields as the report prints them: a text without its
// padding blanks, a date in the short date format, a number in its general
// form; nothing for a name the data set does not have.
rtf::FieldSource recordFields(const dataset::DataSet &record);

} // namespace zrn::printing
