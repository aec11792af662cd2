// Season and episode numbers from file names.
//
// A fixed cascade of small recognisers, tried in order; the first that
// yields a usable pair decides. Each recogniser reports the first position
// of the name where its whole pattern matches, and they are independent of
// one another, so one left-to-right walk finds all of those first matches at
// once: the walk stops only where a byte and the one after it can begin a
// pattern, and tries there only the patterns that begin so, each one only
// until it has matched. The cascade then decides from what was found. The
// walk stops early once the marker pair (the first step) is settled, which
// is where most release names end.
//
// Every byte past the current position is read only after the byte before
// it matched, and NUL matches nothing, so no lookahead passes the
// terminator. Only ASCII takes part: bytes above 0x7F are never digits,
// letters or spaces here.
#include "tvadb_internal.h"

namespace {

// What a byte can start: an episode marker (E, e), a season marker or the
// word season (S, s), an absolute number (space), a digit run, or nothing.
enum : unsigned char { C_NONE, C_END, C_E, C_S, C_SPACE, C_DIGIT };

// Each pattern is told apart from a plain byte by its first two bytes: E or
// e before a digit, or E before p (the episode markers); S or s before a
// digit or an e (the season marker, the word season); a space before a
// digit; a digit before an x (N x M, at the last digit of its run). So the
// walk stops only at a byte whose follower is one that the byte can take.
// The NUL stops it too, before its follower is read.
enum : unsigned char { F_DIGIT = 1, F_E = 2, F_P = 4, F_X = 8, F_END = 16 };

struct byte_tables {
    unsigned char cls[256];     // the class of a byte
    unsigned char takes[256];   // the followers it can take (F_END: the NUL)
    unsigned char follow[256];  // what a byte is as a follower
    constexpr byte_tables() : cls(), takes(), follow()
    {
        cls[0] = C_END;
        takes[0] = F_END;
        cls[static_cast<unsigned char>('E')] = C_E;
        takes[static_cast<unsigned char>('E')] = F_DIGIT | F_P;
        cls[static_cast<unsigned char>('e')] = C_E;
        takes[static_cast<unsigned char>('e')] = F_DIGIT;
        cls[static_cast<unsigned char>('S')] = C_S;
        takes[static_cast<unsigned char>('S')] = F_DIGIT | F_E;
        cls[static_cast<unsigned char>('s')] = C_S;
        takes[static_cast<unsigned char>('s')] = F_DIGIT | F_E;
        cls[static_cast<unsigned char>(' ')] = C_SPACE;
        takes[static_cast<unsigned char>(' ')] = F_DIGIT;
        for (int c = '0'; c <= '9'; ++c) {
            cls[c] = C_DIGIT;
            takes[c] = F_X;
            follow[c] = F_DIGIT;
        }
        follow[static_cast<unsigned char>('E')] = F_E;
        follow[static_cast<unsigned char>('e')] = F_E;
        follow[static_cast<unsigned char>('p')] = F_P;
        follow[static_cast<unsigned char>('x')] = F_X;
    }
};
constexpr byte_tables kBytes;

inline bool dig(char c)
{
    return static_cast<unsigned char>(c - '0') <= 9;
}

// True when `c` is the lower-case letter `lower` or its capital: setting
// bit 5 maps exactly those two bytes, and no other, to `lower`.
inline bool is_ci(char c, char lower)
{
    return (static_cast<unsigned char>(c) | 0x20) == static_cast<unsigned char>(lower);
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

// `lower` is the lower-case word to compare `s` with, in any case.
inline bool ci_prefix(const char *s, const char *lower)
{
    for (; *lower; ++s, ++lower) {
        if (!is_ci(*s, *lower))
            return false;  // also stops at the NUL of s, as *lower is not NUL
    }
    return true;
}

// Moves *p to the next byte that starts a pattern with its follower, or to
// the NUL, and returns its class. A follower is read only after the byte
// before it turned out not to be the NUL.
inline unsigned char skip(const char **pp)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*pp);
    for (;; ++p) {
        unsigned char t = kBytes.takes[p[0]];
        if (t && (t == F_END || (kBytes.follow[p[1]] & t)))
            break;
    }
    *pp = reinterpret_cast<const char *>(p);
    return kBytes.cls[*p];
}

// A recogniser's first match, if any.
struct hit {
    bool found = false;
    int a = 0;
    int b = 0;
    void set(int x, int y = 0)
    {
        found = true;
        a = x;
        b = y;
    }
};

