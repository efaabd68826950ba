/*
 * Checks how Profiles moves an OptionsRecord to and from the sections of an ini file, by writing
 * raw bytes and loading them, or by saving and comparing the bytes. load() reads the names, makes
 * one profile current and fills the record; choosing another changes only the selection until
 * ReadQuery() is called. SaveQuery() writes the record under the current text, whether listed or
 * newly typed. What was saved is read back through a second Profiles with a fresh record, so that
 * values still in memory cannot pass for stored ones. Refused saves must leave the file as it was,
 * byte for byte.
 */
#include "windowsfacts.h"
#include "systemtext.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "settings/options.h"
#include "settings/profiles.h"
#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "unprivileged.h"

#include <memory>

using zrn::settings::DefaultProfileName;
using zrn::settings::OptionsRecord;
using zrn::settings::Profiles;

namespace {

// A file that is missing or cannot be opened reads as empty, the same as an empty file; tests for
// which that matters check existence separately.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Truncates, so a test may replace the whole file midway. The checks inside return from this
// helper only, not from the test that called it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every field that a profile holds, as text, to compare whole records.
QStringList profileFields(const OptionsRecord &o)
{
    auto f = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    // The proxy fields are included although SaveQuery() does not store them. CheckBoxPassive,
    // CheckBoxTLS and CheckBox4 are not in the list, so the tests for those compare them one by
    // one.
    return { o.EditHost, o.EditPort, o.EditDir, o.EditUser, o.EditPassword, o.EditLocalDir,
        f(o.CheckBox2), o.EditFileStart, f(o.CheckBox3), QString::number(o.RadioGroupModeTrans),
        f(o.CBoptTabl), f(o.CBopt_iconv), o.EOptDiv, f(o.CBSprConvert), f(o.CBsprOldDel),
        o.EditProxy, o.EditProxyPort };
}

// Maps a key of the file to its field, since the names differ: CheckBoxStart is CheckBox2 and
// CheckBoxGUI is CheckBox3. An unknown key ends the whole run, so a misspelt data row cannot pass
// unnoticed.
bool flagField(const OptionsRecord &o, const QString &key)
{
    if (key == QLatin1String("CheckBoxStart"))
        return o.CheckBox2;
    if (key == QLatin1String("CheckBoxGUI"))
        return o.CheckBox3;
    if (key == QLatin1String("CBOptTabl"))
        return o.CBoptTabl;
    if (key == QLatin1String("CBOpt_iconv"))
        return o.CBopt_iconv;
    if (key == QLatin1String("CBSprConvert"))
        return o.CBSprConvert;
    if (key == QLatin1String("CBSprOldDel"))
        return o.CBsprOldDel;
    qFatal("no flag key %s", qPrintable(key));
}

// The first start must produce exactly these bytes, including the order of the keys and the CR LF
// line ends. saveThatDoesNotFitChangesNothing() also works out its padding from this size.
const QByteArray DefaultFile = "[Settings for default]\r\n"
                               "Host=ftp.bank.invalid\r\n"
                               "Port=21\r\n"
                               "Dir=/disk1/tmp\r\n"
                               "User=\r\n"
                               "Password=\r\n"
                               "LDir=c:\\temp\r\n"
                               "CheckBoxStart=0\r\n"
                               "EditFileStart=\r\n"
                               "CheckBoxGUI=1\r\n"
                               "TransferMode=ASCII\r\n"
                               "CBOptTabl=0\r\n"
                               "CBOpt_iconv=1\r\n"
                               "EoptDiv=,\r\n"
                               "CBSprConvert=1\r\n"
                               "CBSprOldDel=0\r\n";

} // namespace

class TstProfiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartWritesDefaultProfile();
    void firstStartFileIsOwnerOnly();
    void transferMode_data();
    void transferMode();
    void flags_data();
    void flags();
    void profileSavedAndReadBack();
    void pickedProfileIsRead();
    void passwordStoredComplemented();
    void emptyPasswordWrittenEmpty();
    void unstorablePasswordRefused_data();
    void unstorablePasswordRefused();
    void everyAcceptedPasswordReadsBack();
    void saveUnderTypedName();
    void lastChosenIsCurrentAtStart_data();
    void lastChosenIsCurrentAtStart();
    void localDirReadThroughAnyCase();
    void readQueryWithoutSelection();
    void profileWithoutSeparatorReadsComma();
    void startFileReadAfterCheckBox();
    void checkBox2Reaction();
    void proxyFields();
    void refusedWrite();
    void unreadableNameRefused_data();
    void unreadableNameRefused();
    void askForPasswordStoresNone();
    void passwordClosesExistingFile();
    void passiveAndTlsKeys();
    void otherAccountsFile();
    void fileStaysInStartFolder();
    void typedProxyKept();
    void saveOnFullDiskKeepsEveryProfile();
    void saveThatDoesNotFitChangesNothing();

