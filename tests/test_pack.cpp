// The file of a magnet that download unlocks at once: packs as small file
// trees (path, size) with the file that must be chosen, or none. A table of
// cases per rule, then a generated table of release-shaped season packs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "generated_support.h"
#include "ops_support.h"
#include "pack_support.h"
#include "tvadb_internal.h"


// ===========================================================================
// Rules, one table each
// ===========================================================================

// The one list of video extensions, which the subtitles' pairing asks too:
// the extension after the name's last dot, in any case; a folder's dot is
// no extension.
TEST(PackPick, VideoByItsExtension)
{
    struct {
        const char *path;
        bool video;
    } const rows[] = {
        {"Show.S01E01.mkv", true},        {"Show.S01E01.MKV", true},       {"a/b/Show.S01E01.m2ts", true},
        {"Show.S01E01.Mp4", true},        {"Show.S01E01.rmvb", true},      {"Show.S01E01.ts", true},
        {"Show.S01E01.srt", false},       {"Show.S01E01.mkv.srt", false},  {"Show.S01E01.mkv.part", false},
        {"Show.S01E01.nfo", false},       {"mkv", false},                  {"Show.mkv/readme", false},
        {"Show.S01E01.", false},          {"Show.S01E01.mkvv", false},     {"", false},
        {"Season.1.avi/Show.S01E01", false},
    };
    for (const auto &r : rows) {
        // Names the row in any failure of this pass, since the EXPECT_EQ on its own would show
        // just two booleans.
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.video, tvadb_pack_is_video(r.path));
    }
}

// Even when the wanted episode has nothing but subtitles, the pick stays empty: S02E02.mkv is a
// usable video in that pack, yet a request for S02E01 must not fall back to it. The two 1 GB
// archives show that size does not make up for the extension either.
TEST(PackPick, OnlyVideosQualifyWhateverTheOrder)
{
    // Each row reads: label, season, episode, files, wanted path. An empty wanted path means that
    // no file may be chosen. A file is a path and a size, with an optional third value that is
    // false when the file has no link. In the last row this takes the 8 GB copy out of the choice,
    // so the 1 GB one wins.
    run({
        {"subtitle sorts first", 1, 3,
         {{"Show.S01/Show.S01E03.en.srt", 40 * KB},
          {"Show.S01/Show.S01E03.mkv", 1 * GB},
          {"Show.S01/Show.S01E04.mkv", 1 * GB}},
         "Show.S01/Show.S01E03.mkv"},
        {".nfo and image first, extension in capitals", 1, 2,
         {{"Lake.House.S01E02.1080p.WEB.H264-GRP/Lake.House.S01E02.1080p.WEB.H264-GRP.nfo", 3 * KB},
          {"Lake.House.S01E02.1080p.WEB.H264-GRP/Lake.House.S01E02.jpg", 90 * KB},
          {"Lake.House.S01E02.1080p.WEB.H264-GRP/Lake.House.S01E02.1080p.WEB.H264-GRP.MKV", 2 * GB}},
         "Lake.House.S01E02.1080p.WEB.H264-GRP/Lake.House.S01E02.1080p.WEB.H264-GRP.MKV"},
        {"only subtitles of the episode", 2, 1,
         {{"Show.S02/Show.S02E01.srt", 40 * KB}, {"Show.S02/Show.S02E01.idx", 40 * KB},
          {"Show.S02/Show.S02E01.sub", 4 * MB}, {"Show.S02/Show.S02E02.mkv", 1 * GB}},
         ""},
        {"archives and text", 1, 1,
         {{"Show.S01E01.rar", 1 * GB}, {"Show.S01E01.txt", 1 * KB}, {"Show.S01E01.zip", 1 * GB}},
         ""},
        {"mp4, m2ts, webm, ts", 1, 2,
         {{"a/Show.S01E01.mp4", 1 * GB}, {"a/Show.S01E02.m2ts", 9 * GB}, {"a/Show.S01E03.webm", 1 * GB},
          {"a/Show.S01E04.ts", 1 * GB}},
         "a/Show.S01E02.m2ts"},
        {"a file without a link cannot be unlocked", 1, 1,
         {{"Show.S01E01.2160p.mkv", 8 * GB, false}, {"Show.S01E01.720p.mkv", 1 * GB}},
         "Show.S01E01.720p.mkv"},
    });
}

// Samples and extras are dropped before sizes are compared. Otherwise the larger file would win in
// rows such as the 3 GB SAMPLE or the 3 GB Commentary beside a 2 GB episode. When nothing else
// carries the marker, the result is empty rather than the extra.
TEST(PackPick, SamplesAndExtrasNeverWin)
{
    // Two rows bracket the size rule. Among siblings of 1400 to 1600 MB, a 45 MB file (about 3
    // percent) is refused although its name is a plain S01E03, while a 600 MB file (about 40
    // percent) is accepted as a shorter episode. A changed limit has to stay between the two.
    run({
        {"Sample/ folder sorts first", 1, 4,
         {{"Dark.Waters.S01.1080p/Sample/dark.waters.s01e04.sample.mkv", 40 * MB},
          {"Dark.Waters.S01.1080p/Dark.Waters.S01E04.1080p.mkv", 2 * GB},
          {"Dark.Waters.S01.1080p/Dark.Waters.S01E05.1080p.mkv", 2 * GB}},
         "Dark.Waters.S01.1080p/Dark.Waters.S01E04.1080p.mkv"},
        {"sample beside the episode, larger than it", 1, 4,
         {{"x/Show.S01E04.SAMPLE.mkv", 3 * GB}, {"x/Show.S01E04.mkv", 2 * GB}, {"x/Show.S01E05.mkv", 2 * GB}},
         "x/Show.S01E04.mkv"},
        {"only a sample of the episode", 1, 4,
         {{"x/Samples/Show.S01E04.mkv", 50 * MB}, {"x/Show.S01E05.mkv", 2 * GB}}, ""},
        {"sample word after a dash", 1, 6,
         {{"x/show.s01e06-sample.mkv", 30 * MB}, {"x/show.s01e07.mkv", 1 * GB}}, ""},
        {"extras folder with the episode's marker", 1, 3,
         {{"Show.S01/Extras/Show.S01E03.Commentary.mkv", 3 * GB},
          {"Show.S01/Featurettes/Show.S01E03.mkv", 3 * GB},
          {"Show.S01/Behind the Scenes/Show.S01E03.mkv", 3 * GB},
          {"Show.S01/Deleted.Scenes/Show.S01E03.mkv", 3 * GB},
          {"Show.S01/Trailers/Show.S01E03.mkv", 3 * GB},
          {"Show.S01/Show.S01E03.mkv", 1 * GB}},
         "Show.S01/Show.S01E03.mkv"},
        {"only extras carry the marker", 1, 3,
         {{"Show.S01/Extras/Show.S01E03.Making.Of.mkv", 300 * MB}, {"Show.S01/Show.S01E01.mkv", 1 * GB},
          {"Show.S01/Show.S01E02.mkv", 1 * GB}},
         ""},
        {"promo, bloopers, commentary named in the file", 1, 5,
         {{"x/Show.S01E05.Promo.mkv", 2 * GB}, {"x/Show.S01E05.Bloopers.mkv", 2 * GB},
          {"x/Show.S01E05.Inside.the.Episode.mkv", 2 * GB}, {"x/Show.S01E04.mkv", 2 * GB}},
         ""},
        {"a commentary copy larger than the episode", 1, 5,
         {{"x/Show.S01E05.Commentary.mkv", 3 * GB}, {"x/Show.S01E05.mkv", 2 * GB}, {"x/Show.S01E04.mkv", 2 * GB}},
         "x/Show.S01E05.mkv"},
        {"featurette named in the file", 2, 5,
         {{"Show S02/Show - S02E05 - Featurette.mkv", 2 * GB}, {"Show S02/Show - S02E04.mkv", 1 * GB}}, ""},
        {"a show called Extras is no folder of extras", 1, 2,
         {{"Extras (2005)/Season 1/Extras.S01E01.mkv", 1 * GB},
          {"Extras (2005)/Season 1/Extras.S01E02.mkv", 1 * GB}},
         "Extras (2005)/Season 1/Extras.S01E02.mkv"},
        {"far smaller than its siblings", 1, 3,
         {{"x/Show.S01E01.mkv", 1500 * MB}, {"x/Show.S01E02.mkv", 1400 * MB}, {"x/Show.S01E03.mkv", 45 * MB},
          {"x/Show.S01E04.mkv", 1600 * MB}},
         ""},
        {"a shorter episode is no sample", 1, 3,
         {{"x/Show.S01E01.mkv", 1500 * MB}, {"x/Show.S01E02.mkv", 1400 * MB}, {"x/Show.S01E03.mkv", 600 * MB},
          {"x/Show.S01E04.mkv", 1600 * MB}},
         "x/Show.S01E03.mkv"},
    });
}

