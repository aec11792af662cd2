// The HTTP request layer over a scripted transport.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include "ops_support.h"
#include "scripted_io.h"
#include "tvadb_internal.h"

namespace {

using ops::junk;
using ops::RoomyIo;
using ops::kJunk;
using ops::times;

using reply = scripted_io::reply;

// kShown is kUrl as a message may show it: the value of apikey becomes three stars, while the path
// and the agent parameter stay readable. The failure tests build their expected messages from
// kShown and send kUrl.
const char kUrl[] = "https://api.example/v4/user?agent=moravel&apikey=S3cretKey";
const char kShown[] = "https://api.example/v4/user?agent=moravel&apikey=***";

// A record full of junk, so a test proves that the layer wrote every field.
tvadb_resp junk_resp()
{
    // The array is static, so body stays valid after the return. It is no heap block either: the
    // layer has to overwrite the pointer of an incoming record, since releasing it would be a bad
    // free.
    static char junk[] = "junk";
    return tvadb_resp{777, junk, 4, 5};
}

// The state of a record after a failed request and after tvadb_resp_free. The tests rely on it
// when they free a record twice.
void expect_zero(const tvadb_resp &r)
{
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.body, nullptr);
    EXPECT_EQ(r.len, 0u);
    EXPECT_EQ(r.cap, 0u);
}

// A message buffer full of junk, so that a message the layer did not write or did not terminate
// shows up as a mismatch.
struct msgbuf {
    char m[TVADB_MSG_SIZE];
    msgbuf()
    {
        junk(m);
        // junk fills the whole array, so the last byte is set to NUL here. A test that prints or
        // compares an unwritten buffer then stops inside it.
        m[sizeof m - 1] = '\0';
    }
};

// ---------------------------------------------------------------------------
// Successful exchanges
// ---------------------------------------------------------------------------

// The answer stays in the transport's buffer until something needs the
// padded copy; the copy then releases the buffer at once, and freeing the
// answer releases whichever it holds, once.
TEST(HttpGet, KeepsTheTransportBufferUntilTheCopyIsMade)
{
    const char text[] = "{\"status\":\"success\"}";
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        scripted_io t;
        t.push(scripted_io::answer(200, text));
        tvadb_resp r = junk_resp();
        msgbuf msg;
        ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
        EXPECT_EQ(r.code, 200);
        ASSERT_EQ(t.calls.size(), 1u);
        EXPECT_EQ(t.calls[0].method, "GET");
        EXPECT_EQ(t.calls[0].url, kUrl);
        ASSERT_EQ(t.handed.size(), 1u);
        // The same pointer, not just equal text: the layer hands the transport's buffer on without
        // copying it.
        EXPECT_EQ(static_cast<void *>(r.body), t.handed[0]);
        EXPECT_EQ(r.len, std::strlen(text));
        EXPECT_TRUE(t.freed.empty());
        if (copy) {
            ASSERT_EQ(tvadb_resp_own(&r), 0);
            EXPECT_NE(static_cast<void *>(r.body), t.handed[0]);
            // The transport's buffer is released by the copy itself, before the answer is freed.
            // Holding both until then would keep two copies of a large body in memory.
            EXPECT_TRUE(t.all_released());
            EXPECT_STREQ(r.body, text);
            EXPECT_EQ(r.len, std::strlen(text));
            // Room for the text, its NUL and the zero bytes that yyjson needs behind a text parsed
            // in place. With the 20 bytes of this text and a padding of 4, cap must be at least
            // 25.
            EXPECT_GE(r.cap, r.len + 1 + YYJSON_PADDING_SIZE);
            // The bound is inclusive: i = 0 is the terminator at body[len], and the remaining
            // steps are the padding.
            for (size_t i = 0; i <= YYJSON_PADDING_SIZE; ++i)
                EXPECT_EQ(r.body[r.len + i], '\0') << i;
            // A second call keeps the copy it has.
            char *made = r.body;
            ASSERT_EQ(tvadb_resp_own(&r), 0);
            EXPECT_EQ(r.body, made);
        }
        tvadb_resp_free(&r);
        expect_zero(r);
        EXPECT_TRUE(t.all_released());
        // The first call left the record zeroed, so the second finds nothing to release.
        tvadb_resp_free(&r);
        EXPECT_TRUE(t.all_released());
    }
}

