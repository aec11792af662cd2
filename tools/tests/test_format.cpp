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
        // Bidirectional controls would reverse what follows them on screen.
        {"evil\xe2\x80\xaevkm.exe", "evil?vkm.exe"},  // U+202E right-to-left override
        {"\xe2\x80\x8e\xe2\x80\x8f", "??"},         // U+200E, U+200F marks
        {"\xe2\x80\xaa\xe2\x80\xac", "??"},         // U+202A, U+202C embedding, pop
        {"\xe2\x81\xa6x\xe2\x81\xa9", "?x?"},       // U+2066 .. U+2069 isolates
        // Their neighbours are ordinary text.
        {"a\xe2\x80\x8d" "b", "a\xe2\x80\x8d" "b"},  // U+200D zero-width joiner
        {"a\xe2\x80\xaf" "b", "a\xe2\x80\xaf" "b"},  // U+202F narrow no-break space
        {"a\xe2\x81\xaa" "b", "a\xe2\x81\xaa" "b"},  // U+206A, past the isolates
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

// A cell too wide loses its middle, so that both the start and the end (a
// file's extension, a magnet's id) still show.
TEST(Format, CutMiddleKeepsBothEnds)
{
    struct {
        const char *in;
        size_t cells;
        const char *out;
    } cases[] = {
        {"Night.Harbor.S01E01.mkv", 23, "Night.Harbor.S01E01.mkv"},  // fits exactly
        {"Night.Harbor.S01E01.mkv", 11, "Night\xe2\x80\xa6" "1.mkv"},
        {"Night.Harbor.S01E01.mkv", 10, "Night\xe2\x80\xa6.mkv"},
        {"abc", 1, "\xe2\x80\xa6"},
        {"abc", 0, ""},
        // A wide character never straddles the cut: the room it leaves is
        // the other side's.
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.mkv", 6, "\xe6\x97\xa5\xe2\x80\xa6" "mkv"},
        // A combining mark stays with its letter.
        {"Cafe\xcc\x81-Cafe\xcc\x81-Cafe\xcc\x81", 9, "Cafe\xcc\x81\xe2\x80\xa6" "Cafe\xcc\x81"},
    };
    for (const auto &c : cases) {
        std::string out = cut_middle(c.in, c.cells);
        EXPECT_EQ(out, c.out) << c.in << " in " << c.cells;
        EXPECT_LE(display_width(out), c.cells) << c.in;
    }
}

// Rows made to fit a width: the widest text column narrows, sizes stay
// whole, and no row passes the width.
TEST(Format, TableFitsAWidth)
{
    std::vector<column> cols = {{"NAME"}, {"SIZE", true}, {"ID"}};
    std::vector<std::vector<std::string>> rows = {
        {"Night.Harbor.S01.1080p.WEB", "4.5 GiB", "m1001"},
        {"Lost.Cause", "700.0 MiB", "m1005"},
    };
    // 44 cells as they are, 34 asked: NAME gives up 10.
    EXPECT_EQ(render_table(cols, rows, 34),
              "NAME                   SIZE  ID\n"
              "Night.Ha\xe2\x80\xa6" "80p.WEB    4.5 GiB  m1001\n"
              "Lost.Cause        700.0 MiB  m1005\n");
    // Wide enough, or no width: as it is.
    std::string whole = "NAME                             SIZE  ID\n"
                        "Night.Harbor.S01.1080p.WEB    4.5 GiB  m1001\n"
                        "Lost.Cause                  700.0 MiB  m1005\n";
    EXPECT_EQ(render_table(cols, rows, 44), whole);
    EXPECT_EQ(render_table(cols, rows), whole);
    // Narrower than the columns can go: each text column keeps 8 cells.
    EXPECT_EQ(render_table(cols, rows, 10),
              "NAME           SIZE  ID\n"
              "Nigh\xe2\x80\xa6" "WEB    4.5 GiB  m1001\n"
              "Lost\xe2\x80\xa6" "use  700.0 MiB  m1005\n");
}

// JSON for a terminal: the same document, with what would drive the
// terminal escaped; everything else, other UTF-8 included, as it was.
TEST(Format, JsonForATerminalEscapesControls)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {R"({"name":"Caf\u00e9 Orchestra"})", R"({"name":"Caf\u00e9 Orchestra"})"},
        {"{\"name\":\"Caf\xc3\xa9\"}", "{\"name\":\"Caf\xc3\xa9\"}"},
        {"{\"name\":\"evil\xe2\x80\xaevkm.exe\"}", R"({"name":"evil\u202evkm.exe"})"},
        {"{\"name\":\"c1\xc2\x9b[2J\"}", R"({"name":"c1\u009b[2J"})"},
        {"{\"n\":\"\xe2\x81\xa6x\xe2\x81\xa9\"}", R"({"n":"\u2066x\u2069"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(json_for_terminal(c.in), c.out) << c.in;
}
