/*
 * tavrin-http.h: a ready HTTP transport record (tavrin-io.h) on libcurl, for
 * hosts that have none of their own. Library
 * libtavrin-moravel-alldebrid-client-http, beside the content handler.
 *
 * Conventions
 *  1. tavrin_http_new makes a transport record; the host hands it to the
 *     handler record's operations or to tvadb_set_io, and releases it with
 *     tavrin_http_free once nothing uses it any more.
 *  2. Options are one JSON object (see "Options"); every member is
 *     optional. Errors are one line of text written into a caller's buffer
 *     (`err`, `cap` bytes including the NUL, cut between UTF-8 characters;
 *     nothing is written when `err` is NULL or `cap` <= 0).
 *  3. Every buffer the record's functions hand out comes from malloc() and
 *     may be released with the record's free_buf or with free(): the two
 *     are the same.
 *  4. The API key never appears in a URL that is sent, an event or a
 *     message: requests to the service carry it in an Authorization header
 *     (see "Requests"), and every URL shown has its apikey value masked
 *     ("***") and its user name and password dropped.
 *  5. Memory stays bounded whatever a server sends: an answer is at most
 *     MaxAnswerBytes, headers at most 100 KiB, and every request ends
 *     within its time-outs.
 *  6. No function of this library calls into the handler library, and none
 *     throws or long-jumps.
 *
 * Threading
 *  Any number of threads may make requests through one record at once, and
 *  through several records at once. They share the record's connections,
 *  DNS answers and TLS sessions. Requests to the service with the same key
 *  are paced for the whole process, across all records (see "Pacing"). The
 *  record's functions block for as long as the request takes, waits
 *  included, on the calling thread; the library starts no thread of its
 *  own.
 *
 * This header compiles as C (C99 or later) and as C++.
 */
#ifndef TAVRIN_HTTP_H
#define TAVRIN_HTTP_H

#include <stddef.h>

#include "tavrin-io.h"

#if defined(TAVRIN_HTTP_BUILDING) && defined(__GNUC__)
#define TAVRIN_HTTP_API __attribute__((visibility("default")))
#else
#define TAVRIN_HTTP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Options
 * ====================================================================== */

/*
 * The members of the options document, all optional:
 *   "CAFile"          string  certificates of the authorities to trust, one
 *                             PEM file, in place of the system's
 *   "CAPath"          string  a directory of such certificates (hashed
 *                             names, as c_rehash makes them)
 *                             When both are absent: CURL_CA_BUNDLE, else
 *                             SSL_CERT_FILE, as the file, and SSL_CERT_DIR as
 *                             the directory, from the environment when the
 *                             record is made; without those, the system's.
 *   "Proxy"           string  the proxy for every request, as libcurl takes
 *                             it ("http://host:3128", "socks5h://host");
 *                             "" for none. When absent: http_proxy (for
 *                             http:// URLs), HTTPS_PROXY or https_proxy (for
 *                             https://), else ALL_PROXY or all_proxy, each
 *                             unless NO_PROXY or no_proxy lists the host.
 *   "IPResolve"       string  "any" (default), "v4" or "v6": the addresses
 *                             a host name is resolved to.
 *   "ConnectTimeout"  number  seconds, above 0; default 10. Bounds the
 *                             connection (TCP, proxy and TLS) of one try.
 *   "Timeout"         number  seconds, above 0; default 60. Bounds one try
 *                             of a request from its start, the wait for
 *                             pacing included, to its answer's last byte.
 *   "MaxAnswerBytes"  integer 1 or more; default 67108864 (64 MiB). A larger
 *                             answer ends its request.
 *   "Retries"         integer 0 to 100; default 2. How many times a request
 *                             is tried again after a passing fault (see
 *                             "Retries").
 *   "RetryDelay"      number  seconds, above 0; default 1. The first wait
 *                             of the backoff (see "Retries").
 *   "Pace"            boolean default true. Requests to the service are
 *                             paced within its limits (see "Pacing").
 *   "UserAgent"       string  default "tavrin-moravel-alldebrid-client-http/1.0.0".
 *   "APIBase"         string  an http:// or https:// URL with no query,
 *                             such as "http://127.0.0.1:8080/v4" for a local
 *                             stand-in. Requests under the service's base,
 *                             https://<service host>/v4, go to it instead;
 *                             those of other versions of the API (such as
 *                             https://<service host>/v4.1/...) go to it
 *                             without its trailing "/v4" (to it as it is
 *                             when it has none). Trailing slashes are taken
 *                             off ("http://h/v4/" is "http://h/v4").
 *                             Default: none, the requests go where they
 *                             name.
 * A member of another name, or of another type, is refused naming it, as
 * in "unknown option \"Retry\"" or "option \"Timeout\" must be a number
 * above 0". Strings must not be empty, except "Proxy", and must hold no
 * NUL or line break.
 */

