// The call frame and the validate, list and stream operations, driven the
// way a host drives them: through the handler record, on the scripted fake
// and on transports of the tests' own.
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

namespace {

const std::string kValidated =
    R"({"ClientId":"moravel","RuntimeType":"ALLDEBRID","ID":"abc"})";
const std::string kSettingsAbc = R"({"APIKey":"key-12345","ID":"abc"})";

void script_user()
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", url("/user").c_str(), 200,
                                       ok(R"({"user":{"username":"ann","isPremium":true}})").c_str()));
}

// A transport whose every request fails below HTTP with a given text.
struct FailingIo {
    std::string text;
    tavrin_io io{this, &FailingIo::get, &FailingIo::post, nullptr};
    static int get(void *ctx, const char *, char **, long *, char **e)
    {
        *e = tvadb_strdup(static_cast<FailingIo *>(ctx)->text.c_str());
        return -1;
    }
    static int post(void *ctx, const char *url, const char *, const char *, char **b, long *code,
                    char **e)
    {
        return get(ctx, url, b, code, e);
    }
};

}  // namespace

// ===========================================================================
// The call frame
// ===========================================================================

class Frame : public FakeTest {};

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

TEST_F(Frame, NoBufferWritesNothingButPublishes)
{
    script_user();
    for (int cap : {0, -1}) {
        char junk[8] = "ZZZZZZZ";
        int rc = tvrch_get()->validate(fake(), kSettingsAbc.c_str(), junk, cap);
        EXPECT_EQ(TVRCH_E_BUFFER, rc);
        EXPECT_STREQ("ZZZZZZZ", junk);
        EXPECT_EQ(kValidated, tvadb_result_json());
        EXPECT_STREQ("output buffer too small", tvadb_last_error());
    }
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
    const std::string rec = R"({"magnet":")" + magnet + R"(","id":7,"ready":true})";
    const std::string config = R"({"Link":")" + magnet + R"(","Season":1,"Episode":1})";
    struct Row {
        const char *what;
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
                ASSERT_EQ(k, t.calls.size()) << "no request after the first failed one";
                std::string shown = t.calls.back().url;
                shown.replace(shown.find("apikey=" + kKey), 7 + kKey.size(), "apikey=***");
                EXPECT_EQ(t.calls.back().method + " " + shown + ": network is gone", o.error);
                EXPECT_EQ(R"({"error":")" + o.error + R"("})", o.out);
                EXPECT_EQ("", o.result);
            }
            EXPECT_TRUE(t.all_released());
        }
    }
    tvadb_allow_writes(0);
}

TEST_F(Frame, SettingsAreCheckedBeforeTheTransport)
{
    struct Row {
        const char *settings;
        const char *message;
    } rows[] = {
        {nullptr, "settings are NULL"},
        {"[1]", "settings are not a JSON object"},
        {"{}", "APIKey is empty"},
        {R"({"RuntimeType":"OTHER","APIKey":"k"})",
         R"(RuntimeType is "OTHER", this handler is "ALLDEBRID")"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message);
        Outcome o = call([&](char *out, int cap) {
            return tvrch_get()->validate(nullptr, r.settings, out, cap);
        });
        EXPECT_EQ(TVRCH_E_CONFIG, o.rc);
        EXPECT_EQ(r.message, o.error);
        EXPECT_EQ(error_doc(r.message), o.out);
        EXPECT_EQ("", o.result);
    }
}

TEST_F(Frame, ApiKeyIsMaskedInEveryMessage)
{
    FailingIo io{"upstream said: bad key key-12345, retry"};
    Outcome o = validate(kSettings, &io.io);
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    const std::string want =
        "GET " + kBase + "/user?agent=moravel&apikey=***: upstream said: bad key *********, retry";
    EXPECT_EQ(want, o.error);
    EXPECT_EQ(error_doc(want), o.out);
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
            return -1;
        }
        static int post(void *, const char *url, const char *, const char *, char **b, long *c,
                        char **e)
        {
            return get(nullptr, url, b, c, e);
        }
    } echo;
    const std::string key = "SEKRETKEY0123456";
    for (size_t agent_len = 100; agent_len < 200; ++agent_len) {
        std::string settings = R"({"APIKey":")" + key + R"(","CustomName":")" +
                               std::string(agent_len, 'a') + R"("})";
        Outcome o = validate(settings, &echo.io);
        ASSERT_EQ(TVRCH_E_NETWORK, o.rc);
        for (size_t cut = 4; cut <= key.size(); ++cut)
            ASSERT_EQ(std::string::npos, o.error.find(key.substr(0, cut))) << o.error;
    }

    // The key in its URL-encoded form is masked too.
    FailingIo io{"header held a%2Bb%2Fc%3Ddd"};
    Outcome o = validate(R"({"APIKey":"a+b/c=dd"})", &io.io);
    EXPECT_EQ(std::string::npos, o.error.find("a%2Bb%2Fc%3Ddd")) << o.error;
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
    EXPECT_LE(o.error.size(), TVADB_MSG_SIZE - 1) << what;
}

