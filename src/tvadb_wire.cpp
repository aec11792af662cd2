// Decoding of AllDebrid answers: the response envelope and its error codes,
// the magnet file tree, upload and unlock answers, and the entry document the
// host hands back to stream_url.
//
// Every function here is thread-safe: none keeps state outside its call.
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

namespace {

// Writes `text` into the caller's message buffer and returns `rc`.
int fail(char *msg, size_t mn, int rc, const char *text)
{
    tvadb_msgf(msg, mn, "%s", text);
    return rc;
}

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
// an object.
yyjson_doc *read_object(const char *body, size_t len)
{
    tvadb_doc doc(yyjson_read(body, len, 0));
    if (!doc || !yyjson_is_obj(yyjson_doc_get_root(doc.get())))
        return nullptr;
    return doc.release();
}

}  // namespace

// ===========================================================================
// Response envelope and error mapping
// ===========================================================================

int tvadb_error_status(const char *code)
{
    if (!code)
        code = "";
    return code_status(code, std::strlen(code));
}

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

int tvadb_parse_envelope(const char *body, size_t len, yyjson_doc **doc, yyjson_val **data,
                         char *msg, size_t mn)
{
    *doc = nullptr;
    *data = nullptr;
    if (!body || len == 0)
        return fail(msg, mn, TVRCH_E_PROTOCOL, "empty response body");
    tvadb_doc d(read_object(body, len));
    if (!d)
        return fail(msg, mn, TVRCH_E_PROTOCOL, "response is not a JSON object");
    yyjson_val *root = yyjson_doc_get_root(d.get());
    yyjson_val *status = yyjson_obj_get(root, "status");
    if (!yyjson_is_str(status))
        return fail(msg, mn, TVRCH_E_PROTOCOL, "response has no status field");
    if (yyjson_equals_str(status, "success")) {
        yyjson_val *payload = yyjson_obj_get(root, "data");
        if (!payload)
            return fail(msg, mn, TVRCH_E_PROTOCOL, "success response has no data");
        *data = payload;
        *doc = d.release();
        return TVRCH_OK;
    }
    return tvadb_error_object(yyjson_obj_get(root, "error"), msg, mn);
}

int tvadb_envelope_has_code(const char *body, size_t len, const char *code)
{
    if (!body || len == 0 || !code)
        return 0;
    tvadb_doc d(read_object(body, len));
    if (!d)
        return 0;
    yyjson_val *root = yyjson_doc_get_root(d.get());
    yyjson_val *status = yyjson_obj_get(root, "status");
    if (!yyjson_is_str(status) || yyjson_equals_str(status, "success"))
        return 0;
    yyjson_val *c = yyjson_obj_get(yyjson_obj_get(root, "error"), "code");
    return yyjson_is_str(c) && yyjson_equals_strn(c, code, std::strlen(code)) ? 1 : 0;
}

// ===========================================================================
// Magnet file tree
// ===========================================================================

