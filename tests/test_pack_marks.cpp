// The picker's marker styles, one table per family of names: each form as
// packs name it, with the traps that look like it (numbers that are no
// episode, titles with digits), through the whole pick.
#include <gtest/gtest.h>

#include "pack_support.h"

// Season and episode run together as one number: the pack tells which
// reading is right.
TEST(PackMarks, RunTogetherNumbers)
{
    // Each row holds a label, the season and episode asked for, the pack's files with sizes, and
    // the path the pick should give. The last two digits are the episode and what stands before
    // them the season: 105 is season 1 episode 5, 0913 is 9 and 13, 1013 is 10 and 13. That split
    // needs backing from a season folder or from siblings: 309, 310, 311 run on inside season 3.
    // With 719 and 721 around it, 720 is season 7 episode 20; after title words it stays a
    // resolution, even in an S07 folder.
    tally("run-together numbers", {
        {"the torrent folder gives the season", 1, 5,
         {{"Show.Name.S01.720p.HDTV.x264-GRP/show.name.104.720p.hdtv.x264-grp.mkv", 700 * MB},
          {"Show.Name.S01.720p.HDTV.x264-GRP/show.name.105.720p.hdtv.x264-grp.mkv", 700 * MB},
          {"Show.Name.S01.720p.HDTV.x264-GRP/show.name.106.720p.hdtv.x264-grp.mkv", 700 * MB}},
         "Show.Name.S01.720p.HDTV.x264-GRP/show.name.105.720p.hdtv.x264-grp.mkv"},
        {"four digits with a leading zero", 9, 13,
         {{"show.name.S09.hdtv/show.name.0912.hdtv.xvid.avi", 350 * MB},
          {"show.name.S09.hdtv/show.name.0913.hdtv.xvid.avi", 350 * MB},
          {"show.name.S09.hdtv/show.name.0914.hdtv.xvid.avi", 350 * MB}},
         "show.name.S09.hdtv/show.name.0913.hdtv.xvid.avi"},
        {"siblings that run 309, 310, 311", 3, 10,
         {{"Show 309 First Title.avi", 350 * MB}, {"Show 310 Second Title.avi", 350 * MB},
          {"Show 311 Third.avi", 350 * MB}},
         "Show 310 Second Title.avi"},
        {"two seasons run together", 2, 1,
         {{"Show/Show 105.mkv", 1 * GB}, {"Show/Show 106.mkv", 1 * GB}, {"Show/Show 201.mkv", 1 * GB},
          {"Show/Show 202.mkv", 1 * GB}},
         "Show/Show 201.mkv"},
        {"a season folder of season 10", 10, 13,
         {{"Show/Season 10/Show.1012.mkv", 1 * GB}, {"Show/Season 10/Show.1013.mkv", 1 * GB}},
         "Show/Season 10/Show.1013.mkv"},
        {"the season folder disagrees: not season 1", 1, 5,
         {{"Show/Season 2/Show.105.mkv", 1 * GB}, {"Show/Season 2/Show.106.mkv", 1 * GB}}, ""},
        {"the absolute reading still answers", 1, 105,
         {{"Show.S01/show.105.mkv", 1 * GB}, {"Show.S01/show.106.mkv", 1 * GB}}, "Show.S01/show.105.mkv"},
        {"H.264 is a codec", 2, 64,
         {{"Show.S02/Show.Name.Pilot.HDTV.H.264.mkv", 1 * GB}, {"Show.S02/Show.Name.Finale.HDTV.H.265.mkv", 1 * GB}},
         ""},
        {"0720 is no resolution", 7, 20,
         {{"Show.S07/show.0719.hdtv.mkv", 1 * GB}, {"Show.S07/show.0720.hdtv.mkv", 1 * GB},
          {"Show.S07/show.0721.hdtv.mkv", 1 * GB}},
         "Show.S07/show.0720.hdtv.mkv"},
        {"720 where the siblings run in its season", 7, 20,
         {{"Wild.Frontier.S07.HDTV/wild.frontier.719.hdtv-grp.avi", 350 * MB},
          {"Wild.Frontier.S07.HDTV/wild.frontier.720.hdtv-grp.avi", 350 * MB},
          {"Wild.Frontier.S07.HDTV/wild.frontier.721.hdtv-grp.avi", 350 * MB}},
         "Wild.Frontier.S07.HDTV/wild.frontier.720.hdtv-grp.avi"},
        {"a 720 among them leaves the others sure", 7, 1,
         {{"The 100 701 Pilot.mkv", 1 * GB}, {"The 100 702 Ashes.mkv", 1 * GB}, {"The 100 720 Finale.mkv", 1 * GB}},
         "The 100 701 Pilot.mkv"},
        {"and reads as its own episode", 7, 20,
         {{"The 100 701 Pilot.mkv", 1 * GB}, {"The 100 702 Ashes.mkv", 1 * GB}, {"The 100 720 Finale.mkv", 1 * GB}},
         "The 100 720 Finale.mkv"},
        {"720 among numbers of other seasons", 7, 20,
         {{"24 105 Alpha.mkv", 1 * GB}, {"24 106 Beta.mkv", 1 * GB}, {"24 720 Gamma.mkv", 1 * GB}}, ""},
        {"720 after title words is a resolution", 7, 20,
         {{"Show.S07/Show.Name.Alpha.720.mkv", 1 * GB}, {"Show.S07/Show.Name.Beta.705.mkv", 1 * GB}}, ""},
        {"720 in another season's folder", 7, 20,
         {{"Show.S06/show.619.hdtv.mkv", 1 * GB}, {"Show.S06/show.720.hdtv.mkv", 1 * GB}}, ""},
        {"720 and 1080 as words are resolutions", 7, 20,
         {{"Show.S07/Show.Name.Alpha.720.mkv", 1 * GB}, {"Show.S07/Show.Name.Beta.1080.mkv", 1 * GB}}, ""},
        {"a year is no run-together number", 20, 19,
         {{"Show.S20/Show.2019.Alpha.mkv", 1 * GB}, {"Show.S20/Show.2018.Beta.mkv", 1 * GB}}, ""},
        {"23.976 is a frame rate", 9, 76,
         {{"Show.S09/Show.Alpha.23.976.mkv", 1 * GB}, {"Show.S09/Show.Beta.mkv", 1 * GB}}, ""},
        {"an absolute run from two digits on", 1, 5,
         {{"Show - 98.mkv", 1 * GB}, {"Show - 99.mkv", 1 * GB}, {"Show - 100.mkv", 1 * GB}, {"Show - 101.mkv", 1 * GB},
          {"Show - 105.mkv", 1 * GB}},
         ""},
        {"x00 is an absolute number", 1, 1,
         {{"Show 100.mkv", 1 * GB}, {"Show 101.mkv", 1 * GB}, {"Show 102.mkv", 1 * GB}}, ""},
        {"Room 104 is the title", 1, 3,
         {{"Room 104/Season 1/Room 104 - 03.mkv", 1 * GB}, {"Room 104/Season 1/Room 104 - 04.mkv", 1 * GB}},
         "Room 104/Season 1/Room 104 - 03.mkv"},
        {"The 100 is the title", 1, 1,
         {{"The 100/Season 1/The 100 - 01 - Pilot.mkv", 1 * GB}, {"The 100/Season 1/The 100 - 02 - Earth.mkv", 1 * GB}},
         "The 100/Season 1/The 100 - 01 - Pilot.mkv"},
        {"1883 is the title", 18, 83,
         {{"1883 (2021)/Season 1/1883 - 01.mkv", 1 * GB}, {"1883 (2021)/Season 1/1883 - 02.mkv", 1 * GB}}, ""},
        {"9-1-1 is the title", 2, 5,
         {{"9-1-1 (2018)/Season 2/9-1-1 - 05 - Title.mkv", 1 * GB},
          {"9-1-1 (2018)/Season 2/9-1-1 - 06 - Other.mkv", 1 * GB}},
         "9-1-1 (2018)/Season 2/9-1-1 - 05 - Title.mkv"},
    });
}

