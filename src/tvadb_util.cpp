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
// UTF-8: check, cut, clean copy
// ===========================================================================

namespace {

enum unit_kind { UNIT_CHAR, UNIT_BAD, UNIT_SHORT };

struct utf8_unit {
    size_t len;  // bytes taken, at least 1
    unit_kind kind;
};

// The unit at s (n > 0 bytes): a whole character; or the longest start of a
// sequence that cannot become a character (a maximal invalid subpart, as
// Unicode counts them for U+FFFD); or a sequence that the n bytes end before
// it is complete.
utf8_unit next_unit(const unsigned char *s, size_t n)
{
    unsigned c = s[0];
    if (c < 0x80)
        return {1, UNIT_CHAR};
    size_t need;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0)
            lo = 0xA0;  // overlong below
        else if (c == 0xED)
            hi = 0x9F;  // surrogates above
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0)
            lo = 0x90;  // overlong below
        else if (c == 0xF4)
            hi = 0x8F;  // beyond U+10FFFF above
    } else {
        return {1, UNIT_BAD};  // a continuation byte, C0, C1 or F5 to FF
    }
    for (size_t i = 1; i < need; ++i) {
        if (i == n)
            return {i, UNIT_SHORT};
        if (s[i] < lo || s[i] > hi)
            return {i, UNIT_BAD};
        lo = 0x80;
        hi = 0xBF;
    }
    return {need, UNIT_CHAR};
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

int tvadb_utf8_ok(const char *s, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    for (size_t i = 0; i < n;) {
        utf8_unit u = next_unit(p + i, n - i);
        if (u.kind != UNIT_CHAR)
            return 0;
        i += u.len;
    }
    return 1;
}

size_t tvadb_utf8_cut(const char *s, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    // A character is at most 4 bytes: its lead is among the last four.
    size_t lead = n;
    while (lead > 0 && n - lead < 4) {
        --lead;
        if ((p[lead] & 0xC0) != 0x80)
            break;
    }
    if (lead == n || (p[lead] & 0xC0) == 0x80)
        return n;
    return next_unit(p + lead, n - lead).kind == UNIT_SHORT ? lead : n;
}

size_t tvadb_utf8_clean(char *out, size_t n, const char *s, size_t len)
{
    if (!out || n == 0)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    size_t o = 0;
    while (i < len) {
        utf8_unit u = next_unit(p + i, len - i);
        bool ok = u.kind == UNIT_CHAR;
        size_t w = ok ? u.len : sizeof kReplacement - 1;
        if (w > n - 1 - o)
            break;
        std::memcpy(out + o, ok ? s + i : kReplacement, w);
        o += w;
        i += u.len;
    }
    out[o] = '\0';
    return i;
}

bool tvadb_msgf(char *msg, size_t mn, const char *fmt, ...)
{
    if (!msg || mn == 0)
        return false;
    va_list ap;
    va_start(ap, fmt);
    int w = std::vsnprintf(msg, mn, fmt, ap);
    va_end(ap);
    if (w < 0) {
        msg[0] = '\0';
        return false;
    }
    if (static_cast<size_t>(w) < mn)
        return false;
    msg[tvadb_utf8_cut(msg, mn - 1)] = '\0';
    return true;
}

// ===========================================================================
// Secrets in messages and URLs
// ===========================================================================

namespace {

constexpr char kHexUpper[17] = "0123456789ABCDEF";

// The bytes that tavrin_percent_encode keeps as they are.
bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// How many bytes at s agree with the start of the key, written as given or
// (enc) percent-encoded; *whole tells whether all of it agreed. The encoded
// form is compared as it is made, so masking needs no allocation and cannot
// fail.
size_t agree(const char *s, const char *key, bool enc, bool *whole)
{
    *whole = false;
    size_t i = 0;
    for (const unsigned char *k = reinterpret_cast<const unsigned char *>(key); *k; ++k) {
        char form[3] = {static_cast<char>(*k), 0, 0};
        size_t fl = 1;
        if (enc && !unreserved(*k)) {
            form[0] = '%';
            form[1] = kHexUpper[*k >> 4];
            form[2] = kHexUpper[*k & 0x0f];
            fl = 3;
        }
        for (size_t j = 0; j < fl; ++j, ++i) {
            if (s[i] != form[j])
                return i;  // also at the end of s: no form byte is NUL
        }
    }
    *whole = true;
    return i;
}

// Characters of UTF-8 text: the bytes that are not continuation bytes.
size_t chars(const char *s, size_t n)
{
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        k += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return k;
}

// Keys of 1 to 3 characters are common words and numbers; masking them would
// garble messages and hide nothing.
bool maskable(const char *key)
{
    return key && chars(key, std::strlen(key)) >= 4;
}

}  // namespace

void tvadb_scrub(char *s, const char *key)
{
    if (!s || !maskable(key))
        return;
    for (int enc = 0; enc < 2; ++enc) {
        // Searching on after the masked run keeps the masking to whole,
        // non-overlapping occurrences.
        for (char *p = s; *p;) {
            bool whole;
            size_t m = agree(p, key, enc != 0, &whole);
            if (whole) {
                std::memset(p, '*', m);
                p += m;
            } else {
                ++p;
            }
        }
    }
}

