// UTF-8: the check of one character, the cut at a character boundary and
// the clean copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ops_support.h"

using ops::junk;
using ops::kJunk;

namespace {

// ---------------------------------------------------------------------------
// UTF-8 check
// ---------------------------------------------------------------------------

// 1 when the n bytes at s are well-formed UTF-8, as the library tells it:
// tvadb_utf8_clean copies them unchanged, and tvadb_utf8_char walks them
// character by character (the two must agree).
int well_formed(const char *s, size_t n)
{
    std::string out(3 * n + 1, kJunk);
    size_t taken = tvadb_utf8_clean(&out[0], out.size(), s, n);
    bool same = taken == n && std::memcmp(out.data(), s, n) == 0 && out[n] == '\0';
    size_t i = 0;
    while (i < n) {
        size_t k = tvadb_utf8_char(s + i, n - i);
        if (k == 0)
            break;
        i += k;
    }
    EXPECT_EQ(same, i == n) << "tvadb_utf8_clean and tvadb_utf8_char disagree";
    return same ? 1 : 0;
}

TEST(Utf8, WellFormedness)
{
    struct {
        std::string bytes;
        int ok;
        const char *what;
    } const cases[] = {
        {"", 1, "empty"},
        {"plain ascii", 1, "ascii"},
        {std::string("a\0b", 3), 1, "NUL inside"},
        {"\xc2\x80", 1, "U+0080"},
        {"\xdf\xbf", 1, "U+07FF"},
        {"\xe0\xa0\x80", 1, "U+0800"},
        {"\xed\x9f\xbf", 1, "U+D7FF"},
        {"\xee\x80\x80", 1, "U+E000"},
        {"\xef\xbf\xbf", 1, "U+FFFF"},
        {"\xf0\x9f\x98\x80", 1, "U+1F600"},
        {"\xf4\x8f\xbf\xbf", 1, "U+10FFFF"},
        {"caf\xc3\xa9", 1, "text with e acute"},
        {"\xc0\x80", 0, "overlong NUL"},
        {"\xc1\xbf", 0, "overlong 2-byte"},
        {"\xe0\x80\x80", 0, "overlong 3-byte"},
        {"\xf0\x8f\xbf\xbf", 0, "overlong 4-byte"},
        {"\xed\xa0\x80", 0, "high surrogate"},
        {"\xed\xbf\xbf", 0, "low surrogate"},
        {"\xf4\x90\x80\x80", 0, "above U+10FFFF"},
        {"\xe2\x82", 0, "truncated 3-byte"},
        {"a\xf0\x9f\x98", 0, "truncated 4-byte at end"},
        {"\x80", 0, "lone continuation"},
        {"\xbf", 0, "lone continuation bf"},
        {"\xf8\x88\x80\x80\x80", 0, "5-byte lead"},
        {"\xff", 0, "ff"},
        {"\xc3\x28", 0, "bad continuation"},
        {"\xe2\x28\xa1", 0, "bad first continuation of 3"},
        {"\xe2\x82\x28", 0, "bad second continuation of 3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(well_formed(c.bytes.data(), c.bytes.size()), c.ok) << c.what;
}

TEST(Utf8, LengthBoundsTheCheck)
{
    // The byte after n is not looked at, so a sequence cut by n is truncated.
    const char s[] = "\xe2\x82\xac";
    EXPECT_EQ(well_formed(s, 3), 1);
    EXPECT_EQ(well_formed(s, 2), 0);
}

TEST(Utf8, CutDropsACharacterHeldOnlyInPart)
{
    struct {
        std::string bytes;
        size_t n;  // bytes kept by the cut before the boundary is found
        size_t want;
    } const cases[] = {
        {"abc", 3, 3},
        {"abc", 0, 0},
        {"a\xe2\x82\xac", 4, 4},          // a€ whole
        {"a\xe2\x82\xac", 3, 1},          // two bytes of €
        {"a\xe2\x82\xac", 2, 1},          // its lead alone
        {"\xc3\xa9\xc3\xa9", 3, 2},       // é and the lead of the next
        {"\xf0\x9f\x98\x80", 3, 0},       // three bytes of U+1F600
        {"\xf0\x9f\x98\x80", 4, 4},
        {"x\xf0\x9f\x98\x80", 5, 5},
        // Bytes that are no start of a character are not the cut's business.
        {"ab\xff", 3, 3},
        {"\x80\x80\x80\x80\x80", 5, 5},
        {"a\x80", 2, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tvadb_utf8_cut(c.bytes.data(), c.n), c.want) << c.bytes << " n=" << c.n;
}

TEST(Utf8, CleanCopyReplacesEachMaximalInvalidSubpart)
{
    struct {
        const char *what;
        std::string in;
        size_t n;  // size of the output area
        std::string want;
        size_t taken;
    } const cases[] = {
        {"valid text keeps every byte", "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac", 32,
         "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac", 14},
        {"empty", "", 8, "", 0},
        {"lone byte ff", "a\xff" "b", 16, "a" FFFD "b", 3},
        {"lone continuation", "\x80", 16, FFFD, 1},
        {"overlong NUL: two subparts", "\xc0\x80", 16, FFFD FFFD, 2},
        {"surrogate: three subparts", "\xed\xa0\x80", 16, FFFD FFFD FFFD, 3},
        {"above U+10FFFF: four subparts", "\xf4\x90\x80\x80", 16, FFFD FFFD FFFD FFFD, 4},
        {"truncated sequence: one subpart", "\xe2\x82", 16, FFFD, 2},
        {"truncated before ASCII", "\xe2\x82" "a", 16, FFFD "a", 3},
        {"truncated 4-byte before a valid lead", "\xf0\x9f\x98\xc3\xa9", 16, FFFD "\xc3\xa9",
         5},
        // The example of the Unicode standard (U+FFFD substitution).
        {"unicode example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64", 64,
         "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d", 13},
        // Cut before the first character that does not fit.
        {"cut before a 2-byte character", "\xc3\xa9\xc3\xa9\xc3\xa9", 6, "\xc3\xa9\xc3\xa9", 4},
        {"cut exactly", "\xc3\xa9\xc3\xa9", 5, "\xc3\xa9\xc3\xa9", 4},
        {"cut before a replacement", "ab\xff", 5, "ab", 2},
        {"room for nothing", "abc", 1, "", 0},
    };
    for (const auto &c : cases) {
        char out[64];
        junk(out);
        size_t taken = tvadb_utf8_clean(out, c.n, c.in.data(), c.in.size());
        EXPECT_EQ(std::string(out), c.want) << c.what;
        EXPECT_EQ(taken, c.taken) << c.what;
    }
    char untouched[2];
    junk(untouched);
    EXPECT_EQ(tvadb_utf8_clean(untouched, 0, "abc", 3), 0u);
    EXPECT_EQ(untouched[0], kJunk);
}

}  // namespace