private:
    // Lies in the folder made for the current test, so each test starts without a profiles file
    // unless it writes one.
    QString iniPath() const { return m_dir->filePath(QStringLiteral("zrn.ini")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstProfiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstProfiles::cleanup()
{
    m_dir.reset();
}

void TstProfiles::firstStartWritesDefaultProfile()
{
    // The fields are set away from their defaults first. Otherwise a load() that wrote the file
    // but left the record alone could pass.
    OptionsRecord o;
    o.EditUser = QStringLiteral("someone");
    o.CBoptTabl = true;
    o.CBopt_iconv = false;
    o.CBSprConvert = false;
    o.CBsprOldDel = true;
    o.RadioGroupModeTrans = zrn::settings::TransferBinary;
    o.EditDir = QStringLiteral("/elsewhere");

    Profiles profiles(o, iniPath());
    profiles.load();

    QCOMPARE(readBytes(iniPath()), DefaultFile);
    QCOMPARE(profiles.names(), QStringList { DefaultProfileName });
    QCOMPARE(profiles.currentIndex(), 0);
    QCOMPARE(profiles.currentText(), DefaultProfileName);

    QCOMPARE(o.EditDir, QStringLiteral("/disk1/tmp"));
    QVERIFY(o.CBopt_iconv);
    QVERIFY(o.CBSprConvert);
    QVERIFY(!o.CBoptTabl);
    QVERIFY(!o.CBsprOldDel);
    QCOMPARE(o.RadioGroupModeTrans, int(zrn::settings::TransferAscii));
    QVERIFY(o.EditUser.isEmpty());
    QCOMPARE(o.EditHost, QStringLiteral("ftp.bank.invalid"));
    QCOMPARE(o.EditLocalDir, QStringLiteral("c:\\temp"));
    QCOMPARE(o.EOptDiv, QStringLiteral(","));

    // The record a new installation starts from is the one the load gives.
    QCOMPARE(profileFields(o), profileFields(OptionsRecord()));

    // A second start finds the profile and writes nothing.
    OptionsRecord again;
    // Without a profile to create, load() must leave the file untouched; the bytes are compared
    // again below.
    Profiles second(again, iniPath());
    second.load();
    QCOMPARE(readBytes(iniPath()), DefaultFile);
    QCOMPARE(second.names(), QStringList { DefaultProfileName });
}

void TstProfiles::firstStartFileIsOwnerOnly()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    QVERIFY(QFile::exists(iniPath()));
#ifdef Q_OS_WIN
    ZRN_VERIFY_OWNER_ONLY(iniPath());
#endif
    ZRN_NEEDS_MODE_BITS();
    // The "user" bits describe the caller, not the file's mode.
    const QFileDevice::Permissions mode = QFile::permissions(iniPath())
        & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    QCOMPARE(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Mode 0 needs the exact value ASCII; any other value, an empty one or a missing key gives 1. The
// value is case-sensitive but the key is not, and blanks and one pair of quotes around the value
// are dropped.
void TstProfiles::transferMode_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("mode");
    QTest::newRow("ASCII") << QByteArray("TransferMode=ASCII\r\n") << 0;
    QTest::newRow("ascii") << QByteArray("TransferMode=ascii\r\n") << 1;
    QTest::newRow("Binary") << QByteArray("TransferMode=Binary\r\n") << 1;
    QTest::newRow("missing") << QByteArray() << 1;
    QTest::newRow("empty") << QByteArray("TransferMode=\r\n") << 1;
    QTest::newRow("quoted, blanks") << QByteArray("TransferMode= \"ASCII\" \r\n") << 0;
    QTest::newRow("key case") << QByteArray("transfermode=ASCII\r\n") << 0;
}

void TstProfiles::transferMode()
{
    QFETCH(QByteArray, line);
    QFETCH(int, mode);
    writeBytes(iniPath(), "[p]\r\nHost=h\r\n" + line);
    OptionsRecord o;
    // Starts from the other mode, so a load() that never sets the field fails in each row.
    o.RadioGroupModeTrans = mode == 0 ? 1 : 0;
    Profiles profiles(o, iniPath());
    profiles.load();
    QCOMPARE(o.RadioGroupModeTrans, mode);
}

// A flag is on only when its value, with the blanks around it dropped, is exactly "1": 01, 11, 2,
// yes and True all read as off. A missing key is off too, even for CBOpt_iconv, which the default
// profile has on.
void TstProfiles::flags_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("on");
    QTest::newRow("start 1") << "CheckBoxStart" << QByteArray("CheckBoxStart=1") << true;
    QTest::newRow("start 0") << "CheckBoxStart" << QByteArray("CheckBoxStart=0") << false;
    QTest::newRow("start 01") << "CheckBoxStart" << QByteArray("CheckBoxStart=01") << false;
    QTest::newRow("start yes") << "CheckBoxStart" << QByteArray("CheckBoxStart=yes") << false;
    QTest::newRow("start 11") << "CheckBoxStart" << QByteArray("CheckBoxStart=11") << false;
    QTest::newRow("start missing") << "CheckBoxStart" << QByteArray() << false;
    QTest::newRow("start blanks") << "CheckBoxStart" << QByteArray("CheckBoxStart = 1 ") << true;
    QTest::newRow("gui 1") << "CheckBoxGUI" << QByteArray("CheckBoxGUI=1") << true;
    QTest::newRow("gui missing") << "CheckBoxGUI" << QByteArray() << false;
    QTest::newRow("tabl 1") << "CBOptTabl" << QByteArray("CBOptTabl=1") << true;
    QTest::newRow("tabl True") << "CBOptTabl" << QByteArray("CBOptTabl=True") << false;
    QTest::newRow("iconv missing") << "CBOpt_iconv" << QByteArray() << false;
    QTest::newRow("iconv 1") << "CBOpt_iconv" << QByteArray("cbopt_ICONV=1") << true;
    QTest::newRow("convert 2") << "CBSprConvert" << QByteArray("CBSprConvert=2") << false;
    QTest::newRow("convert 1") << "CBSprConvert" << QByteArray("CBSprConvert=1") << true;
    QTest::newRow("olddel 1") << "CBSprOldDel" << QByteArray("CBSprOldDel=1") << true;
}

void TstProfiles::flags()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, line);
    QFETCH(bool, on);
    writeBytes(iniPath(), "[p]\r\nHost=h\r\n" + line + "\r\n");
    OptionsRecord o;
    // Start from the opposite, so a field the load does not touch fails.
    o.CheckBox2 = o.CheckBox3 = o.CBoptTabl = o.CBopt_iconv = o.CBSprConvert = o.CBsprOldDel = !on;
    Profiles profiles(o, iniPath());
    profiles.load();
    QCOMPARE(flagField(o, key), on);
}

