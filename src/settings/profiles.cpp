#include "settings/profiles.h"

#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace zrn::settings {

namespace {

// A value is read back up to this many characters.
constexpr int MaxValueLength = 2047;

const QString FlagOn = QStringLiteral("1");
const QString FlagOff = QStringLiteral("0");
const QString ModeAscii = QStringLiteral("ASCII");
const QString ModeBinary = QStringLiteral("Binary");

QString flag(bool on)
{
    return on ? FlagOn : FlagOff;
}

bool readFlag(const QString &value)
{
    return value == FlagOn;
}

QByteArray complemented(QByteArray bytes)
{
    for (char &b : bytes)
        b = char(255 - uchar(b));
    return bytes;
}

// The password is kept as the complement of its code page 1251 bytes, so that
// it is not readable at a glance.
QString encodePassword(const QString &password)
{
    return text::fromCp1251(complemented(text::toCp1251(password)));
}

// The stored bytes are taken up to the first one that complements to zero,
// where the value would end as a C string.
QString decodePassword(const QString &stored)
{
    QByteArray bytes = complemented(text::toCp1251(stored));
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return text::fromCp1251(bytes);
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// What a read of the profiles file gives back for a value written to it: the
// value ends at a line break or a zero, which end a key's line; blanks around
// it and one pair of enclosing quotes are dropped; at most 2047 characters
// come back.
QString iniRoundTrip(const QString &value)
{
    qsizetype end = 0;
    while (end < value.size() && value[end] != u'\r' && value[end] != u'\n' && value[end] != u'\0')
        ++end;
    qsizetype begin = 0;
    while (begin < end && isBlank(value[begin]))
        ++begin;
    while (end > begin && isBlank(value[end - 1]))
        --end;
    QString read = value.mid(begin, end - begin);
    if (read.size() >= 2 && (read.front() == u'"' || read.front() == u'\'')
        && read.back() == read.front()) {
        read = read.mid(1, read.size() - 2);
    }
    read.truncate(MaxValueLength);
    return read;
}

} // namespace

// Where the profile chosen last is kept: beside the profiles, in the
// window-state file, since every section of the profiles file is a profile.
const QString ChoiceFileName = QStringLiteral("zrn_main.ini");
const QString ChoiceSection = QStringLiteral("FTP Profile");
const QString ChoiceKey = QStringLiteral("Current");

Profiles::Profiles(OptionsRecord &options, const QString &path)
    : m_options(options)
    , m_file(QDir::cleanPath(QDir::current().absoluteFilePath(path)))
    , m_choice(QFileInfo(m_file.path()).dir().filePath(ChoiceFileName))
{
    m_file.setOwnerOnly(true);
}

void Profiles::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_names.size()) {
        m_index = -1;
        return;
    }
    m_index = index;
    m_text = m_names[index];
}

void Profiles::setCurrentText(const QString &text)
{
    m_text = text;
    m_index = -1;
    for (int i = 0; i < m_names.size(); ++i) {
        if (QString::compare(m_names[i], text, Qt::CaseInsensitive) == 0) {
            m_index = i;
            break;
        }
    }
}

void Profiles::load()
{
    m_index = -1;
    m_text.clear();
    m_names.clear();
    if (!readable()) {
        // Writing the default profile would fail too: one message says it all.
        m_names.append(DefaultProfileName);
        setCurrentIndex(0);
        throw IoError(QStringLiteral("Файл настроек «%1» нельзя прочитать: у этой учётной записи "
                                     "нет прав на него (он может принадлежать другой учётной "
                                     "записи). Программа работает с начальными настройками, "
                                     "профили не сохраняются.")
                          .arg(QDir::toNativeSeparators(m_file.path())));
    }
    m_names = m_file.sections();
    if (m_names.isEmpty())
        WriteDefaultProfile();
    // The profile chosen last, when it is still there; else the first.
    const QString last = m_choice.readString(ChoiceSection, ChoiceKey);
    setCurrentIndex(0);
    if (!last.isEmpty())
        setCurrentText(last);
    if (m_index < 0)
        setCurrentIndex(0);
    readProfile();
}

