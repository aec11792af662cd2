// tvadb on the demo account (the library's fake transport): every command
// works offline with no settings, and the outputs are exactly these texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "cli.h"

using namespace tvadb_test;

namespace {

// The info hash is the 40 hex digits that a v1 magnet link needs, and the fake account answers it
// with magnet m1001, which is ready. A download of this link therefore gets as far as choosing a
// file. The tests of seasons, episodes and subtitles build on the nine files that "list m1001"
// shows.
const char *const READY =
    "magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001&dn=Night.Harbor.S01.1080p.WEB";
// Same form of link, but the account answers with m1004, which stays at "Downloading" 29%. A
// download of it still ends with status 0 and merely reports that there is no instant link, while
// "list m1004" fails with status 23.
const char *const FETCHING =
    "magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1004&dn=Still.Fetching.2024.1080p";

// The text must match the program's note to the byte, the newline included, because go() erases
// exactly this many characters. If the wording changes in the program, the note stays in r.err and
// the comparisons of standard error in the Demo tests fail.
const char *const DEMO_NOTE = "tvadb: the built-in demo account (--demo)\n";

// tvadb --demo; the one line that says so, which opens standard error once
// the library is loaded, is taken off (the tests of the account choice look
// at it).
class Demo : public ::testing::Test {
protected:
    // Runs the program once on the demo account and hands back its status, standard output and
    // standard error, the last without the demo note. An empty r.err in a Demo test thus means
    // that nothing but the note was printed. The entries of env are NAME=value strings, and input
    // is what the program finds on standard input.
    run_result go(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                  const std::string &input = "")
    {
        // --demo goes in front of the caller's arguments, so a case may start with a command or
        // with further options, such as {"--json", "list"}.
        std::vector<std::string> a = {"--demo"};
        a.insert(a.end(), args.begin(), args.end());
        run_result r = tvadb(a, home_.path(), env, input);
        // The note is taken off only where it opens the text; anywhere else it stays and makes the
        // comparison fail. A run that ends before the library is loaded, as with --library
        // /nonexistent/lib.so, prints no note, and its error text must pass through unchanged.
        // compare() copes with a text shorter than the note: it compares what there is and finds
        // it different.
        if (r.err.compare(0, std::strlen(DEMO_NOTE), DEMO_NOTE) == 0)
            r.err.erase(0, std::strlen(DEMO_NOTE));
        return r;
    }
    // googletest builds a new fixture object for each test, so a test starts with a home directory
    // of its own. All go() calls within one test share it, and a file that one run leaves there
    // would be seen by the next.
    temp_dir home_;
};

// One successful run: the arguments after --demo and the whole of standard output. The status has
// no field because the loops over these tables expect 0.
struct output_case {
    std::vector<std::string> args;
    // Compared with a std::string as a C string, so the expected text ends at its first NUL byte
    // and must spell out its last newline.
    const char *out;
};

}  // namespace