// A marker must be read to the end of its digits. S010E16 cut short would answer for season 1, and
// S01E115 cut short would answer for episode 11; both rows want nothing. The same names do answer
// for season 10 and for three-digit episodes.
TEST(PackPick, StrongMarkersAtWordBoundaries)
{
    // Second numbers are read as a list or a range, so E07-E09 also holds episode 8. This makes
    // the title row matter: in "S01E03 - 7 Seconds" a range from 3 to 7 would contain the episode
    // 5 that is asked for. The spaces around the dash keep the 7 out, while "S01E07-08" and
    // "S01E07+08" are taken as double episodes.
    run({
        {"three-digit season S010E16 is season 10", 10, 16,
         {{"Show.S010E15.mkv", 1 * GB}, {"Show.S010E16.mkv", 1 * GB}, {"Show.S010E17.mkv", 1 * GB}},
         "Show.S010E16.mkv"},
        {"S010E16 is not season 1", 1, 16, {{"Show.S010E16.mkv", 1 * GB}, {"Show.S010E17.mkv", 1 * GB}}, ""},
        {"three-digit episode", 3, 115,
         {{"Long.Run.S03E114.720p.mkv", 500 * MB}, {"Long.Run.S03E115.720p.mkv", 500 * MB},
          {"Long.Run.S03E116.720p.mkv", 500 * MB}},
         "Long.Run.S03E115.720p.mkv"},
        {"S01E115 is not episode 11", 1, 11, {{"Show.S01E115.mkv", 1 * GB}, {"Show.S01E116.mkv", 1 * GB}}, ""},
        {"year as season", 2009, 9,
         {{"Daily.Show.S2009E08.mkv", 300 * MB}, {"Daily.Show.S2009E09.mkv", 300 * MB}},
         "Daily.Show.S2009E09.mkv"},
        {"S01E07E08 serves E08", 1, 8,
         {{"Show.S01E06.mkv", 1 * GB}, {"Show.S01E07E08.mkv", 2 * GB}, {"Show.S01E09.mkv", 1 * GB}},
         "Show.S01E07E08.mkv"},
        {"S01E07-E08 serves E07", 1, 7,
         {{"Show.S01E06.mkv", 1 * GB}, {"Show.S01E07-E08.mkv", 2 * GB}, {"Show.S01E09.mkv", 1 * GB}},
         "Show.S01E07-E08.mkv"},
        {"S01E07-08 serves E08", 1, 8,
         {{"Show - S01E06 - A.mkv", 1 * GB}, {"Show - S01E07-08 - B.mkv", 2 * GB}}, "Show - S01E07-08 - B.mkv"},
        {"E07-E09 holds E08", 1, 8, {{"Show.S01E07-E09.mkv", 3 * GB}, {"Show.S01E10.mkv", 1 * GB}},
         "Show.S01E07-E09.mkv"},
        {"1x05 is an episode", 1, 5,
         {{"Show 1x04 Title.avi", 350 * MB}, {"Show 1x05 Title.avi", 350 * MB}}, "Show 1x05 Title.avi"},
        {"1920x1080 is not", 1, 5,
         {{"Clip 1920x1080.mkv", 1 * GB}, {"Clip 1280x720.mkv", 1 * GB}}, ""},
        {"Season N Episode M with dots", 2, 10,
         {{"Show.Season.2.Episode.9.mkv", 1 * GB}, {"Show.Season.2.Episode.10.mkv", 1 * GB}},
         "Show.Season.2.Episode.10.mkv"},
        {"Season N - Episode M with underscores", 2, 10,
         {{"Show_Season_02_-_Episode_09.mkv", 1 * GB}, {"Show_Season_02_-_Episode_10.mkv", 1 * GB}},
         "Show_Season_02_-_Episode_10.mkv"},
        {"S01E07-S01E08 and 1x07-1x08", 1, 8,
         {{"Show.S01E07-S01E08.mkv", 2 * GB}, {"Show 1x09-1x10.mkv", 2 * GB}}, "Show.S01E07-S01E08.mkv"},
        {"S01E07 & E08", 1, 8, {{"Show - S01E07 & E08 - Two.mkv", 2 * GB}, {"Show - S01E09.mkv", 1 * GB}},
         "Show - S01E07 & E08 - Two.mkv"},
        {"another season's marker is no second episode", 1, 8, {{"Show.S01E07-S02E08.mkv", 2 * GB}}, ""},
        {"S01E07+08", 1, 8, {{"Show.S01E07+08.mkv", 2 * GB}, {"Show.S01E09.mkv", 1 * GB}}, "Show.S01E07+08.mkv"},
        {"a title's number after spaces is no second episode", 1, 5,
         {{"Show - S01E03 - 7 Seconds.mkv", 1 * GB}, {"Show - S01E04 - Night.mkv", 1 * GB}}, ""},
        {"S01.Ep.02", 1, 2, {{"Show.S01.Ep.01.mkv", 1 * GB}, {"Show.S01.Ep.02.mkv", 1 * GB}}, "Show.S01.Ep.02.mkv"},
        {"markers that disagree answer nothing", 4, 5, {{"Show 2x03 S04E05.mkv", 1 * GB}}, ""},
        {"a marker glued into a word is no marker", 1, 5,
         {{"Bonus/xS01E05x.mkv", 1 * GB}, {"ShowS01E04x.mkv", 1 * GB}}, ""},
    });
}

// Without a strong marker, the numbers of the videos are compared with each other. In the Mountain
// Song row 2019 and 1080 stand in every name, and just 02, 03 and 04 change, so these are the
// episodes. For the same reason the 8 of Sense8, which all three names share, does not answer for
// episode 8.
TEST(PackPick, TheEpisodeIsWhatDiffers)
{
    // Where two numbers change at once, position decides or nothing is chosen. In "Babylon 5 - 05
    // - Year 2020" the number after the shared words is 05, so neither 2020 nor the 5 of the title
    // counts. "Show.Alpha.03.1984" beside "Show.Beta.04.1999" has no such shared lead, and the
    // expected answer is empty.
    run({
        {"Sense8 is not episode 8", 1, 8,
         {{"Sense8.Pilot.mkv", 1 * GB}, {"Sense8.Second.mkv", 1 * GB}, {"Sense8.Third.mkv", 1 * GB}}, ""},
        {"Se7en and E05", 1, 5,
         {{"Se7en Days/Se7en Days - E04.mkv", 1 * GB}, {"Se7en Days/Se7en Days - E05.mkv", 1 * GB}},
         "Se7en Days/Se7en Days - E05.mkv"},
        {"Class2 is not season 2", 1, 5,
         {{"Class2.S01E04.mkv", 1 * GB}, {"Class2.S01E05.mkv", 1 * GB}}, "Class2.S01E05.mkv"},
        {"a shared year and group tag", 1, 3,
         {{"[KOGi] Mountain Song (2019) - 02 [1080p].mkv", 400 * MB},
          {"[KOGi] Mountain Song (2019) - 03 [1080p].mkv", 400 * MB},
          {"[KOGi] Mountain Song (2019) - 04 [1080p].mkv", 400 * MB}},
         "[KOGi] Mountain Song (2019) - 03 [1080p].mkv"},
        {"the year alone differs: not an episode", 1, 2019,
         {{"Gala 2018.mkv", 1 * GB}, {"Gala 2019.mkv", 1 * GB}, {"Gala 2020.mkv", 1 * GB}}, "Gala 2019.mkv"},
        {"two numbers differ: not sure", 1, 3,
         {{"Show.Alpha.03.1984.mkv", 1 * GB}, {"Show.Beta.04.1999.mkv", 1 * GB}}, ""},
        {"the number right after the shared words", 4, 5,
         {{"Season 4/Babylon 5 - 04 - 24 Hours.mkv", 1 * GB}, {"Season 4/Babylon 5 - 05 - Year 2020.mkv", 1 * GB}},
         "Season 4/Babylon 5 - 05 - Year 2020.mkv"},
        {"two numbers differ: the recogniser reads the one between spaces", 2, 3,
         {{"Season 2/Show - 03 - The 39 Steps.mkv", 1 * GB}, {"Season 2/Show - 04 - Year 1999.mkv", 1 * GB}},
         "Season 2/Show - 03 - The 39 Steps.mkv"},
        {"a part number is not the episode", 1, 2,
         {{"Show - Chronicle Part 1.mkv", 1 * GB}, {"Show - Chronicle Part 2.mkv", 1 * GB}}, ""},
        {"a title's digit beside a video without the title", 4, 5,
         {{"Season 4/Babylon 5 - 05 - 24 Hours.mkv", 1 * GB}, {"Season 4/Babylon 5 - 06 - Endgame.mkv", 2 * GB},
          {"Season 4/Making Of.mkv", 1 * GB}},
         ""},
        {"copies with plain numbers in folders of their own", 1, 5,
         {{"720p/05 - Title.mkv", 1 * GB}, {"2160p/05 - Title.mkv", 6 * GB}, {"2160p/06 - Other.mkv", 6 * GB}},
         "2160p/05 - Title.mkv"},
        {"a shared season marker is the season", 3, 4,
         {{"Show S3 - 03 [720p].mkv", 300 * MB}, {"Show S3 - 04 [720p].mkv", 300 * MB}},
         "Show S3 - 04 [720p].mkv"},
        {"season words of other languages", 2, 4,
         {{"Show Staffel 2/Folge 03.mkv", 300 * MB}, {"Show Staffel 2/E04.mkv", 300 * MB}}, "Show Staffel 2/E04.mkv"},
        {"Season Two, Second Season", 2, 4,
         {{"Show Season Two/E04.mkv", 300 * MB}, {"Show Second Season/E05.mkv", 200 * MB},
          {"Show Season Three/E04.mkv", 900 * MB}},
         "Show Season Two/E04.mkv"},
        {"a season word without a number is not season 1", 1, 4,
         {{"Show - The Final Season/E04.mkv", 300 * MB}, {"Show - The Final Season/E05.mkv", 300 * MB}}, ""},
        {"a version after the number", 1, 4,
         {{"[Grp] Show - 03 [1080p].mkv", 300 * MB}, {"[Grp] Show - 04v2 [1080p].mkv", 300 * MB}},
         "[Grp] Show - 04v2 [1080p].mkv"},
        {"a chapter is not an episode", 2, 9,
         {{"Season 2/Chapter 9.mkv", 1 * GB}, {"Season 2/Chapter 10.mkv", 1 * GB}}, ""},
        {"2nd Season", 2, 4,
         {{"Show 2nd Season - 03.mkv", 300 * MB}, {"Show 2nd Season - 04.mkv", 300 * MB}},
         "Show 2nd Season - 04.mkv"},
        {"no season anywhere is season 1", 1, 4,
         {{"Show - 03 [720p].mkv", 300 * MB}, {"Show - 04 [720p].mkv", 300 * MB}}, "Show - 04 [720p].mkv"},
        {"absolute numbers the recogniser files under season 21", 21, 1071,
         {{"Long Voyage - 1070 [1080p].mkv", 300 * MB}, {"Long Voyage - 1071 [1080p].mkv", 300 * MB}},
         "Long Voyage - 1071 [1080p].mkv"},
    });
}

