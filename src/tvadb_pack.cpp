// Which file of a magnet download unlocks at once: the largest video, or in
// a season pack the video of the season and episode asked for.
//
// A pack is judged as a whole, not name by name. Only videos qualify;
// samples and extras never do. A file name is read in words (runs of letters
// and digits), so markers count only at word boundaries: SnnEmm and its
// multi-episode forms, NxM, "Season N Episode M" with any separators. What
// every main video of the pack shares (a title with a digit, a year, a group
// tag) is not the episode; a folder's season marker gives the season to the
// files inside that carry only an episode. A reading that is not sure (two
// markers that disagree, a range of seasons) answers nothing: no file is
// better than another episode.
//
// No allocation: every walk works on the list's own texts. Thread-safe: no
// state outside the call.
#include <cstdint>
#include <cstring>

#include "tvadb_internal.h"

namespace {

// ===========================================================================
// Bytes and words
// ===========================================================================

inline bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// Letters and digits of ASCII, and every byte of a multi-byte UTF-8
// character, so that a marker glued to a letter of any script is no marker.
inline bool word_byte(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return is_digit(c) || static_cast<unsigned char>((u | 0x20) - 'a') < 26 || u >= 0x80;
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

struct span {
    const char *p;
    size_t n;
};

// A word of the tables below, with its length known at compile time.
template <size_t N>
constexpr span lit(const char (&s)[N])
{
    return span{s, N - 1};
}

bool same_word(span a, span b)
{
    if (a.n != b.n)
        return false;
    for (size_t i = 0; i < a.n; ++i)
        if (lower(a.p[i]) != lower(b.p[i]))
            return false;
    return true;
}

// The words of one path part (a folder, or a file name without its
// extension), each with the bytes that come before it. Words past the
// 64th are not read: release names hold a dozen or two.
constexpr int MAX_WORDS = 64;
struct words {
    span t[MAX_WORDS];
    span gap[MAX_WORDS];
    int n = 0;

    words() = default;
    words(const char *b, const char *e)
    {
        const char *p = b;
        while (n < MAX_WORDS) {
            const char *g = p;
            while (p < e && !word_byte(*p))
                ++p;
            if (p == e)
                break;
            const char *s = p;
            while (p < e && word_byte(*p))
                ++p;
            gap[n] = span{g, static_cast<size_t>(s - g)};
            t[n++] = span{s, static_cast<size_t>(p - s)};
        }
    }
    bool is(int i, span w) const { return i >= 0 && i < n && same_word(t[i], w); }
    template <size_t N>
    bool is(int i, const char (&w)[N]) const
    {
        return is(i, lit(w));
    }
};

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
        return lit(::lit(w));
    }
    bool lit(span w)
    {
        if (static_cast<size_t>(e - p) < w.n)
            return false;
        for (size_t i = 0; i < w.n; ++i)
            if (lower(p[i]) != w.p[i])
                return false;
        p += w.n;
        return true;
    }
    // One to `max` digits; a longer run is no number.
    bool num(int *v, int max = 4)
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
        return true;
    }
};

bool number(span t, int *v)
{
    cursor c(t);
    return c.num(v) && c.end();
}

// A plain episode number, which may carry a version: 05, 05v2.
bool ep_number(span t, int *v)
{
    cursor c(t);
    int ver;
    return c.num(v) && (c.end() || (c.lit("v") && c.num(&ver, 1) && c.end()));
}

// ===========================================================================
// Episodes and markers
// ===========================================================================

// The episodes a file holds: up to four runs, each lo to hi.
struct ep_set {
    int lo[4] = {};
    int hi[4] = {};
    int n = 0;

    void add(int v)
    {
        if (n < 4) {
            lo[n] = v;
            hi[n++] = v;
        }
    }
    // A range such as E07-E08 or E07-08; a span of more than ten is no
    // range of episodes (E07-2019).
    bool stretch(int v)
    {
        if (n == 0 || v <= hi[n - 1] || v - lo[n - 1] > 9)
            return false;
        hi[n - 1] = v;
        return true;
    }
    bool has(int e) const
    {
        for (int i = 0; i < n; ++i)
            if (e >= lo[i] && e <= hi[i])
                return true;
        return false;
    }
    bool same(const ep_set &o) const
    {
        if (n != o.n)
            return false;
        for (int i = 0; i < n; ++i)
            if (lo[i] != o.lo[i] || hi[i] != o.hi[i])
                return false;
        return true;
    }
};