// Files of several episodes: each serves every episode it holds.
TEST(PackMarks, SeveralEpisodesInOneFile)
{
    // A range also serves the episodes it doesn't spell out: Cap.102_104 answers for 3 and
    // S01E01-S01E12 for 7. A further number belongs to the file only when it moves forward, so
    // S03E21.22 holds 22, while in S02E17.2x04 the 4 lies behind 17 and gives no second episode.
    // There the 1 GB S02E04 is expected over the 2 GB file, so size must not outweigh a sure name.
    // E07-E08 and ep9-10 carry no season of their own and take it from the folder.
    tally("several episodes", {
        {"1x02x03x04", 1, 3,
         {{"Show 1x01 Pilot.avi", 350 * MB}, {"Show 1x02x03x04 Marathon.avi", 1 * GB}, {"Show 1x05 End.avi", 350 * MB}},
         "Show 1x02x03x04 Marathon.avi"},
        {"5x10x11", 5, 11, {{"Show.5x09.avi", 350 * MB}, {"Show.5x10x11.avi", 700 * MB}}, "Show.5x10x11.avi"},
        {"S02E05E06E07", 2, 6, {{"Show.S02E04.mkv", 1 * GB}, {"Show.S02E05E06E07.mkv", 3 * GB}}, "Show.S02E05E06E07.mkv"},
        {"S01E01-S01E12", 1, 7, {{"Show.S01E01-S01E12.Complete.mkv", 9 * GB}}, "Show.S01E01-S01E12.Complete.mkv"},
        {"E07-E08 in a season folder", 1, 8,
         {{"Show S01/Show - E07-E08.mkv", 2 * GB}, {"Show S01/Show - E09.mkv", 1 * GB}}, "Show S01/Show - E07-E08.mkv"},
        {"ep9-10", 1, 10, {{"Show.S01/Show ep9-10.mkv", 2 * GB}, {"Show.S01/Show ep11.mkv", 1 * GB}},
         "Show.S01/Show ep9-10.mkv"},
        {"[3x07-08]", 3, 8, {{"Show [3x06] A.avi", 350 * MB}, {"Show [3x07-08] B.avi", 700 * MB}}, "Show [3x07-08] B.avi"},
        {"S03E21.22", 3, 22, {{"Show.S03E20.mkv", 1 * GB}, {"Show.S03E21.22.mkv", 2 * GB}}, "Show.S03E21.22.mkv"},
        {"Cap.102_104", 1, 3,
         {{"Show [Cap.101].avi", 350 * MB}, {"Show [Cap.102_104].avi", 1 * GB}, {"Show [Cap.105].avi", 350 * MB}},
         "Show [Cap.102_104].avi"},
        {"a second pair that goes back is a title", 2, 4,
         {{"Show.S02E17.2x04.mkv", 2 * GB}, {"Show.S02E04.mkv", 1 * GB}}, "Show.S02E04.mkv"},
        {"a second pair that goes back, alone", 2, 4, {{"Show.S02E17.2x04.mkv", 2 * GB}}, ""},
        {"a dot and a resolution are no second episode", 3, 22,
         {{"Show.S03E21.1080.mkv", 2 * GB}, {"Show.S03E23.mkv", 1 * GB}}, ""},
    });
}

