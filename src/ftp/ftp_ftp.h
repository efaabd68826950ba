#pragma once

#include "settings/profiles.h"

#include <QDialog>

namespace zrn::ftp {

class TFFtpWindow;

// The FTP settings window. It owns the profiles of the working folder; its
// set-up routine loads them once at start.
class TFFtpOption : public QDialog
{
    Q_OBJECT

public:
    TFFtpOption(settings::OptionsRecord &options, QWidget *parent = nullptr);

    // The profile load at start; the FTP window is passed and not used.
    void FormCreate(TFFtpWindow *ftpWindow);
    void ReadQuery() { m_profiles.ReadQuery(); }
    void SaveQuery() { m_profiles.SaveQuery(); }

    settings::Profiles &profiles() { return m_profiles; }

private:
    settings::Profiles m_profiles;
};

} // namespace zrn::ftp
