// The transport record on libcurl: one request, its tries, their pacing and
// waits, and the events a host sees of them.
#include <curl/curl.h>
#include <pthread.h>
#include <strings.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "http_internal.h"

// Pacing books a request when its connection is ready to send it.
#if LIBCURL_VERSION_NUM < 0x075000
#error "libcurl 7.80 or later is needed (CURLOPT_PREREQFUNCTION)"
#endif

namespace tvhttp {

namespace {

// Idle handles kept for the next requests, each with its open connections.
constexpr size_t kPool = 32;
// A wait reports the time left at least this often.
constexpr int64_t kReportNs = 400000000;
// Retry-After honoured up to a minute; the backoff's waits are at most a
// minute each and four in all for one request.
constexpr double kMaxRetryAfter = 60;
constexpr double kMaxBackoff = 60;
constexpr double kMaxWaits = 240;

// libcurl's global set-up, once for the process. (std::call_once would
// bring thread-local storage of the C++ library with it.)
pthread_once_t g_curl_once = PTHREAD_ONCE_INIT;
CURLcode g_curl_init = CURLE_OK;

void curl_start() { g_curl_init = curl_global_init(CURL_GLOBAL_DEFAULT); }

struct handle_free {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};

struct slist_free {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

int64_t monotonic_now(void *) { return now_ns(); }

void monotonic_sleep_until(void *, int64_t at)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(at / 1000000000);
    ts.tv_nsec = static_cast<long>(at % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

}  // namespace

struct transport {
    tavrin_io io;  // its ctx is this transport
    config cfg;
    CURLSH *share = nullptr;
    std::mutex share_mu[CURL_LOCK_DATA_LAST];
    std::mutex pool_mu;
    CURL *pool[kPool];
    size_t pooled = 0;
    std::mutex events_mu;
    tavrin_http_event_fn fn = nullptr;
    void *user = nullptr;
    pacer *limiter = &process_pacer();
    pace_clock clock = {&monotonic_now, &monotonic_sleep_until, nullptr};

    transport() = default;
    transport(const transport &) = delete;
    transport &operator=(const transport &) = delete;
    int64_t now() const { return clock.now(clock.ctx); }
    void sleep_until(int64_t at) const { clock.sleep_until(clock.ctx, at); }

    ~transport()
    {
        for (size_t i = 0; i < pooled; ++i)
            curl_easy_cleanup(pool[i]);
        if (share)
            curl_share_cleanup(share);
    }

    // A handle from the pool, or a new one; null when libcurl has none.
    CURL *take()
    {
        {
            std::lock_guard<std::mutex> g(pool_mu);
            if (pooled)
                return pool[--pooled];
        }
        return curl_easy_init();
    }