void Profiles::rememberChoice()
{
    if (m_index < 0 || m_index >= m_names.size())
        return;
    if (m_choice.readString(ChoiceSection, ChoiceKey) == m_names[m_index])
        return;
    // Losing the choice only brings the first profile back next time.
    try {
        m_choice.writeString(ChoiceSection, ChoiceKey, m_names[m_index]);
    } catch (const Error &) {
    }
}

void Profiles::WriteDefaultProfile()
{
    // A new record holds exactly the default profile's values.
    writeProfile(DefaultProfileName, OptionsRecord());
    m_names.append(DefaultProfileName);
}

bool Profiles::readable() const
{
    return !QFileInfo(m_file.path()).isFile() || QFile(m_file.path()).open(QIODevice::ReadOnly);
}

void Profiles::ReadQuery()
{
    readProfile();
    rememberChoice();
}

void Profiles::readProfile()
{
    // A file that cannot be read would read as empty values; the start said
    // so once, and the record keeps what it has.
    if (m_index < 0 || m_index >= m_names.size() || !readable())
        return;
    const QString section = m_names[m_index];
    auto read = [&](const QString &key) { return m_file.readString(section, key); };

    OptionsRecord &o = m_options;
    o.EditHost = read(QStringLiteral("Host"));
    o.EditPort = read(QStringLiteral("Port"));
    o.EditDir = read(QStringLiteral("Dir"));
    o.EditUser = read(QStringLiteral("User"));
    o.CheckBox4 = readFlag(read(QStringLiteral("AskPassword")));
    // A profile that asks keeps no password; one found there is not used.
    o.EditPassword = o.CheckBox4 ? QString() : decodePassword(read(QStringLiteral("Password")));
    o.EditLocalDir = read(QStringLiteral("Ldir"));
    // The check box's reaction empties the start-up file; it is read after.
    o.setCheckBox2(readFlag(read(QStringLiteral("CheckBoxStart"))));
    o.EditFileStart = read(QStringLiteral("EditFileStart"));
    o.CheckBox3 = readFlag(read(QStringLiteral("CheckBoxGUI")));

    // The proxy is not part of a profile. A proxy that was typed stays: only
    // empty fields get the placeholders.
    if (o.CheckBox1) {
        if (o.EditProxy.isEmpty())
            o.EditProxy = PlaceholderProxy;
        if (o.EditProxyPort.isEmpty())
            o.EditProxyPort = PlaceholderProxyPort;
    } else {
        o.EditProxy.clear();
        o.EditProxyPort.clear();
        if (m_clearClientProxy)
            m_clearClientProxy();
    }

    o.RadioGroupModeTrans
        = read(QStringLiteral("TransferMode")) == ModeAscii ? TransferAscii : TransferBinary;
    o.CBoptTabl = readFlag(read(QStringLiteral("CBOptTabl")));
    o.CBopt_iconv = readFlag(read(QStringLiteral("CBOpt_iconv")));
    // An older profile without the key divides kopecks as a new one does.
    o.EOptDiv = m_file.readString(section, QStringLiteral("EoptDiv"), QStringLiteral(","));
    o.CBSprConvert = readFlag(read(QStringLiteral("CBSprConvert")));
    o.CBsprOldDel = readFlag(read(QStringLiteral("CBSprOldDel")));
    o.CheckBoxPassive = readFlag(read(QStringLiteral("PassiveMode")));
    o.CheckBoxTLS = readFlag(read(QStringLiteral("UseTLS")));
}

void Profiles::SaveQuery()
{
    const QString fault = profileNameFault(m_text);
    if (!fault.isEmpty()) {
        QString shown = m_text;
        shown.replace(u'\r', u'⏎').replace(u'\n', u'⏎');
        throw Error(QStringLiteral("Профиль «%1» не сохранён: %2.").arg(shown, fault));
    }
    // Keys the first version of the file did not have; missing, they read as
    // off, which is also what the default profile holds.
    writeProfile(m_text, m_options,
        { { QStringLiteral("PassiveMode"), flag(m_options.CheckBoxPassive) },
            { QStringLiteral("UseTLS"), flag(m_options.CheckBoxTLS) },
            { QStringLiteral("AskPassword"), flag(m_options.CheckBox4) } });
    if (m_index < 0) {
        m_names.append(m_text);
        m_index = int(m_names.size()) - 1;
    }
    rememberChoice();
}

