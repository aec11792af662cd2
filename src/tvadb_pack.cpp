// Which file of a magnet download unlocks at once: the largest video, or in
// a season pack the video of the season and episode asked for.
//
// A pack is judged as a whole, not name by name. Only videos qualify;
// samples and extras never do. Each path part is read by the marker styles
// of tvadb_pack_marks.cpp; what every main video of the pack shares (a title
// with a digit, a year, a group tag) is not the episode; a folder's season
// marker gives the season to the files inside that carry only an episode;
// the run of numbers across the siblings tells a season and an episode run
// together (105) from an absolute number. A reading that is not sure (two
// markers that disagree, a range of seasons) answers nothing: no file is
// better than another episode.
//
// What the pack shows is gathered once, in a few passes over the list, and
// what a folder says is read once for the files that follow one another in
// it, so a pick is linear in the bytes of the names. No allocation: every
// walk works on the list's own texts. Thread-safe: no state outside the
// call.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"
#include "tvadb_pack_marks.h"

namespace {

using tvadb_marks::ep_set;
using tvadb_marks::marks;
using tvadb_marks::number_at;
using tvadb_marks::same_word;
using tvadb_marks::shared_words;
using tvadb_marks::span;
using tvadb_marks::words;
using tvadb_marks::K_EXTRA;
using tvadb_marks::K_EXTRA_DIR;
using tvadb_marks::K_SAMPLE;
using tvadb_marks::K_SPECIAL;

inline bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

template <size_t N>
constexpr span lit(const char (&s)[N])
{
    return span{s, N - 1};
}

// ===========================================================================
// What one file is
// ===========================================================================

constexpr span kVideo[] = {lit("mkv"),  lit("mp4"), lit("m4v"),  lit("avi"), lit("mov"), lit("wmv"),
                           lit("ts"),   lit("m2ts"), lit("mts"), lit("webm"), lit("mpg"),
                           lit("mpeg"), lit("mpe"), lit("m2v"),  lit("flv"), lit("f4v"),
                           lit("ogv"),  lit("ogm"), lit("vob"),  lit("divx"), lit("3gp"),
                           lit("rmvb"), lit("rm"),  lit("asf")};

// Where the file name starts and its extension, if any, begins. The last
// '/' and '.' are looked for from the end, so that a deep path costs the
// length of its name, not of its folders, beyond the one strlen.
struct file_parts {
    const char *path;
    const char *name;
    const char *dot;  // the end of the name without its extension
    const char *end;
    explicit file_parts(const char *p) : path(p)
    {
        end = path + std::strlen(path);
        name = end;
        while (name > path && name[-1] != '/')
            --name;
        dot = end;
        while (dot > name && dot[-1] != '.')
            --dot;
        dot = dot > name ? dot - 1 : end;
    }
};

bool video_ext(const file_parts &f)
{
    span ext{f.dot + 1, f.dot < f.end ? static_cast<size_t>(f.end - f.dot - 1) : 0};
    for (const span &v : kVideo)
        if (same_word(ext, v))
            return true;
    return false;
}

enum season_state { S_NONE, S_KNOWN, S_UNSURE };

// What the folders of one directory say, read once for the files that
// follow one another in it.
struct dir_facts {
    unsigned kind = 0;  // K_SAMPLE, or K_EXTRA for a folder of extras below the common folders
    season_state state = S_NONE;
    int season = 0;
    // A folder of one episode holding a file with an unreadable name.
    bool episode = false;
    ep_set eps;
};

// What the pack as a whole shows, gathered before any file is read.
struct pack {
    size_t common = 0;  // the length of the folder path every video lies in
    int mains = 0;      // videos that are neither samples nor extras
    shared_words sh;
    // The recogniser's reading when every main video gives the same one.
    bool rec_shared = false;
    int rec_s = 0, rec_e = 0;
    // The main videos numbered where the episode stands in a name of their
    // own (05 - Title, Show - 05 - Title); those with no other mark and a
    // number there, and how many of those may be a season and an episode
    // run together (105).
    int numbered_apart = 0;
    // The main videos whose names carry a pair or an episode mark.
    int marked = 0;
    int numbered = 0, run_together = 0;
    // The seasons the run-together numbers give.
    int rt_lo = 0, rt_hi = 0;
    // The main videos with two bare numbers (02.09), and the seasons these
    // give.
    int bares = 0, bare_lo = 0, bare_hi = 0;
    // The main videos whose first pair is the first word of their own (the
    // word the other names lack), and those of them that carry no other
    // mark that disagrees.
    int pair_first_clean = 0;

