// Internals of the HTTP transport library, shared by its sources and its
// white-box tests. Nothing here is exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "tavrin-http.h"

#ifndef TVADB_API_HOST
#define TVADB_API_HOST "api.alldebrid.com"
#endif
#ifndef TAVRIN_HTTP_VERSION
#define TAVRIN_HTTP_VERSION "1.0.0"
#endif

namespace tvhttp {

// ===========================================================================
// Text (http_text.cpp)
// ===========================================================================

// A growing heap string. An allocation failure makes it `bad` and every
// later append a no-op, so that a text is built in one go and checked once.
class text {
public:
    text() = default;
    text(const text &) = delete;
    text &operator=(const text &) = delete;
    ~text();

    text &add(const char *s, size_t n);
    text &add(const char *s);
    text &addf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Makes room for `n` more bytes; false (and bad) when it cannot.
    bool reserve(size_t n);
    text &clear();
    // Marks the text as failed, as an allocation failure would.
    void spoil() { bad_ = true; }
    // Keeps the first `n` bytes.
    void cut(size_t n);

    const char *c_str() const { return p_ ? p_ : ""; }
    const char *data() const { return p_ ? p_ : ""; }
    size_t size() const { return n_; }
    bool bad() const { return bad_; }
    // Hands the buffer (from malloc, NUL-terminated) to the caller; NULL when
    // bad or when memory runs out. The text is then empty.
    char *release();

private:
    char *p_ = nullptr;
    size_t n_ = 0;
    size_t cap_ = 0;
    bool bad_ = false;
};

// A heap copy of `s` (NULL for NULL or when memory runs out); free() it.
char *copy(const char *s);

// "64 MiB", "12 KiB", "100 bytes".
void size_text(text &t, size_t n);
// "0.25 s", "2 s", "1 min 5 s", "3 h", "26670 days".
void seconds_text(text &t, double s);

// Whole milliseconds for libcurl's time-outs from seconds above 0: rounded,
// never below 1 (libcurl reads 0 as "no limit"), at most 2e9.
long milliseconds(double seconds);

// The first `cap` - 1 bytes of `s` into `out`, cut between UTF-8
// characters; nothing when out is NULL or cap <= 0.
void put_line(char *out, int cap, const char *s);

// ===========================================================================
// URLs (http_url.cpp)
// ===========================================================================

// "https://<service host>" and that with "/v4".
extern const char kServiceRoot[];
extern const char kServiceBase[];

// `url` begins with `prefix` and the prefix ends at a path boundary, so that
// ".../v4" claims ".../v4/user" and ".../v4?x" but not ".../v4.1".
bool has_base(const char *url, const char *prefix);

// A request of the service: under https://<service host>/.
bool is_service(const char *url);

// A request of the service that changes the account (an upload or a
// delete), which is never sent twice after a reset.
bool changes_account(const char *url);

// Appends where a request for `url` goes: under APIBase (`api_base`, and
// `api_root` for it without "/v4") when it is the service's and an APIBase
// is set, else `url` itself.
void routed_url(const char *api_base, const char *api_root, const char *url, text &out);

// Appends `url` with its apikey values as "***" and any user name and
// password dropped from its authority.
void masked_url(text &t, const char *url);

// Removes every apikey parameter from the &-separated `params` (a query
// string without its "?", or a form body) and appends the first one's value,
// percent-decoded, to `key`. Returns whether one was there.
bool take_key(text &params, text &key);

// Splits `url` into its query ("" when none) and the rest, then takes the
// key out of the query (see take_key). `out` gets the URL without the key.
bool url_without_key(const char *url, text &out, text &key);

// The lower-case scheme and host of `url`; false when it names none.
bool split_url(const char *url, text &scheme, text &host);

// Whether a key can travel in an Authorization header: 1 to 4096 visible
// ASCII characters.
bool header_safe_key(const char *key, size_t n);

// ===========================================================================
// Options (http_options.cpp)
// ===========================================================================

// The environment as read when a record is made.
struct environment {
    char *curl_ca_bundle = nullptr, *ssl_cert_file = nullptr, *ssl_cert_dir = nullptr;
    char *http_proxy = nullptr, *https_proxy = nullptr, *HTTPS_PROXY = nullptr;
    char *all_proxy = nullptr, *ALL_PROXY = nullptr, *no_proxy = nullptr, *NO_PROXY = nullptr;
    environment() = default;
    environment(const environment &) = delete;
    environment &operator=(const environment &) = delete;
    ~environment();
    // Copies the variables; false when memory runs out.
    bool read();
};

struct config {
    // CAs trusted instead of the system's, and where each came from (the
    // option's or the variable's name); NULL when none.
    char *ca_file = nullptr;
    const char *ca_file_from = nullptr;
    char *ca_path = nullptr;
    const char *ca_path_from = nullptr;
    // The Proxy option; NULL when absent (then the environment's).
    char *proxy = nullptr;
    bool proxy_given = false;
    long ip_resolve = 0;  // CURL_IPRESOLVE_*
    double connect_timeout = 10;
    double timeout = 60;
    size_t max_answer = size_t(64) << 20;
    int retries = 2;
    double retry_delay = 1;
    bool pace = true;
    char *user_agent = nullptr;
    // APIBase and it without its trailing "/v4"; NULL when absent.
    char *api_base = nullptr;
    char *api_root = nullptr;
    environment env;