// A title that is itself a marker, after the name's own pair: a chain or a
// range is joined to its first pair directly, in the same style; a second
// pair apart from it (" - ", title words) or in another style is a reading
// of its own. The pair is the episode only when the siblings put their one
// pair where it stands, right after the words they share; otherwise the
// name answers nothing.
TEST(PackMarks, TitlesThatAreMarkers)
{
    // Both pairs of the first name agree with the S02 folder, so the season can't tell them apart;
    // only the place can. The sibling has its single pair right after "24 - ", which is where
    // S02E02 stands, so 2x4 is title text. The name with two pairs is also the larger file on
    // purpose: if 2x4 were taken as an episode, a request for episode 4 could go to the 2 GB file
    // instead of Homecoming.
    const std::vector<file> two = {{"24.S02.480p.WEB-DL/24 - S02E02 - 2x4.mkv", 2 * GB},
                                   {"24.S02.480p.WEB-DL/24 - S02E04 - Homecoming.mkv", 1 * GB}};
    // The same title with only a dot before it, so the separator no longer hints that 2x4 stands
    // apart; the change from SxxEyy to NxM style has to do it. E03 is in the pack as well, because
    // a wrong range from 2 to 4 would claim episode 3 too. With E03 and E04 both present as 1 GB
    // files beside the 2 GB one, each wrong claim would have a rival to beat.
    const std::vector<file> dots = {{"The.100.S02.720p.WEB-DL/The.100.S02E02.2x4.720p.WEB-DL.mkv", 2 * GB},
                                    {"The.100.S02.720p.WEB-DL/The.100.S02E03.Ashes.720p.WEB-DL.mkv", 1 * GB},
                                    {"The.100.S02.720p.WEB-DL/The.100.S02E04.Homecoming.720p.WEB-DL.mkv", 1 * GB}};
    // Episode 4 is left out here, so the title's 2x4 is the only place in the pack where a 4 can
    // be read. A pick that falls back to any name with the right numbers would hand out episode 2
    // for episode 4. The siblings E03 and E05 still put their one pair right after "9-1-1 - ",
    // which is enough to settle S02E02 for the first file.
    const std::vector<file> no_e4 = {{"9-1-1 S02/9-1-1 - S02E02 - 2x4.mkv", 2 * GB},
                                     {"9-1-1 S02/9-1-1 - S02E03 - Ashes.mkv", 1 * GB},
                                     {"9-1-1 S02/9-1-1 - S02E05 - Embers.mkv", 1 * GB}};
    // Rows over one fixture ask for several episodes, since refusing the title's pair must not
    // cost the file its own episode. Joining and style both count: S01E01.S01E02 is a chain and
    // serves 2, S02E02-2x4 changes style, and S01E07 - S01E08 is set apart. A bare E08 after " & "
    // still belongs to S01E07. In 24 - 2x4 - S02E02 the sibling's pair follows the word
    // Homecoming, not the shared 24, so place proves nothing; the sibling, with one pair, still
    // answers for 4. Indexes 13 and 14 break the shared start in the same way.
    tally("titles that are markers", {
        {"a title pair after \" - \" is no range", 2, 4, two, "24.S02.480p.WEB-DL/24 - S02E04 - Homecoming.mkv"},
        {"the siblings settle the first pair", 2, 2, two, "24.S02.480p.WEB-DL/24 - S02E02 - 2x4.mkv"},
        {"nor none between", 2, 3, two, ""},
        {"a title pair after a dot, another style", 2, 4, dots,
         "The.100.S02.720p.WEB-DL/The.100.S02E04.Homecoming.720p.WEB-DL.mkv"},
        {"a title pair after a dot, its own episode", 2, 2, dots,
         "The.100.S02.720p.WEB-DL/The.100.S02E02.2x4.720p.WEB-DL.mkv"},
        {"a title pair after a dot, the range between", 2, 3, dots,
         "The.100.S02.720p.WEB-DL/The.100.S02E03.Ashes.720p.WEB-DL.mkv"},
        {"the title's episode missing from the pack", 2, 4, no_e4, ""},
        {"the title's episode missing, its own", 2, 2, no_e4, "9-1-1 S02/9-1-1 - S02E02 - 2x4.mkv"},
        {"a pair joined by a dash in another style", 2, 3,
         {{"Show.S02E02-2x4.mkv", 2 * GB}, {"Show.S02E05.mkv", 1 * GB}}, ""},
        {"a second SxxEyy after \" - \" is no range", 1, 8,
         {{"Show - S01E07 - S01E08.mkv", 2 * GB}, {"Show - S01E09 - Title.mkv", 1 * GB}}, ""},
        {"one video: nothing settles", 2, 2, {{"24 - S02E02 - 2x4.mkv", 2 * GB}}, ""},
        {"every name holds two pairs: nothing settles", 2, 1,
         {{"The 100 - S02E01 - 1x05.mkv", 1 * GB}, {"The 100 - S02E02 - 1x06.mkv", 1 * GB},
          {"The 100 - S02E03 - Ashes.mkv", 1 * GB}},
         ""},
        {"two pairs, the other reading", 1, 5,
         {{"The 100 - S02E01 - 1x05.mkv", 1 * GB}, {"The 100 - S02E02 - 1x06.mkv", 1 * GB},
          {"The 100 - S02E03 - Ashes.mkv", 1 * GB}},
         ""},
        {"the title pair first: the siblings' pairs stand after their titles", 2, 2,
         {{"24 - 2x4 - S02E02.mkv", 2 * GB}, {"24 - Homecoming - S02E04.mkv", 1 * GB}}, ""},
        {"the title pair first, its sibling", 2, 4,
         {{"24 - 2x4 - S02E02.mkv", 2 * GB}, {"24 - Homecoming - S02E04.mkv", 1 * GB}},
         "24 - Homecoming - S02E04.mkv"},
        {"an index before each pair", 2, 1,
         {{"13. The.100.S02E01.2x4.mkv", 2 * GB}, {"14. The.100.S02E02.Ashes.mkv", 1 * GB}}, ""},
        {"an episode title that is an episode mark", 1, 5,
         {{"24.S01E05.Episode.11.mkv", 2 * GB}, {"24.S01E06.Title.mkv", 1 * GB}}, "24.S01E05.Episode.11.mkv"},
        {"an episode title that is an episode mark, its number", 1, 11,
         {{"24.S01E05.Episode.11.mkv", 2 * GB}, {"24.S01E06.Title.mkv", 1 * GB}}, ""},
        {"a chain joined directly stays one", 1, 2,
         {{"9-1-1.S01E01.S01E02.mkv", 2 * GB}, {"9-1-1.S01E03.mkv", 1 * GB}}, "9-1-1.S01E01.S01E02.mkv"},
        {"E08 after \" & \" stays a second episode", 1, 8,
         {{"24 - S01E07 & E08 - Two.mkv", 2 * GB}, {"24 - S01E09.mkv", 1 * GB}}, "24 - S01E07 & E08 - Two.mkv"},
    });
}

