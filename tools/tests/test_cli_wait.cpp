// tvadb over real HTTP against the stand-in, where the service's state
// changes from request to request: download --wait following a magnet to
// ready or to a failure, stream of a delayed link, and the exit status of
// each class of the service's error codes.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli.h"

using namespace tvadb_test;

namespace {

const char *const KEY_ENV = "TVADB_API_KEY=standin-key";
// The checks of a wait come every 50 ms here, not every 5 s.
const char *const POLL_ENV = "TVADB_POLL_INTERVAL=0.05";

const char *const FETCHED_MAGNET =
    "magnet:?xt=urn:btih:5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a503&dn=Being.Fetched.2024";

run_result go(const standin &server, const temp_dir &home, const std::vector<std::string> &args)
{
    std::vector<std::string> a = {"--transport", "http", "--api-base", server.base() + "/v4"};
    a.insert(a.end(), args.begin(), args.end());
    return tvadb(a, home.path(), {KEY_ENV, POLL_ENV});
}

size_t count_of(const std::vector<std::string> &lines, const std::string &start)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
        return l.compare(0, start.size(), start) == 0;
    }));
}

// tvadb as go() runs it, with its standard error on a terminal of `cols`
// columns (0: the terminal's own).
run_result go_on_tty(const standin &server, const temp_dir &home,
                     const std::vector<std::string> &args, int cols = 0)
{
    std::vector<std::string> a = {TVADB_PYTHON, TVADB_ON_TTY};
    if (cols > 0)
        a.insert(a.end(), {"--cols", std::to_string(cols)});
    a.insert(a.end(), {TVADB_EXE, "--transport", "http", "--api-base", server.base() + "/v4"});
    a.insert(a.end(), args.begin(), args.end());
    return run(a, clean_env({"HOME=" + home.path(), KEY_ENV, POLL_ENV, "TVADB_RETRY_DELAY=0.01"}));
}

const char *const LISTING = "GET /v4.1/magnet/status?agent=moravel bearer=***";
const char *const UPLOAD = "POST /v4/magnet/upload?";
const char *const DELAYED = "GET /v4/link/delayed?agent=moravel&id=4242 bearer=***";

}  // namespace

// The magnet is ready at the third listing: its progress is shown as it
// changes, then the same request again unlocks the file the service now
// holds (the service answers the magnet it has, ready).
TEST(DownloadWait, FollowsTheMagnetToReadyThenUnlocks)
{
    standin server({"--fetch-after", "3"});
    temp_dir home;
    run_result r = go(server, home, {"download", "--wait", "30", FETCHED_MAGNET});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Added: Being.Fetched.2024 (magnet m503, not ready yet)\n"
                     "Instant: Being.Fetched.2024.mkv (3.0 GiB)\n"
                     "URL:     https://cdn.standin.invalid/dl/bf2024/Being.Fetched.2024.mkv\n");
    EXPECT_EQ(r.err, "tvadb: m503: Downloading 33%\n"
                     "tvadb: m503: Downloading 66%\n"
                     "tvadb: m503: Ready\n");
    std::vector<std::string> requests = server.requests();
    EXPECT_EQ(count_of(requests, LISTING), 3u);
    EXPECT_EQ(count_of(requests, UPLOAD), 2u);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(),
              "GET /v4/link/unlock?agent=moravel&link=https%3A%2F%2Falldebrid.com%2Ff%2Fbf2024 bearer=***");
}

// On a terminal the state is one line, a bar rewritten in place.
TEST(DownloadWait, OnATerminalAProgressBar)
{
    standin server({"--fetch-after", "3"});
    temp_dir home;
    run_result r = go_on_tty(server, home, {"download", "--wait", "30", FETCHED_MAGNET});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Added: Being.Fetched.2024 (magnet m503, not ready yet)\n"
                     "Instant: Being.Fetched.2024.mkv (3.0 GiB)\n"
                     "URL:     https://cdn.standin.invalid/dl/bf2024/Being.Fetched.2024.mkv\n");
    // The terminal writes each line's end as CR LF.
    EXPECT_EQ(r.err, "\rtvadb: waiting for m503 [######--------------]  33% Downloading, 0:00 "
                     "elapsed\x1b[K"
                     "\rtvadb: waiting for m503 [#############-------]  66% Downloading, 0:00 "
                     "elapsed\x1b[K"
                     "\rtvadb: waiting for m503 [####################] 100% Ready, 0:00 "
                     "elapsed\x1b[K\r\n");
}

