#include "import/banksource.h"

#include "import/xmlpull.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zip.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zrn::importing {

namespace {

// A whole directory of the central bank is some tens of megabytes; anything
// far beyond is not one.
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

enum class Encoding { Unknown, Cp1251, Utf8 };

QString encodingName(Encoding e)
{
    return e == Encoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("windows-1251");
}

// UTF-8 as the standard has it (no overlong forms, no surrogates, nothing
// past U+10FFFF), fed piece by piece: a character may span two pieces.
class Utf8Check
{
public:
    // The offset within the piece of the first byte that cannot be there,
    // -1 when every byte can.
    qsizetype feed(const uchar *p, qsizetype n)
    {
        qsizetype i = 0;
        while (i < n) {
            if (m_need == 0) {
                // Runs of ASCII, eight bytes at a time.
                while (i + 8 <= n) {
                    quint64 word;
                    std::memcpy(&word, p + i, 8);
                    if (word & 0x8080808080808080ULL)
                        break;
                    i += 8;
                }
                if (i >= n)
                    break;
                const uchar c = p[i];
                if (c < 0x80) {
                    ++i;
                    continue;
                }
                m_lo = 0x80;
                m_hi = 0xBF;
                if (c >= 0xC2 && c <= 0xDF) {
                    m_need = 1;
                } else if (c == 0xE0) {
                    m_need = 2;
                    m_lo = 0xA0;
                } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
                    m_need = 2;
                } else if (c == 0xED) {
                    m_need = 2;
                    m_hi = 0x9F;
                } else if (c == 0xF0) {
                    m_need = 3;
                    m_lo = 0x90;
                } else if (c >= 0xF1 && c <= 0xF3) {
                    m_need = 3;
                } else if (c == 0xF4) {
                    m_need = 3;
                    m_hi = 0x8F;
                } else {
                    return i;
                }
                ++i;
                continue;
            }
            const uchar c = p[i];
            if (c < m_lo || c > m_hi)
                return i;
            m_lo = 0x80;
            m_hi = 0xBF;
            --m_need;
            ++i;
        }
        return -1;
    }
    bool complete() const { return m_need == 0; }

private:
    int m_need = 0;
    uchar m_lo = 0x80, m_hi = 0xBF;
};

bool isUtf8(QByteArrayView bytes)
{
    Utf8Check check;
    return check.feed(reinterpret_cast<const uchar *>(bytes.data()), bytes.size()) < 0
        && check.complete();
}

// The document's bytes on their way to the reader, from the file or out of
// the archive: counted, held to the size cap, and checked against the
// encoding the prolog declares (decided from the first piece). A fault ends
// the bytes (the reader then reports the document cut short) and is kept to
// be told instead.
class DocumentDevice
{
public:
    // Reads up to `max` bytes into `data`; 0 at the end, -1 with the cause
    // set on a failure.
    using Pull = std::function<qint64(char *data, qint64 max, QString &cause)>;

    DocumentDevice(Pull pull, qint64 total)
        : m_pull(std::move(pull))
        , m_total(total)
    {
    }

    qint64 consumed() const { return m_consumed; }
    qint64 total() const { return m_total; }
    Encoding encoding() const { return m_encoding; }
    const QString &fault() const { return m_fault; }

