#include "store/pack.h"

#include "platform/dbf/table.h"
#include "platform/error.h"

#include <QDir>

#include <cmath>
#include <cstring>

namespace zrn::store {

PackResult packDocumentTable(const QString &path, qint64 current)
{
    dbf::Table table;
    table.open(path, dbf::Table::Mode::Exclusive);
    const int key = table.fieldIndex(u"N_REC");
    if (key < 0)
        throw DbError(QStringLiteral("В таблице %1 нет поля N_REC")
                          .arg(QDir::toNativeSeparators(table.path())));
    const dbf::Field number = table.field(key);
    // The kept records move forward within the one read of the table.
    QByteArray all = table.readAll();
    const int length = table.recordLength();
    char *data = all.data();

    PackResult result;
    QByteArray digits(number.offset + number.width, ' ');
    qsizetype kept = 0;
    for (qsizetype pos = 0; pos + length <= all.size(); pos += length) {
        if (data[pos] == '*')
            continue;
        if (kept != pos)
            std::memmove(data + kept, data + pos, size_t(length));
        if (current >= 0 && result.currentNumber < 0) {
            const QVariant was = dbf::decode(number, QByteArrayView(data + kept, length));
            if (was.isValid() && std::llround(was.toDouble()) == current)
                result.currentNumber = result.documents;
        }
        dbf::encode(number, digits, double(result.documents));
        std::memcpy(
            data + kept + number.offset, digits.constData() + number.offset, size_t(number.width));
        kept += length;
        ++result.documents;
    }
    all.truncate(kept);
    table.replaceRecords(all);
    return result;
}

} // namespace zrn::store
