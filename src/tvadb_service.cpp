// The read-only operations: account validation, the folder listing and
// stream links, and the unlocking of a link that the download shares.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tvadb_internal.h"

// ===========================================================================
// Links
// ===========================================================================

namespace {

// A delayed link, asked for once. Ready, it is the result as the unlock
// answer would have given it: the name and size of the delayed answer, or
// else those of the unlock answer `unlocked`.
int delayed_link(tvadb_call *c, const char *id, yyjson_val *unlocked, tvadb_str *url,
                 tvadb_str *name, long long *size)
{
    tvadb_answer a;
    yyjson_val *data = nullptr;
    int rc = tvadb_get_data(c, {TVADB_EP_LINK_DELAYED, "id", id}, &a, &data);
    if (rc != TVRCH_OK)
        return rc;
    tvadb_delayed d;
    tvadb_delayed_of(data, &d);
    if (d.status == 1 || d.status == 3) {
        // A state of the library's own, named like the service's codes.
        c->own_code("LINK_DELAYED");
        if (d.status == 3)
            return c->fail(TVRCH_E_NETWORK, "the service failed to prepare this link");
        if (d.time_left > 0)
            return c->fail(TVRCH_E_NETWORK,
                           "the service is still preparing this link; ask again in about %lld s",
                           d.time_left);
        // The service asks to be polled every 5 s or more.
        return c->fail(TVRCH_E_NETWORK,
                       "the service is still preparing this link; ask again in 5 s or more");
    }
    if (d.status != 2)
        return c->fail(TVRCH_E_PROTOCOL, "link/delayed returned no known status");
    if (!d.link)
        return c->fail(TVRCH_E_PROTOCOL, "link/delayed returned no link");
    yyjson_val *fn = d.filename ? d.filename : yyjson_obj_get(unlocked, "filename");
    yyjson_val *fs = d.filesize ? d.filesize : yyjson_obj_get(unlocked, "filesize");
    if (!yyjson_is_str(fn))
        fn = nullptr;
    url->reset(tvadb_strdup(yyjson_get_str(d.link)));
    name->reset(fn ? tvadb_strdup(yyjson_get_str(fn)) : nullptr);
    *size = yyjson_is_int(fs) ? static_cast<long long>(yyjson_get_sint(fs)) : -1;
    if (!*url || (fn && !*name))
        return c->oom();
    return TVRCH_OK;
}

}  // namespace

