#pragma once

#include "platform/ftp/ftpclient.h"
#include "settings/options.h"

#include <optional>

class QWidget;

// What the FTP windows hand the client, read from the options record at the
// moment of use.
namespace zrn::ftp {

// The client's settings for the next connection: host, port, user and
// password, passive mode, TLS and, when "Use Proxy" is ticked, the proxy.
// Throws the conversion error of a port that is not a number, or the range
// error, naming the proxy port when it is that one. With "ask for the
// password" on, the password is the one of `current` (what the clerk typed
// for the session in use): ask with askPassword() before connecting anew.
ftpclient::Settings connectionSettings(
    const settings::OptionsRecord &options, const ftpclient::Settings &current = {});

// The password typed for a connection with "ask for the password" on; no
// value when the clerk cancelled.
std::optional<QString> askPassword(QWidget *parent, const settings::OptionsRecord &options);

} // namespace zrn::ftp
