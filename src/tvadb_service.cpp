// The service's requests and the read-only operations: account validation,
// the folder listing and stream links.
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

// ===========================================================================
// Requests
// ===========================================================================

int tvadb_url(tvadb_call *c, tvadb_buf *u, const char *ep, const char *key, const char *val)
{
    if (tvadb_buf_adds(u, TVADB_BASE_URL) != 0 || tvadb_buf_adds(u, ep) != 0 ||
        tvadb_buf_query(u, "agent", c->agent()) != 0 ||
        tvadb_buf_adds(u, "&apikey=") != 0 || tvadb_buf_adds(u, c->key_enc.get()) != 0 ||
        (key && tvadb_buf_query(u, key, val) != 0))
        return c->oom();
    return TVRCH_OK;
}

int tvadb_check_2xx(tvadb_call *c, const tvadb_answer &a, const char *what)
{
    int rc = tvadb_map_status(a.r.code);
    if (rc != TVRCH_OK)
        return c->fail(rc, "%s answered HTTP %ld", what, a.r.code);
    return TVRCH_OK;
}

namespace {

int get_2xx(tvadb_call *c, const char *ep, const char *key, const char *val, const char *what,
            tvadb_answer *a)
{
    tvadb_text url;
    int rc = tvadb_url(c, &url, ep, key, val);
    if (rc != TVRCH_OK)
        return rc;
    if (tvadb_http(c->io, url.p, nullptr, &a->r, c->key(), c->msg, sizeof c->msg) != 0)
        return TVRCH_E_NETWORK;
    return tvadb_check_2xx(c, *a, what);
}

}  // namespace

int tvadb_get_data(tvadb_call *c, const char *ep, const char *key, const char *val,
                   const char *what, tvadb_answer *a, yyjson_val **data)
{
    int rc = get_2xx(c, ep, key, val, what, a);
    if (rc != TVRCH_OK)
        return rc;
    return a->envelope(data, c->msg, sizeof c->msg);
}

int tvadb_get_files(tvadb_call *c, long long mid, tvadb_answer *a, yyjson_val **data)
{
    char num[TVADB_INT_TEXT_MAX + 1];
    *tvadb_int_text(num, mid) = '\0';
    return tvadb_get_data(c, "/magnet/files", "id[]", num, "magnet/files", a, data);
}

int tvadb_unlock(tvadb_call *c, const char *link, tvadb_str *url, tvadb_str *name,
                 long long *size)
{
    tvadb_answer a;
    yyjson_val *data = nullptr;
    int rc = tvadb_get_data(c, "/link/unlock", "link", link, "link/unlock", &a, &data);
    if (rc != TVRCH_OK)
        return rc;
    char *pu = nullptr;
    char *pn = nullptr;
    rc = tvadb_unlock_of(data, &pu, &pn, size, c->msg, sizeof c->msg);
    url->reset(pu);
    name->reset(pn);
    return rc;
}

// ===========================================================================
// Validation
// ===========================================================================

int tvadb_steps_validate(tvadb_call *c)
{
    // An accepted key is all that validation establishes; no data is read.
    {
        tvadb_answer a;
        yyjson_val *data = nullptr;
        int rc = tvadb_get_data(c, "/user", nullptr, nullptr, "user request", &a, &data);
        if (rc != TVRCH_OK)
            return rc;
    }

    uint32_t rnd[4];
    for (int i = 0; i < 4; ++i) {
        uint32_t hi = static_cast<uint32_t>(std::rand());
        uint32_t lo = static_cast<uint32_t>(std::rand());
        rnd[i] = (hi << 17) ^ lo ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rnd));
    }
    char gen[40];
    std::snprintf(gen, sizeof gen, "%08x-%04x-4%03x-9%03x-%08x%04x", rnd[0], rnd[1] >> 16,
                  rnd[1] & 0xfffu, rnd[2] & 0xfffu, rnd[3], rnd[2] & 0xffffu);

    const char *id = c->cfg.id;
    const char *ident = (id && id[0]) ? id : gen;
    tvadb_buf *out = &c->res;
    if (tvadb_buf_adds(out, "{\"ClientId\":") != 0 || tvadb_buf_json_str(out, c->agent()) != 0 ||
        tvadb_buf_adds(out, ",\"RuntimeType\":\"ALLDEBRID\",\"ID\":") != 0 ||
        tvadb_buf_json_str(out, ident) != 0 || tvadb_buf_adds(out, "}") != 0)
        return c->oom();
    return TVRCH_OK;
}

