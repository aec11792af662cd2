// The call frame, driven the way a host drives it: through the handler
// record, on the scripted fake and on transports of the tests' own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ops_support.h"
#include "scripted_io.h"

using namespace ops;

// ===========================================================================
// The call frame
// ===========================================================================

class Frame : public FakeTest {};

// The capacity includes the closing NUL, so a text of len bytes needs len + 1. A result that does
// not fit is never cut short: the buffer gets an empty text and the caller can fetch the whole one
// from the thread's storage.
TEST_F(Frame, CapacityDecidesBetweenResultAndBufferError)
{
    script_user();
    const int len = static_cast<int>(kValidated.size());
    struct Row {
        int cap;
        int rc;
        const char *out;
    } rows[] = {
        {len + 1, TVRCH_OK, nullptr},  // exactly enough: the full text
        {len + 100, TVRCH_OK, nullptr},
        {len, TVRCH_E_BUFFER, ""},  // one short: an empty text
        {1, TVRCH_E_BUFFER, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.cap);
        Outcome o = validate(kSettingsAbc, fake(), r.cap);
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.out ? std::string(r.out) : kValidated, o.out);
        EXPECT_EQ(kValidated, o.result);  // the whole result is published either way
        EXPECT_EQ(r.rc == TVRCH_OK ? "" : "output buffer too small", o.error);
    }
}

// A capacity of 0 or less leaves no room even for a NUL, so the buffer must not be touched at all.
// Unlike the flat probe call, the handler reports this as TVRCH_E_BUFFER, though the result is
// published.
TEST_F(Frame, NoBufferWritesNothingButPublishes)
{
    script_user();
    for (int cap : {0, -1}) {
        char out[8];
        // All eight bytes get a known pattern, so that a single stray NUL would show in the
        // comparison below.
        junk(out);
        int rc = tvrch_get()->validate(fake(), kSettingsAbc.c_str(), out, cap);
        EXPECT_EQ(TVRCH_E_BUFFER, rc);
        EXPECT_EQ(std::string(8, kJunk), std::string(out, sizeof out));
        EXPECT_EQ(kValidated, tvadb_result_json());
        EXPECT_STREQ("output buffer too small", tvadb_last_error());
    }
    // A null buffer counts as no buffer, whatever capacity is claimed for it.
    EXPECT_EQ(TVRCH_E_BUFFER, tvrch_get()->validate(fake(), kSettingsAbc.c_str(), nullptr, 100));
}

TEST_F(Frame, FailureWritesTheErrorDocumentOrAnEmptyText)
{
    Outcome o = validate(kSettings, nullptr);
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    EXPECT_EQ(R"({"error":"no transport"})", o.out);
    EXPECT_EQ("no transport", o.error);
    EXPECT_EQ("", o.result);

    // Too small for the error document: the operation's own code, not BUFFER.
    o = validate(kSettings, nullptr, 10);
    // The document {"error":"no transport"} takes 24 bytes and a NUL, so 10 cannot hold it. The
    // caller still learns the real cause from the code and from tvadb_last_error().
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    EXPECT_EQ("", o.out);
    EXPECT_EQ("no transport", o.error);
}

