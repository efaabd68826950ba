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
//
// A document is read in one pass as it streams from the file or out of the
// archive, a piece at a time, so the memory it takes is that of one entry
// whatever the size of the file. Its bytes are checked on their way against
// the encoding it declares (windows-1251 or UTF-8): a byte that is not
// valid there, or names that come out as the other encoding's letters read
// wrongly, stop the reading with an error naming the likely encoding.
class BankSource
{
public:
    static inline const QString Ed807Namespace = QStringLiteral("urn:cbr-ru:ed:v2.0");

    virtual ~BankSource() = default;

    // Throws IoError or DbError.
    static std::unique_ptr<BankSource> open(const QString &path);

    // The banks to import when the file tells them before it is read (the
    // live records of a table); -1 for a document, whose entries are known
    // only once it has been read.
    virtual int count() const = 0;
    // How much of the file has been read, of how much, for a gauge when
    // count() is -1 (the document's bytes; 0 of 0 when unknown).
    virtual qint64 position() const { return 0; }
    virtual qint64 total() const { return 0; }
    // Hands every bank to `take` in file order. `convert` is asked for every
    // record of a dBASE table: on, its texts are taken from code page 866
    // (an ED807 document declares its own encoding and ignores it). A bank
    // that cannot be read throws, naming the file and the record; so does a
    // document that breaks off or is not well formed, after the banks before
    // the fault have been handed over: a caller that must not keep part of a
    // directory keeps them aside until read() has returned.
    virtual void read(
        const std::function<bool()> &convert, const std::function<void(const BankRecord &)> &take)
        = 0;
};

} // namespace zrn::importing
