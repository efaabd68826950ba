#include "import/banksource.h"

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

namespace zrn::importing {

namespace {

// A whole directory of the central bank is some tens of megabytes; anything
// far beyond is not one (and would not fit in memory unpacked).
constexpr qint64 MaxDocumentSize = qint64(1) << 30;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void fileError(const QString &path, const QString &cause)
{
    throw IoError(QStringLiteral("Файл %1: %2").arg(shown(path), cause));
}

// ---------------------------------------------------------------- dBASE

class DbaseSource : public BankSource
{
public:
    explicit DbaseSource(const QString &path)
    {
        dbf::Table table;
        table.open(path, dbf::Table::Mode::Shared);
        for (const char *name : { "NEWNUM", "NAMEP", "NAMEN", "NNP", "KSNP" }) {
            const int index = table.fieldIndex(QString::fromLatin1(name));
            if (index < 0)
                fileError(path, QStringLiteral("в таблице нет поля %1").arg(QLatin1String(name)));
            m_fields.append(table.field(index));
        }
        m_records = table.readAll();
        m_length = table.recordLength();
        checkWhole(path, table.recordCount());
        for (qsizetype pos = 0; pos < m_records.size(); pos += m_length) {
            if (m_records.at(pos) != '*')
                ++m_live;
        }
    }

    int count() const override { return m_live; }

    void read(const std::function<bool()> &convert,
        const std::function<void(const BankRecord &)> &take) override
    {
        BankRecord bank;
        QByteArray *const targets[]
            = { &bank.NEWNUM, &bank.NAMEP, &bank.NAMEN, &bank.NNP, &bank.KSNP };
        for (qsizetype pos = 0; pos < m_records.size(); pos += m_length) {
            const QByteArrayView record(m_records.constData() + pos, m_length);
            if (record[0] == '*')
                continue;
            const bool dos = convert();
            for (int i = 0; i < m_fields.size(); ++i) {
                const dbf::Field &f = m_fields.at(i);
                const QByteArrayView value = record.sliced(f.offset, f.width);
                // The BIC and the account are digits in either code page.
                if (f.type != 'C')
                    *targets[i] = value.trimmed().toByteArray();
                else if (dos && i != 0 && i != 4)
                    *targets[i] = text::oemToAnsi(trailingTrimmed(value));
                else
                    *targets[i] = trailingTrimmed(value).toByteArray();
            }
            take(bank);
        }
    }

private:
    // A table whose header counts more records than the file holds has lost
    // its end: taking what is there would import part of a directory as if
    // it were whole.
    void checkWhole(const QString &path, int found) const
    {
        QFile f(dbf::Table::resolve(path));
        char h[8];
        if (!f.open(QIODevice::ReadOnly) || f.read(h, 8) != 8)
            fileError(path, QStringLiteral("не удалось прочитать заголовок таблицы"));
        const quint32 counted = quint32(uchar(h[4])) | quint32(uchar(h[5])) << 8
            | quint32(uchar(h[6])) << 16 | quint32(uchar(h[7])) << 24;
        if (counted > quint32(found))
            fileError(path,
                QStringLiteral("таблица обрывается на записи %1 из %2")
                    .arg(found + 1)
                    .arg(counted));
    }

    static QByteArrayView trailingTrimmed(QByteArrayView v)
    {
        qsizetype n = v.size();
        while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\0'))
            --n;
        return v.first(n);
    }