    qint64 read(char *data, qint64 max) { return pullChecked(data, max); }

private:
    static QRegularExpressionMatch declaration(QByteArrayView first)
    {
        static const QRegularExpression declared(
            QStringLiteral("^\\s*<\\?xml[^>]*\\bencoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
        return declared.match(QString::fromLatin1(first.first(qMin<qsizetype>(first.size(), 200))));
    }

    qint64 pullChecked(char *data, qint64 max)
    {
        if (!m_fault.isEmpty())
            return -1;
        // Qt's buffer asks for nothing at times: that is no end.
        if (max <= 0)
            return 0;
        QString cause;
        const qint64 got = m_pull(data, max, cause);
        if (got < 0)
            return failWith(cause);
        if (got == 0) {
            if (m_encoding == Encoding::Utf8 && !m_utf8.complete())
                return failWith(QStringLiteral(
                    "документ кончается посреди символа, недопустимо в кодировке UTF-8"));
            return 0;
        }
        if (m_consumed + got > MaxDocumentSize)
            return failWith(QStringLiteral("документ слишком велик для справочника"));
        if (m_encoding == Encoding::Unknown && !decideEncoding(QByteArrayView(data, got)))
            return -1;
        qsizetype bad = -1;
        if (m_encoding == Encoding::Utf8) {
            bad = m_utf8.feed(reinterpret_cast<const uchar *>(data), got);
        } else if (const void *at = std::memchr(data, 0x98, size_t(got))) {
            // The one byte that windows-1251 leaves without a letter.
            bad = static_cast<const char *>(at) - data;
        }
        if (bad >= 0)
            return failWith(
                QStringLiteral("байт 0x%1 на месте %2 недопустим в кодировке %3, которую "
                               "объявляет документ: файл в другой кодировке или повреждён")
                    .arg(uchar(data[bad]), 2, 16, QLatin1Char('0'))
                    .arg(m_consumed + bad + 1)
                    .arg(encodingName(m_encoding)));
        m_consumed += got;
        return got;
    }

    qint64 failWith(const QString &cause)
    {
        m_fault = cause;
        return -1;
    }

    // The encoding the prolog declares (the central bank writes
    // windows-1251), UTF-8 with a byte-order mark or without a declaration.
    bool decideEncoding(QByteArrayView first)
    {
        if (first.startsWith("\xEF\xBB\xBF")) {
            m_encoding = Encoding::Utf8;
            return true;
        }
        const QRegularExpressionMatch m = declaration(first);
        const QString name = m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("utf-8");
        if (name == u"windows-1251" || name == u"cp1251" || name == u"cp-1251")
            m_encoding = Encoding::Cp1251;
        else if (name == u"utf-8" || name == u"utf8")
            m_encoding = Encoding::Utf8;
        else
            return failWith(
                QStringLiteral("кодировка %1 не поддерживается (ожидается windows-1251 или UTF-8)")
                    .arg(m.captured(1))) >= 0;
        return true;
    }

    Pull m_pull;
    qint64 m_total = 0;
    qint64 m_consumed = 0;
    Encoding m_encoding = Encoding::Unknown;
    Utf8Check m_utf8;
    QString m_fault;
};

// A pull run ahead on a thread of its own: the file is read, or the archive
// unpacked, a megabyte at a time while the reader works on the bytes before,
// as `unzip` runs beside the reader it feeds. A few pieces wait at most.
class Prefetch
{
public:
    explicit Prefetch(DocumentDevice::Pull pull)
        : m_pull(std::move(pull))
        , m_thread([this] { run(); })
    {
    }
    ~Prefetch()
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_room.notify_all();
        m_thread.join();
    }
    Prefetch(const Prefetch &) = delete;
    Prefetch &operator=(const Prefetch &) = delete;

    qint64 read(char *data, qint64 max, QString &cause)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_ready.wait(hold, [this] { return !m_pieces.empty() || m_ended; });
        if (m_pieces.empty()) {
            if (m_failed) {
                cause = m_cause;
                return -1;
            }
            return 0;
        }
        QByteArray &piece = m_pieces.front();
        const qint64 n = qMin<qint64>(max, piece.size() - m_at);
        std::memcpy(data, piece.constData() + m_at, size_t(n));
        m_at += n;
        if (m_at == piece.size()) {
            m_pieces.pop_front();
            m_at = 0;
            m_room.notify_all();
        }
        return n;
    }

private:
    static constexpr qint64 Piece = 1 << 20;
    static constexpr size_t Waiting = 4;

    void run()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_room.wait(hold, [this] { return m_stop || m_pieces.size() < Waiting; });
                if (m_stop)
                    return;
            }
            QByteArray piece(Piece, Qt::Uninitialized);
            QString cause;
            const qint64 got = m_pull(piece.data(), Piece, cause);
            const std::lock_guard<std::mutex> hold(m_lock);
            if (got > 0) {
                piece.truncate(got);
                m_pieces.push_back(std::move(piece));
            } else {
                m_ended = true;
                m_failed = got < 0;
                m_cause = cause;
            }
            m_ready.notify_all();
            if (m_ended)
                return;
        }
    }

    DocumentDevice::Pull m_pull;
    std::mutex m_lock;
    std::condition_variable m_ready, m_room;
    std::deque<QByteArray> m_pieces;
    qint64 m_at = 0;
    bool m_stop = false, m_ended = false, m_failed = false;
    QString m_cause;
    std::thread m_thread; // last: it starts once the rest is made
};

DocumentDevice::Pull prefetched(DocumentDevice::Pull pull)
{
    auto ahead = std::make_shared<Prefetch>(std::move(pull));
    return
        [ahead](char *data, qint64 max, QString &cause) { return ahead->read(data, max, cause); };
}