// Without free_buf the buffer is the C library's: a block with room for the
// padding is parsed where it is and released once, when the answer is freed;
// a block without it is copied as with free_buf. The sanitizer build reports
// a leak or a second release, and the parse, which reads the padding, a
// padding outside the block.
TEST(HttpGet, AMallocBlockWithRoomIsParsedWhereItIs)
{
    const char text[] = "{\"status\":\"success\",\"data\":{\"name\":\"a\\u00e9b\"}}";
    // The scripted answer lives in state shared by the process, not in t. It is therefore cleared
    // before the test and again at its end, and the single answer set here serves every round of
    // the loop.
    tvadb_fake_reset();
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", kUrl, 200, text));
    for (size_t slack : {0, 1, 3, 4, 5, 17, 64}) {
        SCOPED_TRACE(slack);
        RoomyIo t;
        t.room = slack;
        tvadb_resp r = junk_resp();
        msgbuf msg;
        ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
        size_t len = std::strlen(text);
        // The expectation comes from the allocator, not from slack: malloc rounds sizes up, so
        // even a small slack can leave enough room. The 47 bytes of text need 47 + 1 + 4 = 52. The
        // size has to be read before tvadb_resp_own, which may release the block.
        bool room = malloc_usable_size(t.last) >= len + 1 + YYJSON_PADDING_SIZE;
        ASSERT_EQ(tvadb_resp_own(&r), 0);
        // The block stays the transport's (realloc within its size, which a
        // checking allocator may still move) or the copy takes its place.
        EXPECT_EQ(r.held != nullptr, room);
        // When held is set, body must be that very block; when it is null, body is a copy made by
        // the layer. A state between the two would free the wrong pointer.
        EXPECT_EQ(r.held != nullptr, r.body == r.held);
        EXPECT_EQ(r.len, len);
        EXPECT_STREQ(r.body, text);
        for (size_t i = 0; i <= YYJSON_PADDING_SIZE; ++i)
            EXPECT_EQ(r.body[len + i], '\0') << i;
        char *made = r.body;
        ASSERT_EQ(tvadb_resp_own(&r), 0);
        EXPECT_EQ(r.body, made);

        bool oom = false;
        // YYJSON_READ_INSITU decodes the strings inside r.body, overwriting the text. The checks
        // on the text therefore come before this call, and the body must outlive the document.
        tvadb_doc d(tvadb_json_read(r.body, r.len, YYJSON_READ_INSITU, nullptr, &oom));
        ASSERT_TRUE(d);
        yyjson_val *name = yyjson_ptr_get(yyjson_doc_get_root(d.get()), "/data/name");
        EXPECT_STREQ(yyjson_get_str(name), "a\xc3\xa9" "b");
        // The document's strings point into r.body, so the document goes before the body is
        // released.
        d.reset();
        tvadb_resp_free(&r);
        expect_zero(r);
        tvadb_resp_free(&r);
    }
    tvadb_fake_reset();
}

// The layer returns 0 whenever the transport returned 0 and gave a body. It passes the status on
// unchanged, even one that is not valid HTTP such as -1, and leaves its meaning to
// tvadb_map_status.
TEST(HttpGet, AnyStatusIsASuccessOfTheLayer)
{
    const long codes[] = {200, 204, 301, 404, 500, 0, -1, 999};
    for (long code : codes) {
        scripted_io t;
        t.push(scripted_io::answer(code, "body"));
        tvadb_resp r = junk_resp();
        msgbuf msg;
        ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0) << code;
        EXPECT_EQ(r.code, code);
        EXPECT_STREQ(r.body, "body");
        tvadb_resp_free(&r);
        EXPECT_TRUE(t.all_released());
    }
}

// The two steps a caller takes: first the return value of tvadb_http, then tvadb_map_status on the
// code. Status 0 passes the first step, because a body arrived, and becomes a protocol error only
// in the second.
TEST(HttpGet, NotFoundAndZeroStatusMapAfterTheLayer)
{
    scripted_io t;
    t.push(scripted_io::answer(404, "{}"));
    t.push(scripted_io::answer(0, "{}"));
    tvadb_resp r;
    msgbuf msg;
    ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    EXPECT_EQ(tvadb_map_status(r.code), TVRCH_E_NOTFOUND);
    // The next request overwrites r without releasing what it holds, so each answer is freed
    // before the record is used again.
    tvadb_resp_free(&r);
    ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(tvadb_map_status(r.code), TVRCH_E_PROTOCOL);
    tvadb_resp_free(&r);
}

TEST(HttpGet, BodyEndsAtItsFirstNul)
{
    scripted_io t;
    // The length is given because the constructor from a plain literal would stop at the NUL. All
    // seven bytes go into the script, yet the layer reports 3, the distance to the first NUL.
    t.push(scripted_io::answer(200, std::string("abc\0def", 7)));
    tvadb_resp r;
    msgbuf msg;
    ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    EXPECT_EQ(r.len, 3u);
    EXPECT_STREQ(r.body, "abc");
    tvadb_resp_free(&r);
}

