// Buffer, JSON string writer, query and percent-encoding, string copies,
// and messages.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "ops_support.h"

using ops::junk;
using ops::kJunk;
using ops::text;

namespace {

// ---------------------------------------------------------------------------
// Growable buffer
// ---------------------------------------------------------------------------

TEST(TextBuf, EmptyAppendToZeroedBufferAllocatesTerminatedStorage)
{
    // An empty append still needs room for the terminator: 0 + 0 + 1 = 1 byte, which is rounded up
    // to the smallest capacity, 256.
    tvadb_buf b = {nullptr, 0, 0};
    ASSERT_EQ(tvadb_buf_adds(&b, ""), 0);
    ASSERT_NE(b.p, nullptr);
    EXPECT_EQ(b.n, 0u);
    EXPECT_EQ(b.cap, 256u);
    EXPECT_EQ(b.p[0], '\0');
    tvadb_buf_free(&b);

    // The free above zeroed all three fields, so b counts as a fresh buffer here. A null source is
    // accepted when its length is 0.
    ASSERT_EQ(tvadb_buf_add(&b, nullptr, 0), 0);
    ASSERT_NE(b.p, nullptr);
    EXPECT_EQ(b.p[0], '\0');
    tvadb_buf_free(&b);
}

TEST(TextBuf, CapacityOfOneAppend)
{
    // The capacity is the smallest 256 * 2^k that holds len + 1 bytes. With 255 bytes, the
    // terminator fills the 256th; with 256 bytes, 257 are needed and the capacity becomes 512;
    // 5001 bytes need 8192.
    struct {
        size_t len;
        size_t cap;
    } const cases[] = {{1, 256}, {255, 256}, {256, 512}, {511, 512}, {512, 1024}, {5000, 8192}};
    for (const auto &c : cases) {
        std::string s(c.len, 'x');
        tvadb_buf b = {nullptr, 0, 0};
        ASSERT_EQ(tvadb_buf_add(&b, s.data(), s.size()), 0) << c.len;
        EXPECT_EQ(b.cap, c.cap) << c.len;
        EXPECT_EQ(b.n, c.len);
        EXPECT_EQ(b.p[b.n], '\0');
        EXPECT_EQ(text(b), s);
        tvadb_buf_free(&b);
    }
}

TEST(TextBuf, GrowthKeepsContentAndDoubles)
{
    tvadb_buf b = {nullptr, 0, 0};
    std::string want;
    for (int i = 0; i < 300; ++i) {
        std::string piece = std::to_string(i) + ",";
        ASSERT_EQ(tvadb_buf_adds(&b, piece.c_str()), 0);
        want += piece;
        // c & (c - 1) clears the lowest set bit, so it is 0 just for a power of two: 512 & 511 is
        // 0, while 768 & 767 is 512. Together with the lower bound of 256, this proves the form
        // 256 * 2^k.
        size_t c = b.cap;
        EXPECT_EQ(c & (c - 1), 0u) << "capacity " << c << " is not 256 * 2^k";
        EXPECT_GE(c, 256u);
        // Strictly less, because the terminator sits at p[n] and must lie inside the allocation.
        EXPECT_LT(b.n, b.cap);
    }
    EXPECT_EQ(text(b), want);
    // strlen stops at the first NUL, so an equal length shows that no terminator of an earlier
    // append was left in the middle.
    EXPECT_EQ(std::strlen(b.p), want.size());
    tvadb_buf_free(&b);
}

TEST(TextBuf, RawAppendCopiesNulBytes)
{
    tvadb_buf b = {nullptr, 0, 0};
    // The length is passed explicitly, since tvadb_buf_adds would take the text to end at the
    // first NUL. The comparison covers 4 bytes to include the terminator.
    ASSERT_EQ(tvadb_buf_add(&b, "a\0b", 3), 0);
    EXPECT_EQ(b.n, 3u);
    EXPECT_EQ(std::memcmp(b.p, "a\0b\0", 4), 0);
    tvadb_buf_free(&b);
}

TEST(TextBuf, NullBufferFails)
{
    // The buffer is checked whatever the text is: a null source of length 0, a null JSON text and
    // an empty one all succeed on a real buffer, but fail here.
    EXPECT_EQ(tvadb_buf_add(nullptr, "a", 1), -1);
    EXPECT_EQ(tvadb_buf_add(nullptr, nullptr, 0), -1);
    EXPECT_EQ(tvadb_buf_adds(nullptr, "a"), -1);
    EXPECT_EQ(tvadb_buf_json_str(nullptr, "a"), -1);
    EXPECT_EQ(tvadb_buf_json_str(nullptr, nullptr), -1);
    EXPECT_EQ(tvadb_buf_json_str(nullptr, ""), -1);
}

// Sizes that would wrap or pass 2^63 fail before anything is allocated or
// written, so a buffer with a made-up state shows it without real memory.
TEST(TextBuf, SizeOverflowIsAFailedAppendAndLeavesTheBufferAlone)
{
    char real[4] = "abc";
    // The complement of the largest value shifted right by one leaves just the top bit, which is
    // 2^63 where size_t has 64 bits.
    const size_t top = ~(~static_cast<size_t>(0) >> 1);
    // With 64 bits, the rows reach the limit in different ways. In the first, (2^64 - 4) + 4 wraps
    // to 0. In the second, k + 1 is already 0. In the third, k + 1 still fits, but adding n = 1
    // wraps it. In the last, 2^63 + 1 bytes are needed, more than the capacity of 2^63, and
    // doubling that gives 0.
    struct {
        const char *what;
        size_t n;
        size_t cap;
        size_t k;
    } const cases[] = {
        {"n + k + 1 wraps", ~static_cast<size_t>(0) - 3, ~static_cast<size_t>(0) - 2, 4},
        {"k alone wraps", 1, 256, ~static_cast<size_t>(0)},
        {"k one short of wrapping", 1, 256, ~static_cast<size_t>(0) - 1},
        {"doubling passes 2^63", top - 1, top, 1},
    };
    for (const auto &c : cases) {
        // p points to an array on the stack, so b must not be passed to tvadb_buf_free, and an
        // append that tried to reallocate it would be invalid. The unchanged pointer, length and
        // capacity show that the call gave up first.
        tvadb_buf b = {real, c.n, c.cap};
        EXPECT_EQ(tvadb_buf_add(&b, real, c.k), -1) << c.what;
        EXPECT_EQ(b.p, real) << c.what;
        EXPECT_EQ(b.n, c.n) << c.what;
        EXPECT_EQ(b.cap, c.cap) << c.what;
    }
    EXPECT_STREQ(real, "abc");
}

TEST(TextBuf, FreeResetsAndTheBufferCanBeUsedAgain)
{
    tvadb_buf b = {nullptr, 0, 0};
    // Freeing a buffer that has never held anything is allowed, as is the second free in a row
    // further down.
    tvadb_buf_free(&b);
    EXPECT_EQ(b.p, nullptr);
    ASSERT_EQ(tvadb_buf_adds(&b, "one"), 0);
    tvadb_buf_free(&b);
    EXPECT_EQ(b.p, nullptr);
    EXPECT_EQ(b.n, 0u);
    EXPECT_EQ(b.cap, 0u);
    tvadb_buf_free(&b);
    ASSERT_EQ(tvadb_buf_adds(&b, "two"), 0);
    EXPECT_EQ(text(b), "two");
    EXPECT_EQ(b.cap, 256u);
    tvadb_buf_free(&b);
}

// A tvadb_text is a buffer that releases itself (the leak check of the
// sanitizer build sees one that does not), and releasing it early is harmless.
TEST(TextBuf, TextReleasesItself)
{
    tvadb_text t;
    EXPECT_EQ(t.p, nullptr);
    // 1000 bytes and the terminator need 1001, so the capacity goes to 1024.
    ASSERT_EQ(tvadb_buf_adds(&t, std::string(1000, 'x').c_str()), 0);
    EXPECT_EQ(t.cap, 1024u);
    {
        // There is no explicit free for this one: its storage is released at the end of the block.
        tvadb_text inner;
        ASSERT_EQ(tvadb_buf_adds(&inner, "y"), 0);
    }
    // The destructor of t still runs after this, on a buffer with a null pointer and zero
    // capacity.
    tvadb_buf_free(&t);
    EXPECT_EQ(t.p, nullptr);
    EXPECT_EQ(t.cap, 0u);
}

// ---------------------------------------------------------------------------
// JSON string writer
// ---------------------------------------------------------------------------

TEST(TextJsonStr, Escapes)
{
    struct {
        const char *in;
        const char *out;
    } const cases[] = {
        {nullptr, "null"},
        {"", "\"\""},
        {"a\"b\\c\n", "\"a\\\"b\\\\c\\n\""},
        {"\r\t", "\"\\r\\t\""},
        {"\x01", "\"\\u0001\""},
        {"\x08", "\"\\u0008\""},
        {"\x0c", "\"\\u000c\""},
        {"\x1b", "\"\\u001b\""},
        {"\x1f", "\"\\u001f\""},
        {"\x7f", "\"\\u007f\""},
        {"x\x01y\x7fz", "\"x\\u0001y\\u007fz\""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
        {"\xff", "\"\xff\""},
        {"a/b", "\"a/b\""},
        {" ~", "\" ~\""},
        {"\"\"", "\"\\\"\\\"\""},
    };
    for (const auto &c : cases) {
        tvadb_buf b = {nullptr, 0, 0};
        // The bracket put in first shows that the writer appends to existing content instead of
        // starting over.
        ASSERT_EQ(tvadb_buf_adds(&b, "["), 0);
        ASSERT_EQ(tvadb_buf_json_str(&b, c.in), 0);
        EXPECT_EQ(text(b), std::string("[") + c.out) << (c.in ? c.in : "(null)");
        tvadb_buf_free(&b);
    }
}

TEST(TextJsonStr, ByteExactExample)
{
    const unsigned char in[] = {0x61, 0x22, 0x62, 0x5C, 0x63, 0x0A, 0};
    const unsigned char want[] = {0x22, 0x61, 0x5C, 0x22, 0x62, 0x5C, 0x5C, 0x63, 0x5C, 0x6E, 0x22};
    tvadb_buf b = {nullptr, 0, 0};
    ASSERT_EQ(tvadb_buf_json_str(&b, reinterpret_cast<const char *>(in)), 0);
    // want has no terminator, so its size is exactly the 11 bytes that n must count.
    ASSERT_EQ(b.n, sizeof want);
    EXPECT_EQ(std::memcmp(b.p, want, sizeof want), 0);
    tvadb_buf_free(&b);
}

TEST(TextJsonStr, EveryByteRoundTripsThroughAJsonReader)
{
    std::string all;
    // Starts at 1 because the writer takes a C string, in which a 0 byte would end the text.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    tvadb_buf b = {nullptr, 0, 0};
    ASSERT_EQ(tvadb_buf_json_str(&b, all.c_str()), 0);
    // The bytes 0x80 to 0xff in ascending order are not valid UTF-8 and the writer passes them
    // through, so a strict read would refuse the text. The strings read belong to doc and must be
    // used while it lives.
    tvadb_doc doc(yyjson_read_opts(b.p, b.n, YYJSON_READ_ALLOW_INVALID_UNICODE, nullptr, nullptr));
    ASSERT_TRUE(doc);
    yyjson_val *v = yyjson_doc_get_root(doc.get());
    ASSERT_TRUE(yyjson_is_str(v));
    EXPECT_EQ(std::string(yyjson_get_str(v), yyjson_get_len(v)), all);
    tvadb_buf_free(&b);
}

// The writer takes plain runs eight bytes at a time: a byte that needs an
// escape is found at every place of a word, at the last byte before a word
// and after it, and bytes of 0x80 and above are never taken for one.
TEST(TextJsonStr, EscapesAtEveryPlaceOfAWord)
{
    struct Case {
        char c;
        const char *written;
    };
    const Case cases[] = {
        {'"', "\\\""},     {'\\', "\\\\"},    {'\n', "\\n"},
        {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}, {'\x7f', "\\u007f"},
        {' ', " "},         {'!', "!"},          {'\x80', "\x80"},
        {'\xff', "\xff"},
    };
    for (const Case &k : cases) {
        // Up to 25 bytes gives three whole words and one byte over, so the special byte falls in
        // each position of a word as well as in the tail after the last full one.
        for (size_t len = 1; len <= 25; ++len) {
            for (size_t at = 0; at < len; ++at) {
                std::string in(len, 'a');
                in[at] = k.c;
                std::string want = "\"" + std::string(at, 'a') + k.written +
                                   std::string(len - at - 1, 'a') + "\"";
                tvadb_buf b = {nullptr, 0, 0};
                ASSERT_EQ(tvadb_buf_json_str(&b, in.c_str()), 0);
                EXPECT_EQ(text(b), want) << "byte " << static_cast<int>(k.c) << " at " << at
                                         << " of " << len;
                tvadb_buf_free(&b);
            }
        }
    }
}

// The lengths the writer gives escaped texts: the tree walk charges a path
// the bytes written for it, so these are what the bound on a listing counts.
TEST(TextJsonStr, EscapedLength)
{
    struct {
        const char *in;
        size_t len;
    } const cases[] = {
        {"", 0},
        {"abc", 3},
        {"a/b ~", 5},
        {"\"", 2},
        {"\\", 2},
        {"\n\r\t", 6},
        {"\x01", 6},
        {"\x08\x0c", 12},
        {"\x1f", 6},
        {"\x7f", 6},
        {"\xc3\xa9", 2},
        {"\xff", 1},
        {"x\x01y\x7fz\"", 17},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        tvadb_buf b = {nullptr, 0, 0};
        ASSERT_EQ(tvadb_buf_json_str(&b, c.in), 0);
        // The two bytes taken off are the surrounding quotes.
        EXPECT_EQ(b.n - 2, c.len);
        tvadb_buf_free(&b);
    }
}

// ---------------------------------------------------------------------------
// Query parameters and percent-encoding
// ---------------------------------------------------------------------------

TEST(TextQuery, SeparatorKeyAndEncodedValue)
{
    // The separator depends on whether the text so far holds a question mark: "?" if not, "&" if
    // so. The key is written as given, so the brackets in "id[]" stay, while the value is
    // percent-encoded. A null value gives the same empty value as "".
    struct {
        const char *before;
        const char *key;
        const char *val;
        const char *after;
    } const cases[] = {
        {"", "a", "b c", "?a=b%20c"},
        {"?a=b%20c", "d", nullptr, "?a=b%20c&d="},
        {"https://h/v4/magnet/files", "id[]", "123", "https://h/v4/magnet/files?id[]=123"},
        {"https://h/x?agent=m", "magnets[]", "magnet:?xt=urn:btih:AB&dn=x y",
         "https://h/x?agent=m&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3AAB%26dn%3Dx%20y"},
        {"", "k", "\xc3\xbc", "?k=%C3%BC"},
        {"", "k", "A-z.0_~", "?k=A-z.0_~"},
        {"", "k", "&+/%", "?k=%26%2B%2F%25"},
        {"", "k", "", "?k="},
        {"no question mark", "k", "v", "no question mark?k=v"},
    };
    for (const auto &c : cases) {
        tvadb_buf b = {nullptr, 0, 0};
        ASSERT_EQ(tvadb_buf_adds(&b, c.before), 0);
        ASSERT_EQ(tvadb_buf_query(&b, c.key, c.val), 0);
        EXPECT_EQ(text(b), c.after) << c.before << " + " << c.key;
        tvadb_buf_free(&b);
    }
}

TEST(TextQuery, FirstParameterOfAZeroedBufferGetsAQuestionMark)
{
    tvadb_buf b = {nullptr, 0, 0};
    // The buffer has no storage yet, so the search for a question mark must cope with a null
    // pointer. The second call then finds the one written here and uses "&".
    ASSERT_EQ(tvadb_buf_query(&b, "agent", "moravel"), 0);
    ASSERT_EQ(tvadb_buf_query(&b, "apikey", "k 1"), 0);
    EXPECT_EQ(text(b), "?agent=moravel&apikey=k%201");
    tvadb_buf_free(&b);
}

TEST(TextPercentEncode, NullIsAHeapEmptyString)
{
    char *p = tavrin_percent_encode(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "");
    // The result comes from malloc and belongs to the caller, even when it is empty.
    std::free(p);
}

TEST(TextPercentEncode, EveryByteNotUnreservedIsEncoded)
{
    std::string all;
    std::string want;
    const char *hex = "0123456789ABCDEF";
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
        // c is an int from 1 to 255, so bytes from 0x80 up compare as positive numbers and fall
        // outside these ranges.
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            want += static_cast<char>(c);
        } else {
            want += '%';
            // The high half of the byte comes first, in upper case: 0xfc gives hex[15] and
            // hex[12], so "%FC".
            want += hex[c >> 4];
            want += hex[c & 15];
        }
    }
    tvadb_str p(tavrin_percent_encode(all.c_str()));
    ASSERT_TRUE(p);
    EXPECT_EQ(std::string(p.get()), want);
}

