// Decoding of AllDebrid answers: the response envelope and its error codes,
// the magnet file tree, upload and unlock answers, and the entry document the
// host hands back to stream_url.
//
// Every function here is thread-safe: none keeps state outside its call.
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

namespace {

enum class match { exact, prefix, suffix };

struct code_rule {
    match how;
    const char *text;
    size_t len;
    int status;
};

template <size_t N>
constexpr code_rule rule(match how, const char (&text)[N], int status)
{
    return code_rule{how, text, N - 1, status};
}

// The service's error codes by meaning, tested in order, the first that
// matches deciding; any other code, the empty one included, is an answer of
// unexpected form. The first rows keep the statuses these codes always had.
constexpr code_rule kCodeRules[] = {
    rule(match::exact, "AUTH_MAX_TOKENS", TVRCH_E_RATE),
    rule(match::prefix, "AUTH_", TVRCH_E_AUTH),
    rule(match::prefix, "MAGNET_MUST_BE_PREMIUM", TVRCH_E_RATE),
    rule(match::exact, "FREE_ACCOUNT_LIMIT_REACHED", TVRCH_E_RATE),
    rule(match::prefix, "MAGNET_INVALID", TVRCH_E_NOTFOUND),
    rule(match::exact, "LINK_HOST_NOT_SUPPORTED", TVRCH_E_NOTFOUND),
    rule(match::exact, "LINK_NOT_SUPPORTED", TVRCH_E_NOTFOUND),
    rule(match::exact, "BAD_LINK", TVRCH_E_NOTFOUND),
    // The service failed; asking again later may succeed.
    rule(match::exact, "MAINTENANCE", TVRCH_E_NETWORK),
    rule(match::exact, "LINK_HOST_UNAVAILABLE", TVRCH_E_NETWORK),
    rule(match::exact, "LINK_TEMPORARY_UNAVAILABLE", TVRCH_E_NETWORK),
    rule(match::exact, "LINK_HOST_FULL", TVRCH_E_NETWORK),
    rule(match::suffix, "_INTERNAL_ERROR", TVRCH_E_NETWORK),
    // Refused for quota, rate or account reasons.
    rule(match::exact, "NO_SERVER", TVRCH_E_RATE),
    rule(match::exact, "MAGNET_NO_SERVER", TVRCH_E_RATE),
    rule(match::exact, "MAGNET_TOO_MANY", TVRCH_E_RATE),
    rule(match::exact, "MAGNET_TOO_MANY_ACTIVE", TVRCH_E_RATE),
    rule(match::exact, "LINK_TOO_MANY_DOWNLOADS", TVRCH_E_RATE),
    rule(match::exact, "LINK_HOST_LIMIT_REACHED", TVRCH_E_RATE),
    rule(match::exact, "REDIRECTOR_RATE_LIMITED", TVRCH_E_RATE),
    // Gone.
    rule(match::exact, "LINK_DOWN", TVRCH_E_NOTFOUND),
    rule(match::exact, "DELAYED_INVALID_ID", TVRCH_E_NOTFOUND),
};

bool matches(const code_rule &r, const char *s, size_t n)
{
    if (n < r.len || (r.how == match::exact && n != r.len))
        return false;
    const char *at = r.how == match::suffix ? s + (n - r.len) : s;
    return std::memcmp(at, r.text, r.len) == 0;
}

// The code is taken with its length so that a code holding a NUL byte is not
// mistaken for the shorter code in front of that byte.
int code_status(const char *s, size_t n)
{
    for (const code_rule &r : kCodeRules)
        if (matches(r, s, n))
            return r.status;
    return TVRCH_E_PROTOCOL;
}

// Parses exactly len bytes; null when the text is not JSON or its root is not
// an object, with *oom set when memory ran out.
yyjson_doc *read_object(const char *body, size_t len, bool *oom)
{
    tvadb_doc doc(tvadb_json_read(body, len, 0, nullptr, oom));
    if (!doc || !yyjson_is_obj(yyjson_doc_get_root(doc.get())))
        return nullptr;
    return doc.release();
}

}  // namespace

// ===========================================================================
// Response envelope and error mapping
// ===========================================================================

void tvadb_code_copy(char *code, const char *s, size_t n)
{
    if (!code)
        return;
    code[0] = '\0';
    if (!s || n == 0 || n >= TVADB_CODE_SIZE)
        return;
    for (size_t i = 0; i < n; ++i) {
        char ch = s[i];
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'))
            return;
    }
    std::memcpy(code, s, n);
    code[n] = '\0';
}

