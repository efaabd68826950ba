/*
 * Exercises zrn::ini::IniFile and IniSnapshot on real files and compares results byte for byte, so
 * spelling, line ends, encoding and permissions count as much as the values read. A typical test
 * writes raw bytes to a path in a temporary folder, acts through IniFile and then reads the bytes
 * back without it. Functions ending in _data supply rows to the test of the same name, which
 * fetches them by column name. The folder is made anew for each row, so no row sees another's
 * files. Failure tests turn a thrown IoError into its text and also check that the file on disk is
 * unharmed.
 */
#include "windowsfacts.h"
#include "systemtext.h"
#include "platform/ini/inifile.h"
#include "smalldisk.h"
#include "unprivileged.h"

#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using zrn::ini::IniFile;

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so tests that
// care about the difference ask QFile::exists instead.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Opening with WriteOnly truncates, so the file holds exactly these bytes afterwards. The checks
// sit in a helper: when one fails the test is marked as failed, but by default only this function
// returns and the caller goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    // No Text flag here or in readBytes: it would translate line ends on Windows, and the CR LF
    // and LF comparisons would no longer see what is on disk.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Permission bits alone, without the file type: 0100640 from stat comes back as 0640. A file that
// cannot be examined gives 0, which matches none of the modes expected here. stat follows links,
// so the mode of a link is that of its target.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