// In a pane of 50 columns the line keeps within 49: it never wraps, and
// each update takes the place of the last.
TEST(DownloadWait, TheBarFitsANarrowTerminal)
{
    standin server({"--fetch-after", "3"});
    temp_dir home;
    run_result r = go_on_tty(server, home, {"download", "--wait", "30", FETCHED_MAGNET}, 50);
    EXPECT_EQ(r.status, 0) << r.err;
    // The bar gives way first, then the words before the magnet, so that
    // the time waited stays whole.
    EXPECT_EQ(r.err, "\rtvadb: m503  33% Downloading, 0:00 elapsed\x1b[K"
                     "\rtvadb: m503  66% Downloading, 0:00 elapsed\x1b[K"
                     "\rtvadb: waiting for m503 100% Ready, 0:00 elapsed\x1b[K\r\n");
}

TEST(DownloadWait, JsonIsTheResultOfTheUnlock)
{
    standin server({"--fetch-after", "2"});
    temp_dir home;
    run_result r = go(server, home, {"--json", "-q", "download", "--wait", "30", FETCHED_MAGNET});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"InstantURL\":\"https://cdn.standin.invalid/dl/bf2024/Being.Fetched.2024.mkv\","
              "\"InstantName\":\"Being.Fetched.2024.mkv\",\"InstantSize\":3221225472,\"Payload\":"
              "{\"magnet\":\"magnet:?xt=urn:btih:5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a503&dn=Being."
              "Fetched.2024\",\"hash\":\"5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a503\",\"name\":"
              "\"Being.Fetched.2024\",\"filename_original\":\"\",\"size\":3221225472,\"ready\":"
              "true,\"id\":503}}\n");
    // -q: no progress either.
    EXPECT_EQ(r.err, "");
}

TEST(DownloadWait, AMagnetTheServiceGivesUpOnEndsTheWait)
{
    standin server({"--fail-after", "2"});
    temp_dir home;
    run_result r = go(server, home, {"download", "--wait", "30", FETCHED_MAGNET});
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.out, "Added: Being.Fetched.2024 (magnet m503, not ready yet)\n");
    EXPECT_EQ(r.err, "tvadb: m503: Downloading 50%\n"
                     "tvadb: m503: No peer after 30 minutes\n"
                     "tvadb: the service gave up on magnet m503: No peer after 30 minutes\n");
    std::vector<std::string> requests = server.requests();
    EXPECT_EQ(count_of(requests, LISTING), 2u);
    EXPECT_EQ(count_of(requests, UPLOAD), 1u);
}

TEST(DownloadWait, RunsOutWithItsOwnStatus)
{
    standin server;  // m503 never gets ready
    temp_dir home;
    run_result r = go(server, home, {"download", "--wait", "0.3", FETCHED_MAGNET});
    EXPECT_EQ(r.status, 23);
    EXPECT_EQ(r.out, "Added: Being.Fetched.2024 (magnet m503, not ready yet)\n");
    // One line for the state, which does not change, and one for the end.
    EXPECT_EQ(r.err, "tvadb: m503: Downloading\n"
                     "tvadb: magnet m503 is still not ready after 0.3 s: Downloading (--wait "
                     "SECONDS waits longer)\n");
    std::vector<std::string> requests = server.requests();
    EXPECT_GE(count_of(requests, LISTING), 2u);
    EXPECT_EQ(count_of(requests, UPLOAD), 1u);
}

