// The one way every caller asks the service: an endpoint that the service
// has moved from GET to POST is asked by POST from then on, by every caller
// and on every thread, and what is learnt of one path holds for that path
// alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ops_support.h"

using namespace ops;

namespace {

class Request : public FakeTest {};

const std::string kStatus41 = url41("/magnet/status");
const std::string kStatus4 = url("/magnet/status");
const std::string kStatus41Post = kStatus41.substr(0, kStatus41.find('?'));
const std::string kStatus4Post = kStatus4.substr(0, kStatus4.find('?'));
const std::string kDiscontinued = err("DISCONTINUED", "Use POST");

// Magnet 5, downloading; the list answer and the state answer alike.
const std::string kDownloading = ok(
    R"({"magnets":[{"id":5,"filename":"M","size":1000,"status":"Downloading","statusCode":1,"downloaded":420,"processingPerc":0}]})");
const std::string kDownloadingItem =
    R"([{"name":"M","path":"m5","folder":true,"size":1000,"id":"m5","locator":"m5","status":"Downloading","ready":false,"progress":42}])";
const std::string kNotReady = "magnet m5 is not ready: Downloading, 42%";
const std::string kRefused =
    ok(R"({"magnets":[{"id":"5","error":{"code":"MAGNET_NOT_READY","message":"Not ready yet"}}]})");

void script(const char *method, const std::string &u, int code, const std::string &body)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set(method, u.c_str(), code, body.c_str()));
}

const char kEntry[] = R"({"locator":"L 1"})";
const std::string kUnlockUrl = url("/link/unlock", "&link=L%201");
const std::string kUnlockPost = kBase + "/link/unlock";
const std::string kUnlocked = R"({"link":"https://dl/x","filename":"x.mkv","filesize":3})";
const std::string kStreamed = R"({"url":"https://dl/x","name":"x.mkv","size":3})";
const std::string kDelayedUrl = url("/link/delayed", "&id=4242");

std::string unlock_delayed(const std::string &delayed)
{
    return ok(R"({"link":"","host":"h","filename":"x.mkv","filesize":3,"delayed":)" + delayed + "}");
}

// ---------------------------------------------------------------------------
// One endpoint at a time
// ---------------------------------------------------------------------------

TEST_F(Request, DiscontinuedGetIsSentAgainAsAFormPostAndRemembered)
{
    script("GET", kUnlockUrl, 200, err("DISCONTINUED", "Use POST"));
    script("POST", kUnlockPost, 200, ok(kUnlocked));

    Outcome o = stream(kEntry);
    EXPECT_EQ(TVRCH_OK, o.rc);
    EXPECT_EQ(kStreamed, o.out);
    EXPECT_EQ(1, tvadb_fake_calls("GET", kUnlockUrl.c_str()));
    EXPECT_EQ(1, tvadb_fake_calls("POST", kUnlockPost.c_str()));
    // Every parameter in the body, in the order the URL had them.
    EXPECT_STREQ("agent=moravel&apikey=key-12345&link=L%201",
                 tvadb_fake_last_body(kUnlockPost.c_str()));

    // From then on the endpoint is asked by POST first, on any thread.
    std::thread([&] { o = stream(kEntry); }).join();
    EXPECT_EQ(kStreamed, o.out);
    EXPECT_EQ(1, tvadb_fake_calls("GET", kUnlockUrl.c_str()));
    EXPECT_EQ(2, tvadb_fake_calls("POST", kUnlockPost.c_str()));

    // Per endpoint: the account check still asks by GET.
    script("GET", url("/user"), 200, ok("{}"));
    EXPECT_EQ(TVRCH_OK, validate().rc);
    EXPECT_EQ(1, tvadb_fake_calls("GET", url("/user").c_str()));
    EXPECT_EQ(4, tvadb_fake_calls(nullptr, nullptr));

    // Resetting the fake forgets it.
    tvadb_fake_reset();
    script("GET", kUnlockUrl, 200, ok(kUnlocked));
    EXPECT_EQ(kStreamed, stream(kEntry).out);
    EXPECT_EQ(1, tvadb_fake_calls("GET", kUnlockUrl.c_str()));
    EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));
}

TEST_F(Request, WhereTheGetWorksNothingChanges)
{
    script("GET", kUnlockUrl, 200, ok(kUnlocked));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(kStreamed, stream(kEntry).out);
    EXPECT_EQ(2, tvadb_fake_calls("GET", kUnlockUrl.c_str()));
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
    // Another error is reported as it was, without a second request.
    tvadb_fake_reset();
    script("GET", kUnlockUrl, 200, err("LINK_DOWN", "gone"));
    EXPECT_EQ(TVRCH_E_NOTFOUND, stream(kEntry).rc);
    EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));
}

