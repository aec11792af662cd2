// Text toolkit, settings document and HTTP request layer.
#include <array>
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

// ===========================================================================
// Growable buffer
// ===========================================================================

namespace {

constexpr char kHexLower[17] = "0123456789abcdef";
constexpr size_t kFirstCap = 256;
constexpr size_t kTopBit = ~(~static_cast<size_t>(0) >> 1);

// Makes room for k more bytes plus the NUL. 0 or -1; the buffer is unchanged
// on failure.
int reserve(tvadb_buf *b, size_t k)
{
    if (k > ~static_cast<size_t>(0) - b->n - 1)
        return -1;  // n + k + 1 would wrap
    size_t need = b->n + k + 1;
    if (need <= b->cap)
        return 0;
    size_t c = b->cap ? b->cap : kFirstCap;
    while (c < need) {
        if (c & kTopBit)
            return -1;
        c <<= 1;
    }
    char *p = static_cast<char *>(std::realloc(b->p, c));
    if (!p)
        return -1;
    b->p = p;
    b->cap = c;
    return 0;
}

}  // namespace

int tvadb_buf_add(tvadb_buf *b, const char *s, size_t n)
{
    if (!b || reserve(b, n) != 0)
        return -1;
    if (n)
        std::memcpy(b->p + b->n, s, n);
    b->n += n;
    b->p[b->n] = '\0';
    return 0;
}

int tvadb_buf_adds(tvadb_buf *b, const char *s)
{
    return tvadb_buf_add(b, s, std::strlen(s));
}

int tvadb_buf_addf(tvadb_buf *b, const char *fmt, ...)
{
    char stack[512];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int w = std::vsnprintf(stack, sizeof stack, fmt, ap);
    va_end(ap);
    if (w < 0) {
        va_end(again);
        return -1;
    }
    if (static_cast<size_t>(w) < sizeof stack) {
        va_end(again);
        if (!b)
            return -1;
        return tvadb_buf_add(b, stack, static_cast<size_t>(w));
    }
    tvadb_str heap(static_cast<char *>(std::malloc(static_cast<size_t>(w) + 1)));
    if (!heap) {
        va_end(again);
        return -1;
    }
    std::vsnprintf(heap.get(), static_cast<size_t>(w) + 1, fmt, again);
    va_end(again);
    if (!b)
        return -1;
    return tvadb_buf_add(b, heap.get(), static_cast<size_t>(w));
}

namespace {

// How each byte is written inside a JSON string: 0 copies it as it is, a
// letter stands for its two-character escape, 'u' for \u00XX.
constexpr std::array<char, 256> make_escapes()
{
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[static_cast<size_t>(c)] = 'u';
    t[0x7f] = 'u';
    t['"'] = '"';
    t['\\'] = '\\';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    return t;
}
constexpr std::array<char, 256> kEscape = make_escapes();

}  // namespace

size_t tvadb_json_esc_max(size_t n)
{
    return n > (~static_cast<size_t>(0) - 2) / 6 ? ~static_cast<size_t>(0) : 6 * n;
}

char *tvadb_json_esc(char *w, const char *s, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *e = p + n;
    while (p < e) {
        const unsigned char *run = p;
        while (p < e && !kEscape[*p])
            ++p;
        if (p > run) {
            std::memcpy(w, run, static_cast<size_t>(p - run));
            w += p - run;
        }
        if (p == e)
            break;
        unsigned char c = *p++;
        char k = kEscape[c];
        *w++ = '\\';
        if (k != 'u') {
            *w++ = k;
            continue;
        }
        std::memcpy(w, "u00", 3);
        w[3] = kHexLower[c >> 4];
        w[4] = kHexLower[c & 0x0f];
        w += 5;
    }
    return w;
}

size_t tvadb_json_str_len(const char *s)
{
    size_t len = 0;
    for (; *s; ++s) {
        char k = kEscape[static_cast<unsigned char>(*s)];
        len += k == 0 ? 1 : k == 'u' ? 6 : 2;
    }
    return len;
}

