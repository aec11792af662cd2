// The options document: every member read, every wrong one refused by name,
// and the environment read as libcurl's tool reads it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "http_internal.h"

using namespace tvhttp;

namespace {

// Clears the CA and proxy variables for the test's life, then sets `vars`.
class scoped_env {
public:
    explicit scoped_env(const std::vector<std::pair<const char *, const char *>> &vars)
    {
        for (const char *n : kNames) {
            const char *v = getenv(n);
            saved_.push_back({n, v ? std::string(v) : std::string(), v != nullptr});
            unsetenv(n);
        }
        for (const auto &v : vars)
            setenv(v.first, v.second, 1);
    }
    ~scoped_env()
    {
        for (const auto &s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

private:
    static constexpr const char *kNames[] = {
        "CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "http_proxy", "https_proxy",
        "HTTPS_PROXY",    "all_proxy",     "ALL_PROXY",    "no_proxy",   "NO_PROXY"};
    struct saved {
        const char *name;
        std::string value;
        bool set;
    };
    std::vector<saved> saved_;
};

}  // namespace

TEST(HttpLibOptions, DefaultsWhenNothingIsGiven)
{
    scoped_env env({});
    for (const char *json : {static_cast<const char *>(nullptr), "", "{}", " { } "}) {
        config c;
        text why;
        ASSERT_TRUE(read_options(json, c, why)) << why.c_str();
        EXPECT_EQ(c.connect_timeout, 10);
        EXPECT_EQ(c.timeout, 60);
        EXPECT_EQ(c.max_answer, size_t(67108864));
        EXPECT_EQ(c.retries, 2);
        EXPECT_EQ(c.retry_delay, 1);
        EXPECT_TRUE(c.pace);
        EXPECT_STREQ(c.user_agent, "tavrin-moravel-alldebrid-client-http/" TAVRIN_HTTP_VERSION);
        EXPECT_EQ(c.api_base, nullptr);
        EXPECT_EQ(c.ca_file, nullptr);
        EXPECT_EQ(c.ca_path, nullptr);
        EXPECT_FALSE(c.proxy_given);
    }
}

TEST(HttpLibOptions, EveryMemberIsRead)
{
    scoped_env env({});
    config c;
    text why;
    ASSERT_TRUE(read_options(R"({"CAFile":"/etc/ca.pem","CAPath":"/etc/cas","Proxy":"",
        "IPResolve":"v6","ConnectTimeout":2.5,"Timeout":30,"MaxAnswerBytes":4096,"Retries":0,
        "RetryDelay":0.01,"Pace":false,"UserAgent":"host/2","APIBase":"http://127.0.0.1:9/v4"})",
                             c, why))
        << why.c_str();
    EXPECT_STREQ(c.ca_file, "/etc/ca.pem");
    EXPECT_STREQ(c.ca_file_from, "CAFile");
    EXPECT_STREQ(c.ca_path, "/etc/cas");
    EXPECT_STREQ(c.ca_path_from, "CAPath");
    EXPECT_TRUE(c.proxy_given);
    EXPECT_STREQ(c.proxy, "");
    EXPECT_EQ(c.ip_resolve, 2L);  // CURL_IPRESOLVE_V6
    EXPECT_EQ(c.connect_timeout, 2.5);
    EXPECT_EQ(c.timeout, 30);
    EXPECT_EQ(c.max_answer, 4096u);
    EXPECT_EQ(c.retries, 0);
    EXPECT_EQ(c.retry_delay, 0.01);
    EXPECT_FALSE(c.pace);
    EXPECT_STREQ(c.user_agent, "host/2");
    EXPECT_STREQ(c.api_base, "http://127.0.0.1:9/v4");
    EXPECT_STREQ(c.api_root, "http://127.0.0.1:9");
}