void TstProfiles::profileSavedAndReadBack()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();

    // The values are picked to strain the file format: Cyrillic text, backslashes, and blanks and
    // quotes inside the password.
    o.EditHost = QStringLiteral("files.bank.ru");
    o.EditPort = QStringLiteral("2121");
    o.EditDir = QStringLiteral("/выписки/2024");
    o.EditUser = QStringLiteral("клерк");
    o.EditPassword = QStringLiteral("Пароль-1 \"x\" 'y'");
    o.EditLocalDir = QStringLiteral("d:\\Загрузки");
    // Has to come before EditFileStart is set: switching the box on clears that field, and
    // "day.txt" would be lost in the other order.
    o.setCheckBox2(true);
    o.EditFileStart = QStringLiteral("day.txt");
    o.CheckBox3 = false;
    o.RadioGroupModeTrans = zrn::settings::TransferBinary;
    o.CBoptTabl = true;
    o.CBopt_iconv = false;
    o.EOptDiv = QStringLiteral("-");
    o.CBSprConvert = false;
    o.CBsprOldDel = true;
    profiles.SaveQuery();

    // Taken after the save, so the comparison also covers whatever SaveQuery() left in the record.
    const QStringList saved = profileFields(o);
    OptionsRecord read;
    Profiles again(read, iniPath());
    again.load();
    QCOMPARE(profileFields(read), saved);
    QCOMPARE(again.names(), QStringList { DefaultProfileName });
}

void TstProfiles::pickedProfileIsRead()
{
    writeBytes(iniPath(), "[first]\r\nHost=one\r\nUser=a\r\n\r\n[second]\r\nHost=two\r\n");
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    QCOMPARE(profiles.names(), (QStringList { "first", "second" }));
    QCOMPARE(o.EditHost, QStringLiteral("one"));
    QCOMPARE(o.EditUser, QStringLiteral("a"));

    // Selecting a profile does not load it; the record keeps the first one's values until
    // ReadQuery().
    profiles.setCurrentIndex(1);
    QCOMPARE(profiles.currentText(), QStringLiteral("second"));
    profiles.ReadQuery();
    QCOMPARE(o.EditHost, QStringLiteral("two"));
    // A key the profile lacks reads as empty, not as the previous value.
    QVERIFY(o.EditUser.isEmpty());

    // Typing the name of a listed profile in another letter case selects it.
    profiles.setCurrentText(QStringLiteral("FIRST"));
    // The match ignores letter case, so "FIRST" selects index 0 and is not taken for a new
    // profile.
    QCOMPARE(profiles.currentIndex(), 0);
    profiles.ReadQuery();
    QCOMPARE(o.EditHost, QStringLiteral("one"));
}

void TstProfiles::passwordStoredComplemented()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    o.EditPassword = QStringLiteral("abc");
    profiles.SaveQuery();

    // Each byte is stored as 255 minus its value: "a" is 0x61 and becomes 0x9E, "b" 0x9D and "c"
    // 0x9C. This only hides the password from a casual glance; it is no encryption.
    QVERIFY(readBytes(iniPath()).contains("\r\nPassword=\x9E\x9D\x9C\r\n"));
    QVERIFY(!readBytes(iniPath()).contains("abc"));

    OptionsRecord read;
    Profiles again(read, iniPath());
    again.load();
    QCOMPARE(read.EditPassword, QStringLiteral("abc"));
}

void TstProfiles::emptyPasswordWrittenEmpty()
{
    writeBytes(iniPath(), "[p]\r\nPassword=\x9E\x9D\x9C\r\n");
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    QCOMPARE(o.EditPassword, QStringLiteral("abc"));
    // Clearing the field and saving has to remove the stored bytes, not leave the former password
    // in place.
    o.EditPassword.clear();
    profiles.SaveQuery();
    QVERIFY(readBytes(iniPath()).contains("\r\nPassword=\r\n"));
    profiles.ReadQuery();
    QVERIFY(o.EditPassword.isEmpty());
}

// Each row names the character whose complement breaks the line. In code page 1251 "х" is 0xF5 and
// turns into 0x0A, a line feed; "Я" is 0xDF and turns into a blank, which is dropped at the start
// of a value; "Э" turns into a double quote and matters only as a pair around the value.
void TstProfiles::unstorablePasswordRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("х: line feed") << QStringLiteral("secretх1");
    QTest::newRow("т: carriage return") << QStringLiteral("secretт1");
    QTest::newRow("я: zero") << QStringLiteral("secretя1");
    QTest::newRow("Я first: blank") << QStringLiteral("Яsecret");
    QTest::newRow("ц last: tab") << QStringLiteral("secretц");
    QTest::newRow("Э both ends: quotes") << QStringLiteral("ЭsecretЭ");
    QTest::newRow("Ш both ends: quotes") << QStringLiteral("ШsecretШ");
    QTest::newRow("outside 1251") << QStringLiteral("secret\u4E2D");
    QTest::newRow("too long") << QString(2048, u'a');
}