// A word every name shares may be the episode too, where a name holds it
// once more than its siblings do: the season's own digits (9-1-1_05_05,
// The_4400_01_01 listed first) or the show's (Station 19 02.19, 2 Broke
// Girls #2); a copy that every name holds stays the title's.
TEST(PackMarks, SharedWordAsTheEpisode)
{
    // Every name shares 9, 1 and 05, and the third holds 05 twice: once as the season and once as
    // the episode. Dropping shared words by value alone would strip both copies and lose episode
    // 5, so copies have to be counted: two here against one in 05_01, 05_02 and 05_06. Episodes 3
    // and 4 are missing from the list, which lets a row ask for 3 and see that no neighbour is
    // handed out in its place.
    const std::vector<file> nine = {{"9-1-1 Season 5/Season 5/9-1-1_05_01.mkv", 1 * GB},
                                    {"9-1-1 Season 5/Season 5/9-1-1_05_02.mkv", 1 * GB},
                                    {"9-1-1 Season 5/Season 5/9-1-1_05_05.mkv", 1 * GB},
                                    {"9-1-1 Season 5/Season 5/9-1-1_05_06.mkv", 1 * GB}};
    // The name with the doubled word comes first, and its place in the list matters: 01 appears
    // twice in it and once in 01_02 and 01_03. If the shared words were counted from the first
    // name alone, both copies of 01 could pass as common and episode 1 would vanish. Keep this
    // file at the front when editing, or the rows labelled as listed first no longer test what
    // they say.
    const std::vector<file> first = {{"The 4400 Season 1/Season 1/The_4400_01_01.mp4", 1 * GB},
                                     {"The 4400 Season 1/Season 1/The_4400_01_02.mp4", 1 * GB},
                                     {"The 4400 Season 1/Season 1/The_4400_01_03.mp4", 1 * GB}};
    // The extra copy may also repeat a number from the show's own name. Station 19 02.19 holds 19
    // twice while 02.18 and 02.20 hold it once, so the second copy is the episode. In the same way
    // #2 adds a second 2 to 2 Broke Girls, with season 3 coming from the folder. In 24 - 24 - 01
    // both names hold 24 twice, so neither has one to spare: 24 is title text and 01 is the
    // episode.
    tally("shared word as the episode", {
        {"the season's digits again", 5, 5, nine, "9-1-1 Season 5/Season 5/9-1-1_05_05.mkv"},
        {"beside it", 5, 6, nine, "9-1-1 Season 5/Season 5/9-1-1_05_06.mkv"},
        {"the one that is missing", 5, 3, nine, ""},
        {"listed first", 1, 1, first, "The 4400 Season 1/Season 1/The_4400_01_01.mp4"},
        {"listed first, the next", 1, 2, first, "The 4400 Season 1/Season 1/The_4400_01_02.mp4"},
        {"the show's digits again", 2, 19,
         {{"Station.19.S02/Station 19 02.18 Alpha.mp4", 1 * GB}, {"Station.19.S02/Station 19 02.19 Beta.mp4", 1 * GB},
          {"Station.19.S02/Station 19 02.20 Gamma.mp4", 1 * GB}},
         "Station.19.S02/Station 19 02.19 Beta.mp4"},
        {"an episode mark of the show's digit", 3, 2,
         {{"2 Broke Girls Season 3/2 Broke Girls #1 - Pilot.mp4", 1 * GB},
          {"2 Broke Girls Season 3/2 Broke Girls #2 - Ashes.mp4", 1 * GB},
          {"2 Broke Girls Season 3/2 Broke Girls #3 - Embers.mp4", 1 * GB}},
         "2 Broke Girls Season 3/2 Broke Girls #2 - Ashes.mp4"},
        {"a copy every name holds is the title's", 1, 24,
         {{"24 24 S01/24 - 24 - 01.mkv", 1 * GB}, {"24 24 S01/24 - 24 - 02.mkv", 1 * GB}}, ""},
        {"and the title's copy is no episode", 1, 1,
         {{"24 24 S01/24 - 24 - 01.mkv", 1 * GB}, {"24 24 S01/24 - 24 - 02.mkv", 1 * GB}},
         "24 24 S01/24 - 24 - 01.mkv"},
    });
}

