// The picker's marker styles and the reading of one path part.
//
// A part is read in words, so markers count only at word boundaries. At
// each word the styles of kStyles are tried in their order, the first that
// reads there takes its words, and the walk goes on after them; a new style
// is its reader and one row of that table (and a row of its test in
// tests/test_pack_marks.cpp). What a part says is
// gathered in a `marks`; the pack decides from the marks of a file's name
// and folders (tvadb_pack.cpp).
#include "tvadb_pack_marks.h"

#include <cstring>

namespace tvadb_marks {
namespace {

// ===========================================================================
// Bytes, characters and words
// ===========================================================================

inline bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

inline bool ascii_alnum(unsigned char u)
{
    return static_cast<unsigned char>(u - '0') < 10 || static_cast<unsigned char>((u | 0x20) - 'a') < 26;
}

// The length of the character at p when it separates words (ASCII that is
// no letter or digit; Unicode spaces, punctuation and symbols: Latin-1's,
// the general punctuation, arrows, symbols and box drawing up to U+2BFF,
// CJK punctuation, fullwidth punctuation), or 0 when it belongs to a word.
// Every other byte of 0x80 and above is part of a letter of some script, so
// that a marker glued to a letter of any script is no marker.
inline size_t separator_len(const char *p, const char *e)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    size_t left = static_cast<size_t>(e - p);
    if (u[0] < 0x80)
        return ascii_alnum(u[0]) ? 0 : 1;
    if (left >= 2 && u[0] == 0xC2 && (u[1] & 0xC0) == 0x80)
        return 2;  // U+0080 to U+00BF
    if (left >= 2 && u[0] == 0xC3 && (u[1] == 0x97 || u[1] == 0xB7))
        return 2;  // the multiplication and division signs
    if (left >= 3 && (u[1] & 0xC0) == 0x80 && (u[2] & 0xC0) == 0x80) {
        if (u[0] == 0xE2 && u[1] >= 0x80 && u[1] <= 0xAF)
            return 3;  // U+2000 to U+2BFF
        if (u[0] == 0xE3 && u[1] == 0x80)
            return 3;  // U+3000 to U+303F
        if (u[0] == 0xEF && ((u[1] == 0xBC && (u[2] <= 0x8F || (u[2] >= 0x9A && u[2] <= 0xA0) || u[2] >= 0xBB)) ||
                             (u[1] == 0xBD && (u[2] == 0x80 || u[2] >= 0x9B))))
            return 3;  // fullwidth and halfwidth punctuation
        if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
            return 3;  // a byte order mark
    }
    return 0;
}

// One character folded to lower case, as a number to compare: ASCII,
// Latin-1's letters and the basic Cyrillic ones; any other byte stands for
// itself. *len gets the bytes it took.
uint32_t folded(const char *p, const char *e, size_t *len)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    if (u[0] >= 0x80 && e - p >= 2 && (u[1] & 0xC0) == 0x80 && (u[0] == 0xC3 || u[0] == 0xD0 || u[0] == 0xD1)) {
        *len = 2;
        uint32_t c = (static_cast<uint32_t>(u[0] & 0x1F) << 6) | (u[1] & 0x3F);
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
            return c + 0x20;
        if (c >= 0x410 && c <= 0x42F)
            return c + 0x20;
        if (c >= 0x400 && c <= 0x40F)
            return c + 0x50;
        return c;
    }
    *len = 1;
    return static_cast<unsigned char>(lower(p[0])) | (u[0] >= 0x80 ? 0x10000u : 0u);
}

// A word of the tables below, with its length known at compile time.
template <size_t N>
constexpr span lit(const char (&s)[N])
{
    return span{s, N - 1};
}

// Reads one word from its start: letters in any case, and numbers.
struct cursor {
    const char *p;
    const char *e;
    explicit cursor(span t) : p(t.p), e(t.p + t.n) {}
    bool end() const { return p == e; }
    // `w` in lower case; moves past it only when all of it is there.
    template <size_t N>
    bool lit(const char (&w)[N])
    {
        return lit(tvadb_marks::lit(w));
    }
    bool lit(span w)
    {
        // Folding keeps a character's length, so `w` takes w.n bytes.
        if (static_cast<size_t>(e - p) < w.n)
            return false;
        for (size_t i = 0; i < w.n;) {
            unsigned char x = static_cast<unsigned char>(p[i]), y = static_cast<unsigned char>(w.p[i]);
            if (x < 0x80 && y < 0x80) {
                if (lower(static_cast<char>(x)) != static_cast<char>(y))
                    return false;
                ++i;
                continue;
            }
            size_t a, b;
            if (folded(p + i, e, &a) != folded(w.p + i, w.p + w.n, &b) || a != b)
                return false;
            i += a;
        }
        p += w.n;
        return true;
    }
    // One to `max` digits; a longer run is no number. *k gets the digits.
    bool num(int *v, int max = 4, int *k_out = nullptr)
    {
        int k = 0;
        int x = 0;
        for (; p + k < e && is_digit(p[k]); ++k) {
            if (k == max)
                return false;
            x = x * 10 + (p[k] - '0');
        }
        if (k == 0)
            return false;
        p += k;
        *v = x;
        if (k_out)
            *k_out = k;
        return true;
    }
};

