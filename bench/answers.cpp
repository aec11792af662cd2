/*
 * Builds synthetic JSON answers and release-style file names from seeded pseudo-random draws. For
 * the file tree, files_answer writes the outer JSON and passes one Tree and one generator through
 * series, music and photos, which append nested folders straight to the output string. The Tree
 * drops files past the limit, and photos runs last because the limit is its only end. Names, sizes
 * and link letters share one stream of draws, so adding, removing or moving a draw changes
 * everything after it. The magnet list and the single names use generators of their own.
 */
#include "answers.h"

#include <cstdio>
#include <vector>

namespace bench {

namespace {

// xorshift64*: fixed seed, the same answers on every run and machine.
struct Rng {
    // Must not be zero: shifting and xoring zero gives zero again, so every later draw would be 0.
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    // Gives 0 to n - 1, so n must be positive; zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // Both ends are included, unlike below(): range(60, 90000) can give 60 and 90000. hi must not
    // be less than lo.
    long long range(long long lo, long long hi)
    {
        return lo + static_cast<long long>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
};

// N comes from the array itself, so a table can grow without a count to update, though the same
// draws then choose other words.
template <size_t N>
const char *pick(Rng &r, const char *const (&words)[N])
{
    return words[r.below(static_cast<int>(N))];
}

// status_answer puts these words into its JSON without escaping, so an entry must hold no quote,
// backslash or control character. The same goes for kPlaces.
const char *const kTitleWords[] = {
    "Long", "Tide", "Harbor", "Night", "Signal", "Winter", "Glass", "House", "Return",
    "Echo", "Last", "Light", "Crossing", "Storm", "North", "Letters", "Quiet", "Border",
    "Garden", "River", "Stone", "Silver", "Fire", "Road", "Island", "Mirror", "Shadow"};
const char *const kPlaces[] = {
    "Lisbon", "Porto", "Kyoto", "Reykjavík", "Zürich", "São Paulo", "Kraków", "Tromsø",
    "Granada", "Dubrovnik", "Hokkaidō", "Montréal", "Český Krumlov", "Edinburgh", "Oaxaca"};
const char *const kEvents[] = {"Trip", "Wedding", "Birthday", "Hike", "Weekend", "Concert",
                               "Christmas", "Summer", "Graduation", "Road Trip"};
// Nine entries, so an episode in series() adds ten files: one video and nine subtitles.
const char *const kSubs[] = {"English.srt", "English.SDH.srt", "Français.srt",
                             "Español (Latinoamérica).srt", "Deutsch.srt", "日本語.srt",
                             "Čeština.srt", "Português (Brasil).srt", "Italiano.srt"};
const char *const kTracks[] = {"Morning", "Blue", "Song", "For", "Paper", "Moon", "Dancing",
                               "Alone", "Heart", "Train", "Ocean", "Golden", "Hours", "Rain",
                               "Café", "Señorita", "Mädchen", "Nocturne"};

// Writes the tree as compact JSON, one file or folder at a time, and counts
// files so the tree stops at exactly the wanted number.
class Tree {
public:
    // Keeps borrowed pointers, so the string and the generator must outlive the tree. The
    // generator is the one the callers draw from as well.
    Tree(std::string *out, int limit, Rng *rng) : out_(out), limit_(limit), rng_(rng) {}

    bool full() const { return files_ >= limit_; }

    // Folders neither count towards the limit nor stop at it, so a full tree can still gain empty
    // ones. Each open() needs its close(), or the brackets no longer match.
    void open(const std::string &name)
    {
        sep();
        *out_ += "{\"n\":";
        str(name);
        *out_ += ",\"e\":[";
        // Pushed after sep(), which has to see the parent's flag and not the new folder's.
        first_.push_back(true);
    }

    // Ends the entry array and the folder object. Dropping the flag brings back the parent's,
    // already false, so the next sibling gets its comma.
    void close()
    {
        *out_ += "]}";
        first_.pop_back();
    }

    void file(const std::string &name, long long size)
    {
        // Checked before sep(), so a refused file leaves no stray comma. The caller's draws for
        // name and size have been made by then; the twelve for the link are skipped.
        if (full())
            return;
        sep();
        *out_ += "{\"n\":";
        str(name);
        char tail[128];
        std::snprintf(tail, sizeof tail, ",\"s\":%lld,\"l\":\"https://alldebrid.com/f/", size);
        *out_ += tail;
        // 26 + 26 + 10 = 62 characters, so below(62) reaches each of them but not the ending NUL.
        static const char kAlnum[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int i = 0; i < 12; ++i)
            *out_ += kAlnum[rng_->below(62)];
        *out_ += "\"}";
        ++files_;
    }

private:
    // Writes the comma between siblings. In a new folder the first entry finds true, writes
    // nothing and sets false; the second finds false and writes the comma.
    void sep()
    {
        if (!first_.empty()) {
            if (!first_.back())
                *out_ += ',';
            first_.back() = false;
        }
    }

