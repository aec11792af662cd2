// Sizes and durations as messages write them, and the line cut for a
// caller's buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "http_internal.h"

using namespace tvhttp;

TEST(HttpLibText, DurationsAreWrittenAsPeopleSayThem)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0 s"},        {0.004, "0 s"},      {0.01, "0.01 s"},       {0.25, "0.25 s"},
        {1.5, "1.5 s"},    {2, "2 s"},          {59.99, "59.99 s"},     {59.996, "1 min"},
        {65, "1 min 5 s"}, {3600, "1 h"},       {3725, "1 h 2 min"},    {86400, "1 day"},
        {2304e6, "26667 days"}, {1e16, "ever"}, {-3, "0 s"},
    };
    for (const auto &c : cases) {
        text t;
        seconds_text(t, c.seconds);
        EXPECT_STREQ(t.c_str(), c.text) << c.seconds;
    }
}

TEST(HttpLibText, TimeOutsAreWholeMillisecondsAndNeverZero)
{
    const struct {
        double seconds;
        long ms;
    } cases[] = {
        {1e-300, 1}, {0.0001, 1}, {0.0004, 1}, {0.0005, 1}, {0.0015, 2}, {0.25, 250},
        {1.1, 1100}, {60, 60000}, {86400, 86400000}, {1e12, 2000000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(milliseconds(c.seconds), c.ms) << c.seconds;
}

TEST(HttpLibText, SizesUseTheLargestWholeUnit)
{
    const struct {
        size_t n;
        const char *text;
    } cases[] = {
        {0, "0 bytes"}, {1000, "1000 bytes"}, {1024, "1 KiB"}, {65536, "64 KiB"},
        {1536 * 1024, "1536 KiB"}, {size_t(64) << 20, "64 MiB"}, {(size_t(1) << 20) + 1, "1048577 bytes"},
    };
    for (const auto &c : cases) {
        text t;
        size_text(t, c.n);
        EXPECT_STREQ(t.c_str(), c.text) << c.n;
    }
}

TEST(HttpLibText, ALineIsCutToTheBufferBetweenCharacters)
{
    const struct {
        const char *in;
        int cap;
        const char *out;
    } cases[] = {
        {"proxy refused", 64, "proxy refused"},
        {"first\nsecond", 64, "first"},
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"ab\xc3\xa9", 4, "ab"},  // é would be cut in two
        {"ab\xc3\xa9", 5, "ab\xc3\xa9"},
        {"abc", 1, ""},
    };
    for (const auto &c : cases) {
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        put_line(buf, c.cap, c.in);
        EXPECT_STREQ(buf, c.out) << c.in << " in " << c.cap;
    }
    char untouched[4] = "xyz";
    put_line(untouched, 0, "abc");
    EXPECT_STREQ(untouched, "xyz");
    put_line(nullptr, 10, "abc");
}

TEST(HttpLibText, AppendsGrowAndReleaseHandsTheBufferOver)
{
    text t;
    for (int i = 0; i < 1000; ++i)
        t.addf("%04d", i);
    ASSERT_FALSE(t.bad());
    EXPECT_EQ(t.size(), 4000u);
    EXPECT_EQ(std::strncmp(t.c_str() + 3996, "0999", 4), 0);
    char *p = t.release();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::strlen(p), 4000u);
    std::free(p);
    EXPECT_EQ(t.size(), 0u);
    char *empty = t.release();
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    t.spoil();
    t.add("more");
    EXPECT_EQ(t.release(), nullptr);
}
