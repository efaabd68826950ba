#include "books/zrn_bspr.h"

namespace zrn::books {

TBDFindBnkseek::TBDFindBnkseek(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BDFindBnkseek"));
    setWindowTitle(QStringLiteral("Поиск в списке банков"));
}

} // namespace zrn::books
