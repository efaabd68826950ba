#include "platform/dbf/table.h"

#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "platform/text/codepage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <sys/uio.h>
#include <vector>
#endif

namespace zrn::dbf {

namespace {

constexpr int BaseHeaderSize = 32;
constexpr int Level7HeaderSize = 68;   // + the language driver's name and 4 reserved bytes
constexpr int BaseDescriptorSize = 32;
constexpr int Level7DescriptorSize = 48;
constexpr int BaseNameSize = 11;
constexpr int Level7NameSize = 32;
constexpr char HeaderTerminator = 0x0D;
constexpr char EndMarker = 0x1A;
// What a whole-table rewrite holds in memory at a time (records read, and
// records on their way to the new file).
constexpr int RewriteChunk = 4 << 20;

// Lock bytes far beyond any real table, as dBASE keeps its lock region past
// the data: locking them never stands in the way of reading or writing.
constexpr qint64 OpenLockOffset = 0x7FFFFFF0;
constexpr qint64 WriteLockOffset = 0x7FFFFFF1;

int lockWaitMs = 5000;

quint16 le16(const char *p)
{
    return quint16(uchar(p[0]) | uchar(p[1]) << 8);
}

quint32 le32(const char *p)
{
    return quint32(uchar(p[0])) | quint32(uchar(p[1])) << 8 | quint32(uchar(p[2])) << 16
        | quint32(uchar(p[3])) << 24;
}

void putLe16(char *p, quint32 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8 & 0xFF);
}

void putLe32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i) & 0xFF);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Text fields drop trailing blanks; NULs count as blanks, as some writers pad with them.
QByteArrayView trimTrailing(QByteArrayView v)
{
    qsizetype n = v.size();
    // Most of a wide text field is its padding: sixteen or eight blanks at a time.
#ifdef __SSE2__
    const __m128i blanks = _mm_set1_epi8(' ');
    while (n >= 16
        && _mm_movemask_epi8(_mm_cmpeq_epi8(
               _mm_loadu_si128(reinterpret_cast<const __m128i *>(v.data() + n - 16)), blanks))
            == 0xFFFF)
        n -= 16;
#endif
    while (n >= 8 && std::memcmp(v.data() + n - 8, "        ", 8) == 0)
        n -= 8;
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\0'))
        --n;
    return v.first(n);
}

// Numbers as the common readers take them: blanks around, then the asterisks
// that dBASE writes when a value overflowed its field, and a comma for the
// decimal point. Anything else that is not a number is no value.
bool parseNumberSlow(const char *first, const char *last, double &out)
{
    char buf[321];
    if (std::memchr(first, ',', size_t(last - first))) {
        qsizetype n = 0;
        for (const char *p = first; p < last; ++p)
            buf[n++] = *p == ',' ? '.' : *p;
        first = buf;
        last = buf + n;
    }
    if (*first == '+')
        ++first;
    const auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last && std::isfinite(out);
}

// Powers of ten that a double holds exactly.
constexpr double ExactTens[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12,
    1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

bool parseNumber(QByteArrayView v, double &out)
{
    const char *first = v.data();
    const char *last = first + v.size();
    // A number stands at the right of its field: eight blanks at a time.
    while (last - first >= 8 && std::memcmp(first, "        ", 8) == 0)
        first += 8;
    while (first < last && isSpace(*first))
        ++first;
    while (last > first && isSpace(last[-1]))
        --last;
    while (first < last && *first == '*')
        ++first;
    while (last > first && last[-1] == '*')
        --last;
    if (first == last || last - first > 320)
        return false;
    // What a field of a table holds (a sign, up to 19 digits, one point):
    // read from its digits. Digits that fit 53 bits divided by an exact power
    // of ten round once, to the double nearest the decimal, which is what the
    // full conversion gives; anything else goes to it.
    const char *p = first;
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;
    quint64 digits = 0;
    int count = 0;
    int decimals = -1;
    for (; p < last; ++p) {
        const unsigned d = unsigned(uchar(*p)) - '0';
        if (d <= 9) {
            if (++count > 19)
                return parseNumberSlow(first, last, out);
            digits = digits * 10 + d;
            if (decimals >= 0)
                ++decimals;
        } else if ((*p == '.' || *p == ',') && decimals < 0) {
            decimals = 0;
        } else {
            return parseNumberSlow(first, last, out);
        }
    }
    if (count == 0 || digits > (quint64(1) << 53) || decimals > 22)
        return parseNumberSlow(first, last, out);
    const double value = decimals > 0 ? double(digits) / ExactTens[decimals] : double(digits);
    out = negative ? -value : value;
    return true;
}

// A part of a date: digits, blanks around allowed as the common readers allow them.
int datePart(QByteArrayView v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && v[b] == ' ')
        ++b;
    while (e > b && v[e - 1] == ' ')
        --e;
    if (b == e)
        return -1;
    int n = 0;
    for (qsizetype i = b; i < e; ++i) {
        if (v[i] < '0' || v[i] > '9')
            return -1;
        n = n * 10 + (v[i] - '0');
    }
    return n;
}

QDate parseDateSlow(QByteArrayView v)
{
    const int y = datePart(v.sliced(0, 4));
    const int m = datePart(v.sliced(4, 2));
    const int d = datePart(v.sliced(6, 2));
    if (y < 1 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);  // an impossible date is invalid: no value
}

