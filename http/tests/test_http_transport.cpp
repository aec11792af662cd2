// The transport record against the stand-in over loopback: where requests
// go, how the key travels, retries, failures, limits, threads and pacing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http_internal.h"
#include "standin_process.h"

using tvhttp_test::standin;

namespace {

// A macro, not a constant, so that it joins the path literal written after it at compile time.
// Where the path is known only at run time, as in the retry cases, it has to be turned into a
// std::string first.
#define SERVICE "https://" TVADB_API_HOST
const char *const KEY = "standin-key";

// An owned copy of what one call gave back, usable after the buffers are released. has_body tells
// a null body from an empty one, which body alone cannot show; the failure tests rely on it.
struct reply {
    int rc = 0;
    long code = 0;
    std::string body;
    bool has_body = false;
    std::string error;
};

// A record made from options, released at the end of the test.
struct record {
    tavrin_io *io = nullptr;
    std::string err;
    // The options are parsed here, so a refused set leaves io null with the reason in err. call()
    // uses io without checking it, so a test whose options could be refused asserts on io first.
    // err is read from buf on success as well.
    explicit record(const std::string &json)
    {
        char buf[512];
        io = tavrin_http_new(json.c_str(), buf, sizeof buf);
        err = buf;
    }
    // A recorder declared after its record is destroyed before it, so each request that reports to
    // the recorder must have returned, and its thread been joined, by the end of the scope.
    ~record() { tavrin_http_free(io); }
};

// One call through the record, every buffer handed back through free_buf as
// the handler library does.
reply call(tavrin_io *io, const std::string &url, const char *post = nullptr,
           const char *ct = "application/x-www-form-urlencoded")
{
    // Both start as null, so that a pointer which is set after the call means the record filled it
    // in.
    char *b = nullptr, *e = nullptr;
    long code = 0;
    reply r;
    // A null post chooses GET. An empty string is still a POST, which the content type test uses
    // to send a form with nothing in it.
    r.rc = post ? io->http_post(io->ctx, url.c_str(), post, ct, &b, &code, &e)
                : io->http_get(io->ctx, url.c_str(), &b, &code, &e);
    r.code = code;
    if (b) {
        r.has_body = true;
        // The assignment copies up to the first zero byte, so a binary answer would be cut short
        // here. The raw bytes test calls tavrin_http_get_bytes for that reason.
        r.body = b;
        io->free_buf(io->ctx, b);
    }
    if (e) {
        r.error = e;
        io->free_buf(io->ctx, e);
    }
    return r;
}

// The events of a record, kept in order.
struct recorder {
    // on() fills this by position, so the fields here and the list there have to change together:
    // two swapped ints, such as failure and next, would still compile. url and message are
    // strings, so the event keeps its own text after the callback returns.
    struct event {
        int type, attempt, failure, next, reason;
        long status;
        std::string url, message;
        double total, left, retry_after, retry_wait;
    };
    std::mutex mu;
    std::vector<event> events;

    static void on(void *user, const tavrin_http_event *ev)
    {
        recorder *r = static_cast<recorder *>(user);
        // One record may be used by several threads at once, as in the pacing test, and their
        // events then arrive together; the lock keeps push_back from running twice at a time.
        std::lock_guard<std::mutex> g(r->mu);
        r->events.push_back({ev->type, ev->attempt, ev->failure, ev->next, ev->wait_reason,
                             ev->status, ev->url, ev->message, ev->wait_total, ev->wait_left,
                             ev->retry_after, ev->retry_wait});
    }
    // Reads events without the lock, so call it only when no request is running. The result is a
    // copy: an expression such as rec.tries()[0].url is good to the end of its statement, and a
    // test that needs more keeps the vector.
    std::vector<event> tries()
    {
        std::vector<event> out;
        for (const event &e : events)
            if (e.type == TAVRIN_HTTP_EV_TRY)
                out.push_back(e);
        return out;
    }
    // One wait can give several events as it runs down, from left equal to total to left at 0. To
    // count or sum waits, take just the events where left equals total; otherwise a long wait is
    // counted once for each report.
    std::vector<event> waits()
    {
        std::vector<event> out;
        for (const event &e : events)
            if (e.type == TAVRIN_HTTP_EV_WAIT)
                out.push_back(e);
        return out;
    }
};

std::string options(const standin &s, const std::string &more = "")
{
    // more holds JSON members without braces, and the comma is added only when there are some:
    // "Retries":0 gives ...,"Timeout":20,"Retries":0}. Pacing is off so that bursts of requests
    // are not held, and RetryDelay is 10 ms to keep the retry tests short.
    return R"({"APIBase":")" + s.origin() + R"(/v4","Pace":false,"RetryDelay":0.01,"Timeout":20)" +
           (more.empty() ? "" : "," + more) + "}";
}

// regex_match wants the whole string to match, not a part of it, so a pattern for a message with a
// varying end must finish in .* and literal dots and brackets must be escaped.
bool matches(const std::string &s, const std::string &re) { return std::regex_match(s, std::regex(re)); }

}  // namespace

