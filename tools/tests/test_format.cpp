// Sizes, tables and terminal-safe names of the program's human output.
#include <gtest/gtest.h>

#include "format.h"

using namespace tvadb_host;

TEST(Format, HumanSizes)
{
    struct {
        long long n;
        const char *text;
    } cases[] = {
        {-1, "-"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {48213, "47.1 KiB"},
        {1048524, "1023.9 KiB"},
        {1048575, "1.0 MiB"},  // rounds up into the next unit, never "1024.0 KiB"
        {1503238553, "1.4 GiB"},
        {9771050598LL, "9.1 GiB"},
        {1099511627776LL, "1.0 TiB"},
        {9223372036854775807LL, "8.0 EiB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(human_size(c.n), c.text) << c.n;
}

TEST(Format, PrintableReplacesControlsAndBadUtf8)
{
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain.mkv", "plain.mkv"},
        {"Caf\xc3\xa9 \xe2\x9c\x93", "Caf\xc3\xa9 \xe2\x9c\x93"},
        {"a\x1b[2Jb", "a?[2Jb"},            // an escape sequence cannot reach the terminal
        {"line\nbreak\r\t", "line?break??"},
        {"del\x7f", "del?"},
        {"c1\xc2\x9b", "c1?"},               // C1 control (CSI) in UTF-8
        {"bad\xff\xfe", "bad??"},
        {"overlong\xc0\xaf", "overlong??"},
        {"cut\xe2\x9c", "cut??"},
        {"surrogate\xed\xa0\x80", "surrogate???"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printable(c.in), c.out) << c.in;
}

// Widths in terminal cells: a CJK character takes two, a combining accent
// none, so that the columns after them line up on a terminal.
TEST(Format, TableMeasuresTerminalCells)
{
    std::string t = render_table({{"NAME"}, {"SIZE", true}, {"ID"}},
                                 {{"Caf\xc3\xa9.mkv", "1.4 GiB", "m1/Caf\xc3\xa9.mkv"},
                                  {"\xe6\x97\xa5\xe6\x9c\xac.mkv", "2 B", "m1/j"},
                                  {"Cafe\xcc\x81", "12 B", "m1/a"}});
    // Each row is 17 cells up to the end of SIZE.
    EXPECT_EQ(t, "NAME         SIZE  ID\n"
                 "Caf\xc3\xa9.mkv  1.4 GiB  m1/Caf\xc3\xa9.mkv\n"
                 "\xe6\x97\xa5\xe6\x9c\xac.mkv      2 B  m1/j\n"
                 "Cafe\xcc\x81         12 B  m1/a\n");
}

TEST(Format, CellWidths)
{
    struct {
        const char *text;
        size_t cells;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"Caf\xc3\xa9", 4},                      // precomposed e-acute
        {"Cafe\xcc\x81", 4},                     // e + combining acute
        {"\xe6\x97\xa5\xe6\x9c\xac", 4},         // two CJK ideographs
        {"\xed\x95\x9c", 2},                     // a Hangul syllable
        {"\xef\xbc\xa1", 2},                     // full-width A
        {"\xf0\x9f\x8e\xac", 2},                 // an emoji (clapper board)
        {"a\xe2\x80\x8b" "b", 2},                // zero-width space
        {"\xd0\x96", 1},                         // Cyrillic
    };
    for (const auto &c : cases)
        EXPECT_EQ(display_width(c.text), c.cells) << c.text;
}
