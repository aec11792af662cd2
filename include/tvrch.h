/*
 * tvrch.h: the AllDebrid content handler, as a host media player loads it.
 *
 * Conventions
 *  1. Status codes: 0 (TVRCH_OK) is success, every failure is a negative
 *     TVRCH_E_* code. Values are fixed by number and never change.
 *  2. Everything in and out is NUL-terminated JSON text. Operations write
 *     their result document, or {"error":"<message>"} on failure, into a
 *     buffer owned by the caller; `cap` counts bytes including the NUL.
 *     When the failure came from the service, the error document carries
 *     the service's code after the message (see "Error documents").
 *  3. Each thread keeps its own last result and last error (see
 *     tvadb_result_json and tvadb_last_error). A thread never sees another
 *     thread's texts. They are released when the thread ends. An idle
 *     thread keeps at most its last result plus 1 MiB, counted as resident
 *     memory, whatever it did before: so that its next call writes into
 *     memory it already has, it keeps up to 1 MiB of working storage in all
 *     (the copy of an answer, the JSON reader's memory, a spare result
 *     buffer, room in the last result's buffer). A larger block is its
 *     call's own and goes back to the system when that call ends. A
 *     thread's next operation writes its result into the storage of its
 *     last result, unless an argument of the call points into that text;
 *     of a large last result's storage, what the new result leaves unused
 *     goes back to the system when that call ends (all of it when the new
 *     result is small, which then moves to storage of its own).
 *     When a thread's first call cannot make that storage, it fails with
 *     TVRCH_E_PROTOCOL and "out of memory", like any allocation failure.
 *  4. Texts returned by the library are owned by the library: constants, or
 *     per-thread storage whose lifetime each function states.
 *  5. The API key never appears in any message, not even in part: as given
 *     and percent-encoded it is masked with asterisks, and so is a piece of
 *     4 or more leading characters of it that a cut leaves at the end of a
 *     text. Keys of 1 to 3 characters are never masked. Messages are at most
 *     767 bytes of valid UTF-8: they are cut only between characters, and
 *     bytes from the host or the transport that are not UTF-8 are shown as
 *     U+FFFD, one for each maximal invalid sequence.
 *  6. The library has no threads, timers or I/O of its own. Every request
 *     goes through the host's transport record (tavrin-io.h).
 *  7. Operations that change the account are refused until the host calls
 *     tvadb_allow_writes(1).
 *
 * Threading
 *  Any number of host threads may call any function at once, unless the
 *  function's "Thread-safe when" says otherwise. No library lock is held
 *  while a transport function runs.
 *
 * This header compiles as C (C99 or later) and as C++.
 */
#ifndef TVRCH_H
#define TVRCH_H

#include <stddef.h>
#include <stdint.h>

#include "tavrin-io.h"

#if defined(TVADB_BUILDING) && defined(__GNUC__)
#define TVRCH_API __attribute__((visibility("default")))
#else
#define TVRCH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Status codes
 * ====================================================================== */

enum {
    TVRCH_OK = 0,
    TVRCH_E_AUTH = -1,          /* the service refused the credentials */
    TVRCH_E_NOTFOUND = -2,      /* no such folder, file, link or resource */
    TVRCH_E_RATE = -3,          /* refused for rate, quota or account reasons */
    TVRCH_E_NETWORK = -4,       /* no transport, or the transport or service failed */
    TVRCH_E_PROTOCOL = -5,      /* an answer of unexpected form, or out of memory */
    TVRCH_E_NOTSUPPORTED = -6,  /* the requested facility is not available */
    TVRCH_E_REFUSED_WRITE = -7, /* would change the account; writes not allowed */
    TVRCH_E_CONFIG = -8,        /* bad settings or bad arguments */
    TVRCH_E_BUFFER = -9         /* the caller's buffer cannot take the result */
};

/* ======================================================================
 * Error documents
 * ====================================================================== */