// An empty body differs from a missing one. With a non-null pointer to an empty string the request
// succeeds; with no body at all it fails, as HttpFailure.MessagesAndRelease shows.
TEST(HttpGet, EmptyBodyIsAnAnswer)
{
    scripted_io t;
    t.push(scripted_io::answer(200, ""));
    tvadb_resp r;
    msgbuf msg;
    ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    ASSERT_NE(r.body, nullptr);
    EXPECT_STREQ(r.body, "");
    EXPECT_EQ(r.len, 0u);
    tvadb_resp_free(&r);
}

TEST(HttpGet, ErrorTextBesideASuccessIsReleasedAndIgnored)
{
    scripted_io t;
    reply rp = scripted_io::answer(200, "ok");
    rp.has_err = true;
    rp.err = "warning: something";
    t.push(rp);
    tvadb_resp r;
    msgbuf msg;
    ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    EXPECT_STREQ(r.body, "ok");
    ASSERT_EQ(t.handed.size(), 2u);
    // The error text goes at once, the answer with it.
    ASSERT_EQ(t.freed.size(), 1u);
    // One of the two buffers is gone by now, and it must be the error text: releasing the body
    // instead would leave r.body dangling.
    EXPECT_NE(t.freed[0], static_cast<void *>(r.body));
    tvadb_resp_free(&r);
    EXPECT_TRUE(t.all_released());
}

// Covers a success with an error text, a plain failure, and a failure that still delivers a body.
// In each case the layer has to release every buffer itself, with the C library's free.
TEST(HttpGet, WithoutFreeBufTheBuffersGoToFree)
{
    // The sanitizer build reports a leak or a bad free if this goes wrong.
    scripted_io t(scripted_io::no_free_buf);
    ASSERT_EQ(t.io.free_buf, nullptr);
    reply rp = scripted_io::answer(200, "ok");
    rp.has_err = true;
    rp.err = "e";
    t.push(rp);
    t.push(scripted_io::failure("down"));
    reply both = scripted_io::answer(200, "body");
    // A nonzero return makes this a failure although a body came with it. The caller gets no
    // answer to free, so the layer has to release both the body and the error text.
    both.ret = 1;
    both.has_err = true;
    both.err = "e";
    t.push(both);
    tvadb_resp r;
    msgbuf msg;
    ASSERT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    tvadb_resp_free(&r);
    EXPECT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), TVRCH_E_NETWORK);
    EXPECT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), TVRCH_E_NETWORK);
    // Two buffers from the success with an error text, one from the plain failure and two from the
    // last reply.
    EXPECT_EQ(t.handed.size(), 5u);
}

// A body passed to tvadb_http turns the request into a POST, and the content type is then fixed to
// multipart with the boundary tvadbtorrent. The caller's body must use that same boundary, each
// delimiter preceded by two dashes. Other content types need tvadb_http_post.
TEST(HttpPost, MultipartGoesThroughHttpPostWithItsContentType)
{
    scripted_io t;
    t.push(scripted_io::answer(200, "{}"));
    tvadb_resp r;
    msgbuf msg;
    ASSERT_EQ(tvadb_http(&t.io, "https://h/v4/magnet/upload/file", "--tvadbtorrent\r\npayload",
                         &r, nullptr, msg.m, sizeof msg.m),
              0);
    ASSERT_EQ(t.calls.size(), 1u);
    EXPECT_EQ(t.calls[0].method, "POST");
    EXPECT_EQ(t.calls[0].url, "https://h/v4/magnet/upload/file");
    EXPECT_EQ(t.calls[0].body, "--tvadbtorrent\r\npayload");
    EXPECT_EQ(t.calls[0].ct, "multipart/form-data; boundary=tvadbtorrent");
    tvadb_resp_free(&r);
    EXPECT_TRUE(t.all_released());
}

TEST(HttpPost, DefaultsForBodyAndContentType)
{
    // The two defaults are independent: a null content type becomes the form type even when a body
    // is given, and a null body reaches the transport as an empty string whatever the type is.
    struct {
        const char *ct;
        const char *body;
        const char *want_ct;
        const char *want_body;
    } const cases[] = {
        {nullptr, nullptr, "application/x-www-form-urlencoded", ""},
        {"text/plain", nullptr, "text/plain", ""},
        {nullptr, "a=1&b=2", "application/x-www-form-urlencoded", "a=1&b=2"},
        {"application/json", "{}", "application/json", "{}"},
    };
    for (const auto &c : cases) {
        scripted_io t;
        t.push(scripted_io::answer(201, "done"));
        tvadb_resp r = junk_resp();
        msgbuf msg;
        ASSERT_EQ(tvadb_http_post(&t.io, kUrl, c.ct, c.body, &r, nullptr, msg.m, sizeof msg.m), 0);
        EXPECT_EQ(r.code, 201);
        EXPECT_STREQ(r.body, "done");
        EXPECT_EQ(r.len, 4u);
        ASSERT_EQ(t.calls.size(), 1u);
        EXPECT_EQ(t.calls[0].method, "POST");
        EXPECT_EQ(t.calls[0].url, kUrl);
        EXPECT_EQ(t.calls[0].ct, c.want_ct);
        EXPECT_EQ(t.calls[0].body, c.want_body);
        tvadb_resp_free(&r);
        EXPECT_TRUE(t.all_released());
    }
}

