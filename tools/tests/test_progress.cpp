// The line of progress while the program waits, and the times it shows.
#include <gtest/gtest.h>

#include <sstream>

#include "progress.h"

using namespace tvadb_host;

TEST(Progress, ClockAndRateTexts)
{
    struct {
        double s;
        const char *text;
    } clocks[] = {
        {-1, "0:00"}, {0, "0:00"}, {7.9, "0:07"}, {65, "1:05"}, {725, "12:05"}, {3729, "1:02:09"},
    };
    for (const auto &c : clocks)
        EXPECT_EQ(clock_text(c.s), c.text) << c.s;
    EXPECT_EQ(rate_text(512), "512 B/s");
    EXPECT_EQ(rate_text(2097152), "2.0 MiB/s");
    EXPECT_EQ(rate_text(-5), "0 B/s");
}

TEST(Progress, CutEndKeepsTheStart)
{
    struct {
        const char *in;
        size_t cells;
        const char *out;
    } cases[] = {
        {"tvadb: m503", 11, "tvadb: m503"},
        {"tvadb: m503", 10, "tvadb: m5\xe2\x80\xa6"},
        {"\xe6\x97\xa5\xe6\x9c\xac", 3, "\xe6\x97\xa5\xe2\x80\xa6"},  // a wide character whole
        {"\xe6\x97\xa5\xe6\x9c\xac", 2, "\xe2\x80\xa6"},
        {"abc", 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cut_end(c.in, c.cells), c.out) << c.in << " in " << c.cells;
}

// Redrawn in place within the width less its last column, ended or taken
// off; nothing at all when not on a terminal.
TEST(Progress, TheLineRedrawsInPlaceAndNeverWraps)
{
    std::ostringstream tty;
    {
        status_line line(tty, true, 12);
        line.show("tvadb: one");
        line.show("tvadb: a longer one");
        line.clear();
        line.clear();
        line.show("tvadb: two");
    }
    EXPECT_EQ(tty.str(), "\rtvadb: one\x1b[K"
                         "\rtvadb: a l\xe2\x80\xa6\x1b[K"
                         "\r\x1b[K"
                         "\rtvadb: two\x1b[K\n");
    std::ostringstream pipe;
    {
        status_line line(pipe, false, 12);
        EXPECT_FALSE(line.drawn());
        line.show("tvadb: one");
        line.end();
    }
    EXPECT_EQ(pipe.str(), "");
}

// A note in the middle of a wait ends the open line first, and the line is
// drawn again below it.
TEST(Progress, ANoteEndsTheOpenLineFirst)
{
    std::ostringstream tty;
    note_stream notes(tty);
    {
        status_line line(tty, true, 40);
        line.show("tvadb: waiting");
        notes << "tvadb: rate limited; retrying\n" << std::flush;
        notes << "tvadb: again\n";
        line.show("tvadb: waiting more");
    }
    notes << "tvadb: after\n";
    EXPECT_EQ(tty.str(), "\rtvadb: waiting\x1b[K\n"
                         "tvadb: rate limited; retrying\n"
                         "tvadb: again\n"
                         "\rtvadb: waiting more\x1b[K\n"
                         "tvadb: after\n");
}