/*
 * A failed operation writes {"error":"<message>"}, or, when the failure came
 * from an error the service answered (the answer's "error" code, or the
 * error object of one magnet or link in a successful answer),
 * {"error":"<message>","code":"<code>"}, for instance
 *   {"error":"AllDebrid error AUTH_BLOCKED: ...","code":"AUTH_BLOCKED"}
 * The code is the service's own: 1 to 47 characters A-Z, 0-9 and _. A code
 * the service sends in any other form, or one that holds the API key, is
 * not carried (the message still shows it, the key masked). Two states of
 * the library's own are named like the service's codes:
 *   LINK_DELAYED      the service is still preparing a link, or failed to
 *                     (see stream_url below)
 *   MAGNET_NOT_READY  the magnet exists but is not ready
 *   MAGNET_FAILED     the magnet exists and the service gave up on it
 * Failures of the library's own (settings, arguments, buffer, transport,
 * HTTP status, an answer of unexpected form, memory) carry no code.
 * tvadb_last_error returns the message alone. The document is cut as a
 * whole: "" when it does not fit `cap`.
 *
 * The service's codes map to status codes by meaning; the first row that
 * matches decides (exact: the whole code; prefix and suffix: its start or
 * end):
 *   exact  AUTH_MAX_TOKENS              TVRCH_E_RATE
 *   prefix AUTH_                        TVRCH_E_AUTH
 *   prefix MAGNET_MUST_BE_PREMIUM       TVRCH_E_RATE
 *   exact  FREE_ACCOUNT_LIMIT_REACHED   TVRCH_E_RATE
 *   prefix MAGNET_INVALID               TVRCH_E_NOTFOUND
 *   exact  LINK_HOST_NOT_SUPPORTED      TVRCH_E_NOTFOUND
 *   exact  LINK_NOT_SUPPORTED           TVRCH_E_NOTFOUND
 *   exact  BAD_LINK                     TVRCH_E_NOTFOUND
 *   exact  MAINTENANCE                  TVRCH_E_NETWORK  (try later)
 *   exact  LINK_HOST_UNAVAILABLE        TVRCH_E_NETWORK
 *   exact  LINK_TEMPORARY_UNAVAILABLE   TVRCH_E_NETWORK
 *   exact  LINK_HOST_FULL               TVRCH_E_NETWORK
 *   suffix _INTERNAL_ERROR              TVRCH_E_NETWORK
 *   exact  NO_SERVER                    TVRCH_E_RATE     (quota, rate,
 *   exact  MAGNET_NO_SERVER             TVRCH_E_RATE      account)
 *   exact  MAGNET_TOO_MANY              TVRCH_E_RATE
 *   exact  MAGNET_TOO_MANY_ACTIVE       TVRCH_E_RATE
 *   exact  LINK_TOO_MANY_DOWNLOADS      TVRCH_E_RATE
 *   exact  LINK_HOST_LIMIT_REACHED      TVRCH_E_RATE
 *   exact  REDIRECTOR_RATE_LIMITED      TVRCH_E_RATE
 *   exact  LINK_DOWN                    TVRCH_E_NOTFOUND (gone)
 *   exact  DELAYED_INVALID_ID           TVRCH_E_NOTFOUND
 *   any other code, or none             TVRCH_E_PROTOCOL
 */

/* ======================================================================
 * Requests
 * ====================================================================== */

/*
 * Every request of the service goes through the host's transport: a GET of
 * https://<host>/v4/<endpoint>?agent=<name>&apikey=<key>&<parameters>, or a
 * POST where the service requires one (adding a magnet or a torrent file).
 * When the service answers a GET with the error code DISCONTINUED, the same
 * call is sent once more as a POST to https://<host>/v4/<endpoint> with no
 * query string: all its parameters, agent and apikey among them, travel in
 * an application/x-www-form-urlencoded body, exactly as the query string
 * had them. The key thus stays out of the URL, which transports, proxies
 * and messages show (a message never shows a request body). From then on,
 * for the whole process and on every thread, that endpoint (/user,
 * /magnet/files, /magnet/delete, /link/unlock, /link/delayed, and
 * /magnet/status under /v4 and under /v4.1, two paths that learn apart) is
 * asked by POST, by every call that asks it, the check of a magnet that is
 * not ready too; tvadb_fake_reset forgets it. A call already on its way
 * when another thread learns it may send its GET once more. list("torrents")
 * asks for the magnet list at a path of its own (see below), and its POST
 * goes to the path its GET went to. A call the service answers otherwise is
 * made exactly as before, with no extra request. The library never waits
 * between requests.
 */