// ===========================================================================
// Folder listing
// ===========================================================================

namespace {

inline char *put(char *w, const char *s, size_t n)
{
    std::memcpy(w, s, n);
    return w + n;
}

// Appends one magnet folder item, making room for all of it at once.
int folder_item(tvadb_buf *b, const tvadb_status_item &m)
{
    static constexpr char kName[] = "{\"name\":\"";
    static constexpr char kPath[] = "\",\"path\":\"m";
    static constexpr char kSize[] = "\",\"folder\":true,\"size\":";
    static constexpr char kId[] = ",\"id\":\"m";
    static constexpr char kLocator[] = "\",\"locator\":\"m";
    size_t esc = tvadb_json_esc_max(m.len);
    char *w = esc > (~static_cast<size_t>(0) >> 1)
                  ? nullptr
                  : tvadb_buf_room(b, esc + sizeof kName + sizeof kPath + sizeof kSize +
                                          sizeof kId + sizeof kLocator + 4 * TVADB_INT_TEXT_MAX + 2);
    if (!w)
        return -1;
    // The answer's own digits serve where they are the shortest form.
    char num[TVADB_INT_TEXT_MAX];
    const char *id = m.id_text;
    size_t id_len = m.id_len;
    if (!id) {
        id = num;
        id_len = static_cast<size_t>(tvadb_int_text(num, m.id) - num);
    }
    w = put(w, kName, sizeof kName - 1);
    w = m.plain ? put(w, m.name, m.len) : tvadb_json_esc(w, m.name, m.len);
    w = put(w, kPath, sizeof kPath - 1);
    w = put(w, id, id_len);
    w = put(w, kSize, sizeof kSize - 1);
    w = m.size_text ? put(w, m.size_text, m.size_len) : tvadb_int_text(w, m.size);
    w = put(w, kId, sizeof kId - 1);
    w = put(w, id, id_len);
    w = put(w, kLocator, sizeof kLocator - 1);
    w = put(w, id, id_len);
    w = put(w, "\"}", 2);
    tvadb_buf_commit(b, w);
    return 0;
}

// Writes the items of a magnet list between the brackets that the caller
// writes, one at a time in order.
struct magnet_writer {
    tvadb_buf *out;
    bool first = true;

    int add(const tvadb_status_item &m)
    {
        if (!first && tvadb_buf_add(out, ",", 1) != 0)
            return -1;
        first = false;
        return folder_item(out, m);
    }