// Without --wait, or with --wait 0, download answers at once as it always did.
TEST(DownloadWait, NoWaitAnswersAtOnce)
{
    standin server({"--fetch-after", "2"});
    temp_dir home;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"download", FETCHED_MAGNET},
          std::vector<std::string>{"download", "--wait", "0", FETCHED_MAGNET}}) {
        run_result r = go(server, home, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Added: Being.Fetched.2024 (magnet m503, not ready yet)\n"
                         "No instant link yet: the service is still fetching it (--wait SECONDS waits for it).\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(count_of(server.requests(), LISTING), 0u);
}

TEST(StreamWait, ADelayedLinkIsAskedForAgainUntilReady)
{
    standin server({"--delayed-ready-after", "3"});
    temp_dir home;
    run_result r = go(server, home, {"stream", "m501/Harbor.Lights.S02.720p/Sample/sample.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Name: sample.mkv\n"
                     "Size: 10.0 MiB\n"
                     "URL:  https://cdn.standin.invalid/dl/delayed/4242\n");
    // The library's message is the service's estimate; the notes say what
    // tvadb does.
    const std::string note =
        "tvadb: the link is not ready yet; asking again in 0.05 s (waiting up to 2 min)\n";
    EXPECT_EQ(r.err, note + note);
    EXPECT_EQ(count_of(server.requests(), DELAYED), 3u);
}

TEST(StreamWait, GivesUpAfterTheWait)
{
    standin server({"--delayed-never"});
    temp_dir home;
    run_result r = go(server, home, {"stream", "--wait", "0.2", "m502/Tiny.Film.2019.1080p.mkv"});
    EXPECT_EQ(r.status, 23);
    EXPECT_EQ(r.out, "");
    const std::string note =
        "tvadb: the link is not ready yet; asking again in 0.05 s (waiting up to 0.2 s)\n";
    ASSERT_GE(r.err.size(), note.size());
    EXPECT_EQ(r.err.substr(0, note.size()), note);
    // The last sleep is what is left of the wait, and its note says so.
    EXPECT_TRUE(matches(r.err, "(" + lit(note) + ")+" +
                                   R"((tvadb: the link is not ready yet; asking again in (0|0\.0[0-5]) )"
                                   R"(s \(waiting up to 0\.2 s\)\n)?)" +
                                   lit("tvadb: the service is still preparing this link "
                                       "(ready in about 30 s, the service says); gave up after "
                                       "0.2 s (--wait SECONDS waits longer)\n")))
        << r.err;
    EXPECT_GE(count_of(server.requests(), DELAYED), 2u);
}

TEST(StreamWait, WaitZeroAsksOnce)
{
    standin server({"--delayed-ready-after", "2"});
    temp_dir home;
    run_result r = go(server, home, {"stream", "--wait", "0", "m502/Tiny.Film.2019.1080p.mkv"});
    EXPECT_EQ(r.status, 23);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tvadb: the service is still preparing this link; ask again in about 30 s "
                     "(--wait SECONDS waits longer)\n");
    EXPECT_EQ(count_of(server.requests(), DELAYED), 1u);
}

// Each class of the service's codes has its status, read from the error
// document's code; failures without a code (HTTP, the transport) keep theirs.
TEST(ExitStatus, EachClassHasItsExitStatus)
{
    const struct {
        std::vector<std::string> server;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        // The service failing: try later.
        {{"--fault", "code", "--fault-code", "MAINTENANCE"}, {"validate"}, 20},
        {{"--fault", "code", "--fault-code", "LINK_HOST_UNAVAILABLE", "--fault-path",
          "/v4/link/unlock"},
         {"stream", "m502/Tiny.Film.2019.1080p.mkv"},
         20},
        {{"--fault", "code", "--fault-code", "MAGNET_INTERNAL_ERROR", "--fault-path",
          "/v4/magnet/upload"},
         {"download", FETCHED_MAGNET},
         20},
        // Quota and rate.
        {{"--fault", "code", "--fault-code", "NO_SERVER"}, {"list", "torrents"}, 21},
        {{"--fault", "code", "--fault-code", "MAGNET_TOO_MANY", "--fault-path",
          "/v4/magnet/upload"},
         {"download", FETCHED_MAGNET},
         21},
        // A new location to approve, not a wrong key.
        {{"--fault", "code", "--fault-code", "AUTH_BLOCKED"}, {"validate"}, 22},
        {{"--fault", "code", "--fault-code", "AUTH_BAD_APIKEY"}, {"validate"}, 11},
        // Not ready.
        {{}, {"list", "m503"}, 23},
        {{"--delayed-never"}, {"stream", "--wait", "0", "m502/Tiny.Film.2019.1080p.mkv"}, 23},
        // Codes of the other statuses keep theirs.
        {{"--fault", "code", "--fault-code", "LINK_DOWN", "--fault-path", "/v4/link/unlock"},
         {"stream", "m502/Tiny.Film.2019.1080p.mkv"},
         12},
        {{"--fault", "code", "--fault-code", "SOMETHING_NEW"}, {"validate"}, 15},
        // No code: the HTTP status decides, as before.
        {{"--fault", "503"}, {"--retry", "0", "validate"}, 14},
        {{"--fault", "429"}, {"--retry", "0", "validate"}, 13},
    };
    for (const auto &c : cases) {
        standin server(c.server);
        temp_dir home;
        run_result r = go(server, home, c.args);
        std::string what;
        for (const std::string &a : c.server)
            what += a + " ";
        what += c.args[0];
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << "\n" << r.err;
    }
}

TEST(ExitStatus, TheMessageIsTheLibrarys)
{
    standin server({"--fault", "code", "--fault-code", "MAINTENANCE"});
    temp_dir home;
    run_result r = go(server, home, {"list", "torrents"});
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.err, "tvadb: AllDebrid error MAINTENANCE: The service answered MAINTENANCE\n");
}