bool number(span t, int *v, int max = 4)
{
    cursor c(t);
    return c.num(v, max) && c.end();
}

bool all_digits(span t)
{
    for (size_t i = 0; i < t.n; ++i)
        if (!is_digit(t.p[i]))
            return false;
    return t.n > 0;
}

// A plain episode number, which may carry a version: 05, 05v2.
bool ep_number(span t, int *v)
{
    cursor c(t);
    int ver;
    return c.num(v) && (c.end() || (c.lit("v") && c.num(&ver, 1) && c.end()));
}

// The gap holds only this one byte.
bool gap_is(span g, char c)
{
    return g.n == 1 && g.p[0] == c;
}

bool has_bytes(span g, span b)
{
    for (size_t i = 0; i + b.n <= g.n; ++i)
        if (std::memcmp(g.p + i, b.p, b.n) == 0)
            return true;
    return false;
}

bool gap_has(span g, const char *set)
{
    for (size_t i = 0; i < g.n; ++i)
        if (std::strchr(set, g.p[i]))
            return true;
    return false;
}

// ===========================================================================
// Words of the markers
// ===========================================================================

// Words for a season that a number follows, and those that count as a
// season word also without one (where the season is then not sure).
constexpr span kSeasonWords[] = {
    lit("season"),   lit("series"),   lit("saison"),  lit("staffel"),
    lit("temporada"), lit("stagione"), lit("seizoen"), lit("sezon"),
    lit("\xd1\x81\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd"),  // сезон
};
constexpr span kSeasonNumberWords[] = {lit("temp")};
// Words for a season that may follow its number (3 сезон, 2. Staffel).
constexpr span kSeasonAfterWords[] = {lit("\xd1\x81\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd"), lit("staffel")};
constexpr span kSeasonsWords[] = {
    lit("seasons"),   lit("saisons"),  lit("staffeln"), lit("temporadas"),
    lit("stagioni"),  lit("seizoenen"), lit("sezony"),
    lit("\xd1\x81\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd\xd1\x8b"),  // сезоны
};
// Words for an episode that a number follows.
constexpr span kEpisodeWords[] = {
    lit("ep"),       lit("episode"),  lit("episodio"),
    lit("epis\xc3\xb3" "dio"),                              // episódio
    lit("\xc3\xa9pisode"),                                  // épisode
    lit("folge"),    lit("capitulo"),
    lit("cap\xc3\xadtulo"),                                 // capítulo
    lit("\xd1\x81\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f"),        // серия
    lit("\xd1\x8d\xd0\xbf\xd0\xb8\xd0\xb7\xd0\xbe\xd0\xb4"),  // эпизод
};
// Words for an episode that may follow its number (7 серия).
constexpr span kEpisodeAfterWords[] = {
    lit("\xd1\x81\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f"),        // серия
    lit("\xd1\x8d\xd0\xbf\xd0\xb8\xd0\xb7\xd0\xbe\xd0\xb4"),  // эпизод
};
// A chapter of Spanish releases: Cap.205 is season 2, episode 5.
constexpr span kCapWords[] = {lit("cap"), lit("capitulo"), lit("cap\xc3\xadtulo")};
// Season Two, Second Season, Season II.
constexpr span kCounts[] = {lit("one"), lit("two"),   lit("three"), lit("four"), lit("five"),
                            lit("six"), lit("seven"), lit("eight"), lit("nine"), lit("ten")};
constexpr span kOrdinals[] = {lit("first"), lit("second"),  lit("third"),  lit("fourth"), lit("fifth"),
                              lit("sixth"), lit("seventh"), lit("eighth"), lit("ninth"),  lit("tenth")};
constexpr span kRoman[] = {lit("i"),  lit("ii"),  lit("iii"),  lit("iv"), lit("v"),
                           lit("vi"), lit("vii"), lit("viii"), lit("ix"), lit("x")};