// Season and episode words of other languages.
TEST(PackMarks, WordsOfOtherLanguages)
{
    // The number may stand on either side of its word: Staffel 2, but also 2. Staffel and 2e
    // saison. In Babylon 5 Staffel 4 both sides have one, and the season is 4, since the plain 5
    // before the word belongs to the title. Cap. numbers split like run-together ones: 205 is 2
    // and 5, 1012 is 10 and 12. Temporadas 1-3 names several seasons and so fixes none. The
    // literals broken before "dio" must stay broken: a hex escape takes every hex digit after it,
    // and d is one.
    tally("other languages", {
        {"Temporada and Capitulo", 2, 5,
         {{"Show Temporada 2/Show - Capitulo 5.mkv", 1 * GB}, {"Show Temporada 2/Show - Capitulo 6.mkv", 1 * GB}},
         "Show Temporada 2/Show - Capitulo 5.mkv"},
        {"Temp.2", 2, 5, {{"Show.Temp.2.1080p/Show - 05.mkv", 1 * GB}, {"Show.Temp.2.1080p/Show - 06.mkv", 1 * GB}},
         "Show.Temp.2.1080p/Show - 05.mkv"},
        {"T02E05", 2, 5, {{"Show.T02E04.mkv", 1 * GB}, {"Show.T02E05.mkv", 1 * GB}}, "Show.T02E05.mkv"},
        {"[Cap.205]: the last two digits are the episode", 2, 5,
         {{"Show [HDTV][Cap.204].avi", 350 * MB}, {"Show [HDTV][Cap.205].avi", 350 * MB}}, "Show [HDTV][Cap.205].avi"},
        {"[Cap.1012]", 10, 12, {{"Show [Cap.1011].avi", 350 * MB}, {"Show [Cap.1012].avi", 350 * MB}},
         "Show [Cap.1012].avi"},
        {"Cap.205 is not season 1", 1, 205, {{"Show [Cap.205].avi", 350 * MB}}, ""},
        {"\xd0\xa1\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd 3, \xd0\xa1\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f 7", 3, 7,
         {{"Show \xd0\xa1\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd 3/Show \xd0\xa1\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f 7.mkv", 1 * GB},
          {"Show \xd0\xa1\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd 3/Show \xd0\xa1\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f 8.mkv", 1 * GB}},
         "Show \xd0\xa1\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd 3/Show \xd0\xa1\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f 7.mkv"},
        {"3 \xd1\x81\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd, \xd0\xad\xd0\xbf\xd0\xb8\xd0\xb7\xd0\xbe\xd0\xb4 07", 3, 7,
         {{"Show 3 \xd1\x81\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd/\xd0\xad\xd0\xbf\xd0\xb8\xd0\xb7\xd0\xbe\xd0\xb4 07.mkv", 1 * GB},
          {"Show 3 \xd1\x81\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd/\xd0\xad\xd0\xbf\xd0\xb8\xd0\xb7\xd0\xbe\xd0\xb4 08.mkv", 1 * GB}},
         "Show 3 \xd1\x81\xd0\xb5\xd0\xb7\xd0\xbe\xd0\xbd/\xd0\xad\xd0\xbf\xd0\xb8\xd0\xb7\xd0\xbe\xd0\xb4 07.mkv"},
        {"7 \xd1\x81\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f", 1, 7,
         {{"Show S01/7 \xd1\x81\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f.mkv", 1 * GB},
          {"Show S01/8 \xd1\x81\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f.mkv", 1 * GB}},
         "Show S01/7 \xd1\x81\xd0\xb5\xd1\x80\xd0\xb8\xd1\x8f.mkv"},
        {"Stagione and Episodio", 1, 4,
         {{"Show Stagione 1/Show Episodio 04.mkv", 1 * GB}, {"Show Stagione 1/Show Episodio 05.mkv", 1 * GB}},
         "Show Stagione 1/Show Episodio 04.mkv"},
        {"Staffel and Folge", 2, 3,
         {{"Show Staffel 2/Show Folge 3.mkv", 1 * GB}, {"Show Staffel 2/Show Folge 4.mkv", 1 * GB}},
         "Show Staffel 2/Show Folge 3.mkv"},
        {"2. Staffel", 2, 5,
         {{"Show 2. Staffel/Show - Folge 05.mkv", 1 * GB}, {"Show 2. Staffel/Show - Folge 06.mkv", 1 * GB}},
         "Show 2. Staffel/Show - Folge 05.mkv"},
        {"1\xc2\xaa Temporada, Epis\xc3\xb3" "dio", 2, 3,
         {{"Show 2\xc2\xaa Temporada/Show - Epis\xc3\xb3" "dio 03.mkv", 1 * GB},
          {"Show 2\xc2\xaa Temporada/Show - Epis\xc3\xb3" "dio 04.mkv", 1 * GB}},
         "Show 2\xc2\xaa Temporada/Show - Epis\xc3\xb3" "dio 03.mkv"},
        {"2e saison", 2, 3, {{"Show 2e saison/Show E03.mkv", 1 * GB}, {"Show 2e saison/Show E04.mkv", 1 * GB}},
         "Show 2e saison/Show E03.mkv"},
        {"a title's number before a season word is no season", 4, 5,
         {{"Babylon 5 Staffel 4/Babylon 5 - Folge 05.mkv", 1 * GB}, {"Babylon 5 Staffel 4/Babylon 5 - Folge 06.mkv", 1 * GB}},
         "Babylon 5 Staffel 4/Babylon 5 - Folge 05.mkv"},
        {"Saison and \xc3\x89pisode", 1, 2,
         {{"Show Saison 1/Show \xc3\x89pisode 2.mkv", 1 * GB}, {"Show Saison 1/Show \xc3\x89pisode 3.mkv", 1 * GB}},
         "Show Saison 1/Show \xc3\x89pisode 2.mkv"},
        {"Temporadas 1-3: which season is not sure", 1, 5,
         {{"Show Temporadas 1-3/Show - Capitulo 5.mkv", 1 * GB}, {"Show Temporadas 1-3/Show - Capitulo 6.mkv", 1 * GB}},
         ""},
    });
}

