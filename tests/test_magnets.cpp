// The magnet level of the listing over the fake: what the service says of
// each magnet's state, the requests a listing makes, and a magnet whose
// files are asked for before the service has them.
#include <gtest/gtest.h>

#include <string>

#include "ops_support.h"

using namespace ops;

namespace {

// Binds the plain tests of this file to the shared fixture under a suite name of their own. They
// count requests from zero, so a test that lists several times either resets the fake in between
// or compares with a count taken just before.
class Magnets : public FakeTest {};

// Both are whole URLs with the query in them, since the fake is given its answers by exact URL.
// One test below cuts this one at the question mark to get the path and the form body.
const std::string kStatus41 = url41("/magnet/status");
const std::string kStatus4 = url("/magnet/status");

// One magnet named "M" with id 5 and the given members, as the service
// lists it; `tail` goes after the list inside "data".
std::string one_magnet(const std::string &members, const std::string &tail = "")
{
    // The comma before members is written here, so members must not be empty and must not start
    // with one, while tail has to bring its own. With "size":3 and the tail ,"x":1e100 the data
    // reads {"magnets":[{"id":5,"filename":"M","size":3}],"x":1e100}.
    return ok(R"({"magnets":[{"id":5,"filename":"M",)" + members + "}]" + tail + "}");
}

// A printf format that leaves its object open, so that the state members can follow before item()
// closes it. The listing turns the numeric id 5 into "m5", which serves as path, id and locator
// alike.
constexpr const char *kItemHead =
    R"({"name":"M","path":"m5","folder":true,"size":%s,"id":"m5","locator":"m5")";

std::string item(const char *size, const std::string &state)
{
    // The head takes about 70 characters besides the size, and the longest size in the table has
    // 19 digits, so 160 is ample. The state, whose length varies, is joined on as a string outside
    // this buffer.
    char head[160];
    std::snprintf(head, sizeof head, kItemHead, size);
    return "[" + std::string(head) + state + "}]";
}

// One magnet as the service describes it and the listing expected for it. The rows are written as
// raw JSON text on both sides, so the comparison also fixes the order of the members: status, then
// ready, then progress.
struct StateRow {
    const char *label;
    std::string members;  // of the magnet, after its id and filename
    // Kept as text so that large sizes pass through unchanged; it is "-1" where the magnet gives
    // no size.
    const char *size;     // as listed
    // Empty, or starting with a comma, because it is placed straight after the locator.
    std::string state;    // the members the item gains
};

// Rules the rows pin down: ready needs an integer status code and is true for 4 alone. Codes 0 and
// 1 take progress from downloaded and size, falling back to processingPerc; codes 2 and 3 use
// processingPerc alone; from 4 on there is none. So 100 of 1000 gives 10 although processingPerc
// says 42. Progress is floored and held within 0 to 100: 11 of 10 gives 100. A size of 0 or a
// negative downloaded gives no progress when processingPerc is missing too. Near the int64 limit,
// multiplying downloaded by 100 before dividing would overflow.
const StateRow kStates[] = {
    {"queued", R"("size":100,"status":"In Queue","statusCode":0,"downloaded":0)", "100",
     R"(,"status":"In Queue","ready":false,"progress":0)"},
    // processingPerc measures the steps after the download.
    {"downloading, downloaded of size wins over processingPerc",
     R"("size":1000,"status":"Downloading","statusCode":1,"processingPerc":42,"downloaded":100)",
     "1000", R"(,"status":"Downloading","ready":false,"progress":10)"},
    {"downloading, processingPerc when the size is missing",
     R"("status":"Downloading","statusCode":1,"processingPerc":42,"downloaded":100)",
     "-1", R"(,"status":"Downloading","ready":false,"progress":42)"},
    // 1288490188 of 4294967296 is 29.99...%: floored.
    {"downloading, downloaded of size",
     R"("size":4294967296,"status":"Downloading","statusCode":1,"downloaded":1288490188)",
     "4294967296", R"(,"status":"Downloading","ready":false,"progress":29)"},
    {"downloading, sizes near the int64 limit",
     R"("size":9000000000000000000,"statusCode":1,"downloaded":4500000000000000000)",
     "9000000000000000000", R"(,"ready":false,"progress":50)"},
    {"downloading, downloaded past the size", R"("size":10,"statusCode":1,"downloaded":11)",
     "10", R"(,"ready":false,"progress":100)"},
    {"downloading, size 0", R"("size":0,"statusCode":1,"downloaded":0)", "0",
     R"(,"ready":false)"},
    {"downloading, negative downloaded", R"("size":10,"statusCode":1,"downloaded":-1)", "10",
     R"(,"ready":false)"},
    {"compressing with processingPerc",
     R"("size":10,"status":"Processing","statusCode":2,"processingPerc":55,"downloaded":10)",
     "10", R"(,"status":"Processing","ready":false,"progress":55)"},
    // What was downloaded says nothing of the upload.
    {"uploading without processingPerc",
     R"("size":10,"status":"Uploading","statusCode":3,"downloaded":10)", "10",
     R"(,"status":"Uploading","ready":false)"},
    {"ready", R"("size":10,"status":"Ready","statusCode":4,"downloaded":10,"processingPerc":100)",
     "10", R"(,"status":"Ready","ready":true)"},
    {"upload failed", R"("size":10,"status":"Upload fail","statusCode":5)", "10",
     R"(,"status":"Upload fail","ready":false)"},
    {"internal error while unpacking",
     R"("size":10,"status":"Internal error while unpacking","statusCode":6)", "10",
     R"(,"status":"Internal error while unpacking","ready":false)"},
    {"no peer", R"("size":10,"status":"No peer after 30 minutes","statusCode":7,"downloaded":3)",
     "10", R"(,"status":"No peer after 30 minutes","ready":false)"},
    {"file too big", R"("size":10,"status":"File too big","statusCode":8)", "10",
     R"(,"status":"File too big","ready":false)"},
    {"internal error", R"("size":10,"status":"Internal error","statusCode":9)", "10",
     R"(,"status":"Internal error","ready":false)"},
    {"status code 10 and above", R"("size":10,"status":"Virus detected","statusCode":11)", "10",
     R"(,"status":"Virus detected","ready":false)"},
    {"members missing", R"("size":10)", "10", ""},
    {"status alone", R"("status":"Ready")", "-1", R"(,"status":"Ready")"},
    {"empty status", R"("status":"","statusCode":4)", "-1", R"(,"status":"","ready":true)"},
    {"status code alone says nothing of how far", R"("statusCode":1)", "-1",
     R"(,"ready":false)"},
    {"status and code of other types",
     R"("status":4,"statusCode":"4","processingPerc":"42","downloaded":"1")", "-1", ""},
    {"status code real", R"("statusCode":4.0)", "-1", ""},
    {"negative status code", R"("statusCode":-1,"processingPerc":5)", "-1",
     R"(,"ready":false)"},
    {"processingPerc above 100", R"("statusCode":2,"processingPerc":150)", "-1",
     R"(,"ready":false,"progress":100)"},
    {"processingPerc below 0", R"("statusCode":2,"processingPerc":-5)", "-1",
     R"(,"ready":false,"progress":0)"},
    {"processingPerc real, floored", R"("statusCode":2,"processingPerc":42.9)", "-1",
     R"(,"ready":false,"progress":42)"},
    {"processingPerc real below 1", R"("statusCode":0,"processingPerc":0.5)", "-1",
     R"(,"ready":false,"progress":0)"},
    {"processingPerc real above 100", R"("statusCode":3,"processingPerc":1e2)", "-1",
     R"(,"ready":false,"progress":100)"},
    {"processingPerc without a status code", R"("processingPerc":42)", "-1", ""},
    {"the first of repeated members counts",
     R"("status":"Downloading","statusCode":1,"processingPerc":10,"status":"Ready","statusCode":4,"processingPerc":90)",
     "-1", R"(,"status":"Downloading","ready":false,"progress":10)"},
    {"escapes in the status", R"("status":"\u00c9chec \"x\"\t\u0000cut","statusCode":9)", "-1",
     ",\"status\":\"\xc3\x89" "chec \\\"x\\\"\\t\",\"ready\":false"},
};

