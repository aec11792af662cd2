// Many threads on two records at once, against the stand-in: every request
// answered, every event delivered, nothing shared without its lock (run
// under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "standin_process.h"
#include "tavrin-http.h"

#define SERVICE "https://" TVADB_API_HOST

namespace {

std::atomic<long> g_tries{0};
std::atomic<long> g_waits{0};

void on_event(void *, const tavrin_http_event *ev)
{
    if (ev->type == TAVRIN_HTTP_EV_TRY)
        g_tries.fetch_add(1);
    else
        g_waits.fetch_add(1);
}

long get(tavrin_io *io, const char *url)
{
    char *b = nullptr, *e = nullptr;
    long code = 0;
    io->http_get(io->ctx, url, &b, &code, &e);
    io->free_buf(io->ctx, b);
    io->free_buf(io->ctx, e);
    return code;
}

}  // namespace

TEST(HttpLibStress, ThreadsShareRecordsEventsAndThePacer)
{
    tvhttp_test::standin s({"--fault", "503", "--fault-times", "20"});
    ASSERT_TRUE(s.running());
    std::string fast = R"({"APIBase":")" + s.origin() + R"(/v4","Pace":false,"RetryDelay":0.001,"Retries":40})";
    std::string paced = R"({"APIBase":")" + s.origin() + R"(/v4","RetryDelay":0.001,"Retries":40})";
    char err[256];
    tavrin_io *a = tavrin_http_new(fast.c_str(), err, sizeof err);
    ASSERT_NE(a, nullptr) << err;
    tavrin_io *b = tavrin_http_new(paced.c_str(), err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    tavrin_http_set_events(a, &on_event, nullptr);
    tavrin_http_set_events(b, &on_event, nullptr);
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // A few paced requests of one key among many unpaced ones;
                // the callback is set again while requests run.
                bool slow = t == 0 && i % 10 == 0;
                if (get(slow ? b : a, SERVICE "/v4/user?agent=a&apikey=standin-key") == 200)
                    ++ok;
                if (t == 1 && i % 8 == 0)
                    tavrin_http_set_events(a, &on_event, nullptr);
            }
        });
    for (auto &t : threads)
        t.join();
    tavrin_http_free(a);
    tavrin_http_free(b);
    EXPECT_EQ(ok.load(), 320);
    EXPECT_EQ(g_tries.load(), 340);
    EXPECT_EQ(s.requests().size(), 340u);
}