// APIBase as kept, and it without its "/v4" (where the other versions of
// the API go). A base without "/v4" stands for both, as it is; trailing
// slashes are no part of it.
TEST(HttpLibOptions, TheApiBaseAndItsRoot)
{
    scoped_env env({});
    const struct {
        const char *given, *base, *root;
    } cases[] = {
        {"http://127.0.0.1:9/v4", "http://127.0.0.1:9/v4", "http://127.0.0.1:9"},
        {"http://127.0.0.1:9/v4/", "http://127.0.0.1:9/v4", "http://127.0.0.1:9"},
        {"https://h.test/v4//", "https://h.test/v4", "https://h.test"},
        {"http://proxy.test:8080/ad", "http://proxy.test:8080/ad", "http://proxy.test:8080/ad"},
        {"http://proxy.test:8080/", "http://proxy.test:8080", "http://proxy.test:8080"},
        {"http://h.test/v40", "http://h.test/v40", "http://h.test/v40"},
    };
    for (const auto &c : cases) {
        config cfg;
        text why;
        ASSERT_TRUE(read_options((std::string(R"({"APIBase":")") + c.given + "\"}").c_str(), cfg, why))
            << c.given << ": " << why.c_str();
        EXPECT_STREQ(cfg.api_base, c.base) << c.given;
        EXPECT_STREQ(cfg.api_root, c.root) << c.given;
    }
}