// Words after which a number counts something other than episodes.
constexpr span kNotEpisode[] = {lit("part"), lit("pt"),   lit("vol"),   lit("volume"), lit("cd"),
                                lit("disc"), lit("disk"), lit("title"), lit("track"),  lit("chapter")};
constexpr span kPartWords[] = {lit("part"), lit("pt")};
// Numbers that are a resolution or a codec, never a season and an episode
// run together; and the words after which a number is a codec, or before
// which it is a rate or a size.
constexpr int kNotRunTogether[] = {264, 265, 480, 576, 720, 1080, 2160};
constexpr span kCodecWords[] = {lit("h"), lit("x")};
// The whole parts of frame rates (23.976, 29.970, 59.940, 119.880).
constexpr int kFrameRates[] = {23, 29, 47, 59, 119};
constexpr span kUnitWords[] = {lit("fps"), lit("p"), lit("i"), lit("bit"), lit("kbps"), lit("mbps"),
                               lit("hz"), lit("khz"), lit("ch"), lit("mb"), lit("gb")};

template <size_t N>
int listed(const words &w, int i, const span (&list)[N])
{
    for (size_t k = 0; k < N; ++k)
        if (w.is(i, list[k]))
            return static_cast<int>(k) + 1;
    return 0;
}

template <size_t N>
bool glued_listed(cursor *c, const span (&list)[N])
{
    for (const span &s : list)
        if (c->lit(s))
            return true;
    return false;
}

// ===========================================================================
// Episodes
// ===========================================================================

// A range of episodes ends at v: E07-E08, E01-E12 (up to 99 episodes when
// its end is a marker, up to 30 after a bare number, so E07-2019 is none).
bool stretch(ep_set *es, int v, int most)
{
    if (es->n == 0 || v <= es->hi[es->n - 1] || v - es->lo[es->n - 1] > most)
        return false;
    es->hi[es->n - 1] = v;
    return true;
}

// Ends a glued episode number: a version (v2) or the half of a split
// episode (01a, 01b).
bool suffix(cursor *c)
{
    cursor k = *c;
    int ver;
    if (k.lit("v") && k.num(&ver, 1)) {
        *c = k;
        return true;
    }
    if (c->p + 1 == c->e && lower(*c->p) >= 'a' && lower(*c->p) <= 'd') {
        ++c->p;
        return true;
    }
    return false;
}

// E05, Ep05, Episode5, E07E08, E05v2 from the cursor to the end of the word.
bool glued_episodes(cursor c, ep_set *es)
{
    int v;
    if (!(c.lit("episode") || c.lit("ep") || c.lit("e")) || !c.num(&v, 4))
        return false;
    ep_set r;
    r.add(v);
    while (!c.end()) {
        if (suffix(&c) && c.end())
            break;
        if (!c.lit("e") || !c.num(&v) || v <= r.last())
            return false;
        r.add(v);
    }
    *es = r;
    return true;
}

// A season number after S: S02, SO2 (a letter O for the zero).
bool season_digits(cursor *c, int *s)
{
    if (c->p + 1 < c->e && lower(c->p[0]) == 'o' && is_digit(c->p[1])) {
        ++c->p;
        return c->num(s, 3);
    }
    return c->num(s);
}

// SnnEmm as one word, and its forms: S01E07E08, SO2E04, T02E05 (temporada),
// S03XE05, and S0615 (four digits after S with a leading zero).
bool season_episode_word(span t, int *s, ep_set *es)
{
    cursor c(t);
    if (!(c.lit("s") || c.lit("t")))
        return false;
    cursor four = c;
    int v, k;
    if (lower(t.p[0]) == 's' && four.num(&v, 4, &k) && four.end() && k == 4 && t.p[1] == '0' && v % 100 >= 1) {
        *s = v / 100;
        *es = ep_set{};
        es->add(v % 100);
        return true;
    }
    if (!season_digits(&c, s))
        return false;
    c.lit("x");
    return glued_episodes(c, es);
}

// NxM, where N has one or two digits (or is a year) and M up to three:
// 1920x1080 is none. 1x02x03x04 holds each of them.
bool cross_word(span t, int *s, ep_set *es)
{
    cursor c(t);
    int k;
    if (!c.num(s, 4, &k) || (k > 2 && !(k == 4 && *s >= 1900 && *s <= 2099)))
        return false;
    ep_set r;
    int v;
    while (c.lit("x")) {
        if (!c.num(&v, 3) || (r.n && v <= r.last()))
            return false;
        r.add(v);
    }
    if (!c.end() && !(r.n && suffix(&c) && c.end()))
        return false;
    if (r.n == 0)
        return false;
    *es = r;
    return true;
}