// E05, Ep05, Episode5, E07E08 from the cursor to the end of the word.
bool glued_episodes(cursor c, ep_set *es)
{
    int v;
    if (!(c.lit("episode") || c.lit("ep") || c.lit("e")) || !c.num(&v))
        return false;
    ep_set r;
    r.add(v);
    while (!c.end()) {
        if (!c.lit("e") || !c.num(&v))
            return false;
        r.add(v);
    }
    *es = r;
    return true;
}

// SnnEmm (and SnnEpmm, SnnE07E08) as one word.
bool season_episode_word(span t, int *s, ep_set *es)
{
    cursor c(t);
    return c.lit("s") && c.num(s) && glued_episodes(c, es);
}

// NxM, where N has one or two digits and M up to three: 1920x1080 is none.
bool cross_word(span t, int *s, int *e)
{
    cursor c(t);
    return c.num(s, 2) && c.lit("x") && c.num(e, 3) && c.end();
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

// Episodes after the marker that ends before word i: "-08" (or "+08", "&08")
// and "-E08" make a range; "E08", or "S01E08" and "1x08" of the same season,
// after a joining separator another episode. A number after spaces is not
// taken ("S01E03 - 7 Seconds"). Returns the index of the first word not taken.
int more_episodes(const words &w, int i, int season, ep_set *es)
{
    for (; i < w.n; ++i) {
        span g = w.gap[i];
        bool dash = std::memchr(g.p, '-', g.n) != nullptr;
        ep_set next;
        int s, v;
        if (joins(g) && (glued_episodes(cursor(w.t[i]), &next) ||
                         (season_episode_word(w.t[i], &s, &next) && s == season))) {
            if (dash && next.n == 1 && es->stretch(next.lo[0]))
                continue;
            for (int k = 0; k < next.n; ++k)
                es->add(next.lo[k]);
        } else if (joins(g) && cross_word(w.t[i], &s, &v) && s == season) {
            es->add(v);
        } else if (!(g.n == 1 && std::strchr("-+&", g.p[0]) && number(w.t[i], &v) &&
                     es->stretch(v))) {
            break;
        }
    }
    return i;
}

// An episode marker starting at word i: a glued word (E05), or Ep or
// Episode (or, after a season, E) followed by a number. *j gets the index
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
    if ((w.is(i, "ep") || w.is(i, "episode") || (bare_e && w.is(i, "e"))) && i + 1 < w.n &&
        number(w.t[i + 1], &v)) {
        *es = ep_set{};
        es->add(v);
        *j = i + 2;
        return true;
    }
    return false;
}

// The words for a season, and for several.
constexpr span kSeasonWords[] = {lit("season"),    lit("series"),   lit("saison"),
                                 lit("staffel"),   lit("temporada"), lit("stagione"),
                                 lit("seizoen"),   lit("sezon")};
constexpr span kSeasonsWords[] = {lit("seasons"),    lit("saisons"),  lit("staffeln"),
                                  lit("temporadas"), lit("stagioni"), lit("seizoenen"),
                                  lit("sezony")};
// Season Two, Second Season, Season II.
constexpr span kCounts[] = {lit("one"), lit("two"),   lit("three"), lit("four"), lit("five"),
                            lit("six"), lit("seven"), lit("eight"), lit("nine"), lit("ten")};
constexpr span kOrdinals[] = {lit("first"),   lit("second"), lit("third"), lit("fourth"),
                              lit("fifth"),   lit("sixth"),  lit("seventh"), lit("eighth"),
                              lit("ninth"),   lit("tenth")};
constexpr span kRoman[] = {lit("i"),  lit("ii"),  lit("iii"),  lit("iv"), lit("v"),
                           lit("vi"), lit("vii"), lit("viii"), lit("ix"), lit("x")};

template <size_t N>
int listed(const words &w, int i, const span (&list)[N])
{
    for (size_t k = 0; k < N; ++k)
        if (w.is(i, list[k]))
            return static_cast<int>(k) + 1;
    return 0;
}

// 2nd, 3rd, or an ordinal word: its number, else 0.
int ordinal_at(const words &w, int i)
{
    cursor c(w.t[i]);
    int v;
    if (c.num(&v, 2) && (c.lit("st") || c.lit("nd") || c.lit("rd") || c.lit("th")) && c.end())
        return v;
    return listed(w, i, kOrdinals);
}