void tvadb_scrub_tail(char *s, const char *key)
{
    if (!s || !maskable(key))
        return;
    size_t n = std::strlen(s);
    for (int enc = 0; enc < 2; ++enc) {
        // The first start from which the rest of s agrees with the key is
        // the longest piece.
        for (size_t at = 0; at + 4 <= n; ++at) {
            bool whole;
            if (at + agree(s + at, key, enc != 0, &whole) == n) {
                if (chars(s + at, n - at) >= 4)
                    std::memset(s + at, '*', n - at);
                break;
            }
        }
    }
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

bool tvadb_redact_into(const char *url, char *out, size_t n)
{
    if (n == 0)
        return false;
    out[0] = '\0';
    if (!url)
        return false;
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
    return tvadb_utf8_clean(out, n, w.p ? w.p : "", w.n) < w.n;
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

// Writes a fixed text as the message and returns the layer's -1.
int say(char *msg, size_t mn, const char *text)
{
    tvadb_msgf(msg, mn, "%s", text);
    return -1;
}

// The n bytes at s with every NUL written as \u0000, as JSON would write it,
// into out (on bytes), cut at a character or escape boundary.
void nul_escaped(const char *s, size_t n, char *out, size_t on)
{
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '\0') {
            if (o + 1 >= on) {
                o = tvadb_utf8_cut(out, o);
                break;
            }
            out[o++] = s[i];
        } else {
            if (o + 6 >= on)
                break;
            std::memcpy(out + o, "\\u0000", 6);
            o += 6;
        }
    }
    out[o] = '\0';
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
    // Taken with its length, so that neither "ALLDEBRID\u0000x" passes for
    // ALLDEBRID nor "\u0000x" for the empty string.
    yyjson_val *rtv = yyjson_obj_get(root, "RuntimeType");
    size_t rt_len = yyjson_is_str(rtv) ? yyjson_get_len(rtv) : rt ? std::strlen(rt) : 0;
    if (rt_len && (rt_len != sizeof kRuntime - 1 || std::memcmp(rt, kRuntime, rt_len) != 0)) {
        if (std::memchr(rt, '\0', rt_len)) {
            // Shown as far as the message goes; a %s would stop at the NUL
            // and could show "ALLDEBRID" itself.
            char shown[TVADB_MSG_SIZE];
            nul_escaped(rt, rt_len, shown, sizeof shown);
            tvadb_msgf(msg, mn, "RuntimeType is \"%s\", this handler is \"%s\"", shown, kRuntime);
        } else {
            tvadb_msgf(msg, mn, "RuntimeType is \"%s\", this handler is \"%s\"", rt, kRuntime);
        }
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

// Masks the key in a piece of a message, and what is left of it at the end
// of the piece when the piece was cut.
void mask(char *s, const char *key, bool cut)
{
    tvadb_scrub(s, key);
    if (cut)
        tvadb_scrub_tail(s, key);
}

// One request through the record; `method` null means "POST" with the
// message form of tvadb_http_post.
int send(const tavrin_io *io, const char *url, const char *body, const char *ct,
         const char *method, tvadb_resp *r, const char *key, char *msg, size_t mn)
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
        bool url_cut = tvadb_redact_into(url, shown, sizeof shown);
        bool line_cut = tvadb_body_line(e ? e : "transport failure", raw, sizeof raw);
        // Transports often echo the request URL in their error text, and the
        // line may be cut in the middle of the apikey parameter, where
        // masking the whole key cannot find it.
        line_cut = tvadb_redact_into(raw, line, sizeof line) || line_cut;
        mask(shown, key, url_cut);
        mask(line, key, line_cut);
        bool cut = method ? tvadb_msgf(msg, mn, "%s %s: %s", method, shown, line)
                          : tvadb_msgf(msg, mn, "POST %s: %s", shown, line);
        mask(msg, key, cut);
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
               const char *key, char *msg, size_t mn)
{
    *r = tvadb_resp{0, nullptr, 0, 0};
    if (!io || !io->http_get || !io->http_post)
        return say(msg, mn, "no transport");
    return send(io, url, body_multipart, TVADB_MULTIPART_CT, body_multipart ? "POST" : "GET", r,
                key, msg, mn);
}

int tvadb_http_post(const tavrin_io *io, const char *url, const char *content_type,
                    const char *body, tvadb_resp *r, const char *key, char *msg, size_t mn)
{
    *r = tvadb_resp{0, nullptr, 0, 0};
    if (!io || !io->http_post)
        return say(msg, mn, "no transport");
    return send(io, url, body ? body : "", content_type ? content_type : kFormCt, nullptr, r, key,
                msg, mn);
}

void tvadb_resp_free(tvadb_resp *r)
{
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
    return TVRCH_E_PROTOCOL;
}
