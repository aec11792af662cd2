// The service's answers as the program reads them (the account, the magnet
// added, the file unlocked), and the tap that keeps them on their way to
// the library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "answers.h"

using namespace tvadb_host;

TEST(Answers, TheAccountOfTheUserAnswer)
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

TEST(Answers, TheMagnetAddedAndTheFileUnlocked)
{
    struct {
        const char *answer;
        bool found;
        const char *name;
        long long id;
        bool ready;
    } added[] = {
        {R"({"status":"success","data":{"magnets":[{"name":"A","id":501,"ready":true}]}})", true,
         "A", 501, true},
        {R"({"status":"success","data":{"files":[{"name":"B","id":"77","ready":false}]}})", true,
         "B", 77, false},
        {R"({"status":"success","data":{"magnets":[{"magnet":"m","error":{"code":"X"}}]}})",
         false, "", -1, false},
        {R"({"status":"error","error":{"code":"MAGNET_NO_URI"}})", false, "", -1, false},
    };
    for (const auto &c : added) {
        added_magnet m;
        EXPECT_EQ(added_magnet_of(c.answer, m), c.found) << c.answer;
        if (!c.found)
            continue;
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.ready, c.ready);
    }
    unlocked_file f;
    EXPECT_TRUE(unlocked_file_of(R"({"status":"success","data":{"link":"","filename":"a.mkv",)"
                                 R"("filesize":734003200,"delayed":4242}})",
                                 f));
    EXPECT_EQ(f.name, "a.mkv");
    EXPECT_EQ(f.size, 734003200);
    EXPECT_FALSE(unlocked_file_of(R"({"status":"error","error":{"code":"LINK_DOWN"}})", f));
    EXPECT_TRUE(is_success(R"({"status":"success","data":{"message":"deleted"}})"));
    EXPECT_FALSE(is_success(R"({"status":"error","error":{"code":"MAGNET_INVALID_ID"}})"));
}

namespace {

struct inner_state {
    long code = 200;
    int rc = 0;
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
    auto *st = static_cast<inner_state *>(ctx);
    if (st->rc != 0)
        return st->rc;
    *code = st->code;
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

// Each endpoint keeps its last exchange, failed ones too; other requests
// are passed on and not kept; every buffer goes back to the inner
// transport.
TEST(Answers, TheTapKeepsTheLastExchangeOfEachEndpoint)
{
    inner_state st;
    tavrin_io inner = {&st, &inner_get, &inner_post, &inner_free};
    answer_tap tap(&inner);
    const tavrin_io *io = tap.io();
    const struct {
        const char *url;
        long code;
        int rc;
        answer_tap::endpoint e;
        long kept_code;
        const char *kept;
    } steps[] = {
        {"https://h/v4/user?agent=a&apikey=k", 200, 0, answer_tap::user, 200,
         "https://h/v4/user?agent=a&apikey=k"},
        {"https://h/v4/magnet/upload?agent=a", 200, 0, answer_tap::upload, 200,
         "https://h/v4/magnet/upload?agent=a"},
        {"https://h/v4/magnet/upload/file?agent=a", 200, 0, answer_tap::upload, 200,
         "https://h/v4/magnet/upload/file?agent=a"},
        {"https://h/v4/link/unlock?link=x", 503, 0, answer_tap::unlock, 503,
         "https://h/v4/link/unlock?link=x"},
        {"https://h/v4/magnet/delete?id=5", 0, 7, answer_tap::remove, 0, ""},
        // Another endpoint leaves the user's as it was.
        {"https://h/v4/users?x=1", 200, 0, answer_tap::user, 200,
         "https://h/v4/user?agent=a&apikey=k"},
    };
    for (const auto &s : steps) {
        st.code = s.code;
        st.rc = s.rc;
        char *b = nullptr, *e = nullptr;
        long code = 0;
        int frees = st.frees;
        EXPECT_EQ(io->http_get(io->ctx, s.url, &b, &code, &e), s.rc);
        if (b) {
            EXPECT_STREQ(b, s.url);
            io->free_buf(io->ctx, b);
            EXPECT_EQ(st.frees, frees + 1);
        }
        answer_tap::exchange x = tap.last(s.e);
        EXPECT_TRUE(x.asked) << s.url;
        EXPECT_EQ(x.code, s.kept_code) << s.url;
        EXPECT_EQ(x.body, s.kept) << s.url;
    }
    tap.forget();
    EXPECT_FALSE(tap.last(answer_tap::user).asked);
    // Without the inner free_buf, none: the buffers are malloc'ed ones.
    tavrin_io plain = {&st, &inner_get, &inner_post, nullptr};
    answer_tap plain_tap(&plain);
    EXPECT_EQ(plain_tap.io()->free_buf, nullptr);
}