// Compares whole outputs, so column widths, alignment and the order of rows are part of what is
// tested. A change to the table layout or to the demo account's data shows up here first.
TEST_F(Demo, CommandsPrintExactly)
{
    // Sizes are in binary units with one decimal: English.srt has 48213 bytes, and 48213 / 1024 =
    // 47.08 gives 47.1 KiB. A magnet's size is the sum of its files: 9771050598 + 2048 =
    // 9771052646 bytes for m1002, shown as 9.1 GiB. In URLs the name is percent-encoded byte by
    // byte, so the two UTF-8 bytes of the accented letter become %C3%A9 and a space becomes %20. A
    // download that names no episode is expected to give the largest file, here S01E02 with 1.5
    // GiB.
    const output_case cases[] = {
        // The account by name; the ID only in --json.
        {{"validate"},
         "The service accepted the API key.\n"
         "Account: demo\n"
         "Premium: yes, until 2030-01-01\n"
         "Client:  moravel\n"
         "Runtime: ALLDEBRID\n"},
        {{"whoami"},
         "Account: demo\n"
         "Premium: yes, until 2030-01-01\n"
         "Key:     from the demo account\n"},
        // A row whose ID shows its name has no NAME column.
        {{"list"},
         "SIZE  ID\n"
         "   -  torrents\n"},
        // The magnets' state: ready, downloading with its progress, and one
        // that the service gave up on.
        {{"list", "torrents"},
         "NAME                             SIZE  STATUS                    ID\n"
         "Night.Harbor.S01.1080p.WEB    4.5 GiB  Ready                     m1001\n"
         "Open.Sky.2021.2160p           9.1 GiB  Ready                     m1002\n"
         "Public.Domain.Classics        2.2 GiB  Ready                     m1003\n"
         "Still.Fetching.2024.1080p     4.0 GiB  Downloading 29%           m1004\n"
         "Lost.Cause.1999             700.0 MiB  No peer after 30 minutes  m1005\n"},
        // A file's path once, in the ID that stream takes.
        {{"list", "m1001"},
         "     SIZE  ID\n"
         "  1.4 GiB  m1001/Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E01.1080p.WEB.mkv\n"
         "  1.5 GiB  m1001/Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E02.1080p.WEB.mkv\n"
         "  1.3 GiB  m1001/Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E03.1080p.WEB.mkv\n"
         "350.0 MiB  m1001/Night.Harbor.S01.1080p.WEB/Extras/Behind.the.Scenes.mkv\n"
         " 47.1 KiB  m1001/Night.Harbor.S01.1080p.WEB/Subs/English.srt\n"
         " 44.1 KiB  m1001/Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E01.en.srt\n"
         " 45.2 KiB  m1001/Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E02.en.srt\n"
         " 46.2 KiB  m1001/Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E02.fr.srt\n"
         " 43.8 KiB  m1001/Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E03.en.srt\n"},
        {{"list", "m1002"},
         "   SIZE  ID\n"
         "9.1 GiB  m1002/Open.Sky.2021.2160p.mkv\n"
         "2.0 KiB  m1002/Open.Sky.2021.2160p.nfo\n"},
        {{"list", "m1003"},
         "     SIZE  ID\n"
         "700.0 MiB  m1003/Public.Domain.Classics/Silent Era/1920s/The.Lantern.1925.mkv\n"
         "500.0 MiB  m1003/Public.Domain.Classics/Silent Era/Caf\xc3\xa9 Orchestra 1927.mkv\n"
         "  1.0 GiB  m1003/Public.Domain.Classics/Talkies/Night.Train.1934.mkv\n"
         "  1.2 KiB  m1003/Public.Domain.Classics/README.txt\n"},
        {{"stream", "English.srt"},
         "Name: English.srt\n"
         "Size: 47.1 KiB\n"
         "URL:  https://cdn.demo.invalid/dl/nh01s1/English.srt\n"},
        {{"stream", "m1003/Public.Domain.Classics/Silent Era/Caf\xc3\xa9 Orchestra 1927.mkv"},
         "Name: Caf\xc3\xa9 Orchestra 1927.mkv\n"
         "Size: 500.0 MiB\n"
         "URL:  https://cdn.demo.invalid/dl/pd1927/Caf%C3%A9%20Orchestra%201927.mkv\n"},
        {{"stream", "Public.Domain.Classics/Talkies/Night.Train.1934.mkv"},
         "Name: Night.Train.1934.mkv\n"
         "Size: 1.0 GiB\n"
         "URL:  https://cdn.demo.invalid/dl/pd1934/Night.Train.1934.mkv\n"},
        {{"stream", "{\"name\":\"x\",\"locator\":\"https://alldebrid.com/f/os2nfo\"}"},
         "Name: Open.Sky.2021.2160p.nfo\n"
         "Size: 2.0 KiB\n"
         "URL:  https://cdn.demo.invalid/dl/os2nfo/Open.Sky.2021.2160p.nfo\n"},
        {{"download", READY},
         "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n"
         "Instant: Night.Harbor.S01E02.1080p.WEB.mkv (1.5 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/nh0102/Night.Harbor.S01E02.1080p.WEB.mkv\n"
         "Subtitle: Night.Harbor.S01E02.en.srt (en)\n"
         "Subtitle: Night.Harbor.S01E02.fr.srt (fr)\n"},
        {{"download", READY, "--full-season", "--season", "1", "--episode", "3"},
         "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n"
         "Instant: Night.Harbor.S01E03.1080p.WEB.mkv (1.3 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/nh0103/Night.Harbor.S01E03.1080p.WEB.mkv\n"
         "Subtitle: Night.Harbor.S01E03.en.srt (en)\n"},
        // --season and --episode alone ask for the episode.
        {{"download", READY, "--season", "1", "--episode", "1"},
         "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n"
         "Instant: Night.Harbor.S01E01.1080p.WEB.mkv (1.4 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/nh0101/Night.Harbor.S01E01.1080p.WEB.mkv\n"
         "Subtitle: Night.Harbor.S01E01.en.srt (en)\n"},
        {{"download", "--season=1", "--episode=2", "https://links.demo.invalid/night-harbor-s01"},
         "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n"
         "Instant: Night.Harbor.S01E02.1080p.WEB.mkv (1.5 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/nh0102/Night.Harbor.S01E02.1080p.WEB.mkv\n"
         "Subtitle: Night.Harbor.S01E02.en.srt (en)\n"
         "Subtitle: Night.Harbor.S01E02.fr.srt (fr)\n"},
        {{"download", FETCHING},
         "Added: Still.Fetching.2024.1080p (magnet m1004, not ready yet)\n"
         "No instant link yet: the service is still fetching it (--wait SECONDS waits for it).\n"},
        {{"download", FETCHING, "--keep-instant-only"},
         "Added: Still.Fetching.2024.1080p (magnet m1004, not ready yet)\n"
         "No instant link; removed from the account again (--keep-instant-only).\n"},
        {{"download", "https://links.demo.invalid/night-harbor-s01"},
         "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n"
         "Instant: Night.Harbor.S01E02.1080p.WEB.mkv (1.5 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/nh0102/Night.Harbor.S01E02.1080p.WEB.mkv\n"
         "Subtitle: Night.Harbor.S01E02.en.srt (en)\n"
         "Subtitle: Night.Harbor.S01E02.fr.srt (fr)\n"},
        {{"download", "https://links.demo.invalid/open-sky.torrent"},
         "Added: Open.Sky.2021.2160p (magnet m1002, ready)\n"
         "Instant: Open.Sky.2021.2160p.mkv (9.1 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/os2160/Open.Sky.2021.2160p.mkv\n"},
    };
    for (const output_case &c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] == "login") {
            args.push_back("--poll-interval");
            args.push_back("0.01");
        }
        run_result r = go(args);
        // Names the failing case by its command and first argument, such as "list m1001". The size
        // check is needed because "validate" and "whoami" stand alone, and args[1] would then read
        // past the end.
        std::string what = args[0] + (args.size() > 1 ? " " + args[1] : "");
        // EXPECT, not ASSERT, so a failing case does not stop the loop and one run reports all the
        // cases that differ. Standard error goes into the message because it usually says why the
        // status is not 0.
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        // A successful command must keep standard error empty apart from the demo note, which go()
        // has already removed.
        EXPECT_EQ(r.err, "") << what;
    }
}

