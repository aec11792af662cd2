// The account as the service's /user answer gives it, and the tap that
// keeps that answer on its way to the library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "account.h"

using namespace tvadb_host;

TEST(Account, ReadFromTheUserAnswer)
{
    struct {
        const char *answer;
        bool found;
        const char *name;
        const char *premium;
    } cases[] = {
        {R"({"status":"success","data":{"user":{"username":"ana","isPremium":true,)"
         R"("premiumUntil":1893456000}}})",
         true, "ana", "yes, until 2030-01-01"},
        {R"({"status":"success","data":{"user":{"username":"bo","isPremium":true}}})", true, "bo",
         "yes"},
        {R"({"status":"success","data":{"user":{"username":"cy","isPremium":false,)"
         R"("premiumUntil":0}}})",
         true, "cy", "no"},
        {R"({"status":"success","data":{"user":{}}})", true, "", "unknown"},
        {R"({"status":"error","error":{"code":"AUTH_BAD_APIKEY"}})", false, "", "unknown"},
        {R"({"status":"success","data":{}})", false, "", "unknown"},
        {"not json", false, "", "unknown"},
    };
    for (const auto &c : cases) {
        account_info a;
        EXPECT_EQ(account_of(c.answer, a), c.found) << c.answer;
        EXPECT_EQ(a.name, c.name) << c.answer;
        EXPECT_EQ(premium_text(a), c.premium) << c.answer;
    }
}

namespace {

struct inner_state {
    long code = 200;
    int frees = 0;
};

char *copy(const char *s)
{
    char *p = static_cast<char *>(std::malloc(std::strlen(s) + 1));
    std::strcpy(p, s);
    return p;
}

int inner_get(void *ctx, const char *url, char **b, long *code, char **)
{
    *code = static_cast<inner_state *>(ctx)->code;
    *b = copy(url);  // the answer is the URL, to tell the requests apart
    return 0;
}

int inner_post(void *ctx, const char *url, const char *, const char *, char **b, long *code,
               char **e)
{
    return inner_get(ctx, url, b, code, e);
}

void inner_free(void *ctx, void *p)
{
    ++static_cast<inner_state *>(ctx)->frees;
    std::free(p);
}

}  // namespace

// Only a 2xx answer to /user is kept; every call and every buffer still
// passes to the inner transport.
TEST(Account, TheTapKeepsTheUserAnswerAlone)
{
    inner_state st;
    tavrin_io inner = {&st, &inner_get, &inner_post, &inner_free};
    user_tap tap(&inner);
    const tavrin_io *io = tap.io();
    struct {
        const char *url;
        long code;
        const char *kept;
    } steps[] = {
        {"https://h/v4/magnet/files?id=1", 200, ""},
        {"https://h/v4/user?agent=a&apikey=k", 401, ""},
        {"https://h/v4/user?agent=a&apikey=k", 200, "https://h/v4/user?agent=a&apikey=k"},
        {"https://h/v4/users?x=1", 200, "https://h/v4/user?agent=a&apikey=k"},
        {"https://h/v4/user", 200, "https://h/v4/user"},
    };
    int n = 0;
    for (const auto &s : steps) {
        st.code = s.code;
        char *b = nullptr, *e = nullptr;
        long code = 0;
        ASSERT_EQ(io->http_get(io->ctx, s.url, &b, &code, &e), 0);
        EXPECT_EQ(code, s.code);
        EXPECT_STREQ(b, s.url);
        io->free_buf(io->ctx, b);
        EXPECT_EQ(st.frees, ++n);
        EXPECT_EQ(tap.answer(), s.kept) << s.url;
    }
    // Without the inner free_buf, none: the buffers are malloc'ed ones.
    tavrin_io plain = {&st, &inner_get, &inner_post, nullptr};
    user_tap plain_tap(&plain);
    EXPECT_EQ(plain_tap.io()->free_buf, nullptr);
}
