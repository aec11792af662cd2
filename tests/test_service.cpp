// The service's requests and the read-only operations, driven the way a
// host drives them: through the handler record, on the scripted fake and on
// transports of the tests' own, into junk-filled buffers. validate, list and
// stream first; then what the service says, as the host reads it: the code
// beside the message, the status each class of service code maps to,
// delayed links, and calls the service has moved from GET to POST.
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

// The whole output document and the URL of the request are both compared, so a change in member
// order or in the query parameters shows here as well as a wrong value.
TEST_F(Validate, EchoesTheAccountIdAndDefaultAgent)
{
    script_user();
    Outcome o = validate(kSettingsAbc);
    EXPECT_EQ(TVRCH_OK, o.rc);
    EXPECT_EQ(kValidated, o.out);
    EXPECT_EQ(url("/user"), tvadb_fake_last_url());
}

// An ID of blanks counts as absent: the raw string hands the JSON parser a space and an escaped
// tab, and a fresh identifier comes back instead of them. The second call leaves the member out
// altogether and must give a different identifier, so none is kept from one call to the next.
TEST_F(Validate, GeneratesAnIdentifierWhenTheSettingsHaveNone)
{
    script_user();
    Outcome o = validate(R"({"APIKey":"key-12345","ID":" \t"})");
    ASSERT_EQ(TVRCH_OK, o.rc);
    std::smatch m;
    // The pattern pins the form of a version 4 UUID in lower case. The third group must start with
    // 4, and the fourth starts with 9, one of the four digits the UUID standard allows there. The
    // match has to be an ASSERT, because the groups read below exist only after a match.
    std::regex doc(R"re(\{"ClientId":"moravel","RuntimeType":"ALLDEBRID","ID":"([0-9a-f]{8})-([0-9a-f]{4})-(4[0-9a-f]{3})-(9[0-9a-f]{3})-([0-9a-f]{12})"\})re");
    ASSERT_TRUE(std::regex_match(o.out, m, doc)) << o.out;
    // The fourth group's last three digits come from the same word as the
    // fifth group's last three.
    EXPECT_EQ(m[4].str().substr(1), m[5].str().substr(9));
    Outcome again = validate(R"({"APIKey":"key-12345"})");
    EXPECT_NE(o.out, again.out);
}

// One value takes two encodings. In the query the key's plus and slash become %2B and %2F, while
// the tilde, dot, underscore and hyphen stay as they are. In the output document the agent's
// quotes get JSON backslashes instead. The ID of one letter comes back untouched, so a given
// identifier need not look like a UUID.
TEST_F(Validate, AgentAndKeyTravelEncodedAndComeBackEscaped)
{
    // A route for agent=moravel answers any agent value.
    ASSERT_EQ(TVRCH_OK,
              tvadb_fake_set("GET", (kBase + "/user?agent=moravel&apikey=a%2Bb%2Fc~d.e_f-g").c_str(),
                             200, ok("{}").c_str()));
    // CustomName takes the place of the default agent both in the request and in ClientId.
    Outcome o = validate(R"({"APIKey":"a+b/c~d.e_f-g","CustomName":"Living \"Room\"","ID":"x"})");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"ClientId":"Living \"Room\"","RuntimeType":"ALLDEBRID","ID":"x"})", o.out);
    EXPECT_EQ(kBase + "/user?agent=Living%20%22Room%22&apikey=a%2Bb%2Fc~d.e_f-g",
              tvadb_fake_last_url());
}

// Each row goes through the same steps, from the transport outwards to the JSON: no answer at all,
// an HTTP status that is not a success, a body that is not JSON, an envelope with an error, and an
// envelope without data. The HTTP status is judged before the body, which is why the 500 row's
// unparsable text does not turn into a protocol error. In the transport row the message quotes the
// URL with the key masked.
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
    // The code column picks the script: 0 makes the transport fail, a positive number is an HTTP
    // answer, and -1 scripts nothing, which the fake answers with 404. The reset is needed so that
    // a route from the row before cannot answer for this one.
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
        // The message is expected twice, as the last error and inside the output document, so the
        // two cannot drift apart. The service's code is looked for in the document only, and is
        // empty for rows that leave want_code out.
        EXPECT_EQ(r.message, error_of(o.out));
        EXPECT_EQ(r.want_code, code_of(o.out));
    }
}

// No route is scripted, and an unscripted request would give the 404 message seen in Failures.
// This key must instead give the same message and status as the scripted "refused key" row there.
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

// A null id and an empty one both mean the root. Its size is -1, the value the listings use where
// no size is known.
TEST_F(List, RootIsFixedAndSendsNothing)
{
    const std::string root = R"([{"name":"torrents","path":"torrents","folder":true,"size":-1}])";
    for (const char *id : {static_cast<const char *>(nullptr), ""}) {
        Outcome o = list(id);
        EXPECT_EQ(TVRCH_OK, o.rc);
        EXPECT_EQ(root, o.out);
    }
    // The transport has no part in the root: through FailingIo the listing is the same, and the
    // fake has counted no request after all three calls.
    FailingIo io{"down"};
    EXPECT_EQ(root, list("", kSettings, &io.io).out);
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
}

