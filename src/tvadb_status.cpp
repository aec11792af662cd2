// The magnet status list read straight from the answer's text.
//
// A "/magnet/status" answer carries some twenty fields for each magnet, of
// which the listing keeps seven. Building the whole document to read them
// holds one and a half times the answer in values and, at about one value
// every ten bytes, costs more than the rest of the listing together. This
// reader checks the text as strictly as the JSON reader does and hands on
// each magnet's members as it meets them, keeping nothing; what becomes of
// them is tvadb_status_write's to decide, for both readers alike.
//
// It takes only the usual shape: a success envelope whose text needs no
// judgement the JSON reader could make differently. Anything else (an error
// envelope, text that is not JSON, a number with more than 19 digits before
// its point or more than two in its exponent, nesting deeper than kMaxDepth,
// a "processingPerc" that is not an integer, whose value would take the
// reader's own conversion) it leaves to the full reader, so that what is
// listed, and every error, is exactly what the full reader gives. It never
// writes to the text.
#include <cstring>

#include "tvadb_internal.h"

namespace {

// Containers inside containers, counting the envelope; deeper is left to
// the full reader.
constexpr int kMaxDepth = 32;

// A JSON string as written: the bytes between its quotes.
struct span {
    const char *b;
    size_t n;
    bool escaped;  // holds at least one backslash escape
    bool plain;    // holds no escape and no DEL: it stands in JSON as written
};

struct number {
    bool is_int;  // an integer the JSON reader holds as one
    long long v;  // its value as the reader's signed view gives it
    // Its text, when that is the shortest decimal form of v; else null.
    const char *text;
    size_t len;
};

inline bool digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits at p as a code unit, or -1.
long hex4(const unsigned char *p, const unsigned char *e)
{
    if (e - p < 4)
        return -1;
    long u = 0;
    for (int i = 0; i < 4; ++i) {
        int h = hex_value(p[i]);
        if (h < 0)
            return -1;
        u = u * 16 + h;
    }
    return u;
}

// The length of the escape at the backslash p, or 0 when the JSON reader
// refuses it: an unknown letter, a short or non-hex \u, a lone surrogate.
size_t escape_len(const unsigned char *p, const unsigned char *e)
{
    if (e - p < 2)
        return 0;
    switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return 2;
    case 'u':
        break;
    default:
        return 0;
    }
    long u = hex4(p + 2, e);
    if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF))
        return 0;
    if (u < 0xD800 || u > 0xDBFF)
        return 6;
    if (e - p < 12 || p[6] != '\\' || p[7] != 'u')
        return 0;
    long lo = hex4(p + 8, e);
    return lo >= 0xDC00 && lo <= 0xDFFF ? 12 : 0;
}

#ifndef TVADB_STATUS_PORTABLE
#define TVADB_STATUS_PORTABLE 0
#endif
#if defined(__SSE2__) && !TVADB_STATUS_PORTABLE
#define TVADB_STATUS_SSE2 1
#include <emmintrin.h>
#else
#define TVADB_STATUS_SSE2 0
#endif

// The first byte at or after p that ends a plain run of a string: a quote,
// a backslash, a control character (the NUL at e among them), DEL (which
// the listing's writer escapes) or a byte of a multi-byte character.
__attribute__((always_inline)) inline const unsigned char *plain_end(const unsigned char *p,
                                                                     const unsigned char *e)
{
#if TVADB_STATUS_SSE2
    // Sixteen bytes at a time; as signed bytes, those of multi-byte
    // characters are below 0x20 with the control characters.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    while (e - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i m = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
            _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)));
        int bits = _mm_movemask_epi8(m);
        if (bits)
            return p + __builtin_ctz(static_cast<unsigned>(bits));
        p += 16;
    }