// The names of a bank, checked against the encoding they were read in: a
// file in the other encoding is often valid in the declared one too, and
// only its letters give it away.
//   declared windows-1251, written in UTF-8: each Cyrillic letter reads as
//   two ("Банк" as "Р‘Р°РЅРє"), whose bytes are the UTF-8 of the name;
//   declared UTF-8, written in windows-1251: pairs of Cyrillic bytes that
//   happen to be valid UTF-8 read as accented Latin letters, never used in
//   the names of Russian banks.
QString wrongEncoding(Encoding declared, QStringView text, const QByteArray &cp1251)
{
    if (declared == Encoding::Cp1251) {
        bool high = false;
        for (const char c : cp1251)
            high = high || uchar(c) >= 0x80;
        if (high && isUtf8(cp1251))
            return QStringLiteral("UTF-8");
        return {};
    }
    for (const QChar c : text) {
        if (c.unicode() >= 0x00C0 && c.unicode() <= 0x024F && c.isLetter()
            && c != QChar(0x00D7) && c != QChar(0x00F7))
            return QStringLiteral("windows-1251");
    }
    return {};
}

class Ed807Source : public BankSource
{
public:
    Ed807Source(const QString &path, std::unique_ptr<DocumentDevice> device)
        : m_path(path)
        , m_device(std::move(device))
        , m_xml([d = m_device.get()](char *data, qint64 max) { return d->read(data, max); })
    {
        // The root is read now: a file that is not the directory fails here,
        // before the import touches anything.
        try {
            enterRoot();
        } catch (const XmlPull::Fault &f) {
            broken(f);
        }
    }

    int count() const override { return -1; }
    qint64 position() const override { return m_device->consumed(); }
    qint64 total() const override { return m_device->total(); }

    void read(
        const std::function<bool()> &, const std::function<void(const BankRecord &)> &take) override
    {
        try {
            int entry = 0;
            while (m_xml.readNextStartElement()) {
                if (!isEd("BICDirectoryEntry")) {
                    m_xml.skipCurrentElement();
                    continue;
                }
                ++entry;
                take(readEntry(entry));
            }
            m_xml.readToEnd();
        } catch (const XmlPull::Fault &f) {
            broken(f);
        }
    }

private:
    bool isEd(QByteArrayView name) const
    {
        return m_xml.name() == name && m_xml.namespaceUri() == "urn:cbr-ru:ed:v2.0";
    }

    [[noreturn]] void broken(const XmlPull::Fault &f) const
    {
        // A fault of the bytes is what cut the document short.
        if (!m_device->fault().isEmpty())
            fileError(m_path, m_device->fault());
        if (f.cutShort)
            fileError(m_path, QStringLiteral("документ обрывается на строке %1").arg(f.line));
        fileError(m_path, QStringLiteral("XML повреждён в строке %1: %2").arg(f.line).arg(f.cause));
    }

    void enterRoot()
    {
        if (!m_xml.readNextStartElement())
            fileError(m_path, QStringLiteral("в документе нет ни одного элемента"));
        if (!isEd("ED807"))
            fileError(m_path,
                QStringLiteral("это не справочник БИК ЦБ РФ (ED807 в пространстве имён %1), "
                               "а элемент %2")
                    .arg(Ed807Namespace, m_xml.decoded(m_xml.qualifiedName())));
    }

    // An attribute's text in code page 1251: a windows-1251 document's own
    // bytes, as they are.
    QByteArray bytes(const char *name) const
    {
        const QByteArrayView v = m_xml.attribute(name);
        return m_xml.utf8() ? text::toCp1251(QString::fromUtf8(v)) : v.toByteArray();
    }

