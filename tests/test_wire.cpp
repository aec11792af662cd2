// Tests of the answer decoders: envelope and error codes, the magnet file
// tree, upload, unlock and entry decoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tvadb_internal.h"

namespace {

// Filler put into message buffers before a call. It is a printable, non-zero byte, so a byte that
// the decoder did not write still shows, and it cannot pass for a string terminator.
const char kJunk = '\x5a';

// Reads the whole file in binary mode, so line endings reach the decoder unchanged. ASSERT macros
// cannot be used in a function that returns a value, so a missing file is only recorded as a
// failure. The test then goes on with an empty string.
std::string fixture(const char *name)
{
    std::ifstream in(std::string(TVADB_FIXTURES) + "/wire/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `data` is spliced in as raw JSON text, so a caller can pass any kind of value (object, array,
// null) and has to bring its own quotes and escapes.
std::string success(const std::string &data)
{
    return "{\"status\":\"success\",\"data\":" + data + "}";
}

// Neither argument is escaped here. A quote or backslash in the code or the message would have to
// arrive already escaped, or the body stops being valid JSON.
std::string error_env(const std::string &code, const std::string &message)
{
    return "{\"status\":\"error\",\"error\":{\"code\":\"" + code + "\",\"message\":\"" + message +
           "\"}}";
}

// A magnet/files answer whose first magnet holds `files` (a JSON array text).
std::string files_answer(const std::string &files)
{
    // Because the text is pasted behind the "files" key, it may also carry further members after
    // the array. They then become members of the same magnet object, which the path limit test
    // uses for its padding.
    return success("{\"magnets\":[{\"id\":\"318450112\",\"files\":" + files + "}]}");
}

// The index appears in the name, the size and the link, so an entry that is misplaced or mixed up
// with another can be recognised by any of the three. Index 3 gives f3.mkv, size 3 and a link
// ending in /3.
std::string file_node(size_t i)
{
    return "{\"n\":\"f" + std::to_string(i) + ".mkv\",\"s\":" + std::to_string(i) +
           ",\"l\":\"https://alldebrid.com/f/" + std::to_string(i) + "\"}";
}

// `count` file nodes separated by commas.
std::string file_nodes(size_t count)
{
    std::string s;
    // A node takes 49 bytes plus three times the digits of its index, so a two-digit node with its
    // comma takes 56. The reserve is only an estimate: five-digit indexes need 65 bytes each and
    // the string grows by itself.
    s.reserve(count * 56);
    for (size_t i = 0; i < count; ++i) {
        // The comma goes before each node but the first. A comma after the last one would make the
        // array invalid JSON.
        if (i)
            s += ',';
        s += file_node(i);
    }
    return s;
}

// `inner` wrapped in `levels` nested folders named d1 (outermost) to dN.
std::string nest(size_t levels, const std::string &inner, bool named = true)
{
    // The opening and closing parts grow side by side and are joined around `inner` at the end.
    // nest(2, X) gives {"n":"d1","e":[{"n":"d2","e":[X]}]}. The result is one node, not an array,
    // so callers add the outer brackets. An empty `inner` leaves the innermost folder empty.
    std::string open, close;
    for (size_t i = 1; i <= levels; ++i) {
        open += named ? "{\"n\":\"d" + std::to_string(i) + "\",\"e\":[" : "{\"e\":[";
        close += "]}";
    }
    return open + inner + close;
}

std::string nest_path(size_t levels)
{
    // Spells the path prefix that nest() produces for named folders: nest_path(2) is "d1/d2/". The
    // trailing slash lets a caller append the file name directly.
    std::string s;
    for (size_t i = 1; i <= levels; ++i)
        s += "d" + std::to_string(i) + "/";
    return s;
}

// What one decoded file should look like. The strings are borrowed, so they have to outlive the
// comparison. A null pointer and "" are different expectations: the first means that the decoder
// reports no value, the second an empty one.
struct Entry {
    const char *name;  // null for a null field
    const char *link;
    // -1 is expected where the node has no integer size.
    long long size;
};

// Runs tvadb_parse_files once in the constructor and keeps all its results for the test to look
// at. It owns the decoded list and releases it in the destructor. Copying is disabled because two
// objects would then free the same array.
struct Files {
    int rc = 99;
    // The tests expect 0 or 1 here, so a flag that the decoder forgot to set stands out.
    int nonempty = 99;
    std::string msg;
    tvadb_links ls{};
    Files(const std::string &body)
    {
        char m[TVADB_MSG_SIZE];
        std::memset(m, kJunk, sizeof m);
        // The junk has no terminator of its own. This one keeps the copy into `msg` inside the
        // buffer when the decoder writes no message.
        m[sizeof m - 1] = '\0';
        // If the decoder left this in place, the destructor would pass the bogus pointer on to
        // tvadb_links_free.
        ls = tvadb_links{reinterpret_cast<tvadb_link *>(0x1), 7, 7};  // junk, must be reset
        rc = tvadb_parse_files(body.data(), body.size(), &ls, &nonempty, m, sizeof m);
        // Copied because the buffer ends with the constructor. As a std::string it is also
        // compared by content, not by address, in EXPECT_EQ.
        msg = m;
    }
    ~Files() { tvadb_links_free(&ls); }
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;
};

// Compares the list with `want` position by position, so the order of the entries is part of the
// expectation.
void expect_entries(const tvadb_links &ls, const std::vector<Entry> &want)
{
    // The counts have to match before the loop indexes both lists. A failed ASSERT leaves only
    // this helper, and the calling test continues with its next statement.
    ASSERT_EQ(ls.n, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        // The two branches keep "no name" apart from "empty name". An empty string where null is
        // expected fails, and so does the reverse.
        if (want[i].name)
            EXPECT_STREQ(ls.v[i].name, want[i].name);
        else
            EXPECT_EQ(ls.v[i].name, nullptr);
        if (want[i].link)
            EXPECT_STREQ(ls.v[i].link, want[i].link);
        else
            EXPECT_EQ(ls.v[i].link, nullptr);
        EXPECT_EQ(ls.v[i].size, want[i].size);
    }
}

// Checks the state that a failing decode has to leave: the status and the message are set, the
// flag is 0 and the list is wholly reset, capacity included. Files starts all of these with other
// values, so the zeros show that the decoder wrote them, even when it failed before reaching the
// tree.
void expect_failed_empty(const Files &f, int rc, const char *msg)
{
    EXPECT_EQ(f.rc, rc);
    EXPECT_EQ(f.msg, msg);
    EXPECT_EQ(f.nonempty, 0);
    EXPECT_EQ(f.ls.v, nullptr);
    EXPECT_EQ(f.ls.n, 0u);
    EXPECT_EQ(f.ls.cap, 0u);
}

}  // namespace

// ===========================================================================
// Error codes
// ===========================================================================

struct CodeCase {
    // May be null, which the code lookup has to accept like an unknown code.
    const char *code;
    int status;
};

// Many rows are near misses that separate exact matches from prefix matches. BAD_LINK is exact, so
// BAD_LINKS and BAD_LIN both fall through to the protocol status. MAGNET_MUST_BE_PREMIUM still
// matches with _HOSTER behind it. Case counts, as auth_bad_apikey shows, and a code that matches
// no row, such as LINK_DOWN, also ends as a protocol error.
const CodeCase kCodes[] = {
    {"AUTH_MAX_TOKENS", TVRCH_E_RATE},
    {"AUTH_MAX_TOKENS_X", TVRCH_E_AUTH},  // exact row misses, prefix row takes it
    {"AUTH_BAD_APIKEY", TVRCH_E_AUTH},
    {"AUTH_BLOCKED", TVRCH_E_AUTH},
    {"AUTH_", TVRCH_E_AUTH},
    {"AUTH", TVRCH_E_PROTOCOL},
    {"auth_bad_apikey", TVRCH_E_PROTOCOL},
    {"MAGNET_MUST_BE_PREMIUM", TVRCH_E_RATE},
    {"MAGNET_MUST_BE_PREMIUM_HOSTER", TVRCH_E_RATE},
    {"FREE_ACCOUNT_LIMIT_REACHED", TVRCH_E_RATE},
    {"FREE_ACCOUNT_LIMIT_REACHED_", TVRCH_E_PROTOCOL},
    {"MAGNET_INVALID", TVRCH_E_NOTFOUND},
    {"MAGNET_INVALID_ID", TVRCH_E_NOTFOUND},
    {"MAGNET_INVALID_URI", TVRCH_E_NOTFOUND},
    {"MAGNET_INVALI", TVRCH_E_PROTOCOL},
    {"LINK_HOST_NOT_SUPPORTED", TVRCH_E_NOTFOUND},
    {"LINK_HOST_NOT_SUPPORTED2", TVRCH_E_PROTOCOL},
    {"LINK_NOT_SUPPORTED", TVRCH_E_NOTFOUND},
    {"BAD_LINK", TVRCH_E_NOTFOUND},
    {"BAD_LINKS", TVRCH_E_PROTOCOL},
    {"BAD_LIN", TVRCH_E_PROTOCOL},
    {"LINK_DOWN", TVRCH_E_PROTOCOL},
    {"MAGNET_TOO_MANY_ACTIVE", TVRCH_E_PROTOCOL},
    {"", TVRCH_E_PROTOCOL},
    {nullptr, TVRCH_E_PROTOCOL},
};

TEST(WireErrorCodes, TableMapsEveryRow)
{
    for (const CodeCase &c : kCodes) {
        SCOPED_TRACE(c.code ? c.code : "(null)");
        EXPECT_EQ(tvadb_error_status(c.code), c.status);
    }
}

// Sends the same rows through the full envelope decoder, so that the lookup and the envelope
// cannot drift apart. It also pins the message format, in which the code is quoted as received
// whatever status it maps to.
TEST(WireErrorCodes, EnvelopeUsesTheSameTable)
{
    for (const CodeCase &c : kCodes) {
        // Null cannot be turned into the std::string that error_env takes. An empty code is
        // reported as "(no code)", so it would not fit the message built below; the error object
        // test covers that form.
        if (!c.code || !*c.code)
            continue;
        SCOPED_TRACE(c.code);
        std::string body = error_env(c.code, "Something went wrong.");
        // A document already there proves that a failure empties it.
        tvadb_doc doc(yyjson_read("{}", 2, 0));
        // A bogus address that is only compared, never followed. It shows whether the decoder sets
        // the pointer to null on failure.
        yyjson_val *data = reinterpret_cast<yyjson_val *>(0x1);
        char msg[TVADB_MSG_SIZE];
        std::memset(msg, kJunk, sizeof msg);
        EXPECT_EQ(tvadb_parse_envelope(body.data(), body.size(), &doc, &data, msg, sizeof msg),
                  c.status);
        EXPECT_EQ(doc, nullptr);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(std::string(msg),
                  std::string("AllDebrid error ") + c.code + ": Something went wrong.");
    }
}

TEST(WireErrorCodes, CodeWithNulByteIsNotTheShorterCode)
{
    std::string body = "{\"status\":\"error\",\"error\":{\"code\":\"BAD_LINK\\u0000x\"}}";
    tvadb_doc doc;
    yyjson_val *data;
    char msg[TVADB_MSG_SIZE];
    EXPECT_EQ(tvadb_parse_envelope(body.data(), body.size(), &doc, &data, msg, sizeof msg),
              TVRCH_E_PROTOCOL);
}

// Calls the error object decoder directly, without an envelope. Code and message are replaced
// independently of each other when they are absent, empty or not strings. Only the code decides
// the status: a lone message is still shown, but the result stays a protocol error. The last row
// has two "code" members, and the first one counts.
TEST(WireErrorCodes, ErrorObjectStandsInForMissingParts)
{
    struct Case {
        const char *err;  // JSON text of the value, or null for no value
        const char *msg;
        int status;
    } cases[] = {
        {nullptr, "AllDebrid error (no code): (no message)", TVRCH_E_PROTOCOL},
        {"\"AUTH_BAD_APIKEY\"", "AllDebrid error (no code): (no message)", TVRCH_E_PROTOCOL},
        {"{}", "AllDebrid error (no code): (no message)", TVRCH_E_PROTOCOL},
        {"{\"code\":\"AUTH_BAD_APIKEY\"}", "AllDebrid error AUTH_BAD_APIKEY: (no message)",
         TVRCH_E_AUTH},
        {"{\"message\":\"Slow down\"}", "AllDebrid error (no code): Slow down", TVRCH_E_PROTOCOL},
        {"{\"code\":\"\",\"message\":\"\"}", "AllDebrid error (no code): (no message)",
         TVRCH_E_PROTOCOL},
        {"{\"code\":42,\"message\":[\"x\"]}", "AllDebrid error (no code): (no message)",
         TVRCH_E_PROTOCOL},
        {"{\"code\":\"MAGNET_INVALID_ID\",\"message\":\"Magnet ID is invalid.\",\"code\":\"X\"}",
         "AllDebrid error MAGNET_INVALID_ID: Magnet ID is invalid.", TVRCH_E_NOTFOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err ? c.err : "(none)");
        // The JSON text here is the error value itself, so the document root is what gets passed
        // on. With no text, both pointers stay null and the decoder has to cope with a null value.
        // `doc` owns `err` and therefore stays alive past the call.
        tvadb_doc doc(c.err ? yyjson_read(c.err, std::strlen(c.err), 0) : nullptr);
        yyjson_val *err = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
        char msg[TVADB_MSG_SIZE];
        std::memset(msg, kJunk, sizeof msg);
        EXPECT_EQ(tvadb_error_object(err, msg, sizeof msg), c.status);
        EXPECT_STREQ(msg, c.msg);
    }
}

// ===========================================================================
// Envelope
// ===========================================================================

TEST(WireEnvelope, FailuresLeaveNothingAndSayWhy)
{
    // The rows walk through the decoder's decisions: an empty body, text that is not one strict
    // JSON object, no string under "status", success without data, and any other status as an
    // error. Trailing text, a trailing comma, NaN and invalid UTF-8 all count as not being JSON.
    // The status is compared exactly, so "Success" and "success " are read as errors without an
    // error object.
    struct Case {
        // The body is passed with its length, so the decoder gets no promise of a terminator.
        std::string body;
        int status;
        const char *msg;
    } cases[] = {
        {"", TVRCH_E_PROTOCOL, "empty response body"},
        {"not json", TVRCH_E_PROTOCOL, "response is not a JSON object"},
        {"[{\"status\":\"success\",\"data\":1}]", TVRCH_E_PROTOCOL,
         "response is not a JSON object"},
        {"\"success\"", TVRCH_E_PROTOCOL, "response is not a JSON object"},
        {"{\"status\":\"success\",\"data\":1} trailing", TVRCH_E_PROTOCOL,
         "response is not a JSON object"},
        {"{\"status\":\"success\",\"data\":1,}", TVRCH_E_PROTOCOL,
         "response is not a JSON object"},
        {"{\"status\":\"success\",\"data\":\"\xff\"}", TVRCH_E_PROTOCOL,
         "response is not a JSON object"},
        {"{\"status\":\"success\",\"data\":NaN}", TVRCH_E_PROTOCOL,
         "response is not a JSON object"},
        {"{}", TVRCH_E_PROTOCOL, "response has no status field"},
        {"{\"data\":{}}", TVRCH_E_PROTOCOL, "response has no status field"},
        {"{\"status\":1,\"data\":{}}", TVRCH_E_PROTOCOL, "response has no status field"},
        {"{\"Status\":\"success\",\"data\":{}}", TVRCH_E_PROTOCOL,
         "response has no status field"},
        {"{\"status\":\"success\"}", TVRCH_E_PROTOCOL, "success response has no data"},
        {"{\"status\":\"success\",\"Data\":{}}", TVRCH_E_PROTOCOL,
         "success response has no data"},
        {"{\"status\":\"Success\",\"data\":{}}", TVRCH_E_PROTOCOL,
         "AllDebrid error (no code): (no message)"},
        {"{\"status\":\"success \",\"data\":{}}", TVRCH_E_PROTOCOL,
         "AllDebrid error (no code): (no message)"},
        {"{\"status\":\"error\",\"error\":\"AUTH_BAD_APIKEY\"}", TVRCH_E_PROTOCOL,
         "AllDebrid error (no code): (no message)"},
        {"{\"status\":\"error\",\"error\":{\"code\":401,\"message\":\"The auth apikey is "
         "invalid\"}}",
         TVRCH_E_PROTOCOL, "AllDebrid error (no code): The auth apikey is invalid"},
        {error_env("AUTH_BAD_APIKEY", "The auth apikey is invalid"), TVRCH_E_AUTH,
         "AllDebrid error AUTH_BAD_APIKEY: The auth apikey is invalid"},
        {"{\"status\":\"error\",\"status\":\"success\",\"data\":{}}", TVRCH_E_PROTOCOL,
         "AllDebrid error (no code): (no message)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // A document already there proves that a failure empties it.
        tvadb_doc doc(yyjson_read("{}", 2, 0));
        // Starts as a bogus address, so the null check below can pass only if the decoder cleared
        // it.
        yyjson_val *data = reinterpret_cast<yyjson_val *>(0x1);
        char msg[TVADB_MSG_SIZE];
        std::memset(msg, kJunk, sizeof msg);
        EXPECT_EQ(tvadb_parse_envelope(c.body.data(), c.body.size(), &doc, &data, msg, sizeof msg),
                  c.status);
        EXPECT_EQ(doc, nullptr);
        EXPECT_EQ(data, nullptr);
        EXPECT_STREQ(msg, c.msg);
    }
}

// The claimed length of 10 must not matter: a null body has to be refused before any byte is read,
// with the same message as an empty one.
TEST(WireEnvelope, NullBody)
{
    tvadb_doc doc;
    yyjson_val *data;
    char msg[TVADB_MSG_SIZE];
    EXPECT_EQ(tvadb_parse_envelope(nullptr, 10, &doc, &data, msg, sizeof msg), TVRCH_E_PROTOCOL);
    EXPECT_STREQ(msg, "empty response body");
}

// On success the decoder hands the parsed document to the caller together with a pointer into it,
// so `data` can be used only while `doc` lives. The order of the members does not matter, nor does
// white space around the object.
TEST(WireEnvelope, SuccessHandsOverDocumentAndData)
{
    struct Case {
        std::string body;
        yyjson_type type;
    } cases[] = {
        {"{\"status\":\"success\",\"data\":null}", YYJSON_TYPE_NULL},
        {"{\"data\":[1,2],\"status\":\"success\"}", YYJSON_TYPE_ARR},
        // "error" beside a success status is not read
        {"{\"status\":\"success\",\"data\":{\"user\":{}},\"error\":{\"code\":\"AUTH_BLOCKED\"}}",
         YYJSON_TYPE_OBJ},
        // the first of duplicate keys counts
        {"{\"status\":\"success\",\"status\":\"error\",\"data\":7,\"data\":\"x\"}",
         YYJSON_TYPE_NUM},
        {" \n{\"status\":\"success\",\"data\":\"ok\"}\t ", YYJSON_TYPE_STR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        tvadb_doc doc;
        yyjson_val *data = nullptr;
        // The check after the call shows that a success leaves the message buffer alone, so
        // callers cannot take its content as a sign of the outcome.
        char msg[TVADB_MSG_SIZE] = "untouched";
        ASSERT_EQ(tvadb_parse_envelope(c.body.data(), c.body.size(), &doc, &data, msg, sizeof msg),
                  TVRCH_OK);
        ASSERT_NE(doc, nullptr);
        // JSON null is still a value with a node of its own. The first row must therefore give a
        // non-null pointer, which keeps it apart from an answer that has no "data" member at all.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(yyjson_get_type(data), c.type);
        EXPECT_STREQ(msg, "untouched");
    }
}

TEST(WireEnvelope, ReadsExactlyLenBytes)
{
    // The valid object is followed by bytes outside len that would spoil it.
    const char text[] = "{\"status\":\"success\",\"data\":{}}garbage";
    tvadb_doc doc;
    yyjson_val *data;
    char msg[TVADB_MSG_SIZE];
    // "garbage" is seven bytes long, so this length ends exactly at the closing brace. Reading one
    // byte further would turn the valid object into text with trailing junk.
    ASSERT_EQ(tvadb_parse_envelope(text, std::strlen(text) - 7, &doc, &data, msg, sizeof msg),
              TVRCH_OK);
    // Five bytes leave only {"sta, which is not complete JSON. `doc` still holds the document of
    // the successful call, so this also covers calling the decoder again with the same variables.
    EXPECT_EQ(tvadb_parse_envelope(text, 5, &doc, &data, msg, sizeof msg), TVRCH_E_PROTOCOL);
    EXPECT_STREQ(msg, "response is not a JSON object");
}

// The size argument is the whole room including the terminator. Cutting the message must not
// change the status, which comes from the code and not from the text.
TEST(WireEnvelope, MessageIsCutToBufferSize)
{
    std::string body = error_env("AUTH_BAD_APIKEY", "The auth apikey is invalid");
    tvadb_doc doc;
    yyjson_val *data;
    char msg[20];
    std::memset(msg, kJunk, sizeof msg);
    // The buffer has 20 bytes but only 10 are offered. That leaves nine characters and the
    // terminator, which is just enough for "AllDebrid". The byte at index 10 is the first one
    // outside and has to keep its filler.
    EXPECT_EQ(tvadb_parse_envelope(body.data(), body.size(), &doc, &data, msg, 10), TVRCH_E_AUTH);
    EXPECT_STREQ(msg, "AllDebrid");
    EXPECT_EQ(msg[10], kJunk);
    std::memset(msg, kJunk, sizeof msg);
    // With size 0 there is no room even for a terminator, so nothing may be written. The next call
    // shows that a null buffer is accepted together with size 0.
    EXPECT_EQ(tvadb_parse_envelope(body.data(), body.size(), &doc, &data, msg, 0), TVRCH_E_AUTH);
    EXPECT_EQ(msg[0], kJunk);
    EXPECT_EQ(tvadb_parse_envelope(body.data(), body.size(), &doc, &data, nullptr, 0),
              TVRCH_E_AUTH);
}

// The question is answered with 1 only for a well-formed error envelope whose code is the given
// string in full. A success status, a status that is missing or not a string, and trailing text
// all give 0. An empty code that is present matches "", while a missing code does not. Null as the
// body or as the wanted code gives 0.
TEST(WireEnvelope, HasCode)
{
    struct Case {
        std::string body;
        const char *code;
        int want;
    } cases[] = {
        {error_env("MAGNET_INVALID_ID", "Magnet ID is invalid."), "MAGNET_INVALID_ID", 1},
        {error_env("MAGNET_INVALID_ID", "x"), "MAGNET_INVALID", 0},
        {error_env("MAGNET_INVALID", "x"), "MAGNET_INVALID_ID", 0},
        {error_env("magnet_invalid_id", "x"), "MAGNET_INVALID_ID", 0},
        {"{\"status\":\"success\",\"data\":{},\"error\":{\"code\":\"MAGNET_INVALID_ID\"}}",
         "MAGNET_INVALID_ID", 0},
        {"{\"error\":{\"code\":\"MAGNET_INVALID_ID\"}}", "MAGNET_INVALID_ID", 0},
        {"{\"status\":false,\"error\":{\"code\":\"MAGNET_INVALID_ID\"}}", "MAGNET_INVALID_ID", 0},
        {"{\"status\":\"error\",\"error\":{\"code\":7}}", "7", 0},
        {"{\"status\":\"error\"}", "", 0},
        {"{\"status\":\"error\",\"error\":{\"code\":\"\"}}", "", 1},
        {"[\"status\",\"error\"]", "X", 0},
        {"{\"status\":\"error\",\"error\":{\"code\":\"X\"}} x", "X", 0},
        {"", "X", 0},
        {error_env("X", "y"), nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(tvadb_envelope_has_code(c.body.data(), c.body.size(), c.code), c.want);
    }
    EXPECT_EQ(tvadb_envelope_has_code(nullptr, 5, "X"), 0);
}

// ===========================================================================
// Magnet file tree
// ===========================================================================

TEST(WireFiles, RealisticAnswerFlattensFirstMagnetInTreeOrder)
{
    // The expected list is in document order. The file in Extras stands between the two episodes
    // because a folder is walked where it occurs, not after its siblings. The last file lies
    // outside the folder and so has no prefix.
    Files f(fixture("magnet_files_two_magnets.json"));
    ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
    EXPECT_EQ(f.nonempty, 1);
    // The names are compared after JSON decoding, so quotes, backslash, tab and bell appear as
    // single bytes. The first literal of the last name is split because a hex escape in C++ takes
    // as many hex digits as follow, and the letter e would become part of \x8c.
    expect_entries(
        f.ls,
        {
            {"Grand.Voyage.S02.1080p.WEB-DL/Grand.Voyage.S02E01.1080p.WEB-DL.mkv",
             "https://alldebrid.com/f/Xa1bC2dE3fG4", 1563204871},
            {"Grand.Voyage.S02.1080p.WEB-DL/Extras/Making \"Of\".mkv",
             "https://alldebrid.com/f/Hi5jK6lM7nO8", 204800311},
            {"Grand.Voyage.S02.1080p.WEB-DL/Grand.Voyage.S02E02.1080p.WEB-DL.mkv",
             "https://alldebrid.com/f/Pq9rS0tU1vW2", 1498870016},
            {"Grand.Voyage.S02.1080p.WEB-DL/back\\slash\ttab\abell.srt",
             "https://alldebrid.com/f/Yz3aB4cD5eF6", 48213},
            {"\xc4\x8c" "e\xc5\xa1tina \xe2\x80\x93 titulky \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.nfo",
             "https://alldebrid.com/f/Gh7iJ8kL9mN0", 4096},
        });
}

TEST(WireFiles, NodeShapes)
{
    // A node is a folder only when it is an object with an array under "e"; anything else counts
    // as one file, even a bare number. Sizes are taken from JSON integers alone, so 12.5, "12" and
    // 1e3 all give -1. The value 18446744073709551614 is 2^64 - 2 and comes out as -2 in a signed
    // 64-bit number. A link that is "" stays an empty string, while one that is not a string
    // becomes null.
    struct Case {
        const char *what;
        std::string files;
        std::vector<Entry> want;
    } cases[] = {
        {"empty folder gives nothing", "[{\"n\":\"Empty\",\"e\":[]}]", {}},
        {"folder without usable name adds nothing to the path",
         "[{\"n\":\"Top\",\"e\":[{\"e\":[{\"n\":\"a.mkv\",\"s\":1}]},"
         "{\"n\":\"\",\"e\":[{\"n\":\"b.mkv\",\"s\":2}]},"
         "{\"n\":5,\"e\":[{\"n\":\"c.mkv\",\"s\":3}]}]}]",
         {{"Top/a.mkv", nullptr, 1}, {"Top/b.mkv", nullptr, 2}, {"Top/c.mkv", nullptr, 3}}},
        {"nameless folder at the top", "[{\"e\":[{\"n\":\"a.mkv\",\"l\":\"L\"}]}]",
         {{"a.mkv", "L", -1}}},
        {"top-level file without name", "[{\"s\":10,\"l\":\"L\"}]", {{nullptr, "L", 10}}},
        {"string, number, null, array and empty object are nameless files",
         "[\"x.mkv\",42,null,[1],{}]",
         {{nullptr, nullptr, -1},
          {nullptr, nullptr, -1},
          {nullptr, nullptr, -1},
          {nullptr, nullptr, -1},
          {nullptr, nullptr, -1}}},
        {"\"e\" that is not an array makes a file",
         "[{\"n\":\"odd\",\"e\":{\"n\":\"x\"},\"s\":5}]", {{"odd", nullptr, 5}}},
        {"sizes and links",
         "[{\"n\":\"a\",\"s\":12.5},{\"n\":\"b\",\"s\":\"12\"},{\"n\":\"c\",\"s\":1e3},"
         "{\"n\":\"d\",\"s\":-4,\"l\":\"\"},{\"n\":\"e\",\"s\":18446744073709551614,\"l\":7},"
         "{\"n\":\"f\",\"s\":9223372036854775807,\"l\":null}]",
         {{"a", nullptr, -1},
          {"b", nullptr, -1},
          {"c", nullptr, -1},
          {"d", "", -4},
          {"e", nullptr, -2},
          {"f", nullptr, 9223372036854775807LL}}},
        {"slash inside a name is copied", "[{\"n\":\"AC/DC\",\"e\":[{\"n\":\"x/y.mp3\"}]}]",
         {{"AC/DC/x/y.mp3", nullptr, -1}}},
        {"siblings after a folder get the outer path back",
         "[{\"n\":\"A\",\"e\":[{\"n\":\"B\",\"e\":[{\"n\":\"1\"}]},{\"n\":\"2\"},"
         "{\"n\":\"C\",\"e\":[]},{\"n\":\"3\"}]},{\"n\":\"4\"}]",
         {{"A/B/1", nullptr, -1}, {"A/2", nullptr, -1}, {"A/3", nullptr, -1},
          {"4", nullptr, -1}}},
        {"first of duplicate keys counts", "[{\"n\":\"first\",\"n\":\"second\",\"s\":1,\"s\":2}]",
         {{"first", nullptr, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Files f(files_answer(c.files));
        ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
        // The flag follows the number of files found, not the number of nodes. A tree that
        // consists of one empty folder still reports 0.
        EXPECT_EQ(f.nonempty, c.want.empty() ? 0 : 1);
        expect_entries(f.ls, c.want);
    }
}

TEST(WireFiles, AnswersWithoutTheShapeGiveAnEmptyList)
{
    // In each row the envelope itself is a success, and a level missing below it is read as "no
    // files" instead of a malformed answer. A caller therefore gets TVRCH_OK and has to look at
    // the flag or the count to notice that nothing was listed.
    const std::string cases[] = {
        success("[{\"magnets\":[]}]"),
        success("null"),
        success("{}"),
        success("{\"magnets\":{}}"),
        success("{\"magnets\":[]}"),
        success("{\"magnets\":[\"318450112\"]}"),
        success("{\"magnets\":[{\"id\":\"318450112\"}]}"),
        success("{\"magnets\":[{\"id\":\"318450112\",\"files\":{\"n\":\"a\"}}]}"),
        success("{\"magnets\":[{\"id\":\"318450112\",\"files\":[]}]}"),
        // only an object under "error" counts as the service refusing
        success("{\"magnets\":[{\"id\":\"1\",\"error\":\"MAGNET_INVALID_ID\"}]}"),
        // a files array wins over an error object beside it
        success("{\"magnets\":[{\"id\":\"1\",\"files\":[],\"error\":{\"code\":\"AUTH_BLOCKED\"}}]}"),
        // the second magnet's error is not read
        success("{\"magnets\":[{\"id\":\"1\",\"files\":[]},"
                "{\"id\":\"2\",\"error\":{\"code\":\"MAGNET_INVALID_ID\"}}]}"),
    };
    for (const std::string &body : cases) {
        SCOPED_TRACE(body);
        Files f(body);
        EXPECT_EQ(f.rc, TVRCH_OK) << f.msg;
        EXPECT_EQ(f.nonempty, 0);
        EXPECT_EQ(f.ls.n, 0u);
    }
}

// The service can report success for the request and still refuse the single magnet inside it.
// Such a nested error object goes through the same code mapping and message format as a top-level
// error, so callers see no difference between the two.
TEST(WireFiles, UnknownMagnetFailsLikeAnErrorEnvelope)
{
    struct Case {
        std::string error;
        int status;
        const char *msg;
    } cases[] = {
        {"{\"code\":\"MAGNET_INVALID_ID\",\"message\":\"Magnet ID is invalid.\"}",
         TVRCH_E_NOTFOUND, "AllDebrid error MAGNET_INVALID_ID: Magnet ID is invalid."},
        {"{\"code\":\"AUTH_BLOCKED\",\"message\":\"Blocked.\"}", TVRCH_E_AUTH,
         "AllDebrid error AUTH_BLOCKED: Blocked."},
        {"{}", TVRCH_E_PROTOCOL, "AllDebrid error (no code): (no message)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        Files f(success("{\"magnets\":[{\"id\":\"99999\",\"error\":" + c.error + "}]}"));
        expect_failed_empty(f, c.status, c.msg);
    }
}

TEST(WireFiles, EnvelopeFailurePassesThrough)
{
    // The tree walk never starts here. The status and message of the envelope step have to come
    // through unchanged, and the list must still be reset.
    Files f(error_env("AUTH_BAD_APIKEY", "The auth apikey is invalid"));
    expect_failed_empty(f, TVRCH_E_AUTH,
                        "AllDebrid error AUTH_BAD_APIKEY: The auth apikey is invalid");
    Files g("");
    expect_failed_empty(g, TVRCH_E_PROTOCOL, "empty response body");
}

// The capacity starts at 16 and doubles only when another entry no longer fits. 16 files stay at
// 16, the 17th moves it to 32, and 65 files end at 128. The rows sit on both sides of each step to
// catch growth that comes one entry early or late.
TEST(WireFiles, ArrayGrowsFrom16To32To64)
{
    struct Case {
        size_t files;
        size_t cap;
    } cases[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files);
        Files f(files_answer("[" + nest(2, file_nodes(c.files)) + "]"));
        ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
        EXPECT_EQ(f.ls.n, c.files);
        EXPECT_EQ(f.ls.cap, c.cap);
        // Indexes start at 0, so with 17 files the last one is d1/d2/f16.mkv with size 16. Looking
        // at the last entry shows that the one stored after the latest growth is intact.
        EXPECT_STREQ(f.ls.v[c.files - 1].name,
                     ("d1/d2/f" + std::to_string(c.files - 1) + ".mkv").c_str());
        EXPECT_EQ(f.ls.v[c.files - 1].size, static_cast<long long>(c.files - 1));
    }
}

TEST(WireFiles, FileLimitExactAndOneOver)
{
    const std::string all = file_nodes(TVADB_MAX_FILES);
    // The leading comma lets this be appended straight to `all`. Together they hold one file more
    // than the limit.
    const std::string extra = "," + file_node(TVADB_MAX_FILES);
    // The limit covers the whole tree, not one folder. In the split row neither folder is too
    // large: 40000 files and 65536 - 39999 = 25537 files make 65537 in all. The last row also
    // breaks the depth limit, and the message tells which check came first: a walk that went on
    // would complain about the depth.
    struct Case {
        const char *what;
        std::string files;
        bool ok;
    } cases[] = {
        {"exact at top level", "[" + all + "]", true},
        {"exact deep", "[" + nest(5, all) + "]", true},
        {"one over at top level", "[" + all + extra + "]", false},
        {"one over deep in a folder", "[" + nest(5, all + extra) + "]", false},
        {"one over: last file deep, the rest at top level",
         "[" + all + "," + nest(7, file_node(1)) + "]", false},
        {"one over: split over two folders",
         "[" + nest(1, file_nodes(40000)) + "," + nest(3, file_nodes(TVADB_MAX_FILES - 39999)) +
             "]",
         false},
        // the walk stops inside the folder at once: the bad branch after the
        // 65537th file is never reached
        {"walk stops at the 65537th file",
         "[" + nest(2, all + extra + "," + nest(TVADB_MAX_DEPTH + 1, "")) + "]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Files f(files_answer(c.files));
        if (c.ok) {
            ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
            EXPECT_EQ(f.nonempty, 1);
            EXPECT_EQ(f.ls.n, static_cast<size_t>(TVADB_MAX_FILES));
        } else {
            // By the time the walk gives up, many entries have already been collected. None of
            // them may be handed out as a partial list.
            expect_failed_empty(f, TVRCH_E_PROTOCOL, "magnet tree larger than 65536 files");
        }
    }
}

// A file inside 128 nested folders is accepted; inside 129 it is not. Nameless
// folders count as levels, and a folder at level 129 fails even when empty.
TEST(WireFiles, DepthLimitBothSides)
{
    const size_t max = TVADB_MAX_DEPTH;
    // The nodes made by nest() start at level 1, so nest(128) puts its innermost folder right on
    // the limit. The sibling row shows that a file already accepted does not save the answer. The
    // row with 100000 levels has to end in the same ordinary failure as one level too many.
    struct Case {
        const char *what;
        std::string files;
        bool ok;
    } cases[] = {
        {"file in 128 folders", "[" + nest(max, file_node(3)) + "]", true},
        {"empty folder at level 128", "[" + nest(max, "") + "]", true},
        {"file in 129 folders", "[" + nest(max + 1, file_node(3)) + "]", false},
        {"empty folder at level 129", "[" + nest(max + 1, "") + "]", false},
        {"file in 129 nameless folders", "[" + nest(max + 1, file_node(3), false) + "]", false},
        {"deep branch after a good sibling",
         "[" + file_node(0) + "," + nest(max + 1, file_node(3)) + "]", false},
        {"far too deep", "[" + nest(100000, file_node(3)) + "]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Files f(files_answer(c.files));
        if (c.ok)
            EXPECT_EQ(f.rc, TVRCH_OK) << f.msg;
        else
            expect_failed_empty(f, TVRCH_E_PROTOCOL, "magnet tree deeper than 128 levels");
    }

    // After the deepest permitted branch comes a plain top-level file. Its name must have no
    // prefix, which shows that the walk drops all 128 path parts on the way back up.
    Files f(files_answer("[" + nest(max, file_node(3)) + "," + file_node(4) + "]"));
    ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
    // The string made by nest_path is a temporary. It lives until the end of this whole statement,
    // so the borrowed pointer is valid during the comparison; storing the Entry list in a variable
    // first would leave it dangling.
    expect_entries(f.ls, {{(nest_path(max) + "f3.mkv").c_str(), "https://alldebrid.com/f/3", 3},
                          {"f4.mkv", "https://alldebrid.com/f/4", 4}});
}

// The paths of all files together may take 33554432 bytes (32 MiB) as the
// listing writes them. Each row has `count` files under one folder whose
// name is the JSON text `folder`: named f0000, f0001, ... (5 bytes) or
// nameless, and the last one is the node `last` instead. The answers carry
// 2 MiB of a member nobody reads, so that their paths may take 32 MiB by the
// other limit too (16 bytes an answer byte).
TEST(WireFiles, PathBytesLimitBothSides)
{
    const std::string plain(32762, 'A');  // 32768-byte paths: 1024 of them fill 32 MiB
    // 32755 raw bytes written as 32762: \u0001 takes 6, \" and \\ take 2 each
    const std::string escaped = std::string(32752, 'A') + "\\u0001\\\"\\\\";
    // There is no slash in this count: a nameless file inside a folder gets the folder's path
    // alone, so the folder name itself has to fill all 32768 bytes.
    const std::string folder_only(32768, 'A');  // the whole path of a nameless file
    // 2u << 20 is 2097152 bytes, and 16 times that is 33554432. The padding alone thus lifts the
    // limit tied to the answer size up to 32 MiB, and only the fixed limit can decide the rows.
    // Without it a short answer with long repeated paths would fail for the other reason.
    const std::string kPad = ",\"pad\":\"" + std::string(2u << 20, 'p') + "\"";
    // The rows differ from the bound by as little as one byte. With the plain folder a path is
    // 32762 + 1 + 5 = 32768 bytes, and the name f10230 adds one more. In the escaped row the tab
    // in the last name counts as two bytes, so f102 plus a tab counts as six and the total is one
    // over.
    struct Case {
        const char *what;
        std::string folder;
        size_t count;
        bool named;
        const char *last;
        bool ok;
    } cases[] = {
        {"exactly 32 MiB", plain, 1024, true, "{\"n\":\"f1023\"}", true},
        {"one byte over", plain, 1024, true, "{\"n\":\"f10230\"}", false},
        {"one file over", plain, 1025, true, "{\"n\":\"f1024\"}", false},
        {"exactly 32 MiB counted escaped", escaped, 1024, true, "{\"n\":\"f1023\"}", true},
        // raw, the 1024 paths of 32761 bytes are well under 32 MiB: only the
        // escaped count is over
        {"one escaped byte over", escaped, 1024, true, "{\"n\":\"f102\\t\"}", false},
        {"nameless files carry the folder's path", folder_only, 1024, false, "{}", true},
        {"one nameless file over", folder_only, 1025, false, "{}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string files = "[{\"n\":\"" + c.folder + "\",\"e\":[";
        // Stops one short of `count` because the final node is `last`. Each node here ends in a
        // comma, which is valid only since another node follows.
        for (size_t i = 0; i + 1 < c.count; ++i) {
            char node[32];
            // Padding to four digits gives each name the same five bytes, on which the sums rely.
            // The highest index written here is 1023, so it still fits, and the 14 characters of a
            // node fit into the buffer.
            std::snprintf(node, sizeof node, "{\"n\":\"f%04zu\"},", i);
            files += c.named ? node : "{\"s\":1},";
        }
        files += std::string(c.last) + "]}]";
        // The padding follows the closing bracket of the array and so becomes a further member of
        // the magnet object, next to "files".
        Files f(files_answer(files + kPad));
        if (c.ok) {
            ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
            EXPECT_EQ(f.ls.n, c.count);
        } else {
            expect_failed_empty(f, TVRCH_E_PROTOCOL, "magnet tree paths larger than 32 MiB in all");
        }
    }

    // Files without a path (top-level and nameless) are not charged: with
    // them the tree is still exactly at the bound.
    std::string files = "[";
    for (int i = 0; i < 4096; ++i)
        files += "{\"s\":1},";
    // The folder name is 32766 bytes, and a slash plus "x" brings each path to 32768. With 1024
    // such files the sum is exactly 32 MiB, so charging even one byte for any of the 4096 pathless
    // files would make the decode fail.
    files += "{\"n\":\"" + std::string(32766, 'B') + "\",\"e\":[";
    for (int i = 0; i < 1023; ++i)
        files += "{\"n\":\"x\"},";
    files += "{\"n\":\"x\"}]}]";
    Files f(files_answer(files + kPad));
    ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
    // 4096 files without a path plus 1024 in the folder.
    EXPECT_EQ(f.ls.n, 5120u);
    EXPECT_EQ(f.ls.v[0].name, nullptr);
}

// Freeing has to put the list back to its empty state, because that is what makes a second call
// harmless. The destructor of `f` adds one more call at the end of the test.
TEST(WireFiles, LinksFreeIsIdempotent)
{
    Files f(files_answer("[" + file_node(1) + "]"));
    ASSERT_EQ(f.rc, TVRCH_OK);
    tvadb_links_free(&f.ls);
    EXPECT_EQ(f.ls.v, nullptr);
    EXPECT_EQ(f.ls.n, 0u);
    EXPECT_EQ(f.ls.cap, 0u);
    tvadb_links_free(&f.ls);
    tvadb_links_free(nullptr);
}

// ===========================================================================
// Upload answer
// ===========================================================================

namespace {

// Counterpart of Files for the upload decoder: one call in the constructor, with the results kept
// for checking. `added` is a heap string that belongs to the caller, so the destructor frees it
// and copying is disabled.
struct Upload {
    int rc;
    // These start values differ from what the failure tests expect (-1 for the id, 0 for the
    // flag), so those results have to come from the decoder.
    long long mid = 77;
    int ready = 77;
    // The decoder has to replace this address on each path, with a string or with null. The
    // destructor would otherwise free a pointer that was never allocated.
    char *added = reinterpret_cast<char *>(0x1);
    std::string msg;
    Upload(const std::string &body)
    {
        char m[TVADB_MSG_SIZE];
        std::memset(m, kJunk, sizeof m);
        m[sizeof m - 1] = '\0';
        rc = tvadb_parse_upload(body.data(), body.size(), &mid, &ready, &added, m, sizeof m);
        msg = m;
    }
    // Relies on the string coming from the malloc family. For null, as after a failure, free does
    // nothing.
    ~Upload() { std::free(added); }
    Upload(const Upload &) = delete;
    Upload &operator=(const Upload &) = delete;
};

}  // namespace

TEST(WireUpload, MagnetAnswerIsWrittenBackCompact)
{
    // Only the first element is used; the second one, with id 5, leaves no trace. The element is
    // written back whole: unknown members such as "extra" stay, the members keep their order and
    // the quotes in the name are escaped again, while the white space between tokens goes.
    Upload u(success(
        "{\"magnets\": [\n  {\"magnet\": \"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056\","
        " \"hash\": \"c9e15763f722f23e98a29decdfae341b98d53056\", \"name\": \"Grand \\\"Voyage\\\" S02\","
        " \"size\": 875773970, \"ready\": true, \"id\": 318450112, \"extra\": {\"a\": [1, 2]}},\n"
        "  {\"magnet\": \"magnet:?xt=urn:btih:ffff\", \"id\": 5, \"ready\": false}\n]}"));
    ASSERT_EQ(u.rc, TVRCH_OK) << u.msg;
    EXPECT_EQ(u.mid, 318450112);
    EXPECT_EQ(u.ready, 1);
    ASSERT_NE(u.added, nullptr);
    EXPECT_STREQ(u.added,
                 "{\"magnet\":\"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056\","
                 "\"hash\":\"c9e15763f722f23e98a29decdfae341b98d53056\",\"name\":\"Grand "
                 "\\\"Voyage\\\" S02\",\"size\":875773970,\"ready\":true,\"id\":318450112,"
                 "\"extra\":{\"a\":[1,2]}}");
}

TEST(WireUpload, TorrentFileAnswerListsUnderFiles)
{
    // Same decoding as for magnets, but the list is found under "files", the key that is used when
    // the answer has no "magnets" array.
    Upload u(fixture("upload_file_answer.json"));
    ASSERT_EQ(u.rc, TVRCH_OK) << u.msg;
    EXPECT_EQ(u.mid, 123456);
    EXPECT_EQ(u.ready, 1);
    EXPECT_STREQ(u.added,
                 "{\"file\":\"upload.torrent\",\"name\":\"Grand.Voyage.S02.1080p.WEB-DL\","
                 "\"size\":875773970,\"hash\":\"c9e15763f722f23e98a29decdfae341b98d53056\","
                 "\"ready\":true,\"id\":123456}");
}

TEST(WireUpload, WhichListIsRead)
{
    // The choice depends on the type alone: "magnets" is used whenever it is an array, wherever it
    // stands in the object. An empty array is still an array, so that row fails even though
    // "files" holds an id. Only when "magnets" is null, an object or absent does "files" get its
    // turn.
    struct Case {
        std::string data;
        long long mid;  // -1: fails with no magnet id
    } cases[] = {
        {"{\"magnets\":[{\"id\":1}],\"files\":[{\"id\":2}]}", 1},
        {"{\"files\":[{\"id\":2}],\"magnets\":[{\"id\":1}]}", 1},
        {"{\"magnets\":{\"id\":1},\"files\":[{\"id\":2}]}", 2},
        {"{\"magnets\":null,\"files\":[{\"id\":2}]}", 2},
        {"{\"magnets\":[],\"files\":[{\"id\":2}]}", -1},
        {"{\"files\":{\"id\":2}}", -1},
        {"{\"files\":[]}", -1},
        {"{\"Magnets\":[{\"id\":1}]}", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        Upload u(success(c.data));
        if (c.mid >= 0) {
            EXPECT_EQ(u.rc, TVRCH_OK) << u.msg;
            EXPECT_EQ(u.mid, c.mid);
        } else {
            EXPECT_EQ(u.rc, TVRCH_E_PROTOCOL);
            EXPECT_EQ(u.msg, "magnet/upload returned no magnet id");
            // Failure is reported as -1, but an id may itself be negative, as the next test shows.
            // Callers have to go by the return code.
            EXPECT_EQ(u.mid, -1);
            EXPECT_EQ(u.added, nullptr);
        }
    }
}

TEST(WireUpload, IdAndReadyForms)
{
    // An id counts only as a JSON integer, not as a string or a fraction. 9007199254740993 is 2^53
    // + 1, which a double cannot hold, so the row would fail if the id passed through floating
    // point. `ready` is 1 for JSON true alone; the number 1 and the string "true" give 0. Without
    // an id it is 0 even if the element says true.
    struct Case {
        const char *element;
        int rc;
        long long mid;
        int ready;
    } cases[] = {
        {"{\"id\":42,\"ready\":true}", TVRCH_OK, 42, 1},
        {"{\"id\":-3,\"ready\":true}", TVRCH_OK, -3, 1},
        {"{\"id\":9007199254740993}", TVRCH_OK, 9007199254740993LL, 0},
        {"{\"id\":42,\"ready\":false}", TVRCH_OK, 42, 0},
        {"{\"id\":42,\"ready\":1}", TVRCH_OK, 42, 0},
        {"{\"id\":42,\"ready\":\"true\"}", TVRCH_OK, 42, 0},
        {"{\"id\":42}", TVRCH_OK, 42, 0},
        {"{\"id\":42,\"ready\":true,\"ready\":false}", TVRCH_OK, 42, 1},
        {"{\"id\":\"42\",\"ready\":true}", TVRCH_E_PROTOCOL, -1, 0},
        {"{\"id\":42.5,\"ready\":true}", TVRCH_E_PROTOCOL, -1, 0},
        {"{\"id\":null}", TVRCH_E_PROTOCOL, -1, 0},
        {"{\"ready\":true}", TVRCH_E_PROTOCOL, -1, 0},
        {"{}", TVRCH_E_PROTOCOL, -1, 0},
        {"42", TVRCH_E_PROTOCOL, -1, 0},
        {"[{\"id\":42}]", TVRCH_E_PROTOCOL, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.element);
        Upload u(success(std::string("{\"magnets\":[") + c.element + "]}"));
        EXPECT_EQ(u.rc, c.rc) << u.msg;
        EXPECT_EQ(u.mid, c.mid);
        EXPECT_EQ(u.ready, c.ready);
        if (c.rc == TVRCH_OK) {
            // The elements in the table are already compact, so the text written back equals the
            // input byte for byte, including the repeated "ready" member.
            EXPECT_STREQ(u.added, c.element);
        } else {
            EXPECT_EQ(u.msg, "magnet/upload returned no magnet id");
            EXPECT_EQ(u.added, nullptr);
        }
    }
}

TEST(WireUpload, RefusedMagnetFailsLikeAnErrorEnvelope)
{
    // The error object is looked at only when the element has no integer id. It then decides
    // status and message as in an error envelope, for both kinds of list. An "error" that is not
    // an object is ignored and leaves the general missing-id failure.
    struct Case {
        std::string data;
        int status;
        const char *msg;
    } cases[] = {
        {"{\"magnets\":[{\"magnet\":\"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056\","
         "\"error\":{\"code\":\"MAGNET_MUST_BE_PREMIUM\",\"message\":\"You must be premium to "
         "process this link\"}}]}",
         TVRCH_E_RATE,
         "AllDebrid error MAGNET_MUST_BE_PREMIUM: You must be premium to process this link"},
        {"{\"magnets\":[{\"magnet\":\"magnet:?xt=urn:btih:zz\",\"error\":{\"code\":"
         "\"MAGNET_INVALID_URI\",\"message\":\"This magnet is not valid\"}}]}",
         TVRCH_E_NOTFOUND, "AllDebrid error MAGNET_INVALID_URI: This magnet is not valid"},
        {"{\"files\":[{\"file\":\"upload.torrent\",\"error\":{\"code\":\"MAGNET_FILE_UPLOAD_FAILED\","
         "\"message\":\"File upload failed\"}}]}",
         TVRCH_E_PROTOCOL, "AllDebrid error MAGNET_FILE_UPLOAD_FAILED: File upload failed"},
        // an id that is not an integer counts as no id
        {"{\"magnets\":[{\"id\":\"1\",\"error\":{\"code\":\"AUTH_BLOCKED\"}}]}", TVRCH_E_AUTH,
         "AllDebrid error AUTH_BLOCKED: (no message)"},
        {"{\"magnets\":[{\"error\":{}}]}", TVRCH_E_PROTOCOL,
         "AllDebrid error (no code): (no message)"},
        // not an object: the plain missing-id failure
        {"{\"magnets\":[{\"error\":\"MAGNET_MUST_BE_PREMIUM\"}]}", TVRCH_E_PROTOCOL,
         "magnet/upload returned no magnet id"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        Upload u(success(c.data));
        EXPECT_EQ(u.rc, c.status);
        EXPECT_EQ(u.msg, c.msg);
        EXPECT_EQ(u.mid, -1);
        EXPECT_EQ(u.ready, 0);
        EXPECT_EQ(u.added, nullptr);
    }

    // With an integer id the element is an accepted magnet, error or not.
    Upload ok(success("{\"magnets\":[{\"id\":7,\"error\":{\"code\":\"AUTH_BLOCKED\"}}]}"));
    EXPECT_EQ(ok.rc, TVRCH_OK) << ok.msg;
    EXPECT_EQ(ok.mid, 7);
}

TEST(WireUpload, EnvelopeFailurePassesThrough)
{
    // The envelope's own status and message have to arrive unchanged. The second case has a good
    // envelope but an array as data, so no list can be found and it ends in the upload decoder's
    // own failure.
    Upload u(error_env("MAGNET_MUST_BE_PREMIUM", "You must be premium"));
    EXPECT_EQ(u.rc, TVRCH_E_RATE);
    EXPECT_EQ(u.msg, "AllDebrid error MAGNET_MUST_BE_PREMIUM: You must be premium");
    EXPECT_EQ(u.mid, -1);
    EXPECT_EQ(u.ready, 0);
    EXPECT_EQ(u.added, nullptr);
    Upload v(success("[]"));
    EXPECT_EQ(v.rc, TVRCH_E_PROTOCOL);
    EXPECT_EQ(v.msg, "magnet/upload returned no magnet id");
}

// ===========================================================================
// Unlock answer
// ===========================================================================

TEST(WireUnlock, Forms)
{
    // Only a non-empty string under "link" makes the answer usable. The file name and size are
    // optional: a name of the wrong type becomes null, an empty one stays "", and a size that is
    // not an integer becomes -1. A negative integer such as -2 is passed on as it is. When the
    // link is unusable, a file name in the same answer must not be handed out either.
    struct Case {
        std::string body;
        int rc;
        const char *msg;  // for failures
        const char *url;
        const char *filename;
        long long size;
    } cases[] = {
        {success("{\"link\":\"https://abc123.debrid.it/dl/4f5e6d/Grand.Voyage.S02E01.mkv\","
                 "\"host\":\"alldebrid\",\"filename\":\"Grand.Voyage.S02E01 \\\"final\\\".mkv\","
                 "\"streaming\":[],\"paws\":false,\"filesize\":1563204871,\"id\":\"Xa1bC2dE3fG4\"}"),
         TVRCH_OK, nullptr, "https://abc123.debrid.it/dl/4f5e6d/Grand.Voyage.S02E01.mkv",
         "Grand.Voyage.S02E01 \"final\".mkv", 1563204871},
        {success("{\"link\":\"u\"}"), TVRCH_OK, nullptr, "u", nullptr, -1},
        {success("{\"link\":\"u\",\"filename\":\"\",\"filesize\":1.5}"), TVRCH_OK, nullptr, "u",
         "", -1},
        {success("{\"link\":\"u\",\"filename\":7,\"filesize\":\"10\"}"), TVRCH_OK, nullptr, "u",
         nullptr, -1},
        {success("{\"link\":\"u\",\"filesize\":-2}"), TVRCH_OK, nullptr, "u", nullptr, -2},
        {success("{\"link\":\"\",\"filename\":\"x\"}"), TVRCH_E_PROTOCOL,
         "link/unlock returned no link", nullptr, nullptr, -1},
        {success("{\"link\":null}"), TVRCH_E_PROTOCOL, "link/unlock returned no link", nullptr,
         nullptr, -1},
        {success("{\"filename\":\"x\",\"filesize\":3}"), TVRCH_E_PROTOCOL,
         "link/unlock returned no link", nullptr, nullptr, -1},
        {success("[{\"link\":\"u\"}]"), TVRCH_E_PROTOCOL, "link/unlock returned no link", nullptr,
         nullptr, -1},
        {error_env("LINK_HOST_NOT_SUPPORTED", "This host or link is not supported"),
         TVRCH_E_NOTFOUND,
         "AllDebrid error LINK_HOST_NOT_SUPPORTED: This host or link is not supported", nullptr,
         nullptr, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // Bogus start values for all three outputs, so a failing call has to clear both strings
        // and set the size to -1 itself.
        char *url = reinterpret_cast<char *>(0x1);
        char *filename = reinterpret_cast<char *>(0x1);
        long long size = 77;
        char msg[TVADB_MSG_SIZE] = "untouched";
        int rc = tvadb_parse_unlock(c.body.data(), c.body.size(), &url, &filename, &size, msg,
                                    sizeof msg);
        // The owners are created only now because before the call the pointers hold addresses that
        // must not be freed. The raw pointers remain in use for the checks below, while the owners
        // are still alive.
        tvadb_str own_url(url), own_name(filename);
        EXPECT_EQ(rc, c.rc);
        EXPECT_STREQ(msg, c.msg ? c.msg : "untouched");
        if (c.url)
            EXPECT_STREQ(url, c.url);
        else
            EXPECT_EQ(url, nullptr);
        if (c.filename)
            EXPECT_STREQ(filename, c.filename);
        else
            EXPECT_EQ(filename, nullptr);
        EXPECT_EQ(size, c.size);
    }
}

// ===========================================================================
// Entry document
// ===========================================================================

TEST(WireEntry, PicksFirstUsableKey)
{
    // The keys are tried in the fixed order locator, link, path, whatever their order in the
    // document. A value that is null, empty or not a string is passed over, not treated as an
    // error. The two failures differ: an object without a usable key is TVRCH_E_NOTFOUND, while
    // text that is not a single JSON object is TVRCH_E_CONFIG, which includes a bare link and a
    // null pointer.
    struct Case {
        const char *entry;
        int rc;
        const char *result;  // link on success, message on failure
    } cases[] = {
        {"{\"name\":\"Grand.Voyage.S02E01.mkv\",\"path\":\"Grand.Voyage.S02/Grand.Voyage.S02E01.mkv\","
         "\"folder\":false,\"size\":1563204871,\"locator\":\"https://alldebrid.com/f/Xa1bC2dE3fG4\","
         "\"id\":\"m318450112-0\"}",
         TVRCH_OK, "https://alldebrid.com/f/Xa1bC2dE3fG4"},
        {"{\"locator\":null,\"path\":\"Show/x.mkv\"}", TVRCH_OK, "Show/x.mkv"},
        {"{\"locator\":\"\",\"link\":\"https://alldebrid.com/f/L\",\"path\":\"p\"}", TVRCH_OK,
         "https://alldebrid.com/f/L"},
        {"{\"path\":\"p\",\"link\":\"l\",\"locator\":\"loc\"}", TVRCH_OK, "loc"},
        {"{\"locator\":7,\"link\":[\"l\"],\"path\":\"p\"}", TVRCH_OK, "p"},
        {"{\"Locator\":\"x\",\"path\":\"p\"}", TVRCH_OK, "p"},
        {"{\"path\":\"p \\\"q\\\" \\\\ r\"}", TVRCH_OK, "p \"q\" \\ r"},
        {"{}", TVRCH_E_NOTFOUND, "entry has no locator/link/path"},
        {"{\"locator\":\"\",\"link\":\"\",\"path\":\"\"}", TVRCH_E_NOTFOUND,
         "entry has no locator/link/path"},
        {"{\"locator\":null,\"name\":\"x\"}", TVRCH_E_NOTFOUND, "entry has no locator/link/path"},
        {"[{\"locator\":\"x\"}]", TVRCH_E_CONFIG, "entry is not a JSON object"},
        {"https://alldebrid.com/f/Xa1bC2dE3fG4", TVRCH_E_CONFIG, "entry is not a JSON object"},
        {"\"x\"", TVRCH_E_CONFIG, "entry is not a JSON object"},
        {"", TVRCH_E_CONFIG, "entry is not a JSON object"},
        {"{\"locator\":\"x\"} {}", TVRCH_E_CONFIG, "entry is not a JSON object"},
        {nullptr, TVRCH_E_CONFIG, "entry is not a JSON object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry ? c.entry : "(null)");
        // Has to be overwritten in each case, since the owner below takes whatever the call leaves
        // here.
        char *link = reinterpret_cast<char *>(0x1);
        char msg[TVADB_MSG_SIZE];
        std::memset(msg, kJunk, sizeof msg);
        msg[sizeof msg - 1] = '\0';
        int rc = tvadb_entry_link(c.entry, &link, msg, sizeof msg);
        tvadb_str own(link);
        EXPECT_EQ(rc, c.rc);
        // `result` has two meanings, so the status decides what it is compared with. The message
        // is not checked after a success.
        if (c.rc == TVRCH_OK) {
            EXPECT_STREQ(link, c.result);
        } else {
            EXPECT_EQ(link, nullptr);
            EXPECT_STREQ(msg, c.result);
        }
    }
}
