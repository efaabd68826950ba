#include "books/zrn_cli.h"

namespace zrn::books {

TBDCli::TBDCli(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BDCli"));
    setWindowTitle(QStringLiteral("Список клиентов"));
}

} // namespace zrn::books
