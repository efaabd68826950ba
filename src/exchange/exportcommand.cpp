/*
 * Turns chosen rows of a document list into a bank exchange file on disk. run() settles which rows
 * are meant, and checkedOrders() converts them and parts the orders a bank would take from the
 * texts about the others. After the clerk's consent and a path, writeExchange() builds the bytes
 * in memory and only then is the disk touched. Each way of giving up before that returns -1, while
 * a failed write throws.
 */
#include "exchange/exportcommand.h"

#include "exchange/clientbank.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/parts.h"
#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "platform/prompts.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace zrn::exchange {

QString ExportCommand::proposedName(const QDate &day)
{
    // The year comes first, so the names sort by date: 1 December 2026 gives to_bank_20261201.txt.
    return QStringLiteral("to_bank_") + day.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".txt");
}

ExportCommand::Checked ExportCommand::checkedOrders(
    const dataset::DataSet &list, const QList<int> &rows)
{
    const QList<Order> all = ordersFromRows(list, rows);
    // Each order is judged alone: a long list's on several threads.
    std::vector<QStringList> problems(static_cast<size_t>(all.size()));
    // The vector has its full size beforehand and each index belongs to one part, so the threads
    // write their results without a lock.
    dataset::inParts(all.size(), dataset::partsFor(all.size(), 4000),
        [&](int, qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                problems[size_t(i)] = bankProblems(all[i]);
        });
    // Sorting into the two lists waits for this single pass, which keeps both in the order of the
    // rows.
    Checked checked;
    checked.orders.reserve(all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (problems[size_t(i)].isEmpty())
            checked.orders << all[i];
        else
            checked.rejected << orderTitle(all[i]) + QStringLiteral(": ")
                    + problems[size_t(i)].join(QStringLiteral("; "));
    }
    return checked;
}

int ExportCommand::run(
    Prompts &ask, dataset::DataSet &list, const QList<int> &rows, const QString &workFolder)
{
    // The clock is read once, so the proposed name and the creation time inside the file cannot
    // fall on different days around midnight.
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

    const auto [orders, rejected] = checkedOrders(list, chosen);
    if (!rejected.isEmpty()) {
        const QString listed = ProblemsText + u'\n' + rejected.join(u'\n') + QStringLiteral("\n\n");
        if (orders.isEmpty()) {
            ask.message(WarningCaption, listed + NoneLeftText);
            return -1;
        }
        // With three orders left the question ends in "(3)?".
        const QString question
            = listed + RestQuestion + QString::number(orders.size()) + QStringLiteral(")?");
        if (ask.question(Caption, question) != Prompts::Answer::Yes)
            return -1;
    }

    // A missing "import", or a plain file of that name, makes the dialog start in the working
    // folder itself.
    const QString imports = QDir(workFolder).filePath(QStringLiteral("import"));
    const QString folder = QFileInfo(imports).isDir() ? imports : workFolder;
    QString path = ask.fileToWrite(Caption, folder, proposedName(now.date()), Filter);
    // A relative answer names a file in the folder the dialog left current.
    if (!path.isEmpty())
        path = QFileInfo(path).absoluteFilePath();
    // This stands before the test for an empty path so that a cancelled dialog restores the folder
    // too.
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
