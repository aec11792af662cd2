// The AllDebrid operations: session and request URLs, account validation,
// folder listing, stream links, the download request and the download flow.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

namespace {

constexpr char kOutOfMemory[] = "out of memory";

// Failed allocations share the code TVRCH_E_PROTOCOL with unusable answers, so the message text is
// what tells the two apart.
int oom(char *msg, size_t mn)
{
    tvadb_msgf(msg, mn, "%s", kOutOfMemory);
    return TVRCH_E_PROTOCOL;
}

// The key to mask in the HTTP layer's messages.
const char *key_of(const tvadb_sess *s)
{
    return s->cfg ? s->cfg->apikey : nullptr;
}

// Falls back to the default when there is no config or it names no agent. The URL parameter and
// the ClientId reported by validation both use this, so they agree.
const char *agent_of(const tvadb_sess *s)
{
    return (s->cfg && s->cfg->agent) ? s->cfg->agent : TVADB_DEFAULT_AGENT;
}

// Base URL, endpoint, then the agent and apikey parameters every request carries.
int url_start(tvadb_buf *u, const tvadb_sess *s, const char *ep)
{
    if (tvadb_buf_adds(u, TVADB_BASE_URL) != 0 || tvadb_buf_adds(u, ep) != 0)
        return -1;
    if (tvadb_buf_query(u, "agent", agent_of(s)) != 0)
        return -1;
    if (tvadb_buf_query(u, "apikey", s->cfg ? s->cfg->apikey : nullptr) != 0)
        return -1;
    return 0;
}

// One GET of a service endpoint, with one parameter after agent and apikey
// when `key` is non-null, whose answer must be 2xx. `what` names the endpoint
// in the message for other statuses ("magnet/files answered HTTP 404").
// The status an HTTP answer maps to, with "<what> answered HTTP <code>" for
// anything but 2xx.
int check_2xx(const tvadb_answer &a, const char *what, char *msg, size_t mn)
{
    int rc = tvadb_map_status(a.r.code);
    if (rc != TVRCH_OK)
        tvadb_msgf(msg, mn, "%s answered HTTP %ld", what, a.r.code);
    return rc;
}

// One GET of a service endpoint, with one parameter after agent and apikey
// when `key` is non-null, whose answer must be 2xx. `what` names the endpoint
// in the message for other statuses ("magnet/files answered HTTP 404").
int get_2xx(const tvadb_sess *s, const char *ep, const char *key, const char *val,
            const char *what, tvadb_answer *a, char *msg, size_t mn)
{
    tvadb_buf url{};
    tvadb_buf_guard url_guard(&url);
    // A null `key` sends just agent and apikey, as validation does for "/user". The guard frees
    // the URL on each return below.
    if (url_start(&url, s, ep) != 0 || (key && tvadb_buf_query(&url, key, val) != 0))
        return oom(msg, mn);
    // A transport failure stops here with the message tvadb_http was given to fill. An answer with
    // a bad status is a separate case, judged from its code by check_2xx.
    if (tvadb_http(s->io, url.p, nullptr, &a->r, key_of(s), msg, mn) != 0)
        return TVRCH_E_NETWORK;
    return check_2xx(*a, what, msg, mn);
}

// The envelope's "data" of a service GET; `a` keeps the document.
int get_data(const tvadb_sess *s, const char *ep, const char *key, const char *val,
             const char *what, tvadb_answer *a, yyjson_val **data, char *msg, size_t mn)
{
    // The status is checked before the envelope is parsed, so a non-2xx answer is reported by its
    // HTTP code and its body is not examined here.
    int rc = get_2xx(s, ep, key, val, what, a, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    return a->envelope(data, msg, mn);
}

// The "data" of magnet `mid`'s "/magnet/files" answer, which `a` keeps.
int get_files(const tvadb_sess *s, long long mid, tvadb_answer *a, yyjson_val **data, char *msg,
              size_t mn)
{
    // One byte beyond the longest integer text holds the terminator, because tvadb_int_text
    // returns the end position and writes no terminator that this code relies on.
    char num[TVADB_INT_TEXT_MAX + 1];
    *tvadb_int_text(num, mid) = '\0';
    return get_data(s, "/magnet/files", "id[]", num, "magnet/files", a, data, msg, mn);
}

// Appends one magnet folder item, making room for all of it at once.
int emit_folder_item(tvadb_buf *b, const char *name, long long mid, long long size, char *msg,
                     size_t mn)
{
    // The literals carry the punctuation between values, including the opening quote and the "m"
    // that marks a magnet folder. Magnet 42 named "Show" with size 700 becomes
    // {"name":"Show","path":"m42","folder":true,"size":700,"id":"m42","locator":"m42"}.
    // tvadb_steps_list parses that same "m42" form back into 42, so the two must change together.
    static constexpr char kName[] = "{\"name\":\"";
    static constexpr char kPath[] = "\",\"path\":\"m";
    static constexpr char kSize[] = "\",\"folder\":true,\"size\":";
    static constexpr char kId[] = ",\"id\":\"m";
    static constexpr char kLocator[] = "\",\"locator\":\"m";
    size_t len = std::strlen(name);
    size_t esc = tvadb_json_esc_max(len);
    // An escaped length over half of size_t's range is refused first, so that adding the literals
    // and integers cannot wrap around and reserve too little. Each sizeof also counts a terminator
    // that is never written, which leaves a little slack.
    char *w = esc > (~static_cast<size_t>(0) >> 1)
                  ? nullptr
                  : tvadb_buf_room(b, esc + sizeof kName + sizeof kPath + sizeof kSize +
                                          sizeof kId + sizeof kLocator + 4 * TVADB_INT_TEXT_MAX + 2);
    if (!w) {
        oom(msg, mn);
        return -1;
    }
    // Copies with no bounds check: the single reservation above must cover everything written
    // through `w`. A new field in the item needs its bytes added there too.
    auto put = [&w](const char *s, size_t n) {
        std::memcpy(w, s, n);
        w += n;
    };
    put(kName, sizeof kName - 1);
    w = tvadb_json_esc(w, name, len);
    put(kPath, sizeof kPath - 1);
    w = tvadb_int_text(w, mid);
    put(kSize, sizeof kSize - 1);
    w = tvadb_int_text(w, size);
    put(kId, sizeof kId - 1);
    w = tvadb_int_text(w, mid);
    put(kLocator, sizeof kLocator - 1);
    w = tvadb_int_text(w, mid);
    put("\"}", 2);
    // Until this call the buffer's length does not include the bytes written through `w`.
    tvadb_buf_commit(b, w);
    return 0;
}

// Writes the magnet items of a "/magnet/status" answer's data.
int emit_magnets(yyjson_val *data, tvadb_buf *out, char *msg, size_t mn)
{
    if (tvadb_buf_adds(out, "[") != 0)
        return oom(msg, mn);
    // An empty object, a missing "magnets" or one that is not an array all give the empty list
    // "[]" rather than an error.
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
            // An entry without an integer id or a non-empty name is skipped, not treated as a
            // failure, so one incomplete entry does not hide the others.
            if (!yyjson_is_int(id) || !yyjson_is_str(fn) || yyjson_get_len(fn) == 0)
                continue;
            // -1 stands for an unknown size, the same value the root listing gives its folder.
            long long size = yyjson_is_int(sz) ? static_cast<long long>(yyjson_get_sint(sz)) : -1;
            // The opening bracket is one byte, so a length above 1 means an item has already been
            // written. This handles skipped entries correctly, which an index test would not, but
            // it needs `out` to be empty when the function is called.
            if (out->n > 1 && tvadb_buf_adds(out, ",") != 0)
                return oom(msg, mn);
            if (emit_folder_item(out, yyjson_get_str(fn),
                                 static_cast<long long>(yyjson_get_sint(id)), size, msg, mn) != 0)
                return TVRCH_E_PROTOCOL;
        }
    }
    if (tvadb_buf_adds(out, "]") != 0)
        return oom(msg, mn);
    return TVRCH_OK;
}