    // Where a name's mark and its number disagree, the number wins when
    // most names are numbered so and few carry a mark (14 - 2x4 among 13 -
    // Title); when marks are common too (13. Show.S02E01, an index before
    // each; titles that look like marks), neither does.
    bool numbers_settle() const
    {
        return numbered_apart >= 2 && 2 * numbered_apart > mains && 2 * marked < mains;
    }
    bool runs_together() const { return run_together >= 2 && run_together == numbered; }
    // A number that is also a resolution or a codec (720 among 719 and
    // 721) is a season and an episode only in a pack whose numbers all run
    // together in that one season.
    bool runs_in(int season) const { return runs_together() && rt_lo == season && rt_hi == season; }
    bool bare_seasons_agree() const { return bares >= 1 && bare_lo == bare_hi; }
    // Where a name's first pair and a later mark disagree (S02E02 - 2x4,
    // S01E05.Episode.11), the pair is the episode when the pack's names put
    // their one pair where it stands, right after the words they share:
    // the later mark stands where the siblings' titles do.
    bool pairs_lead() const { return pair_first_clean >= 1 && 2 * pair_first_clean >= mains; }
};

// Remembers the facts of the last directory asked for: a listing holds the
// files of a folder one after another, so each folder is read about once.
struct dir_cache {
    const char *path = nullptr;
    size_t len = 0;
    bool kind_done = false, season_done = false;
    dir_facts f;

