// The subtitles of the unlocked video: the language a name gives, which
// subtitle files of a pack belong to the chosen video (tables of pack
// shapes, then a generated table of release layouts with its figure), and
// the "Subtitles" member of the download result on the fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generated_support.h"
#include "ops_support.h"
#include "pack_support.h"
#include "tvadb_internal.h"
#include "tvadb_languages.h"

namespace {

// ===========================================================================
// Languages
// ===========================================================================

struct lang_row {
    // The path as it stands in a pack, folders included. Folders matter: a row such as
    // Subs/English/Show.S01E05.srt gets its language from the folder alone.
    const char *path;
    // With a video given, the words that the subtitle's name shares with it count as title.
    // Do.It.srt beside Do.It.mkv therefore has no language, although "it" is a code elsewhere.
    const char *video;  // the chosen video, or null
    // The tag as the language table spells it, compared exactly, case included: pt-BR and zh-Hans,
    // not pt-br.
    const char *want;   // null: no language
};

// Each row is one call. The expectations don't abort, so one run reports every wrong row, with its
// path added to the message by the trace.
void run_languages(const std::vector<lang_row> &rows)
{
    for (const lang_row &r : rows) {
        SCOPED_TRACE(r.path);
        const char *got = tvadb_subtitle_language(r.path, r.video);
        // The two cases need different checks because EXPECT_STREQ wants text to compare. The
        // message after EXPECT_EQ is built only on failure, and got is then not null, so it names
        // the language found by mistake.
        if (!r.want)
            EXPECT_EQ(nullptr, got) << got;
        else
            EXPECT_STREQ(r.want, got ? got : "(null)");
    }
}

// Names that plainly carry a language, all read without a video to compare with, so the answer
// rests on the path alone.
TEST(SubtitleLanguage, UsualForms)
{
    // The rows fix several rules at once. Words such as forced, sdh and HI after the language are
    // passed over, and so is a trailing count (en.2). Case is ignored beyond ASCII too (FRANÇAIS).
    // A region is dropped for en-US and fr_CA, but kept where the table has a tag of its own:
    // es_LA gives es-419, pt_br gives pt-BR, zh-TW gives zh-Hant. When the file name has no
    // language, its folder may give one, as in Subs/eng/Show.S01E05.sub.
    run_languages({
        {"Show.S01E05.en.srt", nullptr, "en"},
        {"Show.S01E05.eng.srt", nullptr, "en"},
        {"Show.S01E05.English.srt", nullptr, "en"},
        {"Show.S01E05.ENG.srt", nullptr, "en"},
        {"Show.S01E05.eng.forced.srt", nullptr, "en"},
        {"Show.S01E05.en.sdh.srt", nullptr, "en"},
        {"Show.S01E05.English.SDH.HI.srt", nullptr, "en"},
        {"Show.S01E05 - English (Forced).srt", nullptr, "en"},
        {"Subs/Show.S01E05/2_English.srt", nullptr, "en"},
        {"Subs/Show.S01E05/3_French.srt", nullptr, "fr"},
        {"Subs/Show.S01E05/14_Brazilian.Portuguese.srt", nullptr, "pt-BR"},
        {"Subs/English.srt", nullptr, "en"},
        {"Subs/Français.srt", nullptr, "fr"},
        {"Subs/FRANÇAIS.srt", nullptr, "fr"},
        {"Show.S01E05.Deutsch.ass", nullptr, "de"},
        {"Show.S01E05.Español.srt", nullptr, "es"},
        {"Show.S01E05.es-419.srt", nullptr, "es-419"},
        {"Show.S01E05.es_LA.srt", nullptr, "es-419"},
        {"Show.S01E05.Spanish (Latin America).srt", nullptr, "es-419"},
        {"Show.S01E05.Latino.srt", nullptr, "es-419"},
        {"Show.S01E05.pt-BR.srt", nullptr, "pt-BR"},
        {"Show.S01E05.pt_br.forced.srt", nullptr, "pt-BR"},
        {"Show.S01E05.pob.srt", nullptr, "pt-BR"},
        {"Show.S01E05.Portuguese (Brazil).srt", nullptr, "pt-BR"},
        {"Show.S01E05.Português.srt", nullptr, "pt"},
        {"Show.S01E05.pt-PT.srt", nullptr, "pt"},
        {"Show.S01E05.chs.ass", nullptr, "zh-Hans"},
        {"Show.S01E05.cht.ass", nullptr, "zh-Hant"},
        {"Show.S01E05.zh-Hans.srt", nullptr, "zh-Hans"},
        {"Show.S01E05.zh-TW.srt", nullptr, "zh-Hant"},
        {"Show.S01E05.简体中文.srt", nullptr, "zh-Hans"},
        {"Show.S01E05.繁體中文.srt", nullptr, "zh-Hant"},
        {"Show.S01E05.zh.srt", nullptr, "zh"},
        {"Show.S01E05.中文.srt", nullptr, "zh"},
        {"Show.S01E05.Русский.srt", nullptr, "ru"},
        {"Show.S01E05.日本語.srt", nullptr, "ja"},
        {"Show.S01E05.한국어.vtt", nullptr, "ko"},
        {"Show.S01E05.Ελληνικά.srt", nullptr, "el"},
        {"Show.S01E05.Čeština.srt", nullptr, "cs"},
        {"Show.S01E05.Українська.srt", nullptr, "uk"},
        {"Show.S01E05.العربية.srt", nullptr, "ar"},
        {"Show.S01E05.עברית.srt", nullptr, "he"},
        {"[ENG] Show - 05.srt", nullptr, "en"},
        {"Show - 05 [ita].srt", nullptr, "it"},
        {"Show.S01E05.en-US.srt", nullptr, "en"},
        {"Show.S01E05.fr_CA.srt", nullptr, "fr"},
        {"Show.S01E05.en.2.srt", nullptr, "en"},
        // A dash of Unicode between the name and its language.
        {"Show.S01E05\xe2\x80\x93" "English.srt", nullptr, "en"},
        {"Show.S01E05.idx", nullptr, nullptr},
        {"Subs/English/Show.S01E05.srt", nullptr, "en"},
        {"Subs/eng/Show.S01E05.sub", nullptr, "en"},
    });
}

// Short codes that are words of titles count only where a language stands.
TEST(SubtitleLanguage, TitleWordsAreNoLanguage)
{
    // Place decides here. In It.Ends.S01E05.it.srt only the last word counts, while What.It.Is
    // after the episode mark gives nothing because more title follows the code. "hi" has no
    // language of its own, since in English.SDH.HI it is a mark to pass over.
    // Subs/Show.S01E05.Say.No.srt is shorter than its video's name, which goes on with 1080p, yet
    // its final No is still title.
    run_languages({
        {"Show.S01E05.srt", nullptr, nullptr},
        {"Show.S01E05.1080p.WEB.H264-GRP.srt", nullptr, nullptr},
        {"It.S01E05.srt", nullptr, nullptr},
        {"No.Mans.Land.S01E05.srt", nullptr, nullptr},
        {"It.Ends.S01E05.it.srt", nullptr, "it"},
        {"Say.No.More.S01E05.no.srt", nullptr, "no"},
        {"The.English.Game.S01E05.srt", nullptr, nullptr},
        // The video's own name is the title: only what follows it is read.
        {"Do.It.srt", "Do.It.mkv", nullptr},
        {"Dr.No.srt", "Dr.No.mkv", nullptr},
        {"Dr.No.en.srt", "Dr.No.mkv", "en"},
        {"Show.S01E05.Just.Do.It.srt", "Show.S01E05.Just.Do.It.mkv", nullptr},
        {"Show.S01E05.Just.Do.It.ita.srt", "Show.S01E05.Just.Do.It.mkv", "it"},
        {"Subs/Show.S01E05.Say.No.srt", "Show.S01E05.Say.No.1080p.mkv", nullptr},
        {"It.S01E05.it.srt", "It.S01E05.mkv", "it"},
        {"Subs/Show.S01E05/2.srt", nullptr, nullptr},
        {"Subs/Extras/Show.S01E05.srt", nullptr, nullptr},
        {"Show.S01E05.Hindi.srt", nullptr, nullptr},
        {"Show.S01E05.hi.srt", nullptr, nullptr},
        {"Show.S01E05.tc.srt", nullptr, nullptr},
        {"Show.S01E05.What.It.Is.srt", nullptr, nullptr},
        {"Show.S01E05.Let.It.Be.srt", nullptr, nullptr},
    });
}

// Every code and name of the table, at the end of a name, alone in a Subs
// folder after a track number, and (one word) in brackets.
TEST(SubtitleLanguage, EveryFormOfTheTable)
{
    // Counts the forms of the table, not the paths tried: each form adds one here however many
    // names are built from it.
    int forms = 0;
    for (const tvadb_language &l : TVADB_LANGUAGES) {
        // The arrays of codes and names have empty slots, which are null, so the forms in use are
        // gathered first and then treated alike.
        std::vector<const char *> all;
        for (const char *f : l.codes)
            if (f)
                all.push_back(f);
        for (const char *f : l.names)
            if (f)
                all.push_back(f);
        for (const char *f : all) {
            // Names of several words are tried with each separator that releases use, so a form "a
            // b" becomes "a-b" and "a.b". A form of one word leaves both copies the same.
            std::string dashed(f), dotted(f);
            for (char &c : dashed)
                c = c == ' ' ? '-' : c;
            for (char &c : dotted)
                c = c == ' ' ? '.' : c;
            // Four places for each form: before the extension, before a "forced" mark, after a
            // track number in a Subs folder, and in round brackets. The braced list lives until
            // the loop ends, so the reference p stays valid in each pass.
            for (const std::string &p :
                 {"Show.S01E05." + dashed + ".srt", "Show.S01E05." + dotted + ".forced.srt",
                  "Subs/Show.S01E05/2_" + dashed + ".srt", "Show - 05 (" + dotted + ").ass"}) {
                SCOPED_TRACE(p);
                // No video is passed, so nothing is cut off as title and the form itself has to be
                // recognised. The result must be the tag of the very row that holds the form, so a
                // form shared by two rows would fail for one of them.
                const char *got = tvadb_subtitle_language(p.c_str(), nullptr);
                EXPECT_STREQ(l.tag, got ? got : "(null)");
            }
            // Square brackets at the start of a name usually hold a release group, so only forms
            // of one word are tried there, as in "[ENG] Show - 05.srt".
            if (!std::strchr(f, ' ')) {
                std::string p = "[" + std::string(f) + "] Show - 05.srt";
                const char *got = tvadb_subtitle_language(p.c_str(), nullptr);
                EXPECT_STREQ(l.tag, got ? got : "(null)") << p;
            }
            ++forms;
        }
    }
    // A floor on the count, so that a table emptied or cut short by mistake can't pass by giving
    // the loops nothing to check.
    EXPECT_GE(forms, 150);
}

// The languages asked for, each by its tag.
TEST(SubtitleLanguage, TheTableHoldsEveryLanguageAskedFor)
{
    // The loop over the whole table above would not notice a missing language, since it checks
    // only what is there. This list is kept by hand for that reason; a new language that must stay
    // belongs here as well.
    const char *tags[] = {"en", "fr", "de", "es", "es-419", "pt", "pt-BR", "it", "nl",
                          "sv", "da", "no", "fi", "pl", "cs", "hu", "ro", "el", "tr",
                          "ru", "uk", "ar", "he", "ja", "ko", "zh-Hans", "zh-Hant", "zh"};
    for (const char *t : tags) {
        bool found = false;
        for (const tvadb_language &l : TVADB_LANGUAGES)
            found = found || std::strcmp(l.tag, t) == 0;
        // Not fatal, so each absent tag is reported by name in a single run.
        EXPECT_TRUE(found) << t;
    }
    // Many languages have two codes of three letters, one from the English name and one from the
    // language's own: ger and deu, dut and nld, cze and ces. Releases use both, so each pair must
    // lead to one tag. The other rows are the languages' own names for themselves, some with
    // letters outside ASCII.
    run_languages({
        {"a.S01E05.ger.srt", nullptr, "de"},  {"a.S01E05.deu.srt", nullptr, "de"},
        {"a.S01E05.fre.srt", nullptr, "fr"},  {"a.S01E05.fra.srt", nullptr, "fr"},
        {"a.S01E05.dut.srt", nullptr, "nl"},  {"a.S01E05.nld.srt", nullptr, "nl"},
        {"a.S01E05.cze.srt", nullptr, "cs"},  {"a.S01E05.ces.srt", nullptr, "cs"},
        {"a.S01E05.gre.srt", nullptr, "el"},  {"a.S01E05.ell.srt", nullptr, "el"},
        {"a.S01E05.rum.srt", nullptr, "ro"},  {"a.S01E05.ron.srt", nullptr, "ro"},
        {"a.S01E05.chi.srt", nullptr, "zh"},  {"a.S01E05.zho.srt", nullptr, "zh"},
        {"a.S01E05.Svenska.srt", nullptr, "sv"}, {"a.S01E05.Dansk.srt", nullptr, "da"},
        {"a.S01E05.Norsk.srt", nullptr, "no"}, {"a.S01E05.Suomi.srt", nullptr, "fi"},
        {"a.S01E05.Polski.srt", nullptr, "pl"}, {"a.S01E05.Magyar.srt", nullptr, "hu"},
        {"a.S01E05.Română.srt", nullptr, "ro"}, {"a.S01E05.Türkçe.srt", nullptr, "tr"},
        {"a.S01E05.Nederlands.srt", nullptr, "nl"}, {"a.S01E05.Italiano.srt", nullptr, "it"},
    });
}

// ===========================================================================
// Which subtitles belong
// ===========================================================================

// The packs are pack_support.h's file lists (every link "L" and its index).

// The member as written, for the video at `video` (a path of fs).
std::string member(const std::vector<file> &fs, const std::string &video, int season,
                   int episode)
{
    file_list ls(fs);
    // Stays -1 when no file has the path, and the writer then writes nothing. A mistyped video in
    // a row thus shows up as an empty list, not as a crash.
    long pick = -1;
    // There is no break, so if a path occurs twice the last one is the pick. The generated packs
    // of hostile names can hold such pairs.
    for (size_t i = 0; i < fs.size(); ++i)
        if (fs[i].path == video)
            pick = static_cast<long>(i);
    tvadb_text out;
    // Zero is the answer also when no subtitle belongs: an empty result is no error, and the
    // callers tell the two apart by the text alone.
    EXPECT_EQ(0, tvadb_subtitles_write(&out, &ls, pick, season, episode));
    // Nothing written leaves the buffer without text, which is handed on as an empty string.
    return out.p ? out.p : "";
}

// The subtitles listed, each "path language", in order.
std::vector<std::string> listed(const std::string &m)
{
    std::vector<std::string> got;
    // An empty member is a valid answer meaning no subtitles, so it is returned before any
    // parsing. Without this line substr(1) would throw on the empty string.
    if (m.empty())
        return got;
    // The member is a fragment meant to follow other keys, so it starts with a comma. Dropping
    // that first character and adding braces turns ,"Subtitles":[...] into {"Subtitles":[...]},
    // which a parser accepts by itself.
    std::string doc = "{" + m.substr(1) + "}";
    // Flags of zero ask for strict JSON, so a trailing comma or a wrongly escaped name fails here
    // and doesn't slip through.
    yyjson_doc *d = yyjson_read(doc.c_str(), doc.size(), 0);
    EXPECT_NE(nullptr, d) << m;
    if (!d)
        return got;
    yyjson_val *arr = yyjson_obj_get(yyjson_doc_get_root(d), "Subtitles");
    EXPECT_TRUE(yyjson_is_arr(arr)) << m;
    // An array with no items is wrong: when nothing belongs, the whole member has to be absent.
    EXPECT_GT(yyjson_arr_size(arr), 0u) << m;
    size_t i, max;
    yyjson_val *it;
    yyjson_arr_foreach(arr, i, max, it) {
        yyjson_val *lang = yyjson_obj_get(it, "language");
        // Path and language are joined by a space to make a single string to compare. A language
        // of JSON null turns into the word null, which is how the rows spell "no language".
        got.push_back(std::string(yyjson_get_str(yyjson_obj_get(it, "path"))) + " " +
                      (yyjson_is_str(lang) ? yyjson_get_str(lang) : "null"));
    }
    // The strings read above belong to the document, so they had to be copied into got before this
    // call frees them.
    yyjson_doc_free(d);
    return got;
}

// One pack and what must be listed for one of its videos. run_packs feeds the first fields to
// member(), parses the result with listed() and compares it with the last field.
struct pack_row {
    // Shown with a failure through the trace, and states the rule that the row is there for.
    const char *what;
    int season, episode;  // 0, 0: the largest-file mode
    // Order matters twice: a file's index makes its link, and the subtitles are listed in this
    // order.
    std::vector<file> files;
    // Must equal the path of one of the files to the letter, since member() looks the pick up by
    // it.
    std::string video;
    // Compared as a whole, so a missing subtitle, one too many or a changed order all fail. An
    // empty list means that no member may be written.
    std::vector<std::string> want;
};

void run_packs(const std::vector<pack_row> &rows)
{
    for (const pack_row &r : rows) {
        SCOPED_TRACE(r.what);
        // The row's season and episode go in as the request. With 0 and 0 the writer has to take
        // the episode from the video's own name.
        EXPECT_EQ(r.want, listed(member(r.files, r.video, r.season, r.episode)));
    }
}

// Compares the raw text, which the other tests don't do: they parse the member, and so would miss
// a change in the order of keys or in the escaping.
TEST(SubtitlesOfTheVideo, MemberIsWrittenInFixedOrder)
{
    // The video has index 0, so the two subtitles get the links L1 and L2. The quotes in the third
    // name check that name and path are both escaped, and as "q" is no language, its item ends
    // with a null.
    std::vector<file> fs = {{"P/Show.S01E05.mkv", GB},
                            {"P/Show.S01E05.en.srt", KB},
                            {"P/Show.S01E05.\"q\".srt", KB}};
    EXPECT_EQ(R"(,"Subtitles":[{"name":"P/Show.S01E05.en.srt","path":"P/Show.S01E05.en.srt",)"
              R"("locator":"L1","language":"en"},{"name":"P/Show.S01E05.\"q\".srt",)"
              R"("path":"P/Show.S01E05.\"q\".srt","locator":"L2","language":null}])",
              member(fs, "P/Show.S01E05.mkv", 1, 5));
    // None belongs: nothing at all is written.
    EXPECT_EQ("", member({{"P/Show.S01E05.mkv", GB}, {"P/Show.S01E06.en.srt", KB}},
                         "P/Show.S01E05.mkv", 1, 5));
    EXPECT_EQ("", member({{"P/Show.S01E05.mkv", GB}}, "P/Show.S01E05.mkv", 1, 5));
    // The pick is not a video, or has no name, or is out of range.
    EXPECT_EQ("", member({{"P/notes.txt", GB}, {"P/notes.en.srt", KB}}, "P/notes.txt", 0, 0));
    // member() finds the pick by path, so it can't hand over an index past the end or a file
    // without a name. The writer is called directly for these.
    file_list ls({{"a.mkv", GB}, {"a.srt", KB}});
    tvadb_text out;
    EXPECT_EQ(0, tvadb_subtitles_write(&out, &ls, -1, 0, 0));
    // Two files have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(0, tvadb_subtitles_write(&out, &ls, 2, 0, 0));
    // The old name is freed before the pointer is cleared; leaving the pointer in place would have
    // the writer read freed memory.
    std::free(ls.v[0].name);
    ls.v[0].name = nullptr;
    EXPECT_EQ(0, tvadb_subtitles_write(&out, &ls, 0, 0, 0));
    // The three calls share one buffer, so this single check proves that none of them wrote a
    // byte.
    EXPECT_EQ(0u, out.n);
}

