// Small helpers shared by the program's files: JSON documents and their
// members, percent-encoding, base names, and the exit statuses.
#pragma once

#include <yyjson.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tvrch.h"

namespace tvadb_host {

// Exit statuses besides 10 + -code for the library's codes (exit_for).
const int EXIT_FAILURE_HOST = 1;  // any other failure of the program itself
const int EXIT_USAGE = 2;         // unknown command or option, bad argument
const int EXIT_NO_EPISODE = 3;    // download: the asked episode is not in the magnet
const int EXIT_OUTPUT = 4;        // standard output could not be written

// Exit statuses for the classes of the service's error codes, read from the
// error document's "code" member (see exit_for_failure).
const int EXIT_SERVICE_DOWN = 20;   // maintenance, a host unavailable: try later
const int EXIT_QUOTA = 21;          // quota, rate, account (NO_SERVER, MAGNET_TOO_MANY, ...)
const int EXIT_NEW_LOCATION = 22;   // AUTH_BLOCKED: approve the new location (e-mail)
const int EXIT_NOT_READY = 23;      // MAGNET_NOT_READY, LINK_DELAYED; a --wait that ran out
const int EXIT_MAGNET_FAILED = 24;  // MAGNET_FAILED: the service gave up on the magnet

// The exit status for a library status code: 0, or 10 plus the negated
// code, or EXIT_FAILURE_HOST for a code the library does not have.
inline int exit_for(int rc)
{
    if (rc == 0)
        return 0;
    if (rc >= TVRCH_E_BUFFER && rc < 0)
        return 10 - rc;
    return EXIT_FAILURE_HOST;
}

// The exit status for a failed operation: its status code `rc`, told apart
// by the service's code `code` (the error document's "code", "" for none).
// A code of the service in the classes of the library's TVRCH_E_NETWORK
// (the service failing, try later) and TVRCH_E_RATE (quota, rate) has an
// exit status of its own; without a code the failure is the transport's or
// the HTTP answer's, and keeps 10 plus the code.
inline int exit_for_failure(int rc, const std::string &code)
{
    if (code == "AUTH_BLOCKED")
        return EXIT_NEW_LOCATION;
    if (code == "MAGNET_NOT_READY" || code == "LINK_DELAYED")
        return EXIT_NOT_READY;
    if (code == "MAGNET_FAILED")
        return EXIT_MAGNET_FAILED;
    if (!code.empty() && rc == TVRCH_E_NETWORK)
        return EXIT_SERVICE_DOWN;
    if (!code.empty() && rc == TVRCH_E_RATE)
        return EXIT_QUOTA;
    return exit_for(rc);
}

// Who answered with an HTTP error: the service itself, or a web link that
// a download fetches (whose 401 or 403 refuses the link, not the key).
enum class http_from { service, link };

// The exit statuses of non-2xx HTTP answers, as the library maps them for
// the service: 401 and 403 refuse the credentials, 404 finds nothing, 429
// is the rate, 5xx the server failing, anything else a strange answer. A
// web link that is refused or gone ends as a link not found.
struct http_exit_row {
    long lo, hi;
    int service;
    int link;
};
constexpr http_exit_row HTTP_EXITS[] = {
    {401, 401, 10 - TVRCH_E_AUTH, 10 - TVRCH_E_NOTFOUND},
    {403, 403, 10 - TVRCH_E_AUTH, 10 - TVRCH_E_NOTFOUND},
    {404, 404, 10 - TVRCH_E_NOTFOUND, 10 - TVRCH_E_NOTFOUND},
    {429, 429, 10 - TVRCH_E_RATE, 10 - TVRCH_E_RATE},
    {500, 599, 10 - TVRCH_E_NETWORK, 10 - TVRCH_E_NETWORK},
};
constexpr http_exit_row HTTP_EXIT_OTHER = {0, 0, 10 - TVRCH_E_PROTOCOL, 10 - TVRCH_E_NOTFOUND};

// The exit status for a non-2xx answer `code` from `from`.
inline int exit_for_http(long code, http_from from = http_from::service)
{
    const http_exit_row *row = &HTTP_EXIT_OTHER;
    for (const http_exit_row &r : HTTP_EXITS)
        if (code >= r.lo && code <= r.hi)
            row = &r;
    return from == http_from::link ? row->link : row->service;
}

struct doc_free {
    void operator()(yyjson_doc *d) const { yyjson_doc_free(d); }
};
struct mut_doc_free {
    void operator()(yyjson_mut_doc *d) const { yyjson_mut_doc_free(d); }
};
using doc_ptr = std::unique_ptr<yyjson_doc, doc_free>;
using mut_doc_ptr = std::unique_ptr<yyjson_mut_doc, mut_doc_free>;

// `s` read as JSON; null when it is not JSON.
inline doc_ptr parse_doc(const std::string &s)
{
    return doc_ptr(yyjson_read(s.data(), s.size(), 0));
}

// The string member `key` of `obj`; "" when it is missing or not a string.
inline std::string str_of(yyjson_val *obj, const char *key)
{
    yyjson_val *v = yyjson_obj_get(obj, key);
    return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string();
}

// The integer member `key` of `obj`; `dflt` when it is missing or no integer.
inline long long int_of(yyjson_val *obj, const char *key, long long dflt)
{
    yyjson_val *v = yyjson_obj_get(obj, key);
    return yyjson_is_int(v) ? yyjson_get_sint(v) : dflt;
}

// `s` percent-encoded for a URL query, as the library encodes; "" when
// memory runs out.
inline std::string percent_encode(const std::string &s)
{
    std::unique_ptr<char, decltype(&std::free)> p(tavrin_percent_encode(s.c_str()), &std::free);
    return p ? std::string(p.get()) : std::string();
}

// The last part of a '/'-separated path.
inline std::string basename_of(const std::string &p)
{
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace tvadb_host