// ---------------------------------------------------------------------------
// Records that cannot be used, and the URL limit
// ---------------------------------------------------------------------------

TEST(HttpRecord, MissingFunctionsMeanNoTransport)
{
    enum which { http, post };
    // The entry points differ in what they demand. tvadb_http refuses a record that lacks either
    // function, even when the request is a GET that needs only http_get; tvadb_http_post looks
    // only at http_post, so the last row succeeds.
    struct {
        const char *what;
        which fn;
        bool null_io, null_get, null_post;
        int rc;
    } const cases[] = {
        {"GET, no record", http, true, false, false, TVRCH_E_NETWORK},
        {"GET, no http_get", http, false, true, false, TVRCH_E_NETWORK},
        {"GET, no http_post", http, false, false, true, TVRCH_E_NETWORK},
        {"POST, no record", post, true, false, false, TVRCH_E_NETWORK},
        {"POST, no http_post", post, false, false, true, TVRCH_E_NETWORK},
        {"POST, no http_get", post, false, true, false, 0},
    };
    for (const auto &c : cases) {
        scripted_io t;
        // An answer is waiting in every case, so a refusal cannot come from an empty script.
        t.push(scripted_io::answer(200, "x"));
        if (c.null_get)
            t.io.http_get = nullptr;
        if (c.null_post)
            t.io.http_post = nullptr;
        const tavrin_io *io = c.null_io ? nullptr : &t.io;
        tvadb_resp r = junk_resp();
        msgbuf msg;
        int rc = c.fn == http
                     ? tvadb_http(io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m)
                     : tvadb_http_post(io, kUrl, nullptr, nullptr, &r, nullptr, msg.m,
                                       sizeof msg.m);
        EXPECT_EQ(rc, c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_STREQ(r.body, "x") << c.what;
            tvadb_resp_free(&r);
        } else {
            // This message has no method or URL in front, unlike those of failed requests, because
            // the refusal comes before a request is made.
            EXPECT_STREQ(msg.m, "no transport") << c.what;
            expect_zero(r);
            EXPECT_TRUE(t.calls.empty()) << c.what;
        }
    }
}

