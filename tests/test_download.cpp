// The download request and the download flow: every request sequence a
// download can make, checked on the fake with its URLs and bodies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ops_support.h"

using namespace ops;

namespace {

// The magnet text appears twice, plain here and percent-encoded below, so a change to one has to
// be made in both. Records and request documents carry the plain form; the routes set on the fake
// use the encoded one.
const std::string kMagnet = "magnet:?xt=urn:btih:" + kHash + "&dn=Show.S01";
// Written out by hand: ':' is %3A, '?' is %3F, '=' is %3D and '&' is %26, while the dot in
// Show.S01 stays as it is. The hash goes in unchanged.
const std::string kMagnetEnc =
    "magnet%3A%3Fxt%3Durn%3Abtih%3A" + kHash + "%26dn%3DShow.S01";
// The brackets of magnets[] stay literal in the URL; only the value after the equals sign is
// encoded.
const std::string kUpload = url("/magnet/upload", "&magnets[]=" + kMagnetEnc);
const std::string kUploadFile = url("/magnet/upload/file");
// The id here and in kDelete has to equal the one record() writes, because the flow takes it from
// the upload answer and builds these URLs from it.
const std::string kFiles = url("/magnet/files", "&id[]=123456");
const std::string kDelete = url("/magnet/delete", "&id=123456");

// One magnet entry as the service sends it. Tests compare it with the output of download() as
// text, so key order and spacing count. The size, 2202009600, is above 2147483647 and would not
// fit a signed 32-bit integer.
std::string record(bool ready)
{
    return std::string(R"({"magnet":")") + kMagnet + R"(","hash":")" + kHash +
           R"(","name":"Show.S01","size":2202009600,"ready":)" + (ready ? "true" : "false") +
           R"(,"id":123456})";
}

// The second entry is ready whatever the argument says. With upload_answer(false), a flow that
// looked past the first entry would go on to ask for files, and the call counts would show it.
std::string upload_answer(bool ready)
{
    return ok(R"({"magnets":[)" + record(ready) + R"(,{"id":2,"ready":true}]})");
}

// The id is a JSON string here but a number in record(), so both spellings have to be accepted.
// The argument is the text of a whole JSON array.
std::string files_answer(const std::string &files)
{
    return ok(R"({"magnets":[{"id":"123456","files":)" + files + "}]}");
}

// Expects a link that is already percent-encoded. Short links such as L3 contain nothing to encode
// and can be passed as they are.
std::string unlock_url(const std::string &link_enc)
{
    return url("/link/unlock", "&link=" + link_enc);
}

std::string unlock_answer(const std::string &name, long long size)
{
    return ok(R"({"link":"https://dl.example.net/dl/)" + name + R"(","filename":")" + name +
              R"(","filesize":)" + std::to_string(size) + "}");
}

// The extra text is pasted straight after the Link value, so it must begin with a comma, as in
// ,"KeepInstantOnly":true.
std::string config(const std::string &extra = "")
{
    return R"({"Link":")" + kMagnet + "\"" + extra + "}";
}

// Opens the write gate for each test, since download() refuses before any request while it is
// closed. The test of the gate itself closes it again as its first step.
class Download : public FakeTest {
protected:
    void SetUp() override
    {
        FakeTest::SetUp();
        tvadb_allow_writes(1);
    }
};

}  // namespace

// ===========================================================================
// The request document
// ===========================================================================