// With the transport failing from its k-th request on, every operation
// fails with the first failed request's message in its error document (or
// succeeds when it needs fewer requests), and hands every buffer back.
TEST_F(Frame, ALastingTransportFaultEndsEveryOperationCleanly)
{
    const std::string magnet = "magnet:?xt=urn:btih:" + std::string(40, 'a');
    // The same record serves twice: as the service's first answer in the download row and,
    // unchanged, as the Payload expected in that row's result.
    const std::string rec = R"({"magnet":")" + magnet + R"(","id":7,"ready":true})";
    const std::string config = R"({"Link":")" + magnet + R"(","Season":1,"Episode":1})";
    struct Row {
        const char *what;
        // The number of answers is also the number of requests the operation needs, and the loop
        // below takes its range from it.
        std::vector<std::string> answers;  // in the order the requests come
        std::function<Outcome(const tavrin_io *)> run;
        std::string want;
    };
    const Row rows[] = {
        {"validate", {ok("{}")}, [](const tavrin_io *io) { return validate(kSettingsAbc, io); },
         kValidated},
        {"list torrents", {ok(R"({"magnets":[{"id":1,"filename":"A","size":5}]})")},
         [](const tavrin_io *io) { return list("torrents", kSettings, io); },
         R"([{"name":"A","path":"m1","folder":true,"size":5,"id":"m1","locator":"m1"}])"},
        {"list files", {ok(R"({"magnets":[{"id":4,"files":[{"n":"x.mkv","s":1,"l":"L"}]}]})")},
         [](const tavrin_io *io) { return list("m4", kSettings, io); },
         R"([{"name":"x.mkv","path":"x.mkv","folder":false,"size":1,"locator":"L","id":"x.mkv"}])"},
        {"stream", {ok(R"({"link":"https://dl/x","filename":"x.mkv","filesize":3})")},
         [](const tavrin_io *io) { return stream(R"({"locator":"L"})", kSettings, io); },
         R"({"url":"https://dl/x","name":"x.mkv","size":3})"},
        {"download",
         {ok(R"({"magnets":[)" + rec + "]}"),
          ok(R"({"magnets":[{"id":7,"files":[{"n":"S01E01.mkv","s":9,"l":"L9"}]}]})"),
          ok(R"({"link":"https://dl/9","filename":"S01E01.mkv","filesize":9})")},
         [&](const tavrin_io *io) { return download(config.c_str(), kSettings, io); },
         R"({"InstantURL":"https://dl/9","InstantName":"S01E01.mkv","InstantSize":9,"Payload":)" +
             rec + "}"},
    };
    tvadb_allow_writes(1);
    for (const Row &r : rows) {
        // k runs one past the last request, so the final round never meets the fault and must
        // succeed. For download, with three answers, k = 1, 2 and 3 fail and k = 4 gives the full
        // result.
        for (size_t k = 1; k <= r.answers.size() + 1; ++k) {
            SCOPED_TRACE(std::string(r.what) + ", failing from request " + std::to_string(k));
            scripted_io t;
            for (const std::string &a : r.answers)
                t.push(scripted_io::answer(200, a));
            t.fail_from(static_cast<int>(k), "network is gone");
            Outcome o = r.run(&t.io);
            if (k > r.answers.size()) {
                EXPECT_EQ(TVRCH_OK, o.rc) << o.error;
                EXPECT_EQ(r.want, o.out);
            } else {
                EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
                // Exactly k calls means that the failed request was neither repeated nor followed
                // by another. The check is an ASSERT because the lines below read the last call.
                ASSERT_EQ(k, t.calls.size()) << "no request after the first failed one";
                std::string shown = t.calls.back().url;
                // The transport sees the real key in the URL, while the message must show it
                // masked. 7 is the length of "apikey=", so name and value are replaced together.
                // If the URL lacked the key, find() would give npos and replace() would throw.
                shown.replace(shown.find("apikey=" + kKey), 7 + kKey.size(), "apikey=***");
                const std::string message =
                    t.calls.back().method + " " + shown + ": network is gone";
                EXPECT_EQ(message, o.error);
                // The message can be pasted into the JSON as it is, because it holds no quote or
                // backslash that would need escaping.
                EXPECT_EQ(R"({"error":")" + message + R"("})", o.out);
                EXPECT_EQ("", o.result);
            }
            // Holds for success and failure alike: buffers from the requests before the fault have
            // to be handed back too.
            EXPECT_TRUE(t.all_released());
        }
    }
    tvadb_allow_writes(0);
}

// Every row passes a null transport, yet none may report "no transport": the settings are judged
// first and the code is TVRCH_E_CONFIG. The last row also shows that quotes in a message are
// escaped in the document but not in the last error.
TEST_F(Frame, SettingsAreCheckedBeforeTheTransport)
{
    struct Row {
        const char *settings;
        const char *message;
        const char *doc;
    } rows[] = {
        {nullptr, "settings are NULL", R"({"error":"settings are NULL"})"},
        {"[1]", "settings are not a JSON object", R"({"error":"settings are not a JSON object"})"},
        {"{}", "APIKey is empty", R"({"error":"APIKey is empty"})"},
        {R"({"RuntimeType":"OTHER","APIKey":"k"})",
         R"(RuntimeType is "OTHER", this handler is "ALLDEBRID")",
         R"({"error":"RuntimeType is \"OTHER\", this handler is \"ALLDEBRID\""})"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message);
        Outcome o = call([&](char *out, int cap) {
            return tvrch_get()->validate(nullptr, r.settings, out, cap);
        });
        EXPECT_EQ(TVRCH_E_CONFIG, o.rc);
        EXPECT_EQ(r.message, o.error);
        EXPECT_EQ(r.doc, o.out);
        EXPECT_EQ("", o.result);
    }
}

// Two kinds of masking meet here. The apikey value in the URL becomes three stars whatever its
// length, while the key repeated in the transport's own text becomes one star for each byte, nine
// for key-12345.
TEST_F(Frame, ApiKeyIsMaskedInEveryMessage)
{
    FailingIo io{"upstream said: bad key key-12345, retry"};
    Outcome o = validate(kSettings, &io.io);
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    const std::string want =
        "GET " + kBase + "/user?agent=moravel&apikey=***: upstream said: bad key *********, retry";
    EXPECT_EQ(want, o.error);
    EXPECT_EQ(R"({"error":"GET )" + kBase +
                  R"(/user?agent=moravel&apikey=***: upstream said: bad key *********, retry"})",
              o.out);
    EXPECT_EQ(std::string::npos, o.out.find(kKey));

    // A key of three characters is never masked.
    FailingIo short_io{"rejected abc"};
    o = validate(R"({"APIKey":"abc"})", &short_io.io);
    EXPECT_NE(std::string::npos, o.error.find("rejected abc"));
}

TEST_F(Frame, KeyIsMaskedWhenCutOrEncodedInATransportError)
{
    // A transport that echoes the URL; a long agent name pushes the key to
    // where the error line is cut.
    struct EchoIo {
        tavrin_io io{nullptr, &EchoIo::get, &EchoIo::post, nullptr};
        static int get(void *, const char *url, char **, long *, char **e)
        {
            *e = tvadb_strdup((std::string("cannot fetch ") + url).c_str());
            // A nonzero return marks the request as failed, and the text in *e becomes part of the
            // message.
            return -1;
        }
        static int post(void *, const char *url, const char *, const char *, char **b, long *c,
                        char **e)
        {
            return get(nullptr, url, b, c, e);
        }
    } echo;
    const std::string key = "SEKRETKEY0123456";
    // Each extra letter in the agent name moves the key one byte further along the echoed URL. A
    // hundred lengths in a row bring the cut to different places in and around the key, not just
    // to one chosen spot.
    for (size_t agent_len = 100; agent_len < 200; ++agent_len) {
        std::string settings = R"({"APIKey":")" + key + R"(","CustomName":")" +
                               std::string(agent_len, 'a') + R"("})";
        Outcome o = validate(settings, &echo.io);
        ASSERT_EQ(TVRCH_E_NETWORK, o.rc);
        // Looks for every beginning of the key from four bytes up to the whole. Shorter beginnings
        // may stay, since three bytes do not count as a piece of the key.
        for (size_t cut = 4; cut <= key.size(); ++cut)
            ASSERT_EQ(std::string::npos, o.error.find(key.substr(0, cut))) << o.error;
    }

    // The key in its URL-encoded form is masked too.
    FailingIo io{"header held a%2Bb%2Fc%3Ddd"};
    Outcome o = validate(R"({"APIKey":"a+b/c=dd"})", &io.io);
    EXPECT_EQ(std::string::npos, o.error.find("a%2Bb%2Fc%3Ddd")) << o.error;
    // The stars follow the form that was found: the encoded key has 14 bytes and gets 14 stars,
    // though the key itself has only 8 characters.
    EXPECT_NE(std::string::npos, o.error.find("header held **************")) << o.error;
}

