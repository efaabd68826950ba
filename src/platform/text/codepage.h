#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>

// Code pages at the file boundary. Inside the program every text is a QString;
// table files, INI files, import files and RTF output hold bytes.
namespace zrn::text {

// Windows Cyrillic (1251). A bijection over all 256 byte values: the one
// unassigned byte 0x98 maps to U+0098, so bytes read and written back are
// unchanged whatever they hold.
QString fromCp1251(QByteArrayView bytes);
// The same into `out`, which has room for bytes.size() characters: for the
// many short values of an import, converted without a string each.
void fromCp1251(QByteArrayView bytes, QChar *out);
// Characters that code page 1251 cannot hold become '?'.
QByteArray toCp1251(QStringView text);
// The same into `out`, which has room for text.size() bytes; returns the
// bytes written (a character outside the BMP is one).
qsizetype toCp1251(QStringView text, char *out);
// One character of code page 1251, or -1 when it has none.
int cp1251Byte(QChar c);

// DOS Cyrillic (866).
QString fromCp866(QByteArrayView bytes);

// The system's OEM-to-ANSI conversion: code page 866 bytes to code page 1251
// bytes. Box-drawing and other characters that 1251 lacks get a best fit
// (lines to '-', '|', '+', shades to '#'), as the Windows conversion does.
QByteArray oemToAnsi(QByteArrayView cp866);
// The same into `out`, which has room for cp866.size() bytes.
void oemToAnsi(QByteArrayView cp866, char *out);

// Letter case is ignored for Cyrillic (ё included) and Latin letters alike.
int compareNoCase(QStringView a, QStringView b);
bool startsWithNoCase(QStringView text, QStringView prefix);

// For sorting many code page 1251 texts without regard to case: each byte's
// rank among the case-folded characters of the code page. Two texts of the
// code page compare as compareNoCase compares them exactly when their bytes,
// mapped through the ranks, compare as unsigned bytes (shorter first), so a
// sort folds each key once and then compares with memcmp.
const std::array<uchar, 256> &cp1251FoldRanks();

} // namespace zrn::text