TEST(DownloadRequest, ParsesKeysTypesAndLimits)
{
    // Rows pin the type rules. FullSeason 1 and KeepInstantOnly "true" are not booleans and count
    // as 0; Season 2.0 is not an integer and gives 0; Episode 4294967297 is 2^32 + 1 and comes out
    // as 1. Of two Link keys the first decides: "x" then 5 parses, 5 then "x" has no Link. A Link
    // of 3072 bytes passes and one of 3073 fails, with Season 3 not kept.
    struct Row {
        std::string json;
        int rc;
        const char *message;
        int full, season, episode, keep;
    } rows[] = {
        {R"({"Link":"x","FullSeason":true,"Season":2,"Episode":-3,"KeepInstantOnly":true})", 0, "", 1, 2, -3, 1},
        {R"({"Link":"x","FullSeason":1,"Season":2.0,"Episode":4294967297,"KeepInstantOnly":"true"})", 0, "", 0, 0, 1, 0},
        {R"({"Link":"x","Link":5})", 0, "", 0, 0, 0, 0},
        {R"({"Link":5,"Link":"x"})", TVRCH_E_CONFIG, "config has no Link", 0, 0, 0, 0},
        {"{}", TVRCH_E_CONFIG, "config has no Link", 0, 0, 0, 0},
        {R"({"Link":""})", TVRCH_E_CONFIG, "config has no Link", 0, 0, 0, 0},
        {"[]", TVRCH_E_CONFIG, "config is not a JSON object", 0, 0, 0, 0},
        {"{\"Link\":\"x\",}", TVRCH_E_CONFIG, "config is not a JSON object", 0, 0, 0, 0},
        {R"({"Link":")" + std::string(3072, 'a') + "\"}", 0, "", 0, 0, 0, 0},
        {R"({"Link":")" + std::string(3073, 'a') + R"(","Season":3})", TVRCH_E_CONFIG,
         "Link longer than 3 KiB", 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.json.substr(0, 80));
        // Every field starts as junk, so a field the parser forgets shows up as 9. The pointer
        // value 1 also means the parser must overwrite link without reading or freeing what was
        // there.
        tvadb_dlcfg c{reinterpret_cast<char *>(1), 9, 9, 9, 9};
        char msg[TVADB_MSG_SIZE];
        junk(msg);
        // Ends the junk, so that the string comparison below stays inside the buffer even if the
        // parser wrote no message.
        msg[sizeof msg - 1] = '\0';
        EXPECT_EQ(r.rc, tvadb_dlcfg_parse(r.json.c_str(), &c, msg, sizeof msg));
        // The message is compared for failures only; the empty text in the successful rows is just
        // a filler.
        if (r.rc != 0) {
            EXPECT_STREQ(r.message, msg);
            EXPECT_EQ(nullptr, c.link);
        } else {
            ASSERT_NE(nullptr, c.link);
        }
        // Checked after failures as well: a refused document leaves all four numbers at 0, not at
        // the 9 they started with.
        EXPECT_EQ(r.full, c.full_season);
        EXPECT_EQ(r.season, c.season);
        EXPECT_EQ(r.episode, c.episode);
        EXPECT_EQ(r.keep, c.keep_instant_only);
        tvadb_dlcfg_free(&c);
        // The second call checks that freeing leaves the struct in a state that can be freed
        // again.
        tvadb_dlcfg_free(&c);
    }
    tvadb_dlcfg c{};
    char msg[64];
    // A null document is reported like one of the wrong type, with the same code and message as
    // "[]".
    EXPECT_EQ(TVRCH_E_CONFIG, tvadb_dlcfg_parse(nullptr, &c, msg, sizeof msg));
    EXPECT_STREQ("config is not a JSON object", msg);
}

// ===========================================================================
// The write gate
// ===========================================================================

TEST_F(Download, RefusedUntilWritesAreAllowed)
{
    tvadb_allow_writes(0);
    // The text is not JSON, yet the answer is the refusal and not a config error, which shows that
    // the gate is tested before the document is parsed.
    Outcome o = download("not json at all");
    EXPECT_EQ(TVRCH_E_REFUSED_WRITE, o.rc);
    EXPECT_EQ("download() adds transfers to the account; call tvadb_allow_writes(1) first", o.error);
    // Two null arguments count every request, whatever its method or URL.
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));

    // The gate opens for 5 as it does for 1. The same bad text now reaches the parser and gives
    // the config error instead.
    tvadb_allow_writes(5);
    o = download("not json at all");
    EXPECT_EQ(TVRCH_E_CONFIG, o.rc);
    EXPECT_EQ("config is not a JSON object", o.error);

    tvadb_allow_writes(0);
    // A valid document this time, so the refusal can only come from the gate having been closed
    // again.
    EXPECT_EQ(TVRCH_E_REFUSED_WRITE, download(config().c_str()).rc);
}

