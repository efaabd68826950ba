/*
 * Turns the FTP options record into what a connection needs: the client's settings, and a password
 * prompt for the case where the record's own password is not used.
 */
#include "ftp/connection.h"

#include "platform/ui/dialogs.h"

namespace zrn::ftp {

ftpclient::Settings connectionSettings(
    const settings::OptionsRecord &o, const ftpclient::Settings &current)
{
    ftpclient::Settings s = current;
    s.host = o.EditHost.trimmed();
    s.port = ftpclient::portFromText(o.EditPort);
    s.user = o.EditUser;
    if (!o.CheckBox4)
        s.password = o.EditPassword;
    s.passive = o.CheckBoxPassive;
    s.tls = o.CheckBoxTLS;
    s.useProxy = o.CheckBox1;
    if (o.CheckBox1) {
        s.proxyHost = o.EditProxy.trimmed();
        try {
            s.proxyPort = ftpclient::portFromText(o.EditProxyPort);
        } catch (const Error &e) {
            throw Error(QStringLiteral("Proxy Port: %1").arg(e.text()));
        }
    } else {
        // The copy of current may still carry an earlier proxy, so both fields are emptied here
        // rather than left as they are.
        s.proxyHost.clear();
        s.proxyPort = 0;
    }
    return s;
}

std::optional<QString> askPassword(QWidget *parent, const settings::OptionsRecord &o)
{
    return ui::dialogs().password(parent, QStringLiteral("FTP"),
        QStringLiteral("Пароль пользователя «%1» для сервера «%2»:").arg(o.EditUser, o.EditHost));
}

} // namespace zrn::ftp