    void at(const char *p, size_t n)
    {
        if (path && len == n && std::memcmp(path, p, n) == 0)
            return;
        path = p;
        len = n;
        kind_done = season_done = false;
        f = dir_facts{};
    }
};

// The folders of a path: sample folders anywhere, folders of extras below
// the folders that hold every video (a show may be called Extras).
unsigned dir_kind(const char *path, size_t dir, const pack &pk)
{
    unsigned k = 0;
    const char *end = path + dir;
    for (const char *b = path; b < end;) {
        const char *e = static_cast<const char *>(std::memchr(b, '/', static_cast<size_t>(end - b)));
        unsigned dk = tvadb_marks::kind_words(words(b, e));
        k |= dk & K_SAMPLE;
        if ((dk & (K_EXTRA | K_EXTRA_DIR)) && static_cast<size_t>(e - path) >= pk.common)
            k |= K_EXTRA;
        b = e + 1;
    }
    return k;
}

// The season of a directory: its nearest folder with a season marker.
void dir_season(const char *path, size_t dir, const pack &pk, dir_facts *d)
{
    for (const char *after = path + dir; d->state == S_NONE && after > path;) {
        const char *e = after - 1;
        const char *b = e;
        while (b > path && b[-1] != '/')
            --b;
        after = b;
        marks m = tvadb_marks::read_part(words(b, e), nullptr);
        bool special = (m.kind & K_SPECIAL) != 0;
        if (m.pair_clash || m.season_clash || ((m.pair || m.season) && special) || (m.pair && m.season && m.s != m.ps)) {
            d->state = S_UNSURE;
        } else if (m.pair || m.season || special) {
            d->state = S_KNOWN;
            d->season = m.pair ? m.ps : m.season ? m.s : 0;
            // The folder of the whole pack names its episode only when the
            // pack holds one main video.
            if (m.pair && m.pe.n == 1 && m.pe.lo[0] == m.pe.hi[0] &&
                (pk.mains < 2 || static_cast<size_t>(e - path) >= pk.common)) {
                d->episode = true;
                d->eps = m.pe;
            }
        }
    }
}

unsigned kind_of(const file_parts &f, const pack &pk, dir_cache &dc)
{
    size_t dir = static_cast<size_t>(f.name - f.path);
    dc.at(f.path, dir);
    if (!dc.kind_done) {
        dc.f.kind = dir_kind(f.path, dir, pk);
        dc.kind_done = true;
    }
    return (tvadb_marks::kind_words(words(f.name, f.dot)) & (K_SAMPLE | K_EXTRA)) | dc.f.kind;
}

bool main_video(const file_parts &f, const pack &pk, dir_cache &dc)
{
    return video_ext(f) && kind_of(f, pk, dc) == 0;
}

struct reading {
    season_state state = S_NONE;
    int season = 0;
    ep_set eps;
    bool weak = false;  // not from a season-and-episode marker
    // For a weak reading that a title's digit may give, how many answering
    // videos its folder may hold (0: any).
    int echo = 0;
    // A season and an episode run together (105 as S01E05).
    bool alt = false;
    int alt_s = 0, alt_e = 0;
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

// Whether the name holds season `s` and episode `e` as SnnEmm or NxM,
// glued to other letters or not.
bool spells_pair(const char *name, int s, int e)
{
    auto number_at = [](const char *p, int v, const char **end) {
        if (!is_digit(*p))
            return false;
        int x = 0;
        while (is_digit(*p) && x <= 9999)
            x = x * 10 + (*p++ - '0');
        *end = p;
        return x == v;
    };
    for (const char *p = name; *p; ++p) {
        const char *q;
        if (p > name && is_digit(p[-1]))
            continue;
        if (lower(*p) == 's' && number_at(p + 1, s, &q) && lower(*q) == 'e' && number_at(q + 1, e, &q))
            return true;
        if (number_at(p, s, &q) && lower(*q) == 'x' && number_at(q + 1, e, &q))
            return true;
    }
    return false;
}

// The number where a file's episode stands in a name of its own: a leading
// number apart from the rest (05 - Title, not 24.S01E05 or 1883 - S01E05),
// or the number right after the words all main videos share, set apart
// from them too (Show - 05 - Title).
const number_at *apart_number(const marks &m)
{
    if (m.lead_apart)
        return &m.lead;
    if (m.differs.v >= 0 && m.differs.at > 0 && m.differs_apart)
        return &m.differs;
    return nullptr;
}

// The number where a file's episode stands: its leading number, the number
// right after the words all main videos share, or its one other number.
const number_at *position(const marks &m, int mains)
{
    if (m.lead.v >= 0)
        return &m.lead;
    if (m.differs.v >= 0)
        return &m.differs;
    if (m.nums == 1 && mains >= 2)
        return &m.num;
    return nullptr;
}

// A name's first pair stands at the first word of its own.
bool lead_pair(const marks &m)
{
    return m.pair && m.pair_at >= 0 && m.pair_at == m.own_at;
}

// A pair that no other mark of the name contradicts.
bool clean_pair(const marks &m)
{
    return m.pair && !m.pair_clash && !m.ep_clash && !m.bare_clash && !(m.ep && !m.ee.same(m.pe));
}

reading read_file(const file_parts &f, const pack &pk, dir_cache &dc)
{
    reading r;
    words fw(f.name, f.dot);
    marks m = tvadb_marks::read_part(fw, pk.mains >= 2 ? &pk.sh : nullptr);
    if (lead_pair(m) && !clean_pair(m) && pk.pairs_lead()) {
        r.state = S_KNOWN;
        r.season = m.ps;
        r.eps = m.pe;
        return r;
    }
    if (m.pair_clash || m.ep_clash || m.bare_clash)
        return r;
    // Readings of one name that disagree: a pair, an episode mark, bare
    // numbers or N of M beside the number where the pack's names put the
    // episode is a title (14 - 2x4, 06. Episode 7, 05 - 4.01) or the
    // episode, and only a pack numbered so tells which; a pair and an
    // episode mark, or bare numbers and an episode mark, nothing tells
    // apart.
    ep_set named;  // the episodes the name's marks give
    if (m.pair)
        named = m.pe;
    else if (m.ep)
        named = m.ee;
    else if (m.bare)
        named.add(m.be);
    else if (m.of >= 1)
        named.add(m.of);
    const number_at *apart = apart_number(m);
    bool apart_differs = named.n && apart && apart->v >= 1 && !named.has(apart->v);
    if ((m.pair && m.ep && !m.ee.same(m.pe)) || (m.bare && m.ep && !m.ee.has(m.be)) ||
        (apart_differs && !pk.numbers_settle()))
        return r;
    if (m.pair && !apart_differs) {
        r.state = S_KNOWN;
        r.season = m.ps;
        r.eps = m.pe;
        return r;
    }
    if (apart_differs) {
        m.pair = m.ep = m.bare = false;
        m.of = -1;
    }

    size_t dir = static_cast<size_t>(f.name - f.path);
    dc.at(f.path, dir);
    if (!dc.season_done) {
        dir_season(f.path, dir, pk, &dc.f);
        dc.season_done = true;
    }
    const dir_facts &d = dc.f;
    // A season marker of the name that another folder's contradicts.
    if (m.season && d.state == S_KNOWN && d.season != m.s)
        return r;

    // The season: the name's own marker, else the nearest folder's. A
    // special word after the episode's number is a title's when a folder
    // gives the season (05 - Holiday Special).
    const number_at *pos = position(m, pk.mains);
    bool special = (m.kind & K_SPECIAL) != 0;
    if (special && !m.season && pos && m.special_at > pos->at && d.state == S_KNOWN && d.season != 0)
        special = false;
    bool folder_episode = false;
    if (m.season_clash || (m.season && special)) {
        r.state = S_UNSURE;
    } else if (m.season || special) {
        r.state = S_KNOWN;
        r.season = m.season ? m.s : 0;
    } else {
        r.state = d.state;
        r.season = d.season;
        folder_episode = d.episode;
    }
    bool folder_season = !m.season && !special && d.state == S_KNOWN;

    // The episode: a marker, the episode folder, two bare numbers, N of M,
    // the leading number, the number right after the words all main videos
    // share, Part N in a season folder, the one number that differs from
    // file to file, and last the recogniser.
    r.weak = !folder_episode;
    r.echo = r.weak ? 1 : 0;
    bool bare = m.bare && ((r.state == S_NONE && pk.bare_seasons_agree() && pk.bare_lo == m.bs) ||
                           (r.state == S_KNOWN && r.season == m.bs));
    if (m.ep) {
        r.eps = m.ee;
    } else if (folder_episode) {
        r.eps = d.eps;
    } else if (bare) {
        r.state = S_KNOWN;
        r.season = m.bs;
        r.eps.add(m.be);
    } else if (m.of >= 1) {
        r.eps.add(m.of);
    } else if (pos) {
        // A number of the name's own, where the pack's names put the
        // episode, is no title's digit when one sibling shares it (two
        // copies of one episode); many that share it say nothing sure.
        r.echo = pos == &m.num ? 1 : 2;
        r.eps.add(pos->v);
        int s = pos->v / 100;
        if ((pos->rt && ((r.state == S_KNOWN && r.season == s) || (r.state == S_NONE && pk.runs_together()))) ||
            (pos->rt_settled && pos != &m.num && (r.state == S_NONE || (r.state == S_KNOWN && r.season == s)) &&
             pk.runs_in(s))) {
            r.alt = true;
            r.alt_s = s;
            r.alt_e = pos->v % 100;
        }
    } else if (m.part >= 1 && folder_season) {
        r.eps.add(m.part);
    } else {
        // Its season 1 is often no more than its default for a name
        // without a season, so a folder's season stands over it. A reading
        // that every main video shares, or another of the same folder, is
        // a title's, unless the name spells the season out with it
        // (ShowS01E05x264, 1x05), which no title does.
        int s = 0, e = 0;
        if (!tvadb_season_episode(f.name, &s, &e) || season_zero_glued(f.name))
            return reading{};
        bool spelled = s != 1 || spells_pair(f.name, s, e);
        if ((pk.mains >= 2 && pk.rec_shared && s == pk.rec_s && e == pk.rec_e && !spelled) ||
            r.state == S_UNSURE || (r.state == S_KNOWN && r.season != s && s != 1))
            return reading{};
        if (r.state == S_NONE) {
            r.state = S_KNOWN;
            r.season = s;
        }
        r.echo = spelled ? 0 : 1;
        r.eps.add(e);
    }
    return r;
}

// The season the recogniser files an absolute number under when a name has
// no season: the rule is the recogniser's, asked here rather than copied.
int absolute_season(int episode)
{
    char b[16];
    std::snprintf(b, sizeof b, " %d ", episode);
    int s = 0, e = 0;
    return tvadb_season_episode(b, &s, &e) && e == episode ? s : 1;
}

// A file without any season is in season 1, and for the numbers the
// recogniser files under another season (absolute numbering), in that one
// too.
bool answers(const reading &r, int season, int episode)
{
    if (r.alt && r.alt_s == season && r.alt_e == episode)
        return true;
    if (!r.eps.has(episode))
        return false;
    if (r.state == S_KNOWN)
        return r.season == season;
    if (r.state == S_NONE)
        return season == 1 || (season != 0 && season == absolute_season(episode));
    return false;
}

// Which copy of itself in `ref` each of its words is (1 for the first).
void copies_of(const words &ref, unsigned char *copy)
{
    for (int a = 0; a < ref.n; ++a) {
        copy[a] = 1;
        for (int k = 0; k < a; ++k)
            copy[a] = static_cast<unsigned char>(copy[a] + same_word(ref.t[k], ref.t[a]));
    }
}

// Counts, for each word of `ref`, the names of `w` that lack it: that hold
// it fewer times than the copy it is (the second 05 of 9-1-1_05_05 is not
// in 9-1-1_05_01).
void count_missing(const words &ref, const unsigned char *copy, const words &w, int *miss)
{
    for (int a = 0; a < ref.n; ++a) {
        int have = 0;
        for (int b = 0; b < w.n && have < copy[a]; ++b)
            have += same_word(ref.t[a], w.t[b]);
        miss[a] += have < copy[a];
    }
}

void survey(const tvadb_links &ls, pack &pk)
{
    const char *first = nullptr;
    for (size_t i = 0; i < ls.n; ++i) {
        const char *name = ls.v[i].name;
        if (!name)
            continue;
        file_parts fp(name);
        if (!video_ext(fp))
            continue;
        size_t dir = static_cast<size_t>(fp.name - name);
        if (!first) {
            first = name;
            pk.common = dir;
            continue;
        }
        // Mostly the same folders: one comparison, then a walk only where
        // the paths part.
        if (dir >= pk.common && std::memcmp(first, name, pk.common) == 0)
            continue;
        size_t k = 0;
        while (k < pk.common && k < dir && first[k] == name[k])
            ++k;
        while (k > 0 && first[k - 1] != '/')
            --k;
        pk.common = k;
    }

    int miss[2][tvadb_marks::MAX_WORDS] = {};
    unsigned char copy[2][tvadb_marks::MAX_WORDS] = {};
    dir_cache dc;
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (!f.name)
            continue;
        file_parts fp(f.name);
        if (!main_video(fp, pk, dc))
            continue;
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
        if (m < 2) {
            pk.sh.ref[m] = w;
            copies_of(w, copy[m]);
        }
        if (m == 1)
            count_missing(pk.sh.ref[1], copy[1], pk.sh.ref[0], miss[1]);
        for (int r = 0; r < 2 && r <= m; ++r)
            count_missing(pk.sh.ref[r], copy[r], w, miss[r]);
    }
    int tolerance = pk.mains >= 4 ? (pk.mains / 10 > 1 ? pk.mains / 10 : 1) : 0;
    for (int r = 0; r < 2; ++r)
        for (int a = 0; a < pk.sh.ref[r].n; ++a)
            if (miss[r][a] <= tolerance)
                pk.sh.keep[r] |= uint64_t{1} << a;

