// The flat exported API and the process-wide transport selection.
#include <cstring>

#include "tvadb_internal.h"

namespace {

// The selection, read without a lock: writers take g_io_lock among
// themselves and make the sequence odd while they change the record, and a
// reader copies the record and takes the copy only when the sequence was
// even and the same before and after (a sequence lock). Every field is an
// atomic word, so a reader that overlaps a change reads no torn value and
// simply reads again.
tvadb_lock_t g_io_lock = TVADB_LOCK_INIT;
std::atomic<unsigned long> g_io_seq{0};
std::atomic<bool> g_io_set{false};  // false: the built-in transport, if any
std::atomic<void *> g_io_ctx{nullptr};
std::atomic<decltype(tavrin_io::http_get)> g_io_get{nullptr};
std::atomic<decltype(tavrin_io::http_post)> g_io_post{nullptr};
std::atomic<decltype(tavrin_io::free_buf)> g_io_free{nullptr};

// Called with g_io_lock held. Null selects the built-in transport. Each
// field is stored with release order, so that a reader that sees a new
// field also sees the odd sequence stored before it.
void select(const tavrin_io *io)
{
    constexpr auto rel = std::memory_order_release;
    unsigned long s = g_io_seq.load(std::memory_order_relaxed);
    g_io_seq.store(s + 1, std::memory_order_relaxed);
    g_io_set.store(io != nullptr, rel);
    g_io_ctx.store(io ? io->ctx : nullptr, rel);
    g_io_get.store(io ? io->http_get : nullptr, rel);
    g_io_post.store(io ? io->http_post : nullptr, rel);
    g_io_free.store(io ? io->free_buf : nullptr, rel);
    g_io_seq.store(s + 2, rel);
}

// Copies the selected record into *copy and returns copy, or null for none.
// The fields are read with acquire order, so the sequence is read again
// after them.
const tavrin_io *tvadb_io_current(tavrin_io *copy)
{
    constexpr auto acq = std::memory_order_acquire;
    bool set;
    for (;;) {
        unsigned long s = g_io_seq.load(acq);
        set = g_io_set.load(acq);
        copy->ctx = g_io_ctx.load(acq);
        copy->http_get = g_io_get.load(acq);
        copy->http_post = g_io_post.load(acq);
        copy->free_buf = g_io_free.load(acq);
        if ((s & 1) == 0 && g_io_seq.load(std::memory_order_relaxed) == s)
            break;
    }
    if (set)
        return copy;
    const tavrin_io *builtin = tvadb_io_curl();
    if (!builtin)
        return nullptr;
    *copy = *builtin;
    return copy;
}

// Runs one handler operation for the flat API: on the selected transport,
// and as a probe (result only in per-thread storage) when there is no
// usable output buffer.
int flat(tvadb_op op, const char *settings_json, const char *arg, char *out_json, int cap)
{
    tavrin_io copy;
    const tavrin_io *io = tvadb_io_current(&copy);
    if (out_json && cap > 0)
        return tvadb_run_op(op, io, settings_json, arg, out_json, cap, false);
    return tvadb_run_op(op, io, settings_json, arg, nullptr, 0, true);
}

}  // namespace

// ===========================================================================
// Transport selection
// ===========================================================================

extern "C" TVRCH_API int tvadb_set_io(const tavrin_io *io)
{
    if (io && (!io->http_get || !io->http_post))
        return TVRCH_E_CONFIG;
    tvadb_lock_guard lock(&g_io_lock);
    select(io);
    return TVRCH_OK;
}

extern "C" TVRCH_API int tvadb_use_curl(void)
{
    if (!tvadb_io_curl())
        return TVRCH_E_NOTSUPPORTED;
    tvadb_lock_guard lock(&g_io_lock);
    select(nullptr);
    return TVRCH_OK;
}

extern "C" TVRCH_API int tvadb_use_fake(void)
{
    tvadb_lock_guard lock(&g_io_lock);
    select(tvadb_io_fake());
    return TVRCH_OK;
}

// ===========================================================================
// Flat operations
// ===========================================================================

extern "C" TVRCH_API int tvadb_validate(const char *settings_json, char *out_json, int cap)
{
    return flat(TVADB_OP_VALIDATE, settings_json, nullptr, out_json, cap);
}

extern "C" TVRCH_API int tvadb_list(const char *settings_json, const char *folder_id,
                                    char *out_json, int cap)
{
    return flat(TVADB_OP_LIST, settings_json, folder_id, out_json, cap);
}

extern "C" TVRCH_API int tvadb_stream_url(const char *settings_json, const char *entry_json,
                                          char *out_json, int cap)
{
    return flat(TVADB_OP_STREAM, settings_json, entry_json, out_json, cap);
}

extern "C" TVRCH_API int tvadb_download(const char *settings_json, const char *config_json,
                                        char *out_json, int cap)
{
    return flat(TVADB_OP_DOWNLOAD, settings_json, config_json, out_json, cap);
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