// The text of the IoError that the action throws; empty when it throws none.
QString ioErrorOf(const std::function<void()> &action)
{
    // Other exception types pass through and fail the test by themselves. An empty result
    // therefore means the action finished, which the in-place write test relies on.
    try {
        action();
    } catch (const zrn::IoError &e) {
        return e.text();
    }
    return {};
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data is not run as a test but fills the table for its namesake, so the two names
// must be changed together.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row of a data-driven test, not just once per function.
    void init();
    // Runs after each row, also when the test failed or was skipped part way, so restoring the
    // folder's rights belongs here and not at the end of a test.
    void cleanup();

    void namesIgnoreCase_data();
    void namesIgnoreCase();
    void readValue_data();
    void readValue();
    void snapshotHoldsTheFileAsRead();
    void valueLength_data();
    void valueLength();
    void readsOtherEncodingsAndLineEnds_data();
    void readsOtherEncodingsAndLineEnds();
    void utf8FileStaysUtf8();
    void readsTheFileAfresh();
    void missingFileGivesDefaults();

    void createsFileWithExactBytes();
    void appendsSection_data();
    void appendsSection();
    void writeKeepsOrderAndOtherLines_data();
    void writeKeepsOrderAndOtherLines();
    void cyrillicStoredAsCp1251();
    void passwordBytesRoundTrip();
    void everyByteButLineBreaksRoundTrips();

    void sectionsInFileOrder();
    void sectionNamesCut_data();
    void sectionNamesCut();
    void keysInFileOrder();
    void eraseSection_data();
    void eraseSection();
    void eraseMissingSectionTouchesNothing();
    void deleteKey_data();
    void deleteKey();

    void refusedWriteImpossiblePath_data();
    void refusedWriteImpossiblePath();
    void refusedWriteReadOnlyFile();
    void refusedWriteReadOnlyFolder();
    void readOnlyFolderWritableFileWrittenInPlace();
    void ownerOnlyOnCreation();
    void rewriteKeepsPermissions();
    void fullDiskKeepsTheFile();
    void linkIsReplacedNotWrittenThrough();

private:
    // Only builds the name; nothing exists there until a test writes it. Several tests depend on
    // that to show that an operation did or did not create the file.
    QString path() const { return m_dir->filePath(QStringLiteral("zrn.ini")); }

    // Owns the folder on disk: resetting the pointer removes it with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestIniFile::cleanup()
{
    // The permission tests close the folder; open it again so it can be removed.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Must come after the rights are restored, since deleting entries needs write and search
    // permission on the folder.
    m_dir.reset();
}

// Each row writes under one spelling and reads under another. The Cyrillic rows need case folding
// beyond ASCII, and the last row shows that blanks and tabs around a name passed by the caller are
// dropped too: " S\t" and "S" are one section.
void TestIniFile::namesIgnoreCase_data()
{
    QTest::addColumn<QString>("writeSection");
    QTest::addColumn<QString>("writeKey");
    QTest::addColumn<QString>("readSection");
    QTest::addColumn<QString>("readKey");

    QTest::newRow("LDir read as Ldir") << "Settings for default" << "LDir" << "Settings for default" << "Ldir";
    QTest::newRow("Latin section") << "Settings for default" << "Host" << "SETTINGS FOR DEFAULT" << "host";
    QTest::newRow("Cyrillic section") << "Профиль Ёлки" << "Host" << "ПРОФИЛЬ ёЛКИ" << "HOST";
    QTest::newRow("Cyrillic key") << "S" << "Путь" << "s" << "пУТЬ";
    QTest::newRow("blanks around names") << " S\t" << " Key " << "S" << "Key";
}

void TestIniFile::namesIgnoreCase()
{
    QFETCH(QString, writeSection);
    QFETCH(QString, writeKey);
    QFETCH(QString, readSection);
    QFETCH(QString, readKey);

    IniFile ini(path());
    ini.writeString(writeSection, writeKey, QStringLiteral("first"));
    QCOMPARE(ini.readString(readSection, readKey, QStringLiteral("none")), QStringLiteral("first"));
    QVERIFY(ini.hasKey(readSection, readKey));

    // A second write through the other spelling replaces the key instead of adding one.
    ini.writeString(readSection, readKey, QStringLiteral("second"));
    // Reading takes the first matching key, so if the second write had appended a line instead of
    // replacing the old one, this would still give "first".
    QCOMPARE(ini.readString(writeSection, writeKey), QStringLiteral("second"));
    QCOMPARE(ini.sections().size(), 1);
    QCOMPARE(ini.keys(writeSection).size(), 1);
}

// Rows feed one file each and ask for key K in section S. The word "default" marks a key that must
// not be found, so no row may use it as a stored value.
void TestIniFile::readValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // Puts the line under an [S] header and ends it with CR LF. A row may bring further lines of
    // its own, as "K=one\r\nk=two" does.
    const auto row = [](const char *name, const char *line, const char *expected) {
        QTest::newRow(name) << (QByteArray("[S]\r\n") + line + "\r\n") << QString::fromUtf8(expected);
    };
    row("plain", "K=value", "value");
    row("blanks around value", "K=  \t a b \t ", "a b");
    row("blanks around key", "  K \t=v", "v");
    row("double quotes", "K=\"a b\"", "a b");
    row("single quotes", "K='a b'", "a b");
    row("quotes inside blanks", "K=  \"a\"  ", "a");
    // Fixes the order of the steps: outer blanks go first, then one pair of quotes, and what was
    // inside is not trimmed again. So K=" a " gives a space, an a and a space.
    row("blanks inside quotes kept", "K=\" a \"", " a ");
    // Stripping quotes until none match would give a bare a here; only the outermost pair may go,
    // which leaves "a" with its quotes.
    row("only one pair dropped", "K=\"\"a\"\"", "\"a\"");
    row("empty quotes", "K=\"\"", "");
    row("single leading quote kept", "K=\"abc", "\"abc");
    row("single trailing quote kept", "K=abc'", "abc'");
    row("mismatched quotes kept", "K=\"abc'", "\"abc'");
    // A single quote character is first and last at once. Dropping a pair needs at least two
    // characters, so it stays as the value.
    row("lone quote kept", "K=\"", "\"");
    row("text after the first equals sign", "K=a=b", "a=b");
    row("empty value", "K=", "");
    row("first of two keys wins", "K=one\r\nk=two", "one");
    row("comment is no key", ";K=v", "default");
    row("line without equals sign is no key", "K", "default");

    // The name is what stands between the brackets, trimmed, and text after the closing bracket is
    // ignored. The x=1 above the header belongs to no section and must not disturb the search.
    QTest::newRow("section header with blanks and a tail")
        << QByteArray("x=1\r\n  [ S ] ; note\r\nK=v\r\n") << QStringLiteral("v");
    QTest::newRow("key before any section")
        << QByteArray("K=v\r\n[S]\r\n") << QStringLiteral("default");
    // "[T" has no closing bracket, so it neither starts a section nor ends the current one: K=v
    // still belongs to S.
    QTest::newRow("header without bracket opens nothing")
        << QByteArray("[S]\r\n[T\r\nK=v\r\n") << QStringLiteral("v");
    QTest::newRow("key of another section")
        << QByteArray("[S]\r\n[T]\r\nK=v\r\n") << QStringLiteral("default");
    QTest::newRow("first of two sections wins")
        << QByteArray("[S]\r\nK=one\r\n[s]\r\nK=two\r\n") << QStringLiteral("one");
    QTest::newRow("missing section") << QByteArray("[T]\r\nK=v\r\n") << QStringLiteral("default");
}

void TestIniFile::readValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    writeBytes(path(), content);
    IniFile ini(path());
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("default")), expected);
    // An empty stored value still counts as a key: the rows "K=" and K="" expect an empty string
    // and hasKey true.
    QCOMPARE(ini.hasKey(QStringLiteral("S"), QStringLiteral("K")), expected != u"default");
    // A window's restore reads the same from one reading of the file.
    const zrn::ini::IniSnapshot once(path());
    QCOMPARE(once.readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("default")),
             expected);
}

// A snapshot keeps what the file held when it was constructed, unlike IniFile, which reads again
// for each call. After the write the old snapshot still says "one" while a new one says "two". A
// missing file makes an empty snapshot that answers with the caller's default.
void TestIniFile::snapshotHoldsTheFileAsRead()
{
    writeBytes(path(), "[S]\r\nK=one\r\n");
    const zrn::ini::IniSnapshot once(path());
    IniFile(path()).writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("two"));
    QCOMPARE(once.readString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("one"));
    QCOMPARE(zrn::ini::IniSnapshot(path()).readString(QStringLiteral("S"), QStringLiteral("K")),
             QStringLiteral("two"));
    QCOMPARE(zrn::ini::IniSnapshot(path() + QStringLiteral(".none"))
                 .readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")),
             QStringLiteral("d"));
}