void TstProfiles::unstorablePasswordRefused()
{
    QFETCH(QString, password);
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    const QByteArray before = readBytes(iniPath());

    // The host is changed along with the password, so a save that wrote the keys before it checked
    // the password would show in the bytes.
    o.EditHost = QStringLiteral("changed.host");
    o.EditPassword = password;
    // Both paths are tried, overwriting a listed profile and adding a new one; the second must not
    // leave even an empty section behind.
    for (const QString &name : { DefaultProfileName, QStringLiteral("new one") }) {
        profiles.setCurrentText(name);
        try {
            profiles.SaveQuery();
            QFAIL("the password was accepted");
        } catch (const zrn::Error &e) {
            QVERIFY(e.text().startsWith(QStringLiteral("Пароль содержит символы")));
            // The message may describe the problem but must not repeat the password, since it ends
            // up on the screen.
            QVERIFY(!e.text().contains(QStringLiteral("secret")));
        }
        QCOMPARE(readBytes(iniPath()), before);
    }
}

// Each code page 1251 character, inside, at either end, at both ends and
// alone: the refused ones are exactly those whose complement the file cannot
// give back, and every accepted one reads back unchanged through the file.
void TstProfiles::everyAcceptedPasswordReadsBack()
{
    // Numbers are code page 1251 bytes before complementing: 0xF5 becomes 0x0A and 0xF2 becomes
    // 0x0D. The sets grow from one to the next, because a character refused in the middle is
    // refused at the ends as well.
    const QSet<int> anywhere = { 0xF5, 0xF2, 0xFF, 0x00 }; // LF, CR, NUL; zero byte
    const QSet<int> atAnEnd = anywhere + QSet<int> { 0xDF, 0xF6 }; // blank, tab
    const QSet<int> enclosing = atAnEnd + QSet<int> { 0xDD, 0xD8 }; // " and '

    // Some thousand saves, each flushed to the disk: on a file system in
    // memory where one may be mounted, so that the suite stays quick.
    zrn::test::SmallDisk memory(m_dir->filePath(QStringLiteral("memory")), 1024);
    const QString path
        = memory.ok() ? QDir(memory.path()).filePath(QStringLiteral("zrn.ini")) : iniPath();
    OptionsRecord o;
    Profiles profiles(o, path);
    profiles.load();
    int refused = 0;
    for (int b = 0; b < 256; ++b) {
        const QString c = zrn::text::fromCp1251(QByteArray(1, char(b)));
        const struct
        {
            QString password;
            // Holds references, not copies; the three sets are declared outside the loop and
            // outlive each case.
            const QSet<int> &bad;
        } cases[] = { { "a" + c + "a", anywhere }, { c + "a", atAnEnd }, { "a" + c, atAnEnd },
            { c + "a" + c, enclosing }, { c, atAnEnd } };
        // Five shapes for each byte. The character on its own uses the set for one end, because a
        // single quote mark has no partner and is kept.
        for (const auto &test : cases) {
            o.EditPassword = test.password;
            const QByteArray before = readBytes(path);
            bool accepted = true;
            try {
                profiles.SaveQuery();
            } catch (const zrn::Error &) {
                accepted = false;
            }
            const QByteArray where = QByteArray::number(b, 16) + " in " + test.password.toUtf8();
            QVERIFY2(accepted == !test.bad.contains(b), where.constData());
            // The static check has to give the same verdict as the save, so that a caller can ask
            // beforehand and rely on the answer.
            QCOMPARE(Profiles::passwordStorable(test.password), accepted);
            if (!accepted) {
                ++refused;
                QCOMPARE(readBytes(path), before);
                continue;
            }
            OptionsRecord read;
            Profiles again(read, path);
            again.load();
            QVERIFY2(read.EditPassword == test.password, where.constData());
        }
    }
    // One term for each shape, in the order of the cases: 4 inside, 6 at the start, 6 at the end,
    // 8 at both ends and 6 alone, 30 in all. This catches a shape or a byte that was skipped.
    QCOMPARE(refused, 4 + 6 + 6 + 8 + 6);
}

