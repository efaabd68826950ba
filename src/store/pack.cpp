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
        throw DbError(QStringLiteral("В таблице %1 нет поля N_REC").arg(QDir::toNativeSeparators(table.path())));
    const dbf::Field number = table.field(key);
    const QByteArray all = table.readAll();
    const int length = table.recordLength();

    PackResult result;
    QByteArray kept;
    kept.reserve(all.size());
    QByteArray record(length, Qt::Uninitialized);
    for (qsizetype pos = 0; pos + length <= all.size(); pos += length) {
        const char *old = all.constData() + pos;
        if (old[0] == '*')
            continue;
        std::memcpy(record.data(), old, size_t(length));
        if (current >= 0 && result.currentNumber < 0) {
            const QVariant was = dbf::decode(number, record);
            if (was.isValid() && std::llround(was.toDouble()) == current)
                result.currentNumber = result.documents;
        }
        dbf::encode(number, record, double(result.documents));
        kept.append(record);
        ++result.documents;
    }
    table.replaceRecords(kept);
    return result;
}

} // namespace zrn::store