namespace {


// What the host sees of a failed operation: the status, the message, and an
// error document that is strict UTF-8 JSON and carries that message.
void expect_error(const Outcome &o, int rc, const std::string &message, const char *what)
{
    EXPECT_EQ(rc, o.rc) << what;
    EXPECT_EQ(message, o.error) << what;
    EXPECT_TRUE(strict_utf8(o.out)) << what;
    EXPECT_EQ(message, error_of(o.out)) << what;
    // The longest message leaves one byte of the message size for the closing NUL.
    EXPECT_LE(o.error.size(), TVADB_MSG_SIZE - 1) << what;
}

// What comes before the transport's own text when validate() fails with the default agent name.
// The key is already masked in it, so rows can append just the part they test.
const std::string kUserShown = "GET " + kBase + "/user?agent=moravel&apikey=***: ";

}  // namespace

TEST_F(Frame, EveryMessageIsCleanUtf8CutAtACharacter)
{
    struct Row {
        const char *what;
        // Each row gets a fresh transport and scripts it itself, so no answer left over from one
        // row can reach the next.
        std::function<Outcome(scripted_io &)> run;
        int rc;
        std::string message;
    };
    auto service_says = [](const std::string &text) {
        // The text is captured by value because the returned function runs long after the
        // parameter is gone.
        return [text](scripted_io &t) {
            t.push(scripted_io::answer(200, err("SOME_CODE", text)));
            return validate(kSettings, &t.io);
        };
    };
    auto transport_says = [](const std::string &text) {
        return [text](scripted_io &t) {
            t.push(scripted_io::failure(text.c_str()));
            return validate(kSettings, &t.io);
        };
    };
    // Nothing is scripted here or in settings below: the folder id or the settings alone decide
    // the outcome.
    auto folder = [](const std::string &id) {
        return [id](scripted_io &t) { return list(id.c_str(), kSettings, &t.io); };
    };
    auto settings = [](const std::string &json) {
        return [json](scripted_io &t) { return validate(json, &t.io); };
    };
    // The whole message holds at most 767 bytes. "no such folder: " takes 16, and 375 signs of 2
    // bytes make 766; one more would end at 768. The RuntimeType row also starts with 16 bytes and
    // fits 250 signs of 3. The transport's text has its own limit of 199 bytes, so 99 signs of 2
    // bytes stay. Bad bytes become U+FFFD: 0xFF and the lone 0xC3 give one each, and the
    // unfinished pair E2 82 gives a single one.
    const Row rows[] = {
        // 27 bytes of "AllDebrid error SOME_CODE: ", then 246 signs of 3 bytes:
        // the 247th would end at byte 768.
        {"a service message of 400 euro signs", service_says(times(400, "\xe2\x82\xac")),
         TVRCH_E_PROTOCOL, "AllDebrid error SOME_CODE: " + times(246, "\xe2\x82\xac")},
        // yyjson refuses service texts that are not UTF-8, escaped or not.
        {"a service message that is not UTF-8", service_says("bad \xff"), TVRCH_E_PROTOCOL,
         "response is not a JSON object"},
        {"a service message with a lone surrogate", service_says("bad \\ud800"),
         TVRCH_E_PROTOCOL, "response is not a JSON object"},
        {"a transport error of 150 e-acute signs", transport_says(times(150, "\xc3\xa9")),
         TVRCH_E_NETWORK, kUserShown + times(99, "\xc3\xa9")},
        {"bytes of the transport that never were UTF-8", transport_says("bad \xff\xc3( end"),
         TVRCH_E_NETWORK, kUserShown + "bad " FFFD FFFD "( end"},
        {"a folder id that is not UTF-8", folder("x\xffy\xe2\x82"), TVRCH_E_NOTFOUND,
         "no such folder: x" FFFD "y" FFFD},
        {"a folder id of 1000 e-acute signs", folder(times(1000, "\xc3\xa9")), TVRCH_E_NOTFOUND,
         "no such folder: " + times(375, "\xc3\xa9")},
        {"a folder id of valid text", folder("caf\xc3\xa9"), TVRCH_E_NOTFOUND,
         "no such folder: caf\xc3\xa9"},
        {"a RuntimeType of 400 euro signs",
         settings(R"({"APIKey":"k","RuntimeType":")" + times(400, "\xe2\x82\xac") + "\"}"),
         TVRCH_E_CONFIG, "RuntimeType is \"" + times(250, "\xe2\x82\xac")},
        {"a RuntimeType that is not UTF-8",
         settings("{\"APIKey\":\"k\",\"RuntimeType\":\"A\xff\"}"),
         TVRCH_E_CONFIG, "settings are not a JSON object"},
    };
    for (const Row &r : rows) {
        scripted_io t;
        Outcome o = r.run(t);
        expect_error(o, r.rc, r.message, r.what);
    }
}

