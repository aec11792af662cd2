// A tavrin_io transport on libcurl: TLS verified, bounded in time, redirects
// and answer size, safe to call from several threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tavrin-io.h"

namespace tvadb_host {

struct http_options {
    // Requests whose URL starts with `library_base` (the library's base URL)
    // go to `api_base` instead; empty `api_base` sends them unchanged.
    std::string library_base;
    std::string api_base;
    long connect_timeout_ms = 10000;
    long total_timeout_ms = 60000;
    long max_redirects = 5;
    size_t max_response = size_t(64) << 20;
    std::string user_agent = "tvadb/1.0.0";
    // Passing faults (an answer 429 or 503, a reset connection, a failed
    // connect) are tried again up to `retries` times, after `retry_base_s`,
    // then twice as long each time; a Retry-After of the answer is waited
    // instead when it is at most `retry_after_max_s`, and a longer one ends
    // the retries at once. Everything else fails at once.
    int retries = 2;
    double retry_base_s = 1.0;
    double retry_after_max_s = 30;
    // Waiting between the tries of one request never passes
    // `backoff_budget_x` times `retry_base_s` in all (4 minutes at the
    // usual 1 s), and no single wait is longer than `backoff_cap_x` times
    // `retry_base_s`, whatever `retries` says.
    double backoff_budget_x = 240;
    double backoff_cap_x = 60;
    // CURLOPT_PROXY when not empty; libcurl's proxy variables otherwise.
    std::string proxy;
    // CURLOPT_CAINFO and CURLOPT_CAPATH when not empty: the certificates of
    // the authorities trusted instead of the system's.
    std::string ca_file;
    std::string ca_path;
    // Where a line says that a request is tried again; null says nothing.
    std::ostream *notes = nullptr;
    // Requests to the service (under the library's base) are paced within
    // its limits: 12 a second and 600 a minute.
    bool pace = true;
};

// Pacing within the service's limits, over sliding windows: no more than
// `per_second` requests in any second and `per_minute` in any minute.
class request_pacer {
public:
    using clock = std::chrono::steady_clock;
    request_pacer(size_t per_second = 12, size_t per_minute = 600)
        : per_second_(per_second), per_minute_(per_minute)
    {
    }
    // Books a request at the earliest time, not before `now`, that keeps
    // within both limits, and returns that time.
    clock::time_point reserve(clock::time_point now);

private:
    size_t per_second_;
    size_t per_minute_;
    std::mutex mu_;
    std::deque<clock::time_point> sent_;  // booked times, oldest first
};

// A length of time as people write it: "0.25 s", "2 s", "12 min",
// "3 h 5 min", "26670 days".
std::string duration_text(double seconds);

// The proxy that libcurl's variables name for `url` (http_proxy for
// http://, HTTPS_PROXY or https_proxy for https://, else ALL_PROXY or
// all_proxy), or `given` (--proxy) when not empty; "" when NO_PROXY or
// no_proxy lists the URL's host or nothing names a proxy. `from` says
// where it came from ("--proxy", "https_proxy", ...).
std::string proxy_for(const std::string &url, const std::string &given, std::string &from);

// `proxy` without its user name and password, for messages.
std::string proxy_shown(const std::string &proxy);

// Whether libcurl can use `proxy` (as --proxy takes it); false with the
// reason in `why`.
bool usable_proxy(const std::string &proxy, std::string &why);

// Milliseconds for curl's time-outs from a number of seconds above 0:
// rounded, and never below 1, since curl reads 0 as "no limit" (or, for
// connecting, as its own default of 300 s).
long timeout_ms(double seconds);

// One request as sent, for --verbose. The URL is the real one (API key in
// the clear): print it only through the library's tvadb_redact.
struct http_log_entry {
    std::string method;
    std::string url;
    long code = 0;
    size_t bytes = 0;
    std::string error;
};

// The --verbose line for one request, without the "tvadb: " prefix. The
// URL and the transport's error text both go through `redact` (the library's
// tvadb_redact): error texts often echo the request URL, key and all.
std::string describe(const http_log_entry &e, const char *(*redact)(const char *));

class http_transport {
public:
    explicit http_transport(http_options o);
    http_transport(const http_transport &) = delete;
    http_transport &operator=(const http_transport &) = delete;

    // The record to hand to the library. Valid while this object lives.
    const tavrin_io *io() const { return &io_; }
    const http_options &options() const { return opt_; }

    // Where a request for `url` is really sent (the --api-base rewrite).
    std::string rewrite(const std::string &url) const;

    // A GET made by the program itself (not through the record), answer
    // with its full length: bytes, zero bytes and all. False with the
    // transport's error text in `err` when it failed below HTTP; true with
    // any HTTP status otherwise.
    bool fetch(const std::string &url, std::string &body, long &code, std::string &err);

    // The requests made since the last call, oldest first.
    std::vector<http_log_entry> take_log();

    // Buffers handed out through b or e and not yet given back to free_buf.
    long outstanding() const { return outstanding_.load(); }

    ~http_transport();

private:
    static int on_get(void *ctx, const char *url, char **b, long *code, char **e);
    static int on_post(void *ctx, const char *url, const char *body, const char *ct, char **b,
                       long *code, char **e);
    static void on_free(void *ctx, void *p);
    int perform(const char *method, const char *url, const char *body, const char *ct, char **b,
                long *code, char **e);
    bool exchange(const char *method, const std::string &url, const char *body, const char *ct,
                  std::string &answer, long &code, std::string &err);
    struct attempt;
    void exchange_once(const char *method, const std::string &url, const char *body,
                       const char *ct, attempt &a);
    void note(const std::string &line);
    char *hand_out(const std::string &s);
    void log(http_log_entry entry);
    // A curl handle from the pool, or a new one; null when curl has none.
    // Each handle keeps its connections open, so that the requests of one
    // thread after another reuse one connection (and one TLS session).
    void *take_handle();
    void give_back(void *handle);

    http_options opt_;
    std::string api_root_;      // api_base without a trailing "/v4"
    std::string library_root_;  // library_base without a trailing "/v4"
    tavrin_io io_;
    std::atomic<long> outstanding_{0};
    std::mutex log_mu_;
    std::vector<http_log_entry> log_;
    std::mutex notes_mu_;
    request_pacer pacer_;
    std::mutex pool_mu_;
    std::vector<void *> pool_;  // idle curl handles, owned by this object
};

}  // namespace tvadb_host