    // Options go, the connection cache stays, for the next request.
    void give_back(CURL *h)
    {
        curl_easy_reset(h);
        {
            std::lock_guard<std::mutex> g(pool_mu);
            if (pooled < kPool) {
                pool[pooled++] = h;
                return;
            }
        }
        curl_easy_cleanup(h);
    }
};

namespace {

void share_lock(CURL *, curl_lock_data data, curl_lock_access, void *user)
{
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        static_cast<transport *>(user)->share_mu[data].lock();
}

void share_unlock(CURL *, curl_lock_data data, void *user)
{
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        static_cast<transport *>(user)->share_mu[data].unlock();
}

// Uniform in [0, 1), from a counter shared by every thread.
double unit_random()
{
    static std::atomic<uint64_t> state{static_cast<uint64_t>(now_ns())};
    uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 9007199254740992.0;
}

// What the callbacks of one try collect.
struct sink {
    text *body;
    size_t cap;
    bool over = false;
    bool oom = false;
    size_t header_bytes = 0;
    bool headers_over = false;
    bool any_byte = false;  // of the answer, headers included
};

// Refusing bytes makes libcurl end the transfer with CURLE_WRITE_ERROR; the
// flags say why.
size_t on_body(char *p, size_t size, size_t n, void *ud)
{
    sink *s = static_cast<sink *>(ud);
    size_t len = size * n;
    s->any_byte = true;
    if (len > s->cap - s->body->size()) {
        s->over = true;
        return 0;
    }
    s->body->add(p, len);
    if (s->body->bad()) {
        s->oom = true;
        return 0;
    }
    return len;
}

size_t on_header(char *p, size_t size, size_t n, void *ud)
{
    sink *s = static_cast<sink *>(ud);
    size_t len = size * n;
    s->any_byte = true;
    // Each answer of a redirect chain starts again with its status line.
    if (len >= 5 && std::memcmp(p, "HTTP/", 5) == 0)
        s->header_bytes = 0;
    s->header_bytes += len;
    if (s->header_bytes > kMaxHeaderBytes) {
        s->headers_over = true;
        return 0;
    }
    return len;
}

// One request as the tries see it.
struct request {
    transport *t;
    const char *method;
    const char *given_url;
    text url;     // as sent: after APIBase, without the key
    text shown;   // as told: the key masked
    text body;    // the POST body, without the key
    text key;
    bool post = false;
    const char *ct = nullptr;
    bool service = false;
    bool paced = false;
    bool changes = false;
    uint64_t key_id = 0;
    tavrin_http_event_fn fn = nullptr;
    void *user = nullptr;
    int attempt = 0;
};

struct try_result {
    int failure = TAVRIN_HTTP_F_NONE;
    long status = 0;
    double retry_after = 0;
    bool any_byte = false;
    int rc = 0;
    double seconds = 0;
};

void emit(const request &r, tavrin_http_event &ev)
{
    if (!r.fn)
        return;
    ev.method = r.method;
    ev.url = r.shown.c_str();
    ev.attempt = r.attempt;
    ev.retries = r.t->cfg.retries;
    if (!ev.message)
        ev.message = "";
    r.fn(r.user, &ev);
}

void emit_wait(const request &r, int reason, double total, double left)
{
    tavrin_http_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = TAVRIN_HTTP_EV_WAIT;
    ev.wait_reason = reason;
    ev.wait_total = total;
    ev.wait_left = left < 0 ? 0 : left;
    emit(r, ev);
}

// Sleeps until `until` on this thread, telling the host when the wait
// starts, as it goes and when it ends.
void wait_for(const request &r, int reason, double total)
{
    const transport *t = r.t;
    int64_t now = t->now();
    int64_t until = now + static_cast<int64_t>(total * 1e9);
    emit_wait(r, reason, total, total);
    while (now < until) {
        int64_t next = until - now > kReportNs ? now + kReportNs : until;
        t->sleep_until(next);
        now = t->now();
        if (now < until)
            emit_wait(r, reason, total, static_cast<double>(until - now) / 1e9);
    }
    emit_wait(r, reason, total, 0);
}

const char *try_proxy(const request &r, const char **from)
{
    return proxy_for(r.t->cfg, r.url.c_str(), from);
}

// Waits on this thread, holding no lock, until the key's limits let the
// request go now; with `book`, books it at that moment. Returns
// TAVRIN_HTTP_F_NONE; TAVRIN_HTTP_F_PACING, with the time it could go in
// `*at`, when that is past `deadline`; or TAVRIN_HTTP_F_MEMORY.
int pace(const request &r, int64_t deadline, bool book, int64_t *at)
{
    const transport *t = r.t;
    for (;;) {
        int64_t now = t->now();
        if (book) {
            pacer::result b = t->limiter->book_now(r.key_id, t->clock, at);
            if (b == pacer::booked)
                return TAVRIN_HTTP_F_NONE;
            if (b == pacer::no_memory)
                return TAVRIN_HTTP_F_MEMORY;
        } else {
            *at = t->limiter->earliest(r.key_id, now);
            if (*at <= now)
                return TAVRIN_HTTP_F_NONE;
        }
        if (*at > deadline)
            return TAVRIN_HTTP_F_PACING;
        // Another thread may take the place first: then this one waits again.
        wait_for(r, TAVRIN_HTTP_WAIT_PACING, static_cast<double>(*at - now) / 1e9);
    }
}

void pacing_refusal(text &msg, int64_t hold_ns, double timeout)
{
    msg.clear().add("not sent: the service's limits for this key (12 requests a second, 600 a minute) would hold it for ");
    seconds_text(msg, static_cast<double>(hold_ns) / 1e9);
    msg.add(", past Timeout (");
    seconds_text(msg, timeout);
    msg.add(")");
}

// The pacing of one try at its sending: libcurl calls it once the
// connection is ready, before each request goes out (a redirect's, or its
// own second send on a fresh connection, included), so that the booking is
// made when the request leaves, however long the connection took.
struct send_pacing {
    const request *r;
    int64_t deadline;
    int failure = TAVRIN_HTTP_F_NONE;
    int64_t at = 0;
    int64_t waited = 0;
};

int on_prereq(void *ud, char *, char *, int, int)
{
    send_pacing *p = static_cast<send_pacing *>(ud);
    int64_t before = p->r->t->now();
    p->failure = pace(*p->r, p->deadline, true, &p->at);
    p->waited += p->r->t->now() - before;
    return p->failure == TAVRIN_HTTP_F_NONE ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// One try of the request, started at `start`, to end by `deadline`.
void try_once(request &r, int64_t start, int64_t deadline, outcome &o, try_result &res)
{
    transport *t = r.t;
    const config &c = t->cfg;
    o.body.clear();
    o.message.clear();
    std::unique_ptr<CURL, handle_free> owned(t->take());
    CURL *h = owned.get();
    if (!h) {
        o.message.add("out of memory");
        res.failure = TAVRIN_HTTP_F_MEMORY;
        return;
    }
    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    sink s;
    s.body = &o.body;
    s.cap = c.max_answer;
    int64_t left = deadline - t->now();
    double bound = static_cast<double>(left > 1000000 ? left : 1000000) / 1e9;
    const char *from = "";
    const char *proxy = try_proxy(r, &from);
    if (!proxy) {
        o.message.add("out of memory");
        res.failure = TAVRIN_HTTP_F_MEMORY;
        t->give_back(owned.release());
        return;
    }
    // Links named in a download request are fetched too: nothing but
    // HTTP(S), and a redirect never leaves HTTPS once there.
    bool https = strncasecmp(r.url.c_str(), "https://", 8) == 0;
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, t->share);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(c.connect_timeout));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(bound));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (c.ca_file)
        curl_easy_setopt(h, CURLOPT_CAINFO, c.ca_file);
    if (c.ca_path)
        curl_easy_setopt(h, CURLOPT_CAPATH, c.ca_path);
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, c.ip_resolve);
    // HTTP/2 where the server offers it over TLS; HTTP/1.1 kept alive
    // otherwise.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 4L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, c.user_agent);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(c.max_answer));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The proxy was chosen from the environment as read when the record was
    // made; libcurl reads it no more.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    send_pacing paced;
    paced.r = &r;
    paced.deadline = deadline;
    if (r.paced) {
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_prereq);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &paced);
    }
    if (r.key.size()) {
        // Sent from the first request on, and never to another host after a
        // redirect.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, r.key.c_str());
    }
    std::unique_ptr<curl_slist, slist_free> headers;
    if (r.post) {
        text ct_header;
        ct_header.add("Content-Type: ").add(r.ct);
        curl_slist *l = ct_header.bad() ? nullptr : curl_slist_append(nullptr, ct_header.c_str());
        if (l) {
            headers.reset(l);
            // No 100-continue round trip for large bodies.
            l = curl_slist_append(headers.get(), "Expect:");
        }
        if (!l) {
            o.message.add("out of memory");
            res.failure = TAVRIN_HTTP_F_MEMORY;
            return;
        }
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }

    int64_t sending = t->now();
    CURLcode rc = curl_easy_perform(h);
    res.seconds = static_cast<double>(t->now() - sending - paced.waited) / 1e9;
    res.rc = rc;
    res.any_byte = s.any_byte;
    if (paced.failure != TAVRIN_HTTP_F_NONE) {
        // Not sent: the pacing stopped it at its connection.
        o.body.clear();
        if (paced.failure == TAVRIN_HTTP_F_PACING)
            pacing_refusal(o.message, paced.at - start, c.timeout);
        else
            o.message.add("out of memory");
        res.failure = paced.failure;
    } else if (rc == CURLE_OK && !o.body.bad()) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.status);
        curl_off_t after = 0;
        if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &after) == CURLE_OK && after > 0)
            res.retry_after = static_cast<double>(after);
    } else {
        try_facts f;
        f.rc = rc == CURLE_OK ? CURLE_OUT_OF_MEMORY : rc;
        f.errbuf = errbuf;
        curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &f.connect_code);
        curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &f.verify_result);
        curl_off_t connect_us = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_us);
        long request_bytes = 0;
        curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
        f.sent = request_bytes > 0;
        f.connected = connect_us > 0 || f.sent;
        f.over = s.over;
        f.oom = s.oom || o.body.bad();
        f.headers_over = s.headers_over;
        f.url = r.shown.c_str();
        f.proxy = proxy;
        f.proxy_from = from;
        f.cfg = &c;
        f.bound = bound;
        res.failure = explain_failure(f, o.message);
        o.body.clear();
    }
    // Back to the pool, its options cleared and its connections kept.
    t->give_back(owned.release());
}