// A season marker starting at word i: S02, Season2, Season 2, Series 2,
// Staffel 2, Season Two, 2nd Season. *j gets the index after it.
bool season_at(const words &w, int i, int *s, int *j)
{
    cursor c(w.t[i]);
    if (c.lit("s") && c.num(s) && c.end()) {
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
    if (listed(w, i, kSeasonWords) && i + 1 < w.n &&
        (number(w.t[i + 1], s) || (*s = listed(w, i + 1, kCounts)) != 0 ||
         (*s = listed(w, i + 1, kRoman)) != 0)) {
        *j = i + 2;
        return true;
    }
    if (i + 1 < w.n && listed(w, i + 1, kSeasonWords) && (*s = ordinal_at(w, i)) != 0) {
        *j = i + 2;
        return true;
    }
    return false;
}

// Words that say what a file or a folder is.
enum : unsigned {
    K_SAMPLE = 1,    // a sample: never an episode
    K_EXTRA = 2,     // an extra, in a file's name or as a folder
    K_EXTRA_DIR = 4, // an extra only as a folder's name
    K_SPECIAL = 8,   // season 0
};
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

// The kinds the phrases of a path part name.
unsigned kind_words(const words &w)
{
    unsigned k = 0;
    for (int i = 0; i < w.n; ++i) {
        if (w.t[i].n < 3 || is_digit(w.t[i].p[0]))
            continue;
        for (const phrase &ph : kPhrases)
            if (lower(w.t[i].p[0]) == ph.w[0].p[0] && phrase_at(w, i, ph))
                k |= ph.kind;
    }
    return k;
}

// Words after which a number counts something other than episodes.
constexpr span kNotEpisode[] = {lit("part"), lit("pt"),    lit("vol"),   lit("volume"),
                                lit("cd"),   lit("disc"),  lit("disk"),  lit("title"),
                                lit("track"), lit("chapter")};

// ===========================================================================
// What one path part says
// ===========================================================================

// The words that every main video's file name holds, or all but a few of
// them (a video called "Making Of" must not make a title's digit the
// episode): those of the first two main videos' names that the others hold.
struct shared_words {
    words ref[2];
    uint64_t keep[2] = {0, 0};
    bool has(span t) const
    {
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < ref[r].n; ++i)
                if ((keep[r] >> i & 1) && same_word(ref[r].t[i], t))
                    return true;
        return false;
    }
};

struct marks {
    // A season with its episodes (S01E05, 1x05, Season 1 Episode 5).
    bool pair = false, pair_clash = false;
    int ps = 0;
    ep_set pe;
    // A season marker alone (S01, Season 1).
    bool season = false, season_clash = false;
    int s = 0;
    // An episode marker alone (E05, Episode 5).
    bool ep = false, ep_clash = false;
    ep_set ee;
    // Plain numbers: the first word's; the first word that differs from the
    // other main videos' names, when it is a number; and how many others
    // there are (with the first of them).
    int lead = -1;
    int differs = -1;
    int nums = 0, num = 0;
    unsigned kind = 0;

    void put_pair(int season_no, const ep_set &es)
    {
        if (!pair) {
            pair = true;
            ps = season_no;
            pe = es;
        } else if (ps != season_no || !pe.same(es)) {
            pair_clash = true;
        }
    }
    void put_season(int season_no)
    {
        if (!season) {
            season = true;
            s = season_no;
        } else if (s != season_no) {
            season_clash = true;
        }
    }
    void put_ep(const ep_set &es)
    {
        if (!ep) {
            ep = true;
            ee = es;
        } else if (!ee.same(es)) {
            ep_clash = true;
        }
    }
};

bool counts_episodes(const words &w, int i)
{
    for (const span &nw : kNotEpisode)
        if (w.is(i - 1, nw))
            return false;
    return true;
}

