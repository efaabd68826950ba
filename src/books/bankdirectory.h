#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

namespace zrn::books {

// A bank as an order takes it from the directory.
struct BankEntry
{
    QString bic; // NEWNUM
    QString name; // NAMEP
    QString corrAccount; // KSNP
    QString town; // NNP
};

// bank.dbf for the entry page's lookups by BIC. The BICs are indexed once
// and again only when the file changed since (another size or time, or the
// bank found no longer holds the BIC), so a lookup on a directory of tens of
// thousands of banks reads one record. The directory is never opened for
// longer than one lookup: the bank search and the directory import keep
// their own hold on it.
class BankDirectory
{
public:
    explicit BankDirectory(QString path);

    // The first live bank of that BIC (blanks around it ignored); nothing
    // when the directory has none. DbError when the file cannot be read.
    std::optional<BankEntry> find(const QString &bic);

    // When the directory was last brought up to date: the newest DT_IZM of
    // its banks, or the file's own date when no bank carries one. DbError
    // when the file cannot be read.
    QDate lastChange();

    // How many banks the index holds (as of the last lookup).
    int size() const { return int(m_index.size()); }

private:
    // Indexes the file anew when it is not the one indexed; true when it did.
    bool refresh(bool force = false);

    QString m_path;
    QHash<QString, int> m_index; // BIC -> record
    QDate m_newest;
    qint64 m_size = -1;
    QDateTime m_modified;
};

} // namespace zrn::books