char *tvadb_buf_room(tvadb_buf *b, size_t k)
{
    if (!b || reserve(b, k) != 0)
        return nullptr;
    return b->p + b->n;
}

void tvadb_buf_commit(tvadb_buf *b, char *end)
{
    b->n = static_cast<size_t>(end - b->p);
    b->p[b->n] = '\0';
}

int tvadb_buf_json_strn(tvadb_buf *b, const char *s, size_t n)
{
    size_t room = tvadb_json_esc_max(n);
    if (room == ~static_cast<size_t>(0))
        return -1;
    char *w = tvadb_buf_room(b, room + 2);
    if (!w)
        return -1;
    *w++ = '"';
    w = tvadb_json_esc(w, s, n);
    *w++ = '"';
    tvadb_buf_commit(b, w);
    return 0;
}

int tvadb_buf_json_str(tvadb_buf *b, const char *s)
{
    if (!s)
        return b ? tvadb_buf_add(b, "null", 4) : -1;
    return tvadb_buf_json_strn(b, s, std::strlen(s));
}

char *tvadb_int_text(char *w, long long v)
{
    char tmp[24];
    char *t = tmp + sizeof tmp;
    // Work on the magnitude as unsigned, so the most negative value does not overflow.
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
    do {
        *--t = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--t = '-';
    size_t k = static_cast<size_t>(tmp + sizeof tmp - t);
    std::memcpy(w, t, k);
    return w + k;
}

int tvadb_buf_int(tvadb_buf *b, long long v)
{
    char *w = tvadb_buf_room(b, TVADB_INT_TEXT_MAX);
    if (!w)
        return -1;
    tvadb_buf_commit(b, tvadb_int_text(w, v));
    return 0;
}

int tvadb_buf_query(tvadb_buf *b, const char *key, const char *val)
{
    tvadb_str enc(tavrin_percent_encode(val));
    if (!enc)
        return -1;
    const char *sep = (b->n && std::memchr(b->p, '?', b->n)) ? "&" : "?";
    if (tvadb_buf_adds(b, sep) != 0 || tvadb_buf_adds(b, key) != 0 ||
        tvadb_buf_add(b, "=", 1) != 0 || tvadb_buf_adds(b, enc.get()) != 0)
        return -1;
    return 0;
}

void tvadb_buf_free(tvadb_buf *b)
{
    std::free(b->p);
    b->p = nullptr;
    b->n = 0;
    b->cap = 0;
}

char *tvadb_strdup(const char *s)
{
    if (!s)
        return nullptr;
    return tvadb_strndup(s, std::strlen(s));
}

char *tvadb_strndup(const char *s, size_t n)
{
    if (!s || n == ~static_cast<size_t>(0))
        return nullptr;
    char *p = static_cast<char *>(std::malloc(n + 1));
    if (!p)
        return nullptr;
    if (n)
        std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// ===========================================================================
// UTF-8 check
// ===========================================================================

int tvadb_utf8_ok(const char *s, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *e = p + n;
    while (p < e) {
        unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t k;
        uint32_t cp;
        uint32_t min;
        if ((c & 0xE0) == 0xC0) {
            k = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            k = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            k = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return 0;
        }
        if (static_cast<size_t>(e - p) < k + 1)
            return 0;
        for (size_t i = 1; i <= k; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return 0;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        p += k + 1;
    }
    return 1;
}

// ===========================================================================
// Secrets in messages and URLs
// ===========================================================================

void tvadb_scrub(char *s, const char *key)
{
    if (!s || !key)
        return;
    size_t sl = std::strlen(key);
    if (sl < 4)
        return;
    // Searching on after the masked run keeps the masking to whole,
    // non-overlapping occurrences.
    for (char *p = std::strstr(s, key); p; p = std::strstr(p + sl, key))
        std::memset(p, '*', sl);
}

namespace {

inline int ci_prefix(const char *s, const char *pre)
{
    for (; *pre; ++s, ++pre) {
        unsigned char a = static_cast<unsigned char>(*s);
        unsigned char b = static_cast<unsigned char>(*pre);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b)
            return 0;  // also stops at the end of s, since *pre is not NUL
    }
    return 1;
}

bool is_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The text before "://" is a scheme only when it has the form of one; for
// anything else the "://" is plain text and no authority is looked for.
bool is_scheme(const char *s, size_t len)
{
    if (len == 0 || !is_alpha(static_cast<unsigned char>(s[0])))
        return false;
    for (size_t i = 1; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

}  // namespace

void tvadb_redact_into(const char *url, char *out, size_t n)
{
    if (n == 0)
        return;
    out[0] = '\0';
    if (!url)
        return;
    tvadb_buf w = {nullptr, 0, 0};
    tvadb_buf_guard wg(&w);

    const char *r = url;
    const char *mark = std::strstr(url, "://");
    bool ok = true;
    if (mark && is_scheme(url, static_cast<size_t>(mark - url))) {
        const char *auth = mark + 3;
        const char *auth_end = auth + std::strcspn(auth, "/?#");
        const char *at = nullptr;
        for (const char *q = auth; q < auth_end; ++q) {
            if (*q == '@')
                at = q;
        }
        ok = tvadb_buf_add(&w, url, static_cast<size_t>(auth - url)) == 0;
        r = at ? at + 1 : auth;
    }
    // Every append is whole or nothing and the mask goes in before the value
    // would, so stopping at a failed append never leaves the key behind.
    while (ok && *r) {
        size_t k = std::strcspn(r, "?&");
        if (tvadb_buf_add(&w, r, k) != 0)
            break;
        r += k;
        if (!*r || tvadb_buf_add(&w, r, 1) != 0)
            break;
        ++r;
        if (ci_prefix(r, "apikey=")) {
            if (tvadb_buf_adds(&w, "apikey=***") != 0)
                break;
            r += std::strcspn(r, "&#");
        }
    }
    std::snprintf(out, n, "%s", w.p ? w.p : "");
}

// ===========================================================================
// Torrent upload body
// ===========================================================================

namespace {

constexpr char kPartHead[] =
    "--" TVADB_MULTIPART_BOUNDARY "\r\n"
    "Content-Disposition: form-data; name=\"files[]\"; filename=\"upload.torrent\"\r\n"
    "Content-Type: application/x-bittorrent\r\n"
    "\r\n";
constexpr char kPartTail[] = "\r\n--" TVADB_MULTIPART_BOUNDARY "--\r\n";
constexpr char kDelimiter[] = "\r\n--" TVADB_MULTIPART_BOUNDARY;
constexpr char kDashBoundary[] = "--" TVADB_MULTIPART_BOUNDARY;

bool holds(const char *data, size_t n, const char *pat, size_t pn)
{
    for (size_t i = 0; i + pn <= n; ++i) {
        if (std::memcmp(data + i, pat, pn) == 0)
            return true;
    }
    return false;
}

}  // namespace

int tvadb_multipart_torrent(tvadb_buf *b, const char *data, size_t n)
{
    if (!b || (!data && n))
        return -1;
    // Payload bytes that read as a delimiter would end the part early and let
    // the file's content forge further parts; such a body cannot be framed.
    if (n && (holds(data, n, kDelimiter, sizeof kDelimiter - 1) ||
              (n >= sizeof kDashBoundary - 1 &&
               std::memcmp(data, kDashBoundary, sizeof kDashBoundary - 1) == 0)))
        return -2;
    if (tvadb_buf_add(b, kPartHead, sizeof kPartHead - 1) != 0 || tvadb_buf_add(b, data, n) != 0 ||
        tvadb_buf_add(b, kPartTail, sizeof kPartTail - 1) != 0)
        return -1;
    return 0;
}

// ===========================================================================
// Settings document
// ===========================================================================

namespace {

constexpr size_t kMaxSettings = 1048576;
constexpr char kRuntime[] = "ALLDEBRID";

int say(char *msg, size_t mn, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int say(char *msg, size_t mn, const char *fmt, ...)
{
    if (msg && mn) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(msg, mn, fmt, ap);
        va_end(ap);
    }
    return -1;
}

// Strings point into the document; numbers are written into tmp (256 bytes).
const char *sval(yyjson_val *root, const char *key, char *tmp)
{
    yyjson_val *v = yyjson_obj_getn(root, key, std::strlen(key));
    if (yyjson_is_str(v))
        return yyjson_get_str(v);
    // Unsigned values above the signed range would print as negative under
    // %lld, so each subtype keeps its own conversion.
    if (yyjson_is_uint(v)) {
        std::snprintf(tmp, 256, "%llu", static_cast<unsigned long long>(yyjson_get_uint(v)));
        return tmp;
    }
    if (yyjson_is_sint(v)) {
        std::snprintf(tmp, 256, "%lld", static_cast<long long>(yyjson_get_sint(v)));
        return tmp;
    }
    if (yyjson_is_bool(v))
        return yyjson_get_bool(v) ? "true" : "false";
    return nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char *trimdup(const char *s)
{
    if (!s)
        return nullptr;
    while (is_blank(*s))
        ++s;
    size_t len = std::strlen(s);
    while (len && is_blank(s[len - 1]))
        --len;
    return len ? tvadb_strndup(s, len) : nullptr;
}

// True when `s` holds something besides the trimmed blanks.
bool has_text(const char *s)
{
    if (!s)
        return false;
    for (; *s; ++s) {
        if (!is_blank(*s))
            return true;
    }
    return false;
}

// The first of the two keys that gives a usable value wins. A value that is
// there but cannot be copied sets *oom: taking it as absent would quietly
// send another agent name or report another account id.
char *first_trimmed(yyjson_val *root, const char *k1, const char *k2, char *tmp, bool *oom)
{
    const char *raw = sval(root, k1, tmp);
    char *v = trimdup(raw);
    if (!v && has_text(raw)) {
        *oom = true;
        return nullptr;
    }
    if (!v && k2) {
        raw = sval(root, k2, tmp);
        v = trimdup(raw);
        if (!v && has_text(raw))
            *oom = true;
    }
    return v;
}

}  // namespace

int tvadb_cfg_parse(const char *settings_json, int creds, tvadb_cfg *c, char *msg, size_t mn)
{
    c->apikey = c->agent = c->id = nullptr;
    if (!settings_json) {
        say(msg, mn, "settings are NULL");
        return TVRCH_E_CONFIG;
    }
    size_t len = std::strlen(settings_json);
    if (len > kMaxSettings) {
        say(msg, mn, "settings are larger than 1 MiB");
        return TVRCH_E_CONFIG;
    }
    // Without the in-situ flag yyjson only reads the text.
    tvadb_doc doc(yyjson_read_opts(const_cast<char *>(settings_json), len, 0, nullptr, nullptr));
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_obj(root)) {
        say(msg, mn, "settings are not a JSON object");
        return TVRCH_E_CONFIG;
    }
    char tmp[256];
    const char *rt = sval(root, "RuntimeType", tmp);
    // Compared with its length, so "ALLDEBRID\u0000x" is not taken for ALLDEBRID.
    yyjson_val *rtv = yyjson_obj_get(root, "RuntimeType");
    bool rt_embedded_nul = yyjson_is_str(rtv) && yyjson_get_len(rtv) != std::strlen(rt);
    if (rt && *rt && (std::strcmp(rt, kRuntime) != 0 || rt_embedded_nul)) {
        say(msg, mn, "RuntimeType is \"%s\", this handler is \"%s\"", rt, kRuntime);
        return TVRCH_E_CONFIG;
    }
    bool oom = false;
    c->apikey = first_trimmed(root, "APIKey", "ClientSecret", tmp, &oom);
    c->agent = first_trimmed(root, "CustomName", "ClientId", tmp, &oom);
    c->id = first_trimmed(root, "ID", nullptr, tmp, &oom);
    doc.reset();
    if (oom) {
        tvadb_cfg_free(c);
        say(msg, mn, "out of memory");
        return TVRCH_E_PROTOCOL;
    }
    if (creds && !c->apikey) {
        tvadb_cfg_free(c);
        say(msg, mn, "APIKey is empty");
        return TVRCH_E_CONFIG;
    }
    return TVRCH_OK;
}

void tvadb_cfg_free(tvadb_cfg *c)
{
    std::free(c->apikey);
    std::free(c->agent);
    std::free(c->id);
    c->apikey = c->agent = c->id = nullptr;
}

// ===========================================================================
// HTTP request layer
// ===========================================================================

namespace {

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
         const char *method, tvadb_resp *r, char *msg, size_t mn)
{
    if (std::strlen(url) > kMaxUrl)
        return say(msg, mn, "request URL longer than 8 KiB");
    char *b = nullptr;
    long code = 0;
    char *e = nullptr;
    int rc = body ? io->http_post(io->ctx, url, body, ct, &b, &code, &e)
                  : io->http_get(io->ctx, url, &b, &code, &e);
    if (rc != 0 || !b) {
        char shown[512];
        char raw[200];
        char line[200];
        tvadb_redact_into(url, shown, sizeof shown);
        tvadb_body_line(e ? e : "transport failure", raw, sizeof raw);
        // Transports often echo the request URL in their error text, and the
        // line may be cut in the middle of the key, where masking the whole
        // key later cannot find it.
        tvadb_redact_into(raw, line, sizeof line);
        if (method)
            say(msg, mn, "%s %s: %s", method, shown, line);
        else
            say(msg, mn, "POST %s: %s", shown, line);
        release(io, b);
        release(io, e);
        return -1;
    }
    release(io, e);
    size_t len = std::strlen(b);
    // The one copy of the answer, with the zero padding that lets the JSON
    // reader parse it in place.
    r->body = len <= ~static_cast<size_t>(0) - YYJSON_PADDING_SIZE - 1
                  ? tvadb_warm_answer(len + 1 + YYJSON_PADDING_SIZE, &r->cap)
                  : nullptr;
    if (r->body) {
        std::memcpy(r->body, b, len);
        std::memset(r->body + len, 0, 1 + YYJSON_PADDING_SIZE);
    }
    release(io, b);
    if (!r->body)
        return say(msg, mn, "out of memory");
    r->len = len;
    r->code = code;
    return 0;
}

}  // namespace

int tvadb_http(const tavrin_io *io, const char *url, const char *body_multipart, tvadb_resp *r,
               char *msg, size_t mn)
{
    *r = tvadb_resp{0, nullptr, 0, 0};
    if (!io || !io->http_get || !io->http_post)
        return say(msg, mn, "no transport");
    return send(io, url, body_multipart, TVADB_MULTIPART_CT, body_multipart ? "POST" : "GET", r,
                msg, mn);
}

int tvadb_http_post(const tavrin_io *io, const char *url, const char *content_type,
                    const char *body, tvadb_resp *r, char *msg, size_t mn)
{
    *r = tvadb_resp{0, nullptr, 0, 0};
    if (!io || !io->http_post)
        return say(msg, mn, "no transport");
    return send(io, url, body ? body : "", content_type ? content_type : kFormCt, nullptr, r, msg,
                mn);
}

void tvadb_resp_free(tvadb_resp *r)
{
    tvadb_warm_answer_done(r->body, r->cap);
    *r = tvadb_resp{0, nullptr, 0, 0};
}

void tvadb_body_line(const char *body, char *out, size_t n)
{
    if (!out || n == 0)
        return;
    if (!body) {
        out[0] = '\0';
        return;
    }
    while (is_blank(*body))
        ++body;
    size_t i = 0;
    for (; i + 1 < n && body[i] && body[i] != '\n' && body[i] != '\r'; ++i)
        out[i] = body[i];
    out[i] = '\0';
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
    return TVRCH_E_PROTOCOL;
}