    // The numbers of the siblings, read with the shared words known.
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (!f.name)
            continue;
        file_parts fp(f.name);
        if (!main_video(fp, pk, dc))
            continue;
        marks m = tvadb_marks::read_part(words(fp.name, fp.dot), pk.mains >= 2 ? &pk.sh : nullptr);
        pk.numbered_apart += apart_number(m) != nullptr;
        pk.marked += (m.pair && !m.pair_clash) || (m.ep && !m.ep_clash);
        pk.pair_first_clean += lead_pair(m) && clean_pair(m);
        if (m.bare && !m.bare_clash) {
            pk.bare_lo = pk.bares ? (m.bs < pk.bare_lo ? m.bs : pk.bare_lo) : m.bs;
            pk.bare_hi = pk.bares ? (m.bs > pk.bare_hi ? m.bs : pk.bare_hi) : m.bs;
            ++pk.bares;
        }
        if (m.pair || m.ep || m.bare || m.of >= 1)
            continue;
        if (const number_at *pos = position(m, pk.mains)) {
            ++pk.numbered;
            if (pos->rt || (pos->rt_settled && pos != &m.num)) {
                int s = pos->v / 100;
                pk.rt_lo = pk.run_together ? (s < pk.rt_lo ? s : pk.rt_lo) : s;
                pk.rt_hi = pk.run_together ? (s > pk.rt_hi ? s : pk.rt_hi) : s;
                ++pk.run_together;
            }
        }
    }
}