// Separators that may join two episodes of one file: "-", ".", " & ", ...
bool joins(span g)
{
    if (g.n == 0 || g.n > 3)
        return false;
    for (size_t i = 0; i < g.n; ++i)
        if (!std::strchr(" -._+&,", g.p[i]))
            return false;
    return true;
}

// Episodes after the marker that ends before word i: "-08" (or "+08",
// "&08") and "-E08" make a range; "E08" after a joining separator another
// episode; "S01E08" after S01E07, or "1x08" after 1x07, another one when
// joined to it directly (no space: a second pair apart from the first, or
// in another style, is a title's: S02E02 - 2x4, S02E02.2x4); ".22" after
// E21 the next one. Each must come after the ones before it: a marker that
// goes back is a reading of its own. A number after spaces is not taken
// ("S01E03 - 7 Seconds"), nor anything after " - ". Returns the index of
// the first word not taken.
int more_episodes(const words &w, int i, int season, ep_set *es, bool cross = false)
{
    for (; i < w.n; ++i) {
        span g = w.gap[i];
        bool dash = std::memchr(g.p, '-', g.n) != nullptr;
        bool spaced = std::memchr(g.p, ' ', g.n) != nullptr;
        if (dash && spaced)
            break;
        ep_set next;
        int s, v;
        if (joins(g) && (glued_episodes(cursor(w.t[i]), &next) ||
                         (!spaced && !cross && season_episode_word(w.t[i], &s, &next) && s == season) ||
                         (!spaced && cross && cross_word(w.t[i], &s, &next) && s == season))) {
            if (next.lo[0] <= es->last())
                break;
            if (dash && next.n == 1 && stretch(es, next.lo[0], 99))
                continue;
            for (int k = 0; k < next.n; ++k)
                es->add(next.lo[k]);
        } else if (g.n == 1 && std::strchr("-+&", g.p[0]) && number(w.t[i], &v) && stretch(es, v, 30)) {
            continue;
        } else if (gap_is(g, '.') && w.t[i].n == 2 && number(w.t[i], &v) && v == es->last() + 1) {
            es->add(v);
        } else {
            break;
        }
    }
    return i;
}

// An episode marker starting at word i: a glued word (E05), or an episode
// word (or, after a season, E) followed by a number. *j gets the index
// after it.
bool episodes_at(const words &w, int i, bool bare_e, ep_set *es, int *j)
{
    if (i >= w.n)
        return false;
    if (glued_episodes(cursor(w.t[i]), es)) {
        *j = i + 1;
        return true;
    }
    int v;
    if ((listed(w, i, kEpisodeWords) || (bare_e && w.is(i, lit("e")))) && i + 1 < w.n &&
        ep_number(w.t[i + 1], &v)) {
        *es = ep_set{};
        es->add(v);
        *j = i + 2;
        return true;
    }
    return false;
}

// 2nd, 3rd, or an ordinal word: its number, else 0.
int ordinal_at(const words &w, int i)
{
    cursor c(w.t[i]);
    int v;
    if (c.num(&v, 2) && (c.lit("st") || c.lit("nd") || c.lit("rd") || c.lit("th") || c.lit("eme") ||
                         c.lit("\xc3\xa8me") || c.lit("re") || c.lit("e")) &&
        c.end())
        return v;
    return listed(w, i, kOrdinals);
}

// A season marker starting at word i: S02, Season2, Season 2, Series 2,
// Staffel 2, Temp.2, Season Two, 2nd Season, 3 сезон. *j gets the index
// after it.
bool season_at(const words &w, int i, int *s, int *j)
{
    cursor c(w.t[i]);
    if (c.lit("s") && season_digits(&c, s) && c.end()) {
        *j = i + 1;
        return true;
    }
    for (const span &tag : kSeasonWords) {
        cursor g(w.t[i]);
        if (g.lit(tag) && g.num(s) && g.end()) {
            *j = i + 1;
            return true;
        }
    }
    if ((listed(w, i, kSeasonWords) || listed(w, i, kSeasonNumberWords)) && i + 1 < w.n &&
        (number(w.t[i + 1], s) || (*s = listed(w, i + 1, kCounts)) != 0 ||
         (*s = listed(w, i + 1, kRoman)) != 0)) {
        *j = i + 2;
        return true;
    }
    if (i + 1 < w.n && listed(w, i + 1, kSeasonWords) && (*s = ordinal_at(w, i)) != 0) {
        *j = i + 2;
        return true;
    }
    // 3 сезон, 2. Staffel, 1ª Temporada: a number before the word, unless
    // one follows it (Babylon 5 Staffel 4).
    int unused;
    span g = i + 1 < w.n ? w.gap[i + 1] : span{nullptr, 0};
    bool ordinal_mark = gap_has(g, ".") || has_bytes(g, lit("\xc2\xaa")) || has_bytes(g, lit("\xc2\xba"));
    if (i + 1 < w.n && number(w.t[i], s, 2) && !(i + 2 < w.n && number(w.t[i + 2], &unused)) &&
        ((listed(w, i + 1, kSeasonAfterWords) && (!w.is(i + 1, lit("staffel")) || ordinal_mark)) ||
         (listed(w, i + 1, kSeasonWords) && ordinal_mark && !gap_has(g, "-")))) {
        *j = i + 2;
        return true;
    }
    return false;
}

