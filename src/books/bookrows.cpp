/*
 * Copies values between reference books and the current payment document, in both directions.
 * Choosing runs from the book to the document: copyChoice and copyKind check everything first,
 * then edit, set and post the document. Saving runs the other way: a SaveStep says which document
 * field is looked up in which book field, findExact looks for it, and saveIntoBook appends a row
 * when it is absent. New numbers come from largestNumber, so the table's write lock has to be held
 * from that reading until the row is posted.
 */
#include "books/bookrows.h"

#include "platform/error.h"
#include "platform/text/formats.h"

#include <QDir>

namespace zrn::books {

using dataset::DataSet;

namespace {

bool isMemo(const DataSet &ds, int field)
{
    return ds.fieldType(field) == 'M';
}

QString fileName(dbf::Table &table)
{
    return QDir::toNativeSeparators(table.path());
}

} // namespace

bool copyChoice(const DataSet &book, DataSet &document, const QList<FieldPair> &bookToDocument)
{
    // A closed book simply means that nothing was chosen, while a closed document is an error of
    // the caller and throws.
    if (!book.isOpen() || book.currentRow() < 0)
        return false;
    if (!document.isOpen())
        throw DbError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (document.currentRow() < 0)
        return false;
    // The values are gathered before the document is touched, so a choice with nothing in it
    // leaves the document out of the edit state.
    QList<std::pair<QString, QString>> values; // document field, value
    bool any = false;
    for (const FieldPair &p : bookToDocument) {
        const int f = book.fieldIndex(p.first);
        if (f < 0 || isMemo(book, f))
            continue;
        const QString v = book.asText(p.first);
        any = any || !v.isEmpty();
        values.append({ p.second, v });
    }
    // One filled field is enough for the whole set to be copied, empty values included. A payer
    // with a name but no INN therefore clears the INN that the previous payer left in the
    // document.
    if (!any)
        return false;
    document.edit();
    for (const auto &[field, value] : values)
        document.setValue(field, value);
    document.post();
    return true;
}

qint64 largestNumber(dbf::Table &table, const QString &field)
{
    const int index = table.fieldIndex(field);
    if (index < 0)
        throw DbError(QStringLiteral("%1: field '%2' not found").arg(fileName(table), field));
    const dbf::Field &f = table.field(index);
    const QByteArray all = table.readAll();
    const int length = table.recordLength();
    // The division rounds down, so bytes after the last whole record, such as the end-of-file
    // mark, are not taken for a record.
    const int count = length > 0 ? int(all.size() / length) : 0;
    qint64 largest = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArrayView record(all.constData() + qsizetype(i) * length, length);
        // The first byte of a dbf record is its deletion flag. A deleted record does not count, so
        // its number can be given out again if it was the largest.
        if (record.at(0) == '*')
            continue;
        qint64 n = 0;
        if (f.type == 'N' || f.type == 'F') {
            const QVariant v = dbf::decode(f, record);
            if (v.isNull())
                continue;
            n = qint64(text::roundHalfEven(v.toDouble()));
        } else {
            const QString s = dbf::decodeText(f, record);
            if (s.trimmed().isEmpty())
                continue;
            n = text::toInt64(s);
        }
        // The start value 0 is also the floor: a file whose only number is -5 gives 0, and the
        // next row gets 1.
        largest = qMax(largest, n);
    }
    return largest;
}