// The file a download chose has a link the service is still preparing: the
// magnet added and the file are said at once, and --wait asks again as
// stream does; without --wait, 23 and the way to wait.
TEST(DownloadWait, ADelayedLinkOfTheChosenFileIsWaitedFor)
{
    const char *const harbor =
        "magnet:?xt=urn:btih:5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a501&dn=Harbor.Lights.S02.720p";
    const std::string head = "Added: Harbor.Lights.S02.720p (magnet m501, ready)\n"
                             "File:    Harbor.Lights.S02E02.720p.mkv (750.0 MiB): the service is "
                             "still preparing its link\n";
    {
        standin server({"--delayed-ready-after", "3"});
        temp_dir home;
        run_result r = go(server, home, {"download", "--wait", "30", harbor});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, head + "Instant: Harbor.Lights.S02E02.720p.mkv (750.0 MiB)\n"
                                "URL:     https://cdn.standin.invalid/dl/delayed/4242\n");
        const std::string note =
            "tvadb: the link is not ready yet; asking again in 0.05 s (waiting up to 30 s)\n";
        EXPECT_EQ(r.err, note + note);
        EXPECT_EQ(count_of(server.requests(), DELAYED), 3u);
    }
    {
        standin server({"--delayed-never"});
        temp_dir home;
        run_result r = go(server, home, {"download", harbor});
        EXPECT_EQ(r.status, 23);
        EXPECT_EQ(r.out, head);
        EXPECT_EQ(r.err, "tvadb: the service is still preparing this link; ask again in about 30 "
                         "s (--wait SECONDS waits for it)\n");
        EXPECT_EQ(count_of(server.requests(), DELAYED), 1u);
    }
}

// --keep-instant-only that cannot remove the magnet again: the magnet was
// added, and stays.
TEST(DownloadWait, AMagnetThatCannotBeRemovedAgainIsSaidToStay)
{
    standin server({"--fault", "code", "--fault-code", "MAGNET_INVALID_ID", "--fault-path",
                    "/v4/magnet/delete"});
    temp_dir home;
    run_result r = go(server, home, {"download", "--keep-instant-only", FETCHED_MAGNET});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "Added: Being.Fetched.2024 (magnet m503, not ready yet)\n");
    EXPECT_EQ(r.err, "tvadb: could not remove magnet m503 again (--keep-instant-only): AllDebrid "
                     "error MAGNET_INVALID_ID: The service answered MAGNET_INVALID_ID; the magnet "
                     "stays in the account\n");
}

