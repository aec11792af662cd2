// The one-pass recogniser against the earlier one (season_reference.cpp):
// every generated name must give the same (found, season, episode), and an
// unrecognised name must leave both outputs alone in both.
//
// The names come from a fixed seed and are built to stress every rule:
// marker letters in both cases, digits in every position, runs of one to
// twenty digits, the words season and episode in mixed case and cut short,
// single and double spaces and other separators, the lower- and upper-case
// x, bytes above 0x7F, and whole patterns cut at any length. Each name is a
// heap copy of exactly its size, so the sanitizer build reports any read
// past its terminator.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generated_support.h"
#include "season_reference.h"
#include "tvadb_internal.h"

namespace {

constexpr uint64_t kSeed = 0x7461646232303234ull;
constexpr int kNames = 80000;

using Rng = test_rng;

template <size_t N>
const char *pick(Rng &r, const char *const (&v)[N])
{
    return v[r.below(N)];
}

// Single bytes: markers, digits, separators, letters of the words, high bytes.
const char kBytes[] = "SsEeEpPxX0123456789012345678901234567890123456789  .-_aodni\t\xC3\x89\xA0\xFF";

const char *const kWords[] = {
    "season", "Season", "SEASON", "sEaSoN", "seaso",  "Preseason", "seasons", "episode",
    "Episode", "EPISODE", "ePiSoDe", "episod", "Ep",   "EP",        "ep",      "eP",
    "E",      "e",       "S",      "s",       "x",     "X",         " ",       "  ",
};

const char *const kNumbers[] = {
    "0",    "00",   "01",   "1",    "5",    "9",    "10",   "12",    "99",    "100",
    "123",  "0005", "891",  "892",  "1199", "1200", "2005", "1920",  "1080",  "9999",
    "12345", "000000", "2147483647", "2147483648", "99999999999999999999",
};

const char *const kPatterns[] = {
    "S01E02",  "s1e2",     "S10E07",   "E05",       "e7",      "Ep05",     "S03EP07",
    "s3ep7",   "S12eP03",  "1x02",     "12x07",     "2005x03", "1920x1080", "99x99",
    " 05 ",    " 1234 ",   " 12345 ",  " 0 ",       "Season 1 Episode 2", "season 12 episode 34",
    "SEASON 03 EPISODE 04", "Season 2 Episode 105", "Season 1  Episode 2", "Season 1 Episode",
    "Season 1 Episode ",    "Season ",  "S01E",     "S0",        "E0",      "Ep0",
    "S00E05",  "S01E00",   "S01E123",  "E100",      "S100E01", "x1",       "1x",
    "\xC3\x89" "05",       "\xD9\xA5", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x8E\xAC",
};

const char *const kFiller[] = {
    "Show", "Name", ".", "-", "_", "[720p]", ".mkv", "1080p", "WEB-DL", "x264", "HDTV",
    "Class2", "Ze7o", "Title", "Movie", "/", "(", ")",
};

std::string make_name(Rng &r)
{
    std::string s;
    switch (r.below(4)) {
    case 0: {  // random bytes from the small alphabet
        size_t n = r.below(40);
        for (size_t i = 0; i < n; ++i)
            s += kBytes[r.below(sizeof kBytes - 1)];
        break;
    }
    default: {  // fragments of every kind
        size_t n = 1 + r.below(9);
        for (size_t i = 0; i < n; ++i) {
            switch (r.below(5)) {
            case 0: s += pick(r, kWords); break;
            case 1: s += pick(r, kNumbers); break;
            case 2: s += pick(r, kPatterns); break;
            case 3: s += pick(r, kFiller); break;
            default: s += kBytes[r.below(sizeof kBytes - 1)]; break;
            }
        }
        break;
    }
    }
    // Cut short now and then, also inside a pattern or a UTF-8 sequence.
    if (!s.empty() && r.below(4) == 0)
        s.resize(r.below(s.size()));
    return s;
}


TEST(SeasonDifferential, SameAnswerAsTheReferenceForEveryGeneratedName)
{
    Rng r{kSeed};
    int mismatches = 0;
    int found = 0;
    for (int i = 0; i < kNames; ++i) {
        std::string name = make_name(r);
        char *p = static_cast<char *>(std::malloc(name.size() + 1));
        ASSERT_NE(nullptr, p);
        std::memcpy(p, name.c_str(), name.size() + 1);
        int rs = INT_MIN, re = INT_MIN;
        int ns = INT_MIN, ne = INT_MIN;
        int rf = season_episode_reference(p, &rs, &re);
        int nf = tvadb_season_episode(p, &ns, &ne);
        std::free(p);
        found += rf;
        if (rf != nf || rs != ns || re != ne) {
            if (++mismatches <= 20)
                ADD_FAILURE() << "name \"" << bytes_shown(name) << "\": reference " << rf << " (" << rs
                              << ", " << re << "), one pass " << nf << " (" << ns << ", " << ne
                              << ")";
        }
    }
    EXPECT_EQ(0, mismatches);
    // The mix must hold both kinds in bulk, or it shows little.
    EXPECT_GT(found, kNames / 5);
    EXPECT_LT(found, kNames * 4 / 5);
}

// Names that each reach one step of the cascade, or none, through the same
// comparison: a fixed list beside the generated mix.
TEST(SeasonDifferential, EveryStepOfTheCascade)
{
    const char *names[] = {
        "Show.S01E02.mkv",          "Show.E05.S02.mkv",        "Show.S00E05.mkv",
        "Show Season 2 Episode 10", "Preseason 1 Episode 2",   "Show.1x05.HDTV",
        "Show 2005x03.mkv",         "Title - 892 [720p].mkv",  "Title 2019 05 .mkv",
        "Title 00 E05.mkv",         "Show Ep05 720p.mkv",      "Show.S03EP07.mkv",
        "show.s3ep7.mkv",           "Season 1 Episode 0 3x04", "Show 0x05 12 .mkv",
        "Show E00 Ep05.mkv",        "Show.S00EP07.mkv",        "S01E0 S02E03 Season 1 Episode 2",
        "E0 S1 season 2 episode 3", "Season 4 3x05 E06",       "s1 1x0 Ep7",
        "e0 Ep5",                   "SEASON1 EPISODE 2",       "Season 1 Episode 2 Season 3 Episode 4",
        "1x 2x3",                   "123x45 6x7",              "S1e2p S3EP4",
        "Movie.2019.1080p.mkv",     "",
    };
    for (const char *n : names) {
        int rs = INT_MIN, re = INT_MIN, ns = INT_MIN, ne = INT_MIN;
        int rf = season_episode_reference(n, &rs, &re);
        int nf = tvadb_season_episode(n, &ns, &ne);
        EXPECT_EQ(rf, nf) << n;
        EXPECT_EQ(rs, ns) << n;
        EXPECT_EQ(re, ne) << n;
    }
}

}  // namespace