QDate parseDate(QByteArrayView v)
{
    if (v.size() < 8)
        return {};
    const uchar *p = reinterpret_cast<const uchar *>(v.data());
    unsigned digit[8];
    bool allDigits = true;
    for (int i = 0; i < 8; ++i) {
        digit[i] = unsigned(p[i]) - '0';
        allDigits = allDigits && digit[i] <= 9;
    }
    if (!allDigits) {
        v = v.first(8);
        if (std::all_of(v.begin(), v.end(), [](char c) { return c == ' ' || c == '0'; }))
            return {};
        return parseDateSlow(v);
    }
    // YYYYMMDD, the way every writer stores a date: its day counted by hand.
    const int y = int(digit[0] * 1000 + digit[1] * 100 + digit[2] * 10 + digit[3]);
    const int m = int(digit[4] * 10 + digit[5]);
    const int d = int(digit[6] * 10 + digit[7]);
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return {};
    static constexpr int Days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > Days[m - 1] + (m == 2 && leap ? 1 : 0))
        return {};
    // The Julian day of a date of the proleptic Gregorian calendar.
    const int a = (14 - m) / 12;
    const qint64 yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return QDate::fromJulianDay(
        d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

// The block number of a memo field: level 7 stores it as a 32-bit number,
// older levels as ten digits. Block 0 is the memo file's own header, so it
// means no memo.
QVariant parseMemo(QByteArrayView v)
{
    qint64 block = 0;
    if (v.size() == 4) {
        block = le32(v.data());
    } else {
        const QByteArrayView t = trimTrailing(v).trimmed();
        if (t.isEmpty() || t.size() > 18
            || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {};
        block = t.toLongLong();
    }
    return block == 0 ? QVariant() : QVariant(qlonglong(block));
}

QString fieldTitle(const Field &f)
{
    if (f.type == 'N' || f.type == 'F')
        return QStringLiteral("%1 (%2 %3,%4)").arg(f.name).arg(QLatin1Char(f.type)).arg(f.width).arg(f.decimals);
    return QStringLiteral("%1 (%2 %3)").arg(f.name).arg(QLatin1Char(f.type)).arg(f.width);
}

[[noreturn]] void notFit(const Field &f, const QString &value)
{
    throw DbError(QStringLiteral("Значение %1 не помещается в поле %2").arg(value, fieldTitle(f)));
}

[[noreturn]] void notConvertible(const Field &f, const QVariant &value, const QString &kind)
{
    throw DbError(QStringLiteral("Значение '%1' не является %2 для поля %3")
                      .arg(value.toString(), kind, fieldTitle(f)));
}

void putRight(char *out, int width, const char *text, int len)
{
    std::memset(out, ' ', size_t(width));
    std::memcpy(out + width - len, text, size_t(len));
}

void encodeNumber(const Field &f, char *out, const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<text::Money>()) {
        const QByteArray digits = value.value<text::Money>().toFixed(std::max(f.decimals, 0)).toLatin1();
        if (digits.size() > f.width)
            notFit(f, QString::fromLatin1(digits));
        putRight(out, f.width, digits.constData(), int(digits.size()));
        return;
    }
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        notConvertible(f, value, QStringLiteral("числом"));
    char buf[400];
    const int decimals = std::clamp(f.decimals, 0, 60);
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        notFit(f, QString::number(v, 'g', 17));
    int len = int(end - buf);
    const char *text = buf;
    // "-0.00" is zero: dBASE writes no sign there
    if (buf[0] == '-' && std::all_of(buf + 1, end, [](char c) { return c == '0' || c == '.'; })) {
        ++text;
        --len;
    }
    if (len > f.width)
        notFit(f, QString::fromLatin1(text, len));
    putRight(out, f.width, text, len);
}

void encodeDate(const Field &f, char *out, const QVariant &value)
{
    const QDate date = value.toDate();
    const bool none = (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
        || (!date.isValid() && (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime));
    if (none) {
        std::memset(out, ' ', size_t(f.width));  // a null date is no value
        return;
    }
    if (!date.isValid())
        notConvertible(f, value, QStringLiteral("датой"));
    char digits[8];
    if (f.width < 8 || !putDateDigits(date, digits))
        notFit(f, date.toString(Qt::ISODate));
    std::memset(out, ' ', size_t(f.width));
    std::memcpy(out, digits, sizeof digits);
}

void encodeLogical(const Field &f, char *out, const QVariant &value)
{
    char c = value.toBool() ? 'T' : 'F';
    if (value.typeId() == QMetaType::QString) {
        const QString t = value.toString().trimmed();
        const char first = t.isEmpty() ? ' ' : t.at(0).toLatin1();
        if (t.size() > 1 || first == '\0' || !std::strchr("TtYyFfNn? ", first))
            notConvertible(f, value, QStringLiteral("логическим значением"));
        c = std::strchr("TtYy", first) ? 'T' : std::strchr("FfNn", first) ? 'F' : ' ';
    }
    std::memset(out, ' ', size_t(f.width));
    if (f.width > 0)
        out[0] = c;
}

void encodeMemo(const Field &f, char *out, const QVariant &value)
{
    bool ok = false;
    const qlonglong block = value.toLongLong(&ok);
    if (!ok || block < 0)
        notConvertible(f, value, QStringLiteral("номером блока"));
    if (f.width == 4) {
        if (block > qlonglong(UINT_MAX))
            notFit(f, QString::number(block));
        putLe32(out, quint32(block));
        return;
    }
    const QByteArray text = QByteArray::number(block);
    if (text.size() > f.width)
        notFit(f, QString::fromLatin1(text));
    putRight(out, f.width, text.constData(), int(text.size()));
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString slashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString systemError(int code)
{
#ifdef Q_OS_WIN
    return QStringLiteral("код ошибки %1").arg(code);
#else
    return QString::fromLocal8Bit(std::strerror(code));
#endif
}

// Byte-range locks on one byte. Open-file-description locks on Linux, so two
// handles of one process exclude each other as two processes do.
enum class LockKind { Shared, Exclusive };

// 0 on success, else the system's error code; busy() tells a lock held elsewhere.
int lockByte(QFile &file, qint64 offset, LockKind kind, bool wait)
{
#ifdef Q_OS_WIN
    const HANDLE h = HANDLE(_get_osfhandle(file.handle()));
    OVERLAPPED ov = {};
    ov.Offset = DWORD(offset & 0xFFFFFFFF);
    ov.OffsetHigh = DWORD(offset >> 32);
    const DWORD flags = (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0)
        | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return LockFileEx(h, flags, 0, 1, 0, &ov) ? 0 : int(GetLastError());
#else
    struct flock fl = {};
    fl.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = 1;
#ifdef F_OFD_SETLK
    const int cmd = wait ? F_OFD_SETLKW : F_OFD_SETLK;
#else
    const int cmd = wait ? F_SETLKW : F_SETLK;
#endif
    while (::fcntl(file.handle(), cmd, &fl) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
#endif
}

void unlockByte(QFile &file, qint64 offset)
{
#ifdef Q_OS_WIN
    const HANDLE h = HANDLE(_get_osfhandle(file.handle()));
    OVERLAPPED ov = {};
    ov.Offset = DWORD(offset & 0xFFFFFFFF);
    ov.OffsetHigh = DWORD(offset >> 32);
    UnlockFileEx(h, 0, 1, 0, &ov);
#else
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = 1;
#ifdef F_OFD_SETLK
    ::fcntl(file.handle(), F_OFD_SETLK, &fl);
#else
    ::fcntl(file.handle(), F_SETLK, &fl);
#endif
#endif
}

bool busy(int code)
{
#ifdef Q_OS_WIN
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
#else
    return code == EAGAIN || code == EACCES;
#endif
}

// Whether the path still names the file that is open: another process may
// have renamed a packed table over it between our open and our lock.
bool stillAtPath(QFile &file, const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    Q_UNUSED(path);
    return true;  // Windows refuses to replace a file that is open
#else
    struct stat open = {};
    struct stat named = {};
    if (::fstat(file.handle(), &open) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#endif
}

// A field to be made, checked; `what` opens the error ("Таблицу x создать
// нельзя").
[[noreturn]] void badSpec(const QString &what, const FieldSpec &s, const QString &cause)
{
    throw DbError(QStringLiteral("%1: поле %2 — %3").arg(what, s.name, cause));
}

// The descriptor of a field to be made, at `offset` in the record: 32 bytes,
// or 48 in a level-7 table.
QByteArray descriptor(const QString &what, const FieldSpec &s, int offset, bool level7)
{
    const QByteArray name = text::toCp1251(s.name);
    const int nameSize = level7 ? Level7NameSize : BaseNameSize;
    if (name.isEmpty() || name.size() > nameSize - 1 || name.contains('\0') || name.contains(' '))
        badSpec(what, s, QStringLiteral("имя должно быть от 1 до %1 знаков без пробелов").arg(nameSize - 1));
    int width = s.width;
    int decimals = s.decimals;
    switch (s.type) {
    case 'C':
        if (width < 1 || width > 254)
            badSpec(what, s, QStringLiteral("ширина текста от 1 до 254"));
        break;
    case 'N':
    case 'F':
        if (width < 1 || width > 20)
            badSpec(what, s, QStringLiteral("ширина числа от 1 до 20"));
        if (decimals < 0 || decimals > 15 || (decimals > 0 && decimals > width - 2))
            badSpec(what, s, QStringLiteral("знаков после точки больше, чем вмещает ширина"));
        break;
    case 'D':
        width = width ? width : 8;
        if (width != 8)
            badSpec(what, s, QStringLiteral("ширина даты 8"));
        break;
    case 'L':
        width = width ? width : 1;
        if (width != 1)
            badSpec(what, s, QStringLiteral("ширина логического поля 1"));
        break;
    default:
        badSpec(what, s, QStringLiteral("тип %1 не создаётся (только C, N, F, D, L)").arg(QLatin1Char(s.type)));
    }
    if (s.type != 'N' && s.type != 'F' && decimals != 0)
        badSpec(what, s, QStringLiteral("знаки после точки бывают только у чисел"));
    QByteArray dsc(level7 ? Level7DescriptorSize : BaseDescriptorSize, '\0');
    std::memcpy(dsc.data(), name.constData(), size_t(name.size()));
    dsc[nameSize] = s.type;
    if (level7) {
        dsc[33] = char(width);
        dsc[34] = char(decimals);
    } else {
        // Where the field starts in the record: FoxPro's readers go by it.
        putLe32(dsc.data() + 12, quint32(offset));
        dsc[16] = char(width);
        dsc[17] = char(decimals);
    }
    return dsc;
}

} // namespace

namespace {

// An empty text, as the code page's conversion makes it (not a null string),
// shared: a blank field allocates nothing.
const QVariant &emptyText()
{
    static const QVariant empty(text::fromCp1251(QByteArrayView("", 0)));
    return empty;
}

} // namespace

QVariant decode(const Field &f, QByteArrayView record)
{
    if (f.offset < 0 || f.width < 0 || qsizetype(f.offset) + f.width > record.size())
        return {};
    const QByteArrayView v = record.sliced(f.offset, f.width);
    switch (f.type) {
    case 'N':
    case 'F': {
        double d = 0;
        return parseNumber(v, d) ? QVariant(d) : QVariant();
    }
    case 'D': {
        const QDate date = parseDate(v);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case 'L':
        if (v.isEmpty())
            return {};
        switch (v[0]) {
        case 'T': case 't': case 'Y': case 'y':
            return true;
        case 'F': case 'f': case 'N': case 'n':
            return false;
        default:
            return {};
        }
    case 'M':
        return parseMemo(v);
    default: {
        const QByteArrayView t = trimTrailing(v);
        if (t.isEmpty())
            return emptyText();
        QString s(t.size(), Qt::Uninitialized);
        text::fromCp1251(t, s.data());
        return QVariant(s);
    }
    }
}

QString decodeText(const Field &f, QByteArrayView record)
{
    if (f.offset < 0 || f.width < 0 || qsizetype(f.offset) + f.width > record.size())
        return {};
    return text::fromCp1251(trimTrailing(record.sliced(f.offset, f.width)));
}

bool putDateDigits(const QDate &date, char *out)
{
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    if (!date.isValid() || year < 1 || year > 9999)
        return false;
    for (int i = 3; i >= 0; --i, year /= 10)
        out[i] = char('0' + year % 10);
    out[4] = char('0' + month / 10);
    out[5] = char('0' + month % 10);
    out[6] = char('0' + day / 10);
    out[7] = char('0' + day % 10);
    return true;
}

bool decodeMoney(const Field &f, QByteArrayView record, text::Money &out)
{
    if (f.offset < 0 || f.width < 0 || qsizetype(f.offset) + f.width > record.size())
        return false;
    if (f.type != 'N' && f.type != 'F')
        return false;
    QByteArrayView v = record.sliced(f.offset, f.width);
    // Blanks, then the asterisks of an overflowed value, as parseNumber drops them.
    while (!v.isEmpty() && isSpace(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isSpace(v.back()))
        v.chop(1);
    while (!v.isEmpty() && v.front() == '*')
        v = v.sliced(1);
    while (!v.isEmpty() && v.back() == '*')
        v.chop(1);
    // The shape dBASE writes, "-1234.56", read straight from the bytes: a
    // list's totals read every row. Any other (more decimals to round, a
    // comma, a plus sign, more digits) goes through the text's parser.
    {
        const char *p = v.data(), *const end = p + v.size();
        const bool negative = p < end && *p == '-';
        p += negative;
        qint64 rubles = 0;
        int digits = 0;
        for (; p < end && uchar(*p - '0') < 10 && digits < 16; ++p, ++digits)
            rubles = rubles * 10 + (*p - '0');
        int kopecks = 0, decimals = 0;
        if (p < end && *p == '.') {
            for (++p; p < end && uchar(*p - '0') < 10 && decimals < 2; ++p, ++decimals)
                kopecks = kopecks * 10 + (*p - '0');
        }
        if (p == end && digits + decimals > 0 && digits <= 15) {
            for (; decimals < 2; ++decimals)
                kopecks *= 10;
            const qint64 value = rubles * 100 + kopecks;
            out = text::Money::fromKopecks(negative ? -value : value);
            return true;
        }
    }
    // The digits are widened on the stack.
    char16_t wide[32];
    const std::optional<text::Money> m = [&] {
        if (v.size() > qsizetype(sizeof wide / sizeof *wide))
            return text::Money::parse(QString::fromLatin1(v));
        for (qsizetype i = 0; i < v.size(); ++i)
            wide[i] = uchar(v[i]);
        return text::Money::parse(QStringView(wide, v.size()));
    }();
    if (!m)
        return false;
    out = *m;
    return true;
}

bool decodeNumber(const Field &f, QByteArrayView record, double &out)
{
    if (f.offset < 0 || f.width < 0 || qsizetype(f.offset) + f.width > record.size())
        return false;
    const QByteArrayView v = record.sliced(f.offset, f.width);
    switch (f.type) {
    case 'N':
    case 'F':
        if (!parseNumber(v, out))
            return false;
        out += 0.0;  // -0 is 0
        return true;
    case 'D': {
        const QDate date = parseDate(v);
        if (!date.isValid())
            return false;
        out = double(date.toJulianDay());
        return true;
    }
    default:
        return false;
    }
}

void encode(const Field &f, QByteArray &record, const QVariant &value)
{
    if (f.offset < 1 || f.width < 0 || qsizetype(f.offset) + f.width > record.size())
        throw DbError(QStringLiteral("Поле %1 лежит за концом записи длиной %2 байт")
                          .arg(fieldTitle(f)).arg(record.size()));
    char *out = record.data() + f.offset;
    if (!value.isValid() || value.isNull()) {
        std::memset(out, ' ', size_t(f.width));
        return;
    }
    switch (f.type) {
    case 'N':
    case 'F':
        encodeNumber(f, out, value);
        return;
    case 'D':
        encodeDate(f, out, value);
        return;
    case 'L':
        encodeLogical(f, out, value);
        return;
    case 'M':
        encodeMemo(f, out, value);
        return;
    default: {
        const QByteArray bytes = text::toCp1251(value.toString());
        const int n = int(std::min<qsizetype>(bytes.size(), f.width));
        std::memcpy(out, bytes.constData(), size_t(n));
        std::memset(out + n, ' ', size_t(f.width - n));
        return;
    }
    }
}

struct Table::Impl
{
    QString path;
    Mode mode = Mode::Shared;
    bool readOnly = false;
    std::unique_ptr<QFile> file;
    QByteArray header;  // every byte before the records, kept whole for pack and zap
    quint8 version = 0;
    quint8 languageDriver = 0;
    QDate lastUpdate;
    int headerLength = 0;
    int recordLength = 0;
    QList<Field> fields;
    int recordCount = 0;
    int writeLockDepth = 0;
    QDate today;  // the date the writes of one write lock stamp
    int generation = 0;

    void reset()
    {
        file.reset();
        header.clear();
        version = languageDriver = 0;
        lastUpdate = QDate();
        headerLength = recordLength = recordCount = writeLockDepth = 0;
        today = QDate();
        fields.clear();
        readOnly = false;
    }

    [[noreturn]] void damaged(const QString &cause) const
    {
        throw DbError(QStringLiteral("Таблица %1 повреждена: %2").arg(path, cause));
    }

    void ensureOpen() const
    {
        if (!file)
            throw DbError(QStringLiteral("Таблица не открыта"));
    }

    void ensureWritable() const
    {
        ensureOpen();
        if (readOnly)
            throw DbError(QStringLiteral("Таблица %1 открыта только для чтения: изменить её нельзя").arg(path));
    }

    void checkRecord(const QByteArray &record) const
    {
        if (record.size() != recordLength)
            throw DbError(QStringLiteral("Запись длиной %1 байт не подходит таблице %2: её записи длиной %3 байт")
                              .arg(record.size()).arg(path).arg(recordLength));
    }

    void checkIndex(int index) const
    {
        if (index < 0 || index >= recordCount)
            throw DbError(QStringLiteral("Записи %1 нет в таблице %2: в ней %3 записей")
                              .arg(index + 1).arg(path).arg(recordCount));
    }

    void readAt(qint64 pos, char *buf, qint64 n) const
    {
        if (!file->seek(pos))
            throw DbError(QStringLiteral("Ошибка чтения таблицы %1: %2").arg(path, file->errorString()));
        qint64 done = 0;
        while (done < n) {
            const qint64 got = file->read(buf + done, n - done);
            if (got < 0)
                throw DbError(QStringLiteral("Ошибка чтения таблицы %1: %2").arg(path, file->errorString()));
            if (got == 0)
                damaged(QStringLiteral("файл короче, чем записи в нём"));
            done += got;
        }
    }

    // A large read into fresh memory costs more in the memory's first touch
    // (a page fault and a cleared page every 4 KB) than in the copy: the
    // memory is asked for in huge pages. The records are read in pieces of
    // whole records, each handed to `visit` as soon as it is read, while it
    // is still in the reading core's cache. The threads of the program's
    // pool (and this one) take the pieces one after another from a common
    // count, so a thread that the system holds up leaves its share to the
    // others rather than keeping everyone waiting at the end; the threads
    // stay in the pool for the next read.
    void readAllAt(qint64 pos, char *buf, qint64 n, const Table::PartVisitor &visit) const
    {
        const qint64 rl = recordLength;
#ifdef Q_OS_LINUX
        constexpr qint64 Huge = 2 << 20;
        // What a thread must have to read for it to pay for itself: with
        // every record visited besides, a table of a few megabytes.
        const qint64 least = visit ? Huge : 16 * Huge;
        if (n < 2 * least || rl <= 0) {
            readAt(pos, buf, n);
            if (visit && n >= rl && rl > 0)
                visit(0, QByteArrayView(buf, n / rl * rl));
            return;
        }
        const quintptr from = (quintptr(buf) + Huge - 1) & ~(Huge - 1);
        const quintptr to = (quintptr(buf) + quintptr(n)) & ~(Huge - 1);
        if (to > from)
            ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
        // A piece to visit is half a huge page: small enough that its records
        // are still in the cache when visited, and two threads at most clear
        // one page together. A read alone goes faster in pieces of two pages.
        const qint64 perPiece = std::max<qint64>(1, (visit ? Huge / 2 : 2 * Huge) / rl);
        const qint64 records = n / rl;
        const qint64 pieces = (records + perPiece - 1) / perPiece;
        const int fd = file->handle();

        std::atomic<qint64> next { 0 };
        std::atomic<bool> stop { false };
        std::mutex failing;
        qint64 failedPiece = pieces; // the first piece that failed, and how
        int error = 0;
        bool cutShort = false;
        std::exception_ptr failure;
        auto fail = [&](qint64 piece, int code, bool shortFile, std::exception_ptr e) {
            const std::lock_guard<std::mutex> hold(failing);
            stop = true;
            if (piece >= failedPiece)
                return;
            failedPiece = piece;
            error = code;
            cutShort = shortFile;
            failure = std::move(e);
        };
        auto work = [&] {
            for (qint64 piece = next++; piece < pieces && !stop; piece = next++) {
                const qint64 first = piece * perPiece;
                const qint64 begin = first * rl;
                const qint64 end = piece == pieces - 1 ? n : begin + perPiece * rl;
                for (qint64 done = begin; done < end;) {
                    const ssize_t got
                        = ::pread(fd, buf + done, size_t(end - done), off_t(pos + done));
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0)
                        return fail(piece, got < 0 ? errno : 0, got == 0, {});
                    done += got;
                }
                if (!visit)
                    continue;
                try {
                    visit(int(first),
                        QByteArrayView(buf + begin, std::min(perPiece, records - first) * rl));
                } catch (...) {
                    return fail(piece, 0, false, std::current_exception());
                }
            }
        };
        QThreadPool *pool = QThreadPool::globalInstance();
        const qint64 helpers
            = std::min<qint64>({ qint64(pool->maxThreadCount()), pieces, n / least }) - 1;
        QSemaphore finished;
        int started = 0;
        // Only threads free now join in: a read never waits for the pool.
        while (started < helpers && pool->tryStart([&] {
            work();
            finished.release();
        }))
            ++started;
        work();
        finished.acquire(started);
        if (failure)
            std::rethrow_exception(failure);
        if (cutShort)
            damaged(QStringLiteral("файл короче, чем записи в нём"));
        if (failedPiece < pieces)
            throw DbError(QStringLiteral("Ошибка чтения таблицы %1: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(error))));
#else
        readAt(pos, buf, n);
        if (visit && rl > 0 && n >= rl)
            visit(0, QByteArrayView(buf, n / rl * rl));
#endif
    }

    void writeAt(qint64 pos, const char *buf, qint64 n)
    {
        if (!file->seek(pos) || file->write(buf, n) != n)
            throw DbError(QStringLiteral("Ошибка записи в таблицу %1: %2").arg(path, file->errorString()));
    }

    static QDate headerDate(const char *h)
    {
        const int yy = uchar(h[1]);
        // Some writers put the year of the century there; no table predates 1980
        return QDate(yy < 80 ? 2000 + yy : 1900 + yy, uchar(h[2]), uchar(h[3]));
    }

    // The records the file really holds: the header's count, the commit point
    // of appends, cut to the whole records in the file. Records past the
    // count are an append that never reached its end (a kill, a full disk):
    // they are not taken in, as the well-kept readers do not take them in, and
    // the next append writes over them.
    int effectiveCount(quint32 counted) const
    {
        const qint64 size = file->size();
        const qint64 room = size > headerLength ? (size - headerLength) / recordLength : 0;
        return int(std::min<qint64>({ qint64(counted), room, qint64(INT_MAX) }));
    }

    void readHeader()
    {
        const qint64 size = file->size();
        if (size < BaseHeaderSize)
            damaged(QStringLiteral("файл короче заголовка таблицы (%1 байт)").arg(size));
        char h[BaseHeaderSize];
        readAt(0, h, BaseHeaderSize);
        const quint8 ver = quint8(h[0]);
        const bool level7 = (ver & 7) == 4;
        const int firstDescriptor = level7 ? Level7HeaderSize : BaseHeaderSize;
        const int descriptorSize = level7 ? Level7DescriptorSize : BaseDescriptorSize;
        const int nameSize = level7 ? Level7NameSize : BaseNameSize;
        const int hl = le16(h + 8);
        const int rl = le16(h + 10);
        if (hl < firstDescriptor)
            damaged(QStringLiteral("длина заголовка %1 меньше наименьшей возможной (%2)").arg(hl).arg(firstDescriptor));
        if (hl > size)
            damaged(QStringLiteral("файл (%1 байт) короче своего заголовка (%2 байт)").arg(size).arg(hl));

        QByteArray bytes(hl, Qt::Uninitialized);
        readAt(0, bytes.data(), hl);
        QList<Field> list;
        int pos = firstDescriptor;
        int offset = 1;
        bool terminated = false;
        while (pos < hl) {
            if (bytes[pos] == HeaderTerminator) {
                terminated = true;
                break;
            }
            if (pos + descriptorSize > hl)
                damaged(QStringLiteral("длина заголовка %1 меньше, чем занимают описания полей").arg(hl));
            const char *dsc = bytes.constData() + pos;
            Field f;
            const char *nul = static_cast<const char *>(std::memchr(dsc, '\0', size_t(nameSize)));
            f.name = text::fromCp1251(QByteArrayView(dsc, nul ? nul - dsc : nameSize));
            f.type = dsc[nameSize];
            f.width = uchar(level7 ? dsc[33] : dsc[16]);
            f.decimals = uchar(level7 ? dsc[34] : dsc[17]);
            if (f.type == 'C') {
                // wide texts keep the high byte of their width in the decimals
                f.width |= f.decimals << 8;
                f.decimals = 0;
            }
            f.offset = offset;
            offset += f.width;
            list.append(f);
            pos += descriptorSize;
        }
        if (list.isEmpty())
            damaged(QStringLiteral("в заголовке нет описаний полей"));
        if (rl < offset)
            damaged(QStringLiteral("длина записи %1 меньше, чем нужно полям (%2)").arg(rl).arg(offset));
        if (!terminated && size > hl) {
            // Without its terminator the header must end where the records begin
            char first = 0;
            readAt(hl, &first, 1);
            if (first != ' ' && first != '*' && first != EndMarker)
                damaged(QStringLiteral("длина заголовка %1 не сходится с описаниями полей").arg(hl));
        }

        header = bytes;
        version = ver;
        languageDriver = quint8(h[29]);
        lastUpdate = headerDate(h);
        headerLength = hl;
        recordLength = rl;
        fields = list;
        recordCount = effectiveCount(le32(h + 4));
    }

    void readCount()
    {
        char h[8];
        readAt(0, h, 8);
        lastUpdate = headerDate(h);
        recordCount = effectiveCount(le32(h + 4));
    }

    // The last-update date and the count, after every write.
    void stampHeader()
    {
        if (!today.isValid())
            today = QDate::currentDate();
        char h[7];
        h[0] = char(std::clamp(today.year() - 1900, 0, 255));
        h[1] = char(today.month());
        h[2] = char(today.day());
        putLe32(h + 3, quint32(recordCount));
        writeAt(1, h, 7);
        std::memcpy(header.data() + 1, h, 7);
        lastUpdate = today;
    }

    // Waits a few seconds for another copy's write lock, then gives up: a
    // copy that stopped while it held the lock must not hold every other
    // copy forever.
    void lockForWrite()
    {
        // A read-only handle cannot hold a write lock; its shared lock still
        // keeps writers out while it reads.
        const LockKind kind = readOnly ? LockKind::Shared : LockKind::Exclusive;
        QElapsedTimer waited;
        waited.start();
        int pause = 1;
        for (;;) {
            const int rc = lockByte(*file, WriteLockOffset, kind, false);
            if (rc == 0)
                return;
            if (!busy(rc))
                throw DbError(QStringLiteral("Не удалось заблокировать таблицу %1 для записи: %2")
                                  .arg(path, systemError(rc)));
            if (waited.elapsed() >= lockWaitMs)
                throw DbError(QStringLiteral("Таблица %1 занята: её держит для записи другая копия "
                                             "программы. Подождав %2 с, запись отменена, ничего не изменено")
                                  .arg(QDir::toNativeSeparators(path))
                                  .arg((lockWaitMs + 999) / 1000));
            QThread::msleep(pause);
            pause = std::min(pause * 2, 50);
        }
    }

    // Under the write lock: when another program has put a new file in the
    // table's place (a pack renames its new file over the old one), every
    // write from here on must reach the new file, not the old one that no
    // name leads to any more.
    void followReplacement()
    {
        if (stillAtPath(*file, path))
            return;
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto fresh = std::make_unique<QFile>(path);
            if (!fresh->open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)
                && !(readOnly && fresh->open(QIODevice::ReadOnly | QIODevice::Unbuffered)))
                throw DbError(QStringLiteral("Таблица %1 заменена другой программой, и открыть её "
                                             "снова не удалось: %2")
                                  .arg(path, fresh->errorString()));
            int rc = lockByte(*fresh, OpenLockOffset, LockKind::Shared, false);
            if (rc != 0)
                throw DbError(busy(rc) ? QStringLiteral("Таблица %1 открыта другой программой монопольно").arg(path)
                                       : QStringLiteral("Не удалось заблокировать таблицу %1: %2")
                                             .arg(path, systemError(rc)));
            std::swap(file, fresh);
            try {
                lockForWrite();
            } catch (...) {
                std::swap(file, fresh);
                throw;
            }
            unlockByte(*fresh, WriteLockOffset);
            if (!stillAtPath(*file, path))
                continue;  // replaced once more meanwhile
            QByteArray h(headerLength, Qt::Uninitialized);
            readAt(0, h.data(), headerLength);
            if (le16(h.constData() + 8) != headerLength || le16(h.constData() + 10) != recordLength)
                damaged(QStringLiteral("другая программа заменила её файлом другого устройства"));
            header = h;
            ++generation;
            return;
        }
        throw DbError(QStringLiteral("Таблица %1 переписывается другой программой").arg(path));
    }

    // Writes whole records at the end: the count, stamped after them, makes
    // them part of the table. A write that fails half-way is cut back to the
    // end before it with its end marker.
    int appendRecords(const QList<QByteArrayView> &records)
    {
        const int first = recordCount;
        if (qint64(first) + records.size() > INT_MAX)
            throw DbError(QStringLiteral("В таблицу %1 больше не поместится ни одной записи").arg(path));
        for (const QByteArrayView r : records) {
            if (r.size() != recordLength)
                throw DbError(QStringLiteral("Запись длиной %1 байт не подходит таблице %2: её записи длиной %3 байт")
                                  .arg(r.size()).arg(path).arg(recordLength));
        }
        const qint64 end = headerLength + qint64(first) * recordLength;
        const qint64 at = writeRecordsAt(end, records);
        recordCount = first + int(records.size());
        // What an earlier append cut short left after the count goes now.
        if (file->size() > at)
            file->resize(at);
        try {
            stampHeader();
        } catch (...) {
            recordCount = first;
            cutBack(end);
            throw;
        }
        return first;
    }

    // The records and the end marker after them, from `end` on; returns where
    // they stop. On a failure the file is cut back to `end` first.
    qint64 writeRecordsAt(qint64 end, const QList<QByteArrayView> &records)
    {
        auto fail = [&](const QString &cause) {
            cutBack(end);
            throw DbError(QStringLiteral("Ошибка записи в таблицу %1: %2").arg(path, cause));
        };
#ifdef Q_OS_LINUX
        // Straight from where the records lie, many to a call: an import's
        // hundred megabytes are not copied once more on their way out.
#ifdef IOV_MAX
        constexpr size_t MaxParts = IOV_MAX;
#else
        constexpr size_t MaxParts = 1024;
#endif
        std::vector<iovec> parts;
        parts.reserve(size_t(records.size()) + 1);
        for (const QByteArrayView r : records)
            parts.push_back({ const_cast<char *>(r.data()), size_t(r.size()) });
        parts.push_back({ const_cast<char *>(&EndMarker), 1 });
        const int fd = file->handle();
        qint64 at = end;
        size_t next = 0;
        while (next < parts.size()) {
            const ssize_t put = ::pwritev(fd, parts.data() + next,
                int(std::min(parts.size() - next, MaxParts)), off_t(at));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                fail(systemError(put < 0 ? errno : ENOSPC));
            at += put;
            // Step past what went out; a part cut short goes on from its rest.
            size_t left = size_t(put);
            while (left > 0 && left >= parts[next].iov_len)
                left -= parts[next++].iov_len;
            if (left > 0) {
                parts[next].iov_base = static_cast<char *>(parts[next].iov_base) + left;
                parts[next].iov_len -= left;
            }
        }
        return at;
#else
        // Gathered into large writes.
        constexpr qsizetype Chunk = 8 << 20;
        QByteArray buffer;
        buffer.reserve(std::min<qsizetype>(Chunk, records.size() * qsizetype(recordLength)) + 1);
        qint64 at = end;
        auto flush = [&] {
            if (!file->seek(at) || file->write(buffer) != buffer.size())
                fail(file->errorString());
            at += buffer.size();
            buffer.truncate(0);
        };
        for (const QByteArrayView r : records) {
            if (buffer.size() + r.size() > Chunk)
                flush();
            buffer.append(r);
        }
        buffer.append(EndMarker);
        flush();
        return at;
#endif
    }

    void cutBack(qint64 end)
    {
        if (file->resize(end) && file->seek(end))
            file->write(&EndMarker, 1);
    }

    // Writes the table anew beside the old file and puts it in the old one's
    // place, so that a crash leaves one of the two whole. A table that is a
    // link is rewritten where the link points: the link stays, and so the
    // table stays one.
    void replaceFile(const QByteArray &content)
    {
        io::WholeFileWriter fresh(path);
        openFresh(fresh);
        if (!fresh.write(content))
            failRewrite(fresh, fresh.errorString());
        publish(fresh, content.left(headerLength));
    }

    // The new file of a whole-table rewrite, beside the old one.
    void openFresh(io::WholeFileWriter &fresh) const
    {
        fresh.setFollowLink(true);
        if (!fresh.open())
            throw DbError(
                QStringLiteral("Не удалось создать новый файл таблицы %1 в папке %2: %3")
                    .arg(path,
                        QDir::toNativeSeparators(QFileInfo(fresh.targetPath()).absolutePath()),
                        fresh.errorString()));
    }

    [[noreturn]] void failRewrite(io::WholeFileWriter &fresh, const QString &cause) const
    {
        fresh.cancel();
        throw DbError(QStringLiteral("Не удалось переписать таблицу %1: %2").arg(path, cause));
    }

    // Puts the new file, written whole, in the old one's place and follows it.
    void publish(io::WholeFileWriter &fresh, const QByteArray &newHeader)
    {
        auto fail = [&](const QString &cause) { failRewrite(fresh, cause); };
#ifdef Q_OS_WIN
        // Windows renames no file that is open: the old handle goes first.
        file->close();
        if (!fresh.commit(io::WholeFileWriter::Commit::Replace, true)) {
            const QString cause = fresh.errorString();
            file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered);
            lockByte(*file, OpenLockOffset, LockKind::Exclusive, false);
            throw DbError(QStringLiteral("Не удалось переписать таблицу %1: %2").arg(path, cause));
        }
        auto renamed = std::make_unique<QFile>();
        const int fd = fresh.takeHandle();
        if (fd < 0
            || !renamed->open(
                fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)
            || lockByte(*renamed, OpenLockOffset, LockKind::Exclusive, false) != 0) {
            reset();
            throw DbError(QStringLiteral("Таблица %1 переписана, но открыть её снова не удалось").arg(path));
        }
#else
        {
            // Locked before it takes the old file's name, so no one gets in between
            QFile lockHandle;
            if (!lockHandle.open(fresh.handle(), QIODevice::ReadWrite | QIODevice::Unbuffered,
                    QFileDevice::DontCloseHandle))
                fail(lockHandle.errorString());
            if (const int rc = lockByte(lockHandle, OpenLockOffset, LockKind::Exclusive, false);
                rc != 0)
                fail(systemError(rc));
        }
        if (!fresh.commit(io::WholeFileWriter::Commit::Replace, true))
            fail(fresh.errorString());
        auto renamed = std::make_unique<QFile>();
        if (!renamed->open(fresh.takeHandle(), QIODevice::ReadWrite | QIODevice::Unbuffered,
                QFileDevice::AutoCloseHandle)) {
            reset();
            throw DbError(
                QStringLiteral("Таблица %1 переписана, но открыть её снова не удалось").arg(path));
        }
#endif
        file = std::move(renamed);
        header = newHeader;
        lastUpdate = headerDate(header.constData());
    }

    // A rewrite killed before its rename leaves its new file behind. Only
    // the holder of the exclusive lock may take them away: a rewrite in
    // progress elsewhere holds that lock itself.
    void removeLeftovers() const
    {
        const QString target = QFileInfo(path).canonicalFilePath();
        for (const QString &leftover :
            io::WholeFileWriter::leftovers(target.isEmpty() ? path : target))
            QFile::remove(leftover);
    }

    QByteArray rewrittenHeader(int count) const
    {
        QByteArray h = header;
        const QDate today = QDate::currentDate();
        h[1] = char(std::clamp(today.year() - 1900, 0, 255));
        h[2] = char(today.month());
        h[3] = char(today.day());
        putLe32(h.data() + 4, quint32(count));
        return h;
    }
};

Table::Table()
    : d(std::make_unique<Impl>())
{
}

Table::~Table() = default;

QString Table::findFile(const QString &folder, const QString &name)
{
    QString dir = slashes(folder);
    QString base = slashes(name);
    const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        dir = joinPath(dir, base.left(slash + 1));
        base = base.mid(slash + 1);
    }
    const QString exact = joinPath(dir, base);
    if (base.isEmpty())
        return exact;
#ifndef Q_OS_WIN
    if (QFileInfo::exists(exact))
        return exact;
#endif
    // A case-blind file system (Windows) finds the file by any spelling; the
    // messages and the names made from it (backups, leftovers) take the one
    // on disk, as they do on Linux.
    const QStringList entries = QDir(dir.isEmpty() ? QStringLiteral(".") : dir)
                                    .entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(base, Qt::CaseInsensitive) == 0)
            return joinPath(dir, entry);
    }
    return exact;
}

QString Table::resolve(const QString &path)
{
    const QString p = slashes(path);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return findFile(QString(), p);
    return findFile(p.left(slash + 1), p.mid(slash + 1));
}

void Table::create(const QString &path, const QList<FieldSpec> &specs, quint8 languageDriver)
{
    create(path, specs, {}, languageDriver);
}

void Table::create(const QString &path, const QList<FieldSpec> &specs,
    const QList<QVariantList> &rows, quint8 languageDriver)
{
    const QString file = resolve(path);
    if (QFileInfo::exists(file))
        throw DbError(QStringLiteral("Таблица %1 уже существует").arg(file));
    if (specs.isEmpty())
        throw DbError(QStringLiteral("Таблицу %1 создать нельзя: у неё нет полей").arg(file));

    const int headerLength = BaseHeaderSize + BaseDescriptorSize * int(specs.size()) + 1;
    if (headerLength > 0xFFFF)
        throw DbError(QStringLiteral("Таблицу %1 создать нельзя: слишком много полей").arg(file));
    QByteArray bytes(headerLength, '\0');
    int offset = 1;
    for (int i = 0; i < specs.size(); ++i) {
        const FieldSpec &s = specs.at(i);
        for (int j = 0; j < i; ++j) {
            if (specs.at(j).name.compare(s.name, Qt::CaseInsensitive) == 0)
                badSpec(QStringLiteral("Таблицу %1 создать нельзя").arg(file), s,
                        QStringLiteral("такое поле уже есть"));
        }
        const QByteArray dsc = descriptor(QStringLiteral("Таблицу %1 создать нельзя").arg(file), s,
                                          offset, false);
        std::memcpy(bytes.data() + BaseHeaderSize + BaseDescriptorSize * i, dsc.constData(),
                    size_t(dsc.size()));
        offset += uchar(dsc[16]);
    }
    if (offset > 0xFFFF)
        throw DbError(QStringLiteral("Таблицу %1 создать нельзя: запись длиннее 65535 байт").arg(file));

    const QDate today = QDate::currentDate();
    bytes[0] = 0x03;
    bytes[1] = char(std::clamp(today.year() - 1900, 0, 255));
    bytes[2] = char(today.month());
    bytes[3] = char(today.day());
    putLe16(bytes.data() + 8, quint32(headerLength));
    putLe16(bytes.data() + 10, quint32(offset));
    bytes[29] = char(languageDriver);
    bytes[headerLength - 1] = HeaderTerminator;

    if (!rows.isEmpty()) {
        QList<Field> fields;
        int at = 1;
        for (const FieldSpec &s : specs) {
            Field f;
            f.name = s.name;
            f.type = s.type;
            f.width = s.width ? s.width : (s.type == 'D' ? 8 : 1);
            f.decimals = s.decimals;
            f.offset = at;
            at += f.width;
            fields.append(f);
        }
        for (const QVariantList &row : rows) {
            QByteArray record(offset, ' ');
            for (int i = 0; i < fields.size() && i < row.size(); ++i)
                encode(fields.at(i), record, row.at(i));
            bytes.append(record);
        }
        putLe32(bytes.data() + 4, quint32(rows.size()));
    }
    bytes.append(EndMarker);

    // Written whole under a name of its own and then given the table's name
    // only if that is still free: a table is there complete or not at all.
    io::WholeFileOptions options;
    options.commit = io::WholeFileWriter::Commit::CreateNew;
    QString cause;
    if (!io::writeWholeFile(file, bytes, options, &cause)) {
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
            throw DbError(QStringLiteral("Таблица %1 уже существует").arg(file));
        throw DbError(QStringLiteral("Не удалось создать таблицу %1: %2").arg(file, cause));
    }
}

void Table::open(const QString &path, Mode mode)
{
    close();
    const QString file = resolve(path);
    d->path = file;
    d->mode = mode;
    const QFileInfo info(file);
    if (!info.exists())
        throw DbError(QStringLiteral("Таблица %1 не найдена").arg(file));
    try {
        // A pack in another process may swap the file between our open and
        // our lock; then the lock is on a file no longer there, and we retry.
        for (int attempt = 0;; ++attempt) {
            d->file = std::make_unique<QFile>(file);
            d->readOnly = !info.isWritable()
                || !d->file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered);
            if (d->readOnly && !d->file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                throw DbError(QStringLiteral("Не удалось открыть таблицу %1: %2").arg(file, d->file->errorString()));
            if (mode == Mode::Exclusive && d->readOnly)
                throw DbError(QStringLiteral("Таблица %1 доступна только для чтения: монопольно её открыть нельзя").arg(file));
            const int rc = lockByte(*d->file, OpenLockOffset,
                                    mode == Mode::Exclusive ? LockKind::Exclusive : LockKind::Shared, false);
            if (rc != 0 && busy(rc)) {
                throw DbError(mode == Mode::Exclusive
                                  ? QStringLiteral("Таблица %1 открыта другой программой").arg(file)
                                  : QStringLiteral("Таблица %1 открыта другой программой монопольно").arg(file));
            }
            if (rc != 0)
                throw DbError(QStringLiteral("Не удалось заблокировать таблицу %1: %2").arg(file, systemError(rc)));
            if (stillAtPath(*d->file, file))
                break;
            if (attempt == 5)
                throw DbError(QStringLiteral("Таблица %1 переписывается другой программой").arg(file));
        }
        if (mode == Mode::Exclusive)
            d->removeLeftovers();
        d->readHeader();
    } catch (...) {
        d->reset();
        throw;
    }
}

void Table::close()
{
    d->reset();
}

bool Table::isOpen() const
{
    return d->file != nullptr;
}

QString Table::path() const
{
    return d->path;
}

Table::Mode Table::mode() const
{
    return d->mode;
}

bool Table::isReadOnly() const
{
    return d->readOnly;
}

quint8 Table::version() const
{
    return d->version;
}

quint8 Table::languageDriver() const
{
    return d->languageDriver;
}

QDate Table::lastUpdate() const
{
    return d->lastUpdate;
}

int Table::headerLength() const
{
    return d->headerLength;
}

int Table::recordLength() const
{
    return d->recordLength;
}

const QList<Field> &Table::fields() const
{
    return d->fields;
}

const Field &Table::field(int index) const
{
    if (index < 0 || index >= d->fields.size())
        throw DbError(QStringLiteral("Поля %1 нет в таблице %2").arg(index + 1).arg(d->path));
    return d->fields.at(index);
}

int Table::fieldIndex(QStringView name) const
{
    for (int i = 0; i < d->fields.size(); ++i) {
        if (QStringView(d->fields.at(i).name).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Table::recordCount() const
{
    return d->recordCount;
}

void Table::refresh()
{
    d->ensureOpen();
    d->readCount();
}

QByteArray Table::readRecord(int index) const
{
    d->ensureOpen();
    d->checkIndex(index);
    QByteArray record(d->recordLength, Qt::Uninitialized);
    d->readAt(d->headerLength + qint64(index) * d->recordLength, record.data(), d->recordLength);
    return record;
}

QByteArray Table::readRecords(int first, int count) const
{
    d->ensureOpen();
    if (count <= 0)
        return {};
    d->checkIndex(first);
    d->checkIndex(first + count - 1);
    QByteArray records(qsizetype(count) * d->recordLength, Qt::Uninitialized);
    d->readAt(d->headerLength + qint64(first) * d->recordLength, records.data(), records.size());
    return records;
}

int Table::generation() const
{
    return d->generation;
}

int Table::writeLockWaitMs()
{
    return lockWaitMs;
}

void Table::setWriteLockWaitMs(int ms)
{
    lockWaitMs = std::max(ms, 0);
}

QByteArray Table::readAll()
{
    QByteArray all;
    readAll(all);
    return all;
}

void Table::readAll(QByteArray &buffer)
{
    readAll(buffer, {});
}

void Table::readAll(QByteArray &buffer, const PartVisitor &visit)
{
    refresh();
    const qsizetype size = qsizetype(d->recordCount) * d->recordLength;
    if (buffer.capacity() < size)
        buffer = QByteArray(size, Qt::Uninitialized);
    else
        buffer.resize(size);
    d->readAllAt(d->headerLength, buffer.data(), buffer.size(), visit);
}

bool Table::isDeleted(int index) const
{
    d->ensureOpen();
    d->checkIndex(index);
    char flag = 0;
    d->readAt(d->headerLength + qint64(index) * d->recordLength, &flag, 1);
    return flag == '*';
}

QByteArray Table::blankRecord() const
{
    return QByteArray(d->recordLength, ' ');
}

int Table::append(const QByteArray &record)
{
    d->ensureWritable();
    d->checkRecord(record);
    WriteLock lock(*this);
    return d->appendRecords({ QByteArrayView(record) });
}

int Table::appendRecords(const QList<QByteArrayView> &records)
{
    d->ensureWritable();
    WriteLock lock(*this);
    if (records.isEmpty())
        return d->recordCount;
    return d->appendRecords(records);
}

void Table::write(int index, const QByteArray &record)
{
    d->ensureWritable();
    d->checkRecord(record);
    WriteLock lock(*this);
    d->checkIndex(index);
    d->writeAt(d->headerLength + qint64(index) * d->recordLength, record.constData(), record.size());
    d->stampHeader();
}

void Table::setDeleted(int index, bool deleted)
{
    d->ensureWritable();
    WriteLock lock(*this);
    d->checkIndex(index);
    const char flag = deleted ? '*' : ' ';
    d->writeAt(d->headerLength + qint64(index) * d->recordLength, &flag, 1);
    d->stampHeader();
}

void Table::pack()
{
    d->ensureWritable();
    if (d->mode != Mode::Exclusive)
        throw DbError(QStringLiteral("Таблицу %1 можно упаковать, только открыв её монопольно").arg(d->path));
    refresh();
    Rewrite rewrite(*this);
    const int rl = d->recordLength;
    const int total = d->recordCount;
    const int chunk = std::max(1, RewriteChunk / rl);
    QByteArray kept;
    for (int first = 0; first < total; first += chunk) {
        const QByteArray some = readRecords(first, std::min(chunk, total - first));
        kept.resize(0);
        for (qsizetype pos = 0; pos < some.size(); pos += rl) {
            if (some.at(pos) != '*')
                kept.append(some.constData() + pos, rl);
        }
        rewrite.append(kept);
    }
    rewrite.commit();
}

void Table::zap()
{
    d->ensureWritable();
    if (d->mode != Mode::Exclusive)
        throw DbError(QStringLiteral("Таблицу %1 можно очистить, только открыв её монопольно").arg(d->path));
    Rewrite(*this).commit();
}

void Table::replaceRecords(const QByteArray &records)
{
    d->ensureWritable();
    if (d->mode != Mode::Exclusive)
        throw DbError(QStringLiteral("Таблицу %1 можно переписать, только открыв её монопольно")
                          .arg(d->path));
    const int rl = d->recordLength;
    if (rl <= 0 || records.size() % rl != 0 || records.size() / rl > INT_MAX)
        throw DbError(QStringLiteral(
            "Записи общей длиной %1 байт не подходят таблице %2: её записи длиной %3 байт")
                          .arg(records.size())
                          .arg(d->path)
                          .arg(rl));
    Rewrite rewrite(*this);
    rewrite.append(records);
    rewrite.commit();
}

Table::Rewrite::Rewrite(Table &table)
    : m_table(table)
{
    Impl &d = *table.d;
    d.ensureWritable();
    if (d.mode != Mode::Exclusive)
        throw DbError(QStringLiteral("Таблицу %1 можно переписать, только открыв её монопольно")
                          .arg(d.path));
    m_fresh = std::make_unique<io::WholeFileWriter>(d.path);
    d.openFresh(*m_fresh);
    // The count is stamped at the end, when it is known.
    if (!m_fresh->write(d.rewrittenHeader(0)))
        d.failRewrite(*m_fresh, m_fresh->errorString());
}

Table::Rewrite::~Rewrite() = default; // an uncommitted new file goes with its writer

void Table::Rewrite::append(QByteArrayView records)
{
    Impl &d = *m_table.d;
    const int rl = d.recordLength;
    if (rl <= 0 || records.size() % rl != 0)
        throw DbError(QStringLiteral(
            "Записи общей длиной %1 байт не подходят таблице %2: её записи длиной %3 байт")
                          .arg(records.size())
                          .arg(d.path)
                          .arg(rl));
    if (m_count + records.size() / rl > INT_MAX)
        throw DbError(
            QStringLiteral("В таблицу %1 больше не поместится ни одной записи").arg(d.path));
    m_count += records.size() / rl;
    if (m_buffer.isEmpty() && records.size() >= RewriteChunk) {
        if (!m_fresh->write(records))
            d.failRewrite(*m_fresh, m_fresh->errorString());
        m_flushed = m_count;
        return;
    }
    m_buffer.append(records.data(), records.size());
    if (m_buffer.size() >= RewriteChunk)
        flush();
}

void Table::Rewrite::overwrite(int index, QByteArrayView record)
{
    Impl &d = *m_table.d;
    if (record.size() != d.recordLength)
        throw DbError(QStringLiteral("Запись длиной %1 байт не подходит таблице %2: её записи длиной %3 байт")
                          .arg(record.size()).arg(d.path).arg(d.recordLength));
    writeOver(index, 0, record);
}

void Table::Rewrite::setDeleted(int index)
{
    writeOver(index, 0, QByteArrayView("*", 1));
}

void Table::Rewrite::writeOver(int index, int offset, QByteArrayView bytes)
{
    Impl &d = *m_table.d;
    if (index < 0 || index >= m_count)
        throw DbError(QStringLiteral("Записи %1 нет в новом файле таблицы %2").arg(index + 1).arg(d.path));
    if (index >= m_flushed) {
        const qsizetype at = qsizetype(index - m_flushed) * d.recordLength + offset;
        std::memcpy(m_buffer.data() + at, bytes.data(), size_t(bytes.size()));
        return;
    }
    if (!m_fresh->writeAt(d.headerLength + qint64(index) * d.recordLength + offset, bytes))
        d.failRewrite(*m_fresh, m_fresh->errorString());
}

void Table::Rewrite::flush()
{
    if (m_buffer.isEmpty())
        return;
    if (!m_fresh->write(m_buffer))
        m_table.d->failRewrite(*m_fresh, m_fresh->errorString());
    m_buffer.resize(0); // keeps its memory for the next chunk
    m_flushed = m_count;
}

void Table::Rewrite::commit()
{
    Impl &d = *m_table.d;
    m_buffer.append(EndMarker);
    flush();
    const QByteArray header = d.rewrittenHeader(int(m_count));
    if (!m_fresh->writeAt(0, header))
        d.failRewrite(*m_fresh, m_fresh->errorString());
    d.publish(*m_fresh, header);
    d.recordCount = int(m_count);
}

void Table::addFields(const QList<FieldSpec> &specs)
{
    d->ensureWritable();
    if (d->mode != Mode::Exclusive)
        throw DbError(QStringLiteral("Поля в таблицу %1 можно добавить, только открыв её монопольно").arg(d->path));
    if (specs.isEmpty())
        return;
    const QString what = QStringLiteral("Поля в таблицу %1 добавить нельзя").arg(d->path);
    const bool level7 = (d->version & 7) == 4;
    const int descriptorSize = level7 ? Level7DescriptorSize : BaseDescriptorSize;
    const Field &last = d->fields.constLast();
    const int used = last.offset + last.width;
    // Bytes of a record that no field describes belong to some other program:
    // the new fields would have to go over them or move them.
    if (used != d->recordLength)
        throw DbError(QStringLiteral("%1: в её записях %2 байт, а поля занимают %3").arg(what).arg(d->recordLength).arg(used));

    QByteArray descriptors;
    int offset = used;
    for (int i = 0; i < specs.size(); ++i) {
        const FieldSpec &s = specs.at(i);
        bool taken = fieldIndex(s.name) >= 0;
        for (int j = 0; j < i && !taken; ++j)
            taken = specs.at(j).name.compare(s.name, Qt::CaseInsensitive) == 0;
        if (taken)
            badSpec(what, s, QStringLiteral("такое поле уже есть"));
        const QByteArray dsc = descriptor(what, s, offset, level7);
        descriptors += dsc;
        offset += uchar(level7 ? dsc[33] : dsc[16]);
    }
    if (offset > 0xFFFF)
        throw DbError(QStringLiteral("%1: запись стала бы длиннее 65535 байт").arg(what));

    // The new descriptors go after the last one; whatever follows the old
    // ones (the terminator, FoxPro's back link, level 7's field properties,
    // whose offsets count from their own start) follows the new ones too.
    const int end = (level7 ? Level7HeaderSize : BaseHeaderSize) + descriptorSize * int(d->fields.size());
    QByteArray header = d->header.left(end) + descriptors;
    if (end < d->header.size() && d->header.at(end) == HeaderTerminator)
        header += d->header.mid(end);
    else
        header += HeaderTerminator + d->header.mid(end);
    if (header.size() > 0xFFFF)
        throw DbError(QStringLiteral("%1: слишком много полей").arg(what));

    const QByteArray all = readAll();
    const int count = d->recordCount;
    const int oldLength = d->recordLength;
    const QByteArray blanks(offset - used, ' ');
    QByteArray content;
    content.reserve(header.size() + qsizetype(count) * offset + 1);
    const QDate today = QDate::currentDate();
    header[1] = char(std::clamp(today.year() - 1900, 0, 255));
    header[2] = char(today.month());
    header[3] = char(today.day());
    putLe32(header.data() + 4, quint32(count));
    putLe16(header.data() + 8, quint32(header.size()));
    putLe16(header.data() + 10, quint32(offset));
    content += header;
    for (int i = 0; i < count; ++i) {
        content.append(all.constData() + qsizetype(i) * oldLength, oldLength);
        content += blanks;
    }
    content += EndMarker;
    d->replaceFile(content);
    d->readHeader();
}

QStringList Table::widenTextFields(const QList<FieldSpec> &specs)
{
    d->ensureWritable();
    if (d->mode != Mode::Exclusive)
        throw DbError(QStringLiteral("Поля таблицы %1 можно расширить, только открыв её монопольно").arg(d->path));
    const QString what = QStringLiteral("Поля таблицы %1 расширить нельзя").arg(d->path);
    QList<int> widths;
    QStringList widened;
    for (const Field &f : std::as_const(d->fields)) {
        int width = f.width;
        for (const FieldSpec &s : specs) {
            if (f.type == 'C' && s.type == 'C' && s.width > width
                && f.name.compare(s.name, Qt::CaseInsensitive) == 0) {
                if (s.width > 254)
                    badSpec(what, s, QStringLiteral("ширина текста от 1 до 254"));
                width = s.width;
                widened << f.name;
            }
        }
        widths << width;
    }
    if (widened.isEmpty())
        return {};
    const Field &last = d->fields.constLast();
    const int used = last.offset + last.width;
    if (used != d->recordLength)
        throw DbError(QStringLiteral("%1: в её записях %2 байт, а поля занимают %3").arg(what).arg(d->recordLength).arg(used));

    const bool level7 = (d->version & 7) == 4;
    const int descriptorSize = level7 ? Level7DescriptorSize : BaseDescriptorSize;
    const int first = level7 ? Level7HeaderSize : BaseHeaderSize;
    QByteArray header = d->header;
    int length = 1;
    for (int i = 0; i < widths.size(); ++i) {
        char *dsc = header.data() + first + descriptorSize * i;
        if (level7) {
            dsc[33] = char(widths[i]);
        } else {
            putLe32(dsc + 12, quint32(length));
            dsc[16] = char(widths[i]);
        }
        length += widths[i];
    }
    if (length > 0xFFFF)
        throw DbError(QStringLiteral("%1: запись стала бы длиннее 65535 байт").arg(what));

    const QByteArray all = readAll();
    const int count = d->recordCount;
    const int oldLength = d->recordLength;
    const QDate today = QDate::currentDate();
    header[1] = char(std::clamp(today.year() - 1900, 0, 255));
    header[2] = char(today.month());
    header[3] = char(today.day());
    putLe32(header.data() + 4, quint32(count));
    putLe16(header.data() + 10, quint32(length));
    QByteArray content;
    content.reserve(header.size() + qsizetype(count) * length + 1);
    content += header;
    for (int r = 0; r < count; ++r) {
        const char *record = all.constData() + qsizetype(r) * oldLength;
        content.append(record[0]);
        for (int i = 0; i < widths.size(); ++i) {
            const Field &f = d->fields.at(i);
            content.append(record + f.offset, f.width);
            if (widths[i] > f.width)
                content.append(QByteArray(widths[i] - f.width, ' '));
        }
    }
    content += EndMarker;
    d->replaceFile(content);
    d->readHeader();
    return widened;
}

Table::WriteLock::WriteLock(Table &table)
    : m_table(table)
{
    Impl &d = *table.d;
    d.ensureOpen();
    if (d.writeLockDepth == 0) {
        d.lockForWrite();
        try {
            d.followReplacement();
            d.readCount();  // another process may have appended meanwhile
        } catch (...) {
            if (d.file)
                unlockByte(*d.file, WriteLockOffset);
            throw;
        }
        d.today = QDate::currentDate();
    }
    ++d.writeLockDepth;
}

Table::WriteLock::~WriteLock()
{
    Impl &d = *m_table.d;
    if (d.writeLockDepth > 0 && --d.writeLockDepth == 0) {
        d.today = QDate();
        if (d.file)
            unlockByte(*d.file, WriteLockOffset);
    }
}

} // namespace zrn::dbf