// A file name without a season takes it from its folders. The default of season 1 holds just where
// no season is named anywhere: "Show.S02.1080p/Episode 5.mkv" answers for S02E05 and must stay
// empty for S01E05.
TEST(PackPick, SeasonFoldersGiveTheSeason)
{
    // The last two rows fix the order of the sources. An unreadable file name such as
    // grp-show-b.mkv is read through its episode folder, but a marker in the file name itself
    // beats the folder, so "Season 2/Show.S01E05.mkv" is S01E05. A range of seasons like S01-S03
    // settles no season, so 05 inside it stays unanswered.
    run({
        {"Season 2/05 - Title", 2, 5,
         {{"Show/Season 1/05 - Old.mkv", 1 * GB}, {"Show/Season 2/04 - Title.mkv", 1 * GB},
          {"Show/Season 2/05 - Title.mkv", 1 * GB}},
         "Show/Season 2/05 - Title.mkv"},
        {"S02/E05", 2, 5, {{"Show/S02/E04.mkv", 1 * GB}, {"Show/S02/E05.mkv", 1 * GB}}, "Show/S02/E05.mkv"},
        {"Show.S02.1080p/Episode 5", 2, 5,
         {{"Show.S02.1080p/Episode 4.mkv", 1 * GB}, {"Show.S02.1080p/Episode 5.mkv", 1 * GB}},
         "Show.S02.1080p/Episode 5.mkv"},
        {"the season folder is not season 1", 1, 5,
         {{"Show.S02.1080p/Episode 4.mkv", 1 * GB}, {"Show.S02.1080p/Episode 5.mkv", 1 * GB}}, ""},
        {"a range of seasons gives none", 1, 5,
         {{"Show.S01-S03/05 - A.mkv", 1 * GB}, {"Show.S01-S03/06 - B.mkv", 1 * GB}}, ""},
        {"an episode folder with an unreadable file", 1, 5,
         {{"Show.S01.720p/Show.S01E04.720p.HDTV-GRP/grp-show-a.mkv", 350 * MB},
          {"Show.S01.720p/Show.S01E05.720p.HDTV-GRP/grp-show-b.mkv", 350 * MB}},
         "Show.S01.720p/Show.S01E05.720p.HDTV-GRP/grp-show-b.mkv"},
        {"the name's own marker over the folder's", 1, 5,
         {{"Season 2/Show.S01E05.mkv", 1 * GB}, {"Season 2/Show.S02E05.mkv", 1 * GB}}, "Season 2/Show.S01E05.mkv"},
    });
}

// Season 0 has to be kept apart from "no season known", because the latter may be taken as season
// 1. A marker S00, a Specials folder, a "Season 0" folder or the word Special in the name must
// each keep a file from answering for season 1.
TEST(PackPick, SeasonZeroIsNeverSeasonOne)
{
    // The rows go both ways: the special is refused for season 1 and found for season 0. The 80 MB
    // S00E05 beside a 1 GB episode is still the right answer when season 0 is asked for, so the
    // size rule for samples must not remove it.
    run({
        {"S00E05 for S01E05", 1, 5,
         {{"Show.S01/Show.S01E01.mkv", 1 * GB}, {"Show.S01/Show.S00E05.mkv", 1 * GB}}, ""},
        {"S00E05 for S00E05", 0, 5,
         {{"Show.S01/Show.S01E01.mkv", 1 * GB}, {"Show.S01/Show.S00E05.mkv", 80 * MB}}, "Show.S01/Show.S00E05.mkv"},
        {"Specials folder", 1, 2,
         {{"Show/Specials/02 - Christmas.mkv", 1 * GB}, {"Show/Season 1/01 - Pilot.mkv", 1 * GB}}, ""},
        {"Specials folder for season 0", 0, 2,
         {{"Show/Specials/02 - Christmas.mkv", 1 * GB}, {"Show/Season 1/01 - Pilot.mkv", 1 * GB}},
         "Show/Specials/02 - Christmas.mkv"},
        {"Season 0 folder", 1, 3, {{"Show/Season 0/E03.mkv", 1 * GB}, {"Show/Season 1/E01.mkv", 1 * GB}}, ""},
        {"special word in a name without a season", 1, 1,
         {{"Show Special - 01.mkv", 1 * GB}, {"Show - 02.mkv", 1 * GB}}, ""},
        {"glued S00E for the recogniser", 1, 5, {{"ShowS00E05.mkv", 1 * GB}}, ""},
    });
}

// The comparison has to be a strict "larger than": with two copies of 1 GB the first in the list
// stays chosen. A double episode competes like any other copy, so the 2 GB E07E08 file beats the 1
// GB E07.
TEST(PackPick, OfSeveralCopiesTheLargestWins)
{
    run({
        {"2160p and 720p", 1, 2,
         {{"Show.S01.720p/Show.S01E02.720p.mkv", 900 * MB},
          {"Show.S01.2160p/Show.S01E02.2160p.mkv", 9 * GB},
          {"Show.S01.720p/Show.S01E03.720p.mkv", 900 * MB}},
         "Show.S01.2160p/Show.S01E02.2160p.mkv"},
        {"equal sizes: the first", 1, 2,
         {{"a/Show.S01E02.mkv", 1 * GB}, {"b/Show.S01E02.mkv", 1 * GB}}, "a/Show.S01E02.mkv"},
        {"a double episode beside the single one", 1, 7,
         {{"Show.S01E07.mkv", 1 * GB}, {"Show.S01E07E08.mkv", 2 * GB}}, "Show.S01E07E08.mkv"},
    });
}

// An episode of 0 or below switches to this mode, whatever the season is, as the row with season 1
// and episode -3 shows. Markers are then ignored and the largest video wins; other files are
// considered when no video is usable.
TEST(PackPick, LargestFileMode)
{
    // A size of -1 means unknown and bars a file, but 0 is a known size: with a.mkv unknown and
    // b.mkv lacking a link, the empty c.txt is the answer. The two .mkv files do not stop the
    // fallback to other files, because neither is usable.
    run({
        {"the largest video over a larger archive", 0, 0,
         {{"Show.S01.rar", 9 * GB}, {"Show.S01E01.mkv", 1 * GB}, {"Show.S01E02.mkv", 2 * GB}}, "Show.S01E02.mkv"},
        {"no video: the largest file", 0, 0,
         {{"Album/01.flac", 30 * MB}, {"Album/cover.jpg", 1 * MB}, {"Album/02.flac", 40 * MB}}, "Album/02.flac"},
        {"unknown sizes and files without a link never", 0, 0,
         {{"a.mkv", -1}, {"b.mkv", 5 * GB, false}, {"c.txt", 0}}, "c.txt"},
        {"nothing usable", 0, 0, {{"a.mkv", -1}, {"b.mkv", 5 * GB, false}}, ""},
        {"episode 0 or below is largest-file mode", 1, -3,
         {{"Show.S01E01.mkv", 1 * GB}, {"Show.S01E02.mkv", 2 * GB}}, "Show.S01E02.mkv"},
    });
}

// A name that no marker of the pack decides falls to the recogniser, which
// reads markers inside words; a reading every video shares is not the episode.
TEST(PackPick, TheRecogniserDecidesWhatNothingElseReads)
{
    // In the second pack both names yield the same 7 from "Ze7o". If a shared reading counted,
    // both files would be candidates for episode 7 and the first one would be handed out at equal
    // size.
    run({
        {"glued markers", 1, 5,
         {{"showS01E04x264.mkv", 1 * GB}, {"showS01E05x264.mkv", 1 * GB}}, "showS01E05x264.mkv"},
        {"shared reading", 1, 7,
         {{"Ze7o.Alpha.mkv", 1 * GB}, {"Ze7o.Beta.mkv", 1 * GB}}, ""},
    });
}

