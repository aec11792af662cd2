// tvadb over real HTTP against the stand-in service: the commands, the PIN
// login, and the faults (each with its exit status and one clear line,
// never a hang).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "cli.h"

using namespace tvadb_test;

namespace {

// go() passes this key in TVADB_API_KEY by default. The settings files and the expected saved
// files below spell out the same text by hand, so a change here has to be made there as well.
const char *const KEY = "standin-key";
// A macro rather than a constant, so that the compiler joins it to the literals next to it in the
// case tables. One table compares it as plain text and another puts it inside a regular
// expression; both work because it holds no character that is special in an expression.
#define HINT                                                                             \
    "; the key comes from TVADB_API_KEY, which wins over the login file: put a new key there, " \
    "or unset it and run 'tvadb login'"

class OverHttp : public ::testing::Test {
protected:
    explicit OverHttp(std::vector<std::string> options = {}) : server_(options) {}

    std::vector<std::string> http_args(const std::vector<std::string> &args)
    {
        // These options come before the command and its own arguments. The base ends in /v4, yet
        // the expected requests show some calls going to /v4.1/ on the same host.
        std::vector<std::string> a = {"--transport", "http", "--api-base", server_.base() + "/v4"};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    }
    // An env argument replaces the default list, it is not added to it. A test that sets another
    // variable must name the key again if it wants one, and {} runs the command with no key from
    // the environment.
    run_result go(const std::vector<std::string> &args,
                  std::vector<std::string> env = {std::string("TVADB_API_KEY=") + KEY},
                  const std::string &input = "", double limit_s = 30)
    {
        return tvadb(http_args(args), home_.path(), env, input, limit_s);
    }
    std::string settings(const std::string &json)
    {
        // The counter is raised before use, so the calls of one test give settings-1.json,
        // settings-2.json and so on, and a later file does not overwrite an earlier one.
        std::string p = home_.path() + "/settings-" + std::to_string(++files_) + ".json";
        write_text(p, json);
        return p;
    }

    standin server_;
    temp_dir home_;
    int files_ = 0;
};

// A command line and the exact stdout it must give. Exit status 0 and an empty stderr are common
// to the whole table, so they are not fields.
struct output_case {
    std::vector<std::string> args;
    const char *out;
};

std::string harbor_magnet()
{
    return "magnet:?xt=urn:btih:5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a501&dn=Harbor.Lights.S02.720p";
}

}  // namespace

TEST_F(OverHttp, CommandsPrintExactly)
{
    std::string torrent = server_.base() + "/files/tiny.torrent";
    // A web link without .torrent in its path: its cases expect the same magnet m501 that the
    // magnet link itself gives.
    std::string to_magnet = server_.base() + "/files/harbor-lights";
    // Sizes are in binary units with one decimal: the files of m501 are 700 + 750 + 10 = 1460 MiB,
    // about 1.43 GiB, which the listing shows as 1.4 GiB. When a download names no season or
    // episode, the file expected from m501 is the 750 MiB one, the largest; naming episode 1 gives
    // the 700 MiB one instead.
    const output_case cases[] = {
        {{"--settings", settings("{\"APIKey\":\"standin-key\",\"ID\":\"acct-7\"}"), "validate"},
         "The service accepted the API key.\n"
         "Account: standin\n"
         "Premium: yes, until 2030-01-01\n"
         "Client:  moravel\n"
         "Runtime: ALLDEBRID\n"},
        {{"whoami"},
         "Account: standin\n"
         "Premium: yes, until 2030-01-01\n"
         "Key:     from TVADB_API_KEY\n"},
        {{"list"},
         "SIZE  ID\n"
         "   -  torrents\n"},
        {{"list", "torrents"},
         "NAME                       SIZE  STATUS       ID\n"
         "Harbor.Lights.S02.720p  1.4 GiB  Ready        m501\n"
         "Tiny.Film.2019.1080p    2.0 GiB  Ready        m502\n"
         "Being.Fetched.2024      3.0 GiB  Downloading  m503\n"},
        {{"list", "m501"},
         "     SIZE  ID\n"
         "700.0 MiB  m501/Harbor.Lights.S02.720p/Harbor.Lights.S02E01.720p.mkv\n"
         "750.0 MiB  m501/Harbor.Lights.S02.720p/Harbor.Lights.S02E02.720p.mkv\n"
         " 10.0 MiB  m501/Harbor.Lights.S02.720p/Sample/sample.mkv\n"},
        {{"stream", "sample.mkv"},
         "Name: sample.mkv\n"
         "Size: 10.0 MiB\n"
         "URL:  https://cdn.standin.invalid/dl/hl02sm/sample.mkv\n"},
        {{"stream", "m502/Tiny.Film.2019.1080p.mkv"},
         "Name: Tiny.Film.2019.1080p.mkv\n"
         "Size: 2.0 GiB\n"
         "URL:  https://cdn.standin.invalid/dl/tf2019/Tiny.Film.2019.1080p.mkv\n"},
        {{"download", harbor_magnet()},
         "Added: Harbor.Lights.S02.720p (magnet m501, ready)\n"
         "Instant: Harbor.Lights.S02E02.720p.mkv (750.0 MiB)\n"
         "URL:     https://cdn.standin.invalid/dl/hl0202/Harbor.Lights.S02E02.720p.mkv\n"},
        {{"download", to_magnet, "--full-season", "--season", "2", "--episode", "1"},
         "Added: Harbor.Lights.S02.720p (magnet m501, ready)\n"
         "Instant: Harbor.Lights.S02E01.720p.mkv (700.0 MiB)\n"
         "URL:     https://cdn.standin.invalid/dl/hl0201/Harbor.Lights.S02E01.720p.mkv\n"},
        // --season and --episode alone ask for the episode.
        {{"download", to_magnet, "--season", "2", "--episode", "1"},
         "Added: Harbor.Lights.S02.720p (magnet m501, ready)\n"
         "Instant: Harbor.Lights.S02E01.720p.mkv (700.0 MiB)\n"
         "URL:     https://cdn.standin.invalid/dl/hl0201/Harbor.Lights.S02E01.720p.mkv\n"},
        {{"download", torrent},
         "Added: Tiny.Film.2019.1080p (magnet m502, ready)\n"
         "Instant: Tiny.Film.2019.1080p.mkv (2.0 GiB)\n"
         "URL:     https://cdn.standin.invalid/dl/tf2019/Tiny.Film.2019.1080p.mkv\n"},
        {{"download", "magnet:?xt=urn:btih:5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a503&dn=B",
          "--keep-instant-only"},
         "Added: Being.Fetched.2024 (magnet m503, not ready yet)\n"
         "No instant link; removed from the account again (--keep-instant-only).\n"},
    };
    for (const output_case &c : cases) {
        run_result r = go(c.args);
        // Label for a failed case. The size is tested first because cases such as whoami have one
        // argument and no args[1].
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        // An empty stderr also rules out a retry notice or a warning on a command that otherwise
        // succeeded.
        EXPECT_EQ(r.err, "") << what;
    }
}