// GoogleTest prints a parameter through this operator, found because it shares the namespace of
// StateRow. Without it a failing row would be shown as a dump of its bytes instead of its label.
std::ostream &operator<<(std::ostream &os, const StateRow &r)
{
    return os << r.label;
}

// Takes its base from GoogleTest's parameter support instead of FakeTest, so it has to clear the
// fake by itself.
class MagnetStates : public ::testing::TestWithParam<StateRow> {
protected:
    // Cleared before as well as after, so that a row neither inherits answers and counts nor
    // leaves its own to the next test.
    void SetUp() override { tvadb_fake_reset(); }
    void TearDown() override { tvadb_fake_reset(); }
};

// Each row twice: as the text reader reads it, and with a member only the
// full reader takes, so that both readers give the listing.
TEST_P(MagnetStates, ListingShowsTheState)
{
    const StateRow &r = GetParam();
    std::string want = item(r.size, r.state);
    // An empty tail leaves the answer as the row wrote it; the second one adds a sibling of the
    // magnets list, which must not change the listing.
    for (const char *tail : {"", R"(,"x":1e100)"}) {
        SCOPED_TRACE(tail);
        // Needed inside the loop too: the request count would otherwise stand at 2 on the second
        // pass and the last check would fail.
        tvadb_fake_reset();
        tvadb_fake_set("GET", kStatus41.c_str(), 200, one_magnet(r.members, tail).c_str());
        Outcome o = list("torrents");
        // Stops the test at a failed listing, since comparing texts after that would only add
        // noise to the error shown here.
        ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
        EXPECT_EQ(want, o.out);
        EXPECT_EQ(want, o.result);
        // With both arguments null the count covers all requests, whatever their method or URL.
        EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));
    }
}

