// tvadb's side of the transport library: the record made from its options,
// the notes and --verbose lines made from the library's events, and the
// program's own GETs. The transport itself is tested in http/tests.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "harness.h"
#include "transport.h"

using tvadb_host::http_options;
using tvadb_host::http_transport;
using namespace tvadb_test;

namespace {

const char *const LIB_BASE = "https://api.alldebrid.com/v4";

http_options opts()
{
    http_options o;
    o.library_base = LIB_BASE;
    o.connect_timeout_s = 5;
    o.timeout_s = 10;
    o.retry_base_s = 0.01;
    return o;
}

struct reply {
    int rc = 0;
    long code = 0;
    std::string body;
    std::string error;
};

reply call(const http_transport &t, const std::string &url)
{
    const tavrin_io *io = t.io();
    char *b = nullptr;
    char *e = nullptr;
    reply r;
    r.rc = io->http_get(io->ctx, url.c_str(), &b, &r.code, &e);
    if (b)
        r.body = b;
    if (e)
        r.error = e;
    io->free_buf(io->ctx, b);
    io->free_buf(io->ctx, e);
    return r;
}

}  // namespace

TEST(TransportOptions, DurationsAsPeopleWriteThem)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0 s"},          {0.01, "0.01 s"},    {0.6, "0.6 s"},         {2, "2 s"},
        {30, "30 s"},        {59.99, "59.99 s"},  {59.999, "1 min"},      {90, "1 min 30 s"},
        {240, "4 min"},      {3600, "1 h"},       {3660, "1 h 1 min"},    {86399, "24 h"},
        {86400, "1 day"},    {2304320000.0, "26670 days"},                {1e300, "ever"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tvadb_host::duration_text(c.seconds), c.text) << c.seconds;
}

// --------------------------------------------------------------------------
// --api-base rewriting (no network)
// --------------------------------------------------------------------------

struct rewrite_case {
    const char *api_base;
    const char *url;
    const char *expected;
};

void PrintTo(const rewrite_case &c, std::ostream *os)
{
    *os << c.url << " via " << c.api_base;
}

class TransportRewrite : public ::testing::TestWithParam<rewrite_case> {};

TEST_P(TransportRewrite, SendsLibraryUrlsToTheApiBase)
{
    http_options o = opts();
    o.api_base = GetParam().api_base;
    std::string err;
    auto t = http_transport::make(o, err);
    ASSERT_TRUE(t) << err;
    EXPECT_EQ(t->rewrite(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransportRewrite,
    ::testing::Values(
        rewrite_case{"http://127.0.0.1:9/v4", "https://api.alldebrid.com/v4/user?agent=a&apikey=k",
                     "http://127.0.0.1:9/v4/user?agent=a&apikey=k"},
        // Other API versions hang off the service root.
        rewrite_case{"http://127.0.0.1:9/v4", "https://api.alldebrid.com/v4.1/magnet/status?a=1",
                     "http://127.0.0.1:9/v4.1/magnet/status?a=1"},
        rewrite_case{"http://127.0.0.1:9/v4", "https://api.alldebrid.com/v4",
                     "http://127.0.0.1:9/v4"},
        // A base without /v4 stands for /v4 itself and for the root.
        rewrite_case{"http://proxy.test:8080/ad", "https://api.alldebrid.com/v4/user?x",
                     "http://proxy.test:8080/ad/user?x"},
        rewrite_case{"http://proxy.test:8080/ad", "https://api.alldebrid.com/v4.1/pin/get?x",
                     "http://proxy.test:8080/ad/v4.1/pin/get?x"},
        // Not the library's service: left alone.
        rewrite_case{"http://127.0.0.1:9/v4", "https://api.alldebrid.com.evil.test/v4/user",
                     "https://api.alldebrid.com.evil.test/v4/user"},
        rewrite_case{"http://127.0.0.1:9/v4", "http://api.alldebrid.com/v4/user",
                     "http://api.alldebrid.com/v4/user"},
        rewrite_case{"http://127.0.0.1:9/v4", "https://links.test/x.torrent",
                     "https://links.test/x.torrent"},
        rewrite_case{"", "https://api.alldebrid.com/v4/user", "https://api.alldebrid.com/v4/user"}));

// --------------------------------------------------------------------------
// Requests over loopback HTTP
// --------------------------------------------------------------------------

TEST(Transport, RetriesAreNotedAndEveryTryIsLogged)
{
    standin s({"--fault", "503", "--fault-times", "2"});
    std::ostringstream notes;
    http_options o = opts();
    o.api_base = s.base() + "/v4";
    o.notes = &notes;
    std::string err;
    auto t = http_transport::make(o, err);
    ASSERT_TRUE(t) << err;
    reply r = call(*t, std::string(LIB_BASE) + "/user?agent=moravel&apikey=standin-key");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 200);
    // The second wait is 0.02 s shortened by up to a fifth: 0.016 s at the
    // least, which is "0.02 s" to two decimals.
    EXPECT_EQ(notes.str(), "tvadb: service unavailable (HTTP 503); retrying in 0.01 s (retry 1 of 2)\n"
                           "tvadb: service unavailable (HTTP 503); retrying in 0.02 s (retry 2 of 2)\n");
    auto log = t->take_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].url, s.base() + "/v4/user?agent=moravel");
    EXPECT_EQ(log[0].code, 503);
    EXPECT_EQ(log[2].code, 200);
    EXPECT_TRUE(t->take_log().empty());
    EXPECT_EQ(s.requests().size(), 3u);
}