// After the m the digits are read as a number, up to the first character that is not a digit. So
// m007 asks for 7 and m12abc for 12, and the twenty nines stop at the largest signed 64-bit value
// instead of wrapping round. One leading slash is accepted before torrents, a trailing one is not.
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
    // The magnet list is scripted once above and serves the first two rows. The others script a
    // route of their own, built from the number expected in the request, so an id read wrongly
    // misses its route and fails on the status as well as on the URL.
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
    // At least one digit must follow a lower-case m, and names match in their exact case. The rows
    // above have already sent requests, so the count is taken anew before each id and must not
    // move: a bad id is refused before anything is sent.
    for (const char *id : {"m", "mx1", "M1", "torrents/", "Torrents", "x"}) {
        SCOPED_TRACE(id);
        int before = tvadb_fake_calls(nullptr, nullptr);
        Outcome o = list(id);
        EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);
        EXPECT_EQ(std::string("no such folder: ") + id, o.error);
        EXPECT_EQ(before, tvadb_fake_calls(nullptr, nullptr));
    }
}

// Of the eight entries three are listed. An entry needs a whole-number id and a filename that is
// not empty, so 12.0, the missing and the empty filename, the string and the empty object are
// passed over without failing the call. An id of 0 is valid and becomes m0.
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
    // Optional parts show in the result in different ways. A size that is absent or written as a
    // real number (1.5e9) becomes -1. The ready member follows statusCode, true for 4 and false
    // for 1, and is left out when there is no statusCode, as for Sintel. Escaped letters come out
    // as UTF-8, while the control character 7 stays escaped.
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
    // The literal is split after the DEL byte because a hex escape takes every hex digit that
    // follows it, and the b would be read as part of the number.
    tvadb_fake_set("GET", url("/magnet/status").c_str(), 200,
                   ok("{\"magnets\":[{\"id\":5,\"filename\":\"a\x7f" "b\",\"size\":9}]}").c_str());
    Outcome o = list("torrents");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    // The entry has neither status nor statusCode, so both of the members made from them are
    // missing from the item.
    EXPECT_EQ(R"([{"name":"a\u007fb","path":"m5","folder":true,"size":9,"id":"m5","locator":"m5"}])",
              o.out);
}

// Once the envelope reports success, a magnets member that is missing, empty or not an array means
// an empty list, not an error. That holds for data of null too, whereas the validate row with no
// data member at all is a protocol error.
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

// The tree is walked depth first in the order of the answer. Members of "e" are prefixed with the
// folder's name and a slash, and a folder gives no item of its own. A file without "l" is still
// listed, with a null locator. The backslash in README\notes.txt is part of the name and not a
// separator, so it is only escaped.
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
    // Read from a copy, and where the transport put it.
    RoomyIo roomy;
    // Both transports must give the same bytes from the one scripted route. The cast gives the two
    // list elements a single type, which a braced list in a range-for needs.
    for (const tavrin_io *io : {fake(), static_cast<const tavrin_io *>(&roomy.io)}) {
        SCOPED_TRACE(io == fake() ? "copied" : "in place");
        Outcome o = list("m42", kSettings, io);
        ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
        EXPECT_EQ(
            R"([{"name":"Show.S01/Show.S01E01.mkv","path":"Show.S01/Show.S01E01.mkv","folder":false,"size":734003200,"locator":"https://alldebrid.com/f/AAA","id":"Show.S01/Show.S01E01.mkv"},)"
            R"({"name":"Show.S01/Extras/Making \"of\".mkv","path":"Show.S01/Extras/Making \"of\".mkv","folder":false,"size":1024,"locator":"https://alldebrid.com/f/BBB","id":"Show.S01/Extras/Making \"of\".mkv"},)"
            R"({"name":"Show.S01/Show.S01E02.mkv","path":"Show.S01/Show.S01E02.mkv","folder":false,"size":734003201,"locator":null,"id":"Show.S01/Show.S01E02.mkv"},)"
            R"({"name":"README\\notes.txt","path":"README\\notes.txt","folder":false,"size":12,"locator":"https://alldebrid.com/f/CCC","id":"README\\notes.txt"}])",
            o.out);
    }
}