// Reading returns at most 2047 characters of a value.
void TestIniFile::valueLength_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");

    // 2046 a's and a z make exactly 2047 characters. The z holds the last place that may be kept,
    // so a cut one character too early would lose it and show up in the comparison.
    const QString full = QString(2046, u'a') + u'z';
    QTest::newRow("2047 read whole") << full << full;
    QTest::newRow("2048 cut") << full + u'x' << full;
    QTest::newRow("3000 cut") << QString(3000, u'b') << QString(2047, u'b');
    // The line holds 2049 characters after the equals sign. Cutting first would lose the closing
    // quote and leave the opening one in the value; dropping the pair first leaves 2047, which fit
    // whole.
    QTest::newRow("quotes dropped before the cut") << u'"' + full + u'"' << full;
    // A limit counted in UTF-8 bytes would stop after 1023 of these two-byte letters; the expected
    // result is 2047 letters.
    QTest::newRow("Cyrillic counted in characters") << QString(3000, u'ж') << QString(2047, u'ж');
}

void TestIniFile::valueLength()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    IniFile ini(path());
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), stored);
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K")), expected);
    // The file holds the whole value; only reading is limited.
    QVERIFY(readBytes(path()).contains(zrn::text::toCp1251(stored)));
}

// The three leading bytes EF BB BF decide the encoding: with them the text is UTF-8, without them
// code page 1251. All rows hold the same section and keys, so one set of checks serves them.
void TestIniFile::readsOtherEncodingsAndLineEnds_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("code page 1251, LF only") << zrn::text::toCp1251(u"[Профиль]\nHost=Путь\nPort=21\n");
    QTest::newRow("UTF-8 mark, CR LF") << QByteArray("\xEF\xBB\xBF[Профиль]\r\nHost=Путь\r\nPort=21\r\n");
    QTest::newRow("UTF-8 mark, LF, no last line end") << QByteArray("\xEF\xBB\xBF[Профиль]\nHost=Путь\nPort=21");
}

void TestIniFile::readsOtherEncodingsAndLineEnds()
{
    QFETCH(QByteArray, content);

    writeBytes(path(), content);
    IniFile ini(path());
    // Also shows that the mark is taken off before parsing. Left in place, it would stand before
    // the bracket of the first header and the section would not be recognised.
    QCOMPARE(ini.sections(), QStringList{QStringLiteral("Профиль")});
    QCOMPARE(ini.readString(QStringLiteral("профиль"), QStringLiteral("Host")), QStringLiteral("Путь"));
    QCOMPARE(ini.readString(QStringLiteral("Профиль"), QStringLiteral("Port")), QStringLiteral("21"));
    QCOMPARE(ini.keys(QStringLiteral("Профиль")), (QStringList{QStringLiteral("Host"), QStringLiteral("Port")}));
}

void TestIniFile::utf8FileStaysUtf8()
{
    // Writing code page 1251 into a file marked as UTF-8 would garble it for
    // every reader; such a file keeps its mark and its encoding.
    writeBytes(path(), QByteArray("\xEF\xBB\xBF[Профиль]\r\nHost=Путь\r\n"));
    IniFile ini(path());
    ini.writeString(QStringLiteral("Профиль"), QStringLiteral("Dir"), QStringLiteral("Папка"));
    QCOMPARE(readBytes(path()), QByteArray("\xEF\xBB\xBF[Профиль]\r\nHost=Путь\r\nDir=Папка\r\n"));
    QCOMPARE(ini.readString(QStringLiteral("Профиль"), QStringLiteral("Dir")), QStringLiteral("Папка"));
}

// Neither object may keep the file's contents between calls. The second object's write, and then a
// replacement of the whole file behind both, must be visible through the first object without any
// reload call.
void TestIniFile::readsTheFileAfresh()
{
    IniFile mine(path());
    IniFile theirs(path());
    mine.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1"));
    theirs.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2"));
    QCOMPARE(mine.readString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("2"));

    writeBytes(path(), "[T]\r\nK=3\r\n");
    QCOMPARE(mine.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("gone")), QStringLiteral("gone"));
    QCOMPARE(mine.sections(), QStringList{QStringLiteral("T")});
}

void TestIniFile::missingFileGivesDefaults()
{
    IniFile ini(path());
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
    QVERIFY(ini.readString(QStringLiteral("S"), QStringLiteral("K")).isEmpty());
    QVERIFY(!ini.hasKey(QStringLiteral("S"), QStringLiteral("K")));
    QVERIFY(ini.sections().isEmpty());
    QVERIFY(ini.keys(QStringLiteral("S")).isEmpty());
    // Deleting from a missing file is no error, and it must not leave an empty file behind, which
    // the next line checks.
    ini.deleteKey(QStringLiteral("S"), QStringLiteral("K"));
    QVERIFY(!QFile::exists(path()));
}