bool counts_episodes(const words &w, int i)
{
    return !listed(w, i - 1, kNotEpisode);
}

// Whether the number of word i may be a season and an episode run together
// (105, 0913): three or four digits, an episode part of 1 or more, and
// neither a year, a rate, a part of a decimal nor, after a codec's letter or
// before a unit, a codec or a resolution. *settled tells a number that is
// also a resolution or a codec as names write them (720, 264, not 0720),
// which the siblings' numbers must settle.
bool run_together(const words &w, int i, int v, bool *settled)
{
    span t = w.t[i];
    *settled = false;
    if (!all_digits(t) || t.n < 3 || t.n > 4 || v % 100 == 0 || (v >= 1900 && v <= 2099))
        return false;
    bool also = false;
    for (int n : kNotRunTogether)
        also = also || (v == n && t.p[0] != '0');
    if (listed(w, i - 1, kCodecWords) || listed(w, i + 1, kUnitWords))
        return false;
    int whole;
    if (i > 0 && gap_is(w.gap[i], '.') && number(w.t[i - 1], &whole, 3)) {
        for (int rate : kFrameRates)
            if (whole == rate)
                return false;
    }
    if (i + 1 < w.n && gap_is(w.gap[i + 1], '.') && w.t[i + 1].n <= 3 && all_digits(w.t[i + 1]))
        return false;
    *settled = also;
    return !also;
}

number_at number_of(const words &w, int i, int v)
{
    number_at n;
    n.v = v;
    n.at = i;
    n.rt = run_together(w, i, v, &n.rt_settled);
    return n;
}

// ===========================================================================
// The marker styles, in order of precedence
// ===========================================================================

void put_pair(marks &m, int at, int season_no, const ep_set &es)
{
    if (!m.pair) {
        m.pair = true;
        m.pair_at = at;
        m.ps = season_no;
        m.pe = es;
    } else if (m.ps != season_no || !m.pe.same(es)) {
        m.pair_clash = true;
    }
}

void put_ep(marks &m, const ep_set &es)
{
    if (!m.ep) {
        m.ep = true;
        m.ee = es;
    } else if (!m.ee.same(es)) {
        m.ep_clash = true;
    }
}

struct reader {
    const words &w;
    const shared_words *sh;
    marks &m;
    bool shared(int i) const { return sh && sh->has_at(w, i); }
};

// Each style reads at word i: it returns the index after the words it took,
// or -1 when it does not read there.
using style_fn = int (*)(const reader &r, int i);

// S01E05, S01E05E06, S01E05-E07, SO2E04, T02E05, S03XE05, S0615.
int style_sxe(const reader &r, int i)
{
    int s;
    ep_set es;
    if (!season_episode_word(r.w.t[i], &s, &es))
        return -1;
    int j = more_episodes(r.w, i + 1, s, &es);
    put_pair(r.m, i, s, es);
    return j;
}

// (S4-24), [S2-07]: a season and an episode in brackets.
int style_bracketed(const reader &r, int i)
{
    const words &w = r.w;
    cursor c(w.t[i]);
    int s, v;
    if (i + 1 >= w.n || !gap_has(w.gap[i], "([") || !(c.lit("s") && c.num(&s, 2) && c.end()) ||
        !gap_is(w.gap[i + 1], '-') || !number(w.t[i + 1], &v, 3) || !gap_has(w.gap_after(i + 1), ")]"))
        return -1;
    ep_set es;
    es.add(v);
    put_pair(r.m, i, s, es);
    return i + 2;
}

