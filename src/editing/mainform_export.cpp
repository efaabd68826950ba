// The main window's export of payment orders to the bank's client program.

#include "editing/mainform.h"

#include "exchange/exportcommand.h"
#include "platform/dataset/listquery.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "store/zrn_dm.h"

#include <QDir>

namespace zrn::editing {

exchange::ExportCommand &TMainForm::exportCommand()
{
    if (!m_exportCommand)
        m_exportCommand = new exchange::ExportCommand(this);
    return *m_exportCommand;
}

void TMainForm::ExportClick()
{
    // As for a group deletion, the marks of the list page's grid choose.
    const QString home = StartDir.isEmpty() ? QDir::currentPath() : StartDir;
    ui::DialogPrompts ask(this);
    exportCommand().run(ask, *m_dm.TAll, DBGList1->markedRows(), home);
}

} // namespace zrn::editing
