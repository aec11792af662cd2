// The subtitles that came in a pack with the video download unlocks: which
// subtitle files belong to that video, and the language each one's name
// gives.
//
// A subtitle belongs to the video when it carries the same episode (its own
// marker, or a folder of its own named after the video or its episode),
// when its name begins with the video's name, or when it lies in a folder
// that holds no other video and names no other episode. A subtitle that
// names another episode never belongs, whatever else it shares.
//
// Thread-safe: no state outside the call.
#include <algorithm>
#include <cstring>

#include "tvadb_internal.h"
#include "tvadb_languages.h"

namespace {

// ===========================================================================
// Bytes and words
// ===========================================================================

inline bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

inline bool ascii_alnum(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return is_digit(c) || static_cast<unsigned char>((u | 0x20) - 'a') < 26;
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

struct span {
    const char *p;
    size_t n;
    const char *end() const { return p + n; }
};

// A word of the tables below, with its length known at compile time.
template <size_t N>
constexpr span lit(const char (&s)[N])
{
    return span{s, N - 1};
}

// The second byte of a Latin-1 letter (U+00C0 to U+00DE, not U+00D7) in
// lower case: a name in capitals (FRANÇAIS, ESPAÑOL) reads as its own name.
inline unsigned char latin1_lower(unsigned char second)
{
    return second >= 0x80 && second <= 0x9E && second != 0x97 ? second + 0x20 : second;
}

// ASCII letters and the letters of Latin-1 in any case, every other byte as
// it stands.
bool same_text(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (lower(a[i]) == lower(b[i]))
            continue;
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (i == 0 || static_cast<unsigned char>(a[i - 1]) != 0xC3 ||
            static_cast<unsigned char>(b[i - 1]) != 0xC3 || latin1_lower(x) != latin1_lower(y))
            return false;
    }
    return true;
}

bool is_word(span w, span t)
{
    return w.n == t.n && same_text(w.p, t.p, t.n);
}

// The length of the separator that begins at p (p < e): an ASCII byte that
// is no letter or digit, or a punctuation mark or space of Unicode that
// names often hold (no-break space, guillemets, the middle dot, dashes,
// quotes and the other general punctuation, the ideographic space and
// comma, CJK and full-width brackets). 0 for a byte of a word, so that a
// word of any script stays whole and a word glued to a dash is still one.
inline size_t separator_at(const char *s, const char *e)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    size_t left = static_cast<size_t>(e - s);
    if (p[0] < 0x80)
        return ascii_alnum(s[0]) ? 0 : 1;
    if (left >= 2 && p[0] == 0xC2 &&
        (p[1] == 0xA0 || p[1] == 0xAB || p[1] == 0xB7 || p[1] == 0xBB))
        return 2;
    if (left >= 3 && p[0] == 0xE2 && p[1] == 0x80 && p[2] >= 0x80 && p[2] <= 0xAF)
        return 3;  // U+2000 to U+202F
    if (left >= 3 && p[0] == 0xE3 && p[1] == 0x80 && p[2] >= 0x80 && p[2] <= 0x91)
        return 3;  // U+3000 to U+3011
    if (left >= 3 && p[0] == 0xEF && p[1] == 0xBC &&
        (p[2] == 0x88 || p[2] == 0x89 || p[2] == 0xBB || p[2] == 0xBD))
        return 3;  // full-width parentheses and brackets
    return 0;
}

// Steps through the words of [p, e); each word with the bytes before it.
struct word_reader {
    const char *p;
    const char *e;
    word_reader(const char *b, const char *end) : p(b), e(end) {}
    bool next(span *w, span *gap)
    {
        const char *g = p;
        size_t k;
        while (p < e && (k = separator_at(p, e)) != 0)
            p += k;
        if (p == e)
            return false;
        const char *s = p;
        while (p < e && separator_at(p, e) == 0)
            ++p;
        *gap = span{g, static_cast<size_t>(s - g)};
        *w = span{s, static_cast<size_t>(p - s)};
        return true;
    }
};

bool all_digits(span w)
{
    for (size_t i = 0; i < w.n; ++i)
        if (!is_digit(w.p[i]))
            return false;
    return w.n > 0;
}

bool has_digit(span w)
{
    for (size_t i = 0; i < w.n; ++i)
        if (is_digit(w.p[i]))
            return true;
    return false;
}

// ===========================================================================
// Languages
// ===========================================================================

