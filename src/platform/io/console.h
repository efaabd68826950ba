#pragma once

namespace zrn {

// The command-line tools write the same bytes on every system: UTF-8 with
// "\n" line ends. On Windows the C runtime would turn each "\n" into "\r\n",
// and a console shows its own code page (866 for Russian) unless told, which
// turns the Russian texts into garbage. Does nothing elsewhere.
void useUtf8Console();

} // namespace zrn
