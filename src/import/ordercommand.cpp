#include "import/ordercommand.h"

#include "import/zrn_indi.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/ui/datasource.h"
#include "platform/ui/dialogs.h"
#include "settings/options.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace zrn::importing {

OrderFileCommand::OrderFileCommand(dataset::ListQuery &list,
    const settings::OptionsRecord &options, ui::DataSource *controls, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_options(options)
    , m_controls(controls)
{
}

void OrderFileCommand::presetFile(const QString &folder, const QString &name)
{
    m_presetFolder = folder;
    m_presetName = name;
}

void OrderFileCommand::setClock(const QDate &today, const QTime &now)
{
    m_today = today;
    m_now = now;
}

int OrderFileCommand::run(QWidget *parent, TFimport &progress, const QString &workFolder)
{
    const QString folder = m_presetFolder.isEmpty() ? QStringLiteral(".") : m_presetFolder;
    const QString name = m_presetName;
    m_presetFolder.clear();
    m_presetName.clear();

    QString chosen = ui::dialogs().openFileName(parent, QString(), folder, name, QString());
    // A relative answer names a file in the folder the dialog left current.
    if (!chosen.isEmpty())
        chosen = QFileInfo(chosen).absoluteFilePath();
    QDir::setCurrent(workFolder);
    if (chosen.isEmpty())
        return -1;

    const int imported = importFile(chosen, progress);
    ui::dialogs().message(parent, SummaryCaption,
        SummaryText + QString::number(imported) + m_summaryNote, ui::Dialogs::Icon::Question);
    progress.hide();
    return imported;
}

int OrderFileCommand::importFile(const QString &path, TFimport &progress)
{
    // Opened once before the window shows: a file that cannot be read is
    // reported with nothing shown and nothing changed.
    { OrderFileReader probe(path); }
    m_summaryNote.clear();
    if (isExchange(path))
        return importExchange(path, progress);

    progress.start();
    auto hide = qScopeGuard([&progress] { progress.hide(); });

    OrderImport import;
    import.setClock(m_today, m_now);
    const int total = import.count(path, [&progress](int counted) {
        progress.setStatus(CountingText + QString::number(counted));
    });
    progress.setMaximum(total);

    // The controls let go of the list while the orders go in and read it once
    // afterwards: following every field of every order would cost many times
    // the import itself.
    if (m_controls)
        m_controls->setDataSet(nullptr);
    auto follow = qScopeGuard([this] {
        if (m_controls)
            m_controls->setDataSet(&m_list);
    });

    // The re-sort reads the list anew (what was pending in it is dropped);
    // the list stays in this order afterwards.
    m_list.setMacro(u"order", QStringLiteral("n_rec"));
    m_list.last();
    int imported = 0;
    // The numbers are read and the records written under the table's lock, so
    // a second copy of the program cannot take the same numbers.
    dbf::Table::WriteLock lock(m_list.table());
    const qint64 last = m_list.currentRow() >= 0 ? m_list.asInteger(u"n_rec") : 0;
    qint64 number = qMax(last, m_list.maxKeyInTable());

    import.run(
        path, m_options,
        [&](const ImportedOrder &order) {
            m_list.append();
            QString field;
            try {
                for (const OrderField &f : order.fields) {
                    field = f.first;
                    m_list.setValue(f.first, f.second);
                }
                field = QStringLiteral("N_REC");
                m_list.setValue(u"n_rec", double(number + 1));
                m_list.post();
            } catch (const DbError &e) {
                // A value the table refuses (an amount too large for its
                // field): the half-filled document goes, and the box names the
                // line as for a slot that does not convert.
                m_list.cancel();
                throw DbError(QStringLiteral("Строка %1, поле %2: %3")
                                  .arg(order.lineNumber)
                                  .arg(field, e.text()));
            } catch (...) {
                m_list.cancel();
                throw;
            }
            ++number;
        },
        [&](int done, int count) {
            imported = done;
            progress.setPosition(done);
            progress.setStatus(RemainingText + QString::number(count - done));
        });
    m_list.apply();
    hide.dismiss();
    return imported;
}

} // namespace zrn::importing
