// The flat exported API, the process-wide transport selection and the
// per-thread last result and last error.
#include <cstring>

#include "tvadb_internal.h"

namespace {

// This thread's last result, and a spare buffer. A successful call's buffer
// becomes the last result as it is; the last result stays valid until the
// thread's next call starts, which then writes into the same storage, so a
// thread's calls write into pages it already has. A spare above the keep
// limit is given back, and so is most of a large buffer that now holds a
// small result.
struct result_slot {
    tvadb_buf live{};
    tvadb_buf spare{};

    result_slot() = default;
    ~result_slot()
    {
        tvadb_buf_free(&live);
        tvadb_buf_free(&spare);
    }
    result_slot(const result_slot &) = delete;
    result_slot &operator=(const result_slot &) = delete;

    // Keeps `b` as the spare when it is the larger one within the limit.
    void keep(tvadb_buf *b)
    {
        if (b->cap > TVADB_KEEP_BYTES || b->cap <= spare.cap) {
            tvadb_buf_free(b);
            return;
        }
        tvadb_buf_free(&spare);
        spare = *b;
        *b = tvadb_buf{};
        spare.n = 0;
        spare.p[0] = '\0';
    }
};

// Per-thread texts. They free themselves when their thread ends, so a host
// that starts and ends many threads does not leak.
thread_local result_slot t_result;
thread_local tvadb_str t_error;
thread_local char t_redact[2048];

tvadb_lock_t g_io_lock = TVADB_LOCK_INIT;
const tavrin_io *g_io = nullptr;
tavrin_io g_user_io;

// A copy that cannot be allocated leaves null, which reads as "".
void replace(tvadb_str &slot, const char *text)
{
    slot.reset();
    slot.reset(tvadb_strdup(text));
}

// Copies the selected record into *copy and returns copy, or null for none.
const tavrin_io *tvadb_io_current(tavrin_io *copy)
{
    tvadb_lock_guard lock(&g_io_lock);
    const tavrin_io *sel = g_io ? g_io : tvadb_io_curl();
    if (!sel)
        return nullptr;
    *copy = *sel;
    return copy;
}

// Runs one handler operation for the flat API: on the selected transport,
// and as a probe (result only in per-thread storage) when there is no
// usable output buffer.
template <typename Call>
int flat(char *out_json, int cap, Call call)
{
    tavrin_io copy;
    const tavrin_io *io = tvadb_io_current(&copy);
    if (out_json && cap > 0)
        return call(io, out_json, cap);
    int rc = call(io, nullptr, 0);
    if (rc != TVRCH_E_BUFFER)
        return rc;
    if (tvadb_result_json()[0] == '\0')
        return TVRCH_E_BUFFER;
    replace(t_error, "");
    return TVRCH_OK;
}

}  // namespace

// ===========================================================================
// Per-thread results
// ===========================================================================

namespace {

bool inside(const tvadb_buf &b, const char *p)
{
    auto at = reinterpret_cast<uintptr_t>(p);
    auto lo = reinterpret_cast<uintptr_t>(b.p);
    return p && b.p && at >= lo && at - lo < b.cap;
}

// Capacities stay 256 * 2^k; below that the buffer is left as it is.
void shrink(tvadb_buf *b)
{
    if (b->cap <= TVADB_KEEP_BYTES)
        return;
    size_t c = 256;
    while (c < b->n + 1)
        c <<= 1;
    if (c >= b->cap)
        return;
    if (char *p = static_cast<char *>(std::realloc(b->p, c))) {
        b->p = p;
        b->cap = c;
    }
}

}  // namespace

tvadb_buf tvadb_result_buf(const char *arg1, const char *arg2)
{
    tvadb_buf b{};
    // A host may hand this thread's last result back as an argument; its
    // storage is then left alone until the call is over.
    if (t_result.live.p && !inside(t_result.live, arg1) && !inside(t_result.live, arg2)) {
        b = t_result.live;
        t_result.live = tvadb_buf{};
    } else {
        b = t_result.spare;
        t_result.spare = tvadb_buf{};
    }
    if (b.p) {
        b.n = 0;
        b.p[0] = '\0';
    }
    return b;
}

