#pragma once

#include "platform/ui/dbgrid.h"

#include <QColor>
#include <QList>

namespace zrn::dataset {
class DataSet;
}

namespace zrn::editing {

// The columns of the list page's grid: every field the clerk may sort or
// edit in place, under the field names.
QList<ui::GridColumn> documentListColumns();
// The columns of the entry page's grid, under Russian titles.
QList<ui::GridColumn> entryGridColumns();

// The colours of the documents' rows: by the payment priority, and the paid
// colour over both for an order the bank's statement shows debited.
struct RowColours
{
    QColor och3, och5, paid;
};
// The colour of the list's row: priority 3's or 5's (a whole number below
// 65000 in "och", anything else counting as 0), the paid colour for a row
// with a debit date; `otherwise` for the rest and for a row that is none.
QColor rowColour(
    const dataset::DataSet &list, int row, const RowColours &colours, const QColor &otherwise);

} // namespace zrn::editing