// Words after a language that say what kind of subtitle it is, and the
// short numbers that count tracks; skipped from the end of a name.
constexpr span kFlagWords[] = {
    lit("forced"),   lit("sdh"),      lit("cc"),       lit("hi"),      lit("full"),
    lit("default"),  lit("signs"),    lit("sign"),     lit("songs"),   lit("dialogue"),
    lit("dialog"),   lit("hearing"),  lit("impaired"), lit("sub"),     lit("subs"),
    lit("subtitle"), lit("subtitles"), lit("caption"), lit("captions"), lit("closed"),
    lit("text"),     lit("track"),    lit("srt"),      lit("ass")};

bool flag_word(span w)
{
    if (all_digits(w) && w.n <= 2)
        return true;
    for (const span &f : kFlagWords)
        if (is_word(w, f))
            return true;
    return false;
}

// Every form of the language table with what a match compares first: its
// length, its number of words and whether it is a code. Made at compile
// time, in the table's order.
struct form {
    const char *text;
    size_t len;
    int words;
    bool code;
    const tvadb_language *lang;
};

constexpr size_t count_forms()
{
    size_t n = 0;
    for (const tvadb_language &l : TVADB_LANGUAGES) {
        for (const char *f : l.codes)
            n += f != nullptr;
        for (const char *f : l.names)
            n += f != nullptr;
    }
    return n;
}

struct form_index {
    form f[count_forms()];
};

constexpr form make_form(const char *text, bool code, const tvadb_language *l)
{
    form f{text, 0, 1, code, l};
    for (; text[f.len]; ++f.len)
        f.words += text[f.len] == ' ';
    return f;
}

constexpr form_index make_forms()
{
    form_index x{};
    size_t n = 0;
    for (const tvadb_language &l : TVADB_LANGUAGES) {
        for (const char *f : l.codes)
            if (f)
                x.f[n++] = make_form(f, true, &l);
        for (const char *f : l.names)
            if (f)
                x.f[n++] = make_form(f, false, &l);
    }
    return x;
}

constexpr form_index kForms = make_forms();

constexpr size_t longest_form()
{
    size_t n = 0;
    for (const form &f : kForms.f)
        n = f.len > n ? f.len : n;
    return n;
}
constexpr size_t FORM_MAX = longest_form();

// The forms by length, in the table's order within one length: the forms
// of length n are by_len.at[by_len.start[n]] up to by_len.start[n + 1].
struct forms_by_length {
    size_t start[FORM_MAX + 2];
    size_t at[sizeof kForms.f / sizeof *kForms.f];
};

constexpr forms_by_length make_by_length()
{
    forms_by_length x{};
    size_t k = 0;
    for (size_t len = 0; len <= FORM_MAX; ++len) {
        x.start[len] = k;
        for (size_t i = 0; i < sizeof kForms.f / sizeof *kForms.f; ++i)
            if (kForms.f[i].len == len)
                x.at[k++] = i;
    }
    x.start[FORM_MAX + 1] = k;
    return x;
}

constexpr forms_by_length kByLength = make_by_length();

// Whether the k words at w are the form f, its words one space apart.
bool form_is(const form &f, const span *w, int k)
{
    const char *t = f.text;
    for (int i = 0; i < k; ++i) {
        if (!same_text(t, w[i].p, w[i].n) || (t[w[i].n] != (i + 1 < k ? ' ' : '\0')))
            return false;
        t += w[i].n + 1;
    }
    return true;
}

// The language of the k words at w, when one of the table's forms is
// exactly those words; with `codes_only`, of the codes alone.
const tvadb_language *language_of(const span *w, int k, bool codes_only = false)
{
    size_t len = static_cast<size_t>(k - 1);
    for (int i = 0; i < k; ++i)
        len += w[i].n;
    if (len > FORM_MAX)
        return nullptr;
    for (size_t j = kByLength.start[len]; j < kByLength.start[len + 1]; ++j) {
        const form &f = kForms.f[kByLength.at[j]];
        if (f.words == k && (f.code || !codes_only) && form_is(f, w, k))
            return f.lang;
    }
    return nullptr;
}

// A language code of two or three letters (en, eng), not a name.
const tvadb_language *code_of(span w)
{
    return language_of(&w, 1, true);
}

