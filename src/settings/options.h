#pragma once

#include <QString>
#include <QtGlobal>

// The options of the whole run. One record lives as long as the program; the
// settings windows edit it in place and every other part reads a field at the
// moment it needs it, so an edit takes effect at once, saved or not.
namespace zrn::settings {

// Addresses that resolve nowhere (".invalid" is never delegated): a new
// installation must be set up before it can connect anywhere.
inline const QString PlaceholderHost = QStringLiteral("ftp.bank.invalid");
inline const QString PlaceholderProxy = QStringLiteral("proxy.bank.invalid");
inline const QString PlaceholderProxyPort = QStringLiteral("8080");

// The choices of RadioGroupModeTrans.
enum TransferMode : int { TransferAscii = 0, TransferBinary = 1 };

// The kopeck separator that the order import puts for "." in an amount:
// exactly one character that is neither a digit nor a blank, or an amount of
// 1500.00 would be read as 150000.
bool kopeckSeparatorValid(const QString &separator);

struct OptionsRecord
{
    // General options (the options dialog).
    bool CBoptTabl = false;
    bool CBplat = false;
    bool CBpol = false;
    bool CBnazn = false;
    bool CBplatAuto = false;
    bool CBpolAuto = false;
    bool CBnaznAuto = false;
    QString Ends = QStringLiteral("в том числе НДС");
    bool CBNDS = false;
    int RxSENDS = 20;
    bool CBlengthNDS = false;
    bool CBopt_iconv = true;
    QString EOptDiv = QStringLiteral(",");
    bool CBSprConvert = true;
    bool CBsprOldDel = false;
    // A colour value: red in the low byte, or a system colour code with the
    // high bit set. Black is 0.
    quint32 CCBoxIf1 = 0;
    quint32 CCBoxIf2 = 0;
    quint32 CCBoxIf3 = 0;
    // The rows of orders the bank's statement shows paid: green.
    quint32 CCBoxPaid = 0x008000;

    // FTP settings (the FTP settings window).
    QString EditHost = PlaceholderHost;
    QString EditPort = QStringLiteral("21");
    QString EditDir = QStringLiteral("/disk1/tmp");
    QString EditUser;
    QString EditPassword;
    QString EditLocalDir = QStringLiteral("c:\\temp");
    int RadioGroupModeTrans = TransferAscii;
    bool CheckBox1 = false;
    // Write through setCheckBox2() wherever the check box itself would
    // change, so that its reaction runs too.
    bool CheckBox2 = false;
    QString EditFileStart;
    bool CheckBox3 = true;
    QString EditProxy;
    QString EditProxyPort;
    // "Запрашивать пароль при входе": the profile keeps no password and the
    // FTP window asks for it at connect.
    bool CheckBox4 = false;
    QString EditLocalDir_ = QStringLiteral("c:\\temp");
    // Passive data connections (PASV), for clerks behind a router.
    bool CheckBoxPassive = false;
    // Explicit TLS with the server's certificate verified.
    bool CheckBoxTLS = false;

    // The check box's reaction: turning it on empties the start-up file,
    // turning it off keeps it. A value that does not change is no change.
    void setCheckBox2(bool on);
    // "Use Proxy": turning it on gives empty proxy fields the placeholder
    // address and "8080" and keeps a proxy that was typed; turning it off
    // keeps both texts.
    void setCheckBox1(bool on);
};

} // namespace zrn::settings