    // Escapes quotes and backslashes alone, so C:\backup becomes C:\\backup. UTF-8 bytes pass
    // unchanged, which JSON allows; control characters would too, so names must not contain them.
    void str(const std::string &s)
    {
        *out_ += '"';
        for (char c : s) {
            if (c == '"' || c == '\\')
                *out_ += '\\';
            *out_ += c;
        }
        *out_ += '"';
    }

    std::string *out_;
    int limit_;
    Rng *rng_;
    int files_ = 0;
    // One flag per open level, true until its first entry. The initial one belongs to the "files"
    // array, which files_answer opens itself.
    std::vector<bool> first_{true};
};

// Pads to two digits: 7 gives "07". Larger numbers are not cut to two.
std::string two(int n)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// A season has 10 to 22 episodes, thus 103 to 223 files with its three featurettes. Nine seasons
// offer at least 927, so a 500-file tree fills up here and the later folders stay empty.
void series(Tree &t, Rng &r)
{
    const std::string show = "Night.Harbor";
    const std::string tag = ".1080p.WEB-DL.DDP5.1.H.264-NTb";
    t.open(show + ".2011-2019.Complete" + tag);
    // The limit is tested between seasons only; a season under way still writes its remaining
    // folders, while file() drops their contents.
    for (int s = 1; s <= 9 && !t.full(); ++s) {
        t.open("Season " + two(s));
        int episodes = 10 + r.below(13);
        for (int e = 1; e <= episodes; ++e) {
            std::string title = std::string(pick(r, kTitleWords)) + "." + pick(r, kTitleWords);
            t.file(show + ".S" + two(s) + "E" + two(e) + "." + title + tag + ".mkv",
                   r.range(900000000LL, 4200000000LL));
        }
        t.open("Subs");
        for (int e = 1; e <= episodes; ++e) {
            t.open(show + ".S" + two(s) + "E" + two(e));
            for (const char *sub : kSubs)
                t.file(sub, r.range(30000, 120000));
            t.close();
        }
        t.close();
        t.open("Featurettes");
        // The quotes in these names make str() escape within ordinary entries too.
        for (int f = 1; f <= 3; ++f)
            t.file(std::string("Behind the \"") + pick(r, kTitleWords) + "\" Scenes, Part " +
                       std::to_string(f) + ".mkv",
                   r.range(100000000LL, 900000000LL));
        t.close();
        t.close();
    }
    t.close();
}

void music(Tree &t, Rng &r)
{
    t.open("Music");
    t.open("Maren Solvik - Discography 1971-2019 [FLAC]");
    for (int a = 0; a < 48 && !t.full(); ++a) {
        int year = 1971 + a;
        std::string album = std::string(pick(r, kTracks)) + " " + pick(r, kTitleWords);
        std::string dir = std::to_string(year) + " - " + album + " [24-96]";
        t.open(dir);
        // The comparison adds 0 or 1, so albums 0, 5, 10 and so on up to 45 get two discs, each in
        // its own CD folder.
        int discs = 1 + (a % 5 == 0);
        for (int d = 1; d <= discs; ++d) {
            if (discs > 1)
                t.open("CD" + std::to_string(d));
            int tracks = 8 + r.below(9);
            for (int k = 1; k <= tracks; ++k)
                t.file(two(k) + ". " + pick(r, kTracks) + " " + pick(r, kTracks) + " " +
                           pick(r, kTracks) + ".flac",
                       r.range(15000000, 90000000));
            t.file(album + ".cue", r.range(1000, 4000));
            t.file(album + ".log", r.range(3000, 9000));
            if (discs > 1)
                t.close();
        }
        t.file("cover.jpg", r.range(200000, 3000000));
        t.close();
    }
    t.close();
    t.close();
}

// Supplies whatever the earlier parts leave over. Those give at most 3 + 2007 + 1092 files, so in
// a tree of 65,536 more than 62,000 come from here.
void photos(Tree &t, Rng &r)
{
    t.open("Photos");
    // No last year: without a limit that file() can reach, this loop would not end.
    for (int year = 2004; !t.full(); ++year) {
        t.open(std::to_string(year));
        for (int ev = 0; ev < 40 && !t.full(); ++ev) {
            // Forty events run through the months three times and a bit: ev 11 is month 12 and ev
            // 12 is month 1 again, so two folders of a year can share a name.
            int month = 1 + ev % 12;
            // Stops at 28 so that the day exists in every month.
            int day = 1 + r.below(28);
            t.open(two(month) + " " + pick(r, kPlaces));
            int shots = 40 + r.below(120);
            int hh = 8 + r.below(4);
            int mm = r.below(60);
            for (int k = 0; k < shots && !t.full(); ++k) {
                // Each shot comes one to three minutes after the last, so times rise within an
                // event. The minute reaches 62 at most, so one carry is enough: 62 becomes 2 in
                // the next hour.
                mm += 1 + r.below(3);
                if (mm >= 60) {
                    mm -= 60;
                    ++hh;
                }
                // The longest name, a RAW cover with "Graduation", takes 55 characters; snprintf
                // would silently cut anything past 95.
                char name[96];
                // 0 makes a video, 1 to 9 a RAW cover and 10 to 19 a portrait.
                int kind = r.below(20);
                std::string stamp = std::to_string(year) + two(month) + two(day);
                if (kind == 0) {
                    std::snprintf(name, sizeof name, "VID_%s_%02d%02d%02d.mp4", stamp.c_str(),
                                  hh % 24, mm, r.below(60));
                    t.file(name, r.range(20000000, 900000000));
                } else {
                    std::snprintf(name, sizeof name, "PXL_%s_%02d%02d%02d%03d%s - %s.jpg",
                                  stamp.c_str(), hh % 24, mm, r.below(60), r.below(1000),
                                  kind < 10 ? ".RAW-01.MP.COVER" : ".MP.PORTRAIT", pick(r, kEvents));
                    t.file(name, r.range(1500000, 9000000));
                }
            }
            t.close();
        }
        t.close();
    }
    t.close();
}

}  // namespace

std::string files_answer(int files)
{
    Rng r(0x5eed0001);
    std::string out;
    // An estimate to save regrowing the string, not a limit.
    out.reserve(static_cast<size_t>(files) * 160 + 4096);
    out += "{\"status\":\"success\",\"data\":{\"magnets\":[{\"id\":";
    out += std::to_string(kBigMagnetId);
    out += ",\"files\":[";
    Tree t(&out, files, &r);
    // These three sit at the top level and count towards the limit. The second tests non-ASCII
    // text, the third escaping.
    t.file("README.txt", 2048);
    t.file("Čeština – titulky 日本語.nfo", 4096);
    t.file("notes \"draft\" C:\\backup.txt", 812);
    series(t, r);
    music(t, r);
    photos(t, r);
    // Closes, in order, the files array, the magnet, the magnets array, data and the root, so
    // every folder must be closed by now.
    out += "]}]}}";
    return out;
}

std::string status_answer(int magnets)
{
    Rng r(0x5eed0002);
    // Repeated entries act as weights: three draws in five give Ready.
    static const char *const kStatus[] = {"Ready", "Ready", "Ready", "Downloading", "Uploading"};
    static const char *const kTags[] = {".1080p.WEB-DL.DDP5.1.H.264", ".2160p.UHD.BluRay.x265",
                                        ".720p.HDTV.x264", ".Complete.FLAC", ".1080p.BluRay.DTS"};
    std::string out;
    out.reserve(static_cast<size_t>(magnets) * 420 + 1024);
    out += "{\"status\":\"success\",\"data\":{\"magnets\":[";
    for (int i = 0; i < magnets; ++i) {
        if (i)
            out += ',';
        std::string name = std::string(pick(r, kTitleWords)) + "." + pick(r, kTitleWords);
        int kind = r.below(4);
        if (kind == 0)
            name += ".S" + two(1 + r.below(12)) + pick(r, kTags);
        else if (kind == 1)
            name += "." + std::to_string(1960 + r.below(64)) + pick(r, kTags);
        else if (kind == 2)
            name += " (" + std::string(pick(r, kPlaces)) + " Sessions)" + pick(r, kTags);
        else
            name += ".S" + two(1 + r.below(9)) + "E" + two(1 + r.below(24)) + pick(r, kTags);
        char hash[41];
        for (int k = 0; k < 40; ++k)
            hash[k] = "0123456789abcdef"[r.below(16)];
        hash[40] = '\0';
        const char *status = pick(r, kStatus);
        long long size = r.range(300000000LL, 90000000000LL);
        long long up = 1600000000LL + r.range(0, 100000000);
        // snprintf cuts an overlong text without failing, and the object would lose its closing
        // brace, so longer words or new fields must still fit.
        char buf[768];
        // Ids are 7 apart: 300000000, 300000007 and so on. The first letter R picks out Ready,
        // which gets code 4 and a completion 60 to 90000 after the upload; the others get 1 and 0.
        std::snprintf(buf, sizeof buf,
                      "{\"id\":%lld,\"filename\":\"%s\",\"size\":%lld,\"hash\":\"%s\","
                      "\"status\":\"%s\",\"statusCode\":%d,\"downloaded\":%lld,\"uploaded\":%lld,"
                      "\"seeders\":%d,\"downloadSpeed\":%d,\"uploadSpeed\":%d,"
                      "\"uploadDate\":%lld,\"completionDate\":%lld,\"type\":\"m\","
                      "\"notified\":false,\"version\":2,\"nbLinks\":%d}",
                      300000000LL + i * 7LL, name.c_str(), size, hash, status,
                      status[0] == 'R' ? 4 : 1, size, size, r.below(40), 0, 0, up,
                      status[0] == 'R' ? up + r.range(60, 90000) : 0, 1 + r.below(60));
        out += buf;
    }
    out += "]}}";
    return out;
}

std::string season_name(uint64_t i)
{
    // A generator per index makes a name depend on i alone, whatever was asked for before. The
    // multiplier is odd, so different indexes give different seeds.
    Rng r(0x5eed0003 + i * 0x9e3779b97f4a7c15ull);
    std::string t = std::string(pick(r, kTitleWords)) + "." + pick(r, kTitleWords);
    std::string sp = std::string(pick(r, kTitleWords)) + " " + pick(r, kTitleWords);
    int s = 1 + r.below(12);
    int e = 1 + r.below(24);
    // The limits below are cumulative percentages: under 30 is 30 in 100, under 45 the next 15,
    // and 98 and 99 fall through to the last return.
    int style = r.below(100);
    if (style < 30)  // scene style
        return t + ".S" + two(s) + "E" + two(e) + ".1080p.WEB-DL.DDP5.1.H.264-NTb.mkv";
    if (style < 45)  // inside the season folder of a pack
        return t + ".S" + two(s) + ".1080p.BluRay.x264-GRP/" + t + ".S" + two(s) + "E" + two(e) +
               ".1080p.BluRay.x264-GRP.mkv";
    // The season is not padded but the episode is: 3 and 7 give "3x07".
    if (style < 52)
        return sp + " " + std::to_string(s) + "x" + two(e) + " HDTV.avi";
    if (style < 58)
        return sp + " - Season " + std::to_string(s) + " Episode " + std::to_string(e) +
               " - The " + pick(r, kTitleWords) + ".mp4";
    // A running number from 1 to 1150 and no season; the s and e drawn above go unused.
    if (style < 66)
        return "[SubsPlease] " + sp + " - " + std::to_string(1 + r.below(1150)) +
               " (1080p) [A1B2C3D4].mkv";
    if (style < 76)  // films and other files without an episode
        return t + "." + std::to_string(1970 + r.below(54)) + ".1080p.BluRay.x264-GRP.mkv";
    // Fixed names without an episode, one of them with long runs of digits.
    if (style < 82) {
        static const char *const kPlain[] = {"Sample/sample.mkv", "cover.jpg", "Subs/English.srt",
                                             "Featurettes/Behind the Scenes.mkv", "README.txt",
                                             "Photos/PXL_20190312_184501123.MP.jpg"};
        return pick(r, kPlain);
    }
    if (style < 86)  // long names
        return t + ".Extended.Directors.Cut.Remastered.Special.Edition.Collection.Box.Set." +
               "S" + two(s) + "E" + two(e) + ".2160p.UHD.BluRay.REMUX.HDR10.DV.TrueHD.7.1." +
               "Atmos.HEVC-FraMeSToR.with.extra.long.group.tag.and.more.words.mkv";
    // The episode appears twice, plain between the Japanese characters and padded after E.
    if (style < 92)  // non-ASCII
        return std::string("Čeština – ") + pick(r, kPlaces) + " 日本語 第" + std::to_string(e) +
               "話 S" + two(s) + "E" + two(e) + ".mkv";
    if (style < 95)
        return t + ".S" + two(s) + "EP" + two(e) + ".720p.mkv";
    // An episode without a season, such as "Ep07".
    if (style < 98)
        return sp + " Ep" + two(e) + " 720p.mkv";
    return "Música – " + std::string(pick(r, kTracks)) + " (" + pick(r, kPlaces) + ").flac";
}

}  // namespace bench