TEST_F(Request, ThePostsOwnAnswerDecides)
{
    const std::string get = kBase + "/user?agent=Living%20Room&apikey=key-12345";
    const std::string post = kBase + "/user";
    struct Row {
        const char *name;
        std::function<void()> answer;  // of the POST
        int rc;
        std::string out;
    } rows[] = {
        {"served", [&] { script("POST", post, 200, ok("{}")); }, TVRCH_OK,
         R"({"ClientId":"Living Room","RuntimeType":"ALLDEBRID","ID":"abc"})"},
        {"also discontinued, asked once",
         [&] { script("POST", post, 200, err("DISCONTINUED", "Removed")); }, TVRCH_E_PROTOCOL,
         R"({"error":"AllDebrid error DISCONTINUED: Removed","code":"DISCONTINUED"})"},
        {"HTTP status", [&] { script("POST", post, 405, "no"); }, TVRCH_E_PROTOCOL,
         R"({"error":"user request answered HTTP 405"})"},
        // The key is in the body, so the message has no URL parameter to mask.
        {"transport", [&] { tvadb_fake_fail("POST", post.c_str(), "refused key-12345"); },
         TVRCH_E_NETWORK, R"({"error":"POST )" + post + R"(: refused *********"})"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tvadb_fake_reset();
        script("GET", get, 200, err("DISCONTINUED", "Use POST"));
        r.answer();
        Outcome o = validate(R"({"APIKey":"key-12345","CustomName":"Living Room","ID":"abc"})");
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.out, o.out);
        EXPECT_EQ(1, tvadb_fake_calls("GET", get.c_str()));
        EXPECT_EQ(1, tvadb_fake_calls("POST", post.c_str()));
        EXPECT_STREQ("agent=Living%20Room&apikey=key-12345", tvadb_fake_last_body(post.c_str()));
    }
}

TEST_F(Request, TheDelayedLinkAndTheFilesMoveByThemselves)
{
    // Each endpoint learns on its own: the unlock first, then the delayed
    // link it leads to.
    const std::string delayed_post = kBase + "/link/delayed";
    script("GET", kUnlockUrl, 200, err("DISCONTINUED", "Use POST"));
    script("POST", kUnlockPost, 200, unlock_delayed("4242"));
    script("GET", kDelayedUrl, 200, err("DISCONTINUED", "Use POST"));
    script("POST", delayed_post, 200, ok(R"({"status":2,"link":"https://dl/x"})"));
    EXPECT_EQ(kStreamed, stream(kEntry).out);
    EXPECT_STREQ("agent=moravel&apikey=key-12345&id=4242", tvadb_fake_last_body(delayed_post.c_str()));
    EXPECT_EQ(kStreamed, stream(kEntry).out);
    EXPECT_EQ(1, tvadb_fake_calls("GET", kUnlockUrl.c_str()));
    EXPECT_EQ(1, tvadb_fake_calls("GET", kDelayedUrl.c_str()));
    EXPECT_EQ(2, tvadb_fake_calls("POST", kUnlockPost.c_str()));
    EXPECT_EQ(2, tvadb_fake_calls("POST", delayed_post.c_str()));

    const std::string files_post = kBase + "/magnet/files";
    script("GET", url("/magnet/files", "&id[]=4"), 200, err("DISCONTINUED", "Use POST"));
    script("POST", files_post, 200, ok(R"({"magnets":[{"id":4,"files":[{"n":"a","s":1,"l":"L"}]}]})"));
    EXPECT_EQ(R"([{"name":"a","path":"a","folder":false,"size":1,"locator":"L","id":"a"}])",
              list("m4").out);
    EXPECT_STREQ("agent=moravel&apikey=key-12345&id[]=4", tvadb_fake_last_body(files_post.c_str()));
}

// ---------------------------------------------------------------------------
// The paths of the magnet list
// ---------------------------------------------------------------------------

TEST_F(Request, TheNotReadyCheckAsksAsTheListingLearnt)
{
    script("GET", kStatus41, 200, kDiscontinued);
    script("POST", kStatus41Post, 200, kDownloading);
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(kDownloadingItem, o.out);

    // The state of the magnet whose files are refused: by POST, the key in
    // the body alone.
    script("GET", url("/magnet/files", "&id[]=5"), 200, kRefused);
    script("GET", url41("/magnet/status", "&id=5"), 200, kDiscontinued);
    o = list("m5");
    EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);
    EXPECT_EQ(kNotReady, o.error);
    EXPECT_EQ(0, tvadb_fake_calls("GET", url41("/magnet/status", "&id=5").c_str()));
    EXPECT_EQ(2, tvadb_fake_calls("POST", kStatus41Post.c_str()));
    EXPECT_STREQ("agent=moravel&apikey=key-12345&id=5", tvadb_fake_last_body(kStatus41Post.c_str()));
}

// A service that knows v4 alone and takes its magnet list only by POST:
// v4.1 answers 404 (no route), the v4 GET answers DISCONTINUED.
TEST_F(Request, AListingThatWorkedOnceWorksAgain)
{
    script("GET", kStatus4, 200, kDiscontinued);
    script("POST", kStatus4Post, 200, kDownloading);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Outcome o = list("torrents");
        ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
        EXPECT_EQ(kDownloadingItem, o.out);
        // v4.1 is asked by GET each time (it never said DISCONTINUED), then
        // v4 by GET once and by POST from then on.
        EXPECT_EQ(1 + 2 * round, tvadb_fake_calls(nullptr, nullptr));
        EXPECT_EQ(1, tvadb_fake_calls("GET", kStatus4.c_str()));
        EXPECT_EQ(round, tvadb_fake_calls("POST", kStatus4Post.c_str()));
        EXPECT_EQ(0, tvadb_fake_calls("POST", kStatus41Post.c_str()));
    }
}

