#include "ftp/ftp_cfinicate.h"

namespace zrn::ftp {

TFCFIndicate::TFCFIndicate(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FCFIndicate"));
    setWindowTitle(QStringLiteral("Копирование файла"));
}

} // namespace zrn::ftp