TEST(HttpLib, TheKeyTravelsInTheHeaderOfServiceRequestsOnly)
{
    standin s;
    ASSERT_TRUE(s.running());
    record r(options(s));
    ASSERT_NE(r.io, nullptr) << r.err;
    reply a = call(r.io, SERVICE "/v4/user?agent=moravel&apikey=standin-key");
    EXPECT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.code, 200);
    EXPECT_NE(a.body.find("\"username\":\"standin\""), std::string::npos) << a.body;
    // Other API versions go to the base without its /v4.
    reply b = call(r.io, SERVICE "/v4.1/magnet/status?agent=moravel&apikey=standin-key");
    EXPECT_EQ(b.code, 200) << b.error;
    EXPECT_NE(b.body.find("\"magnets\""), std::string::npos) << b.body;
    // A form body gives up its key as the query does; the rest stays.
    reply c = call(r.io, SERVICE "/v4/user", "agent=moravel&apikey=standin-key");
    EXPECT_EQ(c.code, 200) << c.error;
    EXPECT_NE(c.body.find("\"username\""), std::string::npos) << c.body;
    // A link that is not the service's is fetched as given, with no header.
    reply d = call(r.io, s.origin() + "/files/status/404?apikey=standin-key");
    EXPECT_EQ(d.code, 404);
    EXPECT_EQ(d.body, "status page");
    // No key at all: nothing to move.
    reply e = call(r.io, SERVICE "/v4/user?agent=moravel");
    EXPECT_NE(e.body.find("AUTH_MISSING_APIKEY"), std::string::npos) << e.body;
    EXPECT_EQ(s.requests(), (std::vector<std::string>{
                                "GET /v4/user?agent=moravel bearer=***",
                                "GET /v4.1/magnet/status?agent=moravel bearer=***",
                                "POST /v4/user bearer=***",
                                "GET /files/status/404?apikey=***",
                                "GET /v4/user?agent=moravel",
                            }));
}

// A service that redirects elsewhere (another port is another server) does
// not get the key carried along.
TEST(HttpLib, TheKeyDoesNotFollowARedirectToAnotherServer)
{
    // Started first because its origin is an argument of the other server.
    standin elsewhere;
    standin s({"--redirect-api", elsewhere.origin()});
    record r(options(s));
    reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
    EXPECT_EQ(a.code, 200) << a.error;
    EXPECT_NE(a.body.find("AUTH_MISSING_APIKEY"), std::string::npos) << a.body;
    EXPECT_EQ(s.requests(), std::vector<std::string>{"GET /v4/user?agent=a bearer=***"});
    EXPECT_EQ(elsewhere.requests(), std::vector<std::string>{"GET /v4/user?agent=a"});
}

TEST(HttpLib, AKeyThatCannotGoInAHeaderIsNotSent)
{
    standin s;
    record r(options(s));
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    // Decoded, %0D%0A is a line break, which inside a header would end it and begin a second one,
    // here X-Evil. The key has to be checked after decoding for this to be caught.
    reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=k%0D%0AX-Evil:%201");
    EXPECT_NE(a.rc, 0);
    EXPECT_FALSE(a.has_body);
    EXPECT_EQ(a.error, "the API key holds a character that cannot be sent in a header");
    EXPECT_TRUE(s.requests().empty());
    // Its event names where it would have gone, as the events of requests
    // sent do: under APIBase, with no key in it.
    ASSERT_EQ(rec.tries().size(), 1u);
    EXPECT_EQ(rec.tries()[0].failure, TAVRIN_HTTP_F_BAD_URL);
    EXPECT_EQ(rec.tries()[0].url, s.origin() + "/v4/user?agent=a");
}

TEST(HttpLib, OnlyHttpUrlsAreFetched)
{
    standin s;
    record r(options(s));
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply a = call(r.io, "file:///etc/hostname?apikey=k");
    EXPECT_NE(a.rc, 0);
    EXPECT_EQ(a.error, "not an http:// or https:// URL: file:///etc/hostname?apikey=***");
    // Refused unsent, and told as a try all the same.
    ASSERT_EQ(rec.tries().size(), 1u);
    EXPECT_EQ(rec.tries()[0].failure, TAVRIN_HTTP_F_BAD_URL);
    EXPECT_EQ(rec.tries()[0].url, "file:///etc/hostname?apikey=***");
    EXPECT_EQ(rec.tries()[0].next, TAVRIN_HTTP_NEXT_DONE);
    // The scheme in any case, as URLs allow.
    std::string upper = s.origin();
    // Swaps the first four characters of the origin, its lower-case http, and leaves the host and
    // port as they were.
    upper.replace(0, 4, "HTTP");
    EXPECT_EQ(call(r.io, upper + "/files/status/404").code, 404);
    // Nor is a redirect followed to anything else.
    reply b = call(r.io, s.origin() + "/files/redirect-to-file");
    // The redirect points to a file URL. Had it been followed, the call could have come back with
    // a body, hence the check on has_body beside the one on rc.
    EXPECT_NE(b.rc, 0);
    EXPECT_FALSE(b.has_body);
}

TEST(HttpLib, APostCarriesItsBodyAndContentType)
{
    standin s;
    record r(options(s));
    // The torrent goes through reply.body and then c_str(), both of which end at a zero byte, so
    // this test needs a torrent file made of text alone. tiny.torrent, which holds zeros, would be
    // cut.
    reply torrent = call(r.io, s.origin() + "/files/text.torrent");
    ASSERT_EQ(torrent.code, 200) << torrent.error;
    // A multipart body written by hand: a part opens with two dashes and the boundary, and the
    // last line has two more dashes after it. The boundary must be the one named in the content
    // type, which the second upload below breaks on purpose.
    std::string form = "--tvadbtorrent\r\nContent-Disposition: form-data; name=\"files[]\"; "
                       "filename=\"upload.torrent\"\r\nContent-Type: application/x-bittorrent\r\n"
                       "\r\n" +
                       torrent.body + "\r\n--tvadbtorrent--\r\n";
    const char *url = SERVICE "/v4/magnet/upload/file?agent=moravel&apikey=standin-key";
    reply a = call(r.io, url, form.c_str(), "multipart/form-data; boundary=tvadbtorrent");
    EXPECT_EQ(a.code, 200) << a.error;
    EXPECT_NE(a.body.find("\"files\":[{\"magnet\":"), std::string::npos) << a.body;
    // The same body under another boundary is refused by the stand-in.
    reply bad = call(r.io, url, form.c_str(), "multipart/form-data; boundary=other");
    EXPECT_EQ(bad.code, 400);
    EXPECT_NE(bad.body.find("boundary is not tvadbtorrent"), std::string::npos) << bad.body;
    // A content type that would add a header is refused unsent; its event
    // names the URL it would have been sent to.
    recorder rec;
    // Attached only now, so that tries() holds the refused call and not the fetch and the two
    // uploads before it.
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply injected = call(r.io, url, "", "text/plain\r\nX-Injected: 1");
    EXPECT_NE(injected.rc, 0);
    EXPECT_FALSE(injected.has_body);
    EXPECT_EQ(injected.error, "content type holds a line break");
    ASSERT_EQ(rec.tries().size(), 1u);
    EXPECT_EQ(rec.tries()[0].url, s.origin() + "/v4/magnet/upload/file?agent=moravel");
    // The torrent fetch and the two uploads. The call with the line break in its content type adds
    // nothing, which proves it was stopped before sending.
    EXPECT_EQ(s.requests().size(), 3u);
}