// Packs in the shapes releases come in, each with its trap.
TEST(PackPick, ReleaseShapes)
{
    // Several folders carry numbers that would match every file in them. The anime batch is named
    // "01 ~ 12" and its videos are equally large, so if the folder's 12 counted, episode 11, first
    // in the list, would be returned for 12. Its row wants "12v2", which also shows that a version
    // suffix does not hide the number.
    run({
        {"scene pack, rarbg extras", 1, 6,
         {{"The.Quiet.Shore.S01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb[rartv]/RARBG.txt", 30},
          {"The.Quiet.Shore.S01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb[rartv]/RARBG_DO_NOT_MIRROR.exe", 99 * KB},
          {"The.Quiet.Shore.S01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb[rartv]/Subs/The.Quiet.Shore.S01E06.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb/2_English.srt", 60 * KB},
          {"The.Quiet.Shore.S01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb[rartv]/The.Quiet.Shore.S01E05.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb.mkv", 3 * GB},
          {"The.Quiet.Shore.S01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb[rartv]/The.Quiet.Shore.S01E06.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb.mkv", 3 * GB}},
         "The.Quiet.Shore.S01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb[rartv]/The.Quiet.Shore.S01E06.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb.mkv"},
        {"anime batch with CRC and version", 1, 12,
         {{"[Erai-raws] Kage no Michi - 01 ~ 12 [1080p][Multiple Subtitle]/[Erai-raws] Kage no Michi - 11 [1080p][Multiple Subtitle][A1B2C3D4].mkv", 1400 * MB},
          {"[Erai-raws] Kage no Michi - 01 ~ 12 [1080p][Multiple Subtitle]/[Erai-raws] Kage no Michi - 12v2 [1080p][Multiple Subtitle][9F8E7D6C].mkv", 1400 * MB},
          {"[Erai-raws] Kage no Michi - 01 ~ 12 [1080p][Multiple Subtitle]/[Erai-raws] Kage no Michi - 10 [1080p][Multiple Subtitle][0A1B2C3D].mkv", 1400 * MB}},
         "[Erai-raws] Kage no Michi - 01 ~ 12 [1080p][Multiple Subtitle]/[Erai-raws] Kage no Michi - 12v2 [1080p][Multiple Subtitle][9F8E7D6C].mkv"},
        {"Plex layout over several seasons", 3, 2,
         {{"Harbor Lights (2016)/Season 02/Harbor Lights (2016) - S02E02 - The Tide.mkv", 2 * GB},
          {"Harbor Lights (2016)/Season 03/Harbor Lights (2016) - S03E01 - Ashore.mkv", 2 * GB},
          {"Harbor Lights (2016)/Season 03/Harbor Lights (2016) - S03E02 - Salt.en.forced.srt", 20 * KB},
          {"Harbor Lights (2016)/Season 03/Harbor Lights (2016) - S03E02 - Salt.mkv", 2 * GB},
          {"Harbor Lights (2016)/Specials/Harbor Lights (2016) - S00E02 - Making Waves.mkv", 500 * MB}},
         "Harbor Lights (2016)/Season 03/Harbor Lights (2016) - S03E02 - Salt.mkv"},
        {"old TV rip, NxM and a sample", 4, 12,
         {{"Old.Town.Season.4/Sample/old.town.4x12.sample.avi", 9 * MB},
          {"Old.Town.Season.4/old.town.4x11.dvdrip.xvid-grp.avi", 350 * MB},
          {"Old.Town.Season.4/old.town.4x12.dvdrip.xvid-grp.avi", 350 * MB},
          {"Old.Town.Season.4/old.town.4x12.dvdrip.xvid-grp.nfo", 5 * KB}},
         "Old.Town.Season.4/old.town.4x12.dvdrip.xvid-grp.avi"},
        {"daily show by year", 2019, 45,
         {{"Late.Talk.S2019E44.720p.WEB.x264-TBS.mkv", 600 * MB}, {"Late.Talk.S2019E45.720p.WEB.x264-TBS.mkv", 600 * MB},
          {"Late.Talk.S2019E45.720p.WEB.x264-TBS.srt", 60 * KB}},
         "Late.Talk.S2019E45.720p.WEB.x264-TBS.mkv"},
        {"long-running anime in Plex numbering", 3, 115,
         {{"Sea Runners/Season 03/Sea Runners - S03E114 - Storm.mkv", 500 * MB},
          {"Sea Runners/Season 03/Sea Runners - S03E115 - Calm.ass", 60 * KB},
          {"Sea Runners/Season 03/Sea Runners - S03E115 - Calm.mkv", 500 * MB}},
         "Sea Runners/Season 03/Sea Runners - S03E115 - Calm.mkv"},
        {"double episode of a finale, asked for the second", 2, 10,
         {{"Iron.Coast.S02.720p.HDTV.x264/Iron.Coast.S02E08.720p.HDTV.x264-KILLERS.mkv", 900 * MB},
          {"Iron.Coast.S02.720p.HDTV.x264/Iron.Coast.S02E09E10.720p.HDTV.x264-KILLERS.mkv", 1800 * MB},
          {"Iron.Coast.S02.720p.HDTV.x264/Iron.Coast.S02E09E10.720p.HDTV.x264-KILLERS.en.srt", 90 * KB}},
         "Iron.Coast.S02.720p.HDTV.x264/Iron.Coast.S02E09E10.720p.HDTV.x264-KILLERS.mkv"},
        {"a special asked as season 1", 1, 1,
         {{"Iron.Coast.S01.720p/Iron.Coast.S00E01.Christmas.Special.720p.mkv", 900 * MB},
          {"Iron.Coast.S01.720p/Iron.Coast.S01E02.720p.mkv", 900 * MB},
          {"Iron.Coast.S01.720p/Iron.Coast.S01E03.720p.mkv", 900 * MB}},
         ""},
        {"title with a digit, lower-case markers", 1, 8,
         {{"sense8.s01e07.1080p.web.mkv", 2 * GB}, {"sense8.s01e08.1080p.web.mkv", 2 * GB}, {"sense8.s01e08.1080p.web.srt", 60 * KB}},
         "sense8.s01e08.1080p.web.mkv"},
        {"a numbered title and episode numbers only", 1, 4,
         {{"Station 19 - Complete/Season 1/Station 19 - 03.mkv", 1 * GB},
          {"Station 19 - Complete/Season 1/Station 19 - 04.mkv", 1 * GB},
          {"Station 19 - Complete/Season 2/Station 19 - 04.mkv", 1 * GB}},
         "Station 19 - Complete/Season 1/Station 19 - 04.mkv"},
        {"two qualities in one folder", 1, 3,
         {{"Show.S01/Show.S01E03.720p.mkv", 1 * GB}, {"Show.S01/Show.S01E03.2160p.HDR.mkv", 12 * GB},
          {"Show.S01/Show.S01E04.2160p.HDR.mkv", 12 * GB}},
         "Show.S01/Show.S01E03.2160p.HDR.mkv"},
        {"a season folder of several seasons", 2, 1,
         {{"Show Seasons 1-3/Show - 01.mkv", 1 * GB}, {"Show Seasons 1-3/Show - 02.mkv", 1 * GB}}, ""},
        {"episodes numbered in words only", 1, 2,
         {{"Show/Episode One.mkv", 1 * GB}, {"Show/Episode Two.mkv", 1 * GB}}, ""},
        {"anime BD batch with its season in brackets", 2, 5,
         {{"[Judas] Mirror Garden (Season 2) [BD 1080p][HEVC x265 10bit][Dual-Audio]/Extras/[Judas] Mirror Garden - NCOP.mkv", 90 * MB},
          {"[Judas] Mirror Garden (Season 2) [BD 1080p][HEVC x265 10bit][Dual-Audio]/[Judas] Mirror Garden - 04.mkv", 600 * MB},
          {"[Judas] Mirror Garden (Season 2) [BD 1080p][HEVC x265 10bit][Dual-Audio]/[Judas] Mirror Garden - 05.mkv", 600 * MB},
          {"[Judas] Mirror Garden (Season 2) [BD 1080p][HEVC x265 10bit][Dual-Audio]/[Judas] Mirror Garden - 06.mkv", 600 * MB}},
         "[Judas] Mirror Garden (Season 2) [BD 1080p][HEVC x265 10bit][Dual-Audio]/[Judas] Mirror Garden - 05.mkv"},
        {"names in another script, one glued to its marker", 1, 5,
         {{"\xe8\x8a\x82\xe7\x9b\xae.S01E04.1080p.mkv", 1 * GB}, {"\xe8\x8a\x82\xe7\x9b\xaeS01E05.1080p.mkv", 1 * GB}},
         "\xe8\x8a\x82\xe7\x9b\xaeS01E05.1080p.mkv"},
        {"naming that changes within a season", 2, 6,
         {{"Show/Season 2/2x05 - Title.mkv", 1 * GB}, {"Show/Season 2/S02E06 - Title.mkv", 1 * GB},
          {"Show/Season 2/Show [2x07] Title.avi", 1 * GB}},
         "Show/Season 2/S02E06 - Title.mkv"},
        {"single digits and brackets", 1, 5,
         {{"Show - s1e4.mkv", 1 * GB}, {"Show (s1e5).mkv", 1 * GB}, {"Show [1x06] Six.avi", 1 * GB}}, "Show (s1e5).mkv"},
        {"DVD titles are not episodes", 1, 2,
         {{"Show.S01.DVD/Disc 1/title_01.mkv", 2 * GB}, {"Show.S01.DVD/Disc 1/title_02.mkv", 2 * GB}}, ""},
    });
}

