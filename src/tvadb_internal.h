// Private declarations shared by the library's source files.
//
// Conventions inside the library:
//  - A fallible function returns 0 or a negative TVRCH_E_* code and writes a
//    one-line message into the caller's buffer `msg` of `mn` bytes; every
//    error exit is one line, `return tvadb_fail(msg, mn, rc, fmt, ...)`, or
//    `return c->fail(rc, fmt, ...)` inside an operation. Texts from the host
//    or the transport that a message repeats are cleaned to valid UTF-8
//    first (tvadb_utf8_clean). The lowest layers (buffer appends, the HTTP
//    layer) return a plain -1 that their callers turn into a status.
//  - Memory comes from malloc/realloc/free only; no exceptions, no RTTI, no
//    standard containers that could throw.
//  - Every owned thing has one owner that releases it: an owning type
//    (tvadb_str, tvadb_doc, tvadb_text, tvadb_answer, tvadb_call) or a record
//    whose one release function resets its fields, so releasing twice is
//    harmless.
#ifndef TVADB_INTERNAL_H
#define TVADB_INTERNAL_H

#include <pthread.h>
#include <yyjson.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tavrin-io.h"
#include "tvrch.h"

// ===========================================================================
// Small RAII helpers
// ===========================================================================

struct tvadb_free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};
// A heap string from malloc, released with free.
using tvadb_str = std::unique_ptr<char, tvadb_free_deleter>;

struct tvadb_doc_deleter {
    void operator()(yyjson_doc *d) const noexcept { yyjson_doc_free(d); }
};
using tvadb_doc = std::unique_ptr<yyjson_doc, tvadb_doc_deleter>;

// The library's mutex: the platform's POSIX mutex, statically initialised.
typedef pthread_mutex_t tvadb_lock_t;
#define TVADB_LOCK_INIT PTHREAD_MUTEX_INITIALIZER

class tvadb_lock_guard {
public:
    explicit tvadb_lock_guard(tvadb_lock_t *m) noexcept : m_(m) { pthread_mutex_lock(m_); }
    ~tvadb_lock_guard() { pthread_mutex_unlock(m_); }
    tvadb_lock_guard(const tvadb_lock_guard &) = delete;
    tvadb_lock_guard &operator=(const tvadb_lock_guard &) = delete;

private:
    tvadb_lock_t *m_;
};

// Size of a message that leaves the library: at most 767 bytes and a NUL.
// The call frame's own area is larger, so that it makes the last cut itself.
constexpr size_t TVADB_MSG_SIZE = 768;

// ===========================================================================
// Growable buffer, encoders and messages (tvadb_text); UTF-8 (tvadb_utf8);
// the key in messages and URLs (tvadb_secrets)
// ===========================================================================

// Always NUL-terminated after a successful append. Zeroed is a valid empty
// buffer. Capacities are 0 or 256 * 2^k.
struct tvadb_buf {
    char *p;
    size_t n;
    size_t cap;
};

// Appends: 0 on success, -1 on failure (null buffer, size overflow, no memory).
int tvadb_buf_add(tvadb_buf *b, const char *s, size_t n);
int tvadb_buf_adds(tvadb_buf *b, const char *s);
// Appends `s` as a quoted, escaped JSON string; a null `s` appends null.
int tvadb_buf_json_str(tvadb_buf *b, const char *s);
// Appends v in decimal.
int tvadb_buf_int(tvadb_buf *b, long long v);

// Writing in place: tvadb_buf_room makes room for k bytes (plus the NUL) and
// returns where they go, or null with the buffer unchanged; the caller writes
// at most k bytes and hands the end to tvadb_buf_commit.
char *tvadb_buf_room(tvadb_buf *b, size_t k);
void tvadb_buf_commit(tvadb_buf *b, char *end);
// Writes the n bytes at s escaped for a JSON string (no quotes) at w and
// returns the end. At most tvadb_json_esc_max(n) bytes; that is SIZE_MAX when
// 6 * n + 2 would not fit in size_t.
char *tvadb_json_esc(char *w, const char *s, size_t n);
size_t tvadb_json_esc_max(size_t n);
// Writes v in decimal at w (at most TVADB_INT_TEXT_MAX bytes), returns the end.
constexpr size_t TVADB_INT_TEXT_MAX = 20;
char *tvadb_int_text(char *w, long long v);
// Percent-encoding, the library's one set of kept bytes: A-Z, a-z, 0-9 and
// "-._~" stay as they are, every other byte becomes "%" and two upper-case
// hex digits, as tavrin_percent_encode writes them. A null text counts as "".
// Writes the form of the byte c at out (1 or 3 bytes, no NUL), returns its
// length.
size_t tvadb_percent_char(unsigned char c, char *out);
// Appends s percent-encoded; 0 or -1.
int tvadb_buf_percent(tvadb_buf *b, const char *s);
// A heap copy of s percent-encoded, released with free(); null when memory
// runs out.
char *tvadb_percent_encode(const char *s);
// Appends "?" or "&", key, "=", and `val` percent-encoded (null counts as "").
int tvadb_buf_query(tvadb_buf *b, const char *key, const char *val);
// Gives the storage back (tvadb_blocks) and leaves a zeroed buffer.
void tvadb_buf_free(tvadb_buf *b);