const std::string kUserShown = "GET " + kBase + "/user?agent=moravel&apikey=***: ";

}  // namespace

TEST_F(Frame, EveryMessageIsCleanUtf8CutAtACharacter)
{
    struct Row {
        const char *what;
        std::function<Outcome(scripted_io &)> run;
        int rc;
        std::string message;
    };
    auto service_says = [](const std::string &text) {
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
    auto folder = [](const std::string &id) {
        return [id](scripted_io &t) { return list(id.c_str(), kSettings, &t.io); };
    };
    auto settings = [](const std::string &json) {
        return [json](scripted_io &t) { return validate(json, &t.io); };
    };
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
        return std::string(at - head.size(), '.') + form + " again";
    };
    struct Row {
        const char *what;
        std::string text;     // what the service, transport or host repeats
        int who;              // 0 service, 1 transport, 2 folder id
        std::string message;  // the last error
    };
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
        EXPECT_EQ(std::string::npos, o.out.find(raw.substr(0, 4))) << r.what;
        EXPECT_EQ(std::string::npos, o.out.find(enc.substr(0, 4))) << r.what;
    }
}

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
    EXPECT_EQ(TVRCH_E_NOTFOUND,
              h->list(fake(), kSettings.c_str(), tvadb_result_json(), out, sizeof out));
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
    EXPECT_EQ(0x2fu, h->caps);
}

TEST_F(Frame, ManyThreadsOnTheFakeAtOnce)
{
    script_user();
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", url41("/magnet/status").c_str(), 200,
                                       ok(R"({"magnets":[{"id":7,"filename":"a","size":1}]})").c_str()));
    const std::string want_list =
        R"([{"name":"a","path":"m7","folder":true,"size":1,"id":"m7","locator":"m7"}])";
    constexpr int kThreads = 8, kRounds = 50;
    std::vector<std::thread> threads;
    std::vector<int> bad(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Outcome v = validate(kSettingsAbc);
                Outcome l = list("torrents");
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
    EXPECT_EQ(kThreads * kRounds, tvadb_fake_calls("GET", url("/user").c_str()));
    EXPECT_EQ(2 * kThreads * kRounds, tvadb_fake_calls(nullptr, nullptr));
}

// ===========================================================================
// validate
// ===========================================================================

class Validate : public FakeTest {};

TEST_F(Validate, EchoesTheAccountIdAndDefaultAgent)
{
    script_user();
    Outcome o = validate(kSettingsAbc);
    EXPECT_EQ(TVRCH_OK, o.rc);
    EXPECT_EQ(kValidated, o.out);
    EXPECT_EQ(url("/user"), tvadb_fake_last_url());
}

TEST_F(Validate, GeneratesAnIdentifierWhenTheSettingsHaveNone)
{
    script_user();
    Outcome o = validate(R"({"APIKey":"key-12345","ID":" \t"})");
    ASSERT_EQ(TVRCH_OK, o.rc);
    std::smatch m;
    std::regex doc(R"re(\{"ClientId":"moravel","RuntimeType":"ALLDEBRID","ID":"([0-9a-f]{8})-([0-9a-f]{4})-(4[0-9a-f]{3})-(9[0-9a-f]{3})-([0-9a-f]{12})"\})re");
    ASSERT_TRUE(std::regex_match(o.out, m, doc)) << o.out;
    // The fourth group's last three digits come from the same word as the
    // fifth group's last three.
    EXPECT_EQ(m[4].str().substr(1), m[5].str().substr(9));
    Outcome again = validate(R"({"APIKey":"key-12345"})");
    EXPECT_NE(o.out, again.out);
}

