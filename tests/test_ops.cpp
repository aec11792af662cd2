// The validate, list and stream operations, driven the way a host drives
// them: through the handler record, on the scripted fake and on transports
// of the tests' own.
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
// validate
// ===========================================================================

class Validate : public FakeTest {};

// The key goes out in the query, but the expected document is the fixed kValidated, and the last
// URL shows which request was made.
TEST_F(Validate, EchoesTheAccountIdAndDefaultAgent)
{
    script_user();
    Outcome o = validate(kSettingsAbc);
    EXPECT_EQ(TVRCH_OK, o.rc);
    EXPECT_EQ(kValidated, o.out);
    EXPECT_EQ(url("/user"), tvadb_fake_last_url());
}

// An ID made only of blanks counts as absent, like a missing one, so both calls here must generate
// an identifier.
TEST_F(Validate, GeneratesAnIdentifierWhenTheSettingsHaveNone)
{
    script_user();
    Outcome o = validate(R"({"APIKey":"key-12345","ID":" \t"})");
    ASSERT_EQ(TVRCH_OK, o.rc);
    std::smatch m;
    // The pattern pins the version digit to 4 and the first digit of the fourth group to 9, in
    // lower-case hex. The raw string needs its own delimiter because the pattern contains a
    // parenthesis followed by a quote.
    std::regex doc(R"re(\{"ClientId":"moravel","RuntimeType":"ALLDEBRID","ID":"([0-9a-f]{8})-([0-9a-f]{4})-(4[0-9a-f]{3})-(9[0-9a-f]{3})-([0-9a-f]{12})"\})re");
    ASSERT_TRUE(std::regex_match(o.out, m, doc)) << o.out;
    // The fourth group's last three digits come from the same word as the
    // fifth group's last three.
    EXPECT_EQ(m[4].str().substr(1), m[5].str().substr(9));
    // Nothing is remembered between calls: a host that wants a stable identifier has to store the
    // one it was given and send it back as ID.
    Outcome again = validate(R"({"APIKey":"key-12345"})");
    EXPECT_NE(o.out, again.out);
}

TEST_F(Validate, AgentAndKeyTravelEncodedAndComeBackEscaped)
{
    // A route for agent=moravel answers any agent value.
    ASSERT_EQ(TVRCH_OK,
              tvadb_fake_set("GET", (kBase + "/user?agent=moravel&apikey=a%2Bb%2Fc~d.e_f-g").c_str(),
                             200, ok("{}").c_str()));
    // One name takes two encodings: in the URL its space and quotes become %20 and %22, in the
    // result the quotes are backslash-escaped. In the key, + and / are encoded while ~ . _ - pass
    // unchanged. With no ClientId in the settings, CustomName is what comes back as ClientId.
    Outcome o = validate(R"({"APIKey":"a+b/c~d.e_f-g","CustomName":"Living \"Room\"","ID":"x"})");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"ClientId":"Living \"Room\"","RuntimeType":"ALLDEBRID","ID":"x"})", o.out);
    EXPECT_EQ(kBase + "/user?agent=Living%20%22Room%22&apikey=a%2Bb%2Fc~d.e_f-g",
              tvadb_fake_last_url());
}

// The code column chooses how the route is scripted: a positive value is an HTTP answer, 0 a
// transport failure, and -1 leaves the route out, which the fake answers with 404. The transport
// row also checks that the key shows as *** in the message.
TEST_F(Validate, Failures)
{
    const std::string u = url("/user");
    struct Row {
        const char *name;
        int code;  // 0: a failure route
        std::string body;
        int rc;
        std::string message;
        // Stays empty for HTTP, transport and parsing failures; only an error envelope from the
        // service supplies a code.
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
        // The same text must reach the host twice, through the last error and inside the JSON
        // written to its buffer.
        EXPECT_EQ(r.message, error_of(o.out));
        EXPECT_EQ(r.want_code, code_of(o.out));
    }
}

// No route is scripted, so a request would end in 404 as in the first row of Failures. The full
// service-style message must therefore come from the library itself.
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
    // A null id and an empty one both mean the root.
    for (const char *id : {static_cast<const char *>(nullptr), ""}) {
        Outcome o = list(id);
        EXPECT_EQ(TVRCH_OK, o.rc);
        EXPECT_EQ(root, o.out);
    }
    // With a transport that fails, any attempt to send would change the result; the call count
    // below covers the two earlier listings as well.
    FailingIo io{"down"};
    EXPECT_EQ(root, list("", kSettings, &io.io).out);
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
}

// An id is m followed by digits, read up to the first other character: m007 asks for 7 and m12abc
// for 12. A number too large for 64 bits is held at 9223372036854775807. One leading slash is
// accepted before torrents, but a trailing slash or a capital letter is not.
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
        // The answer carries id 1 whatever was asked, so this also shows that the listing does not
        // compare the id in the answer with the requested one.
        if (r.requested[0])
            tvadb_fake_set("GET", want.c_str(), 200, ok(R"({"magnets":[{"id":1,"files":[]}]})").c_str());
        Outcome o = list(r.id);
        EXPECT_EQ(TVRCH_OK, o.rc) << o.error;
        EXPECT_EQ("[]", o.out);
        EXPECT_EQ(want, tvadb_fake_last_url());
    }
    for (const char *id : {"m", "mx1", "M1", "torrents/", "Torrents", "x"}) {
        SCOPED_TRACE(id);
        // The routed ids above have already sent requests, so the check is that the count stays
        // the same, not that it is zero.
        int before = tvadb_fake_calls(nullptr, nullptr);
        Outcome o = list(id);
        EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);
        EXPECT_EQ(std::string("no such folder: ") + id, o.error);
        EXPECT_EQ(before, tvadb_fake_calls(nullptr, nullptr));
    }
}

