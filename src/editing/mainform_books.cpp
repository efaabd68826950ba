// The openers of the book dialogs and the saving of a saved document's
// payer, payee and purpose into their books.

#include "editing/mainform.h"

#include "books/bookrows.h"
#include "books/zrn_bspr.h"
#include "books/zrn_cli.h"
#include "books/zrn_nazn.h"
#include "books/zrn_vop.h"
#include "platform/ui/dialogs.h"
#include "settings/options.h"
#include "store/zrn_dm.h"

#include <QScopeGuard>

namespace zrn::editing {

// ---------------------------------------------------------------- banks

void TMainForm::SpeedButton1Click()
{
    PayerBank = true;
    N12Click();
}

void TMainForm::SpeedButton2Click()
{
    PayerBank = false;
    N12Click();
}

// From the menu the side stays the one the last "БИК" chose.
void TMainForm::N12Click()
{
    books::TBDFindBnkseek *dialog = windows.BDFindBnkseek;
    if (!dialog)
        return;
    dialog->exec();
    // A choice is a change of the document: closing the window asks first.
    if (dialog->chosen())
        DocModified = true;
}

// ---------------------------------------------------------------- clients

void TMainForm::SpeedButton3Click()
{
    PayerBook = true;
    showClients();
}

void TMainForm::SpeedButton4Click()
{
    PayerBook = false;
    showClients();
}

void TMainForm::N13Click()
{
    SpeedButton3Click();
}

void TMainForm::N14Click()
{
    SpeedButton4Click();
}

void TMainForm::showClients()
{
    books::TBDCli *dialog = windows.BDCli;
    if (!dialog)
        return;
    dialog->showBook();
    if (dialog->chosen())
        DocModified = true;
}

// ---------------------------------------------------------------- purposes, kinds

void TMainForm::SpeedButton6Click()
{
    books::TBDnazn *dialog = windows.BDnazn;
    if (!dialog)
        return;
    // Open for the whole run; a start that failed to open it tries again.
    m_dm.TNazn->open();
    dialog->exec();
    if (dialog->chosen())
        DocModified = true;
}

void TMainForm::N15Click()
{
    SpeedButton6Click();
}

void TMainForm::SBvopClick()
{
    books::TBDialogVop *dialog = windows.BDialogVop;
    if (!dialog)
        return;
    m_dm.TVop->open();
    auto closeKinds = qScopeGuard([this] { m_dm.TVop->close(); });
    dialog->exec();
    if (dialog->chosen())
        DocModified = true;
}

void TMainForm::N16Click()
{
    SBvopClick();
}

// ---------------------------------------------------------------- saving into the books

namespace {

void saveStep(QWidget *parent, const dataset::DataSet &document, dataset::TableCursor &book,
    const books::SaveStep &step, bool automatic)
{
    books::saveIntoBook(document, book, step, automatic, [parent](const QString &text) {
        return ui::dialogs().question(parent, QStringLiteral("Добавить? "), text)
            == ui::Dialogs::Answer::Yes;
    });
}

} // namespace

void TMainForm::saveCli()
{
    saveStep(this, *m_dm.TAll, *m_dm.Tpl, books::payerStep(), m_options.CBplatAuto);
}

void TMainForm::savePol()
{
    saveStep(this, *m_dm.TAll, *m_dm.tpol, books::payeeStep(), m_options.CBpolAuto);
}

void TMainForm::saveNazn()
{
    saveStep(this, *m_dm.TAll, *m_dm.TNazn, books::purposeStep(), m_options.CBnaznAuto);
}

} // namespace zrn::editing
