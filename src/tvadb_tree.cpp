// The magnet file tree of a "/magnet/files" answer: one walk over the tree
// that hands each file, with its path, to a sink. The listing writes items
// straight from it; tvadb_collect_files collects the files into a list.
//
// Every function here is thread-safe: none keeps state outside its call.
#include <cstring>

#include "tvadb_internal.h"

namespace {

// The messages spell the limits out; keep them in step with the constants.
static_assert(TVADB_MAX_FILES == 65536, "update kTooMany");
static_assert(TVADB_MAX_DEPTH == 128, "update kTooDeep");
static_assert(TVADB_MAX_PATH_BYTES == 32u << 20, "update kTooLong");
const char kTooMany[] = "magnet tree larger than 65536 files";
const char kTooDeep[] = "magnet tree deeper than 128 levels";
const char kTooLong[] = "magnet tree paths larger than 32 MiB in all";
const char kOutOfMemory[] = "out of memory";

// The state of one walk: the current path, raw and escaped for JSON, and
// the running totals the limits are checked against.
struct walk {
    tvadb_text raw;
    tvadb_text esc;
    int files = 0;
    size_t path_bytes = 0;
    const tvadb_file_sink *sink;
    char *msg;
    size_t mn;

    explicit walk(const tvadb_file_sink *s, char *m, size_t n) : sink(s), msg(m), mn(n) {}

    // Appends one name to both paths; -1 when either cannot grow.
    int enter(const char *name)
    {
        size_t len = std::strlen(name);
        if (raw.n && (tvadb_buf_add(&raw, "/", 1) != 0 || tvadb_buf_add(&esc, "/", 1) != 0))
            return -1;
        if (tvadb_buf_add(&raw, name, len) != 0)
            return -1;
        // A size that does not fit (SIZE_MAX) is a failed reservation.
        char *w = tvadb_buf_room(&esc, tvadb_json_esc_max(len));
        if (!w)
            return -1;
        tvadb_buf_commit(&esc, tvadb_json_esc(w, name, len));
        return 0;
    }

    void restore(size_t raw_mark, size_t esc_mark)
    {
        raw.n = raw_mark;
        if (raw.p)
            raw.p[raw_mark] = '\0';
        esc.n = esc_mark;
        if (esc.p)
            esc.p[esc_mark] = '\0';
    }

    int node(yyjson_val *node, int depth);
};

// One node of the tree. `depth` is the number of folders that enclose the
// node. A folder is refused when it would sit at level TVADB_MAX_DEPTH + 1 or
// deeper, whether or not it holds anything: a file inside 128 nested folders
// is accepted, one inside 129 is not. Every node with an "e" array counts as
// a level, named or not, since each one costs a recursion.
int walk::node(yyjson_val *nd, int depth)
{
    bool obj = yyjson_obj_size(nd) > 0;
    yyjson_val *n = obj ? yyjson_obj_get(nd, "n") : nullptr;
    yyjson_val *e = obj ? yyjson_obj_get(nd, "e") : nullptr;
    size_t raw_mark = raw.n;
    size_t esc_mark = esc.n;

    // A lost separator would glue two names into one wrong path, so its
    // failure counts like the name's.
    if (yyjson_is_str(n) && yyjson_get_len(n) > 0 && enter(yyjson_get_str(n)) != 0)
        return tvadb_fail(msg, mn, -1, "%s", kOutOfMemory);

    if (yyjson_is_arr(e)) {
        if (depth >= TVADB_MAX_DEPTH)
            return tvadb_fail(msg, mn, -1, "%s", kTooDeep);
        size_t i, max;
        yyjson_val *child;
        yyjson_arr_foreach(e, i, max, child) {
            if (node(child, depth + 1) != 0)
                return -1;
            if (files > TVADB_MAX_FILES)
                return tvadb_fail(msg, mn, -1, "%s", kTooMany);
        }
        restore(raw_mark, esc_mark);
        return 0;
    }

    // Every file's path is written into the listing, so a long folder name
    // over many files would cost far more than the answer that carried it.
    if (esc.n > TVADB_MAX_PATH_BYTES - path_bytes)
        return tvadb_fail(msg, mn, -1, "%s", kTooLong);
    path_bytes += esc.n;

    yyjson_val *s = obj ? yyjson_obj_get(nd, "s") : nullptr;
    yyjson_val *l = obj ? yyjson_obj_get(nd, "l") : nullptr;
    tvadb_tree_file f;
    f.path = raw.n ? raw.p : nullptr;
    f.path_len = raw.n;
    f.path_json = esc.n ? esc.p : nullptr;
    f.path_json_len = esc.n;
    f.link = yyjson_is_str(l) ? l : nullptr;
    f.size = yyjson_is_int(s) ? static_cast<long long>(yyjson_get_sint(s)) : -1;
    if (sink->file(sink->ctx, &f) != 0)
        return tvadb_fail(msg, mn, -1, "%s", kOutOfMemory);
    ++files;
    restore(raw_mark, esc_mark);
    return 0;
}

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

// A copy that cannot be made fails the walk: an entry stored without its
// name or link would be listed as a different file.
int collect(void *ctx, const tvadb_tree_file *f)
{
    auto *out = static_cast<tvadb_links *>(ctx);
    char *name = f->path ? tvadb_strndup(f->path, f->path_len) : nullptr;
    char *link = f->link ? tvadb_strdup(yyjson_get_str(f->link)) : nullptr;
    if ((f->path && !name) || (f->link && !link)) {
        std::free(name);
        std::free(link);
        return -1;
    }
    return push(out, name, link, f->size);
}

}  // namespace

yyjson_val *tvadb_files_of(yyjson_val *data, int *rc, char *msg, size_t mn, char *code)
{
    *rc = TVRCH_OK;
    yyjson_val *magnet = yyjson_arr_get_first(yyjson_obj_get(data, "magnets"));
    yyjson_val *files = yyjson_obj_get(magnet, "files");
    if (yyjson_is_arr(files))
        return files;
    // An id the service does not know comes back as a success whose magnet
    // carries an error object in place of its files.
    yyjson_val *err = yyjson_obj_get(magnet, "error");
    if (yyjson_is_obj(err))
        *rc = tvadb_error_object(err, msg, mn, code);
    return nullptr;
}

int tvadb_walk_files(yyjson_val *files, const tvadb_file_sink *sink, char *msg, size_t mn)
{
    walk w(sink, msg, mn);
    size_t i, max;
    yyjson_val *node;
    yyjson_arr_foreach(files, i, max, node) {
        if (w.node(node, 0) != 0)
            return TVRCH_E_PROTOCOL;
        if (w.files > TVADB_MAX_FILES)
            return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "%s", kTooMany);
    }
    return TVRCH_OK;
}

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

int tvadb_collect_files(yyjson_val *data, tvadb_links *out, int *nonempty, char *msg, size_t mn,
                        char *code)
{
    *out = tvadb_links{nullptr, 0, 0};
    *nonempty = 0;
    int rc = TVRCH_OK;
    yyjson_val *files = tvadb_files_of(data, &rc, msg, mn, code);
    if (!files)
        return rc;
    tvadb_file_sink sink{collect, out};
    rc = tvadb_walk_files(files, &sink, msg, mn);
    if (rc != TVRCH_OK) {
        tvadb_links_free(out);
        return rc;
    }
    *nonempty = out->n > 0;
    return TVRCH_OK;
}