// A season marker, then an episode marker (S01.E05, S01 Ep 05, Season 1
// Episode 5, Temporada 2 Capitulo 5), or the season marker alone; S01-S03
// and Season 1-3 are several seasons, none of them sure.
int style_season(const reader &r, int i)
{
    const words &w = r.w;
    int s, j, k, unused;
    ep_set es;
    if (!season_at(w, i, &s, &j))
        return -1;
    if (episodes_at(w, j, true, &es, &k)) {
        int n = more_episodes(w, k, s, &es);
        put_pair(r.m, i, s, es);
        return n;
    }
    if (j < w.n && gap_is(w.gap[j], '-') && (number(w.t[j], &unused) || season_at(w, j, &unused, &k)))
        r.m.season_clash = true;
    if (!r.m.season) {
        r.m.season = true;
        r.m.s = s;
    } else if (r.m.s != s) {
        r.m.season_clash = true;
    }
    return j;
}

// Cap.205, Cap.102_104: the last two digits the episode, the rest the season.
int style_cap(const reader &r, int i)
{
    const words &w = r.w;
    int v, k;
    if (!listed(w, i, kCapWords) || i + 1 >= w.n)
        return -1;
    cursor c(w.t[i + 1]);
    if (!c.num(&v, 4, &k) || !c.end() || k < 3 || v % 100 == 0)
        return -1;
    ep_set es;
    es.add(v % 100);
    int j = i + 2;
    int to;
    if (j < w.n && (gap_is(w.gap[j], '_') || gap_is(w.gap[j], '-')) && w.t[j].n == w.t[i + 1].n &&
        number(w.t[j], &to) && to / 100 == v / 100 && stretch(&es, to % 100, 99))
        ++j;
    put_pair(r.m, i, v / 100, es);
    return j;
}

// 1x05, 1x05-06, 1x02x03x04, 2016x03.
int style_cross(const reader &r, int i)
{
    int s;
    ep_set es;
    if (!cross_word(r.w.t[i], &s, &es) || r.shared(i))
        return -1;
    int j = more_episodes(r.w, i + 1, s, &es, true);
    put_pair(r.m, i, s, es);
    return j;
}

// Seasons, or a season word without its number: which season is not sure.
int style_season_word(const reader &r, int i)
{
    if (!listed(r.w, i, kSeasonsWords) && !listed(r.w, i, kSeasonWords))
        return -1;
    r.m.season_clash = true;
    return i + 1;
}

// E05, Ep 5, Episode 5, Folge 3, Серия 7, 7 серия, #17, E07-E08, ep9-10.
int style_episode(const reader &r, int i)
{
    const words &w = r.w;
    ep_set es;
    int j, v;
    if (episodes_at(w, i, false, &es, &j)) {
        // Episode 5: the number is what must differ, not the word.
        bool shared = r.shared(j - 1);
        j = more_episodes(w, j, -1, &es);
        if (!shared)
            put_ep(r.m, es);
        return j;
    }
    bool after = i + 1 < w.n && listed(w, i + 1, kEpisodeAfterWords);
    bool hash = w.gap[i].n && w.gap[i].p[w.gap[i].n - 1] == '#';
    if ((after || hash) && ep_number(w.t[i], &v)) {
        es.add(v);
        if (!r.shared(i))
            put_ep(r.m, es);
        return after ? i + 2 : i + 1;
    }
    return -1;
}

// 1of4, 2 of 9: the episode of a numbered run.
int style_of(const reader &r, int i)
{
    const words &w = r.w;
    cursor c(w.t[i]);
    int v, n;
    int j = -1;
    if (c.num(&v, 3) && c.lit("of") && c.num(&n, 3) && c.end())
        j = i + 1;
    else if (i + 2 < w.n && number(w.t[i], &v, 3) && w.is(i + 1, lit("of")) && number(w.t[i + 2], &n, 3))
        j = i + 3;
    if (j < 0 || v < 1 || v > n)
        return -1;
    if (r.m.of < 0)
        r.m.of = v;
    return j;
}

// 02.09, 03_19, 03-20, [5.01]: a season of one or two digits and an episode
// of two, not part of a longer run of numbers (a date, a version).
int style_bare_pair(const reader &r, int i)
{
    const words &w = r.w;
    int s, e;
    if (i + 1 >= w.n || w.t[i].n > 2 || !number(w.t[i], &s, 2) || w.t[i + 1].n != 2 || !number(w.t[i + 1], &e, 2) ||
        s < 1 || e < 1)
        return -1;
    span g = w.gap[i + 1];
    if (!(gap_is(g, '.') || gap_is(g, '_') || gap_is(g, '-')))
        return -1;
    auto joined = [](span gap) { return gap.n == 1 && std::strchr(".-_:", gap.p[0]) != nullptr; };
    if ((i > 0 && joined(w.gap[i]) && all_digits(w.t[i - 1])) ||
        (i + 2 < w.n && joined(w.gap[i + 2]) && all_digits(w.t[i + 2])) ||
        (r.shared(i + 1) && !same_word(w.t[i], w.t[i + 1])))
        return -1;
    if (!r.m.bare) {
        r.m.bare = true;
        r.m.bs = s;
        r.m.be = e;
    } else if (r.m.bs != s || r.m.be != e) {
        r.m.bare_clash = true;
    }
    return i + 2;
}