// A weak reading that another main video of the same folder shares comes
// from a word of the title, not from the episode: "Babylon 5 - 05 - 24
// Hours.mkv" beside a video without the title's words, where the recogniser
// reads " 5 " in every name. The answering videos are counted by folder in
// a table of fixed size; when more folders answer than it holds, no weak
// reading is trusted.
struct folder_counts {
    static constexpr int N = 64;
    uint64_t hash[N];
    size_t len[N];
    int count[N];
    int n = 0;
    bool full = false;

    // The folder last hashed: the files of a folder follow one another, so
    // each folder's path is hashed about once.
    const char *last = nullptr;
    size_t last_len = 0;
    uint64_t last_hash = 0;

    uint64_t hash_of(const char *p, size_t n)
    {
        if (last && last_len == n && std::memcmp(last, p, n) == 0)
            return last_hash;
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
        last = p;
        last_len = n;
        last_hash = h;
        return h;
    }
    void add(const file_parts &f)
    {
        size_t d = static_cast<size_t>(f.name - f.path);
        uint64_t h = hash_of(f.path, d);
        for (int i = 0; i < n; ++i)
            if (hash[i] == h && len[i] == d) {
                ++count[i];
                return;
            }
        if (n == N) {
            full = true;
            return;
        }
        hash[n] = h;
        len[n] = d;
        count[n++] = 1;
    }
    // Whether more than `most` answering videos lie in the folder of `path`.
    bool echoed(const file_parts &f, int most)
    {
        if (full)
            return true;
        size_t d = static_cast<size_t>(f.name - f.path);
        uint64_t h = hash_of(f.path, d);
        for (int i = 0; i < n; ++i)
            if (hash[i] == h && len[i] == d)
                return count[i] > most;
        return false;
    }
};