    static int sink(void *ctx, const tvadb_status_item *m)
    {
        return static_cast<magnet_writer *>(ctx)->add(*m);
    }
};

// Writes the magnet items of a "/magnet/status" answer's data.
int magnet_items(tvadb_call *c, yyjson_val *data)
{
    magnet_writer mw{&c->res};
    if (tvadb_buf_adds(mw.out, "[") != 0)
        return c->oom();
    yyjson_val *magnets = (yyjson_is_obj(data) && yyjson_obj_size(data) > 0)
                              ? yyjson_obj_get(data, "magnets")
                              : nullptr;
    if (yyjson_is_arr(magnets)) {
        size_t idx, max;
        yyjson_val *m;
        yyjson_arr_foreach(magnets, idx, max, m) {
            if (!yyjson_is_obj(m) || yyjson_obj_size(m) == 0)
                continue;
            yyjson_val *id = yyjson_obj_get(m, "id");
            yyjson_val *fn = yyjson_obj_get(m, "filename");
            yyjson_val *sz = yyjson_obj_get(m, "size");
            if (!yyjson_is_int(id) || !yyjson_is_str(fn) || yyjson_get_len(fn) == 0)
                continue;
            // A name is written up to its first NUL, as a C string.
            tvadb_status_item item{};
            item.name = yyjson_get_str(fn);
            item.len = std::strlen(item.name);
            item.id = static_cast<long long>(yyjson_get_sint(id));
            item.size = yyjson_is_int(sz) ? static_cast<long long>(yyjson_get_sint(sz)) : -1;
            if (mw.add(item) != 0)
                return c->oom();
        }
    }
    if (tvadb_buf_adds(mw.out, "]") != 0)
        return c->oom();
    return TVRCH_OK;
}

// The listing of a 2xx answer read straight from its text, when it has the
// usual shape: 1 when done, 0 when the answer needs the full reader (the
// result is left as it was), or a status.
int magnet_items_fast(tvadb_call *c, const tvadb_answer &a)
{
    if (tvadb_map_status(a.r.code) != TVRCH_OK)
        return 0;
    // The service sends many fields a magnet, of which an item keeps three:
    // the listing is well under half its answer. Room made at once saves
    // growing by doubling, which holds the old and the new storage at once.
    if (a.r.len < (~static_cast<size_t>(0) >> 1))
        tvadb_buf_room(&c->res, a.r.len / 2);
    size_t mark = c->res.n;
    magnet_writer mw{&c->res};
    if (tvadb_buf_adds(mw.out, "[") != 0)
        return c->oom();
    int got = tvadb_status_scan(a.r.body, a.r.len, magnet_writer::sink, &mw);
    if (got == 1 && tvadb_buf_adds(mw.out, "]") == 0)
        return 1;
    c->res.n = mark;
    c->res.p[mark] = '\0';
    return got == 0 ? 0 : c->oom();
}

// The service answers "/v4/magnet/status" with DISCONTINUED and serves the
// same listing under "/v4.1/". Builds that URL from the first one.
int v41_url(const tvadb_buf *url, tvadb_buf *out)
{
    const char *at = std::strstr(url->p, "/v4/");
    if (!at)
        return -1;
    size_t head = static_cast<size_t>(at - url->p);
    if (tvadb_buf_add(out, url->p, head) != 0 || tvadb_buf_adds(out, "/v4.1/") != 0 ||
        tvadb_buf_adds(out, at + 4) != 0)
        return -1;
    return 0;
}

int list_root(tvadb_call *c)
{
    if (tvadb_buf_adds(&c->res, "[{\"name\":\"torrents\",\"path\":\"torrents\",\"folder\":true,"
                                "\"size\":-1}]") != 0)
        return c->oom();
    return TVRCH_OK;
}

int list_torrents(tvadb_call *c)
{
    tvadb_text url;
    int rc = tvadb_url(c, &url, "/magnet/status", nullptr, nullptr);
    if (rc != TVRCH_OK)
        return rc;
    tvadb_answer a;
    if (tvadb_http(c->io, url.p, nullptr, &a.r, c->key(), c->msg, sizeof c->msg) != 0)
        return TVRCH_E_NETWORK;
    // A success envelope is listed from its text; anything else is parsed,
    // once: the document that says DISCONTINUED or not is the one the
    // listing is read from.
    int fast = magnet_items_fast(c, a);
    if (fast != 0)
        return fast == 1 ? TVRCH_OK : fast;
    if (a.has_code("DISCONTINUED")) {
        a.reset();
        tvadb_text again;
        if (v41_url(&url, &again) != 0)
            return c->oom();
        if (tvadb_http(c->io, again.p, nullptr, &a.r, c->key(), c->msg, sizeof c->msg) != 0)
            return TVRCH_E_NETWORK;
        fast = magnet_items_fast(c, a);
        if (fast != 0)
            return fast == 1 ? TVRCH_OK : fast;
    }
    rc = tvadb_check_2xx(c, a, "magnet/status");
    if (rc != TVRCH_OK)
        return rc;
    yyjson_val *data = nullptr;
    rc = a.envelope(&data, c->msg, sizeof c->msg);
    if (rc != TVRCH_OK)
        return rc;
    return magnet_items(c, data);
}

// Writes one file item, with the separating comma when it is not the first,
// making room for all of it at once. The path is escaped once, straight into
// the item, and its bytes copied for "path" and "id".
int file_item(void *ctx, const tvadb_tree_file *f, size_t *charged)
{
    static constexpr char kName[] = "{\"name\":";
    static constexpr char kPath[] = ",\"path\":";
    static constexpr char kSize[] = ",\"folder\":false,\"size\":";
    static constexpr char kLocator[] = ",\"locator\":";
    static constexpr char kId[] = ",\"id\":";
    auto *out = static_cast<tvadb_buf *>(ctx);
    const char *link = f->link ? yyjson_get_str(f->link) : nullptr;
    // Up to a NUL, as every text is written here (an answer's \u0000 ends it).
    size_t link_len = link ? std::strlen(link) : 0;
    bool has_path = tvadb_tree_has_path(f);
    size_t path = has_path ? tvadb_tree_path_max(f) : 0;
    size_t link_room = link ? tvadb_json_esc_max(link_len) + 2 : 4;
    if (link_room > (~static_cast<size_t>(0) >> 2) || path > (~static_cast<size_t>(0) >> 3))
        return -1;
    size_t room = 1 + sizeof kName + sizeof kPath + sizeof kSize + sizeof kLocator + sizeof kId +
                  3 * (path + 4) + TVADB_INT_TEXT_MAX + link_room + 1;
    // Most items fit in the room already made.
    char *w = out->cap - out->n > room ? out->p + out->n : tvadb_buf_room(out, room);
    if (!w)
        return -1;
    if (out->n > 1)
        *w++ = ',';
    w = put(w, kName, sizeof kName - 1);
    // The quoted path, or null, as it stands after "name".
    const char *quoted = w;
    if (has_path) {
        *w++ = '"';
        char *p = w;
        w = tvadb_tree_path_json(w, f);
        *charged = static_cast<size_t>(w - p);
        *w++ = '"';
    } else {
        *charged = 0;
        w = put(w, "null", 4);
    }
    size_t quoted_len = static_cast<size_t>(w - quoted);
    w = put(w, kPath, sizeof kPath - 1);
    w = put(w, quoted, quoted_len);
    w = put(w, kSize, sizeof kSize - 1);
    w = tvadb_int_text(w, f->size);
    w = put(w, kLocator, sizeof kLocator - 1);
    if (link) {
        *w++ = '"';
        w = tvadb_json_esc(w, link, link_len);
        *w++ = '"';
    } else {
        w = put(w, "null", 4);
    }
    w = put(w, kId, sizeof kId - 1);
    w = put(w, quoted, quoted_len);
    *w++ = '}';
    tvadb_buf_commit(out, w);
    return 0;
}

// The files of magnet `mid`, written straight from the tree walk.
int list_folder(tvadb_call *c, long long mid)
{
    tvadb_answer a;
    yyjson_val *data = nullptr;
    int rc = tvadb_get_files(c, mid, &a, &data);
    if (rc != TVRCH_OK)
        return rc;
    yyjson_val *files = tvadb_files_of(data, &rc, c->msg, sizeof c->msg);
    if (rc != TVRCH_OK)
        return rc;
    tvadb_buf *out = &c->res;
    // A listing writes each path three times, so it comes to about three
    // times its answer: room made at once saves the copies of growing by
    // doubling. Pages that stay unused are never touched.
    if (files && a.r.len < (~static_cast<size_t>(0) >> 2))
        tvadb_buf_room(out, 3 * a.r.len);
    if (tvadb_buf_add(out, "[", 1) != 0)
        return c->oom();
    if (files) {
        tvadb_file_sink sink{file_item, out};
        rc = tvadb_walk_files(files, a.r.len, &sink, c->msg, sizeof c->msg);
        if (rc != TVRCH_OK)
            return rc;
    }
    if (tvadb_buf_add(out, "]", 1) != 0)
        return c->oom();
    return TVRCH_OK;
}

}  // namespace