// Each write is a separate pass over the file, yet the keys end up in the order written, because a
// new key goes after the section's last one. A null string is stored as an empty value, "User=",
// and the backslash in c:\temp is written as it is, without escaping.
void TestIniFile::createsFileWithExactBytes()
{
    IniFile ini(path());
    ini.writeString(QStringLiteral("Settings for default"), QStringLiteral("Host"), QStringLiteral("ftp.example.org"));
    ini.writeString(QStringLiteral("Settings for default"), QStringLiteral("Port"), QStringLiteral("21"));
    ini.writeString(QStringLiteral("Settings for default"), QStringLiteral("User"), QString());
    ini.writeString(QStringLiteral("Settings for default"), QStringLiteral("LDir"), QStringLiteral("c:\\temp"));
    QCOMPARE(readBytes(path()),
             QByteArray("[Settings for default]\r\nHost=ftp.example.org\r\nPort=21\r\nUser=\r\nLDir=c:\\temp\r\n"));
}

// A new section goes to the end, with one empty line before it unless the file is empty or already
// ends with one. A last line without a line end is finished first: "X=1" becomes "X=1\r\n", then
// comes the empty line, then the header. Existing LF lines are not converted.
void TestIniFile::appendsSection_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("empty file") << QByteArray("") << QByteArray("[New]\r\nK=v\r\n");
    QTest::newRow("one empty line put between")
        << QByteArray("[A]\r\nX=1\r\n") << QByteArray("[A]\r\nX=1\r\n\r\n[New]\r\nK=v\r\n");
    QTest::newRow("file already ends with an empty line")
        << QByteArray("[A]\r\nX=1\r\n\r\n") << QByteArray("[A]\r\nX=1\r\n\r\n[New]\r\nK=v\r\n");
    QTest::newRow("last line without line end")
        << QByteArray("[A]\r\nX=1") << QByteArray("[A]\r\nX=1\r\n\r\n[New]\r\nK=v\r\n");
    QTest::newRow("LF lines kept, new lines CR LF")
        << QByteArray("[A]\nX=1\n") << QByteArray("[A]\nX=1\n\r\n[New]\r\nK=v\r\n");
}

void TestIniFile::appendsSection()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    writeBytes(path(), before);
    IniFile ini(path());
    ini.writeString(QStringLiteral("New"), QStringLiteral("K"), QStringLiteral("v"));
    QCOMPARE(readBytes(path()), after);
}

void TestIniFile::writeKeepsOrderAndOtherLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The whole line is rewritten, not just the value: "  x = 1 " turns into "X=9", without the
    // old indent and blanks. The header keeps its own spelling [A] although the caller said "a".
    QTest::newRow("replaced in place, key as the caller spells it")
        << QByteArray("; top\r\n[A]\r\n  x = 1 \r\njunk line\r\nY=2\r\n") << "a" << "X" << "9"
        << QByteArray("; top\r\n[A]\r\nX=9\r\njunk line\r\nY=2\r\n");
    QTest::newRow("only the first of two keys replaced")
        << QByteArray("[A]\r\nX=1\r\nX=2\r\n") << "A" << "X" << "9"
        << QByteArray("[A]\r\nX=9\r\nX=2\r\n");
    QTest::newRow("LF line end of a replaced line kept")
        << QByteArray("[A]\nX=1\nY=2\n") << "A" << "X" << "9"
        << QByteArray("[A]\nX=9\nY=2\n");
    // The insertion point is the line after the last key. Comments before the next header may
    // belong to that next section, so the new key must not land below them.
    QTest::newRow("new key after the last key, before blank lines and comments")
        << QByteArray("[A]\r\nX=1\r\n; about X\r\n\r\n; about B\r\n[B]\r\nZ=3\r\n") << "A" << "Y" << "2"
        << QByteArray("[A]\r\nX=1\r\nY=2\r\n; about X\r\n\r\n; about B\r\n[B]\r\nZ=3\r\n");
    // With no key to follow, the new one goes directly under the header, before the blank line.
    QTest::newRow("new key in a section without keys")
        << QByteArray("[A]\r\n\r\n[B]\r\nZ=3\r\n") << "A" << "Y" << "2"
        << QByteArray("[A]\r\nY=2\r\n\r\n[B]\r\nZ=3\r\n");
    QTest::newRow("new key at the end of a file without last line end")
        << QByteArray("[A]\r\nX=1") << "A" << "Y" << "2"
        << QByteArray("[A]\r\nX=1\r\nY=2\r\n");
    QTest::newRow("key goes to the first of two sections")
        << QByteArray("[A]\r\n[B]\r\n[a]\r\n") << "A" << "Y" << "2"
        << QByteArray("[A]\r\nY=2\r\n[B]\r\n[a]\r\n");
    QTest::newRow("empty value")
        << QByteArray("[A]\r\nX=1\r\n") << "A" << "X" << ""
        << QByteArray("[A]\r\nX=\r\n");
    // The value is cut at its first line break: "a\r\n[B]\r\nY=2" is stored as "a". Written whole,
    // it would create a section B that the caller never asked for.
    QTest::newRow("a line break cannot add lines")
        << QByteArray("[A]\r\nX=1\r\n") << "A" << "X" << "a\r\n[B]\r\nY=2"
        << QByteArray("[A]\r\nX=a\r\n");
}