// Of eight entries three survive. An entry needs an integer id and a non-empty filename, so 12.0,
// a missing or empty name, a string and an empty object are skipped, while id 0 is valid. A size
// that is absent or not an integer, such as 1.5e9, becomes -1. The ready key depends on
// statusCode: 4 gives true, 1 gives false, and Sintel, which has none, gets no such key.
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
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // b is one. With no status in the answer, both status and ready are left out of the item.
    tvadb_fake_set("GET", url("/magnet/status").c_str(), 200,
                   ok("{\"magnets\":[{\"id\":5,\"filename\":\"a\x7f" "b\",\"size\":9}]}").c_str());
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"([{"name":"a\u007fb","path":"m5","folder":true,"size":9,"id":"m5","locator":"m5"}])",
              o.out);
}

// Once the envelope is a success with a data member, even a null one, a missing or misshapen
// magnets value means an empty list and not an error. A success with no data member at all is
// refused, as Validate's Failures shows.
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

// The tree is walked depth first in the order of the answer. Folders give no items of their own,
// only a prefix: the file in Extras becomes Show.S01/Extras/ plus its name. A file without a link
// is still listed, with a null locator, and a backslash in a name is kept as a character, not
// taken for a separator.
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

// An error can sit in the envelope or on the magnet inside a success envelope, and both are
// reported alike: MAGNET_INVALID_ID gives not found in either place. MAGNET_NOT_READY is a
// protocol error, whereas an empty file tree is a success with an empty list.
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
        // There is no reset between rows: scripting the same URL again replaces the previous
        // answer.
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
        EXPECT_EQ(R"({"error":"magnet tree paths larger than 32 MiB in all"})", o.out);
        // A refused tree leaves no partial listing behind, only the error object in the caller's
        // buffer.
        EXPECT_EQ("", o.result);
    }

    // 300-byte folder name, 99-byte file names.
    tvadb_fake_set("GET", u.c_str(), 200,
                   ok(R"({"magnets":[{"id":"42","files":)" + big_tree(1, 300, 89) + "}]}").c_str());
    // The listing is 80 MB: it is checked in the caller's buffer without
    // further copies, by its length, its ends and its equality with the
    // last result.
    const size_t kLength = 83667253;
    // One byte more than the listing, for its NUL. The Z filling exposes a missing terminator:
    // strlen would then run on to the string's own end and give kLength + 1.
    std::string out(kLength + 1, 'Z');
    // The paths come to 65536 * 400 = 26,214,400 bytes, 25 MiB, so this tree stays under the bound
    // although the listing, which writes each path three times, is far larger.
    int rc = tvrch_get()->list(fake(), kSettings.c_str(), "m42", &out[0],
                               static_cast<int>(out.size()));
    ASSERT_EQ(TVRCH_OK, rc) << tvadb_last_error();
    // An item is 66 fixed characters, three 400-byte paths and its index twice. With a comma or
    // bracket each that is 65536 * 1267 + 1 = 83,034,113; the indexes 0 to 65535 have 316,570
    // digits, counted twice 633,140, which gives 83,667,253.
    ASSERT_EQ(kLength, std::strlen(out.c_str()));
    // Drops the terminator, so that offsets counted back from kLength meet the end of the text.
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

// The space and the & of the link must be encoded, as a bare & would start a new query parameter.
// The name and size in the result come from the unlock answer: the entry says 1 byte, the result
// 734003200.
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

// A null locator is passed over and the path is unlocked instead. A missing filename becomes null,
// and a filesize of 1.5, not being an integer, becomes -1.
TEST_F(Stream, MissingNameAndSize)
{
    tvadb_fake_set("GET", url("/link/unlock", "&link=L1").c_str(), 200,
                   ok(R"({"link":"https://dl.example.net/x","filesize":1.5})").c_str());
    Outcome o = stream(R"({"locator":null,"path":"L1"})");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"url":"https://dl.example.net/x","name":null,"size":-1})", o.out);
}

// The requests column separates the two kinds of failure: an unusable entry is refused with
// nothing sent, while the service's refusals cost one request. Unlike in Validate's table, a code
// of 0 here only means that no route is scripted.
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
        // The reset also clears the call count, which lets each row state its own number of
        // requests.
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
    // The limit applies to the encoded URL: 3000 slashes would fit in 8192 bytes as they stand,
    // but each becomes %2F, 9000 bytes in all. The refusal has the network status even though
    // nothing is sent.
    std::string entry = R"({"locator":")" + std::string(3000, '/') + R"("})";
    Outcome o = stream(entry.c_str());
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    EXPECT_EQ("request URL longer than 8 KiB", o.error);
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
}