#endif
    // Eight bytes at a time: in each word the lowest flagged byte is exact,
    // since a borrow only runs upward from a byte that is flagged itself.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (e - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        auto zero_byte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
        uint64_t below = (w - 0x20 * kOnes) & ~w & kHigh;
        uint64_t m = (w & kHigh) | below | zero_byte(w ^ ('"' * kOnes)) |
                     zero_byte(w ^ ('\\' * kOnes)) | zero_byte(w ^ (0x7f * kOnes));
        if (m) {
            // Bytes are taken in memory order: the lowest is first on a
            // little-endian machine, the highest on a big-endian one.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return p + (__builtin_clzll(m) >> 3);
#else
            return p + (__builtin_ctzll(m) >> 3);
#endif
        }
        p += 8;
    }
    while (*p >= 0x20 && *p < 0x7f && *p != '"' && *p != '\\')
        ++p;
    return p;
}

// The first byte at or after p that is not a digit (the NUL at e is none).
__attribute__((always_inline)) inline const unsigned char *digits_end(const unsigned char *p,
                                                                      const unsigned char *e)
{
#if TVADB_STATUS_SSE2
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    while (e - p >= 16) {
        __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), zero);
        // A digit less '0' is at most 9 as an unsigned byte.
        int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, nine), nine));
        if (bits != 0xFFFF)
            return p + __builtin_ctz(~static_cast<unsigned>(bits));
        p += 16;
    }
#else
    (void)e;
#endif
    while (digit(*p))
        ++p;
    return p;
}

// Writes a checked string's bytes as the JSON reader gives them and returns
// the end. Decoding never lengthens a string, so s.n bytes are room enough.
char *decode(const span &s, char *w)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.b);
    const unsigned char *e = p + s.n;
    while (p < e) {
        if (*p != '\\') {
            *w++ = static_cast<char>(*p++);
            continue;
        }
        unsigned char k = p[1];
        if (k != 'u') {
            static constexpr char kFrom[] = "\"\\/bfnrt";
            static constexpr char kTo[] = "\"\\/\b\f\n\r\t";
            *w++ = kTo[std::strchr(kFrom, k) - kFrom];
            p += 2;
            continue;
        }
        unsigned long u = static_cast<unsigned long>(hex4(p + 2, e));
        p += 6;
        if (u >= 0xD800 && u <= 0xDBFF) {
            unsigned long lo = static_cast<unsigned long>(hex4(p + 2, e));
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            p += 6;
        }
        if (u < 0x80) {
            *w++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *w++ = static_cast<char>(0xC0 | (u >> 6));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (u >> 12));
            *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *w++ = static_cast<char>(0xF0 | (u >> 18));
            *w++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return w;
}

class reader {
public:
    reader(const char *s, size_t n, tvadb_status_sink sink, void *ctx)
        : p_(reinterpret_cast<const unsigned char *>(s)), e_(p_ + n), sink_(sink), ctx_(ctx)
    {
    }

    int run();

private:
    const unsigned char *p_;
    const unsigned char *e_;
    tvadb_status_sink sink_;
    void *ctx_;
    tvadb_text name_;    // a name that holds escapes, decoded
    tvadb_text status_;  // the same for a status text
    // The keys of magnet objects by their place, as last met: where their
    // text begins (at the quote), its length with both quotes, their kind.
    struct known_key {
        const unsigned char *at;
        size_t n;     // with the ':' when that followed the key at once
        int kind;
        bool colon;   // n counts the ':'
    };
    static constexpr size_t kKnownKeys = 32;
    known_key known_[kKnownKeys];
    size_t nknown_ = 0;
    bool failed_ = false;  // the sink or the name's memory failed

    // The NUL after the text matches nothing the reader looks for.
    bool at(char c) const { return *p_ == static_cast<unsigned char>(c); }

    // The NUL after the text ends every run of blanks. Answers are mostly
    // written without them: one test passes them by.
    void ws() { p_ = blanks(p_); }

