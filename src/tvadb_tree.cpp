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
static_assert(TVADB_PATH_PER_BYTE == 16, "update kTooLongForAnswer");
const char kTooMany[] = "magnet tree larger than 65536 files";
const char kTooDeep[] = "magnet tree deeper than 128 levels";
const char kTooLong[] = "magnet tree paths larger than 32 MiB in all";
const char kTooLongForAnswer[] = "magnet tree paths larger than 16 times the answer";

// The members of a node that the walk reads, found in one pass over the
// object; the first of repeated keys counts.
struct members {
    yyjson_val *n = nullptr;
    yyjson_val *e = nullptr;
    yyjson_val *s = nullptr;
    yyjson_val *l = nullptr;
};

members read_members(yyjson_val *nd)
{
    members m;
    size_t i, max;
    yyjson_val *key, *val;
    yyjson_obj_foreach(nd, i, max, key, val) {
        if (unsafe_yyjson_get_len(key) != 1)
            continue;
        yyjson_val **slot = nullptr;
        switch (*unsafe_yyjson_get_str(key)) {
        case 'n': slot = &m.n; break;
        case 'e': slot = &m.e; break;
        case 's': slot = &m.s; break;
        case 'l': slot = &m.l; break;
        default: break;
        }
        if (slot && !*slot)
            *slot = val;
    }
    return m;
}

// The state of one walk: the enclosing folders' path, escaped for JSON (and
// raw when the sink asks for it), and the running totals the limits are
// checked against.
struct walk {
    tvadb_text raw;
    tvadb_text esc;
    int files = 0;
    size_t path_bytes = 0;
    size_t path_limit;
    const tvadb_file_sink *sink;
    char *msg;
    size_t mn;

    walk(size_t answer_len, const tvadb_file_sink *s, char *m, size_t n) : sink(s), msg(m), mn(n)
    {
        path_limit = answer_len < TVADB_MAX_PATH_BYTES / TVADB_PATH_PER_BYTE
                         ? answer_len * TVADB_PATH_PER_BYTE
                         : TVADB_MAX_PATH_BYTES;
    }

    // Appends one folder's name to the path; -1 when it cannot grow.
    int enter(const char *name)
    {
        size_t len = std::strlen(name);
        bool sep = esc.n > 0;
        if (sink->raw_folders && ((sep && tvadb_buf_add(&raw, "/", 1) != 0) ||
                                  tvadb_buf_add(&raw, name, len) != 0))
            return -1;
        // A size that does not fit (SIZE_MAX) is a failed reservation.
        size_t max = tvadb_json_esc_max(len);
        char *w = max < ~static_cast<size_t>(0) ? tvadb_buf_room(&esc, max + 1) : nullptr;
        if (!w)
            return -1;
        if (sep)
            *w++ = '/';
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

    int folder(yyjson_val *n, yyjson_val *e, int depth);
    int file(yyjson_val *n, const members &m);
    int node(yyjson_val *node, int depth);
};

// One node of the tree. `depth` is the number of folders that enclose the
// node. A folder is refused when it would sit at level TVADB_MAX_DEPTH + 1 or
// deeper, whether or not it holds anything: a file inside 128 nested folders
// is accepted, one inside 129 is not. Every node with an "e" array counts as
// a level, named or not, since each one costs a recursion. A node that is not
// an object, or has no "e" array, is a file.
int walk::node(yyjson_val *nd, int depth)
{
    members m = read_members(nd);
    yyjson_val *n = yyjson_is_str(m.n) && unsafe_yyjson_get_len(m.n) > 0 ? m.n : nullptr;
    if (yyjson_is_arr(m.e))
        return folder(n, m.e, depth);
    return file(n, m);
}

int walk::folder(yyjson_val *n, yyjson_val *e, int depth)
{
    size_t raw_mark = raw.n;
    size_t esc_mark = esc.n;
    // A lost separator would glue two names into one wrong path, so its
    // failure counts like the name's.
    if (n && enter(unsafe_yyjson_get_str(n)) != 0)
        return tvadb_oom(msg, mn);
    if (depth >= TVADB_MAX_DEPTH)
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "%s", kTooDeep);
    size_t i, max;
    yyjson_val *child;
    yyjson_arr_foreach(e, i, max, child) {
        int rc = node(child, depth + 1);
        if (rc != 0)
            return rc;
        if (files > TVADB_MAX_FILES)
            return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "%s", kTooMany);
    }
    restore(raw_mark, esc_mark);
    return 0;
}