// Reads one path part. `sh` (null for folders) names the words that are
// not an episode because every main video's name holds them.
marks read_part(const words &w, const shared_words *sh)
{
    marks m;
    m.kind = kind_words(w);
    if (sh) {
        int f = 0;
        while (f < w.n && sh->has(w.t[f]))
            ++f;
        int v;
        if (f < w.n && ep_number(w.t[f], &v) && counts_episodes(w, f))
            m.differs = v;
    }
    for (int i = 0; i < w.n;) {
        span t = w.t[i];
        int s, v, j;
        ep_set es;
        if (season_episode_word(t, &s, &es)) {
            i = more_episodes(w, i + 1, s, &es);
            m.put_pair(s, es);
            continue;
        }
        if (season_at(w, i, &s, &j)) {
            int k;
            if (episodes_at(w, j, true, &es, &k)) {
                i = more_episodes(w, k, s, &es);
                m.put_pair(s, es);
                continue;
            }
            // S01-S03, Season 1-3: several seasons, none of them sure.
            int unused;
            if (j < w.n && w.gap[j].n == 1 && w.gap[j].p[0] == '-' &&
                (number(w.t[j], &unused) || season_at(w, j, &unused, &k)))
                m.season_clash = true;
            m.put_season(s);
            i = j;
            continue;
        }
        // Seasons, or a season word without its number: which season is
        // not sure.
        if (listed(w, i, kSeasonsWords) || listed(w, i, kSeasonWords)) {
            m.season_clash = true;
            ++i;
            continue;
        }
        if (cross_word(t, &s, &v) && !(sh && sh->has(t))) {
            es.add(v);
            i = more_episodes(w, i + 1, s, &es);
            m.put_pair(s, es);
            continue;
        }
        if (episodes_at(w, i, false, &es, &j)) {
            // Episode 5: the number is what must differ, not the word.
            bool shared = sh && sh->has(w.t[j - 1]);
            i = more_episodes(w, j, -1, &es);
            if (!shared)
                m.put_ep(es);
            continue;
        }
        if (ep_number(t, &v)) {
            bool counts = counts_episodes(w, i) && !(sh && sh->has(t));
            if (counts && i == 0)
                m.lead = v;
            else if (counts && m.nums++ == 0)
                m.num = v;
            ++i;
            continue;
        }
        ++i;
    }
    return m;
}

// ===========================================================================
// What one file is
// ===========================================================================

constexpr span kVideo[] = {lit("mkv"),  lit("mp4"), lit("m4v"),  lit("avi"), lit("mov"), lit("wmv"),
                           lit("ts"),   lit("m2ts"), lit("mts"), lit("webm"), lit("mpg"),
                           lit("mpeg"), lit("mpe"), lit("m2v"),  lit("flv"), lit("f4v"),
                           lit("ogv"),  lit("ogm"), lit("vob"),  lit("divx"), lit("3gp"),
                           lit("rmvb"), lit("rm"),  lit("asf")};

// Where the file name starts and its extension, if any, begins.
struct file_parts {
    const char *name;
    const char *dot;  // the end of the name without its extension
    const char *end;
    explicit file_parts(const char *path)
    {
        const char *slash = std::strrchr(path, '/');
        name = slash ? slash + 1 : path;
        end = name + std::strlen(name);
        dot = std::strrchr(name, '.');
        if (!dot)
            dot = end;
    }
};

bool is_video(const char *path)
{
    file_parts f(path);
    span ext{f.dot + 1, f.dot < f.end ? static_cast<size_t>(f.end - f.dot - 1) : 0};
    for (const span &v : kVideo)
        if (same_word(ext, v))
            return true;
    return false;
}

// What the pack as a whole shows, gathered before any file is read.
struct pack {
    size_t common = 0;  // the length of the folder path every video lies in
    int mains = 0;      // videos that are neither samples nor extras
    shared_words sh;
    // The recogniser's reading when every main video gives the same one.
    bool rec_shared = false;
    int rec_s = 0, rec_e = 0;
};

// Whether a video is a sample or an extra: a sample word anywhere in its
// path, an extra's word in its name, or a folder of extras below the folders
// that hold every video (a show may be called Extras).
unsigned kind_of(const char *path, const pack &pk)
{
    file_parts f(path);
    unsigned k = kind_words(words(f.name, f.dot)) & (K_SAMPLE | K_EXTRA);
    for (const char *b = path; b < f.name;) {
        const char *e =
            static_cast<const char *>(std::memchr(b, '/', static_cast<size_t>(f.name - b)));
        unsigned dk = kind_words(words(b, e));
        k |= dk & K_SAMPLE;
        if ((dk & (K_EXTRA | K_EXTRA_DIR)) && static_cast<size_t>(e - path) >= pk.common)
            k |= K_EXTRA;
        b = e + 1;
    }
    return k;
}

bool main_video(const tvadb_link &f, const pack &pk)
{
    return f.name && is_video(f.name) && kind_of(f.name, pk) == 0;
}

enum season_state { S_NONE, S_KNOWN, S_UNSURE };

struct reading {
    season_state state = S_NONE;
    int season = 0;
    ep_set eps;
    bool weak = false;  // not from a season-and-episode marker
};