TEST(HttpLib, AtMostFiveRedirectsAreFollowed)
{
    standin s;
    record r(options(s));
    reply five = call(r.io, s.origin() + "/files/redirect/5");
    EXPECT_EQ(five.code, 200);
    EXPECT_EQ(five.body, "done");
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply six = call(r.io, s.origin() + "/files/redirect/6");
    EXPECT_NE(six.rc, 0);
    EXPECT_FALSE(six.has_body);
    EXPECT_EQ(six.error, "Maximum (5) redirects followed");
    // A chain of redirects belongs to one try: five were followed and the sixth refused, yet there
    // is a single event, and the failure is not tried again.
    ASSERT_EQ(rec.tries().size(), 1u);
    EXPECT_EQ(rec.tries()[0].failure, TAVRIN_HTTP_F_PROTOCOL);
}

TEST(HttpLib, TheSizeCapCountsTheBodyExactly)
{
    standin s;
    // "done" is 4 bytes.
    const struct {
        int cap;
        bool fits;
    } cases[] = {{4, true}, {3, false}, {1, false}};
    for (const auto &c : cases) {
        // The cap is an option fixed when the record is made, so each case needs a record of its
        // own. A cap of 4 lets the 4 bytes through, so the limit itself is allowed; a cap of 3 is
        // one byte short.
        record r(options(s, "\"MaxAnswerBytes\":" + std::to_string(c.cap)));
        reply a = call(r.io, s.origin() + "/files/redirect/0");
        if (c.fits) {
            EXPECT_EQ(a.code, 200) << c.cap;
            EXPECT_EQ(a.body, "done");
        } else {
            EXPECT_NE(a.rc, 0) << c.cap;
            EXPECT_FALSE(a.has_body);
            EXPECT_EQ(a.error, "answer larger than the limit of MaxAnswerBytes (" +
                                   std::to_string(c.cap) + " bytes)");
        }
    }
}

TEST(HttpLib, RawBytesKeepTheirZerosAndLength)
{
    standin s;
    record r(options(s));
    char *body = nullptr;
    size_t len = 0;
    long code = 0;
    // Filled beforehand so that the empty string expected after success shows that the function
    // cleared it.
    char err[256] = "junk";
    ASSERT_EQ(tavrin_http_get_bytes(r.io, (s.origin() + "/files/tiny.torrent").c_str(), &body, &len,
                                    &code, err, sizeof err),
              0)
        << err;
    EXPECT_EQ(code, 200);
    EXPECT_STREQ(err, "");
    // 512 piece hashes of 20 bytes, binary, among the bencode.
    EXPECT_GT(len, 10240u);
    // strlen stops at the first zero, so a result below len proves that the body holds a zero byte
    // before its end. The terminator checked below lies one past len and is not counted in it.
    EXPECT_LT(std::strlen(body), len);
    EXPECT_EQ(std::memcmp(body, "d8:announce", 11), 0);
    EXPECT_EQ(body[len], '\0');
    // This buffer is released with free, not with the record's free_buf as in call(). The pointer
    // is not reset, and len and code still hold the first answer, so the checks after the next
    // call show that a failure overwrites all three.
    std::free(body);

    int kind = tavrin_http_get_bytes(r.io, ("http://127.0.0.1:" + std::to_string(tvhttp_test::closed_port()) + "/x").c_str(),
                                     &body, &len, &code, err, sizeof err);
    EXPECT_EQ(kind, TAVRIN_HTTP_F_CONNECT);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(matches(err, "Failed to connect to 127\\.0\\.0\\.1 port \\d+ after \\d+ ms: .*")) << err;
}

// --------------------------------------------------------------------------
// Retries
// --------------------------------------------------------------------------

struct retry_case {
    // Becomes the end of the test's name, so it must be unique within the suite and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    std::vector<std::string> standin;
    const char *url;
    const char *more;
    // The status handed to the caller, or 0 when the last try got no HTTP answer, as after a reset
    // connection.
    long code;
    size_t requests;
    std::vector<int> nexts;  // of each try
};

class HttpLibRetries : public ::testing::TestWithParam<retry_case> {};

TEST_P(HttpLibRetries, PassingFaultsAreTriedAgainAndOthersAreNot)
{
    const retry_case &c = GetParam();
    standin s(c.standin);
    record r(options(s, c.more));
    ASSERT_NE(r.io, nullptr) << r.err;
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply a = call(r.io, std::string(SERVICE) + c.url);
    EXPECT_EQ(a.code, c.code) << a.error;
    EXPECT_EQ(s.requests().size(), c.requests);
    // Comparing the whole list checks the number of tries, their order and the decision after each
    // one. The last entry tells why the request ended: an answer that stands, no retries left, or
    // a fault that is not repeated.
    std::vector<int> nexts;
    for (const auto &e : rec.tries())
        nexts.push_back(e.next);
    EXPECT_EQ(nexts, c.nexts);
}