// The names here all fit the video, so what decides is the kind of file, its companion and its
// link.
TEST(SubtitlesOfTheVideo, KindsOfFiles)
{
    // A pair of .sub and .idx is found by the name before the extension. Show.S01E05.idx is kept
    // although its .sub comes later in the pack, so the whole list must be searched and not just
    // what came before. Show.S01E05.forced.idx has no Show.S01E05.forced.sub and is dropped.
    // Neither half of a pair names a language, so both show null.
    run_packs({
        {"every subtitle format, extensions in any case", 1, 5,
         {{"S/Show.S01E05.mkv", GB},
          {"S/Show.S01E05.en.SRT", KB},
          {"S/Show.S01E05.en.ass", KB},
          {"S/Show.S01E05.en.Ssa", KB},
          {"S/Show.S01E05.en.vtt", KB},
          {"S/Show.S01E05.nfo", KB},
          {"S/Show.S01E05.txt", KB},
          {"S/Show.S01E05.jpg", KB}},
         "S/Show.S01E05.mkv",
         {"S/Show.S01E05.en.SRT en", "S/Show.S01E05.en.ass en", "S/Show.S01E05.en.Ssa en",
          "S/Show.S01E05.en.vtt en"}},
        {"a .sub and its .idx are two items; an .idx without its .sub is left out", 1, 5,
         {{"S/Show.S01E05.mkv", GB},
          {"S/Show.S01E05.idx", KB},
          {"S/Show.S01E05.sub", 10 * KB},
          {"S/Show.S01E05.forced.idx", KB}},
         "S/Show.S01E05.mkv",
         {"S/Show.S01E05.idx null", "S/Show.S01E05.sub null"}},
        {"a subtitle without a link is left out", 1, 5,
         {{"S/Show.S01E05.mkv", GB},
          {"S/Show.S01E05.en.srt", KB, false},
          {"S/Show.S01E05.fr.srt", KB}},
         "S/Show.S01E05.mkv",
         {"S/Show.S01E05.fr.srt fr"}},
    });
}