// Part 3, Pt.3, Part3.
int style_part(const reader &r, int i)
{
    const words &w = r.w;
    int v;
    int j = -1;
    cursor c(w.t[i]);
    if (glued_listed(&c, kPartWords) && c.num(&v, 2) && c.end())
        j = i + 1;
    else if (listed(w, i, kPartWords) && i + 1 < w.n && number(w.t[i + 1], &v, 2))
        j = i + 2;
    if (j < 0)
        return -1;
    if (r.m.part < 0)
        r.m.part = v;
    return j;
}

// A plain number: the leading one, or one of the others.
int style_number(const reader &r, int i)
{
    int v;
    if (!ep_number(r.w.t[i], &v))
        return -1;
    if (counts_episodes(r.w, i) && !r.shared(i)) {
        if (i == 0)
            r.m.lead = number_of(r.w, i, v);
        else if (r.m.nums++ == 0)
            r.m.num = number_of(r.w, i, v);
    }
    return i + 1;
}

// The styles, in order of precedence: at each word the first that reads
// there takes its words.
constexpr style_fn kStyles[] = {
    style_sxe,          // season and episode in one word
    style_bracketed,    // season and episode in brackets
    style_season,       // a season marker, with or without an episode marker
    style_cap,          // a chapter of season and episode
    style_cross,        // season x episode
    style_season_word,  // a season word without its number
    style_episode,      // an episode marker alone
    style_of,           // the episode of a numbered run
    style_bare_pair,    // bare season and episode
    style_part,         // a part
    style_number,       // a plain number
};

// ===========================================================================
// Kinds of files
// ===========================================================================

struct phrase {
    span w[3];  // one to three words in lower case
    unsigned kind;
};
constexpr phrase kPhrases[] = {
    {{lit("sample")}, K_SAMPLE},
    {{lit("samples")}, K_SAMPLE},
    {{lit("trailer")}, K_EXTRA},
    {{lit("trailers")}, K_EXTRA},
    {{lit("featurette")}, K_EXTRA},
    {{lit("featurettes")}, K_EXTRA},
    {{lit("behind"), lit("the"), lit("scenes")}, K_EXTRA},
    {{lit("deleted"), lit("scene")}, K_EXTRA},
    {{lit("deleted"), lit("scenes")}, K_EXTRA},
    {{lit("extra")}, K_EXTRA_DIR},
    {{lit("extras")}, K_EXTRA_DIR},
    {{lit("bonus")}, K_EXTRA_DIR},
    {{lit("interviews")}, K_EXTRA_DIR},
    {{lit("making"), lit("of")}, K_EXTRA_DIR},
    {{lit("bloopers")}, K_EXTRA},
    {{lit("gag"), lit("reel")}, K_EXTRA},
    {{lit("promo")}, K_EXTRA},
    {{lit("commentary")}, K_EXTRA},
    {{lit("ncop")}, K_EXTRA},
    {{lit("nced")}, K_EXTRA},
    {{lit("creditless")}, K_EXTRA},
    {{lit("pv")}, K_EXTRA},
    {{lit("menu")}, K_EXTRA},
    {{lit("inside"), lit("the"), lit("episode")}, K_EXTRA},
    {{lit("preview")}, K_EXTRA},
    {{lit("special")}, K_SPECIAL},
    {{lit("specials")}, K_SPECIAL},
    {{lit("ova")}, K_SPECIAL},
};

// The number of words of `ph` that begin at word i, or 0 when it is not there.
int phrase_at(const words &w, int i, const phrase &ph)
{
    int k = 0;
    for (; k < 3 && ph.w[k].n; ++k)
        if (!w.is(i + k, ph.w[k]))
            return 0;
    return k;
}

}  // namespace

// ===========================================================================
// The reading of one part
// ===========================================================================

