#include "settings/profiles.h"

#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QByteArray>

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

Profiles::Profiles(OptionsRecord &options, const QString &path)
    : m_options(options)
    , m_file(path)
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
    m_names = m_file.sections();
    m_index = -1;
    m_text.clear();
    if (m_names.isEmpty())
        WriteDefaultProfile();
    setCurrentIndex(0);
    ReadQuery();
}

void Profiles::WriteDefaultProfile()
{
    // A new record holds exactly the default profile's values.
    writeProfile(DefaultProfileName, OptionsRecord());
    m_names.append(DefaultProfileName);
}

void Profiles::ReadQuery()
{
    if (m_index < 0 || m_index >= m_names.size())
        return;
    const QString section = m_names[m_index];
    auto read = [&](const QString &key) { return m_file.readString(section, key); };

    OptionsRecord &o = m_options;
    o.EditHost = read(QStringLiteral("Host"));
    o.EditPort = read(QStringLiteral("Port"));
    o.EditDir = read(QStringLiteral("Dir"));
    o.EditUser = read(QStringLiteral("User"));
    o.EditPassword = decodePassword(read(QStringLiteral("Password")));
    o.EditLocalDir = read(QStringLiteral("Ldir"));
    // The check box's reaction empties the start-up file; it is read after.
    o.setCheckBox2(readFlag(read(QStringLiteral("CheckBoxStart"))));
    o.EditFileStart = read(QStringLiteral("EditFileStart"));
    o.CheckBox3 = readFlag(read(QStringLiteral("CheckBoxGUI")));

    // The proxy is not part of a profile.
    if (o.CheckBox1) {
        o.EditProxy = PlaceholderProxy;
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
}

void Profiles::SaveQuery()
{
    writeProfile(m_text, m_options);
}

bool Profiles::passwordStorable(const QString &password)
{
    return decodePassword(iniRoundTrip(encodePassword(password))) == password;
}

void Profiles::writeProfile(const QString &section, const OptionsRecord &o)
{
    // Checked before the first key: a profile must never be left holding the
    // new host and user with a password that reads back as something else.
    if (!passwordStorable(o.EditPassword)) {
        throw Error(QStringLiteral(
            "Пароль содержит символы, которые нельзя сохранить в файле настроек: "
            "буквы «х», «т» или «я»; «Я» или «ц» в начале или в конце; "
            "«Э» или «Ш» сразу в начале и в конце; символы вне кодировки Windows-1251; "
            "либо пароль длиннее %1 символов. Настройки не сохранены.")
                        .arg(MaxValueLength));
    }

    auto write = [&](const QString &key, const QString &value) {
        m_file.writeString(section, key, value);
    };
    write(QStringLiteral("Host"), o.EditHost);
    write(QStringLiteral("Port"), o.EditPort);
    write(QStringLiteral("Dir"), o.EditDir);
    write(QStringLiteral("User"), o.EditUser);
    write(QStringLiteral("Password"), encodePassword(o.EditPassword));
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
}

} // namespace zrn::settings
