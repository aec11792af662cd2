// The curl transport on its own, against the stand-in over loopback HTTP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "harness.h"
#include "http_io.h"

using tvadb_host::http_options;
using tvadb_host::http_transport;
using namespace tvadb_test;

namespace {

const char *const LIB_BASE = "https://api.alldebrid.com/v4";

struct reply {
    int rc = 0;
    long code = 0;
    std::string body;
    bool has_body = false;
    std::string error;
    bool has_error = false;
};

// One call through the record, handing every buffer back through free_buf
// as the library does.
reply call(const http_transport &t, const std::string &url, const char *post_body = nullptr,
           const char *ct = "application/x-www-form-urlencoded")
{
    const tavrin_io *io = t.io();
    char *b = nullptr;
    char *e = nullptr;
    long code = 0;
    reply r;
    r.rc = post_body ? io->http_post(io->ctx, url.c_str(), post_body, ct, &b, &code, &e)
                     : io->http_get(io->ctx, url.c_str(), &b, &code, &e);
    r.code = code;
    if (b) {
        r.has_body = true;
        r.body = b;
        io->free_buf(io->ctx, b);
    }
    if (e) {
        r.has_error = true;
        r.error = e;
        io->free_buf(io->ctx, e);
    }
    return r;
}

http_options opts(size_t cap = size_t(1) << 20, long total_ms = 10000)
{
    http_options o;
    o.library_base = LIB_BASE;
    o.max_response = cap;
    o.total_timeout_ms = total_ms;
    o.connect_timeout_ms = 5000;
    o.retry_base_s = 0.01;
    return o;
}

}  // namespace