void tvadb_publish(int rc, const char *err, tvadb_buf *res)
{
    replace(t_error, (rc == 0 || !err) ? "" : err);
    tvadb_buf old = t_result.live;
    t_result.live = tvadb_buf{};
    if (res && res->p) {
        t_result.live = *res;
        *res = tvadb_buf{};
        shrink(&t_result.live);
    }
    t_result.keep(&old);
    if (res)
        t_result.keep(res);
}

extern "C" TVRCH_API const char *tvadb_result_json(void)
{
    return t_result.live.p ? t_result.live.p : "";
}

extern "C" TVRCH_API const char *tvadb_last_error(void)
{
    return t_error ? t_error.get() : "";
}

// ===========================================================================
// Transport selection
// ===========================================================================


extern "C" TVRCH_API int tvadb_set_io(const tavrin_io *io)
{
    if (!io) {
        tvadb_lock_guard lock(&g_io_lock);
        g_io = nullptr;
        return TVRCH_OK;
    }
    if (!io->http_get || !io->http_post)
        return TVRCH_E_CONFIG;
    tvadb_lock_guard lock(&g_io_lock);
    g_user_io = *io;
    g_io = &g_user_io;
    return TVRCH_OK;
}

extern "C" TVRCH_API int tvadb_use_curl(void)
{
    if (!tvadb_io_curl())
        return TVRCH_E_NOTSUPPORTED;
    tvadb_lock_guard lock(&g_io_lock);
    g_io = nullptr;
    return TVRCH_OK;
}

extern "C" TVRCH_API int tvadb_use_fake(void)
{
    tvadb_lock_guard lock(&g_io_lock);
    g_io = tvadb_io_fake();
    return TVRCH_OK;
}

// ===========================================================================
// Flat operations
// ===========================================================================

extern "C" TVRCH_API int tvadb_validate(const char *settings_json, char *out_json, int cap)
{
    return flat(out_json, cap, [=](const tavrin_io *io, char *out, int c) {
        return tvadb_handler.validate(io, settings_json, out, c);
    });
}

extern "C" TVRCH_API int tvadb_list(const char *settings_json, const char *folder_id,
                                    char *out_json, int cap)
{
    return flat(out_json, cap, [=](const tavrin_io *io, char *out, int c) {
        return tvadb_handler.list(io, settings_json, folder_id, out, c);
    });
}

extern "C" TVRCH_API int tvadb_stream_url(const char *settings_json, const char *entry_json,
                                          char *out_json, int cap)
{
    return flat(out_json, cap, [=](const tavrin_io *io, char *out, int c) {
        return tvadb_handler.stream_url(io, settings_json, entry_json, out, c);
    });
}

extern "C" TVRCH_API int tvadb_download(const char *settings_json, const char *config_json,
                                        char *out_json, int cap)
{
    return flat(out_json, cap, [=](const tavrin_io *io, char *out, int c) {
        return tvadb_handler.download(io, settings_json, config_json, out, c);
    });
}

// ===========================================================================
// Constants and helpers
// ===========================================================================

extern "C" TVRCH_API const char *tvadb_version(void)
{
    return "1.0.0";
}

extern "C" TVRCH_API const char *tvadb_runtime_type(void)
{
    return "ALLDEBRID";
}

extern "C" TVRCH_API int tvadb_caps(void)
{
    return static_cast<int>(tvadb_handler.caps);
}

extern "C" TVRCH_API const char *tvadb_base_url(void)
{
    return TVADB_BASE_URL;
}

extern "C" TVRCH_API int tvadb_parse_season_episode(const char *filename, int *out_season,
                                                    int *out_episode)
{
    int season = 0;
    int episode = 0;
    if (!tvadb_season_episode(filename, &season, &episode))
        return 0;
    if (out_season)
        *out_season = season;
    if (out_episode)
        *out_episode = episode;
    return 1;
}

extern "C" TVRCH_API int tvadb_is_torrent_file(const void *bytes, size_t n)
{
    return tvadb_sniff_torrent(bytes, n);
}

extern "C" TVRCH_API int tvadb_is_magnet_link(const char *link)
{
    return tvadb_link_is_magnet(link);
}

extern "C" TVRCH_API const char *tvadb_redact(const char *url)
{
    tvadb_redact_into(url, t_redact, sizeof t_redact);
    return t_redact;
}