namespace {

QString oneLineBreak(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

int findExact(const DataSet &book, int field, const QString &text)
{
    const QString wanted = oneLineBreak(text);
    for (int row = 0; row < book.rowCount(); ++row) {
        const QString stored = book.text(row, field);
        // The cheap comparisons come first, and a stored text is converted only if it holds a CR.
        // Stored "a\r\nb" against typed "a\nb" fails the first two tests and matches in the third.
        if (stored == text || stored == wanted
            || (stored.contains(u'\r') && oneLineBreak(stored) == wanted))
            return row;
    }
    return -1;
}

QString cutToField(const QString &value, int width)
{
    // Cutting comes before trimming because the cut itself can leave a blank at the end: "AB CD"
    // with width 3 becomes "AB " and then "AB".
    QString cut = value.left(width);
    while (cut.endsWith(u' '))
        cut.chop(1);
    return cut;
}

const SaveStep &payerStep()
{
    static const SaveStep step { QStringLiteral("name_ca"), QStringLiteral("NAZV"),
        { { QStringLiteral("LS"), QStringLiteral("lsa") },
            { QStringLiteral("NAZV"), QStringLiteral("name_ca") },
            { QStringLiteral("INN"), QStringLiteral("inna") } },
        false, QStringLiteral("В справочнике Плательщиков нет значения: ") };
    return step;
}

const SaveStep &payeeStep()
{
    static const SaveStep step { QStringLiteral("name_cb"), QStringLiteral("NAZV"),
        { { QStringLiteral("LS"), QStringLiteral("lsb") },
            { QStringLiteral("NAZV"), QStringLiteral("name_cb") },
            { QStringLiteral("INN"), QStringLiteral("innb") } },
        false, QStringLiteral("В справочнике Получателей нет значения: ") };
    return step;
}

const SaveStep &purposeStep()
{
    // This is the one step with `numbered` set, so purposes get an N_REC while payers and payees
    // are added without one.
    static const SaveStep step { QStringLiteral("nazn"), QStringLiteral("NAZN"),
        { { QStringLiteral("NAZN"), QStringLiteral("nazn") } }, true,
        QStringLiteral("В справочнике Назначений нет значения: ") };
    return step;
}

SaveResult saveIntoBook(const DataSet &document, dataset::TableCursor &book, const SaveStep &step,
    bool automatic, const std::function<bool(const QString &text)> &ask)
{
    const QString key = document.asText(step.keyField);
    if (key.isEmpty())
        return SaveResult::NoValue;
    book.open();
    const int field = book.fieldIndexOrThrow(step.bookField);
    if (isMemo(book, field))
        throw DbError(QStringLiteral("В справочнике %1 поле %2 хранится как memo: значение в "
                                     "него не записывается")
                          .arg(fileName(book.table()), book.fieldName(field)));
    // The lookup uses the value as the book would store it. With width 5, "ABCDEFG" is sought as
    // "ABCDE"; sought in full it would not be found, and the same entry would be added again at
    // the next saving.
    const QString value = cutToField(key, book.fieldWidth(field));
    if (value.isEmpty())
        return SaveResult::NoValue;
    // A row being edited in the book shows its edits: what is compared is
    // what the book holds.
    book.post();
    if (findExact(book, field, value) >= 0)
        return SaveResult::Present;
    // The question is asked before the lock is taken, so the table is not held locked while the
    // clerk decides.
    if (!automatic && !ask(step.question + value))
        return SaveResult::Declined;

    const dbf::Table::WriteLock lock(book.table());
    const qint64 number
        = step.numbered ? largestNumber(book.table(), QStringLiteral("N_REC")) + 1 : 0;
    book.append();
    try {
        if (step.numbered)
            book.setValue(u"N_REC", double(number));
        for (const FieldPair &p : step.newRow) {
            const int f = book.fieldIndex(p.first);
            if (f < 0 || isMemo(book, f))
                continue;
            // The looked-up field takes the cut value, not the document's text, so that the next
            // lookup compares equal to what was written here.
            book.setValue(p.first, p.first == step.bookField ? value : document.asText(p.second));
        }
        book.post();
    } catch (const Error &) {
        book.cancel();
        throw;
    }
    return SaveResult::Added;
}

qint64 appendNumbered(dataset::TableCursor &book)
{
    // A row still being edited is posted before the lock and outside the `try`: if that fails, no
    // new row exists yet that would have to be cancelled.
    book.post();
    const dbf::Table::WriteLock lock(book.table());
    const qint64 number = largestNumber(book.table(), QStringLiteral("N_REC")) + 1;
    book.append();
    try {
        book.setValue(u"N_REC", double(number));
        book.post();
    } catch (const Error &) {
        book.cancel();
        throw;
    }
    return number;
}

bool isBlankButNumber(const DataSet &book)
{
    if (!book.isOpen() || book.currentRow() < 0)
        return false;
    for (int f = 0; f < book.fieldCount(); ++f) {
        if (book.fieldName(f).compare(u"N_REC", Qt::CaseInsensitive) != 0
            && !book.isNull(book.currentRow(), f))
            return false;
    }
    return true;
}

void postUnlessBlank(DataSet &book)
{
    if (!book.isOpen() || !book.isEditing())
        return;
    // What the boxes hold must reach the row first, otherwise a new row with freshly typed text
    // would look blank below and be dropped.
    book.updateRecord();
    // Dropping is limited to a row in the Insert state. An existing entry whose fields were
    // emptied is posted like other edits.
    if (book.state() == DataSet::State::Insert && isBlankButNumber(book))
        book.cancel();
    else
        book.post();
}

bool copyKind(const DataSet &kinds, DataSet &document)
{
    if (!kinds.isOpen() || kinds.currentRow() < 0 || kinds.isNull(u"VOP"))
        return false;
    if (!document.isOpen())
        throw DbError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (document.currentRow() < 0)
        return false;
    // The book's own two-character code ("01"), as the exchange files and
    // the bank's programs write it.
    const qint64 number = kinds.asInteger(u"VOP");
    // Padding is to two digits: 1 gives "01", 12 stays "12" and 123 stays "123", which the width
    // check below then judges. A negative number is written without padding.
    const QString code = number >= 0 ? QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'))
                                     : QString::number(number);
    // The width is checked before edit(), so a code that does not fit throws while the document is
    // still unchanged.
    const int width = document.fieldWidth(document.fieldIndexOrThrow(u"vop"));
    if (code.size() > width)
        throw DbError(QStringLiteral("Код вида оплаты %1 длиннее поля VOP документа (%2 "
                                     "знака): вид оплаты не выбран")
                          .arg(code)
                          .arg(width));
    document.edit();
    document.setValue(u"vop", code);
    document.post();
    return true;
}

} // namespace zrn::books