    BankRecord readEntry(int entry)
    {
        XmlPull &xml = m_xml;
        const qint64 line = xml.lineNumber();
        auto bad = [&](const QString &cause) {
            fileError(m_path,
                QStringLiteral("запись %1 (строка %2): %3").arg(entry).arg(line).arg(cause));
        };
        BankRecord bank;
        const QByteArrayView bic = xml.attribute("BIC");
        if (bic.isEmpty())
            bad(QStringLiteral("нет БИК (атрибут BIC)"));
        bool digits = bic.size() == 9;
        for (const char c : bic)
            digits = digits && c >= '0' && c <= '9';
        if (!digits)
            bad(QStringLiteral("БИК \"%1\" не из девяти цифр").arg(xml.decoded(bic)));
        bank.NEWNUM = bic.toByteArray();
        // A name read in the wrong encoding stops the import: stored, it
        // would garble the directory.
        const Encoding encoding = xml.utf8() ? Encoding::Utf8 : Encoding::Cp1251;
        auto named = [&](const char *name) {
            const QByteArrayView v = xml.attribute(name);
            const QString text = xml.utf8() ? QString::fromUtf8(v) : QString();
            QByteArray b = xml.utf8() ? text::toCp1251(text) : v.toByteArray();
            const QString likely = wrongEncoding(encoding, text, b);
            if (!likely.isEmpty())
                bad(QStringLiteral("название \"%1\" (атрибут %2) читается неверно: документ "
                                   "объявляет кодировку %3, а написан, видимо, в %4")
                        .arg(xml.decoded(v), QLatin1String(name), encodingName(encoding), likely));
            return b;
        };

        bool participant = false;
        QByteArray activeAccount, anyAccount, activeRkc, anyRkc;
        while (xml.readNextStartElement()) {
            if (isEd("ParticipantInfo")) {
                participant = true;
                bank.NAMEP = bank.NAMEN = named("NameP");
                bank.TNP = bytes("Tnp");
                bank.NNP = (bank.TNP + ' ' + named("Nnp")).trimmed();
                bank.ADR = named("Adr");
                bank.RGN = bytes("Rgn");
                bank.IND = bytes("Ind");
                bank.REGN = bytes("RegN");
                bank.PZN = bytes("PtType");
                const QByteArrayView dateIn = xml.attribute("DateIn");
                bank.DT_IZM = QDate::fromString(QString::fromLatin1(dateIn), Qt::ISODate);
                if (!dateIn.isEmpty() && !bank.DT_IZM.isValid())
                    bad(QStringLiteral("дата \"%1\" (атрибут DateIn) не дата")
                            .arg(xml.decoded(dateIn)));
            } else if (isEd("Accounts")) {
                if (xml.attribute("RegulationAccountType") == "CRSA") {
                    // A closed correspondent account may be listed beside the open one.
                    const QByteArrayView status = xml.attribute("AccountStatus");
                    const bool active = status.isEmpty() || status == "ACAC";
                    if (active && activeAccount.isEmpty()) {
                        activeAccount = bytes("Account");
                        activeRkc = bytes("AccountCBRBIC");
                    }
                    if (anyAccount.isEmpty()) {
                        anyAccount = bytes("Account");
                        anyRkc = bytes("AccountCBRBIC");
                    }
                }
            }
            xml.skipCurrentElement();
        }
        if (!participant)
            bad(QStringLiteral("у БИК %1 нет сведений об участнике (ParticipantInfo)")
                    .arg(QString::fromLatin1(bank.NEWNUM)));
        bank.KSNP = activeAccount.isEmpty() ? anyAccount : activeAccount;
        bank.RKC = activeAccount.isEmpty() ? anyRkc : activeRkc;
        return bank;
    }

    QString m_path;
    std::unique_ptr<DocumentDevice> m_device;
    XmlPull m_xml;
};

// ---------------------------------------------------------------- zip