// An episode mark alone: the season comes from the folder or the torrent.
TEST(PackMarks, EpisodeMarkAlone)
{
    // None of the marks E01, ep34, Ep.05, #17 or Part 3 says a season, so the folder has to. Part
    // counts as the episode only when nothing stronger is there: in 04 - Part 2 the leading 04
    // wins and 2 is title text. In 14 - 2x4 the leading 14 and the pair's 4 disagree, so for
    // episode 4 the smaller 04 - Part 2 is expected. With 13. and 14. before S02E01 and S02E02,
    // both numbers climb by one from file to file, so neither the index nor the pair is sure.
    tally("episode mark alone", {
        {"Season 02/Show-E01-Title", 2, 1,
         {{"Show/Season 02/Show-E01-Title.mkv", 1 * GB}, {"Show/Season 02/Show-E02-Other.mkv", 1 * GB}},
         "Show/Season 02/Show-E01-Title.mkv"},
        {"ep34", 1, 34, {{"Show S01/Show ep33.mkv", 1 * GB}, {"Show S01/Show ep34.mkv", 1 * GB}}, "Show S01/Show ep34.mkv"},
        {"Ep.05", 2, 5, {{"Show.S02/Show.Ep.05.mkv", 1 * GB}, {"Show.S02/Show.Ep.06.mkv", 1 * GB}},
         "Show.S02/Show.Ep.05.mkv"},
        {"#17", 3, 17, {{"Show Season 3/Show #16.mkv", 1 * GB}, {"Show Season 3/Show #17.mkv", 1 * GB}},
         "Show Season 3/Show #17.mkv"},
        {"Part 3 in a season folder", 1, 3,
         {{"Show Season 1/Show Part 1.mkv", 1 * GB}, {"Show Season 1/Show Part 2.mkv", 1 * GB},
          {"Show Season 1/Show Part 3.mkv", 1 * GB}},
         "Show Season 1/Show Part 3.mkv"},
        {"04 - Part 2 is episode 4", 1, 4,
         {{"Season 1/03 - Part 1.mkv", 1 * GB}, {"Season 1/04 - Part 2.mkv", 1 * GB}}, "Season 1/04 - Part 2.mkv"},
        {"04 - Part 2 is not episode 2", 1, 2,
         {{"Season 1/03 - Part 1.mkv", 1 * GB}, {"Season 1/04 - Part 2.mkv", 1 * GB}}, ""},
        {"a leading number over a pair in its title", 2, 4,
         {{"Season 02/13 - Title.mkv", 1 * GB}, {"Season 02/14 - 2x4.mkv", 2 * GB}, {"Season 02/04 - Part 2.mkv", 1 * GB}},
         "Season 02/04 - Part 2.mkv"},
        {"a leading number and a pair that disagree, alone", 2, 4, {{"Season 02/14 - 2x4.mkv", 2 * GB}}, ""},
        {"an index before every pair: which is the episode is not sure", 2, 1,
         {{"Show S02/13. Show.S02E01.mkv", 1 * GB}, {"Show S02/14. Show.S02E02.mkv", 1 * GB}}, ""},
        {"nor is it the index", 2, 13,
         {{"Show S02/13. Show.S02E01.mkv", 1 * GB}, {"Show S02/14. Show.S02E02.mkv", 1 * GB}}, ""},
    });
}

// Revision and part suffixes after the episode.
TEST(PackMarks, RevisionAndPartSuffixes)
{
    // A letter or revision glued to the episode number must not hide it or add another one.
    // S06E01a and S06E01b are both episode 1, and the expected answer is the 2 GB b file. The last
    // row has a single file and asks for episode 2, so if the 2 of v2 were read as a second
    // episode, nothing else in the pack could cover up the mistake.
    tally("suffixes", {
        {"S02E01v2", 2, 1, {{"Show.S02E01v2.mkv", 1 * GB}, {"Show.S02E02.mkv", 1 * GB}}, "Show.S02E01v2.mkv"},
        {"S06E01b", 6, 1, {{"Show.S06E01a.mkv", 1 * GB}, {"Show.S06E01b.mkv", 2 * GB}, {"Show.S06E02.mkv", 1 * GB}},
         "Show.S06E01b.mkv"},
        {"S01E01.PROPER", 1, 1, {{"Show.S01E01.PROPER.720p.mkv", 1 * GB}, {"Show.S01E02.720p.mkv", 1 * GB}},
         "Show.S01E01.PROPER.720p.mkv"},
        {"v2 is no second episode", 1, 2, {{"Show.S01E01v2.mkv", 1 * GB}}, ""},
    });
}

