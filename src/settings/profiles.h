#pragma once

#include "platform/ini/inifile.h"
#include "settings/options.h"

#include <QString>
#include <QStringList>

#include <functional>

// The named settings profiles of the working folder: each section of the
// profiles file holds the FTP connection settings and five general options.
// This class also keeps what the profile box shows (the list of names, the
// selected entry and the box's text), so that the window over it stays thin.
namespace zrn::settings {

inline const QString ProfilesFileName = QStringLiteral("./zrn.ini");
inline const QString DefaultProfileName = QStringLiteral("Settings for default");

class Profiles
{
public:
    // The file is created readable by its owner only, since it holds the
    // FTP password. A relative path is taken from the folder that is current
    // now, at start, and stays there whatever folder a dialog makes current
    // later.
    explicit Profiles(OptionsRecord &options, const QString &path = ProfilesFileName);

    const ini::IniFile &file() const { return m_file; }

    // The profile box.
    const QStringList &names() const { return m_names; }
    // -1 while the text is a typed name that is not in the list.
    int currentIndex() const { return m_index; }
    const QString &currentText() const { return m_text; }
    // Picking an entry; -1 keeps the text and selects nothing.
    void setCurrentIndex(int index);
    // Typing: an entry whose name matches the text (in any letter case, as
    // section names compare) becomes the selected one, else none is.
    void setCurrentText(const QString &text);

    // The start-up load: the list of profiles in file order, the default
    // profile written when the file has none, the profile read or saved last
    // (kept in the window-state file beside the profiles) selected and read,
    // or the first one when that one is gone. A file that exists and cannot be read (another account's) throws
    // zrn::IoError naming it; the record keeps its start values and the list
    // offers the default profile, unsaved.
    void load();
    // Writes the default profile and adds its name to the list.
    void WriteDefaultProfile();
    // Reads the selected profile into the record; nothing while no entry is
    // selected.
    void ReadQuery();
    // Writes the record's profile fields into the profile named by the box's
    // text, creating it when it is new; a new profile joins the list at once
    // and becomes the selected one. With "ask for the password" on, no
    // password is written. Throws zrn::Error before writing anything when the
    // name or the password cannot be read back unchanged; a refused write
    // throws zrn::IoError and leaves the keys written before it.
    void SaveQuery();

    // Called by ReadQuery when the proxy is off: the FTP client drops its
    // proxy host and sets its proxy port to 0.
    void setClearClientProxy(std::function<void()> hook) { m_clearClientProxy = std::move(hook); }

    // Whether a password survives the trip into the file and back.
    static bool passwordStorable(const QString &password);
    // Why a profile name cannot be a section name that reads back as itself;
    // empty when it can.
    static QString profileNameFault(const QString &name);

private:
    // False for a file that exists and this account cannot read.
    bool readable() const;
    // The profile's keys, then `more`, written to the file at once.
    void writeProfile(const QString &section, const OptionsRecord &options,
        const QList<QPair<QString, QString>> &more = {});
    void readProfile();
    void rememberChoice();

    OptionsRecord &m_options;
    ini::IniFile m_file;
    ini::IniFile m_choice;
    QStringList m_names;
    int m_index = -1;
    QString m_text;
    std::function<void()> m_clearClientProxy;
};

} // namespace zrn::settings
