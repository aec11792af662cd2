// The options document of a record, and the environment read with it.
#include <curl/curl.h>
#include <yyjson.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "http_internal.h"

namespace tvhttp {

namespace {

// Builds a record's config from the defaults, a JSON object of options and the environment, and
// picks the proxy for a URL from the result. read_options copies the environment first, then hands
// each key to its handler in kOptions and stops at the first refusal, with the reason in `why`.
// Only then does it fill the gaps (CAs, user agent) and test the proxy, since both depend on which
// options were given. The config owns heap copies of its values, so the document can be freed once
// it is read.
struct doc_free {
    void operator()(yyjson_doc *d) const { yyjson_doc_free(d); }
};

bool fail(text &why, const char *name, const char *what)
{
    why.addf("option \"%s\" %s", name, what);
    return false;
}

// Replaces `*out` only once the copy exists: a refusal leaves the earlier value in place, and a
// key given twice frees the first value and keeps the last.
bool take_string(yyjson_val *v, const char *name, bool may_be_empty, char **out, text &why)
{
    if (!yyjson_is_str(v))
        return fail(why, name, "must be a string");
    const char *s = yyjson_get_str(v);
    size_t n = yyjson_get_len(v);
    if (n == 0 && !may_be_empty)
        return fail(why, name, "must not be empty");
    if (std::strlen(s) != n)
        return fail(why, name, "holds a NUL");
    // A refused proxy is quoted in the one-line reason, which a line break would split.
    if (std::strpbrk(s, "\r\n"))
        return fail(why, name, "holds a line break");
    char *c = copy(s);
    if (!c) {
        why.add("out of memory");
        return false;
    }
    std::free(*out);
    *out = c;
    return true;
}

bool take_seconds(yyjson_val *v, const char *name, double *out, text &why)
{
    if (!yyjson_is_num(v))
        return fail(why, name, "must be a number above 0");
    double d = yyjson_get_num(v);
    if (!(d > 0) || !std::isfinite(d))
        return fail(why, name, "must be a number above 0");
    *out = d;
    return true;
}

bool opt_ca_file(yyjson_val *v, config &c, text &why)
{
    return take_string(v, "CAFile", false, &c.ca_file, why);
}

bool opt_ca_path(yyjson_val *v, config &c, text &why)
{
    return take_string(v, "CAPath", false, &c.ca_path, why);
}

bool opt_proxy(yyjson_val *v, config &c, text &why)
{
    if (!take_string(v, "Proxy", true, &c.proxy, why))
        return false;
    // Set for "" too, which tells "use no proxy" from an absent option: proxy_for then leaves the
    // environment's proxies alone.
    c.proxy_given = true;
    return true;
}

bool opt_ip_resolve(yyjson_val *v, config &c, text &why)
{
    static constexpr struct {
        const char *name;
        long value;
    } kWays[] = {{"any", CURL_IPRESOLVE_WHATEVER}, {"v4", CURL_IPRESOLVE_V4},
                 {"v6", CURL_IPRESOLVE_V6}};
    if (yyjson_is_str(v))
        for (const auto &w : kWays)
            if (std::strcmp(yyjson_get_str(v), w.name) == 0) {
                c.ip_resolve = w.value;
                return true;
            }
    return fail(why, "IPResolve", "must be \"v4\", \"v6\" or \"any\"");
}

bool opt_connect_timeout(yyjson_val *v, config &c, text &why)
{
    return take_seconds(v, "ConnectTimeout", &c.connect_timeout, why);
}

bool opt_timeout(yyjson_val *v, config &c, text &why)
{
    return take_seconds(v, "Timeout", &c.timeout, why);
}

bool opt_retry_delay(yyjson_val *v, config &c, text &why)
{
    return take_seconds(v, "RetryDelay", &c.retry_delay, why);
}

bool opt_max_answer(yyjson_val *v, config &c, text &why)
{
    // The upper bound also keeps the cast to size_t exact: where size_t has 32 bits, it is 2^30 -
    // 1. A negative number or 1.0 is no unsigned integer to yyjson and is refused by the first
    // test.
    if (!yyjson_is_uint(v) || yyjson_get_uint(v) < 1 || yyjson_get_uint(v) > (SIZE_MAX >> 2))
        return fail(why, "MaxAnswerBytes", "must be an integer of 1 or more");
    c.max_answer = static_cast<size_t>(yyjson_get_uint(v));
    return true;
}

bool opt_retries(yyjson_val *v, config &c, text &why)
{
    if (!yyjson_is_int(v) || yyjson_get_sint(v) < 0 || yyjson_get_sint(v) > 100)
        return fail(why, "Retries", "must be an integer from 0 to 100");
    c.retries = static_cast<int>(yyjson_get_sint(v));
    return true;
}

bool opt_pace(yyjson_val *v, config &c, text &why)
{
    if (!yyjson_is_bool(v))
        return fail(why, "Pace", "must be true or false");
    c.pace = yyjson_get_bool(v);
    return true;
}

bool opt_user_agent(yyjson_val *v, config &c, text &why)
{
    return take_string(v, "UserAgent", false, &c.user_agent, why);
}

bool opt_api_base(yyjson_val *v, config &c, text &why)
{
    if (!take_string(v, "APIBase", false, &c.api_base, why))
        return false;
    text scheme, host;
    bool named = split_url(c.api_base, scheme, host);
    if (scheme.bad() || host.bad()) {
        why.add("out of memory");
        return false;
    }
    if (!named ||
        (std::strcmp(scheme.c_str(), "http") != 0 && std::strcmp(scheme.c_str(), "https") != 0))
        return fail(why, "APIBase", "must be an http:// or https:// URL");
    if (std::strpbrk(c.api_base, "?#"))
        return fail(why, "APIBase", "must hold no query or fragment");
    // "http://h/v4/" is "http://h/v4": a path is appended to it, and the
    // other versions of the API go to it without its "/v4".
    size_t n = std::strlen(c.api_base);
    size_t authority = static_cast<size_t>(std::strstr(c.api_base, "://") - c.api_base) + 3;
    while (n > authority && c.api_base[n - 1] == '/')
        c.api_base[--n] = '\0';
    // The root is copied after the trim, so that a trailing slash cannot hide the "/v4". A root
    // left by an earlier APIBase key is freed first.
    std::free(c.api_root);
    c.api_root = copy(c.api_base);
    if (!c.api_root) {
        why.add("out of memory");
        return false;
    }
    if (n >= 3 && std::strcmp(c.api_base + n - 3, "/v4") == 0)
        c.api_root[n - 3] = '\0';
    return true;
}

struct option {
    const char *name;
    bool (*take)(yyjson_val *v, config &c, text &why);
};

// Names match exactly, case included. Handlers run in the order of the document, not of this
// table, so none may count on another option having been read.
constexpr option kOptions[] = {
    {"CAFile", opt_ca_file},
    {"CAPath", opt_ca_path},
    {"Proxy", opt_proxy},
    {"IPResolve", opt_ip_resolve},
    {"ConnectTimeout", opt_connect_timeout},
    {"Timeout", opt_timeout},
    {"MaxAnswerBytes", opt_max_answer},
    {"Retries", opt_retries},
    {"RetryDelay", opt_retry_delay},
    {"Pace", opt_pace},
    {"UserAgent", opt_user_agent},
    {"APIBase", opt_api_base},
};

// An unset and an empty variable both leave `*out` NULL and count as success; false means only
// that the copy failed. An empty https_proxy therefore does not keep HTTPS_PROXY from being used.
bool env_copy(const char *name, char **out)
{
    const char *v = std::getenv(name);
    if (!v || !*v)
        return true;
    *out = copy(v);
    return *out != nullptr;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// NO_PROXY as libcurl reads it: "*" for every host, else names, domains
// (".example.com" or "example.com" for the domain and its hosts) and
// addresses, separated by commas or spaces.
bool no_proxy_lists(const char *list, const char *host)
{
    if (!list)
        return false;
    size_t hn = std::strlen(host);
    const char *p = list;
    while (*p) {
        size_t n = std::strcspn(p, ", ");
        const char *item = p;
        p += n;
        if (*p)
            ++p;
        while (n && item[n - 1] == '.')
            --n;
        if (n == 1 && item[0] == '*')
            return true;
        if (n && item[0] == '.') {
            ++item;
            --n;
        }
        // Drops items longer than the host, which would index before its start, and empty ones, as
        // between the comma and the space of "a, b".
        if (!n || n > hn)
            continue;
        // split_url gives the host in lower case, so only the item needs folding.
        bool same = true;
        for (size_t i = 0; i < n && same; ++i)
            same = lower(item[i]) == host[hn - n + i];
        if (same && (hn == n || host[hn - n - 1] == '.'))
            return true;
    }
    return false;
}

}  // namespace

// Also fits a read() that stopped midway: the pointers it did not reach are still NULL, which
// free() accepts.
environment::~environment()
{
    for (char *p : {curl_ca_bundle, ssl_cert_file, ssl_cert_dir, http_proxy, https_proxy,
                    HTTPS_PROXY, all_proxy, ALL_PROXY, no_proxy, NO_PROXY})
        std::free(p);
}

// Call it once per object: env_copy stores over the pointers without freeing what they held.
bool environment::read()
{
    return env_copy("CURL_CA_BUNDLE", &curl_ca_bundle) &&
           env_copy("SSL_CERT_FILE", &ssl_cert_file) && env_copy("SSL_CERT_DIR", &ssl_cert_dir) &&
           env_copy("http_proxy", &http_proxy) && env_copy("https_proxy", &https_proxy) &&
           env_copy("HTTPS_PROXY", &HTTPS_PROXY) && env_copy("all_proxy", &all_proxy) &&
           env_copy("ALL_PROXY", &ALL_PROXY) && env_copy("no_proxy", &no_proxy) &&
           env_copy("NO_PROXY", &NO_PROXY);
}

// The `_from` fields point at string literals and are not freed. `env` frees its own strings after
// this body.
config::~config()
{
    std::free(ca_file);
    std::free(ca_path);
    std::free(proxy);
    std::free(user_agent);
    std::free(api_base);
    std::free(api_root);
}

// Expects a fresh config. After a refusal `c` may be partly filled; its destructor frees what was
// taken.
bool read_options(const char *json, config &c, text &why)
{
    if (!c.env.read()) {
        why.add("out of memory");
        return false;
    }
    if (json && *json) {
        yyjson_read_err err;
        // The cast is sound because yyjson writes to its input only when asked to parse in place,
        // and the flags here are 0.
        std::unique_ptr<yyjson_doc, doc_free> doc(
            yyjson_read_opts(const_cast<char *>(json), std::strlen(json), 0, nullptr, &err));
        if (!doc) {
            if (err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION)
                why.add("out of memory");
            else
                why.addf("options are not valid JSON: %s at byte %zu", err.msg, err.pos);
            return false;
        }
        yyjson_val *root = yyjson_doc_get_root(doc.get());
        if (!yyjson_is_obj(root)) {
            why.add("options are not a JSON object");
            return false;
        }
        size_t i, max;
        yyjson_val *k, *v;
        yyjson_obj_foreach(root, i, max, k, v)
        {
            const option *o = nullptr;
            for (const option &cand : kOptions)
                if (yyjson_equals_str(k, cand.name))
                    o = &cand;
            if (!o) {
                // The name as given, cut to keep the message one short line.
                text name;
                const char *s = yyjson_get_str(k);
                size_t n = std::strcspn(s, "\r\n\"");
                name.add(s, n < 64 ? n : 64);
                why.addf("unknown option \"%s\"", name.c_str());
                return false;
            }
            if (!o->take(v, c, why))
                return false;
        }
    }
    // Either CA option sets aside all the CA variables: with CAPath alone, SSL_CERT_FILE is not
    // consulted.
    if (!c.ca_file && !c.ca_path) {
        // The environment's, in libcurl's tool's order.
        const char *from = c.env.curl_ca_bundle ? "CURL_CA_BUNDLE" : "SSL_CERT_FILE";
        const char *file = c.env.curl_ca_bundle ? c.env.curl_ca_bundle : c.env.ssl_cert_file;
        if (file) {
            c.ca_file = copy(file);
            c.ca_file_from = from;
        }
        if (c.env.ssl_cert_dir) {
            c.ca_path = copy(c.env.ssl_cert_dir);
            c.ca_path_from = "SSL_CERT_DIR";
        }
        if ((file && !c.ca_file) || (c.env.ssl_cert_dir && !c.ca_path)) {
            why.add("out of memory");
            return false;
        }
    } else {
        // explain_failure puts these names beside the paths and advises which setting to change.
        c.ca_file_from = c.ca_file ? "CAFile" : nullptr;
        c.ca_path_from = c.ca_path ? "CAPath" : nullptr;
    }
    if (!c.user_agent && !(c.user_agent = copy("tavrin-moravel-alldebrid-client-http/" TAVRIN_HTTP_VERSION))) {
        why.add("out of memory");
        return false;
    }
    // A proxy libcurl cannot use would fail every request: said now.
    const char *from = nullptr;
    const char *proxy = proxy_for(c, c.api_base ? c.api_base : kServiceBase, &from);
    // A given Proxy is tested even when NO_PROXY exempts the API's host, since proxy_for can still
    // return it for other hosts.
    if (c.proxy_given && *c.proxy) {
        proxy = c.proxy;
        from = "Proxy";
    }
    text reason;
    // A false from usable_proxy has two meanings: a bad `reason` is a lack of memory, and any
    // other holds the words for the refusal below.
    if (!proxy || (*proxy && !usable_proxy(proxy, reason) && reason.bad())) {
        why.add("out of memory");
        return false;
    }
    if (*proxy && reason.size()) {
        why.add(from).add(" ");
        proxy_shown(why, proxy);
        why.add(" cannot be used: ").add(reason.c_str());
        return false;
    }
    return !why.bad();
}

// The result points into `c` or at a literal: the caller must not free it, nor use it after the
// config is gone.
const char *proxy_for(const config &c, const char *url, const char **from)
{
    *from = "";
    text scheme, host;
    bool named = split_url(url, scheme, host);
    if (scheme.bad() || host.bad())
        return nullptr;
    if (!named)
        return "";
    const char *proxy = nullptr;
    if (c.proxy_given) {
        proxy = c.proxy;
        *from = "Proxy";
    } else {
        // http_proxy in lower case only, as libcurl reads it.
        const struct {
            const char *scheme;
            const char *name;
            const char *value;
        } vars[] = {
            {"http", "http_proxy", c.env.http_proxy},
            {"https", "https_proxy", c.env.https_proxy},
            {"https", "HTTPS_PROXY", c.env.HTTPS_PROXY},
            {nullptr, "all_proxy", c.env.all_proxy},
            {nullptr, "ALL_PROXY", c.env.ALL_PROXY},
        };
        // The first match wins, so the variable of the URL's scheme goes before all_proxy, and
        // lower case before upper.
        for (const auto &v : vars)
            if (v.value && (!v.scheme || std::strcmp(v.scheme, scheme.c_str()) == 0)) {
                proxy = v.value;
                *from = v.name;
                break;
            }
    }
    // The exemptions hold for the Proxy option as well as for the environment's proxies. NO_PROXY
    // counts only when no_proxy is unset or empty.
    const char *list = c.env.no_proxy ? c.env.no_proxy : c.env.NO_PROXY;
    if (!proxy || !*proxy || no_proxy_lists(list, host.c_str())) {
        *from = "";
        return "";
    }
    return proxy;
}

void proxy_shown(text &t, const char *proxy)
{
    const char *sep = std::strstr(proxy, "://");
    const char *start = sep ? sep + 3 : proxy;
    const char *end = start + std::strcspn(start, "/?#");
    const char *host = start;
    for (const char *p = start; p < end; ++p)
        if (*p == '@')
            host = p + 1;
    t.add(proxy, static_cast<size_t>(start - proxy)).add(host, static_cast<size_t>(end - host));
}

bool usable_proxy(const char *proxy, text &why)
{
    static constexpr const char *kSchemes[] = {"http",    "https",  "socks4",
                                                "socks4a", "socks5", "socks5h"};
    text url, scheme, host;
    if (!std::strstr(proxy, "://"))
        url.add("http://");
    url.add(proxy);
    split_url(url.c_str(), scheme, host);
    if (url.bad() || scheme.bad() || host.bad()) {
        why.spoil();
        return false;
    }
    bool known = false;
    for (const char *k : kSchemes)
        known = known || std::strcmp(scheme.c_str(), k) == 0;
    if (!known) {
        why.add("its scheme is none of http, https, socks4, socks4a, socks5 and socks5h");
        return false;
    }
    if (host.size() == 0) {
        why.add("it names no host");
        return false;
    }
    return true;
}

}  // namespace tvhttp
