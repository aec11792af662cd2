// Which account tvadb talks to, and how it reaches the service: a key
// configured means the service, TLS trust as curl takes it, proxies named in
// failures, one connection for all the requests of a command, and retries
// bounded in time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "cli.h"

using namespace tvadb_test;

namespace {

const char *const KEY = "standin-key";
const char *const NO_KEY_NOTE =
    "tvadb: no API key configured: this is the built-in demo account ('tvadb login' gets your "
    "key)\n";
const char *const DEMO_NOTE = "tvadb: the built-in demo account (--demo)\n";
const char *const DEMO_VALIDATE =
    "The service accepted the API key.\n"
    "Account: demo\n"
    "Premium: yes, until 2030-01-01\n"
    "Client:  moravel\n"
    "Runtime: ALLDEBRID\n";

// The service is reached through an https_proxy on a closed port, so that a
// run that picks the service fails at once, saying so, and nothing leaves
// the machine.
struct account_env {
    std::string proxy;
    std::vector<std::string> env(const std::vector<std::string> &more = {}) const
    {
        std::vector<std::string> e = {"https_proxy=" + proxy, "no_proxy=", "NO_PROXY="};
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
};

}  // namespace

TEST(Account, TheServiceOnceAKeyIsConfiguredElseTheDemo)
{
    temp_dir home;
    account_env a{"http://127.0.0.1:" + std::to_string(closed_port())};
    // The failure of a run that picked the service.
    std::string failure =
        lit("tvadb: GET https://api.alldebrid.com/v4/user?agent=moravel&apikey=***: proxy " +
            a.proxy + " (from https_proxy): Failed to connect to 127.0.0.1 port " +
            a.proxy.substr(a.proxy.rfind(':') + 1)) +
        " after \\d+ ms: Couldn't connect to server\n";

    // No key anywhere: the demo answers, and says so.
    run_result r = tvadb({"validate"}, home.path(), a.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, DEMO_VALIDATE);
    EXPECT_EQ(r.err, NO_KEY_NOTE);

    // A key in the environment: the service.
    r = tvadb({"--retry", "0", "validate"}, home.path(), a.env({std::string("TVADB_API_KEY=") + KEY}));
    EXPECT_EQ(r.status, 14);
    EXPECT_TRUE(matches(r.err, failure)) << r.err;
    EXPECT_EQ(r.out, "");

    // The file that login writes: the service.
    std::string dir = home.path() + "/.config/tvadb";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    write_text(dir + "/settings.json", "{\"APIKey\":\"standin-key\"}");
    r = tvadb({"--retry", "0", "validate"}, home.path(), a.env());
    EXPECT_EQ(r.status, 14);
    EXPECT_TRUE(matches(r.err, failure)) << r.err;

    // --demo, and its old name --transport fake, whatever is configured.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--demo", "validate"},
          std::vector<std::string>{"--transport", "fake", "validate"}}) {
        r = tvadb(args, home.path(), a.env({std::string("TVADB_API_KEY=") + KEY}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, DEMO_VALIDATE);
        EXPECT_EQ(r.err, DEMO_NOTE);
    }
    // -q keeps the note off.
    r = tvadb({"-q", "--demo", "validate"}, home.path(), a.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    // A settings file without a key is a mistake to mend, not the demo.
    write_text(dir + "/settings.json", "{\"CustomName\":\"Den\"}");
    r = tvadb({"validate"}, home.path(), a.env());
    EXPECT_EQ(r.status, 18);
    EXPECT_EQ(r.err, "tvadb: " + dir + "/settings.json: APIKey is empty; run 'tvadb login' to get a key\n");
}

// --------------------------------------------------------------------------
// TLS: a private CA trusted as curl trusts one
// --------------------------------------------------------------------------

class OverTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(cert_.c_str(), R_OK) != 0)
            GTEST_SKIP() << "no openssl to make a test certificate";
        server_.reset(new standin({"--tls-cert", cert_, "--tls-key", TVADB_TLS_DIR "/selfsigned-key.pem"}));
        base_ = "https://127.0.0.1:" + std::to_string(server_->port());
    }
    run_result go(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> a = {"--api-base", base_ + "/v4"};
        a.insert(a.end(), args.begin(), args.end());
        std::vector<std::string> e = {std::string("TVADB_API_KEY=") + KEY};
        e.insert(e.end(), env.begin(), env.end());
        return tvadb(a, home_.path(), e);
    }
    const std::string cert_ = TVADB_TLS_DIR "/selfsigned-cert.pem";
    std::unique_ptr<standin> server_;
    std::string base_;
    temp_dir home_;
};