// A tvadb_buf that releases itself; it passes wherever a tvadb_buf * goes.
struct tvadb_text : tvadb_buf {
    tvadb_text() noexcept : tvadb_buf{nullptr, 0, 0} {}
    ~tvadb_text() { tvadb_buf_free(this); }
    tvadb_text(const tvadb_text &) = delete;
    tvadb_text &operator=(const tvadb_text &) = delete;
};

// Heap copies released with free(); null for a null argument or no memory.
char *tvadb_strdup(const char *s);
char *tvadb_strndup(const char *s, size_t n);

// The length of the well-formed character that the n > 0 bytes at s begin
// with, or 0 when they begin with none.
size_t tvadb_utf8_char(const char *s, size_t n);

// Every cut of a text happens at a character boundary. tvadb_utf8_cut gives
// the length of the n bytes at s without a last character that they hold
// only in part (n when they end on a boundary), so s[tvadb_utf8_cut(s, k)]
// is where a text of valid UTF-8 is cut to at most k bytes.
size_t tvadb_utf8_cut(const char *s, size_t n);

// Copies the len bytes at s into out (n bytes, NUL-terminated) as valid
// UTF-8: every maximal invalid subpart (as Unicode counts them) becomes one
// U+FFFD; valid text is copied unchanged. Stops before the first character
// that does not fit. Returns the number of bytes of s taken, so a result
// below len means the copy was cut. For texts from outside (the transport,
// the host) that a message repeats.
size_t tvadb_utf8_clean(char *out, size_t n, const char *s, size_t len);

