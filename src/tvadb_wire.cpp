// Decoding of AllDebrid answers: the response envelope and its error codes,
// the magnet file tree, upload and unlock answers, and the entry document the
// host hands back to stream_url.
//
// Every function here is thread-safe: none keeps state outside its call.
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

namespace {

bool starts_with(const char *s, size_t n, const char *prefix)
{
    size_t k = std::strlen(prefix);
    return n >= k && std::memcmp(s, prefix, k) == 0;
}

bool equals(const char *s, size_t n, const char *word)
{
    return n == std::strlen(word) && std::memcmp(s, word, n) == 0;
}

// The code is taken with its length so that a code holding a NUL byte is not
// mistaken for the shorter code in front of that byte.
int code_status(const char *s, size_t n)
{
    if (equals(s, n, "AUTH_MAX_TOKENS"))
        return TVRCH_E_RATE;
    if (starts_with(s, n, "AUTH_"))
        return TVRCH_E_AUTH;
    if (starts_with(s, n, "MAGNET_MUST_BE_PREMIUM"))
        return TVRCH_E_RATE;
    if (equals(s, n, "FREE_ACCOUNT_LIMIT_REACHED"))
        return TVRCH_E_RATE;
    if (starts_with(s, n, "MAGNET_INVALID"))
        return TVRCH_E_NOTFOUND;
    if (equals(s, n, "LINK_HOST_NOT_SUPPORTED") || equals(s, n, "LINK_NOT_SUPPORTED") ||
        equals(s, n, "BAD_LINK"))
        return TVRCH_E_NOTFOUND;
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

int tvadb_error_object(yyjson_val *err, char *msg, size_t mn)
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
    return code_status(code, code_len);
}

namespace {

// The envelope of a parsed answer: "data" on success, else the service's error.
int envelope(tvadb_doc &d, yyjson_val **data, char *msg, size_t mn)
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
    return tvadb_error_object(yyjson_obj_get(root, "error"), msg, mn);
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
    tvadb_doc d(tvadb_json_read(r.body, r.len, YYJSON_READ_INSITU, tvadb_warm_reader(), &oom_));
    if (d && yyjson_is_obj(yyjson_doc_get_root(d.get())))
        doc = std::move(d);
    return doc ? 0 : -1;
}

int tvadb_answer::envelope(yyjson_val **data, char *msg, size_t mn)
{
    *data = nullptr;
    if (!r.body || r.len == 0)
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "empty response body");
    parse();
    if (oom_)
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "out of memory");
    return ::envelope(doc, data, msg, mn);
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
                    size_t mn)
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
            return tvadb_error_object(err, msg, mn);
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "magnet/upload returned no magnet id");
    }
    *mid = static_cast<long long>(yyjson_get_sint(id));
    *ready = yyjson_is_true(yyjson_obj_get(added, "ready")) ? 1 : 0;
    *added_json = yyjson_val_write(added, 0, nullptr);
    if (!*added_json)
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "out of memory serialising the add result");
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
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "out of memory");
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
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "out of memory");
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
            return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "out of memory");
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
