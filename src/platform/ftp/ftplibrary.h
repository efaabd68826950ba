#pragma once

#include <QStringList>

namespace zrn::ftpclient {

// A few lines naming the network library under the client (its version, the
// features it was built with, the host it was built for), for the FTP log.
QStringList networkLibraryDescription();
// Why the network library could not be loaded; empty when it is there.
QString networkLibraryError();

} // namespace zrn::ftpclient