TEST_F(Validate, AgentAndKeyTravelEncodedAndComeBackEscaped)
{
    // A route for agent=moravel answers any agent value.
    ASSERT_EQ(TVRCH_OK,
              tvadb_fake_set("GET", (kBase + "/user?agent=moravel&apikey=a%2Bb%2Fc~d.e_f-g").c_str(),
                             200, ok("{}").c_str()));
    Outcome o = validate(R"({"APIKey":"a+b/c~d.e_f-g","CustomName":"Living \"Room\"","ID":"x"})");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"ClientId":"Living \"Room\"","RuntimeType":"ALLDEBRID","ID":"x"})", o.out);
    EXPECT_EQ(kBase + "/user?agent=Living%20%22Room%22&apikey=a%2Bb%2Fc~d.e_f-g",
              tvadb_fake_last_url());
}

TEST_F(Validate, Failures)
{
    const std::string u = url("/user");
    struct Row {
        const char *name;
        int code;  // 0: a failure route
        std::string body;
        int rc;
        std::string message;
        const char *want_code = "";  // the code beside the message
    } rows[] = {
        {"unscripted 404", -1, "", TVRCH_E_NOTFOUND, "user request answered HTTP 404"},
        {"500", 500, "oops", TVRCH_E_NETWORK, "user request answered HTTP 500"},
        {"401", 401, "", TVRCH_E_AUTH, "user request answered HTTP 401"},
        {"transport", 0, "", TVRCH_E_NETWORK,
         "GET " + kBase + "/user?agent=moravel&apikey=***: connection refused"},
        {"refused key", 200, err("AUTH_BAD_APIKEY", "The apikey is invalid"), TVRCH_E_AUTH,
         "AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid", "AUTH_BAD_APIKEY"},
        {"blocked", 200, err("AUTH_BLOCKED", "Banned"), TVRCH_E_AUTH,
         "AllDebrid error AUTH_BLOCKED: Banned", "AUTH_BLOCKED"},
        {"not json", 200, "<html>", TVRCH_E_PROTOCOL, "response is not a JSON object"},
        {"no data", 200, R"({"status":"success"})", TVRCH_E_PROTOCOL,
         "success response has no data"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tvadb_fake_reset();
        if (r.code == 0)
            tvadb_fake_fail("GET", u.c_str(), nullptr);
        else if (r.code > 0)
            tvadb_fake_set("GET", u.c_str(), r.code, r.body.c_str());
        Outcome o = validate();
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.message, o.error);
        EXPECT_EQ(r.message, error_of(o.out));
        EXPECT_EQ(r.want_code, code_of(o.out));
    }
}

TEST_F(Validate, SentinelKeyGetsTheBuiltInRefusal)
{
    Outcome o = validate(R"({"APIKey":"QX-NOP-ZZT"})");
    EXPECT_EQ(TVRCH_E_AUTH, o.rc);
    EXPECT_EQ("AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid", o.error);
}

// ===========================================================================
// list
// ===========================================================================

class List : public FakeTest {};

TEST_F(List, RootIsFixedAndSendsNothing)
{
    const std::string root = R"([{"name":"torrents","path":"torrents","folder":true,"size":-1}])";
    for (const char *id : {static_cast<const char *>(nullptr), ""}) {
        Outcome o = list(id);
        EXPECT_EQ(TVRCH_OK, o.rc);
        EXPECT_EQ(root, o.out);
    }
    FailingIo io{"down"};
    EXPECT_EQ(root, list("", kSettings, &io.io).out);
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
}

TEST_F(List, FolderIdsRouteToTheirLevel)
{
    const std::string magnets = ok(R"({"magnets":[]})");
    tvadb_fake_set("GET", url("/magnet/status").c_str(), 200, magnets.c_str());
    struct Row {
        const char *id;
        const char *requested;  // the id[] parameter, or "" for the magnet list
    } routed[] = {
        {"torrents", ""},
        {"/torrents", ""},
        {"m0", "0"},
        {"m007", "7"},
        {"m12abc", "12"},
        {"m99999999999999999999", "9223372036854775807"},
    };
    for (const Row &r : routed) {
        SCOPED_TRACE(r.id);
        std::string want = r.requested[0] ? url("/magnet/files", std::string("&id[]=") + r.requested)
                                          : url("/magnet/status");
        if (r.requested[0])
            tvadb_fake_set("GET", want.c_str(), 200, ok(R"({"magnets":[{"id":1,"files":[]}]})").c_str());
        Outcome o = list(r.id);
        EXPECT_EQ(TVRCH_OK, o.rc) << o.error;
        EXPECT_EQ("[]", o.out);
        EXPECT_EQ(want, tvadb_fake_last_url());
    }
    for (const char *id : {"m", "mx1", "M1", "torrents/", "Torrents", "x"}) {
        SCOPED_TRACE(id);
        int before = tvadb_fake_calls(nullptr, nullptr);
        Outcome o = list(id);
        EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);
        EXPECT_EQ(std::string("no such folder: ") + id, o.error);
        EXPECT_EQ(before, tvadb_fake_calls(nullptr, nullptr));
    }
}

