// Keeping the API key out of what leaves the library: masking it in
// messages, and rendering request URLs without credentials.
#include <array>
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

// ===========================================================================
// Secrets in messages and URLs
// ===========================================================================

namespace {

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
        size_t fl = enc ? tvadb_percent_char(*k, form) : 1;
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
    tvadb_text w;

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

void tvadb_mask(char *s, const char *key, bool cut)
{
    tvadb_scrub(s, key);
    if (cut)
        tvadb_scrub_tail(s, key);
}

extern "C" TVRCH_API const char *tvadb_redact(const char *url)
{
    size_t n = 0;
    char *area = tvadb_redact_area(&n);
    if (!area)
        return "";
    tvadb_redact_into(url, area, n);
    return area;
}