// Each row is a way that packs are laid out, with at least one nearby file that must stay out
// wherever the layout offers one.
TEST(SubtitlesOfTheVideo, PackShapes)
{
    // Shared by the first two rows. Episode 2 asks for three files and episode 3 for one, and the
    // file 3_English.srt inside episode 2's folder would be listed for episode 3 if its track
    // number were read as an episode.
    std::vector<file> season = {
        {"Show.S02.1080p.WEB-GRP/Show.S02E01.1080p.WEB-GRP.mkv", 2 * GB},
        {"Show.S02.1080p.WEB-GRP/Show.S02E02.1080p.WEB-GRP.mkv", 2 * GB},
        {"Show.S02.1080p.WEB-GRP/Show.S02E03.1080p.WEB-GRP.mkv", 2 * GB},
        {"Show.S02.1080p.WEB-GRP/Subs/Show.S02E01.1080p.WEB-GRP/2_English.srt", KB},
        {"Show.S02.1080p.WEB-GRP/Subs/Show.S02E02.1080p.WEB-GRP/2_English.srt", KB},
        {"Show.S02.1080p.WEB-GRP/Subs/Show.S02E02.1080p.WEB-GRP/3_English.srt", KB},
        {"Show.S02.1080p.WEB-GRP/Subs/Show.S02E02.1080p.WEB-GRP/4_Spanish.srt", KB},
        {"Show.S02.1080p.WEB-GRP/Subs/Show.S02E03.1080p.WEB-GRP/2_English.srt", KB},
    };
    // A name with only a language belongs when the pack has one real video, and samples and extras
    // don't count: Film.2019 keeps Subs/Spanish.srt beside an Extras video. With several videos
    // such a name belongs only through its folder, as in Show.S03E07.1080p/Subs/English.srt. A
    // bare 05.srt is an episode, while 5_English.srt is a track. A name that marks another episode
    // stays out even with a single video: Show.106.en.srt is not for Show.105.
    run_packs({
        {"Subs/<video>/N_Language: the track number is no episode", 2, 2, season,
         "Show.S02.1080p.WEB-GRP/Show.S02E02.1080p.WEB-GRP.mkv",
         {"Show.S02.1080p.WEB-GRP/Subs/Show.S02E02.1080p.WEB-GRP/2_English.srt en",
          "Show.S02.1080p.WEB-GRP/Subs/Show.S02E02.1080p.WEB-GRP/3_English.srt en",
          "Show.S02.1080p.WEB-GRP/Subs/Show.S02E02.1080p.WEB-GRP/4_Spanish.srt es"}},
        {"the same pack, episode 3", 2, 3, season,
         "Show.S02.1080p.WEB-GRP/Show.S02E03.1080p.WEB-GRP.mkv",
         {"Show.S02.1080p.WEB-GRP/Subs/Show.S02E03.1080p.WEB-GRP/2_English.srt en"}},
        {"subs beside the videos, another episode's among them", 1, 4,
         {{"Lake/Lake.S01E03.720p.mkv", GB},
          {"Lake/Lake.S01E03.720p.en.srt", KB},
          {"Lake/Lake.S01E04.720p.mkv", GB},
          {"Lake/Lake.S01E04.720p.en.srt", KB},
          {"Lake/Lake.S01E04.720p.en.forced.srt", KB},
          {"Lake/Lake.S01E04.720p.de.srt", KB},
          {"Lake/Lake.S01E14.720p.en.srt", KB}},
         "Lake/Lake.S01E04.720p.mkv",
         {"Lake/Lake.S01E04.720p.en.srt en", "Lake/Lake.S01E04.720p.en.forced.srt en",
          "Lake/Lake.S01E04.720p.de.srt de"}},
        {"a flat Subs folder of episode-marked names", 1, 2,
         {{"Pack/Show.S01E01.1080p.mkv", GB},
          {"Pack/Show.S01E02.1080p.mkv", GB},
          {"Pack/Subs/Show.S01E01.eng.srt", KB},
          {"Pack/Subs/Show.S01E02.eng.srt", KB},
          {"Pack/Subs/Show.S01E02.eng.forced.srt", KB},
          {"Pack/Subs/Show.1x02.fre.srt", KB},
          {"Pack/Subs/English.srt", KB}},
         "Pack/Show.S01E02.1080p.mkv",
         {"Pack/Subs/Show.S01E02.eng.srt en", "Pack/Subs/Show.S01E02.eng.forced.srt en",
          "Pack/Subs/Show.1x02.fre.srt fr"}},
        {"one video: language-only names belong, a sample's do not", 1, 5,
         {{"Show.S01E05.720p-GRP/Show.S01E05.720p-GRP.mkv", GB},
          {"Show.S01E05.720p-GRP/Sample/show.s01e05.720p-sample.mkv", 20 * KB},
          {"Show.S01E05.720p-GRP/Sample/show.s01e05.720p-sample.srt", KB},
          {"Show.S01E05.720p-GRP/Subs/English.srt", KB},
          {"Show.S01E05.720p-GRP/Subs/Français.srt", KB},
          {"Show.S01E05.720p-GRP/Subs/Show.S01E06.en.srt", KB}},
         "Show.S01E05.720p-GRP/Show.S01E05.720p-GRP.mkv",
         {"Show.S01E05.720p-GRP/Subs/English.srt en",
          "Show.S01E05.720p-GRP/Subs/Français.srt fr"}},
        {"a folder per episode, its subs inside", 3, 7,
         {{"Show.S03/Show.S03E07.1080p/Show.S03E07.1080p.mkv", GB},
          {"Show.S03/Show.S03E07.1080p/Subs/English.srt", KB},
          {"Show.S03/Show.S03E08.1080p/Show.S03E08.1080p.mkv", GB},
          {"Show.S03/Show.S03E08.1080p/Subs/English.srt", KB}},
         "Show.S03/Show.S03E07.1080p/Show.S03E07.1080p.mkv",
         {"Show.S03/Show.S03E07.1080p/Subs/English.srt en"}},
        {"a Subs folder of another episode only", 1, 2,
         {{"P/Show.S01E01.mkv", GB},
          {"P/Show.S01E02.mkv", GB},
          {"P/Subs/Show.S01E01/2_English.srt", KB}},
         "P/Show.S01E02.mkv",
         {}},
        {"numbered names in a season folder", 2, 5,
         {{"Show/Season 2/05 - The Road.mkv", GB},
          {"Show/Season 2/05 - The Road.en.srt", KB},
          {"Show/Season 2/06 - The Sea.mkv", GB},
          {"Show/Season 2/06 - The Sea.en.srt", KB},
          {"Show/Season 2/Subs/5_English.srt", KB}},
         "Show/Season 2/05 - The Road.mkv",
         {"Show/Season 2/05 - The Road.en.srt en"}},
        {"titles with it and no", 1, 1,
         {{"It.S01E01.Its.No.Joke.mkv", GB},
          {"It.S01E01.Its.No.Joke.srt", KB},
          {"It.S01E01.Its.No.Joke.no.srt", KB},
          {"It.S01E01.Its.No.Joke.it.srt", KB},
          {"It.S01E02.Say.No.mkv", GB},
          {"It.S01E02.Say.No.srt", KB}},
         "It.S01E01.Its.No.Joke.mkv",
         {"It.S01E01.Its.No.Joke.srt null", "It.S01E01.Its.No.Joke.no.srt no",
          "It.S01E01.Its.No.Joke.it.srt it"}},
        {"an extras' subtitle is not the feature's", 0, 0,
         {{"Film.2019.1080p/Film.2019.1080p.mkv", 8 * GB},
          {"Film.2019.1080p/Film.2019.1080p.en.srt", KB},
          {"Film.2019.1080p/Extras/Making.Of.mkv", GB},
          {"Film.2019.1080p/Extras/Making.Of.en.srt", KB},
          {"Film.2019.1080p/Subs/Spanish.srt", KB}},
         "Film.2019.1080p/Film.2019.1080p.mkv",
         {"Film.2019.1080p/Film.2019.1080p.en.srt en", "Film.2019.1080p/Subs/Spanish.srt es"}},
        {"largest-file mode pairs by the video's own episode", 0, 0,
         {{"P/Show.S01E01.mkv", GB},
          {"P/Show.S01E02.mkv", 3 * GB},
          {"P/Subs/Show.S01E01.en.srt", KB},
          {"P/Subs/Show.S01E02.en.srt", KB}},
         "P/Show.S01E02.mkv",
         {"P/Subs/Show.S01E02.en.srt en"}},
        {"a flat Subs folder of bare episode numbers", 1, 5,
         {{"Show.S01/Show.S01E04.mkv", GB},
          {"Show.S01/Show.S01E05.mkv", GB},
          {"Show.S01/Subs/04.srt", KB},
          {"Show.S01/Subs/05.srt", KB},
          {"Show.S01/Subs/5_English.srt", KB},
          {"Show.S01/Subtitles/Episode 4/English.srt", KB}},
         "Show.S01/Show.S01E05.mkv",
         {"Show.S01/Subs/05.srt null"}},
        {"season and episode run together, read by the picker's rules", 1, 5,
         {{"Show.S01.720p/Show.104.720p.HDTV.mkv", GB},
          {"Show.S01.720p/Show.105.720p.HDTV.mkv", GB},
          {"Show.S01.720p/Show.106.720p.HDTV.mkv", GB},
          {"Show.S01.720p/Subs/Show.104.eng.srt", KB},
          {"Show.S01.720p/Subs/Show.105.eng.srt", KB},
          {"Show.S01.720p/Subs/Show.106.eng.srt", KB}},
         "Show.S01.720p/Show.105.720p.HDTV.mkv",
         {"Show.S01.720p/Subs/Show.105.eng.srt en"}},
        {"an episode mark alone in a season folder", 2, 3,
         {{"Show/Season 02/Show - E02 - Title.mkv", GB},
          {"Show/Season 02/Show - E03 - Title.mkv", GB},
          {"Show/Season 02/Subs/Show - E02.spa.srt", KB},
          {"Show/Season 02/Subs/Show - E03.spa.srt", KB},
          {"Show/Season 01/Subs/Show - E03.spa.srt", KB}},
         "Show/Season 02/Show - E03 - Title.mkv",
         {"Show/Season 02/Subs/Show - E03.spa.srt es"}},
        {"one video, a number of another episode in a subtitle's name", 1, 5,
         {{"Show.105.720p.mkv", GB},
          {"Show.106.en.srt", KB},
          {"English.srt", KB}},
         "Show.105.720p.mkv",
         {"English.srt en"}},
    });
}