// The error of a magnet can arrive inside an envelope that says success, and must then fail the
// call as an envelope error would: MAGNET_INVALID_ID gives the not-found status in both places. A
// magnet with no files is no failure and lists as an empty array, so the error has to be told
// apart from an empty tree.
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
    RoomyIo roomy;
    for (const Row &r : rows) {
        // The pair of transports runs inside each row because the failure paths, too, must not
        // depend on whether the answer was copied or read in place.
        for (const tavrin_io *io : {fake(), static_cast<const tavrin_io *>(&roomy.io)}) {
            SCOPED_TRACE(std::string(r.name) + (io == fake() ? ", copied" : ", in place"));
            tvadb_fake_set("GET", u.c_str(), r.code, r.body.c_str());
            Outcome o = list("m99999", kSettings, io);
            EXPECT_EQ(r.rc, o.rc);
            EXPECT_EQ(r.message, o.error);
            // The out column means something on success only. A failure is checked through the
            // message and the code in its document, so those rows leave out empty.
            if (r.rc == TVRCH_OK) {
                EXPECT_EQ(r.out, o.out);
            } else {
                EXPECT_EQ(r.message, error_of(o.out));
                EXPECT_EQ(r.want_code, code_of(o.out));
            }
        }
    }
}

// A few MB of answer whose folder names repeat in every file's path would
// make a listing of gigabytes; the tree is refused once the paths pass
// 32 MiB. A real magnet of 65536 files with 400-byte paths still lists.
TEST_F(List, MagnetTreesPastThePathBoundFail)
{
    const std::string u = url("/magnet/files", "&id[]=42");
    // The failure must leave a short error document and no stored result, so that nothing of a
    // listing already begun reaches the host.
    for (const hostile_tree &r : kHostileTrees) {
        SCOPED_TRACE(r.name);
        const std::string answer =
            ok(R"({"magnets":[{"id":"42","files":)" + big_tree(r.levels, r.name_len, r.pad) + "}]}");
        tvadb_fake_set("GET", u.c_str(), 200, answer.c_str());
        Outcome o = list("m42");
        EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
        EXPECT_EQ(kTreeTooLong, o.error);
        EXPECT_EQ(R"({"error":"magnet tree paths larger than 32 MiB in all"})", o.out);
        EXPECT_EQ("", o.result);
    }

    // 300-byte folder name, 99-byte file names.
    tvadb_fake_set("GET", u.c_str(), 200,
                   ok(R"({"magnets":[{"id":"42","files":)" + big_tree(1, 300, 89) + "}]}").c_str());
    // The listing is 80 MB: it is checked in the caller's buffer without
    // further copies, by its length, its ends and its equality with the
    // last result.
    const size_t kLength = 83667253;
    // The buffer is exactly the listing and its terminator, so this is also the smallest capacity
    // that must succeed. The handler is called directly and not through the list helper.
    std::string out(kLength + 1, 'Z');
    int rc = tvrch_get()->list(fake(), kSettings.c_str(), "m42", &out[0],
                               static_cast<int>(out.size()));
    ASSERT_EQ(TVRCH_OK, rc) << tvadb_last_error();
    ASSERT_EQ(kLength, std::strlen(out.c_str()));
    // Drops the terminator, so that the string is the listing alone and offsets counted back from
    // kLength meet its end.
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

// A listing item is passed back whole, as a host would do it. The locator's space and ampersand
// must be encoded, or the ampersand would start a new query parameter. The result's size is the
// 734003200 of the unlock answer and not the 1 of the entry.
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

// A null locator counts as absent and the path is used in its place. In the answer a missing
// filename becomes null, and a size that is not a whole number becomes -1, since 1.5 is not
// rounded.
TEST_F(Stream, MissingNameAndSize)
{
    tvadb_fake_set("GET", url("/link/unlock", "&link=L1").c_str(), 200,
                   ok(R"({"link":"https://dl.example.net/x","filesize":1.5})").c_str());
    Outcome o = stream(R"({"locator":null,"path":"L1"})");
    ASSERT_EQ(TVRCH_OK, o.rc) << o.error;
    EXPECT_EQ(R"({"url":"https://dl.example.net/x","name":null,"size":-1})", o.out);
}

// The requests column separates failures found in the entry from those found in the answer. A null
// or unparsable entry is a configuration error, an empty object is merely not found, and neither
// may cost a request.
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
        // The reset also sets the call counts back to zero, which the exact request counts of the
        // rows depend on.
        tvadb_fake_reset();
        if (r.code)
            tvadb_fake_set("GET", u.c_str(), r.code, r.body.c_str());
        Outcome o = stream(r.entry);
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.message, o.error);
        EXPECT_EQ(r.requests, tvadb_fake_calls(nullptr, nullptr));
    }
}

// Each slash is sent as %2F, so 3000 of them take 9000 bytes and pass the limit of 8192, although
// the locator as written is well below it. The length that counts is therefore the one after
// encoding.
TEST_F(Stream, OverlongUrlIsRefusedBeforeAnyRequest)
{
    std::string entry = R"({"locator":")" + std::string(3000, '/') + R"("})";
    Outcome o = stream(entry.c_str());
    EXPECT_EQ(TVRCH_E_NETWORK, o.rc);
    EXPECT_EQ("request URL longer than 8 KiB", o.error);
    EXPECT_EQ(0, tvadb_fake_calls(nullptr, nullptr));
}

// ===========================================================================
// Service codes, delayed links and the POST form
// ===========================================================================

namespace {

// The space in the locator makes every test that uses this entry depend on the encoding too: the
// routes below are scripted for L%201 and would not be met by a raw space.
const char kEntry[] = R"({"locator":"L 1"})";
const std::string kUnlockUrl = url("/link/unlock", "&link=L%201");
const std::string kUnlockPost = kBase + "/link/unlock";
const std::string kUnlocked = R"({"link":"https://dl/x","filename":"x.mkv","filesize":3})";
const std::string kStreamed = R"({"url":"https://dl/x","name":"x.mkv","size":3})";

// An ASSERT may only stand in a function returning void, and on failure it leaves just this
// function. The test that called it carries on, without the route.
void script(const char *method, const std::string &u, int code, const std::string &body)
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set(method, u.c_str(), code, body.c_str()));
}