int tvadb_error_object(yyjson_val *err, char *msg, size_t mn, char *code_out)
{
    const char *code = "";
    size_t code_len = 0;
    const char *text = "";
    if (yyjson_is_obj(err)) {
        yyjson_val *c = yyjson_obj_get(err, "code");
        if (yyjson_is_str(c)) {
            code = yyjson_get_str(c);
            code_len = yyjson_get_len(c);
        }
        yyjson_val *m = yyjson_obj_get(err, "message");
        if (yyjson_is_str(m))
            text = yyjson_get_str(m);
    }
    // yyjson has checked that both are UTF-8; a long message is cut at a
    // character boundary.
    tvadb_msgf(msg, mn, "AllDebrid error %s: %s", *code ? code : "(no code)",
               *text ? text : "(no message)");
    tvadb_code_copy(code_out, code, code_len);
    return code_status(code, code_len);
}

namespace {

// The envelope of a parsed answer: "data" on success, else the service's error.
int envelope(tvadb_doc &d, yyjson_val **data, char *msg, size_t mn, char *code)
{
    if (!d)
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "response is not a JSON object");
    yyjson_val *root = yyjson_doc_get_root(d.get());
    yyjson_val *status = yyjson_obj_get(root, "status");
    if (!yyjson_is_str(status))
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "response has no status field");
    if (yyjson_equals_str(status, "success")) {
        yyjson_val *payload = yyjson_obj_get(root, "data");
        if (!payload)
            return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "success response has no data");
        *data = payload;
        return TVRCH_OK;
    }
    return tvadb_error_object(yyjson_obj_get(root, "error"), msg, mn, code);
}

// True when the document is an error envelope whose "error"."code" is `code`.
bool error_code_is(const tvadb_doc &d, const char *code)
{
    if (!d)
        return false;
    yyjson_val *root = yyjson_doc_get_root(d.get());
    yyjson_val *status = yyjson_obj_get(root, "status");
    if (!yyjson_is_str(status) || yyjson_equals_str(status, "success"))
        return false;
    yyjson_val *c = yyjson_obj_get(yyjson_obj_get(root, "error"), "code");
    return yyjson_is_str(c) && yyjson_equals_strn(c, code, std::strlen(code));
}

}  // namespace

// In-situ reading rewrites the text as it goes, so a failed parse is never
// tried again on what it left.
int tvadb_answer::parse()
{
    if (parsed_)
        return doc ? 0 : -1;
    parsed_ = true;
    if (!r.body || r.len == 0)
        return -1;
    if (tvadb_resp_own(&r) != 0) {
        oom_ = true;
        return -1;
    }
    tvadb_doc d(tvadb_json_read(r.body, r.len, YYJSON_READ_INSITU, tvadb_warm_reader(), &oom_));
    if (d && yyjson_is_obj(yyjson_doc_get_root(d.get())))
        doc = std::move(d);
    return doc ? 0 : -1;
}

int tvadb_answer::envelope(yyjson_val **data, char *msg, size_t mn, char *code)
{
    *data = nullptr;
    if (!r.body || r.len == 0)
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "empty response body");
    parse();
    if (oom_)
        return tvadb_oom(msg, mn);
    return ::envelope(doc, data, msg, mn, code);
}

int tvadb_answer::has_code(const char *code)
{
    return parse() == 0 && error_code_is(doc, code) ? 1 : 0;
}

void tvadb_answer::reset()
{
    parsed_ = false;
    oom_ = false;
    if (doc)
        tvadb_warm_reader_used(doc.get());
    doc.reset();
    tvadb_resp_free(&r);
}

// ===========================================================================
// Upload, unlock and entry decoding
// ===========================================================================

int tvadb_upload_of(yyjson_val *data, long long *mid, int *ready, char **added_json, char *msg,
                    size_t mn, char *code)
{
    *mid = -1;
    *ready = 0;
    *added_json = nullptr;
    // A torrent-file upload lists its magnet under "files" instead.
    yyjson_val *list = yyjson_obj_get(data, "magnets");
    if (!yyjson_is_arr(list))
        list = yyjson_obj_get(data, "files");
    yyjson_val *added = yyjson_is_arr(list) ? yyjson_arr_get_first(list) : nullptr;
    yyjson_val *id = yyjson_is_obj(added) ? yyjson_obj_get(added, "id") : nullptr;
    if (!yyjson_is_int(id)) {
        // A refused magnet comes back as a success whose element carries an
        // error object and no id.
        yyjson_val *err = yyjson_obj_get(added, "error");
        if (yyjson_is_obj(err))
            return tvadb_error_object(err, msg, mn, code);
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "magnet/upload returned no magnet id");
    }
    *mid = static_cast<long long>(yyjson_get_sint(id));
    *ready = yyjson_is_true(yyjson_obj_get(added, "ready")) ? 1 : 0;
    *added_json = yyjson_val_write(added, 0, nullptr);
    if (!*added_json)
        return tvadb_fail(msg, mn, TVADB_E_NOMEM, "out of memory serialising the add result");
    return TVRCH_OK;
}