/* ======================================================================
 * Requests
 * ====================================================================== */

/*
 * A request is a request to the service when its URL, as the handler gives
 * it, lies under https://<service host>/ (before APIBase sends it
 * elsewhere). Of such a request the record removes the apikey parameter
 * from the query string (and from an application/x-www-form-urlencoded
 * body) and sends its value as "Authorization: Bearer <key>"; the rest of
 * the request is sent as given. Any other URL (a link that a download
 * request names) is sent exactly as given, with no Authorization header.
 * Only http:// and https:// URLs are fetched. Redirects are followed (5 at
 * most, never from https:// to http://); the Authorization header is never
 * sent to another host. Certificates and host names are always verified.
 * HTTP/2 is used where a server offers it over TLS, HTTP/1.1 kept alive
 * otherwise.
 */

/* ======================================================================
 * Pacing
 * ====================================================================== */

/*
 * With "Pace" true, every try of a request to the service is booked with
 * one limiter for the whole process, keyed by a hash of the API key (the
 * key itself is not kept), whichever threads and records send them (a
 * record with "Pace" false sends without booking, and its requests are not
 * counted). A try is booked at the moment it is sent: once its connection
 * (TCP, proxy and TLS) is ready, right before the request goes out, so that
 * however long the connection took, the request reaches the server in the
 * order and at the pace it was booked (every request libcurl sends for the
 * try is booked: a redirect's, or a second send on a fresh connection when
 * a kept one turns out closed). The limiter keeps to 12 bookings in any
 * 1.1 s and 600 in any 61 s for one key: the margin covers the way from the
 * client to the server's clock, which keeps the server's count within 12
 * in any second and 600 in any minute as long as the time of that way
 * varies by less than 0.1 s between requests.
 * A try that must wait first waits before connecting, so that a long wait
 * holds no connection open; should other threads take the place meanwhile,
 * it waits again once connected. It sleeps on its own thread, holding no
 * lock, and reports each wait (see "Events"). When a wait would end after
 * the try's "Timeout", the request fails at once with TAVRIN_HTTP_F_PACING,
 * without being sent.
 */

/* ======================================================================
 * Retries
 * ====================================================================== */

/*
 * A passing fault is tried again, up to "Retries" times:
 *  - an answer HTTP 429 or 503, for any request: after the answer's
 *    Retry-After when it gives one of at most 60 s (a longer one ends the
 *    retries at once), else after the backoff;
 *  - a connection that could not be made, for any request: after the
 *    backoff;
 *  - a connection reset, or closed, before any byte of the answer, for
 *    requests that only read: every request but those of the service's
 *    /magnet/upload, /magnet/upload/file and /magnet/delete, whatever
 *    their method, and every request that is not the service's; after the
 *    backoff.
 * The backoff waits "RetryDelay", then twice as long each time, capped at
 * 60 times "RetryDelay" and at 60 s, each wait shortened by up to a fifth
 * at random so that clients part. A Retry-After is waited as given. The
 * waits of one request never pass 240 times "RetryDelay" nor 4 minutes in
 * all, Retry-After included: a wait that would pass that ends the
 * retries. Everything else (a time-out,
 * a TLS failure, an answer over MaxAnswerBytes, a broken answer) fails at
 * once. The last try's outcome is the request's.
 */

/* ======================================================================
 * Failures
 * ====================================================================== */

/* The kinds of failure below HTTP. Values are fixed by number. */
enum {
    TAVRIN_HTTP_F_NONE = 0,       /* an HTTP answer came, whatever its status */
    TAVRIN_HTTP_F_CONNECT = 1,    /* the connection to the server could not be made */
    TAVRIN_HTTP_F_DNS = 2,        /* the server's name could not be resolved */
    TAVRIN_HTTP_F_PROXY = 3,      /* the proxy could not be reached or refused the request */
    TAVRIN_HTTP_F_TLS_TRUST = 4,  /* the server's certificate is not trusted */
    TAVRIN_HTTP_F_TLS_NAME = 5,   /* the certificate is for another name */
    TAVRIN_HTTP_F_TLS = 6,        /* any other TLS failure */
    TAVRIN_HTTP_F_TIMEOUT = 7,    /* ConnectTimeout or Timeout passed */
    TAVRIN_HTTP_F_TOO_LARGE = 8,  /* the answer is larger than MaxAnswerBytes */
    TAVRIN_HTTP_F_PROTOCOL = 9,   /* the answer breaks HTTP (headers too large, a broken body) */
    TAVRIN_HTTP_F_RESET = 10,     /* the connection broke before the answer was complete */
    TAVRIN_HTTP_F_PACING = 11,    /* pacing would wait past Timeout; not sent */
    TAVRIN_HTTP_F_BAD_URL = 12,   /* not an http:// or https:// URL, or malformed */
    TAVRIN_HTTP_F_MEMORY = 13,    /* out of memory */
    TAVRIN_HTTP_F_OTHER = 14      /* any other failure */
};