TEST_F(List, MagnetsBecomeFolders)
{
    const std::string answer = ok(R"({"magnets":[
        {"id":123456,"filename":"Big.Buck.Bunny.1080p","size":276134947,"status":"Ready","statusCode":4,"downloaded":276134947},
        {"id":12.0,"filename":"real id is skipped","size":1},
        {"id":5,"size":10},
        {"id":6,"filename":"","size":10},
        "not an object",
        {},
        {"id":0,"filename":"Quote \" back \\ tab \t bell \u0007 caf\u00e9 \u6f22","status":"Downloading","statusCode":1},
        {"id":77,"filename":"Sintel","size":1.5e9,"status":"Queued"}
    ]})");
    tvadb_fake_set("GET", url41("/magnet/status").c_str(), 200, answer.c_str());
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(
        "[{\"name\":\"Big.Buck.Bunny.1080p\",\"path\":\"m123456\",\"folder\":true,\"size\":276134947,"
        "\"id\":\"m123456\",\"locator\":\"m123456\",\"status\":\"Ready\",\"ready\":true},"
        "{\"name\":\"Quote \\\" back \\\\ tab \\t bell \\u0007 caf\xc3\xa9 \xe6\xbc\xa2\",\"path\":\"m0\","
        "\"folder\":true,\"size\":-1,\"id\":\"m0\",\"locator\":\"m0\",\"status\":\"Downloading\",\"ready\":false},"
        "{\"name\":\"Sintel\",\"path\":\"m77\",\"folder\":true,\"size\":-1,\"id\":\"m77\",\"locator\":\"m77\","
        "\"status\":\"Queued\"}]",
        o.out);
}

// A name read as it stands from the answer is still written with DEL
// escaped, as every other name is.
TEST_F(List, RawDelInAMagnetNameIsEscaped)
{
    tvadb_fake_set("GET", url("/magnet/status").c_str(), 200,
                   ok("{\"magnets\":[{\"id\":5,\"filename\":\"a\x7f" "b\",\"size\":9}]}").c_str());
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"([{"name":"a\u007fb","path":"m5","folder":true,"size":9,"id":"m5","locator":"m5"}])",
              o.out);
}

TEST_F(List, UnexpectedMagnetShapesListNothing)
{
    for (const char *data : {R"({"magnets":{"id":1}})", R"({})", R"([])", R"({"magnets":[]})", "null"}) {
        SCOPED_TRACE(data);
        tvadb_fake_set("GET", url("/magnet/status").c_str(), 200, ok(data).c_str());
        Outcome o = list("torrents");
        EXPECT_EQ(TVRCH_OK, o.rc);
        EXPECT_EQ("[]", o.out);
    }
}

TEST_F(List, MagnetFilesAreFlattened)
{
    const std::string answer = ok(R"({"magnets":[{"id":"42","files":[
        {"n":"Show.S01","e":[
            {"n":"Show.S01E01.mkv","s":734003200,"l":"https://alldebrid.com/f/AAA"},
            {"n":"Extras","e":[{"n":"Making \"of\".mkv","s":1024,"l":"https://alldebrid.com/f/BBB"}]},
            {"n":"Show.S01E02.mkv","s":734003201}
        ]},
        {"n":"README\\notes.txt","s":12,"l":"https://alldebrid.com/f/CCC"}
    ]}]})");
    tvadb_fake_set("GET", url("/magnet/files", "&id[]=42").c_str(), 200, answer.c_str());
    Outcome o = list("m42");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(
        R"([{"name":"Show.S01/Show.S01E01.mkv","path":"Show.S01/Show.S01E01.mkv","folder":false,"size":734003200,"locator":"https://alldebrid.com/f/AAA","id":"Show.S01/Show.S01E01.mkv"},)"
        R"({"name":"Show.S01/Extras/Making \"of\".mkv","path":"Show.S01/Extras/Making \"of\".mkv","folder":false,"size":1024,"locator":"https://alldebrid.com/f/BBB","id":"Show.S01/Extras/Making \"of\".mkv"},)"
        R"({"name":"Show.S01/Show.S01E02.mkv","path":"Show.S01/Show.S01E02.mkv","folder":false,"size":734003201,"locator":null,"id":"Show.S01/Show.S01E02.mkv"},)"
        R"({"name":"README\\notes.txt","path":"README\\notes.txt","folder":false,"size":12,"locator":"https://alldebrid.com/f/CCC","id":"README\\notes.txt"}])",
        o.out);
}