TEST_F(OverHttp, RequestsAreTheLibrarys)
{
    // ASSERT, not EXPECT: the list below covers both commands together, so comparing it would tell
    // nothing once one of them has failed.
    ASSERT_EQ(go({"list", "torrents"}).status, 0);
    ASSERT_EQ(go({"download", server_.base() + "/files/tiny.torrent"}).status, 0);
    // The tracker address is encoded twice: ':' is %3a inside the magnet link, and its '%' becomes
    // %25 when the whole link is put into the query, giving %253a. The m of m502 is a prefix of
    // tvadb's own and is dropped from the id sent. The request for the torrent shows no bearer, so
    // the key does not go along with a web link.
    std::vector<std::string> expected = {
        // The key travels in the Authorization header, never in the URL.
        "GET /v4.1/magnet/status?agent=moravel bearer=***",
        // tvadb reads the torrent itself and adds its magnet link.
        "GET /files/tiny.torrent",
        "POST /v4/magnet/upload?agent=moravel&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A"
        "b65454047e03f6185638a42c57d35ed4fb7ee592%26dn%3DTiny.Film.2019.1080p.mkv%26tr%3Dudp%253a"
        "%252f%252ftracker.standin.invalid%253a6969%252fannounce bearer=***",
        "GET /v4/magnet/files?agent=moravel&id[]=502 bearer=***",
        "GET /v4/link/unlock?agent=moravel&link=https%3A%2F%2Falldebrid.com%2Ff%2Ftf2019 bearer=***",
    };
    // Comparing whole lists checks order and number too, so one request too many fails the test as
    // surely as a missing one.
    EXPECT_EQ(server_.requests(), expected);
}