// ===========================================================================
// Magnet links
// ===========================================================================

TEST_F(Download, MagnetNotReadyAddsOnly)
{
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(false).c_str());
    Outcome o = download(config().c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // The output is the first entry of the upload answer, character for character, without the
    // surrounding envelope.
    EXPECT_EQ(record(false), o.out);
    EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(1, tvadb_fake_calls("POST", kUpload.c_str()));
    EXPECT_STREQ("", tvadb_fake_last_body(kUpload.c_str()));  // the magnet travels in the query
}

TEST_F(Download, MagnetNotReadyWithKeepInstantOnlyIsDeleted)
{
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(false).c_str());
    // Deleting is a GET with the id in the query, so the route has to be set for that method.
    tvadb_fake_set("GET", kDelete.c_str(), 200, ok(R"({"message":"Magnet was successfully deleted"})").c_str());
    Outcome o = download(config(R"(,"KeepInstantOnly":true)").c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // The record is still returned although the magnet has just been removed from the account.
    EXPECT_EQ(record(false), o.out);
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(1, tvadb_fake_calls("GET", kDelete.c_str()));

    // A delete that fails makes the whole download fail with the error of the delete, even though
    // the upload succeeded. An error envelope inside HTTP 200 counts as a failure too.
    struct Row {
        int code;
        std::string body;
        int rc;
        const char *message;
    } fails[] = {
        {500, "", TVRCH_E_NETWORK, "magnet/delete answered HTTP 500"},
        {200, err("MAGNET_INVALID_ID", "gone"), TVRCH_E_NOTFOUND, "AllDebrid error MAGNET_INVALID_ID: gone"},
    };
    for (const Row &r : fails) {
        SCOPED_TRACE(r.message);
        // Replaces the delete answer only; the upload route set at the top keeps serving each
        // pass.
        tvadb_fake_set("GET", kDelete.c_str(), r.code, r.body.c_str());
        o = download(config(R"(,"KeepInstantOnly":true)").c_str());
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.message, o.error);
    }
}

TEST_F(Download, ReadyMagnetUnlocksTheLargestFile)
{
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(true).c_str());
    // nolink.mkv is the largest at 99999 but has no link and is passed over. big-a.mkv and
    // big-b.mkv tie at 9000, and the first in listing order wins.
    tvadb_fake_set("GET", kFiles.c_str(), 200,
                   files_answer(R"([{"n":"Show.S01","e":[
                       {"n":"sample.mkv","s":1000,"l":"https://alldebrid.com/f/small"},
                       {"n":"big-a.mkv","s":9000,"l":"https://alldebrid.com/f/big-a"},
                       {"n":"nolink.mkv","s":99999},
                       {"n":"big-b.mkv","s":9000,"l":"https://alldebrid.com/f/big-b"}]}])").c_str());
    const std::string u = unlock_url("https%3A%2F%2Falldebrid.com%2Ff%2Fbig-a");
    tvadb_fake_set("GET", u.c_str(), 200, unlock_answer("big-a.mkv", 9000).c_str());
    Outcome o = download(config().c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"InstantURL":"https://dl.example.net/dl/big-a.mkv","InstantName":"big-a.mkv","InstantSize":9000,"Payload":)" +
                  record(true) + "}",
              o.out);
    // Upload, files and unlock, one request each.
    EXPECT_EQ(3, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(u, tvadb_fake_last_url());
}