void TestIniFile::writeKeepsOrderAndOtherLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    writeBytes(path(), before);
    IniFile ini(path());
    ini.writeString(section, key, value);
    QCOMPARE(readBytes(path()), after);
}

void TestIniFile::cyrillicStoredAsCp1251()
{
    IniFile ini(path());
    ini.writeString(QStringLiteral("Профиль"), QStringLiteral("Ключ"), QStringLiteral("Путь Ёё"));
    // The expected bytes are spelled out instead of being made with toCp1251, so an error in that
    // conversion cannot hide in both sides of the comparison. One byte stands for each letter.
    QCOMPARE(readBytes(path()),
             QByteArray("[\xcf\xf0\xee\xf4\xe8\xeb\xfc]\r\n\xca\xeb\xfe\xf7=\xcf\xf3\xf2\xfc \xa8\xb8\r\n"));
    QCOMPARE(ini.readString(QStringLiteral("профиль"), QStringLiteral("КЛЮЧ")), QStringLiteral("Путь Ёё"));
}

void TestIniFile::passwordBytesRoundTrip()
{
    // The password "abc" is stored complemented: the bytes 9E 9D 9C.
    const QByteArray complemented("\x9e\x9d\x9c");
    IniFile ini(path());
    // The bytes travel as text: fromCp1251 turns them into characters and the write turns those
    // back. 9E, 9D and 9C lie outside ASCII, so storing them in another encoding would change them
    // on disk.
    ini.writeString(QStringLiteral("S"), QStringLiteral("Password"), zrn::text::fromCp1251(complemented));
    QCOMPARE(readBytes(path()), QByteArray("[S]\r\nPassword=\x9e\x9d\x9c\r\n"));
    QCOMPARE(zrn::text::toCp1251(ini.readString(QStringLiteral("S"), QStringLiteral("Password"))), complemented);
}

void TestIniFile::everyByteButLineBreaksRoundTrips()
{
    // The x at each end keeps blanks and quotes away from the edges, where reading would trim or
    // drop them. Zero is left out by the loop's start and CR and LF by the test inside, which
    // leaves 253 values, or 255 bytes with both x's, well under the 2047 limit for reading.
    QByteArray bytes("x");
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            bytes.append(char(b));
    }
    bytes.append('x');

    IniFile ini(path());
    // Code page 1251 assigns no character to 0x98, so this also needs fromCp1251 and toCp1251 to
    // carry that byte there and back unchanged.
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), zrn::text::fromCp1251(bytes));
    QCOMPARE(readBytes(path()), "[S]\r\nK=" + bytes + "\r\n");
    QCOMPARE(zrn::text::toCp1251(ini.readString(QStringLiteral("S"), QStringLiteral("K"))), bytes);
}