TEST_F(Request, OnePathLearnsWithoutTheOther)
{
    // v4 has moved to POST; v4.1 still answers its GET.
    script("GET", kStatus41, 404, "not here");
    script("GET", kStatus4, 200, kDiscontinued);
    script("POST", kStatus4Post, 200, kDownloading);
    ASSERT_EQ(TVRCH_OK, list("torrents").rc);
    script("GET", kStatus41, 200, kDownloading);
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(kDownloadingItem, o.out);
    EXPECT_EQ(2, tvadb_fake_calls("GET", kStatus41.c_str()));
    EXPECT_EQ(1, tvadb_fake_calls("POST", kStatus4Post.c_str()));
    EXPECT_EQ(0, tvadb_fake_calls("POST", kStatus41Post.c_str()));
}

// Every endpoint asked by GET, each answering its GET with DISCONTINUED and
// its POST with a success.
struct moved_service {
    struct route {
        std::string get;   // the GET as first sent
        std::string post;  // the same path
    };
    std::vector<route> routes;

    void add(const std::string &get, const std::string &answer)
    {
        std::string post = get.substr(0, get.find('?'));
        script("GET", get, 200, kDiscontinued);
        script("POST", post, 200, answer);
        routes.push_back({get, post});
    }

    moved_service()
    {
        add(url("/user"), ok("{}"));
        add(kStatus41, kDownloading);
        add(url("/magnet/files", "&id[]=5"), kRefused);
        add(url41("/magnet/status", "&id=5"), kDownloading);
        add(url("/link/unlock", "&link=L1"), ok(R"({"delayed":4242})"));
        add(url("/link/delayed", "&id=4242"), ok(R"({"status":2,"link":"https://dl/x"})"));
        add(url("/magnet/delete", "&id=7"), ok(R"({"message":"deleted"})"));
        // Uploads are POSTs of their own form.
        script("POST", url("/magnet/upload",
                   "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A0123456789abcdef0123456789abcdef01234567"), 200,
               ok(R"({"magnets":[{"id":7,"ready":false}]})"));
    }

    int gets() const
    {
        int n = 0;
        for (const route &r : routes)
            n += tvadb_fake_calls("GET", r.get.c_str());
        return n;
    }
};

// Every operation once, each through its endpoints; true when each did what
// the answers say.
bool every_operation()
{
    static const std::string kDownload =
        R"({"Link":"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567","KeepInstantOnly":true})";
    bool ok = true;
    ok = validate(kSettingsAbc).rc == TVRCH_OK && ok;
    // The not-ready check first: it may be the one that learns the path.
    Outcome m5 = list("m5");
    ok = m5.rc == TVRCH_E_NOTFOUND && m5.error == kNotReady && ok;
    ok = list("torrents").out == kDownloadingItem && ok;
    ok = stream(R"({"locator":"L1"})").out == R"({"url":"https://dl/x","name":null,"size":-1})" &&
         ok;
    ok = download(kDownload.c_str()).out == R"({"id":7,"ready":false})" && ok;
    return ok;
}

TEST_F(Request, EveryEndpointMovesToPostOnceForEveryThread)
{
    tvadb_allow_writes(1);
    moved_service s;
    constexpr int kThreads = 8;
    std::vector<std::thread> pool;
    std::vector<int> good(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&good, t] { good[t] = every_operation() ? 1 : 0; });
    for (std::thread &t : pool)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(1, good[t]) << "thread " << t;
    // Each path was asked by GET at least once, and at most once for each
    // thread that was on its way when it moved (the listing and the
    // not-ready check share theirs).
    for (const moved_service::route &r : s.routes) {
        int n = 0;
        for (const moved_service::route &same : s.routes)
            if (same.post == r.post)
                n += tvadb_fake_calls("GET", same.get.c_str());
        EXPECT_GE(n, 1) << r.post;
        EXPECT_LE(n, kThreads) << r.post;
    }

    // From then on no request carries the key in its URL: no GET at all,
    // and every POST to one of the moved paths has the key in its body.
    const int gets = s.gets();
    pool.clear();
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&good, t] { good[t] = every_operation() ? 1 : 0; });
    for (std::thread &t : pool)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(1, good[t]) << "thread " << t;
    EXPECT_EQ(gets, s.gets());
    for (const moved_service::route &r : s.routes) {
        std::string body = tvadb_fake_last_body(r.post.c_str());
        EXPECT_EQ(0u, body.find("agent=moravel&apikey=key-12345")) << r.post << ": " << body;
    }
}

}  // namespace