TEST_F(Download, ZeroByteFileQualifiesUnknownSizeDoesNot)
{
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(true).c_str());
    // huge.mkv has a link, but its size is a string and so counts as unknown, which rules it out.
    // A size of 0 is a known size, so empty.txt is chosen.
    tvadb_fake_set("GET", kFiles.c_str(), 200,
                   files_answer(R"([{"n":"huge.mkv","s":"big","l":"L-huge"},{"n":"empty.txt","s":0,"l":"L-empty"}])").c_str());
    tvadb_fake_set("GET", unlock_url("L-empty").c_str(), 200,
                   ok(R"({"link":"https://dl.example.net/e"})").c_str());
    Outcome o = download(config().c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // Name and size come from the unlock answer, not from the listing, which had empty.txt and 0.
    // As the answer gives neither, they become null and -1.
    EXPECT_EQ(R"({"InstantURL":"https://dl.example.net/e","InstantName":null,"InstantSize":-1,"Payload":)" +
                  record(true) + "}",
              o.out);

    // One file lacks a size and the other lacks a link, so neither can be picked. A listing that
    // has files but no usable one is an error, unlike an empty listing.
    tvadb_fake_set("GET", kFiles.c_str(), 200,
                   files_answer(R"([{"n":"huge.mkv","l":"L-huge"},{"n":"x.mkv","s":5}])").c_str());
    o = download(config().c_str());
    EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
    EXPECT_EQ("ready magnet has no usable links", o.error);
}

TEST_F(Download, EpisodeModePicksTheRequestedEpisode)
{
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(true).c_str());
    // Three names hold S01E03. The first has no link and is skipped, L3 is the next in order and
    // wins, and L3b is never tried. LX is by far the largest, which would show a wrong fall back
    // to size.
    tvadb_fake_set("GET", kFiles.c_str(), 200,
                   files_answer(R"([{"n":"Show.S01","e":[
                       {"n":"Show.S01E01.mkv","s":700,"l":"L1"},
                       {"n":"Show.S01E03.nolink.mkv","s":700},
                       {"n":"Show.S01E03.mkv","s":600,"l":"L3"},
                       {"n":"Show.S01E03.again.mkv","s":600,"l":"L3b"},
                       {"n":"Show.S01.Complete.Extras.mkv","s":99999,"l":"LX"}]}])").c_str());
    tvadb_fake_set("GET", unlock_url("L3").c_str(), 200, unlock_answer("Show.S01E03.mkv", 600).c_str());

    Outcome o = download(config(R"(,"FullSeason":true,"Season":1,"Episode":3)").c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"InstantURL":"https://dl.example.net/dl/Show.S01E03.mkv","InstantName":"Show.S01E03.mkv","InstantSize":600,"Payload":)" +
                  record(true) + "}",
              o.out);

    // An unlock failure of the matching file ends the operation.
    tvadb_fake_set("GET", unlock_url("L3").c_str(), 503, "");
    o = download(config(R"(,"FullSeason":true,"Season":1,"Episode":3)").c_str());
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    EXPECT_EQ("link/unlock answered HTTP 503", o.error);
    // The second file for the same episode is not used as a substitute.
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, unlock_url("L3b").c_str()));

    // No season given: nothing can match; the magnet stays, no unlock.
    int before = tvadb_fake_calls(nullptr, nullptr);
    o = download(config(R"(,"FullSeason":true,"Episode":3,"KeepInstantOnly":true)").c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(record(true), o.out);
    // The two further requests are the upload and the file listing.
    EXPECT_EQ(before + 2, tvadb_fake_calls(nullptr, nullptr));
    // KeepInstantOnly does not delete here: the magnet is ready and has files, only none that
    // matches the request.
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, kDelete.c_str()));

    // Episode 0 falls back to the largest file.
    tvadb_fake_set("GET", unlock_url("LX").c_str(), 200, unlock_answer("extras.mkv", 99999).c_str());
    o = download(config(R"(,"FullSeason":true,"Season":1,"Episode":0)").c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // LX is picked with its 99999 bytes, although its name carries no episode number.
    EXPECT_EQ(1, tvadb_fake_calls("GET", unlock_url("LX").c_str()));
}

