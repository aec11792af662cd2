// One part of a path (a folder's name, or a file's name without its
// extension) read for seasons and episodes by the picker's marker styles.
// Only the picker (tvadb_pack.cpp) uses it. Nothing here allocates; every
// reading points into the caller's text.
#ifndef TVADB_PACK_MARKS_H
#define TVADB_PACK_MARKS_H

#include <cstddef>
#include <cstdint>

namespace tvadb_marks {

struct span {
    const char *p;
    size_t n;
};

// The words of one path part (runs of letters and digits of any script,
// split by ASCII and Unicode punctuation and spaces), each with the bytes
// that come before it. Words past the 64th are not read: release names hold
// a dozen or two.
constexpr int MAX_WORDS = 64;
struct words {
    span t[MAX_WORDS];
    span gap[MAX_WORDS];
    span tail{nullptr, 0};  // the bytes after the last word read
    int n = 0;

    words() = default;
    words(const char *b, const char *e);
    bool is(int i, span w) const;
    // The bytes between word i and the next word (or the end).
    span gap_after(int i) const { return i + 1 < n ? gap[i + 1] : tail; }
};

// Two words alike but for case (ASCII, Latin-1 letters and Cyrillic).
bool same_word(span a, span b);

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
    int last() const { return n ? hi[n - 1] : 0; }
};

// Words that say what a file or a folder is.
enum : unsigned {
    K_SAMPLE = 1,     // a sample: never an episode
    K_EXTRA = 2,      // an extra, in a file's name or as a folder
    K_EXTRA_DIR = 4,  // an extra only as a folder's name
    K_SPECIAL = 8,    // season 0
};

// The words that every main video's file name holds, or all but a few of
// them: those of the first two main videos' names that the others hold.
struct shared_words {
    words ref[2];
    uint64_t keep[2] = {0, 0};
    bool has(span t) const;
    // Whether word i of `w` is one of those words: a name that holds a
    // shared word more often than the names it is shared with has one copy
    // of its own (9-1-1_05_05, Station 19 02.19), the last ones.
    bool has_at(const words &w, int i) const;
};

// A plain number of one part and where it stands.
struct number_at {
    int v = -1;       // -1: none
    int at = -1;      // its word's index
    bool rt = false;  // may be a season and an episode run together (105)
    // Would be one but that it is also a resolution or a codec (720, 264):
    // only where the siblings' numbers run so, in the season it gives.
    bool rt_settled = false;
};

// What one path part says.
struct marks {
    // A season with its episodes (S01E05, 1x05, Season 1 Episode 5).
    // With a clash, ps and pe keep the first pair, read at word pair_at.
    bool pair = false, pair_clash = false;
    int ps = 0;
    ep_set pe;
    int pair_at = -1;
    // A season marker alone (S01, Season 1).
    bool season = false, season_clash = false;
    int s = 0;
    // An episode marker alone (E05, Episode 5, #5).
    bool ep = false, ep_clash = false;
    ep_set ee;
    // Two bare numbers, season and episode (02.09, [5.01]).
    bool bare = false, bare_clash = false;
    int bs = 0, be = 0;
    // N of M: the episode N.
    int of = -1;
    // Part N.
    int part = -1;
    // The first word's number, and whether it stands apart: below 1000,
    // and a space follows it, or a dash or an underscore and no number
    // (05 - Title, not 24.S01E05, 1883 - Title or 9-1-1).
    number_at lead;
    bool lead_apart = false;
    // The first word that differs from the other main videos' names, when
    // it is a number; and the other plain numbers (how many, and the first).
    number_at differs;
    bool differs_apart = false;  // below 1000, after a space, dash or underscore
    int own_at = -1;             // the first word the other main videos' names lack
    int nums = 0;
    number_at num;
    unsigned kind = 0;
    int special_at = -1;  // the word of the first special phrase
};

// The kinds the phrases of a path part name.
unsigned kind_words(const words &w, int *first_special = nullptr);

// Reads one path part. `sh` (null for folders) names the words that are not
// an episode because every main video's name holds them.
marks read_part(const words &w, const shared_words *sh);

}  // namespace tvadb_marks

#endif  // TVADB_PACK_MARKS_H