/* ======================================================================
 * Handler record
 * ====================================================================== */

/*
 * Every operation takes the host's transport (NULL reports "no transport"),
 * the settings document and one argument, and writes into `out` (`cap`
 * bytes). Returns TVRCH_OK with the result document in `out`; TVRCH_E_BUFFER
 * with "" in `out` when the result does not fit (the whole result is then in
 * tvadb_result_json); or a negative code with the error document in `out`
 * ("" when even that does not fit; `out` is untouched when it is NULL or
 * `cap` <= 0).
 * list takes the folder id "" (the root), "torrents" (one folder per magnet)
 * or "m<id>" (the files of one magnet).
 * A magnet folder item has the keys "name", "path", "folder", "size", "id"
 * and "locator", then, each only when the service's answer has it:
 *   "status"    the service's status text ("Ready", "Downloading", "No peer
 *               after 30 minutes", ...), as given, up to a first NUL;
 *   "ready"     true when the service's "statusCode" is 4 (ready), false for
 *               any other integer code (0 queued, 1 downloading, 2
 *               compressing or moving, 3 uploading, 5 upload failed, 6
 *               internal error while unpacking, 7 no peer, 8 file too big, 9
 *               internal error, 10 and above other failures); absent when
 *               the answer has no integer "statusCode";
 *   "progress"  0 to 100, floored, while the service processes the
 *               magnet (codes 0 to 3): queued or downloading (0 or 1), the
 *               "downloaded" part of a "size" above 0 when the answer has
 *               both, else its "processingPerc" held within 0 to 100; in a
 *               later step (2 or 3), its "processingPerc".
 *   {"name":"Night.Harbor","path":"m1004","folder":true,"size":4294967296,
 *    "id":"m1004","locator":"m1004","status":"Downloading","ready":false,
 *    "progress":29}
 * File items and the root's item are as they always were.
 * Requests: "torrents" asks /v4.1/magnet/status once; only when that
 * answers HTTP 404 (a host's fake or stand-in that knows v4 alone) is
 * /v4/magnet/status asked after it; each path is asked by GET or POST as
 * "Requests" above says. "m<id>" asks /v4/magnet/files; when
 * the service refuses it with MAGNET_INVALID_ID or MAGNET_NOT_READY (in
 * the envelope or in place of the magnet's files), the library asks
 * /v4.1/magnet/status with id=<id> once: a magnet the service has and that is
 * not ready fails with TVRCH_E_NOTFOUND, the message "magnet m<id> is not
 * ready: <status text>, <progress>%" (each part only when the state has
 * it: "magnet m<id> is not ready", "... not ready: 42%", "... not ready:
 * No peer after 30 minutes") and the code MAGNET_NOT_READY, or for a magnet
 * the service gave up on (statusCode 5 and above) MAGNET_FAILED. When that
 * request fails, or the magnet is not found
 * there, or it is ready after all, the first failure stands as it was. A
 * success asks nothing more.
 * A magnet whose files' paths, as the
 * listing writes them (JSON-escaped), take more than 32 MiB in all fails
 * with TVRCH_E_PROTOCOL and "magnet tree paths larger than 32 MiB in all",
 * and one whose paths take more than 16 times the length of the answer that
 * carried them with "magnet tree paths larger than 16 times the answer", in
 * list and in download alike, as one of more than 65536 files or deeper than
 * 128 folders does with its own message. A files listing is thus at most 150
 * times its answer's length plus 2 bytes.
 *
 * download's argument is the request document {"Link": ..., "FullSeason":
 * true, "Season": N, "Episode": N, "KeepInstantOnly": true}, of which only
 * "Link" is required: a magnet link with a v1 info hash (xt=urn:btih:), or
 * a URL that answers with a magnet link or with a torrent file, at most 3072
 * bytes. The library fetches such a URL through the transport, whose
 * answers and POST bodies are NUL-terminated text: a torrent file reaches it
 * only up to its first zero byte, and nearly every real torrent holds one
 * (its piece hashes are binary), so the service refuses what is left. A
 * host that can fetch or read the torrent file itself should make the
 * magnet link from it (the info hash over the exact bytes of the info
 * dictionary, the name and the trackers) and pass that magnet link as
 * "Link".
 * stream_url, and the instant unlock of download, may meet a link that the
 * service is still fetching from its host (an unlock answer with an empty
 * "link" and a "delayed" id). The library then asks /link/delayed once: a
 * ready link is the result, as if the unlock had given it (the name and
 * size of the delayed answer, else those of the unlock answer). Otherwise
 * the call fails at once with TVRCH_E_NETWORK and code LINK_DELAYED, the
 * message giving the time the service expects ("the service is still
 * preparing this link; ask again in about 30 s"), or saying that it failed
 * ("the service failed to prepare this link"). Waiting, and asking again
 * (the service asks for 5 s or more between requests), is the host's
 * choice.
 * Thread-safe when: always; each call works on its own frame.
 */