// The library's own encoder (query values, the key in URLs and in masking)
// keeps exactly the bytes that the public one keeps.
TEST(TextPercentEncode, TheLibrarysEncoderWritesWhatThePublicOneWrites)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    const char *const texts[] = {nullptr, "", "key-12345", "k 1&x=\xc3\xbc~", all.c_str()};
    for (const char *t : texts) {
        tvadb_str pub(tavrin_percent_encode(t));
        tvadb_str own(tvadb_percent_encode(t));
        ASSERT_TRUE(pub && own);
        EXPECT_STREQ(pub.get(), own.get());
        tvadb_text b;
        // The leading "x" gives the buffer content before the call, so a null or empty text must
        // leave exactly "x" behind.
        ASSERT_EQ(0, tvadb_buf_adds(&b, "x"));
        ASSERT_EQ(0, tvadb_buf_percent(&b, t));
        EXPECT_EQ("x" + std::string(pub.get()), text(b));
    }
    char form[4] = {kJunk, kJunk, kJunk, kJunk};
    // The return value is the number of bytes written, 1 or 3. No terminator is added: the
    // untouched fill bytes after the form show it, and callers must go by the count.
    EXPECT_EQ(1u, tvadb_percent_char('~', form));
    EXPECT_EQ(std::string("~ZZZ"), std::string(form, 4));
    EXPECT_EQ(3u, tvadb_percent_char(0xfe, form));
    EXPECT_EQ(std::string("%FEZ"), std::string(form, 4));
}

