#include "ftp/ftp_ftp.h"

namespace zrn::ftp {

TFFtpOption::TFFtpOption(settings::OptionsRecord &options, QWidget *parent)
    : QDialog(parent)
    , m_profiles(options)
{
    setObjectName(QStringLiteral("FFtpOption"));
    setWindowTitle(QStringLiteral("FTP настройки"));
}

void TFFtpOption::FormCreate(TFFtpWindow *)
{
    m_profiles.load();
}

} // namespace zrn::ftp