bool season_zero_glued(const char *s)
{
    for (; *s; ++s) {
        if (lower(*s) != 's' || s[1] != '0')
            continue;
        const char *p = s + 1;
        while (*p == '0')
            ++p;
        if (lower(*p) == 'e' && is_digit(p[1]))
            return true;
    }
    return false;
}

reading read_file(const char *path, const pack &pk)
{
    reading r;
    file_parts f(path);
    words fw(f.name, f.dot);
    marks m = read_part(fw, pk.mains >= 2 ? &pk.sh : nullptr);
    if (m.pair_clash || m.ep_clash)
        return r;
    if (m.pair) {
        r.state = S_KNOWN;
        r.season = m.ps;
        r.eps = m.pe;
        return r;
    }

    // The season: the name's own marker, else the nearest folder's.
    bool special = (m.kind & K_SPECIAL) != 0;
    if (m.season_clash || (m.season && special)) {
        r.state = S_UNSURE;
    } else if (m.season || special) {
        r.state = S_KNOWN;
        r.season = m.season ? m.s : 0;
    }
    bool folder_episode = false;
    ep_set folder_eps;
    // Folders from the nearest out; `e` is the end of the one read next.
    for (const char *after = f.name; r.state == S_NONE && after > path;) {
        const char *e = after - 1;
        const char *b = e;
        while (b > path && b[-1] != '/')
            --b;
        after = b;
        marks d = read_part(words(b, e), nullptr);
        bool dspecial = (d.kind & K_SPECIAL) != 0;
        if (d.pair_clash || d.season_clash || ((d.pair || d.season) && dspecial) ||
            (d.pair && d.season && d.s != d.ps)) {
            r.state = S_UNSURE;
        } else if (d.pair || d.season || dspecial) {
            r.state = S_KNOWN;
            r.season = d.pair ? d.ps : d.season ? d.s : 0;
            // A folder of one episode holding a file with an unreadable
            // name, unless it is the folder of the whole pack.
            if (d.pair && d.pe.n == 1 && d.pe.lo[0] == d.pe.hi[0] &&
                (pk.mains < 2 || static_cast<size_t>(e - path) >= pk.common)) {
                folder_episode = true;
                folder_eps = d.pe;
            }
        }
    }

    // The episode: a marker, the episode folder, the leading number, the
    // number right after the words all main videos share, the one number
    // that differs from file to file, and last the recogniser.
    r.weak = !folder_episode;
    if (m.ep) {
        r.eps = m.ee;
    } else if (folder_episode) {
        r.eps = folder_eps;
    } else if (m.lead >= 0) {
        r.eps.add(m.lead);
    } else if (m.differs >= 0) {
        r.eps.add(m.differs);
    } else if (m.nums == 1 && pk.mains >= 2) {
        r.eps.add(m.num);
    } else {
        // Its season 1 is often no more than its default for a name
        // without a season, so a folder's season stands over it.
        int s = 0, e = 0;
        if (!tvadb_season_episode(f.name, &s, &e) || season_zero_glued(f.name) ||
            (pk.mains >= 2 && pk.rec_shared && s == pk.rec_s && e == pk.rec_e) ||
            r.state == S_UNSURE || (r.state == S_KNOWN && r.season != s && s != 1))
            return reading{};
        if (r.state == S_NONE) {
            r.state = S_KNOWN;
            r.season = s;
        }
        r.eps.add(e);
    }
    return r;
}

// A file without any season is in season 1, and for the numbers the
// recogniser files under season 21 (absolute numbering), in season 21 too.
bool answers(const reading &r, int season, int episode)
{
    if (!r.eps.has(episode))
        return false;
    if (r.state == S_KNOWN)
        return r.season == season;
    if (r.state == S_NONE)
        return season == 1 || (season == 21 && episode >= 892 && episode <= 1199);
    return false;
}

// Counts, for each word of `ref`, the names of `w` that lack it.
void count_missing(const words &ref, const words &w, int *miss)
{
    for (int a = 0; a < ref.n; ++a) {
        int b = 0;
        while (b < w.n && !same_word(ref.t[a], w.t[b]))
            ++b;
        miss[a] += b == w.n;
    }
}