typedef struct tvrch_handler {
    const char *runtime_type; /* "ALLDEBRID" */
    uint32_t caps;            /* 0x2f */
    int (*validate)(const tavrin_io *io, const char *settings_json, char *out, int cap);
    int (*list)(const tavrin_io *io, const char *settings_json, const char *folder_id,
                char *out, int cap);
    int (*stream_url)(const tavrin_io *io, const char *settings_json, const char *entry_json,
                      char *out, int cap);
    int (*download)(const tavrin_io *io, const char *settings_json, const char *config_json,
                    char *out, int cap);
} tvrch_handler;

/* Returns the library's one constant handler record; the same address on every
 * call. Valid until the library is unloaded. Thread-safe when: always. */
TVRCH_API const tvrch_handler *tvrch_get(void);

/* Allows (`enable` non-zero) or refuses (0, the state at load) operations that
 * change the account, for every thread. Returns TVRCH_OK.
 * Thread-safe when: always (a single atomic word). */
TVRCH_API int tvadb_allow_writes(int enable);

/* Returns this thread's last result document ("" before any, and after a
 * failure). Never NULL. Owned by the library. Valid until the next operation
 * on the same thread. Thread-safe when: always. */
TVRCH_API const char *tvadb_result_json(void);

/* Returns this thread's last error message ("" after a success). Never NULL.
 * "out of memory" (a constant) when the thread's last call failed because
 * its per-thread storage could not be made. Owned by the library. Valid
 * until the next operation on the same thread. Thread-safe when: always. */
TVRCH_API const char *tvadb_last_error(void);

/* ======================================================================
 * Transport selection for the flat operations
 * ====================================================================== */

/* Installs a copy of `*io` for the flat operations; NULL selects none. The
 * caller's record is not kept, but its ctx and functions must stay valid
 * while the copy is selected. Returns TVRCH_OK, or TVRCH_E_CONFIG when
 * http_get or http_post is NULL (the selection is then unchanged).
 * Thread-safe when: always; running operations keep the copy they took. */
TVRCH_API int tvadb_set_io(const tavrin_io *io);

/* Returns TVRCH_E_NOTSUPPORTED: this library has no built-in HTTP transport.
 * The selection is unchanged. */
TVRCH_API int tvadb_use_curl(void);

/* Selects the built-in scripted fake transport. Returns TVRCH_OK. */
TVRCH_API int tvadb_use_fake(void);

/* ======================================================================
 * Flat operations
 * ====================================================================== */

/*
 * The four operations on the selected transport. With a non-NULL `out_json`
 * and `cap` > 0 they behave like the handler record's members. Otherwise
 * (a probe call) nothing is written to `out_json`; a successful operation
 * returns TVRCH_OK and its document is read with tvadb_result_json.
 * Thread-safe when: always.
 */