TEST(TransportOptions, TimeOutsAreWholeMillisecondsAndNeverZero)
{
    // curl reads 0 as "no limit", so the smallest time-out is 1 ms.
    const struct {
        double seconds;
        long ms;
    } cases[] = {
        {1e-300, 1}, {0.0001, 1}, {0.0004, 1}, {0.0005, 1}, {0.0015, 2},
        {0.25, 250}, {1.1, 1100}, {60, 60000}, {86400, 86400000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tvadb_host::timeout_ms(c.seconds), c.ms) << c.seconds;
}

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

// NO_PROXY as libcurl reads it, and the variable that serves each scheme.
TEST(TransportOptions, TheProxyForAUrl)
{
    struct saved_env {
        std::vector<std::pair<std::string, std::string>> old;
        void set(const char *name, const char *value)
        {
            const char *v = std::getenv(name);
            old.push_back({name, v ? v : std::string("\x01")});
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        ~saved_env()
        {
            for (auto it = old.rbegin(); it != old.rend(); ++it)
                if (it->second == "\x01")
                    unsetenv(it->first.c_str());
                else
                    setenv(it->first.c_str(), it->second.c_str(), 1);
        }
    } env;
    env.set("http_proxy", "http://plain:1");
    env.set("https_proxy", "http://secure:2");
    env.set("HTTPS_PROXY", nullptr);
    env.set("all_proxy", "socks5h://any:3");
    env.set("NO_PROXY", nullptr);
    env.set("no_proxy", "example.com, .local.test,10.0.0.1");
    const struct {
        const char *url;
        const char *given;
        const char *proxy;
        const char *from;
    } cases[] = {
        {"http://a.invalid/x", "", "http://plain:1", "http_proxy"},
        {"https://a.invalid/x", "", "http://secure:2", "https_proxy"},
        {"HTTPS://A.invalid/x", "", "http://secure:2", "https_proxy"},
        {"ftp://a.invalid/x", "", "socks5h://any:3", "all_proxy"},
        {"https://a.invalid/x", "http://given:4", "http://given:4", "--proxy"},
        // Listed: the domain, its hosts, a leading dot, an address.
        {"https://example.com/x", "", "", ""},
        {"https://api.example.com:8443/x", "", "", ""},
        {"https://notexample.com/x", "", "http://secure:2", "https_proxy"},
        {"https://host.local.test/x", "", "", ""},
        {"http://10.0.0.1:8080/x", "", "", ""},
        {"http://user:pw@example.com/x", "http://given:4", "", ""},
    };
    for (const auto &c : cases) {
        std::string from;
        EXPECT_EQ(tvadb_host::proxy_for(c.url, c.given, from), c.proxy) << c.url;
        EXPECT_EQ(from, c.from) << c.url;
    }
    env.set("no_proxy", "*");
    std::string from;
    EXPECT_EQ(tvadb_host::proxy_for("https://a.invalid/", "http://given:4", from), "");
    EXPECT_EQ(tvadb_host::proxy_shown("http://alice:s3cret@proxy.invalid:3128/"),
              "http://proxy.invalid:3128");
    EXPECT_EQ(tvadb_host::proxy_shown("proxy.invalid:3128"), "proxy.invalid:3128");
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
    http_transport t(o);
    EXPECT_EQ(t.rewrite(GetParam().url), GetParam().expected);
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

class Transport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new standin({"--key", "k-123"}); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    static std::string url(const std::string &path) { return server_->base() + path; }
    static standin *server_;
};
standin *Transport::server_ = nullptr;

TEST_F(Transport, GetHandsBackBodyAndStatusThroughFreeBuf)
{
    http_transport t(opts());
    reply r = call(t, url("/files/redirect/0"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.body, "done");
    EXPECT_FALSE(r.has_error);
    EXPECT_EQ(t.outstanding(), 0);
}

TEST_F(Transport, NonSuccessStatusIsStillAnAnswer)
{
    http_transport t(opts());
    reply r = call(t, url("/files/nothing"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 404);
    EXPECT_EQ(r.body, "The requested resource could not be found.");
}

TEST_F(Transport, ApiBaseRewriteReachesTheStandIn)
{
    http_options o = opts();
    o.api_base = url("/v4");
    http_transport t(o);
    reply r = call(t, std::string(LIB_BASE) + "/user?agent=moravel&apikey=k-123");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.body.compare(0, 21, "{\"status\":\"success\",\""), 0) << r.body;
    auto log = t.take_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].url, url("/v4/user?agent=moravel&apikey=k-123"));
}

// The program's own GET keeps every byte of a binary answer; through the
// record the same answer ends at its first zero byte, as the contract says.
TEST_F(Transport, FetchKeepsTheWholeAnswer)
{
    http_transport t(opts());
    std::string body, err;
    long code = 0;
    ASSERT_TRUE(t.fetch(url("/files/tiny.torrent"), body, code, err)) << err;
    EXPECT_EQ(code, 200);
    EXPECT_EQ(body.size(), 10397u);
    EXPECT_EQ(body.find('\0'), 681u);
    EXPECT_EQ(body.compare(0, 11, "d8:announce"), 0);
    EXPECT_EQ(call(t, url("/files/tiny.torrent")).body.size(), 681u);

    EXPECT_TRUE(t.fetch(url("/files/status/404"), body, code, err));
    EXPECT_EQ(code, 404);
    EXPECT_EQ(body, "status page");
    EXPECT_EQ(t.outstanding(), 0);
}

TEST_F(Transport, PostCarriesBodyAndContentType)
{
    http_transport t(opts());
    reply torrent = call(t, url("/files/text.torrent"));
    ASSERT_EQ(torrent.rc, 0);
    std::string form = "--tvadbtorrent\r\nContent-Disposition: form-data; name=\"files[]\"; "
                       "filename=\"upload.torrent\"\r\nContent-Type: application/x-bittorrent\r\n"
                       "\r\n" +
                       torrent.body + "\r\n--tvadbtorrent--\r\n";
    std::string u = url("/v4/magnet/upload/file?agent=moravel&apikey=k-123");
    reply r = call(t, u, form.c_str(), "multipart/form-data; boundary=tvadbtorrent");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 200);
    EXPECT_NE(r.body.find("\"files\":[{\"magnet\":"), std::string::npos) << r.body;

    // The same body under another boundary is refused by the stand-in.
    reply bad = call(t, u, form.c_str(), "multipart/form-data; boundary=other");
    EXPECT_EQ(bad.code, 400);
    EXPECT_NE(bad.body.find("boundary is not tvadbtorrent"), std::string::npos) << bad.body;
    EXPECT_EQ(t.outstanding(), 0);
}