void survey(const tvadb_links &ls, pack &pk)
{
    const char *first = nullptr;
    for (size_t i = 0; i < ls.n; ++i) {
        const char *name = ls.v[i].name;
        if (!name || !is_video(name))
            continue;
        size_t dir = static_cast<size_t>(file_parts(name).name - name);
        if (!first) {
            first = name;
            pk.common = dir;
            continue;
        }
        size_t k = 0;
        while (k < pk.common && k < dir && first[k] == name[k])
            ++k;
        while (k > 0 && first[k - 1] != '/')
            --k;
        pk.common = k;
    }

    int miss[2][MAX_WORDS] = {};
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (!main_video(f, pk))
            continue;
        file_parts fp(f.name);
        int s = 0, e = 0;
        tvadb_season_episode(fp.name, &s, &e);
        if (pk.mains == 0) {
            pk.rec_shared = true;
            pk.rec_s = s;
            pk.rec_e = e;
        }
        pk.rec_shared = pk.rec_shared && s == pk.rec_s && e == pk.rec_e;
        words w(fp.name, fp.dot);
        int m = pk.mains++;
        if (m < 2)
            pk.sh.ref[m] = w;
        if (m == 1)
            count_missing(pk.sh.ref[1], pk.sh.ref[0], miss[1]);
        for (int r = 0; r < 2 && r <= m; ++r)
            count_missing(pk.sh.ref[r], w, miss[r]);
    }
    int tolerance = pk.mains >= 4 ? (pk.mains / 10 > 1 ? pk.mains / 10 : 1) : 0;
    for (int r = 0; r < 2; ++r)
        for (int a = 0; a < pk.sh.ref[r].n; ++a)
            if (miss[r][a] <= tolerance)
                pk.sh.keep[r] |= uint64_t{1} << a;
}

// A reading that is not a season-and-episode marker and that another main
// video of the same folder shares comes from a word of the title, not from
// the episode: "Babylon 5 - 05 - 24 Hours.mkv" beside a video without the
// title's words, where the recogniser reads " 5 " in every name.
bool echoed(const tvadb_links &ls, size_t pick, const pack &pk, int season, int episode)
{
    const char *name = ls.v[pick].name;
    size_t dir = static_cast<size_t>(file_parts(name).name - name);
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (i == pick || !main_video(f, pk) || std::strncmp(f.name, name, dir) != 0 ||
            std::strchr(f.name + dir, '/'))
            continue;
        if (answers(read_file(f.name, pk), season, episode))
            return true;
    }
    return false;
}

// A video far smaller than its siblings is a sample or a trailer whatever
// its name says: more than half of the other main videos are at least 12
// times its size.
bool dwarfed(const tvadb_links &ls, size_t pick, const pack &pk)
{
    long long size = ls.v[pick].size;
    if (size < 0)
        return false;
    int others = 0, larger = 0;
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (i == pick || f.size < 0 || !main_video(f, pk))
            continue;
        ++others;
        if (f.size > 0 && f.size / 12 >= size)
            ++larger;
    }
    return 2 * larger > others;
}

long pick_episode(const tvadb_links &ls, int season, int episode)
{
    pack pk;
    survey(ls, pk);
    long best = -1;
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (!f.link || !main_video(f, pk))
            continue;
        reading r = read_file(f.name, pk);
        if (!answers(r, season, episode) || (r.weak && echoed(ls, i, pk, season, episode)))
            continue;
        if (best < 0 || f.size > ls.v[best].size)
            best = static_cast<long>(i);
    }
    // Specials vary in length too much to judge by size.
    if (best >= 0 && season != 0 && dwarfed(ls, static_cast<size_t>(best), pk))
        return -1;
    return best;
}

long pick_largest(const tvadb_links &ls)
{
    long video = -1;
    long any = -1;
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (!f.link || f.size <= -1)
            continue;
        if (any < 0 || f.size > ls.v[any].size)
            any = static_cast<long>(i);
        if (f.name && is_video(f.name) && (video < 0 || f.size > ls.v[video].size))
            video = static_cast<long>(i);
    }
    return video >= 0 ? video : any;
}

}  // namespace

long tvadb_pack_pick(const tvadb_links *ls, int season, int episode)
{
    return episode > 0 ? pick_episode(*ls, season, episode) : pick_largest(*ls);
}

int tvadb_pack_episode_files(const tvadb_links *ls, int season, int episode, unsigned char *out)
{
    pack pk;
    survey(*ls, pk);
    for (size_t i = 0; i < ls->n; ++i) {
        const char *name = ls->v[i].name;
        out[i] = name && answers(read_file(name, pk), season, episode) ? 1 : 0;
    }
    return 0;
}