class ServiceCodes : public FakeTest {};
class DelayedLink : public FakeTest {};

}  // namespace

// ===========================================================================
// The code beside the message, and the status of each class of code
// ===========================================================================

TEST_F(ServiceCodes, EachClassHasItsStatusAndTheDocumentItsCode)
{
    struct Row {
        const char *code;
        int rc;
        const char *doc;
    } rows[] = {
        // Refused credentials.
        {"AUTH_BLOCKED", TVRCH_E_AUTH,
         R"({"error":"AllDebrid error AUTH_BLOCKED: said","code":"AUTH_BLOCKED"})"},
        {"AUTH_BAD_APIKEY", TVRCH_E_AUTH,
         R"({"error":"AllDebrid error AUTH_BAD_APIKEY: said","code":"AUTH_BAD_APIKEY"})"},
        // The service failed: try later.
        {"MAINTENANCE", TVRCH_E_NETWORK,
         R"({"error":"AllDebrid error MAINTENANCE: said","code":"MAINTENANCE"})"},
        {"LINK_HOST_UNAVAILABLE", TVRCH_E_NETWORK,
         R"({"error":"AllDebrid error LINK_HOST_UNAVAILABLE: said","code":"LINK_HOST_UNAVAILABLE"})"},
        {"LINK_TEMPORARY_UNAVAILABLE", TVRCH_E_NETWORK,
         R"({"error":"AllDebrid error LINK_TEMPORARY_UNAVAILABLE: said","code":"LINK_TEMPORARY_UNAVAILABLE"})"},
        {"LINK_HOST_FULL", TVRCH_E_NETWORK,
         R"({"error":"AllDebrid error LINK_HOST_FULL: said","code":"LINK_HOST_FULL"})"},
        {"LINK_INTERNAL_ERROR", TVRCH_E_NETWORK,
         R"({"error":"AllDebrid error LINK_INTERNAL_ERROR: said","code":"LINK_INTERNAL_ERROR"})"},
        // Quota, rate or account.
        {"NO_SERVER", TVRCH_E_RATE,
         R"({"error":"AllDebrid error NO_SERVER: said","code":"NO_SERVER"})"},
        {"LINK_TOO_MANY_DOWNLOADS", TVRCH_E_RATE,
         R"({"error":"AllDebrid error LINK_TOO_MANY_DOWNLOADS: said","code":"LINK_TOO_MANY_DOWNLOADS"})"},
        {"LINK_HOST_LIMIT_REACHED", TVRCH_E_RATE,
         R"({"error":"AllDebrid error LINK_HOST_LIMIT_REACHED: said","code":"LINK_HOST_LIMIT_REACHED"})"},
        {"REDIRECTOR_RATE_LIMITED", TVRCH_E_RATE,
         R"({"error":"AllDebrid error REDIRECTOR_RATE_LIMITED: said","code":"REDIRECTOR_RATE_LIMITED"})"},
        {"AUTH_MAX_TOKENS", TVRCH_E_RATE,
         R"({"error":"AllDebrid error AUTH_MAX_TOKENS: said","code":"AUTH_MAX_TOKENS"})"},
        // Gone.
        {"LINK_DOWN", TVRCH_E_NOTFOUND,
         R"({"error":"AllDebrid error LINK_DOWN: said","code":"LINK_DOWN"})"},
        {"LINK_HOST_NOT_SUPPORTED", TVRCH_E_NOTFOUND,
         R"({"error":"AllDebrid error LINK_HOST_NOT_SUPPORTED: said","code":"LINK_HOST_NOT_SUPPORTED"})"},
        // Unknown: an answer of unexpected form, with its code all the same.
        {"LINK_PASS_PROTECTED", TVRCH_E_PROTOCOL,
         R"({"error":"AllDebrid error LINK_PASS_PROTECTED: said","code":"LINK_PASS_PROTECTED"})"},
        // Longest token that is carried, and one character more.
        {"A2345678901234567890123456789012345678901234567", TVRCH_E_PROTOCOL,
         R"({"error":"AllDebrid error A2345678901234567890123456789012345678901234567: said","code":"A2345678901234567890123456789012345678901234567"})"},
        {"A23456789012345678901234567890123456789012345678", TVRCH_E_PROTOCOL,
         R"({"error":"AllDebrid error A23456789012345678901234567890123456789012345678: said"})"},
        // Not a plain token: the message shows it, the document carries no code.
        {"link_down", TVRCH_E_PROTOCOL, R"({"error":"AllDebrid error link_down: said"})"},
        {"LINK DOWN", TVRCH_E_PROTOCOL, R"({"error":"AllDebrid error LINK DOWN: said"})"},
        {"LINK-DOWN", TVRCH_E_PROTOCOL, R"({"error":"AllDebrid error LINK-DOWN: said"})"},
        {"\\\"},\\\"x\\\":\\\"", TVRCH_E_PROTOCOL,
         R"({"error":"AllDebrid error \"},\"x\":\": said"})"},
        {"LINK_\\u00c9", TVRCH_E_PROTOCOL,
         "{\"error\":\"AllDebrid error LINK_\xc3\x89: said\"}"},
        {"", TVRCH_E_PROTOCOL, R"({"error":"AllDebrid error (no code): said"})"},
    };
    // The status and the code member are decided separately. LINK_PASS_PROTECTED is carried and
    // link_down is not, yet both give the protocol status, and link_down does not pass for
    // LINK_DOWN. The two long rows put the limit at 47 characters. In the row made of quotes and
    // braces the text must stay inside the error string and add no member to the document.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code);
        tvadb_fake_reset();
        script("GET", kUnlockUrl, 200, err(r.code, "said"));
        Outcome o = stream(kEntry);
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.doc, o.out);
        // The last error is the message alone.
        EXPECT_EQ(error_of(r.doc), o.error);
        EXPECT_EQ("", o.result);
    }
}