TEST_F(Frame, RuntimeTypeWithANulSaysSo)
{
    Outcome o = validate(R"({"APIKey":"k","RuntimeType":"ALLDEBRID\u0000x"})", nullptr);
    EXPECT_EQ(TVRCH_E_CONFIG, o.rc);
    EXPECT_EQ(R"(RuntimeType is "ALLDEBRID\u0000x", this handler is "ALLDEBRID")", o.error);
    EXPECT_EQ(R"({"error":"RuntimeType is \"ALLDEBRID\\u0000x\", this handler is \"ALLDEBRID\""})",
              o.out);
}

TEST_F(Frame, NoPieceOfTheKeySurvivesACut)
{
    // The key with a blank and a plus; percent-encoded key%2012%2B345.
    const std::string settings = R"({"APIKey":"key 12+345"})";
    const std::string raw = "key 12+345";
    const std::string enc = "key%2012%2B345";
    const std::string head = "AllDebrid error SOME_CODE: ";  // 27 bytes
    // The service's text with the key at byte `at` of the message.
    auto echoed = [&](size_t at, const std::string &form) {
        // at counts from the start of the message, so the prefix is taken off first: 730 gives 703
        // dots. It must not be below 27, as the unsigned subtraction would wrap.
        return std::string(at - head.size(), '.') + form + " again";
    };
    struct Row {
        const char *what;
        std::string text;     // what the service, transport or host repeats
        int who;              // 0 service, 1 transport, 2 folder id
        std::string message;  // the last error
    };
    // The cut falls after byte 767. A raw key starting at 760 keeps 7 bytes and shows 7 stars; the
    // encoded one at 757 keeps 10. From 763 the 4 bytes left are still masked, while from 764 the
    // 3 left stay readable. The transport's line ends at 199, so a key at 190 shows 9 stars. For
    // the folder id, 16 + 744 puts the key at 760 again.
    const Row rows[] = {
        {"service, key whole at byte 730", echoed(730, raw), 0,
         head + std::string(703, '.') + "********** again"},
        {"service, key cut at byte 767 after 7 bytes", echoed(760, raw), 0,
         head + std::string(733, '.') + "*******"},
        {"service, encoded key cut after 10 bytes", echoed(757, enc), 0,
         head + std::string(730, '.') + "**********"},
        {"service, 4 bytes of the key left", echoed(763, raw), 0,
         head + std::string(736, '.') + "****"},
        {"service, 3 bytes are no piece of the key", echoed(764, raw), 0,
         head + std::string(737, '.') + "key"},
        {"transport, key at byte 190 of its line", std::string(190, '.') + raw, 1,
         kUserShown + std::string(190, '.') + "*********"},
        {"transport, encoded key at byte 190", std::string(190, '.') + enc, 1,
         kUserShown + std::string(190, '.') + "*********"},
        {"transport, key whole", "rejected " + raw + " and " + enc, 1,
         kUserShown + "rejected ********** and **************"},
        {"folder id, key cut at byte 767", std::string(744, '.') + raw, 2,
         "no such folder: " + std::string(744, '.') + "*******"},
    };
    for (const Row &r : rows) {
        scripted_io t;
        Outcome o;
        if (r.who == 0) {
            t.push(scripted_io::answer(200, err("SOME_CODE", r.text)));
            o = validate(settings, &t.io);
        } else if (r.who == 1) {
            t.push(scripted_io::failure(r.text.c_str()));
            o = validate(settings, &t.io);
        } else {
            o = list(r.text.c_str(), settings, &t.io);
        }
        expect_error(o, r.who == 0 ? TVRCH_E_PROTOCOL : r.who == 1 ? TVRCH_E_NETWORK
                                                                    : TVRCH_E_NOTFOUND,
                     r.message, r.what);
        // The first four bytes of either form, "key " and "key%", must be absent from the document
        // even where "key" itself may stay.
        EXPECT_EQ(std::string::npos, o.out.find(raw.substr(0, 4))) << r.what;
        EXPECT_EQ(std::string::npos, o.out.find(enc.substr(0, 4))) << r.what;
    }
}