// The limit is inclusive and the same for both entry points: 8192 bytes go out, 8193 are refused
// before the transport is called.
TEST(HttpRecord, UrlLimit)
{
    const std::string head = "https://h/?x=";
    for (size_t len : {size_t(8191), size_t(8192), size_t(8193), size_t(20000)}) {
        // Pads with as many letters as bring the whole URL, head included, to len bytes.
        std::string url = head + std::string(len - head.size(), 'u');
        ASSERT_EQ(url.size(), len);
        for (int post = 0; post < 2; ++post) {
            scripted_io t;
            t.push(scripted_io::answer(200, "x"));
            tvadb_resp r = junk_resp();
            msgbuf msg;
            int rc = post ? tvadb_http_post(&t.io, url.c_str(), nullptr, nullptr, &r, nullptr,
                                            msg.m, sizeof msg.m)
                          : tvadb_http(&t.io, url.c_str(), nullptr, &r, nullptr, msg.m,
                                       sizeof msg.m);
            if (len <= 8192) {
                EXPECT_EQ(rc, 0) << len;
                ASSERT_EQ(t.calls.size(), 1u);
                EXPECT_EQ(t.calls[0].url, url);
                tvadb_resp_free(&r);
            } else {
                EXPECT_EQ(rc, TVRCH_E_NETWORK) << len;
                EXPECT_STREQ(msg.m, "request URL longer than 8 KiB");
                EXPECT_TRUE(t.calls.empty());
                expect_zero(r);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Failures below HTTP
// ---------------------------------------------------------------------------

reply with(bool body, long code, int ret, const char *err)
{
    // Builds a reply for the failure table. A null err leaves the reply without an error text,
    // which is not the same as an empty one: the first yields "transport failure", the second an
    // empty line.
    reply r;
    r.has_body = body;
    r.body = "partial";
    r.code = code;
    r.ret = ret;
    if (err) {
        r.has_err = true;
        r.err = err;
    }
    return r;
}

TEST(HttpFailure, MessagesAndRelease)
{
    const std::string long_line(250, 'L');
    // A request fails when the transport returns nonzero or gives no body, and the status plays no
    // part: the rows with 200 fail too. The message takes the first line of the error text after
    // leading blanks. A text of blanks alone gives an empty line, not the default wording.
    struct {
        const char *what;
        reply rp;
        const char *line;  // the error line the message should end in
    } const cases[] = {
        {"nonzero, error text", with(false, 0, -1, "connection refused"), "connection refused"},
        {"nonzero, no error text", with(false, 0, 7, nullptr), "transport failure"},
        {"zero without body, error text", with(false, 200, 0, "no body"), "no body"},
        {"zero without body, no text", with(false, 200, 0, nullptr), "transport failure"},
        {"nonzero with a body", with(true, 200, 1, "reset"), "reset"},
        {"nonzero with a body, no text", with(true, 500, -1, nullptr), "transport failure"},
        {"leading blanks, two lines", with(false, 0, -1, "\r\n  first line\nsecond line"),
         "first line"},
        {"CR ends the line", with(false, 0, -1, "one\rtwo"), "one"},
        {"only blanks", with(false, 0, -1, " \t\r\n "), ""},
        {"empty text", with(false, 0, -1, ""), ""},
        {"one long line", with(false, 0, -1, long_line.c_str()), nullptr},
    };
    for (int mode = 0; mode < 2; ++mode) {
        for (const auto &c : cases) {
            // Three ways in: tvadb_http as a GET, tvadb_http with a body, and tvadb_http_post. The
            // last two must give the same message.
            for (int post = 0; post < 3; ++post) {
                scripted_io t(mode ? scripted_io::no_free_buf : scripted_io::with_free_buf);
                t.push(c.rp);
                tvadb_resp r = junk_resp();
                msgbuf msg;
                int rc;
                std::string want;
                // A null line in the table stands for the long text: of its 250 letters the
                // message keeps 199.
                std::string line = c.line ? c.line : long_line.substr(0, 199);
                if (post == 0) {
                    rc = tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m);
                    want = std::string("GET ") + kShown + ": " + line;
                } else if (post == 1) {
                    rc = tvadb_http(&t.io, kUrl, "body", &r, nullptr, msg.m, sizeof msg.m);
                    want = std::string("POST ") + kShown + ": " + line;
                } else {
                    rc = tvadb_http_post(&t.io, kUrl, nullptr, nullptr, &r, nullptr, msg.m,
                                         sizeof msg.m);
                    want = std::string("POST ") + kShown + ": " + line;
                }
                EXPECT_EQ(rc, TVRCH_E_NETWORK) << c.what;
                EXPECT_EQ(std::string(msg.m), want) << c.what << " post=" << post;
                expect_zero(r);
                // Only a transport with free_buf sees the releases. In the other mode the buffers
                // go straight to free, where the script cannot record them.
                if (mode == 0) {
                    EXPECT_TRUE(t.all_released()) << c.what;
                }
                EXPECT_EQ(t.calls.size(), 1u);
            }
        }
    }
}

// The user name and password before the host are removed without a trace, whereas the value of
// apikey is replaced by stars and the parameter after it is kept.
TEST(HttpFailure, UrlCredentialsAreDroppedFromTheMessage)
{
    scripted_io t;
    t.push(scripted_io::failure("timeout"));
    tvadb_resp r;
    msgbuf msg;
    EXPECT_EQ(tvadb_http(&t.io, "https://bob:pw@files.example/a.torrent?apikey=K&x=1", nullptr, &r,
                         nullptr, msg.m, sizeof msg.m),
              TVRCH_E_NETWORK);
    EXPECT_STREQ(msg.m, "GET https://files.example/a.torrent?apikey=***&x=1: timeout");
}

TEST(HttpFailure, LongUrlIsCutInTheMessage)
{
    // At 8010 bytes the URL is below the request limit, so it reaches the transport and is
    // shortened only in the message.
    std::string url = "https://h/" + std::string(8000, 'p');
    scripted_io t;
    t.push(scripted_io::failure("down"));
    tvadb_resp r;
    msgbuf msg;
    EXPECT_EQ(tvadb_http(&t.io, url.c_str(), nullptr, &r, nullptr, msg.m, sizeof msg.m), TVRCH_E_NETWORK);
    // 511 bytes of the rendered URL, then the error line.
    EXPECT_EQ(std::string(msg.m), "GET " + url.substr(0, 511) + ": down");
}

TEST(HttpFailure, MessageIsCutToTheCallersBuffer)
{
    scripted_io t;
    t.push(scripted_io::failure("down"));
    tvadb_resp r;
    char small[8];
    junk(small);
    EXPECT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, small, sizeof small), TVRCH_E_NETWORK);
    // Seven characters and the NUL fill the eight bytes. The buffer held junk, so the comparison
    // also proves that the cut message is terminated.
    EXPECT_STREQ(small, "GET htt");
}


TEST(HttpFailure, ErrorLineIsCleanUtf8CutAtACharacter)
{
    // An error line holds at most 199 bytes, so 198 letters leave a single byte, too little for a
    // euro sign or a replacement character.
    const std::string x198(198, 'x');
    // Bytes that cannot belong to a character are replaced one by one, so the encoded surrogate
    // gives three replacements. A sequence that starts validly but is broken off gives one for the
    // whole piece: E2 82 before the newline becomes a single replacement.
    struct {
        const char *what;
        std::string err;
        std::string line;
    } const cases[] = {
        // 199 bytes would end in the first byte of the 100th one.
        {"150 e-acute signs", times(150, "\xc3\xa9"), times(99, "\xc3\xa9")},
        {"a euro sign across byte 199", x198 + "\xe2\x82\xac", x198},
        {"valid text keeps every byte", "caf\xc3\xa9 ferm\xc3\xa9 \xf0\x9f\x98\x80",
         "caf\xc3\xa9 ferm\xc3\xa9 \xf0\x9f\x98\x80"},
        {"bytes that never were UTF-8", "bad \xff\xfe byte \xc3", "bad " FFFD FFFD " byte " FFFD},
        {"overlong and surrogate", "p \xc0\xaf q \xed\xa0\x80",
         "p " FFFD FFFD " q " FFFD FFFD FFFD},
        {"a truncated sequence before the line end", "cut \xe2\x82\nnext", "cut " FFFD},
        // A replacement is three bytes and does not fit in the last one.
        {"no room for the replacement", x198 + "\xff", x198},
    };
    for (const auto &c : cases) {
        scripted_io t;
        t.push(scripted_io::failure(c.err.c_str()));
        tvadb_resp r;
        msgbuf msg;
        EXPECT_EQ(tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg.m, sizeof msg.m), TVRCH_E_NETWORK);
        EXPECT_EQ(std::string(msg.m), std::string("GET ") + kShown + ": " + c.line) << c.what;
    }
}