// A region joined to a language code (en-US, fr_CA, es-MX): two letters
// or three digits after a "-" or a "_" (It.Is is no tag).
bool region(span w, span gap)
{
    if (gap.n != 1 || (gap.p[0] != '-' && gap.p[0] != '_'))
        return false;
    if (w.n == 3)
        return all_digits(w);
    return w.n == 2 && !is_digit(w.p[0]) && ascii_alnum(w.p[0]) && !is_digit(w.p[1]) &&
           ascii_alnum(w.p[1]);
}

// The language that [b, e) ends with, after its flags: the longest form
// first, then a code with a region, then one word. *start gets where the
// language's words begin (e when there is none).
constexpr int TAIL = 8;
const tvadb_language *tail_language(const char *b, const char *e, const char **start)
{
    *start = e;
    span ring[TAIL], gaps[TAIL];
    int n = 0;
    word_reader r(b, e);
    span w, g;
    while (r.next(&w, &g)) {
        gaps[n % TAIL] = g;
        ring[n++ % TAIL] = w;
    }
    // The last words, oldest first, each with the bytes before it.
    span t[TAIL], tg[TAIL];
    int k = n < TAIL ? n : TAIL;
    for (int i = 0; i < k; ++i) {
        t[i] = ring[(n - k + i) % TAIL];
        tg[i] = gaps[(n - k + i) % TAIL];
    }
    while (k > 0 && flag_word(t[k - 1]))
        --k;
    for (int len = 3; len >= 1; --len) {
        if (len > k)
            continue;
        if (const tvadb_language *l = language_of(t + k - len, len)) {
            *start = t[k - len].p;
            return l;
        }
        if (len == 2 && region(t[k - 1], tg[k - 1])) {
            if (const tvadb_language *l = code_of(t[k - 2])) {
                *start = t[k - 2].p;
                return l;
            }
        }
    }
    return nullptr;
}

// A word that stands alone in brackets anywhere in [b, e): [ENG], (fre).
// Names hold one or two such words; past the eighth none is read, so that
// a name of many costs no more than one of few.
const tvadb_language *bracketed_language(const char *b, const char *e)
{
    word_reader r(b, e);
    span w, g;
    for (int tried = 0; tried < 8 && r.next(&w, &g);) {
        if (g.n == 0 || (g.end()[-1] != '[' && g.end()[-1] != '('))
            continue;
        const char *after = w.end();
        if (after == e || (*after != ']' && *after != ')'))
            continue;
        ++tried;
        if (const tvadb_language *l = language_of(&w, 1))
            return l;
    }
    return nullptr;
}

// ===========================================================================
// File names
// ===========================================================================

struct file_name {
    const char *path;
    const char *name;  // after the last '/'
    const char *stem_end;  // the end of the name without its extension
    const char *end;
    explicit file_name(const char *p) : path(p)
    {
        const char *slash = std::strrchr(p, '/');
        name = slash ? slash + 1 : p;
        end = name + std::strlen(name);
        const char *dot = std::strrchr(name, '.');
        stem_end = dot ? dot : end;
    }
    span ext() const
    {
        return stem_end < end ? span{stem_end + 1, static_cast<size_t>(end - stem_end - 1)}
                              : span{end, 0};
    }
    span stem() const { return span{name, static_cast<size_t>(stem_end - name)}; }
    size_t dir_len() const { return static_cast<size_t>(name - path); }
};

bool ext_is(span ext, const char *w)
{
    return std::strlen(w) == ext.n && same_text(ext.p, w, ext.n);
}

enum sub_kind { NOT_SUB, TEXT_SUB, VOBSUB_SUB, VOBSUB_IDX };

sub_kind kind_of(const file_name &f)
{
    span x = f.ext();
    for (const char *t : {"srt", "ass", "ssa", "vtt"})
        if (ext_is(x, t))
            return TEXT_SUB;
    if (ext_is(x, "sub"))
        return VOBSUB_SUB;
    if (ext_is(x, "idx"))
        return VOBSUB_IDX;
    return NOT_SUB;
}

bool is_video(const file_name &f)
{
    return tvadb_pack_is_video(f.path);
}

// Words that mark a file, or a folder, as something other than the feature
// itself: a sample, a trailer, extras. One bit each.
constexpr span kAside[] = {lit("sample"),  lit("samples"),    lit("trailer"),     lit("trailers"),
                           lit("extras"),  lit("featurette"), lit("featurettes"), lit("bonus"),
                           lit("behind"),  lit("deleted"),    lit("interviews"),  lit("promo")};