void TstProfiles::saveUnderTypedName()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    const QByteArray before = readBytes(iniPath());

    profiles.setCurrentText(QStringLiteral("Рабочий"));
    // -1 means that the text names no listed profile; SaveQuery() then adds a section instead of
    // overwriting one.
    QCOMPARE(profiles.currentIndex(), -1);
    o.EditHost = QStringLiteral("work.host");
    o.EditUser = QStringLiteral("u");
    profiles.SaveQuery();

    const QByteArray after = readBytes(iniPath());
    // The new section is appended: the bytes of the existing profile stay as they were, and a
    // blank line separates the two.
    QVERIFY(after.startsWith(before));
    QVERIFY(after.mid(before.size())
                .startsWith("\r\n[\xD0\xE0\xE1\xEE\xF7\xE8\xE9]\r\nHost=work.host\r\n"));
    // The list offers the new profile at once, selected.
    QCOMPARE(profiles.names(), (QStringList { DefaultProfileName, QStringLiteral("Рабочий") }));
    QCOMPARE(profiles.currentIndex(), 1);

    OptionsRecord read;
    Profiles again(read, iniPath());
    again.load();
    QCOMPARE(again.names(), (QStringList { DefaultProfileName, QStringLiteral("Рабочий") }));
    // The profile saved last is the current one at the next start.
    QCOMPARE(again.currentIndex(), 1);
    QCOMPARE(read.EditHost, QStringLiteral("work.host"));
    QCOMPARE(read.EditUser, QStringLiteral("u"));
    // Going back to the first profile shows that its own host was not overwritten by the save
    // under the new name.
    again.setCurrentIndex(0);
    again.ReadQuery();
    QCOMPARE(read.EditHost, QStringLiteral("ftp.bank.invalid"));
}

// byRead says whether the clerk picks the profile with ReadQuery() or saves it; removeAfter cuts
// the chosen one out of the file between the runs. The last row falls back to the first profile
// left.
void TstProfiles::lastChosenIsCurrentAtStart_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("byRead");
    QTest::addColumn<bool>("removeAfter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("second picked") << "Второй" << true << false << "Второй";
    QTest::newRow("first picked back") << "Первый" << true << false << "Первый";
    QTest::newRow("new one saved") << "Новый" << false << false << "Новый";
    QTest::newRow("picked one gone") << "Второй" << true << true << "Первый";
}

void TstProfiles::lastChosenIsCurrentAtStart()
{
    QFETCH(QString, chosen);
    QFETCH(bool, byRead);
    QFETCH(bool, removeAfter);
    QFETCH(QString, expected);
    const QMap<QString, QString> hosts { { "Первый", "one.host" }, { "Второй", "two.host" },
        { "Новый", "new.host" } };
    {
        OptionsRecord o;
        Profiles p(o, iniPath());
        // Saving without a load() creates just these two sections and no default one. The second
        // is saved last, so the row "first picked back" proves that a later pick overrides an
        // earlier save.
        for (const QString name : { QStringLiteral("Первый"), QStringLiteral("Второй") }) {
            o.EditHost = hosts[name];
            p.setCurrentText(name);
            p.SaveQuery();
        }
    }
    {
        // A run in which the clerk picks or saves a profile.
        OptionsRecord o;
        Profiles p(o, iniPath());
        p.load();
        p.setCurrentText(chosen);
        if (byRead) {
            p.ReadQuery();
        } else {
            o.EditHost = hosts[chosen];
            p.SaveQuery();
        }
    }
    if (removeAfter) {
        QByteArray bytes = readBytes(iniPath());
        // The file is in code page 1251, so the header has to be converted before the search. In
        // the row that cuts, the second profile is the last section, and dropping everything from
        // its header on leaves the first one whole.
        const qsizetype at = bytes.indexOf(zrn::text::toCp1251(QStringLiteral("[Второй]")));
        QVERIFY(at > 0);
        bytes.truncate(at);
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    OptionsRecord next;
    Profiles again(next, iniPath());
    again.load();
    QCOMPARE(again.currentText(), expected);
    // The remembered name is not enough; load() must have filled the record from that same
    // profile.
    QCOMPARE(next.EditHost, hosts[expected]);
    // Only the profiles are sections of the profiles file.
    QVERIFY(!again.names().contains(QStringLiteral("FTP Profile")));
}

void TstProfiles::localDirReadThroughAnyCase()
{
    writeBytes(iniPath(), "[p]\r\nLDir=e:\\in\r\n\r\n[q]\r\nLDIR=f:\\\r\n");
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    QCOMPARE(o.EditLocalDir, QStringLiteral("e:\\in"));
    profiles.setCurrentIndex(1);
    profiles.ReadQuery();
    QCOMPARE(o.EditLocalDir, QStringLiteral("f:\\"));
}

void TstProfiles::profileWithoutSeparatorReadsComma()
{
    OptionsRecord o;
    // A value other than the comma, so that the comma found after the load must come from the load
    // itself.
    o.EOptDiv = QStringLiteral(".");
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Old]\r\nHost=ftp.bank.invalid\r\nCBOpt_iconv=1\r\n[Empty]\r\nEoptDiv=\r\n");
    }
    Profiles profiles(o, iniPath());
    profiles.load();
    QCOMPARE(profiles.currentText(), QStringLiteral("Old"));
    // A missing key falls back to the comma, unlike most text keys, which read as empty when they
    // are missing.
    QCOMPARE(o.EOptDiv, QStringLiteral(","));
    // A key that is there but empty stays empty: the import refuses it.
    profiles.setCurrentIndex(1);
    profiles.ReadQuery();
    QCOMPARE(o.EOptDiv, QString());
}

void TstProfiles::readQueryWithoutSelection()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    int cleared = 0;
    // Counts the calls of the callback that ReadQuery() makes when the proxy is off; see
    // proxyFields().
    profiles.setClearClientProxy([&] { ++cleared; });

    o.EditHost = QStringLiteral("typed.host");
    o.EditPassword = QStringLiteral("p");
    o.CBoptTabl = true;
    o.RadioGroupModeTrans = zrn::settings::TransferBinary;
    const QStringList before = profileFields(o);

    profiles.setCurrentText(QStringLiteral("not listed"));
    QCOMPARE(profiles.currentIndex(), -1);
    QCOMPARE(profiles.currentText(), QStringLiteral("not listed"));
    // With nothing selected there is no section to read, so the call must leave every field alone
    // and not reach the callback either.
    profiles.ReadQuery();
    QCOMPARE(profileFields(o), before);
    QCOMPARE(cleared, 0);
}