// ValuesIn copies the rows while static objects are being set up, so kStates has to stand above
// this line in the same file to be filled by then. The tests are numbered by position: a row put
// in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Rows, MagnetStates, ::testing::ValuesIn(kStates));

// The fix-ups in the table's last row, spelled out: a status text is
// written as JSON from its decoded bytes up to its first NUL, a non-ASCII
// character as it stands.
TEST_F(Magnets, StatusTextIsWrittenAsDecoded)
{
    tvadb_fake_set("GET", kStatus41.c_str(), 200,
                   one_magnet(R"("status":"\u00e9t\u00e9 \u0007","statusCode":1)").c_str());
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // The bell character goes back to an escape because JSON allows no raw control characters in a
    // string, while the accented letter stays as its two UTF-8 bytes. The t can follow \xa9
    // directly as it is no hex digit; in the table's last row the literal is split before "chec",
    // or the c would be read as part of \x89.
    EXPECT_EQ(item("-1", ",\"status\":\"\xc3\xa9t\xc3\xa9 \\u0007\",\"ready\":false"), o.out);
}

// ===========================================================================
// Requests of a listing
// ===========================================================================

TEST_F(Magnets, ListingAsksTheNewerPathOnce)
{
    const std::string answer = one_magnet(R"("size":3,"status":"Ready","statusCode":4)");
    const std::string want = item("3", R"(,"status":"Ready","ready":true)");
    tvadb_fake_set("GET", kStatus41.c_str(), 200, answer.c_str());
    // The older path says DISCONTINUED, as the service does; it is not asked.
    tvadb_fake_set("GET", kStatus4.c_str(), 200,
                   err("DISCONTINUED", "This endpoint is discontinued, use v4.1").c_str());
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(want, o.out);
    // The total is checked beside the two counts by URL, so a request to some third address would
    // be noticed as well.
    EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(1, tvadb_fake_calls("GET", kStatus41.c_str()));
    EXPECT_EQ(0, tvadb_fake_calls("GET", kStatus4.c_str()));
}

