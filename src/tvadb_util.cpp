// Text toolkit, settings document and HTTP request layer.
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

int tvadb_buf_json_str(tvadb_buf *b, const char *s)
{
    if (!s)
        return b ? tvadb_buf_add(b, "null", 4) : -1;
    if (!b || tvadb_buf_add(b, "\"", 1) != 0)
        return -1;
    const char *run = s;
    const char *p = s;
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        char esc[7];
        size_t en = 2;
        switch (c) {
        case '"': esc[0] = '\\'; esc[1] = '"'; break;
        case '\\': esc[0] = '\\'; esc[1] = '\\'; break;
        case '\n': esc[0] = '\\'; esc[1] = 'n'; break;
        case '\r': esc[0] = '\\'; esc[1] = 'r'; break;
        case '\t': esc[0] = '\\'; esc[1] = 't'; break;
        default:
            if (c >= 0x20 && c != 0x7f)
                continue;
            std::memcpy(esc, "\\u00", 4);
            esc[4] = kHexLower[c >> 4];
            esc[5] = kHexLower[c & 0x0f];
            en = 6;
            break;
        }
        if (p > run && tvadb_buf_add(b, run, static_cast<size_t>(p - run)) != 0)
            return -1;
        if (tvadb_buf_add(b, esc, en) != 0)
            return -1;
        run = p + 1;
    }
    if (p > run && tvadb_buf_add(b, run, static_cast<size_t>(p - run)) != 0)
        return -1;
    return tvadb_buf_add(b, "\"", 1);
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