// Every file's path is written three times into the listing, so a long
// folder name over many files would cost far more than the answer that
// carried it: the paths are counted as the sink writes them.
int walk::file(yyjson_val *n, const members &m)
{
    tvadb_tree_file f;
    f.folder = raw.p ? raw.p : "";
    f.folder_len = raw.n;
    f.folder_json = esc.p ? esc.p : "";
    f.folder_json_len = esc.n;
    // Up to a NUL, as every text is written here (an answer's \u0000 ends it).
    f.name = n ? unsafe_yyjson_get_str(n) : nullptr;
    f.name_len = n ? std::strlen(f.name) : 0;
    f.link = yyjson_is_str(m.l) ? m.l : nullptr;
    f.size = yyjson_is_int(m.s) ? static_cast<long long>(unsafe_yyjson_get_sint(m.s)) : -1;
    size_t charged = 0;
    if (sink->file(sink->ctx, &f, &charged) != 0)
        return tvadb_oom(msg, mn);
    if (charged > path_limit - path_bytes)
        return tvadb_fail(msg, mn, TVRCH_E_PROTOCOL, "%s",
                          charged > TVADB_MAX_PATH_BYTES - path_bytes ? kTooLong
                                                                      : kTooLongForAnswer);
    path_bytes += charged;
    ++files;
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

// The list's sink: each file's raw path and link copied, its escaped path
// written into a scratch text only to be counted.
struct collector {
    tvadb_links *out;
    tvadb_text scratch;
};

// A copy that cannot be made fails the walk: an entry stored without its
// name or link would be listed as a different file.
int collect(void *ctx, const tvadb_tree_file *f, size_t *charged)
{
    auto *c = static_cast<collector *>(ctx);
    char *name = nullptr;
    if (tvadb_tree_has_path(f)) {
        size_t max = tvadb_tree_path_max(f);
        c->scratch.n = 0;
        char *w = max < ~static_cast<size_t>(0) ? tvadb_buf_room(&c->scratch, max) : nullptr;
        if (!w)
            return -1;
        *charged = static_cast<size_t>(tvadb_tree_path_json(w, f) - w);
        bool sep = f->folder_len > 0 && f->name;
        size_t len = f->folder_len + sep + f->name_len;
        name = static_cast<char *>(std::malloc(len + 1));
        if (!name)
            return -1;
        std::memcpy(name, f->folder, f->folder_len);
        if (sep)
            name[f->folder_len] = '/';
        if (f->name_len)
            std::memcpy(name + f->folder_len + sep, f->name, f->name_len);
        name[len] = '\0';
    }
    char *link = f->link ? tvadb_strdup(yyjson_get_str(f->link)) : nullptr;
    if (f->link && !link) {
        std::free(name);
        return -1;
    }
    return push(c->out, name, link, f->size);
}

}  // namespace

char *tvadb_tree_path_json(char *w, const tvadb_tree_file *f)
{
    std::memcpy(w, f->folder_json, f->folder_json_len);
    w += f->folder_json_len;
    if (!f->name)
        return w;
    if (f->folder_json_len)
        *w++ = '/';
    return tvadb_json_esc(w, f->name, f->name_len);
}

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

int tvadb_walk_files(yyjson_val *files, size_t answer_len, const tvadb_file_sink *sink, char *msg,
                     size_t mn)
{
    walk w(answer_len, sink, msg, mn);
    size_t i, max;
    yyjson_val *node;
    yyjson_arr_foreach(files, i, max, node) {
        int rc = w.node(node, 0);
        if (rc != 0)
            return rc;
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

int tvadb_collect_files(yyjson_val *data, size_t answer_len, tvadb_links *out, int *nonempty,
                        char *msg, size_t mn, char *code)
{
    *out = tvadb_links{nullptr, 0, 0};
    *nonempty = 0;
    int rc = TVRCH_OK;
    yyjson_val *files = tvadb_files_of(data, &rc, msg, mn, code);
    if (!files)
        return rc;
    collector c{out, {}};
    tvadb_file_sink sink{collect, &c, true};
    rc = tvadb_walk_files(files, answer_len, &sink, msg, mn);
    if (rc != TVRCH_OK) {
        tvadb_links_free(out);
        return rc;
    }
    *nonempty = out->n > 0;
    return TVRCH_OK;
}

