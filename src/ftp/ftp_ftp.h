#pragma once

#include "settings/profiles.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zrn::ui {
class DirectoryEdit;
class FormStorage;
} // namespace zrn::ui

namespace zrn::ftp {

class TFFtpWindow;

// The FTP settings window. It edits the FTP fields of the options record in
// place, so what the clerk types counts for the next connection at once,
// saved or not; it owns the profiles of the start folder, which its set-up
// routine loads once at start.
class TFFtpOption : public QDialog
{
    Q_OBJECT

public:
    TFFtpOption(settings::OptionsRecord &options, QWidget *parent = nullptr);
    ~TFFtpOption() override;

    // The profile load at start; the FTP window is passed and not used.
    void FormCreate(TFFtpWindow *ftpWindow);
    // Loads the profile selected in the profile box into the record.
    void ReadQuery();
    // Saves the record into the profile named by the box's text; throws as
    // Profiles::SaveQuery does. The options dialog's "Сохранить" calls it too.
    void SaveQuery();

    settings::Profiles &profiles() { return m_profiles; }

    // Shows the window modally; returns when it closes.
    int showModal();
    // The working folder found when the window last became active.
    const QString &savedDir() const { return m_savedDir; }

    // Shows what the record holds; the program calls it after changing the
    // record while the window is open.
    void showRecord();

    // The window's state between runs, the section "FTP Options" of the
    // window-state file: restored at every showing, saved at every close.
    ui::FormStorage &FSFtp() { return *m_storage; }
    // The window-state file; by default the one of the folder that was
    // current when the window was made, at start.
    std::function<QString()> stateFile;

    // Controls, top to bottom.
    QGroupBox *GroupBox3;
    QLineEdit *EditHost;
    QLineEdit *EditPort;
    QLineEdit *EditDir;
    QLineEdit *EditUser;
    QLineEdit *EditPassword;
    QCheckBox *CheckBoxPassive;
    QCheckBox *CheckBoxTLS;
    QCheckBox *CheckBox1;
    QLineEdit *EditProxy;
    QLineEdit *EditProxyPort;
    QGroupBox *GroupBox4;
    QLineEdit *EditLocalDir_;
    ui::DirectoryEdit *EditLocalDir;
    QGroupBox *GroupBox2;
    QCheckBox *CheckBox4;
    QCheckBox *CheckBox2;
    QLineEdit *EditFileStart;
    QCheckBox *CheckBox3;
    QGroupBox *RadioGroupModeTrans;
    QRadioButton *RadioAscii;
    QRadioButton *RadioBinary;
    QGroupBox *GroupBox1;
    QComboBox *SavedQueryCombo;
    QPushButton *Button1;
    QPushButton *Button2;

    // Handlers.
    void SavedQueryComboChange(const QString &text);
    void Button1Click();
    void Button2Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void FormActivate();

protected:
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void connectControls();
    void buildStorage();
    void showProfiles();
    void showReactions();

    settings::OptionsRecord &m_options;
    settings::Profiles m_profiles;
    std::unique_ptr<ui::FormStorage> m_storage;
    QString m_savedDir;
    // Set while the window fills its controls, so that filling them writes
    // nothing back.
    bool m_filling = false;
};

} // namespace zrn::ftp