// The same two members must come out of every operation, whether the error is in the envelope, in
// an item of a successful answer, or in a request that another operation makes on its way.
TEST_F(ServiceCodes, EveryOperationCarriesTheCodeOfEnvelopeAndItem)
{
    // Without this the download rows would stop at the write refusal. It is set once, ahead of the
    // loop, and has to survive the resets of the fake there.
    tvadb_allow_writes(1);
    const std::string magnet = "magnet:?xt=urn:btih:" + std::string(40, 'a');
    const std::string upload =
        url("/magnet/upload", "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A" + std::string(40, 'a'));
    const std::string request = R"({"Link":")" + magnet + R"("})";
    struct Row {
        const char *name;
        std::function<void()> script;
        std::function<Outcome()> run;
        int rc;
        const char *doc;
    } rows[] = {
        {"validate, envelope",
         [] { script("GET", url("/user"), 200, err("AUTH_BLOCKED", "Approve by e-mail")); },
         [] { return validate(); }, TVRCH_E_AUTH,
         R"({"error":"AllDebrid error AUTH_BLOCKED: Approve by e-mail","code":"AUTH_BLOCKED"})"},
        {"list torrents, envelope",
         [] { script("GET", url("/magnet/status"), 200, err("MAINTENANCE", "Back soon")); },
         [] { return list("torrents"); }, TVRCH_E_NETWORK,
         R"({"error":"AllDebrid error MAINTENANCE: Back soon","code":"MAINTENANCE"})"},
        {"list files, the magnet's error",
         [] {
             script("GET", url("/magnet/files", "&id[]=5"), 200,
                    ok(R"({"magnets":[{"id":"5","error":{"code":"MAGNET_INVALID_ID","message":"no"}}]})"));
         },
         [] { return list("m5"); }, TVRCH_E_NOTFOUND,
         R"({"error":"AllDebrid error MAGNET_INVALID_ID: no","code":"MAGNET_INVALID_ID"})"},
        {"download, envelope",
         [&] { script("POST", upload, 200, err("MAGNET_TOO_MANY_ACTIVE", "Too many")); },
         [&] { return download(request.c_str()); }, TVRCH_E_RATE,
         R"({"error":"AllDebrid error MAGNET_TOO_MANY_ACTIVE: Too many","code":"MAGNET_TOO_MANY_ACTIVE"})"},
        {"download, the added magnet's error",
         [&] {
             script("POST", upload, 200,
                    ok(R"({"magnets":[{"magnet":"m","error":{"code":"MAGNET_NO_SERVER","message":"No server"}}]})"));
         },
         [&] { return download(request.c_str()); }, TVRCH_E_RATE,
         R"({"error":"AllDebrid error MAGNET_NO_SERVER: No server","code":"MAGNET_NO_SERVER"})"},
        {"download, the ready magnet's files",
         [&] {
             // A magnet that is ready at once makes download ask for its files as well. The second
             // request's error then decides the outcome, although the upload itself succeeded.
             script("POST", upload, 200, ok(R"({"magnets":[{"id":7,"ready":true}]})"));
             script("GET", url("/magnet/files", "&id[]=7"), 200,
                    ok(R"({"magnets":[{"id":"7","error":{"code":"MAGNET_INTERNAL_ERROR","message":"oops"}}]})"));
         },
         [&] { return download(request.c_str()); }, TVRCH_E_NETWORK,
         R"({"error":"AllDebrid error MAGNET_INTERNAL_ERROR: oops","code":"MAGNET_INTERNAL_ERROR"})"},
    };
    // The routes are scripted by a function of the row because the reset has to come first;
    // scripted while the table was built, they would all be gone.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tvadb_fake_reset();
        r.script();
        Outcome o = r.run();
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.doc, o.out);
        EXPECT_EQ(error_of(r.doc), o.error);
    }
}