// Absolute numbering files episodes 892 to 1199 under season 21 and every
// other number under season 1.
inline int absolute_season(int v)
{
    return (v >= 892 && v <= 1199) ? 21 : 1;
}

// With both markers found, the first step is settled: a usable pair decides
// at once, whatever else the rest of the name holds. (With the E marker
// found, Ep is never consulted.)
inline bool settled(const hit &e_mark, const hit &s_mark)
{
    return e_mark.found && s_mark.found && e_mark.a >= 1 && s_mark.a >= 1;
}

inline int put(int *season, int *episode, int a, int b)
{
    *season = a;
    *episode = b;
    return 1;
}

}  // namespace

int tvadb_season_episode(const char *filename, int *season, int *episode)
{
    if (!filename || !*filename)
        return 0;

    hit e_mark;    // E or e, a short number
    hit ep_mark;   // Ep, a short number
    hit s_mark;    // S or s, a short number
    hit full;      // season N episode M, any case, single spaces
    hit xstyle;    // N x M, lower-case x
    hit absolute;  // a space, one to four digits, a space
    hit sep;       // S or s, a short number, ep in any case, a short number
    bool has_season = false;  // the word season anywhere, any case

    for (const char *p = filename;; ++p) {
        unsigned char cls = skip(&p);
        int v;
        int w;
        if (cls == C_DIGIT) {
            // Only N x M starts with a digit, at the last digit of a run
            // before an x: the short number before the x is the run's last
            // two digits (its only digit when alone).
            if (!xstyle.found && short_num(p + 2, &w)) {
                v = p > filename && dig(p[-1]) ? (p[-1] - '0') * 10 + (p[0] - '0') : p[0] - '0';
                xstyle.set(v, w);
            }
        } else if (cls == C_E) {
            if (e_mark.found || !dig(p[1])) {
                if (!e_mark.found && !ep_mark.found && p[0] == 'E' && p[1] == 'p' &&
                    short_num(p + 2, &v))
                    ep_mark.set(v);
            } else if (short_num(p + 1, &v)) {
                e_mark.set(v);
                if (settled(e_mark, s_mark))
                    return put(season, episode, s_mark.a, e_mark.a);
            }
        } else if (cls == C_S) {
            int k;
            if (dig(p[1])) {
                if ((!s_mark.found || !sep.found) && (k = short_num(p + 1, &v)) != 0) {
                    if (!s_mark.found) {
                        s_mark.set(v);
                        if (settled(e_mark, s_mark))
                            return put(season, episode, s_mark.a, e_mark.a);
                    }
                    const char *q = p + 1 + k;
                    if (!sep.found && is_ci(q[0], 'e') && is_ci(q[1], 'p') &&
                        short_num(q + 2, &w))
                        sep.set(v, w);
                }
            } else if (is_ci(p[1], 'e') && (!has_season || !full.found) &&
                       ci_prefix(p + 2, "ason")) {
                has_season = true;
                const char *q = p + 6;
                if (!full.found && *q == ' ' && (k = short_num(q + 1, &v)) != 0 &&
                    q[1 + k] == ' ' && ci_prefix(q + 2 + k, "episode") && q[9 + k] == ' ' &&
                    short_num(q + 10 + k, &w))
                    full.set(v, w);
            }
        } else if (cls == C_SPACE) {
            if (!absolute.found && dig(p[1])) {
                int k = long_num(p + 1, &v);
                if (k && p[1 + k] == ' ')
                    absolute.set(v);
            }
        } else {
            break;  // the terminator
        }
    }

    // The episode marker: E or e, and only when the name has none, Ep.
    const hit &ep = e_mark.found ? e_mark : ep_mark;
    if (ep.found && s_mark.found && s_mark.a >= 1 && ep.a >= 1)
        return put(season, episode, s_mark.a, ep.a);
    if (full.found && full.a >= 1 && full.b >= 1)
        return put(season, episode, full.a, full.b);
    if (xstyle.found && xstyle.a >= 1 && xstyle.b >= 1)
        return put(season, episode, xstyle.a, xstyle.b);
    // A name that spells out "season" carries its own numbering, so a bare
    // number or episode marker in it is not taken as season 1.
    if (!has_season && absolute.found && absolute.a >= 1)
        return put(season, episode, absolute_season(absolute.a), absolute.a);
    if (!has_season && ep.found && ep.a >= 1)
        return put(season, episode, 1, ep.a);
    if (sep.found && sep.a >= 1 && sep.b >= 1)
        return put(season, episode, sep.a, sep.b);
    return 0;
}
