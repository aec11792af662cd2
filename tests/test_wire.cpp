// Tests of the answer decoders: envelope and error codes, upload, unlock and
// entry decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ops_support.h"

using ops::answer_text;
using ops::err;
using ops::fixture;
using ops::junk;
using ops::kJunk;
using ops::ok;

// ===========================================================================
// Error codes
// ===========================================================================

struct CodeCase {
    const char *code;
    int status;
};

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
    // The service failed: try later.
    {"MAINTENANCE", TVRCH_E_NETWORK},
    {"MAINTENANCE_", TVRCH_E_PROTOCOL},
    {"LINK_HOST_UNAVAILABLE", TVRCH_E_NETWORK},
    {"LINK_TEMPORARY_UNAVAILABLE", TVRCH_E_NETWORK},
    {"LINK_HOST_FULL", TVRCH_E_NETWORK},
    {"MAGNET_INTERNAL_ERROR", TVRCH_E_NETWORK},
    {"USER_LINK_INTERNAL_ERROR", TVRCH_E_NETWORK},
    {"_INTERNAL_ERROR", TVRCH_E_NETWORK},
    {"INTERNAL_ERROR", TVRCH_E_PROTOCOL},  // no prefix before it
    {"LINK_INTERNAL_ERRORS", TVRCH_E_PROTOCOL},
    {"AUTH_INTERNAL_ERROR", TVRCH_E_AUTH},  // an earlier row keeps its code
    {"MAGNET_INVALID_INTERNAL_ERROR", TVRCH_E_NOTFOUND},
    // Refused for quota, rate or account reasons.
    {"NO_SERVER", TVRCH_E_RATE},
    {"NO_SERVERS", TVRCH_E_PROTOCOL},
    {"MAGNET_NO_SERVER", TVRCH_E_RATE},
    {"MAGNET_TOO_MANY", TVRCH_E_RATE},
    {"MAGNET_TOO_MANY_ACTIVE", TVRCH_E_RATE},
    {"MAGNET_TOO_MANY_", TVRCH_E_PROTOCOL},
    {"LINK_TOO_MANY_DOWNLOADS", TVRCH_E_RATE},
    {"LINK_HOST_LIMIT_REACHED", TVRCH_E_RATE},
    {"REDIRECTOR_RATE_LIMITED", TVRCH_E_RATE},
    // Gone.
    {"LINK_DOWN", TVRCH_E_NOTFOUND},
    {"LINK_DOWNS", TVRCH_E_PROTOCOL},
    {"DELAYED_INVALID_ID", TVRCH_E_NOTFOUND},
    // Not in the table.
    {"DISCONTINUED", TVRCH_E_PROTOCOL},
    {"MAGNET_PROCESSING", TVRCH_E_PROTOCOL},
    {"GENERIC", TVRCH_E_PROTOCOL},
    {"", TVRCH_E_PROTOCOL},
    {nullptr, TVRCH_E_PROTOCOL},
};

// The status of an "error" object carrying `code` (none when it is null).
int status_of_code(const char *code)
{
    std::string obj = code ? "{\"code\":\"" + std::string(code) + "\"}" : "{}";
    tvadb_doc d(yyjson_read(obj.data(), obj.size(), 0));
    char msg[TVADB_MSG_SIZE];
    return tvadb_error_object(yyjson_doc_get_root(d.get()), msg, sizeof msg);
}

TEST(WireErrorCodes, TableMapsEveryRow)
{
    for (const CodeCase &c : kCodes) {
        SCOPED_TRACE(c.code ? c.code : "(null)");
        EXPECT_EQ(status_of_code(c.code), c.status);
    }
}