QString Profiles::profileNameFault(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("имя профиля пустое");
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("в имени профиля есть перевод строки или другой управляющий "
                                  "символ");
        if (c == u'[' || c == u']')
            return QStringLiteral("в имени профиля не может быть «[» или «]»");
    }
    if (name.front().isSpace() || name.back().isSpace())
        return QStringLiteral("в начале или в конце имени профиля есть пробел");
    if (text::fromCp1251(text::toCp1251(name)) != name)
        return QStringLiteral("в имени профиля есть символы вне кодировки Windows-1251");
    return QString();
}

bool Profiles::passwordStorable(const QString &password)
{
    return decodePassword(iniRoundTrip(encodePassword(password))) == password;
}

void Profiles::writeProfile(
    const QString &section, const OptionsRecord &o, const QList<QPair<QString, QString>> &more)
{
    // Checked before the first key: a profile must never be left holding the
    // new host and user with a password that reads back as something else.
    const QString password = o.CheckBox4 ? QString() : o.EditPassword;
    if (!passwordStorable(password)) {
        throw Error(QStringLiteral(
            "Пароль содержит символы, которые нельзя сохранить в файле настроек: "
            "буквы «х», «т» или «я»; «Я» или «ц» в начале или в конце; "
            "«Э» или «Ш» сразу в начале и в конце; символы вне кодировки Windows-1251; "
            "либо пароль длиннее %1 символов. Настройки не сохранены.")
                        .arg(MaxValueLength));
    }

    // The file may have been made before, or by another program, readable by
    // others: it is closed to them before a password goes into it.
    if (!password.isEmpty() && QFileInfo::exists(m_file.path())) {
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther;
        if ((QFile::permissions(m_file.path()) & others)
            && !QFile::setPermissions(m_file.path(), ownerOnly)) {
            throw IoError(QStringLiteral("Файл настроек «%1» открыт для других учётных записей, "
                                         "и закрыть его не удалось; пароль в него не записан. "
                                         "Настройки не сохранены.")
                              .arg(QDir::toNativeSeparators(m_file.path())));
        }
    }

    // Every key in one rewrite of the file: a disk that fills up on the way
    // cannot leave a profile half saved (the new host with the old password).
    ini::IniFile::SectionUpdate update;
    update.section = section;
    auto write = [&](const QString &key, const QString &value) {
        update.keys.append({ key, value });
    };
    write(QStringLiteral("Host"), o.EditHost);
    write(QStringLiteral("Port"), o.EditPort);
    write(QStringLiteral("Dir"), o.EditDir);
    write(QStringLiteral("User"), o.EditUser);
    write(QStringLiteral("Password"), encodePassword(password));
    write(QStringLiteral("LDir"), o.EditLocalDir);
    write(QStringLiteral("CheckBoxStart"), flag(o.CheckBox2));
    write(QStringLiteral("EditFileStart"), o.EditFileStart);
    write(QStringLiteral("CheckBoxGUI"), flag(o.CheckBox3));
    write(QStringLiteral("TransferMode"),
        o.RadioGroupModeTrans == TransferAscii ? ModeAscii : ModeBinary);
    write(QStringLiteral("CBOptTabl"), flag(o.CBoptTabl));
    write(QStringLiteral("CBOpt_iconv"), flag(o.CBopt_iconv));
    write(QStringLiteral("EoptDiv"), o.EOptDiv);
    write(QStringLiteral("CBSprConvert"), flag(o.CBSprConvert));
    write(QStringLiteral("CBSprOldDel"), flag(o.CBsprOldDel));
    update.keys += more;
    m_file.writeSections({ update });
}

} // namespace zrn::settings
