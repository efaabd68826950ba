// "Печать" → "Реестр…": the marked orders, or those of a period, as one PDF.

#include "editing/mainform.h"

#include "editing/registerdialog.h"
#include "platform/dataset/listquery.h"
#include "platform/rtf/rtfengine.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "printing/orderregister.h"
#include "printing/print.h"
#include "store/zrn_dm.h"

namespace zrn::editing {

// Asks through the dialog which orders to take, draws them into one PDF held in memory, writes
// that under a path from newOutputPath and opens it through openPrint, as the PDF print of a
// single order does. Cancelling the dialog leaves no file.
void TMainForm::BCregister()
{
    dataset::ListQuery *list = m_dm.TAll;
    if (!list->isOpen())
        return;
    // An amount still in its box belongs to its order.
    list->updateRecord();
    const QList<int> marked = DBGList1->markedRows();
    if (DRegister->exec(int(marked.size())) != QDialog::Accepted)
        return;

    printing::RegisterTitle title;
    title.made = QDate::currentDate();
    // The grid's marks stand unless a period was chosen, which replaces them rather than narrowing
    // them: with three rows marked and five orders dated within the period, the register takes the
    // five.
    QList<int> rows = marked;
    if (DRegister->byPeriod()) {
        title.from = DRegister->from();
        title.to = DRegister->to();
        rows = printing::rowsDatedWithin(*list, title.from, title.to);
        if (rows.isEmpty()) {
            ui::dialogs().message(this, QStringLiteral("Реестр платёжных поручений"),
                printing::noOrdersWithinText(title.from, title.to), ui::Dialogs::Icon::Question);
            return;
        }
    }
    const QByteArray pdf
        = printing::orderRegisterPdf(printing::registerOrdersAt(*list, rows), title);
    const QString output
        = printing::newOutputPath(StartDir, printing::registerFileName(PrintTimeStamp()));
    rtf::writeNewOutput(output, pdf);
    openPrint(output);
}

} // namespace zrn::editing