TEST(WireErrorCodes, EnvelopeUsesTheSameTable)
{
    for (const CodeCase &c : kCodes) {
        if (!c.code || !*c.code)
            continue;
        SCOPED_TRACE(c.code);
        answer_text a(err(c.code, "Something went wrong."));
        yyjson_val *data = reinterpret_cast<yyjson_val *>(0x1);
        char msg[TVADB_MSG_SIZE];
        junk(msg);
        EXPECT_EQ(a.envelope(&data, msg, sizeof msg), c.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(std::string(msg),
                  std::string("AllDebrid error ") + c.code + ": Something went wrong.");
    }
}

TEST(WireErrorCodes, CodeWithNulByteIsNotTheShorterCode)
{
    answer_text a("{\"status\":\"error\",\"error\":{\"code\":\"BAD_LINK\\u0000x\"}}");
    yyjson_val *data;
    char msg[TVADB_MSG_SIZE];
    EXPECT_EQ(a.envelope(&data, msg, sizeof msg), TVRCH_E_PROTOCOL);
}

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
        tvadb_doc doc(c.err ? yyjson_read(c.err, std::strlen(c.err), 0) : nullptr);
        yyjson_val *err = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
        char msg[TVADB_MSG_SIZE];
        junk(msg);
        EXPECT_EQ(tvadb_error_object(err, msg, sizeof msg), c.status);
        EXPECT_STREQ(msg, c.msg);
    }
}

// ===========================================================================
// Envelope
// ===========================================================================

TEST(WireEnvelope, FailuresLeaveNothingAndSayWhy)
{
    struct Case {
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
        {err("AUTH_BAD_APIKEY", "The auth apikey is invalid"), TVRCH_E_AUTH,
         "AllDebrid error AUTH_BAD_APIKEY: The auth apikey is invalid"},
        {"{\"status\":\"error\",\"status\":\"success\",\"data\":{}}", TVRCH_E_PROTOCOL,
         "AllDebrid error (no code): (no message)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        answer_text a(c.body);
        yyjson_val *data = reinterpret_cast<yyjson_val *>(0x1);
        char msg[TVADB_MSG_SIZE];
        junk(msg);
        EXPECT_EQ(a.envelope(&data, msg, sizeof msg), c.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_STREQ(msg, c.msg);
    }
}

TEST(WireEnvelope, NullBody)
{
    answer_text a(nullptr, 10);
    yyjson_val *data;
    char msg[TVADB_MSG_SIZE];
    EXPECT_EQ(a.envelope(&data, msg, sizeof msg), TVRCH_E_PROTOCOL);
    EXPECT_STREQ(msg, "empty response body");
}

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
        answer_text a(c.body);
        yyjson_val *data = nullptr;
        char msg[TVADB_MSG_SIZE] = "untouched";
        ASSERT_EQ(a.envelope(&data, msg, sizeof msg), TVRCH_OK);
        ASSERT_NE(a.doc, nullptr);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(yyjson_get_type(data), c.type);
        EXPECT_STREQ(msg, "untouched");
    }
}

TEST(WireEnvelope, ReadsExactlyLenBytes)
{
    // The valid object is followed by bytes outside len that would spoil it.
    const char text[] = "{\"status\":\"success\",\"data\":{}}garbage";
    yyjson_val *data;
    char msg[TVADB_MSG_SIZE];
    answer_text whole(text, std::strlen(text) - 7);
    ASSERT_EQ(whole.envelope(&data, msg, sizeof msg), TVRCH_OK);
    answer_text part(text, 5);
    EXPECT_EQ(part.envelope(&data, msg, sizeof msg), TVRCH_E_PROTOCOL);
    EXPECT_STREQ(msg, "response is not a JSON object");
}

TEST(WireEnvelope, MessageIsCutToBufferSize)
{
    std::string body = err("AUTH_BAD_APIKEY", "The auth apikey is invalid");
    yyjson_val *data;
    char msg[20];
    junk(msg);
    EXPECT_EQ(answer_text(body).envelope(&data, msg, 10), TVRCH_E_AUTH);
    EXPECT_STREQ(msg, "AllDebrid");
    EXPECT_EQ(msg[10], kJunk);
    junk(msg);
    EXPECT_EQ(answer_text(body).envelope(&data, msg, 0), TVRCH_E_AUTH);
    EXPECT_EQ(msg[0], kJunk);
    EXPECT_EQ(answer_text(body).envelope(&data, nullptr, 0), TVRCH_E_AUTH);
}