// ===========================================================================
// A generated table of release layouts
// ===========================================================================

struct made_pack {
    // Filled by make_pack in the order in which the files are listed, which the expected subtitles
    // must follow too.
    std::vector<file> files;
    std::string video;  // the wanted episode's video
    std::vector<std::string> want;  // "path language" of its subtitles, in order
    // Text for a failure message, so that the pack can be told from the other generated ones.
    std::string what;
};

// The layouts: where a release puts its subtitles.
enum layout {
    // The values count up from zero and LAYOUTS, at the end, is their number. The generated test
    // loops up to it, so a new layout goes before it and needs a case in make_pack.
    BESIDE,          // Show.S01E05.<q>.en.srt beside the video
    SUBS_PER_VIDEO,  // Subs/<video stem>/2_English.srt
    SUBS_FLAT,       // Subs/Show.S01E05.eng.srt
    FOLDER_PER_EP,   // <video stem>/<video>, <video stem>/Subs/English.srt
    NUMBERED,        // Season 1/05 - Title.mkv, 05 - Title.en.srt
    CROSS,           // Show.1x05.Title.mkv, Show.1x05.Title.fre.srt
    VOBSUB,          // Show.S01E05.idx and .sub beside the video
    ANIME,           // [Grp] Show - 05 [1080p].mkv, the same .eng.ass beside it
    TWO_SEASONS,     // Season 1/ and Season 2/, each episode's subtitle beside it
    BARE_NUMBERS,    // Subs/05.srt for Show.S01E05.mkv
    LAYOUTS
};