// With no Retries option a request gets three tries, as still_rate_limited shows. 429 and 503 are
// tried again and 500 is not. After a reset nobody knows whether the server acted, so the status
// read is repeated, while the delete and the upload are not, since they could take effect twice. A
// Retry-After of 61 s is past what is waited, so that answer is returned at once.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpLibRetries,
    ::testing::Values(
        retry_case{"rate_limited_twice", {"--fault", "429", "--fault-times", "2"},
                   "/v4/user?agent=a&apikey=standin-key", "", 200, 3,
                   {TAVRIN_HTTP_NEXT_RETRY, TAVRIN_HTTP_NEXT_RETRY, TAVRIN_HTTP_NEXT_DONE}},
        retry_case{"still_rate_limited", {"--fault", "429"}, "/v4/user?agent=a&apikey=standin-key",
                   "", 429, 3,
                   {TAVRIN_HTTP_NEXT_RETRY, TAVRIN_HTTP_NEXT_RETRY, TAVRIN_HTTP_NEXT_NO_RETRIES}},
        retry_case{"unavailable_no_retries", {"--fault", "503"}, "/v4/user?agent=a&apikey=standin-key",
                   R"("Retries":0)", 503, 1, {TAVRIN_HTTP_NEXT_NO_RETRIES}},
        retry_case{"retry_after_too_long", {"--fault", "429", "--retry-after", "61"},
                   "/v4/user?agent=a&apikey=standin-key", "", 429, 1,
                   {TAVRIN_HTTP_NEXT_WAIT_TOO_LONG}},
        retry_case{"server_error_not_retried", {"--fault", "500"},
                   "/v4/user?agent=a&apikey=standin-key", "", 500, 1, {TAVRIN_HTTP_NEXT_DONE}},
        retry_case{"reset_of_a_read", {"--fault", "reset", "--fault-times", "1"},
                   "/v4/magnet/status?agent=a&apikey=standin-key", "", 200, 2,
                   {TAVRIN_HTTP_NEXT_RETRY, TAVRIN_HTTP_NEXT_DONE}},
        retry_case{"reset_of_a_delete", {"--fault", "reset", "--fault-times", "1"},
                   "/v4/magnet/delete?agent=a&apikey=standin-key&id=501", "", 0, 1,
                   {TAVRIN_HTTP_NEXT_NOT_RETRIED}},
        retry_case{"reset_of_an_upload", {"--fault", "reset", "--fault-times", "1"},
                   "/v4/magnet/upload?agent=a&apikey=standin-key&magnets[]=x", "", 0, 1,
                   {TAVRIN_HTTP_NEXT_NOT_RETRIED}}),
    [](const ::testing::TestParamInfo<retry_case> &i) { return std::string(i.param.name); });

// The waits of one request stay within 240 times RetryDelay, here 2.4 s:
// 0.01 + 0.02 + ... + 0.32 + 0.6 + 0.6 + ..., each shortened by up to a fifth.
TEST(HttpLibRetriesBudget, WaitsStopAtTheBudget)
{
    standin s({"--fault", "503"});
    // A hundred retries are allowed so that the budget ends the request and not the count.
    record r(options(s, R"("Retries":100)"));
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
    EXPECT_EQ(a.code, 503);
    auto tries = rec.tries();
    // Unshortened, eight waits add up to 0.63 + 0.6 + 0.6 = 1.83 s and a ninth would make 2.43,
    // past 2.4, so there are nine tries. With each wait cut by a fifth, nine add up to 1.944 s and
    // a tenth would make 2.424, so there are ten. The upper bound leaves some room above that.
    ASSERT_GE(tries.size(), 9u);
    ASSERT_LE(tries.size(), 12u);
    EXPECT_EQ(tries.back().next, TAVRIN_HTTP_NEXT_BUDGET_SPENT);
    // Sums the length of each wait once, by its first event. The small allowance is for rounding
    // in the sum of doubles.
    double waited = 0;
    for (const auto &w : rec.waits())
        if (w.left == w.total)
            waited += w.total;
    EXPECT_LE(waited, 2.4 + 1e-6);
    // No wait is longer than 60 times RetryDelay.
    for (const auto &w : rec.waits())
        EXPECT_LE(w.total, 0.6 + 1e-6);
}

TEST(HttpLibRetry, AFailedConnectIsTriedAgainEvenForAnUpload)
{
    std::string base = "http://127.0.0.1:" + std::to_string(tvhttp_test::closed_port());
    record r(R"({"APIBase":")" + base + R"(/v4","RetryDelay":0.01,"Retries":2,"Pace":false})");
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply a = call(r.io, SERVICE "/v4/magnet/upload?agent=a&apikey=standin-key&magnets[]=x");
    EXPECT_NE(a.rc, 0);
    auto tries = rec.tries();
    ASSERT_EQ(tries.size(), 3u);
    // When the connection fails nothing has been sent, so repeating an upload cannot add it twice.
    // That is the difference from a reset connection, after which the same upload is not repeated.
    for (const auto &t : tries)
        EXPECT_EQ(t.failure, TAVRIN_HTTP_F_CONNECT);
    EXPECT_EQ(tries[0].attempt, 1);
    EXPECT_EQ(tries[2].attempt, 3);
    EXPECT_EQ(tries[2].next, TAVRIN_HTTP_NEXT_NO_RETRIES);
    EXPECT_EQ(tries[0].url, base + "/v4/magnet/upload?agent=a&magnets[]=x");
    EXPECT_TRUE(matches(a.error, "Failed to connect to 127\\.0\\.0\\.1 port \\d+ after \\d+ ms: .*")) << a.error;
}

