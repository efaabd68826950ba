#include "start/program.h"

#include "books/zrn_bspr.h"
#include "books/zrn_cli.h"
#include "books/zrn_nazn.h"
#include "books/zrn_vop.h"
#include "editing/mainform.h"
#include "ftp/ftp_cfinicate.h"
#include "ftp/ftp_ftp.h"
#include "ftp/ftp_iftp.h"
#include "import/bankimport.h"
#include "import/ordercommand.h"
#include "editing/zrn_indi.h"
#include "platform/dataset/listquery.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/formstorage.h"
#include "settings/colors.h"
#include "settings/zrn_opt.h"
#include "store/zrn_dm.h"
#include "start/zrn_lf.h"

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <functional>

namespace zrn::start {

namespace {

// The bank directory import's progress on the options dialog's tab: the
// group GBImport, shown only while it runs, with the gauge and the label.
class BankImportGauge : public importing::BankImportProgress
{
public:
    explicit BankImportGauge(settings::TZrn_optd &dialog)
        : m_dialog(dialog)
    {
    }
    void start(int maximum) override
    {
        // A maximum of 0 would turn the gauge into a busy indicator.
        m_dialog.GbankImport->setRange(0, qMax(maximum, 1));
        m_dialog.GbankImport->setValue(0);
        m_dialog.GBImport->show();
        m_dialog.repaint();
    }
    void step(int done, const QString &status) override
    {
        m_dialog.GbankImport->setValue(done);
        m_dialog.LindImport->setText(status);
        // The import holds the event loop: the dialog paints now or not at all.
        m_dialog.repaint();
    }
    void finish() override { m_dialog.GBImport->hide(); }

private:
    settings::TZrn_optd &m_dialog;
};

} // namespace

Program::Program() = default;

Program::~Program()
{
    // The end of the run saves every window state restored and not saved
    // since; a refused write is shown, and the run ends all the same.
    if (MainForm && windows().Zrn_optd && windows().FFtpOption) {
        for (ui::FormStorage *storage : { &MainForm->FSMain1(), &windows().FFtpOption->FSFtp(),
                 &windows().Zrn_optd->FormStorage1() }) {
            if (storage->needsSave())
                ui::guard(nullptr, [storage] { storage->save(); });
        }
    }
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
    // The document list is read and sorted while the windows are built; the
    // main window opens it once they are, and an error shows there.
    DM1->TAll->prepareOpen();

    // The program's own files stay where it started, whatever folder a
    // dialog makes current later.
    stateFile = QDir::current().absoluteFilePath(WindowStateFile);

    MainForm = std::make_unique<editing::TMainForm>(*DM1, options);
    MainForm->StateFile = stateFile;
    QWidget *owner = MainForm.get();

    struct Window
    {
        const char *status;
        std::function<void()> create;
    };
    const Window steps[] = {
        { "(TMainForm, MainForm)",
            [&] {
                windows().Zrn_optd = new settings::TZrn_optd(options, owner);
                windows().Zrn_optd->links.stateFile = [file = stateFile] { return file; };
                windows().Zrn_optd->links.colours
                    = [form = MainForm.get()](quint32 och3, quint32 och5) {
                          form->setRowColours(settings::toQColor(och3), settings::toQColor(och5));
                      };
                windows().Zrn_optd->links.paidColour = [form = MainForm.get()](quint32 paid) {
                    form->setPaidColour(settings::toQColor(paid));
                };
                windows().Zrn_optd->FormCreate();
            } },
        { "CreateForm(TZrn_optd, Zrn_optd)",
            [&] { windows().FCFIndicate = new ftp::TFCFIndicate(owner); } },
        { "FormCreate(FCFIndicate)",
            [&] { windows().FFtpOption = new ftp::TFFtpOption(options, owner); } },
        { "FormCreate(FFtpOption)",
            [&] {
                windows().FFtpWindow = new ftp::TFFtpWindow(
                    options, *MainForm->NMFTP1, windows().FCFIndicate, windows().FFtpOption, owner);
                // A downloaded order file goes to the main window's import,
                // whose file dialog offers it; the main window comes to the
                // front.
                editing::TMainForm *main = MainForm.get();
                windows().FFtpWindow->setImportHandOff([main](const QString &file) {
                        main->ImportDownloaded(file);
                        main->raise();
                        main->activateWindow();
                    });
                // The saved profiles are loaded once the FTP window exists.
                ui::guard(owner, [&] { windows().FFtpOption->FormCreate(windows().FFtpWindow); });
            } },
        { "FormCreate(FFtpWindow)",
            [&] {
                windows().BDFindBnkseek
                    = new books::TBDFindBnkseek(*DM1, MainForm->PayerBank, owner);
            } },
        { "(TBDFindBnkseek, BDFindBnkseek)",
            [&] { windows().BDialogVop = new books::TBDialogVop(*DM1, owner); } },
        { "(TBDialogVop, BDialogVop)",
            [&] { windows().BDCli = new books::TBDCli(*DM1, MainForm->PayerBook, owner); } },
        { "(TBDCli, BDCli)", [&] { windows().Fimport = new importing::TFimport(owner); } },
        { "(TFimport, Fimport)", [&] { windows().BDnazn = new books::TBDnazn(*DM1, owner); } },
    };
    for (const Window &w : steps) {
        status(QString::fromLatin1(w.status));
        step();
        w.create();
    }
    status(QStringLiteral("(TBDnazn, BDnazn)"));
    step();
    linkOptionsDialog();
    MainForm->FormCreate();

    if (splash) {
        splash->hide();
        splash->paintNow();
    }
    return true;
}

void Program::linkOptionsDialog()
{
    settings::TZrn_optd::Links &links = windows().Zrn_optd->links;
    links.profileName = [this] { return windows().FFtpOption->profiles().currentText(); };
    links.profileExists = [this](const QString &name) {
        const QStringList sections = windows().FFtpOption->profiles().file().sections();
        return std::any_of(sections.cbegin(), sections.cend(),
            [&name](const QString &s) { return s.compare(name, Qt::CaseInsensitive) == 0; });
    };
    links.saveProfile = [this] { windows().FFtpOption->SaveQuery(); };
    links.bankImport = [this] {
        importing::BankImportCommand command(*DM1, options);
        BankImportGauge gauge(*windows().Zrn_optd);
        const QString home
            = MainForm->StartDir.isEmpty() ? QDir::currentPath() : MainForm->StartDir;
        ui::DialogPrompts ask(windows().Zrn_optd);
        command.run(ask, gauge, home);
    };
    links.vatBounds = [this]() -> std::pair<int, int> {
        const dataset::DataSet &list = *DM1->TAll;
        const int index = list.fieldIndex(u"nds");
        if (index < 0)
            return { -99, 999 };
        const dbf::Field &f = list.field(index);
        // The digits before the point: the width less the point and decimals.
        const int digits = qBound(1, f.width - (f.decimals > 0 ? f.decimals + 1 : 0), 9);
        int high = 1;
        for (int i = 0; i < digits; ++i)
            high *= 10;
        return { -(high / 10 - 1), high - 1 };
    };
}

} // namespace zrn::start