// The archive's document as a stream of bytes: the archive's one ".xml" file
// (or, among several, the one named like "…ED807…"), unpacked as it is read.
class ZipDocument
{
public:
    explicit ZipDocument(const QString &path)
        : m_path(path)
    {
        // The archive library reads the file through a handle Qt opened: it
        // then needs no file name, whose encoding differs between systems.
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            fileError(path, QStringLiteral("не удалось открыть: %1").arg(in.errorString()));
        if (in.size() > MaxDocumentSize)
            fileError(path,
                QStringLiteral("архив слишком велик для справочника (%1 байт)").arg(in.size()));
#ifdef Q_OS_WIN
        const int fd = ::_dup(in.handle());
        FILE *stream = fd >= 0 ? ::_fdopen(fd, "rb") : nullptr;
#else
        const int fd = ::dup(in.handle());
        FILE *stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
#endif
        if (!stream) {
            if (fd >= 0)
#ifdef Q_OS_WIN
                ::_close(fd);
#else
                ::close(fd);
#endif
            fileError(path, QStringLiteral("не удалось открыть"));
        }
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_filep_create(stream, 0, -1, &error);
        if (!source)
            std::fclose(stream);
        m_archive
            = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
        if (!m_archive) {
            const QString cause = QString::fromLocal8Bit(zip_error_strerror(&error));
            zip_error_fini(&error);
            if (source)
                zip_source_free(source);
            fileError(path, QStringLiteral("архив zip повреждён или не читается: %1").arg(cause));
        }
        zip_error_fini(&error);

        const zip_int64_t entries = zip_get_num_entries(m_archive, 0);
        QList<zip_uint64_t> xmlFiles;
        zip_int64_t chosen = -1;
        for (zip_int64_t i = 0; i < entries; ++i) {
            const QString name = QString::fromUtf8(zip_get_name(m_archive, zip_uint64_t(i), 0));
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
            fail(xmlFiles.isEmpty()
                    ? QStringLiteral("в архиве нет файла XML")
                    : QStringLiteral(
                        "в архиве несколько файлов XML, и ни один не назван как справочник ED807"));

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_archive, zip_uint64_t(chosen), 0, &st) != 0)
            fail(QStringLiteral("архив zip повреждён: %1")
                     .arg(QString::fromLocal8Bit(zip_strerror(m_archive))));
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(MaxDocumentSize))
            fail(QStringLiteral("файл в архиве слишком велик для справочника (%1 байт)")
                     .arg(st.size));
        if (st.valid & ZIP_STAT_SIZE)
            m_size = qint64(st.size);
        m_file = zip_fopen_index(m_archive, zip_uint64_t(chosen), 0);
        if (!m_file)
            fail(QStringLiteral("архив zip повреждён: %1")
                     .arg(QString::fromLocal8Bit(zip_strerror(m_archive))));
    }

    ~ZipDocument()
    {
        if (m_file)
            zip_fclose(m_file);
        if (m_archive)
            zip_discard(m_archive);
    }

    qint64 size() const { return m_size; }

    qint64 read(char *data, qint64 max, QString &cause)
    {
        if (m_closed)
            return 0;
        const zip_int64_t got = zip_fread(m_file, data, zip_uint64_t(max));
        if (got < 0) {
            cause = QStringLiteral("архив zip повреждён: %1")
                        .arg(QString::fromLocal8Bit(zip_file_strerror(m_file)));
            return -1;
        }
        if (got == 0 && !m_closed) {
            // The check of the unpacked bytes against the archive's sum.
            m_closed = true;
            const int rc = zip_fclose(m_file);
            m_file = nullptr;
            if (rc != 0) {
                cause = QStringLiteral("архив zip повреждён: %1").arg(zipErrorText(rc));
                return -1;
            }
        }
        return qint64(got);
    }

private:
    [[noreturn]] void fail(const QString &cause)
    {
        if (m_archive)
            zip_discard(m_archive);
        m_archive = nullptr;
        fileError(m_path, cause);
    }

    static QString zipErrorText(int code)
    {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return text;
    }

    QString m_path;
    zip_t *m_archive = nullptr;
    zip_file_t *m_file = nullptr;
    qint64 m_size = 0;
    bool m_closed = false;
};

} // namespace

std::unique_ptr<BankSource> BankSource::open(const QString &path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->exists())
        fileError(path, QStringLiteral("файл не найден"));
    if (!file->open(QIODevice::ReadOnly))
        fileError(path, QStringLiteral("не удалось открыть: %1").arg(file->errorString()));
    const QByteArray head = file->peek(64);
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        file->close();
        auto zip = std::make_shared<ZipDocument>(path);
        auto device = std::make_unique<DocumentDevice>(
            prefetched([zip](char *data, qint64 max, QString &cause) {
                return zip->read(data, max, cause);
            }),
            zip->size());
        return std::make_unique<Ed807Source>(path, std::move(device));
    }
    const QByteArray trimmed
        = head.startsWith("\xEF\xBB\xBF") ? head.mid(3).trimmed() : head.trimmed();
    if (trimmed.startsWith('<')) {
        if (file->size() > MaxDocumentSize)
            fileError(path,
                QStringLiteral("файл слишком велик для справочника (%1 байт)").arg(file->size()));
        // The size taken before the reading starts on its own thread.
        const qint64 size = file->size();
        auto device = std::make_unique<DocumentDevice>(
            prefetched([file](char *data, qint64 max, QString &cause) {
                const qint64 got = file->read(data, max);
                if (got < 0)
                    cause = QStringLiteral("ошибка чтения: %1").arg(file->errorString());
                return got;
            }),
            size);
        return std::make_unique<Ed807Source>(path, std::move(device));
    }
    file->close();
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