// The code member is reserved for what the service reported. Failures found by the library, such
// as bad settings, a missing transport or an unreadable answer, have a message and nothing beside
// it.
TEST_F(ServiceCodes, LibraryFailuresCarryNoCode)
{
    tvadb_fake_fail("GET", url("/magnet/files", "&id[]=1").c_str(), nullptr);
    // The body holds a well-formed error with a code, but HTTP 500 ends the reading before it. The
    // row must show the HTTP message and no MAINTENANCE.
    script("GET", url("/magnet/files", "&id[]=2"), 500, err("MAINTENANCE", "HTTP said it first"));
    script("GET", url("/magnet/files", "&id[]=3"), 200, "<html>");
    script("GET", kUnlockUrl, 200, ok(R"({"link":""})"));
    struct Row {
        const char *name;
        std::function<Outcome()> run;
        int rc;
        std::string doc;
    } rows[] = {
        {"settings", [] { return validate("{}"); }, TVRCH_E_CONFIG, R"({"error":"APIKey is empty"})"},
        {"no transport", [] { return validate(kSettings, nullptr); }, TVRCH_E_NETWORK,
         R"({"error":"no transport"})"},
        {"transport", [] { return list("m1"); }, TVRCH_E_NETWORK,
         R"({"error":"GET )" + kBase + R"(/magnet/files?agent=moravel&apikey=***&id[]=1: connection refused"})"},
        {"HTTP status, whatever the body says", [] { return list("m2"); }, TVRCH_E_NETWORK,
         R"({"error":"magnet/files answered HTTP 500"})"},
        {"not JSON", [] { return list("m3"); }, TVRCH_E_PROTOCOL,
         R"({"error":"response is not a JSON object"})"},
        {"no link", [] { return stream(kEntry); }, TVRCH_E_PROTOCOL,
         R"({"error":"link/unlock returned no link"})"},
        {"bad entry", [] { return stream("[]"); }, TVRCH_E_CONFIG,
         R"({"error":"entry is not a JSON object"})"},
        {"writes refused", [] { return download("{}"); }, TVRCH_E_REFUSED_WRITE,
         R"({"error":"download() adds transfers to the account; call tvadb_allow_writes(1) first"})"},
        {"no such folder", [] { return list("x"); }, TVRCH_E_NOTFOUND,
         R"({"error":"no such folder: x"})"},
    };
    // There is no reset in this loop: the routes were scripted together above, each under an id or
    // path of its own. The row for refused writes needs writes to be off when the test starts.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Outcome o = r.run();
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.doc, o.out);
    }
}

// Both codes are made of capitals, digits and underscores and are short enough, so by form alone
// they would be carried. Only the key inside them keeps them out. The search runs over the whole
// document, so the message must not show the key either.
TEST_F(ServiceCodes, ACodeThatHoldsTheKeyIsNotCarried)
{
    const std::string settings = R"({"APIKey":"KEY_TOKEN_42"})";
    const std::string u = kBase + "/user?agent=moravel&apikey=KEY_TOKEN_42";
    for (const char *code : {"KEY_TOKEN_42", "X_KEY_TOKEN_42_Y"}) {
        SCOPED_TRACE(code);
        script("GET", u, 200, err(code, "echo"));
        Outcome o = validate(settings);
        EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
        EXPECT_EQ(std::string::npos, o.out.find("KEY_TOKEN_42")) << o.out;
        EXPECT_EQ("", code_of(o.out));
        EXPECT_TRUE(strict_utf8(o.out));
    }
    // A key of three characters is never masked, and a code holding it is
    // carried like any other.
    script("GET", kBase + "/user?agent=moravel&apikey=K42", 200, err("K42_DOWN", "x"));
    Outcome o = validate(R"({"APIKey":"K42"})");
    EXPECT_EQ(R"({"error":"AllDebrid error K42_DOWN: x","code":"K42_DOWN"})", o.out);
}

