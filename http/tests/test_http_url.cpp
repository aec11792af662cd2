// Which URLs are the service's, where they go, and the key they carry.
#include <gtest/gtest.h>

#include <string>

#include "http_internal.h"

using namespace tvhttp;

// Adjacent string literals are joined at compile time, so this works only while TVADB_API_HOST is
// itself a string literal. There is no slash at the end: each row supplies whatever follows the
// host, which is what the boundary cases depend on.
#define SERVICE "https://" TVADB_API_HOST

TEST(HttpLibUrl, ServiceUrlsEndTheirBaseAtAPathBoundary)
{
    const struct {
        const char *url;
        bool service;
    } cases[] = {
        {SERVICE "/v4/user?agent=a&apikey=k", true},
        {SERVICE "/v4.1/magnet/status", true},
        {SERVICE, true},
        {SERVICE "?x", true},
        {SERVICE ".evil.example/v4/user", false},
        {SERVICE "x/v4/user", false},
        {"http://" TVADB_API_HOST "/v4/user", false},
        {"https://alldebrid.com/f/hl0201", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_service(c.url), c.service) << c.url;
    EXPECT_TRUE(has_base("http://h/v4/user", "http://h/v4"));
    EXPECT_TRUE(has_base("http://h/v4#f", "http://h/v4"));
    EXPECT_FALSE(has_base("http://h/v4.1/user", "http://h/v4"));
    EXPECT_FALSE(has_base("http://h/v4x", "http://h/v4"));
    // An empty string is a prefix of every URL, so a plain prefix test would accept it; an empty
    // base must match nothing.
    EXPECT_FALSE(has_base("http://h/v4", ""));
}

// tavrin-http.h does not repeat these requests after a reset, so a wrong false here could send an
// upload twice. The path is matched whole after its version segment: "uploaded" and a path with no
// version do not count, one trailing slash does no harm, and a path quoted in the query is
// ignored.
TEST(HttpLibUrl, UploadsAndDeletesChangeTheAccount)
{
    const struct {
        const char *url;
        bool changes;
    } cases[] = {
        {SERVICE "/v4/magnet/upload?agent=a&magnets[]=x", true},
        {SERVICE "/v4/magnet/upload/file?agent=a", true},
        {SERVICE "/v4/magnet/delete?agent=a&id=1", true},
        {SERVICE "/v4.1/magnet/delete", true},
        {SERVICE "/v4/magnet/delete/", true},
        {SERVICE "/v4/magnet/status?agent=a", false},
        {SERVICE "/v4/magnet/uploaded", false},
        {SERVICE "/v4/link/unlock?link=/magnet/delete", false},
        {SERVICE "/magnet/delete", false},
        {"https://elsewhere.example/v4/magnet/delete", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(changes_account(c.url), c.changes) << c.url;
}

// The parameter name is matched whole and in any letter case, in the query and the fragment alike;
// an empty value stays empty. A login is dropped only from the URL's own authority, so "u:p@"
// inside a link parameter stays.
TEST(HttpLibUrl, MaskedUrlsHideKeysAndLogins)
{
    const struct {
        const char *url;
        const char *shown;
    } cases[] = {
        {"https://h/v4/user?agent=a&apikey=s3cret", "https://h/v4/user?agent=a&apikey=***"},
        {"https://h/v4/user?APIKEY=s3cret&x=1", "https://h/v4/user?APIKEY=***&x=1"},
        {"https://h/v4/user?apikey=", "https://h/v4/user?apikey="},
        {"https://h/v4/user?apikeys=1", "https://h/v4/user?apikeys=1"},
        {"https://alice:pw@h:8443/p?apikey=k#apikey=k", "https://h:8443/p?apikey=***#apikey=***"},
        {"https://h/p", "https://h/p"},
        {"no scheme?apikey=k", "no scheme?apikey=***"},
        // A link among the parameters is no authority.
        {"v4/x?apikey=k1&link=https://u:p@a/b", "v4/x?apikey=***&link=https://u:p@a/b"},
        {"https://h/x?link=https://u:p@a/&apikey=k", "https://h/x?link=https://u:p@a/&apikey=***"},
    };
    for (const auto &c : cases) {
        // A new text for each row keeps one result from leaking into the next.
        text t;
        masked_url(t, c.url);
        EXPECT_STREQ(t.c_str(), c.shown) << c.url;
    }
}

// One separator goes with the key, and the '?' goes too when no parameter is left, but a bare '?'
// without a key stays. Of repeated keys the first is returned and all are removed. Parameters are
// split before decoding, so "m%26apikey%3Dz" remains one value, while the key itself is decoded:
// "k%2D1" gives "k-1".
TEST(HttpLibUrl, TheKeyLeavesTheQueryAndTheRestStays)
{
    const struct {
        const char *url;
        const char *sent;
        const char *key;
        bool found;
    } cases[] = {
        {"https://h/v4/user?agent=a&apikey=k1", "https://h/v4/user?agent=a", "k1", true},
        {"https://h/v4/user?apikey=k1&agent=a", "https://h/v4/user?agent=a", "k1", true},
        {"https://h/v4/user?apikey=k1", "https://h/v4/user", "k1", true},
        {"https://h/v4/x?a=1&apikey=k%2D1&b=2", "https://h/v4/x?a=1&b=2", "k-1", true},
        {"https://h/v4/x?apikey=first&apikey=second", "https://h/v4/x", "first", true},
        {"https://h/v4/x?a=1&apikey=k#frag", "https://h/v4/x?a=1#frag", "k", true},
        {"https://h/v4/x?magnets[]=m%26apikey%3Dz", "https://h/v4/x?magnets[]=m%26apikey%3Dz", "", false},
        {"https://h/v4/x?a=1", "https://h/v4/x?a=1", "", false},
        {"https://h/v4/x?", "https://h/v4/x?", "", false},
        {"https://h/v4/x", "https://h/v4/x", "", false},
    };
    for (const auto &c : cases) {
        text out, key;
        // A false return still fills the output: it holds the URL unchanged, and the key is empty.
        EXPECT_EQ(url_without_key(c.url, out, key), c.found) << c.url;
        EXPECT_STREQ(out.c_str(), c.sent) << c.url;
        EXPECT_STREQ(key.c_str(), c.key) << c.url;
    }
}

TEST(HttpLibUrl, TheKeyLeavesAFormBody)
{
    text body, key;
    // Only the key is decoded, "k%2B1" to "k+1"; the other fields must keep their escapes, as
    // "id%5B%5D" does, because the body is sent on as a form.
    body.add("agent=a&apikey=k%2B1&id%5B%5D=5");
    EXPECT_TRUE(take_key(body, key));
    EXPECT_STREQ(body.c_str(), "agent=a&id%5B%5D=5");
    EXPECT_STREQ(key.c_str(), "k+1");
}

TEST(HttpLibUrl, OnlyVisibleAsciiKeysGoInAHeader)
{
    EXPECT_TRUE(header_safe_key("Ab9-_.~+/=", 10));
    EXPECT_FALSE(header_safe_key("", 0));
    EXPECT_FALSE(header_safe_key("a\r\nX-Evil: 1", 13));
    EXPECT_FALSE(header_safe_key("a b", 3));
    // The last letter is two UTF-8 bytes, both outside ASCII, hence the length of 5.
    EXPECT_FALSE(header_safe_key("caf\xc3\xa9", 5));
    // Every byte here is acceptable by itself, so the length alone must cause the refusal.
    std::string huge(4097, 'k');
    EXPECT_FALSE(header_safe_key(huge.data(), huge.size()));
}

TEST(HttpLibUrl, SchemeAndHostAreReadInLowerCase)
{
    const struct {
        const char *url;
        bool ok;
        const char *scheme;
        const char *host;
    } cases[] = {
        {"HTTPS://API.Example:443/v4", true, "https", "api.example"},
        {"http://u:p@host/x", true, "http", "host"},
        {"http://[::1]:8080/", true, "http", "::1"},
        {"socks5h://proxy", true, "socks5h", "proxy"},
        {"://host", false, "", ""},
        {"http:///path", false, "http", ""},
        {"host:3128", false, "", ""},
    };
    for (const auto &c : cases) {
        text scheme, host;
        EXPECT_EQ(split_url(c.url, scheme, host), c.ok) << c.url;
        EXPECT_STREQ(scheme.c_str(), c.scheme) << c.url;
        EXPECT_STREQ(host.c_str(), c.host) << c.url;
    }
}

// A path under /v4 has that prefix replaced by api_base; any other path is appended to api_root.
// With both set to ".../ad", "/v4/user" becomes "/ad/user" but "/v4.1/pin/get" becomes
// "/ad/v4.1/pin/get". A null base leaves the URL as it was.
TEST(HttpLibUrl, ServiceUrlsGoToTheApiBase)
{
    const struct {
        const char *api_base;
        const char *api_root;
        const char *url;
        const char *routed;
    } cases[] = {
        {"http://127.0.0.1:9/v4", "http://127.0.0.1:9", SERVICE "/v4/user?agent=a&apikey=k",
         "http://127.0.0.1:9/v4/user?agent=a&apikey=k"},
        // Other API versions hang off the service root.
        {"http://127.0.0.1:9/v4", "http://127.0.0.1:9", SERVICE "/v4.1/magnet/status?a=1",
         "http://127.0.0.1:9/v4.1/magnet/status?a=1"},
        {"http://127.0.0.1:9/v4", "http://127.0.0.1:9", SERVICE "/v4", "http://127.0.0.1:9/v4"},
        // A base without /v4 stands for /v4 itself and for the root.
        {"http://proxy.test:8080/ad", "http://proxy.test:8080/ad", SERVICE "/v4/user?x",
         "http://proxy.test:8080/ad/user?x"},
        {"http://proxy.test:8080/ad", "http://proxy.test:8080/ad", SERVICE "/v4.1/pin/get?x",
         "http://proxy.test:8080/ad/v4.1/pin/get?x"},
        // Not the service: left alone.
        {"http://127.0.0.1:9/v4", "http://127.0.0.1:9", SERVICE ".evil.test/v4/user",
         SERVICE ".evil.test/v4/user"},
        {"http://127.0.0.1:9/v4", "http://127.0.0.1:9", "http://" TVADB_API_HOST "/v4/user",
         "http://" TVADB_API_HOST "/v4/user"},
        {"http://127.0.0.1:9/v4", "http://127.0.0.1:9", "https://links.test/x.torrent",
         "https://links.test/x.torrent"},
        {nullptr, nullptr, SERVICE "/v4/user", SERVICE "/v4/user"},
    };
    for (const auto &c : cases) {
        text out;
        // Routing keeps the query whole, apikey included, as the first row shows; taking the key
        // out is the work of url_without_key.
        routed_url(c.api_base, c.api_root, c.url, out);
        EXPECT_STREQ(out.c_str(), c.routed) << c.url;
    }
}