void TestIniFile::sectionsInFileOrder()
{
    // Of the six header-like lines three names remain: [] has no name, [ZETA] repeats [Zeta] and
    // the first spelling is kept, and [Mid lacks its bracket. The blanks in the Cyrillic header
    // are dropped from the name.
    writeBytes(path(), zrn::text::toCp1251(u"; c\r\n[Zeta]\r\nK=1\r\n[]\r\n[alpha]\r\n[ZETA]\r\n[ Профиль ]\r\n[Mid\r\n"));
    IniFile ini(path());
    QCOMPARE(ini.sections(), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Профиль")}));

    ini.writeString(QStringLiteral("Beta"), QStringLiteral("K"), QStringLiteral("1"));
    QCOMPARE(ini.sections().last(), QStringLiteral("Beta"));
}

// The list of names is limited by its size in bytes of code page 1251, each name counted with a
// closing NUL. The rows place the last long name on either side of that limit.
void TestIniFile::sectionNamesCut_data()
{
    QTest::addColumn<int>("lastLength");
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<int>("expectedCount");

    // 163 names of 99 characters fill 16300 bytes with their NULs; 83 bytes
    // remain, one of them for the final NUL.
    QTest::newRow("last name fits exactly") << 82 << QChar(u'x') << 164;
    QTest::newRow("one byte too long") << 83 << QChar(u'x') << 163;
    QTest::newRow("Cyrillic fits, one byte a letter") << 82 << QChar(u'ж') << 164;
    QTest::newRow("Cyrillic one byte too long") << 83 << QChar(u'ж') << 163;
}

void TestIniFile::sectionNamesCut()
{
    QFETCH(int, lastLength);
    QFETCH(QChar, letter);
    QFETCH(int, expectedCount);

    QByteArray content;
    // 1000 to 1162 are four digits each, and with 95 n's every name is 99 characters long. The
    // numbers keep the names distinct; equal names would be listed once and the sum would not come
    // out.
    for (int i = 0; i < 163; ++i)
        content += '[' + QByteArray::number(1000 + i) + QByteArray(95, 'n') + "]\r\n";
    content += '[' + zrn::text::toCp1251(QString(lastLength, letter)) + "]\r\n";
    // Listing stops at the name that does not fit, even where a later one would.
    content += "[z]\r\n";
    writeBytes(path(), content);

    const QStringList names = IniFile(path()).sections();
    // Where the 82-letter name fits, it uses up the room and z is left out, giving 164. Where the
    // 83-letter one does not, z would still fit, so a count of 163 shows that listing stopped
    // instead of skipping.
    QCOMPARE(names.size(), expectedCount);
    QCOMPARE(names.first(), QString::number(1000) + QString(95, u'n'));
    if (expectedCount == 164)
        QCOMPARE(names.last(), QString(lastLength, letter));
}

void TestIniFile::keysInFileOrder()
{
    // Asking for "a" uses only the first section of that name, so O from the last one is absent.
    // B=4 repeats b and is not listed again, and the comment and the junk line give no key. M is
    // listed without its blanks.
    writeBytes(path(), "[A]\r\nZ=1\r\n; Q=0\r\nb=2\r\njunk\r\n  M  = 3\r\nB=4\r\n[B]\r\nN=5\r\n[a]\r\nO=6\r\n");
    IniFile ini(path());
    QCOMPARE(ini.keys(QStringLiteral("a")), (QStringList{QStringLiteral("Z"), QStringLiteral("b"), QStringLiteral("M")}));
    ini.writeString(QStringLiteral("A"), QStringLiteral("New"), QStringLiteral("7"));
    QCOMPARE(ini.keys(QStringLiteral("A")).last(), QStringLiteral("New"));
    QVERIFY(ini.keys(QStringLiteral("none")).isEmpty());
}

// A section reaches from its header to the next header, so its comments and trailing blank lines
// go with it, while the blank line before the header belongs to the previous section and stays.
void TestIniFile::eraseSection_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("middle section with its comments and blank lines")
        << QByteArray("[A]\r\nX=1\r\n\r\n[main.DBCbox_Items]\r\nCount=1\r\n; c\r\n\r\n[B]\r\nY=2\r\n")
        << QByteArray("[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n");
    QTest::newRow("last section")
        << QByteArray("[A]\r\nX=1\r\n[MAIN.dbcbox_items]\r\nItem0=a")
        << QByteArray("[A]\r\nX=1\r\n");
    // Reading uses only the first section of a name. If erasing removed just that one, the second
    // would take its place and Count=2 would appear, so all of them must go.
    QTest::newRow("every section of that name")
        << QByteArray("[main.DBCbox_Items]\r\nCount=1\r\n[B]\r\nY=2\r\n[main.dbcbox_items]\r\nCount=2\r\n")
        << QByteArray("[B]\r\nY=2\r\n");
}

void TestIniFile::eraseSection()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    writeBytes(path(), before);
    IniFile ini(path());
    ini.eraseSection(QStringLiteral("main.DBCbox_Items"));
    QCOMPARE(readBytes(path()), after);
    QVERIFY(!ini.hasKey(QStringLiteral("main.DBCbox_Items"), QStringLiteral("Count")));
}

void TestIniFile::eraseMissingSectionTouchesNothing()
{
    IniFile ini(path());
    ini.eraseSection(QStringLiteral("S"));
    QVERIFY(!QFile::exists(path()));

    // LF line ends and an unfinished last line make a needless rewrite visible if it normalised
    // anything. Both calls find nothing to remove: there is no section S, and section A has no key
    // Y.
    const QByteArray content("[A]\nX=1");
    writeBytes(path(), content);
    ini.eraseSection(QStringLiteral("S"));
    ini.deleteKey(QStringLiteral("A"), QStringLiteral("Y"));
    QCOMPARE(readBytes(path()), content);
}

void TestIniFile::deleteKey_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("one line goes, the rest stays")
        << QByteArray("; c\r\n[A]\r\nX=1\r\nK=2\r\nY=3\r\n[B]\r\nK=4\r\n")
        << QByteArray("; c\r\n[A]\r\nX=1\r\nY=3\r\n[B]\r\nK=4\r\n");
    // Here k=1 hides K=3 from reading. Removing only the first line would make the key reappear
    // with the value 3, so each match within the section is removed.
    QTest::newRow("repeated key: no older value comes back")
        << QByteArray("[A]\r\nk=1\r\nX=2\r\nK=3\r\n")
        << QByteArray("[A]\r\nX=2\r\n");
}

