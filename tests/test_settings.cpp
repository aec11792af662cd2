// The settings document: keys, trimming and fall-backs, value conversion,
// the runtime type, the size limit and the messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ops_support.h"

using ops::junk;

namespace {

// ---------------------------------------------------------------------------
// Settings document
// ---------------------------------------------------------------------------

struct cfg_case {
    // The text handed to the parser as it stands; the one row with a null pointer here checks that
    // a missing document is refused with its own message.
    const char *json;
    // 0 when the document is accepted, otherwise the error code the parser must return.
    int rc;
    const char *msg;  // expected message on failure
    // For the three fields below, null means the parsed field must be a null pointer, which is not
    // the same as an empty text.
    const char *apikey;
    const char *agent;
    const char *id;
};

// Compares one parsed field with the row's wish. A null `want` demands a null `got`, so a parser
// that hands back "" for an absent value fails here. `name` and `json` only label the failure.
void expect_field(const char *got, const char *want, const char *name, const char *json)
{
    // The null cases are settled first, so the text comparison at the end runs with two real
    // strings and a field that is unexpectedly null gets a message naming the text it should have
    // held.
    if (!want)
        EXPECT_EQ(got, nullptr) << name << " of " << json;
    else if (!got)
        ADD_FAILURE() << name << " of " << json << " is null, want " << want;
    else
        EXPECT_STREQ(got, want) << name << " of " << json;
}

// Runs each row through the parser and compares the return code, the message of a refusal and all
// three fields. Failing rows list null for every field, so the test also holds the parser to
// leaving nothing behind when it refuses a document.
TEST(Settings, Parse)
{
    // The key comes from APIKey, or from ClientSecret when APIKey is unusable or blank after
    // trimming: "   " beside "sec" gives "sec", and 1.5 beside "s" gives "s". Space, tab, CR and
    // LF are trimmed, but vertical tab and form feed stay. The agent is found the same way from
    // CustomName and then ClientId: " Living Room " wins over "c", while an empty CustomName gives
    // way to "cid". Integers and booleans become their text; reals, null, arrays and objects count
    // as no value.
    const cfg_case cases[] = {
        // Trimming and fall-backs.
        {"{\"APIKey\":\"  k3y\\r\\n\"}", 0, "", "k3y", nullptr, nullptr},
        {"{\"APIKey\":\"   \",\"ClientSecret\":\"sec\"}", 0, "", "sec", nullptr, nullptr},
        {"{\"ClientSecret\":\"\\tsec \"}", 0, "", "sec", nullptr, nullptr},
        {"{\"APIKey\":\"a b\"}", 0, "", "a b", nullptr, nullptr},
        {"{\"APIKey\":\"\\u000bk\\f\"}", 0, "", "\vk\f", nullptr, nullptr},
        {"{}", TVRCH_E_CONFIG, "APIKey is empty", nullptr, nullptr, nullptr},
        {"{\"APIKey\":\"\",\"ClientSecret\":\" \"}", TVRCH_E_CONFIG, "APIKey is empty",
         nullptr, nullptr, nullptr},
        // Value conversion.
        {"{\"APIKey\":12345}", 0, "", "12345", nullptr, nullptr},
        {"{\"APIKey\":-12}", 0, "", "-12", nullptr, nullptr},
        {"{\"APIKey\":-9223372036854775808}", 0, "", "-9223372036854775808", nullptr, nullptr},
        {"{\"APIKey\":18446744073709551615}", 0, "", "18446744073709551615", nullptr, nullptr},
        {"{\"APIKey\":true}", 0, "", "true", nullptr, nullptr},
        {"{\"APIKey\":false}", 0, "", "false", nullptr, nullptr},
        {"{\"APIKey\":1.5,\"ClientSecret\":\"s\"}", 0, "", "s", nullptr, nullptr},
        {"{\"APIKey\":1e3}", TVRCH_E_CONFIG, "APIKey is empty", nullptr, nullptr, nullptr},
        {"{\"APIKey\":null}", TVRCH_E_CONFIG, "APIKey is empty", nullptr, nullptr, nullptr},
        {"{\"APIKey\":[\"k\"]}", TVRCH_E_CONFIG, "APIKey is empty", nullptr, nullptr, nullptr},
        {"{\"APIKey\":{\"k\":1}}", TVRCH_E_CONFIG, "APIKey is empty", nullptr, nullptr,
         nullptr},
        // Duplicates: the first occurrence counts, even when it is unusable.
        {"{\"APIKey\":null,\"APIKey\":\"k\"}", TVRCH_E_CONFIG, "APIKey is empty", nullptr,
         nullptr, nullptr},
        {"{\"APIKey\":\"one\",\"APIKey\":\"two\"}", 0, "", "one", nullptr, nullptr},
        // Keys are case-sensitive.
        {"{\"apikey\":\"k\"}", TVRCH_E_CONFIG, "APIKey is empty", nullptr, nullptr, nullptr},
        // Agent and id.
        {"{\"APIKey\":\"k\",\"CustomName\":\" Living Room \",\"ClientId\":\"c\",\"ID\":\"7\"}", 0,
         "", "k", "Living Room", "7"},
        {"{\"APIKey\":\"k\",\"CustomName\":\"\",\"ClientId\":\"cid\"}", 0, "", "k", "cid",
         nullptr},
        {"{\"APIKey\":\"k\",\"CustomName\":[],\"ClientId\":42}", 0, "", "k", "42", nullptr},
        {"{\"APIKey\":\"k\",\"ID\":\"\\t\\n\"}", 0, "", "k", nullptr, nullptr},
        {"{\"APIKey\":\"k\",\"ID\":99,\"Other\":[1,2]}", 0, "", "k", nullptr, "99"},
        // RuntimeType.
        {"{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"k\"}", 0, "", "k", nullptr, nullptr},
        {"{\"RuntimeType\":\"\",\"APIKey\":\"k\"}", 0, "", "k", nullptr, nullptr},
        {"{\"RuntimeType\":null,\"APIKey\":\"k\"}", 0, "", "k", nullptr, nullptr},
        {"{\"RuntimeType\":\"alldebrid\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"alldebrid\", this handler is \"ALLDEBRID\"", nullptr, nullptr, nullptr},
        {"{\"RuntimeType\":\" ALLDEBRID\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \" ALLDEBRID\", this handler is \"ALLDEBRID\"", nullptr, nullptr,
         nullptr},
        // A NUL byte is shown as JSON writes it; "%s" would stop at it.
        {"{\"RuntimeType\":\"ALLDEBRID\\u0000x\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"ALLDEBRID\\u0000x\", this handler is \"ALLDEBRID\"", nullptr, nullptr,
         nullptr},
        {"{\"RuntimeType\":\"ALLDEBRID\\u0000\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"ALLDEBRID\\u0000\", this handler is \"ALLDEBRID\"", nullptr, nullptr,
         nullptr},
        {"{\"RuntimeType\":\"a\\u0000\\u0000b\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"a\\u0000\\u0000b\", this handler is \"ALLDEBRID\"", nullptr, nullptr,
         nullptr},
        // A text that starts with a NUL is not the empty text.
        {"{\"RuntimeType\":\"\\u0000\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"\\u0000\", this handler is \"ALLDEBRID\"", nullptr, nullptr, nullptr},
        {"{\"RuntimeType\":\"\\u0000ALLDEBRID\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"\\u0000ALLDEBRID\", this handler is \"ALLDEBRID\"", nullptr, nullptr,
         nullptr},
        // Bytes that are not UTF-8 never reach the message: the settings do
        // not parse.
        {"{\"RuntimeType\":\"AB\xff\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "settings are not a JSON object", nullptr, nullptr, nullptr},
        {"{\"RuntimeType\":\"\xc3\xa9t\xc3\xa9\",\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"\xc3\xa9t\xc3\xa9\", this handler is \"ALLDEBRID\"", nullptr, nullptr,
         nullptr},
        {"{\"RuntimeType\":5,\"APIKey\":\"k\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"5\", this handler is \"ALLDEBRID\"", nullptr, nullptr, nullptr},
        {"{\"RuntimeType\":true}", TVRCH_E_CONFIG,
         "RuntimeType is \"true\", this handler is \"ALLDEBRID\"", nullptr, nullptr, nullptr},
        // The runtime type is checked before the missing key.
        {"{\"RuntimeType\":\"OTHER\"}", TVRCH_E_CONFIG,
         "RuntimeType is \"OTHER\", this handler is \"ALLDEBRID\"", nullptr, nullptr, nullptr},
        // Not an object.
        {"[]", TVRCH_E_CONFIG, "settings are not a JSON object", nullptr, nullptr, nullptr},
        {"\"APIKey\"", TVRCH_E_CONFIG, "settings are not a JSON object", nullptr, nullptr,
         nullptr},
        {"", TVRCH_E_CONFIG, "settings are not a JSON object", nullptr, nullptr, nullptr},
        {"{\"APIKey\":\"k\",}", TVRCH_E_CONFIG, "settings are not a JSON object", nullptr,
         nullptr, nullptr},
        {"{\"APIKey\":\"k\"} x", TVRCH_E_CONFIG, "settings are not a JSON object", nullptr,
         nullptr, nullptr},
        {"{/*c*/\"APIKey\":\"k\"}", TVRCH_E_CONFIG, "settings are not a JSON object", nullptr,
         nullptr, nullptr},
        {"{\"APIKey\":NaN}", TVRCH_E_CONFIG, "settings are not a JSON object", nullptr,
         nullptr, nullptr},
        {nullptr, TVRCH_E_CONFIG, "settings are NULL", nullptr, nullptr, nullptr},
    };
    // The configuration and the message buffer are set up anew for each row, so a field or message
    // left by one row cannot satisfy the next.
    for (const auto &c : cases) {
        // Failure messages need printable text even for the row whose document is a null pointer.
        const char *shown = c.json ? c.json : "(null)";
        // This local hides the function brought in by the using-declaration above, which is why
        // the call below has to be written ops::junk. Its address serves as a pointer that is not
        // null.
        char junk;
        // The fields start out non-null, so a refused document passes only if the parser itself
        // sets all three to null. Were one left alone, expect_field would see this address where
        // it wants null.
        tvadb_cfg cfg = {&junk, &junk, &junk};
        char msg[TVADB_MSG_SIZE];
        ops::junk(msg);
        // Ends the buffer whatever the parser does, so comparing the message cannot run past the
        // array if nothing was written.
        msg[sizeof msg - 1] = '\0';
        int rc = tvadb_cfg_parse(c.json, &cfg, msg, sizeof msg);
        EXPECT_EQ(rc, c.rc) << shown;
        // The message is compared for refusals alone; the "" in the accepted rows is a filler and
        // says nothing about what the buffer holds then.
        if (c.rc != 0) {
            EXPECT_STREQ(msg, c.msg) << shown;
        }
        expect_field(cfg.apikey, c.apikey, "apikey", shown);
        expect_field(cfg.agent, c.agent, "agent", shown);
        expect_field(cfg.id, c.id, "id", shown);
        // Called for refused documents as well, whose fields are expected to be null by now.
        tvadb_cfg_free(&cfg);
    }
}

// The limit is inclusive: 1048576 bytes are parsed and 1048577 are refused. One cfg serves all
// three calls, so it is freed after the one that succeeds.
TEST(Settings, SizeLimit)
{
    // This head is 14 bytes long, so 1048562 blanks follow it. JSON allows whitespace after the
    // root, so the padding changes the size and not the meaning.
    const std::string head = "{\"APIKey\":\"k\"}";
    std::string exact = head + std::string(1048576 - head.size(), ' ');
    // Stops the test if the padding is off, since the checks below would then no longer sit on the
    // boundary.
    ASSERT_EQ(exact.size(), 1048576u);
    tvadb_cfg cfg = {nullptr, nullptr, nullptr};
    char msg[TVADB_MSG_SIZE] = "";
    EXPECT_EQ(tvadb_cfg_parse(exact.c_str(), &cfg, msg, sizeof msg), 0);
    expect_field(cfg.apikey, "k", "apikey", "1 MiB");
    tvadb_cfg_free(&cfg);

    // One byte more is refused before parsing, even though the text is fine.
    std::string over = exact + " ";
    // 1048577 bytes: the document just accepted and one more blank, so nothing but the size can be
    // the reason for the refusal.
    EXPECT_EQ(tvadb_cfg_parse(over.c_str(), &cfg, msg, sizeof msg), TVRCH_E_CONFIG);
    EXPECT_STREQ(msg, "settings are larger than 1 MiB");
    EXPECT_EQ(cfg.apikey, nullptr);

    // The size wins over the syntax.
    std::string bad(1048577, '[');
    // The run of open brackets is broken JSON too, but the expected message is the one about size,
    // so the length has to be checked before the syntax.
    EXPECT_EQ(tvadb_cfg_parse(bad.c_str(), &cfg, msg, sizeof msg), TVRCH_E_CONFIG);
    EXPECT_STREQ(msg, "settings are larger than 1 MiB");
}

// A buffer too short for the message must get as much as fits and still be terminated.
TEST(Settings, MessageIsCutToTheBuffer)
{
    tvadb_cfg cfg = {nullptr, nullptr, nullptr};
    // Room for five characters and the NUL, so "APIKey is empty" comes out as "APIKe".
    char msg[6];
    junk(msg);
    EXPECT_EQ(tvadb_cfg_parse("{}", &cfg, msg, sizeof msg), TVRCH_E_CONFIG);
    EXPECT_STREQ(msg, "APIKe");
}

// A value quoted in a message can be longer than the message buffer; the result must fill the
// buffer, end in a NUL and keep its beginning.
TEST(Settings, LongRuntimeTypeIsCutInTheMessage)
{
    // Uncut, the message would have 16 + 2000 + 30 = 2046 characters. The test therefore shows a
    // cut only while TVADB_MSG_SIZE is below 2047; a larger buffer needs a longer text here.
    std::string rt(2000, 'R');
    std::string json = "{\"RuntimeType\":\"" + rt + "\"}";
    tvadb_cfg cfg = {nullptr, nullptr, nullptr};
    char msg[TVADB_MSG_SIZE];
    EXPECT_EQ(tvadb_cfg_parse(json.c_str(), &cfg, msg, sizeof msg), TVRCH_E_CONFIG);
    EXPECT_EQ(std::strlen(msg), TVADB_MSG_SIZE - 1);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(std::string(msg).rfind("RuntimeType is \"RRR", 0), 0u);
}

// The document fills all three fields, the agent coming from ClientId because there is no
// CustomName, so the first free has three texts to release.
TEST(Settings, FreeTwiceIsHarmless)
{
    tvadb_cfg cfg = {nullptr, nullptr, nullptr};
    char msg[TVADB_MSG_SIZE];
    ASSERT_EQ(tvadb_cfg_parse("{\"APIKey\":\"k\",\"ClientId\":\"c\",\"ID\":\"i\"}", &cfg, msg,
                              sizeof msg),
              0);
    // Has to set the fields to null as well as release them; otherwise the second call below would
    // be handed the same pointers again.
    tvadb_cfg_free(&cfg);
    EXPECT_EQ(cfg.apikey, nullptr);
    EXPECT_EQ(cfg.agent, nullptr);
    EXPECT_EQ(cfg.id, nullptr);
    tvadb_cfg_free(&cfg);
}

}  // namespace