unsigned aside_words(const char *b, const char *e)
{
    unsigned bits = 0;
    word_reader r(b, e);
    span w, g;
    while (r.next(&w, &g))
        for (size_t i = 0; i < sizeof kAside / sizeof *kAside; ++i)
            if (is_word(w, kAside[i]))
                bits |= 1u << i;
    return bits;
}

// The length of the folder path that a and b share, up to and with its
// last '/'.
size_t shared_folders(const char *a, size_t an, const char *b, size_t bn)
{
    size_t k = 0;
    while (k < an && k < bn && a[k] == b[k])
        ++k;
    while (k > 0 && a[k - 1] != '/')
        --k;
    return k;
}

// The season and episode the exported recogniser reads in the n bytes at s.
struct pair {
    bool found = false;
    int season = 0, episode = 0;
    bool is(int s, int e) const { return found && season == s && episode == e; }
};

pair recognised(const char *s, size_t n)
{
    char text[512];
    if (n >= sizeof text)
        n = sizeof text - 1;
    std::memcpy(text, s, n);
    text[n] = '\0';
    pair p;
    p.found = tvadb_season_episode(text, &p.season, &p.episode) != 0;
    return p;
}

// ===========================================================================
// Belonging
// ===========================================================================

// What the chosen video and the pack around it show, gathered once.
struct video {
    const char *path;
    file_name f;
    size_t dir;
    pair own;        // the recogniser's reading of its name
    bool wanted = false;
    int season = 0, episode = 0;  // the episode it is, when wanted
    unsigned aside;  // the words of kAside its path holds
    // The longest folder path it shares with another main video; -1 when
    // no other video is in the pack.
    long shared = -1;
    // The numbers of two digits or more its name holds, the first few.
    span numbers[8];
    int nnumbers = 0;

    explicit video(const char *p) : path(p), f(p), dir(f.dir_len())
    {
        own = recognised(f.name, static_cast<size_t>(f.end - f.name));
        aside = aside_words(p, f.end);
        word_reader r(f.name, f.end);
        span w, g;
        while (nnumbers < 8 && r.next(&w, &g))
            if (all_digits(w) && w.n >= 2)
                numbers[nnumbers++] = w;
    }
    bool has_number(span w) const
    {
        for (int i = 0; i < nnumbers; ++i)
            if (numbers[i].n == w.n && std::memcmp(numbers[i].p, w.p, w.n) == 0)
                return true;
        return false;
    }
    bool same_episode(pair p) const
    {
        return (wanted && p.is(season, episode)) ||
               (own.found && p.is(own.season, own.episode));
    }
};

// The facts of one subtitle's name.
struct sub_name {
    file_name f;
    span read;  // the part of the stem its language is read from
    const tvadb_language *lang = nullptr;
    // A leading number and no other digit before the language (2_English,
    // 3_eng_forced): a track number, not an episode, when a language
    // follows it or a folder names the episode (Subs/<video>/2.srt); alone
    // in a flat folder (Subs/05.srt) it may well be the episode.
    bool lead_only = false;
    // A number of two or more digits before the language that the video's
    // name lacks (Show.106.en beside Show.105).
    bool foreign_number = false;
    bool begins_with_video = false;
    // The length of the folder path it shares with the video: the folders
    // up to there hold the video too, and say nothing of this file.
    size_t shared = 0;
};

sub_name read_sub(const char *path, const video &v)
{
    sub_name s{file_name(path), {}, nullptr, false, false, false, 0};
    s.shared = shared_folders(path, s.f.dir_len(), v.path, v.dir);
    span stem = s.f.stem();
    span vstem = v.f.stem();
    span w, g;
    s.begins_with_video = stem.n >= vstem.n && same_text(stem.p, vstem.p, vstem.n) &&
                          (stem.n == vstem.n || !ascii_alnum(stem.p[vstem.n]));
    // The words of the video's own name are the title's, not a language:
    // only what follows them is read, and nothing of a name that is the
    // video's cut short (Say.No of Say.No.1080p) unless the language is
    // all of it (It.srt in a Subs folder).
    bool cut_video = stem.n < vstem.n && stem.n > 0 && same_text(stem.p, vstem.p, stem.n) &&
                     !ascii_alnum(vstem.p[stem.n]);
    s.read = s.begins_with_video ? span{stem.p + vstem.n, stem.n - vstem.n} : stem;
    const char *lang_start;
    s.lang = tail_language(s.read.p, s.read.end(), &lang_start);
    if (s.lang && cut_video && word_reader(stem.p, lang_start).next(&w, &g)) {
        s.lang = nullptr;
        lang_start = stem.end();
    }
    if (!s.lang)
        s.lang = bracketed_language(stem.p, stem.end());
    word_reader r(stem.p, lang_start);
    bool first = true, lead = false, other_digit = false;
    while (r.next(&w, &g)) {
        if (first && all_digits(w) && w.n <= 2)
            lead = true;
        else if (has_digit(w))
            other_digit = true;
        if (!first || !lead) {
            if (all_digits(w) && w.n >= 2 && !v.has_number(w))
                s.foreign_number = true;
        }
        first = false;
    }
    s.lead_only = lead && !other_digit;
    return s;
}

