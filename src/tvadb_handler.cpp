// The handler record and the call frame shared by the four operations: the
// one place where an operation's status and message become the caller's
// documents and this thread's last result and last error.
#include <cstring>

#include "tvadb_internal.h"

namespace {

// Process-wide write permission, 0 at load. Read and written atomically.
std::atomic<long long> s_writes{0};

int emit(const char *json, size_t len, char *out, int cap)
{
    if (!out || cap <= 0)
        return TVRCH_E_BUFFER;
    size_t need = len + 1;
    if (need > static_cast<size_t>(cap)) {
        out[0] = '\0';
        return TVRCH_E_BUFFER;
    }
    std::memcpy(out, json, need);
    return TVRCH_OK;
}

int finish(int rc, tvadb_buf *ok, char *msg, const char *key, char *out, int cap)
{
    if (rc == TVRCH_OK) {
        // A success that wrote nothing reports "{}" (also when even that
        // cannot be stored: the caller still gets it, the last result is "").
        if (!ok->p)
            tvadb_buf_add(ok, "{}", 2);
        int e = ok->p ? emit(ok->p, ok->n, out, cap) : emit("{}", 2, out, cap);
        tvadb_publish(e, e == TVRCH_OK ? "" : "output buffer too small", ok);
        return e;
    }
    // The one cut to the size of a message happens here, where the key is
    // known: a cut through the key leaves a piece that masking whole keys
    // cannot find.
    bool cut = std::strlen(msg) > TVADB_MSG_SIZE - 1;
    if (cut)
        msg[tvadb_utf8_cut(msg, TVADB_MSG_SIZE - 1)] = '\0';
    tvadb_scrub(msg, key);
    if (cut)
        tvadb_scrub_tail(msg, key);
    tvadb_buf doc{};
    tvadb_buf_guard doc_guard(&doc);
    bool built = tvadb_buf_adds(&doc, "{\"error\":") == 0 && tvadb_buf_json_str(&doc, msg) == 0 &&
                 tvadb_buf_adds(&doc, "}") == 0;
    if (built && out && cap > 0) {
        if (doc.n + 1 > static_cast<size_t>(cap))
            out[0] = '\0';
        else
            std::memcpy(out, doc.p, doc.n + 1);
    }
    // The last result becomes the empty text; the buffer stays with the thread.
    if (ok->p) {
        ok->n = 0;
        ok->p[0] = '\0';
    }
    tvadb_publish(rc, msg, ok);
    return rc;
}

// The frame around an operation's own steps. `steps` runs only when the
// settings parsed and a transport is present.
template <typename Steps>
int run_frame(const tavrin_io *io, const char *settings_json, const char *arg, char *out, int cap,
              Steps steps)
{
    tvadb_buf res = tvadb_result_buf(settings_json, arg);
    tvadb_buf_guard res_guard(&res);
    // Twice the size of a message, so that finish sees whether a message
    // was longer and makes the cut itself.
    char msg[2 * TVADB_MSG_SIZE];
    std::memset(msg, 0, sizeof msg);

    tvadb_cfg cfg{};
    int rc = tvadb_cfg_parse(settings_json, 1, &cfg, msg, sizeof msg);
    if (rc != TVRCH_OK)
        return finish(rc, &res, msg, nullptr, out, cap);
    auto cfg_guard = tvadb_on_exit([&cfg] { tvadb_cfg_free(&cfg); });

    if (!io) {
        tvadb_msgf(msg, sizeof msg, "no transport");
        rc = TVRCH_E_NETWORK;
    } else {
        rc = steps(cfg, &res, msg, sizeof msg);
    }
    return finish(rc, &res, msg, cfg.apikey, out, cap);
}

int h_validate(const tavrin_io *io, const char *settings_json, char *out, int cap)
{
    return run_frame(io, settings_json, nullptr, out, cap,
                     [io](const tvadb_cfg &cfg, tvadb_buf *res, char *msg, size_t mn) {
                         return tvadb_steps_validate(io, &cfg, res, msg, mn);
                     });
}

int h_list(const tavrin_io *io, const char *settings_json, const char *folder_id, char *out,
           int cap)
{
    return run_frame(io, settings_json, folder_id, out, cap,
                     [io, folder_id](const tvadb_cfg &cfg, tvadb_buf *res, char *msg, size_t mn) {
                         return tvadb_steps_list(io, &cfg, folder_id, res, msg, mn);
                     });
}

int h_stream_url(const tavrin_io *io, const char *settings_json, const char *entry_json,
                 char *out, int cap)
{
    return run_frame(io, settings_json, entry_json, out, cap,
                     [io, entry_json](const tvadb_cfg &cfg, tvadb_buf *res, char *msg, size_t mn) {
                         return tvadb_steps_stream(io, &cfg, entry_json, res, msg, mn);
                     });
}

int h_download(const tavrin_io *io, const char *settings_json, const char *config_json,
               char *out, int cap)
{
    return run_frame(io, settings_json, config_json, out, cap,
                     [io, config_json](const tvadb_cfg &cfg, tvadb_buf *res, char *msg, size_t mn) {
                         int writes = s_writes.load() != 0 ? 1 : 0;
                         return tvadb_steps_download(io, &cfg, config_json, writes, res, msg, mn);
                     });
}

}  // namespace

extern const tvrch_handler tvadb_handler = {
    "ALLDEBRID", 0x2fu, h_validate, h_list, h_stream_url, h_download,
};

extern "C" TVRCH_API const tvrch_handler *tvrch_get(void)
{
    return &tvadb_handler;
}

extern "C" TVRCH_API int tvadb_allow_writes(int enable)
{
    s_writes.store(enable != 0 ? 1 : 0);
    return TVRCH_OK;
}