TEST(HttpLibOptions, WrongMembersAreRefusedByName)
{
    scoped_env env({});
    const struct {
        const char *json;
        const char *why;
    } cases[] = {
        {R"({"Retry":1})", "unknown option \"Retry\""},
        {R"({"cafile":"/x"})", "unknown option \"cafile\""},
        {R"({"CAFile":1})", "option \"CAFile\" must be a string"},
        {R"({"CAFile":""})", "option \"CAFile\" must not be empty"},
        {R"({"CAPath":null})", "option \"CAPath\" must be a string"},
        {R"({"UserAgent":"a\nb"})", "option \"UserAgent\" holds a line break"},
        {R"({"UserAgent":"a\u0000b"})", "option \"UserAgent\" holds a NUL"},
        {R"({"Proxy":true})", "option \"Proxy\" must be a string"},
        {R"({"IPResolve":"ipv4"})", "option \"IPResolve\" must be \"v4\", \"v6\" or \"any\""},
        {R"({"IPResolve":4})", "option \"IPResolve\" must be \"v4\", \"v6\" or \"any\""},
        {R"({"ConnectTimeout":0})", "option \"ConnectTimeout\" must be a number above 0"},
        {R"({"Timeout":-1})", "option \"Timeout\" must be a number above 0"},
        {R"({"Timeout":"60"})", "option \"Timeout\" must be a number above 0"},
        {R"({"RetryDelay":0})", "option \"RetryDelay\" must be a number above 0"},
        {R"({"MaxAnswerBytes":0})", "option \"MaxAnswerBytes\" must be an integer of 1 or more"},
        {R"({"MaxAnswerBytes":1.5})", "option \"MaxAnswerBytes\" must be an integer of 1 or more"},
        {R"({"MaxAnswerBytes":-5})", "option \"MaxAnswerBytes\" must be an integer of 1 or more"},
        {R"({"Retries":101})", "option \"Retries\" must be an integer from 0 to 100"},
        {R"({"Retries":-1})", "option \"Retries\" must be an integer from 0 to 100"},
        {R"({"Retries":true})", "option \"Retries\" must be an integer from 0 to 100"},
        {R"({"Pace":1})", "option \"Pace\" must be true or false"},
        {R"({"APIBase":"ftp://h/v4"})", "option \"APIBase\" must be an http:// or https:// URL"},
        {R"({"APIBase":"localhost:8080/v4"})", "option \"APIBase\" must be an http:// or https:// URL"},
        {R"({"APIBase":"http://h/v4?x=1"})", "option \"APIBase\" must hold no query or fragment"},
        {R"({"Proxy":"ftp://bob:pw@proxy.invalid"})",
         "Proxy ftp://proxy.invalid cannot be used: its scheme is none of http, https, socks4, "
         "socks4a, socks5 and socks5h"},
        {R"([1])", "options are not a JSON object"},
        {R"("x")", "options are not a JSON object"},
        {R"({"Pace":tru})", "options are not valid JSON: invalid literal, expected a valid literal such as 'true' at byte 8"},
    };
    for (const auto &c : cases) {
        config cfg;
        text why;
        EXPECT_FALSE(read_options(c.json, cfg, why)) << c.json;
        EXPECT_STREQ(why.c_str(), c.why) << c.json;
    }
}

TEST(HttpLibOptions, CasComeFromTheEnvironmentOnlyWhenNoneIsGiven)
{
    const struct {
        std::vector<std::pair<const char *, const char *>> env;
        const char *json;
        const char *file;
        const char *file_from;
        const char *path;
        const char *path_from;
    } cases[] = {
        {{{"CURL_CA_BUNDLE", "/b.pem"}, {"SSL_CERT_FILE", "/f.pem"}, {"SSL_CERT_DIR", "/d"}},
         "{}", "/b.pem", "CURL_CA_BUNDLE", "/d", "SSL_CERT_DIR"},
        {{{"SSL_CERT_FILE", "/f.pem"}}, "{}", "/f.pem", "SSL_CERT_FILE", nullptr, nullptr},
        {{{"SSL_CERT_DIR", "/d"}}, "{}", nullptr, nullptr, "/d", "SSL_CERT_DIR"},
        {{{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", "/f.pem"}}, "{}", "/f.pem", "SSL_CERT_FILE",
         nullptr, nullptr},
        // One given option sets both aside.
        {{{"SSL_CERT_FILE", "/f.pem"}, {"SSL_CERT_DIR", "/d"}}, R"({"CAPath":"/mine"})", nullptr,
         nullptr, "/mine", "CAPath"},
        {{}, "{}", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        scoped_env env(c.env);
        config cfg;
        text why;
        ASSERT_TRUE(read_options(c.json, cfg, why)) << why.c_str();
        auto same = [](const char *a, const char *b) {
            return (a == nullptr && b == nullptr) || (a && b && std::string(a) == b);
        };
        EXPECT_TRUE(same(cfg.ca_file, c.file)) << (cfg.ca_file ? cfg.ca_file : "(none)");
        EXPECT_TRUE(same(cfg.ca_file_from, c.file_from)) << c.json;
        EXPECT_TRUE(same(cfg.ca_path, c.path)) << (cfg.ca_path ? cfg.ca_path : "(none)");
        EXPECT_TRUE(same(cfg.ca_path_from, c.path_from)) << c.json;
    }
}

TEST(HttpLibOptions, TheProxyOfAUrlFollowsTheVariablesAndNoProxy)
{
    const struct {
        std::vector<std::pair<const char *, const char *>> env;
        const char *json;
        const char *url;
        const char *proxy;
        const char *from;
    } cases[] = {
        {{{"https_proxy", "http://p1:1"}, {"HTTPS_PROXY", "http://p2:2"}}, "{}",
         "https://a.example/", "http://p1:1", "https_proxy"},
        {{{"HTTPS_PROXY", "http://p2:2"}, {"ALL_PROXY", "http://p3:3"}}, "{}",
         "https://a.example/", "http://p2:2", "HTTPS_PROXY"},
        // http_proxy in lower case only; HTTP_PROXY is never read.
        {{{"http_proxy", "http://p4:4"}}, "{}", "http://a.example/", "http://p4:4", "http_proxy"},
        {{{"https_proxy", "http://p1:1"}, {"all_proxy", "socks5h://p5:5"}}, "{}",
         "http://a.example/", "socks5h://p5:5", "all_proxy"},
        {{{"ALL_PROXY", "http://p3:3"}}, "{}", "https://a.example/", "http://p3:3", "ALL_PROXY"},
        {{{"https_proxy", "http://p1:1"}, {"no_proxy", "example"}}, "{}", "https://a.example/", "", ""},
        {{{"https_proxy", "http://p1:1"}, {"NO_PROXY", ".example"}}, "{}", "https://a.example/", "", ""},
        {{{"https_proxy", "http://p1:1"}, {"NO_PROXY", "*"}}, "{}", "https://x/", "", ""},
        {{{"https_proxy", "http://p1:1"}, {"no_proxy", "ample, b.example."}}, "{}",
         "https://b.example/", "", ""},
        {{{"https_proxy", "http://p1:1"}, {"no_proxy", "ample"}}, "{}", "https://a.example/",
         "http://p1:1", "https_proxy"},
        // The option takes the place of the variables; NO_PROXY still applies.
        {{{"https_proxy", "http://p1:1"}}, R"({"Proxy":"http://mine:8"})", "https://a.example/",
         "http://mine:8", "Proxy"},
        {{{"https_proxy", "http://p1:1"}}, R"({"Proxy":""})", "https://a.example/", "", ""},
        {{{"no_proxy", "a.example"}}, R"({"Proxy":"http://mine:8"})", "https://a.example/", "", ""},
        {{}, "{}", "https://a.example/", "", ""},
        // The scheme and host in any case, a port, a login, an address.
        {{{"https_proxy", "http://p1:1"}}, "{}", "HTTPS://A.example/x", "http://p1:1", "https_proxy"},
        {{{"https_proxy", "http://p1:1"}, {"no_proxy", "example.com,10.0.0.1"}}, "{}",
         "https://api.example.com:8443/x", "", ""},
        {{{"https_proxy", "http://p1:1"}, {"no_proxy", "example.com"}}, "{}",
         "https://notexample.com/x", "http://p1:1", "https_proxy"},
        {{{"http_proxy", "http://p4:4"}, {"no_proxy", "example.com,10.0.0.1"}}, "{}",
         "http://10.0.0.1:8080/x", "", ""},
        {{{"no_proxy", "example.com"}}, R"({"Proxy":"http://mine:8"})",
         "http://user:pw@example.com/x", "", ""},
        {{{"all_proxy", "socks5h://any:3"}}, "{}", "ftp://a.example/x", "socks5h://any:3", "all_proxy"},
    };
    for (const auto &c : cases) {
        scoped_env env(c.env);
        config cfg;
        text why;
        ASSERT_TRUE(read_options(c.json, cfg, why)) << why.c_str();
        const char *from = nullptr;
        EXPECT_STREQ(proxy_for(cfg, c.url, &from), c.proxy) << c.url << " " << c.json;
        EXPECT_STREQ(from, c.from) << c.url;
    }
}

TEST(HttpLibOptions, AnUnusableProxyVariableIsRefusedAtOnce)
{
    const struct {
        std::vector<std::pair<const char *, const char *>> env;
        const char *why;
    } cases[] = {
        {{{"https_proxy", "bogus://x"}},
         "https_proxy bogus://x cannot be used: its scheme is none of http, https, socks4, "
         "socks4a, socks5 and socks5h"},
        {{{"ALL_PROXY", "gopher://alice:s3cret@proxy.invalid:70"}},
         "ALL_PROXY gopher://proxy.invalid:70 cannot be used: its scheme is none of http, "
         "https, socks4, socks4a, socks5 and socks5h"},
        {{{"https_proxy", "http://"}}, "https_proxy http:// cannot be used: it names no host"},
    };
    for (const auto &c : cases) {
        scoped_env env(c.env);
        config cfg;
        text why;
        EXPECT_FALSE(read_options("{}", cfg, why));
        EXPECT_STREQ(why.c_str(), c.why);
    }
    // A variable for the other scheme is not the API's: no matter.
    scoped_env env(std::vector<std::pair<const char *, const char *>>{{"http_proxy", "bogus://x"}});
    config cfg;
    text why;
    EXPECT_TRUE(read_options("{}", cfg, why)) << why.c_str();
}