// The complete document is 59 bytes, and 40 without its code member. With a capacity of 59 the
// shorter form would fit, yet the output must be empty: the code is not dropped to make room. At
// 60 the document fits with its terminator. The last error keeps the message in every case.
TEST_F(ServiceCodes, TheCodeCountsTowardsTheRoomTheDocumentNeeds)
{
    script("GET", kUnlockUrl, 200, err("LINK_DOWN", "x"));
    const std::string doc = R"({"error":"AllDebrid error LINK_DOWN: x","code":"LINK_DOWN"})";
    const int len = static_cast<int>(doc.size());
    for (int cap : {len + 1, len, 40}) {
        SCOPED_TRACE(cap);
        Outcome o = call(
            [](char *out, int c) {
                return tvrch_get()->stream_url(fake(), kSettings.c_str(), kEntry, out, c);
            },
            cap);
        EXPECT_EQ(TVRCH_E_NOTFOUND, o.rc);  // never TVRCH_E_BUFFER for a failure
        EXPECT_EQ(cap > len ? doc : "", o.out);
        EXPECT_EQ("AllDebrid error LINK_DOWN: x", o.error);
    }
}

// ===========================================================================
// Delayed links
// ===========================================================================

namespace {

const std::string kDelayedUrl = url("/link/delayed", "&id=4242");

// The argument is pasted in as JSON, so a string id brings its own quotes and a number does not.
// The link is empty, without which the delayed id would not be followed. The name x.mkv and the
// size 3 are what a result shows when the delayed answer has none.
std::string unlock_delayed(const std::string &delayed)
{
    return ok(R"({"link":"","host":"h","filename":"x.mkv","filesize":3,"delayed":)" + delayed + "}");
}

}  // namespace