// The language the folders of a subtitle name, nearest first: a folder
// whose whole name is a language (Subs/English/...). Folders that also hold
// the video say nothing of this file.
const tvadb_language *folder_language(const sub_name &s)
{
    const char *e = s.f.name;
    while (e > s.f.path) {
        const char *end = e - 1;  // the '/'
        const char *b = end;
        while (b > s.f.path && b[-1] != '/')
            --b;
        if (static_cast<size_t>(e - s.f.path) <= s.shared)
            break;
        // The whole name, but for flags, is the language.
        const char *start;
        const tvadb_language *l = tail_language(b, end, &start);
        span w, g;
        if (l && !word_reader(b, start).next(&w, &g))
            return l;
        e = b;
    }
    return nullptr;
}

// What the folders of a subtitle say of its episode: 1 the video's (named
// after the video, or reading as its episode), -1 another, 0 nothing.
int folder_episode(const sub_name &s, const video &v)
{
    int say = 0;
    const char *e = s.f.name;
    span vstem = v.f.stem();
    while (e > s.f.path) {
        const char *end = e - 1;
        const char *b = end;
        while (b > s.f.path && b[-1] != '/')
            --b;
        if (static_cast<size_t>(e - s.f.path) <= s.shared)
            break;
        size_t n = static_cast<size_t>(end - b);
        pair p = recognised(b, n);
        if (n == vstem.n && same_text(b, vstem.p, n))
            say = say < 0 ? -1 : 1;
        else if (p.found)
            say = v.same_episode(p) && say >= 0 ? 1 : -1;
        e = b;
    }
    return say;
}

// A path without its extension.
struct stem_key {
    const char *p;
    size_t n;
};

bool stem_less(const stem_key &a, const stem_key &b)
{
    int c = std::memcmp(a.p, b.p, a.n < b.n ? a.n : b.n);
    return c < 0 || (c == 0 && a.n < b.n);
}

struct judge {
    const tvadb_links &ls;
    const video &v;
    const unsigned char *reads;  // the files that read as the video's episode, or null
    // The .sub files of the pack, sorted by their paths without the
    // extension.
    const stem_key *subs;
    size_t nsubs;

    bool has_sub_beside(const file_name &idx) const
    {
        stem_key k{idx.path, static_cast<size_t>(idx.stem_end - idx.path)};
        const stem_key *at = std::lower_bound(subs, subs + nsubs, k, stem_less);
        return at < subs + nsubs && at->n == k.n && std::memcmp(at->p, k.p, k.n) == 0;
    }

    bool belongs(size_t i, const sub_name &s) const
    {
        // The folders it shares with the video are the video's too.
        if (aside_words(ls.v[i].name + s.shared, s.f.end) & ~v.aside)
            return false;
        int folders = folder_episode(s, v);
        if (folders < 0)
            return false;
        bool own_same = false;
        bool track = s.lead_only && (s.lang || folders > 0);
        if (!track) {
            pair p = recognised(s.f.name, static_cast<size_t>(s.f.end - s.f.name));
            bool read = reads && reads[i];
            if (p.found && !v.same_episode(p) && !read)
                return false;
            own_same = read;
        }
        if (own_same || folders > 0 || s.begins_with_video)
            return true;
        return static_cast<long>(s.shared) > v.shared && !s.foreign_number;
    }
};

