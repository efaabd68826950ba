// libcurl loaded at the first connection instead of at every start.
//
// On Linux libcurl brings some twenty-five libraries of its own (TLS, SSH,
// LDAP, Kerberos, IDN, …) that the system loads and relocates before the
// program's first line, about twelve milliseconds of every start, while most
// runs never connect. The program is not linked to libcurl there: these
// definitions of the functions it calls open the library on first use and
// pass every call on. Where it cannot be opened, every call fails as libcurl
// fails a call it cannot serve, and the client says why.

#include "platform/ftp/ftplibrary.h"

#ifdef ZRN_CURL_ON_DEMAND

// The functions are defined here under their own names, which libcurl's
// type-checking macros would rewrite.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <type_traits>

namespace {

// libcurl's soname since 7.16.
constexpr const char *LibraryName = "libcurl.so.4";

struct Api
{
    QString error;
    CURLcode (*global_init)(long) = nullptr;
    CURL *(*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...) = nullptr;
    void (*easy_reset)(CURL *) = nullptr;
    void (*easy_cleanup)(CURL *) = nullptr;
    const char *(*easy_strerror)(CURLcode) = nullptr;
    curl_slist *(*slist_append)(curl_slist *, const char *) = nullptr;
    void (*slist_free_all)(curl_slist *) = nullptr;
    char *(*version)() = nullptr;
    curl_version_info_data *(*version_info)(CURLversion) = nullptr;
    CURLM *(*multi_init)() = nullptr;
    CURLMcode (*multi_add_handle)(CURLM *, CURL *) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM *, CURL *) = nullptr;
    CURLMcode (*multi_perform)(CURLM *, int *) = nullptr;
    CURLMcode (*multi_poll)(CURLM *, curl_waitfd[], unsigned int, int, int *) = nullptr;
    CURLMsg *(*multi_info_read)(CURLM *, int *) = nullptr;
    CURLMcode (*multi_cleanup)(CURLM *) = nullptr;
};

Api load()
{
    void *library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        Api none;
        none.error = QString::fromLocal8Bit(::dlerror());
        return none;
    }
    Api a;
    QStringList missing;
    auto take = [&](auto &to, const char *name) {
        to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(::dlsym(library, name));
        if (!to)
            missing << QString::fromLatin1(name);
    };
    take(a.global_init, "curl_global_init");
    take(a.easy_init, "curl_easy_init");
    take(a.easy_setopt, "curl_easy_setopt");
    take(a.easy_getinfo, "curl_easy_getinfo");
    take(a.easy_reset, "curl_easy_reset");
    take(a.easy_cleanup, "curl_easy_cleanup");
    take(a.easy_strerror, "curl_easy_strerror");
    take(a.slist_append, "curl_slist_append");
    take(a.slist_free_all, "curl_slist_free_all");
    take(a.version, "curl_version");
    take(a.version_info, "curl_version_info");
    take(a.multi_init, "curl_multi_init");
    take(a.multi_add_handle, "curl_multi_add_handle");
    take(a.multi_remove_handle, "curl_multi_remove_handle");
    take(a.multi_perform, "curl_multi_perform");
    take(a.multi_poll, "curl_multi_poll");
    take(a.multi_info_read, "curl_multi_info_read");
    take(a.multi_cleanup, "curl_multi_cleanup");
    if (!missing.isEmpty()) {
        // A library too old to serve every call serves none.
        ::dlclose(library);
        Api none;
        none.error = QStringLiteral("%1: нет функций %2").arg(QString::fromLatin1(LibraryName),
            missing.join(QStringLiteral(", ")));
        return none;
    }
    return a;
}

const Api &api()
{
    static const Api loaded = load();
    return loaded;
}

} // namespace

namespace zrn::ftpclient {

QString networkLibraryError()
{
    return api().error;
}

} // namespace zrn::ftpclient

extern "C" {

CURLcode curl_global_init(long flags)
{
    return api().global_init ? api().global_init(flags) : CURLE_FAILED_INIT;
}

CURL *curl_easy_init()
{
    return api().easy_init ? api().easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    const auto set = api().easy_setopt;
    if (!set)
        return CURLE_FAILED_INIT;
    // The value's type follows from the option's number, as libcurl itself
    // reads it.
    va_list value;
    va_start(value, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = set(curl, option, va_arg(value, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = set(curl, option, va_arg(value, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = set(curl, option, va_arg(value, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = set(curl, option, va_arg(value, curl_off_t));
    else
        result = set(curl, option, va_arg(value, void *));
    va_end(value);
    return result;
}

CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    const auto get = api().easy_getinfo;
    if (!get)
        return CURLE_FAILED_INIT;
    va_list to;
    va_start(to, info);
    const CURLcode result = get(curl, info, va_arg(to, void *)); // always a pointer
    va_end(to);
    return result;
}

void curl_easy_reset(CURL *curl)
{
    if (api().easy_reset && curl)
        api().easy_reset(curl);
}

void curl_easy_cleanup(CURL *curl)
{
    if (api().easy_cleanup)
        api().easy_cleanup(curl);
}

const char *curl_easy_strerror(CURLcode code)
{
    return api().easy_strerror ? api().easy_strerror(code) : "libcurl is not loaded";
}

curl_slist *curl_slist_append(curl_slist *list, const char *data)
{
    return api().slist_append ? api().slist_append(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    if (api().slist_free_all)
        api().slist_free_all(list);
}

char *curl_version()
{
    static char none[] = "libcurl is not loaded";
    return api().version ? api().version() : none;
}

curl_version_info_data *curl_version_info(CURLversion stamp)
{
    static char none[] = "not loaded";
    static curl_version_info_data absent = [] {
        curl_version_info_data d {};
        d.version = none;
        return d;
    }();
    return api().version_info ? api().version_info(stamp) : &absent;
}

CURLM *curl_multi_init()
{
    return api().multi_init ? api().multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *easy)
{
    return api().multi_add_handle ? api().multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *easy)
{
    return api().multi_remove_handle ? api().multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    return api().multi_perform ? api().multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(
    CURLM *multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int *ready)
{
    return api().multi_poll ? api().multi_poll(multi, extra, extraCount, timeoutMs, ready)
                            : CURLM_BAD_HANDLE;
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *queued)
{
    return api().multi_info_read ? api().multi_info_read(multi, queued) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    return api().multi_cleanup ? api().multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

} // extern "C"

#else

namespace zrn::ftpclient {

QString networkLibraryError()
{
    return {}; // linked to the program: there whenever it runs
}

} // namespace zrn::ftpclient

#endif