    config() = default;
    config(const config &) = delete;
    config &operator=(const config &) = delete;
    ~config();
};

// Reads `json` (NULL or "" for the defaults) into `c` and the environment.
// Returns true, or false with the reason in `why`.
bool read_options(const char *json, config &c, text &why);

// The proxy a request for `url` uses ("" for none) and where it came from
// ("Proxy", "https_proxy", ...), NO_PROXY applied, as libcurl reads them;
// NULL when memory runs out (never "none" for that: the request would go
// around the proxy).
const char *proxy_for(const config &c, const char *url, const char **from);

// `proxy` without its user name and password, for messages.
void proxy_shown(text &t, const char *proxy);

// Whether libcurl can use `proxy`; false with the reason appended to `why`
// (or `why` spoilt when memory runs out).
bool usable_proxy(const char *proxy, text &why);

// ===========================================================================
// Pacing (http_pacer.cpp)
// ===========================================================================

// A clock of nanoseconds and a sleep until one of its times.
struct pace_clock {
    int64_t (*now)(void *ctx);
    void (*sleep_until)(void *ctx, int64_t at);
    void *ctx;
};

// Sliding windows per key: no more than `per_second` bookings in any
// `second_ns` and `per_minute` in any `minute_ns`. The transport books a
// request at the moment it sends it, its connection ready; the margins
// cover the way from there to the server's clock, as long as that way's
// time varies by less than 0.1 s (1 s for the minute) between requests.
struct pace_limits {
    size_t per_second = 12;
    size_t per_minute = 600;
    int64_t second_ns = 1100000000;   // a second and a margin for the way
    int64_t minute_ns = 61000000000;  // a minute and a margin
};

class pacer {
public:
    explicit pacer(pace_limits l = pace_limits()) : limits_(l) {}
    pacer(const pacer &) = delete;
    pacer &operator=(const pacer &) = delete;
    ~pacer();

    enum result { booked, too_late, no_memory };
    // Books a send for `key` at the earliest time not before `now` that keeps
    // within the limits, and stores it in `*at`; or books nothing and returns
    // too_late (with the time in `*at`) when that is after `latest`.
    result book(uint64_t key, int64_t now, int64_t latest, int64_t *at);
    // The time a booking for `key` made at `now` would get; books nothing.
    int64_t earliest(uint64_t key, int64_t now);
    // Books a send for `key` at the present time of `clock`, read under the
    // limiter's lock (so that the bookings of all threads come in the order
    // of their times), when the limits let it go now; else books nothing,
    // returns too_late, and stores in `*at` when it could go.
    result book_now(uint64_t key, const pace_clock &clock, int64_t *at);
    // Keys with bookings kept (for tests).
    size_t keys();

private:
    struct bucket;
    // The bucket of `key` (null when none), the keys past the minute dropped.
    bucket *find(uint64_t key, int64_t now);
    // book() with the lock held; book_now() is this with no time to spare.
    result book_locked(uint64_t key, int64_t now, int64_t latest, int64_t *at);
    int64_t slot(const bucket *b, int64_t now) const;
    // Adds a booking at `t` to `b`, made for `key` when null; false when
    // memory runs out.
    bool keep(bucket *b, uint64_t key, int64_t t);
    pace_limits limits_;
    bucket *head_ = nullptr;
    std::mutex mu_;
};

// The limiter every record of the process books with.
pacer &process_pacer();

// A hash of `key` under a secret of this process: the pacer's key.
uint64_t key_hash(const char *key, size_t n);

// Nanoseconds of a monotonic clock.
int64_t now_ns();

// ===========================================================================
// Transport (http_transport.cpp)
// ===========================================================================

struct transport;

// The outcome of one request, possibly after several tries.
struct outcome {
    int failure = TAVRIN_HTTP_F_NONE;
    long status = 0;
    text body;
    text message;
};

// Makes a record from `json`; NULL with the reason in `why`.
transport *transport_new(const char *json, text &why);
void transport_free(transport *t);
tavrin_io *transport_io(transport *t);
transport *transport_of(tavrin_io *io);
void transport_set_events(transport *t, tavrin_http_event_fn fn, void *user);

// The clock and the limiter a record paces with: by default the monotonic
// clock and process_pacer(). Tests give their own, before the record's
// first request.
void transport_set_pacing(transport *t, pacer *p, const pace_clock &c);

// Makes one request through `t`: `body` and `ct` NULL for a GET.
void transport_request(transport *t, const char *url, const char *body, const char *ct,
                       outcome &o);

// ===========================================================================
// Failures (http_failure.cpp)
// ===========================================================================

// The name of a failure kind (tavrin_http_failure_name).
const char *failure_name(int kind);

// What is known of one failed try, for its kind and its text.
struct try_facts {
    int rc = 0;                 // the CURLcode
    const char *errbuf = "";    // libcurl's error text, "" when none
    long connect_code = 0;      // the proxy's answer to CONNECT, 0 when none
    long verify_result = 0;     // the TLS library's certificate verdict
    bool over = false;          // the answer passed MaxAnswerBytes
    bool oom = false;           // the answer could not be stored
    bool headers_over = false;  // the answer's headers passed their limit
    bool connected = false;     // a connection to the server (or proxy) was made
    bool sent = false;          // the request went out
    const char *url = "";       // as sent
    const char *proxy = "";     // the proxy used, "" for none
    const char *proxy_from = "";
    const config *cfg = nullptr;
    double bound = 0;           // seconds libcurl was given for the try
};

// The kind of a failed try (TAVRIN_HTTP_F_*), its one-line text appended to
// `msg`.
int explain_failure(const try_facts &f, text &msg);

// The limit on the headers of one answer.
constexpr size_t kMaxHeaderBytes = 100 * 1024;

}  // namespace tvhttp