// Whether a try's outcome is worth another try.
bool passing(const request &r, const try_result &res)
{
    if (res.failure == TAVRIN_HTTP_F_NONE)
        return res.status == 429 || res.status == 503;
    if (res.failure == TAVRIN_HTTP_F_CONNECT ||
        (res.failure == TAVRIN_HTTP_F_PROXY && res.rc == CURLE_COULDNT_CONNECT))
        return true;
    return res.failure == TAVRIN_HTTP_F_RESET && !res.any_byte && !r.changes;
}

// Builds what the tries send from what the handler gave.
bool prepare(request &r, const char *body, outcome &o)
{
    const config &c = r.t->cfg;
    const char *url = r.given_url;
    if (strncasecmp(url, "http://", 7) != 0 && strncasecmp(url, "https://", 8) != 0) {
        masked_url(o.message.add("not an http:// or https:// URL: "), url);
        o.failure = TAVRIN_HTTP_F_BAD_URL;
        return false;
    }
    r.service = is_service(url);
    r.changes = changes_account(url);
    text routed;
    routed_url(c.api_base, c.api_root, url, routed);
    if (r.service)
        url_without_key(routed.c_str(), r.url, r.key);
    else
        r.url.add(routed.data(), routed.size());
    if (r.post) {
        r.body.add(body);
        // A form body carries the key as the query string would.
        if (r.service && std::strncmp(r.ct, "application/x-www-form-urlencoded", 33) == 0) {
            text from_body;
            if (take_key(r.body, from_body) && r.key.size() == 0)
                r.key.add(from_body.data(), from_body.size());
        }
    }
    masked_url(r.shown, r.url.c_str());
    if (routed.bad() || r.url.bad() || r.key.bad() || r.body.bad() || r.shown.bad()) {
        o.message.add("out of memory");
        o.failure = TAVRIN_HTTP_F_MEMORY;
        return false;
    }
    if (r.key.size() && !header_safe_key(r.key.data(), r.key.size())) {
        o.message.add("the API key holds a character that cannot be sent in a header");
        o.failure = TAVRIN_HTTP_F_BAD_URL;
        return false;
    }
    r.paced = c.pace && r.service;
    r.key_id = key_hash(r.key.data(), r.key.size());
    return true;
}