// Which files of a pack carry an episode, whatever they are: subtitles and
// samples by the same reading as the videos.
TEST(PackEpisodeFiles, MarksEveryFileOfTheEpisode)
{
    // The order of these files is the order of the flags below. E03.ass gets its season from the
    // S02 folder and counts, while Show.S01E03.srt lies in the same folder but its own marker
    // wins, so it does not. Unlike the pick, a sample of the episode is marked here.
    file_list ls({{"Show.S02/Show.S02E03.mkv", 1 * GB},
                  {"Show.S02/Show.S02E03.en.srt", 40 * KB},
                  {"Show.S02/Show.S02E04.mkv", 1 * GB},
                  {"Show.S02/Subs/Show.S02E04.srt", 40 * KB},
                  {"Show.S02/Sample/show.s02e03.sample.mkv", 40 * MB},
                  {"Show.S02/E03.ass", 40 * KB},
                  {"Show.S02/Show.S01E03.srt", 40 * KB},
                  {"Show.S02/readme.txt", 1 * KB}});
    unsigned char out[8];
    // Filled with 7, which is neither 0 nor 1, so an entry that the call leaves unwritten fails
    // the comparison instead of passing as "not this episode".
    std::memset(out, 7, sizeof out);
    // A failed call must end the test here, as the flags would hold nothing worth comparing.
    ASSERT_EQ(0, tvadb_pack_episode_files(&ls, 2, 3, out));
    const unsigned char want[8] = {1, 1, 0, 0, 1, 1, 0, 0};
    // The file's name goes into the message because a bare 0 against 1 would not tell which entry
    // is wrong.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(want[i], out[i]) << ls.v[i].name;
}

// ===========================================================================
// Generated season packs
// ===========================================================================

