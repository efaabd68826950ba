#include "exchange/exportcommand.h"

#include "exchange/clientbank.h"
#include "platform/dataset/dataset.h"
#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "platform/prompts.h"

#include <QDir>
#include <QFileInfo>

namespace zrn::exchange {

QString ExportCommand::proposedName(const QDate &day)
{
    return QStringLiteral("to_bank_") + day.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".txt");
}

int ExportCommand::run(
    Prompts &ask, dataset::DataSet &list, const QList<int> &rows, const QString &workFolder)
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
        ask.message(WarningCaption, NothingText);
        return -1;
    }

    QList<Order> orders;
    QStringList rejected;
    for (const Order &order : ordersFromRows(list, chosen)) {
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
            ask.message(WarningCaption, listed + NoneLeftText);
            return -1;
        }
        const QString question
            = listed + RestQuestion + QString::number(orders.size()) + QStringLiteral(")?");
        if (ask.question(Caption, question) != Prompts::Answer::Yes)
            return -1;
    }

    const QString imports = QDir(workFolder).filePath(QStringLiteral("import"));
    const QString folder = QFileInfo(imports).isDir() ? imports : workFolder;
    QString path = ask.fileToWrite(Caption, folder, proposedName(now.date()), Filter);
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
    ask.message(Caption, summary);
    return int(orders.size());
}

} // namespace zrn::exchange