TEST_F(Transport, ContentTypeWithLineBreakIsRefused)
{
    http_transport t(opts());
    reply r = call(t, url("/v4/user"), "", "text/plain\r\nX-Injected: 1");
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(r.error, "content type holds a line break");
    EXPECT_FALSE(r.has_body);
}

TEST_F(Transport, FollowsAtMostFiveRedirects)
{
    http_transport t(opts());
    reply five = call(t, url("/files/redirect/5"));
    EXPECT_EQ(five.rc, 0);
    EXPECT_EQ(five.body, "done");
    reply six = call(t, url("/files/redirect/6"));
    EXPECT_NE(six.rc, 0);
    EXPECT_FALSE(six.has_body);
    EXPECT_EQ(six.error, "Maximum (5) redirects followed");
    EXPECT_EQ(t.outstanding(), 0);
}

TEST_F(Transport, OnlyHttpAndHttpsAreFetched)
{
    http_transport t(opts());
    reply redirected = call(t, url("/files/redirect-to-file"));
    EXPECT_NE(redirected.rc, 0);
    EXPECT_FALSE(redirected.has_body);
    EXPECT_TRUE(redirected.has_error);
    for (const char *u : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        reply r = call(t, u);
        EXPECT_NE(r.rc, 0) << u;
        EXPECT_FALSE(r.has_body) << u;
        EXPECT_TRUE(r.has_error) << u;
    }
}

struct cap_case {
    size_t cap;
    bool fits;
};

TEST_F(Transport, SizeCapCountsTheBodyExactly)
{
    // "done" is 4 bytes.
    for (cap_case c : {cap_case{4, true}, cap_case{3, false}, cap_case{1, false}}) {
        http_transport t(opts(c.cap));
        reply r = call(t, url("/files/redirect/0"));
        if (c.fits) {
            EXPECT_EQ(r.rc, 0) << c.cap;
            EXPECT_EQ(r.body, "done");
        } else {
            EXPECT_NE(r.rc, 0) << c.cap;
            EXPECT_FALSE(r.has_body);
            EXPECT_EQ(r.error, "answer larger than the limit of " + std::to_string(c.cap) + " bytes");
        }
        EXPECT_EQ(t.outstanding(), 0);
    }
}

TEST_F(Transport, SeveralThreadsAtOnce)
{
    http_options o = opts();
    o.api_base = url("/v4");
    http_transport t(o);
    const int threads = 8, each = 12;
    std::atomic<int> good{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            for (int k = 0; k < each; ++k) {
                std::string u = std::string(LIB_BASE) +
                                (k % 2 ? "/user?agent=t" : "/magnet/files?agent=t") +
                                std::to_string(i) + "&apikey=k-123&id[]=501";
                reply r = call(t, u);
                if (r.rc == 0 && r.code == 200 && r.body.find("\"status\":\"success\"") != std::string::npos)
                    ++good;
            }
        });
    for (auto &th : pool)
        th.join();
    EXPECT_EQ(good.load(), threads * each);
    EXPECT_EQ(t.outstanding(), 0);
    EXPECT_EQ(t.take_log().size(), size_t(threads * each));
}

TEST(TransportFaults, ConnectionRefusedIsAFailureWithCurlsText)
{
    http_transport t(opts());
    int port = closed_port();
    reply r = call(t, "http://127.0.0.1:" + std::to_string(port) + "/v4/user");
    EXPECT_NE(r.rc, 0);
    EXPECT_FALSE(r.has_body);
    EXPECT_NE(r.error.find("Couldn't connect to server"), std::string::npos) << r.error;
    EXPECT_EQ(t.outstanding(), 0);
}

