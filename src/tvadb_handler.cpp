// The handler record and the call frame shared by the four operations: the
// one place where an operation's status and message become the caller's
// documents and this thread's last result and last error.
#include <cstring>

#include "tvadb_internal.h"

int tvadb_call::fail(int rc, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    tvadb_vmsgf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    return rc;
}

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

// The code the error document carries, or null: a token (tvadb_code_copy's
// rule, checked again here whoever set it) that holds no form of the key.
const char *error_code(const tvadb_call *c)
{
    char tok[TVADB_CODE_SIZE];
    tvadb_code_copy(tok, c->code, strnlen(c->code, sizeof c->code));
    if (!tok[0])
        return nullptr;
    const char *key = c->key();
    if (key && std::strlen(key) >= 4 &&
        (std::strstr(c->code, key) ||
         (c->key_enc && std::strstr(c->code, c->key_enc.get()))))
        return nullptr;
    return c->code;
}

// Turns the outcome of the call into the caller's document, this thread's
// last result and last error, and the status returned. A probe (the flat
// API's call without a buffer) whose result is kept succeeds.
int finish(tvadb_call *c, int rc, char *out, int cap, bool probe)
{
    // The host knows no status of its own for running out of memory.
    if (rc == TVADB_E_NOMEM)
        rc = TVRCH_E_PROTOCOL;
    tvadb_buf *ok = &c->res;
    if (rc == TVRCH_OK) {
        // A success that wrote nothing reports "{}" (also when even that
        // cannot be stored: the caller still gets it, the last result is "").
        if (!ok->p)
            tvadb_buf_add(ok, "{}", 2);
        int e = ok->p ? emit(ok->p, ok->n, out, cap) : emit("{}", 2, out, cap);
        if (probe && e == TVRCH_E_BUFFER && ok->p && ok->p[0] != '\0')
            e = TVRCH_OK;
        tvadb_publish(e, e == TVRCH_OK ? "" : "output buffer too small", ok);
        return e;
    }
    // The one cut to the size of a message happens here, where the key is
    // known: a cut through the key leaves a piece that masking whole keys
    // cannot find.
    char *msg = c->msg;
    bool cut = std::strlen(msg) > TVADB_MSG_SIZE - 1;
    if (cut)
        msg[tvadb_utf8_cut(msg, TVADB_MSG_SIZE - 1)] = '\0';
    tvadb_mask(msg, c->key(), cut);
    const char *code = error_code(c);
    tvadb_text doc;
    bool built = tvadb_buf_adds(&doc, "{\"error\":") == 0 && tvadb_buf_json_str(&doc, msg) == 0 &&
                 (!code || (tvadb_buf_adds(&doc, ",\"code\":") == 0 &&
                            tvadb_buf_json_str(&doc, code) == 0)) &&
                 tvadb_buf_add(&doc, "}", 1) == 0;
    // The caller gets the error document or, when it does not fit or cannot
    // be built, the empty text; never what the buffer held before.
    if (out && cap > 0) {
        if (!built || doc.n + 1 > static_cast<size_t>(cap))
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

// The frame around an operation's own steps, which run only when the
// settings parsed and a transport is present.
template <typename Steps>
int run_frame(const tavrin_io *io, const char *settings_json, const char *arg, char *out, int cap,
              bool probe, Steps steps)
{
    tvadb_call c;
    if (tvadb_result_buf(settings_json, arg, &c.res) != 0)
        return finish(&c, c.oom(), out, cap, probe);
    int rc = tvadb_cfg_parse(settings_json, &c.cfg, c.msg, sizeof c.msg);
    if (rc != TVRCH_OK)
        return finish(&c, rc, out, cap, probe);
    if (!io)
        return finish(&c, c.fail(TVRCH_E_NETWORK, "no transport"), out, cap, probe);
    c.io = io;
    c.key_enc.reset(tvadb_percent_encode(c.cfg.apikey));
    if (!c.key_enc)
        return finish(&c, c.oom(), out, cap, probe);
    return finish(&c, steps(&c), out, cap, probe);
}

int h_validate(const tavrin_io *io, const char *settings_json, char *out, int cap)
{
    return tvadb_run_op(TVADB_OP_VALIDATE, io, settings_json, nullptr, out, cap, false);
}

int h_list(const tavrin_io *io, const char *settings_json, const char *folder_id, char *out,
           int cap)
{
    return tvadb_run_op(TVADB_OP_LIST, io, settings_json, folder_id, out, cap, false);
}

int h_stream_url(const tavrin_io *io, const char *settings_json, const char *entry_json,
                 char *out, int cap)
{
    return tvadb_run_op(TVADB_OP_STREAM, io, settings_json, entry_json, out, cap, false);
}

int h_download(const tavrin_io *io, const char *settings_json, const char *config_json,
               char *out, int cap)
{
    return tvadb_run_op(TVADB_OP_DOWNLOAD, io, settings_json, config_json, out, cap, false);
}

}  // namespace

int tvadb_run_op(tvadb_op op, const tavrin_io *io, const char *settings_json, const char *arg,
                 char *out, int cap, bool probe)
{
    switch (op) {
    case TVADB_OP_VALIDATE:
        return run_frame(io, settings_json, nullptr, out, cap, probe,
                         [](tvadb_call *c) { return tvadb_steps_validate(c); });
    case TVADB_OP_LIST:
        return run_frame(io, settings_json, arg, out, cap, probe,
                         [arg](tvadb_call *c) { return tvadb_steps_list(c, arg); });
    case TVADB_OP_STREAM:
        return run_frame(io, settings_json, arg, out, cap, probe,
                         [arg](tvadb_call *c) { return tvadb_steps_stream(c, arg); });
    case TVADB_OP_DOWNLOAD:
        break;
    }
    return run_frame(io, settings_json, arg, out, cap, probe, [arg](tvadb_call *c) {
        return tvadb_steps_download(c, arg, s_writes.load() != 0 ? 1 : 0);
    });
}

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