TEST(HttpFailure, NoPieceOfTheKeySurvivesACut)
{
    // Percent-encoded: key%2012%2B345.
    const char kKey[] = "key 12+345";
    // The prefixes place the key at a chosen distance from a cut. After 190 letters, 9 of the 199
    // bytes of the line are left for the key, after 195 there are 4, and after 196 only 3. In the
    // URL, 10 + 495 bytes leave 6 of 511.
    const std::string x190(190, 'x'), x195(195, 'x'), x196(196, 'x'), p495(495, 'p');
    // The key is masked with one star for each byte shown, so the 10 bytes of the plain form and
    // the 14 of the encoded form give different widths. A piece left by a cut is masked from four
    // bytes up; three bytes stay as they are.
    struct {
        const char *what;
        const char *key;
        std::string url;
        std::string err;
        // The buffer size passed to the layer, which may be smaller than msg.m. With 10, nine
        // characters fit: "GET " and five stars of the six.
        size_t mn;
        std::string want;
    } const cases[] = {
        {"the key as given at byte 190 of the line", kKey, "u", x190 + "key 12+345 and more",
         TVADB_MSG_SIZE, "GET u: " + x190 + "*********"},
        {"the key encoded at byte 190 of the line", kKey, "u", x190 + "key%2012%2B345",
         TVADB_MSG_SIZE, "GET u: " + x190 + "*********"},
        {"four bytes of it left", kKey, "u", x195 + "key 12+345", TVADB_MSG_SIZE,
         "GET u: " + x195 + "****"},
        {"three bytes are no piece", kKey, "u", x196 + "key 12+345", TVADB_MSG_SIZE,
         "GET u: " + x196 + "key"},
        {"whole keys inside the line", kKey, "u", "bad key 12+345 = key%2012%2B345!",
         TVADB_MSG_SIZE, "GET u: bad ********** = **************!"},
        // The URL is cut at 511 bytes, inside the key; the line follows it.
        {"the key in the URL at its cut", kKey, "https://h/" + p495 + "key%2012%2B345", "down",
         TVADB_MSG_SIZE, "GET https://h/" + p495 + "******: down"},
        // A key that the message puts together from the URL and the line.
        {"a key across URL and line", "u: bad", "u", "bad", TVADB_MSG_SIZE, "GET ******"},
        {"the same, cut by the caller's buffer", "u: bad", "u", "bad", 10, "GET *****"},
        {"no key given", nullptr, "u", x190 + "key 12+345", TVADB_MSG_SIZE,
         "GET u: " + x190 + "key 12+34"},
    };
    for (const auto &c : cases) {
        scripted_io t;
        t.push(scripted_io::failure(c.err.c_str()));
        tvadb_resp r;
        msgbuf msg;
        EXPECT_EQ(tvadb_http(&t.io, c.url.c_str(), nullptr, &r, c.key, msg.m, c.mn), TVRCH_E_NETWORK);
        EXPECT_EQ(std::string(msg.m), c.want) << c.what;
    }
    // tvadb_http_post masks alike.
    scripted_io t;
    t.push(scripted_io::failure((x190 + "key%2012%2B345").c_str()));
    tvadb_resp r;
    msgbuf msg;
    EXPECT_EQ(tvadb_http_post(&t.io, "u", nullptr, nullptr, &r, kKey, msg.m, sizeof msg.m), TVRCH_E_NETWORK);
    // Nine stars again, for the part of the encoded key that fits between byte 190 and the end of
    // the line.
    EXPECT_EQ(std::string(msg.m), "POST u: " + x190 + "*********");
}