// A fake or stand-in that knows the older path alone answers 404 at the
// newer one: the older one lists.
TEST_F(Magnets, OnlyA404SendsTheListingToTheOlderPath)
{
    // No answer is set for the newer path, which is what makes the fake reply 404 there.
    tvadb_fake_set("GET", kStatus4.c_str(), 200, one_magnet(R"("size":3)").c_str());
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(item("3", ""), o.out);
    // One request for the 404 and one for the listing; the last URL below shows that the older
    // path came second.
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(1, tvadb_fake_calls("GET", kStatus4.c_str()));
    EXPECT_EQ(kStatus4, tvadb_fake_last_url());

    // Its failures read as those of the one path.
    tvadb_fake_set("GET", kStatus4.c_str(), 200, err("AUTH_BAD_APIKEY", "bad").c_str());
    // The fallback is taken afresh on this call, and the service's error from the older path is
    // reported just as one from the newer path would be.
    o = list("torrents");
    EXPECT_EQ(TVRCH_E_AUTH, o.rc);
    EXPECT_EQ("AllDebrid error AUTH_BAD_APIKEY: bad", o.error);
    tvadb_fake_reset();
    o = list("torrents");
    // After the reset neither path has an answer. The second 404 is final, and its message names
    // the route without a version, so a user cannot tell that two paths were tried.
    EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);
    EXPECT_EQ("magnet/status answered HTTP 404", o.error);
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
}

// A listing the service has moved from GET to POST: asked once more as a
// form POST to the same path, and by POST first from then on.
TEST_F(Magnets, DiscontinuedGetOfTheListingIsSentAgainAsAPost)
{
    // Splits the URL at its question mark. The part before it is where the POST must go; the part
    // after it, agent and key included, must arrive unchanged as the body.
    const std::string path = kStatus41.substr(0, kStatus41.find('?'));
    const std::string form = kStatus41.substr(kStatus41.find('?') + 1);
    tvadb_fake_set("GET", kStatus41.c_str(), 200, err("DISCONTINUED", "Use POST").c_str());
    tvadb_fake_set("POST", path.c_str(), 200, one_magnet(R"("size":3,"statusCode":4)").c_str());
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(item("3", R"(,"ready":true)"), o.out);
    // The refused GET and the POST that replaces it.
    EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(form, tvadb_fake_last_body(path.c_str()));

    o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // Two requests from the first listing plus a single one now. As the POST count is 2, the new
    // request was a POST and the GET was not tried again, so what was learnt outlasts one call of
    // list().
    EXPECT_EQ(3, tvadb_fake_calls(nullptr, nullptr));
    EXPECT_EQ(2, tvadb_fake_calls("POST", path.c_str()));

    // A reset forgets: the listing is a GET again.
    tvadb_fake_reset();
    tvadb_fake_set("GET", kStatus41.c_str(), 200, one_magnet(R"("size":3)").c_str());
    o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // The reset has cleared the counters together with the remembered method, so these counts
    // belong to the last listing alone.
    EXPECT_EQ(1, tvadb_fake_calls("GET", kStatus41.c_str()));
    EXPECT_EQ(0, tvadb_fake_calls("POST", path.c_str()));
}