TEST(WireEnvelope, HasCode)
{
    struct Case {
        std::string body;
        const char *code;
        int want;
    } cases[] = {
        {err("MAGNET_INVALID_ID", "Magnet ID is invalid."), "MAGNET_INVALID_ID", 1},
        {err("MAGNET_INVALID_ID", "x"), "MAGNET_INVALID", 0},
        {err("MAGNET_INVALID", "x"), "MAGNET_INVALID_ID", 0},
        {err("magnet_invalid_id", "x"), "MAGNET_INVALID_ID", 0},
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(answer_text(c.body).has_code(c.code), c.want);
        // The document it parsed is the one the envelope is read from.
        answer_text a(c.body);
        yyjson_val *data = nullptr;
        char m1[TVADB_MSG_SIZE] = "", m2[TVADB_MSG_SIZE] = "";
        a.has_code(c.code);
        int after = a.envelope(&data, m1, sizeof m1);
        EXPECT_EQ(after, answer_text(c.body).envelope(&data, m2, sizeof m2));
        EXPECT_STREQ(m1, m2);
    }
    EXPECT_EQ(answer_text(nullptr, 5).has_code("X"), 0);
}

// ===========================================================================
// Upload answer
// ===========================================================================

namespace {

struct Upload {
    int rc;
    long long mid = 77;
    int ready = 77;
    char *added = reinterpret_cast<char *>(0x1);
    std::string msg;
    Upload(const std::string &body)
    {
        char m[TVADB_MSG_SIZE];
        junk(m);
        m[sizeof m - 1] = '\0';
        answer_text a(body);
        yyjson_val *data = nullptr;
        rc = a.envelope(&data, m, sizeof m);
        if (rc == TVRCH_OK) {
            rc = tvadb_upload_of(data, &mid, &ready, &added, m, sizeof m);
        } else {
            added = nullptr;  // the junk is not the decoder's to free
        }
        msg = m;
    }
    ~Upload() { std::free(added); }
    Upload(const Upload &) = delete;
    Upload &operator=(const Upload &) = delete;
};

}  // namespace

TEST(WireUpload, MagnetAnswerIsWrittenBackCompact)
{
    Upload u(ok(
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
    Upload u(fixture("wire/upload_file_answer.json"));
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
        Upload u(ok(c.data));
        if (c.mid >= 0) {
            EXPECT_EQ(u.rc, TVRCH_OK) << u.msg;
            EXPECT_EQ(u.mid, c.mid);
        } else {
            EXPECT_EQ(u.rc, TVRCH_E_PROTOCOL);
            EXPECT_EQ(u.msg, "magnet/upload returned no magnet id");
            EXPECT_EQ(u.mid, -1);
            EXPECT_EQ(u.added, nullptr);
        }
    }
}

TEST(WireUpload, IdAndReadyForms)
{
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
        Upload u(ok(std::string("{\"magnets\":[") + c.element + "]}"));
        EXPECT_EQ(u.rc, c.rc) << u.msg;
        EXPECT_EQ(u.mid, c.mid);
        EXPECT_EQ(u.ready, c.ready);
        if (c.rc == TVRCH_OK) {
            EXPECT_STREQ(u.added, c.element);
        } else {
            EXPECT_EQ(u.msg, "magnet/upload returned no magnet id");
            EXPECT_EQ(u.added, nullptr);
        }
    }
}

TEST(WireUpload, RefusedMagnetFailsLikeAnErrorEnvelope)
{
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
        Upload u(ok(c.data));
        EXPECT_EQ(u.rc, c.status);
        EXPECT_EQ(u.msg, c.msg);
        EXPECT_EQ(u.mid, -1);
        EXPECT_EQ(u.ready, 0);
        EXPECT_EQ(u.added, nullptr);
    }

    // With an integer id the element is an accepted magnet, error or not.
    Upload ok(ops::ok("{\"magnets\":[{\"id\":7,\"error\":{\"code\":\"AUTH_BLOCKED\"}}]}"));
    EXPECT_EQ(ok.rc, TVRCH_OK) << ok.msg;
    EXPECT_EQ(ok.mid, 7);
}

