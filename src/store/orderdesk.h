#pragma once

#include "store/pack.h"

#include <QList>
#include <QScopedValueRollback>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace zrn::rtf {
class RtfReport;
}
namespace zrn::settings {
struct OptionsRecord;
}

namespace zrn::store {

class TDM1;

// What the order desk tells the window that works with it. The window shows
// the data-aware controls itself; this is what they cannot follow alone.
class OrderDeskView
{
public:
    virtual ~OrderDeskView() = default;
    // The current order was made, replaced or written: what the window shows
    // of it besides its data-aware controls (the template box) is shown again.
    virtual void currentOrderChanged() = 0;
    // A warning that does not stop the command.
    virtual void warn(const QString &text) = 0;
};

// The payment orders of the document list, by record numbers and values: the
// first order, New, Copy, both saves, Cancel, Delete, the group delete, the
// numbering of a row that reached the list by no command, and the record a
// print fills. A new number is read from the file and its record written
// under the table's write lock, so that a second copy of the program sees it
// before it numbers its own. Failures are thrown with the text the window
// shows; nothing here touches a widget.
class OrderDesk
{
public:
    // The options are read at each command: a change counts at once.
    OrderDesk(TDM1 &dm, const settings::OptionsRecord &options);

    void setView(OrderDeskView *view) { m_view = view; }

    // An empty list gets its first order, number 1, without a VAT rate.
    void startBase();
    // A new order numbered after the largest number of the list and of the
    // file, made current; its number is returned.
    qint64 newOrder();
    // A copy of the current order under a new number, made current; the copy
    // passes through the print table, as the old program's did.
    qint64 copyOrder();
    // An amount as typed (the user's decimal separator) into the current
    // order's field; the conversion error leaves the field as it was.
    void takeAmount(const QString &typed);
    // Writes the pending changes to the table.
    void save();
    // Writes them and commits them.
    void saveToDatabase();
    void cancel();
    // Deletes the current order from the table.
    void deleteCurrent();
    // Deletes the orders in the list's rows, found again by their numbers
    // since each deletion moves the rows after it.
    void deleteRows(const QList<int> &rows);
    // A row appended by none of the desk's commands nor by an import (typing
    // into an empty list, a grid's own insert) is numbered and written at
    // once, as New writes one; whoever appended goes on typing into it.
    void rowAppended();
    // While the returned guard lives, rows appended to the list come
    // numbered by whoever appends them.
    [[nodiscard]] QScopedValueRollback<bool> ownAppends()
    {
        return QScopedValueRollback<bool>(m_appending, true);
    }

    // Refills the print table's one record from the current order and sets
    // the report's variables; the caller closes the print table. A payment
    // kind missing from its book is a warning; an amount the words cannot
    // write fails after the record is stored.
    void preparePrint(rtf::RtfReport &report);

    // The VAT clause of the current order's amount at its rate, with the
    // options' opening, appended to `purpose` (the purpose as its box shows
    // it) and stored; gives the purpose stored, nothing when the VAT is zero.
    // A purpose the clause makes longer than its field is not stored:
    // `tooLongFor` gets the field's width.
    std::optional<QString> addVatClause(const QString &purpose, int *tooLongFor);

    // The template path of the current order; empty without one.
    QString templatePath() const;
    // Stores the template path in the current order. Without one there is
    // nothing to hold it: editing an empty list would append an order with
    // no number.
    void setTemplatePath(const QString &path);

    // Packs the document table (packDocumentTable), the list and the table's
    // cursor letting go of it meanwhile; the list comes back in its order on
    // the same order, under its new number. Pending changes are the caller's
    // to save first: the list is read anew. On a failure the old table is
    // whole, the list shown again where it can be, and the pack's error
    // thrown.
    PackResult pack();

    // The current order as the questions about it name it: `opening`, its
    // number, amount, payer's bank and account, then `ending`.
    QString describeCurrent(const QString &opening, const QString &ending) const;
    // Moves to the first order whose value in the list's sort field is what
    // the clerk typed, read as that field's type: a number, a date, or the
    // beginning of a text. A list without a sort field stays.
    void locate(const QString &typed);

private:
    qint64 nextRecordNumber();
    void stampTimeIn();
    void giveStartValues(qint64 number, bool withVatRate);
    void changed();

    TDM1 &m_dm;
    const settings::OptionsRecord &m_options;
    OrderDeskView *m_view = nullptr;
    bool m_appending = false;
};

} // namespace zrn::store
