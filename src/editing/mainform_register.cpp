// "Печать" → "Реестр…": the marked orders, or those of a period, as one PDF.

#include "editing/mainform.h"

#include "editing/registerdialog.h"
#include "platform/dataset/listquery.h"
#include "platform/rtf/rtfengine.h"
#include "platform/text/formats.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "printing/orderregister.h"
#include "printing/print.h"
#include "store/zrn_dm.h"

#include <QDir>

namespace zrn::editing {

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
    QList<int> rows = marked;
    if (DRegister->byPeriod()) {
        title.from = DRegister->from();
        title.to = DRegister->to();
        rows = printing::rowsDatedWithin(*list, title.from, title.to);
        if (rows.isEmpty()) {
            ui::dialogs().message(this, QStringLiteral("Реестр платёжных поручений"),
                QStringLiteral("За период с ") + text::dateToString(title.from)
                    + QStringLiteral(" по ") + text::dateToString(title.to)
                    + QStringLiteral(" платёжных поручений нет"),
                ui::Dialogs::Icon::Question);
            return;
        }
    }
    QList<printing::RegisterOrder> orders;
    orders.reserve(rows.size());
    for (const int row : std::as_const(rows))
        orders << printing::registerOrderAt(*list, row);
    printing::sortForRegister(orders);

    const QByteArray pdf = printing::orderRegisterPdf(orders, title);
    const QString startDir = StartDir.isEmpty() ? QDir::currentPath() : StartDir;
    const QString output
        = printing::unusedOutputPath(QDir(startDir).filePath(printing::OutputFolder),
            printing::registerFileName(PrintTimeStamp()));
    rtf::writeNewOutput(output, pdf);
    openPrint(output);
}

} // namespace zrn::editing