// Titles chosen to mislead: "It" and the "No" of Dr.No are also language codes, 24, The.100 and
// Babylon.5 hold numbers that could pass for episodes, and Deutschland begins like the name of a
// language. Two plain titles serve as a comparison.
const char *const kShows[] = {"Night.Harbor", "It",        "No.Mans.Land", "The.100",
                              "24",           "Dr.No",     "Say.It.Again", "Babylon.5",
                              "Lost.In.Time", "Deutschland"};

// A language as a file name writes it, with the tag that has to come out.
struct lang_case {
    const char *word;
    const char *tag;
};
// Nine entries, and make_pack takes its index modulo 9, so that number has to change along with
// this list. The words mix codes of two and three letters, a full name and tags with a region.
const lang_case kLangs[] = {{"en", "en"},       {"English", "en"}, {"fre", "fr"},
                            {"pt-BR", "pt-BR"}, {"es-419", "es-419"}, {"chs", "zh-Hans"},
                            {"ger", "de"},      {"it", "it"},      {"no", "no"}};

// Pads to two digits, as in 5 to "05" and 10 to "10"; a longer number is left as it is.
std::string two(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Builds a season of eps episodes in one layout and notes which subtitles belong to want_ep. The
// variant adds decoys: 0 none, 1 a subtitle for the whole season, 2 subtitles of a neighbouring
// episode. It also shifts the languages used.
made_pack make_pack(int show, layout lay, int eps, int want_ep, int variant)
{
    made_pack p;
    std::string s = kShows[show];
    const lang_case &l1 = kLangs[(show + variant) % 9];
    // Four places on from the first language, so the two never share a tag: the only entries with
    // the same tag, "en" and "English", are neighbours. For show 7 and variant 2 the indexes are 0
    // and 4, giving en and es-419.
    const lang_case &l2 = kLangs[(show + variant + 4) % 9];
    std::string root = s + ".S01.1080p.WEB.H264-GRP/";
    // The traps every pack holds: a sample and its subtitle; another
    // episode's folder of subtitles in the per-video layout.
    for (int e = 1; e <= eps; ++e) {
        std::string ep = "S01E" + two(e);
        std::string stem = s + "." + ep + ".1080p.WEB.H264-GRP";
        // True for the one episode whose video and subtitles are expected. The rest are built in
        // the same way and serve as decoys.
        bool w = e == want_ep;
        // Adds a subtitle of the current episode to the pack and, for the wanted episode, to the
        // expected list. Doing both in one place keeps the two in the same order. Files that must
        // not be listed are pushed to the pack directly and bypass this.
        auto sub = [&](const std::string &path, const char *tag) {
            p.files.push_back({path, 40 * KB});
            if (w)
                p.want.push_back(path + " " + (tag ? tag : "null"));
        };
        switch (lay) {
        case BESIDE:
            // The episode number is added to the size, so the last episode is the largest. Asking
            // for episode 1 of 10 then fails if the pick is made by size.
            p.files.push_back({root + stem + ".mkv", 2 * GB + e});
            sub(root + stem + "." + l1.word + ".srt", l1.tag);
            sub(root + stem + "." + l2.word + ".forced.srt", l2.tag);
            if (w)
                p.video = root + stem + ".mkv";
            break;
        case SUBS_PER_VIDEO:
            p.files.push_back({root + stem + ".mkv", 2 * GB + e});
            // The track numbers look like episodes. When episode 3 is wanted, 3_Spanish.srt in the
            // folder of episode 1 must not be listed, while all three tracks in the folder of
            // episode 3 must.
            sub(root + "Subs/" + stem + "/2_English.srt", "en");
            sub(root + "Subs/" + stem + "/3_Spanish.srt", "es");
            sub(root + "Subs/" + stem + "/4_" + l1.word + ".srt", l1.tag);
            if (w)
                p.video = root + stem + ".mkv";
            break;
        case SUBS_FLAT:
            p.files.push_back({root + stem + ".mkv", 2 * GB + e});
            // The name leaves out the quality and group that the video's name has, so it can't be
            // matched by a common stem; the episode mark has to do it.
            sub(root + "Subs/" + s + "." + ep + "." + l1.word + ".srt", l1.tag);
            sub(root + "Subs/" + s + "." + ep + ".eng.sdh.srt", "en");
            if (w)
                p.video = root + stem + ".mkv";
            break;
        case FOLDER_PER_EP:
            p.files.push_back({root + stem + "/" + stem + ".mkv", 2 * GB + e});
            // The name has no episode at all and is the same for each one. Only the folder above
            // Subs tells them apart.
            sub(root + stem + "/Subs/English.srt", "en");
            sub(root + stem + "/Subs/" + std::string(l2.word) + ".srt", l2.tag);
            if (w)
                p.video = root + stem + "/" + stem + ".mkv";
            break;
        case NUMBERED: {
            // Adds a second number to the name as a decoy: episode 5 is "05 - Chapter 45". The
            // season stands in the folder only.
            std::string base = s + "/Season 1/" + two(e) + " - Chapter " + std::to_string(e + 40);
            p.files.push_back({base + ".mkv", GB + e});
            sub(base + "." + l1.word + ".srt", l1.tag);
            if (w)
                p.video = base + ".mkv";
            break;
        }
        case CROSS: {
            // The mark 1x05 holds both season and episode, and the title after it stands between
            // the mark and the language.
            std::string base = root + s + ".1x" + two(e) + ".Title";
            p.files.push_back({base + ".mkv", GB + e});
            sub(base + "." + l2.word + ".ass", l2.tag);
            if (w)
                p.video = base + ".mkv";
            break;
        }
        case ANIME: {
            // No season is written anywhere, and the 1080 in brackets is a further number in the
            // name that must not be taken for the episode.
            std::string base = "[Grp] " + s + " - " + two(e) + " [1080p]";
            p.files.push_back({"[Grp] " + s + " [1080p]/" + base + ".mkv", GB + e});
            sub("[Grp] " + s + " [1080p]/" + base + ".eng.ass", "en");
            // The second language can be English again, in which case .eng.ass and .en.ass are
            // both expected: subtitles of one language aren't merged.
            sub("[Grp] " + s + " [1080p]/" + base + "." + l1.word + ".ass", l1.tag);
            if (w)
                p.video = "[Grp] " + s + " [1080p]/" + base + ".mkv";
            break;
        }
        case TWO_SEASONS:
            // Each pass of the outer loop adds the episode to both seasons, so every episode
            // number occurs twice in the pack.
            for (int season = 1; season <= 2; ++season) {
                std::string base = s + "/Season " + std::to_string(season) + "/" + s + ".S0" +
                                   std::to_string(season) + "E" + two(e) + ".720p";
                p.files.push_back({base + ".mkv", GB + e});
                // Only season 1 is asked for. The files of season 2 have the same episode number
                // and language, and go straight into the pack so that listing one counts as wrong.
                if (season == 1) {
                    sub(base + "." + l1.word + ".srt", l1.tag);
                    if (w)
                        p.video = base + ".mkv";
                } else {
                    p.files.push_back({base + "." + l1.word + ".srt", KB});
                }
            }
            break;
        case BARE_NUMBERS:
            p.files.push_back({root + stem + ".mkv", 2 * GB + e});
            // The name is nothing but a number, so the subtitle belongs by its episode and has no
            // language.
            sub(root + "Subs/" + two(e) + ".srt", nullptr);
            if (w)
                p.video = root + stem + ".mkv";
            break;
        case VOBSUB:
            p.files.push_back({root + stem + ".mkv", 2 * GB + e});
            // The .idx is added first, so it has to be accepted before its .sub has been seen.
            sub(root + stem + ".idx", nullptr);
            sub(root + stem + ".sub", nullptr);
            if (w)
                p.video = root + stem + ".mkv";
            break;
        default:
            break;
        }
    }
    // A subtitle for the whole season names no episode: it belongs only to
    // the one video of a pack of one; another episode's, never.
    if (variant == 1 && lay != NUMBERED) {
        // Lies in a Subs folder under the release root, which for some layouts isn't the folder of
        // the video.
        p.files.push_back({root + "Subs/" + std::string(l2.word) + ".srt", KB});
        // TWO_SEASONS has two videos even with one episode, so there the subtitle fits no single
        // one. The sample added below doesn't count as a second video, or no pack would qualify.
        if (eps == 1 && lay != TWO_SEASONS)
            p.want.push_back(root + "Subs/" + l2.word + ".srt " + l2.tag);
    }
    if (variant == 2 && eps > 1) {
        // A neighbour that exists in the pack: episode 1 takes 2, and episode 5 takes 4. The check
        // for more than one episode above keeps the number within the season.
        int other = want_ep == 1 ? 2 : want_ep - 1;
        // Both go into the pack only, so listing either is an error. In the SUBS_FLAT layout the
        // first path repeats one that is already there.
        p.files.push_back({root + "Subs/" + s + ".S01E" + two(other) + "." + l1.word + ".srt", KB});
        p.files.push_back({root + "Subs/" + s + ".S01E" + two(other) + "/2_English.srt", KB});
    }
    // Carries the wanted episode's own mark, so the episode can't rule it out. It has to be
    // recognised as a sample, by its folder or its name.
    p.files.push_back({root + "Sample/" + s + ".S01E" + two(want_ep) + ".sample.mkv", 30 * KB});
    p.files.push_back({root + "Sample/" + s + ".S01E" + two(want_ep) + ".sample.srt", KB});
    p.files.push_back({root + s + ".S01.nfo", KB});
    // The layout is printed as its value in the enum, so 0 is BESIDE and 4 is NUMBERED.
    p.what = s + " layout " + std::to_string(lay) + " of " + std::to_string(eps) + " episode " +
             std::to_string(want_ep);
    return p;
}

// Every pack whose pick is right and that holds its episode's subtitles
// lists exactly those; none lists one that is not of its episode.
TEST(SubtitlesOfTheVideo, GeneratedReleaseLayouts)
{
    // made counts the packs built, packs those whose pick was right, exact those listed just as
    // expected, and wrong the single subtitles listed that don't belong.
    int made = 0, packs = 0, exact = 0, wrong = 0;
    // Ten shows, ten layouts and three variants, with seven requests each: one for a pack of 1,
    // three for a pack of 3, and episodes 1, 5 and 9 for a pack of 10. That makes 2100 packs.
    for (int show = 0; show < static_cast<int>(sizeof kShows / sizeof *kShows); ++show)
        for (int lay = 0; lay < LAYOUTS; ++lay)
            for (int eps : {1, 3, 10})
                for (int want = 1; want <= eps; want += eps > 3 ? 4 : 1)
                    for (int variant = 0; variant < 3; ++variant) {
                        made_pack p = make_pack(show, static_cast<layout>(lay), eps, want, variant);
                        ++made;
                        file_list ls(p.files);
                        long pick = tvadb_pack_pick(&ls, 1, want);
                        // Tests the subtitles and not the picker, so a pack with a wrong pick is
                        // passed over and shows only in the count. The test for a negative pick
                        // has to come first, because -1 cast to size_t would index far outside the
                        // list.
                        if (pick < 0 || p.files[static_cast<size_t>(pick)].path != p.video)
                            continue;
                        ++packs;
                        std::vector<std::string> got = listed(member(p.files, p.video, 1, want));
                        if (got == p.want) {
                            ++exact;
                            continue;
                        }
                        // Fails the test but lets it run on, so the remaining packs are still
                        // counted and the figure is still printed.
                        ADD_FAILURE() << p.what;
                        // Counts only what was listed and shouldn't have been. A subtitle that is
                        // missing makes the pack inexact but adds nothing here.
                        for (const std::string &g : got)
                            wrong += std::find(p.want.begin(), p.want.end(), g) == p.want.end();
                    }
    std::printf("subtitles listed exactly: %d of %d right picks (%d packs made)\n", exact, packs,
                made);
    // Packs with a wrong pick are skipped, so without a floor a broken picker would leave nothing
    // to check and the test would pass.
    EXPECT_GE(packs, 1000);
    EXPECT_EQ(0, wrong);
    // At least 95 in 100, written as a product so that no division rounds the share: 1000 packs
    // need 950 exact ones.
    EXPECT_GE(exact * 100, packs * 95);
}

// Names built from the pieces that the reader treats specially, in any
// order: the member is empty or one well-formed array whose items are
// subtitle files of the pack with a link, never the video, each language a
// tag of the table.
TEST(SubtitlesOfTheVideo, HostileNamesKeepTheMemberWellFormed)
{
    // Separators, extensions, marks and languages that glue together into names no release would
    // have, such as an extension in the middle or a folder with no name. The pieces beyond ASCII
    // are whole UTF-8 sequences, so the names stay valid text and the strict JSON reader has no
    // cause of its own to refuse them.
    const char *const pieces[] = {"/",      ".",      "srt",    "SUB",     "idx",    "vtt",
                                  "[",      "]",      "(",      "-",       "_",      " ",
                                  "S01E05", "1x05",   "05",     "2_",      "English", "it",
                                  "pt-BR",  "Subs",   "sample", "Extras",  "\xe2\x80\x93",
                                  "\xc3\x87", "\xe4\xb8\xad\xe6\x96\x87", "forced", "mkv", "E05",
                                  "Season 1", "", "0000000000", "zh-Hant"};
    // Starts from a constant and lives outside the loop, so each pack goes on from where the last
    // one stopped.
    test_rng r{0x5ab7171e5ull};
    int listed_any = 0;
    for (int pack = 0; pack < 3000; ++pack) {
        std::vector<file> fs;
        // From 1 to 12 files. There must be at least one, since the video is drawn from them
        // below.
        size_t n = 1 + r.below(12);
        for (size_t i = 0; i < n; ++i) {
            std::string p;
            for (size_t k = 1 + r.below(10); k > 0; --k)
                p += pieces[r.below(sizeof pieces / sizeof *pieces)];
            // About half of the names get a proper ending, mostly .srt. Without this few packs
            // would have both a video and a subtitle, and the checks below would seldom run.
            if (r.one_in(2))
                p += r.one_in(2) ? ".srt" : r.one_in(2) ? ".mkv" : r.one_in(2) ? ".sub" : ".idx";
            // Roughly one file in eight has no link, which feeds the rule that such a file is
            // never listed.
            fs.push_back({p, static_cast<long long>(r.below(1000)), !r.one_in(8)});
        }
        // Any file can be the chosen one, a subtitle or a name without an extension included; the
        // member is then expected to be empty. The reference stays good because the pack doesn't
        // change after this.
        const std::string &video = fs[r.below(fs.size())].path;
        // Season and episode are drawn separately, so a request with only one of the two set comes
        // up as well.
        std::string m = member(fs, video, r.one_in(2) ? 0 : 1, r.one_in(2) ? 0 : 5);
        SCOPED_TRACE(bytes_shown(video) + " " + bytes_shown(m));
        if (m.empty())
            continue;
        ++listed_any;
        // Position 0 means that the member starts with exactly this text. As it reaches into the
        // first item, an empty array would fail too.
        ASSERT_EQ(0u, m.find(",\"Subtitles\":[{\"name\":"));
        std::string doc = "{" + m.substr(1) + "}";
        yyjson_doc *d = yyjson_read(doc.c_str(), doc.size(), 0);
        // Fatal, unlike the checks on the items, because everything after it reads from the
        // document.
        ASSERT_NE(nullptr, d);
        size_t i, max;
        yyjson_val *it;
        yyjson_arr_foreach(yyjson_obj_get(yyjson_doc_get_root(d), "Subtitles"), i, max, it) {
            // Exactly name, path, locator and language; a language that isn't known is still
            // written, as a null.
            EXPECT_EQ(4u, yyjson_obj_size(it));
            std::string path = yyjson_get_str(yyjson_obj_get(it, "path"));
            EXPECT_STREQ(path.c_str(), yyjson_get_str(yyjson_obj_get(it, "name")));
            EXPECT_NE(video, path);
            bool in_pack = false;
            // The path must come back unchanged from the JSON, and from a file that has a link.
            // Several files can share a path, so one with a link among them is enough.
            for (const file &f : fs)
                in_pack = in_pack || (f.path == path && f.link);
            EXPECT_TRUE(in_pack) << bytes_shown(path);
            // With no dot in the path, rfind gives npos, and adding 1 wraps it to 0. The whole
            // path is then taken as the extension and fails the check below.
            std::string ext = path.substr(path.rfind('.') + 1);
            // Extensions count in any case, and "SUB" is one of the pieces. The cast to unsigned
            // char is needed because tolower is undefined for the negative values that bytes
            // beyond ASCII can have.
            for (char &c : ext)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(ext == "srt" || ext == "ass" || ext == "ssa" || ext == "vtt" ||
                        ext == "sub" || ext == "idx")
                << bytes_shown(path);
            EXPECT_TRUE(yyjson_is_str(yyjson_obj_get(it, "locator")));
            yyjson_val *lang = yyjson_obj_get(it, "language");
            // Null is allowed, and otherwise the language has to be one of the table's tags. A
            // piece of the name passed through as it stands would fail.
            bool known = yyjson_is_null(lang);
            for (const tvadb_language &l : TVADB_LANGUAGES)
                known = known || (yyjson_is_str(lang) && std::strcmp(l.tag, yyjson_get_str(lang)) == 0);
            EXPECT_TRUE(known);
        }
        yyjson_doc_free(d);
    }
    // Packs without a member skip all the checks, so enough of them must have had one for the test
    // to mean anything.
    EXPECT_GT(listed_any, 100);
}

// ===========================================================================
// The download result
// ===========================================================================

using namespace ops;

// Forty hexadecimal digits, the length of a BitTorrent v1 info hash in a magnet link.
const std::string kHashS = "c0ffee00c0ffee00c0ffee00c0ffee00c0ff0026";
// Built from the constant above. Constants of one source file are set up in the order in which
// they are written, so these three must keep theirs.
const std::string kMagnetS = "magnet:?xt=urn:btih:" + kHashS + "&dn=Show.S01";
// The answer of the fake for the uploaded magnet. The tests expect this same text, byte for byte,
// as the result's Payload, and its id of 77 is the one that files() answers for.
const std::string kRecord = R"({"magnet":")" + kMagnetS + R"(","hash":")" + kHashS +
                            R"(","name":"Show.S01","ready":true,"id":77})";