// The service answers "/v4/magnet/status" with DISCONTINUED and serves the
// same listing under "/v4.1/". Builds that URL from the first one.
int v41_url(const tvadb_buf *url, tvadb_buf *out)
{
    const char *at = std::strstr(url->p, "/v4/");
    if (!at)
        return -1;
    // Everything before the match is kept, and `at + 4` steps over "/v4/" itself. So
    // ".../v4/magnet/status?agent=x" becomes ".../v4.1/magnet/status?agent=x", with the query
    // carried over unchanged.
    size_t head = static_cast<size_t>(at - url->p);
    if (tvadb_buf_add(out, url->p, head) != 0 || tvadb_buf_adds(out, "/v4.1/") != 0 ||
        tvadb_buf_adds(out, at + 4) != 0)
        return -1;
    return 0;
}

}  // namespace

// ===========================================================================
// Session and validation
// ===========================================================================

int tvadb_sess_open(tvadb_sess *s, const tavrin_io *io, const tvadb_cfg *cfg, char *msg,
                    size_t mn)
{
    // Cleared before anything can fail, so a session whose opening failed still holds a null
    // pointer that tvadb_sess_close can pass to free.
    s->keyenc = nullptr;
    // `io` and `cfg` are borrowed: the session keeps the pointers and closing only drops them, so
    // both must outlive it. `keyenc` is the one member the session frees.
    s->io = io;
    s->cfg = cfg;
    s->keyenc = tavrin_percent_encode((cfg && cfg->apikey) ? cfg->apikey : "");
    if (!s->keyenc)
        return oom(msg, mn);
    return TVRCH_OK;
}

// Frees the encoded key and nulls each pointer, so a second close does nothing more.
void tvadb_sess_close(tvadb_sess *s)
{
    std::free(s->keyenc);
    s->keyenc = nullptr;
    s->io = nullptr;
    s->cfg = nullptr;
}

// Proves the key by requesting "/user", then writes a small JSON object with the agent, the
// service type and an ID. The ID is the caller's when it is not empty, otherwise a generated one.
// Nothing is written to `out` unless the request succeeded.
int tvadb_do_validate(tvadb_sess *s, const char *id, tvadb_buf *out, char *msg, size_t mn)
{
    // An accepted key is all that validation establishes; no data is read.
    {
        tvadb_answer a;
        yyjson_val *data = nullptr;
        int rc = get_data(s, "/user", nullptr, nullptr, "user request", &a, &data, msg, mn);
        if (rc != TVRCH_OK)
            return rc;
    }

    uint32_t rnd[4];
    for (int i = 0; i < 4; ++i) {
        uint32_t hi = static_cast<uint32_t>(std::rand());
        uint32_t lo = static_cast<uint32_t>(std::rand());
        // rand() is only guaranteed to give 15 bits. Shifting one draw by 17 fills bits 17 to 31
        // and the other covers bits 0 to 14, while the array's address also stirs bits 15 and 16.
        rnd[i] = (hi << 17) ^ lo ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rnd));
    }
    char gen[40];
    // Lays the four words out as 8-4-4-4-12 hex digits with fixed digits 4 and 9 leading the third
    // and fourth groups. With rnd[1] = 0x1234abcd the middle reads "1234-4bcd". The text is 36
    // characters plus the terminator, which fits the 40 bytes.
    std::snprintf(gen, sizeof gen, "%08x-%04x-4%03x-9%03x-%08x%04x", rnd[0], rnd[1] >> 16,
                  rnd[1] & 0xfffu, rnd[2] & 0xfffu, rnd[3], rnd[2] & 0xffffu);

    const char *ident = (id && id[0]) ? id : gen;
    if (tvadb_buf_adds(out, "{\"ClientId\":") != 0 || tvadb_buf_json_str(out, agent_of(s)) != 0 ||
        tvadb_buf_adds(out, ",\"RuntimeType\":\"ALLDEBRID\",\"ID\":") != 0 ||
        tvadb_buf_json_str(out, ident) != 0 || tvadb_buf_adds(out, "}") != 0)
        return oom(msg, mn);
    return TVRCH_OK;
}