// The length is counted in characters of the key as given, not in bytes: three e-acute signs are 6
// bytes raw and 18 encoded, yet they stay readable. Only the transport's text is spared; the
// apikey value in the URL is masked for these keys as well.
TEST_F(Frame, KeysOfOneToThreeCharactersAreNeverMasked)
{
    struct Row {
        const char *key_json;  // as the settings give it
        std::string echo;      // the key as given and encoded, echoed by the transport
    } const rows[] = {
        {"a", "a and a"},
        {"ab", "ab and ab"},
        {"a b", "a b and a%20b"},
        {"+", "+ and %2B"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9 and %C3%A9%C3%A9%C3%A9"},
    };
    for (const Row &r : rows) {
        FailingIo io{"echo: " + r.echo};
        Outcome o = validate(std::string(R"({"APIKey":")") + r.key_json + "\"}", &io.io);
        expect_error(o, TVRCH_E_NETWORK, kUserShown + "echo: " + r.echo, r.key_json);
    }
    // Four characters are a key to mask, in both forms.
    FailingIo io{"echo: a b+ and a%20b%2B"};
    Outcome o = validate(R"({"APIKey":"a b+"})", &io.io);
    expect_error(o, TVRCH_E_NETWORK, kUserShown + "echo: **** and ********", "a b+");
}

// The second thread makes no call of its own, so it must find both texts empty, whatever the first
// thread has published.
TEST_F(Frame, ResultsArePerThread)
{
    script_user();
    ASSERT_EQ(TVRCH_OK, validate(kSettingsAbc).rc);
    std::string seen_result = "unset", seen_error = "unset";
    std::thread([&] {
        seen_result = tvadb_result_json();
        seen_error = tvadb_last_error();
    }).join();
    EXPECT_EQ("", seen_result);
    EXPECT_EQ("", seen_error);
    EXPECT_EQ(kValidated, tvadb_result_json());
}

// A thread's next call writes its result where the last result stood, but
// not while that text is one of the call's own arguments: a host may hand
// the last result back, and it must arrive as it was.
TEST_F(Frame, TheLastResultHandedBackAsAnArgumentStaysIntact)
{
    const char kRoot[] = R"([{"name":"torrents","path":"torrents","folder":true,"size":-1}])";
    char out[4096];
    const tvrch_handler *h = tvrch_get();
    ASSERT_EQ(TVRCH_OK, h->list(fake(), kSettings.c_str(), "", out, sizeof out));
    ASSERT_STREQ(kRoot, tvadb_result_json());
    // The path argument points into the very storage where this call would put its result. Were
    // that storage cleared or rewritten first, the message would show an empty or damaged folder
    // name.
    EXPECT_EQ(TVRCH_E_NOTFOUND,
              h->list(fake(), kSettings.c_str(), tvadb_result_json(), out, sizeof out));
    // The comparison uses kRoot because the failed call has left no result to compare with.
    EXPECT_EQ(std::string("no such folder: ") + kRoot, tvadb_last_error());
    // Without such an argument the next call reuses the storage as it likes,
    // and its own result is whole.
    ASSERT_EQ(TVRCH_OK, h->list(fake(), kSettings.c_str(), "", out, sizeof out));
    EXPECT_STREQ(kRoot, out);
    EXPECT_STREQ(kRoot, tvadb_result_json());
}

TEST_F(Frame, HandlerRecordIsConstant)
{
    const tvrch_handler *h = tvrch_get();
    EXPECT_EQ(h, tvrch_get());
    EXPECT_STREQ("ALLDEBRID", h->runtime_type);
    // 0x2f is 47, the number tvadb_caps() gives in the flat API.
    EXPECT_EQ(0x2fu, h->caps);
}

TEST_F(Frame, ManyThreadsOnTheFakeAtOnce)
{
    script_user();
    // Both answers are scripted before the first thread starts, so every call finds its script
    // ready.
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", url41("/magnet/status").c_str(), 200,
                                       ok(R"({"magnets":[{"id":7,"filename":"a","size":1}]})").c_str()));
    const std::string want_list =
        R"([{"name":"a","path":"m7","folder":true,"size":1,"id":"m7","locator":"m7"}])";
    constexpr int kThreads = 8, kRounds = 50;
    std::vector<std::thread> threads;
    // One slot for each thread. A thread writes only to its own, and the slots are read after all
    // joins, so no lock is needed.
    std::vector<int> bad(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Outcome v = validate(kSettingsAbc);
                Outcome l = list("torrents");
                // The buffer and the thread's stored result are both compared, so a text that
                // slipped over from another thread would be noticed in either place.
                if (v.rc != 0 || v.out != kValidated || v.result != kValidated || l.rc != 0 ||
                    l.out != want_list || l.result != want_list)
                    ++bad[t];
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(0, bad[t]) << "thread " << t;
    // Each operation makes one request: 8 threads with 50 rounds give 400 for validate and 800
    // with the lists. A lower number would mean that the fake lost counts between threads.
    EXPECT_EQ(kThreads * kRounds, tvadb_fake_calls("GET", url("/user").c_str()));
    EXPECT_EQ(2 * kThreads * kRounds, tvadb_fake_calls(nullptr, nullptr));
}
