/*
 * Decides which fields the two document grids show, with their titles and widths, and which colour
 * a row gets. Both column lists are built anew at each call and end in the same debit-date column;
 * the main window hands them to its grids once, in setUpGrids. The row colour is worked out from
 * the data set at each call, with the fields looked up by name, so nothing is kept here between
 * calls.
 */
#include "editing/listcolumns.h"

#include "platform/dataset/dataset.h"
#include "store/tables.h"

namespace zrn::editing {

namespace {

// The date the bank's statement shows the order debited; empty on a table
// made before the field.
ui::GridColumn paidColumn() { return {store::PaidDateField, QStringLiteral("Списано"), -1}; }

// Payment priority as the row colours read it.
int priorityOf(const QString &och)
{
    bool ok = false;
    const int n = och.trimmed().toInt(&ok);
    // So "5" and " 5 " give 5, while "5a", "-1", "65000" and an empty text give 0, which matches
    // neither coloured priority.
    return ok && n >= 0 && n < 65000 ? n : 0;
}

} // namespace

QList<ui::GridColumn> documentListColumns()
{
    QList<ui::GridColumn> list;
    for (const char *f : {"n_rec", "ndoc", "sumd", "bica", "ksa", "lsa", "bicb", "ksb", "lsb",
                          "date_pl", "och", "date_inp", "vop", "vplat", "vobr", "date_doc",
                          "date_clien", "inna", "innb", "time_in", "time_obr", "nazn", "name_ba",
                          "name_bb", "name_ca", "name_cb", "citya", "cityb"}) {
        const QString field = QString::fromLatin1(f);
        // The width of a field that no case below picks out, such as time_in. The prefix test
        // catches date_pl, date_inp and date_doc, and would catch a new field named that way too.
        int width = 64;
        if (field == "n_rec")
            width = 46;
        // date_clien is text (8 characters), shown as the other texts are.
        else if (field == "sumd" || field == "ksa"
            || (field.startsWith("date_") && field != "date_clien"))
            width = -1;
        list << ui::GridColumn{field, QString(), width};
    }
    return list << paidColumn();
}

// Holds the same fields as the list page's grid except "nazn", in another order. Both time columns
// carry the same title, so a column is told apart by its field, not its title.
QList<ui::GridColumn> entryGridColumns()
{
    return {
        {"n_rec", QStringLiteral("№ записи"), 58},
        {"ndoc", QStringLiteral("№"), 44},
        {"date_doc", QStringLiteral("дата док."), -1},
        {"sumd", QStringLiteral("Сумма"), -1},
        {"bica", QStringLiteral("БИК Банка Пл."), 63},
        {"bicb", QStringLiteral("БИК Банка Пол"), -1},
        {"lsb", QStringLiteral("Лицевой счет пол."), 109},
        {"date_pl", QStringLiteral("дата платежа"), -1},
        {"och", QStringLiteral("очередность"), -1},
        {"date_inp", QStringLiteral("дата ввода"), -1},
        {"vop", QStringLiteral("Вид оп."), -1},
        {"vplat", QStringLiteral("Вид плат."), -1},
        {"vobr", QStringLiteral("вид обр."), -1},
        {"date_clien", QString(), -1},
        {"ksa", QStringLiteral("к\\с банка плат."), -1},
        {"lsa", QStringLiteral("Лицевой счет пл."), -1},
        {"ksb", QStringLiteral("к\\с банка пол."), -1},
        {"inna", QStringLiteral("ИНН плат"), -1},
        {"innb", QStringLiteral("ИНН пол."), -1},
        {"time_in", QStringLiteral("время"), -1},
        {"time_obr", QStringLiteral("время"), -1},
        {"name_ba", QStringLiteral("название банка плат"), -1},
        {"name_bb", QStringLiteral("название банка пол."), -1},
        {"name_ca", QStringLiteral("название плат."), -1},
        {"name_cb", QStringLiteral("название пол."), -1},
        {"citya", QStringLiteral("город плательшика"), -1},
        {"cityb", QStringLiteral("город получателя"), 118},
        paidColumn(),
    };
}

QColor rowColour(
    const dataset::DataSet &list, int row, const RowColours &colours, const QColor &otherwise)
{
    const int och = list.isOpen() ? list.fieldIndex(u"och") : -1;
    if (och < 0 || row < 0 || row >= list.rowCount())
        return otherwise;
    const int paid = list.fieldIndex(store::PaidDateField);
    // Tested before the priority, so a debited order of priority 3 gets the paid colour. A table
    // without the field gives a negative index and goes straight on to the priority.
    if (paid >= 0 && !list.isNull(row, paid))
        return colours.paid;
    const int priority = priorityOf(list.text(row, och));
    return priority == 3 ? colours.och3 : priority == 5 ? colours.och5 : otherwise;
}

} // namespace zrn::editing