int tvadb_unlock(tvadb_call *c, const char *link, tvadb_str *url, tvadb_str *name,
                 long long *size)
{
    tvadb_answer a;
    yyjson_val *data = nullptr;
    int rc = tvadb_get_data(c, {TVADB_EP_LINK_UNLOCK, "link", link}, &a, &data);
    if (rc != TVRCH_OK)
        return rc;
    char id[64];
    if (tvadb_delayed_id(data, id, sizeof id))
        return delayed_link(c, id, data, url, name, size);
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

namespace {

// The generated id's bits: a generator of the call's own, so that no call
// takes a lock (the C library's rand takes a process-wide one) or shares a
// counter with other threads. Seeded from the thread's own count of seeds,
// the clock and an address on the caller's stack, which differ between calls
// and threads.

uint64_t splitmix(uint64_t *s)
{
    uint64_t z = (*s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

uint64_t id_seed(const void *stack)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t seed = tvadb_thread_tick() * 0xd1b54a32d192ed03ull;
    seed ^= static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    seed ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(stack)) << 16;
    return splitmix(&seed);
}

// Writes the low `digits` hex digits of v, in lower case, and returns the
// end.
char *put_hex(char *p, uint32_t v, int digits)
{
    constexpr char kHex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        p[i] = kHex[v & 0xf];
    return p + digits;
}

// A random id of the form 8-4-4-4-12 hex digits whose third group starts
// with 4 and fourth with 9: the layout of a version-4 UUID.
constexpr size_t kIdLen = 36;

const char *generated_id(char (&gen)[kIdLen + 1])
{
    uint32_t rnd[4];
    uint64_t seed = id_seed(gen);
    for (uint32_t &r : rnd)
        r = static_cast<uint32_t>(splitmix(&seed) >> 32);
    char *p = put_hex(gen, rnd[0], 8);
    *p++ = '-';
    p = put_hex(p, rnd[1] >> 16, 4);
    *p++ = '-';
    *p++ = '4';
    p = put_hex(p, rnd[1], 3);
    *p++ = '-';
    *p++ = '9';
    p = put_hex(p, rnd[2], 3);
    *p++ = '-';
    p = put_hex(p, rnd[3], 8);
    p = put_hex(p, rnd[2], 4);
    *p = '\0';
    return gen;
}

}  // namespace

int tvadb_steps_validate(tvadb_call *c)
{
    // An accepted key is all that validation establishes; no data is read.
    {
        tvadb_answer a;
        yyjson_val *data = nullptr;
        int rc = tvadb_get_data(c, {TVADB_EP_USER}, &a, &data);
        if (rc != TVRCH_OK)
            return rc;
    }

    const char *id = c->cfg.id;
    char gen[kIdLen + 1];
    const char *ident = (id && id[0]) ? id : generated_id(gen);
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

// Writes the magnet items of a "/magnet/status" answer's data.
int magnet_items(tvadb_call *c, yyjson_val *data)
{
    tvadb_status_writer sw{&c->res, true};
    if (tvadb_buf_adds(sw.out, "[") != 0 || tvadb_status_walk(data, tvadb_status_write, &sw) != 0 ||
        tvadb_buf_adds(sw.out, "]") != 0)
        return c->oom();
    return TVRCH_OK;
}

// The listing of a 2xx answer read straight from its text, when it has the
// usual shape: 1 when done, 0 when the answer needs the full reader (the
// result is left as it was), or a status.
int magnet_items_fast(tvadb_call *c, const tvadb_answer &a)
{
    // The service sends many fields a magnet, of which an item keeps seven:
    // the listing comes to about half its answer. Room made at once saves
    // growing by doubling, which holds the old and the new storage at once;
    // pages that stay unused are never touched.
    tvadb_buf_room(&c->res, a.r.len / 4 * 3);
    size_t mark = c->res.n;
    tvadb_status_writer sw{&c->res, true};
    if (tvadb_buf_adds(sw.out, "[") != 0)
        return c->oom();
    int got = tvadb_status_scan(a.r.body, a.r.len, tvadb_status_write, &sw);
    if (got == 1 && tvadb_buf_adds(sw.out, "]") == 0)
        return 1;
    c->res.n = mark;
    c->res.p[mark] = '\0';
    return got == 0 ? 0 : c->oom();
}

int list_root(tvadb_call *c)
{
    if (tvadb_buf_adds(&c->res, "[{\"name\":\"torrents\",\"path\":\"torrents\",\"folder\":true,"
                                "\"size\":-1}]") != 0)
        return c->oom();
    return TVRCH_OK;
}

// The magnet list lives under "/v4.1/"; only a host's fake or stand-in that
// knows the older path alone answers 404 there, and that one is asked at
// "/v4/".
int list_torrents(tvadb_call *c)
{
    tvadb_answer a;
    tvadb_query q{TVADB_EP_MAGNET_STATUS_V41};
    q.quick = magnet_items_fast;
    int rc = tvadb_ask(c, q, &a);
    if (rc == TVRCH_E_NOTFOUND && a.r.code == 404) {
        a.reset();
        q.ep = TVADB_EP_MAGNET_STATUS;
        rc = tvadb_ask(c, q, &a);
    }
    if (rc != TVRCH_OK)
        return rc == 1 ? TVRCH_OK : rc;
    yyjson_val *data = nullptr;
    rc = a.envelope(&data, c->msg, sizeof c->msg, c->code);
    if (rc != TVRCH_OK)
        return rc;
    return magnet_items(c, data);
}

// ---------------------------------------------------------------------------
// A magnet whose files are asked for before the service has them
// ---------------------------------------------------------------------------

// The codes with which the service refuses the files of a magnet it does
// not have ready (for one it does not know at all, too).
constexpr const char *kNotReadyCodes[] = {"MAGNET_INVALID_ID", "MAGNET_NOT_READY"};

bool is_not_ready_code(yyjson_val *err)
{
    yyjson_val *code = yyjson_obj_get(err, "code");
    if (!yyjson_is_str(code))
        return false;
    for (const char *k : kNotReadyCodes) {
        if (yyjson_equals_str(code, k))
            return true;
    }
    return false;
}

// True when a "/magnet/files" answer failed with one of the codes above,
// in its envelope or in place of the magnet's files.
bool failed_not_ready(const tvadb_answer &a)
{
    // An answer that failed in HTTP is not read for its code.
    if (!a.doc || tvadb_map_status(a.r.code) != TVRCH_OK)
        return false;
    yyjson_val *root = yyjson_doc_get_root(a.doc.get());
    yyjson_val *status = yyjson_obj_get(root, "status");
    if (!yyjson_is_str(status))
        return false;
    if (!yyjson_equals_str(status, "success"))
        return is_not_ready_code(yyjson_obj_get(root, "error"));
    yyjson_val *magnet = yyjson_arr_get_first(yyjson_obj_get(yyjson_obj_get(root, "data"), "magnets"));
    return is_not_ready_code(yyjson_obj_get(magnet, "error"));
}

// True when v, an integer or a text of decimal digits, is `mid`.
bool is_id(yyjson_val *v, long long mid, const char *num)
{
    if (yyjson_is_int(v))
        return static_cast<long long>(yyjson_get_sint(v)) == mid;
    return yyjson_is_str(v) && yyjson_equals_str(v, num);
}

// The magnet `mid` of a "/magnet/status" answer's data: "magnets" is the
// magnet itself, or a list that holds it.
yyjson_val *status_magnet(yyjson_val *data, long long mid, const char *num)
{
    yyjson_val *magnets = yyjson_obj_get(data, "magnets");
    if (yyjson_is_obj(magnets))
        return is_id(yyjson_obj_get(magnets, "id"), mid, num) ? magnets : nullptr;
    size_t idx, max;
    yyjson_val *m;
    yyjson_arr_foreach(magnets, idx, max, m) {
        if (is_id(yyjson_obj_get(m, "id"), mid, num))
            return m;
    }
    return nullptr;
}

// After the files of magnet `mid` were refused with `rc` (its message in
// c->msg): asks the service once for the magnet's state. A magnet it has
// and is still fetching fails as not ready (MAGNET_NOT_READY), one it has
// given up on the same way with MAGNET_FAILED; anything else leaves the
// failure as it was.
int not_ready(tvadb_call *c, long long mid, int rc)
{
    char num[TVADB_INT_TEXT_MAX + 1];
    *tvadb_int_text(num, mid) = '\0';
    // The first failure's message and code stand unless the magnet is found.
    char first_msg[sizeof c->msg];
    char first_code[sizeof c->code];
    std::memcpy(first_msg, c->msg, sizeof first_msg);
    std::memcpy(first_code, c->code, sizeof first_code);
    tvadb_answer a;
    yyjson_val *data = nullptr;
    int got = tvadb_ask(c, {TVADB_EP_MAGNET_STATUS_V41, "id", num}, &a);
    if (got == TVRCH_OK)
        got = a.envelope(&data, c->msg, sizeof c->msg);
    if (got == TVADB_E_NOMEM)
        return c->oom();
    auto first = [&] {
        std::memcpy(c->msg, first_msg, sizeof first_msg);
        std::memcpy(c->code, first_code, sizeof first_code);
        return rc;
    };
    yyjson_val *magnet = got == TVRCH_OK ? status_magnet(data, mid, num) : nullptr;
    if (!magnet)
        return first();
    tvadb_status_item m;
    tvadb_status_fields(magnet, &m);
    if (m.code_int && m.code == 4)
        return first();
    // A magnet the service gave up on (5 and above) is told apart from one
    // it still works on by its code alone.
    if (m.code_int && m.code >= 5)
        c->own_code("MAGNET_FAILED");
    else
        c->own_code("MAGNET_NOT_READY");
    // The message shows the parts the state has: its text, its progress.
    const char *said = m.status && m.status[0] ? m.status : nullptr;
    int progress = tvadb_status_progress(m);
    char how[32] = "";
    if (progress >= 0)
        std::snprintf(how, sizeof how, "%s%d%%", said ? ", " : "", progress);
    return c->fail(TVRCH_E_NOTFOUND, "magnet m%s is not ready%s%s%s", num,
                   said || progress >= 0 ? ": " : "", said ? said : "", how);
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
    yyjson_val *files =
        rc == TVRCH_OK ? tvadb_files_of(data, &rc, c->msg, sizeof c->msg, c->code) : nullptr;
    if (rc != TVRCH_OK)
        return failed_not_ready(a) ? not_ready(c, mid, rc) : rc;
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