TEST_F(Magnets, OtherFailuresOfTheNewerPathAreReportedAtOnce)
{
    // The older path would list without trouble, so a fallback taken by mistake would turn an
    // expected failure into a success and be seen.
    tvadb_fake_set("GET", kStatus4.c_str(), 200, one_magnet(R"("size":3)").c_str());
    // A row gives the newer path's answer and how it must be reported: 401 as an authentication
    // failure, 503 and a broken transport as network failures, a body that is no JSON object as a
    // protocol failure. The transport message quotes the URL with the key masked.
    struct Row {
        const char *label;
        int code;            // 0: the transport fails
        std::string body;
        int rc;
        std::string error;
    } rows[] = {
        {"HTTP 503", 503, "busy", TVRCH_E_NETWORK, "magnet/status answered HTTP 503"},
        {"HTTP 401", 401, "no", TVRCH_E_AUTH, "magnet/status answered HTTP 401"},
        {"transport", 0, "timed out", TVRCH_E_NETWORK,
         "GET https://" TVADB_API_HOST "/v4.1/magnet/status?agent=moravel&apikey=***: timed out"},
        {"service error", 200, err("AUTH_MISSING_APIKEY", "No key"), TVRCH_E_AUTH,
         "AllDebrid error AUTH_MISSING_APIKEY: No key"},
        {"not JSON", 200, "<html>", TVRCH_E_PROTOCOL, "response is not a JSON object"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        // For a failing transport the body column holds the error text instead of an answer.
        // Either call replaces what the previous row had set for this URL.
        if (r.code == 0)
            tvadb_fake_fail("GET", kStatus41.c_str(), r.body.c_str());
        else
            tvadb_fake_set("GET", kStatus41.c_str(), r.code, r.body.c_str());
        // The fake is not reset between rows, as that would drop the older path's answer, so the
        // row measures its own single request against this count.
        int before = tvadb_fake_calls(nullptr, nullptr);
        Outcome o = list("torrents");
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.error, o.error);
        EXPECT_EQ(before + 1, tvadb_fake_calls(nullptr, nullptr));
    }
    // Covers the whole run of rows, since the counters were never cleared.
    EXPECT_EQ(0, tvadb_fake_calls("GET", kStatus4.c_str()));
}

// ===========================================================================
// A magnet that is not ready
// ===========================================================================

const std::string kFiles503 = url("/magnet/files", "&id[]=503");
// The state is asked for with a plain id parameter, the files with id[]; the fake matches the
// whole URL, so the two forms must not be mixed up.
const std::string kState503 = url41("/magnet/status", "&id=503");

// The service can refuse in two places: here inside the magnet's item of a successful answer, with
// the id as text, and below for the answer as a whole. The tests expect the same handling of both.
const std::string kInvalidInItem =
    ok(R"({"magnets":[{"id":"503","error":{"code":"MAGNET_INVALID_ID","message":"Magnet ID is invalid."}}]})");
const std::string kInvalidEnvelope = err("MAGNET_INVALID_ID", "Magnet ID is invalid.");
// What the files request alone would report. It must come out unchanged whenever the state request
// has nothing to add.
const std::string kTodayInvalid = "AllDebrid error MAGNET_INVALID_ID: Magnet ID is invalid.";

// list("m503") on its own call, so that the code it leaves is seen.
struct Listed {
    int rc;
    std::string error;
    // The service's error code, or the one put in its place for a magnet that is not ready; empty
    // after a success and after a plain HTTP failure.
    std::string code;
};

// Does by hand what a listing needs before its steps can run: the fake transport, the parsed
// settings and the encoded key, in that order because the key comes out of the settings.
Listed list_call(const char *folder)
{
    tvadb_call c;
    c.io = tvadb_io_fake();
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so do
    // not compile in a function that returns one.
    EXPECT_EQ(TVRCH_OK, tvadb_cfg_parse(kSettings.c_str(), &c.cfg, c.msg, sizeof c.msg));
    c.key_enc.reset(tavrin_percent_encode(c.cfg.apikey));
    int rc = tvadb_steps_list(&c, folder);
    // The texts are copied into strings here, before the call object goes out of scope. On success
    // the message buffer is left unread.
    return {rc, rc == TVRCH_OK ? "" : c.msg, c.code};
}