TEST_F(Download, ReadyMagnetWithoutFilesBehavesAsNotReady)
{
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(true).c_str());
    tvadb_fake_set("GET", kFiles.c_str(), 200, files_answer("[]").c_str());
    tvadb_fake_set("GET", kDelete.c_str(), 200, ok("{}").c_str());
    Outcome o = download(config(R"(,"KeepInstantOnly":true)").c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(record(true), o.out);
    // Upload, files and delete. An empty file list takes the same path as a magnet that is not
    // ready, so KeepInstantOnly applies, while the output still says "ready":true because the
    // record is passed on unchanged.
    EXPECT_EQ(3, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(kDelete, tvadb_fake_last_url());
}

TEST_F(Download, UploadFailures)
{
    // The transport row expects the API key masked as *** in the message while the rest of the URL
    // stays readable. An error inside the magnet entry counts although the envelope reports
    // success. A missing id and a negative id are both protocol errors but have different
    // messages.
    struct Row {
        const char *name;
        int code;  // 0: failure route
        std::string body;
        int rc;
        std::string message;
    } rows[] = {
        {"http", 403, "", TVRCH_E_AUTH, "magnet/upload answered HTTP 403"},
        {"transport", 0, "", TVRCH_E_NETWORK,
         "POST " + kBase + "/magnet/upload?agent=moravel&apikey=***&magnets[]=" + kMagnetEnc +
             ": connection refused"},
        {"refused inside a success envelope", 200,
         ok(R"({"magnets":[{"magnet":")" + kMagnet + R"(","error":{"code":"MAGNET_MUST_BE_PREMIUM","message":"You must be premium to process this link"}}]})"),
         TVRCH_E_RATE, "AllDebrid error MAGNET_MUST_BE_PREMIUM: You must be premium to process this link"},
        {"no id", 200, ok(R"({"magnets":[{"magnet":"m","ready":true}]})"), TVRCH_E_PROTOCOL,
         "magnet/upload returned no magnet id"},
        {"negative id", 200, ok(R"({"magnets":[{"id":-4,"ready":true}]})"), TVRCH_E_PROTOCOL,
         "upload returned no magnet id"},
        {"service error", 200, err("MAGNET_INVALID_URI", "bad uri"), TVRCH_E_NOTFOUND,
         "AllDebrid error MAGNET_INVALID_URI: bad uri"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Drops the previous row's route and its call count, which the total of one below depends
        // on. The write gate stays open across the reset, so it need not be set again.
        tvadb_fake_reset();
        if (r.code)
            tvadb_fake_set("POST", kUpload.c_str(), r.code, r.body.c_str());
        else
            tvadb_fake_fail("POST", kUpload.c_str(), nullptr);
        Outcome o = download(config().c_str());
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.message, o.error);
        // One request in every case: a failed upload is neither retried nor followed by another
        // step.
        EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));
    }
}

TEST_F(Download, FailuresAfterTheUploadLeaveTheMagnet)
{
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(true).c_str());
    tvadb_fake_set("GET", kFiles.c_str(), 404, "");
    Outcome o = download(config(R"(,"KeepInstantOnly":true)").c_str());
    EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);
    EXPECT_EQ("magnet/files answered HTTP 404", o.error);
    // KeepInstantOnly was set, yet nothing is deleted: an error in the file listing ends the flow
    // before that choice is reached.
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, kDelete.c_str()));

    tvadb_fake_set("GET", kFiles.c_str(), 200, files_answer(R"([{"n":"a.mkv","s":5,"l":"LA"}])").c_str());
    // The unlock succeeds as a request but its answer has no link, and that is a protocol error,
    // since there would be no URL to return.
    tvadb_fake_set("GET", unlock_url("LA").c_str(), 200, ok(R"({"filename":"a.mkv"})").c_str());
    o = download(config().c_str());
    EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
    EXPECT_EQ("link/unlock returned no link", o.error);
}