// The instructions and the waiting go to standard error, the outcome alone
// to standard output.
TEST_F(Demo, LoginPromptsOnStandardError)
{
    // The demo account answers the first check with "not activated yet", so the program has to
    // wait once before it asks again. A poll interval of 0.01 seconds keeps that wait from slowing
    // the test down.
    run_result r = go({"login", "--poll-interval", "0.01"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Activated (demo): the settings file is left as it is; run 'tvadb "
                     "login' for a real API key.\n");
    // The fixed lines go through lit(), while the last one is a pattern, because the time left
    // depends on how fast the run was. With a PIN good for 10 minutes, 10:00 or anything from 9:50
    // to 9:59 is accepted, which allows about ten seconds. The line break inside the raw string
    // belongs to the pattern: it is the newline that ends the message.
    EXPECT_TRUE(matches(r.err, lit("To log in, open https://pin.demo.invalid/?pin=DEMO\n"
                                   "and enter the PIN DEMO (it expires in 10 minutes).\n"
                                   "Waiting for activation...\n") +
                                   R"(not activated yet \(check 1\); the PIN expires in (9:5\d|10:00)
)"))
        << r.err;
    // The demo login writes nothing.
    struct stat st;
    // A result other than 0 means that the path does not exist. It is the directory that is looked
    // up, not a file in it, so even an empty settings directory left behind would fail the test.
    // The check means something because this home was new when the test began.
    EXPECT_NE(stat((home_.path() + "/.config/tvadb").c_str(), &st), 0);
}

// Compares the JSON as text, not as parsed values, so the order of the keys counts as well. A
// magnet has "id" before "locator", a file has them the other way round.
TEST_F(Demo, JsonIsTheLibrarysDocument)
{
    // These documents hold what the tables condense. The root's size of -1 is the "-" of the
    // table, and "Downloading 29%" is made of "status" and "progress", a key that only the
    // unfinished m1004 carries. A file's "path" is relative to its magnet, "name" is the last part
    // of that path, and "id" is the magnet, a slash and the path, as in
    // m1002/Open.Sky.2021.2160p.nfo. Where a text ends in a raw string, its newline follows as an
    // ordinary literal, since \n inside R"()" would be two characters.
    const output_case cases[] = {
        // The root item gets the id the table shows.
        {{"--json", "list"},
         "[{\"name\":\"torrents\",\"path\":\"torrents\",\"folder\":true,\"size\":-1,\"id\":"
         "\"torrents\"}]\n"},
        // Each magnet with what the service says of its state.
        {{"--json", "list", "torrents"},
         R"([{"name":"Night.Harbor.S01.1080p.WEB","path":"m1001","folder":true,"size":4876949041,"id":"m1001","locator":"m1001","status":"Ready","ready":true},)"
         R"({"name":"Open.Sky.2021.2160p","path":"m1002","folder":true,"size":9771052646,"id":"m1002","locator":"m1002","status":"Ready","ready":true},)"
         R"({"name":"Public.Domain.Classics","path":"m1003","folder":true,"size":2332034224,"id":"m1003","locator":"m1003","status":"Ready","ready":true},)"
         R"({"name":"Still.Fetching.2024.1080p","path":"m1004","folder":true,"size":4294967296,"id":"m1004","locator":"m1004","status":"Downloading","ready":false,"progress":29},)"
         R"({"name":"Lost.Cause.1999","path":"m1005","folder":true,"size":734003200,"id":"m1005","locator":"m1005","status":"No peer after 30 minutes","ready":false}])"
         "\n"},
        // A file's id is what 'tvadb stream' takes, as in the table: m<id>/PATH.
        {{"--json", "list", "m1002"},
         "[{\"name\":\"Open.Sky.2021.2160p.mkv\",\"path\":\"Open.Sky.2021.2160p.mkv\",\"folder\":"
         "false,\"size\":9771050598,\"locator\":\"https://alldebrid.com/f/os2160\",\"id\":\"m1002/"
         "Open.Sky.2021.2160p.mkv\"},{\"name\":\"Open.Sky.2021.2160p.nfo\",\"path\":\"Open.Sky.2021."
         "2160p.nfo\",\"folder\":false,\"size\":2048,\"locator\":\"https://alldebrid.com/f/"
         "os2nfo\",\"id\":\"m1002/Open.Sky.2021.2160p.nfo\"}]\n"},
        // A file in folders: the name is the file's own, as in the table.
        {{"--json", "list", "m1001"},
         "[{\"name\":\"Night.Harbor.S01E01.1080p.WEB.mkv\",\"path\":\"Night.Harbor.S01.1080p.WEB/"
         "Night.Harbor.S01E01.1080p.WEB.mkv\",\"folder\":false,\"size\":1503238553,\"locator\":"
         "\"https://alldebrid.com/f/nh0101\",\"id\":\"m1001/Night.Harbor.S01.1080p.WEB/Night.Harbor."
         "S01E01.1080p.WEB.mkv\"},{\"name\":\"Night.Harbor.S01E02.1080p.WEB.mkv\",\"path\":\"Night."
         "Harbor.S01.1080p.WEB/Night.Harbor.S01E02.1080p.WEB.mkv\",\"folder\":false,\"size\":"
         "1610612736,\"locator\":\"https://alldebrid.com/f/nh0102\",\"id\":\"m1001/Night.Harbor."
         "S01.1080p.WEB/Night.Harbor.S01E02.1080p.WEB.mkv\"},{\"name\":\"Night.Harbor.S01E03.1080p."
         "WEB.mkv\",\"path\":\"Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E03.1080p.WEB.mkv\","
         "\"folder\":false,\"size\":1395864371,\"locator\":\"https://alldebrid.com/f/nh0103\","
         "\"id\":\"m1001/Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E03.1080p.WEB.mkv\"},{\"name\":"
         "\"Behind.the.Scenes.mkv\",\"path\":\"Night.Harbor.S01.1080p.WEB/Extras/Behind.the.Scenes."
         "mkv\",\"folder\":false,\"size\":367001600,\"locator\":\"https://alldebrid.com/f/nh01x1\","
         "\"id\":\"m1001/Night.Harbor.S01.1080p.WEB/Extras/Behind.the.Scenes.mkv\"},{\"name\":"
         "\"English.srt\",\"path\":\"Night.Harbor.S01.1080p.WEB/Subs/English.srt\",\"folder\":false,"
         "\"size\":48213,\"locator\":\"https://alldebrid.com/f/nh01s1\",\"id\":\"m1001/Night."
         "Harbor.S01.1080p.WEB/Subs/English.srt\"}"
         R"(,{"name":"Night.Harbor.S01E01.en.srt","path":"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E01.en.srt","folder":false,"size":45109,"locator":"https://alldebrid.com/f/nh01s2","id":"m1001/Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E01.en.srt"})"
         R"(,{"name":"Night.Harbor.S01E02.en.srt","path":"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E02.en.srt","folder":false,"size":46271,"locator":"https://alldebrid.com/f/nh01s3","id":"m1001/Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E02.en.srt"})"
         R"(,{"name":"Night.Harbor.S01E02.fr.srt","path":"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E02.fr.srt","folder":false,"size":47318,"locator":"https://alldebrid.com/f/nh01s4","id":"m1001/Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E02.fr.srt"})"
         R"(,{"name":"Night.Harbor.S01E03.en.srt","path":"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E03.en.srt","folder":false,"size":44870,"locator":"https://alldebrid.com/f/nh01s5","id":"m1001/Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E03.en.srt"})"
         "]\n"},
        {{"validate", "--json"},
         "{\"ClientId\":\"moravel\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"demo-account\"}\n"},
        {{"--json", "stream", "Open.Sky.2021.2160p.nfo"},
         "{\"url\":\"https://cdn.demo.invalid/dl/os2nfo/Open.Sky.2021.2160p.nfo\",\"name\":"
         "\"Open.Sky.2021.2160p.nfo\",\"size\":2048}\n"},
        {{"--json", "download", FETCHING},
         "{\"magnet\":\"magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1004&dn=Still."
         "Fetching.2024.1080p\",\"hash\":\"c0ffee00c0ffee00c0ffee00c0ffee00c0ff1004\",\"name\":"
         "\"Still.Fetching.2024.1080p\",\"filename_original\":\"\",\"size\":4294967296,"
         "\"ready\":false,\"id\":1004}\n"},
    };
    for (const output_case &c : cases) {
        run_result r = go(c.args);
        // args[1] is read without a check, so each case in this table needs at least two
        // arguments. They have them, since --json always comes with a command. A new case with a
        // single argument would read past the end of the vector.
        EXPECT_EQ(r.status, 0) << c.args[1] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
    }
}

// Passes one item from "list --json" back to "stream -", which proves that the listing's objects
// are accepted as they are, with no field added or changed.
TEST_F(Demo, StreamReadsAnItemFromStandardInput)
{
    run_result listed = go({"--json", "list", "m1002"});
    // ASSERT ends the test here, since the text handling below makes no sense without a listing.
    ASSERT_EQ(listed.status, 0);
    // The second item of the listing, as a host would hand it back.
    size_t at = listed.out.find(",{");
    // The arithmetic below needs a real position. With npos, at + 1 would wrap round to 0 and the
    // cut would start at the opening bracket of the array.
    ASSERT_NE(at, std::string::npos);
    // Cuts the second object out of the array. It starts one past the comma, and the length leaves
    // out the closing bracket and the newline. For "[{a},{b}]" with its newline, 10 characters
    // long, the comma is at 4, so the cut takes 10 - 4 - 3 = 3 characters from position 5, which
    // is "{b}". This relies on the listing holding exactly two items and ending in a newline.
    std::string item = listed.out.substr(at + 1, listed.out.size() - at - 3);
    // The argument "-" makes stream read the item from standard input. The empty braces fill the
    // place of the environment, so that the item lands in the parameter for input.
    run_result r = go({"stream", "-"}, {}, item);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Name: Open.Sky.2021.2160p.nfo\n"
                     "Size: 2.0 KiB\n"
                     "URL:  https://cdn.demo.invalid/dl/os2nfo/Open.Sky.2021.2160p.nfo\n");
}

// One failing run, shared by the tables of the demo account and of the usage errors. Since the
// status is part of the case, one table can mix kinds of failure.
struct error_case {
    std::vector<std::string> args;
    // NAME=value strings added for this run alone, mostly empty. Cases use them to show that a bad
    // variable is refused like a bad option.
    std::vector<std::string> env;
    int status;
    // The whole of standard error, not a part of it, so a second line or a stray warning makes the
    // case fail.
    const char *err;
};

// Pins the status by which a script tells failures apart: 12 for something that is not there or
// was answered with HTTP 404, 18 for input or settings that cannot be read, 1 for a library that
// does not load, 2 for wrong usage, and 23 and 24 for the two kinds of magnet that are not ready.
TEST_F(Demo, FailuresGiveOneLineAndTheirStatus)
{
    // An argument of stream counts as a JSON entry when it starts with a brace: "{not json" fails
    // as JSON with status 18, while "[1]" is looked up as a file name and ends with 12. A folder
    // name gets a suggestion when it is close to a real one, as "Torrents" and "torrent" are, and
    // none when it is not, as "movies". Several texts include the system's own error messages, so
    // the cases depend on their English wording, on /etc/passwd being readable and on /nonexistent
    // being absent.
    const error_case cases[] = {
        // MAGNET_NOT_READY has a status of its own.
        {{"list", "m1004"}, {}, 23, "tvadb: magnet m1004 is not ready: Downloading, 29%\n"},
        // ... and so has a magnet the service gave up on (MAGNET_FAILED).
        {{"list", "m1005"}, {}, 24, "tvadb: magnet m1005 is not ready: No peer after 30 minutes\n"},
        {{"list", "m999"}, {}, 12, "tvadb: magnet/files answered HTTP 404\n"},
        {{"list", "Torrents"}, {}, 12, "tvadb: no such folder: Torrents; did you mean torrents?\n"},
        {{"list", "torrent"}, {}, 12, "tvadb: no such folder: torrent; did you mean torrents?\n"},
        {{"list", "movies"}, {}, 12, "tvadb: no such folder: movies\n"},
        {{"stream", "nothing.mkv"}, {}, 12, "tvadb: no file nothing.mkv in the account\n"},
        {{"stream", "{\"name\":\"x\"}"}, {}, 12, "tvadb: entry has no locator/link/path\n"},
        {{"stream", "[1]"}, {}, 12, "tvadb: no file [1] in the account\n"},
        {{"stream", "{not json"}, {}, 18, "tvadb: entry is not a JSON object\n"},
        // The link's own HTTP error, named as such.
        {{"download", "https://nowhere.invalid/x"}, {}, 12,
         "tvadb: https://nowhere.invalid/x answered HTTP 404\n"},
        {{"validate", "--settings", "/nonexistent/settings.json"}, {}, 18,
         "tvadb: cannot read /nonexistent/settings.json: No such file or directory\n"},
        {{"--library", "/nonexistent/lib.so", "list"}, {}, 1,
         "tvadb: cannot load the library: /nonexistent/lib.so: cannot open shared object file: "
         "No such file or directory\n"},
        // Authorities that cannot be used are a usage error with the demo
        // too, before anything else is done.
        {{"--cacert", "/etc/passwd", "validate"}, {}, 2,
         "tvadb: /etc/passwd (--cacert) holds no certificate: it takes PEM certificates "
         "(-----BEGIN CERTIFICATE-----)\n"},
        {{"--cacert", "/nonexistent/ca.pem", "validate"}, {}, 2,
         "tvadb: cannot read /nonexistent/ca.pem (--cacert): No such file or directory\n"},
        {{"--capath", "/etc/passwd", "validate"}, {}, 2,
         "tvadb: cannot read /etc/passwd (--capath): not a directory\n"},
    };
    for (const error_case &c : cases) {
        run_result r = go(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args.back();
        // A failure leaves standard output empty, so a script that captures it never takes an
        // error for a result.
        EXPECT_EQ(r.out, "") << c.args[0] << " " << c.args.back();
    }
}

// Walks one settings file through four contents and expects a different outcome for each, which
// shows that --settings decides the key even when --demo is given. The steps share one path and
// each rewrites the file just before its run, so a step must not be moved away from its write.
TEST_F(Demo, SettingsFileReplacesTheDemoKey)
{
    std::string path = home_.path() + "/s.json";
    write_text(path, "{\"APIKey\":\"tvadb-demo-key\",\"CustomName\":\"Living Room\",\"ID\":\"x1\"}");
    // The key is the demo's own, so the account answers, and the other fields show that the file
    // was read: CustomName appears as ClientId and ID as "x1", in place of "moravel" and
    // "demo-account".
    run_result r = go({"--json", "--settings", path, "validate"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"ClientId\":\"Living Room\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"x1\"}\n");

    write_text(path, "{\"APIKey\":\"tvadb-demo-key\",\"RuntimeType\":\"OTHER\"}");
    r = go({"--settings", path, "validate"});
    // A RuntimeType that names another service is an error of the settings, hence 18, although the
    // key in the file is the one the demo account accepts.
    EXPECT_EQ(r.status, 18);
    EXPECT_EQ(r.err, "tvadb: RuntimeType is \"OTHER\", this handler is \"ALLDEBRID\"\n");

    // The fake's built-in answer for the sentinel key.
    write_text(path, "{\"APIKey\":\"QX-NOP-ZZT\"}");
    r = go({"--settings", path, "validate"});
    // Status 11 means that the service refused the key. The message also has to say where the key
    // came from, and so it contains the path exactly as it was passed.
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.err, "tvadb: AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid; the key comes "
                     "from --settings " + path + ": get a new key for it with 'tvadb login' and "
                     "the same --settings\n");
    // Not the demo key: the demo account has no answers for it.
    write_text(path, "{\"APIKey\":\"someone-else\"}");
    r = go({"--settings", path, "validate"});
    // An unknown key gives 12 and not 11: the account has no answer prepared, so the request ends
    // in a plain HTTP 404 and not in a refusal of the key.
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.err, "tvadb: user request answered HTTP 404\n");

    // The key from the environment is not the demo's: --demo leaves it out.
    r = go({"--json", "validate"}, {"TVADB_API_KEY=someone-else"});
    // The same key made the run above fail when it came from the settings file. Success here, with
    // the demo account's own ID, shows that the variable was not used.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"ClientId\":\"moravel\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":"
                     "\"demo-account\"}\n");
}