// The status alone decides. With 2 the link is returned, and the name and size of the delayed
// answer win over those of the unlock answer. With 1 the host is told to ask again even if a link
// is already there; a time left of 0 or none gives the fixed 5 s wording instead of "about 0 s".
// With 3 a time left is ignored. A status of "2" as a string is not a known one.
TEST_F(DelayedLink, AskedForOnceNeverWaited)
{
    struct Row {
        const char *name;
        std::string delayed;  // the unlock answer's "delayed"
        int http;
        std::string answer;   // the "/link/delayed" answer
        int rc;
        std::string out;
    } rows[] = {
        {"ready, the unlock answer's name and size", R"("4242")", 200,
         ok(R"({"status":2,"time_left":0,"link":"https://dl/ready"})"), TVRCH_OK,
         R"({"url":"https://dl/ready","name":"x.mkv","size":3})"},
        {"ready, an id given as a number", "4242", 200,
         ok(R"({"status":2,"link":"https://dl/ready"})"), TVRCH_OK,
         R"({"url":"https://dl/ready","name":"x.mkv","size":3})"},
        {"ready, the delayed answer's own name and size", "4242", 200,
         ok(R"({"status":2,"link":"https://dl/ready","filename":"y.mkv","filesize":9})"), TVRCH_OK,
         R"({"url":"https://dl/ready","name":"y.mkv","size":9})"},
        {"still preparing, with the time left", "4242", 200,
         ok(R"({"status":1,"time_left":30})"), TVRCH_E_NETWORK,
         R"({"error":"the service is still preparing this link; ask again in about 30 s","code":"LINK_DELAYED"})"},
        {"still preparing, no time given", "4242", 200, ok(R"({"status":1})"), TVRCH_E_NETWORK,
         R"({"error":"the service is still preparing this link; ask again in 5 s or more","code":"LINK_DELAYED"})"},
        {"still preparing, a time of 0", "4242", 200, ok(R"({"status":1,"time_left":0})"),
         TVRCH_E_NETWORK,
         R"({"error":"the service is still preparing this link; ask again in 5 s or more","code":"LINK_DELAYED"})"},
        {"still preparing, a link already there is not ready", "4242", 200,
         ok(R"({"status":1,"time_left":7,"link":"https://dl/early"})"), TVRCH_E_NETWORK,
         R"({"error":"the service is still preparing this link; ask again in about 7 s","code":"LINK_DELAYED"})"},
        {"failed", "4242", 200, ok(R"({"status":3})"), TVRCH_E_NETWORK,
         R"({"error":"the service failed to prepare this link","code":"LINK_DELAYED"})"},
        {"failed, with a time left", "4242", 200, ok(R"({"status":3,"time_left":30})"),
         TVRCH_E_NETWORK,
         R"({"error":"the service failed to prepare this link","code":"LINK_DELAYED"})"},
        {"an id the service does not know", "4242", 200,
         err("DELAYED_INVALID_ID", "This delayed ID is invalid"), TVRCH_E_NOTFOUND,
         R"({"error":"AllDebrid error DELAYED_INVALID_ID: This delayed ID is invalid","code":"DELAYED_INVALID_ID"})"},
        {"ready without a link", "4242", 200, ok(R"({"status":2,"link":""})"), TVRCH_E_PROTOCOL,
         R"({"error":"link/delayed returned no link"})"},
        {"no status", "4242", 200, ok(R"({"time_left":30})"), TVRCH_E_PROTOCOL,
         R"({"error":"link/delayed returned no known status"})"},
        {"a status of another kind", "4242", 200, ok(R"({"status":"2","link":"https://dl/r"})"),
         TVRCH_E_PROTOCOL, R"({"error":"link/delayed returned no known status"})"},
        {"HTTP failure", "4242", 503, "busy", TVRCH_E_NETWORK,
         R"({"error":"link/delayed answered HTTP 503"})"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tvadb_fake_reset();
        script("GET", kUnlockUrl, 200, unlock_delayed(r.delayed));
        script("GET", kDelayedUrl, r.http, r.answer);
        Outcome o = stream(kEntry);
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.out, o.out);
        // One unlock, one delayed request and two in all, for every row: nothing is asked twice,
        // neither while the link is still being prepared nor after an HTTP failure. Repeating the
        // request is left to the host.
        EXPECT_EQ(1, tvadb_fake_calls("GET", kUnlockUrl.c_str()));
        EXPECT_EQ(1, tvadb_fake_calls("GET", kDelayedUrl.c_str()));
        EXPECT_EQ(2, tvadb_fake_calls(nullptr, nullptr));
    }
}

// The delayed id is looked at only when the link is empty, and it has to be a number or a string
// that is not empty. Anything else falls back to the plain "no link" error, without a second
// request.
TEST_F(DelayedLink, OnlyAnEmptyLinkWithADelayedIdIsDelayed)
{
    struct Row {
        const char *name;
        std::string answer;
        std::string out;
    } rows[] = {
        {"a link wins over a delayed id",
         ok(R"({"link":"https://dl/x","filename":"x.mkv","filesize":3,"delayed":4242})"), kStreamed},
        {"no delayed id", ok(R"({"link":""})"), R"({"error":"link/unlock returned no link"})"},
        {"an empty delayed id", ok(R"({"link":"","delayed":""})"),
         R"({"error":"link/unlock returned no link"})"},
        {"a delayed id of another kind", ok(R"({"link":"","delayed":true})"),
         R"({"error":"link/unlock returned no link"})"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tvadb_fake_reset();
        script("GET", kUnlockUrl, 200, r.answer);
        Outcome o = stream(kEntry);
        EXPECT_EQ(r.out, o.out);
        EXPECT_EQ(1, tvadb_fake_calls(nullptr, nullptr));  // no delayed request
    }
    // A string id travels percent-encoded.
    tvadb_fake_reset();
    script("GET", kUnlockUrl, 200, ok(R"({"link":"","delayed":"a b&c"})"));
    script("GET", url("/link/delayed", "&id=a%20b%26c"), 200,
           ok(R"({"status":2,"link":"https://dl/x"})"));
    // Here neither answer gives a name or a size, so they end as null and -1.
    EXPECT_EQ(R"({"url":"https://dl/x","name":null,"size":-1})", stream(kEntry).out);
}

// The download runs through four requests: upload, files, unlock and delayed. It uses the same
// delayed step as stream_url, with the same messages and code, and the link that comes out of it
// becomes InstantURL.
TEST_F(DelayedLink, TheInstantUnlockOfADownloadFollowsItToo)
{
    tvadb_allow_writes(1);
    const std::string magnet = "magnet:?xt=urn:btih:" + std::string(40, 'b');
    const std::string upload =
        url("/magnet/upload", "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A" + std::string(40, 'b'));
    // The record serves both in the upload answer and in the expected Payload, so it must come
    // back byte for byte.
    const std::string rec = R"({"id":7,"ready":true})";
    const std::string unlock = url("/link/unlock", "&link=L9");
    const std::string request = R"({"Link":")" + magnet + R"("})";
    struct Row {
        const char *name;
        std::string delayed;
        int rc;
        std::string out;
    } rows[] = {
        {"ready", ok(R"({"status":2,"link":"https://dl/9"})"), TVRCH_OK,
         R"({"InstantURL":"https://dl/9","InstantName":"x.mkv","InstantSize":3,"Payload":)" + rec + "}"},
        {"not yet", ok(R"({"status":1,"time_left":12})"), TVRCH_E_NETWORK,
         R"({"error":"the service is still preparing this link; ask again in about 12 s","code":"LINK_DELAYED"})"},
    };
    // In the "not yet" row the upload has already been answered when the delayed link stops the
    // call. The whole download still reports the failure, and its document holds no Payload.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        tvadb_fake_reset();
        script("POST", upload, 200, ok("{\"magnets\":[" + rec + "]}"));
        script("GET", url("/magnet/files", "&id[]=7"), 200,
               ok(R"({"magnets":[{"id":7,"files":[{"n":"x.mkv","s":3,"l":"L9"}]}]})"));
        script("GET", unlock, 200, unlock_delayed("4242"));
        script("GET", kDelayedUrl, 200, r.delayed);
        Outcome o = download(request.c_str());
        EXPECT_EQ(r.rc, o.rc);
        EXPECT_EQ(r.out, o.out);
        EXPECT_EQ(1, tvadb_fake_calls("GET", kDelayedUrl.c_str()));
    }
}