// A video far smaller than its siblings is a sample or a trailer whatever
// its name says: more than half of the other main videos are at least 12
// times its size.
bool dwarfed(const tvadb_links &ls, size_t pick, const pack &pk)
{
    long long size = ls.v[pick].size;
    if (size < 0)
        return false;
    int others = 0, larger = 0;
    dir_cache dc;
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (i == pick || f.size < 0 || !f.name || !main_video(file_parts(f.name), pk, dc))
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
    // The answering videos by folder, and the best of them as long as no
    // weak reading needs its folder's count; only then a second pass.
    folder_counts fc;
    dir_cache dc;
    long best = -1;
    bool echoes = false;
    for (size_t i = 0; i < ls.n; ++i) {
        const tvadb_link &f = ls.v[i];
        if (!f.name)
            continue;
        file_parts fp(f.name);
        if (!main_video(fp, pk, dc))
            continue;
        reading r = read_file(fp, pk, dc);
        if (!answers(r, season, episode))
            continue;
        fc.add(fp);
        echoes = echoes || (r.echo > 0 && f.link);
        if (f.link && (best < 0 || f.size > ls.v[best].size))
            best = static_cast<long>(i);
    }
    if (echoes) {
        best = -1;
        for (size_t i = 0; i < ls.n; ++i) {
            const tvadb_link &f = ls.v[i];
            if (!f.link || !f.name)
                continue;
            file_parts fp(f.name);
            if (!main_video(fp, pk, dc))
                continue;
            reading r = read_file(fp, pk, dc);
            if (!answers(r, season, episode) || (r.echo > 0 && fc.echoed(fp, r.echo)))
                continue;
            if (best < 0 || f.size > ls.v[best].size)
                best = static_cast<long>(i);
        }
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
        if (f.name && video_ext(file_parts(f.name)) && (video < 0 || f.size > ls.v[video].size))
            video = static_cast<long>(i);
    }
    return video >= 0 ? video : any;
}

}  // namespace

bool tvadb_pack_is_video(const char *path)
{
    return video_ext(file_parts(path));
}

long tvadb_pack_pick(const tvadb_links *ls, int season, int episode)
{
    return episode > 0 ? pick_episode(*ls, season, episode) : pick_largest(*ls);
}

int tvadb_pack_episode_files(const tvadb_links *ls, int season, int episode, unsigned char *out)
{
    pack pk;
    survey(*ls, pk);
    dir_cache dc;
    for (size_t i = 0; i < ls->n; ++i) {
        const char *name = ls->v[i].name;
        out[i] = name && answers(read_file(file_parts(name), pk, dc), season, episode) ? 1 : 0;
    }
    return 0;
}