// stdout holds the URL alone, for mpv "$(tvadb stream --url NAME)".
TEST_F(Demo, StreamUrlPrintsTheUrlAlone)
{
    // The option is tried after and before the command, and the item once as a bare file name and
    // once as a full ID. Both must lead to the same file. The vectors are written with their type
    // because a loop over nested braces alone could not deduce one.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"stream", "--url", "English.srt"},
          std::vector<std::string>{"--url", "stream",
                                   "m1001/Night.Harbor.S01.1080p.WEB/Subs/English.srt"}}) {
        run_result r = go(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Exactly one line with its newline. The shell's $(...) drops the newline at the end, so
        // the player receives the bare URL.
        EXPECT_EQ(r.out, "https://cdn.demo.invalid/dl/nh01s1/English.srt\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Usage, VersionNamesTheProgramAndTheLoadedLibrary)
{
    // The Usage tests have no fixture, so they make their own home and call tvadb() directly.
    // Nothing is added to the arguments and nothing is taken off standard error.
    temp_dir home;
    run_result r = tvadb({"--version"}, home.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The line breaks in the raw string are part of the pattern, so two full lines are expected.
    // The library's path varies with the build: it must begin with a slash, and the end of the
    // pattern accepts a plain .so as well as one followed by version numbers.
    EXPECT_TRUE(matches(r.out, R"(tvadb 1\.0\.0
libtavrin-moravel-alldebrid-client 1\.0\.0 \(/[^\n]*/libtavrin-moravel-alldebrid-client\.so[.0-9]*\)
)")) << r.out;
    EXPECT_EQ(r.err, "");

    // The program's own version does not depend on the library, so it is still printed when the
    // library cannot be loaded. The error goes to standard error and the status becomes 1.
    r = tvadb({"--library", "/nonexistent/lib.so", "--version"}, home.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "tvadb 1.0.0\n");
    EXPECT_EQ(r.err, "tvadb: cannot load the library: /nonexistent/lib.so: cannot open shared "
                     "object file: No such file or directory\n");
}

// Every option of the table is in the help of the program or of its command.
TEST(Usage, HelpListsEveryOption)
{
    temp_dir home;
    std::string all = tvadb({"--help"}, home.path()).out;
    // The texts of the program and of its commands are joined into one, so an option counts as
    // documented wherever it appears. Which command explains it is not tested here.
    for (const char *cmd : {"validate", "list", "stream", "download", "login"})
        all += tvadb({cmd, "--help"}, home.path()).out;
    // The two spaces in front tie the match to the start of an option's entry and not to a mention
    // in running text. The space after names such as "  --url " keeps a longer name with the same
    // beginning from matching.
    for (const char *opt :
         {"  --transport fake|http", "  --settings FILE", "  --api-base URL", "  --library PATH",
          "  --json ", "  --timeout SECONDS", "  --connect-timeout SECONDS",
          "  --max-response BYTES", "  --retry N", "  --proxy URL", "  --verbose ", "  --version ",
          "  -h, --help ", "  --url ", "  --season N ", "  --episode N ", "  --full-season ",
          "  --keep-instant-only ", "  --subs "})
        EXPECT_NE(all.find(opt), std::string::npos) << opt;
    // The hidden one stays out.
    EXPECT_EQ(all.find("--poll-interval"), std::string::npos);
}

TEST(Usage, HelpForTheProgramAndEachCommand)
{
    temp_dir home;
    run_result main_help = tvadb({"--help"}, home.path());
    EXPECT_EQ(main_help.status, 0);
    // 38 is the length of the usage line with its newline. compare() sets that many characters of
    // the output against the whole literal, so the number has to change together with the text.
    EXPECT_EQ(main_help.out.compare(0, 38, "Usage: tvadb [OPTIONS] COMMAND [ARGS]\n"), 0);
    // The help contains the table of exit statuses. One line near its start and one further on are
    // looked up, as scripts depend on these numbers.
    EXPECT_NE(main_help.out.find("  11  AUTH: the service refused the credentials\n"),
              std::string::npos);
    EXPECT_NE(main_help.out.find("   4  the output could not be written"), std::string::npos);
    // "help" and "--help" must print the same text, and the loop below demands the same of "help
    // CMD", "-h CMD" and "CMD --help". Comparing the outputs with each other avoids a copy of each
    // help text here.
    EXPECT_EQ(tvadb({"help"}, home.path()).out, main_help.out);
    for (const char *cmd : {"validate", "list", "stream", "download", "login"}) {
        run_result r = tvadb({cmd, "--help"}, home.path());
        EXPECT_EQ(r.status, 0) << cmd;
        EXPECT_NE(r.out.find(std::string("tvadb [OPTIONS] ") + cmd), std::string::npos) << cmd;
        EXPECT_EQ(tvadb({"help", cmd}, home.path()).out, r.out) << cmd;
        EXPECT_EQ(tvadb({"-h", cmd}, home.path()).out, r.out) << cmd;
    }
}

// These are macros and not constants because the compiler joins neighbouring string literals,
// which it cannot do with a const char pointer. This one and the next end in a newline, so they
// come last in an expected text.
#define SEE_DL " (see tvadb download --help)\n"
#define SEE_LIST " (see tvadb list --help)\n"
// Has no newline of its own, since a pointer to the command's help always follows. The limits it
// names are checked in SecondsAreParsedStrictly, which accepts 86400 and refuses 0 and 86400.5.
#define TIMEOUT_RANGE "must be a number of seconds above 0 and at most 86400 (a day), such as 30 or 0.5"
// The upper limit is 2^63 - 1, the largest signed 64-bit number. It applies to the result in
// bytes, after the suffix has been multiplied in.
#define CAP_RANGE                                                                 \
    "must be a whole number of bytes from 1 to 9223372036854775807, or of KiB, MiB or GiB " \
    "with k, M or G after it, such as 1M"

// -q keeps the demo account's note off; errors are shown all the same.
TEST(Usage, MistakesGiveStatusTwoAndOneLine)
{
    temp_dir home;
    // Some cases fix an order of checks. "x" is no usable link, yet "download x --season -1"
    // complains about --season, so options are checked before the link. The pointer at the end
    // names the command's help even if the bad option came before the command. 9007199254740992G
    // is 2^53 times 2^30, or 2^83, which a 64-bit product would turn into 0. The magnet link with
    // a v2 hash alone is well formed but not supported, and so it has status 16 while the others
    // have 2. missing.torrent must not exist in the working directory.
    const error_case cases[] = {
        {{}, {}, 2, "tvadb: no command given (see tvadb --help)\n"},
        {{"frobnicate"}, {}, 2, "tvadb: no command frobnicate (see tvadb --help)\n"},
        {{"lsit", "torrents"}, {}, 2,
         "tvadb: no command lsit; did you mean list? (see tvadb --help)\n"},
        {{"downlaod", "x"}, {}, 2,
         "tvadb: no command downlaod; did you mean download? (see tvadb --help)\n"},
        {{"help", "frobnicate"}, {}, 2, "tvadb: no command frobnicate (see tvadb --help)\n"},
        {{"help", "strem"}, {}, 2, "tvadb: no command strem; did you mean stream? (see tvadb --help)\n"},
        {{"list", "--bogus"}, {}, 2, "tvadb: unknown option --bogus" SEE_LIST},
        {{"--jsno", "list"}, {}, 2, "tvadb: unknown option --jsno; did you mean --json?" SEE_LIST},
        {{"download", "x", "--sesaon", "1"}, {}, 2,
         "tvadb: unknown option --sesaon; did you mean --season?" SEE_DL},
        {{"--transport", "carrier-pigeon", "list"}, {}, 2,
         "tvadb: --transport must be fake or http, not carrier-pigeon" SEE_LIST},
        {{"--transport"}, {}, 2, "tvadb: --transport needs a value (see tvadb --help)\n"},
        {{"--demo", "--api-base", "http://127.0.0.1:1/v4", "list"}, {}, 2,
         "tvadb: --api-base goes with the service, not with the demo account" SEE_LIST},
        {{"--demo", "--transport", "http", "list"}, {}, 2,
         "tvadb: --transport http and --demo do not go together" SEE_LIST},
        {{"--transport", "http", "--api-base", "127.0.0.1/v4", "list"}, {}, 2,
         "tvadb: --api-base must be an http:// or https:// URL" SEE_LIST},
        {{"list", "--season", "1"}, {}, 2, "tvadb: --season belongs to 'tvadb download'" SEE_LIST},
        {{"--keep-instant-only", "stream", "x"}, {}, 2,
         "tvadb: --keep-instant-only belongs to 'tvadb download' (see tvadb stream --help)\n"},
        {{"download", READY, "--url"}, {}, 2, "tvadb: --url belongs to 'tvadb stream'" SEE_DL},
        {{"--json", "stream", "--url", "English.srt"}, {}, 2,
         "tvadb: --url and --json do not go together: --url prints the URL alone (see tvadb "
         "stream --help)\n"},
        {{"--version=1"}, {}, 2, "tvadb: --version takes no value (see tvadb --help)\n"},
        {{"download", "x", "--season", "-1"}, {}, 2,
         "tvadb: --season must be a whole number from 0 to 2147483647" SEE_DL},
        {{"download", "x", "--episode", "99999999999"}, {}, 2,
         "tvadb: --episode must be a whole number from 1 to 2147483647" SEE_DL},
        // Season 0 holds a pack's specials; episodes count from 1.
        {{"download", "x", "--season", "0", "--episode", "0"}, {}, 2,
         "tvadb: --episode must be a whole number from 1 to 2147483647" SEE_DL},
        // Past the range of a 64-bit count: refused, never wrapped around.
        {{"download", "x", "--season", "9999999999999999999"}, {}, 2,
         "tvadb: --season must be a whole number from 0 to 2147483647" SEE_DL},
        {{"download", "x", "--episode=99999999999999999999999"}, {}, 2,
         "tvadb: --episode must be a whole number from 1 to 2147483647" SEE_DL},
        // One of the two names no episode.
        {{"download", READY, "--episode", "3"}, {}, 2,
         "tvadb: --season and --episode go together: --season N --episode N names one episode"
         SEE_DL},
        {{"download", READY, "--full-season", "--season", "1"}, {}, 2,
         "tvadb: --season and --episode go together: --season N --episode N names one episode"
         SEE_DL},
        // The download argument is checked before anything is sent.
        {{"download", "not a link"}, {}, 2,
         "tvadb: download takes a magnet link, an http:// or https:// URL, or a torrent file; "
         "\"not a link\" is none of them\n"},
        {{"download", "{}"}, {}, 2,
         "tvadb: download takes a magnet link, an http:// or https:// URL, or a torrent file; "
         "\"{}\" is none of them\n"},
        {{"download", "ftp://example.invalid/a.torrent"}, {}, 2,
         "tvadb: download fetches http:// and https:// links only, not ftp://\n"},
        {{"download", "missing.torrent"}, {}, 2,
         "tvadb: cannot read missing.torrent: No such file or directory (download takes a magnet "
         "link, an http:// or https:// URL, or a torrent file)\n"},
        {{"download", "/"}, {}, 2, "tvadb: / is not a file\n"},
        {{"download", "magnet:?xt=urn:btih:c0ffee"}, {}, 2,
         "tvadb: not a usable magnet link: it needs xt=urn:btih: with a 40-digit hex or "
         "32-character base32 info hash\n"},
        {{"download", "magnet:?dn=Night.Harbor"}, {}, 2,
         "tvadb: not a usable magnet link: it needs xt=urn:btih: with a 40-digit hex or "
         "32-character base32 info hash\n"},
        {{"download", "magnet:?xt=urn:btmh:1220c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0"
                      "ffee00c0ffee00c0ff1001"},
         {}, 16,
         "tvadb: this magnet link has only a BitTorrent v2 info hash (btmh); the library adds "
         "magnet links with a v1 info hash (btih) only\n"},
        {{"--max-response", "9999999999999999999", "list"}, {}, 2,
         "tvadb: --max-response " CAP_RANGE SEE_LIST},
        {{"--max-response=9223372036854775808", "list"}, {}, 2,
         "tvadb: --max-response " CAP_RANGE SEE_LIST},
        {{"list"}, {"TVADB_MAX_RESPONSE=9999999999999999999"}, 2,
         "tvadb: TVADB_MAX_RESPONSE " CAP_RANGE SEE_LIST},
        {{"list"}, {"TVADB_MAX_RESPONSE=123456789012345678901234567890"}, 2,
         "tvadb: TVADB_MAX_RESPONSE " CAP_RANGE SEE_LIST},
        {{"download", "x", "--full-season=yes"}, {}, 2, "tvadb: --full-season takes no value" SEE_DL},
        {{"--max-response", "12x", "list"}, {}, 2, "tvadb: --max-response " CAP_RANGE SEE_LIST},
        {{"--max-response", "1MB", "list"}, {}, 2, "tvadb: --max-response " CAP_RANGE SEE_LIST},
        {{"--max-response", "M", "list"}, {}, 2, "tvadb: --max-response " CAP_RANGE SEE_LIST},
        {{"--max-response", "0k", "list"}, {}, 2, "tvadb: --max-response " CAP_RANGE SEE_LIST},
        // A suffix that would pass the largest count is refused, not wrapped.
        {{"--max-response", "9007199254740992G", "list"}, {}, 2,
         "tvadb: --max-response " CAP_RANGE SEE_LIST},
        {{"list"}, {"TVADB_MAX_RESPONSE=0"}, 2, "tvadb: TVADB_MAX_RESPONSE " CAP_RANGE SEE_LIST},
        // Every command refuses arguments it has no use for.
        {{"validate", "extra"}, {}, 2, "tvadb: validate takes no arguments (see tvadb validate --help)\n"},
        {{"download"}, {}, 2, "tvadb: download needs one LINK" SEE_DL},
        {{"download", READY, READY}, {}, 2, "tvadb: download needs one LINK" SEE_DL},
        {{"stream"}, {}, 2, "tvadb: stream needs one ITEM (see tvadb stream --help)\n"},
        {{"stream", "a", "b"}, {}, 2, "tvadb: stream needs one ITEM (see tvadb stream --help)\n"},
        {{"list", "a", "b"}, {}, 2, "tvadb: list takes at most one FOLDER" SEE_LIST},
        {{"help", "list", "x"}, {}, 2, "tvadb: help takes at most one COMMAND (see tvadb --help)\n"},
        {{"login", "my-api-key"}, {}, 2,
         "tvadb: login takes no arguments (the key is never taken from the command line) (see "
         "tvadb login --help)\n"},
        // A proxy that cannot be used is refused before anything is tried.
        {{"--proxy", "bogus://x", "validate"}, {}, 2,
         "tvadb: --proxy bogus://x cannot be used: its scheme is none of http, https, socks4, "
         "socks4a, socks5 and socks5h (see tvadb validate --help)\n"},
        {{"--proxy", "http://", "validate"}, {}, 2,
         "tvadb: --proxy http:// cannot be used: it names no host (see tvadb validate --help)\n"},
        {{"--print-completion", "tcsh"}, {}, 2, "tvadb: no completion for tcsh: bash, zsh or fish\n"},
    };
    for (const error_case &c : cases) {
        // -q is in front of each case, also of the one with no arguments. That run therefore
        // reports "no command given" in one line, whereas tvadb without any argument at all prints
        // the whole usage, as BareTvadbPrintsTheUsage expects.
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = tvadb(args, home.path(), c.env);
        // back() must not be called on an empty vector, and the first case has no arguments, so it
        // gets a label of its own.
        std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
    }
}

// Seconds are digits with at most one decimal point, within a day; all else
// is refused with the range, never read as strtod would read it.
TEST(Usage, SecondsAreParsedStrictly)
{
    temp_dir home;
    // strtod would take several of these: 0x10 as 16, 1e3 as 1000, " 5" with its leading space,
    // and inf and nan. The others are 0 itself, numbers above a day such as 86400.5, a second
    // decimal point, and texts with no digit in them.
    for (const char *bad : {"0", "0x10", "1e3", "-1", " 5", "5 ", "inf", "nan", "99999999999",
                            "86400.5", "1.2.3", ".", ""}) {
        // There is no -q here, and the exact comparison of standard error below still holds: a bad
        // value is refused before the program prints any note about the account.
        run_result r = tvadb({"--timeout", bad, "list"}, home.path());
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err, "tvadb: --timeout " TIMEOUT_RANGE SEE_LIST) << bad;
    }
    // The variable goes through the same strict reading as the option, and the message names the
    // variable, so the user knows where the bad value was set.
    run_result r = tvadb({"list"}, home.path(), {"TVADB_RETRY_DELAY=0x1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tvadb: TVADB_RETRY_DELAY " TIMEOUT_RANGE SEE_LIST);
    // 86400 is the limit itself and still allowed, .5 shows that no digit is needed before the
    // point, and 007 that leading zeros do no harm. Success is judged by the status alone.
    for (const char *good : {"86400", "0.5", ".5", "30", "007"}) {
        r = tvadb({"-q", "--timeout", good, "list"}, home.path());
        EXPECT_EQ(r.status, 0) << good << ": " << r.err;
    }
}

TEST_F(Demo, LargestCountsAreAccepted)
{
    // 2^63 - 1 is the last value accepted. One more, 9223372036854775808, is among the refused
    // cases of MistakesGiveStatusTwoAndOneLine, so the two tests together fix the limit exactly.
    run_result r = go({"--max-response", "9223372036854775807", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SIZE  ID\n"
                     "   -  torrents\n");
    // The number is longer than the 19 digits of the largest count, but its value is just 65536.
    // The range must be judged by the value, not by the number of digits.
    r = go({"list"}, {"TVADB_MAX_RESPONSE=00000000000000000000000000065536"});
    EXPECT_EQ(r.status, 0) << r.err;

    r = go({"download", READY, "--full-season", "--season", "2147483647", "--episode",
            "2147483647"});
    // 2147483647 is the largest number allowed for both options. Status 3 instead of 2 shows that
    // it passed the range check, that the magnet was added and that the search for the episode
    // then found nothing.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n");
    EXPECT_EQ(r.err, "tvadb: season 2147483647 episode 2147483647 is not in this magnet; the "
                     "magnet was added to the account all the same (m1001)\n");
}

// The subtitles of the unlocked file: named below it, and with --subs
// unlocked through stream_url, each with its URL (with --json, each stream
// result as a line of its own after the download's document).
TEST_F(Demo, DownloadNamesTheSubtitlesAndUnlocksThemWithSubs)
{
    // The subtitles listed are those of the chosen episode: two for S01E02, one for S01E03, and
    // not English.srt from the same folder, whose name has no episode. In the JSON case the output
    // is two documents, each on a line of its own. The first gives a subtitle's "name" with its
    // folders, the second, which is the result of unlocking it, gives the bare file name.
    const output_case cases[] = {
        {{"download", READY, "--subs"},
         "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n"
         "Instant: Night.Harbor.S01E02.1080p.WEB.mkv (1.5 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/nh0102/Night.Harbor.S01E02.1080p.WEB.mkv\n"
         "Subtitle: Night.Harbor.S01E02.en.srt (en)\n"
         "  URL:    https://cdn.demo.invalid/dl/nh01s3/Night.Harbor.S01E02.en.srt\n"
         "Subtitle: Night.Harbor.S01E02.fr.srt (fr)\n"
         "  URL:    https://cdn.demo.invalid/dl/nh01s4/Night.Harbor.S01E02.fr.srt\n"},
        {{"download", "--subs", "--season", "1", "--episode", "3", READY},
         "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n"
         "Instant: Night.Harbor.S01E03.1080p.WEB.mkv (1.3 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/nh0103/Night.Harbor.S01E03.1080p.WEB.mkv\n"
         "Subtitle: Night.Harbor.S01E03.en.srt (en)\n"
         "  URL:    https://cdn.demo.invalid/dl/nh01s5/Night.Harbor.S01E03.en.srt\n"},
        // A file without subtitles, and a magnet not ready: nothing more.
        {{"download", "--subs", "https://links.demo.invalid/open-sky.torrent"},
         "Added: Open.Sky.2021.2160p (magnet m1002, ready)\n"
         "Instant: Open.Sky.2021.2160p.mkv (9.1 GiB)\n"
         "URL:     https://cdn.demo.invalid/dl/os2160/Open.Sky.2021.2160p.mkv\n"},
        {{"download", "--subs", FETCHING},
         "Added: Still.Fetching.2024.1080p (magnet m1004, not ready yet)\n"
         "No instant link yet: the service is still fetching it (--wait SECONDS waits for it).\n"},
        {{"--json", "download", "--subs", "--season", "1", "--episode", "3", READY},
         R"({"InstantURL":"https://cdn.demo.invalid/dl/nh0103/Night.Harbor.S01E03.1080p.WEB.mkv",)"
         R"("InstantName":"Night.Harbor.S01E03.1080p.WEB.mkv","InstantSize":1395864371,"Payload":)"
         R"({"magnet":"magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001&dn=Night.Harbor.S01.1080p.WEB",)"
         R"("hash":"c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001","name":"Night.Harbor.S01.1080p.WEB",)"
         R"("filename_original":"","size":4876949041,"ready":true,"id":1001},)"
         R"("Subtitles":[{"name":"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E03.en.srt",)"
         R"("path":"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E03.en.srt",)"
         R"("locator":"https://alldebrid.com/f/nh01s5","language":"en"}]})"
         "\n"
         R"({"url":"https://cdn.demo.invalid/dl/nh01s5/Night.Harbor.S01E03.en.srt",)"
         R"("name":"Night.Harbor.S01E03.en.srt","size":44870})"
         "\n"},
    };
    for (const output_case &c : cases) {
        run_result r = go(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "");
    }
    // --json alone prints the document as it stands, and nothing more.
    run_result r = go({"--json", "download", "--season", "1", "--episode", "3", READY});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first newline must be the last character, so there is one document on one line and no
    // result for a subtitle after it. Empty output would satisfy this line too, because npos
    // equals 0 - 1 in size_t, so the search below is needed as well.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_NE(r.out.find(R"(,"Subtitles":[)"), std::string::npos) << r.out;
}

// On a terminal the rows fit its width, a long cell losing its middle;
// --wide and a pipe keep every cell whole.
TEST_F(Demo, RowsFitTheTerminal)
{
    // go() cannot be used, as the program has to see a terminal. A Python helper starts it on one
    // with the given number of columns, and -q keeps the demo note away, since nothing strips it
    // here.
    run_result r = run({TVADB_PYTHON, TVADB_ON_TTY, "--cols", "50", "--stdout", TVADB_EXE, "-q",
                        "--demo", "list", "m1001"},
                       clean_env({"HOME=" + home_.path()}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The terminal writes each line's end as CR LF.
    EXPECT_EQ(r.out, "     SIZE  ID\r\n"
                     "  1.4 GiB  m1001/Night.Harbor.\xe2\x80\xa6" "01E01.1080p.WEB.mkv\r\n"
                     "  1.5 GiB  m1001/Night.Harbor.\xe2\x80\xa6" "01E02.1080p.WEB.mkv\r\n"
                     "  1.3 GiB  m1001/Night.Harbor.\xe2\x80\xa6" "01E03.1080p.WEB.mkv\r\n"
                     "350.0 MiB  m1001/Night.Harbor.\xe2\x80\xa6" "hind.the.Scenes.mkv\r\n"
                     " 47.1 KiB  m1001/Night.Harbor.\xe2\x80\xa6" "EB/Subs/English.srt\r\n"
                     " 44.1 KiB  m1001/Night.Harbor.\xe2\x80\xa6" "arbor.S01E01.en.srt\r\n"
                     " 45.2 KiB  m1001/Night.Harbor.\xe2\x80\xa6" "arbor.S01E02.en.srt\r\n"
                     " 46.2 KiB  m1001/Night.Harbor.\xe2\x80\xa6" "arbor.S01E02.fr.srt\r\n"
                     " 43.8 KiB  m1001/Night.Harbor.\xe2\x80\xa6" "arbor.S01E03.en.srt\r\n");
    r = run({TVADB_PYTHON, TVADB_ON_TTY, "--cols", "60", "--stdout", TVADB_EXE, "-q", "--demo",
             "list", "torrents"},
            clean_env({"HOME=" + home_.path()}));
    // NAME and STATUS share the shortage here and are cut to 20 columns each, while SIZE and ID
    // stay whole: 20 + 2 + 9 + 2 + 20 + 2 + 5 = 60. Open.Sky.2021.2160p has 19 characters, so it
    // fits and is left as it is.
    EXPECT_EQ(r.out, "NAME                       SIZE  STATUS                ID\r\n"
                     "Night.Harb\xe2\x80\xa6" "1080p.WEB    4.5 GiB  Ready                 m1001\r\n"
                     "Open.Sky.2021.2160p     9.1 GiB  Ready                 m1002\r\n"
                     "Public.Dom\xe2\x80\xa6" ".Classics    2.2 GiB  Ready                 m1003\r\n"
                     "Still.Fetc\xe2\x80\xa6" "024.1080p    4.0 GiB  Downloading 29%       m1004\r\n"
                     "Lost.Cause.1999       700.0 MiB  No peer af\xe2\x80\xa6" "0 minutes  m1005\r\n");
    r = run({TVADB_PYTHON, TVADB_ON_TTY, "--cols", "50", "--stdout", TVADB_EXE, "-q", "--demo",
             "list", "--wide", "m1002"},
            clean_env({"HOME=" + home_.path()}));
    EXPECT_EQ(r.out, "   SIZE  ID\r\n"
                     "9.1 GiB  m1002/Open.Sky.2021.2160p.mkv\r\n"
                     "2.0 KiB  m1002/Open.Sky.2021.2160p.nfo\r\n");
}

// Bare tvadb is asking how to use it.
TEST(Usage, BareTvadbPrintsTheUsage)
{
    temp_dir home;
    run_result r = tvadb({}, home.path());
    // Usage printed unasked is an error: status 2, with the text on standard error and nothing on
    // standard output. "tvadb --help" prints its text to standard output with status 0.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // 39 is the length of the usage line with both newlines, and it must match the literal for the
    // comparison to succeed.
    EXPECT_EQ(r.err.compare(0, 39, "Usage: tvadb [OPTIONS] COMMAND [ARGS]\n\n"), 0) << r.err;
    EXPECT_NE(r.err.find("\nCommands:\n"), std::string::npos);
}

// Asked for S02E01 of a first-season pack: never the largest file with
// status 0, but the plain answer that the episode is not there, and that the
// magnet was added.
TEST_F(Demo, AnEpisodeNotInTheMagnetHasItsOwnStatus)
{
    // The second form has the options in another order and adds --keep-instant-only. The expected
    // text is the same, so that option does not take the magnet off the account again when the
    // episode is missing, unlike for a magnet that is not ready yet.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"download", READY, "--season", "2", "--episode", "1"},
          std::vector<std::string>{"download", "--full-season", "--season=2", "--episode=1",
                                   "--keep-instant-only", READY}}) {
        run_result r = go(args);
        EXPECT_EQ(r.status, 3) << args.back();
        // The magnet is added before its files are searched, so this line is already on standard
        // output when the run ends with status 3. A script must not take it for success.
        EXPECT_EQ(r.out, "Added: Night.Harbor.S01.1080p.WEB (magnet m1001, ready)\n");
        EXPECT_EQ(r.err, "tvadb: season 2 episode 1 is not in this magnet; the magnet was added "
                         "to the account all the same (m1001)\n");
    }
    // Season 0, the specials, is asked for as any other.
    run_result r = go({"download", READY, "--season", "0", "--episode", "1"});
    // Status 3 and not 2: season 0 is within the range allowed, and this pack simply has no such
    // episode. Episode 0, in contrast, is refused as a usage error.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "tvadb: season 0 episode 1 is not in this magnet; the magnet was added to "
                     "the account all the same (m1001)\n");
}