TEST(TransportFaults, StallEndsAtTheTimeOut)
{
    standin s({"--fault", "stall", "--stall-seconds", "20"});
    http_transport t(opts(size_t(1) << 20, 700));
    auto start = std::chrono::steady_clock::now();
    reply r = call(t, s.base() + "/v4/user?agent=a&apikey=standin-key");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(r.rc, 0);
    EXPECT_FALSE(r.has_body);
    EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
    EXPECT_LT(took, 5.0);
}

TEST(TransportFaults, OversizedAnswerWithAndWithoutLength)
{
    for (const char *mode : {"huge", "huge-nolength"}) {
        standin s({"--fault", mode, "--huge-bytes", "300000"});
        http_transport t(opts(65536));
        reply r = call(t, s.base() + "/v4/user?agent=a&apikey=standin-key");
        EXPECT_NE(r.rc, 0) << mode;
        EXPECT_FALSE(r.has_body) << mode;
        EXPECT_EQ(r.error, "answer larger than the limit of 64 KiB") << mode;
        EXPECT_EQ(t.outstanding(), 0);
    }
}

TEST(TransportFaults, UnverifiableCertificateIsRefused)
{
    const std::string cert = TVADB_TLS_DIR "/selfsigned-cert.pem";
    const std::string key = TVADB_TLS_DIR "/selfsigned-key.pem";
    if (access(cert.c_str(), R_OK) != 0 || access(key.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no openssl to make a test certificate";
    standin s({"--tls-cert", cert, "--tls-key", key});
    http_transport t(opts());
    reply r = call(t, "https://127.0.0.1:" + std::to_string(s.port()) + "/files/redirect/0");
    EXPECT_NE(r.rc, 0);
    EXPECT_FALSE(r.has_body);
    EXPECT_NE(r.error.find("SSL certificate problem"), std::string::npos) << r.error;
}

// Pacing over sliding windows, on made-up times: no sleeping, no clock.
TEST(Pacer, KeepsWithinTwelveASecondAndSixHundredAMinute)
{
    using tvadb_host::request_pacer;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const request_pacer::clock::time_point t0{};

    request_pacer p;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(p.reserve(t0), t0) << i;
    // The 13th in the same instant waits until the first is a second old.
    EXPECT_EQ(p.reserve(t0), t0 + seconds(1));
    // So does the 14th: the second one, booked at t0, leaves the window then.
    EXPECT_EQ(p.reserve(t0 + milliseconds(10)), t0 + seconds(1));

    // Ten a second is within the per-second limit, but 600 of them fill the
    // minute: the 601st waits until the first is a minute old.
    request_pacer q;
    for (int i = 0; i < 600; ++i) {
        auto at = t0 + milliseconds(100 * i);
        ASSERT_EQ(q.reserve(at), at) << i;
    }
    EXPECT_EQ(q.reserve(t0 + milliseconds(60000 - 50)), t0 + seconds(60));
    EXPECT_EQ(q.reserve(t0 + seconds(61)), t0 + seconds(61));
}

TEST_F(Transport, PassingFaultsAreNotedAndTriedAgain)
{
    standin s({"--fault", "503", "--fault-times", "2"});
    std::ostringstream notes;
    http_options o = opts();
    o.api_base = s.base() + "/v4";
    o.notes = &notes;
    http_transport t(o);
    reply r = call(t, std::string(LIB_BASE) + "/user?agent=moravel&apikey=k-123");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(notes.str(), "tvadb: service unavailable (HTTP 503); retrying in 0.01 s (retry 1 of 2)\n"
                           "tvadb: service unavailable (HTTP 503); retrying in 0.02 s (retry 2 of 2)\n");
    EXPECT_EQ(s.requests().size(), 3u);
    EXPECT_EQ(t.take_log().size(), 3u);
    EXPECT_EQ(t.outstanding(), 0);
}