TEST_F(List, MagnetFileFailures)
{
    const std::string u = url("/magnet/files", "&id[]=99999");
    struct Row {
        const char *name;
        int code;
        std::string body;
        int rc;
        std::string message;
        std::string out;
        const char *want_code = "";  // the code beside the message
    } rows[] = {
        {"404", 404, "", TVRCH_E_NOTFOUND, "magnet/files answered HTTP 404", ""},
        {"429", 429, "", TVRCH_E_RATE, "magnet/files answered HTTP 429", ""},
        {"unknown id inside a success envelope", 200,
         ok(R"({"magnets":[{"id":"99999","error":{"code":"MAGNET_INVALID_ID","message":"Magnet ID is invalid."}}]})"),
         TVRCH_E_NOTFOUND, "AllDebrid error MAGNET_INVALID_ID: Magnet ID is invalid.", "",
         "MAGNET_INVALID_ID"},
        {"not ready inside a success envelope", 200,
         ok(R"({"magnets":[{"id":"99999","error":{"code":"MAGNET_NOT_READY","message":"Not ready yet"}}]})"),
         TVRCH_E_PROTOCOL, "AllDebrid error MAGNET_NOT_READY: Not ready yet", "",
         "MAGNET_NOT_READY"},
        {"empty tree", 200, ok(R"({"magnets":[{"id":"99999","files":[]}]})"), TVRCH_OK, "", "[]"},
        {"service error", 200, err("MAGNET_INVALID_ID", "bad"), TVRCH_E_NOTFOUND,
         "AllDebrid error MAGNET_INVALID_ID: bad", "", "MAGNET_INVALID_ID"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tvadb_fake_set("GET", u.c_str(), r.code, r.body.c_str());
        Outcome o = list("m99999");
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.message, o.error);
        if (r.rc == TVRCH_OK) {
            EXPECT_EQ(r.out, o.out);
        } else {
            EXPECT_EQ(r.message, error_of(o.out));
            EXPECT_EQ(r.want_code, code_of(o.out));
        }
    }
}

// A few MB of answer whose folder names repeat in every file's path would
// make a listing of gigabytes; the tree is refused once the paths pass
// 32 MiB. A real magnet of 65536 files with 400-byte paths still lists.
TEST_F(List, MagnetTreesPastThePathBoundFail)
{
    const std::string u = url("/magnet/files", "&id[]=42");
    for (const hostile_tree &r : kHostileTrees) {
        SCOPED_TRACE(r.name);
        const std::string answer =
            ok(R"({"magnets":[{"id":"42","files":)" + big_tree(r.levels, r.name_len, r.pad) + "}]}");
        tvadb_fake_set("GET", u.c_str(), 200, answer.c_str());
        Outcome o = list("m42");
        EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
        EXPECT_EQ(kTreeTooLong, o.error);
        EXPECT_EQ(error_doc(kTreeTooLong), o.out);
        EXPECT_EQ("", o.result);
    }

    // 300-byte folder name, 99-byte file names.
    tvadb_fake_set("GET", u.c_str(), 200,
                   ok(R"({"magnets":[{"id":"42","files":)" + big_tree(1, 300, 89) + "}]}").c_str());
    // The listing is 80 MB: it is checked in the caller's buffer without
    // further copies, by its length, its ends and its equality with the
    // last result.
    const size_t kLength = 83667253;
    std::string out(kLength + 1, 'Z');
    int rc = tvrch_get()->list(fake(), kSettings.c_str(), "m42", &out[0],
                               static_cast<int>(out.size()));
    ASSERT_EQ(TVRCH_OK, rc) << tvadb_last_error();
    ASSERT_EQ(kLength, std::strlen(out.c_str()));
    out.pop_back();
    const std::string folder(300, 'a');
    const std::string first = folder + "/f00000" + std::string(89, 'x') + ".mkv";
    const std::string last = folder + "/f65535" + std::string(89, 'x') + ".mkv";
    const std::string first_item = R"([{"name":")" + first + R"(","path":")" + first +
                                   R"(","folder":false,"size":0,"locator":"L0","id":")" + first +
                                   R"("},)";
    const std::string last_item = R"(,{"name":")" + last + R"(","path":")" + last +
                                  R"(","folder":false,"size":65535,"locator":"L65535","id":")" +
                                  last + R"("}])";
    EXPECT_EQ(0, out.compare(0, first_item.size(), first_item));
    EXPECT_EQ(0, out.compare(kLength - last_item.size(), last_item.size(), last_item));
    EXPECT_EQ(0, std::strcmp(out.c_str(), tvadb_result_json()));
}