// Writes a message with snprintf into msg (mn bytes); a message longer than
// mn - 1 bytes is cut at a character boundary. Returns true when it was cut.
bool tvadb_msgf(char *msg, size_t mn, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
bool tvadb_vmsgf(char *msg, size_t mn, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
// The one way a failure is reported: writes the message as tvadb_msgf does
// and returns rc.
int tvadb_fail(char *msg, size_t mn, int rc, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Out of memory has one message and, inside the library, a status of its
// own, so that a caller tells it apart by the status alone; the frame
// reports it to the host as TVRCH_E_PROTOCOL. tvadb_oom writes the message
// and returns the status.
#define TVADB_OOM_TEXT "out of memory"
constexpr int TVADB_E_NOMEM = -100;
int tvadb_oom(char *msg, size_t mn);

// The API key in messages. Both mask with '*' in place, byte for byte, the
// key as given and percent-encoded (as tavrin_percent_encode writes it); a
// null key or one of 1 to 3 characters is never masked, in either form.
// tvadb_scrub masks every whole occurrence. tvadb_scrub_tail masks a piece of
// 4 or more leading characters of either form that ends s: what a cut of s
// left of the key.
void tvadb_scrub(char *s, const char *key);
void tvadb_scrub_tail(char *s, const char *key);
// What every place that may have cut a text holding the key calls:
// tvadb_scrub, and tvadb_scrub_tail when s was cut.
void tvadb_mask(char *s, const char *key, bool cut);

// Renders `url` without authority credentials and with apikey values as ***,
// as valid UTF-8 (see tvadb_utf8_clean), cut to fit n bytes. Returns true
// when the rendering was cut.
bool tvadb_redact_into(const char *url, char *out, size_t n);

// ===========================================================================
// Settings document (tvadb_settings)
// ===========================================================================

struct tvadb_cfg {
    char *apikey;
    char *agent;
    char *id;
};

// The settings of one call; a missing API key is an error. On failure *c is
// empty and nothing needs releasing.
int tvadb_cfg_parse(const char *settings_json, tvadb_cfg *c, char *msg, size_t mn);
void tvadb_cfg_free(tvadb_cfg *c);

// ===========================================================================
// HTTP request layer (tvadb_http)
// ===========================================================================

// An answer: `body` is its text, NUL-terminated at `len`. At first that is
// the transport's own buffer (`held`, released through `io` when the answer
// is freed): a reader that only looks at the text reads it there, with no
// copy. tvadb_resp_own readies the text for the JSON reader, which parses it
// in place after a zero padding: in the transport's buffer itself when it
// came from malloc with room for the padding (`padded`), otherwise in a
// copy, a block of `cap` bytes that tvadb_resp_free hands back to this
// thread's storage, and the transport's buffer is released at once.
struct tvadb_resp {
    long code;
    char *body;
    size_t len;
    size_t cap;
    const tavrin_io *io = nullptr;
    char *held = nullptr;
    bool padded = false;  // `held` itself has the padding
};

// GET (body_multipart null) or multipart POST. 0 with the answer in *r
// whatever its HTTP status; TVRCH_E_NETWORK when the transport failed, with
// a message and *r all zero. `key` (may be null) is the API key: the message
// repeats the transport's error text and cuts it and the URL, and no piece
// of the key may survive those cuts.
int tvadb_http(const tavrin_io *io, const char *url, const char *body_multipart, tvadb_resp *r,
               const char *key, char *msg, size_t mn);
int tvadb_http_post(const tavrin_io *io, const char *url, const char *content_type,
                    const char *body, tvadb_resp *r, const char *key, char *msg, size_t mn);
void tvadb_resp_free(tvadb_resp *r);
// Pads the answer for the reader (once; a no-op when it is done). -1 when
// memory runs out: the answer is then as it was, still readable.
int tvadb_resp_own(tvadb_resp *r);
// The first non-blank line of `body`, cleaned (tvadb_utf8_clean) and cut to
// fit n bytes. Returns true when it was cut.
bool tvadb_body_line(const char *body, char *out, size_t n);
// The library's one mapping of an HTTP status: 2xx TVRCH_OK, 401 and 403
// TVRCH_E_AUTH, 404 TVRCH_E_NOTFOUND, 429 TVRCH_E_RATE, 5xx
// TVRCH_E_NETWORK, anything else TVRCH_E_PROTOCOL. tvadb_ask applies it to
// every answer of the service.
int tvadb_map_status(long code);

// ===========================================================================
// What a thread keeps between calls (tvadb_thread)
// ===========================================================================

// Beyond its last result, a thread keeps at most this much between calls.
constexpr size_t TVADB_KEEP_BYTES = 1u << 20;
// Blocks above this size are mapped from the system and unmapped when freed,
// so that what is given back leaves the process at once.
constexpr size_t TVADB_PAGED_BYTES = TVADB_KEEP_BYTES / 4;

// The block allocator (tvadb_blocks). realloc and free for blocks whose size
// the caller knows: null on failure with the block unchanged. A null p makes
// a new block.
void *tvadb_block_resize(void *p, size_t old_cap, size_t cap);
void tvadb_block_free(void *p, size_t cap);
inline bool tvadb_block_paged(size_t cap)
{
    return cap > TVADB_PAGED_BYTES;
}
// Gives the pages of a mapped block past its first `used` bytes back to the
// system, keeping the block: a huge page that a buffer's unwritten tail
// shares with its text would otherwise stay resident whole. A no-op for a
// block that is not mapped.
void tvadb_block_trim(char *p, size_t used, size_t cap);
// Keeps the storage of a buffer that moved into pages of its own (at most
// the paged size; its text is not needed any more) as this thread's spare
// result buffer when it is larger than the spare it has; frees it otherwise.
// The buffer's growth calls it, and nothing else: a block of another kind
// is never taken for a buffer.
void tvadb_leave_to_thread(char *p, size_t cap);

// An empty result buffer in *b for this thread's call that is starting,
// holding the storage of its last result (unless one of the call's arguments
// points into it, or it is a block of its own) or an earlier one; the frame
// hands it back through tvadb_publish. -1 when this thread's state cannot be
// made (no memory): the call then fails.
int tvadb_result_buf(const char *arg1, const char *arg2, tvadb_buf *b);
// Makes `err` (the empty text when rc is 0 or err is null) this thread's
// last error, and the text in *res (the empty text when res is null or holds
// nothing) its last result, taking the buffer over: *res is left empty.
void tvadb_publish(int rc, const char *err, tvadb_buf *res);
// This thread's area for tvadb_redact's text (*n bytes), valid until its
// next tvadb_redact; null when this thread's state cannot be made.
char *tvadb_redact_area(size_t *n);
// Makes `copy` (a heap text, or null) the text this thread's last fake
// inspection handed out, releasing the previous one; returns it, or "" when
// it is null or cannot be kept.
const char *tvadb_hand_out(char *copy);

// A number that differs on each call on this thread (a count), for seeds.
uint64_t tvadb_thread_tick(void);

// A block of at least n bytes for an answer's copy (*cap gets its size), or
// null; tvadb_warm_answer_done gives it back.
char *tvadb_warm_answer(size_t n, size_t *cap);
void tvadb_warm_answer_done(char *p, size_t cap);
// The JSON reader's allocator for answers. Before such a document is freed,
// tvadb_warm_reader_used tells how much of its block it wrote, so that a
// block whose pages stay within the keep limit is kept.
const yyjson_alc *tvadb_warm_reader(void);
void tvadb_warm_reader_used(const yyjson_doc *doc);

// ===========================================================================
// Transport selection (tvadb_exports)
// ===========================================================================

// The built-in HTTP transport: none in this library.
const tavrin_io *tvadb_io_curl(void);
// The scripted fake's constant record (tvadb_io_fake).
const tavrin_io *tvadb_io_fake(void);

// The handler record (tvadb_handler).
extern const tvrch_handler tvadb_handler;
// Runs one operation in the call frame, as the record's members do. A probe
// (the flat API's call without an output buffer) whose result is kept
// returns TVRCH_OK with the empty text as the last error.
enum tvadb_op { TVADB_OP_VALIDATE, TVADB_OP_LIST, TVADB_OP_STREAM, TVADB_OP_DOWNLOAD };
int tvadb_run_op(tvadb_op op, const tavrin_io *io, const char *settings_json, const char *arg,
                 char *out, int cap, bool probe);

// ===========================================================================
// Response decoding (tvadb_wire; the magnet file tree: tvadb_tree)
// ===========================================================================

// One answer of the service and, once decoded, its document, parsed in place
// over the answer's own copy (tvadb_http pads it for that): the document's
// strings point into the body, so the two are released together, the
// document first. Decoding changes the body text; read it before, or not.
struct tvadb_answer {
    tvadb_resp r{};
    tvadb_doc doc;

    tvadb_answer() = default;
    ~tvadb_answer() { reset(); }
    tvadb_answer(const tvadb_answer &) = delete;
    tvadb_answer &operator=(const tvadb_answer &) = delete;

    // The envelope's "data": 0 with *data inside the document, which the
    // answer keeps; or a status with a message (an empty body, text that is
    // not a JSON object, no status, no data, an error envelope). On a service
    // error `code` (when not null) gets the service's code as tvadb_code_copy
    // leaves it.
    int envelope(yyjson_val **data, char *msg, size_t mn, char *code = nullptr);
    // 1 when the answer is an error envelope whose "error"."code" is `code`.
    // Parses the answer (once) and keeps the document for envelope().
    int has_code(const char *code);
    void reset();

private:
    bool parsed_ = false;
    bool oom_ = false;  // the reading ran out of memory
    int parse();
};

// Reads len bytes of JSON text (yyjson_read_opts); null when that fails,
// with *oom telling whether it failed for lack of memory.
yyjson_doc *tvadb_json_read(const char *s, size_t len, yyjson_read_flag flg,
                            const yyjson_alc *alc, bool *oom);
// Size of the code that travels beside a message: a token of 1 to 47
// characters A-Z, 0-9 and _, or "" for none.
constexpr size_t TVADB_CODE_SIZE = 48;
// Copies the n bytes at s into code (TVADB_CODE_SIZE bytes) when they are
// such a token, else writes "". A null code does nothing.
void tvadb_code_copy(char *code, const char *s, size_t n);
// Formats "AllDebrid error %s: %s" from an "error" object (any value; codes and
// messages that are not strings count as absent) and returns its status;
// `code` (when not null) gets the code as tvadb_code_copy leaves it.
int tvadb_error_object(yyjson_val *err, char *msg, size_t mn, char *code = nullptr);

// One magnet object of a "/magnet/status" answer's list as a reader found it
// (tvadb_status_scan on the text, tvadb_status_walk on the document): the
// first occurrence of each member it reads, typed as the JSON reader types
// it. Whether the magnet is listed, and how, is decided in one place alone,
// tvadb_status_write.
struct tvadb_status_item {
    // "filename" when it is a non-empty string: its bytes up to the first
    // NUL (len of them, no NUL after); else null.
    const char *name;
    size_t len;
    // The name holds no byte that a JSON string escapes (a quote, a
    // backslash, a byte below 0x20, DEL): it is written as it stands.
    bool plain;
    bool id_int;  // "id" is an integer; id is then its signed view
    long long id;
    long long size;  // "size" when it is an integer, else -1
    // The id and the size as the answer writes them when that is also their
    // shortest decimal form (tvadb_int_text's); null otherwise.
    const char *id_text;
    size_t id_len;
    const char *size_text;
    size_t size_len;
    // "status" when it is a string: its bytes up to the first NUL; else null.
    const char *status;
    size_t status_len;
    bool status_plain;  // as `plain`, for the status text
    bool code_int;      // "statusCode" is an integer
    long long code;
    // "processingPerc": none, an integer (perc) or another number (perc_real).
    int perc_kind;
    long long perc;
    double perc_real;
    bool downloaded_int;  // "downloaded" is an integer
    long long downloaded;
};
enum { TVADB_PERC_NONE = 0, TVADB_PERC_INT = 1, TVADB_PERC_REAL = 2 };

// Reads the magnet list of a "/magnet/status" answer's text (n bytes, then a
// NUL, as tvadb_http leaves it) without building its document, handing each
// magnet object to `sink` in order. The sink returns 0, or -1 to stop.
// Returns 1 when the text is a success envelope it read in full; 0 when the
// answer needs the full reader (an error envelope, text that is not JSON,
// shapes it leaves alone, a "processingPerc" that is not an integer), in
// which case what the sink was given must be dropped; -1 when the sink or
// memory failed. Never writes to the text. The texts of an item are valid
// during the sink's call only.
typedef int (*tvadb_status_sink)(void *ctx, const tvadb_status_item *m);
int tvadb_status_scan(const char *s, size_t n, tvadb_status_sink sink, void *ctx);

// The same over a parsed answer's "data": the first "magnets" of a non-empty
// data object, when it is an array, hands on each non-empty object element.
// 0, or -1 when the sink failed.
int tvadb_status_walk(yyjson_val *data, tvadb_status_sink sink, void *ctx);
// The members of one magnet object (any value; not an object reads as a
// magnet with no members), the texts pointing into the document.
void tvadb_status_fields(yyjson_val *magnet, tvadb_status_item *m);

// How far the service has come with a magnet it is still processing
// ("statusCode" 0 to 3), 0 to 100, floored: for a magnet queued or
// downloading (0 or 1) "downloaded" of a "size" above 0 when both are
// there, else "processingPerc" held within 0 to 100; for one in a later
// step (2 or 3) "processingPerc". -1 when the answer does not say.
int tvadb_status_progress(const tvadb_status_item &m);
// The one rule of the listing, a sink for both readers: appends the magnet
// folder item of a magnet that has an integer id and a non-empty name
// (after a comma unless it is the first), or nothing. 0, or -1 when the
// buffer cannot grow.
struct tvadb_status_writer {
    tvadb_buf *out;
    bool first;
};
int tvadb_status_write(void *writer, const tvadb_status_item *m);

struct tvadb_link {
    char *name;
    char *link;
    long long size;
};

struct tvadb_links {
    tvadb_link *v;
    size_t n;
    size_t cap;
};

// Limits of one magnet's tree, so that the cost of decoding and listing it
// stays in proportion to the answer: files, folder levels, and the bytes the
// files' paths take together as the listing writes them (JSON-escaped, the
// quotes not counted): at most 32 MiB, and at most TVADB_PATH_PER_BYTE times
// the answer's length. Real paths are a few KiB at most and a few hundred
// bytes on average, and every file of a real answer carries its own name,
// size and link, so a real 65536-file magnet (paths of ~500 bytes, 31.25 MiB,
// from an answer of several MB) lists, while one long folder name repeated in
// every path does not. With these limits a listing is at most
// TVADB_LIST_PER_BYTE times its answer's length plus 2 bytes.
constexpr int TVADB_MAX_FILES = 65536;
constexpr int TVADB_MAX_DEPTH = 128;
constexpr size_t TVADB_MAX_PATH_BYTES = 32u << 20;
constexpr size_t TVADB_PATH_PER_BYTE = 16;
constexpr size_t TVADB_LIST_PER_BYTE = 150;

// One file of a magnet tree as the walk hands it to a sink. Its path is the
// folders' path, a "/" when both are there, and its name. The texts belong
// to the walk and the document and are valid during the sink's call only.
struct tvadb_tree_file {
    const char *folder;       // the enclosing folders' path, when the sink asked for it
    size_t folder_len;
    const char *folder_json;  // the same escaped for a JSON string, no quotes
    size_t folder_json_len;
    const char *name;         // the file's own name (to its first NUL), or null
    size_t name_len;
    yyjson_val *link;         // the "l" string, or null
    long long size;           // the "s" integer, or -1
};
// The path is null when it has no byte at all.
inline bool tvadb_tree_has_path(const tvadb_tree_file *f)
{
    return f->folder_json_len > 0 || f->name_len > 0;
}
// Writes the path escaped for a JSON string (no quotes) at w, returns the end:
// at most tvadb_tree_path_max(f) bytes, which is SIZE_MAX when that would not
// fit in size_t.
char *tvadb_tree_path_json(char *w, const tvadb_tree_file *f);
inline size_t tvadb_tree_path_max(const tvadb_tree_file *f)
{
    // The folders' path, a "/", and at most 6 bytes a byte of the name.
    size_t most = ~static_cast<size_t>(0);
    return f->name_len > (most - 1 - f->folder_json_len) / 6
               ? most
               : f->folder_json_len + 1 + 6 * f->name_len;
}

struct tvadb_file_sink {
    // 0, or -1 for out of memory. Sets *charged to the bytes of the file's
    // escaped path (0 for a null path), which the walk counts.
    int (*file)(void *ctx, const tvadb_tree_file *f, size_t *charged);
    void *ctx;
    bool raw_folders = false;  // fill in tvadb_tree_file's folder too
};

// The "files" array of an answer's data, or null: then *rc is 0 (no files)
// or the status of the error the magnet carries, with its message.
// `code` as for tvadb_error_object.
yyjson_val *tvadb_files_of(yyjson_val *data, int *rc, char *msg, size_t mn,
                           char *code = nullptr);
// Hands every file of `files` to the sink in tree order; `answer_len` is the
// length of the answer the tree came from. 0, or a status with a message:
// TVRCH_E_PROTOCOL for a limit, TVADB_E_NOMEM when the walk or the sink ran
// out of memory.
int tvadb_walk_files(yyjson_val *files, size_t answer_len, const tvadb_file_sink *sink, char *msg,
                     size_t mn);
// The files of an answer's data as a list; the caller releases *out.
// `code` as for tvadb_error_object.
int tvadb_collect_files(yyjson_val *data, size_t answer_len, tvadb_links *out, int *nonempty,
                        char *msg, size_t mn, char *code = nullptr);

void tvadb_links_free(tvadb_links *ls);

// The decoders over an envelope's "data" that the caller has parsed;
// `code` as for tvadb_error_object.
int tvadb_upload_of(yyjson_val *data, long long *mid, int *ready, char **added_json, char *msg,
                    size_t mn, char *code = nullptr);
int tvadb_unlock_of(yyjson_val *data, char **url, char **filename, long long *filesize, char *msg,
                    size_t mn);
int tvadb_entry_link(const char *entry_json, char **link, char *msg, size_t mn);

// A delayed link: an unlock answer's data whose "link" is missing or empty
// and whose "delayed" is a non-empty string or an integer. Writes that id as
// text into id (n bytes) and returns 1; returns 0 otherwise, and when the id
// does not fit.
int tvadb_delayed_id(yyjson_val *data, char *id, size_t n);
// The "/link/delayed" answer's data: {"status":1|2|3,"time_left":N,"link":...}.
struct tvadb_delayed {
    long long status = 0;      // 1 still preparing, 2 ready, 3 failed; 0 when absent
    long long time_left = -1;  // seconds, or -1 when not a positive integer
    yyjson_val *link = nullptr;      // the non-empty "link" string, or null
    yyjson_val *filename = nullptr;  // the "filename" string, or null
    yyjson_val *filesize = nullptr;  // the "filesize" integer, or null
};
void tvadb_delayed_of(yyjson_val *data, tvadb_delayed *d);

// ===========================================================================
// Link and torrent formats (tvadb_torrent)
// ===========================================================================

int tvadb_link_is_magnet(const char *link);
int tvadb_sniff_torrent(const void *b, size_t n);
// 1 when the n bytes at b are exactly one complete, well-formed bencoded
// dictionary, else 0.
int tvadb_bencode_complete(const char *b, size_t n);

// Boundary announced by the torrent upload's content type.
#define TVADB_MULTIPART_BOUNDARY "tvadbtorrent"
#define TVADB_MULTIPART_CT "multipart/form-data; boundary=" TVADB_MULTIPART_BOUNDARY

// Appends a complete multipart/form-data body for the boundary above: one
// part, form field "files[]", file name "upload.torrent", content type
// application/x-bittorrent, the n bytes of `data`, CRLF line ends and the
// closing delimiter. 0; -1 as the other appends; -2 when the data holds the
// delimiter itself and so cannot be framed (the buffer is then unchanged).
int tvadb_multipart_torrent(tvadb_buf *b, const char *data, size_t n);

// ===========================================================================
// One operation (tvadb_handler), its requests (tvadb_request) and its steps
// (tvadb_service, tvadb_download)
// ===========================================================================

#ifndef TVADB_API_HOST
#define TVADB_API_HOST "api.alldebrid.com"
#endif
#define TVADB_BASE_URL "https://" TVADB_API_HOST "/v4"
#define TVADB_DEFAULT_AGENT "moravel"

// Everything one operation holds, with one owner: the frame makes it, the
// steps work on it, and its members release themselves when the call ends.
struct tvadb_call {
    const tavrin_io *io = nullptr;
    tvadb_cfg cfg{};    // the parsed settings
    tvadb_str key_enc;  // the API key percent-encoded, as request URLs carry it
    tvadb_text res;     // the result document
    // Twice the size of a message, so that the frame sees whether a message
    // was longer and makes the cut itself, where it masks the key.
    char msg[2 * TVADB_MSG_SIZE] = {};
    // The code the error document carries beside the message: the service's
    // (tvadb_code_copy) or one of the library's own states named like it;
    // "" for none.
    char code[48] = {};

    tvadb_call() = default;
    ~tvadb_call() { tvadb_cfg_free(&cfg); }
    tvadb_call(const tvadb_call &) = delete;
    tvadb_call &operator=(const tvadb_call &) = delete;

    // Writes the operation's message and returns rc.
    int fail(int rc, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    // A failure of the library's own: it carries no code, even when the
    // call had met a service error before.
    int oom()
    {
        code[0] = '\0';
        return tvadb_oom(msg, sizeof msg);
    }
    // Names the failure with one of the library's own states.
    template <size_t N>
    void own_code(const char (&name)[N])
    {
        static_assert(N <= sizeof code, "the name fits beside the message");
        for (size_t i = 0; i < N; ++i)
            code[i] = name[i];
    }
    const char *key() const { return cfg.apikey; }
    const char *agent() const { return cfg.agent ? cfg.agent : TVADB_DEFAULT_AGENT; }
};
constexpr size_t TVADB_CALL_MSG_SIZE = sizeof(tvadb_call::msg);

// Requests of the service (tvadb_request): the one way every caller asks it.
// The endpoints, each asked in the form the table of tvadb_request gives it.
enum tvadb_ep {
    TVADB_EP_USER,
    TVADB_EP_MAGNET_FILES,
    TVADB_EP_MAGNET_DELETE,
    TVADB_EP_LINK_UNLOCK,
    TVADB_EP_LINK_DELAYED,
    TVADB_EP_MAGNET_STATUS,      // "/v4/magnet/status"
    TVADB_EP_MAGNET_STATUS_V41,  // "/v4.1/magnet/status"
    TVADB_EP_MAGNET_UPLOAD,
    TVADB_EP_MAGNET_UPLOAD_FILE,
    TVADB_EP_COUNT
};
// One request: the endpoint, then after the agent and apikey parameters
// `key`=`val` when `key` is not null.
struct tvadb_query {
    tvadb_ep ep;
    const char *key = nullptr;
    const char *val = nullptr;
    // The multipart form of TVADB_EP_MAGNET_UPLOAD_FILE.
    const char *multipart = nullptr;
    // A reader of a 2xx answer's text that needs no document: 1 when it
    // read the answer, 0 when the answer needs the full reader (it leaves
    // c->res as it found it), or a status.
    int (*quick)(tvadb_call *c, const tvadb_answer &a) = nullptr;
};
// Sends the request and maps the answer's HTTP status: 0 with a 2xx answer
// in *a; 1 when the quick reader read it; or a status with a message ("<what>
// answered HTTP <code>" for anything but 2xx, with a->r.code still the
// answer's). An endpoint asked by GET that the service answers with the
// error code DISCONTINUED is asked once more as a POST to the same path,
// every parameter (agent and apikey too) in an
// application/x-www-form-urlencoded body and none in the URL; from then on
// that endpoint is asked by POST, on every thread, until
// tvadb_forms_forget. Thread-safe: no lock is held across the transport.
int tvadb_ask(tvadb_call *c, const tvadb_query &q, tvadb_answer *a);
// tvadb_ask, then the envelope's "data", which `a` keeps.
int tvadb_get_data(tvadb_call *c, const tvadb_query &q, tvadb_answer *a, yyjson_val **data);
// Forgets which endpoints are asked by POST (tvadb_fake_reset calls it).
void tvadb_forms_forget(void);
// The "data" of magnet `mid`'s "/magnet/files" answer, which `a` keeps.
int tvadb_get_files(tvadb_call *c, long long mid, tvadb_answer *a, yyjson_val **data);
// GET "/link/unlock" for `link`; on success *url and *name own their texts.
// A delayed link is asked for once at "/link/delayed": ready, it is the
// result; otherwise the call fails with TVRCH_E_NETWORK and code
// LINK_DELAYED. It never waits.
int tvadb_unlock(tvadb_call *c, const char *link, tvadb_str *url, tvadb_str *name,
                 long long *size);

// The parsed download request.
struct tvadb_dlcfg {
    char *link;
    int full_season;
    int season;
    int episode;
    int keep_instant_only;
};

int tvadb_dlcfg_parse(const char *config_json, tvadb_dlcfg *c, char *msg, size_t mn);
void tvadb_dlcfg_free(tvadb_dlcfg *c);

// The own steps of the four operations, run by the frame on its call with
// the operation's argument; each writes c->res or fails with c->msg.
int tvadb_steps_validate(tvadb_call *c);
int tvadb_steps_list(tvadb_call *c, const char *folder_id);
int tvadb_steps_stream(tvadb_call *c, const char *entry_json);
int tvadb_steps_download(tvadb_call *c, const char *config_json, int writes_allowed);

// ===========================================================================
// Episode recognition (tvadb_season)
// ===========================================================================

int tvadb_season_episode(const char *filename, int *season, int *episode);

// ===========================================================================
// The file of a magnet to unlock at once (tvadb_pack)
// ===========================================================================

// With episode > 0, the video of that season and episode (of several, the
// largest; never a sample or an extra), or -1 when no file is surely that
// episode. Otherwise the largest file of known size with a link, a video
// when there is one, or -1. An index into ls; no allocation; thread-safe.
long tvadb_pack_pick(const tvadb_links *ls, int season, int episode);

// Whether the file at `path` (a path in the pack, folders joined by '/') is
// a video by its extension, in any case: the one list of video extensions,
// which the picker and the subtitles' pairing both go by.
bool tvadb_pack_is_video(const char *path);

// For every file of ls, whether its name, whatever its extension, reads as
// that season and episode by the rules tvadb_pack_pick reads videos by,
// with what the pack as a whole shows gathered once: out[i] (ls->n bytes,
// Must not be NULL when ls->n > 0) becomes 1 when ls->v[i] carries the
// episode and 0 otherwise. Linear in the bytes of the pack's names. Returns
// 0, or -1 when memory runs out (out is then all 0). Thread-safe.
int tvadb_pack_episode_files(const tvadb_links *ls, int season, int episode, unsigned char *out);

// ===========================================================================
// The subtitles that came with the unlocked video (tvadb_subtitles)
// ===========================================================================

// Appends ,"Subtitles":[...] for the subtitle files of ls (.srt, .ass, .ssa,
// .vtt, .sub, and an .idx beside its .sub) that belong to the video
// ls->v[pick]: with episode > 0 that season and episode, otherwise the one
// the video's name reads as. Each item is {"name","path","locator",
// "language"}: the path as the listing writes it (twice), the file's link,
// and the BCP 47 tag its name gives or null; files without a link are left
// out. Appends nothing when no subtitle belongs, or the pick is no video.
// 0, or -1 when memory runs out (the buffer may then hold part of it).
// Thread-safe.
int tvadb_subtitles_write(tvadb_buf *out, const tvadb_links *ls, long pick, int season,
                          int episode);
// The BCP 47 tag of the language a subtitle's path names, or null; the
// words of `video_path`'s name (may be null) that the subtitle's name begins
// with are its title, not a language. A constant text. Thread-safe.
const char *tvadb_subtitle_language(const char *path, const char *video_path);

#endif  // TVADB_INTERNAL_H