TEST(HttpLibRetry, ARetryAfterIsWaitedAndReportedAsItGoes)
{
    standin s({"--fault", "503", "--fault-times", "1", "--retry-after", "1"});
    record r(options(s));
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
    EXPECT_EQ(a.code, 200);
    auto tries = rec.tries();
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(tries[0].status, 503);
    EXPECT_EQ(tries[0].retry_after, 1);
    EXPECT_EQ(tries[0].next, TAVRIN_HTTP_NEXT_RETRY);
    // The server's 1 s takes the place of the 10 ms RetryDelay and is not shortened as the
    // record's own delays are. The last try reports 0, since no wait follows it.
    EXPECT_EQ(tries[0].retry_wait, 1);
    EXPECT_EQ(tries[1].retry_wait, 0);
    auto waits = rec.waits();
    // At the start, at least once on the way, and at the end.
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ(waits.front().reason, TAVRIN_HTTP_WAIT_RETRY_AFTER);
    EXPECT_EQ(waits.front().total, 1);
    EXPECT_EQ(waits.front().left, 1);
    EXPECT_EQ(waits.back().left, 0);
    for (size_t i = 1; i < waits.size(); ++i)
        EXPECT_LT(waits[i].left, waits[i - 1].left);
    // The try's event comes before its wait's.
    EXPECT_EQ(rec.events[0].type, TAVRIN_HTTP_EV_TRY);
    // The positions are fixed because options() turns pacing off; with it on, a pacing wait could
    // come ahead of the first try.
    EXPECT_EQ(rec.events[1].type, TAVRIN_HTTP_EV_WAIT);
}

// --------------------------------------------------------------------------
// Failures and limits
// --------------------------------------------------------------------------

struct limit_case {
    const char *name;
    std::vector<std::string> standin;
    const char *more;
    int failure;
    // Has to match the whole message, since it is checked with matches().
    const char *error;  // a regular expression
};

class HttpLibLimits : public ::testing::TestWithParam<limit_case> {};

TEST_P(HttpLibLimits, AnAnswerPastALimitEndsItsRequestOnce)
{
    const limit_case &c = GetParam();
    standin s(c.standin);
    record r(options(s, c.more));
    ASSERT_NE(r.io, nullptr) << r.err;
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
    EXPECT_NE(a.rc, 0);
    EXPECT_FALSE(a.has_body);
    EXPECT_TRUE(matches(a.error, c.error)) << a.error;
    auto tries = rec.tries();
    ASSERT_EQ(tries.size(), 1u);
    EXPECT_EQ(tries[0].failure, c.failure);
    EXPECT_EQ(tries[0].message, a.error);
    // Default options leave two more tries, so a single request shows that these failures are
    // final, the timeout among them.
    EXPECT_EQ(s.requests().size(), 1u);
}

// The size cases answer with and without a declared length and with no end at all; in the last,
// only counting the bytes as they arrive can stop the request before its Timeout. 65536 is printed
// as 64 KiB, while 1000000 is no whole number of KiB and stays in bytes. The header case accepts
// two wordings. The stall of 30 s is far past the Timeout of 0.5 s, so the test does not sit
// through it.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpLibLimits,
    ::testing::Values(
        limit_case{"huge", {"--fault", "huge", "--huge-bytes", "200000"}, R"("MaxAnswerBytes":65536)",
                   TAVRIN_HTTP_F_TOO_LARGE, "answer larger than the limit of MaxAnswerBytes \\(64 KiB\\)"},
        limit_case{"huge_without_length", {"--fault", "huge-nolength", "--huge-bytes", "200000"},
                   R"("MaxAnswerBytes":65536)", TAVRIN_HTTP_F_TOO_LARGE,
                   "answer larger than the limit of MaxAnswerBytes \\(64 KiB\\)"},
        limit_case{"endless", {"--fault", "endless"}, R"("MaxAnswerBytes":1000000)",
                   TAVRIN_HTTP_F_TOO_LARGE,
                   "answer larger than the limit of MaxAnswerBytes \\(1000000 bytes\\)"},
        limit_case{"ten_megabyte_header", {"--fault", "big-header", "--huge-bytes", "10000000"}, "",
                   TAVRIN_HTTP_F_PROTOCOL, "answer headers larger than 100 KiB|.*[Hh]eader.*"},
        limit_case{"broken_chunks", {"--fault", "bad-chunk"}, "", TAVRIN_HTTP_F_PROTOCOL,
                   ".*chunk.*"},
        limit_case{"stall", {"--fault", "stall", "--stall-seconds", "30"}, R"("Timeout":0.5)",
                   TAVRIN_HTTP_F_TIMEOUT,
                   "Operation timed out after \\d+ milliseconds with 0 bytes received \\(the "
                   "limit of Timeout, 0\\.5 s\\)"}),
    [](const ::testing::TestParamInfo<limit_case> &i) { return std::string(i.param.name); });

TEST(HttpLibProxy, ARefusedTunnelIsTheProxysNotTheService)
{
    standin proxy;
    record r(R"({"Proxy":")" + proxy.origin() + R"(","Retries":3,"RetryDelay":0.01,"Pace":false})");
    ASSERT_NE(r.io, nullptr) << r.err;
    recorder rec;
    tavrin_http_set_events(r.io, &recorder::on, &rec);
    reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
    EXPECT_NE(a.rc, 0);
    // The proxy's 403 appears only in the message. Given as the status, it would read as an answer
    // from the service.
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.error, "proxy " + proxy.origin() + " (from Proxy) refused the tunnel to " +
                           TVADB_API_HOST + ": HTTP 403");
    // Not tried again, and the key never reached the proxy.
    EXPECT_EQ(rec.tries().size(), 1u);
    EXPECT_EQ(proxy.requests(), std::vector<std::string>{"CONNECT " TVADB_API_HOST ":443"});
}