    // The first byte at or after p that is not a blank.
    static const unsigned char *blanks(const unsigned char *p)
    {
        while (*p <= ' ' && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
        return p;
    }

    bool string(span *s);
    bool string_rest(span *s, const unsigned char *p);
    // A number, checked and stepped over; with kValue its value in *n.
    template <bool kValue>
    bool num(number *n);
    bool literal(const char *word, size_t n);
    bool value(int depth);
    bool skip(int depth);
    template <char kClose, typename Item>
    bool items(int depth, Item item);
    bool colon();
    template <typename Member>
    bool members(int depth, Member member);
    template <typename Element>
    bool elements(int depth, Element element);
    bool data(int depth);
    bool magnet(int depth);
    bool text_of(const span &s, tvadb_text *into, const char **text, size_t *len);
};

// At the opening quote: checks the string and steps past its closing one.
// Most strings are plain runs to their closing quote; only the others take
// the full checks.
__attribute__((always_inline)) inline bool reader::string(span *s)
{
    const unsigned char *b = p_ + 1;
    const unsigned char *q = plain_end(b, e_);
    if (*q != '"')
        return string_rest(s, q);
    s->b = reinterpret_cast<const char *>(b);
    s->n = static_cast<size_t>(q - b);
    s->escaped = false;
    s->plain = true;
    p_ = q + 1;
    return true;
}

// The rest of a string from p, its first byte that is not plain.
bool reader::string_rest(span *s, const unsigned char *p)
{
    const unsigned char *e = e_;
    bool escaped = false;
    bool plain = true;
    for (;;) {
        unsigned char c = *p;
        if (c == '"')
            break;
        if (c < 0x20)
            return false;  // a control character, or the end of the text
        size_t k = c == '\\' ? escape_len(p, e)
                   : c == 0x7f ? 1
                              : tvadb_utf8_char(reinterpret_cast<const char *>(p),
                                                static_cast<size_t>(e - p));
        if (k == 0)
            return false;
        escaped = escaped || c == '\\';
        plain = plain && c != '\\' && c != 0x7f;
        p = plain_end(p + k, e);
    }
    s->b = reinterpret_cast<const char *>(p_ + 1);
    s->n = static_cast<size_t>(p - (p_ + 1));
    s->escaped = escaped;
    s->plain = plain;
    p_ = p + 1;
    return true;
}

// At '-' or a digit. Integers are taken up to 19 digits, where every value
// is exact; longer numbers, and exponents of more than two digits (where the
// reader's range checks begin), are left to the full reader.
template <bool kValue>
__attribute__((always_inline)) inline bool reader::num(number *n)
{
    // The NUL after the text ends every run of digits.
    const unsigned char *p = p_;
    bool neg = *p == '-';
    p += neg;
    const unsigned char *first = p;
    if (*p == '0') {
        ++p;
    } else {
        p = digits_end(p, e_);
        if (p == first || p - first > 19)
            return false;
    }
    const unsigned char *last = p;
    bool real = false;
    if (*p == '.') {
        ++p;
        if (!digit(*p))
            return false;
        p = digits_end(p, e_);
        real = true;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        p += *p == '+' || *p == '-';
        const unsigned char *exp = p;
        while (digit(*p))
            ++p;
        if (p == exp || p - exp > 2)
            return false;
        real = true;
    }
    p_ = p;
    if (!kValue)
        return true;
    // The reader holds a non-negative integer as unsigned and a negative one
    // as signed when it fits; its signed view of an unsigned value wraps.
    n->is_int = false;
    n->v = 0;
    n->text = nullptr;
    n->len = 0;
    if (real)
        return true;
    uint64_t mag = 0;
    const unsigned char *d = first;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight digits at a time: pairs, then fours, then the eight, each step
    // one multiply over the word.
    for (; last - d >= 8; d += 8) {
        uint64_t w;
        std::memcpy(&w, d, 8);
        w -= 0x3030303030303030ull;
        w = w * 10 + (w >> 8);
        w = ((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
             ((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
            32;
        mag = mag * 100000000 + w;
    }
#endif
    for (; d < last; ++d)
        mag = mag * 10 + static_cast<uint64_t>(*d - '0');
    constexpr uint64_t kMinMag = uint64_t{1} << 63;
    n->is_int = !neg || mag <= kMinMag;
    if (!n->is_int)
        return true;
    n->v = static_cast<long long>(neg ? 0 - mag : mag);
    // JSON has no leading zeros, so the text is the shortest form unless it
    // is "-0" or an unsigned value that the signed view wraps.
    if ((neg && mag == 0) || (!neg && mag > kMinMag - 1))
        return true;
    n->text = reinterpret_cast<const char *>(first) - neg;
    n->len = static_cast<size_t>(last - first) + neg;
    return true;
}

bool reader::literal(const char *word, size_t n)
{
    if (static_cast<size_t>(e_ - p_) < n || std::memcmp(p_, word, n) != 0)
        return false;
    p_ += n;
    return true;
}

// Any value, checked and stepped over.
bool reader::value(int depth)
{
    switch (*p_) {
    case '"': {
        span s;
        return string(&s);
    }
    case '{':
        return members(depth + 1, [this](const span &, int d) { return value(d); });
    case '[':
        return elements(depth + 1, [this](int d) { return value(d); });
    case 't':
        return literal("true", 4);
    case 'f':
        return literal("false", 5);
    case 'n':
        return literal("null", 4);
    default:
        return num<false>(nullptr);
    }
}

// A value stepped over, with the strings, numbers and literals that make up
// most of an answer read here rather than through value().
__attribute__((always_inline)) inline bool reader::skip(int depth)
{
    if (at('"')) {
        span s;
        return string(&s);
    }
    if (digit(*p_) || at('-'))
        return num<false>(nullptr);
    if (at('t'))
        return literal("true", 4);
    if (at('f'))
        return literal("false", 5);
    return value(depth);
}

// At '{' or '[': item(depth) reads each member or element, up to the
// `close` that ends the container.
template <char kClose, typename Item>
bool reader::items(int depth, Item item)
{
    if (depth > kMaxDepth)
        return false;
    ++p_;
    ws();
    if (at(kClose)) {
        ++p_;
        return true;
    }
    // The position is kept in a local between items: the reader's own
    // member would go through memory at every step.
    for (;;) {
        if (!item(depth))
            return false;
        const unsigned char *p = blanks(p_);
        if (*p == ',') {
            p_ = blanks(p + 1);
            continue;
        }
        if (*p != static_cast<unsigned char>(kClose)) {
            p_ = p;
            return false;
        }
        p_ = p + 1;
        return true;
    }
}

// The ':' after a member's key, with the blanks around it.
inline bool reader::colon()
{
    ws();
    if (!at(':'))
        return false;
    ++p_;
    ws();
    return true;
}

// At '{': each member's key goes to member(key, depth), which reads its
// value (the reader is then at the value).
template <typename Member>
bool reader::members(int depth, Member member)
{
    return items<'}'>(depth, [&](int d) {
        span key;
        return at('"') && string(&key) && colon() && member(key, d);
    });
}

// At '[': element(depth) reads each element.
template <typename Element>
bool reader::elements(int depth, Element element)
{
    return items<']'>(depth, element);
}

// True when the string, as the reader decodes it, is `word` (n bytes, no NUL).
bool text_is(const span &k, const char *word, size_t n)
{
    if (!k.escaped)
        return k.n == n && std::memcmp(k.b, word, n) == 0;
    // An escape takes at most six bytes for each byte it gives.
    char buf[96];
    if (k.n > 6 * n || k.n > sizeof buf)
        return false;
    return static_cast<size_t>(decode(k, buf) - buf) == n && std::memcmp(buf, word, n) == 0;
}

// What a key of a magnet object counts as.
enum key_kind {
    KEY_OTHER,
    KEY_ID,
    KEY_NAME,
    KEY_SIZE,
    KEY_STATUS,
    KEY_CODE,
    KEY_PERC,
    KEY_DOWNLOADED,
    KEY_KINDS
};

key_kind kind_of(const span &k)
{
    static constexpr struct {
        const char *word;
        size_t n;
        key_kind kind;
    } kKeys[] = {
        {"id", 2, KEY_ID},
        {"filename", 8, KEY_NAME},
        {"size", 4, KEY_SIZE},
        {"status", 6, KEY_STATUS},
        {"statusCode", 10, KEY_CODE},
        {"processingPerc", 14, KEY_PERC},
        {"downloaded", 10, KEY_DOWNLOADED},
    };
    for (const auto &key : kKeys) {
        if (text_is(k, key.word, key.n))
            return key.kind;
    }
    return KEY_OTHER;
}

// True when the text at p begins with the n bytes at k, which lie before p
// in the same text.
__attribute__((always_inline)) inline bool same_bytes(const unsigned char *p,
                                                      const unsigned char *e,
                                                      const unsigned char *k, size_t n)
{
#if TVADB_STATUS_SSE2
    if (n <= 32 && e - p >= 32) {
        auto eq16 = [](const unsigned char *x, const unsigned char *y) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y));
            return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        };
        uint32_t eq = eq16(p, k);
        if (n > 16)
            eq |= eq16(p + 16, k + 16) << 16;
        uint32_t want = static_cast<uint32_t>((uint64_t{1} << n) - 1);
        return (eq & want) == want;
    }
#endif
    return static_cast<size_t>(e - p) >= n && std::memcmp(p, k, n) == 0;
}

// A string member's text as the listing takes it: decoded when it holds
// escapes (into `into`), and up to its first NUL, as a C string.
bool reader::text_of(const span &s, tvadb_text *into, const char **text, size_t *len)
{
    *text = s.b;
    *len = s.n;
    if (!s.escaped)
        return true;
    char *w = tvadb_buf_room(into, s.n);
    if (!w) {
        failed_ = true;
        return false;
    }
    *text = w;
    *len = static_cast<size_t>(decode(s, w) - w);
    const void *nul = std::memchr(w, '\0', *len);
    if (nul)
        *len = static_cast<size_t>(static_cast<const char *>(nul) - w);
    return true;
}

// One magnet object: the first occurrence of each member the listing
// reads counts, as the full reader's lookups find them; the magnet goes to
// the sink with what it found.
//
// The service writes every magnet with the same fields in the same order,
// so a key is mostly the same bytes as the key at its place in an earlier
// magnet: those bytes were checked then and their kind is known.
bool reader::magnet(int depth)
{
    bool seen[KEY_KINDS] = {};
    number id{false, 0, nullptr, 0}, size{false, 0, nullptr, 0};
    number code{false, 0, nullptr, 0}, perc{false, 0, nullptr, 0};
    number downloaded{false, 0, nullptr, 0};
    bool has_perc = false;
    span name{nullptr, 0, false, false}, status{nullptr, 0, false, false};
    bool has_name = false, has_status = false;
    size_t i = 0;  // the member's place
    // A number member read with its value, or any other value stepped over.
    auto number_of = [this](number *n, bool *is_num, int d) {
        if (!at('-') && !digit(*p_))
            return value(d);
        *is_num = true;
        return num<true>(n);
    };
    bool ok = items<'}'>(depth, [&](int d) {
        if (!at('"'))
            return false;
        key_kind kind;
        bool past_colon = false;
        const unsigned char *p = p_;
        if (i < nknown_ && same_bytes(p, e_, known_[i].at, known_[i].n)) {
            kind = static_cast<key_kind>(known_[i].kind);
            p += known_[i].n;
            past_colon = known_[i].colon;
            if (past_colon)
                p = blanks(p);
            p_ = p;
        } else {
            const unsigned char *start = p_;
            span k;
            if (!string(&k))
                return false;
            kind = kind_of(k);
            if (i < kKnownKeys) {
                // The ':' that follows a key at once is compared with it.
                bool c = at(':');
                known_[i] = {start, static_cast<size_t>(p_ - start) + c, kind, c};
                nknown_ = i + 1 > nknown_ ? i + 1 : nknown_;
            }
        }
        ++i;
        if (!past_colon && !colon())
            return false;
        if (kind == KEY_OTHER || seen[kind])
            return skip(d);
        seen[kind] = true;
        bool unused = false;
        switch (kind) {
        case KEY_ID:
            return number_of(&id, &unused, d);
        case KEY_SIZE:
            return number_of(&size, &unused, d);
        case KEY_CODE:
            return number_of(&code, &unused, d);
        case KEY_PERC:
            return number_of(&perc, &has_perc, d);
        case KEY_DOWNLOADED:
            return number_of(&downloaded, &unused, d);
        case KEY_NAME:
            has_name = at('"');
            return has_name ? string(&name) : value(d);
        case KEY_STATUS:
            has_status = at('"');
            return has_status ? string(&status) : value(d);
        default:
            return skip(d);
        }
    });
    if (!ok)
        return false;
    // A real percentage is the full reader's to convert: the answer goes
    // there whole.
    if (has_perc && !perc.is_int)
        return false;
    // Every member is set here: a zeroed item costs a string store of its
    // whole size on each magnet.
    tvadb_status_item m;
    m.name = nullptr;
    m.len = 0;
    m.status = nullptr;
    m.status_len = 0;
    if (has_name && name.n > 0 && !text_of(name, &name_, &m.name, &m.len))
        return false;
    if (has_status && !text_of(status, &status_, &m.status, &m.status_len))
        return false;
    m.plain = name.plain;
    m.status_plain = status.plain;
    m.id_int = id.is_int;
    m.id = id.v;
    m.size = size.is_int ? size.v : -1;
    m.id_text = id.text;
    m.id_len = id.len;
    m.size_text = size.text;
    m.size_len = size.len;
    m.code_int = code.is_int;
    m.code = code.v;
    m.perc_kind = has_perc ? TVADB_PERC_INT : TVADB_PERC_NONE;
    m.perc = perc.v;
    m.perc_real = 0;
    m.downloaded_int = downloaded.is_int;
    m.downloaded = downloaded.v;
    if (sink_(ctx_, &m) != 0) {
        failed_ = true;
        return false;
    }
    return true;
}

// The envelope's "data": its first "magnets", when that is an array, lists
// its object elements; anything else lists nothing.
bool reader::data(int depth)
{
    bool seen = false;
    return members(depth, [&](const span &k, int d) {
        // Only the first "magnets" counts, whatever its value.
        if (seen || !text_is(k, "magnets", 7))
            return value(d);
        seen = true;
        if (!at('['))
            return value(d);
        return elements(d + 1, [this](int de) { return at('{') ? magnet(de + 1) : value(de); });
    });
}

int reader::run()
{
    ws();
    if (!at('{'))
        return 0;
    bool seen_status = false, seen_data = false;
    bool ok = members(1, [&](const span &k, int d) {
        if (!seen_status && text_is(k, "status", 6)) {
            // Only a success envelope is read here.
            seen_status = true;
            span s;
            return at('"') && string(&s) && text_is(s, "success", 7);
        }
        if (!seen_data && text_is(k, "data", 4)) {
            seen_data = true;
            return at('{') ? data(d + 1) : value(d);
        }
        return value(d);
    });
    if (failed_)
        return -1;
    ws();
    return ok && p_ == e_ && seen_status && seen_data ? 1 : 0;
}

}  // namespace

int tvadb_status_scan(const char *s, size_t n, tvadb_status_sink sink, void *ctx)
{
    // The reader stops at the NUL after the text wherever it scans.
    if (!s || n == 0 || s[n] != '\0')
        return 0;
    reader r(s, n, sink, ctx);
    return r.run();
}
