#include "ftp/ftp_iftp.h"

namespace zrn::ftp {

TFFtpWindow::TFFtpWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FFtpWindow"));
    setWindowTitle(QStringLiteral("Импорт по FTP"));
}

} // namespace zrn::ftp