// Sets up the three requests of a download on the fake: SetUp answers the upload, files() the
// listing of the pack, and unlocks() the link of one video. A test calls the last two before
// run().
class SubtitlesDownload : public FakeTest {
protected:
    void SetUp() override
    {
        // The base class goes first, so that what is set below is not undone by its own
        // preparation.
        FakeTest::SetUp();
        // The upload is a POST, and writes are switched on here before a test runs a download.
        tvadb_allow_writes(1);
        std::string enc;
        // Percent-encodes the magnet, because the fake is given the full address of the request.
        // Letters, digits, dot, hyphen and underscore stay; the rest become a percent sign and two
        // capital digits, so "magnet:?xt=" turns into "magnet%3A%3Fxt%3D".
        for (char c : kMagnetS) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
                enc += c;
            else {
                // Room for the percent sign, two digits and the closing zero. The cast below keeps
                // a negative char from being widened into more digits than that.
                char b[4];
                std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
                enc += b;
            }
        }
        tvadb_fake_set("POST", url("/magnet/upload", "&magnets[]=" + enc).c_str(), 200,
                       ok(R"({"magnets":[)" + kRecord + "]}").c_str());
    }
    // Takes the tree of the pack as a JSON array and wraps it in the answer for id 77. Calling it
    // again for the same id sets the answer for the same address.
    void files(const std::string &tree)
    {
        tvadb_fake_set("GET", url("/magnet/files", "&id[]=77").c_str(), 200,
                       ok(R"({"magnets":[{"id":"77","files":)" + tree + "}]}").c_str());
    }
    // The link goes into the address unencoded, so a test must use one that needs no encoding,
    // such as V1. The size is fixed at 9, unlike any size in the listings, which shows that
    // InstantSize comes from this answer.
    void unlocks(const std::string &link, const std::string &name)
    {
        tvadb_fake_set("GET", url("/link/unlock", "&link=" + link).c_str(), 200,
                       ok(R"({"link":"https://dl.example.net/)" + name + R"(","filename":")" +
                          name + R"(","filesize":9})")
                           .c_str());
    }
    // The extra text is placed right after the link's closing quote, so it has to begin with a
    // comma, as in ,"Season":1. Without it the request holds the link alone.
    Outcome run(const std::string &extra = "")
    {
        return download((R"({"Link":")" + kMagnetS + "\"" + extra + "}").c_str());
    }
};

