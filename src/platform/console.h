#pragma once

namespace zrn {

// The command-line tools write UTF-8, as on Linux. A Windows console shows
// its own code page (866 for Russian) unless told otherwise, which turns the
// Russian texts into garbage; this tells it. Output into a file or a pipe
// stays UTF-8 either way. Does nothing elsewhere.
void useUtf8Console();

} // namespace zrn
