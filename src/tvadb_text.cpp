// The growable buffer, the JSON string and integer writers, string copies,
// and the message writer.
#include <array>
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Above TVADB_PAGED_BYTES the block comes from the system. A buffer that
    // grows into pages of its own leaves its old storage to the thread:
    // mostly a result buffer that was reused, and the thread's next small
    // call wants it again.
    char *p;
    if (b->p && tvadb_block_paged(c) && !tvadb_block_paged(b->cap)) {
        p = static_cast<char *>(tvadb_block_resize(nullptr, 0, c));
        if (!p)
            return -1;
        std::memcpy(p, b->p, b->cap);
        tvadb_leave_to_thread(b->p, b->cap);
    } else {
        p = static_cast<char *>(tvadb_block_resize(b->p, b->cap, c));
        if (!p)
            return -1;
    }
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

// True when one of the eight bytes at p is below 0x20, a quote, a backslash
// or DEL: the bytes kEscape escapes. Word-at-a-time tests in the manner of
// "has a zero byte", exact as a whole even where borrows cross bytes.
inline bool needs_escape(const unsigned char *p)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t w;
    std::memcpy(&w, p, 8);
    auto zero_byte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    uint64_t below = (w - 0x20 * kOnes) & ~w & kHigh;
    return (below | zero_byte(w ^ ('"' * kOnes)) | zero_byte(w ^ ('\\' * kOnes)) |
            zero_byte(w ^ (0x7f * kOnes))) != 0;
}

#if defined(__SSE2__)
// The same test for sixteen bytes. As signed bytes, the ones below 0x20 are
// those of 0 to 0x1F and those of 0x80 and above, so the latter are taken
// out again.
inline bool needs_escape16(const unsigned char *p)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i ctl = _mm_andnot_si128(_mm_cmplt_epi8(x, _mm_setzero_si128()),
                                   _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
    __m128i m = _mm_or_si128(_mm_or_si128(ctl, _mm_cmpeq_epi8(x, _mm_set1_epi8('"'))),
                             _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\')),
                                          _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7f))));
    return _mm_movemask_epi8(m) != 0;
}
#endif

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
        // Sixteen or eight bytes at a time while none of them needs an
        // escape (most names and links need none), then byte by byte to the
        // next one.
#if defined(__SSE2__)
        while (e - p >= 16 && !needs_escape16(p)) {
            std::memcpy(w, p, 16);
            w += 16;
            p += 16;
        }
#endif
        while (e - p >= 8 && !needs_escape(p)) {
            std::memcpy(w, p, 8);
            w += 8;
            p += 8;
        }
        while (p < e && !kEscape[*p])
            *w++ = static_cast<char>(*p++);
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


namespace {

int json_strn(tvadb_buf *b, const char *s, size_t n)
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

}  // namespace

int tvadb_buf_json_str(tvadb_buf *b, const char *s)
{
    if (!s)
        return b ? tvadb_buf_add(b, "null", 4) : -1;
    return json_strn(b, s, std::strlen(s));
}

namespace {

// "00" to "99": integers are written two digits at a time.
constexpr std::array<char, 200> make_pairs()
{
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}
constexpr std::array<char, 200> kPairs = make_pairs();

}  // namespace

char *tvadb_int_text(char *w, long long v)
{
    // Work on the magnitude as unsigned, so the most negative value does not overflow.
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
    if (v < 0)
        *w++ = '-';
    // The digits are counted first and written from the last one back, in
    // place. A number of `bits` bits has t or t + 1 digits, t being about
    // bits * log10(2) (1233 / 4096 stands for log10(2)); kTens[t] tells which.
    static constexpr unsigned long long kTens[] = {
        1ull,
        10ull,
        100ull,
        1000ull,
        10000ull,
        100000ull,
        1000000ull,
        10000000ull,
        100000000ull,
        1000000000ull,
        10000000000ull,
        100000000000ull,
        1000000000000ull,
        10000000000000ull,
        100000000000000ull,
        1000000000000000ull,
        10000000000000000ull,
        100000000000000000ull,
        1000000000000000000ull,
        10000000000000000000ull,
    };
    // u | 1 counts as many digits as u, and gives 0 its one digit: no power
    // of ten past 1 is odd.
    unsigned long long odd = u | 1;
    unsigned bits = 64u - static_cast<unsigned>(__builtin_clzll(odd));
    size_t t = bits * 1233u >> 12;
    size_t k = t + (odd >= kTens[t]);
    char *end = w + k;
    char *d = end;
    while (u >= 100) {
        d -= 2;
        std::memcpy(d, &kPairs[static_cast<size_t>(u % 100) * 2], 2);
        u /= 100;
    }
    if (u >= 10) {
        d -= 2;
        std::memcpy(d, &kPairs[static_cast<size_t>(u) * 2], 2);
    } else {
        *--d = static_cast<char>('0' + u);
    }
    return end;
}