TEST(HttpLibProxy, PlainRequestsGoThroughTheProxyWithTheKeyInTheHeader)
{
    // A plain http base needs no tunnel, so the proxy gets the full URL and the header with it.
    // Names under .invalid never resolve, so a 200 also shows that the lookup was left to the
    // proxy.
    standin proxy;
    record r(R"({"Proxy":")" + proxy.origin() +
             R"(","APIBase":"http://service.invalid/v4","Pace":false})");
    ASSERT_NE(r.io, nullptr) << r.err;
    reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
    EXPECT_EQ(a.code, 200) << a.error;
    EXPECT_EQ(proxy.requests(),
              std::vector<std::string>{"GET http://service.invalid/v4/user?agent=a bearer=***"});
}

// --------------------------------------------------------------------------
// TLS
// --------------------------------------------------------------------------

class HttpLibTls : public ::testing::Test {
protected:
    const std::string cert_ = std::string(TAVRIN_HTTP_TLS_DIR) + "/cert.pem";
    const std::string key_ = std::string(TAVRIN_HTTP_TLS_DIR) + "/key.pem";
    void SetUp() override
    {
        if (!std::ifstream(cert_).good())
            GTEST_SKIP() << "no certificate was made (openssl missing)";
    }
    // Takes the host from the caller instead of using origin(), because the name check depends on
    // it: the same server is reached once by its address and once as localhost.
    std::string base(const standin &s, const char *host) const
    {
        return std::string("https://") + host + ":" + std::to_string(s.port()) + "/v4";
    }
};

TEST_F(HttpLibTls, TrustNamesTheAuthoritiesInForce)
{
    standin s({"--tls-cert", cert_, "--tls-key", key_});
    ASSERT_TRUE(s.running());
    {
        record r(R"({"APIBase":")" + base(s, "127.0.0.1") + R"(","Pace":false})");
        reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
        EXPECT_NE(a.rc, 0);
        // The reason before the semicolon is left open because its wording comes from the TLS
        // library; the advice after it is the transport's own and is matched word for word.
        EXPECT_TRUE(matches(a.error, "SSL certificate problem: [^;]+; the certificate of "
                                     "127\\.0\\.0\\.1 is not trusted by the system's "
                                     "authorities: to trust its CA, set CAFile or SSL_CERT_FILE"))
            << a.error;
    }
    {
        record r(R"({"APIBase":")" + base(s, "127.0.0.1") + R"(","CAFile":")" + cert_ +
                 R"(","Pace":false})");
        reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
        EXPECT_EQ(a.code, 200) << a.error;
    }
    {
        // Trusted, but made for 127.0.0.1, not for "localhost".
        record r(R"({"APIBase":")" + base(s, "localhost") + R"(","CAFile":")" + cert_ +
                 R"(","IPResolve":"v4","Pace":false})");
        // IPResolve is v4 in this record so that localhost leads to the IPv4 loopback and not to
        // the IPv6 one. The request then gets as far as the certificate's name instead of failing
        // to connect.
        recorder rec;
        tavrin_http_set_events(r.io, &recorder::on, &rec);
        reply a = call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key");
        EXPECT_NE(a.rc, 0);
        EXPECT_TRUE(matches(a.error, ".*; the certificate of localhost is for another name")) << a.error;
        ASSERT_EQ(rec.tries().size(), 1u);
        EXPECT_EQ(rec.tries()[0].failure, TAVRIN_HTTP_F_TLS_NAME);
    }
}

// --------------------------------------------------------------------------
// Threads, connections and pacing
// --------------------------------------------------------------------------

TEST(HttpLibThreads, EightThreadsShareAtMostEightConnections)
{
    standin s;
    record r(options(s));
    // The threads only count their successes, and the test checks the total after joining them.
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (call(r.io, SERVICE "/v4/user?agent=a&apikey=standin-key").code == 200)
                    ++ok;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 800);
    EXPECT_EQ(s.requests().size(), 800u);
    // Each thread waits for its answer before asking again, so at most eight requests are open at
    // once and eight connections are enough if they are reused. One connection for each request
    // would show 800.
    EXPECT_LE(s.connections(), 8u);
    std::printf("8 threads x 100 requests: %zu connections\n", s.connections());
}

