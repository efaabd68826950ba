// The main window's openers of the FTP window.

#include "editing/mainform.h"

#include "ftp/ftp_iftp.h"
#include "platform/ui/dialogs.h"
#include "settings/options.h"

namespace zrn::editing {

void TMainForm::RxSpeedButton10Click()
{
    // Without an FTP user in the options the click ends at this message; the menu's "Из файла по
    // FTP" is tied to FTP1Click directly and skips the test.
    if (m_options.EditUser.isEmpty()) {
        ui::dialogs().message(this, QStringLiteral("Настройте FTP "),
            QStringLiteral("FTP не настроен "), ui::Dialogs::Icon::Question);
        return;
    }
    FTP1Click();
}

void TMainForm::FTP1Click()
{
    if (windows.FFtpWindow)
        windows.FFtpWindow->showModal();
}

} // namespace zrn::editing
