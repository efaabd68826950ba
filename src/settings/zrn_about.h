#pragma once

#include <QDialog>
#include <QLocale>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

namespace zrn::settings {

// What the about box shows of the program and the machine, worked out once.
struct AboutFacts
{
    QString version;   // "1.0.0.42"; "1.6" when the program carries none
    QString system;    // the operating-system line
    quint64 memory = 0; // physical memory in bytes
};

// The program's version, the system line and the memory of this machine.
AboutFacts currentAboutFacts();
// "Version %s   " filled in.
QString versionLine(const QString &version);
// "Physical memory:        %s K", the kilobytes grouped by the locale, at
// most two decimals.
QString memoryLine(quint64 bytes, const QLocale &locale = QLocale());

// The about box: the product, its version, the system and its memory, a link,
// and a credits panel that a double click on the icon sets scrolling. Made
// when opened and destroyed when closed.
class TAboutDlg : public QDialog
{
    Q_OBJECT

public:
    inline static const QString WebAddress = QStringLiteral("https://zornik.invalid/");

    explicit TAboutDlg(const AboutFacts &facts, QWidget *parent = nullptr);

    void FormCreate(const AboutFacts &facts);
    void AppIconDblClick();
    void WebLabelClick();
    void WebLabelMouseEnter();
    void WebLabelMouseLeave();
    bool creditsRunning() const;

    QLabel *AppIcon;
    QWidget *SecretPanel;
    QLabel *ProductLabel;
    QLabel *VersionLabel;
    QLabel *WebLabel;
    QLabel *WinVer;
    QLabel *FreeMem;
    QPushButton *Button1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace zrn::settings