// One key, two records, eight threads: the service sees no more than 12
// requests in any second. The limiter books a second and a tenth for each
// 12, which holds while the way from a send to the stand-in's clock varies
// by less than 0.1 s. The connections are opened first, with another key,
// since the stand-in starts a thread for each new one, which may start late
// on a loaded machine.
TEST(HttpLibPacing, OneKeyAcrossRecordsAndThreadsKeepsTheLimits)
{
    standin s;
    // Pace is not mentioned, so this relies on pacing being on by default. The generous Timeout is
    // needed because 40 requests go as 12, 12, 12 and 4, with the last group held about 3.3 s.
    std::string json = R"({"APIBase":")" + s.origin() + R"(/v4","Timeout":60})";
    record a(json), b(json);
    recorder rec_a, rec_b;
    std::atomic<int> ok{0};
    // each is a count per thread, not a total. Odd threads use record a and even ones record b,
    // four on each, so the limit holds only if both records share the bookings of a key.
    auto run = [&](const char *url, int each) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < each; ++i)
                    if (call(t % 2 ? a.io : b.io, url).code == 200)
                        ++ok;
            });
        for (auto &t : threads)
            t.join();
    };
    run(SERVICE "/v4/user?agent=a&apikey=pacing-key-warm", 1);
    // Taken between the two runs, so that the warm-up arrivals can be cut from the front of the
    // list and only the paced key is measured. The recorders are attached after it for the same
    // reason, while no thread is running.
    size_t warm = s.arrivals().size();
    tavrin_http_set_events(a.io, &recorder::on, &rec_a);
    tavrin_http_set_events(b.io, &recorder::on, &rec_b);
    run(SERVICE "/v4/user?agent=a&apikey=pacing-key-1", 5);
    // 8 warm-up requests and 8 times 5 of the paced key; ok runs across both.
    EXPECT_EQ(ok.load(), 48);
    std::vector<double> at = s.arrivals();
    ASSERT_EQ(at.size(), warm + 40);
    at.erase(at.begin(), at.begin() + static_cast<long>(warm));
    size_t most = tvhttp_test::most_in_window(at, 1.0);
    EXPECT_LE(most, 12u);
    std::printf("40 requests of one key from 8 threads on 2 records: at most %zu in any second\n", most);
    // Only 12 could go at once: the others waited for the pacer.
    size_t paced = 0;
    for (recorder *r : {&rec_a, &rec_b})
        for (const auto &w : r->waits())
            if (w.reason == TAVRIN_HTTP_WAIT_PACING && w.left == w.total)
                ++paced;
    EXPECT_GE(paced, 1u);
}

namespace {

using namespace tvhttp;

// A clock of the test's own, which moves only when a sleep or the server
// below moves it.
struct fake_clock {
    std::atomic<int64_t> ns{1000000000000};
    // Static, with the clock passed as ctx, because the transport takes plain function pointers
    // that cannot carry an object.
    static int64_t now(void *ctx) { return static_cast<fake_clock *>(ctx)->ns.load(); }
    static void sleep_until(void *ctx, int64_t at)
    {
        std::atomic<int64_t> &t = static_cast<fake_clock *>(ctx)->ns;
        int64_t cur = t.load();
        // Moves the clock forward to at and never back. A failed exchange reloads cur, so if
        // someone else has already passed at, the loop ends and leaves the later time in place.
        while (cur < at && !t.compare_exchange_weak(cur, at)) {
        }
    }
};

// A SOCKS5 proxy on loopback that answers the HTTP requests of the tunnels
// itself, one connection at a time, each with "Connection: close". Making
// the tunnel moves the fake clock on by the next of `connect_ns` (a slow
// connection), and each request's arrival is read from that clock.
class slow_socks_server {
public:
    // Keeps a reference to the clock, which therefore has to be declared before the server and
    // outlive it.
    slow_socks_server(fake_clock &clock, std::vector<int64_t> connect_ns)
        : clock_(clock), connect_ns_(std::move(connect_ns))
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // The port was left at 0, so the system picks a free one and getsockname reads it back. If
        // a step fails, port() stays 0 and no thread starts; the test checks this before going on.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // Started last, when the members that serve() uses have all been built; thread_ itself is
        // declared ahead of mu_ and arrivals_.
        thread_ = std::thread([this] { serve(); });
    }
    ~slow_socks_server()
    {
        // Shutting the socket down wakes the accept() in serve() on Linux, which lets the thread
        // end. It is closed only after the join, so that its number cannot be given to another
        // file while the thread still uses it. A handle() in the middle of a read ends only when
        // its client closes.
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }
    std::vector<int64_t> arrivals()
    {
        std::lock_guard<std::mutex> g(mu_);
        return arrivals_;
    }

private:
    static bool read_exact(int fd, unsigned char *p, size_t n)
    {
        // A stream may deliver fewer bytes than asked for, so it reads on until n are in. End of
        // stream and errors both give false, and a count of 0 is true at once.
        while (n) {
            ssize_t got = read(fd, p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    void handle(int c, size_t index)
    {
        // Enough for the largest messages: a greeting of 2 + 255 bytes, and a request of 5 + 255 +
        // 2 when it carries a name.
        unsigned char b[300];
        // Greeting: version, methods; no authentication chosen.
        if (!read_exact(c, b, 2) || !read_exact(c, b + 2, b[1]) || write(c, "\x05\x00", 2) != 2)
            return;
        // CONNECT to a name, an IPv4 or an IPv6 address, then the port.
        if (!read_exact(c, b, 4))
            return;
        // Type 1 is IPv4 and 4 is IPv6; type 3 is a name whose length comes first, in b[4]. For
        // service.test that is 12, so 14 bytes follow with the port. The address is only read
        // past, never used, so it may sit at b + 5 for the other types too. An unknown type or an
        // empty name leaves addr at 0 and ends the connection.
        size_t addr = b[3] == 1 ? 4 : b[3] == 4 ? 16 : 0;
        if (b[3] == 3 && read_exact(c, b + 4, 1))
            addr = b[4];
        if (addr == 0 || !read_exact(c, b + 5, addr + 2))
            return;
        // Must come before the reply is written: the client goes on only after it, and so finds
        // the connection time already on the clock. Connections past the end of the list add
        // nothing.
        clock_.ns += index < connect_ns_.size() ? connect_ns_[index] : 0;
        if (write(c, "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10) != 10)
            return;
        std::string head;
        char ch;
        // Reads byte by byte up to the blank line after the headers, with a cap on their size. A
        // request body is not read, so this serves GET only.
        while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos && read(c, &ch, 1) == 1)
            head += ch;
        {
            std::lock_guard<std::mutex> g(mu_);
            // Recorded before the answer is written, so once a client has its reply, its arrival
            // is already in the list.
            arrivals_.push_back(clock_.ns.load());
        }
        // The length of 2 is that of the {} body, and the write leaves out the terminating zero.
        // Because the connection is closed, the next request must open a new tunnel, so
        // connections and requests count alike.
        static const char answer[] =
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        if (write(c, answer, sizeof answer - 1) < 0)
            return;
    }
    void serve()
    {
        // i numbers the connections in the order they are accepted and selects the delay for each.
        // A failed accept, as after the shutdown in the destructor, ends the loop.
        for (size_t i = 0;; ++i) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            handle(c, i);
            close(c);
        }
    }

    fake_clock &clock_;
    std::vector<int64_t> connect_ns_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::vector<int64_t> arrivals_;
};

}  // namespace

// The first connection takes half a second; the next ones none. Booked
// before connecting, the first request would count at the limiter half a
// second before the server sees it, and the thirteenth would go 0.6 s after
// the first reached the server: 13 in one second there. Booked at the
// sending, the thirteenth goes 1.1 s after the first, as the server sees
// them.
TEST(HttpLibPacing, ASlowConnectionDoesNotCrowdTheServersSecond)
{
    fake_clock clock;
    slow_socks_server server(clock, {500000000});
    ASSERT_GT(server.port(), 0);
    text why;
    // The options string is a temporary that lives until transport_new returns. With socks5h the
    // proxy gets the host name unresolved, so service.test need not exist.
    transport *t = transport_new(
        (R"({"APIBase":"http://service.test/v4","Proxy":"socks5h://127.0.0.1:)" +
         std::to_string(server.port()) + R"(","Retries":0,"Timeout":60})")
            .c_str(),
        why);
    ASSERT_NE(t, nullptr) << why.c_str();
    // A pacer of its own starts with no bookings from other tests and runs on the fake clock
    // alone. The transport holds its address, so transport_free comes before this goes out of
    // scope.
    pacer own;
    transport_set_pacing(t, &own, {&fake_clock::now, &fake_clock::sleep_until, &clock});
    for (int i = 0; i < 13; ++i) {
        outcome o;
        transport_request(t, SERVICE "/v4/user?agent=a&apikey=slow-connect-key", nullptr, nullptr, o);
        ASSERT_EQ(o.failure, TAVRIN_HTTP_F_NONE) << i << ": " << o.message.c_str();
        ASSERT_EQ(o.status, 200);
    }
    transport_free(t);
    std::vector<int64_t> at = server.arrivals();
    ASSERT_EQ(at.size(), 13u);
    std::vector<int64_t> after_first;
    for (int64_t a : at)
        after_first.push_back(a - at[0]);
    // Exact values are possible because real time plays no part. The clock starts at 1000 s and
    // the slow connection moves it to 1000.5, where the first twelve arrive; the thirteenth sleeps
    // until 1001.6, which is 1.1 s after the first.
    EXPECT_EQ(after_first, (std::vector<int64_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1100000000}));
}

