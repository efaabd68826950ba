// The main window's payment-order import from a file.

#include "editing/mainform.h"

#include "import/ordercommand.h"
#include "editing/zrn_indi.h"
#include "platform/ui/datasource.h"
#include "platform/ui/dialogs.h"
#include "settings/options.h"
#include "store/zrn_dm.h"

#include <QDir>

namespace zrn::editing {

importing::OrderFileCommand &TMainForm::importCommand()
{
    if (!m_importCommand)
        m_importCommand = new importing::OrderFileCommand(*m_dm.TAll, m_options, this, this);
    return *m_importCommand;
}

void TMainForm::BimportClick()
{
    runImport(QString());
}

void TMainForm::ImportDownloaded(const QString &file)
{
    ui::guard(this, [&] { runImport(file); });
}

void TMainForm::runImport(const QString &offered)
{
    // The start sequence makes the progress window as a child of this one.
    auto *progress = findChild<importing::TFimport *>(
        QStringLiteral("Fimport"), Qt::FindDirectChildrenOnly);
    if (!progress)
        progress = new importing::TFimport(this);
    const QString home = StartDir.isEmpty() ? QDir::currentPath() : StartDir;
    // An amount still in its box reaches its field before the import lets
    // the controls go: the re-sort keeps it among the pending changes.
    if (m_dm.TAll->isOpen())
        m_dm.TAll->updateRecord();
    // The imported orders come numbered by the import itself.
    const auto own = m_desk->ownAppends();
    ui::DialogPrompts ask(this);
    if (importCommand().run(ask, *progress, home, offered) >= 0)
        FreshData();
}

void TMainForm::release()
{
    DataSource1->setDataSet(nullptr);
}

void TMainForm::rebind()
{
    DataSource1->setDataSet(m_dm.TAll);
}

} // namespace zrn::editing