// Runs two downloads on one pack, first by episode and then by size, and compares the whole result
// so that the place of the new member is fixed as well.
TEST_F(SubtitlesDownload, InstantResultGainsTheMemberAfterItsKeys)
{
    // Episode 2 has the larger video, so asking for episode 1 proves that the request decides, and
    // the second run finds episode 2 by size. Its last subtitle lies two folders down and writes
    // its ç as a JSON escape, which the result shows as plain UTF-8.
    files(R"([{"n":"Show.S01","e":[
        {"n":"Show.S01E01.mkv","s":700,"l":"V1"},
        {"n":"Show.S01E01.en.srt","s":7,"l":"T1"},
        {"n":"Show.S01E02.mkv","s":900,"l":"V2"},
        {"n":"Show.S01E02.en.srt","s":7,"l":"T2"},
        {"n":"Show.S01E02.pt-BR.srt","s":7},
        {"n":"Subs","e":[{"n":"Show.S01E02","e":[{"n":"3_Fran\u00e7ais.srt","s":7,"l":"T3"}]}]}]}])");
    unlocks("V1", "Show.S01E01.mkv");
    unlocks("V2", "Show.S01E02.mkv");
    Outcome o = run(R"(,"FullSeason":true,"Season":1,"Episode":1)");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // The keys of the instant result come first and unchanged, then the record, and the subtitles
    // last. Only T1 is listed, since the other subtitles are of episode 2.
    EXPECT_EQ(R"({"InstantURL":"https://dl.example.net/Show.S01E01.mkv","InstantName":"Show.S01E01.mkv","InstantSize":9,"Payload":)" +
                  kRecord +
                  R"(,"Subtitles":[{"name":"Show.S01/Show.S01E01.en.srt","path":"Show.S01/Show.S01E01.en.srt","locator":"T1","language":"en"}]})",
              o.out);
    EXPECT_EQ(o.out, o.result);
    // No request beyond the upload, the files and the one unlock.
    EXPECT_EQ(3, tvadb_fake_calls(nullptr, nullptr));

    // The largest-file mode: episode 2, whose Brazilian file has no link.
    o = run();
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // The paths are the folder names joined by slashes from the top of the tree, so the nested
    // subtitle shows Subs/Show.S01E02 in its path. That folder is what ties it to the episode, as
    // the file's own name has only a track number.
    EXPECT_EQ(R"({"InstantURL":"https://dl.example.net/Show.S01E02.mkv","InstantName":"Show.S01E02.mkv","InstantSize":9,"Payload":)" +
                  kRecord +
                  R"(,"Subtitles":[{"name":"Show.S01/Show.S01E02.en.srt","path":"Show.S01/Show.S01E02.en.srt","locator":"T2","language":"en"},)"
                  R"({"name":"Show.S01/Subs/Show.S01E02/3_Français.srt","path":"Show.S01/Subs/Show.S01E02/3_Français.srt","locator":"T3","language":"fr"}]})",
              o.out);
}

