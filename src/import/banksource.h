#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <memory>

namespace zrn::importing {

// One bank as a directory file gives it, named after the fields of the bank
// directory it goes into. A dBASE source fills the first five; the central
// bank's ED807 directory fills what its entry carries. The texts are the
// bytes that go into the directory's fields (code page 1251, no trailing
// blanks): a table's bytes are copied as they are, or converted from 866,
// without a detour through text that a directory of tens of thousands of
// banks would pay for twice.
struct BankRecord
{
    QByteArray NEWNUM, NAMEP, NAMEN, NNP, KSNP;
    QByteArray RGN, IND, TNP, ADR, REGN, PZN, RKC;
    QDate DT_IZM;
};

// A bank directory file, recognised by its content: a zip archive (the ED807
// document inside it), an XML document (ED807, plain), else a dBASE table in
// the BNKSEEK layout. Opening reads enough to know that the file is one of
// these and has what the import needs; an error names the file and the cause.
class BankSource
{
public:
    static inline const QString Ed807Namespace = QStringLiteral("urn:cbr-ru:ed:v2.0");

    virtual ~BankSource() = default;

    // Throws IoError or DbError.
    static std::unique_ptr<BankSource> open(const QString &path);

    // The banks to import: the live records of a table, the entries of a
    // directory.
    virtual int count() const = 0;
    // Hands every bank to `take` in file order. `convert` is asked for every
    // record of a dBASE table: on, its texts are taken from code page 866
    // (an ED807 document declares its own encoding and ignores it). A bank
    // that cannot be read throws, naming the file and the record.
    virtual void read(
        const std::function<bool()> &convert, const std::function<void(const BankRecord &)> &take)
        = 0;
};

// The XML document inside a zip archive: the archive's one ".xml" file (or,
// among several, the one named like "…ED807…"). Throws IoError for a damaged
// archive or one without such a file.
QByteArray unzipDirectory(const QString &path);

} // namespace zrn::importing