void TstProfiles::startFileReadAfterCheckBox()
{
    // The first profile turns the box on, which clears EditFileStart, so the file name has to be
    // set after the box or "x" would be lost. In the second the box stays on and nothing is
    // cleared by it; the missing key itself must give the empty name.
    writeBytes(iniPath(),
        "[p]\r\nCheckBoxStart=1\r\nEditFileStart=x\r\n\r\n"
        "[q]\r\nCheckBoxStart=1\r\n");
    OptionsRecord o;
    o.EditFileStart = QStringLiteral("old");
    Profiles profiles(o, iniPath());
    profiles.load();
    QVERIFY(o.CheckBox2);
    QCOMPARE(o.EditFileStart, QStringLiteral("x"));

    profiles.setCurrentIndex(1);
    profiles.ReadQuery();
    QVERIFY(o.CheckBox2);
    QVERIFY(o.EditFileStart.isEmpty());
}

// Only a change from off to on clears EditFileStart. Setting the same state again, or switching
// off, leaves the name alone, and the assignments in between put a value there to be lost.
void TstProfiles::checkBox2Reaction()
{
    OptionsRecord o;
    o.EditFileStart = QStringLiteral("f");
    o.setCheckBox2(false);
    QCOMPARE(o.EditFileStart, QStringLiteral("f"));
    o.setCheckBox2(true);
    QVERIFY(o.CheckBox2);
    QVERIFY(o.EditFileStart.isEmpty());
    o.EditFileStart = QStringLiteral("g");
    o.setCheckBox2(true); // no change, no reaction
    QCOMPARE(o.EditFileStart, QStringLiteral("g"));
    o.setCheckBox2(false);
    QVERIFY(!o.CheckBox2);
    QCOMPARE(o.EditFileStart, QStringLiteral("g"));
}

void TstProfiles::proxyFields()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    int cleared = 0;
    profiles.setClearClientProxy([&] { ++cleared; });

    // Set before the load, which fills the two empty proxy fields with their defaults only while
    // this is on. typedProxyKept() covers fields that are already filled.
    o.CheckBox1 = true;
    profiles.load();
    QCOMPARE(o.EditProxy, QStringLiteral("proxy.bank.invalid"));
    QCOMPARE(o.EditProxyPort, QStringLiteral("8080"));
    QCOMPARE(cleared, 0);

    o.CheckBox1 = false;
    // With the proxy off, reading a profile empties both fields and calls the callback exactly
    // once.
    profiles.ReadQuery();
    QVERIFY(o.EditProxy.isEmpty());
    QVERIFY(o.EditProxyPort.isEmpty());
    QCOMPARE(cleared, 1);

    // The proxy is not part of the profile.
    o.CheckBox1 = true;
    o.EditProxy = QStringLiteral("mine");
    profiles.SaveQuery();
    QVERIFY(!readBytes(iniPath()).contains("mine"));
    // Looks for the word in any letter case, so not even an empty proxy key may be written.
    QVERIFY(!readBytes(iniPath()).toLower().contains("proxy"));
}

void TstProfiles::refusedWrite()
{
    // A folder where the file should be: refused even to the superuser.
    const QString path = m_dir->filePath(QStringLiteral("blocked.ini"));
    QVERIFY(QDir().mkdir(path));
#ifdef Q_OS_WIN
    const QString isADirectory = QStringLiteral("Is a directory");
#else
    const QString isADirectory = zrn::test::systemText(EISDIR);
#endif
    OptionsRecord o;
    Profiles profiles(o, path);
    // SaveQuery() needs a name, and nothing has been loaded to give one.
    profiles.setCurrentText(QStringLiteral("p"));
    try {
        profiles.SaveQuery();
        QFAIL("the write was not refused");
    } catch (const zrn::IoError &e) {
        QCOMPARE(e.text(), QStringLiteral("Unable to write to %1: %2").arg(path, isADirectory));
    }
    try {
        // With no profile to find, load() tries to write the default one and meets the same
        // refusal, so a start has to report it just as a save does.
        profiles.load();
        QFAIL("the default profile was written");
    } catch (const zrn::IoError &e) {
        QCOMPARE(e.text(), QStringLiteral("Unable to write to %1: %2").arg(path, isADirectory));
    }
}

// The second column is a piece of the reason that the message must give. Brackets would upset the
// section header, blanks at the ends would not come back from the file, and a line break would
// turn the rest of the name into a key of its own.
void TstProfiles::unreadableNameRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty") << ""
                           << "имя профиля пустое";
    QTest::newRow("opening bracket") << "a[b"
                                     << "«[» или «]»";
    QTest::newRow("closing bracket") << "Банк]"
                                     << "«[» или «]»";
    QTest::newRow("blank before") << " Банк"
                                  << "пробел";
    QTest::newRow("blank after") << "Банк "
                                 << "пробел";
    QTest::newRow("tab after") << "Банк\t"
                               << "управляющий символ";
    QTest::newRow("line break") << "Банк\nHost=evil"
                                << "перевод строки";
    QTest::newRow("carriage return") << "Банк\r"
                                     << "перевод строки";
    QTest::newRow("outside 1251") << "Банк ☃"
                                  << "вне кодировки Windows-1251";
}

