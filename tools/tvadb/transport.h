// tvadb's requests through the transport library
// (libtavrin-moravel-alldebrid-client-http): the record made from the command
// line, the notes of its retries, the --verbose lines of its requests, and
// the program's own GETs.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tavrin-http.h"

namespace tvadb_host {

struct http_options {
    // Requests whose URL starts with `library_base` (the library's base URL)
    // go to `api_base` instead; empty `api_base` sends them unchanged.
    std::string library_base;
    std::string api_base;
    double connect_timeout_s = 10;
    double timeout_s = 60;
    size_t max_response = size_t(64) << 20;
    std::string user_agent = "tvadb/1.0.0";
    // Passing faults are tried again up to `retries` times, the backoff
    // starting at `retry_base_s` (the library's Retries and RetryDelay).
    int retries = 2;
    double retry_base_s = 1.0;
    // --proxy; empty for the environment's variables.
    std::string proxy;
    // --cacert and --capath; both empty for the environment's variables.
    std::string ca_file;
    std::string ca_path;
    // Where a line says that a request is tried again; null says nothing.
    std::ostream *notes = nullptr;
    // Also given every event of the transport library, first, on the
    // thread of its request (the program's lines of progress and the next
    // step a failure names); null for none. Must not throw.
    void (*observer)(void *user, const tavrin_http_event *ev) = nullptr;
    void *observer_user = nullptr;
};

// A length of time as people write it: "0.25 s", "2 s", "12 min",
// "3 h 5 min", "26670 days".
std::string duration_text(double seconds);

// "" when libcurl can use `proxy` as --proxy takes it; else the line that
// says why ("--proxy ftp://host cannot be used: ...").
std::string proxy_problem(const std::string &proxy);

// One request as sent, for --verbose: the URL as the transport library
// shows it (the key masked).
struct http_log_entry {
    std::string method;
    std::string url;
    long code = 0;
    size_t bytes = 0;
    std::string error;
};

// The --verbose line for one request, without the "tvadb: " prefix. The
// URL and the transport's error text both go through `redact` (the library's
// tvadb_redact).
std::string describe(const http_log_entry &e, const char *(*redact)(const char *));

class http_transport {
public:
    // A transport for `o`; null with the reason in `err` when the transport
    // library refuses the options.
    static std::unique_ptr<http_transport> make(const http_options &o, std::string &err);
    http_transport(const http_transport &) = delete;
    http_transport &operator=(const http_transport &) = delete;
    ~http_transport();

    // The record to hand to the library. Valid while this object lives.
    const tavrin_io *io() const { return io_; }

    // Where a request for `url` is really sent (the --api-base rewrite), for
    // the messages that name it.
    std::string rewrite(const std::string &url) const;

    // A GET made by the program itself (not through the handler library),
    // answer with its full length: bytes, zero bytes and all. False with the
    // transport's error text in `err` when it failed below HTTP; true with
    // any HTTP status otherwise.
    bool fetch(const std::string &url, std::string &body, long &code, std::string &err);

    // The requests made since the last call, oldest first.
    std::vector<http_log_entry> take_log();

private:
    explicit http_transport(const http_options &o) : opt_(o) {}
    static void on_event(void *user, const tavrin_http_event *ev);
    void note(const std::string &line);

    http_options opt_;
    std::string api_root_;      // api_base without a trailing "/v4"
    std::string library_root_;  // library_base without a trailing "/v4"
    tavrin_io *io_ = nullptr;
    std::mutex log_mu_;
    std::vector<http_log_entry> log_;
    std::mutex notes_mu_;
};

}  // namespace tvadb_host