/*
 * A failed request (one that got no HTTP answer) makes its record function
 * return non-zero with `*b` NULL and one line of text in `*e` (the handler
 * library puts the method and the URL before it in its own message), such
 * as
 *   proxy http://proxy.example:3128 (from https_proxy) refused the tunnel
 *     to api.example: HTTP 403
 *   SSL certificate problem: self-signed certificate; the certificate of
 *     api.example is not trusted by the authorities of SSL_CERT_FILE
 *     /etc/ca.pem: to trust its CA, set SSL_CERT_FILE
 *     (the remedy names the setting in force: CAFile, CURL_CA_BUNDLE,
 *     SSL_CERT_FILE, CAPath or SSL_CERT_DIR; "CAFile or SSL_CERT_FILE"
 *     with the system's authorities)
 *   SSL: no alternative certificate subject name matches target host name
 *     'api.example'; the certificate of api.example is for another name
 *   Operation timed out after 60000 milliseconds with 0 bytes received
 *     (the limit of Timeout, 60 s)
 *   answer larger than the limit of MaxAnswerBytes (64 MiB)
 *   not sent: the service's limits for this key (12 requests a second, 600
 *     a minute) would hold it for 1.1 s, past Timeout (0.5 s)
 * libcurl's text (which names the host or address it could not reach) and
 * what failed: the proxy (with the option or variable that named it, its
 * login left out), the TLS trust (with the CA option or variable in force,
 * or "the system's authorities"), a certificate for another name, the
 * time-out option that bounded the request, or the size cap. A 403 or a
 * refused CONNECT from a proxy is the proxy's failure, never an HTTP answer
 * of the server. URLs in the text have their key masked. An answer that
 * came is returned with its status, 429 and 503 included once the retries
 * are spent. `*e` is NULL when even its text could not be made.
 */

/* Returns the name of a failure kind: "none", "connect", "dns", "proxy",
 * "tls-trust", "tls-name", "tls", "timeout", "too-large", "protocol",
 * "reset", "pacing", "bad-url", "memory", "other"; "unknown" for any other
 * value. Owned by the library (constants).
 * Thread-safe when: always. */
TAVRIN_HTTP_API const char *tavrin_http_failure_name(int kind);

/* ======================================================================
 * Transport record
 * ====================================================================== */

/*
 * Returns a new transport record for `options_json` (NULL or "" for every
 * default), ready for the handler record's operations and for tvadb_set_io;
 * or NULL with one line of text in `err` ("unknown option \"X\"", "options
 * are not a JSON object", "out of memory", ...). Reads the environment (CA
 * and proxy variables) once, here.
 * Owned by the caller, released with tavrin_http_free.
 * Thread-safe when: always.
 */
TAVRIN_HTTP_API tavrin_io *tavrin_http_new(const char *options_json, char *err, int cap);

/*
 * Releases `io`, made by tavrin_http_new, and closes its connections. NULL
 * is allowed and does nothing. Buffers handed out earlier stay valid, and
 * may still be released with the free_buf of a copy of the record (or with
 * free()).
 * Thread-safe when: no request through `io` is running or will start: for
 * the flat operations, after tvadb_set_io(NULL) (or another selection),
 * once the calls that used it have returned.
 */
TAVRIN_HTTP_API void tavrin_http_free(tavrin_io *io);

/* ======================================================================
 * Raw GET
 * ====================================================================== */

/*
 * Performs a GET of `url` through `io` as the record's http_get does
 * (retries, pacing, events), keeping the answer's every byte, zero bytes
 * included. Returns 0 when an HTTP answer came, whatever its status: its
 * bytes in `*body` (NUL-terminated after `*len` bytes, so text can be read
 * as a string), their count in `*len` and the status in `*code`. Otherwise
 * returns the failure kind (TAVRIN_HTTP_F_*, above 0) with `*body` NULL,
 * `*len` and `*code` 0, and the one-line failure text in `err`.
 * `*body` is owned by the caller, released with free().
 * Must not be NULL: io, url, body, len, code.
 * Thread-safe when: always, as the record's functions.
 */
