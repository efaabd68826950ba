#pragma once

#include "platform/ui/dbgrid.h"

#include <QList>

namespace zrn::editing {

// The columns of the list page's grid: every field the clerk may sort or
// edit in place, under the field names.
QList<ui::GridColumn> documentListColumns();
// The columns of the entry page's grid, under Russian titles.
QList<ui::GridColumn> entryGridColumns();

} // namespace zrn::editing