void TstProfiles::unreadableNameRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    const QByteArray before = readBytes(iniPath());
    profiles.setCurrentText(name);
    o.EditHost = QStringLiteral("other.host");
    try {
        profiles.SaveQuery();
        QFAIL("an unreadable name was saved");
    } catch (const zrn::Error &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Профиль «")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(why), qPrintable(e.text()));
        // The message quotes the name, and one row's name has a line break in it, which must not
        // reach the text as such.
        QVERIFY(!e.text().contains(u'\n'));
    }
    QCOMPARE(readBytes(iniPath()), before);
    // The list must not show a profile that was never written.
    QCOMPARE(profiles.names(), QStringList { DefaultProfileName });

    // A name with blanks and Cyrillic inside is fine and reads back.
    profiles.setCurrentText(QStringLiteral("Банк №2 (резерв)"));
    profiles.SaveQuery();
    OptionsRecord read;
    Profiles again(read, iniPath());
    again.load();
    QCOMPARE(again.names().last(), QStringLiteral("Банк №2 (резерв)"));
}

void TstProfiles::askForPasswordStoresNone()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    o.EditUser = QStringLiteral("clerk");
    o.EditPassword = QStringLiteral("abc");
    // With this on, SaveQuery() writes an empty Password and AskPassword=1, whatever is in the
    // field.
    o.CheckBox4 = true;
    profiles.SaveQuery();
    const QByteArray bytes = readBytes(iniPath());
    QVERIFY(bytes.contains("\r\nPassword=\r\n"));
    QVERIFY(!bytes.contains("\x9E\x9D\x9C"));
    QVERIFY(bytes.contains("\r\nAskPassword=1\r\n"));
    // What the clerk typed stays for this run.
    QCOMPARE(o.EditPassword, QStringLiteral("abc"));

    // A profile that asks ignores a password someone put into it.
    writeBytes(iniPath(), "[p]\r\nUser=u\r\nPassword=\x9E\x9D\x9C\r\nAskPassword=1\r\n");
    OptionsRecord read;
    // A stale value, so that an empty result proves that the load cleared the field and did not
    // merely skip it.
    read.EditPassword = QStringLiteral("left over");
    Profiles again(read, iniPath());
    again.load();
    QVERIFY(read.CheckBox4);
    QVERIFY(read.EditPassword.isEmpty());

    // Without the key the password is read as before.
    writeBytes(iniPath(), "[p]\r\nUser=u\r\nPassword=\x9E\x9D\x9C\r\n");
    OptionsRecord old;
    Profiles third(old, iniPath());
    third.load();
    QVERIFY(!old.CheckBox4);
    QCOMPARE(old.EditPassword, QStringLiteral("abc"));
}

