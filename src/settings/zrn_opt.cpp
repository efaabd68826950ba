#include "settings/zrn_opt.h"

namespace zrn::settings {

TZrn_optd::TZrn_optd(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Zrn_optd"));
    setWindowTitle(QStringLiteral("Настройки"));
}

} // namespace zrn::settings
