// Key masking in messages and URL redaction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ops_support.h"

using ops::junk;
using ops::kJunk;

namespace {

// ---------------------------------------------------------------------------
// Key masking in messages
// ---------------------------------------------------------------------------

TEST(SecretsScrub, MasksEveryOccurrenceInPlace)
{
    // Matches are taken left to right, and the search goes on after the bytes just masked. With
    // key k1k1, the text k1k1k1 loses its first four bytes and the two left over are too short to
    // match again. The key abc has three characters, so its row comes back unchanged.
    struct {
        const char *msg;
        const char *key;
        const char *want;
    } const cases[] = {
        {"GET https://h/user?apikey=SeCrEt9: no", "SeCrEt9", "GET https://h/user?apikey=*******: no"},
        {"k1k1k1 and k1k1", "k1k1", "****k1 and ****"},
        {"abcdabcd", "abcd", "********"},
        {"ababab", "abab", "****ab"},
        {"key abc here", "abc", "key abc here"},
        {"nothing", "absent-key", "nothing"},
        {"", "abcd", ""},
        {"exact", "exact", "*****"},
        {"a****b", "****", "a****b"},
        // The asterisks just written must not start another occurrence.
        {"*ab*ab*", "*ab*", "****ab*"},
        {"aaaaaaaaa", "aaaa", "********a"},
        {"case KEYS keys", "keys", "case KEYS ****"},
    };
    for (const auto &c : cases) {
        std::string s = c.msg;
        // &s[0] gives a writable pointer into the string's own buffer. For the empty message it
        // points at the terminator, so that row also checks that nothing is written there.
        tvadb_scrub(&s[0], c.key);
        EXPECT_EQ(s, c.want) << c.msg;
        // s keeps its size whatever is written through the pointer, so strlen is what would show a
        // terminator that had landed inside the text.
        EXPECT_EQ(std::strlen(s.c_str()), std::strlen(c.msg));
    }
}

TEST(SecretsScrub, NullArgumentsAndShortKeysChangeNothing)
{
    // One buffer goes through the whole series of calls. An asterisk written by an earlier call
    // would still be there at the comparisons, so one check after several calls is enough.
    char s[] = "abc abcd";
    tvadb_scrub(s, nullptr);
    tvadb_scrub(s, "");
    tvadb_scrub(s, "a");
    tvadb_scrub(s, "abc");
    EXPECT_STREQ(s, "abc abcd");
    // With a null message there is no text to compare. The call only has to return.
    tvadb_scrub(nullptr, "abcd");
    tvadb_scrub_tail(s, nullptr);
    tvadb_scrub_tail(s, "bcd");
    tvadb_scrub_tail(nullptr, "abcd");
    EXPECT_STREQ(s, "abc abcd");
}

TEST(SecretsScrub, MasksThePercentEncodedFormToo)
{
    // The mask has one asterisk per byte of the form found: a+b c=d takes 7 raw, but 13 encoded
    // because three characters grow to three bytes each. The four-character minimum is measured on
    // the raw key, so a b stays visible even as the five-byte a%20b.
    struct {
        const char *msg;
        const char *key;
        const char *want;
    } const cases[] = {
        {"raw a+b c=d, sent a%2Bb%20c%3Dd.", "a+b c=d", "raw *******, sent *************."},
        {"K%C3%A9y-1 and K\xc3\xa9y-1", "K\xc3\xa9y-1", "********** and ******"},
        // Lower-case hex is not what the encoder writes.
        {"a%2bb%20c", "a+b c", "a%2bb%20c"},
        // A key of 1 to 3 characters is masked in neither form.
        {"a b a%20b", "a b", "a b a%20b"},
        {"+ %2B", "+", "+ %2B"},
        {"\xc3\xa9 %C3%A9", "\xc3\xa9", "\xc3\xa9 %C3%A9"},
        // Characters count, not bytes: three of them in six bytes.
        {"\xc3\xa9\xc3\xa9\xc3\xa9 %C3%A9%C3%A9%C3%A9", "\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9 %C3%A9%C3%A9%C3%A9"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 %C3%A9%C3%A9%C3%A9%C3%A9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "******** ************************"},
    };
    for (const auto &c : cases) {
        std::string s = c.msg;
        tvadb_scrub(&s[0], c.key);
        EXPECT_EQ(s, c.want) << c.msg;
    }
}

TEST(SecretsScrub, EncodedFormIsTheEncodersForEveryByte)
{
    std::string key;
    // Zero is left out because the key is passed as a C string and would end there.
    for (int c = 1; c < 256; ++c)
        key += static_cast<char>(c);
    tvadb_str enc(tavrin_percent_encode(key.c_str()));
    ASSERT_TRUE(enc);
    // The brackets stand right against the encoded key, so a mask one byte too long or too short
    // at either end changes the result.
    std::string s = std::string("<") + enc.get() + ">";
    tvadb_scrub(&s[0], key.c_str());
    EXPECT_EQ(s, "<" + std::string(std::strlen(enc.get()), '*') + ">");
}

TEST(SecretsScrub, TailMasksWhatACutLeftOfTheKey)
{
    // An encoded piece is measured in its encoded text. For a+b/c the tail a%2B has four
    // characters and is masked, though it covers only two of the key, while a%2 has three and
    // stays. A raw piece is measured in decoded characters, so two two-byte letters are too few.
    struct {
        const char *msg;
        const char *key;
        const char *want;
    } const cases[] = {
        {"bad key key-1234", "key-12345", "bad key ********"},
        {"bad key key-", "key-12345", "bad key ****"},
        // Three leading characters are not a piece of the key.
        {"bad key key", "key-12345", "bad key key"},
        {"bad key key-12345", "key-12345", "bad key *********"},
        // Percent-encoded, cut inside an escape or after it.
        {"sent a%2Bb%2", "a+b/c", "sent *******"},
        {"sent a%2", "a+b/c", "sent a%2"},
        {"sent a%2B", "a+b/c", "sent ****"},
        {"sent a+b/", "a+b/c", "sent ****"},
        // Only the end counts: a piece elsewhere is no cut's leftover.
        {"key-1 then more", "key-12345", "key-1 then more"},
        // The longest piece: it starts at the first place that agrees to
        // the end.
        {"abababab", "ababababX", "********"},
        {"xabab", "ababX", "x****"},
        // Four characters, not four bytes.
        {"x \xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "x \xc3\xa9\xc3\xa9"},
        {"x \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "x ********"},
        {"x %C3%A9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "x ******"},
        // Short keys are never masked.
        {"ends in abc", "abc", "ends in abc"},
        {"", "key-12345", ""},
    };
    for (const auto &c : cases) {
        std::string s = c.msg;
        tvadb_scrub_tail(&s[0], c.key);
        EXPECT_EQ(s, c.want) << c.msg;
    }
}

// ---------------------------------------------------------------------------
// URL redaction
// ---------------------------------------------------------------------------

std::string redact(const char *url, size_t n = 512)
{
    // The buffer is eight bytes longer than the size passed on. Building the result from c_str()
    // keeps what precedes the first NUL and drops the fill behind it.
    std::string out(n + 8, kJunk);
    tvadb_redact_into(url, &out[0], n);
    return std::string(out.c_str());
}

TEST(SecretsRedact, Renderings)
{
    // Login data is dropped up to the last @ before the first /, ? or # of the host part, so
    // a@b:c@host:8080 becomes host:8080 and an @ in a path or query stays. This needs a
    // well-formed scheme at the start; 1http keeps its login but still gets its key masked. The
    // mask is three asterisks whatever the value's length, even for an empty one, and the value
    // ends at & or #.
    struct {
        const char *url;
        const char *want;
    } const cases[] = {
        {"https://api.example/v4/user?agent=moravel&apikey=K3y&id[]=1",
         "https://api.example/v4/user?agent=moravel&apikey=***&id[]=1"},
        {"https://user:pw@host/p?apikey=K", "https://host/p?apikey=***"},
        {"https://a@b:c@host:8080/p", "https://host:8080/p"},
        {"https://user:pw@host", "https://host"},
        {"https://user@host?x=1", "https://host?x=1"},
        {"https://host#frag@x", "https://host#frag@x"},
        {"https://host/p@q?r=s@t", "https://host/p@q?r=s@t"},
        {"https://host?u@v", "https://host?u@v"},
        {"1http://user:pw@host/?apikey=K", "1http://user:pw@host/?apikey=***"},
        {"ht_tp://user:pw@host/?apikey=K", "ht_tp://user:pw@host/?apikey=***"},
        {"h:t://user:pw@host", "h:t://user:pw@host"},
        {"://user:pw@host", "://user:pw@host"},
        {"svn+ssh.v-2://user@host/x", "svn+ssh.v-2://host/x"},
        {"plain user:pw@host?apikey=K&b=2", "plain user:pw@host?apikey=***&b=2"},
        {"https://h/?APIKEY=K", "https://h/?apikey=***"},
        {"https://h/?ApiKey=K&x=1", "https://h/?apikey=***&x=1"},
        {"https://h/?xapikey=K", "https://h/?xapikey=K"},
        {"apikey=K", "apikey=K"},
        {"https://h/?apikey", "https://h/?apikey"},
        {"https://h/?apikey&x=1", "https://h/?apikey&x=1"},
        {"https://h/?apikey=K#frag", "https://h/?apikey=***#frag"},
        {"https://h/?apikey=K", "https://h/?apikey=***"},
        {"https://h/?apikey=", "https://h/?apikey=***"},
        {"https://h/?apikey=A&apikey=B", "https://h/?apikey=***&apikey=***"},
        {"https://h/#x?apikey=K&y", "https://h/#x?apikey=***&y"},
        {"https://h/?a=1&&apikey=K", "https://h/?a=1&&apikey=***"},
        {"https://h/?a=1?apikey=K", "https://h/?a=1?apikey=***"},
        {"https://h/p?", "https://h/p?"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redact(c.url), c.want) << c.url;
}

TEST(SecretsRedact, AreaSizes)
{
    // A size of 0 leaves no room even for a terminator, so the whole array must keep its fill.
    char out[8];
    junk(out);
    tvadb_redact_into("https://h/?apikey=K", out, 0);
    for (char ch : out)
        EXPECT_EQ(ch, kJunk);

    // One byte holds just the terminator.
    EXPECT_EQ(redact("https://h/?apikey=K", 1), "");
    EXPECT_EQ(redact(nullptr, 16), "");
    // Cut at n - 1 bytes, in the middle of the mask if need be.
    EXPECT_EQ(redact("https://h/?apikey=SECRET", 15), "https://h/?api");
    // The text up to the equals sign takes 18 bytes, so 20 usable bytes leave room for two
    // asterisks.
    EXPECT_EQ(redact("https://h/?apikey=SECRET", 21), "https://h/?apikey=**");
    EXPECT_EQ(redact("https://h/?apikey=SECRET", 22), "https://h/?apikey=***");
    // ... but never inside a character.
    EXPECT_EQ(redact("https://h/\xc3\xa9\xc3\xa9", 13), "https://h/\xc3\xa9");
    // Eleven bytes would fit, but the tenth is followed by a two-byte letter, so the text stops at
    // ten.
    EXPECT_EQ(redact("https://h/\xc3\xa9\xc3\xa9", 12), "https://h/");
    EXPECT_EQ(redact("https://h/\xc3\xa9\xc3\xa9", 15), "https://h/\xc3\xa9\xc3\xa9");
}

TEST(SecretsRedact, ReportsACutAndCleansTheText)
{
    char out[32];
    // The result tells whether text was cut. It depends on the rendered length: the 19-byte URL
    // grows to 21 with its mask and needs 22 bytes with the terminator.
    EXPECT_FALSE(tvadb_redact_into("https://h/?apikey=K", out, 22));
    EXPECT_TRUE(tvadb_redact_into("https://h/?apikey=K", out, 21));
    EXPECT_FALSE(tvadb_redact_into(nullptr, out, sizeof out));
    EXPECT_FALSE(tvadb_redact_into("", out, sizeof out));

    // The two stray bytes are replaced one by one, while the broken byte at the end belongs to the
    // key's value and disappears under the mask.
    EXPECT_EQ(redact("https://h/a\xff\xfe?apikey=K\xc3"), "https://h/a" FFFD FFFD "?apikey=***");
    // Here the two bytes are the start of one unfinished three-byte character and give a single
    // replacement.
    EXPECT_EQ(redact("https://h/x?y=\xe2\x82"), "https://h/x?y=" FFFD);
}

TEST(SecretsRedact, LongUrlIsRenderedWhole)
{
    std::string url = "https://u:p@h/" + std::string(3000, 'x') + "?apikey=K&z=" +
                      std::string(3000, 'y');
    std::string want = "https://h/" + std::string(3000, 'x') + "?apikey=***&z=" +
                       std::string(3000, 'y');
    // The rendering is 6024 bytes long, so the helper's default of 512 would cut it.
    EXPECT_EQ(redact(url.c_str(), 8192), want);
}

}  // namespace