void TstProfiles::passwordClosesExistingFile()
{
    writeBytes(iniPath(), "[p]\r\nHost=h\r\n");
    // Readable by everyone at first, so that closing the file is a visible change and not the mode
    // it was created with.
    QVERIFY(QFile::setPermissions(iniPath(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther));
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    // Asks the file system anew at each call, because a save can change the mode, and drops the
    // bits that describe the caller.
    auto mode = [&] {
        return QFile::permissions(iniPath())
            & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    // No password: the file keeps the mode it had.
    profiles.SaveQuery();
#ifndef Q_OS_WIN
    QVERIFY(mode() & QFileDevice::ReadOther);
#endif
    o.EditPassword = QStringLiteral("abc");
    profiles.SaveQuery();
    QVERIFY(readBytes(iniPath()).contains("Password=\x9E\x9D\x9C"));
#ifdef Q_OS_WIN
    ZRN_VERIFY_OWNER_ONLY(iniPath());
#endif
    ZRN_NEEDS_MODE_BITS();
    // Once a password is stored, only the owner may read or write the file, though it existed
    // before with a wider mode.
    QCOMPARE(mode(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TstProfiles::passiveAndTlsKeys()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    profiles.load();
    // The default profile keeps the fifteen keys; the new ones read as off.
    QCOMPARE(readBytes(iniPath()), DefaultFile);
    QVERIFY(!o.CheckBoxPassive);
    QVERIFY(!o.CheckBoxTLS);
    QVERIFY(!o.CheckBox4);

    o.CheckBoxPassive = true;
    o.CheckBoxTLS = true;
    profiles.SaveQuery();
    const QByteArray bytes = readBytes(iniPath());
    // Keys for options that are off are written too, as 0; AskPassword shows that.
    QVERIFY(bytes.endsWith("CBSprOldDel=0\r\nPassiveMode=1\r\nUseTLS=1\r\nAskPassword=0\r\n"));
    OptionsRecord read;
    Profiles again(read, iniPath());
    again.load();
    QVERIFY(read.CheckBoxPassive);
    QVERIFY(read.CheckBoxTLS);
    QVERIFY(!read.CheckBox4);
}

void TstProfiles::otherAccountsFile()
{
    // A file only its owner reads, opened by another account: on Windows
    // that is an access list naming another user, which needs one.
    ZRN_NEEDS_MODE_BITS();
    // A folder everyone may enter, with a profiles file only its owner reads.
    QVERIFY(QFile::setPermissions(m_dir->path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther));
    writeBytes(iniPath(), "[p]\r\nHost=secret.host\r\nUser=boss\r\n");
    // Set after the write, because the file has to exist before its mode can be changed.
    QVERIFY(QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QByteArray before = readBytes(iniPath());

    // Declared after the file is prepared: from here on the test acts as the other account, which
    // could not have written it.
    zrn::test::AsUnprivileged other;
    QVERIFY(other.ok());
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    try {
        // The load reports the file but still has to leave a usable state: the starting settings
        // in the record and the default profile in the list, as checked below.
        profiles.load();
        QFAIL("another account's file was read");
    } catch (const zrn::IoError &e) {
        QVERIFY2(e.text().contains(iniPath()), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("начальными настройками")), qPrintable(e.text()));
    }
    QCOMPARE(profileFields(o), profileFields(OptionsRecord()));
    QCOMPARE(profiles.names(), QStringList { DefaultProfileName });
    QCOMPARE(profiles.currentIndex(), 0);
    // Picking the listed profile reads nothing and says nothing more.
    profiles.ReadQuery();
    QCOMPARE(profileFields(o), profileFields(OptionsRecord()));
}

void TstProfiles::fileStaysInStartFolder()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    OptionsRecord o;
    // Without a path the file is zrn.ini in the folder that is current at this moment, and later
    // changes of folder must not move it.
    Profiles profiles(o);
    profiles.load();
    // A dialog browses elsewhere; the save still lands in the start folder.
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    o.EditPassword = QStringLiteral("abc");
    profiles.SaveQuery();
    // Put back before the checks, so that a failing one does not leave the following tests in a
    // folder about to be deleted.
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(readBytes(iniPath()).contains("Password=\x9E\x9D\x9C"));
    QVERIFY(!QFile::exists(QDir(elsewhere.path()).filePath(QStringLiteral("zrn.ini"))));
    // The path is kept in full; a bare file name would follow the current folder.
    QCOMPARE(profiles.file().path(), iniPath());
}

void TstProfiles::typedProxyKept()
{
    OptionsRecord o;
    Profiles profiles(o, iniPath());
    // The fields are filled before the first load, which must then leave them alone and not put
    // the defaults over them.
    o.CheckBox1 = true;
    o.EditProxy = QStringLiteral("10.0.0.1");
    o.EditProxyPort = QStringLiteral("3128");
    profiles.load();
    QCOMPARE(o.EditProxy, QStringLiteral("10.0.0.1"));
    QCOMPARE(o.EditProxyPort, QStringLiteral("3128"));
}

void TstProfiles::saveOnFullDiskKeepsEveryProfile()
{
    zrn::test::SmallDisk disk(m_dir->filePath(QStringLiteral("disk")));
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    const QString path = QDir(disk.path()).filePath(QStringLiteral("zrn.ini"));
    {
        OptionsRecord o;
        Profiles profiles(o, path);
        profiles.load();
        o.EditPassword = QStringLiteral("secret");
        profiles.SaveQuery();
    }
    const QByteArray before = readBytes(path);
    // The disk is filled only after a good profile with a password is on it, so there is something
    // to lose.
    QVERIFY(disk.fill());

    OptionsRecord o;
    Profiles profiles(o, path);
    // Loading still works on a full disk, because an existing profile means that nothing has to be
    // written.
    profiles.load();
    o.EditHost = QStringLiteral("other.example.ru");
    try {
        profiles.SaveQuery();
        QFAIL("a save on a full disk was taken for done");
    } catch (const zrn::IoError &e) {
        QCOMPARE(e.text(),
            QStringLiteral("Unable to write to %1: %2").arg(path, zrn::test::diskFullText()));
    }
    QCOMPARE(readBytes(path), before);
    OptionsRecord again;
    Profiles reread(again, path);
    reread.load();
    // The old password must also read back, which a file of the right length but broken content
    // would not give.
    QCOMPARE(again.EditPassword, QStringLiteral("secret"));
}

// A disk with room for the new host but not for the longer password that
// comes after it: the profile stays whole as it was, never the new host with
// the old password.
void TstProfiles::saveThatDoesNotFitChangesNothing()
{
    // Two pages: the file's own and one free.
    zrn::test::SmallDisk disk(m_dir->filePath(QStringLiteral("disk")), 8);
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    const QString path = QDir(disk.path()).filePath(QStringLiteral("zrn.ini"));
    // The file fills most of a page; the password makes it cross into another.
    writeBytes(path, "; " + QByteArray(3900 - DefaultFile.size(), 'x') + "\r\n" + DefaultFile);
    const QByteArray before = readBytes(path);
    OptionsRecord o;
    Profiles profiles(o, path);
    profiles.load();
    o.EditHost = QStringLiteral("ftp2.bank.invalid");
    o.EditPassword = QString(300, u'p');
    try {
        profiles.SaveQuery();
        QFAIL("a save that does not fit was taken for done");
    } catch (const zrn::IoError &e) {
        // Only the system's reason is looked for here.
        QVERIFY2(e.text().contains(zrn::test::diskFullText()), qPrintable(e.text()));
    }
    // Comparing all bytes rules out a half-done save, such as the longer host being in place
    // already.
    QCOMPARE(readBytes(path), before);
}

// The tests need no windows, so a plain QCoreApplication is enough and no display is required.
QTEST_GUILESS_MAIN(TstProfiles)
#include "tst_profiles.moc"