// ---------------------------------------------------------------------------
// String copies
// ---------------------------------------------------------------------------

TEST(TextStrdup, Copies)
{
    // Null stays null here, whereas the percent-encoder turns it into an empty string. A non-null
    // source with length 0 does give an allocated empty string, as checked below.
    EXPECT_EQ(tvadb_strdup(nullptr), nullptr);
    EXPECT_EQ(tvadb_strndup(nullptr, 0), nullptr);
    EXPECT_EQ(tvadb_strndup(nullptr, 3), nullptr);

    const char src[] = "hello";
    tvadb_str d(tvadb_strdup(src));
    ASSERT_TRUE(d);
    EXPECT_NE(d.get(), src);
    EXPECT_STREQ(d.get(), "hello");

    tvadb_str e(tvadb_strndup(src, 0));
    ASSERT_TRUE(e);
    EXPECT_STREQ(e.get(), "");

    tvadb_str f(tvadb_strndup(src, 3));
    ASSERT_TRUE(f);
    EXPECT_STREQ(f.get(), "hel");

    // n bytes are copied even past an earlier NUL.
    tvadb_str g(tvadb_strndup("a\0b", 3));
    ASSERT_TRUE(g);
    // The fourth byte compared is the terminator added after the 3 copied bytes.
    EXPECT_EQ(std::memcmp(g.get(), "a\0b\0", 4), 0);

    // n + 1 would wrap to 0.
    EXPECT_EQ(tvadb_strndup(src, ~static_cast<size_t>(0)), nullptr);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

TEST(TextMsgf, LongMessagesAreCutAtACharacterBoundary)
{
    // 400 signs of 3 bytes make 1200 bytes, well past the size of the message buffer.
    std::string euros;
    for (int i = 0; i < 400; ++i)
        euros += "\xe2\x82\xac";
    char msg[TVADB_MSG_SIZE];
    EXPECT_TRUE(tvadb_msgf(msg, sizeof msg, "x: %s", euros.c_str()));
    // 767 bytes would end in two bytes of a euro sign: 3 + 254 * 3 = 765.
    EXPECT_EQ(std::string(msg), "x: " + euros.substr(0, 254 * 3));

    // The text takes 5 bytes plus the terminator. With mn = 5 there is room for 4 bytes, which
    // would split the euro sign after its second byte, so the whole sign is dropped and "ab"
    // remains. With mn = 1 just the terminator fits.
    struct {
        size_t mn;
        const char *want;
        bool cut;
    } const cases[] = {
        {16, "ab\xe2\x82\xac", false},
        {6, "ab\xe2\x82\xac", false},  // exactly enough
        {5, "ab", true},
        {3, "ab", true},
        {2, "a", true},
        {1, "", true},
    };
    for (const auto &c : cases) {
        char small[16];
        // Filling the array first means that a missing terminator would show up as extra
        // characters in the comparison.
        junk(small);
        EXPECT_EQ(tvadb_msgf(small, c.mn, "%s", "ab\xe2\x82\xac"), c.cut) << c.mn;
        EXPECT_STREQ(small, c.want) << c.mn;
    }
    // With no buffer there is nothing to cut, so the result is false even though the size given is
    // not 0.
    EXPECT_FALSE(tvadb_msgf(nullptr, 16, "x"));
}

// ---------------------------------------------------------------------------
// Integers in decimal
// ---------------------------------------------------------------------------

// Every count of digits and sign, at the edges where the count changes
// (each power of ten and of two, and one below), against the C library.
TEST(TextInt, EveryEdgeOfTheDigitCountAsTheCLibraryWritesIt)
{
    std::vector<long long> values{0, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
    // The bound keeps p * 10 in range: the last p is 10^17, whose row still reaches 10^18. For p =
    // 10 the values are 9, 10, 11 and 98, 99, 100.
    for (unsigned long long p = 1; p <= static_cast<unsigned long long>(LLONG_MAX) / 10; p *= 10) {
        for (long long d : {-1LL, 0LL, 1LL}) {
            values.push_back(static_cast<long long>(p) + d);
            values.push_back(static_cast<long long>(p) * 10 - 1 + d);
        }
    }
    // Stops at bit 62, because 2^63 does not fit a signed 64-bit value.
    for (int b = 0; b < 63; ++b) {
        for (long long d : {-1LL, 0LL, 1LL})
            values.push_back((1LL << b) + d);
    }
    // Loops over a copy, since push_back may move the vector's storage and invalidate its
    // iterators. LLONG_MIN is left out because its negation would overflow.
    for (long long v : std::vector<long long>(values)) {
        if (v != LLONG_MIN)
            values.push_back(-v);
    }
    for (long long v : values) {
        char want[32];
        std::snprintf(want, sizeof want, "%lld", v);
        // The room past the text stays as it was.
        char got[TVADB_INT_TEXT_MAX + 8];
        std::memset(got, 'Z', sizeof got);
        // The function returns the position after the last character, so the text is taken as the
        // range from got to end and not as a C string.
        char *end = tvadb_int_text(got, v);
        ASSERT_EQ(std::string(got, end), want) << v;
        ASSERT_LE(static_cast<size_t>(end - got), TVADB_INT_TEXT_MAX);
        // Not even a terminator may be written here. The 8 extra bytes of the array keep this read
        // in bounds for a text of the greatest length.
        EXPECT_EQ(*end, 'Z') << v;
    }
}

}  // namespace