TEST(HttpLibPacing, AWaitPastTheTimeoutFailsAtOnceUnsent)
{
    standin s;
    std::string base = R"({"APIBase":")" + s.origin() + R"(/v4")";
    record patient(base + R"(,"Timeout":60})");
    // Same server and same key as the other record, but a Timeout shorter than the wait that a
    // full second brings.
    record hurried(base + R"(,"Timeout":0.3})");
    // Taken before the first request, so the time measured is never shorter than the age of the
    // first booking.
    auto start = std::chrono::steady_clock::now();
    // The key is used by no other test, since bookings are shared between records and another
    // test's requests would count here. Twelve requests fill the second.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(call(patient.io, SERVICE "/v4/user?agent=a&apikey=pacing-key-2").code, 200);
    // The first booking frees its place after 1.1 s, so at 0.7 s there are still about 0.4 s to
    // wait, more than the 0.3 s Timeout. Later than that the request might be sent after all, and
    // the test would prove nothing.
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(700))
        GTEST_SKIP() << "the machine took too long for the window to be still full";
    recorder rec;
    tavrin_http_set_events(hurried.io, &recorder::on, &rec);
    reply r = call(hurried.io, SERVICE "/v4/user?agent=a&apikey=pacing-key-2");
    EXPECT_NE(r.rc, 0);
    EXPECT_TRUE(matches(r.error, "not sent: the service's limits for this key \\(12 requests a "
                                 "second, 600 a minute\\) would hold it for [0-9.]+ s, past "
                                 "Timeout \\(0\\.3 s\\)"))
        << r.error;
    ASSERT_EQ(rec.tries().size(), 1u);
    EXPECT_EQ(rec.tries()[0].failure, TAVRIN_HTTP_F_PACING);
    EXPECT_EQ(s.requests().size(), 12u);
    // Another key is not held.
    EXPECT_EQ(call(hurried.io, SERVICE "/v4/user?agent=a&apikey=standin-key").code, 200);
}

TEST(HttpLibRecord, OptionsAreRefusedWithTheirReason)
{
    char err[64];
    // With no zero byte left in the buffer, the comparison below works only if the function writes
    // the terminator itself.
    std::memset(err, '#', sizeof err);
    EXPECT_EQ(tavrin_http_new(R"({"Pace":"yes"})", err, sizeof err), nullptr);
    EXPECT_STREQ(err, "option \"Pace\" must be true or false");
    // Cut to the buffer, and nothing written without one.
    EXPECT_EQ(tavrin_http_new(R"({"Pace":"yes"})", err, 7), nullptr);
    // A size of 7 leaves room for six characters and the terminator. The rest of the buffer still
    // holds the longer message from before, so the cut is the work of this call.
    EXPECT_STREQ(err, "option");
    EXPECT_EQ(tavrin_http_new(R"({"Pace":"yes"})", nullptr, 0), nullptr);
    EXPECT_EQ(tavrin_http_set_events(nullptr, nullptr, nullptr), -1);
}