// Season and episode as two bare numbers.
TEST(PackMarks, BarePairs)
{
    // Two bare numbers make a pair only when nothing else explains them. In 2of4 the second number
    // is the total, so the episode is 2 and the season comes from the folder. 01-02, 03-04, 05-06
    // each start where the last one ended, so 03-04 is two episodes and not season 3 episode 4.
    // For 06.03.2020 the row asks for 3 and 20, which would come from cutting the year in half.
    // DD.5.1 sits in an S05 folder, so a matching season alone must not make it episode 1. In 05 -
    // 4.01 the number before the pair is the episode, as 01 is for its sibling.
    tally("bare pairs", {
        {"02.09", 2, 9, {{"Show/Show 02.08.mkv", 1 * GB}, {"Show/Show 02.09.mkv", 1 * GB}}, "Show/Show 02.09.mkv"},
        {"03_19", 3, 19, {{"Show_03_18.mkv", 1 * GB}, {"Show_03_19.mkv", 1 * GB}}, "Show_03_19.mkv"},
        {"03-20", 3, 20, {{"Show 03-19 A.mkv", 1 * GB}, {"Show 03-20 B.mkv", 1 * GB}}, "Show 03-20 B.mkv"},
        {"[5.01]", 5, 1, {{"Show [5.01] Title.avi", 350 * MB}, {"Show [5.02] Other.avi", 350 * MB}},
         "Show [5.01] Title.avi"},
        {"11-02 Title", 11, 2, {{"Show/11-01 Opening.mkv", 1 * GB}, {"Show/11-02 Title.mkv", 1 * GB}},
         "Show/11-02 Title.mkv"},
        {"1of4, the season from the folder", 1, 2,
         {{"Show.S01/Show.1of4.mkv", 1 * GB}, {"Show.S01/Show.2of4.mkv", 1 * GB}}, "Show.S01/Show.2of4.mkv"},
        {"2 of 9", 3, 2, {{"Show Season 3/Show 1 of 9.avi", 1 * GB}, {"Show Season 3/Show 2 of 9.avi", 1 * GB}},
         "Show Season 3/Show 2 of 9.avi"},
        {"a title's bare pair beside the number of the episode", 4, 1,
         {{"Show S04/Show - 05 - 4.01.mkv", 1 * GB}, {"Show S04/Show - 01 - Pilot.mkv", 1 * GB}},
         "Show S04/Show - 01 - Pilot.mkv"},
        {"a date is no pair", 3, 5, {{"Show.2019.03.05.mkv", 1 * GB}, {"Show.2019.03.06.mkv", 1 * GB}}, ""},
        {"a date the other way round", 3, 20, {{"Show 05.03.2019.mkv", 1 * GB}, {"Show 06.03.2020.mkv", 1 * GB}}, ""},
        {"double episodes are no pairs", 3, 4,
         {{"Show - 01-02.mkv", 1 * GB}, {"Show - 03-04.mkv", 1 * GB}, {"Show - 05-06.mkv", 1 * GB}}, ""},
        {"5.1 audio is no pair", 5, 1,
         {{"Show.S05/Show.Alpha.DD.5.1.mkv", 1 * GB}, {"Show.S05/Show.Beta.DD.5.1.mkv", 1 * GB}}, ""},
        {"a folder season that disagrees", 2, 9, {{"Show S04/Show 02.08.mkv", 1 * GB}, {"Show S04/Show 02.09.mkv", 1 * GB}},
         ""},
    });
}

// Other ways of marking the season.
TEST(PackMarks, OtherSeasonMarks)
{
    // The same digits can be asked for in two ways, and only one may answer. S0615 splits into 6
    // and 15, but S2009 is kept whole as a year: season 2009 finds episode 9 and season 20 must
    // not. 2016x03 is season 2016, and matching only its tail, 16x03, would wrongly serve season
    // 16. A dash depends on where it stands: S4-23 and S4-24 in file names are season and episode,
    // while the folder S01-03 spans seasons and leaves the season of episode 5 open.
    tally("other season marks", {
        {"SO2E04, a letter O", 2, 4, {{"Show.SO2E03.mkv", 1 * GB}, {"Show.SO2E04.mkv", 1 * GB}}, "Show.SO2E04.mkv"},
        {"S0615", 6, 15, {{"Show.S0614.mkv", 1 * GB}, {"Show.S0615.mkv", 1 * GB}}, "Show.S0615.mkv"},
        {"T01XE08", 1, 8, {{"Show T01XE07.avi", 1 * GB}, {"Show T01XE08.avi", 1 * GB}}, "Show T01XE08.avi"},
        {"S03XE05", 3, 5, {{"Show.S03XE04.mkv", 1 * GB}, {"Show.S03XE05.mkv", 1 * GB}}, "Show.S03XE05.mkv"},
        {"(S4-24)", 4, 24, {{"Show (S4-23).avi", 1 * GB}, {"Show (S4-24).avi", 1 * GB}}, "Show (S4-24).avi"},
        {"[S2-07]", 2, 7, {{"Show [S2-06].avi", 1 * GB}, {"Show [S2-07].avi", 1 * GB}}, "Show [S2-07].avi"},
        {"2016x03, a year as the season", 2016, 3, {{"Show 2016x02.mkv", 1 * GB}, {"Show 2016x03.mkv", 1 * GB}},
         "Show 2016x03.mkv"},
        {"2016x03 is not season 16", 16, 3, {{"Show 2016x03.mkv", 1 * GB}}, ""},
        {"S01-03 is a range of seasons", 1, 5,
         {{"Show S01-03/Show - 05.mkv", 1 * GB}, {"Show S01-03/Show - 06.mkv", 1 * GB}}, ""},
        {"S2009 is a year's season", 20, 9, {{"Show.S2009/Show.E09.mkv", 1 * GB}, {"Show.S2009/Show.E10.mkv", 1 * GB}},
         ""},
        {"S2009 gives its season", 2009, 9,
         {{"Show.S2009/Show.E09.mkv", 1 * GB}, {"Show.S2009/Show.E10.mkv", 1 * GB}}, "Show.S2009/Show.E09.mkv"},
    });
}

