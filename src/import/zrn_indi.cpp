/*
 * Builds a dialog with an object name and title, without child widgets.
 */
#include "import/zrn_indi.h"

namespace zrn::importing {

TFimport::TFimport(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Fimport"));
    setWindowTitle(QStringLiteral("Импорт"));
}

} // namespace zrn::importing
