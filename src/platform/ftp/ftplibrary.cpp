/*
 * Turns libcurl's own version data into text lines, or returns a single line with the reason when
 * the library is not loaded.
 */
#include "platform/ftp/ftplibrary.h"

#include <curl/curl.h>

namespace zrn::ftpclient {

QStringList networkLibraryDescription()
{
    // Must stay ahead of the curl calls below, which need the library loaded.
    if (const QString error = networkLibraryError(); !error.isEmpty())
        return { QStringLiteral("Not loaded: ") + error };
    const curl_version_info_data *v = curl_version_info(CURLVERSION_NOW);
    QStringList lines;
    lines << QStringLiteral("Version: ") + QString::fromLatin1(v->version);
    lines << QStringLiteral("Description: ") + QString::fromLatin1(curl_version());
    // Without this check a null host would still add a bare "System: " line.
    if (v->host)
        lines << QStringLiteral("System: ") + QString::fromLatin1(v->host);
    return lines;
}

} // namespace zrn::ftpclient