// ===========================================================================
// stream_url
// ===========================================================================

class Stream : public FakeTest {};

TEST_F(Stream, UnlocksTheListedLocator)
{
    const std::string link = "https://alldebrid.com/f/A b&c";
    const std::string u = url("/link/unlock", "&link=https%3A%2F%2Falldebrid.com%2Ff%2FA%20b%26c");
    tvadb_fake_set("GET", u.c_str(), 200,
                   ok(R"({"link":"https://dl.example.net/dl/abc/Show.S01E01.mkv","host":"alldebrid","filename":"Show.S01E01.mkv","filesize":734003200,"streaming":[]})").c_str());
    const std::string entry = R"({"name":"Show.S01E01.mkv","path":"Show.S01E01.mkv","folder":false,"size":1,"locator":")" +
                              link + R"(","id":"Show.S01E01.mkv"})";
    Outcome o = stream(entry.c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"url":"https://dl.example.net/dl/abc/Show.S01E01.mkv","name":"Show.S01E01.mkv","size":734003200})",
              o.out);
    EXPECT_EQ(u, tvadb_fake_last_url());
}

TEST_F(Stream, MissingNameAndSize)
{
    tvadb_fake_set("GET", url("/link/unlock", "&link=L1").c_str(), 200,
                   ok(R"({"link":"https://dl.example.net/x","filesize":1.5})").c_str());
    Outcome o = stream(R"({"locator":null,"path":"L1"})");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"url":"https://dl.example.net/x","name":null,"size":-1})", o.out);
}

TEST_F(Stream, Failures)
{
    const std::string u = url("/link/unlock", "&link=L1");
    struct Row {
        const char *name;
        int code;  // 0: no route scripted
        std::string body;
        const char *entry;
        int rc;
        std::string message;
        int requests;
    } rows[] = {
        {"rate", 429, "", R"({"locator":"L1"})", TVRCH_E_RATE, "link/unlock answered HTTP 429", 1},
        {"no link", 200, ok(R"({"link":""})"), R"({"locator":"L1"})", TVRCH_E_PROTOCOL,
         "link/unlock returned no link", 1},
        {"host down", 200, err("LINK_HOST_NOT_SUPPORTED", "Host not supported"),
         R"({"locator":"L1"})", TVRCH_E_NOTFOUND,
         "AllDebrid error LINK_HOST_NOT_SUPPORTED: Host not supported", 1},
        {"entry not json", 0, "", "not json", TVRCH_E_CONFIG, "entry is not a JSON object", 0},
        {"entry null", 0, "", nullptr, TVRCH_E_CONFIG, "entry is not a JSON object", 0},
        {"entry empty", 0, "", "{}", TVRCH_E_NOTFOUND, "entry has no locator/link/path", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tvadb_fake_reset();
        if (r.code)
            tvadb_fake_set("GET", u.c_str(), r.code, r.body.c_str());
        Outcome o = stream(r.entry);
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.message, o.error);
        EXPECT_EQ(r.requests, tvadb_fake_calls(nullptr, nullptr));
    }
}

TEST_F(Stream, OverlongUrlIsRefusedBeforeAnyRequest)
{
    std::string entry = R"({"locator":")" + std::string(3000, '/') + R"("})";
    Outcome o = stream(entry.c_str());
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    EXPECT_EQ("request URL longer than 8 KiB", o.error);
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
}
