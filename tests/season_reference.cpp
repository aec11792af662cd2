// The earlier recogniser, kept word for word as the reference of the
// differential test (test_season_diff.cpp): a cascade in which each step scans
// the name again from its first byte. Compiled into the test binary only.
//
// Season and episode numbers from file names.
//
// A fixed cascade of small recognisers, each one left-to-right scan with a
// few bytes of lookahead. Every byte past the current position is read only
// after the byte before it matched, and NUL matches nothing, so no scan ever
// reads past the terminator. Only ASCII takes part: bytes above 0x7F are
// never digits, letters or spaces here.
#include <cctype>

#include "season_reference.h"

namespace {

// isdigit is undefined for negative char values, which every byte of a
// multi-byte UTF-8 sequence has on platforms where char is signed.
inline bool dig(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

inline char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// One or two digits not followed by a third. Returns the digits consumed
// (0 when `p` holds no short number) and the value in *v.
inline int short_num(const char *p, int *v)
{
    if (!dig(p[0]))
        return 0;
    if (!dig(p[1])) {
        *v = p[0] - '0';
        return 1;
    }
    if (dig(p[2]))
        return 0;
    *v = (p[0] - '0') * 10 + (p[1] - '0');
    return 2;
}

// A run of one to four digits; longer runs hold no long number.
inline int long_num(const char *p, int *v)
{
    int n = 0;
    int val = 0;
    while (dig(p[n])) {
        if (n == 4)
            return 0;
        val = val * 10 + (p[n] - '0');
        ++n;
    }
    if (n)
        *v = val;
    return n;
}

inline bool ci_prefix(const char *s, const char *pre)
{
    for (; *pre; ++s, ++pre) {
        if (fold(*s) != fold(*pre))
            return false;  // also stops at the NUL of s, as *pre is not NUL
    }
    return true;
}

inline bool has_ci(const char *s, const char *w)
{
    for (; *s; ++s) {
        if (ci_prefix(s, w))
            return true;
    }
    return false;
}

int rx_episode_e(const char *s, int *out)
{
    for (; *s; ++s) {
        int v;
        if ((*s == 'E' || *s == 'e') && short_num(s + 1, &v)) {
            *out = v;
            return 1;
        }
    }
    return 0;
}

// Only "Ep": "ep" and "EP" alone occur too often in ordinary words and tags.
int rx_episode_ep(const char *s, int *out)
{
    for (; *s; ++s) {
        int v;
        if (s[0] == 'E' && s[1] == 'p' && short_num(s + 2, &v)) {
            *out = v;
            return 1;
        }
    }
    return 0;
}

inline int rx_season(const char *s, int *out)
{
    for (; *s; ++s) {
        int v;
        if ((*s == 'S' || *s == 's') && short_num(s + 1, &v)) {
            *out = v;
            return 1;
        }
    }
    return 0;
}

// "season N episode M", any case, single spaces.
inline int rx_full(const char *s, int *season, int *episode)
{
    for (; *s; ++s) {
        if (!ci_prefix(s, "season") || s[6] != ' ')
            continue;
        const char *p = s + 7;
        int a;
        int k = short_num(p, &a);
        if (!k || p[k] != ' ')
            continue;
        p += k + 1;
        if (!ci_prefix(p, "episode") || p[7] != ' ')
            continue;
        p += 8;
        int b;
        if (!short_num(p, &b))
            continue;
        *season = a;
        *episode = b;
        return 1;
    }
    return 0;
}

// "NxM" with a lower-case x only: a capital X is mostly a resolution.
inline int rx_xstyle(const char *s, int *season, int *episode)
{
    for (; *s; ++s) {
        int a;
        int k = short_num(s, &a);
        if (!k || s[k] != 'x')
            continue;
        int b;
        if (!short_num(s + k + 1, &b))
            continue;
        *season = a;
        *episode = b;
        return 1;
    }
    return 0;
}

// An absolute episode number standing between two spaces.
inline int rx_japan(const char *s, int *out)
{
    for (; *s; ++s) {
        if (*s != ' ')
            continue;
        int v;
        int k = long_num(s + 1, &v);
        if (!k || s[1 + k] != ' ')
            continue;
        *out = v;
        return 1;
    }
    return 0;
}

// "SNNEPMM" with the ep in any case.
inline int rx_sep(const char *s, int *season, int *episode)
{
    for (; *s; ++s) {
        if (*s != 'S' && *s != 's')
            continue;
        int a;
        int k = short_num(s + 1, &a);
        if (!k)
            continue;
        const char *p = s + 1 + k;
        if (fold(p[0]) != 'e' || fold(p[1]) != 'p')
            continue;
        int b;
        if (!short_num(p + 2, &b))
            continue;
        *season = a;
        *episode = b;
        return 1;
    }
    return 0;
}

// Absolute numbering files episodes 892 to 1199 under season 21 and every
// other number under season 1.
inline int absolute_season(int v)
{
    return (v >= 892 && v <= 1199) ? 21 : 1;
}

inline int put(int *season, int *episode, int a, int b)
{
    *season = a;
    *episode = b;
    return 1;
}

// The cascade: the first step that yields a usable pair decides. A failing
// step leaves nothing behind; the next one scans the name from its start.
int cascade(const char *s, int *season, int *episode)
{
    int a = 0;
    int b = 0;
    if ((rx_episode_e(s, &b) || rx_episode_ep(s, &b)) && rx_season(s, &a) && a >= 1 && b >= 1)
        return put(season, episode, a, b);
    if (rx_full(s, &a, &b) && a >= 1 && b >= 1)
        return put(season, episode, a, b);
    if (rx_xstyle(s, &a, &b) && a >= 1 && b >= 1)
        return put(season, episode, a, b);
    // A name that spells out "season" carries its own numbering, so a bare
    // number or episode marker in it is not taken as season 1.
    if (!has_ci(s, "season") && rx_japan(s, &b) && b >= 1)
        return put(season, episode, absolute_season(b), b);
    if (!has_ci(s, "season") && (rx_episode_e(s, &b) || rx_episode_ep(s, &b)) && b >= 1)
        return put(season, episode, 1, b);
    if (rx_sep(s, &a, &b) && a >= 1 && b >= 1)
        return put(season, episode, a, b);
    return 0;
}

}  // namespace

int season_episode_reference(const char *filename, int *season, int *episode)
{
    if (!filename || !*filename)
        return 0;
    return cascade(filename, season, episode);
}