void TestIniFile::deleteKey()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    writeBytes(path(), before);
    IniFile ini(path());
    ini.deleteKey(QStringLiteral("a"), QStringLiteral("K"));
    QCOMPARE(readBytes(path()), after);
    QVERIFY(!ini.hasKey(QStringLiteral("A"), QStringLiteral("K")));
}

// Three targets that can never be written, whatever the caller's rights: a regular file used as a
// folder, a folder that does not exist, and a folder where the file should be.
void TestIniFile::refusedWriteImpossiblePath_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("reason");

    // These fail for root as well; the system's own reason follows the path.
#ifdef Q_OS_WIN
    // Windows' own text, in the system's language: it tells these two apart no further.
    const QString notADirectory = zrn::test::windowsText(ERROR_PATH_NOT_FOUND);
    const QString noSuchFile = notADirectory;
    const QString isADirectory = QStringLiteral("Is a directory");
#else
    const QString notADirectory = zrn::test::systemText(ENOTDIR);
    const QString noSuchFile = zrn::test::systemText(ENOENT);
    const QString isADirectory = zrn::test::systemText(EISDIR);
#endif
    QTest::newRow("inside a regular file") << QStringLiteral("file.txt/zrn.ini") << notADirectory;
    QTest::newRow("missing folder, not created") << QStringLiteral("missing/zrn.ini")
                                                 << noSuchFile;
    QTest::newRow("the path is a folder") << QStringLiteral("folder") << isADirectory;
}

void TestIniFile::refusedWriteImpossiblePath()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, reason);

    writeBytes(m_dir->filePath(QStringLiteral("file.txt")), "[S]\r\nK=v\r\n");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    const QString target = m_dir->filePath(relativePath);

    IniFile ini(target);
    // The message is fixed text, the full path and then the system's reason, and it is compared
    // whole, so a change in the wording has to be made here too.
    QCOMPARE(ioErrorOf([&] { ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x")); }),
             QStringLiteral("Unable to write to ") + target + QStringLiteral(": ") + reason);
    QVERIFY(!QDir(m_dir->filePath(QStringLiteral("missing"))).exists());
    QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("file.txt"))), QByteArray("[S]\r\nK=v\r\n"));
    // Reading such a path does not throw; it behaves like a missing file and gives the default.
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("d"));
}