void tell_try(const request &r, const try_result &res, const outcome &o, int next, size_t bytes,
              double wait)
{
    tavrin_http_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = TAVRIN_HTTP_EV_TRY;
    ev.status = res.status;
    ev.failure = res.failure;
    ev.message = res.failure ? o.message.c_str() : "";
    ev.bytes = bytes;
    ev.seconds = res.seconds;
    ev.next = next;
    ev.retry_after = res.retry_after;
    ev.retry_wait = next == TAVRIN_HTTP_NEXT_RETRY ? wait : 0;
    emit(r, ev);
}

}  // namespace

transport *transport_new(const char *json, text &why)
{
    pthread_once(&g_curl_once, &curl_start);
    if (g_curl_init != CURLE_OK) {
        why.addf("libcurl could not start: %s", curl_easy_strerror(g_curl_init));
        return nullptr;
    }
    transport *t = new (std::nothrow) transport();
    if (!t) {
        why.add("out of memory");
        return nullptr;
    }
    t->io.ctx = t;
    t->io.http_get = [](void *ctx, const char *url, char **b, long *code, char **e) -> int {
        outcome o;
        transport_request(static_cast<transport *>(ctx), url, nullptr, nullptr, o);
        if (o.failure == TAVRIN_HTTP_F_NONE && (*b = o.body.release()) != nullptr) {
            *code = o.status;
            return 0;
        }
        if (o.failure == TAVRIN_HTTP_F_NONE)
            o.message.clear().add("out of memory");
        *e = o.message.release();
        return -1;
    };
    t->io.http_post = [](void *ctx, const char *url, const char *body, const char *ct, char **b,
                         long *code, char **e) -> int {
        outcome o;
        transport_request(static_cast<transport *>(ctx), url, body ? body : "", ct ? ct : "", o);
        if (o.failure == TAVRIN_HTTP_F_NONE && (*b = o.body.release()) != nullptr) {
            *code = o.status;
            return 0;
        }
        if (o.failure == TAVRIN_HTTP_F_NONE)
            o.message.clear().add("out of memory");
        *e = o.message.release();
        return -1;
    };
    t->io.free_buf = [](void *, void *p) { std::free(p); };
    if (!read_options(json, t->cfg, why)) {
        delete t;
        return nullptr;
    }
    t->share = curl_share_init();
    if (!t->share) {
        why.add("out of memory");
        delete t;
        return nullptr;
    }
    curl_share_setopt(t->share, CURLSHOPT_LOCKFUNC, &share_lock);
    curl_share_setopt(t->share, CURLSHOPT_UNLOCKFUNC, &share_unlock);
    curl_share_setopt(t->share, CURLSHOPT_USERDATA, t);
    // DNS answers and TLS sessions for every handle of the record. Each
    // handle keeps its own connections: libcurl does not share those
    // between threads that transfer at once.
    if (curl_share_setopt(t->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(t->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
        why.add("libcurl cannot share DNS answers and TLS sessions");
        delete t;
        return nullptr;
    }
    return t;
}

void transport_free(transport *t) { delete t; }

tavrin_io *transport_io(transport *t) { return &t->io; }

transport *transport_of(tavrin_io *io) { return static_cast<transport *>(io->ctx); }

void transport_set_events(transport *t, tavrin_http_event_fn fn, void *user)
{
    std::lock_guard<std::mutex> g(t->events_mu);
    t->fn = fn;
    t->user = user;
}

void transport_set_pacing(transport *t, pacer *p, const pace_clock &c)
{
    t->limiter = p;
    t->clock = c;
}

void transport_request(transport *t, const char *url, const char *body, const char *ct,
                       outcome &o)
{
    const config &c = t->cfg;
    request r;
    r.t = t;
    r.post = body != nullptr;
    r.method = r.post ? "POST" : "GET";
    r.given_url = url ? url : "";
    r.ct = ct ? ct : "";
    {
        std::lock_guard<std::mutex> g(t->events_mu);
        r.fn = t->fn;
        r.user = t->user;
    }
    bool ready = prepare(r, body, o);
    if (ready && r.post && std::strpbrk(r.ct, "\r\n")) {
        o.message.add("content type holds a line break");
        o.failure = TAVRIN_HTTP_F_BAD_URL;
        ready = false;
    }
    if (!ready) {
        // Refused before it was sent: still one event, under the URL it
        // would have gone to, or the URL given when there is none (not an
        // http(s) URL, or no memory to build it).
        try_result res;
        res.failure = o.failure;
        r.attempt = 1;
        if (r.shown.size() == 0 || r.shown.bad()) {
            r.shown.clear();
            masked_url(r.shown, r.given_url);
        }
        tell_try(r, res, o, TAVRIN_HTTP_NEXT_DONE, 0, 0);
        return;
    }
    const double budget = std::fmin(kMaxWaits, 240 * c.retry_delay);
    const double cap = std::fmin(kMaxBackoff, 60 * c.retry_delay);
    double waited = 0;
    const int64_t timeout_ns = static_cast<int64_t>(std::fmin(c.timeout, 1e9) * 1e9);
    for (int retry = 0;; ++retry) {
        r.attempt = retry + 1;
        o.failure = TAVRIN_HTTP_F_NONE;
        o.status = 0;
        int64_t start = t->now();
        int64_t deadline = start + timeout_ns;
        try_result res;
        int64_t at = 0;
        // Waits for the limits before connecting, so that a long wait holds
        // no connection open; the booking itself is made at the sending.
        if (r.paced && pace(r, deadline, false, &at) == TAVRIN_HTTP_F_PACING) {
            o.body.clear();
            pacing_refusal(o.message, at - start, c.timeout);
            o.failure = res.failure = TAVRIN_HTTP_F_PACING;
            tell_try(r, res, o, TAVRIN_HTTP_NEXT_DONE, 0, 0);
            return;
        }
        try_once(r, start, deadline, o, res);
        o.failure = res.failure;
        o.status = res.status;
        int next = TAVRIN_HTTP_NEXT_DONE;
        double wait = 0;
        int reason = TAVRIN_HTTP_WAIT_BACKOFF;
        if (passing(r, res)) {
            if (retry >= c.retries) {
                next = TAVRIN_HTTP_NEXT_NO_RETRIES;
            } else if (res.retry_after > 0) {
                wait = res.retry_after;
                reason = TAVRIN_HTTP_WAIT_RETRY_AFTER;
                next = wait > kMaxRetryAfter ? TAVRIN_HTTP_NEXT_WAIT_TOO_LONG : TAVRIN_HTTP_NEXT_RETRY;
            } else {
                // Doubled each time, capped, and shortened by up to a fifth
                // at random so that clients that failed together part.
                wait = std::fmin(c.retry_delay * std::ldexp(1.0, retry < 60 ? retry : 60), cap);
                wait *= 1 - 0.2 * unit_random();
                next = TAVRIN_HTTP_NEXT_RETRY;
            }
            if (next == TAVRIN_HTTP_NEXT_RETRY && waited + wait > budget + 1e-9)
                next = TAVRIN_HTTP_NEXT_BUDGET_SPENT;
        } else if (res.failure == TAVRIN_HTTP_F_RESET && !res.any_byte && r.changes) {
            next = TAVRIN_HTTP_NEXT_NOT_RETRIED;
        }
        tell_try(r, res, o, next, o.body.size(), wait);
        if (next != TAVRIN_HTTP_NEXT_RETRY)
            return;
        waited += wait;
        wait_for(r, reason, wait);
    }
}

}  // namespace tvhttp
