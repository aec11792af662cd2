/*
 * Carries HTTP requests through libcurl, for C callers by way of a table of callbacks and for C++
 * callers by way of fetch. Both paths meet in exchange, which waits for the pacer, runs single
 * attempts and repeats those that failed in a passing way, within a budget of waiting time. An
 * attempt rewrites the URL, borrows a curl handle from a pool, caps the size of the answer and
 * adds to the log. The pool, the log and the notes each have their own mutex. Buffers given out
 * through the callbacks must come back through free_buf, which keeps the outstanding count right.
 */
#include "http_io.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "format.h"

namespace tvadb_host {

namespace {

// curl's global set-up runs once per process, however many transports are built. Its result is
// kept so that each later request can report the failure.
std::once_flag g_curl_once;
CURLcode g_curl_init = CURLE_OK;

bool ends_with(const std::string &s, const char *tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Gives the service root that other API versions hang off: "R/v4" becomes "R". A base without that
// exact ending is its own root.
std::string strip_v4(const std::string &base)
{
    return ends_with(base, "/v4") ? base.substr(0, base.size() - 3) : base;
}

// `url` begins with `prefix` and the prefix ends at a path boundary, so that
// ".../v4" does not claim ".../v4.1" or ".../v4x".
bool has_base(const std::string &url, const std::string &prefix)
{
    // An empty prefix matches nothing, otherwise an unset base would claim every URL. A URL
    // shorter than the prefix compares unequal.
    if (prefix.empty() || url.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (url.size() == prefix.size())
        return true;
    char next = url[prefix.size()];
    return next == '/' || next == '?' || next == '#';
}

// Collects one answer. data never grows past cap, which must be set before the transfer, since the
// default of 0 refuses the first byte.
struct sink {
    std::string data;
    size_t cap = 0;
    bool over = false;
    bool oom = false;
};

// Refusing the bytes makes curl stop the transfer with CURLE_WRITE_ERROR; the
// flags say why. Nothing may throw through curl's C frames.
size_t on_body(char *p, size_t size, size_t n, void *ud)
{
    sink *s = static_cast<sink *>(ud);
    size_t len = size * n;
    // Subtracting keeps the sum from overflowing, and cannot wrap because data.size() stays within
    // cap. With a cap of 10 and 8 bytes held, a chunk of 3 is refused whole.
    if (len > s->cap - s->data.size()) {
        s->over = true;
        return 0;
    }
    try {
        s->data.append(p, len);
    } catch (...) {
        s->oom = true;
        return 0;
    }
    return len;
}

struct slist_deleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// Uses a larger unit only when it divides exactly, so a limit is shown without rounding: 2048 is
// "2 KiB" but 1536 is "1536 bytes".
std::string size_text(size_t n)
{
    char buf[64];
    if (n % (size_t(1) << 20) == 0 && n >= (size_t(1) << 20))
        std::snprintf(buf, sizeof buf, "%zu MiB", n >> 20);
    else if (n % 1024 == 0 && n >= 1024)
        std::snprintf(buf, sizeof buf, "%zu KiB", n >> 10);
    else
        std::snprintf(buf, sizeof buf, "%zu bytes", n);
    return buf;
}

// Why a failed attempt is worth another one, or "" when it is not: the
// service asks to come back later, or the connection broke before any
// answer. Time-outs, refused TLS and every other answer fail at once.
std::string passing_fault(bool ok, CURLcode rc, long code)
{
    // ok means that curl completed the exchange, not that the status is good: a 404 or 500 arrives
    // here with ok true and is not retried.
    if (ok) {
        if (code == 429)
            return "rate limited";
        if (code == 503)
            return "service unavailable (HTTP 503)";
        return "";
    }
    switch (rc) {
    case CURLE_COULDNT_CONNECT: return "cannot connect";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return "connection reset";
    default: return "";
    }
}

// A variable set to nothing counts as unset, so a caller goes on to the next name.
const char *env_of(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The scheme ("http", "https"), host and whether the URL is well formed
// enough to tell them.
bool split_url(const std::string &url, std::string &scheme, std::string &host)
{
    // Without a scheme both outputs stay untouched, so callers that ignore the result start with
    // empty strings.
    size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0)
        return false;
    scheme = lower(url.substr(0, sep));
    size_t start = sep + 3;
    // Starts behind "://", otherwise the scheme's own slashes would end the host part at once.
    size_t end = url.find_first_of("/?#", start);
    std::string auth = url.substr(start, end == std::string::npos ? end : end - start);
    // The last '@' ends the user part, so a password that holds an '@' does not leak into the
    // host.
    size_t at = auth.rfind('@');
    if (at != std::string::npos)
        auth.erase(0, at + 1);
    // An IPv6 address has colons of its own, so the port cannot be cut at the first one:
    // "[::1]:80" gives "::1".
    if (!auth.empty() && auth[0] == '[') {
        size_t close = auth.find(']');
        host = auth.substr(1, close == std::string::npos ? close : close - 1);
    } else {
        host = auth.substr(0, auth.find(':'));
    }
    host = lower(host);
    // The scheme is already filled in when the host turns out empty; usable_proxy needs that to
    // tell its two complaints apart.
    return !host.empty();
}

// NO_PROXY as libcurl reads it: "*" for every host, else names, domains
// (".example.com" or "example.com" for the domain and its hosts) and
// addresses, separated by commas or spaces.
bool no_proxy_lists(const std::string &host)
{
    const char *v = env_of("no_proxy");
    if (!v)
        v = env_of("NO_PROXY");
    if (!v)
        return false;
    std::string list = lower(v);
    size_t i = 0;
    while (i < list.size()) {
        size_t end = list.find_first_of(", ", i);
        std::string item = list.substr(i, end == std::string::npos ? end : end - i);
        i = end == std::string::npos ? list.size() : end + 1;
        // "example.com." and "example.com" name the same domain. An item left empty, as between
        // the comma and the space of "a, b", is skipped.
        while (!item.empty() && item.back() == '.')
            item.pop_back();
        if (item.empty())
            continue;
        if (item == "*")
            return true;
        if (item[0] == '.')
            item.erase(0, 1);
        if (host == item)
            return true;
        // The dot before the tail makes it a whole-label match: "example.com" covers
        // "api.example.com" but not "badexample.com", where the character before the tail is 'd'.
        if (host.size() > item.size() &&
            host.compare(host.size() - item.size(), item.size(), item) == 0 &&
            host[host.size() - item.size() - 1] == '.')
            return true;
    }
    return false;
}

// A note on a failure that names what to do about it: a proxy that cannot be
// reached, a certificate that is not trusted. Added to curl's text, on its
// one line.
std::string explained(CURLcode rc, const std::string &text, const std::string &url,
                      const std::string &proxy, const std::string &proxy_from)
{
    // The result can be ignored because the host only fills in the message.
    std::string scheme, host;
    split_url(url, scheme, host);
    // With a proxy in use, a failed connection is one to the proxy, not to the service. A refused
    // tunnel is recognised by curl's text, as the code alone does not name it.
    if (!proxy.empty() &&
        (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT ||
         rc == CURLE_PROXY || text.find("CONNECT tunnel") != std::string::npos))
        return "proxy " + proxy_shown(proxy) + " (from " + proxy_from + "): " + text;
    if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE)
        return text + "; the certificate of " + host +
               " is not trusted: to trust its CA, pass --cacert FILE or set SSL_CERT_FILE";
    return text;
}

}  // namespace

std::string duration_text(double s)
{
    char buf[64];
    // Written as a negation so that NaN comes in here too; it then fails each comparison and ends
    // as "ever". The limit is 59.995 because "%.2f" would round anything from there up to 60.00.
    if (!(s < 59.995)) {
        // Rounding before choosing the unit lets 3599.7 become 3600 and print as "1 h", not "60
        // min".
        double whole = std::round(s);
        if (whole < 3600) {
            long long m = static_cast<long long>(whole) / 60, sec = static_cast<long long>(whole) % 60;
            if (sec)
                std::snprintf(buf, sizeof buf, "%lld min %lld s", m, sec);
            else
                std::snprintf(buf, sizeof buf, "%lld min", m);
        } else if (whole < 86400) {
            // Rounds to minutes first and splits afterwards, so the minutes stay below 60: 7199 s
            // is 120 minutes and prints as "2 h".
            long long mins = static_cast<long long>(std::round(whole / 60));
            long long h = mins / 60, m = mins % 60;
            if (m)
                std::snprintf(buf, sizeof buf, "%lld h %lld min", h, m);
            else
                std::snprintf(buf, sizeof buf, "%lld h", h);
        } else if (whole < 1e15) {
            double days = std::round(whole / 86400);
            std::snprintf(buf, sizeof buf, days == 1 ? "%.0f day" : "%.0f days", days);
        } else {
            return "ever";
        }
        return buf;
    }
    // Up to two decimals, no trailing zeros: "0.01 s", "1.5 s", "2 s".
    std::snprintf(buf, sizeof buf, "%.2f", s < 0 ? 0.0 : s);
    std::string t = buf;
    // The decimal point stops this loop, so zeros of the whole part survive: "10.00" becomes "10."
    // and then "10". Zero and negative input give "0 s".
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    return t + " s";
}

// Works out which proxy applies and where it was named, for use in messages. The transfer itself
// gets only the --proxy value and curl reads the environment on its own, so the order here must
// follow curl's or an error would blame the wrong setting.
std::string proxy_for(const std::string &url, const std::string &given, std::string &from)
{
    std::string scheme, host;
    from.clear();
    if (!split_url(url, scheme, host))
        return "";
    std::string proxy;
    if (!given.empty()) {
        proxy = given;
        from = "--proxy";
    } else {
        // http_proxy in lower case only, as libcurl does.
        std::vector<const char *> names;
        if (scheme == "http")
            names = {"http_proxy"};
        else if (scheme == "https")
            names = {"https_proxy", "HTTPS_PROXY"};
        names.push_back("all_proxy");
        names.push_back("ALL_PROXY");
        // The first variable with a value wins, so a proxy for the scheme goes before the general
        // one.
        for (const char *n : names)
            if (const char *v = env_of(n)) {
                proxy = v;
                from = n;
                break;
            }
    }
    // The exclusion list also overrides a proxy given by option. from is cleared along with it, so
    // it is non-empty exactly when a proxy is returned.
    if (proxy.empty() || no_proxy_lists(host)) {
        from.clear();
        return "";
    }
    return proxy;
}

std::string proxy_shown(const std::string &proxy)
{
    size_t sep = proxy.find("://");
    size_t start = sep == std::string::npos ? 0 : sep + 3;
    size_t end = proxy.find_first_of("/?#", start);
    std::string auth = proxy.substr(start, end == std::string::npos ? end : end - start);
    size_t at = auth.rfind('@');
    if (at != std::string::npos)
        auth.erase(0, at + 1);
    return proxy.substr(0, start) + auth;
}

bool usable_proxy(const std::string &proxy, std::string &why)
{
    static const char *const schemes[] = {"http", "https", "socks4", "socks4a", "socks5",
                                          "socks5h"};
    // A proxy without a scheme is taken as HTTP, which is also curl's default.
    std::string url = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
    std::string scheme, host;
    split_url(url, scheme, host);
    bool known = false;
    for (const char *k : schemes)
        known = known || scheme == k;
    if (!known) {
        why = "its scheme is none of http, https, socks4, socks4a, socks5 and socks5h";
        return false;
    }
    if (host.empty()) {
        why = "it names no host";
        return false;
    }
    return true;
}

// curl reads a timeout of 0 as "use the default" or "no limit", so tiny, negative and NaN values
// become 1 ms instead: 0.0004 s rounds to 0 and returns 1.
long timeout_ms(double seconds)
{
    double ms = std::round(seconds * 1000);
    if (!(ms >= 1))
        return 1;
    // Converting a double that does not fit in a long is undefined, hence the clamp.
    // double(LONG_MAX) may round up to 2^63, so the comparison has to be strict.
    return ms < double(LONG_MAX) ? static_cast<long>(ms) : LONG_MAX;
}

// Redacts first and cleans second, so the redactor sees the text as it was. Each result is copied
// into the line before redact is called again, so one that reuses a buffer works. redact must not
// return null.
std::string describe(const http_log_entry &e, const char *(*redact)(const char *))
{
    std::string line = e.method + " " + printable(redact(e.url.c_str()));
    if (e.error.empty())
        line += " -> HTTP " + std::to_string(e.code) + ", " + std::to_string(e.bytes) + " bytes";
    else
        line += " -> " + printable(redact(e.error.c_str()));
    return line;
}

http_transport::http_transport(http_options o) : opt_(std::move(o))
{
    std::call_once(g_curl_once, [] { g_curl_init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    api_root_ = strip_v4(opt_.api_base);
    library_root_ = strip_v4(opt_.library_base);
    // The callbacks find the object through this pointer, so the transport must stay at its
    // address for as long as the table is in use.
    io_.ctx = this;
    io_.http_get = &http_transport::on_get;
    io_.http_post = &http_transport::on_post;
    io_.free_buf = &http_transport::on_free;
}

// Only handles that are back in the pool are closed, so requests must have ended before this runs.
http_transport::~http_transport()
{
    for (void *h : pool_)
        curl_easy_cleanup(static_cast<CURL *>(h));
}

// Takes the handle returned last, or makes a new one outside the lock. The result is null when
// curl cannot create one.
void *http_transport::take_handle()
{
    {
        std::lock_guard<std::mutex> g(pool_mu_);
        if (!pool_.empty()) {
            void *h = pool_.back();
            pool_.pop_back();
            return h;
        }
    }
    return curl_easy_init();
}

void http_transport::give_back(void *handle)
{
    CURL *h = static_cast<CURL *>(handle);
    // Options and the error buffer go; the connection cache stays.
    curl_easy_reset(h);
    // This runs from a destructor, where an exception would end the program. If the pool cannot
    // grow, the handle is closed instead. The reset comes before the push because another thread
    // may take the handle as soon as it is in the pool.
    try {
        std::lock_guard<std::mutex> g(pool_mu_);
        pool_.push_back(h);
    } catch (...) {
        curl_easy_cleanup(h);
    }
}

std::string http_transport::rewrite(const std::string &url) const
{
    if (opt_.api_base.empty())
        return url;
    // The full base goes before the root. With library base "L/v4" and API base "M/v4", "L/v4/x"
    // becomes "M/v4/x" here, while "L/v4.1/pin" fails the boundary test and becomes "M/v4.1/pin"
    // by the root rule below.
    if (has_base(url, opt_.library_base))
        return opt_.api_base + url.substr(opt_.library_base.size());
    // Other versions of the API (the PIN flow lives under /v4.1) hang off the
    // same service root.
    if (library_root_ != opt_.library_base && has_base(url, library_root_))
        return api_root_ + url.substr(library_root_.size());
    // URLs outside the service, such as links to other hosts, pass unchanged.
    return url;
}

std::vector<http_log_entry> http_transport::take_log()
{
    std::lock_guard<std::mutex> g(log_mu_);
    std::vector<http_log_entry> out;
    // Swapping empties the log under the lock, so an entry is handed out once.
    out.swap(log_);
    return out;
}

void http_transport::log(http_log_entry entry)
{
    try {
        std::lock_guard<std::mutex> g(log_mu_);
        log_.push_back(std::move(entry));
    } catch (...) {
        // The log is a convenience; a request never fails for it.
    }
}

// Copies into malloc memory because the receiver is C code, with a closing NUL. Only a successful
// copy is counted, to match the one decrement in on_free.
char *http_transport::hand_out(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    outstanding_.fetch_add(1);
    return p;
}

int http_transport::on_get(void *ctx, const char *url, char **b, long *code, char **e)
{
    return static_cast<http_transport *>(ctx)->perform("GET", url, nullptr, nullptr, b, code, e);
}

int http_transport::on_post(void *ctx, const char *url, const char *body, const char *ct,
                            char **b, long *code, char **e)
{
    // A null body becomes an empty one, because exchange_once takes a null body to mean GET; the
    // method name itself is only logged.
    return static_cast<http_transport *>(ctx)->perform("POST", url, body ? body : "",
                                                       ct ? ct : "", b, code, e);
}

void http_transport::on_free(void *ctx, void *p)
{
    if (!p)
        return;
    static_cast<http_transport *>(ctx)->outstanding_.fetch_sub(1);
    std::free(p);
}

// Returns 0 with *b and *code set, or -1 with *b null and the reason in *e, which may itself be
// null when memory runs out. An HTTP error status still counts as success: a 404 returns 0 with
// *code 404.
int http_transport::perform(const char *method, const char *url_in, const char *body,
                            const char *ct, char **b, long *code, char **e)
{
    // The library's frames must see a normal return whatever happens here.
    try {
        *b = nullptr;
        *e = nullptr;
        *code = 0;
        std::string answer;
        std::string err;
        long status = 0;
        bool ok = url_in ? exchange(method, url_in, body, ct, answer, status, err)
                         : (err = "no URL", false);
        if (ok) {
            *b = hand_out(answer);
            if (*b) {
                *code = status;
                return 0;
            }
            err = "out of memory";
        }
        *e = hand_out(err);
        return -1;
    } catch (...) {
        // The caller will not free an answer after a failure, so one already handed out is taken
        // back here and the count stays right.
        if (*b) {
            on_free(this, *b);
            *b = nullptr;
        }
        return -1;
    }
}

// Takes the same road as the callbacks but fills a string, so there is no buffer to free and no
// change to the count. True means that an answer came, whatever its status.
bool http_transport::fetch(const std::string &url, std::string &body, long &code,
                           std::string &err)
{
    try {
        return exchange("GET", url, nullptr, nullptr, body, code, err);
    } catch (...) {
        err = "out of memory";
        return false;
    }
}

// Outcome of one try. When it fails before the transfer starts, rc stays CURLE_OK, which
// passing_fault does not list, so such a failure is not retried.
struct http_transport::attempt {
    bool ok = false;
    CURLcode rc = CURLE_OK;
    long code = 0;
    long long retry_after = 0;  // seconds; 0 when not given
    std::string answer;
    std::string err;
};

void http_transport::exchange_once(const char *method, const std::string &url_in,
                                   const char *body, const char *ct, attempt &a)
{
    http_log_entry entry;
    entry.method = method;
    // Records the failure for both the log and the caller. It moves the entry away, so it can run
    // only once per attempt; each use returns at once.
    auto fail = [&](const std::string &text) {
        entry.error = text;
        a.err = text;
        log(std::move(entry));
    };
    std::string url = rewrite(url_in);
    entry.url = url;
    if (g_curl_init != CURLE_OK)
        return fail(std::string("curl_global_init failed: ") + curl_easy_strerror(g_curl_init));
    // A line break would end the header early and let the rest of the value pass as further
    // headers.
    if (ct && std::strpbrk(ct, "\r\n"))
        return fail("content type holds a line break");

    // Back to the pool on every exit, its options cleared and its open
    // connections kept for the next request.
    struct pooled {
        http_transport *owner;
        CURL *h;
        ~pooled()
        {
            if (h)
                owner->give_back(h);
        }
    } h{this, static_cast<CURL *>(take_handle())};
    if (!h.h)
        return fail("curl_easy_init failed");
    CURL *c = h.h;
    // Must outlive the transfer, as curl keeps the pointer. It starts empty so that the error path
    // can tell whether curl wrote a message.
    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    sink s;
    s.cap = opt_.max_response;
    // Links named in a download request are fetched too: nothing but
    // HTTP(S), and a redirect never leaves HTTPS once there.
    bool https = url.compare(0, 8, "https://") == 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for time-outs, which do not mix with requests in several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, opt_.max_redirects);
    // Both limits apply to one attempt; waits for the pacer and between retries come on top.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, opt_.connect_timeout_ms);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, opt_.total_timeout_ms);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opt_.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, opt_.ca_file.c_str());
    if (!opt_.ca_path.empty())
        curl_easy_setopt(c, CURLOPT_CAPATH, opt_.ca_path.c_str());
    // HTTP/2 where the server offers it over TLS; HTTP/1.1 kept alive
    // otherwise.
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, opt_.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Lets curl refuse at once an answer that announces too large a size. on_body applies the same
    // cap to the bytes as they come in, for answers that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opt_.max_response));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &s);
    // Left unset when no proxy was given, so that curl looks at the environment itself.
    if (!opt_.proxy.empty())
        curl_easy_setopt(c, CURLOPT_PROXY, opt_.proxy.c_str());

    // curl does not copy the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, slist_deleter> headers;
    if (body) {
        std::string ct_header = std::string("Content-Type: ") + ct;
        curl_slist *l = curl_slist_append(nullptr, ct_header.c_str());
        if (l) {
            headers.reset(l);
            // No 100-continue round trip for large bodies.
            l = curl_slist_append(headers.get(), "Expect:");
        }
        // A failed append returns null and leaves the old list alone, which headers already owns
        // and frees.
        if (!l)
            return fail("out of memory");
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl keeps this pointer without copying, so body must stay valid until curl_easy_perform
        // returns. Its length comes from strlen, so it ends at the first NUL.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(std::strlen(body)));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }

    CURLcode rc = curl_easy_perform(c);
    a.rc = rc;
    if (rc != CURLE_OK) {
        // curl reports a refused write only as a write error, so the flags of the sink are read
        // before its own message is used.
        if (s.over || rc == CURLE_FILESIZE_EXCEEDED)
            return fail("answer larger than the limit of " + size_text(opt_.max_response));
        if (s.oom)
            return fail("out of memory");
        std::string from;
        std::string proxy = proxy_for(url, opt_.proxy, from);
        return fail(explained(rc, errbuf[0] ? errbuf : curl_easy_strerror(rc), url, proxy, from));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // curl turns the Retry-After header into seconds; without the header the value is 0 and the
    // attempt keeps its default.
    curl_off_t after = 0;
    if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &after) == CURLE_OK && after > 0)
        a.retry_after = static_cast<long long>(after);
    entry.code = status;
    // Read before the swap below, which empties s.data.
    entry.bytes = s.data.size();
    a.answer.swap(s.data);
    a.code = status;
    a.ok = true;
    log(std::move(entry));
}

void http_transport::note(const std::string &line)
{
    if (!opt_.notes)
        return;
    // Keeps the lines of concurrent requests from mixing.
    std::lock_guard<std::mutex> g(notes_mu_);
    *opt_.notes << "tvadb: " << line << std::endl;
}

bool http_transport::exchange(const char *method, const std::string &url, const char *body,
                              const char *ct, std::string &answer, long &code, std::string &err)
{
    answer.clear();
    code = 0;
    // Tested on the URL before rewriting, so requests sent to another API base are paced as well,
    // while links to other hosts are not.
    bool paced = opt_.pace && has_base(url, library_root_);
    double waited = 0;
    const double budget = opt_.backoff_budget_x * opt_.retry_base_s;
    // retry counts the repeats already made, so there are at most opt_.retries + 1 attempts.
    for (int retry = 0;; ++retry) {
        if (paced) {
            auto now = request_pacer::clock::now();
            // Each attempt reserves its own slot, retries included. The sleep happens after
            // reserve has released its lock, so other threads can reserve meanwhile.
            auto at = pacer_.reserve(now);
            if (at > now)
                std::this_thread::sleep_for(at - now);
        }
        attempt a;
        exchange_once(method, url, body, ct, a);
        std::string what = passing_fault(a.ok, a.rc, a.code);
        // The last outcome is passed on as it is: a 429 that outlives its retries returns true
        // with code 429, a broken connection returns false with err set.
        if (what.empty() || retry >= opt_.retries) {
            answer.swap(a.answer);
            code = a.code;
            err.swap(a.err);
            return a.ok;
        }
        // Doubles the wait up to a cap. With a base of 0.5 s and a cap factor of 8 the waits are
        // 0.5, 1, 2, 4 and 4 s. The exponent is held at 60 to keep the power within bounds.
        double wait = std::min(opt_.retry_base_s * std::ldexp(1.0, std::min(retry, 60)),
                               opt_.backoff_cap_x * opt_.retry_base_s);
        bool give_up = false;
        if (a.retry_after > 0) {
            if (static_cast<double>(a.retry_after) > opt_.retry_after_max_s) {
                note(what + "; the service asks to wait " +
                     duration_text(double(a.retry_after)) + ", longer than tvadb waits (" +
                     duration_text(opt_.retry_after_max_s) + ")");
                give_up = true;
            }
            // The service's own figure replaces the computed wait, even when it is shorter.
            wait = static_cast<double>(a.retry_after);
        }
        // Checked before sleeping, so no time goes into a wait that would break the budget. With a
        // base of 1 s and a budget of 5 s, waits of 1 and 2 s pass, but the next 4 s would make 7.
        // The small margin absorbs rounding, as in 0.1 + 0.2, which comes out just above 0.3.
        if (!give_up && waited + wait > budget + 1e-9) {
            note(what + "; no more retries: the retries of one request wait " +
                 duration_text(budget) + " at most");
            give_up = true;
        }
        if (give_up) {
            answer.swap(a.answer);
            code = a.code;
            err.swap(a.err);
            return a.ok;
        }
        waited += wait;
        note(what + "; retrying in " + duration_text(wait) + " (retry " +
             std::to_string(retry + 1) + " of " + std::to_string(opt_.retries) + ")");
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
}

// Books a sending time and returns it; the caller does the waiting. The time is recorded even when
// it lies ahead, so the next caller queues behind it.
request_pacer::clock::time_point request_pacer::reserve(clock::time_point now)
{
    std::lock_guard<std::mutex> g(mu_);
    clock::time_point at = now;
    // Booked times never go backwards, which keeps sent_ in order and makes sent_[n - k] the k-th
    // latest request.
    if (!sent_.empty() && sent_.back() > at)
        at = sent_.back();
    size_t n = sent_.size();
    // The request that lies per_second_ places back must be a full second old. With a limit of 2,
    // three calls at time 0 get 0, 0 and 1 s. A limit of 0 turns the rule off.
    if (per_second_ > 0 && n >= per_second_)
        at = std::max(at, sent_[n - per_second_] + std::chrono::seconds(1));
    if (per_minute_ > 0 && n >= per_minute_)
        at = std::max(at, sent_[n - per_minute_] + std::chrono::seconds(60));
    sent_.push_back(at);
    // The larger limit is as far back as either rule looks, so older times can go.
    while (sent_.size() > std::max(per_second_, per_minute_))
        sent_.pop_front();
    return at;
}

}  // namespace tvadb_host