// A file that may not be written must be refused even though its folder may be. On POSIX systems
// renaming a new file over it needs only the folder's permission, so replacing it would succeed
// unless the file's own rights were respected.
void TestIniFile::refusedWriteReadOnlyFile()
{
    const QByteArray content("[S]\r\nK=v\r\n");
    writeBytes(path(), content);
    // Rights are given to others as well as the owner, 0707 for the folder and 0404 for the file,
    // so that they apply to an unprivileged user who is not the owner. An open folder makes the
    // file the only possible cause of the refusal.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadOther));

    // Comes after the setup, which needs the owner's rights, and stays in force until the end of
    // the function.
    zrn::test::AsUnprivileged guard;
    if (!guard.ok())
        QSKIP("cannot give up root's rights here");
#ifdef Q_OS_WIN
    const QString denied = zrn::test::windowsText(ERROR_ACCESS_DENIED);
#else
    const QString denied = QStringLiteral("Permission denied");
#endif
    IniFile ini(path());
    QCOMPARE(ioErrorOf([&] { ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x")); }),
             QStringLiteral("Unable to write to ") + path() + QStringLiteral(": ") + denied);
    QCOMPARE(ioErrorOf([&] { ini.eraseSection(QStringLiteral("S")); }),
             QStringLiteral("Unable to write to ") + path() + QStringLiteral(": ") + denied);
    QCOMPARE(readBytes(path()), content);
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("v"));
}

void TestIniFile::refusedWriteReadOnlyFolder()
{
#ifdef Q_OS_WIN
    QSKIP("a folder's read-only attribute does not stop Windows making files in it; only its ACL does");
#endif
    // Mode 0505: entries can be read and reached but not made. As zrn.ini does not exist yet, the
    // write has to create it, and that is what must fail.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

    zrn::test::AsUnprivileged guard;
    if (!guard.ok())
        QSKIP("cannot give up root's rights here");
    IniFile ini(path());
    QCOMPARE(ioErrorOf([&] { ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x")); }),
             QStringLiteral("Unable to write to ") + path() + QStringLiteral(": ") + zrn::test::systemText(EACCES));
    QVERIFY(!QFile::exists(path()));
}

// The reverse of the read-only file test: the folder admits no new entry, so the file cannot be
// replaced by a fresh copy, but it is writable itself. The write must then go into the existing
// file and succeed.
void TestIniFile::readOnlyFolderWritableFileWrittenInPlace()
{
    writeBytes(path(), "[S]\r\nK=v\r\n");
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

    zrn::test::AsUnprivileged guard;
    if (!guard.ok())
        QSKIP("cannot give up root's rights here");
    IniFile ini(path());
    QCOMPARE(ioErrorOf([&] { ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x")); }),
             QString());
    QCOMPARE(readBytes(path()), QByteArray("[S]\r\nK=x\r\n"));
    ZRN_NEEDS_MODE_BITS();
    // Mode and folder listing are checked after the write: 0606 is what was set above, and the
    // listing includes hidden files, so a temporary file left behind would show.
    QCOMPARE(modeOf(path()), 0606u);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zrn.ini")});
}

void TestIniFile::ownerOnlyOnCreation()
{
    // With the mask at 0 nothing is taken from a new file's mode. A result of 0600 can then come
    // only from setOwnerOnly, not from a strict mask set on the machine.
    const mode_t oldMask = ::umask(0);
    IniFile ini(path());
    ini.setOwnerOnly(true);
    ini.writeString(QStringLiteral("S"), QStringLiteral("Password"), QStringLiteral("x"));
#ifdef Q_OS_WIN
    ::umask(oldMask);
    IniFile plainFile(m_dir->filePath(QStringLiteral("open.ini")));
    plainFile.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x"));
    // The control case: the check must find fault with a file made without the flag, or its
    // approval of the other one would prove nothing.
    QVERIFY(!zrn::test::ownerOnlyFault(plainFile.path()).isEmpty());
    // Windows' counterpart of the mode: the file's own access list, kept
    // when the file is written again.
    ZRN_VERIFY_OWNER_ONLY(path());
    ini.writeString(QStringLiteral("S"), QStringLiteral("Password"), QStringLiteral("y"));
    ZRN_VERIFY_OWNER_ONLY(path());
#endif
    ZRN_NEEDS_MODE_BITS();
    // Both modes are collected before any comparison, because a failing QCOMPARE returns at once
    // and would leave the process mask at 0 for the tests that follow.
    const unsigned created = modeOf(path());

    IniFile open(m_dir->filePath(QStringLiteral("open.ini")));
    open.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x"));
    const unsigned plain = modeOf(open.path());
    ::umask(oldMask);

    QCOMPARE(created, 0600u);
    QVERIFY(plain & 0044); // without the flag a new file follows the umask
}

// setOwnerOnly matters only when the file is created. This one exists with 0640, and the group's
// right to read must survive a write made with the flag set.
void TestIniFile::rewriteKeepsPermissions()
{
    writeBytes(path(), "[S]\r\nK=v\r\n");
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    IniFile ini(path());
    ini.setOwnerOnly(true);
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x"));
    ZRN_NEEDS_MODE_BITS();
    QCOMPARE(modeOf(path()), 0640u);
}

// The new contents must not destroy the old ones when there is no room for them. Had the file been
// truncated before writing, a full disk would cost the user the settings.
void TestIniFile::fullDiskKeepsTheFile()
{
    zrn::test::SmallDisk disk(m_dir->filePath(QStringLiteral("disk")));
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    const QString file = QDir(disk.path()).filePath(QStringLiteral("zrn.ini"));
    const QByteArray content("[Settings for default]\r\nHost=h\r\nPassword=\x9E\x9D\x9C\r\n");
    writeBytes(file, content);
    // Comes after the file is written, as nothing could be stored afterwards.
    QVERIFY(disk.fill());

    IniFile ini(file);
    ini.setOwnerOnly(true);
    const QString expected = QStringLiteral("Unable to write to ") + file + QStringLiteral(": ")
        + zrn::test::diskFullText();
    QCOMPARE(ioErrorOf([&] { ini.writeString(QStringLiteral("Settings for default"),
                                 QStringLiteral("Host"), QStringLiteral("other")); }),
        expected);
    // Removing a key makes the file shorter, but it is still written through the same path, so it
    // is refused with the same message.
    QCOMPARE(ioErrorOf([&] { ini.deleteKey(QStringLiteral("Settings for default"), QStringLiteral("Host")); }),
        expected);
    QCOMPARE(readBytes(file), content);
    // Apart from the file itself, only the file that fills the disk may be there; a partly written
    // temporary copy would appear as a third entry.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList({ ".filler", "zrn.ini" }));
}

// A link at the ini path is read through but not written through. The new regular file holds the
// target's old lines plus the new key, while the target keeps its own contents.
void TestIniFile::linkIsReplacedNotWrittenThrough()
{
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    writeBytes(victim, "[S]\r\nK=v\r\n");
    QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ZRN_NEEDS_FILE_LINKS();
    QVERIFY(QFile::link(victim, path()));

    IniFile ini(path());
    ini.setOwnerOnly(true);
    ini.writeString(QStringLiteral("S"), QStringLiteral("Password"), QStringLiteral("x"));
    QVERIFY(!QFileInfo(path()).isSymLink());
    QCOMPARE(readBytes(path()), QByteArray("[S]\r\nK=v\r\nPassword=x\r\n"));
    ZRN_NEEDS_MODE_BITS();
    // The target has 0604. The replacement counts as a new file and gets the owner-only mode, in
    // contrast to a plain rewrite, which keeps the mode it finds.
    QCOMPARE(modeOf(path()), 0600u);
    QCOMPARE(readBytes(victim), QByteArray("[S]\r\nK=v\r\n"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
