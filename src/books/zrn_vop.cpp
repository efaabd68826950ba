#include "books/zrn_vop.h"

namespace zrn::books {

TBDialogVop::TBDialogVop(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BDialogVop"));
    setWindowTitle(QStringLiteral("Вид оплаты"));
}

} // namespace zrn::books