// The name and path of an item are the listing's, byte for byte.
TEST_F(SubtitlesDownload, ItemsCarryTheListingsPathAndLocator)
{
    // A quote in the folder, a tab in the file name and a quote in the link all need escaping, so
    // a path or locator that was escaped twice or not at all would differ from the listing.
    files(R"([{"n":"Sh\"ow","e":[{"n":"Show.S01E01.mkv","s":700,"l":"V1"},
        {"n":"Show.S01E01.\t.srt","s":7,"l":"https://alldebrid.com/f/a\"b"}]}])");
    unlocks("V1", "Show.S01E01.mkv");
    // The listing of the same pack is fetched first, to have the text that the download is held
    // against.
    Outcome l = list("m77");
    ASSERT_EQ(TVRCH_OK, l.rc) << l.error;
    Outcome o = run();
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // Raw strings, so the backslashes are part of the expected JSON and not escapes of C++. The
    // same two pieces are searched for in both results.
    const std::string item = R"("name":"Sh\"ow/Show.S01E01.\t.srt","path":"Sh\"ow/Show.S01E01.\t.srt")";
    const std::string locator = R"("locator":"https://alldebrid.com/f/a\"b")";
    // The listing has a folder flag and a size between path and locator, which the subtitle item
    // leaves out. That is why the text is compared in two pieces.
    EXPECT_NE(std::string::npos, l.out.find(item + R"(,"folder":false,"size":7,)" + locator));
    // The closing brackets in the expected text show that this is the only item and that nothing
    // follows the member. The name has just a tab after the episode, so its language is null.
    EXPECT_NE(std::string::npos, o.out.find(R"(,"Subtitles":[{)" + item + "," + locator +
                                            R"(,"language":null}]})"));
}

// Without a subtitle of the video the result is what it always was.
TEST_F(SubtitlesDownload, WithoutOneTheResultStaysAsItWas)
{
    // One video with two files that come close: an .nfo with the video's own name, which is no
    // subtitle, and a subtitle that marks episode 2. Being the only video doesn't make it a match
    // for that one.
    files(R"([{"n":"Show.S01E01.mkv","s":700,"l":"V1"},{"n":"Show.S01E01.nfo","s":7,"l":"N"},
        {"n":"Show.S01E02.en.srt","s":7,"l":"T2"}])");
    unlocks("V1", "Show.S01E01.mkv");
    const std::string plain =
        R"({"InstantURL":"https://dl.example.net/Show.S01E01.mkv","InstantName":"Show.S01E01.mkv","InstantSize":9,"Payload":)" +
        kRecord + "}";
    // Once by size and once by season and episode, since the two ways of choosing must both leave
    // the result without a Subtitles key, not with an empty or null one.
    for (const char *extra : {"", R"(,"FullSeason":true,"Season":1,"Episode":1)"}) {
        SCOPED_TRACE(extra);
        Outcome o = run(extra);
        ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
        EXPECT_EQ(plain, o.out);
    }
}

}  // namespace