TAVRIN_HTTP_API int tavrin_http_get_bytes(tavrin_io *io, const char *url, char **body,
                                          size_t *len, long *code, char *err, int cap);

/* ======================================================================
 * Events
 * ====================================================================== */

/* Event types. Values are fixed by number. */
enum {
    /* One try of a request ended: sent and answered, or failed (a request
     * refused before it was sent, a URL that is not http(s) say, is one
     * try that failed). */
    TAVRIN_HTTP_EV_TRY = 1,
    /* A request waits before a try: sent when the wait starts, then at
     * least every 500 ms with the time left, and once more with 0 left
     * when it ends. */
    TAVRIN_HTTP_EV_WAIT = 2
};

/* What a wait is for. Values are fixed by number. */
enum {
    TAVRIN_HTTP_WAIT_PACING = 1,      /* the key's limits (12 a second, 600 a minute) */
    TAVRIN_HTTP_WAIT_RETRY_AFTER = 2, /* the Retry-After of a 429 or 503 answer */
    TAVRIN_HTTP_WAIT_BACKOFF = 3      /* the backoff before trying again */
};

/* What follows a try (TAVRIN_HTTP_EV_TRY). Values are fixed by number. */
enum {
    TAVRIN_HTTP_NEXT_DONE = 0,        /* no passing fault: the request's outcome */
    TAVRIN_HTTP_NEXT_RETRY = 1,       /* tried again after a wait (a WAIT event follows) */
    TAVRIN_HTTP_NEXT_NO_RETRIES = 2,  /* a passing fault, but the Retries are spent */
    TAVRIN_HTTP_NEXT_WAIT_TOO_LONG = 3, /* its Retry-After is over 60 s: not tried again */
    TAVRIN_HTTP_NEXT_BUDGET_SPENT = 4,  /* the waits of the request would pass 240 times
                                           RetryDelay: not tried again */
    TAVRIN_HTTP_NEXT_NOT_RETRIED = 5  /* a reset of a request that changes the account */
};

/*
 * One event. The library fills it; its strings are valid during the
 * callback only. Members may be added at the end in later versions.
 */
typedef struct tavrin_http_event {
    int type;            /* TAVRIN_HTTP_EV_* */
    const char *method;  /* "GET" or "POST" */
    const char *url;     /* the URL as sent (after APIBase, with no apikey
                            parameter of a request to the service), any
                            other apikey masked; of a request refused before
                            it was sent, the URL it would have been sent to,
                            or the URL given when it is no http(s) URL */
    int attempt;         /* 1 for the first try, 2 for the first retry, ... */
    int retries;         /* the record's "Retries" */
    /* TAVRIN_HTTP_EV_TRY */
    long status;         /* the HTTP status; 0 when no answer came */
    int failure;         /* TAVRIN_HTTP_F_*; TAVRIN_HTTP_F_NONE when an answer came */
    const char *message; /* the one-line failure text; "" when an answer came */
    size_t bytes;        /* the answer's length */
    double seconds;      /* the try's time, from its sending to its end, waits
                            not included */
    int next;            /* TAVRIN_HTTP_NEXT_* */
    double retry_after;  /* the answer's Retry-After in seconds; 0 when none */
    double retry_wait;   /* with TAVRIN_HTTP_NEXT_RETRY, the wait before the next
                            try in seconds (its WAIT events follow); else 0 */
    /* TAVRIN_HTTP_EV_WAIT */
    int wait_reason;     /* TAVRIN_HTTP_WAIT_* */
    double wait_total;   /* the whole wait, in seconds */
    double wait_left;    /* the time left, in seconds (0 at its end) */
} tavrin_http_event;

/*
 * The host's event callback, written from the host's side:
 *  - It is called on the thread that makes the request, from inside the
 *    record's http_get, http_post or tavrin_http_get_bytes, so from
 *    several threads at once when requests overlap.
 *  - It must return quickly (it delays its request, and a wait's next
 *    report), must return normally (no C++ exception or longjmp through
 *    the library's frames), and must not call into this library or the
 *    handler library.
 *  - No lock of the library is held while it runs.
 */
typedef void (*tavrin_http_event_fn)(void *user, const tavrin_http_event *ev);

/*
 * Sets the callback that `io` (made by tavrin_http_new) calls for every
 * event, with `user` as its first argument; NULL for none (the state at
 * creation). Requests that start afterwards use it.
 * Returns 0, or -1 when `io` is NULL.
 * Thread-safe when: always; a request under way may still call the
 * callback it started with, so `user` must stay valid until those end.
 */
TAVRIN_HTTP_API int tavrin_http_set_events(tavrin_io *io, tavrin_http_event_fn fn, void *user);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_HTTP_H */
