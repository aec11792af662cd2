#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "tvadb_internal.h"

namespace {

struct SeasonCase {
    const char *name;
    int ret;
    int season;  // meaningful only when ret is 1
    int episode;
};

std::ostream &operator<<(std::ostream &os, const SeasonCase &c)
{
    return os << '"' << c.name << '"';
}

const SeasonCase kCases[] = {
    // marker pair
    {"Show.Name.S01E02.720p.mkv", 1, 1, 2},
    {"show.name.s10e07.mkv", 1, 10, 7},
    {"Show.S1E3.mkv", 1, 1, 3},
    {"Show.E05.S02.mkv", 1, 2, 5},
    {"Show.S02.Extras.E05.mkv", 1, 2, 5},
    {"Class2.S01E05.mkv", 1, 2, 5},
    {"Show.S01E05E06.mkv", 1, 1, 5},
    {"Show 2x03 S04E05.mkv", 1, 4, 5},
    {"Show.S00E05.mkv", 1, 1, 5},
    {"Show.S01E00.mkv", 0, 0, 0},
    {"Show.S01E123.mkv", 0, 0, 0},
    // words
    {"Show Season 2 Episode 10.mkv", 1, 2, 10},
    {"SHOW SEASON 03 EPISODE 04", 1, 3, 4},
    {"Preseason 1 Episode 2", 1, 1, 2},
    {"Show Season 1  Episode 2.mkv", 0, 0, 0},
    {"Show Season 2 Episode 105.mkv", 0, 0, 0},
    {"Show Season 2 Ep05.mkv", 0, 0, 0},
    // N x M
    {"Show.1x05.HDTV.mkv", 1, 1, 5},
    {"Show.12x07.mkv", 1, 12, 7},
    {"Show 2005x03.mkv", 1, 5, 3},
    {"Show.1X05.mkv", 0, 0, 0},
    {"Show 1920x1080.mkv", 0, 0, 0},
    // absolute number
    {"Title 05 .mkv", 1, 1, 5},
    {"Title - 891 [720p].mkv", 1, 1, 891},
    {"Title - 892 [720p].mkv", 1, 21, 892},
    {"Title - 1199 [720p].mkv", 1, 21, 1199},
    {"Title - 1200 [720p].mkv", 1, 1, 1200},
    {"Title 0005 .mkv", 1, 1, 5},
    {"Title 2019 05 .mkv", 1, 1, 2019},
    {"Title - 12345 [720p].mkv", 0, 0, 0},
    {"Title - 05.mkv", 0, 0, 0},
    // episode only
    {"Title 00 E05.mkv", 1, 1, 5},
    {"Show Ep05 720p.mkv", 1, 1, 5},
    {"Show ep05 720p.mkv", 0, 0, 0},
    {"Show EP05 720p.mkv", 0, 0, 0},
    {"Show E05.mkv", 1, 1, 5},
    {"Ze7o.1995.1080p.mkv", 1, 1, 7},
    // S and EP
    {"Show.S03EP07.mkv", 1, 3, 7},
    {"show.s3ep7.mkv", 1, 3, 7},
    {"Show S03 EP07.mkv", 0, 0, 0},
    {"Movie.2019.1080p.mkv", 0, 0, 0},
    {"", 0, 0, 0},

    // Beyond the worked examples: the scan ends exactly at the NUL in every
    // recogniser, and only ASCII takes part.
    {"S01E", 0, 0, 0},
    {"S01E5", 1, 1, 5},
    {"Show Season 2 Episode", 0, 0, 0},
    {"Show Season 2 Episode 7", 1, 2, 7},
    {"Show 3x", 0, 0, 0},
    {"Title 12", 0, 0, 0},
    {"S3ep", 0, 0, 0},
    {"E", 0, 0, 0},
    {"Show.S01\xC3\x89" "05.mkv", 0, 0, 0},        // a non-ASCII E-like letter
    {"Show.S01E\xD9\xA5.mkv", 0, 0, 0},         // Arabic-Indic digit five
    {"Show\xA0" "05\xA0.mkv", 0, 0, 0},         // no-break space is no space
    {"Show\t05\t.mkv", 0, 0, 0},                // nor is a tab
    {"\xFF\xFE Title 7 .mkv", 1, 1, 7},         // high bytes ahead do no harm
    {"Show.S02 Season 1 Episode 9 E05.mkv", 1, 2, 5},  // step 2 before step 3
    {"Season 1 Episode 0 E05.mkv", 0, 0, 0},   // episode 0 fails step 3; "season" skips 5 and 6
    {"Season 1 Episode 0 3x04.mkv", 1, 3, 4},  // step 3 fails on episode 0, step 4 decides
    {"Show 0x05 12 .mkv", 1, 1, 12},           // step 4 found season 0, step 5 decides
    {"Show E00 Ep05.mkv", 0, 0, 0},            // a 0 from the E marker ends step 6
    {"Show.S00EP07.mkv", 0, 0, 0},             // step 7 needs season 1 or more
    {"Show.S04Ep00.mkv", 0, 0, 0},
    {"Show.s12eP03.mkv", 1, 12, 3},            // step 7 accepts any case of ep
    {"Show 99x99.mkv", 1, 99, 99},
    {"Show.S99E99.mkv", 1, 99, 99},
    {"Title 9999 .mkv", 1, 1, 9999},
};

class SeasonTable : public ::testing::TestWithParam<SeasonCase> {};

TEST_P(SeasonTable, RecognisesOrLeavesOutputsAlone)
{
    const SeasonCase &c = GetParam();
    int season = INT_MIN;
    int episode = INT_MIN;
    ASSERT_EQ(c.ret, tvadb_season_episode(c.name, &season, &episode));
    if (c.ret) {
        EXPECT_EQ(c.season, season);
        EXPECT_EQ(c.episode, episode);
    } else {
        EXPECT_EQ(INT_MIN, season);
        EXPECT_EQ(INT_MIN, episode);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, SeasonTable, ::testing::ValuesIn(kCases));

TEST(Season, NullNameGivesZeroAndTouchesNothing)
{
    int season = 77;
    int episode = 88;
    EXPECT_EQ(0, tvadb_season_episode(nullptr, &season, &episode));
    EXPECT_EQ(77, season);
    EXPECT_EQ(88, episode);
}

TEST(Season, NamesWithoutMatchNeedNoOutputs)
{
    EXPECT_EQ(0, tvadb_season_episode(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, tvadb_season_episode("", nullptr, nullptr));
    EXPECT_EQ(0, tvadb_season_episode("Movie.2019.1080p.mkv", nullptr, nullptr));
}

// Every recogniser reads only up to the NUL: names cut at each length from a
// heap copy sized exactly, so ASan reports any read past the end.
TEST(Season, NeverReadsPastTheEnd)
{
    const char *full[] = {"Show Season 12 Episode 34 S05EP06 7x08 E09 Ep10 S11e12",
                          "Title 1234 Season 1 Episode 2"};
    for (const char *f : full) {
        size_t len = std::strlen(f);
        for (size_t n = 0; n <= len; ++n) {
            char *p = static_cast<char *>(std::malloc(n + 1));
            ASSERT_NE(nullptr, p);
            std::memcpy(p, f, n);
            p[n] = '\0';
            int s = 0;
            int e = 0;
            tvadb_season_episode(p, &s, &e);
            std::free(p);
        }
    }
}

}  // namespace
