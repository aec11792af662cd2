// The flat exported API and the process-wide transport selection.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ops_support.h"

using namespace ops;

namespace {

// A host transport that answers every GET with a success envelope and counts.
struct CountingIo {
    // Counts POSTs as well, because post() forwards to get().
    int gets = 0;
    int frees = 0;
    // The context is this object's own address, so a copy of the record still counts here, and the
    // object must outlive its use as a transport.
    tavrin_io io{this, &CountingIo::get, &CountingIo::post, &CountingIo::release};
    static int get(void *ctx, const char *, char **b, long *code, char **)
    {
        static_cast<CountingIo *>(ctx)->gets++;
        *b = tvadb_strdup(R"({"status":"success","data":{}})");
        *code = 200;
        return 0;
    }
    static int post(void *ctx, const char *url, const char *, const char *, char **b, long *code,
                    char **e)
    {
        return get(ctx, url, b, code, e);
    }
    // Takes back the body that get() made with tvadb_strdup, so that helper has to allocate memory
    // std::free accepts.
    static void release(void *ctx, void *p)
    {
        static_cast<CountingIo *>(ctx)->frees++;
        std::free(p);
    }
};

class Flat : public FakeTest {
protected:
    void SetUp() override
    {
        FakeTest::SetUp();
        // The selection belongs to the process, not to one test. Without this reset a transport
        // chosen by an earlier test would still answer in NothingSelectedMeansNoTransport.
        tvadb_set_io(nullptr);
        tvadb_fake_set("GET", url("/user").c_str(), 200, ok("{}").c_str());
    }
};

}  // namespace