int tvadb_steps_list(tvadb_call *c, const char *folder_id)
{
    const char *f = folder_id ? folder_id : "";
    if (f[0] == '\0')
        return list_root(c);
    if (std::strcmp(f, "torrents") == 0 || std::strcmp(f, "/torrents") == 0)
        return list_torrents(c);
    if (f[0] == 'm' && f[1] >= '0' && f[1] <= '9')
        return list_folder(c, std::strtoll(f + 1, nullptr, 10));
    // The host's text, cleaned, cut as far as a message reaches.
    char shown[TVADB_MSG_SIZE];
    tvadb_utf8_clean(shown, sizeof shown, f, std::strlen(f));
    return c->fail(TVRCH_E_NOTFOUND, "no such folder: %s", shown);
}

// ===========================================================================
// Stream link
// ===========================================================================

int tvadb_steps_stream(tvadb_call *c, const char *entry_json)
{
    char *raw = nullptr;
    int rc = tvadb_entry_link(entry_json, &raw, c->msg, sizeof c->msg);
    tvadb_str link(raw);
    if (rc != TVRCH_OK)
        return rc;
    tvadb_str url;
    tvadb_str name;
    long long size = -1;
    rc = tvadb_unlock(c, link.get(), &url, &name, &size);
    if (rc != TVRCH_OK)
        return rc;
    tvadb_buf *out = &c->res;
    if (tvadb_buf_adds(out, "{\"url\":") != 0 || tvadb_buf_json_str(out, url.get()) != 0 ||
        tvadb_buf_adds(out, ",\"name\":") != 0 || tvadb_buf_json_str(out, name.get()) != 0 ||
        tvadb_buf_adds(out, ",\"size\":") != 0 || tvadb_buf_int(out, size) != 0 ||
        tvadb_buf_add(out, "}", 1) != 0)
        return c->oom();
    return TVRCH_OK;
}
