/*
 * Tests a fake transport that answers GET and POST requests from a table of scripted routes
 * instead of the network. A test scripts a method and URL with an answer or a failure, sends
 * requests through the function pointers of the transport record, and then reads back call counts,
 * the last URL and the last POST body. The table is shared by the whole process, so the fixture
 * resets it around each test. Helpers copy the returned buffers into a plain value and hand them
 * back at once, which leaves the tests free of ownership. The later tests run requests, scripting
 * and resets on several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tvadb_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// GCC announces the address sanitizer with a macro, while Clang is asked through __has_feature.
// That query sits in an #if of its own because a preprocessor without __has_feature could not
// parse it, even behind a defined() in the same condition.
#define TVADB_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TVADB_TEST_LSAN 1
#endif
#endif

namespace {

// The body of the fake's 404 answer to a request that no route matches. The compares are exact, so
// this text has to change together with the fake.
const char kNotFound[] = "The requested resource could not be found.";
// The built-in answer to a URL that carries the sentinel key. It comes with status 200, so the
// error is visible only in the JSON.
const char kBadKey[] =
    "{\"status\":\"error\",\"error\":{\"code\":\"AUTH_BAD_APIKEY\","
    "\"message\":\"The apikey is invalid\"}}";
const char kUser[] = "https://api.example/v4/user?agent=moravel&apikey=K1";

// One request through the fake's transport record, with its buffers copied
// out and handed back through free_buf as the library does.
struct Reply {
    // The has_ flags keep a null pointer apart from an empty text, which the strings alone could
    // not show.
    int rc = 0;
    long code = 0;
    bool has_body = false;
    std::string body;
    bool has_err = false;
    std::string err;
};

// Takes ownership of both buffers: each is copied first and then released, so the Reply stays
// valid without the transport. Null pointers are skipped and leave their flag false.
Reply take(int rc, long code, char *b, char *e)
{
    const tavrin_io *io = tvadb_io_fake();
    Reply r;
    r.rc = rc;
    r.code = code;
    if (b) {
        r.has_body = true;
        r.body = b;
        io->free_buf(io->ctx, b);
    }
    if (e) {
        r.has_err = true;
        r.err = e;
        io->free_buf(io->ctx, e);
    }
    return r;
}

Reply get(const char *url)
{
    const tavrin_io *io = tvadb_io_fake();
    // The outputs start as null, so take() cannot release a stray pointer if the transport leaves
    // one unwritten. OutputsAreWrittenOnEveryPath checks the writing itself with other start
    // values.
    char *b = nullptr;
    char *e = nullptr;
    long code = 0;
    int rc = io->http_get(io->ctx, url, &b, &code, &e);
    return take(rc, code, b, e);
}

// `body` may be null here, which the POST path takes as the empty text.
Reply post(const char *url, const char *body,
           const char *ct = "application/x-www-form-urlencoded")
{
    const tavrin_io *io = tvadb_io_fake();
    char *b = nullptr;
    char *e = nullptr;
    long code = 0;
    int rc = io->http_post(io->ctx, url, body, ct, &b, &code, &e);
    return take(rc, code, b, e);
}

// An answer means a zero return, a body that may be empty, and no error text. The last check
// prints the unwanted text, which says more than the flag.
void expect_answer(const Reply &r, long code, const std::string &body)
{
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(code, r.code);
    EXPECT_TRUE(r.has_body);
    EXPECT_EQ(body, r.body);
    EXPECT_FALSE(r.has_err) << r.err;
}

void expect_not_found(const Reply &r)
{
    expect_answer(r, 404, kNotFound);
}

// A failure is the opposite of an answer: nonzero return, error text, and no body at all, not even
// an empty one.
void expect_failure(const Reply &r, const std::string &err)
{
    EXPECT_NE(0, r.rc);
    EXPECT_FALSE(r.has_body);
    EXPECT_TRUE(r.has_err);
    EXPECT_EQ(err, r.err);
}

// Resetting before a test removes what other code in the process left in the shared table;
// resetting after it keeps this test's routes from leaking into the next.
class Fake : public ::testing::Test {
protected:
    void SetUp() override { tvadb_fake_reset(); }
    void TearDown() override { tvadb_fake_reset(); }
};

// ---------------------------------------------------------------------------
// The record and exact routes
// ---------------------------------------------------------------------------

TEST_F(Fake, RecordIsConstantAndComplete)
{
    const tavrin_io *io = tvadb_io_fake();
    ASSERT_NE(nullptr, io);
    EXPECT_EQ(io, tvadb_io_fake());
    // A null context means that the record carries no state, so two callers of tvadb_io_fake()
    // share one table.
    EXPECT_EQ(nullptr, io->ctx);
    EXPECT_NE(nullptr, io->http_get);
    EXPECT_NE(nullptr, io->http_post);
    EXPECT_NE(nullptr, io->free_buf);
}

TEST_F(Fake, OutputsAreWrittenOnEveryPath)
{
    const tavrin_io *io = tvadb_io_fake();
    ASSERT_EQ(TVRCH_OK, tvadb_fake_fail("GET", kUser, "down"));
    // The pointers start at local variables and the status at -77, so an output that the fake
    // leaves alone is noticed.
    char junk_b = 'b';
    char junk_e = 'e';
    char *b = &junk_b;
    char *e = &junk_e;
    long code = -77;
    EXPECT_NE(0, io->http_get(io->ctx, kUser, &b, &code, &e));
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(0, code);
    // These are ASSERTs because the test must stop before free_buf gets the address of a local
    // variable.
    ASSERT_NE(&junk_e, e);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("down", e);
    io->free_buf(io->ctx, e);

    b = &junk_b;
    e = &junk_e;
    code = -77;
    // Now the other path: an answer has to clear the error pointer, just as the failure above had
    // to clear the body and the status.
    EXPECT_EQ(0, io->http_get(io->ctx, "https://nowhere.example/", &b, &code, &e));
    EXPECT_EQ(nullptr, e);
    EXPECT_EQ(404, code);
    ASSERT_NE(&junk_b, b);
    ASSERT_NE(nullptr, b);
    io->free_buf(io->ctx, b);
}

TEST_F(Fake, ExactRouteAnswersOnlyItsMethod)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", kUser, 200, "{\"status\":\"success\"}"));
    expect_answer(get(kUser), 200, "{\"status\":\"success\"}");
    // A route belongs to one method, so the POST misses it. That miss is also not counted for the
    // URL, as no POST route exists to hold the count.
    expect_not_found(post(kUser, "x=1"));
    expect_not_found(get("https://api.example/v4/user?agent=moravel&apikey=K2"));
    EXPECT_EQ(1, tvadb_fake_calls("GET", kUser));
    EXPECT_EQ(0, tvadb_fake_calls("POST", kUser));
}

TEST_F(Fake, NullBodyScriptsTheEmptyText)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", kUser, 204, nullptr));
    expect_answer(post(kUser, ""), 204, "");
}

TEST_F(Fake, AnyStatusIsAnHttpAnswer)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", kUser, 503, "busy"));
    expect_answer(get(kUser), 503, "busy");
}

TEST_F(Fake, ScriptingAgainReplacesTheAnswerAndKeepsTheCount)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", kUser, 200, "first"));
    expect_answer(get(kUser), 200, "first");
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", kUser, 401, "second"));
    expect_answer(get(kUser), 401, "second");
    // Both requests are counted on the one route, so scripting it again has replaced the answer in
    // place. Adding a second route, or starting a new one, would give other numbers.
    EXPECT_EQ(2, tvadb_fake_calls("GET", kUser));
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, kUser));
}

TEST_F(Fake, FlippingBetweenAnswerAndFailureKeepsTheCount)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", kUser, 200, "ok"));
    expect_answer(get(kUser), 200, "ok");

    ASSERT_EQ(TVRCH_OK, tvadb_fake_fail("GET", kUser, nullptr));
    // A null error text in the script stands for the default "connection refused".
    expect_failure(get(kUser), "connection refused");

    ASSERT_EQ(TVRCH_OK, tvadb_fake_fail("GET", kUser, "timed out\nafter 30 s"));
    // The fake hands the text over whole, with both lines. Picking the first line for a message is
    // the job of the request layer above it.
    expect_failure(get(kUser), "timed out\nafter 30 s");

    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", kUser, 200, "back"));
    expect_answer(get(kUser), 200, "back");

    EXPECT_EQ(4, tvadb_fake_calls("GET", kUser));
    EXPECT_EQ(4, tvadb_fake_calls(nullptr, nullptr));
}

TEST_F(Fake, FailureRouteStillCountsAndRecordsThePostBody)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_fail("POST", kUser, "reset by peer"));
    expect_failure(post(kUser, "magnets[]=abc"), "reset by peer");
    EXPECT_EQ(1, tvadb_fake_calls("POST", kUser));
    // A scripted failure is still a request that was made, so the body is recorded before the
    // failure is returned and a test can check what was sent.
    EXPECT_STREQ("magnets[]=abc", tvadb_fake_last_body(kUser));
}

TEST_F(Fake, NullUrlFailsWithoutCounting)
{
    const tavrin_io *io = tvadb_io_fake();
    get(kUser);
    char *b = nullptr;
    char *e = nullptr;
    long code = -1;
    // The total below is 1 and the last URL is still kUser, both from the first request. A null
    // URL is refused before anything is recorded.
    EXPECT_NE(0, io->http_get(io->ctx, nullptr, &b, &code, &e));
    Reply r = take(-1, code, b, e);
    expect_failure(r, "null url");
    EXPECT_EQ(0, r.code);
    expect_failure(post(nullptr, "x"), "null url");
    EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_STREQ(kUser, tvadb_fake_last_url());
}

// ---------------------------------------------------------------------------
// Lookup order: exact, default agent, sentinel key, 404
// ---------------------------------------------------------------------------

TEST_F(Fake, UnscriptedRequestGetsTheNotFoundText)
{
    const char url[] = "https://files.example/a.torrent";
    expect_not_found(get(url));
    expect_not_found(post(url, "x"));
    // The total counts requests, scripted or not, while the count for a URL adds up its routes.
    // Unscripted requests therefore show up only in the total.
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(0, tvadb_fake_calls("GET", url));
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, url));
    EXPECT_STREQ(url, tvadb_fake_last_url());
    // A 404 leaves no route behind.
    EXPECT_STREQ("", tvadb_fake_last_body(url));
}

struct AgentCase {
    const char *what;
    const char *method;  // of the route; requests are GET
    const char *route;
    const char *request;
    bool answered;
};

// On a miss the fake replaces the value after the first "agent=" with moravel, up to the next & or
// the end, and looks again. The match is on plain text: in the row with useragent=x it is that
// value which is rewritten, while agent=tvbox stays. The rest of the URL and the method must fit
// the route exactly.
const AgentCase kAgentCases[] = {
    {"value in the middle", "GET", "https://h/v4/user?agent=moravel&apikey=K",
     "https://h/v4/user?agent=Living%20Room&apikey=K", true},
    {"value at the end", "GET", "https://h/v4/user?apikey=K&agent=moravel",
     "https://h/v4/user?apikey=K&agent=tvbox", true},
    {"empty value", "GET", "https://h/v4/user?agent=moravel&apikey=K",
     "https://h/v4/user?agent=&apikey=K", true},
    {"empty value at the end", "GET", "https://h/v4/user?agent=moravel",
     "https://h/v4/user?agent=", true},
    {"longer value starting with the default", "GET", "https://h/v4/user?agent=moravel&apikey=K",
     "https://h/v4/user?agent=moravelX&apikey=K", true},
    {"first occurrence is rewritten", "GET",
     "https://h/v4/user?useragent=moravel&agent=tvbox&apikey=K",
     "https://h/v4/user?useragent=x&agent=tvbox&apikey=K", true},
    {"only the agent may differ", "GET", "https://h/v4/user?agent=moravel&apikey=K",
     "https://h/v4/user?agent=tvbox&apikey=L", false},
    {"default agent without a route", "GET", "https://h/v4/user?agent=moravel&apikey=K",
     "https://h/v4/user?agent=moravel&apikey=L", false},
    {"no agent parameter", "GET", "https://h/v4/user?agent=moravel&apikey=K",
     "https://h/v4/user?apikey=K", false},
    {"method must match", "POST", "https://h/v4/user?agent=moravel&apikey=K",
     "https://h/v4/user?agent=tvbox&apikey=K", false},
};

TEST_F(Fake, AgentRewriteTable)
{
    for (const AgentCase &c : kAgentCases) {
        SCOPED_TRACE(c.what);
        // Without this reset a route from an earlier row could answer a later one, since several
        // rows share the same route.
        tvadb_fake_reset();
        ASSERT_EQ(TVRCH_OK, tvadb_fake_set(c.method, c.route, 200, "routed"));
        Reply r = get(c.request);
        if (c.answered) {
            expect_answer(r, 200, "routed");
            EXPECT_EQ(1, tvadb_fake_calls(c.method, c.route));
        } else {
            expect_not_found(r);
            EXPECT_EQ(0, tvadb_fake_calls(nullptr, c.route));
        }
        // The call is counted on the route that answered, not on the URL that was asked for. The
        // last URL, however, is the one the caller sent, before the rewrite.
        EXPECT_EQ(0, tvadb_fake_calls(nullptr, c.request));
        EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));
        EXPECT_STREQ(c.request, tvadb_fake_last_url());
    }
}

TEST_F(Fake, ExactRouteWinsOverTheRewrite)
{
    const char own[] = "https://h/v4/user?agent=tvbox&apikey=K";
    const char dflt[] = "https://h/v4/user?agent=moravel&apikey=K";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", own, 200, "own"));
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", dflt, 200, "default"));
    // Both routes could answer this request. The exact one is tried first, and the zero count of
    // the default route shows that it was not touched.
    expect_answer(get(own), 200, "own");
    EXPECT_EQ(1, tvadb_fake_calls("GET", own));
    EXPECT_EQ(0, tvadb_fake_calls("GET", dflt));
}

TEST_F(Fake, RewriteOfAPostRecordsTheBodyOnTheDefaultRoute)
{
    const char dflt[] = "https://h/v4/magnet/upload?agent=moravel&apikey=K";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", dflt, 200, "{}"));
    expect_answer(post("https://h/v4/magnet/upload?agent=tv&apikey=K", "magnets[]=m"), 200, "{}");
    // The body is stored with the route that answered, so it has to be looked up under the default
    // agent's URL and not under the one posted to.
    EXPECT_STREQ("magnets[]=m", tvadb_fake_last_body(dflt));
}

// The rewritten URL must fit in 8199 characters.
TEST_F(Fake, RewriteStopsAtTheLengthLimit)
{
    for (size_t len : {size_t{8198}, size_t{8199}, size_t{8200}, size_t{9000}}) {
        SCOPED_TRACE(len);
        tvadb_fake_reset();
        const std::string head = "https://h/v4/";
        const std::string tail = "?agent=moravel";
        std::string route = head + std::string(len - head.size() - tail.size(), 'p') + tail;
        ASSERT_EQ(len, route.size());
        // The request ends in "k" where the route ends in "moravel", so it is 6 characters
        // shorter. For a route of 8200 the request has 8194 characters, which shows that the
        // length after the rewrite decides, not the length sent.
        std::string request = route.substr(0, route.size() - std::strlen("moravel")) + "k";
        ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", route.c_str(), 200, "long"));
        Reply r = get(request.c_str());
        if (len <= 8199)
            expect_answer(r, 200, "long");
        else
            expect_not_found(r);
    }
}

TEST_F(Fake, SentinelKeyCreatesARouteThatCounts)
{
    const char url[] = "https://h/v4/user?agent=moravel&apikey=QX-NOP-ZZT";
    // Nothing is scripted, yet the request is answered and counted: the first request with this
    // key adds a route to the table, and the second finds it there. A plain 404 adds none.
    expect_answer(get(url), 200, kBadKey);
    EXPECT_EQ(1, tvadb_fake_calls("GET", url));
    expect_answer(get(url), 200, kBadKey);
    EXPECT_EQ(2, tvadb_fake_calls("GET", url));
    EXPECT_EQ(0, tvadb_fake_calls("POST", url));

    // The route made for GET does not serve POST, so this request makes a second one. The URL then
    // counts 2 + 1 = 3 calls over both methods.
    expect_answer(post(url, "a=b"), 200, kBadKey);
    EXPECT_EQ(1, tvadb_fake_calls("POST", url));
    EXPECT_EQ(3, tvadb_fake_calls(nullptr, url));
    EXPECT_STREQ("a=b", tvadb_fake_last_body(url));

    // The made route is an ordinary one: scripting it replaces the built-in answer.
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", url, 200, "scripted"));
    expect_answer(get(url), 200, "scripted");
    // The count goes on from the two built-in answers to 3, as with any route that is scripted
    // again. After the reset below it starts from 1.
    EXPECT_EQ(3, tvadb_fake_calls("GET", url));

    tvadb_fake_reset();
    expect_answer(get(url), 200, kBadKey);
    EXPECT_EQ(1, tvadb_fake_calls("GET", url));
}

TEST_F(Fake, SentinelKeyAnywhereInTheUrl)
{
    // The key stands in the middle here, with another parameter behind it, so the fake must search
    // the URL and not just compare its end.
    const char url[] = "https://h/v4/magnet/status?apikey=QX-NOP-ZZT&status=ready";
    expect_answer(get(url), 200, kBadKey);
}

TEST_F(Fake, ScriptedRoutesWinOverTheSentinelKey)
{
    const char exact[] = "https://h/v4/user?agent=moravel&apikey=QX-NOP-ZZT";
    const char other[] = "https://h/v4/user?agent=tvbox&apikey=QX-NOP-ZZT";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", exact, 200, "mine"));
    expect_answer(get(exact), 200, "mine");
    // A different agent reaches the default-agent route before the sentinel.
    expect_answer(get(other), 200, "mine");
    // Both requests were counted on the one scripted route, so no sentinel route was made for the
    // second URL.
    EXPECT_EQ(2, tvadb_fake_calls("GET", exact));
    EXPECT_EQ(0, tvadb_fake_calls("GET", other));
}

// ---------------------------------------------------------------------------
// Counters and inspection
// ---------------------------------------------------------------------------

TEST_F(Fake, CallsByMethodUrlAndTotal)
{
    const char a[] = "https://h/a";
    const char b[] = "https://h/b";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", a, 200, "ga"));
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", a, 200, "pa"));
    ASSERT_EQ(TVRCH_OK, tvadb_fake_fail("GET", b, nullptr));
    for (int i = 0; i < 3; ++i)
        get(a);
    for (int i = 0; i < 2; ++i)
        post(a, "x");
    get(b);
    get("https://h/unscripted");

    // With a URL, the method must match exactly, case included, and null adds up both methods.
    // Without a URL the method is ignored, even "bogus", and the total of 3 + 2 + 1 + 1 = 7
    // includes the unscripted request.
    struct {
        const char *method;
        const char *url;
        int want;
    } rows[] = {
        {"GET", a, 3},       {"POST", a, 2},     {nullptr, a, 5},
        {"GET", b, 1},       {"POST", b, 0},     {nullptr, b, 1},
        {"get", a, 0},       {"PUT", a, 0},      {nullptr, "https://h/unscripted", 0},
        {nullptr, nullptr, 7}, {"GET", nullptr, 7}, {"bogus", nullptr, 7},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.method ? row.method : "(null)") + " " +
                     (row.url ? row.url : "(null)"));
        EXPECT_EQ(row.want, tvadb_fake_calls(row.method, row.url));
    }
}

TEST_F(Fake, LastBodyRules)
{
    const char u[] = "https://h/v4/magnet/upload";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", u, 200, "{}"));
    // The same URL also has a GET route, to show that a request on it neither supplies nor clears
    // the last body.
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", u, 200, "{}"));
    EXPECT_STREQ("", tvadb_fake_last_body(u));

    post(u, "first=1");
    EXPECT_STREQ("first=1", tvadb_fake_last_body(u));
    post(u, "second=2");
    EXPECT_STREQ("second=2", tvadb_fake_last_body(u));
    // An empty body is not recorded, so the last body means the last one with text. A test that
    // must prove that an empty body was sent cannot use this function.
    post(u, "");  // an empty body leaves the earlier one
    EXPECT_STREQ("second=2", tvadb_fake_last_body(u));
    get(u);
    EXPECT_STREQ("second=2", tvadb_fake_last_body(u));

    // The POST path treats a missing body as the empty text.
    expect_answer(post(u, nullptr), 200, "{}");
    EXPECT_STREQ("second=2", tvadb_fake_last_body(u));

    // Setting the route again keeps its last body.
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", u, 500, "later"));
    EXPECT_STREQ("second=2", tvadb_fake_last_body(u));

    // An unknown URL and a null one both give the empty text and not a null pointer, so the result
    // can be compared without a check.
    EXPECT_STREQ("", tvadb_fake_last_body("https://h/other"));
    EXPECT_STREQ("", tvadb_fake_last_body(nullptr));
}

TEST_F(Fake, GetRouteNeverSetsALastBody)
{
    const char u[] = "https://h/v4/user";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", u, 200, "{}"));
    get(u);
    EXPECT_STREQ("", tvadb_fake_last_body(u));
}

TEST_F(Fake, BodiesWithNulStopThere)
{
    const char u[] = "https://h/p";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", u, 200, "ok"));
    // The array goes on after the NUL, but bodies are passed as C strings without a length, so the
    // recorded text ends at "a=1".
    const char body[] = "a=1\0b=2";
    post(u, body);
    EXPECT_STREQ("a=1", tvadb_fake_last_body(u));
}

TEST_F(Fake, LastUrlFollowsEveryRequest)
{
    EXPECT_STREQ("", tvadb_fake_last_url());
    get("https://h/1");
    EXPECT_STREQ("https://h/1", tvadb_fake_last_url());
    // A failing request must update the last URL just as an answered one does.
    ASSERT_EQ(TVRCH_OK, tvadb_fake_fail("POST", "https://h/2", nullptr));
    post("https://h/2", "");
    EXPECT_STREQ("https://h/2", tvadb_fake_last_url());
}

// The returned text is this thread's own copy: table changes, resets and
// other threads' reads leave it readable until this thread asks again.
TEST_F(Fake, ReturnedTextOutlivesTableChanges)
{
    get("https://h/kept");
    // The pointer is kept without copying the text. This thread does not ask again until the
    // checks are done, because its next call may replace what p points to.
    const char *p = tvadb_fake_last_url();
    ASSERT_STREQ("https://h/kept", p);

    get("https://h/later");
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", "https://h/x", 200, "x"));
    // The other thread reads both texts many times. With one slot for the whole process this would
    // overwrite the text behind p; with a slot for each thread it cannot.
    std::thread other([] {
        for (int i = 0; i < 50; ++i) {
            get("https://h/other");
            tvadb_fake_last_url();
            tvadb_fake_last_body("https://h/x");
        }
    });
    other.join();
    tvadb_fake_reset();
    EXPECT_STREQ("https://h/kept", p);

    // Each call hands out the current text; the two functions share the slot.
    EXPECT_STREQ("", tvadb_fake_last_url());
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", "https://h/p", 200, "ok"));
    post("https://h/p", "body=1");
    // Each result is compared before the next call is made. Code that needs the last body and the
    // last URL together has to copy the first one, as the second call reuses its storage.
    EXPECT_STREQ("body=1", tvadb_fake_last_body("https://h/p"));
    EXPECT_STREQ("https://h/p", tvadb_fake_last_url());
}

TEST_F(Fake, ResetForgetsEverything)
{
    const char u[] = "https://h/v4/magnet/upload";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", u, 200, "{}"));
    ASSERT_EQ(TVRCH_OK, tvadb_fake_fail("GET", u, nullptr));
    post(u, "m=1");
    get(u);
    get("https://h/none");
    // Three requests: the POST, the GET that fails by script, and one without a route.
    ASSERT_EQ(3, tvadb_fake_calls(nullptr, nullptr));

    tvadb_fake_reset();
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, u));
    EXPECT_STREQ("", tvadb_fake_last_url());
    EXPECT_STREQ("", tvadb_fake_last_body(u));
    // The routes are gone along with the counts, so the same requests now get the 404. They raise
    // the total again but leave the count for the URL at 0.
    expect_not_found(post(u, "m=2"));
    expect_not_found(get(u));
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, u));

    tvadb_fake_reset();
    tvadb_fake_reset();  // resetting an empty table is harmless
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Argument errors
// ---------------------------------------------------------------------------

TEST_F(Fake, BadArgumentsChangeNothing)
{
    // Only the exact words "GET" and "POST" are accepted: other case, a trailing space, the empty
    // text and null are all refused, and so is a null URL.
    struct {
        const char *method;
        const char *url;
    } rows[] = {
        {"get", kUser},  {"Post", kUser}, {"PUT", kUser}, {"", kUser},
        {"GET ", kUser}, {nullptr, kUser}, {"GET", nullptr}, {nullptr, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.method ? row.method : "(null)");
        EXPECT_EQ(TVRCH_E_CONFIG, tvadb_fake_set(row.method, row.url, 200, "x"));
        EXPECT_EQ(TVRCH_E_CONFIG, tvadb_fake_fail(row.method, row.url, "x"));
    }
    // The refused calls must not have left a half-made route behind, so both methods still get the
    // 404.
    expect_not_found(get(kUser));
    expect_not_found(post(kUser, "x"));
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, kUser));
}

// ---------------------------------------------------------------------------
// Table growth
// ---------------------------------------------------------------------------

std::string route_url(int i)
{
    return "https://h/v4/route/" + std::to_string(i);
}

// Scripts n routes before the first request, so each lookup runs on the full table. Status 200 + i
// and a body with the number i tell the routes apart: an entry lost or mixed up while the table
// grew would show as a wrong answer. Even numbers use GET and odd ones POST. An ASSERT in here
// ends this helper and not the calling test, so callers should do nothing after it.
void script_and_check(int n)
{
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(TVRCH_OK, tvadb_fake_set(i % 2 ? "POST" : "GET", route_url(i).c_str(), 200 + i,
                                           ("body " + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        std::string u = route_url(i);
        Reply r = i % 2 ? post(u.c_str(), "p") : get(u.c_str());
        expect_answer(r, 200 + i, "body " + std::to_string(i));
        EXPECT_EQ(1, tvadb_fake_calls(nullptr, u.c_str()));
    }
    EXPECT_EQ(n, tvadb_fake_calls(nullptr, nullptr));
}

TEST_F(Fake, ThirtyThirdRouteGrowsTheTable)
{
    script_and_check(33);
}

TEST_F(Fake, ManyRoutesAreAllKept)
{
    // Many times the size of the test above, so the table has to grow repeatedly while it keeps
    // what it holds.
    script_and_check(1500);
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

TEST_F(Fake, ConcurrentRequestsAndControls)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    // The threads report through one atomic flag and the test checks it after the joins, which
    // avoids thousands of assertions from eight threads at once.
    std::atomic<bool> bad{false};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([t, &bad] {
            std::string u = "https://h/v4/thread/" + std::to_string(t);
            std::string mine = "body of " + std::to_string(t);
            if (tvadb_fake_set("GET", u.c_str(), 200, mine.c_str()) != TVRCH_OK ||
                tvadb_fake_set("POST", u.c_str(), 201, mine.c_str()) != TVRCH_OK)
                bad = true;
            for (int i = 0; i < kRounds; ++i) {
                Reply g = get(u.c_str());
                std::string pb = "n=" + std::to_string(i);
                Reply p = post(u.c_str(), pb.c_str());
                if (g.rc || g.code != 200 || g.body != mine || p.rc || p.code != 201)
                    bad = true;
                // The exact body can be expected here because no other thread posts to this URL.
                // The same holds for the GET count below, which must be i + 1 in round i.
                if (pb != tvadb_fake_last_body(u.c_str()))
                    bad = true;
                // The last URL is shared by all threads and may come from any of them, so only the
                // 13 characters that all their URLs have in common are compared.
                if (std::strncmp(tvadb_fake_last_url(), "https://h/v4/", 13) != 0)
                    bad = true;
                if (tvadb_fake_calls("GET", u.c_str()) != i + 1)
                    bad = true;
                // Sentinel routes made concurrently by every thread.
                Reply s = get("https://h/v4/user?apikey=QX-NOP-ZZT");
                if (s.code != 200 || s.body != kBadKey)
                    bad = true;
                // Re-scripting keeps the count while others read it.
                if (tvadb_fake_set("GET", u.c_str(), 200, mine.c_str()) != TVRCH_OK)
                    bad = true;
                // Routes of their own make the table grow under contention.
                std::string extra = u + "/" + std::to_string(i);
                // These routes are scripted but not requested. They add 8 * 300 = 2400 entries to
                // the table without changing the totals checked at the end.
                if (tvadb_fake_fail("POST", extra.c_str(), nullptr) != TVRCH_OK)
                    bad = true;
            }
        });
    }
    for (auto &th : ts)
        th.join();
    EXPECT_FALSE(bad);
    // Each round makes three requests: GET, POST and the sentinel GET. That gives 8 * 300 * 3 =
    // 7200 in total, 2400 on the shared sentinel URL and 600 on each thread's own URL. A lost
    // update would make a number too small.
    EXPECT_EQ(kThreads * kRounds * 3, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(kThreads * kRounds, tvadb_fake_calls("GET", "https://h/v4/user?apikey=QX-NOP-ZZT"));
    for (int t = 0; t < kThreads; ++t) {
        std::string u = "https://h/v4/thread/" + std::to_string(t);
        EXPECT_EQ(2 * kRounds, tvadb_fake_calls(nullptr, u.c_str()));
    }
}

// Resets racing with requests: no answer may be torn, whatever the order.
TEST_F(Fake, ConcurrentResets)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> bad{false};
    std::thread resetter([&] {
        while (!stop) {
            // Between the reset and the scripting the table is empty, so a request may get the
            // 404. The readers accept that answer or the scripted one, but no mix of status and
            // body.
            tvadb_fake_reset();
            tvadb_fake_set("GET", kUser, 200, "ok");
        }
    });
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t) {
        ts.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                Reply r = get(kUser);
                if (r.rc != 0 || !((r.code == 200 && r.body == "ok") ||
                                   (r.code == 404 && r.body == kNotFound)))
                    bad = true;
                const char *lu = tvadb_fake_last_url();
                // The last URL is empty if a reset came after this thread's request. Otherwise it
                // must be kUser, the one URL that the threads request.
                if (*lu && std::strcmp(lu, kUser) != 0)
                    bad = true;
                tvadb_fake_calls(nullptr, kUser);
            }
        });
    }
    for (auto &th : ts)
        th.join();
    // The flag must be set before the join, or the resetter would loop for ever. It is set after
    // the readers are done, so that resets go on for as long as they run.
    stop = true;
    resetter.join();
    EXPECT_FALSE(bad);
}

// Big answers are copied while other threads script the same route again,
// reset the table and read the last POST body: every answer must arrive
// whole, as one of the texts scripted, and (under the address sanitizer)
// no copy may read a text already released.
TEST_F(Fake, BigAnswersArriveWholeWhileRescriptedAndReset)
{
    const std::string a(256 * 1024, 'a');
    // The texts differ in both letter and length, so an answer with the length of one and the
    // content of the other cannot equal either. The POST bodies below follow the same scheme.
    const std::string b(256 * 1024 + 7, 'b');
    const std::string pa(64 * 1024, 'p');
    const std::string pb(64 * 1024 + 3, 'q');
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", kUser, 200, a.c_str()));
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", kUser, 200, a.c_str()));
    std::atomic<bool> stop{false};
    std::atomic<bool> bad{false};
    std::thread scripter([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 8 == 7)
                tvadb_fake_reset();
            // GET and POST get opposite texts, and each round swaps them, so both routes have
            // their text replaced every time. Every eighth round also starts from an empty table.
            tvadb_fake_set("GET", kUser, 200, (i % 2 ? b : a).c_str());
            tvadb_fake_set("POST", kUser, 200, (i % 2 ? a : b).c_str());
        }
    });
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t) {
        ts.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                // Adding t makes neighbouring threads use different methods in the same round. One
                // request in three posts the longer text pb, the others pa.
                Reply r = (i + t) % 2 ? get(kUser) : post(kUser, (i % 3 ? pa : pb).c_str());
                bool whole = r.rc == 0 && ((r.code == 200 && (r.body == a || r.body == b)) ||
                                           (r.code == 404 && r.body == kNotFound));
                if (!whole)
                    bad = true;
                // The result is copied into a string before it is compared. It may be empty,
                // because a reset or a route not yet posted to leaves no body.
                std::string last = tvadb_fake_last_body(kUser);
                if (!last.empty() && last != pa && last != pb)
                    bad = true;
            }
        });
    }
    for (auto &th : ts)
        th.join();
    stop = true;
    scripter.join();
    EXPECT_FALSE(bad);
}

// A thread's returned text is released when the thread ends. Under the
// address sanitizer the leak check below fails on a text left behind.
TEST_F(Fake, ThreadExitReleasesReturnedText)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("POST", kUser, 200, "{}"));
    for (int round = 0; round < 32; ++round) {
        std::thread th([round] {
            // The 200 fill characters make a text that is too long to sit inside a small string
            // object, so it needs heap memory that a leak check can see. The round number makes
            // each URL different.
            std::string u = "https://h/v4/" + std::string(200, 'q') + std::to_string(round);
            get(u.c_str());
            EXPECT_EQ(u, tvadb_fake_last_url());
            post(kUser, "posted");
            EXPECT_STREQ("posted", tvadb_fake_last_body(kUser));
            EXPECT_STREQ(kUser, tvadb_fake_last_url());
        });
        // The thread has to be over before the leak check, since its text is released as it ends.
        th.join();
    }
#ifdef TVADB_TEST_LSAN
    // This call returns nonzero if it finds leaks and lets the process go on, so a leak fails this
    // test and the ones after it still run. Without the sanitizer the rounds above still check the
    // returned texts.
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "see the leak report above";
#endif
}

}  // namespace