words::words(const char *b, const char *e)
{
    const char *p = b;
    tail = span{p, static_cast<size_t>(e - p)};
    while (n < MAX_WORDS) {
        const char *g = p;
        size_t k;
        while (p < e && (k = separator_len(p, e)) != 0)
            p += k;
        if (p == e)
            return;
        const char *s = p;
        while (p < e && separator_len(p, e) == 0)
            ++p;
        gap[n] = span{g, static_cast<size_t>(s - g)};
        t[n++] = span{s, static_cast<size_t>(p - s)};
        tail = span{p, static_cast<size_t>(e - p)};
    }
}

bool words::is(int i, span w) const
{
    return i >= 0 && i < n && t[i].n == w.n && same_word(t[i], w);
}

bool same_word(span a, span b)
{
    // Folding keeps a character's length, so words of different lengths
    // differ.
    if (a.n != b.n)
        return false;
    const char *pe = a.p + a.n, *qe = b.p + b.n;
    for (size_t i = 0; i < a.n;) {
        unsigned char x = static_cast<unsigned char>(a.p[i]), y = static_cast<unsigned char>(b.p[i]);
        if (x < 0x80 && y < 0x80) {
            if (lower(static_cast<char>(x)) != lower(static_cast<char>(y)))
                return false;
            ++i;
            continue;
        }
        size_t k, l;
        if (folded(a.p + i, pe, &k) != folded(b.p + i, qe, &l) || k != l)
            return false;
        i += k;
    }
    return true;
}

bool shared_words::has(span t) const
{
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < ref[r].n; ++i)
            if ((keep[r] >> i & 1) && same_word(ref[r].t[i], t))
                return true;
    return false;
}

bool shared_words::has_at(const words &w, int i) const
{
    if (!has(w.t[i]))
        return false;
    int copy = 0;  // how many of the name's words up to i are this one
    for (int k = 0; k <= i; ++k)
        copy += same_word(w.t[k], w.t[i]);
    if (copy == 1)
        return true;
    for (int r = 0; r < 2; ++r) {
        int kept = 0;
        for (int k = 0; k < ref[r].n; ++k)
            kept += (keep[r] >> k & 1) && same_word(ref[r].t[k], w.t[i]);
        if (kept >= copy)
            return true;
    }
    return false;
}

// The first letters of the phrases, as bits from 'a'.
constexpr uint32_t phrase_letters()
{
    uint32_t m = 0;
    for (const phrase &ph : kPhrases)
        m |= uint32_t{1} << (ph.w[0].p[0] - 'a');
    return m;
}
constexpr uint32_t kPhraseLetters = phrase_letters();

unsigned kind_words(const words &w, int *first_special)
{
    unsigned k = 0;
    for (int i = 0; i < w.n; ++i) {
        unsigned char c = static_cast<unsigned char>(lower(w.t[i].p[0]) - 'a');
        if (w.t[i].n < 3 || c >= 26 || !(kPhraseLetters >> c & 1))
            continue;
        for (const phrase &ph : kPhrases)
            if (lower(w.t[i].p[0]) == ph.w[0].p[0] && phrase_at(w, i, ph)) {
                if ((ph.kind & K_SPECIAL) && first_special && !(k & K_SPECIAL))
                    *first_special = i;
                k |= ph.kind;
            }
    }
    return k;
}

marks read_part(const words &w, const shared_words *sh)
{
    marks m;
    m.kind = kind_words(w, &m.special_at);
    if (sh) {
        int f = 0;
        while (f < w.n && sh->has_at(w, f))
            ++f;
        m.own_at = f < w.n ? f : -1;
        int v;
        if (f < w.n && ep_number(w.t[f], &v) && counts_episodes(w, f))
            m.differs = number_of(w, f, v);
    }
    reader r{w, sh, m};
    for (int i = 0; i < w.n;) {
        int j = -1;
        style_fn by = nullptr;
        for (style_fn st : kStyles)
            if ((j = st(r, i)) >= 0) {
                by = st;
                break;
            }
        j = j > i ? j : i + 1;
        // A number that a marker took (Cap.205, 1 of 4) is no plain number.
        if (by && by != style_number && m.differs.at >= i && m.differs.at < j)
            m.differs = number_at{};
        i = j;
    }
    if (m.differs.v >= 0 && m.differs.v < 1000 && m.differs.at > 0)
        m.differs_apart = gap_has(w.gap[m.differs.at], " -_");
    if (m.lead.v >= 0 && m.lead.v < 1000 && w.n > 1) {
        span g = w.gap[1];
        m.lead_apart = gap_has(g, " ") || (gap_has(g, "-_") && !all_digits(w.t[1]));
    }
    return m;
}

}  // namespace tvadb_marks