namespace {

// The messages spell the limits out; keep them in step with the constants.
static_assert(TVADB_MAX_FILES == 65536, "update kTooMany");
static_assert(TVADB_MAX_DEPTH == 128, "update kTooDeep");
static_assert(TVADB_MAX_PATH_BYTES == 32u * 1024 * 1024, "update kTooLong");
const char kTooMany[] = "magnet tree larger than 65536 files";
const char kTooDeep[] = "magnet tree deeper than 128 levels";
const char kTooLong[] = "magnet tree paths larger than 32 MiB in all";

// Appends one entry, taking ownership of name and link in every case.
int push(tvadb_links *out, char *name, char *link, long long size)
{
    if (out->n == out->cap) {
        size_t cap = out->cap ? out->cap * 2 : 16;
        void *v = std::realloc(out->v, cap * sizeof *out->v);
        if (!v) {
            std::free(name);
            std::free(link);
            return -1;
        }
        out->v = static_cast<tvadb_link *>(v);
        out->cap = cap;
    }
    out->v[out->n++] = tvadb_link{name, link, size};
    return 0;
}

// Walks one node of the tree. `depth` is the number of folders that enclose
// the node. A folder is refused when it would sit at level TVADB_MAX_DEPTH + 1
// or deeper, whether or not it holds anything: a file inside 128 nested
// folders is accepted, one inside 129 is not. Every node with an "e" array
// counts as a level, named or not, since each one costs a recursion.
// `path_bytes` is the running total of the files' paths as the listing writes
// them (TVADB_MAX_PATH_BYTES at most).
int flatten(yyjson_val *node, tvadb_buf *path, tvadb_links *out, int *leaves,
            size_t *path_bytes, int depth, char *msg, size_t mn)
{
    bool obj = yyjson_obj_size(node) > 0;
    yyjson_val *n = obj ? yyjson_obj_get(node, "n") : nullptr;
    yyjson_val *e = obj ? yyjson_obj_get(node, "e") : nullptr;
    size_t mark = path->n;
    auto restore = [&] {
        path->n = mark;
        if (path->p)
            path->p[mark] = '\0';
    };

    if (yyjson_is_str(n) && yyjson_get_len(n) > 0) {
        // A lost separator would glue two names into one wrong path, so its
        // failure counts like the name's.
        if ((path->n && tvadb_buf_add(path, "/", 1) != 0) ||
            tvadb_buf_adds(path, yyjson_get_str(n)) != 0)
            return fail(msg, mn, -1, "out of memory");
    }

    if (yyjson_is_arr(e)) {
        if (depth >= TVADB_MAX_DEPTH)
            return fail(msg, mn, -1, kTooDeep);
        size_t i, max;
        yyjson_val *child;
        yyjson_arr_foreach(e, i, max, child) {
            if (flatten(child, path, out, leaves, path_bytes, depth + 1, msg, mn) != 0)
                return -1;
            if (*leaves > TVADB_MAX_FILES)
                return fail(msg, mn, -1, kTooMany);
        }
        restore();
        return 0;
    }

    // Each file carries its own copy of the folders' path, so a long folder
    // name over many files would cost far more than the answer; the total is
    // checked before the copy is made. The raw length is a lower bound of the
    // escaped one and spares measuring a path that cannot fit.
    if (path->n) {
        size_t room = TVADB_MAX_PATH_BYTES - *path_bytes;
        size_t w = path->n <= room ? tvadb_json_str_len(path->p) : path->n;
        if (w > room)
            return fail(msg, mn, -1, kTooLong);
        *path_bytes += w;
    }

    yyjson_val *s = obj ? yyjson_obj_get(node, "s") : nullptr;
    yyjson_val *l = obj ? yyjson_obj_get(node, "l") : nullptr;
    // A copy that cannot be made fails the walk: an entry stored without its
    // name or link would be listed as a different file.
    char *name = path->n ? tvadb_strdup(path->p) : nullptr;
    char *link = yyjson_is_str(l) ? tvadb_strdup(yyjson_get_str(l)) : nullptr;
    if ((path->n && !name) || (yyjson_is_str(l) && !link)) {
        std::free(name);
        std::free(link);
        return fail(msg, mn, -1, "out of memory");
    }
    long long size = yyjson_is_int(s) ? static_cast<long long>(yyjson_get_sint(s)) : -1;
    if (push(out, name, link, size) != 0)
        return fail(msg, mn, -1, "out of memory");
    ++*leaves;
    restore();
    return 0;
}

}  // namespace

void tvadb_links_free(tvadb_links *ls)
{
    if (!ls)
        return;
    for (size_t i = 0; i < ls->n; ++i) {
        std::free(ls->v[i].name);
        std::free(ls->v[i].link);
    }
    std::free(ls->v);
    ls->v = nullptr;
    ls->n = 0;
    ls->cap = 0;
}

