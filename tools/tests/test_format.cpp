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

TEST(Format, TableAlignsByCodePointsAndRightAlignsChosenColumns)
{
    std::string t = render_table({{"NAME", "SIZE", "ID"},
                                  {"Caf\xc3\xa9.mkv", "1.4 GiB", "m1/Caf\xc3\xa9.mkv"},
                                  {"a", "12 B", "m1/a"}},
                                 {1});
    EXPECT_EQ(t, "NAME         SIZE  ID\n"
                 "Caf\xc3\xa9.mkv  1.4 GiB  m1/Caf\xc3\xa9.mkv\n"
                 "a            12 B  m1/a\n");
}
