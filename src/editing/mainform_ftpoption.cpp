// The main window's opener of the FTP settings window.

#include "editing/mainform.h"

#include "ftp/ftp_ftp.h"

namespace zrn::editing {

void TMainForm::FTP2Click()
{
    if (windows.FFtpOption)
        windows.FFtpOption->showModal();
}

} // namespace zrn::editing