    QList<dbf::Field> m_fields;
    QByteArray m_records;
    int m_length = 0;
    int m_live = 0;
};

// ---------------------------------------------------------------- ED807

// The document's text: the encoding its prolog declares (the central bank
// writes windows-1251), UTF-8 when it declares none.
QString decodeDocument(const QString &path, const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    static const QRegularExpression declared(
        QStringLiteral("^\\s*<\\?xml[^>]*\\bencoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QRegularExpressionMatch m = declared.match(QString::fromLatin1(bytes.left(200)));
    const QString encoding = m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("utf-8");
    if (encoding == u"windows-1251" || encoding == u"cp1251" || encoding == u"cp-1251")
        return text::fromCp1251(bytes);
    if (encoding == u"utf-8" || encoding == u"utf8")
        return QString::fromUtf8(bytes);
    fileError(path,
        QStringLiteral("кодировка %1 не поддерживается (ожидается windows-1251 или UTF-8)")
            .arg(m.captured(1)));
}

class Ed807Source : public BankSource
{
public:
    Ed807Source(const QString &path, QByteArray bytes)
        : m_path(path)
        , m_text(decodeDocument(path, bytes))
    {
        bytes = QByteArray(); // the text holds it now; a directory is large

        // The first pass reads the whole document: one that is not well
        // formed or is cut off fails here, before anything is imported.
        QXmlStreamReader xml(m_text);
        enterRoot(xml);
        while (xml.readNextStartElement()) {
            if (isEd(xml, u"BICDirectoryEntry"))
                ++m_count;
            xml.skipCurrentElement();
        }
        finish(xml);
    }

    int count() const override { return m_count; }

    void read(
        const std::function<bool()> &, const std::function<void(const BankRecord &)> &take) override
    {
        QXmlStreamReader xml(m_text);
        enterRoot(xml);
        int entry = 0;
        while (xml.readNextStartElement()) {
            if (!isEd(xml, u"BICDirectoryEntry")) {
                xml.skipCurrentElement();
                continue;
            }
            ++entry;
            take(readEntry(xml, entry));
        }
        finish(xml);
    }

private:
    static bool isEd(const QXmlStreamReader &xml, QStringView name)
    {
        return xml.name() == name && xml.namespaceUri() == Ed807Namespace;
    }

    [[noreturn]] void broken(const QXmlStreamReader &xml) const
    {
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            fileError(
                m_path, QStringLiteral("документ обрывается на строке %1").arg(xml.lineNumber()));
        fileError(m_path,
            QStringLiteral("XML повреждён в строке %1: %2")
                .arg(xml.lineNumber())
                .arg(xml.errorString()));
    }

    void enterRoot(QXmlStreamReader &xml) const
    {
        if (!xml.readNextStartElement()) {
            if (xml.hasError())
                broken(xml);
            fileError(m_path, QStringLiteral("в документе нет ни одного элемента"));
        }
        if (!isEd(xml, u"ED807"))
            fileError(m_path,
                QStringLiteral("это не справочник БИК ЦБ РФ (ED807 в пространстве имён %1), "
                               "а элемент %2")
                    .arg(Ed807Namespace, xml.qualifiedName().toString()));
    }

    void finish(QXmlStreamReader &xml) const
    {
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            broken(xml);
    }

    BankRecord readEntry(QXmlStreamReader &xml, int entry) const
    {
        const qint64 line = xml.lineNumber();
        auto bad = [&](const QString &cause) {
            fileError(m_path,
                QStringLiteral("запись %1 (строка %2): %3").arg(entry).arg(line).arg(cause));
        };
        BankRecord bank;
        const QString bic = xml.attributes().value(QLatin1String("BIC")).toString();
        if (bic.isEmpty())
            bad(QStringLiteral("нет БИК (атрибут BIC)"));
        static const QRegularExpression nineDigits(QStringLiteral("^[0-9]{9}$"));
        if (!nineDigits.match(bic).hasMatch())
            bad(QStringLiteral("БИК \"%1\" не из девяти цифр").arg(bic));
        bank.NEWNUM = bic.toLatin1();
        auto bytes = [](const QXmlStreamAttributes &a, const char *name) {
            return text::toCp1251(a.value(QLatin1String(name)));
        };

        bool participant = false;
        QByteArray activeAccount, anyAccount, activeRkc, anyRkc;
        while (xml.readNextStartElement()) {
            if (isEd(xml, u"ParticipantInfo")) {
                participant = true;
                const QXmlStreamAttributes a = xml.attributes();
                bank.NAMEP = bank.NAMEN = bytes(a, "NameP");
                bank.TNP = bytes(a, "Tnp");
                bank.NNP = (bank.TNP + ' ' + bytes(a, "Nnp")).trimmed();
                bank.ADR = bytes(a, "Adr");
                bank.RGN = bytes(a, "Rgn");
                bank.IND = bytes(a, "Ind");
                bank.REGN = bytes(a, "RegN");
                bank.PZN = bytes(a, "PtType");
                const QString dateIn = a.value(QLatin1String("DateIn")).toString();
                bank.DT_IZM = QDate::fromString(dateIn, Qt::ISODate);
                if (!dateIn.isEmpty() && !bank.DT_IZM.isValid())
                    bad(QStringLiteral("дата \"%1\" (атрибут DateIn) не дата").arg(dateIn));
            } else if (isEd(xml, u"Accounts")) {
                const QXmlStreamAttributes a = xml.attributes();
                if (a.value(QLatin1String("RegulationAccountType")) == u"CRSA") {
                    // A closed correspondent account may be listed beside the open one.
                    const bool active = a.value(QLatin1String("AccountStatus")).isEmpty()
                        || a.value(QLatin1String("AccountStatus")) == u"ACAC";
                    if (active && activeAccount.isEmpty()) {
                        activeAccount = bytes(a, "Account");
                        activeRkc = bytes(a, "AccountCBRBIC");
                    }
                    if (anyAccount.isEmpty()) {
                        anyAccount = bytes(a, "Account");
                        anyRkc = bytes(a, "AccountCBRBIC");
                    }
                }
            }
            xml.skipCurrentElement();
        }
        if (xml.hasError())
            broken(xml);
        if (!participant)
            bad(QStringLiteral("у БИК %1 нет сведений об участнике (ParticipantInfo)").arg(bic));
        bank.KSNP = activeAccount.isEmpty() ? anyAccount : activeAccount;
        bank.RKC = activeAccount.isEmpty() ? anyRkc : activeRkc;
        return bank;
    }

    QString m_path;
    QString m_text;
    int m_count = 0;
};

// ---------------------------------------------------------------- zip

QString zipErrorText(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

} // namespace

QByteArray unzipDirectory(const QString &path)
{
    // Read through Qt and opened from memory: the archive library then needs
    // no file name, whose encoding differs between systems.
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        fileError(path, QStringLiteral("не удалось открыть: %1").arg(in.errorString()));
    if (in.size() > MaxDocumentSize)
        fileError(
            path, QStringLiteral("архив слишком велик для справочника (%1 байт)").arg(in.size()));
    const QByteArray packed = in.readAll();
    if (packed.size() != in.size())
        fileError(path, QStringLiteral("ошибка чтения: %1").arg(in.errorString()));
    in.close();

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source
        = zip_source_buffer_create(packed.constData(), zip_uint64_t(packed.size()), 0, &error);
    zip_t *archive
        = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        const QString cause = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (source)
            zip_source_free(source);
        fileError(path, QStringLiteral("архив zip повреждён или не читается: %1").arg(cause));
    }
    zip_error_fini(&error);
    struct Closer
    {
        zip_t *a;
        ~Closer() { zip_discard(a); }
    } closer { archive };

    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    QList<zip_uint64_t> xmlFiles;
    zip_int64_t chosen = -1;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        if (name.endsWith(QLatin1Char('/'))
            || !name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
            continue;
        xmlFiles.append(zip_uint64_t(i));
        if (chosen < 0 && name.contains(QStringLiteral("ED807"), Qt::CaseInsensitive))
            chosen = i;
    }
    if (xmlFiles.size() == 1)
        chosen = zip_int64_t(xmlFiles.first());
    if (chosen < 0)
        fileError(path,
            xmlFiles.isEmpty()
                ? QStringLiteral("в архиве нет файла XML")
                : QStringLiteral(
                    "в архиве несколько файлов XML, и ни один не назван как справочник ED807"));

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(chosen), 0, &st) != 0)
        fileError(path,
            QStringLiteral("архив zip повреждён: %1")
                .arg(QString::fromLocal8Bit(zip_strerror(archive))));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(MaxDocumentSize))
        fileError(path,
            QStringLiteral("файл в архиве слишком велик для справочника (%1 байт)").arg(st.size));

    zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(chosen), 0);
    if (!file)
        fileError(path,
            QStringLiteral("архив zip повреждён: %1")
                .arg(QString::fromLocal8Bit(zip_strerror(archive))));
    QByteArray out;
    if (st.valid & ZIP_STAT_SIZE)
        out.reserve(qsizetype(st.size));
    char buf[1 << 16];
    for (;;) {
        const zip_int64_t got = zip_fread(file, buf, sizeof buf);
        if (got < 0) {
            const QString cause = QString::fromLocal8Bit(zip_file_strerror(file));
            zip_fclose(file);
            fileError(path, QStringLiteral("архив zip повреждён: %1").arg(cause));
        }
        if (got == 0)
            break;
        if (out.size() + got > MaxDocumentSize) {
            zip_fclose(file);
            fileError(path, QStringLiteral("файл в архиве слишком велик для справочника"));
        }
        out.append(buf, qsizetype(got));
    }
    if (const int rc = zip_fclose(file); rc != 0)
        fileError(path, QStringLiteral("архив zip повреждён: %1").arg(zipErrorText(rc)));
    return out;
}

std::unique_ptr<BankSource> BankSource::open(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        fileError(path, QStringLiteral("файл не найден"));
    if (!file.open(QIODevice::ReadOnly))
        fileError(path, QStringLiteral("не удалось открыть: %1").arg(file.errorString()));
    const QByteArray head = file.peek(64);
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        file.close();
        return std::make_unique<Ed807Source>(path, unzipDirectory(path));
    }
    const QByteArray trimmed
        = head.startsWith("\xEF\xBB\xBF") ? head.mid(3).trimmed() : head.trimmed();
    if (trimmed.startsWith('<')) {
        if (file.size() > MaxDocumentSize)
            fileError(path,
                QStringLiteral("файл слишком велик для справочника (%1 байт)").arg(file.size()));
        QByteArray bytes = file.readAll();
        if (bytes.size() != file.size())
            fileError(path, QStringLiteral("ошибка чтения: %1").arg(file.errorString()));
        file.close();
        return std::make_unique<Ed807Source>(path, std::move(bytes));
    }
    file.close();
    // The first byte of a dBASE table is its version; anything else is a file
    // of another kind, whatever the engine would make of its header.
    static const QByteArray versions(
        "\x02\x03\x04\x05\x30\x31\x32\x43\x63\x7B\x83\x8B\x8C\x8E\xCB\xE5\xF5\xFB", 18);
    if (head.size() < 32 || !versions.contains(head.at(0)))
        fileError(
            path, QStringLiteral("это не таблица dBASE и не справочник БИК в формате XML (ED807)"));
    return std::make_unique<DbaseSource>(path);
}

} // namespace zrn::importing
