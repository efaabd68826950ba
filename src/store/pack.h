#pragma once

#include <QString>

namespace zrn::store {

struct PackResult
{
    int documents = 0; // records in the packed table
    int removed = 0; // deleted records that the pack dropped
    qint64 currentNumber = -1; // the new N_REC of the document asked about; -1 when gone
};

// Packs the document table: drops the deleted records and numbers the rest
// 0, 1, … in file order, written as one new file put in the old one's place,
// so a failure leaves the old table whole. The records stream from the old
// file into the new one a chunk at a time: the memory it takes does not grow
// with the table. The table must be open nowhere
// else, this program's own lists included (the exclusive open fails
// otherwise). `current` is the N_REC of the document to follow (the first
// live record that has it), -1 for none.
PackResult packDocumentTable(const QString &path, qint64 current);

} // namespace zrn::store