TEST(WireUpload, EnvelopeFailurePassesThrough)
{
    Upload u(err("MAGNET_MUST_BE_PREMIUM", "You must be premium"));
    EXPECT_EQ(u.rc, TVRCH_E_RATE);
    EXPECT_EQ(u.msg, "AllDebrid error MAGNET_MUST_BE_PREMIUM: You must be premium");
    EXPECT_EQ(u.added, nullptr);
    Upload v(ok("[]"));
    EXPECT_EQ(v.rc, TVRCH_E_PROTOCOL);
    EXPECT_EQ(v.msg, "magnet/upload returned no magnet id");
}

// ===========================================================================
// Unlock answer
// ===========================================================================

TEST(WireUnlock, Forms)
{
    struct Case {
        std::string body;
        int rc;
        const char *msg;  // for failures
        const char *url;
        const char *filename;
        long long size;
    } cases[] = {
        {ok("{\"link\":\"https://abc123.debrid.it/dl/4f5e6d/Grand.Voyage.S02E01.mkv\","
                 "\"host\":\"alldebrid\",\"filename\":\"Grand.Voyage.S02E01 \\\"final\\\".mkv\","
                 "\"streaming\":[],\"paws\":false,\"filesize\":1563204871,\"id\":\"Xa1bC2dE3fG4\"}"),
         TVRCH_OK, nullptr, "https://abc123.debrid.it/dl/4f5e6d/Grand.Voyage.S02E01.mkv",
         "Grand.Voyage.S02E01 \"final\".mkv", 1563204871},
        {ok("{\"link\":\"u\"}"), TVRCH_OK, nullptr, "u", nullptr, -1},
        {ok("{\"link\":\"u\",\"filename\":\"\",\"filesize\":1.5}"), TVRCH_OK, nullptr, "u",
         "", -1},
        {ok("{\"link\":\"u\",\"filename\":7,\"filesize\":\"10\"}"), TVRCH_OK, nullptr, "u",
         nullptr, -1},
        {ok("{\"link\":\"u\",\"filesize\":-2}"), TVRCH_OK, nullptr, "u", nullptr, -2},
        {ok("{\"link\":\"\",\"filename\":\"x\"}"), TVRCH_E_PROTOCOL,
         "link/unlock returned no link", nullptr, nullptr, -1},
        {ok("{\"link\":null}"), TVRCH_E_PROTOCOL, "link/unlock returned no link", nullptr,
         nullptr, -1},
        {ok("{\"filename\":\"x\",\"filesize\":3}"), TVRCH_E_PROTOCOL,
         "link/unlock returned no link", nullptr, nullptr, -1},
        {ok("[{\"link\":\"u\"}]"), TVRCH_E_PROTOCOL, "link/unlock returned no link", nullptr,
         nullptr, -1},
        {err("LINK_HOST_NOT_SUPPORTED", "This host or link is not supported"),
         TVRCH_E_NOTFOUND,
         "AllDebrid error LINK_HOST_NOT_SUPPORTED: This host or link is not supported", nullptr,
         nullptr, 77},  // a failed envelope leaves the size alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        char *url = reinterpret_cast<char *>(0x1);
        char *filename = reinterpret_cast<char *>(0x1);
        long long size = 77;
        char msg[TVADB_MSG_SIZE] = "untouched";
        answer_text a(c.body);
        yyjson_val *data = nullptr;
        int rc = a.envelope(&data, msg, sizeof msg);
        if (rc == TVRCH_OK) {
            rc = tvadb_unlock_of(data, &url, &filename, &size, msg, sizeof msg);
        } else {
            url = filename = nullptr;  // the junk is not the decoder's to free
        }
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
        char *link = reinterpret_cast<char *>(0x1);
        char msg[TVADB_MSG_SIZE];
        junk(msg);
        msg[sizeof msg - 1] = '\0';
        int rc = tvadb_entry_link(c.entry, &link, msg, sizeof msg);
        tvadb_str own(link);
        EXPECT_EQ(rc, c.rc);
        if (c.rc == TVRCH_OK) {
            EXPECT_STREQ(link, c.result);
        } else {
            EXPECT_EQ(link, nullptr);
            EXPECT_STREQ(msg, c.result);
        }
    }
}