// The argument is the bare value of "magnets", so a row can pass a single object or a list; the
// tests use both forms.
std::string state_of(const std::string &magnet)
{
    return ok(R"({"magnets":)" + magnet + "}");
}

TEST_F(Magnets, NotReadyMagnetSaysSo)
{
    // The message is built from the parts at hand: "magnet m503 is not ready", then the status
    // text if not empty, then the percentage. For 250 of 1000 that ends in ": Downloading, 25%";
    // with an empty text and 42 it ends in ": 42%". The percentage follows the listing's rules, so
    // a status code of 5 drops a processingPerc of 30. A list is searched for id 503, given as
    // number or text.
    struct Row {
        const char *label;
        std::string files;   // the "/magnet/files" answer
        std::string state;   // the "/v4.1/magnet/status?id=503" answer; "" for none (404)
        int rc;
        std::string error;
        // Tells waiting from giving up: MAGNET_NOT_READY may still change, while status codes from
        // 5 on give MAGNET_FAILED. The result code is the same for both, so a caller has to look
        // here.
        const char *code;
    } rows[] = {
        {"downloading, as an object", kInvalidInItem,
         state_of(R"({"id":503,"filename":"B","size":100,"status":"Downloading","statusCode":1,"processingPerc":42})"),
         TVRCH_E_NOTFOUND, "magnet m503 is not ready: Downloading, 42%", "MAGNET_NOT_READY"},
        {"downloading, in a list beside others", kInvalidEnvelope,
         state_of(R"([{"id":7,"filename":"A","statusCode":4},{"id":503,"filename":"B","size":1000,"status":"Downloading","statusCode":1,"downloaded":250}])"),
         TVRCH_E_NOTFOUND, "magnet m503 is not ready: Downloading, 25%", "MAGNET_NOT_READY"},
        {"id as a text", kInvalidInItem,
         state_of(R"({"id":"503","status":"In Queue","statusCode":0})"), TVRCH_E_NOTFOUND,
         "magnet m503 is not ready: In Queue", "MAGNET_NOT_READY"},
        {"downloading: what has come counts, not the later step's percentage", kInvalidInItem,
         state_of(R"({"id":503,"status":"Downloading","statusCode":1,"downloaded":420,"size":1000,"processingPerc":0})"),
         TVRCH_E_NOTFOUND, "magnet m503 is not ready: Downloading, 42%", "MAGNET_NOT_READY"},
        {"downloading without a size: the percentage", kInvalidInItem,
         state_of(R"({"id":503,"status":"Downloading","statusCode":1,"downloaded":420,"processingPerc":13})"),
         TVRCH_E_NOTFOUND, "magnet m503 is not ready: Downloading, 13%", "MAGNET_NOT_READY"},
        {"uploading: the percentage, not what has come", kInvalidInItem,
         state_of(R"({"id":503,"status":"Uploading","statusCode":3,"downloaded":1000,"size":1000,"processingPerc":61})"),
         TVRCH_E_NOTFOUND, "magnet m503 is not ready: Uploading, 61%", "MAGNET_NOT_READY"},
        {"failed", kInvalidInItem,
         state_of(R"({"id":503,"status":"No peer after 30 minutes","statusCode":7,"downloaded":1,"size":2})"),
         TVRCH_E_NOTFOUND, "magnet m503 is not ready: No peer after 30 minutes",
         "MAGNET_FAILED"},
        {"failed at the first code of a failure", kInvalidInItem,
         state_of(R"({"id":503,"status":"Upload fail","statusCode":5,"processingPerc":30})"),
         TVRCH_E_NOTFOUND, "magnet m503 is not ready: Upload fail", "MAGNET_FAILED"},
        {"failed with an empty status text", kInvalidInItem,
         state_of(R"({"id":503,"status":"","statusCode":11})"), TVRCH_E_NOTFOUND,
         "magnet m503 is not ready", "MAGNET_FAILED"},
        {"no status text", kInvalidInItem,
         state_of(R"({"id":503,"statusCode":2,"processingPerc":7})"), TVRCH_E_NOTFOUND,
         "magnet m503 is not ready: 7%", "MAGNET_NOT_READY"},
        {"an empty status text and a percentage", kInvalidInItem,
         state_of(R"({"id":503,"status":"","statusCode":1,"processingPerc":42})"),
         TVRCH_E_NOTFOUND, "magnet m503 is not ready: 42%", "MAGNET_NOT_READY"},
        {"an empty status text alone", kInvalidInItem,
         state_of(R"({"id":503,"status":"","statusCode":0})"), TVRCH_E_NOTFOUND,
         "magnet m503 is not ready", "MAGNET_NOT_READY"},
        {"no state at all", kInvalidInItem, state_of(R"({"id":503})"), TVRCH_E_NOTFOUND,
         "magnet m503 is not ready", "MAGNET_NOT_READY"},
        {"the service's own not-ready code", ok(R"({"magnets":[{"id":"503","error":{"code":"MAGNET_NOT_READY","message":"Not ready yet"}}]})"),
         state_of(R"({"id":503,"status":"Uploading","statusCode":3})"), TVRCH_E_NOTFOUND,
         "magnet m503 is not ready: Uploading", "MAGNET_NOT_READY"},
        // The magnet does not exist, or the state cannot be had: today's answer.
        {"no such magnet", kInvalidInItem,
         err("MAGNET_INVALID_ID", "Magnet ID is invalid."), TVRCH_E_NOTFOUND, kTodayInvalid, "MAGNET_INVALID_ID"},
        {"state route missing", kInvalidInItem, "", TVRCH_E_NOTFOUND, kTodayInvalid, "MAGNET_INVALID_ID"},
        {"another magnet's state", kInvalidEnvelope, state_of(R"({"id":504,"statusCode":1})"),
         TVRCH_E_NOTFOUND, kTodayInvalid, "MAGNET_INVALID_ID"},
        {"an empty list", kInvalidEnvelope, state_of("[]"), TVRCH_E_NOTFOUND, kTodayInvalid, "MAGNET_INVALID_ID"},
        {"state not JSON", kInvalidInItem, "<html>", TVRCH_E_NOTFOUND, kTodayInvalid, "MAGNET_INVALID_ID"},
        // Ready, by the state: the files' failure stands as it was.
        {"ready after all", kInvalidInItem, state_of(R"({"id":503,"statusCode":4,"status":"Ready"})"),
         TVRCH_E_NOTFOUND, kTodayInvalid, "MAGNET_INVALID_ID"},
        {"the service's own code, no such magnet",
         ok(R"({"magnets":[{"id":"503","error":{"code":"MAGNET_NOT_READY","message":"Not ready yet"}}]})"),
         "", TVRCH_E_PROTOCOL, "AllDebrid error MAGNET_NOT_READY: Not ready yet", "MAGNET_NOT_READY"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        // A row without a state must not find the one set by the row before it.
        tvadb_fake_reset();
        tvadb_fake_set("GET", kFiles503.c_str(), 200, r.files.c_str());
        // Leaving the answer out makes the state request end in a 404.
        if (!r.state.empty())
            tvadb_fake_set("GET", kState503.c_str(), 200, r.state.c_str());
        Outcome o = list("m503");
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.error, o.error);
        // A failed listing hands over no partial result.
        EXPECT_EQ("", o.result);
        // One more request, for the state; once.
        EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
        // A URL with no answer set shows 0 here, although its request is part of the total of 2
        // above. That total also shows that a 404 for the state is not followed by a try at the
        // older path.
        EXPECT_EQ(r.state.empty() ? 0 : 1, tvadb_fake_calls("GET", kState503.c_str()));
        // Comes after the counts because it repeats both requests.
        Listed l = list_call("m503");
        EXPECT_EQ(r.rc, l.rc);
        EXPECT_EQ(r.error, l.error);
        EXPECT_EQ(r.code, l.code);
    }
}