int write_item(tvadb_buf *out, bool first, const tvadb_link &l, const tvadb_language *lang)
{
    return tvadb_buf_adds(out, first ? ",\"Subtitles\":[{\"name\":" : ",{\"name\":") != 0 ||
                   tvadb_buf_json_str(out, l.name) != 0 ||
                   tvadb_buf_adds(out, ",\"path\":") != 0 ||
                   tvadb_buf_json_str(out, l.name) != 0 ||
                   tvadb_buf_adds(out, ",\"locator\":") != 0 ||
                   tvadb_buf_json_str(out, l.link) != 0 ||
                   tvadb_buf_adds(out, ",\"language\":") != 0 ||
                   tvadb_buf_json_str(out, lang ? lang->tag : nullptr) != 0 ||
                   tvadb_buf_add(out, "}", 1) != 0
               ? -1
               : 0;
}

struct owned {
    void *p;
    explicit owned(size_t n) : p(n ? std::malloc(n) : nullptr) {}
    ~owned() { std::free(p); }
    owned(const owned &) = delete;
    owned &operator=(const owned &) = delete;
};

}  // namespace

const char *tvadb_subtitle_language(const char *path, const char *video_path)
{
    if (!path)
        return nullptr;
    video v(video_path ? video_path : "");
    sub_name s = read_sub(path, v);
    const tvadb_language *l = s.lang ? s.lang : folder_language(s);
    return l ? l->tag : nullptr;
}

int tvadb_subtitles_write(tvadb_buf *out, const tvadb_links *ls, long pick, int season,
                          int episode)
{
    if (pick < 0 || static_cast<size_t>(pick) >= ls->n || !ls->v[pick].name)
        return 0;
    video v(ls->v[pick].name);
    if (!is_video(v.f))
        return 0;

    // The subtitles of the pack, and the deepest folder the video shares
    // with another main video.
    size_t nsubs = 0;
    bool any = false;
    for (size_t i = 0; i < ls->n; ++i) {
        const tvadb_link &l = ls->v[i];
        if (!l.name)
            continue;
        file_name f(l.name);
        if (is_video(f)) {
            // The folders it shares with the video hold no word aside
            // unless the video's path does.
            size_t k = shared_folders(l.name, f.dir_len(), v.path, v.dir);
            if (static_cast<long>(i) != pick && static_cast<long>(k) > v.shared &&
                aside_words(v.aside ? l.name : l.name + k, f.end) == 0)
                v.shared = static_cast<long>(k);
            continue;
        }
        sub_kind k = l.link ? kind_of(f) : NOT_SUB;
        any = any || k != NOT_SUB;
        nsubs += k == VOBSUB_SUB;
    }
    if (!any)
        return 0;

    owned reads(ls->n);
    owned subs(nsubs * sizeof(stem_key));
    if ((ls->n && !reads.p) || (nsubs && !subs.p))
        return -1;
    auto *flags = static_cast<unsigned char *>(reads.p);
    if (episode > 0) {
        v.wanted = true;
        v.season = season;
        v.episode = episode;
    } else if (v.own.found) {
        v.wanted = true;
        v.season = v.own.season;
        v.episode = v.own.episode;
    }
    if (v.wanted) {
        if (tvadb_pack_episode_files(ls, v.season, v.episode, flags) != 0)
            return -1;
        // The picker does not read the video as that episode: its name
        // says nothing sure.
        if (episode <= 0 && !flags[pick])
            v.wanted = false;
    }

    auto *order = static_cast<stem_key *>(subs.p);
    size_t m = 0;
    for (size_t i = 0; i < ls->n; ++i) {
        const tvadb_link &l = ls->v[i];
        file_name f(l.name ? l.name : "");
        if (l.name && l.link && kind_of(f) == VOBSUB_SUB)
            order[m++] = stem_key{f.path, static_cast<size_t>(f.stem_end - f.path)};
    }
    std::sort(order, order + m, stem_less);

    judge j{*ls, v, v.wanted ? flags : nullptr, order, m};
    bool first = true;
    for (size_t i = 0; i < ls->n; ++i) {
        const tvadb_link &l = ls->v[i];
        if (!l.name || !l.link)
            continue;
        file_name f(l.name);
        sub_kind k = kind_of(f);
        if (k == NOT_SUB || (k == VOBSUB_IDX && !j.has_sub_beside(f)))
            continue;
        sub_name s = read_sub(l.name, v);
        if (!j.belongs(i, s))
            continue;
        const tvadb_language *lang = s.lang ? s.lang : folder_language(s);
        if (write_item(out, first, l, lang) != 0)
            return -1;
        first = false;
    }
    if (!first && tvadb_buf_add(out, "]", 1) != 0)
        return -1;
    return 0;
}