// A reading that is plainly the only one is not refused for what the pack
// shares.
TEST(PackMarks, TheOnlyReadingStands)
{
    // In a pack of copies the episode mark is itself a word every name shares, so throwing out
    // shared words would leave nothing to read; the mark stands and the 2 GB copy is expected. Two
    // files on 02 are fine when both are Beta, but a Gamma on 02 as well means the number no
    // longer tells which episode it is. The 7 inside Ze7o is in every name without being an
    // episode. The last row's file name has no episode number at all, so S01E05 comes from the
    // folder, for the one video in it.
    tally("the only reading", {
        {"copies with glued markers", 2, 5,
         {{"showS02E05x264.720p.mkv", 1 * GB}, {"showS02E05x264.1080p.mkv", 2 * GB}}, "showS02E05x264.1080p.mkv"},
        {"copies of season 1 with glued markers", 1, 5,
         {{"showS01E05x264.720p.mkv", 1 * GB}, {"showS01E05x264.1080p.mkv", 2 * GB}}, "showS01E05x264.1080p.mkv"},
        {"copies with a shared NxM", 1, 5,
         {{"Show 1x05 (720p).avi", 1 * GB}, {"Show 1x05 (1080p).avi", 2 * GB}}, "Show 1x05 (1080p).avi"},
        {"two copies of one episode among the season's", 1, 2,
         {{"Season 1/01 - Alpha.mkv", 1 * GB}, {"Season 1/02 - Beta.mkv", 1 * GB},
          {"Season 1/02 - Beta (1080p).mkv", 2 * GB}, {"Season 1/03 - Gamma.mkv", 1 * GB}},
         "Season 1/02 - Beta (1080p).mkv"},
        {"three files of one folder that claim one number", 1, 2,
         {{"Season 1/01 - Alpha.mkv", 1 * GB}, {"Season 1/02 - Beta.mkv", 1 * GB},
          {"Season 1/02 - Beta (1080p).mkv", 2 * GB}, {"Season 1/02 - Gamma.mkv", 1 * GB}},
         ""},
        {"a title's digit the recogniser reads in every name", 1, 7,
         {{"Ze7o.Alpha.mkv", 1 * GB}, {"Ze7o.Beta.mkv", 1 * GB}}, ""},
        {"a special in the title of a season's episode", 1, 5,
         {{"Show/Season 1/Show - 05 - Holiday Special.mkv", 1 * GB}, {"Show/Season 1/Show - 06 - Other.mkv", 1 * GB}},
         "Show/Season 1/Show - 05 - Holiday Special.mkv"},
        {"the torrent of one episode", 1, 5,
         {{"Show.S01E05.1080p.WEB-DL-GRP/grp-show-1080p.mkv", 2 * GB}}, "Show.S01E05.1080p.WEB-DL-GRP/grp-show-1080p.mkv"},
    });
}

// A sample or extras word is a word whatever stands around it.
TEST(PackMarks, SampleWordsAmongPunctuation)
{
    // The neighbours here are several bytes long in UTF-8, so checking a single byte beside the
    // word is not enough. Taking every byte above ASCII as a letter would miss Sample after a
    // dash, a bracket or a no-break space; taking none as a letter would wrongly cut the last row,
    // where a real letter is glued on and the file must still be picked. The only other file is
    // episode 4, so a missed sample word would show up as a wrong answer for episode 5.
    tally("sample words", {
        {"an en dash", 1, 5, {{"Show.S01E05\xe2\x80\x93Sample.mkv", 1 * GB}, {"Show.S01E04.mkv", 1 * GB}}, ""},
        {"CJK brackets", 1, 5,
         {{"Show.S01E05\xe3\x80\x90Sample\xe3\x80\x91.mkv", 1 * GB}, {"Show.S01E04.mkv", 1 * GB}}, ""},
        {"fullwidth parentheses", 1, 5,
         {{"Show.S01E05\xef\xbc\x88Trailer\xef\xbc\x89.mkv", 1 * GB}, {"Show.S01E04.mkv", 1 * GB}}, ""},
        {"a no-break space", 1, 5, {{"Show S01E05\xc2\xa0sample.mkv", 1 * GB}, {"Show S01E04.mkv", 1 * GB}}, ""},
        {"a word of another script glued is still a letter", 1, 5,
         {{"Show.S01E05.\xd0\x9fSample.mkv", 1 * GB}, {"Show.S01E04.mkv", 1 * GB}}, "Show.S01E05.\xd0\x9fSample.mkv"},
    });
}

// Numbers with no season are filed as the recogniser files them: 892 to
// 1199 under season 21 as well as season 1.
TEST(PackMarks, AbsoluteNumbersFollowTheRecogniser)
{
    // The rows sit on both edges of the range: 891 and 1200 just outside it, 892 and 1199 just
    // inside. A bound that is off by one therefore fails a row by name. The number is kept whole
    // as the episode, so season 21 is asked for 892 and not for a part of it, and the zero in 0891
    // changes nothing about its value. The last row asks for 1200 under season 1, to show that
    // falling outside season 21 doesn't drop the file. If the recogniser's range moves, these
    // numbers have to move with it.
    tally("absolute numbers", {
        {"891 is season 1 only", 21, 891, {{"Voyage - 0890.mkv", 1 * GB}, {"Voyage - 0891.mkv", 1 * GB}}, ""},
        {"892 is season 21", 21, 892, {{"Voyage - 892.mkv", 1 * GB}, {"Voyage - 893.mkv", 1 * GB}}, "Voyage - 892.mkv"},
        {"1199 is season 21", 21, 1199, {{"Voyage - 1198.mkv", 1 * GB}, {"Voyage - 1199.mkv", 1 * GB}},
         "Voyage - 1199.mkv"},
        {"1200 is not", 21, 1200, {{"Voyage - 1200.mkv", 1 * GB}, {"Voyage - 1201.mkv", 1 * GB}}, ""},
        {"and all of them season 1", 1, 1200, {{"Voyage - 1200.mkv", 1 * GB}, {"Voyage - 1201.mkv", 1 * GB}},
         "Voyage - 1200.mkv"},
    });
}