// Failures for other reasons, and every success, ask nothing more.
TEST_F(Magnets, OtherFilesAnswersAskForNoState)
{
    // Set although it must not be used: if the state were asked for, the message and the counts
    // would change and give it away.
    tvadb_fake_set("GET", kState503.c_str(), 200,
                   state_of(R"({"id":503,"status":"Downloading","statusCode":1})").c_str());
    // The rows mark the border of the extra request. MAGNET_INVALID_ID_X is reported as not found
    // like the shorter code, yet asks nothing more, so the code has to match as a whole and not by
    // its beginning. Empty lists of files or magnets are successes.
    struct Row {
        const char *label;
        int code;
        std::string files;
        int rc;
        std::string error;
        const char *want_code;  // the code the failure carries
    } rows[] = {
        {"files", 200, ok(R"({"magnets":[{"id":"503","files":[{"n":"a.mkv","s":1,"l":"L"}]}]})"),
         TVRCH_OK, "", ""},
        {"no files", 200, ok(R"({"magnets":[{"id":"503","files":[]}]})"), TVRCH_OK, "", ""},
        {"no magnets", 200, ok(R"({"magnets":[]})"), TVRCH_OK, "", ""},
        {"another code", 200, err("AUTH_BAD_APIKEY", "bad"), TVRCH_E_AUTH,
         "AllDebrid error AUTH_BAD_APIKEY: bad", "AUTH_BAD_APIKEY"},
        {"another code in the item", 200,
         ok(R"({"magnets":[{"id":"503","error":{"code":"MAGNET_PROCESSING","message":"x"}}]})"),
         TVRCH_E_PROTOCOL, "AllDebrid error MAGNET_PROCESSING: x", "MAGNET_PROCESSING"},
        {"a longer code", 200, err("MAGNET_INVALID_ID_X", "x"), TVRCH_E_NOTFOUND,
         "AllDebrid error MAGNET_INVALID_ID_X: x", "MAGNET_INVALID_ID_X"},
        // An HTTP failure is not read for its code.
        {"HTTP 404 with the code", 404, kInvalidEnvelope, TVRCH_E_NOTFOUND,
         "magnet/files answered HTTP 404", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        tvadb_fake_set("GET", kFiles503.c_str(), r.code, r.files.c_str());
        // Taken anew for each row, because list_call at the end of the previous one has added
        // requests of its own.
        int before = tvadb_fake_calls(nullptr, nullptr);
        Outcome o = list("m503");
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.error, o.error);
        EXPECT_EQ(before + 1, tvadb_fake_calls(nullptr, nullptr));
        Listed l = list_call("m503");
        EXPECT_EQ(r.want_code, l.code);
    }
    // Holds for both ways of listing in all rows, as nothing has reset the counters.
    EXPECT_EQ(0, tvadb_fake_calls("GET", kState503.c_str()));
}

// The state's own transport failure leaves the first failure as it was.
TEST_F(Magnets, FailedStateRequestKeepsTheFirstAnswer)
{
    // The files' failure is the kind that does lead to a state request, so the two failures below
    // really happen on the second request.
    tvadb_fake_set("GET", kFiles503.c_str(), 200, kInvalidInItem.c_str());
    tvadb_fake_fail("GET", kState503.c_str(), "timed out");
    Outcome o = list("m503");
    EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);
    EXPECT_EQ(kTodayInvalid, o.error);
    // Replaces the transport failure set above, so the second listing meets an HTTP error instead;
    // both must leave the first message standing.
    tvadb_fake_set("GET", kState503.c_str(), 500, "oops");
    o = list("m503");
    EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);
    EXPECT_EQ(kTodayInvalid, o.error);
    // One for each listing: a state request that fails is not repeated, and the one that broke in
    // transport is counted too.
    EXPECT_EQ(2, tvadb_fake_calls("GET", kState503.c_str()));
}

}  // namespace