int tvadb_buf_int(tvadb_buf *b, long long v)
{
    char *w = tvadb_buf_room(b, TVADB_INT_TEXT_MAX);
    if (!w)
        return -1;
    tvadb_buf_commit(b, tvadb_int_text(w, v));
    return 0;
}

namespace {

// The bytes percent-encoding keeps as they are: A-Z, a-z, 0-9 and "-._~",
// the set of tavrin_percent_encode.
constexpr std::array<bool, 256> make_kept()
{
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c)
        t[static_cast<size_t>(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        t[static_cast<size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<size_t>(c)] = true;
    for (unsigned char c : {'-', '.', '_', '~'})
        t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kKept = make_kept();
constexpr char kHexUpper[17] = "0123456789ABCDEF";

inline size_t percent_char(unsigned char c, char *out)
{
    if (kKept[c]) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    out[0] = '%';
    out[1] = kHexUpper[c >> 4];
    out[2] = kHexUpper[c & 0x0f];
    return 3;
}

// Writes s percent-encoded at w (at most 3 bytes a byte) and returns the end.
char *percent_write(char *w, const unsigned char *s)
{
    for (; *s; ++s)
        w += percent_char(*s, w);
    return w;
}

const unsigned char *bytes(const char *s)
{
    return reinterpret_cast<const unsigned char *>(s ? s : "");
}

}  // namespace

size_t tvadb_percent_char(unsigned char c, char *out)
{
    return percent_char(c, out);
}

int tvadb_buf_percent(tvadb_buf *b, const char *s)
{
    size_t n = std::strlen(reinterpret_cast<const char *>(bytes(s)));
    char *w = n <= (~static_cast<size_t>(0) - 1) / 3 ? tvadb_buf_room(b, 3 * n) : nullptr;
    if (!w)
        return -1;
    tvadb_buf_commit(b, percent_write(w, bytes(s)));
    return 0;
}

char *tvadb_percent_encode(const char *s)
{
    size_t len = 0;
    for (const unsigned char *p = bytes(s); *p; ++p) {
        if (len > ~static_cast<size_t>(0) - 4)
            return nullptr;  // the encoded text could not be sized
        len += kKept[*p] ? 1 : 3;
    }
    char *out = static_cast<char *>(std::malloc(len + 1));
    if (!out)
        return nullptr;
    *percent_write(out, bytes(s)) = '\0';
    return out;
}

int tvadb_buf_query(tvadb_buf *b, const char *key, const char *val)
{
    const char *sep = (b->n && std::memchr(b->p, '?', b->n)) ? "&" : "?";
    if (tvadb_buf_adds(b, sep) != 0 || tvadb_buf_adds(b, key) != 0 ||
        tvadb_buf_add(b, "=", 1) != 0 || tvadb_buf_percent(b, val) != 0)
        return -1;
    return 0;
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
// Messages
// ===========================================================================

bool tvadb_vmsgf(char *msg, size_t mn, const char *fmt, va_list ap)
{
    if (!msg || mn == 0)
        return false;
    int w = std::vsnprintf(msg, mn, fmt, ap);
    if (w < 0) {
        msg[0] = '\0';
        return false;
    }
    if (static_cast<size_t>(w) < mn)
        return false;
    msg[tvadb_utf8_cut(msg, mn - 1)] = '\0';
    return true;
}

bool tvadb_msgf(char *msg, size_t mn, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    bool cut = tvadb_vmsgf(msg, mn, fmt, ap);
    va_end(ap);
    return cut;
}

int tvadb_oom(char *msg, size_t mn)
{
    return tvadb_fail(msg, mn, TVADB_E_NOMEM, TVADB_OOM_TEXT);
}

int tvadb_fail(char *msg, size_t mn, int rc, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    tvadb_vmsgf(msg, mn, fmt, ap);
    va_end(ap);
    return rc;
}