TEST_F(OverHttp, AnEpisodeNotInTheMagnetIsSaidAndNothingIsUnlocked)
{
    // The listing of m501 above holds episodes 1 and 2 of season 2, so 7 can't be found. The files
    // can be examined only after the upload, which is why the Added line is still on stdout
    // although the command fails.
    run_result r = go({"download", harbor_magnet(), "--season", "2", "--episode", "7"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "Added: Harbor.Lights.S02.720p (magnet m501, ready)\n");
    EXPECT_EQ(r.err, "tvadb: season 2 episode 7 is not in this magnet; the magnet was added to "
                     "the account all the same (m501)\n");
    // The list ends with magnet/files. A link/unlock after it would mean that some other file had
    // been unlocked in place of the missing episode.
    std::vector<std::string> expected = {
        "POST /v4/magnet/upload?agent=moravel&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A"
        "5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a501%26dn%3DHarbor.Lights.S02.720p bearer=***",
        "GET /v4/magnet/files?agent=moravel&id[]=501 bearer=***",
    };
    EXPECT_EQ(server_.requests(), expected);
}

// A web link that answers with an HTTP error: the message names the status,
// and nothing reaches the service.
TEST_F(OverHttp, AWebLinkThatFailsNamesItsStatus)
{
    // Codes that put the fault on the link itself (403, 404, 410) give 12, the status other tests
    // expect for something not found. Codes from 500 up give 14, the status for a server that
    // fails.
    const struct {
        int http;
        int status;
    } cases[] = {{404, 12}, {410, 12}, {403, 12}, {500, 14}, {502, 14}};
    for (const auto &c : cases) {
        std::string url = server_.base() + "/files/status/" + std::to_string(c.http);
        run_result r = go({"download", url});
        EXPECT_EQ(r.status, c.status) << c.http;
        EXPECT_EQ(r.err, "tvadb: " + url + " answered HTTP " + std::to_string(c.http) + "\n");
        EXPECT_EQ(r.out, "");
    }
    for (const std::string &line : server_.requests())
        EXPECT_EQ(line.find("/v4/"), std::string::npos) << line;
}

TEST_F(OverHttp, JsonAndAgentFromTheEnvironment)
{
    // The environment gives a key but no ID, so the one printed is made up by tvadb and can be
    // checked by its form alone: a UUID whose third group starts with 4 and whose fourth starts
    // with 9.
    run_result r = go({"--json", "validate"},
                      {std::string("TVADB_API_KEY=") + KEY, "TVADB_AGENT=Living Room"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(matches(r.out, R"(\{"ClientId":"Living Room","RuntimeType":"ALLDEBRID","ID":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-9[0-9a-f]{3}-[0-9a-f]{12}"\}\n)"))
        << r.out;
    // The agent name has a space: it stays as it is in the JSON output but must travel as %20 in
    // the URL.
    EXPECT_EQ(server_.requests().back(), "GET /v4/user?agent=Living%20Room bearer=***");

    // This call uses the default environment, without TVADB_AGENT. The size is in bytes here:
    // 734003200 = 700 x 1048576, the file that the listing shows as 700.0 MiB.
    r = go({"--json", "stream", "Harbor.Lights.S02E01.720p.mkv"});
    EXPECT_EQ(r.out, "{\"url\":\"https://cdn.standin.invalid/dl/hl0201/Harbor.Lights.S02E01.720p.mkv\","
                     "\"name\":\"Harbor.Lights.S02E01.720p.mkv\",\"size\":734003200}\n");
}

TEST_F(OverHttp, TheKeyIsNeverPrinted)
{
    const std::string secret = "s3cret-Key-That-Must-Not-Show";
    run_result r = go({"--verbose", "validate"}, {"TVADB_API_KEY=" + secret});
    EXPECT_EQ(r.status, 11);
    // The service reports a refused key in the body of an HTTP 200 answer, so status 11 has to
    // come from the error code in that body and not from HTTP. The byte count is left open with
    // \d+.
    EXPECT_TRUE(matches(r.err, "tvadb: GET " + lit(server_.base()) +
                                   R"(/v4/user\?agent=moravel -> HTTP 200, \d+ bytes
tvadb: AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid; the key comes from TVADB_API_KEY, which wins over the login file: put a new key there, or unset it and run 'tvadb login'
)"))
        << r.err;
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    EXPECT_EQ(r.err.find(secret), std::string::npos);

    // Also when the transport fails and the library shows the URL.
    int port = closed_port();
    r = tvadb({"--transport", "http", "--api-base", "http://127.0.0.1:" + std::to_string(port) + "/v4",
               "--verbose", "list", "torrents"},
              home_.path(), {"TVADB_API_KEY=" + secret});
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    // Proves that the URL really was printed, with the key masked. Without this the check above
    // would also pass if the message had no URL in it at all.
    EXPECT_NE(r.err.find("apikey=***"), std::string::npos) << r.err;
}

// Each case fails for another reason and must leave stdout empty, so that a script reading it
// never takes part of an error for a result.
TEST_F(OverHttp, FailuresOfTheServiceHaveTheirStatus)
{
    const struct {
        std::vector<std::string> args;
        // Given in every case, because it replaces the default environment of go(). The last case
        // passes an empty list to run with no key at all.
        std::vector<std::string> env;
        // Scripts can tell the failures apart by these: 11 a refused key, 12 something that isn't
        // there or isn't accepted as a link, 18 no key to be found, 23 a magnet that is still
        // being fetched.
        int status;
        // Compared as plain text, unlike the err fields of the tables further down, which are
        // regular expressions; nothing is escaped here.
        const char *err;
    } cases[] = {
        {{"validate"}, {"TVADB_API_KEY=wrong"}, 11,
         "tvadb: AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid" HINT "\n"},
        {{"list", "torrents"}, {"TVADB_API_KEY=wrong"}, 11,
         "tvadb: AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid" HINT "\n"},
        // m503 is not ready: the service refuses its files with
        // MAGNET_INVALID_ID and its state says why.
        {{"list", "m503"}, {std::string("TVADB_API_KEY=") + KEY}, 23,
         "tvadb: magnet m503 is not ready: Downloading\n"},
        // Its listing fails and the lookup goes on past it.
        {{"stream", "nothing.mkv"}, {std::string("TVADB_API_KEY=") + KEY}, 12,
         "tvadb: no file nothing.mkv in the account\n"},
        {{"list", "m99999"}, {std::string("TVADB_API_KEY=") + KEY}, 12,
         "tvadb: AllDebrid error MAGNET_INVALID_ID: Magnet ID is invalid.\n"},
        {{"stream", "{\"locator\":\"https://alldebrid.com/f/none\"}"},
         {std::string("TVADB_API_KEY=") + KEY}, 12,
         "tvadb: AllDebrid error LINK_HOST_NOT_SUPPORTED: This host or link is not supported\n"},
        {{"download", "magnet:?xt=urn:btih:0000000000000000000000000000000000000000"},
         {std::string("TVADB_API_KEY=") + KEY}, 12,
         "tvadb: AllDebrid error MAGNET_INVALID_URI: This magnet is not valid\n"},
        {{"validate"}, {}, 18,
         "tvadb: no API key: run 'tvadb login', set TVADB_API_KEY, or pass --settings FILE\n"},
    };
    for (const auto &c : cases) {
        run_result r = go(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
    }
}

TEST_F(OverHttp, DefaultSettingsFileIsRead)
{
    // Where the settings are looked for under HOME when XDG_CONFIG_HOME is not set.
    std::string dir = home_.path() + "/.config/tvadb";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    // Both files in this test hold the same valid key and differ in ID, so the ID printed tells
    // which of them was read.
    write_text(dir + "/settings.json", "{\"APIKey\":\"standin-key\",\"ID\":\"from-home\"}");
    // With no key in the environment and no --settings, the file is the one place the key can come
    // from.
    run_result r = go({"--json", "validate"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"ClientId\":\"moravel\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"from-home\"}\n");

    // XDG_CONFIG_HOME wins over HOME.
    std::string xdg = home_.path() + "/xdg";
    // XDG_CONFIG_HOME stands in for ~/.config itself, so the tvadb directory lies right under it.
    // The file under HOME is left in place: both now exist, and the ID shows which one wins.
    ASSERT_EQ(std::system(("mkdir -p '" + xdg + "/tvadb'").c_str()), 0);
    write_text(xdg + "/tvadb/settings.json", "{\"APIKey\":\"standin-key\",\"ID\":\"from-xdg\"}");
    r = go({"--json", "validate"}, {"XDG_CONFIG_HOME=" + xdg});
    EXPECT_EQ(r.out, "{\"ClientId\":\"moravel\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"from-xdg\"}\n");
}

// --------------------------------------------------------------------------
// Login through the PIN flow
// --------------------------------------------------------------------------

namespace {

// Permission bits of a file, or -1 if stat() fails, which the tests use to check that a file does
// not exist. The mask drops the file type, so a regular file with st_mode 0100600 gives 0600.
int mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// What login prints before its first check. The expiry is in words, such as "10 minutes" or "1
// second". This is plain text holding '?' and parentheses, so it must go through lit() before it
// becomes part of a regular expression.
std::string login_text(const standin &s, const char *pin, const char *expiry)
{
    return std::string("To log in, open ") + s.base() + "/pin/?pin=" + pin + "\nand enter the PIN " +
           pin + " (it expires in " + expiry + ").\nWaiting for activation...\n";
}

// The instructions, then a line for each of `checks` checks that found the
// PIN not activated yet: a regular expression.
std::string prompt_and_waiting(const standin &s, const char *pin, const char *expiry, int checks)
{
    // The fixed text is escaped first and the waiting lines, which are expressions already, are
    // added after it; escaping the whole at the end would spoil them.
    std::string re = lit(login_text(s, pin, expiry));
    // Starts at 1 because the messages number the checks from 1: checks = 2 adds the lines for
    // check 1 and check 2. The time left is matched by its form, as it runs down during the test.
    // The raw string ends in a real line break, which is part of what must match.
    for (int i = 1; i <= checks; ++i)
        re += R"(not activated yet \(check )" + std::to_string(i) +
              R"(\); the PIN expires in \d+:\d\d
)";
    return re;
}

}  // namespace

// The whole login: ask for a PIN, poll until it is activated, save the key in a directory that
// does not exist yet, then use the saved key.
TEST_F(OverHttp, LoginSavesTheKeyForTheOwnerOnly)
{
    std::string xdg = home_.path() + "/cfg";
    run_result r = go({"login", "--poll-interval", "0.05"}, {"XDG_CONFIG_HOME=" + xdg});
    std::string file = xdg + "/tvadb/settings.json";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in. API key saved to " + file + "\n");
    // Two waiting lines but three pin/check requests in the list below: the third check finds the
    // PIN activated and prints no line of its own.
    EXPECT_TRUE(matches(r.err, prompt_and_waiting(server_, "P001", "10 minutes", 2))) << r.err;
    EXPECT_EQ(r.out.find(KEY), std::string::npos);
    EXPECT_EQ(read_text(file), "{\n    \"APIKey\": \"standin-key\"\n}\n");
    // The file holds the key in plain text, so neither group nor others may read it, and the
    // directory made for it is closed to them as well.
    EXPECT_EQ(mode_of(file), 0600);
    EXPECT_EQ(mode_of(xdg + "/tvadb"), 0700);
    // None of these shows a bearer: there is no key yet while the PIN flow runs.
    std::vector<std::string> expected = {
        "GET /v4.1/pin/get?agent=moravel",
        "POST /v4/pin/check?agent=moravel",
        "POST /v4/pin/check?agent=moravel",
        "POST /v4/pin/check?agent=moravel",
    };
    // Compared before the next command, whose requests would go into the same log.
    EXPECT_EQ(server_.requests(), expected);

    // The saved file is the default settings from now on.
    r = go({"--json", "list"}, {"XDG_CONFIG_HOME=" + xdg});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Where the key comes from is said by whoami, by a refusal and by logout;
// login warns when the variable will hide the key it saves.
TEST_F(OverHttp, KeySourcesAreNamedAndLogoutRemovesTheLoginFile)
{
    // A complete NAME=value setting here, ready for the env lists, not a bare path as in the test
    // before; the path of the file is therefore spelled out on its own.
    std::string xdg = "XDG_CONFIG_HOME=" + home_.path() + "/cfg";
    std::string file = home_.path() + "/cfg/tvadb/settings.json";
    run_result r = go({"-q", "login", "--poll-interval", "0.05"}, {xdg, "TVADB_API_KEY=other"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in. API key saved to " + file + "\n");
    // Starts with a line break so that the warning is shown to begin a line of its own.
    std::string warning = "\ntvadb: warning: TVADB_API_KEY is set and wins over the key saved in " +
                          file + ": unset TVADB_API_KEY to use the saved key\n";
    // Looks at the end of stderr, as the PIN prompt comes before it. The size is compared first
    // because the subtraction is unsigned: with a shorter stderr it would wrap to a huge position
    // and compare() would throw.
    EXPECT_TRUE(r.err.size() > warning.size() &&
                r.err.compare(r.err.size() - warning.size(), warning.size(), warning) == 0)
        << r.err;
    // Without the variable no warning.
    r = go({"-q", "login", "--poll-interval", "0.05"}, {xdg});
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

    // Run without TVADB_API_KEY, so the key saved by the second login is the one in use and the
    // one named.
    r = go({"whoami"}, {xdg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Account: standin\nPremium: yes, until 2030-01-01\n"
                     "Key:     from the login file " + file + "\n");
    std::string other = settings("{\"APIKey\":\"standin-key\"}");
    // The login file is still there and holds a good key too, so this shows that --settings wins
    // over it.
    r = go({"--settings", other, "whoami"}, {xdg});
    EXPECT_EQ(r.out, "Account: standin\nPremium: yes, until 2030-01-01\n"
                     "Key:     from --settings " + other + "\n");
    r = go({"--json", "whoami"}, {xdg});
    // premiumUntil is in Unix seconds: 1893456000 is 2030-01-01 00:00 UTC, the date the plain
    // output shows.
    EXPECT_EQ(r.out, "{\"username\":\"standin\",\"premium\":true,\"premiumUntil\":1893456000,"
                     "\"keySource\":\"the login file " + file + "\"}\n");

    // A refused key from the login file names it.
    write_text(file, "{\"APIKey\":\"stale\"}");
    r = go({"validate"}, {xdg});
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.err, "tvadb: AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid; the key comes "
                     "from the login file " + file + ": get a new key with 'tvadb login'\n");

    // logout removes the login file alone, and names the source it leaves.
    r = go({"logout"}, {xdg, "TVADB_API_KEY=other"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Logged out: removed " + file + "\n"
                     "The key in use comes from TVADB_API_KEY, which logout leaves as it is.\n");
    // -1 means stat() found no file, so it was removed and not just emptied.
    EXPECT_EQ(mode_of(file), -1);
    // The login file is gone by now. Logging out once more is no error: status 0 and a line that
    // says there was nothing to remove.
    r = go({"--settings", other, "logout"}, {xdg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No login file to remove (" + file + ")\n"
                     "The key in use comes from --settings " + other +
                     ", which logout leaves as it is.\n");
    // logout must not touch a file named with --settings, though it is the source of the key in
    // use.
    EXPECT_EQ(read_text(other), "{\"APIKey\":\"standin-key\"}");
    // No request at all.
    EXPECT_EQ(server_.requests().back(), "GET /v4/user?agent=moravel bearer=***");
}

// On a terminal the wait for the PIN is one line, redrawn in place, that
// says what it waits on and for how long.
TEST_F(OverHttp, OnATerminalThePinWaitIsOneLine)
{
    std::string file = home_.path() + "/pin.json";
    // A helper script runs tvadb on a terminal 100 columns wide, so the command line begins with
    // Python and the script and can't go through tvadb() or go(). The width leaves room for the
    // whole status line.
    std::vector<std::string> args = {TVADB_PYTHON, TVADB_ON_TTY, "--cols", "100", TVADB_EXE};
    for (const std::string &a :
         http_args({"--settings", file, "login", "--poll-interval", "0.05"}))
        args.push_back(a);
    // run() is called directly here, so HOME and the retry delay are set by hand.
    run_result r = run(args, clean_env({"HOME=" + home_.path(), "TVADB_RETRY_DELAY=0.01"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The terminal writes each line's end as CR LF.
    std::string head = login_text(server_, "P001", "10 minutes");
    // Turns each LF into CR LF. Moving on by 2 steps over both characters: an LF found at 5
    // becomes CR at 5 and LF at 6, and the search resumes at 7. A smaller step would find the LF
    // just written again and never end.
    for (size_t at = 0; (at = head.find('\n', at)) != std::string::npos; at += 2)
        head.replace(at, 1, "\r\n");
    // Each redraw starts with \r, which takes the cursor back to the first column, and ends with
    // ESC [K, which clears what a longer earlier line left behind. {2} stands for the two checks
    // that found the PIN not activated; one line end closes the line when the wait is over.
    EXPECT_TRUE(matches(r.err, lit(head) +
                                   R"((\rtvadb: waiting for the PIN: not activated yet \(check \d\); )"
                                   R"(the PIN expires in \d+:\d\d, 0:00 elapsed\x1b\[K){2}\r\n)"))
        << r.err;
}

TEST_F(OverHttp, LoginKeepsOtherSettingsAndTightensTheMode)
{
    // An old key among other settings: login has to replace the key and carry the rest over.
    std::string file = settings("{\"APIKey\":\"old\",\"CustomName\":\"Den\",\"ID\":\"a\"}");
    // Readable by all on purpose, so that the 0600 checked below must come from login and not from
    // the way the file was made.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    run_result r = go({"--settings", file, "login", "--poll-interval", "0.05"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    // The order is checked too: CustomName and ID keep theirs, while APIKey, first in the old
    // file, now comes last.
    EXPECT_EQ(read_text(file),
              "{\n    \"CustomName\": \"Den\",\n    \"ID\": \"a\",\n    \"APIKey\": \"standin-key\"\n}\n");
    EXPECT_EQ(mode_of(file), 0600);
    // The settings' agent name is the one the PIN flow sends, as the
    // library sends it with the key.
    std::vector<std::string> expected = {
        "GET /v4.1/pin/get?agent=Den",
        "POST /v4/pin/check?agent=Den",
        "POST /v4/pin/check?agent=Den",
        "POST /v4/pin/check?agent=Den",
    };
    EXPECT_EQ(server_.requests(), expected);
}

// A settings file that can't be parsed may be something the user still needs, so login fails
// rather than replace it.
TEST_F(OverHttp, LoginLeavesAFileThatIsNotJsonAlone)
{
    std::string file = settings("not json");
    run_result r = go({"--settings", file, "login", "--poll-interval", "0.05"}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The prompt and both waiting lines come first: the file is complained of after the PIN has
    // been activated, when the key is to be saved.
    EXPECT_TRUE(matches(r.err, prompt_and_waiting(server_, "P001", "10 minutes", 2) +
                                   lit("tvadb: " + file + " is not a JSON object; left as it is\n")))
        << r.err;
    EXPECT_EQ(read_text(file), "not json");
}

// --pin-expire-after counts checks: the first check finds the PIN waiting, the second is told that
// it has expired. Don't mix it up with --pin-expires-in below, which is the PIN's lifetime in
// seconds.
class ExpiringPin : public OverHttp {
protected:
    ExpiringPin() : OverHttp({"--activate-after", "0", "--pin-expire-after", "2"}) {}
};

TEST_F(ExpiringPin, ServiceSaysExpired)
{
    // The directory does not exist either, so a file found there afterwards could only come from
    // login.
    std::string file = home_.path() + "/new/settings.json";
    run_result r = go({"--settings", file, "login", "--poll-interval", "0.05"}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The PIN still has close to 10 minutes by the clock, so the end must come from the service's
    // answer and not from tvadb's own countdown.
    EXPECT_TRUE(matches(r.err, prompt_and_waiting(server_, "P001", "10 minutes", 1) +
                                   "tvadb: the PIN expired before it was activated; run 'tvadb "
                                   "login' again for a new one\n"))
        << r.err;
    // A login that fails must leave no settings file behind.
    EXPECT_EQ(mode_of(file), -1);
}

// The service never says that this PIN has expired; it just gives it 1 second to live, so tvadb
// has to stop by its own clock.
class ShortPin : public OverHttp {
protected:
    ShortPin() : OverHttp({"--activate-after", "0", "--pin-expires-in", "1"}) {}
};

TEST_F(ShortPin, ExpiresByTheClock)
{
    std::string file = home_.path() + "/settings.json";
    // At 0.3 s between checks, a PIN that lives 1 s leaves room for three or four of them. The
    // expression and the bounds below accept a few more or less, for a slow machine.
    run_result r = go({"--settings", file, "login", "--poll-interval", "0.3"}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The time left is 0:00 in every waiting line, because less than a whole second remains from
    // the first check on.
    EXPECT_TRUE(matches(r.err, lit(login_text(server_, "P001", "1 second")) +
                                   R"((not activated yet \(check \d\); the PIN expires in 0:00
){1,5}tvadb: the PIN expired before it was activated; run 'tvadb login' again for a new one
)"))
        << r.err;
    // Well above the 1 s that the PIN lives, to allow for starting the programs, but far below the
    // time limit of go(), so a login that waits on past the expiry is caught.
    EXPECT_LT(r.seconds, 6.0);
    EXPECT_EQ(mode_of(file), -1);
    // Polled a few times, not in a tight loop.
    size_t polls = server_.requests().size() - 1;
    EXPECT_GE(polls, 2u);
    EXPECT_LE(polls, 5u);
}

// A check that fails in passing (HTTP 500, a reset connection, a time-out)
// does not end the login while the PIN is still good.
struct failing_check_case {
    // Also becomes the end of the test's name, where gtest accepts letters, digits and
    // underscores.
    const char *name;
    // Added to the options that all the cases share; it says how the check fails, while the shared
    // options say where and how often.
    std::vector<std::string> fault;
    const char *notes;  // a regular expression for the whole of stderr
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as the
// struct.
void PrintTo(const failing_check_case &c, std::ostream *os)
{
    *os << c.name;
}

class FailingChecks : public ::testing::TestWithParam<failing_check_case> {};

#define CHECK_URL R"(POST http://127\.0\.0\.1:\d+/v4/pin/check\?agent=moravel)"

TEST_P(FailingChecks, LoginGoesOnUntilActivated)
{
    const failing_check_case &c = GetParam();
    // The first two checks fail and the one after them is answered with the PIN activated, so a
    // login that gave up on a failed check would not get to the key.
    std::vector<std::string> options = {"--fault-path", "/v4/pin/check", "--fault-times", "2",
                                        "--activate-after", "1"};
    options.insert(options.end(), c.fault.begin(), c.fault.end());
    standin server(options);
    temp_dir home;
    std::string file = home.path() + "/settings.json";
    run_result r = tvadb({"--transport", "http", "--api-base", server.base() + "/v4", "--timeout",
                          "0.5", "--settings", file, "login", "--poll-interval", "0.05"},
                         home.path(), {}, "", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in. API key saved to " + file + "\n");
    EXPECT_TRUE(matches(r.err, lit(login_text(server, "P001", "10 minutes")) + c.notes)) << r.err;
    EXPECT_EQ(read_text(file), "{\n    \"APIKey\": \"standin-key\"\n}\n");
    // The same list for all the cases: one pin/get, the two checks that fail and the one that
    // succeeds, no matter whether the transport or the login loop sent a check again.
    std::vector<std::string> expected = {
        "GET /v4.1/pin/get?agent=moravel",
        "POST /v4/pin/check?agent=moravel",
        "POST /v4/pin/check?agent=moravel",
        "POST /v4/pin/check?agent=moravel",
    };
    EXPECT_EQ(server.requests(), expected);
}

// The stall case accepts one or two notes because its message holds a measured number of
// milliseconds: when the two differ, the second is not a repeat of the first. The lambda names the
// tests after the cases, for example Http/FailingChecks.LoginGoesOnUntilActivated/http500.
INSTANTIATE_TEST_SUITE_P(
    Http, FailingChecks,
    ::testing::Values(
        // The same failure twice is noted once.
        failing_check_case{"http500", {"--fault", "500"},
                           "tvadb: pin/check answered HTTP 500; checking again\n"},
        // The transport tries a reset connection again by itself. The
        // first check goes out on the connection that pin/get left open,
        // and curl reopens a kept connection that breaks once by itself,
        // so one of the two resets is tvadb's to try again.
        failing_check_case{"reset", {"--fault", "reset"},
                           R"(tvadb: connection reset; retrying in 0\.01 s \(retry 1 of 2\)
)"},
        failing_check_case{"stall", {"--fault", "stall", "--stall-seconds", "5"},
                           "(tvadb: " CHECK_URL R"(: Operation timed out after \d+ milliseconds with 0 bytes received \(the limit of Timeout, 0\.5 s\); checking again
){1,2})"}),
    [](const ::testing::TestParamInfo<failing_check_case> &i) { return std::string(i.param.name); });

TEST(LoginFaults, FailedPinGetEndsAtOnce)
{
    // Even when the next request would get through.
    standin server({"--fault", "500", "--fault-path", "/v4.1/pin/get", "--fault-times", "1"});
    temp_dir home;
    run_result r = tvadb({"--transport", "http", "--api-base", server.base() + "/v4", "--settings",
                          home.path() + "/s.json", "login", "--poll-interval", "0.05"},
                         home.path());
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.err, "tvadb: pin/get answered HTTP 500\n");
    EXPECT_EQ(r.out, "");
    // A single request shows that pin/get was not tried again. With --fault-times 1 a second try
    // would have succeeded and hidden the failure.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /v4.1/pin/get?agent=moravel"});
}

TEST(LoginFaults, InvalidPinEndsAtOnce)
{
    // The first check is already told that the PIN is invalid, so no waiting line is printed.
    // Waiting on can't help here, unlike after an HTTP 500.
    standin server({"--activate-after", "0", "--pin-invalid-after", "1"});
    temp_dir home;
    run_result r = tvadb({"--transport", "http", "--api-base", server.base() + "/v4", "--settings",
                          home.path() + "/s.json", "login", "--poll-interval", "0.05"},
                         home.path());
    EXPECT_EQ(r.status, 15);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, login_text(server, "P001", "10 minutes") +
                         "tvadb: AllDebrid error PIN_INVALID: The pin is invalid\n");
    // pin/get and one check.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(LoginFaults, ChecksFailingUntilThePinExpires)
{
    // No --fault-times here, so the checks go on failing until the PIN's 1 second is over.
    standin server({"--fault", "500", "--fault-path", "/v4/pin/check", "--pin-expires-in", "1"});
    temp_dir home;
    std::string file = home.path() + "/s.json";
    run_result r = tvadb({"--transport", "http", "--api-base", server.base() + "/v4", "--settings",
                          file, "login", "--poll-interval", "0.3"},
                         home.path(), {}, "", 20);
    // Not the 1 of a PIN that merely expired: when the last check failed, its failure decides the
    // status, as the user may well have activated the PIN in time.
    EXPECT_EQ(r.status, 14);
    EXPECT_LT(r.seconds, 6.0);
    EXPECT_EQ(r.out, "");
    // The repeated failure is noted once however many checks there were, and the last line gives
    // it again as the reason.
    EXPECT_EQ(r.err, login_text(server, "P001", "1 second") +
                         "tvadb: pin/check answered HTTP 500; checking again\n"
                         "tvadb: the PIN expired before it was activated; run 'tvadb login' again for a "
                         "new one; the last check failed: "
                         "pin/check answered HTTP 500\n");
    size_t polls = server.requests().size() - 1;
    EXPECT_GE(polls, 2u);
    EXPECT_LE(polls, 5u);
    // Nothing was saved: the file was never created, and reading it gives an empty text.
    EXPECT_EQ(read_text(file), "");
}

TEST(LoginFaults, ConnectionRefused)
{
    temp_dir home;
    int port = closed_port();
    run_result r = tvadb({"--transport", "http", "--api-base",
                          "http://127.0.0.1:" + std::to_string(port) + "/v4", "--settings",
                          home.path() + "/s.json", "login"},
                         home.path());
    EXPECT_EQ(r.status, 14);
    // Two notices and then the error, so three tries in all. A refused connection is tried again
    // even for pin/get, while the HTTP 500 in the test above ended it at once. The wait is given
    // as 0.01 or 0.02 s because it grows with the retry.
    EXPECT_TRUE(matches(r.err, R"((tvadb: cannot connect; retrying in 0\.0[12] s \(retry [12] of 2\)
){2}tvadb: GET http://127\.0\.0\.1:\d+/v4\.1/pin/get\?agent=moravel: Failed to connect to 127\.0\.0\.1 port \d+ after \d+ ms: Couldn't connect to server
)")) << r.err;
    EXPECT_EQ(r.out, "");
}

// --------------------------------------------------------------------------
// Faults below the service: each ends with its status and one line, in time
// --------------------------------------------------------------------------

struct fault_case {
    const char *name;
    std::vector<std::string> standin_options;  // empty name "refused": no stand-in
    // The command with its options, put after the transport and the base address.
    std::vector<std::string> args;
    // Added to the environment that holds the key, not used in its place as with go().
    std::vector<std::string> env;
    int status;
    const char *err;  // a regular expression for the whole of stderr
};

// Shown in test listings in place of the raw bytes of the case.
void PrintTo(const fault_case &c, std::ostream *os)
{
    *os << c.name;
}

class Faults : public ::testing::TestWithParam<fault_case> {};

TEST_P(Faults, ExitStatusAndMessage)
{
    const fault_case &c = GetParam();
    temp_dir home;
    std::unique_ptr<standin> server;
    std::string base;
    if (std::string(c.name) == "refused") {
        base = "http://127.0.0.1:" + std::to_string(closed_port());
    } else {
        server.reset(new standin(c.standin_options));
        base = server->base();
    }
    std::vector<std::string> args = {"--transport", "http", "--api-base", base + "/v4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = {std::string("TVADB_API_KEY=") + KEY};
    env.insert(env.end(), c.env.begin(), c.env.end());
    run_result r = tvadb(args, home.path(), env, "", 20);
    // Two limits: the run is cut off after 20 s, and one that ends by itself must do so within 10
    // s. Some cases stall for 30 s, so they pass only if tvadb's own time-out ends the wait.
    EXPECT_FALSE(r.timed_out) << "tvadb hung";
    EXPECT_LT(r.seconds, 10.0);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(matches(r.err, c.err)) << r.err;
    EXPECT_EQ(r.out, "");
}

// The URL really used: the stand-in's, not the library's.
#define USER_URL R"(http://127\.0\.0\.1:\d+/v4/user\?agent=moravel&apikey=\*\*\*)"

// The err texts are either raw literals with single backslashes or plain ones with doubled
// backslashes, and USER_URL is joined into both. On the size limits: 4096 and 4k are the same
// number, shown as 4 KiB, while 1000 is no whole KiB and is shown in bytes. Faults of the service
// or the network end with 14, an answer that breaks HTTP with 15.
INSTANTIATE_TEST_SUITE_P(
    Http, Faults,
    ::testing::Values(
        // Tried twice more, then given up.
        fault_case{"refused", {}, {"validate"}, {}, 14,
                   R"(tvadb: cannot connect; retrying in 0\.01 s \(retry 1 of 2\)
tvadb: cannot connect; retrying in 0\.02 s \(retry 2 of 2\)
tvadb: GET )" USER_URL R"(: Failed to connect to 127\.0\.0\.1 port \d+ after \d+ ms: Couldn't connect to server
)"},
        fault_case{"http500", {"--fault", "500"}, {"validate"}, {}, 14,
                   "tvadb: user request answered HTTP 500\n"},
        fault_case{"http500_on_the_v41_list", {"--fault", "500", "--fault-path", "/v4.1/"},
                   {"list", "torrents"}, {}, 14, "tvadb: magnet/status answered HTTP 500\n"},
        // Looking a file up by name lists every magnet: a failing listing is
        // the service failing, not a missing file.
        fault_case{"http500_while_looking_a_file_up",
                   {"--fault", "500", "--fault-path", "/v4/magnet/files"}, {"stream", "sample.mkv"},
                   {}, 14, "tvadb: magnet/files answered HTTP 500\n"},
        fault_case{"http500_while_looking_in_the_named_magnet",
                   {"--fault", "500", "--fault-path", "/v4/magnet/files"},
                   {"stream", "m501/Harbor.Lights.S02.720p/Sample/sample.mkv"}, {}, 14,
                   "tvadb: magnet/files answered HTTP 500\n"},
        fault_case{"stall_while_looking_a_file_up",
                   {"--fault", "stall", "--stall-seconds", "30", "--fault-path", "/v4/magnet/files"},
                   {"--timeout", "1", "stream", "sample.mkv"}, {}, 14,
                   R"(tvadb: GET http://127\.0\.0\.1:\d+/v4/magnet/files\?agent=moravel&apikey=\*\*\*&id\[\]=501: Operation timed out after \d+ milliseconds with 0 bytes received \(the limit of Timeout, 1 s\); --timeout SECONDS \(or --connect-timeout SECONDS\) allows longer
)"},
        fault_case{"stall", {"--fault", "stall", "--stall-seconds", "30"},
                   {"--timeout", "1", "validate"}, {}, 14,
                   "tvadb: GET " USER_URL R"(: Operation timed out after \d+ milliseconds with 0 bytes received \(the limit of Timeout, 1 s\); --timeout SECONDS \(or --connect-timeout SECONDS\) allows longer
)"},
        // Below a millisecond is still a limit, not curl's "none".
        fault_case{"stall_with_a_timeout_below_1ms", {"--fault", "stall", "--stall-seconds", "30"},
                   {"--timeout", "0.0004", "validate"}, {}, 14,
                   "tvadb: GET " USER_URL R"(: [^\n]*(timed out|Timeout was reached|timeout after|time-out)[^\n]*; --timeout SECONDS \(or --connect-timeout SECONDS\) allows longer
)"},
        // An answer that breaks HTTP is no passing fault: one try, and a
        // status of its own.
        fault_case{"headers_over_the_limit", {"--fault", "big-header"}, {"validate"}, {}, 15,
                   "tvadb: GET " USER_URL ": answer headers larger than 100 KiB; the answer broke "
                   "HTTP, so it was not tried again\n"},
        fault_case{"broken_chunks", {"--fault", "bad-chunk"}, {"validate"}, {}, 15,
                   "tvadb: GET " USER_URL ": [^\n]*chunked-encoding; the answer broke HTTP, so it "
                   "was not tried again\n"},
        fault_case{"oversized", {"--fault", "huge", "--huge-bytes", "100000"},
                   {"--max-response", "4096", "validate"}, {}, 14,
                   "tvadb: GET " USER_URL ": answer larger than the limit of MaxAnswerBytes \\(4 KiB\\); --max-response BYTES allows "
                   "larger answers\n"},
        fault_case{"oversized_with_a_suffix", {"--fault", "huge", "--huge-bytes", "100000"},
                   {"--max-response", "4k", "validate"}, {}, 14,
                   "tvadb: GET " USER_URL ": answer larger than the limit of MaxAnswerBytes \\(4 KiB\\); --max-response BYTES allows "
                   "larger answers\n"},
        fault_case{"oversized_without_length", {"--fault", "huge-nolength", "--huge-bytes", "100000"},
                   {"validate"}, {"TVADB_MAX_RESPONSE=1000"}, 14,
                   "tvadb: GET " USER_URL ": answer larger than the limit of MaxAnswerBytes \\(1000 bytes\\); --max-response "
                   "BYTES allows larger answers\n"},
        fault_case{"invalid_key", {"--key", "the-right-one"}, {"validate"}, {}, 11,
                   "tvadb: AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid" HINT "\n"}),
    [](const ::testing::TestParamInfo<fault_case> &i) { return std::string(i.param.name); });

// A plain TEST that counts requests, which the table above does not. It runs under the name
// Faults, while the cases of the table run under Http/Faults.
TEST(Faults, ABrokenAnswerIsNotTriedAgain)
{
    for (const char *fault : {"big-header", "bad-chunk"}) {
        standin server({"--fault", fault});
        temp_dir home;
        // No --transport here, so the transport tvadb picks by itself is held to the same rule.
        run_result r = tvadb({"--api-base", server.base() + "/v4", "validate"}, home.path(),
                             {std::string("TVADB_API_KEY=") + KEY});
        EXPECT_EQ(r.status, 15) << fault << ": " << r.err;
        // A second try would show as a second request, even if the message and the status were
        // right.
        EXPECT_EQ(server.requests().size(), 1u) << fault;
    }
}

TEST(ConnectTimeout, BelowOneMillisecondIsStillALimit)
{
    temp_dir home;
    // A port where a connection attempt gets no reply, unlike a closed port, which refuses at
    // once; so the connect limit is what has to end the wait.
    unanswered_port port;
    std::string base = "http://127.0.0.1:" + std::to_string(port.port());
    // 0.0004 s is 0.4 ms. Cut down to whole milliseconds it would be 0, which curl takes as "use
    // the default", a wait of minutes. 0.2 s is the ordinary case beside it.
    for (const char *t : {"0.0004", "0.2"}) {
        run_result r = tvadb({"--transport", "http", "--api-base", base + "/v4", "--connect-timeout",
                              t, "validate"},
                             home.path(), {std::string("TVADB_API_KEY=") + KEY}, "", 20);
        EXPECT_FALSE(r.timed_out) << t << ": tvadb hung";
        // Leaves ample time for either limit, yet is far shorter than curl's default connect
        // time-out.
        EXPECT_LT(r.seconds, 5.0) << t;
        EXPECT_EQ(r.status, 14) << t << "\n" << r.err;
        // curl names a connect time-out in more than one way, among them
        // "Connection timeout after 1 ms" and "Connection time-out" when the
        // machine is busy.
        EXPECT_TRUE(matches(r.err, "tvadb: GET " USER_URL
                                   R"(: [^\n]*(timed out|Timeout was reached|timeout after|time-out)[^\n]*
)")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// --------------------------------------------------------------------------
// The network as it is: passing faults tried again, paced lookups, proxies
// --------------------------------------------------------------------------

namespace {

struct retry_case {
    const char *name;
    std::vector<std::string> standin_options;
    // Options placed before the command; the test adds validate itself, so a case must not name a
    // command here.
    std::vector<std::string> args;
    int status;
    const char *err;  // a regular expression for the whole of stderr
    size_t requests;  // that reached the stand-in
};

void PrintTo(const retry_case &c, std::ostream *os)
{
    *os << c.name;
}

class Retries : public ::testing::TestWithParam<retry_case> {};

}  // namespace

TEST_P(Retries, PassingFaultsAreTriedAgainAndTheRestFailAtOnce)
{
    const retry_case &c = GetParam();
    standin server(c.standin_options);
    temp_dir home;
    std::vector<std::string> args = {"--transport", "http", "--api-base", server.base() + "/v4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Last, because the case's arguments, such as --retry 3, are options that stand before the
    // command.
    args.push_back("validate");
    run_result r = tvadb(args, home.path(), {std::string("TVADB_API_KEY=") + KEY}, "", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Each wait of the backoff is shortened by up to a fifth at random.
    EXPECT_TRUE(matches(r.err, c.err)) << r.err;
    // The first try counts as well: two retries make 3 requests. Checking this along with the
    // notices makes sure that a retry that was announced was also sent.
    EXPECT_EQ(server.requests().size(), c.requests);
    // 34 is the length of that first line with its line break. The rest of the output is checked
    // elsewhere; on a failure stdout must be empty.
    if (c.status == 0)
        EXPECT_EQ(r.out.compare(0, 34, "The service accepted the API key.\n"), 0) << r.out;
    else
        EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Http, Retries,
    ::testing::Values(
        retry_case{"rate_limited_twice", {"--fault", "429", "--fault-times", "2"}, {}, 0,
                   "tvadb: rate limited; retrying in 0\\.01 s \\(retry 1 of 2\\)\n"
                   "tvadb: rate limited; retrying in 0\\.02 s \\(retry 2 of 2\\)\n",
                   3},
        retry_case{"unavailable_once", {"--fault", "503", "--fault-times", "1"}, {}, 0,
                   "tvadb: service unavailable \\(HTTP 503\\); retrying in 0\\.01 s \\(retry 1 of 2\\)\n", 2},
        retry_case{"reset_once", {"--fault", "reset", "--fault-times", "1"}, {}, 0,
                   "tvadb: connection reset; retrying in 0\\.01 s \\(retry 1 of 2\\)\n", 2},
        // The service's Retry-After is waited, not the backoff.
        retry_case{"retry_after_honoured",
                   {"--fault", "429", "--fault-times", "1", "--retry-after", "1"}, {}, 0,
                   "tvadb: rate limited; retrying in 1 s \\(retry 1 of 2\\)\n", 2},
        // Longer than tvadb waits: given up at once, with the reason.
        retry_case{"retry_after_too_long", {"--fault", "429", "--retry-after", "3600"}, {}, 13,
                   "tvadb: rate limited; the service asks to wait 1 h, longer than tvadb waits "
                   "\\(1 min\\)\n"
                   "tvadb: user request answered HTTP 429; the service asks to wait 1 h: try "
                   "again after \\d\\d:\\d\\d\n",
                   1},
        retry_case{"still_rate_limited", {"--fault", "429"}, {}, 13,
                   "tvadb: rate limited; retrying in 0\\.01 s \\(retry 1 of 2\\)\n"
                   "tvadb: rate limited; retrying in 0\\.02 s \\(retry 2 of 2\\)\n"
                   "tvadb: user request answered HTTP 429\n",
                   3},
        retry_case{"more_retries", {"--fault", "503", "--fault-times", "3"}, {"--retry", "3"}, 0,
                   "tvadb: service unavailable \\(HTTP 503\\); retrying in 0\\.01 s \\(retry 1 of 3\\)\n"
                   "tvadb: service unavailable \\(HTTP 503\\); retrying in 0\\.02 s \\(retry 2 of 3\\)\n"
                   "tvadb: service unavailable \\(HTTP 503\\); retrying in 0\\.0[34] s \\(retry 3 of 3\\)\n",
                   4},
        retry_case{"retry_0_turns_it_off", {"--fault", "503", "--fault-times", "1"},
                   {"--retry", "0"}, 14, "tvadb: user request answered HTTP 503\n", 1},
        // Everything else fails at once.
        retry_case{"http500_once", {"--fault", "500", "--fault-times", "1"}, {}, 14,
                   "tvadb: user request answered HTTP 500\n", 1}),
    [](const ::testing::TestParamInfo<retry_case> &i) { return std::string(i.param.name); });

TEST(RetryUsage, CountsAreChecked)
{
    temp_dir home;
    for (const char *bad : {"-1", "11", "two"}) {
        run_result r = tvadb({"--retry", bad, "list"}, home.path());
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err, "tvadb: --retry must be a whole number from 0 to 10 (see tvadb list --help)\n");
    }
}

// A name is looked up one magnet at a time, and the first magnet that holds
// it ends the lookup: the later magnets are never listed.
TEST_F(OverHttp, NameLookupStopsAtTheFirstMagnetThatHoldsIt)
{
    run_result r = go({"stream", "Harbor.Lights.S02E02.720p.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The file lies in m501, the first magnet of the account, so one magnet/files request with id
    // 501 is enough; 502 and 503 must not appear.
    std::vector<std::string> expected = {
        "GET /v4.1/magnet/status?agent=moravel bearer=***",
        "GET /v4/magnet/files?agent=moravel&id[]=501 bearer=***",
        "GET /v4/link/unlock?agent=moravel&link=https%3A%2F%2Falldebrid.com%2Ff%2Fhl0202 bearer=***",
    };
    EXPECT_EQ(server_.requests(), expected);
}

TEST_F(OverHttp, StreamUrlPrintsTheUrlAlone)
{
    run_result r = go({"stream", "--url", "sample.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // No labels, just the URL and a line break, so the output can be handed straight to another
    // program.
    EXPECT_EQ(r.out, "https://cdn.standin.invalid/dl/hl02sm/sample.mkv\n");
    EXPECT_EQ(r.err, "");
}

// --proxy sends every request to the proxy, which is asked for the whole URL.
TEST(Proxy, RequestsGoThroughTheProxy)
{
    standin proxy;
    temp_dir home;
    // NO_PROXY applies with --proxy too, as in curl: empty it for this run.
    run_result r = tvadb({"--transport", "http", "--api-base", "http://service.invalid/v4",
                          "--proxy", proxy.base(), "--json", "validate"},
                         home.path(),
                         {std::string("TVADB_API_KEY=") + KEY, "no_proxy=", "NO_PROXY="});
    EXPECT_EQ(r.status, 0) << r.err;
    // The log shows a full URL with scheme and host, the form a client uses towards a proxy; a
    // direct request would show the path alone.
    EXPECT_EQ(proxy.requests(),
              std::vector<std::string>{"GET http://service.invalid/v4/user?agent=moravel bearer=***"});

    // Without it nothing reaches that host.
    r = tvadb({"--transport", "http", "--api-base", "http://service.invalid/v4", "validate"},
              home.path(), {std::string("TVADB_API_KEY=") + KEY}, "", 20);
    // The same command without --proxy must fail, which shows that the success above was the
    // proxy's doing. The count of 1 on the proxy's side is still that of the first run.
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(proxy.requests().size(), 1u);
}

// A proxy that refuses the tunnel is the proxy's failure, named as such:
// not a refused key, and never sent again.
TEST(Proxy, AProxyThatRefusesTheTunnelIsBlamed)
{
    standin proxy;
    temp_dir home;
    std::string url = "http://127.0.0.1:" + std::to_string(proxy.port());
    // No --api-base, so tvadb uses the service's real https address. Nothing gets there: the local
    // proxy is asked for a tunnel first and refuses it. The two empty no_proxy variables keep the
    // environment from going round the proxy.
    run_result r = tvadb({"validate"}, home.path(),
                         {std::string("TVADB_API_KEY=") + KEY, "https_proxy=" + url, "no_proxy=",
                          "NO_PROXY="});
    // The refusal is an HTTP 403, but it comes from the proxy, so it must not be given the status
    // 11 of a refused key.
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.err, "tvadb: GET https://api.alldebrid.com/v4/user?agent=moravel&apikey=***: proxy " +
                         url + " (from https_proxy) refused the tunnel to api.alldebrid.com: HTTP "
                         "403\n");
    // One CONNECT shows that the tunnel was not asked for again. It names just host and port: the
    // request with the key would travel inside the tunnel, which was never opened.
    EXPECT_EQ(proxy.requests(), std::vector<std::string>{"CONNECT api.alldebrid.com:443"});
}

// A refusal says what to do next.
TEST(AuthHints, ABlockedLocationIsToBeConfirmed)
{
    standin server({"--key-blocked"});
    temp_dir home;
    run_result r = tvadb({"--transport", "http", "--api-base", server.base() + "/v4", "validate"},
                         home.path(), {std::string("TVADB_API_KEY=") + KEY});
    // Not a wrong key: a status of its own.
    EXPECT_EQ(r.status, 22);
    // The advice differs from HINT: a new key would not help, so the message names the source of
    // the key but does not say to replace it.
    EXPECT_EQ(r.err, "tvadb: AllDebrid error AUTH_BLOCKED: This apikey is geo-blocked or "
                     "ip-blocked; the service blocked the key at this new location: confirm the "
                     "location from the message the service sent you (e-mail), then try "
                     "again; the key comes from TVADB_API_KEY\n");
    EXPECT_EQ(r.out, "");
}
