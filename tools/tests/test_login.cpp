// The PIN login and the --verbose request lines on their own, with a scripted
// transport and the library's own tvadb_redact: what reaches the user never
// carries an API key, even when the transport's error text echoes one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "transport.h"
#include "library.h"
#include "login.h"

using namespace tvadb_host;

namespace {

const char *const SECRET = "Zq7-secret-key-0042";

const handler_library &library()
{
    static handler_library lib;
    static bool loaded = false;
    if (!loaded) {
        std::string err;
        loaded = lib.load(TVADB_TEST_LIBRARY, err);
        EXPECT_TRUE(loaded) << err;
    }
    return lib;
}

char *dup(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Every request fails below HTTP with the text in ctx.
int failing_get(void *ctx, const char *, char **b, long *code, char **e)
{
    *b = nullptr;
    *code = 0;
    *e = dup(static_cast<const char *>(ctx));
    return -1;
}

int failing_post(void *ctx, const char *url, const char *, const char *, char **b, long *code,
                 char **e)
{
    return failing_get(ctx, url, b, code, e);
}

void release(void *, void *p)
{
    std::free(p);
}

}  // namespace

TEST(LoginMessages, TransportErrorTextIsMasked)
{
    const struct {
        const char *transport_error;
        const char *shown;
    } cases[] = {
        // The mask runs to the next parameter, as in a URL.
        {"connect to https://api.alldebrid.com/v4/user?agent=moravel&apikey=Zq7-secret-key-0042 "
         "failed",
         "connect to https://api.alldebrid.com/v4/user?agent=moravel&apikey=***"},
        {"connect to https://api.alldebrid.com/v4/user?apikey=Zq7-secret-key-0042&agent=moravel "
         "failed",
         "connect to https://api.alldebrid.com/v4/user?apikey=***&agent=moravel failed"},
        {"refused: https://api.alldebrid.com/v4/user?apikey=Zq7-secret-key-0042\nsecond line",
         "refused: https://api.alldebrid.com/v4/user?apikey=***"},
        {"https://me:Zq7-secret-key-0042@api.alldebrid.com/v4.1/pin/get: reset",
         "https://api.alldebrid.com/v4.1/pin/get: reset"},
    };
    for (const auto &c : cases) {
        tavrin_io io = {const_cast<char *>(c.transport_error), &failing_get, &failing_post,
                        &release};
        login_options o;
        o.io = &io;
        o.root = "https://api.alldebrid.com";
        o.redact = library().redact;
        o.poll_interval = 0.01;
        std::ostringstream out;
        std::string err;
        EXPECT_EQ(run_login(o, out, err), 14) << c.transport_error;
        EXPECT_EQ(err, std::string("GET https://api.alldebrid.com/v4.1/pin/get?agent=moravel: ") +
                           c.shown);
        EXPECT_EQ(err.find(SECRET), std::string::npos) << err;
        EXPECT_EQ(out.str(), "");
    }
}

TEST(VerboseLines, UrlAndTransportErrorAreMasked)
{
    http_log_entry ok;
    ok.method = "GET";
    ok.url = std::string("https://api.alldebrid.com/v4/user?agent=moravel&apikey=") + SECRET;
    ok.code = 200;
    ok.bytes = 321;
    EXPECT_EQ(describe(ok, library().redact),
              "GET https://api.alldebrid.com/v4/user?agent=moravel&apikey=*** -> HTTP 200, 321 "
              "bytes");

    http_log_entry failed;
    failed.method = "POST";
    failed.url = std::string("https://api.alldebrid.com/v4/magnet/upload?apikey=") + SECRET +
                 "&agent=moravel";
    failed.error = std::string("Recv failure for https://api.alldebrid.com/v4/magnet/upload?"
                               "apikey=") +
                   SECRET + "&agent=moravel: Connection reset by peer\x1b[2J";
    EXPECT_EQ(describe(failed, library().redact),
              "POST https://api.alldebrid.com/v4/magnet/upload?apikey=***&agent=moravel -> Recv "
              "failure for https://api.alldebrid.com/v4/magnet/upload?apikey=***&agent=moravel: "
              "Connection reset by peer?[2J");
}