int tvadb_parse_files(const char *body, size_t len, tvadb_links *out, int *nonempty, char *msg,
                      size_t mn)
{
    *out = tvadb_links{nullptr, 0, 0};
    *nonempty = 0;
    yyjson_doc *raw = nullptr;
    yyjson_val *data = nullptr;
    int rc = tvadb_parse_envelope(body, len, &raw, &data, msg, mn);
    if (rc != 0)
        return rc;
    tvadb_doc doc(raw);

    yyjson_val *magnet = yyjson_arr_get_first(yyjson_obj_get(data, "magnets"));
    yyjson_val *files = yyjson_obj_get(magnet, "files");
    if (!yyjson_is_arr(files)) {
        // An id the service does not know comes back as a success whose magnet
        // carries an error object in place of its files.
        yyjson_val *err = yyjson_obj_get(magnet, "error");
        if (yyjson_is_obj(err))
            return tvadb_error_object(err, msg, mn);
        return TVRCH_OK;
    }

    tvadb_buf path = {nullptr, 0, 0};
    tvadb_buf_guard path_guard(&path);
    int leaves = 0;
    size_t path_bytes = 0;
    size_t i, max;
    yyjson_val *node;
    yyjson_arr_foreach(files, i, max, node) {
        if (flatten(node, &path, out, &leaves, &path_bytes, 0, msg, mn) != 0) {
            tvadb_links_free(out);
            return TVRCH_E_PROTOCOL;
        }
        if (leaves > TVADB_MAX_FILES) {
            tvadb_links_free(out);
            return fail(msg, mn, TVRCH_E_PROTOCOL, kTooMany);
        }
    }
    *nonempty = out->n > 0;
    return TVRCH_OK;
}

// ===========================================================================
// Upload, unlock and entry decoding
// ===========================================================================

int tvadb_parse_upload(const char *body, size_t len, long long *mid, int *ready,
                       char **added_json, char *msg, size_t mn)
{
    *mid = -1;
    *ready = 0;
    *added_json = nullptr;
    yyjson_doc *raw = nullptr;
    yyjson_val *data = nullptr;
    int rc = tvadb_parse_envelope(body, len, &raw, &data, msg, mn);
    if (rc != 0)
        return rc;
    tvadb_doc doc(raw);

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
        return fail(msg, mn, TVRCH_E_PROTOCOL, "magnet/upload returned no magnet id");
    }
    *mid = static_cast<long long>(yyjson_get_sint(id));
    *ready = yyjson_is_true(yyjson_obj_get(added, "ready")) ? 1 : 0;
    *added_json = yyjson_val_write(added, 0, nullptr);
    if (!*added_json)
        return fail(msg, mn, TVRCH_E_PROTOCOL, "out of memory serialising the add result");
    return TVRCH_OK;
}

int tvadb_parse_unlock(const char *body, size_t len, char **url, char **filename,
                       long long *filesize, char *msg, size_t mn)
{
    *url = nullptr;
    *filename = nullptr;
    *filesize = -1;
    yyjson_doc *raw = nullptr;
    yyjson_val *data = nullptr;
    int rc = tvadb_parse_envelope(body, len, &raw, &data, msg, mn);
    if (rc != 0)
        return rc;
    tvadb_doc doc(raw);

    yyjson_val *link = yyjson_obj_get(data, "link");
    if (!yyjson_is_str(link) || yyjson_get_len(link) == 0)
        return fail(msg, mn, TVRCH_E_PROTOCOL, "link/unlock returned no link");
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
        return fail(msg, mn, TVRCH_E_PROTOCOL, "out of memory");
    return TVRCH_OK;
}

int tvadb_entry_link(const char *entry_json, char **link, char *msg, size_t mn)
{
    *link = nullptr;
    if (!entry_json)
        return fail(msg, mn, TVRCH_E_CONFIG, "entry is not a JSON object");
    tvadb_doc doc(read_object(entry_json, std::strlen(entry_json)));
    if (!doc)
        return fail(msg, mn, TVRCH_E_CONFIG, "entry is not a JSON object");
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    static const char *const kKeys[] = {"locator", "link", "path"};
    for (const char *key : kKeys) {
        yyjson_val *v = yyjson_obj_get(root, key);
        if (!yyjson_is_str(v) || yyjson_get_len(v) == 0)
            continue;
        *link = tvadb_strdup(yyjson_get_str(v));
        if (!*link)
            return fail(msg, mn, TVRCH_E_PROTOCOL, "out of memory");
        return TVRCH_OK;
    }
    return fail(msg, mn, TVRCH_E_NOTFOUND, "entry has no locator/link/path");
}
