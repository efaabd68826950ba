#include "books/zrn_nazn.h"

namespace zrn::books {

TBDnazn::TBDnazn(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BDnazn"));
    setWindowTitle(QStringLiteral("Список назначений платежа"));
}

} // namespace zrn::books