// ===========================================================================
// Folder listing
// ===========================================================================

int tvadb_do_list_root(tvadb_buf *out, char *msg, size_t mn)
{
    if (tvadb_buf_adds(out, "[{\"name\":\"torrents\",\"path\":\"torrents\",\"folder\":true,"
                            "\"size\":-1}]") != 0)
        return oom(msg, mn);
    return TVRCH_OK;
}

// Requests the magnet listing, follows the service's move to "/v4.1/" when told to, and hands the
// final answer's data to emit_magnets. It does not use get_data, because the error code has to be
// looked at before the status or envelope can end the call.
int tvadb_do_list_torrents(tvadb_sess *s, tvadb_buf *out, char *msg, size_t mn)
{
    tvadb_buf url{};
    tvadb_buf_guard url_guard(&url);
    if (url_start(&url, s, "/magnet/status") != 0)
        return oom(msg, mn);

    tvadb_answer a;
    if (tvadb_http(s->io, url.p, nullptr, &a.r, key_of(s), msg, mn) != 0)
        return TVRCH_E_NETWORK;
    // Tested before check_2xx, so the retry happens whatever HTTP status accompanies the code.
    // There is one retry only: a second DISCONTINUED goes through the ordinary checks below.
    if (a.has_code("DISCONTINUED")) {
        // The same answer object receives the second response, so the first one is released before
        // it is reused.
        a.reset();
        tvadb_buf again{};
        tvadb_buf_guard again_guard(&again);
        if (v41_url(&url, &again) != 0)
            return oom(msg, mn);
        if (tvadb_http(s->io, again.p, nullptr, &a.r, key_of(s), msg, mn) != 0)
            return TVRCH_E_NETWORK;
    }
    int rc = check_2xx(a, "magnet/status", msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    yyjson_val *data = nullptr;
    rc = a.envelope(&data, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    return emit_magnets(data, out, msg, mn);
}

namespace {

// Unlike the folder item's literals, those followed by text stop before the opening quote, because
// a path or link may be written as a bare null instead of a string.
constexpr char kItemName[] = "{\"name\":";
constexpr char kItemPath[] = ",\"path\":";
constexpr char kItemSize[] = ",\"folder\":false,\"size\":";
constexpr char kItemLocator[] = ",\"locator\":";
constexpr char kItemId[] = ",\"id\":";

// Returns the position after the copied bytes, so calls chain through `w`. It checks no bounds;
// list_item reserves the room beforehand.
inline char *put(char *w, const char *s, size_t n)
{
    std::memcpy(w, s, n);
    return w + n;
}

// The path as a JSON string (already escaped by the walk), or null.
inline char *put_path(char *w, const tvadb_tree_file *f)
{
    if (!f->path)
        return put(w, "null", 4);
    *w++ = '"';
    w = put(w, f->path_json, f->path_json_len);
    *w++ = '"';
    return w;
}

// Writes one file item, with the separating comma when it is not the first,
// making room for all of it at once.
int list_item(void *ctx, const tvadb_tree_file *f)
{
    auto *out = static_cast<tvadb_buf *>(ctx);
    // A file without a link is still listed, with a null locator.
    const char *link = f->link ? yyjson_get_str(f->link) : nullptr;
    size_t link_len = link ? std::strlen(link) : 0;
    // The path was escaped by the walk, so its length is exact: two more bytes for quotes, or four
    // for the word null. The link is still raw, so its worst-case escaped length is used.
    size_t path = f->path ? f->path_json_len + 2 : 4;
    size_t link_room = link ? tvadb_json_esc_max(link_len) : 0;
    // With the link held to a quarter of size_t's range and the path to an eighth, three paths
    // plus one link reach at most five eighths, so the sum below cannot wrap around.
    if (link_room > (~static_cast<size_t>(0) >> 2) || path > (~static_cast<size_t>(0) >> 3))
        return -1;
    // The leading 1 is the separating comma. The final 4 covers the link's two quotes or the word
    // null, and the spare terminator bytes counted by the sizeofs absorb the closing brace.
    size_t room = 1 + sizeof kItemName + sizeof kItemPath + sizeof kItemSize +
                  sizeof kItemLocator + sizeof kItemId + 3 * path + TVADB_INT_TEXT_MAX +
                  link_room + 4;
    char *w = tvadb_buf_room(out, room);
    if (!w)
        return -1;
    // A length above 1 means something follows the "[" that tvadb_do_list_folder wrote, so the
    // first item gets no comma. The test relies on `out` having been empty before that bracket.
    if (out->n > 1)
        *w++ = ',';
    // The path serves as name, path and id alike. A file "a/b.mkv" of 5 bytes with no link becomes
    // {"name":"a/b.mkv","path":"a/b.mkv","folder":false,"size":5,"locator":null,"id":"a/b.mkv"}.
    w = put(w, kItemName, sizeof kItemName - 1);
    w = put_path(w, f);
    w = put(w, kItemPath, sizeof kItemPath - 1);
    w = put_path(w, f);
    w = put(w, kItemSize, sizeof kItemSize - 1);
    w = tvadb_int_text(w, f->size);
    w = put(w, kItemLocator, sizeof kItemLocator - 1);
    if (link) {
        *w++ = '"';
        w = tvadb_json_esc(w, link, link_len);
        *w++ = '"';
    } else {
        w = put(w, "null", 4);
    }
    w = put(w, kItemId, sizeof kItemId - 1);
    w = put_path(w, f);
    *w++ = '}';
    tvadb_buf_commit(out, w);
    return 0;
}

}  // namespace

// Fetches the magnet's files and streams them into `out` through list_item, one call per file the
// walk reports. A failure partway leaves an unfinished array in `out`, so its content counts only
// when TVRCH_OK is returned.
int tvadb_do_list_folder(tvadb_sess *s, long long mid, tvadb_buf *out, char *msg, size_t mn)
{
    tvadb_answer a;
    yyjson_val *data = nullptr;
    int rc = get_files(s, mid, &a, &data, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    // Two outcomes are possible besides files: an error in `rc`, or a null result with TVRCH_OK,
    // which yields the empty list "[]".
    yyjson_val *files = tvadb_files_of(data, &rc, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    // A listing writes each path three times, so it comes to about three
    // times its answer: room made at once saves the copies of growing by
    // doubling. Pages that stay unused are never touched.
    if (files && a.r.len < (~static_cast<size_t>(0) >> 2))
        tvadb_buf_room(out, 3 * a.r.len);
    if (tvadb_buf_adds(out, "[") != 0)
        return oom(msg, mn);
    if (files) {
        // The sink pairs the callback with `out` as its context, which list_item casts back to
        // tvadb_buf. The pointer type must match that cast, since the compiler cannot check it
        // through void.
        tvadb_file_sink sink{list_item, out};
        rc = tvadb_walk_files(files, &sink, msg, mn);
        if (rc != TVRCH_OK)
            return rc;
    }
    if (tvadb_buf_adds(out, "]") != 0)
        return oom(msg, mn);
    return TVRCH_OK;
}

// ===========================================================================
// Stream link
// ===========================================================================

namespace {

// GET "/link/unlock" for `link`; on success the caller owns *url and *name.
int unlock(const tvadb_sess *s, const char *link, tvadb_str *url, tvadb_str *name,
           long long *size, char *msg, size_t mn)
{
    tvadb_answer a;
    yyjson_val *data = nullptr;
    int rc = get_data(s, "/link/unlock", "link", link, "link/unlock", &a, &data, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    char *pu = nullptr;
    char *pn = nullptr;
    rc = tvadb_unlock_of(data, &pu, &pn, size, msg, mn);
    // Ownership passes to the holders before `rc` is returned, so whatever strings were handed out
    // are freed on a failure too.
    url->reset(pu);
    name->reset(pn);
    return rc;
}

}  // namespace

// Unlocks one link and writes its direct URL, name and size as JSON. Output begins only after the
// unlock succeeded, though a failed allocation can still leave a partial object in `out`.
int tvadb_do_stream(tvadb_sess *s, const char *link, tvadb_buf *out, char *msg, size_t mn)
{
    tvadb_str url;
    tvadb_str name;
    long long size = -1;
    int rc = unlock(s, link, &url, &name, &size, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    if (tvadb_buf_adds(out, "{\"url\":") != 0 || tvadb_buf_json_str(out, url.get()) != 0 ||
        tvadb_buf_adds(out, ",\"name\":") != 0 || tvadb_buf_json_str(out, name.get()) != 0 ||
        tvadb_buf_addf(out, ",\"size\":%lld}", size) != 0)
        return oom(msg, mn);
    return TVRCH_OK;
}

// ===========================================================================
// Download request and link tests
// ===========================================================================

int tvadb_dlcfg_parse(const char *config_json, tvadb_dlcfg *c, char *msg, size_t mn)
{
    *c = tvadb_dlcfg{};
    // A null config and text that does not parse both end as a null root, which the object test
    // below turns into one config error.
    tvadb_doc doc(config_json ? yyjson_read(config_json, std::strlen(config_json), 0) : nullptr);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_obj(root)) {
        tvadb_msgf(msg, mn, "config is not a JSON object");
        return TVRCH_E_CONFIG;
    }
    yyjson_val *link = yyjson_obj_get(root, "Link");
    // An empty Link counts as absent, so it is reported as missing and not passed on to be
    // fetched.
    bool has_link = yyjson_is_str(link) && yyjson_get_str(link)[0] != '\0';
    if (has_link)
        c->link = tvadb_strdup(yyjson_get_str(link));
    c->full_season = yyjson_is_true(yyjson_obj_get(root, "FullSeason")) ? 1 : 0;
    yyjson_val *season = yyjson_obj_get(root, "Season");
    // Keeps the low 32 bits of the integer. Going through uint32_t preserves a small negative
    // value: -1 is read as all one bits and comes back as -1. A value that is not an integer
    // leaves the default in place.
    if (yyjson_is_int(season))
        c->season = static_cast<int>(static_cast<uint32_t>(yyjson_get_uint(season)));
    yyjson_val *episode = yyjson_obj_get(root, "Episode");
    if (yyjson_is_int(episode))
        c->episode = static_cast<int>(static_cast<uint32_t>(yyjson_get_uint(episode)));
    c->keep_instant_only = yyjson_is_true(yyjson_obj_get(root, "KeepInstantOnly")) ? 1 : 0;
    // The strings belong to the document, so Link had to be copied before this point; neither
    // `root` nor `link` may be used after it.
    doc.reset();

    // `has_link` separates the two reasons for a null copy: the text was there but copying failed,
    // or there was no usable Link at all.
    if (has_link && !c->link) {
        tvadb_dlcfg_free(c);
        return oom(msg, mn);
    }
    if (!c->link) {
        tvadb_dlcfg_free(c);
        tvadb_msgf(msg, mn, "config has no Link");
        return TVRCH_E_CONFIG;
    }
    // Each failure path frees the config before returning, so the caller needs to call
    // tvadb_dlcfg_free only after success. A link of exactly 3072 bytes is still accepted.
    if (std::strlen(c->link) > 3072) {
        tvadb_dlcfg_free(c);
        tvadb_msgf(msg, mn, "Link longer than 3 KiB");
        return TVRCH_E_CONFIG;
    }
    return TVRCH_OK;
}

// Resets the whole structure after freeing, so calling it again on the same config frees only a
// null pointer.
void tvadb_dlcfg_free(tvadb_dlcfg *c)
{
    std::free(c->link);
    *c = tvadb_dlcfg{};
}

namespace {

// Checks whatever length it is given; the caller uses it for the 40-character form of the hash.
// The cast matters because isxdigit is undefined for negative char values.
int is_hex32(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(s[i])))
            return 0;
    }
    return 1;
}

// Accepts letters of either case and the digits 2 to 7, so 0, 1, 8 and 9 rule a hash out.
bool is_base32(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
        if (!ok)
            return false;
    }
    return true;
}

// The length test comes first, so memcmp never reads past the `n` bytes when a marker would begin
// near the end.
bool has_at(const unsigned char *b, size_t n, size_t i, const char *m, size_t mlen)
{
    return i + mlen <= n && std::memcmp(b + i, m, mlen) == 0;
}

}  // namespace

int tvadb_link_is_magnet(const char *link)
{
    if (!link || std::strncmp(link, "magnet:?", 8) != 0)
        return 0;
    const char *xt = std::strstr(link, "xt=urn:btih:");
    if (!xt)
        return 0;
    const char *hash = xt + std::strlen("xt=urn:btih:");
    // The hash runs to the next "&" or the end of the link, and its length picks the alphabet: 32
    // characters must be base32 and 40 must be hex. Any other length is refused, so a link with a
    // 39-digit hash is not taken for a magnet.
    size_t len = std::strcspn(hash, "&");
    if (len == 32)
        return is_base32(hash, len) ? 1 : 0;
    if (len == 40)
        return is_hex32(hash, len);
    return 0;
}

// A quick guess from marker strings found anywhere in the bytes, with no parsing. It tells a web
// page from a torrent, while tvadb_bencode_complete does the strict check afterwards.
int tvadb_sniff_torrent(const void *data, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(data);
    if (!b || n < 16 || b[0] != 'd')
        return 0;
    bool info = false, path = false, length = false, announce = false;
    for (size_t i = 0; i < n; ++i) {
        info = info || has_at(b, n, i, "4:info", 6);
        path = path || has_at(b, n, i, "4:path", 6);
        length = length || has_at(b, n, i, "6:length", 8);
        announce = announce || has_at(b, n, i, "8:announce", 10);
        if (info && (announce || (length && path)))
            return 1;
    }
    return 0;
}

// Returns 1 only if the bytes are exactly one bencoded dictionary, with nothing missing and
// nothing after it. For "d1:ai1ee", "d" opens and expects a key, "1:a" is the key, "i1e" its
// value, and the last "e" closes at offset 8, which equals the length. The order of keys is not
// checked.
int tvadb_bencode_complete(const char *b, size_t n)
{
    // An iterative walk: a torrent is outside input, so nesting must not
    // cost stack. Deeper nesting than any real torrent uses is refused.
    constexpr int kMaxDepth = 256;
    char kind[kMaxDepth];      // 'd' or 'l'
    bool want_key[kMaxDepth];  // dictionaries alternate key, value
    int depth = 0;
    size_t i = 0;
    if (!b || n == 0 || b[0] != 'd')
        return 0;
    while (i < n) {
        char c = b[i];
        if (depth > 0 && c == 'e') {
            // An "e" is legal in a dictionary only where a key could start. Lists have no such
            // state.
            if (kind[depth - 1] == 'd' && !want_key[depth - 1])
                return 0;  // a key without its value
            --depth;
            ++i;
            // Closing the outer dictionary ends the walk at once, so trailing bytes make the
            // answer 0.
            if (depth == 0)
                return i == n ? 1 : 0;
        } else {
            if (depth > 0 && kind[depth - 1] == 'd' && want_key[depth - 1] &&
                !(c >= '0' && c <= '9'))
                return 0;  // dictionary keys are byte strings
            if (c == 'd' || c == 'l') {
                if (depth == kMaxDepth)
                    return 0;
                // Only a dictionary starts by expecting a key. The parent's own flag is left alone
                // here and flips when this container's "e" is reached, because only then is its
                // value finished.
                kind[depth] = c;
                want_key[depth] = (c == 'd');
                ++depth;
                ++i;
                continue;  // the container's value ends at its 'e'
            }
            if (depth == 0)
                return 0;
            if (c == 'i') {
                ++i;
                if (i < n && b[i] == '-')
                    ++i;
                size_t start = i;
                while (i < n && b[i] >= '0' && b[i] <= '9')
                    ++i;
                // Requires at least one digit and the closing "e", so "ie", "i-e" and an integer
                // cut off by the end of the data are all refused.
                if (i == start || i >= n || b[i] != 'e')
                    return 0;
                ++i;
            } else if (c >= '0' && c <= '9') {
                size_t len = 0;
                while (i < n && b[i] >= '0' && b[i] <= '9') {
                    size_t d = static_cast<size_t>(b[i] - '0');
                    // Checked before multiplying, so the length cannot overflow. With n = 100 and
                    // the digits "101", len is 10 when d is 1, and (100 - 1) / 10 is 9, so the
                    // string is refused.
                    if (len > (n - d) / 10)
                        return 0;  // longer than the data could ever hold
                    len = len * 10 + d;
                    ++i;
                }
                if (i >= n || b[i] != ':')
                    return 0;
                ++i;
                // Compares with what is left instead of adding `len` to `i`, so the test itself
                // cannot wrap around. A string ending exactly at the last byte passes, and the
                // loop then ends without the closing "e".
                if (len > n - i)
                    return 0;  // cut short
                i += len;
            } else {
                return 0;
            }
        }
        // A value (or a key) just ended inside a dictionary: flip to the other.
        if (depth > 0 && kind[depth - 1] == 'd')
            want_key[depth - 1] = !want_key[depth - 1];
    }
    return 0;  // ran out before the outer dictionary closed
}

// ===========================================================================
// Download flow
// ===========================================================================

namespace {

// The text of a magnet link at the start of `body`: up to the first CR or LF.
tvadb_str magnet_in_answer(const char *body)
{
    return tvadb_str(tvadb_strndup(body, std::strcspn(body, "\r\n")));
}

// Common tail of both upload requests: `sent` is the transport result, after which status,
// envelope and record are checked in that order. On success `added` holds the service's record as
// text, and `mid` and `ready` drive the rest of the download flow.
int upload_answer(int sent, tvadb_answer *a, tvadb_buf *added, long long *mid, int *ready,
                  char *msg, size_t mn)
{
    if (sent != 0)
        return TVRCH_E_NETWORK;
    int rc = check_2xx(*a, "magnet/upload", msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    yyjson_val *data = nullptr;
    rc = a->envelope(&data, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    char *rec = nullptr;
    rc = tvadb_upload_of(data, mid, ready, &rec, msg, mn);
    // Takes ownership before `rc` is tested, so the record is freed on the error return as well.
    tvadb_str record(rec);
    if (rc != TVRCH_OK)
        return rc;
    if (tvadb_buf_adds(added, record.get()) != 0)
        return oom(msg, mn);
    return TVRCH_OK;
}

// The magnet travels as a query parameter and the POST body is empty. The transport result is
// passed on unexamined, since upload_answer turns it into an error code.
int upload_magnet(const tvadb_sess *s, const char *magnet, tvadb_buf *added, long long *mid,
                  int *ready, char *msg, size_t mn)
{
    tvadb_buf u{};
    tvadb_buf_guard u_guard(&u);
    if (url_start(&u, s, "/magnet/upload") != 0 || tvadb_buf_query(&u, "magnets[]", magnet) != 0)
        return oom(msg, mn);
    tvadb_answer a;
    int sent = tvadb_http_post(s->io, u.p, "application/x-www-form-urlencoded", "", &a.r,
                               key_of(s), msg, mn);
    return upload_answer(sent, &a, added, mid, ready, msg, mn);
}

// Tries the cheapest reading of the link first: a magnet is uploaded directly, a web address is
// fetched to see whether it answers with a magnet, and otherwise the content must be a whole
// torrent file, which goes up as a form. Each successful route ends in upload_answer.
int upload_link(const tvadb_sess *s, const tvadb_dlcfg *c, tvadb_buf *added, long long *mid,
                int *ready, char *msg, size_t mn)
{
    if (tvadb_link_is_magnet(c->link))
        return upload_magnet(s, c->link, added, mid, ready, msg, mn);

    tvadb_answer web;
    // `r` is an alias into `web`, so each web.reset() also releases the body that `r` shows.
    tvadb_resp &r = web.r;
    if (tvadb_http(s->io, c->link, nullptr, &r, key_of(s), msg, mn) == 0) {
        if (std::strncmp(r.body, "magnet:?", 8) == 0) {
            // The link itself is a web address, which the service cannot add
            // as a magnet: upload the magnet link the answer carries.
            tvadb_str magnet = magnet_in_answer(r.body);
            // Possible only because the magnet text has been copied out of the body; the copy has
            // to come before the reset.
            web.reset();
            if (!magnet)
                return oom(msg, mn);
            return upload_magnet(s, magnet.get(), added, mid, ready, msg, mn);
        }
        web.reset();
    }
    // Failure of the request above does not decide the outcome, so any message it left is wiped
    // before the steps that do.
    std::memset(msg, 0, mn);

    if (tvadb_http(s->io, c->link, nullptr, &r, key_of(s), msg, mn) != 0)
        return TVRCH_E_NETWORK;
    if (!tvadb_sniff_torrent(r.body, r.len)) {
        tvadb_msgf(msg, mn, "Link is not a magnet, a redirect-to-magnet or a torrent file");
        return TVRCH_E_PROTOCOL;
    }
    // Answers arrive as NUL-terminated text; a torrent's binary piece hashes
    // nearly always hold a zero byte, which cuts the text short. Uploading
    // the remainder would hand the service a corrupt torrent.
    if (!tvadb_bencode_complete(r.body, r.len)) {
        tvadb_msgf(msg, mn,
                   "torrent file could not be carried whole: the fetched text is not one "
                   "complete bencoded dictionary (cut short at a zero byte, or malformed)");
        return TVRCH_E_PROTOCOL;
    }
    tvadb_buf form{};
    tvadb_buf_guard form_guard(&form);
    int framed = tvadb_multipart_torrent(&form, r.body, r.len);
    // -2 is kept apart from other failures because the file's own bytes contain the form's
    // separator, which would end the part early. Any other non-zero result is reported as lack of
    // memory.
    if (framed == -2) {
        tvadb_msgf(msg, mn, "torrent file cannot be uploaded: it holds the form boundary text");
        return TVRCH_E_PROTOCOL;
    }
    if (framed != 0)
        return oom(msg, mn);
    // The form now holds the torrent, so the fetched copy is released before the upload.
    web.reset();

    tvadb_buf u{};
    tvadb_buf_guard u_guard(&u);
    if (url_start(&u, s, "/magnet/upload/file") != 0)
        return oom(msg, mn);
    tvadb_answer up;
    int sent = tvadb_http(s->io, u.p, form.p, &up.r, key_of(s), msg, mn);
    return upload_answer(sent, &up, added, mid, ready, msg, mn);
}

// Ends the flow without an instant link.
int added_only(tvadb_sess *s, const tvadb_dlcfg *c, long long mid, const tvadb_buf *added,
               tvadb_buf *out, char *msg, size_t mn)
{
    // With keep_instant_only set, a transfer that gave no instant link is removed from the account
    // first. If that fails, its error is returned and `out` stays untouched.
    if (c->keep_instant_only) {
        int rc = tvadb_do_delete(s, mid, msg, mn);
        if (rc != TVRCH_OK)
            return rc;
    }
    if (tvadb_buf_adds(out, added->p) != 0)
        return oom(msg, mn);
    return TVRCH_OK;
}

// Index of the file to unlock at once, or -1.
long pick_episode(const tvadb_links &ls, int season, int episode)
{
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        // A file needs a link to be unlocked and a name to be matched, so one lacking either is
        // passed over. The first file whose name gives both numbers wins.
        if (!f.link || !f.name)
            continue;
        int fs = 0, fe = 0;
        if (tvadb_season_episode(f.name, &fs, &fe) && fs == season && fe == episode)
            return static_cast<long>(i);
    }
    return -1;
}

// Picks the biggest file that has a link, or returns -1 if there is none. On equal sizes the
// earlier file stays, because only a strictly larger one replaces it.
long pick_largest(const tvadb_links &ls)
{
    long best = -1;
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        // Negative sizes mean unknown and cannot be ranked; a size of 0 still qualifies.
        if (!f.link || f.size <= -1)
            continue;
        if (best < 0 || f.size > ls.v[best].size)
            best = static_cast<long>(i);
    }
    return best;
}

}  // namespace

// Uploads the configured link and, if the magnet is ready at once, also unlocks one of its files.
// The result is either the upload record alone or an object with InstantURL, InstantName,
// InstantSize and that record under Payload.
int tvadb_do_download(tvadb_sess *s, const char *config_json, int writes_allowed, tvadb_buf *out,
                      char *msg, size_t mn)
{
    // Tested before the config is parsed or any request is made, so a refused call leaves the
    // account unchanged.
    if (!writes_allowed) {
        tvadb_msgf(msg, mn,
                   "download() adds transfers to the account; call tvadb_allow_writes(1) first");
        return TVRCH_E_REFUSED_WRITE;
    }
    tvadb_dlcfg c{};
    int rc = tvadb_dlcfg_parse(config_json, &c, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    // Registered only after parsing succeeded, since a failed parse has already freed its config.
    // From here each return releases the link.
    auto c_guard = tvadb_on_exit([&c] { tvadb_dlcfg_free(&c); });

    tvadb_buf added{};
    tvadb_buf_guard added_guard(&added);
    long long mid = -1;
    int ready = 0;
    rc = upload_link(s, &c, &added, &mid, &ready, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    if (mid < 0) {
        tvadb_msgf(msg, mn, "upload returned no magnet id");
        return TVRCH_E_PROTOCOL;
    }
    // A magnet that is not ready has no files to unlock yet, so the flow ends with the upload
    // record.
    if (!ready)
        return added_only(s, &c, mid, &added, out, msg, mn);

    tvadb_links ls{};
    int nonempty = 0;
    // Set up before collection starts, so a list left partly filled by a failure is freed too.
    auto ls_guard = tvadb_on_exit([&ls] { tvadb_links_free(&ls); });
    {
        tvadb_answer a;
        yyjson_val *data = nullptr;
        rc = get_files(s, mid, &a, &data, msg, mn);
        if (rc != TVRCH_OK)
            return rc;
        // `ls` is read after this block has destroyed the answer, so it must not hold pointers
        // into the JSON document.
        rc = tvadb_collect_files(data, &ls, &nonempty, msg, mn);
        if (rc != TVRCH_OK)
            return rc;
    }
    if (!nonempty)
        return added_only(s, &c, mid, &added, out, msg, mn);

    long pick;
    // The season and episode numbers count only for a full season with an episode above 0, where
    // the wanted file is one among many. In other cases the largest file is taken as the main one.
    if (c.full_season && c.episode > 0) {
        pick = pick_episode(ls, c.season, c.episode);
        if (pick < 0) {
            if (tvadb_buf_adds(out, added.p) != 0)
                return oom(msg, mn);
            return TVRCH_OK;
        }
    } else {
        pick = pick_largest(ls);
        if (pick < 0) {
            tvadb_msgf(msg, mn, "ready magnet has no usable links");
            return TVRCH_E_PROTOCOL;
        }
    }

    tvadb_str url;
    tvadb_str name;
    long long size = -1;
    rc = unlock(s, ls.v[pick].link, &url, &name, &size, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    // `added.p` is inserted without quoting because it is JSON text already; escaping it would
    // turn Payload into a string.
    if (tvadb_buf_adds(out, "{\"InstantURL\":") != 0 || tvadb_buf_json_str(out, url.get()) != 0 ||
        tvadb_buf_adds(out, ",\"InstantName\":") != 0 ||
        tvadb_buf_json_str(out, name.get()) != 0 ||
        tvadb_buf_addf(out, ",\"InstantSize\":%lld,\"Payload\":", size) != 0 ||
        tvadb_buf_adds(out, added.p) != 0 || tvadb_buf_adds(out, "}") != 0)
        return oom(msg, mn);
    return TVRCH_OK;
}

// Succeeds only when the status and the envelope both do; the data itself is not read. The
// parameter is "id" here, while the file listing uses "id[]".
int tvadb_do_delete(tvadb_sess *s, long long mid, char *msg, size_t mn)
{
    char num[TVADB_INT_TEXT_MAX + 1];
    *tvadb_int_text(num, mid) = '\0';
    tvadb_answer a;
    yyjson_val *data = nullptr;
    return get_data(s, "/magnet/delete", "id", num, "magnet/delete", &a, &data, msg, mn);
}

// ===========================================================================
// The operations' own steps
// ===========================================================================

int tvadb_steps_validate(const tavrin_io *io, const tvadb_cfg *cfg, tvadb_buf *res, char *msg,
                         size_t mn)
{
    tvadb_sess s{};
    int rc = tvadb_sess_open(&s, io, cfg, msg, mn);
    // Returning without closing is right here: a failed open leaves no encoded key to free.
    if (rc != TVRCH_OK)
        return rc;
    rc = tvadb_do_validate(&s, cfg->id, res, msg, mn);
    tvadb_sess_close(&s);
    return rc;
}

// Chooses the listing from the folder's text: null or empty gives the root, "torrents" with or
// without a leading slash gives the magnets, and "m" followed by a digit gives one magnet's files.
// Anything else is reported as not found without a request being sent.
int tvadb_steps_list(const tavrin_io *io, const tvadb_cfg *cfg, const char *folder_id,
                     tvadb_buf *res, char *msg, size_t mn)
{
    const char *f = folder_id ? folder_id : "";
    tvadb_sess s{};
    int rc = tvadb_sess_open(&s, io, cfg, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    if (f[0] == '\0') {
        rc = tvadb_do_list_root(res, msg, mn);
    } else if (std::strcmp(f, "torrents") == 0 || std::strcmp(f, "/torrents") == 0) {
        rc = tvadb_do_list_torrents(&s, res, msg, mn);
    } else if (f[0] == 'm' && f[1] >= '0' && f[1] <= '9') {
        // Skips the "m" and reads the decimal id, so "m42" lists magnet 42, matching the path
        // written by emit_folder_item.
        rc = tvadb_do_list_folder(&s, std::strtoll(f + 1, nullptr, 10), res, msg, mn);
    } else {
        // The host's text, cleaned, cut as far as a message reaches.
        char shown[TVADB_MSG_SIZE];
        tvadb_utf8_clean(shown, sizeof shown, f, std::strlen(f));
        tvadb_msgf(msg, mn, "no such folder: %s", shown);
        rc = TVRCH_E_NOTFOUND;
    }
    tvadb_sess_close(&s);
    return rc;
}

// Reads the link out of the entry before opening a session, so a bad entry costs no request.
int tvadb_steps_stream(const tavrin_io *io, const tvadb_cfg *cfg, const char *entry_json,
                       tvadb_buf *res, char *msg, size_t mn)
{
    char *raw = nullptr;
    int rc = tvadb_entry_link(entry_json, &raw, msg, mn);
    // Takes the string over before `rc` is tested, so it is freed on each return, and it lives
    // until tvadb_do_stream has finished with it.
    tvadb_str link(raw);
    if (rc != TVRCH_OK)
        return rc;
    tvadb_sess s{};
    rc = tvadb_sess_open(&s, io, cfg, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    rc = tvadb_do_stream(&s, link.get(), res, msg, mn);
    tvadb_sess_close(&s);
    return rc;
}

// Wraps the download flow in a session that is closed whether the flow succeeds or fails. The
// write permission is passed through and tested inside tvadb_do_download, before any request.
int tvadb_steps_download(const tavrin_io *io, const tvadb_cfg *cfg, const char *config_json,
                         int writes_allowed, tvadb_buf *res, char *msg, size_t mn)
{
    tvadb_sess s{};
    int rc = tvadb_sess_open(&s, io, cfg, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    rc = tvadb_do_download(&s, config_json, writes_allowed, res, msg, mn);
    tvadb_sess_close(&s);
    return rc;
}