// The files of the ready magnet are read by the same walk as a listing, so a
// tree whose paths pass 32 MiB fails here too, before any file is picked; the
// magnet stays. A real magnet of 65536 files with 400-byte paths unlocks.
TEST_F(Download, MagnetTreesPastThePathBoundFail)
{
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(true).c_str());
    for (const hostile_tree &r : kHostileTrees) {
        SCOPED_TRACE(r.name);
        // Clears the counters as well as the routes, so that the total below covers this tree
        // alone. The upload route has to be set again afterwards.
        tvadb_fake_reset();
        tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(true).c_str());
        tvadb_fake_set("GET", kFiles.c_str(), 200,
                       files_answer(big_tree(r.levels, r.name_len, r.pad)).c_str());
        Outcome o = download(config(R"(,"KeepInstantOnly":true)").c_str());
        EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
        EXPECT_EQ(kTreeTooLong, o.error);
        // On failure the output is a small JSON object holding the error, not an empty text.
        EXPECT_EQ(R"({"error":"magnet tree paths larger than 32 MiB in all"})", o.out);
        EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));  // upload and files only
    }

    // 300-byte folder name, 99-byte file names; the last file is the largest.
    tvadb_fake_reset();
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(true).c_str());
    // Each path is 300 + 1 + 99 = 400 bytes with its separator, and 65536 of them make 26214400
    // bytes, or 25 MiB, which is under the 32 MiB bound.
    tvadb_fake_set("GET", kFiles.c_str(), 200, files_answer(big_tree(1, 300, 89)).c_str());
    tvadb_fake_set("GET", unlock_url("L65535").c_str(), 200,
                   unlock_answer("f65535.mkv", 65535).c_str());
    Outcome o = download(config().c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"InstantURL":"https://dl.example.net/dl/f65535.mkv","InstantName":"f65535.mkv","InstantSize":65535,"Payload":)" +
                  record(true) + "}",
              o.out);
    EXPECT_EQ(3, tvadb_fake_calls(nullptr, nullptr));
}

TEST_F(Download, OverlongUploadUrlFailsInTheHttpLayer)
{
    // The Link itself stays below the parser's 3072 bytes, but each '/' turns into %2F in the
    // query: 2900 slashes become 8700 bytes, past the 8192 the HTTP layer allows.
    std::string long_magnet = kMagnet + "&tr=" + std::string(2900, '/');
    Outcome o = download((R"({"Link":")" + long_magnet + R"("})").c_str());
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    EXPECT_EQ("request URL longer than 8 KiB", o.error);
    // The length is checked before the request is made, so the fake never sees it.
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
}

// ===========================================================================
// Links that are not magnet links
// ===========================================================================

TEST_F(Download, LinkAnsweringWithAMagnetUploadsThatMagnet)
{
    const std::string link = "https://indexer.example.org/get/4711";
    // The magnet ends at the line break; the trailer must not reach the upload, whose URL has to
    // equal kUpload exactly.
    tvadb_fake_set("GET", link.c_str(), 302, (kMagnet + "\r\nsome trailer").c_str());
    tvadb_fake_set("POST", kUpload.c_str(), 200, upload_answer(false).c_str());
    Outcome o = download((R"({"Link":")" + link + R"("})").c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(record(false), o.out);
    // A single fetch is enough when it yields a magnet. Links that yield none are fetched a second
    // time, as the tests below count.
    EXPECT_EQ(1, tvadb_fake_calls("GET", link.c_str()));
    EXPECT_EQ(1, tvadb_fake_calls("POST", kUpload.c_str()));
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
}

TEST_F(Download, LinkToATorrentFileIsUploadedAsMultipart)
{
    const std::string link = "https://indexer.example.org/t/4711.torrent";
    tvadb_fake_set("GET", link.c_str(), 200, kTorrent.c_str());
    // The file endpoint answers with "files", not "magnets".
    tvadb_fake_set("POST", kUploadFile.c_str(), 200,
                   ok(R"({"files":[{"magnet":")" + kMagnet + R"(","hash":")" + kHash +
                      R"(","name":"Show.S01E01.mkv","size":734003200,"ready":false,"id":123456}]})").c_str());
    Outcome o = download((R"({"Link":")" + link + R"("})").c_str());
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"magnet":")" + kMagnet + R"(","hash":")" + kHash +
                  R"(","name":"Show.S01E01.mkv","size":734003200,"ready":false,"id":123456})",
              o.out);
    EXPECT_EQ(2, tvadb_fake_calls("GET", link.c_str()));
    EXPECT_EQ(1, tvadb_fake_calls("POST", kUploadFile.c_str()));
    // The body is compared byte for byte. The CRLF after the torrent belongs to the closing
    // delimiter, not to the file, and the last boundary line carries two more dashes at its end.
    EXPECT_EQ("--tvadbtorrent\r\n"
              "Content-Disposition: form-data; name=\"files[]\"; filename=\"upload.torrent\"\r\n"
              "Content-Type: application/x-bittorrent\r\n"
              "\r\n" +
                  kTorrent +
                  "\r\n"
                  "--tvadbtorrent--\r\n",
              tvadb_fake_last_body(kUploadFile.c_str()));
}

