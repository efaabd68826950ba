#pragma once

// What the benches that start windows share: a dialogs service that answers
// every question alike and reports the first error, and a working folder
// laid out with the tables the program opens.

#include "platform/dbf/table.h"
#include "platform/ui/dialogs.h"
#include "store/tables.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace zrn::bench {

class QuietDialogs : public ui::Dialogs
{
public:
    explicit QuietDialogs(Answer answer = Answer::No) : m_answer(answer) { }
    int errors = 0;
    Answer question(QWidget *, const QString &, const QString &) override { return m_answer; }
    void message(QWidget *, const QString &, const QString &, Icon) override { }
    void error(QWidget *, const QString &text) override
    {
        if (errors++ == 0)
            std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }

private:
    Answer m_answer;
};

// A BIC of the Moscow region for the i-th bank, distinct for i below 10^7.
inline QString bic(int i)
{
    return QStringLiteral("04%1").arg(i * 37 % 10000000, 7, 10, QLatin1Char('0'));
}

// The working folder's folders and its tables, empty, but those named in
// `filledLater` (file names), which the bench makes itself. Returns the
// folder of the order tables.
inline QString makeWorkFolder(const QString &root, const QStringList &filledLater = {})
{
    QDir dir(root);
    for (const QString &f : { store::DbfFolder, store::BankFolder, store::ImportFolder,
             store::TemplateFolder, store::RtfFolder })
        dir.mkpath(f);
    const QString dbf = dir.filePath(store::DbfFolder);
    auto create = [&](const QString &folder, const QString &file, const QList<dbf::FieldSpec> &fields) {
        if (!filledLater.contains(file))
            dbf::Table::create(QDir(folder).filePath(file), fields);
    };
    create(dbf, store::DocumentFile, store::documentFields());
    create(dbf, store::PrintFile, store::printFields());
    create(dbf, store::PayersFile, store::clientBookFields());
    create(dbf, store::PayeesFile, store::clientBookFields());
    create(dbf, store::PurposesFile, store::purposeFields());
    create(dbf, store::PaymentKindsFile, store::paymentKindFields());
    create(dir.filePath(store::BankFolder), store::BankFile, store::bankFields());
    return dbf;
}

} // namespace zrn::bench