TEST_F(OverTls, ARefusedCertificateNamesTheHostAndHowToTrustItsCa)
{
    run_result r = go({"validate"});
    EXPECT_EQ(r.status, 14);
    // The URL really used, with the key masked.
    EXPECT_TRUE(matches(r.err, "tvadb: GET " + lit(base_) +
                                   R"(/v4/user\?agent=moravel&apikey=\*\*\*: SSL certificate problem: [^;\n]+; the certificate of 127\.0\.0\.1 is not trusted by the system's authorities: to trust its CA, pass --cacert FILE or set SSL_CERT_FILE
)"))
        << r.err;
    EXPECT_EQ(r.out, "");
    // The setting in force is named; CURL_CA_BUNDLE wins over SSL_CERT_FILE,
    // so it is the one to change (SSL_CERT_FILE already holds the CA here).
    const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
    if (access(bundle.c_str(), R_OK) == 0) {
        r = go({"validate"}, {"CURL_CA_BUNDLE=" + bundle, "SSL_CERT_FILE=" + cert_});
        EXPECT_EQ(r.status, 14);
        EXPECT_NE(r.err.find("is not trusted by the authorities of CURL_CA_BUNDLE " + bundle +
                             ": to trust its CA, pass --cacert FILE or set CURL_CA_BUNDLE\n"),
                  std::string::npos)
            << r.err;
    }
    // A certificate for another name is not an untrusted CA.
    std::string by_name = "https://localhost:" + std::to_string(server_->port());
    r = tvadb({"--api-base", by_name + "/v4", "--cacert", cert_, "validate"}, home_.path(),
              {std::string("TVADB_API_KEY=") + KEY});
    EXPECT_EQ(r.status, 14);
    EXPECT_TRUE(matches(r.err, "tvadb: GET " + lit(by_name) +
                                   R"(/v4/user\?agent=moravel&apikey=\*\*\*: [^\n]*; the certificate of localhost is for another name
)"))
        << r.err;
}

TEST_F(OverTls, TheCaFromCacertOrTheEnvironmentIsTrusted)
{
    const std::vector<std::string> ways[][2] = {
        {{"--cacert", cert_}, {}},
        {{}, {"SSL_CERT_FILE=" + cert_}},
        {{}, {"CURL_CA_BUNDLE=" + cert_}},
    };
    for (const auto &w : ways) {
        std::vector<std::string> args = w[0];
        args.push_back("validate");
        run_result r = go(args, w[1]);
        std::string what = w[0].empty() ? w[1][0] : w[0][0];
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.out.compare(0, 34, "The service accepted the API key.\n"), 0) << what;
        EXPECT_EQ(r.err, "") << what;
    }
}

// A directory of authorities under their hashed names, as c_rehash and
// "openssl rehash" make it: through --capath and SSL_CERT_DIR.
TEST_F(OverTls, TheCaDirectoryFromCapathOrTheEnvironmentIsTrusted)
{
    temp_dir cas;
    run_result hash = run({"/bin/sh", "-c", "openssl x509 -hash -noout -in \"$0\"", cert_}, clean_env());
    ASSERT_EQ(hash.status, 0) << hash.err;
    std::string name = cas.path() + "/" + hash.out.substr(0, hash.out.find('\n')) + ".0";
    write_text(name, read_text(cert_), 0644);
    for (const auto &w : {std::make_pair(std::vector<std::string>{"--capath", cas.path()},
                                         std::vector<std::string>{}),
                          std::make_pair(std::vector<std::string>{},
                                         std::vector<std::string>{"SSL_CERT_DIR=" + cas.path()})}) {
        std::vector<std::string> args = w.first;
        args.push_back("validate");
        run_result r = go(args, w.second);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(OverTls, ACaFileThatCannotBeReadIsAUsageError)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char *err;
    } cases[] = {
        {{"--cacert", "/nonexistent/ca.pem"}, {},
         "tvadb: cannot read /nonexistent/ca.pem (--cacert): No such file or directory\n"},
        {{"--cacert", "/"}, {}, "tvadb: cannot read / (--cacert): not a regular file\n"},
        {{"--capath", "/nonexistent"}, {},
         "tvadb: cannot read /nonexistent (--capath): No such file or directory\n"},
        {{}, {"SSL_CERT_FILE=/nonexistent/ca.pem"},
         "tvadb: cannot read /nonexistent/ca.pem (SSL_CERT_FILE): No such file or directory\n"},
        {{}, {"SSL_CERT_DIR=/etc/hostname"},
         "tvadb: cannot read /etc/hostname (SSL_CERT_DIR): not a directory\n"},
        // A file with no certificate in it, as a missing one.
        {{"--cacert", std::string(TVADB_TLS_DIR) + "/selfsigned-key.pem"}, {},
         "tvadb: " TVADB_TLS_DIR "/selfsigned-key.pem (--cacert) holds no certificate: it takes "
         "PEM certificates (-----BEGIN CERTIFICATE-----)\n"},
        {{}, {"CURL_CA_BUNDLE=/dev/null"},
         "tvadb: cannot read /dev/null (CURL_CA_BUNDLE): not a regular file\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("validate");
        run_result r = go(args, c.env);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    // Nothing was sent.
    EXPECT_EQ(server_->requests().size(), 0u);
}

// One TLS handshake for all the requests of a command.
TEST_F(OverTls, OneConnectionForTheWholeCommand)
{
    run_result r = go({"--cacert", cert_, "stream", "sample.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(server_->requests().size(), 3u);
    EXPECT_EQ(server_->connections(), 1u);
}

// --------------------------------------------------------------------------
// One connection per command, over plain HTTP
// --------------------------------------------------------------------------

TEST(Connections, ACommandOfSeveralRequestsOpensOne)
{
    standin server;
    temp_dir home;
    const struct {
        std::vector<std::string> args;
        size_t requests;
    } cases[] = {
        // magnet/status (at v4.1), magnet/files, link/unlock
        {{"stream", "sample.mkv"}, 3},
        // magnet/upload, magnet/files, link/unlock
        {{"download", "magnet:?xt=urn:btih:5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1a501&dn=H"}, 3},
    };
    size_t requests = 0, connections = 0;
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--api-base", server.base() + "/v4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = tvadb(args, home.path(), {std::string("TVADB_API_KEY=") + KEY});
        EXPECT_EQ(r.status, 0) << r.err;
        requests += c.requests;
        ++connections;
        EXPECT_EQ(server.requests().size(), requests) << c.args[0];
        EXPECT_EQ(server.connections(), connections) << c.args[0];
    }
}

// --------------------------------------------------------------------------
// Proxies and retries
// --------------------------------------------------------------------------

TEST(Proxy, AProxyThatCannotBeReachedIsNamed)
{
    temp_dir home;
    std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    run_result r = tvadb({"--api-base", "http://service.invalid/v4", "--proxy", proxy, "--retry",
                          "0", "validate"},
                         home.path(), {std::string("TVADB_API_KEY=") + KEY, "no_proxy=", "NO_PROXY="});
    EXPECT_EQ(r.status, 14);
    EXPECT_TRUE(matches(r.err, "tvadb: GET http://service\\.invalid/v4/user\\?agent=moravel&apikey="
                               "\\*\\*\\*: proxy " + lit(proxy) + " \\(from --proxy\\): Failed to "
                               "connect to 127\\.0\\.0\\.1 port \\d+ after \\d+ ms: Couldn't "
                               "connect to server\n"))
        << r.err;

    // A user name and password in the proxy URL stay out of the message.
    std::string with_login = "http://alice:s3cret@127.0.0.1:" + proxy.substr(proxy.rfind(':') + 1);
    r = tvadb({"--api-base", "http://service.invalid/v4", "--proxy", with_login, "--retry", "0",
               "validate"},
              home.path(), {std::string("TVADB_API_KEY=") + KEY, "no_proxy=", "NO_PROXY="});
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("proxy " + proxy + " (from --proxy)"), std::string::npos) << r.err;
}

// A proxy that libcurl cannot use is said at once, from the environment as
// from --proxy, its password left out.
TEST(Proxy, AnUnusableProxyIsAUsageError)
{
    temp_dir home;
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char *err;
    } cases[] = {
        {{}, {"https_proxy=bogus://x"},
         "tvadb: https_proxy bogus://x cannot be used: its scheme is none of http, https, "
         "socks4, socks4a, socks5 and socks5h\n"},
        {{}, {"ALL_PROXY=gopher://alice:s3cret@proxy.invalid:70"},
         "tvadb: ALL_PROXY gopher://proxy.invalid:70 cannot be used: its scheme is none of "
         "http, https, socks4, socks4a, socks5 and socks5h\n"},
        {{"--proxy", "ftp://bob:s3cret@proxy.invalid"}, {},
         "tvadb: --proxy ftp://proxy.invalid cannot be used: its scheme is none of http, https, "
         "socks4, socks4a, socks5 and socks5h (see tvadb validate --help)\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> env = {std::string("TVADB_API_KEY=") + KEY, "no_proxy=", "NO_PROXY="};
        env.insert(env.end(), c.env.begin(), c.env.end());
        std::vector<std::string> args = c.args;
        args.push_back("validate");
        run_result r = tvadb(args, home.path(), env, "", 10);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_LT(r.seconds, 5.0);
    }
}

// Whatever --retry says, the waits of one request stay within 240 times the
// first (4 minutes at the usual 1 s), no single one over 60 times.
TEST(Retries, TheBackoffOfOneRequestIsBounded)
{
    standin server({"--fault", "503"});
    temp_dir home;
    run_result r = tvadb({"--api-base", server.base() + "/v4", "--retry", "10", "validate"},
                         home.path(), {std::string("TVADB_API_KEY=") + KEY}, "", 30);
    EXPECT_EQ(r.status, 14);
    // Each wait is shortened by up to a fifth at random: 0.01 s, 0.02 s,
    // 0.04 s, ..., then at most 0.6 s, until the next would pass 2.4 s.
    EXPECT_TRUE(matches(r.err, R"((tvadb: service unavailable \(HTTP 503\); retrying in 0\.\d+ s \(retry \d+ of 10\)
){8,10}tvadb: service unavailable \(HTTP 503\); no more retries: the retries of one request wait 2\.4 s at most
tvadb: user request answered HTTP 503
)")) << r.err;
    EXPECT_TRUE(matches(r.err, R"(tvadb: service unavailable \(HTTP 503\); retrying in 0\.01 s \(retry 1 of 10\)
tvadb: service unavailable \(HTTP 503\); retrying in 0\.02 s \(retry 2 of 10\)
[^]*)")) << r.err;
    size_t requests = server.requests().size();
    EXPECT_GE(requests, 9u);
    EXPECT_LE(requests, 11u);

    // -q: the same, without the notes.
    r = tvadb({"-q", "--api-base", server.base() + "/v4", "--retry", "1", "validate"}, home.path(),
              {std::string("TVADB_API_KEY=") + KEY});
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.err, "tvadb: user request answered HTTP 503\n");
}

// A Retry-After date far ahead is told in days, not as a float.
TEST(Retries, AFarRetryAfterDateIsToldInDays)
{
    standin server({"--fault", "429", "--retry-after", "Fri, 01 Jan 2100 00:00:00 GMT"});
    temp_dir home;
    run_result r = tvadb({"--api-base", server.base() + "/v4", "validate"}, home.path(),
                         {std::string("TVADB_API_KEY=") + KEY});
    EXPECT_EQ(r.status, 13);
    // ... and the day to try again.
    EXPECT_TRUE(matches(r.err, R"(tvadb: rate limited; the service asks to wait \d+ days, longer than tvadb waits \(1 min\)
tvadb: user request answered HTTP 429; the service asks to wait \d+ days: try again after 2100-01-0[12]
)")) << r.err;
}
