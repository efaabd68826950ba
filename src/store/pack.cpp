/*
 * Compacts a DBF table in one forward pass: each chunk is read, its live records are slid over the
 * deleted ones, renumbered in place and appended to the rewrite, which is committed after the last
 * chunk. The running count of kept records is also the next number, so numbering continues across
 * chunks.
 */
#include "store/pack.h"

#include "platform/dbf/table.h"
#include "platform/error.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrn::store {

namespace {

// Records read at a time: the pack's memory is this and the new file's
// chunk, whatever the size of the table.
constexpr int ChunkBytes = 4 << 20;

} // namespace

PackResult packDocumentTable(const QString &path, qint64 current)
{
    dbf::Table table;
    table.open(path, dbf::Table::Mode::Exclusive);
    const int key = table.fieldIndex(u"N_REC");
    if (key < 0)
        throw DbError(QStringLiteral("В таблице %1 нет поля N_REC")
                          .arg(QDir::toNativeSeparators(table.path())));
    const dbf::Field number = table.field(key);
    const int length = table.recordLength();
    const int total = table.recordCount();
    // With records of 500 bytes this is 8388; the minimum of 1 keeps the loop's step from being
    // zero when a record is longer than a chunk.
    const int perChunk = std::max(1, ChunkBytes / length);

    PackResult result;
    dbf::Table::Rewrite rewrite(table);
    // Reaches to the field's end because the number is copied out below from the same offset it
    // has in a record.
    QByteArray digits(number.offset + number.width, ' ');
    for (int first = 0; first < total; first += perChunk) {
        // The kept records move forward within the chunk read.
        QByteArray chunk = table.readRecords(first, std::min(perChunk, total - first));
        char *data = chunk.data();
        qsizetype kept = 0;
        for (qsizetype pos = 0; pos + length <= chunk.size(); pos += length) {
            if (data[pos] == '*') {
                ++result.removed;
                continue;
            }
            if (kept != pos)
                std::memmove(data + kept, data + pos, size_t(length));
            // The old number must be read before the new one overwrites it. If records 5, 6
            // (deleted) and 7 are packed with current 7, currentNumber becomes 1; later duplicates
            // are not looked at.
            if (current >= 0 && result.currentNumber < 0) {
                const QVariant was = dbf::decode(number, QByteArrayView(data + kept, length));
                if (was.isValid() && std::llround(was.toDouble()) == current)
                    result.currentNumber = result.documents;
            }
            dbf::encode(number, digits, double(result.documents));
            std::memcpy(data + kept + number.offset, digits.constData() + number.offset,
                size_t(number.width));
            kept += length;
            ++result.documents;
        }
        rewrite.append(QByteArrayView(data, kept));
    }
    rewrite.commit();
    return result;
}

} // namespace zrn::store