TEST_F(Flat, NothingSelectedMeansNoTransport)
{
    // The calls run while the array is built, in row order. The loop only compares codes, and the
    // message checked after it is the one left by the download call.
    struct Row {
        const char *name;
        int rc;
    } rows[] = {
        {"validate", tvadb_validate(kSettings.c_str(), nullptr, 0)},
        {"list", tvadb_list(kSettings.c_str(), "torrents", nullptr, 0)},
        {"stream", tvadb_stream_url(kSettings.c_str(), R"({"locator":"x"})", nullptr, 0)},
        {"download", tvadb_download(kSettings.c_str(), "{}", nullptr, 0)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(TVRCH_E_NETWORK, r.rc);
    }
    EXPECT_STREQ("no transport", tvadb_last_error());
}

// A null buffer with capacity 0 asks for the status alone, and the text waits in
// tvadb_result_json(). The handler's own validate() instead answers a capacity of 0 with
// TVRCH_E_BUFFER.
TEST_F(Flat, ProbeCallLeavesTheResultInThreadStorage)
{
    ASSERT_EQ(TVRCH_OK, tvadb_use_fake());
    EXPECT_EQ(TVRCH_OK, tvadb_validate(kSettingsAbc.c_str(), nullptr, 0));
    EXPECT_EQ(kValidated, tvadb_result_json());
    EXPECT_STREQ("", tvadb_last_error());

    // A negative capacity with a buffer is a probe too: nothing is written.
    char junk[128] = "untouched";
    EXPECT_EQ(TVRCH_OK, tvadb_validate(kSettingsAbc.c_str(), junk, -5));
    EXPECT_STREQ("untouched", junk);

    // A failed call also empties the stored result, so the text of the earlier success cannot be
    // taken for its own.
    EXPECT_EQ(TVRCH_E_CONFIG, tvadb_validate("{}", nullptr, 0));
    EXPECT_STREQ("APIKey is empty", tvadb_last_error());
    EXPECT_STREQ("", tvadb_result_json());
}

TEST_F(Flat, BufferCallsPassTheStatusThrough)
{
    tvadb_use_fake();
    // The capacity equals the length of the text and so lacks the one byte for the closing NUL.
    Outcome o = call([](char *out, int cap) { return tvadb_validate(kSettingsAbc.c_str(), out, cap); },
                     static_cast<int>(kValidated.size()));
    EXPECT_EQ(TVRCH_E_BUFFER, o.rc);
    EXPECT_EQ("", o.out);
    EXPECT_EQ("output buffer too small", o.error);
    EXPECT_EQ(kValidated, o.result);

    o = call([](char *out, int cap) { return tvadb_list(kSettings.c_str(), "", out, cap); });
    EXPECT_EQ(TVRCH_OK, o.rc);
    EXPECT_EQ(R"([{"name":"torrents","path":"torrents","folder":true,"size":-1}])", o.out);
}

TEST_F(Flat, SelectionCopiesTheRecord)
{
    CountingIo host;
    tavrin_io rec = host.io;
    ASSERT_EQ(TVRCH_OK, tvadb_set_io(&rec));
    rec.http_get = nullptr;  // the caller's record is not kept
    EXPECT_EQ(TVRCH_OK, tvadb_validate(kSettingsAbc.c_str(), nullptr, 0));
    // One request and one release: the body goes back through the record's release function
    // exactly once.
    EXPECT_EQ(1, host.gets);
    EXPECT_EQ(1, host.frees);

    // A record without a POST function is refused; the old one stays.
    tavrin_io half = host.io;
    half.http_post = nullptr;
    EXPECT_EQ(TVRCH_E_CONFIG, tvadb_set_io(&half));
    half = host.io;
    half.http_get = nullptr;
    EXPECT_EQ(TVRCH_E_CONFIG, tvadb_set_io(&half));
    EXPECT_EQ(TVRCH_OK, tvadb_validate(kSettingsAbc.c_str(), nullptr, 0));
    // The count moves from 1 to 2, so the host still answers after both refused records.
    EXPECT_EQ(2, host.gets);

    // No built-in transport: use_curl fails and changes nothing.
    tvadb_use_fake();
    EXPECT_EQ(TVRCH_E_NOTSUPPORTED, tvadb_use_curl());
    EXPECT_EQ(TVRCH_OK, tvadb_validate(kSettingsAbc.c_str(), nullptr, 0));
    // The host stays at 2 and the fake has 1 call: the fake was still selected after
    // tvadb_use_curl() failed.
    EXPECT_EQ(2, host.gets);
    EXPECT_EQ(1, tvadb_fake_calls("GET", url("/user").c_str()));

    EXPECT_EQ(TVRCH_OK, tvadb_set_io(nullptr));
    EXPECT_EQ(TVRCH_E_NETWORK, tvadb_validate(kSettingsAbc.c_str(), nullptr, 0));
}

TEST_F(Flat, ThreadsSeeOnlyTheirOwnResults)
{
    tvadb_use_fake();
    ASSERT_EQ(TVRCH_OK, tvadb_validate(kSettingsAbc.c_str(), nullptr, 0));
    std::string other_result = "unset", other_error = "unset";
    // join() comes before the strings are read, so they need no lock.
    std::thread([&] {
        tvadb_validate("{}", nullptr, 0);
        other_result = tvadb_result_json();
        other_error = tvadb_last_error();
    }).join();
    EXPECT_EQ("", other_result);
    EXPECT_EQ("APIKey is empty", other_error);
    EXPECT_EQ(kValidated, tvadb_result_json());
    EXPECT_STREQ("", tvadb_last_error());
}

TEST(FlatConstants, ValuesAndHelpers)
{
    EXPECT_STREQ("1.0.0", tvadb_version());
    EXPECT_STREQ("ALLDEBRID", tvadb_runtime_type());
    EXPECT_EQ(47, tvadb_caps());
    EXPECT_EQ(kBase, tvadb_base_url());

    // -7 marks a value nobody wrote. A name without a match returns 0 and leaves both numbers
    // alone; 2019 and 1080p do not count as a season or an episode.
    int s = -7, e = -7;
    EXPECT_EQ(1, tvadb_parse_season_episode("Show.S02E05.mkv", &s, &e));
    EXPECT_EQ(2, s);
    EXPECT_EQ(5, e);
    EXPECT_EQ(1, tvadb_parse_season_episode("Show.S02E05.mkv", nullptr, nullptr));
    s = e = -7;
    EXPECT_EQ(0, tvadb_parse_season_episode("Movie.2019.1080p.mkv", &s, &e));
    EXPECT_EQ(-7, s);
    EXPECT_EQ(-7, e);

    const char *first = tvadb_redact("https://user:pw@h.example/v4/user?apikey=SECRET&x=1");
    EXPECT_STREQ("https://h.example/v4/user?apikey=***&x=1", first);
    const char *second = tvadb_redact("plain");
    // This compares addresses: the second call reuses the storage of the first, so a caller must
    // copy the text before redacting again.
    EXPECT_EQ(first, second);
    EXPECT_STREQ("plain", second);
    EXPECT_STREQ("", tvadb_redact(nullptr));
}

TEST_F(Flat, RedactionCutsAtACharacterAndCleansTheText)
{
    // 10 bytes, then 2-byte characters: 2047 bytes would end inside the
    // 1019th, so 1018 of them stay.
    std::string url = "https://h/";
    for (int i = 0; i < 1500; ++i)
        url += "\xc3\xa9";
    std::string want = "https://h/";
    for (int i = 0; i < 1018; ++i)
        want += "\xc3\xa9";
    // The kept text is 10 + 1018 * 2 = 2046 bytes, one less than the limit, because half a
    // character may not stay.
    EXPECT_EQ(want, tvadb_redact(url.c_str()));

    EXPECT_STREQ("https://h/\xef\xbf\xbdx?apikey=***", tvadb_redact("https://h/\xffx?apikey=K"));
}

TEST_F(Flat, FailuresOverTheFakeGiveStrictUtf8Documents)
{
    ASSERT_EQ(TVRCH_OK, tvadb_use_fake());
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "\xc3\xa9";
    ASSERT_EQ(TVRCH_OK, tvadb_fake_fail("GET", url("/user").c_str(), (text + "\xff").c_str()));
    char out[2048];
    EXPECT_EQ(TVRCH_E_NETWORK, tvadb_validate(kSettings.c_str(), out, sizeof out));
    // 198 bytes are 99 whole characters of the transport's text. The stray 0xFF stands after byte
    // 300, beyond the cut, and leaves no trace.
    std::string want = "GET " + kBase + "/user?agent=moravel&apikey=***: " + text.substr(0, 198);
    EXPECT_EQ(want, tvadb_last_error());
    EXPECT_TRUE(strict_utf8(out));
    EXPECT_EQ(want, error_of(out));

    // A lead byte with nothing after it becomes one replacement character.
    EXPECT_EQ(TVRCH_E_NOTFOUND, tvadb_list(kSettings.c_str(), "no\xc3", nullptr, 0));
    EXPECT_STREQ("no such folder: no\xef\xbf\xbd", tvadb_last_error());
}
