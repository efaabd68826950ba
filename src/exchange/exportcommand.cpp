#include "exchange/exportcommand.h"

#include "exchange/clientbank.h"
#include "platform/dataset/dataset.h"
#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "platform/ui/dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace zrn::exchange {

QString ExportCommand::proposedName(const QDate &day)
{
    return QStringLiteral("to_bank_") + day.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".txt");
}

int ExportCommand::run(
    QWidget *parent, dataset::DataSet &list, const QList<int> &rows, const QString &workFolder)
{
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
    // What the clerk still has in a box (an amount being typed) is part of
    // the order that goes to the bank.
    if (list.isOpen())
        list.updateRecord();
    QList<int> chosen = rows;
    if (chosen.isEmpty() && list.isOpen() && list.currentRow() >= 0)
        chosen << list.currentRow();
    if (chosen.isEmpty()) {
        ui::dialogs().message(parent, WarningCaption, NothingText, ui::Dialogs::Icon::Question);
        return -1;
    }

    QList<Order> orders;
    QStringList rejected;
    for (int row : std::as_const(chosen)) {
        const Order order = orderFromRow(list, row);
        const QStringList problems = bankProblems(order);
        if (problems.isEmpty())
            orders << order;
        else
            rejected << orderTitle(order) + QStringLiteral(": ")
                    + problems.join(QStringLiteral("; "));
    }
    if (!rejected.isEmpty()) {
        const QString listed = ProblemsText + u'\n' + rejected.join(u'\n') + QStringLiteral("\n\n");
        if (orders.isEmpty()) {
            ui::dialogs().message(
                parent, WarningCaption, listed + NoneLeftText, ui::Dialogs::Icon::Question);
            return -1;
        }
        const QString question
            = listed + RestQuestion + QString::number(orders.size()) + QStringLiteral(")?");
        if (ui::dialogs().question(parent, Caption, question) != ui::Dialogs::Answer::Yes)
            return -1;
    }

    const QString imports = QDir(workFolder).filePath(QStringLiteral("import"));
    const QString folder = QFileInfo(imports).isDir() ? imports : workFolder;
    QString path
        = ui::dialogs().saveFileName(parent, Caption, folder, proposedName(now.date()), Filter);
    // A relative answer names a file in the folder the dialog left current.
    if (!path.isEmpty())
        path = QFileInfo(path).absoluteFilePath();
    QDir::setCurrent(workFolder);
    if (path.isEmpty())
        return -1;

    const Written written = writeExchange(orders, now);
    QString cause;
    if (!io::writeWholeFile(path, written.bytes, {}, &cause))
        throw IoError(QStringLiteral("Не удалось записать файл \"%1\": %2.")
                          .arg(QDir::toNativeSeparators(path), cause));

    QString summary = SummaryText + QString::number(orders.size()) + QStringLiteral("\nФайл: ")
        + QDir::toNativeSeparators(path);
    if (!rejected.isEmpty())
        summary += QStringLiteral("\nНе выгружено: ") + QString::number(rejected.size());
    if (!written.changes.isEmpty())
        summary += QStringLiteral("\n\n") + ChangesText + u'\n' + written.changes.join(u'\n');
    ui::dialogs().message(parent, Caption, summary, ui::Dialogs::Icon::Question);
    return int(orders.size());
}

} // namespace zrn::exchange
