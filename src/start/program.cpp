#include "start/program.h"

#include "books/zrn_bspr.h"
#include "books/zrn_cli.h"
#include "books/zrn_nazn.h"
#include "books/zrn_vop.h"
#include "editing/mainform.h"
#include "ftp/ftp_cfinicate.h"
#include "ftp/ftp_ftp.h"
#include "ftp/ftp_iftp.h"
#include "import/zrn_indi.h"
#include "platform/ui/dialogs.h"
#include "settings/zrn_opt.h"
#include "store/zrn_dm.h"
#include "store/zrn_lf.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <functional>

namespace zrn::start {

Program::Program() = default;

Program::~Program()
{
    // The windows go before the data module whose tables they show.
    MainForm.reset();
    DM1.reset();
}

bool Program::start(TForm5 *splash)
{
    auto status = [splash](const QString &text) {
        if (splash)
            splash->setStatus(text);
    };
    auto step = [splash] {
        if (splash)
            splash->stepIt();
    };

    if (splash) {
        splash->show();
        splash->paintNow();
    }
    QCoreApplication::setApplicationName(ui::AppTitle);
    if (splash) {
        splash->ProgressBar1->setRange(0, 100);
        splash->ProgressBar1->setValue(0);
        splash->setStep(10);
        splash->paintNow();
    }

    DM1 = std::make_unique<TDM1>();
    if (!ui::guard(nullptr, [this] { DM1->load(); }))
        return false;

    MainForm = std::make_unique<editing::TMainForm>(*DM1, options);
    QWidget *owner = MainForm.get();

    struct Window
    {
        const char *status;
        std::function<void()> create;
    };
    const Window windows[] = {
        {"(TMainForm, MainForm)", [&] { Zrn_optd = new settings::TZrn_optd(owner); }},
        {"CreateForm(TZrn_optd, Zrn_optd)", [&] { FCFIndicate = new ftp::TFCFIndicate(owner); }},
        {"FormCreate(FCFIndicate)", [&] { FFtpOption = new ftp::TFFtpOption(options, owner); }},
        {"FormCreate(FFtpOption)",
         [&] {
             FFtpWindow = new ftp::TFFtpWindow(owner);
             // The saved profiles are loaded once the FTP window exists.
             ui::guard(owner, [&] { FFtpOption->FormCreate(FFtpWindow); });
         }},
        {"FormCreate(FFtpWindow)",
         [&] { BDFindBnkseek = new books::TBDFindBnkseek(*DM1, MainForm->PayerBank, owner); }},
        {"(TBDFindBnkseek, BDFindBnkseek)", [&] { BDialogVop = new books::TBDialogVop(*DM1, owner); }},
        {"(TBDialogVop, BDialogVop)",
         [&] { BDCli = new books::TBDCli(*DM1, MainForm->PayerBook, owner); }},
        {"(TBDCli, BDCli)", [&] { Fimport = new importing::TFimport(owner); }},
        {"(TFimport, Fimport)", [&] { BDnazn = new books::TBDnazn(*DM1, owner); }},
    };
    for (const Window &w : windows) {
        status(QString::fromLatin1(w.status));
        step();
        w.create();
    }
    status(QStringLiteral("(TBDnazn, BDnazn)"));
    step();
    MainForm->windows = {Zrn_optd, FCFIndicate, FFtpOption, FFtpWindow, BDFindBnkseek,
                         BDialogVop,  BDCli,       Fimport,    BDnazn};

    if (splash) {
        splash->hide();
        splash->paintNow();
    }
    return true;
}

} // namespace zrn::start