namespace {

// Words are kept with spaces so that each naming style can join them with its own separator.
struct show_name {
    const char *words;  // space-separated
    const char *group;
};
// Many of these titles hold digits of their own, such as Sense8, The 100, Station 19, 1883 and
// 9-1-1. A generated name like "The.100.S01E05" then has a number before the marker that must not
// be read as the episode.
constexpr show_name kShows[] = {
    {"Night Harbor", "NTb"},        {"Sense8", "FLUX"},          {"The 100", "KiNGS"},
    {"Babylon 5", "GRP"},           {"Station 19", "EDITH"},      {"1883", "CAKES"},
    {"Room 104", "playWEB"},        {"Class2", "SuccessfulCrab"}, {"Se7en Sisters", "ION10"},
    {"Blue Lantern", "MeGusta"},    {"The Long Road", "KOGi"},    {"Kitchen Nightmares", "RTN"},
    {"9-1-1", "SYNCOPY"},           {"Iron Coast", "TEPES"},      {"Andor", "NOGRP"},
    {"The Expanse", "AMRAP"},       {"Little Fires", "BTN"},      {"Blake's 7", "ViETNAM"},
};
// These tags put more numbers into the names: a resolution, 5.1 in the audio, 264 or 265 in the
// codec. The constructor of pack_gen also compares the strings of kRes by value to choose a size,
// so a new resolution needs a case there or it gets the 2 GB default.
constexpr const char *kRes[] = {"480p", "720p", "1080p", "2160p"};
constexpr const char *kSource[] = {"WEB-DL", "WEBRip", "BluRay", "HDTV", "AMZN.WEB-DL", "NF.WEBRip"};
constexpr const char *kCodec[] = {"x264", "x265", "H.264", "HEVC", "H.265"};
constexpr const char *kAudio[] = {"DDP5.1", "AAC2.0", "DTS-HD.MA.5.1", "AC3", "DD+5.1.Atmos"};
constexpr const char *kTitles[] = {"Pilot",     "The Long Night", "Homecoming", "24 Hours",
                                   "Chapter 3", "Lost and Found", "Endgame",   "The 39 Steps",
                                   "Crossroads", "Part Two",      "Blackout",  "Year 2020"};

// The array is taken by reference, so N comes from the table itself and the index stays inside it
// when entries are added or removed.
template <size_t N>
const char *one(test_rng &r, const char *const (&a)[N])
{
    return a[r.below(N)];
}

std::string joined(const std::string &words, char sep)
{
    // Just the spaces change: "Iron Coast" with a dot gives "Iron.Coast", while "9-1-1" keeps its
    // dashes. With a space as separator the words come back as they are.
    std::string s = words;
    std::replace(s.begin(), s.end(), ' ', sep);
    return s;
}

std::string two(int v)
{
    // The 2 is a minimum width: 5 gives "05" and 115 gives "115", so long-running seasons are not
    // cut. Sixteen bytes hold any 32-bit int with its sign and terminator.
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// How the episodes of one pack are named.
enum style {
    // The position in this enum is part of the generated data. make_pack takes seed % STYLES, and
    // the tests below compute styles from seeds too, so an entry added or moved gives most seeds a
    // different pack.
    SCENE,        // Show.Name.S01E05.1080p.WEB-DL.x264-GRP
    SCENE_LOWER,  // show.name.s01e05.720p.hdtv.x264-grp
    PLEX,         // Show Name - S01E05 - Title
    CROSS,        // Show Name 1x05 Title
    WORDS,        // Show.Name.Season.1.Episode.5 / Show Name Season 1 Episode 05
    SPLIT,        // Show.Name.S01.E05.1080p / Show Name S01 Ep05 / Show.Name.S01.Ep.05
    ANIME,        // [Group] Show Name - 05 [1080p] (season folder for seasons past 1)
    LEADING,      // Season N/05 - Title
    EPISODE_ONLY, // S0N/E05.mkv, Season N/Episode 5.mkv, Show.S0N.1080p/Episode 05 - Title.mkv
    TITLED,       // Season N/Show Name - 05 - Title
    EPISODE_DIRS, // Show.S01E05.720p.HDTV.x264-GRP/grp-show-720p.mkv
    // This is both the number of styles in the first table and the first value of the second, as
    // RUN_TOGETHER is set equal to it. STYLES + seed % (ALL_STYLES - STYLES) therefore covers
    // exactly the second table, and a new style of the first table belongs above this entry.
    STYLES,
    // The styles of the second table.
    RUN_TOGETHER = STYLES,  // Show.Name.105.720p.HDTV.x264-GRP, in Show.Name.S01...
    CAP,                    // Show Name [1080p][Cap.105]
    ABROAD,                 // Staffel 1/Show Name - Folge 05, Сезон 1/Show Name - Серия 05, ...
    BARE,                   // Show Name - 01.05 - Title, 01_05, 01-05
    ODD_MARKS,              // SO1E04, S0105, T01XE05, (S1-05)
    PART_N,                 // Season 1/Show Name Part 5
    ALL_STYLES
};

// Season and episode words of the languages of ABROAD, by season.
constexpr const char *kSeasonAbroad[] = {"Staffel", "Stagione", "Saison", "\xd0\xa1\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd"};
// Paired by index with the season words: both tables are read with season % 4, so their lengths
// must stay 4 and their order the same. Season 1 gives "Stagione 1/" for the folder and "Episodio
// 05" in the file name.
constexpr const char *kEpisodeAbroad[] = {"Folge", "Episodio", "\xc3\x89pisode",
                                          "\xd0\xa1\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f"};

// Holds what stays the same across one pack, drawn once in the constructor, and builds names from
// it. The naming methods are const and draw nothing, so the same season and episode give the same
// name however often and in whatever order they are called. make_pack relies on this for
// subtitles, samples and copies.
struct pack_gen {
    // The one source of chance for a pack, used first by the constructor and then by make_pack
    // through a reference. A draw added anywhere shifts all the later ones, so the same seed then
    // describes another pack.
    test_rng r;
    show_name show;
    int style;
    int season;
    char sep;
    std::string res, src, codec, audio, group, year;
    // The usual size of one episode in bytes, from which make_pack derives the sizes of episodes,
    // copies and specials.
    long long base;
    bool pad3 = false;  // S010E16

    explicit pack_gen(uint64_t seed, int st) : r{seed}, style(st)
    {
        show = kShows[r.below(sizeof kShows / sizeof kShows[0])];
        // Mostly seasons 1 to 3, and in one branch 1 to 12, so that two-digit seasons turn up as
        // well.
        season = 1 + static_cast<int>(r.below(r.one_in(3) ? 12 : 3));
        sep = r.one_in(3) ? ' ' : '.';
        res = one(r, kRes);
        src = one(r, kSource);
        codec = one(r, kCodec);
        audio = one(r, kAudio);
        group = show.group;
        year = r.one_in(3) ? std::to_string(2005 + r.below(18)) : "";
        // The sizes follow the resolution: 6 GB for 2160p, 350 MB for 480p, 900 MB for 720p, and 2
        // GB for what is left, which is 1080p.
        base = (res == "2160p" ? 6 * GB : res == "480p" ? 350 * MB : res == "720p" ? 900 * MB : 2 * GB);
        // This comes after the normal draw and overwrites it with a year from 2005 to 2019, giving
        // names like S2012E05. The style check stands first, so other styles do not use up a draw
        // here.
        if (style == SCENE && r.one_in(4))
            season = 2005 + static_cast<int>(r.below(15));  // a daily show numbered by year
        pad3 = (style == SCENE || style == PLEX) && r.one_in(4);
    }
    std::string sn(int s) const
    {
        char b[16];
        // With pad3 season 10 becomes "010", so the marker reads S010E16. A four-digit season is
        // longer than either width and comes out unchanged.
        std::snprintf(b, sizeof b, pad3 ? "%03d" : "%02d", s);
        return b;
    }

    std::string tags() const
    {
        return res + "." + src + "." + audio + "." + codec + "-" + group;
    }
    // Titles and their count belong together and must be replaced together, as make_pack does.
    // title() takes the remainder by n_titles, so the count must be above zero and not exceed the
    // table.
    const char *const *titles = kTitles;
    size_t n_titles = sizeof kTitles / sizeof kTitles[0];
    // Chosen by arithmetic rather than by a draw, so an episode keeps its title. With 12 titles,
    // season 1 episode 5 gives (35 + 1) % 12 = 0, "Pilot". As 7 shares no factor with 12, the at
    // most 8 consecutive episodes of a pack get different titles. The season used is the pack's
    // own, even for names built for another season.
    std::string title(int e) const { return titles[static_cast<size_t>(e * 7 + season) % n_titles]; }
    std::string sname() const
    {
        std::string s = joined(show.words, sep);
        if (!year.empty())
            s += sep == ' ' ? " (" + year + ")" : "." + year;
        return s;
    }
    // The top folder of the pack.
    std::string folder() const
    {
        // The season is added just above 1, so a pack of season 1 in this style carries no season
        // at all and depends on the rule that no season anywhere means season 1.
        if (style == ANIME)
            return "[" + group + "] " + joined(show.words, ' ') + (season > 1 ? " S" + std::to_string(season) : "") +
                   " [" + res + "]";
        // This form names no season, so season_dir must supply it. Both functions therefore test
        // the same styles and, for EPISODE_ONLY, the same parity of the pack's season; if one
        // condition changes alone, a pack could end up without any season.
        if (style == LEADING || style == TITLED || (style == EPISODE_ONLY && season % 2 == 0))
            return joined(show.words, ' ') + " - Complete";
        return joined(show.words, '.') + ".S" + sn(season) + "." + tags();
    }
    // The season folder inside the top folder, if the style has one.
    std::string season_dir(int s) const
    {
        // Odd seasons are written plainly and even ones padded, so both "Season 3/" and "Season
        // 02/" occur. The argument s may differ from the pack's season: make_pack also asks for
        // the folder of the next one.
        if (style == LEADING || style == TITLED)
            return (s % 2 ? "Season " + std::to_string(s) : "Season " + two(s)) + "/";
        if (style == EPISODE_ONLY && season % 2 == 0)
            return (s % 3 ? "Season " + std::to_string(s) : "S" + two(s)) + "/";
        if (style == ABROAD)
            return std::string(kSeasonAbroad[season % 4]) + " " + std::to_string(s) + "/";
        if (style == PART_N)
            return "Season " + std::to_string(s) + "/";
        return "";
    }
    // The file name of episode `e` (and `e2` in the same file when above 0).
    std::string name(int s, int e, int e2 = 0) const
    {
        // A double episode is joined in three ways, chosen by the first number: 9 and 10 give
        // "E09E10", 7 and 8 give "E07-E08", 5 and 6 give "E05-06". Styles that do not use ee or e2
        // below cannot express a second episode.
        std::string ee = "E" + two(e);
        if (e2 > 0)
            ee += (e % 3 == 0 ? "E" : e % 3 == 1 ? "-E" : "-") + two(e2);
        std::string tv = sep == ' ' ? " " : ".";
        switch (style) {
        case SCENE:
            return joined(show.words, '.') + (year.empty() ? "" : "." + year) + ".S" + sn(s) + ee +
                   (e % 5 == 0 ? ".REPACK." : ".") + tags();
        case SCENE_LOWER: {
            std::string n = joined(show.words, '.') + ".s" + two(s) + ee + "." + res + "." + src + "-" + group;
            // std::tolower is defined for the values of unsigned char and EOF. That holds here
            // because show names, tags and groups are plain ASCII, and it must stay so for new
            // entries in those tables.
            std::transform(n.begin(), n.end(), n.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
            return n;
        }
        case PLEX:
            return joined(show.words, ' ') + (year.empty() ? "" : " (" + year + ")") + " - S" + sn(s) + ee + " - " +
                   title(e);
        // The season is unpadded and the episode has two digits, as in "1x05"; a second episode
        // follows as "1x05-06". The title takes the pack's separator too, so a dotted name has no
        // stray spaces.
        case CROSS:
            return sname() + tv + std::to_string(s) + "x" + two(e) + (e2 > 0 ? "-" + two(e2) : "") + tv +
                   joined(title(e), sep);
        case WORDS:
            return sname() + tv + "Season" + tv + std::to_string(s) + tv + "Episode" + tv +
                   (sep == ' ' ? two(e) : std::to_string(e));
        // Season and episode stand apart: odd numbers give "S01.E05", even ones "S01.Ep.06", with
        // spaces instead of dots when the separator is a space.
        case SPLIT:
            return sname() + tv + "S" + two(s) + (e % 2 ? tv + "E" + two(e) : tv + "Ep" + tv + two(e)) + tv + res;
        case ANIME:
            return "[" + group + "] " + joined(show.words, ' ') + (s > 1 ? " S" + std::to_string(s) : "") + " - " +
                   two(e) + " [" + res + "]";
        case LEADING:
            return two(e) + (e % 3 ? " - " : ". ") + title(e);
        case TITLED:
            return joined(show.words, ' ') + " - " + two(e) + " - " + title(e);
        // Returns a folder and a file, and just the folder carries the marker. The file, such as
        // "ntb-720p", has the same name for every single episode of the pack, so reading the file
        // name alone cannot tell them apart.
        case EPISODE_DIRS: {
            std::string g = group;
            std::transform(g.begin(), g.end(), g.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
            return joined(show.words, '.') + ".S" + two(s) + ee + "." + res + "." + src + "-" + group + "/" + g +
                   "-" + res + (e2 > 0 ? "-double" : "");
        }
        // Season and episode run together without a mark: season 1 episode 5 is "105" and season
        // 12 episode 5 is "1205".
        case RUN_TOGETHER:
            return joined(show.words, '.') + (year.empty() ? "" : "." + year) + "." + std::to_string(s) + two(e) + "." +
                   tags();
        case CAP:
            return sname() + " [" + res + "][Cap." + std::to_string(s) + two(e) + "]";
        case ABROAD:
            return sname() + " - " + kEpisodeAbroad[season % 4] + " " + two(e);
        case BARE:
            // The separator rotates with the episode: 6 gives "01.06", 7 gives "01_07" and 8 gives
            // "01-08". There is no letter in front, so the pair is all that tells season and
            // episode.
            return sname() + " - " + two(s) + (e % 3 == 0 ? "." : e % 3 == 1 ? "_" : "-") + two(e) + " - " + title(e);
        // Four odd forms by the remainder of e by 4: 4 gives "SO1E04", 5 gives "S0105", 6 gives
        // "T01XE06" and 7 gives "(S1-07)". The first two place a single digit after the O or 0, so
        // from season 10 on these episodes use the plain S10E04 form instead.
        case ODD_MARKS: {
            std::string m = e % 4 == 0 && s < 10 ? "SO" + std::to_string(s) + "E" + two(e)
                          : e % 4 == 1 && s < 10 ? "S0" + std::to_string(s) + two(e)
                          : e % 4 == 2           ? "T" + two(s) + "XE" + two(e)
                          : e % 4 == 3           ? "(S" + std::to_string(s) + "-" + two(e) + ")"
                                                 : "S" + two(s) + "E" + two(e);
            // A bracketed mark gets a space in front even in a dotted name, giving "Iron.Coast
            // (S1-07).720p".
            return sname() + (m[0] == '(' || sep == ' ' ? " " : ".") + m + (sep == ' ' ? " " : ".") + res;
        }
        case PART_N:
            return joined(show.words, ' ') + " Part " + std::to_string(e);
        // EPISODE_ONLY lands here. Odd episodes become "E05" and even ones "Episode 6"; neither
        // names the show or the season, so the folders have to.
        default:
            return e % 2 ? "E" + two(e) : "Episode " + std::to_string(e) + (e % 4 == 1 ? " - " + title(e) : "");
        }
    }
};

// The files of a pack with the question to ask about them and its answer. An empty want means that
// choosing any file is wrong, which is where kind 1 ends up.
struct gen_pack {
    std::string what;
    int season, episode;
    std::vector<file> files;
    std::string want;
};

// One pack of `kind`: 0 the wanted episode among siblings, 1 a decoy whose
// only match is the special S00Enn (or none at all), 2 a two-episode file,
// 3 two copies of the season in two qualities. In the naming style `st`
// (by default one of the first table's, from the seed), with episode titles
// from `titles` when given.
template <size_t N = 1>
gen_pack make_pack(uint64_t seed, int kind, int st = -1, const char *const (*titles)[N] = nullptr)
{
    // Without a given style the seed picks one of the first table. No titles can be passed as
    // nullptr, from which no size can be deduced, so N then falls back to its default of 1 and is
    // not used.
    if (st < 0)
        st = static_cast<int>(seed % STYLES);
    // In these styles the file name leaves the season to the folders, so the top folder may not be
    // dropped later on. A special likewise goes into a Specials folder, as its name alone would
    // look like a normal episode.
    bool folders = st == LEADING || st == EPISODE_ONLY || st == TITLED || st == PART_N;
    // A file of two episodes needs a style that prints e2, which ANIME or WORDS, for example, do
    // not. The change must come before pack_gen is built, since its constructor draws by style.
    // The flag folders keeps the value of the old style; for kind 2 it merely prevents a flat
    // pack.
    if (kind == 2 && (st == ANIME || folders || st == WORDS || st == SPLIT || st == EPISODE_DIRS || st >= STYLES))
        st = seed % 2 ? SCENE : PLEX;
    // Unsigned arithmetic wraps here by definition. The multiplier is odd, so different seeds
    // still give different starting states.
    pack_gen g(seed * 0x9E3779B97F4A7C15ull + 1, st);
    if (titles) {
        g.titles = *titles;
        g.n_titles = N;
    }
    // A reference, not a copy: a copy would repeat the draws that follow the constructor
    // independently of g.r, and the two would drift apart.
    test_rng &r = g.r;
    gen_pack p;
    // Three to eight episodes, starting at 1 or, now and then, anywhere up to 9.
    int count = 3 + static_cast<int>(r.below(6));
    int first = 1 + (r.one_in(4) ? static_cast<int>(r.below(9)) : 0);
    if ((st == SCENE || st == PLEX) && r.one_in(5))
        first = 100 + static_cast<int>(r.below(20));  // a long-running season
    // Drawn inside the run, so want lies between first and first + count - 1. With first 3 and
    // count 4 it is one of 3 to 6.
    int want = first + static_cast<int>(r.below(static_cast<size_t>(count)));
    p.season = g.season;
    p.episode = want;
    std::string top = g.folder() + "/";
    // A flat pack has no top folder, so each file must say by itself, or through season_dir, what
    // it is. The chance is drawn last in the condition, so styles that cannot be flat do not use
    // up a draw.
    bool flat = !folders && st != EPISODE_DIRS && r.one_in(5);
    if (flat)
        top = "";
    std::string sd = g.season_dir(g.season);
    // Spreads a size from 80 to just under 120 percent of b: for 1000 it is 800 plus 0 to 399.
    // Episodes then differ in size as real ones do, but none is small enough to look like a
    // sample.
    auto jitter = [&](long long b) { return b - b / 5 + static_cast<long long>(r.below(static_cast<size_t>(b / 2.5))); };

    // The pair starts at an odd number, so the wanted episode can be either half: for 7 and for 8
    // the file holds 7 and 8. If the pack starts at 8 and 8 is wanted, the pair would begin before
    // the pack, so the next line moves it to 8 and 9.
    int skip2 = kind == 2 ? want + (want % 2 ? 0 : -1) : -1;  // the double file holds skip2 and skip2 + 1
    if (kind == 2 && skip2 < first)
        skip2 = first;
    for (int e = first; e < first + count; ++e) {
        // The decoy pack leaves out the episode it will be asked for, and its siblings stay.
        if (kind == 1 && e == want)
            continue;
        // The second half has no file of its own; otherwise a single episode would compete with
        // the double one, and the expected path would depend on their sizes.
        if (kind == 2 && e == skip2 + 1)
            continue;
        std::string ext = st == ANIME ? ".mkv" : r.one_in(6) ? ".mp4" : ".mkv";
        bool dbl = kind == 2 && e == skip2;
        std::string n = g.name(g.season, e, dbl ? e + 1 : 0);
        std::string path = top + sd + n + ext;
        // Two episodes in one file take about twice the space. A sibling of half that size is
        // still far from the limit for samples.
        p.files.push_back({path, jitter(dbl ? 2 * g.base : g.base)});
        if ((kind == 0 || kind == 3) && e == want)
            p.want = path;
        if (kind == 2 && (want == e || want == e + 1) && dbl)
            p.want = path;
        // Subtitles beside the video, or in a folder of their own.
        if (r.one_in(2))
            p.files.push_back({top + sd + n + (r.one_in(2) ? ".en.srt" : ".srt"), 30 * KB + static_cast<long long>(r.below(60000))});
        // The subtitle's own name, "2_English.srt", holds a 2 that is not an episode; the episode
        // stands in the folder above it.
        if (r.one_in(4))
            p.files.push_back({top + "Subs/" + n + "/2_English.srt", 50 * KB});
        // Samples: a folder of their own, or beside, named so.
        if (r.one_in(4))
            p.files.push_back({top + (r.one_in(2) ? "Sample/" + n + ".sample" : sd + n + "-sample") + ext,
                               20 * MB + static_cast<long long>(r.below(60)) * MB});
        // The smaller copy has a quarter of the base size, while the episode has at least four
        // fifths of it. The path stored in want thus remains the larger copy whatever the jitter
        // was.
        if (kind == 3) {
            p.files.push_back({top + "720p/" + sd + n + ".720p" + ext, g.base / 4});
        }
    }
    // For folder styles the special has the name of a normal file and only the Specials folder
    // tells it apart. At half the base size it is not refused for being small, so the season has
    // to rule it out. A missed draw goes on to the next branch, which may add a marked special or
    // nothing.
    if (kind == 1 && folders && !r.one_in(4)) {
        p.files.push_back({top + "Specials/" + g.name(0, want) + ".mkv", g.base / 2});
    } else if (kind == 1) {
        // The special of the number asked for; sometimes nothing at all.
        if (!r.one_in(4)) {
            // Season 0 is written out as S00E here, whatever the pack's style, so the number
            // matches the request and just the season differs.
            std::string sp = st == PLEX ? joined(g.show.words, ' ') + " - S00E" + two(want) + " - Special"
                                        : joined(g.show.words, '.') + ".S00E" + two(want) + "." + g.tags();
            p.files.push_back({top + sp + ".mkv", g.base / 2});
        }
        p.want = "";
    }
    if (r.one_in(2))
        p.files.push_back({top + joined(g.show.words, '.') + ".S" + two(g.season) + ".nfo", 4 * KB});
    // The Featurette file carries the name of the wanted episode, for decoy packs too. There it is
    // the closest match in the tree and still must not be chosen.
    if (r.one_in(3))
        p.files.push_back({top + "Extras/" + (r.one_in(2) ? "Behind the Scenes.mkv" : g.name(g.season, want) + ".Featurette.mkv"),
                           200 * MB + static_cast<long long>(r.below(400)) * MB});
    // The ending's file holds the wanted number as a loose word, as in "NCED 05", where the
    // episode has "- 05". Both extras have a tenth of the base size.
    if (st == ANIME && r.one_in(3)) {
        std::string nc = "[" + g.group + "] " + joined(g.show.words, ' ') + " - ";
        p.files.push_back({top + nc + "NCOP [" + g.res + "].mkv", g.base / 10});
        p.files.push_back({top + nc + "NCED " + two(want) + " [" + g.res + "].mkv", g.base / 10});
    }
    // A video that shares no word with the episodes.
    if (r.one_in(6))
        p.files.push_back({top + sd + "Pilot Presentation.mkv", g.base});
    if (r.one_in(4))
        p.files.push_back({top + "poster.jpg", 300 * KB});
    if (r.one_in(5))
        p.files.push_back({top + "RARBG.txt", 1 * KB});
    // Episodes 1 to 3 of the next season have the same kind of names as those of the pack. When
    // the wanted number is 3 or below, two files can agree in number and differ in the season
    // folder alone.
    if ((st == LEADING || st == TITLED) && r.one_in(2))  // another season of the same show
        for (int e = 1; e <= 3; ++e)
            p.files.push_back({top + g.season_dir(g.season + 1) + g.name(g.season + 1, e) + ".mkv", g.base});
    // The ordinary pack may also hold a special with the very number that is wanted, so a correct
    // pick has to skip it and still find the episode.
    if (folders && kind == 0 && r.one_in(3))
        p.files.push_back({top + "Specials/" + g.name(0, want) + ".mkv", g.base / 3});

    // The service lists a tree in name order as often as not.
    if (r.one_in(2))
        std::sort(p.files.begin(), p.files.end(), [](const file &a, const file &b) { return a.path < b.path; });
    else
        for (size_t i = p.files.size(); i > 1; --i)
            std::swap(p.files[i - 1], p.files[r.below(i)]);
    // Records kind, style and question for failure messages. The style is the one in use, after a
    // possible change for kind 2.
    p.what = "kind " + std::to_string(kind) + " style " + std::to_string(st) + " S" + std::to_string(p.season) + "E" +
             std::to_string(p.episode);
    return p;
}

}  // namespace

namespace {

// right also counts packs where nothing was wanted and nothing was chosen; none counts just those
// where a file was wanted but not found.
struct gen_tally {
    int right = 0, none = 0, wrong = 0, total = 0;
};

// Picks from one generated pack; every pack that is not right fails, or
// with `nothing_ok` only a wrong one.
void judge(const gen_pack &p, gen_tally *t, bool nothing_ok)
{
    std::string got = pick(p.files, p.season, p.episode);
    ++t->total;
    // This comparison comes before the check for an empty result, because for a decoy pack the
    // empty string is the correct answer.
    if (got == p.want) {
        ++t->right;
        return;
    }
    // Built just for packs that were not right, so that a failure shows the whole tree without
    // running the generator again.
    std::string tree;
    for (const file &f : p.files)
        tree += "\n  " + bytes_shown(f.path) + " " + std::to_string(f.size);
    if (got.empty()) {
        ++t->none;
        if (!nothing_ok)
            ADD_FAILURE() << "nothing for " << p.what << " (want " << bytes_shown(p.want) << "):" << tree;
    } else {
        // A wrong file fails whatever nothing_ok says. This includes any file chosen from a pack
        // that should give none.
        ++t->wrong;
        ADD_FAILURE() << "wrong file " << bytes_shown(got) << " for " << p.what << " (want " << bytes_shown(p.want)
                      << "):" << tree;
    }
}

int kind_of_seed(uint64_t seed)
{
    // Of every ten seeds, six give kind 0, two kind 1, one kind 2 and one kind 3. Seed 27 ends in
    // 7 and is a decoy; seed 28 ends in 8 and holds a double episode.
    return seed % 10 < 6 ? 0 : seed % 10 < 8 ? 1 : seed % 10 < 9 ? 2 : 3;
}

}  // namespace

// Every kind in every naming style over many shows, qualities and orders:
// never a wrong file, and nearly always the right one. The second table
// holds the styles of run-together numbers, Spanish chapters, words of
// other languages, bare pairs, other season marks and parts; there a title
// may hide the episode now and then (Room.104.104 for S01E04 of Room 104).
TEST(PackPick, GeneratedSeasonPacks)
{
    // Here nothing_ok is false, so each pack without a pick is reported with its tree as well. The
    // styles repeat every 11 seeds and the kinds every 10, so 110 seeds in a row cover all
    // combinations of the two.
    gen_tally t;
    for (uint64_t seed = 1; seed <= 1000; ++seed)
        judge(make_pack(seed, kind_of_seed(seed)), &t, false);
    std::printf("generated packs: %d right, %d nothing, %d wrong of %d\n", t.right, t.none, t.wrong, t.total);
    EXPECT_EQ(0, t.wrong);
    // Whole-number form of "at least 95 percent", without rounding: of 1000 packs 950 must be
    // right.
    EXPECT_GE(t.right * 100, t.total * 95);

    gen_tally more;
    for (uint64_t seed = 1; seed <= 2000; ++seed)
        judge(make_pack(seed, kind_of_seed(seed), STYLES + static_cast<int>(seed % (ALL_STYLES - STYLES))), &more, true);
    std::printf("generated packs, second table: %d right, %d nothing, %d wrong of %d\n", more.right, more.none,
                more.wrong, more.total);
    EXPECT_EQ(0, more.wrong);
    // An empty pick is allowed in this table, so this floor is what limits them: of 2000 packs at
    // least 1980 must be right.
    EXPECT_GE(more.right * 100, more.total * 99);
}

// Episode titles that look like markers or hold the numbers of one: a
// title may cost the pick, never make it wrong.
TEST(PackPick, GeneratedPacksWithTitlesThatLookLikeMarkers)
{
    // Several titles are complete markers of another episode, such as "S02E17", "1x01" or
    // "Cap.205". The array is passed by address so that make_pack deduces its length and sets
    // n_titles to match.
    static const char *const titles[] = {
        "2x4",        "Part 2",      "24",          "1883",        "9-1-1",       "The 100",     "Room 104",
        "Catch-22",   "2001",        "Apollo 13",   "101",         "4.01",        "Episode 7",   "Season 2",
        "Chapter 11", "05",          "3-2-1",       "E1",          "Ep 9",        "S1",          "#9",
        "1 of 2",     "11.22.63",    "Top 10",      "50-50",       "Area 51",     "Day 1",       "The 4400",
        "1x01",       "S02E17",      "7.1",         "H.264",       "720",         "Cap.205",     "03_19",
        "T2",         "Temporada 3", "Folge 4",     "Ocean's 11",  "Zero Dark 30"};
    gen_tally t;
    for (uint64_t seed = 1; seed <= 6000; ++seed)
        judge(make_pack(seed, kind_of_seed(seed), static_cast<int>(seed % ALL_STYLES), &titles), &t, true);
    std::printf("generated packs with marker-like titles: %d right, %d nothing, %d wrong of %d\n", t.right, t.none,
                t.wrong, t.total);
    // There is no floor for right picks here, as a title may hide the episode; the numbers are
    // printed for the reader. Styles that do not print titles take part unchanged.
    EXPECT_EQ(0, t.wrong);
}

// ===========================================================================
// Through download over the fake
// ===========================================================================

namespace {

// The three strings build on each other and are initialised from top to bottom, so their order
// must stay. kRecord is both what the fake answers and what the tests expect back, which makes any
// change in its bytes on the way through download a failure.
const std::string kHash = "89abcdef0123456789abcdef0123456789abcdef";
const std::string kMagnet = "magnet:?xt=urn:btih:" + kHash;
const std::string kRecord = R"({"magnet":")" + kMagnet + R"(","hash":")" + kHash +
                            R"(","name":"Night.Harbor.S02.1080p.WEB.H264-NTb","size":9663676416,"ready":true,"id":77})";

// Prepares three answers that form a chain: the upload returns id 77, the file list of 77 returns
// the links, and the link of episode 3 can be unlocked. The tests differ just in the season and
// episode they ask for.
class PackDownload : public ops::FakeTest {
protected:
    void SetUp() override
    {
        // The base class has to set up first, because the answers are registered on top of it.
        ops::FakeTest::SetUp();
        tvadb_allow_writes(1);
        tvadb_fake_set("POST", ops::url("/magnet/upload", "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A" + kHash).c_str(),
                       200, ops::ok(R"({"magnets":[)" + kRecord + "]}").c_str());
        // Name order: the subtitle, the Sample folder and the .nfo come
        // before the episode.
        tvadb_fake_set("GET", ops::url("/magnet/files", "&id[]=77").c_str(), 200,
                       ops::ok(R"({"magnets":[{"id":77,"files":[{"n":"Night.Harbor.S02.1080p.WEB.H264-NTb","e":[
                           {"n":"Night.Harbor.S02E03.1080p.WEB.H264-NTb.en.srt","s":51234,"l":"https://alldebrid.com/f/srt3"},
                           {"n":"Night.Harbor.S02E03.1080p.WEB.H264-NTb.nfo","s":2100,"l":"https://alldebrid.com/f/nfo3"},
                           {"n":"Night.Harbor.S02E03.1080p.WEB.H264-NTb.mkv","s":3221225472,"l":"https://alldebrid.com/f/ep3"},
                           {"n":"Night.Harbor.S02E04.1080p.WEB.H264-NTb.mkv","s":3221225000,"l":"https://alldebrid.com/f/ep4"},
                           {"n":"Night.Harbor.S00E03.Special.1080p.WEB.H264-NTb.mkv","s":1221225000,"l":"https://alldebrid.com/f/sp3"},
                           {"n":"Sample","e":[{"n":"night.harbor.s02e03.sample.mkv","s":41943040,"l":"https://alldebrid.com/f/smp3"}]}
                       ]}]}]})").c_str());
        // The one unlock answer belongs to the link ep3. Choosing the subtitle, the sample, the
        // special or episode 4 would ask for another address and could not produce the expected
        // result.
        tvadb_fake_set("GET", ops::url("/link/unlock", "&link=https%3A%2F%2Falldebrid.com%2Ff%2Fep3").c_str(), 200,
                       ops::ok(R"({"link":"https://dl.example.net/dl/ep3.mkv","filename":"Night.Harbor.S02E03.1080p.WEB.H264-NTb.mkv","filesize":3221225472})")
                           .c_str());
    }
    std::string request(const std::string &extra) const
    {
        // The extra fields go in before the closing brace and bring their own leading comma; with
        // an empty string the request holds nothing but the link.
        return R"({"Link":")" + kMagnet + "\"" + extra + "}";
    }
};

}  // namespace

