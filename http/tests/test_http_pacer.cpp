// The limiter on a clock of the test's own: bookings keep to 12 in any
// second and 600 in any minute per key, whoever books them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "http_internal.h"

using namespace tvhttp;

namespace {

constexpr int64_t kSec = 1000000000;
constexpr int64_t kFar = INT64_MAX / 2;

// The most bookings in any window of `width` nanoseconds.
size_t most_within(std::vector<int64_t> at, int64_t width)
{
    std::sort(at.begin(), at.end());
    size_t best = 0, first = 0;
    for (size_t i = 0; i < at.size(); ++i) {
        while (at[i] - at[first] >= width)
            ++first;
        best = std::max(best, i - first + 1);
    }
    return best;
}

}  // namespace

TEST(HttpLibPacer, TwelveASecondThenTheThirteenthWaitsForTheWindow)
{
    pace_limits l;
    l.second_ns = kSec;
    l.minute_ns = 60 * kSec;
    pacer p(l);
    int64_t at = -1;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(p.book(7, 100, kFar, &at), pacer::booked);
        EXPECT_EQ(at, 100) << i;
    }
    ASSERT_EQ(p.book(7, 100, kFar, &at), pacer::booked);
    EXPECT_EQ(at, 100 + kSec);
    // Time passes; bookings never go back before the last one.
    ASSERT_EQ(p.book(7, 200, kFar, &at), pacer::booked);
    EXPECT_EQ(at, 100 + kSec);
    // Another key is not held by this one's bookings.
    ASSERT_EQ(p.book(8, 100, kFar, &at), pacer::booked);
    EXPECT_EQ(at, 100);
}

TEST(HttpLibPacer, SixHundredAMinute)
{
    pace_limits l;
    l.second_ns = kSec;
    l.minute_ns = 60 * kSec;
    pacer p(l);
    std::vector<int64_t> at(700);
    for (auto &a : at)
        ASSERT_EQ(p.book(1, 0, kFar, &a), pacer::booked);
    // 12 a second for 50 seconds, then the 601st waits for the minute.
    EXPECT_EQ(at[599], 49 * kSec);
    EXPECT_EQ(at[600], 60 * kSec);
    EXPECT_EQ(at[612], 61 * kSec);
    EXPECT_EQ(most_within(at, kSec), 12u);
    EXPECT_EQ(most_within(at, 60 * kSec), 600u);
}

TEST(HttpLibPacer, TheWindowsCarryAMarginByDefault)
{
    pacer p;
    int64_t at = 0;
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(p.book(1, 0, kFar, &at), pacer::booked);
    ASSERT_EQ(p.book(1, 0, kFar, &at), pacer::booked);
    EXPECT_EQ(at, 1100000000);
}

TEST(HttpLibPacer, ABookingTooLateIsRefusedAndNotKept)
{
    pace_limits l;
    l.second_ns = kSec;
    pacer p(l);
    int64_t at = 0;
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(p.book(3, 0, kSec / 2, &at), pacer::booked);
    EXPECT_EQ(p.book(3, 0, kSec / 2, &at), pacer::too_late);
    EXPECT_EQ(at, kSec);
    // Refused bookings hold no place: the next in time still gets the slot.
    EXPECT_EQ(p.book(3, 0, kFar, &at), pacer::booked);
    EXPECT_EQ(at, kSec);
}

TEST(HttpLibPacer, KeysWhoseBookingsHaveLeftTheMinuteAreForgotten)
{
    pace_limits l;
    l.second_ns = kSec;
    l.minute_ns = 60 * kSec;
    pacer p(l);
    int64_t at = 0;
    for (uint64_t k = 0; k < 100; ++k)
        ASSERT_EQ(p.book(k, 0, kFar, &at), pacer::booked);
    EXPECT_EQ(p.keys(), 100u);
    ASSERT_EQ(p.book(5, 60 * kSec, kFar, &at), pacer::booked);
    EXPECT_EQ(p.keys(), 1u);
}

TEST(HttpLibPacer, ThreadsBookingAtOnceStayWithinTheLimits)
{
    pace_limits l;
    l.second_ns = kSec;
    l.minute_ns = 60 * kSec;
    pacer p(l);
    std::mutex mu;
    std::vector<int64_t> all;
    std::atomic<int64_t> clock{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            std::vector<int64_t> mine;
            for (int i = 0; i < 100; ++i) {
                int64_t at = 0;
                // The clock moves a little with every booking.
                int64_t now = clock.fetch_add(kSec / 50);
                ASSERT_EQ(p.book(42, now, kFar, &at), pacer::booked);
                EXPECT_GE(at, now);
                mine.push_back(at);
            }
            std::lock_guard<std::mutex> g(mu);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    for (auto &t : threads)
        t.join();
    ASSERT_EQ(all.size(), 800u);
    EXPECT_EQ(most_within(all, kSec), 12u);
    EXPECT_LE(most_within(all, 60 * kSec), 600u);
}

TEST(HttpLibPacer, KeyHashesTellKeysApartAndKeepNoKey)
{
    uint64_t a = key_hash("standin-key", 11);
    EXPECT_EQ(a, key_hash("standin-key", 11));
    EXPECT_NE(a, key_hash("standin-kez", 11));
    EXPECT_NE(a, key_hash("", 0));
}

// A look books nothing; a booking at the clock's time goes only when the
// limits let it go then, and else says when it could.
TEST(HttpLibPacer, BookingNowTakesThePresentOrSaysWhen)
{
    pace_limits l;
    l.second_ns = kSec;
    pacer p(l);
    struct fixed {
        static int64_t now(void *ctx) { return *static_cast<int64_t *>(ctx); }
        static void sleep_until(void *, int64_t) {}
    };
    int64_t clock = 500;
    const pace_clock c = {&fixed::now, &fixed::sleep_until, &clock};
    int64_t at = -1;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(p.earliest(9, 500), 500) << i;
        ASSERT_EQ(p.book_now(9, c, &at), pacer::booked);
        EXPECT_EQ(at, 500);
    }
    EXPECT_EQ(p.earliest(9, 500), 500 + kSec);
    EXPECT_EQ(p.book_now(9, c, &at), pacer::too_late);
    EXPECT_EQ(at, 500 + kSec);
    clock = 500 + kSec;
    ASSERT_EQ(p.book_now(9, c, &at), pacer::booked);
    EXPECT_EQ(at, 500 + kSec);
    EXPECT_EQ(p.earliest(9, 500 + kSec), 500 + kSec);
}