TEST_F(Download, TorrentCutShortAtAZeroByteIsNotUploaded)
{
    const std::string link = "https://indexer.example.org/t/pack.torrent";
    const std::string real = fixture("torrents/season-pack-with-zero-bytes.torrent");
    // What a text transport delivers: the file up to its first zero byte.
    tvadb_fake_set("GET", link.c_str(), 200, real.c_str());
    Outcome o = download((R"({"Link":")" + link + R"("})").c_str());
    EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
    EXPECT_NE(std::string::npos, o.error.find("torrent file could not be carried whole")) << o.error;
    EXPECT_EQ(0, tvadb_fake_calls("POST", kUploadFile.c_str()));
    // Both requests are fetches of the link; the cut is noticed before anything is uploaded.
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
}

TEST_F(Download, TorrentHoldingTheBoundaryIsNotUploaded)
{
    const std::string link = "https://indexer.example.org/t/forged.torrent";
    // The name is 16 bytes long, CRLF plus the 14 characters of --tvadbtorrent, so the delimiter
    // line sits inside a well-formed torrent. Changing the name means changing its length prefix
    // too.
    const std::string forged =
        "d8:announce35:http://tracker.example.org/announce4:infod6:lengthi5e4:name16:\r\n"
        "--tvadbtorrent12:piece lengthi262144e6:pieces20:ABCDEFGHIJKLMNOPQRSTee";
    // Makes sure that the text is complete bencode. Otherwise the upload could be refused as a cut
    // file and the boundary check would not be exercised.
    ASSERT_EQ(1, tvadb_bencode_complete(forged.data(), forged.size()));
    tvadb_fake_set("GET", link.c_str(), 200, forged.c_str());
    Outcome o = download((R"({"Link":")" + link + R"("})").c_str());
    EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
    EXPECT_EQ("torrent file cannot be uploaded: it holds the form boundary text", o.error);
    EXPECT_EQ(0, tvadb_fake_calls("POST", kUploadFile.c_str()));
}

TEST_F(Download, LinkThatIsNeitherFails)
{
    const std::string link = "https://example.org/page.html";
    tvadb_fake_set("GET", link.c_str(), 200, "<html>not a torrent</html>");
    Outcome o = download((R"({"Link":")" + link + R"("})").c_str());
    EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
    EXPECT_EQ("Link is not a magnet, a redirect-to-magnet or a torrent file", o.error);
    EXPECT_EQ(2, tvadb_fake_calls("GET", link.c_str()));

    // A magnet-looking text whose hash fails the test is fetched like a URL.
    tvadb_fake_reset();
    const std::string bad = "magnet:?xt=urn:btih:tooshort";
    o = download((R"({"Link":")" + bad + R"("})").c_str());
    EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
    EXPECT_EQ("Link is not a magnet, a redirect-to-magnet or a torrent file", o.error);
    // The text went out unchanged as the URL of the fetch. No route is set for it after the reset,
    // and the result is still the "neither" error and not a network one.
    EXPECT_EQ(bad, tvadb_fake_last_url());
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));

    // The second fetch failing in the transport is reported as such.
    tvadb_fake_fail("GET", link.c_str(), "reset by peer");
    o = download((R"({"Link":")" + link + R"("})").c_str());
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    // The message is made of the method, the URL and the reason handed to the fake.
    EXPECT_EQ("GET " + link + ": reset by peer", o.error);
}