TVRCH_API int tvadb_validate(const char *settings_json, char *out_json, int cap);
TVRCH_API int tvadb_list(const char *settings_json, const char *folder_id, char *out_json,
                         int cap);
TVRCH_API int tvadb_stream_url(const char *settings_json, const char *entry_json,
                               char *out_json, int cap);
TVRCH_API int tvadb_download(const char *settings_json, const char *config_json,
                             char *out_json, int cap);

/* ======================================================================
 * Constants and helpers
 * ====================================================================== */

/* Returns "1.0.0". Owned by the library, valid for the process. */
TVRCH_API const char *tvadb_version(void);
/* Returns "ALLDEBRID". Owned by the library, valid for the process. */
TVRCH_API const char *tvadb_runtime_type(void);
/* Returns 47 (0x2f), the handler record's caps. */
TVRCH_API int tvadb_caps(void);
/* Returns the service's base URL, "https://<host>/v4". Owned by the library. */
TVRCH_API const char *tvadb_base_url(void);

/* Returns 1 and writes the season and episode recognised in `filename` (each
 * only when its pointer is non-NULL), or 0 leaving both untouched.
 * Thread-safe when: always. */
TVRCH_API int tvadb_parse_season_episode(const char *filename, int *out_season,
                                         int *out_episode);

/* Returns 1 when the `n` bytes at `bytes` look like a torrent file (bencode
 * markers), else 0. NULL gives 0. Thread-safe when: always. */
TVRCH_API int tvadb_is_torrent_file(const void *bytes, size_t n);

/* Returns 1 when `link` is a magnet link with a 32-character base32 or
 * 40-character hex BitTorrent info hash, else 0. NULL gives 0. */
TVRCH_API int tvadb_is_magnet_link(const char *link);

/* Returns `url` with credentials dropped from its authority and every apikey
 * parameter's value replaced by "***", as valid UTF-8 (bytes that are not
 * UTF-8 become U+FFFD), cut between characters to at most 2047 bytes. Never
 * NULL: "" (a constant) when this thread's storage cannot be made. Owned by
 * the library. Valid until the next tvadb_redact on the same thread. */
TVRCH_API const char *tvadb_redact(const char *url);

/* ======================================================================
 * Scripted fake transport
 * ====================================================================== */

/*
 * Routes are keyed by method ("GET" or "POST", exactly) and full URL. An
 * unscripted request is answered from a route for the same URL with
 * agent=moravel, then by the built-in invalid-key answer when the URL carries
 * apikey=QX-NOP-ZZT, and otherwise with HTTP 404.
 * Thread-safe when: always (one lock serialises the table).
 */

/* Empties the route table and every counter, and forgets which endpoints
 * the library asks by POST first (see "Requests"). */
TVRCH_API void tvadb_fake_reset(void);
/* Scripts an HTTP answer (NULL body counts as ""). Returns TVRCH_OK,
 * TVRCH_E_CONFIG for a bad method or NULL url, TVRCH_E_BUFFER out of memory. */
TVRCH_API int tvadb_fake_set(const char *method, const char *url, int http_code,
                             const char *body);
/* Scripts a failure below HTTP with `transport_error` (NULL: "connection
 * refused"). Returns as tvadb_fake_set. */
TVRCH_API int tvadb_fake_fail(const char *method, const char *url,
                              const char *transport_error);
/* Returns the requests answered for `method` (NULL: both) and `url`; with a
 * NULL `url`, every request since load or the last reset. */
TVRCH_API int tvadb_fake_calls(const char *method, const char *url);
/* Returns the body of the last non-empty POST answered for `url`, or "" (also
 * when its copy cannot be made). Never NULL. Valid until the next tvadb_fake_last_body or
 * tvadb_fake_last_url on the same thread. */
TVRCH_API const char *tvadb_fake_last_body(const char *url);
/* Returns the URL of the last request, or "". Never NULL. Valid as for
 * tvadb_fake_last_body. */
TVRCH_API const char *tvadb_fake_last_url(void);

#ifdef __cplusplus
}
#endif

#endif /* TVRCH_H */