// Numbers count from 1. The failing request uses up the reply in its place, so the third request
// gets r2 and r1 is never seen.
TEST(HttpFailure, CountdownFailsTheNthRequestOnly)
{
    scripted_io t;
    for (int i = 0; i < 3; ++i)
        t.push(scripted_io::answer(200, "r" + std::to_string(i)));
    t.fail_nth(2, "second fails");
    tvadb_resp r;
    msgbuf msg;
    ASSERT_EQ(tvadb_http(&t.io, "u1", nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    EXPECT_STREQ(r.body, "r0");
    tvadb_resp_free(&r);
    EXPECT_EQ(tvadb_http(&t.io, "u2", nullptr, &r, nullptr, msg.m, sizeof msg.m), TVRCH_E_NETWORK);
    EXPECT_STREQ(msg.m, "GET u2: second fails");
    ASSERT_EQ(tvadb_http(&t.io, "u3", nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    EXPECT_STREQ(r.body, "r2");
    tvadb_resp_free(&r);
    // The script held three replies, so a fourth request fails with the script's own error text,
    // not with that of the countdown.
    EXPECT_EQ(tvadb_http(&t.io, "u4", nullptr, &r, nullptr, msg.m, sizeof msg.m), TVRCH_E_NETWORK);
    EXPECT_STREQ(msg.m, "GET u4: unscripted request");
    EXPECT_TRUE(t.all_released());
    EXPECT_EQ(scripted_io::stray_frees(), 0);
}

TEST(HttpFailure, LastingCountdownFailsEveryRequestFromTheNth)
{
    scripted_io t;
    for (int i = 0; i < 4; ++i)
        t.push(scripted_io::answer(200, "r" + std::to_string(i)));
    t.fail_from(2, "gone");
    tvadb_resp r;
    msgbuf msg;
    ASSERT_EQ(tvadb_http(&t.io, "u1", nullptr, &r, nullptr, msg.m, sizeof msg.m), 0);
    EXPECT_STREQ(r.body, "r0");
    tvadb_resp_free(&r);
    // The last request, u5, comes after the four scripted replies are used up. It still reports
    // "gone", so the lasting failure takes precedence over an empty script.
    for (const char *u : {"u2", "u3", "u4", "u5"}) {
        EXPECT_EQ(tvadb_http(&t.io, u, nullptr, &r, nullptr, msg.m, sizeof msg.m),
                  TVRCH_E_NETWORK);
        EXPECT_EQ(std::string(msg.m), std::string("GET ") + u + ": gone");
    }
    EXPECT_EQ(t.calls.size(), 5u);
    EXPECT_TRUE(t.all_released());
}

TEST(HttpThreads, ParallelRequestsEachReleaseTheirOwnBuffers)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    scripted_io t;
    // Every fifth reply is a failure, 40 of 200. The threads draw from one queue, so which thread
    // meets a failure varies and only the sum is fixed.
    for (int i = 0; i < kThreads * kEach; ++i)
        t.push(i % 5 == 4 ? scripted_io::failure("flaky") : scripted_io::answer(200, "ok"));
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized after that. Each thread writes only its own
    // element, so the counts need no lock.
    std::vector<int> failures(kThreads, 0);
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&t, &failures, k] {
            for (int i = 0; i < kEach; ++i) {
                tvadb_resp r;
                char msg[TVADB_MSG_SIZE];
                if (tvadb_http(&t.io, kUrl, nullptr, &r, nullptr, msg, sizeof msg) != 0)
                    ++failures[k];
                // Called after failures as well: r starts uninitialised, and this works because a
                // failed request leaves the record zeroed.
                tvadb_resp_free(&r);
            }
        });
    }
    // The counts and the transport's lists are read only after every thread has ended.
    for (auto &th : threads)
        th.join();
    int total = 0;
    for (int f : failures)
        total += f;
    EXPECT_EQ(total, kThreads * kEach / 5);
    EXPECT_EQ(t.calls.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_TRUE(t.all_released());
}

// ---------------------------------------------------------------------------
// First line of a text
// ---------------------------------------------------------------------------

TEST(HttpBodyLine, Lines)
{
    // n is the size of the output with its NUL, so "abc" needs 4. Leading spaces, tabs, CR and LF
    // are skipped, but vertical tab and form feed count as text, and blanks at the end of the line
    // stay. Bytes are limited after cleaning: with n = 4 only one of two e-acute signs fits, with
    // n = 2 none.
    struct {
        const char *body;
        size_t n;
        const char *want;
    } const cases[] = {
        {nullptr, 16, ""},
        {"abc", 1, ""},
        {"abc", 2, "a"},
        {"abc", 3, "ab"},
        {"abc", 4, "abc"},
        {"abc", 16, "abc"},
        {"", 16, ""},
        {" \t\r\n x y \nz", 16, "x y "},
        {"\r\n\r\nline\r\nnext", 16, "line"},
        {"\vvt", 16, "\vvt"},
        {"\ffeed\n", 16, "\ffeed"},
        {"first\rsecond", 16, "first"},
        {"   ", 16, ""},
        // Cut at a character, cleaned.
        {"\xc3\xa9\xc3\xa9", 4, "\xc3\xa9"},
        {"\xc3\xa9", 2, ""},
        {"a\xffz\nb", 16, "a\xef\xbf\xbdz"},
    };
    for (const auto &c : cases) {
        char out[32];
        // With junk in place, the rows that expect an empty string prove that a terminator is
        // written even for a null body.
        junk(out);
        tvadb_body_line(c.body, out, c.n);
        EXPECT_STREQ(out, c.want) << (c.body ? c.body : "(null)") << " n=" << c.n;
    }
}

// The result is true only when part of the first line itself is lost. Dropping the lines after it
// is no cut, and neither is a null text. The last letter of the third text takes two bytes, of
// which only one would fit, so it is dropped whole and reported.
TEST(HttpBodyLine, ReportsACut)
{
    char out[4];
    EXPECT_FALSE(tvadb_body_line("abc\ndef", out, sizeof out));
    EXPECT_TRUE(tvadb_body_line("abcd", out, sizeof out));
    EXPECT_TRUE(tvadb_body_line("ab\xc3\xa9", out, sizeof out));
    EXPECT_FALSE(tvadb_body_line(nullptr, out, sizeof out));
}

// A size of 0 means not even a terminator is written, and a null output is accepted whatever size
// comes with it.
TEST(HttpBodyLine, NothingWrittenWithoutRoom)
{
    char out[4];
    junk(out);
    tvadb_body_line("abc", out, 0);
    // Compared by explicit length, because the untouched array has no NUL.
    EXPECT_EQ(std::string(out, 4), std::string(4, kJunk));
    tvadb_body_line("abc", nullptr, 4);
}

// ---------------------------------------------------------------------------
// Status mapping
// ---------------------------------------------------------------------------

TEST(HttpMapStatus, Table)
{
    // Checks both edges of each range: 200 to 299 is success and 500 to 599 a network error. Of
    // the 4xx codes, 401 and 403 mean authentication, 404 not found and 429 the rate limit; their
    // neighbours, redirects, zero, negative and oversized codes all fall to the protocol error.
    struct {
        long code;
        int want;
    } const cases[] = {
        {200, TVRCH_OK},          {201, TVRCH_OK},          {299, TVRCH_OK},
        {199, TVRCH_E_PROTOCOL},  {300, TVRCH_E_PROTOCOL},  {302, TVRCH_E_PROTOCOL},
        {401, TVRCH_E_AUTH},      {403, TVRCH_E_AUTH},      {402, TVRCH_E_PROTOCOL},
        {404, TVRCH_E_NOTFOUND},  {429, TVRCH_E_RATE},      {400, TVRCH_E_PROTOCOL},
        {428, TVRCH_E_PROTOCOL},  {430, TVRCH_E_PROTOCOL},  {499, TVRCH_E_PROTOCOL},
        {500, TVRCH_E_NETWORK},   {503, TVRCH_E_NETWORK},   {599, TVRCH_E_NETWORK},
        {600, TVRCH_E_PROTOCOL},  {100, TVRCH_E_PROTOCOL},  {0, TVRCH_E_PROTOCOL},
        {-200, TVRCH_E_PROTOCOL}, {-1, TVRCH_E_PROTOCOL},   {1L << 40, TVRCH_E_PROTOCOL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tvadb_map_status(c.code), c.want) << c.code;
}

}  // namespace