TEST_F(PackDownload, UnlocksTheEpisodeNotTheFilesBeforeIt)
{
    ops::Outcome o = ops::download(request(R"(,"FullSeason":true,"Season":2,"Episode":3)").c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // Compared as one exact string, so the order of the keys counts too. Subtitles lists the one
    // .srt of the episode with its path from the top folder, and the "en" comes from the name's
    // ".en.srt". Payload is the record of the upload, unchanged.
    EXPECT_EQ(R"({"InstantURL":"https://dl.example.net/dl/ep3.mkv","InstantName":"Night.Harbor.S02E03.1080p.WEB.H264-NTb.mkv","InstantSize":3221225472,"Payload":)" +
                  kRecord +
                  R"(,"Subtitles":[{"name":"Night.Harbor.S02.1080p.WEB.H264-NTb/Night.Harbor.S02E03.1080p.WEB.H264-NTb.en.srt",)"
                  R"("path":"Night.Harbor.S02.1080p.WEB.H264-NTb/Night.Harbor.S02E03.1080p.WEB.H264-NTb.en.srt",)"
                  R"("locator":"https://alldebrid.com/f/srt3","language":"en"}]})",
              o.out);
    // Three requests: upload, file list, unlock. The last address is checked as well, because the
    // count alone would not show which link was unlocked.
    EXPECT_EQ(3, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(ops::url("/link/unlock", "&link=https%3A%2F%2Falldebrid.com%2Ff%2Fep3"), tvadb_fake_last_url());
}

TEST_F(PackDownload, NoFileOfThatEpisodeLeavesTheAddedRecord)
{
    // S01E03 is only there as the special S00E03; E09 not at all.
    for (const char *ask : {R"(,"FullSeason":true,"Season":1,"Episode":3)",
                            R"(,"FullSeason":true,"Season":2,"Episode":9,"KeepInstantOnly":true)"}) {
        SCOPED_TRACE(ask);
        // Read anew in each pass, because both requests run in one test against the same fake and
        // its count goes on.
        int before = tvadb_fake_calls(nullptr, nullptr);
        ops::Outcome o = ops::download(request(ask).c_str());
        ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
        // Finding no file is not an error: the call succeeds and returns the bare record, without
        // the Instant fields around it. The second request shows that KeepInstantOnly does not
        // change this.
        EXPECT_EQ(kRecord, o.out);
        EXPECT_EQ(before + 2, tvadb_fake_calls(nullptr, nullptr));  // upload and files, no unlock
    }
}