// On a terminal the lookup of a name shows which magnet it is at, and the
// wait for a delayed link is one line redrawn in place; both are taken off
// or ended before what follows.
TEST(StreamWait, OnATerminalTheLookupAndTheWaitRedrawInPlace)
{
    standin server({"--delayed-ready-after", "2"});
    temp_dir home;
    run_result r = go_on_tty(server, home, {"stream", "--url", "Tiny.Film.2019.1080p.mkv"}, 80);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "https://cdn.standin.invalid/dl/delayed/4242\n");
    EXPECT_EQ(r.err,
              "\rtvadb: looking for Tiny.Film.2019.1080p.mkv: magnet 1 of 3 (m501), 0:00 "
              "elapsed\x1b[K"
              "\rtvadb: looking for Tiny.Film.2019.1080p.mkv: magnet 2 of 3 (m502), 0:00 "
              "elapsed\x1b[K"
              "\r\x1b[K"
              "\rtvadb: waiting 0:00 of 2:00 for the link, still being prepared\x1b[K\r\n");
}

// Where the line is too narrow, a long name gives up its middle and the
// wait's words their end: the place in the lookup and the times stay.
TEST(StreamWait, OnANarrowTerminalTheCountsAndTimesStay)
{
    standin server({"--delayed-ready-after", "2"});
    temp_dir home;
    run_result r = go_on_tty(
        server, home, {"stream", "--url", "Some.Very.Long.Release.Name.That.Is.Not.There.2160p.mkv"},
        80);
    EXPECT_EQ(r.status, 12) << r.err;
    EXPECT_EQ(r.err,
              "\rtvadb: looking for Some.Very.Lo\xe2\x80\xa6" "e.2160p.mkv: magnet 1 of 3 (m501), 0:00 "
              "elapsed\x1b[K"
              "\rtvadb: looking for Some.Very.Lo\xe2\x80\xa6" "e.2160p.mkv: magnet 2 of 3 (m502), 0:00 "
              "elapsed\x1b[K"
              "\rtvadb: looking for Some.Very.Lo\xe2\x80\xa6" "e.2160p.mkv: magnet 3 of 3 (m503), 0:00 "
              "elapsed\x1b[K"
              "\r\x1b[Ktvadb: no file Some.Very.Long.Release.Name.That.Is.Not.There.2160p.mkv in "
              "the account\r\n");
    r = go_on_tty(server, home, {"stream", "--url", "m502/Tiny.Film.2019.1080p.mkv"}, 50);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "\rtvadb: waiting 0:00 of 2:00 for the link, still \xe2\x80\xa6" "\x1b[K\r\n");
}

// A magnet the service gave up on has its own status wherever it is met.
TEST(ExitStatus, AMagnetGivenUpOnIs24InEveryCommand)
{
    standin server({"--fail-after", "1"});
    temp_dir home;
    // The first listing finds it given up on.
    run_result r = go(server, home, {"list", "torrents"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = go(server, home, {"list", "m503"});
    EXPECT_EQ(r.status, 24) << r.err;
    EXPECT_EQ(r.err, "tvadb: magnet m503 is not ready: No peer after 30 minutes\n");
    r = go(server, home, {"download", "--wait", "5", FETCHED_MAGNET});
    EXPECT_EQ(r.status, 24) << r.err;
}

// A wait of the transport (here the pause before a retry) is a line of its
// own on a terminal, taken off when it ends; the retry's note stays.
TEST(TransportWait, OnATerminalTheWaitIsDrawnAndTakenOff)
{
    standin server({"--fault", "503", "--fault-times", "1"});
    temp_dir home;
    run_result r = go_on_tty(server, home, {"validate"}, 80);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(matches(r.err, R"(tvadb: [^\r\n]+; retrying in 0\.01 s \(retry 1 of 2\)\r\n)"
                               R"((\rtvadb: waiting for the pause before trying again: 0:00 of 0:00\x1b\[K)+)"
                               R"(\r\x1b\[K)"))
        << r.err;
}
