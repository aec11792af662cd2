// The HTTP request layer over the host's transport record, and the mapping
// of HTTP status codes.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "tvadb_internal.h"

// ===========================================================================
// HTTP request layer
// ===========================================================================

namespace {

// Sends one GET or POST through the host's transport callbacks and turns the outcome into either
// an answer record or a one-line error with the API key masked. Both public request functions zero
// the record, check the callbacks they need and share one sender. The answer first borrows the
// transport's buffer; taking ownership swaps that for a padded copy, and freeing looks at which of
// the two is held. Status codes are mapped separately, so an HTTP error still counts as a
// completed request here.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr size_t kMaxUrl = 8192;
constexpr char kFormCt[] = "application/x-www-form-urlencoded";

void release(const tavrin_io *io, char *p)
{
    if (!p)
        return;
    if (io->free_buf)
        io->free_buf(io->ctx, p);
    else
        std::free(p);
}

// One request through the record; `method` null means "POST" with the
// message form of tvadb_http_post.
int send(const tavrin_io *io, const char *url, const char *body, const char *ct,
         const char *method, tvadb_resp *r, const char *key, char *msg, size_t mn)
{
    // A URL of exactly 8192 bytes still passes. Nothing has been allocated yet, so this exit has
    // nothing to release.
    if (std::strlen(url) > kMaxUrl)
        return tvadb_fail(msg, mn, TVRCH_E_NETWORK, "request URL longer than 8 KiB");
    char *b = nullptr;
    long code = 0;
    char *e = nullptr;
    // A non-null body selects POST, even when it is the empty string.
    int rc = body ? io->http_post(io->ctx, url, body, ct, &b, &code, &e)
                  : io->http_get(io->ctx, url, &b, &code, &e);
    // A zero return without a body is a failure too, so a successful answer has a non-null body.
    if (rc != 0 || !b) {
        char shown[512];
        char raw[200];
        char line[200];
        bool url_cut = tvadb_redact_into(url, shown, sizeof shown);
        bool line_cut = tvadb_body_line(e ? e : "transport failure", raw, sizeof raw);
        // Transports often echo the request URL in their error text, and the
        // line may be cut in the middle of the apikey parameter, where
        // masking the whole key cannot find it.
        line_cut = tvadb_redact_into(raw, line, sizeof line) || line_cut;
        tvadb_mask(shown, key, url_cut);
        tvadb_mask(line, key, line_cut);
        bool cut = method ? tvadb_msgf(msg, mn, "%s %s: %s", method, shown, line)
                          : tvadb_msgf(msg, mn, "POST %s: %s", shown, line);
        // Joining the two masked parts can cut the text once more, so the finished message is
        // masked again with its own cut flag.
        tvadb_mask(msg, key, cut);
        release(io, b);
        release(io, e);
        return TVRCH_E_NETWORK;
    }
    // The transport may set an error text even on success; it is released here, while b passes to
    // *r.
    release(io, e);
    *r = tvadb_resp{code, b, std::strlen(b), 0, io, b};
    return 0;
}

}  // namespace

int tvadb_http(const tavrin_io *io, const char *url, const char *body_multipart, tvadb_resp *r,
               const char *key, char *msg, size_t mn)
{
    *r = tvadb_resp{0, nullptr, 0, 0};
    if (!io || !io->http_get || !io->http_post)
        return tvadb_fail(msg, mn, TVRCH_E_NETWORK, "no transport");
    return send(io, url, body_multipart, TVADB_MULTIPART_CT, body_multipart ? "POST" : "GET", r,
                key, msg, mn);
}

int tvadb_http_post(const tavrin_io *io, const char *url, const char *content_type,
                    const char *body, tvadb_resp *r, const char *key, char *msg, size_t mn)
{
    *r = tvadb_resp{0, nullptr, 0, 0};
    if (!io || !io->http_post)
        return tvadb_fail(msg, mn, TVRCH_E_NETWORK, "no transport");
    // The body is never null here, so send cannot reach http_get, which the check above leaves
    // untested.
    return send(io, url, body ? body : "", content_type ? content_type : kFormCt, nullptr, r, key,
                msg, mn);
}

int tvadb_resp_own(tvadb_resp *r)
{
    if (!r->held || r->padded)
        return 0;
    size_t len = r->len;
    if (len > ~static_cast<size_t>(0) - YYJSON_PADDING_SIZE - 1)
        return -1;
    size_t need = len + 1 + YYJSON_PADDING_SIZE;
    // A buffer of the C library's malloc often has the padding's room already
    // (blocks come in steps of 16 bytes): the reader then parses it where it
    // is. realloc within the block's own size keeps it where it is.
    if (!r->io->free_buf && malloc_usable_size(r->held) >= need) {
        if (char *same = static_cast<char *>(std::realloc(r->held, need))) {
            std::memset(same + len, 0, 1 + YYJSON_PADDING_SIZE);
            r->held = same;
            r->body = same;
            r->padded = true;
            return 0;
        }
    }
    // The zero padding lets the JSON reader parse the copy in place.
    size_t cap = 0;
    char *copy = tvadb_warm_answer(need, &cap);
    if (!copy)
        return -1;
    std::memcpy(copy, r->body, len);
    std::memset(copy + len, 0, 1 + YYJSON_PADDING_SIZE);
    release(r->io, r->held);
    r->held = nullptr;
    r->body = copy;
    r->cap = cap;
    return 0;
}

void tvadb_resp_free(tvadb_resp *r)
{
    if (r->held)
        release(r->io, r->held);
    else
        tvadb_warm_answer_done(r->body, r->cap);
    *r = tvadb_resp{0, nullptr, 0, 0};
}

bool tvadb_body_line(const char *body, char *out, size_t n)
{
    if (!out || n == 0)
        return false;
    if (!body) {
        out[0] = '\0';
        return false;
    }
    while (is_blank(*body))
        ++body;
    size_t len = std::strcspn(body, "\r\n");
    // Only the first line counts: "\n ab\r\ncd" gives "ab" and false when out has room for it.
    return tvadb_utf8_clean(out, n, body, len) < len;
}

int tvadb_map_status(long code)
{
    if (code >= 200 && code <= 299)
        return TVRCH_OK;
    if (code == 401 || code == 403)
        return TVRCH_E_AUTH;
    if (code == 429)
        return TVRCH_E_RATE;
    if (code >= 500 && code <= 599)
        return TVRCH_E_NETWORK;
    if (code == 404)
        return TVRCH_E_NOTFOUND;
    // Everything else lands here, such as 302, 400 or a code of 0.
    return TVRCH_E_PROTOCOL;
}