int tvadb_unlock_of(yyjson_val *data, char **url, char **filename, long long *filesize, char *msg,
                    size_t mn)
{
    *url = nullptr;
    *filename = nullptr;
    *filesize = -1;

    yyjson_val *link = yyjson_obj_get(data, "link");
    if (!yyjson_is_str(link) || yyjson_get_len(link) == 0)
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "link/unlock returned no link");
    // The strings point into the document; copy them before it goes.
    *url = tvadb_strdup(yyjson_get_str(link));
    yyjson_val *name = yyjson_obj_get(data, "filename");
    if (yyjson_is_str(name))
        *filename = tvadb_strdup(yyjson_get_str(name));
    yyjson_val *size = yyjson_obj_get(data, "filesize");
    if (yyjson_is_int(size))
        *filesize = static_cast<long long>(yyjson_get_sint(size));
    // A name that could not be copied would read as "no name given".
    if (!*url || (yyjson_is_str(name) && !*filename))
        return tvadb_oom(msg, mn);
    return TVRCH_OK;
}

int tvadb_entry_link(const char *entry_json, char **link, char *msg, size_t mn)
{
    *link = nullptr;
    if (!entry_json)
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "entry is not a JSON object");
    bool oom = false;
    tvadb_doc doc(read_object(entry_json, std::strlen(entry_json), &oom));
    if (oom)
        return tvadb_oom(msg, mn);
    if (!doc)
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "entry is not a JSON object");
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    static const char *const kKeys[] = {"locator", "link", "path"};
    for (const char *key : kKeys) {
        yyjson_val *v = yyjson_obj_get(root, key);
        if (!yyjson_is_str(v) || yyjson_get_len(v) == 0)
            continue;
        *link = tvadb_strdup(yyjson_get_str(v));
        if (!*link)
            return tvadb_oom(msg, mn);
        return TVRCH_OK;
    }
    return tvadb_fail(msg, mn, TVRCH_E_NOTFOUND, "entry has no locator/link/path");
}

// ===========================================================================
// Reading JSON
// ===========================================================================

yyjson_doc *tvadb_json_read(const char *s, size_t len, yyjson_read_flag flg,
                            const yyjson_alc *alc, bool *oom)
{
    // Without the in-situ flag yyjson only reads the text.
    yyjson_read_err err{};
    yyjson_doc *d = yyjson_read_opts(const_cast<char *>(s), len, flg, alc, &err);
    *oom = !d && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION;
    return d;
}

// ===========================================================================
// Delayed links
// ===========================================================================

int tvadb_delayed_id(yyjson_val *data, char *id, size_t n)
{
    if (!yyjson_is_obj(data) || n == 0)
        return 0;
    yyjson_val *link = yyjson_obj_get(data, "link");
    if (yyjson_is_str(link) && yyjson_get_len(link) > 0)
        return 0;
    yyjson_val *d = yyjson_obj_get(data, "delayed");
    if (yyjson_is_str(d)) {
        // Up to a NUL, as every text the library sends is a C string.
        const char *s = yyjson_get_str(d);
        size_t len = std::strlen(s);
        if (len == 0 || len >= n)
            return 0;
        std::memcpy(id, s, len + 1);
        return 1;
    }
    if (!yyjson_is_int(d) || n <= TVADB_INT_TEXT_MAX)
        return 0;
    char *end = yyjson_is_uint(d) && yyjson_get_uint(d) > static_cast<uint64_t>(INT64_MAX)
                    ? id + std::snprintf(id, n, "%llu",
                                         static_cast<unsigned long long>(yyjson_get_uint(d)))
                    : tvadb_int_text(id, static_cast<long long>(yyjson_get_sint(d)));
    *end = '\0';
    return 1;
}

void tvadb_delayed_of(yyjson_val *data, tvadb_delayed *d)
{
    *d = tvadb_delayed{};
    if (!yyjson_is_obj(data))
        return;
    yyjson_val *st = yyjson_obj_get(data, "status");
    if (yyjson_is_int(st))
        d->status = static_cast<long long>(yyjson_get_sint(st));
    yyjson_val *tl = yyjson_obj_get(data, "time_left");
    if (yyjson_is_int(tl) && yyjson_get_sint(tl) > 0)
        d->time_left = static_cast<long long>(yyjson_get_sint(tl));
    yyjson_val *link = yyjson_obj_get(data, "link");
    if (yyjson_is_str(link) && yyjson_get_len(link) > 0)
        d->link = link;
    yyjson_val *name = yyjson_obj_get(data, "filename");
    if (yyjson_is_str(name))
        d->filename = name;
    yyjson_val *size = yyjson_obj_get(data, "filesize");
    if (yyjson_is_int(size))
        d->filesize = size;
}
