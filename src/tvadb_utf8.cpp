// UTF-8: the check of one character, the cut at a character boundary and
// the clean copy that replaces what is not well-formed.
#include <cstring>

#include "tvadb_internal.h"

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

size_t tvadb_utf8_char(const char *s, size_t n)
{
    utf8_unit u = next_unit(reinterpret_cast<const unsigned char *>(s), n);
    return u.kind == UNIT_CHAR ? u.len : 0;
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