TEST(Transport, ARetryAfterPastAMinuteAndASpentBudgetAreNoted)
{
    const struct {
        std::vector<std::string> standin;
        int retries;
        const char *notes;
    } cases[] = {
        {{"--fault", "429", "--retry-after", "3600"}, 2,
         "tvadb: rate limited; the service asks to wait 1 h, longer than tvadb waits (1 min)\n"},
        {{"--fault", "503", "--retry-after", "1"}, 5,
         "tvadb: service unavailable (HTTP 503); retrying in 1 s (retry 1 of 5)\n"
         "tvadb: service unavailable (HTTP 503); retrying in 1 s (retry 2 of 5)\n"
         "tvadb: service unavailable (HTTP 503); no more retries: the retries of one request "
         "wait 2.4 s at most\n"},
    };
    for (const auto &c : cases) {
        standin s(c.standin);
        std::ostringstream notes;
        http_options o = opts();
        o.api_base = s.base() + "/v4";
        o.retries = c.retries;
        o.notes = &notes;
        std::string err;
        auto t = http_transport::make(o, err);
        ASSERT_TRUE(t) << err;
        call(*t, std::string(LIB_BASE) + "/user?agent=moravel&apikey=standin-key");
        EXPECT_EQ(notes.str(), c.notes);
    }
}

TEST(Transport, FetchKeepsTheWholeAnswer)
{
    standin s;
    std::string err;
    auto t = http_transport::make(opts(), err);
    ASSERT_TRUE(t) << err;
    std::string body;
    long code = 0;
    ASSERT_TRUE(t->fetch(s.base() + "/files/tiny.torrent", body, code, err)) << err;
    EXPECT_EQ(code, 200);
    EXPECT_EQ(body.compare(0, 11, "d8:announce"), 0);
    EXPECT_NE(body.find('\0'), std::string::npos);
    EXPECT_EQ(body.back(), 'e');
    EXPECT_TRUE(t->fetch(s.base() + "/files/status/404", body, code, err));
    EXPECT_EQ(code, 404);
    EXPECT_EQ(body, "status page");
    EXPECT_FALSE(t->fetch("http://127.0.0.1:" + std::to_string(closed_port()) + "/x", body, code, err));
    EXPECT_NE(err.find("Failed to connect to 127.0.0.1"), std::string::npos) << err;
}

TEST(Transport, OptionsTheLibraryRefusesAreSaid)
{
    http_options o = opts();
    o.retries = 101;
    std::string err;
    EXPECT_FALSE(http_transport::make(o, err));
    EXPECT_EQ(err, "option \"Retries\" must be an integer from 0 to 100");
    EXPECT_EQ(tvadb_host::proxy_problem("http://proxy.invalid:3128"), "");
    EXPECT_EQ(tvadb_host::proxy_problem("ftp://bob:s3cret@proxy.invalid"),
              "--proxy ftp://proxy.invalid cannot be used: its scheme is none of http, https, "
              "socks4, socks4a, socks5 and socks5h");
}
