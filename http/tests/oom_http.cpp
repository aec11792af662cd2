// Allocation failure at every allocation the transport library makes: the
// first, second, third ... fails (once, or from that one on), until a run
// completes without reaching it. Each run must end in the expected result
// or in a failure told as such: never a crash, a leak (in the sanitizer
// build) or a success that carries nothing.
//
// The binary links the library's objects with malloc, calloc and realloc
// wrapped (-Wl,--wrap), so the countdown sees the library's own allocations
// (libcurl's and yyjson's, in their shared objects, are not counted). It is
// armed only while a call of the library runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_internal.h"
#include "standin_process.h"

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t k, size_t n);
void *__real_realloc(void *p, size_t n);
}

namespace {

std::atomic<long> g_fail_at{0};  // 0: off; otherwise the allocation that fails
std::atomic<bool> g_lasting{false};
std::atomic<long> g_seen{0};

bool should_fail()
{
    long at = g_fail_at.load();
    if (at == 0)
        return false;
    long n = g_seen.fetch_add(1) + 1;
    return n == at || (g_lasting.load() && n > at);
}

}  // namespace

extern "C" void *__wrap_malloc(size_t n) { return should_fail() ? nullptr : __real_malloc(n); }
extern "C" void *__wrap_calloc(size_t k, size_t n)
{
    return should_fail() ? nullptr : __real_calloc(k, n);
}
extern "C" void *__wrap_realloc(void *p, size_t n)
{
    return should_fail() ? nullptr : __real_realloc(p, n);
}

namespace {

// Runs `op` with the n-th allocation failing, for n = 1, 2, ... until a run
// reaches no failure; `op` returns whether its outcome was sound.
template <typename F>
void sweep(const char *what, F op)
{
    for (bool lasting : {false, true}) {
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 5000) << what << ": no run without a failure";
            g_seen = 0;
            g_lasting = lasting;
            g_fail_at = n;
            bool sound = op();
            long seen = g_seen.load();
            g_fail_at = 0;
            EXPECT_TRUE(sound) << what << ": allocation " << n << (lasting ? " on" : "");
            if (seen < n)
                break;
        }
    }
}

#define SERVICE "https://" TVADB_API_HOST

}  // namespace

TEST(HttpLibOom, MakingARecord)
{
    const char *json = R"({"CAFile":"/etc/ca.pem","CAPath":"/etc/cas","Proxy":"http://p:3128",
        "IPResolve":"v4","ConnectTimeout":2,"Timeout":3,"MaxAnswerBytes":4096,"Retries":1,
        "RetryDelay":0.01,"Pace":false,"UserAgent":"host/1","APIBase":"http://127.0.0.1:9/v4"})";
    sweep("tavrin_http_new", [&] {
        char err[256];
        std::strcpy(err, "junk");
        tavrin_io *io = tavrin_http_new(json, err, sizeof err);
        if (io) {
            tavrin_http_free(io);
            return std::strcmp(err, "") == 0;
        }
        bool sound = std::strcmp(err, "out of memory") == 0;
        if (!sound)
            std::printf("refused with: %s\n", err);
        return sound;
    });
}

TEST(HttpLibOom, RequestsThroughTheRecord)
{
    tvhttp_test::standin s;
    ASSERT_TRUE(s.running());
    std::string json = R"({"APIBase":")" + s.origin() + R"(/v4","Retries":0})";
    char err[256];
    tavrin_io *io = tavrin_http_new(json.c_str(), err, sizeof err);
    ASSERT_NE(io, nullptr) << err;
    // Each key is new to the pacer, whose bucket is then made too.
    int serial = 0;
    std::string get, post;
    sweep("http_get", [&] {
        get = std::string(SERVICE "/v4/user?agent=a&apikey=oom-key-") + std::to_string(++serial);
        char *b = nullptr, *e = nullptr;
        long code = 0;
        int rc = io->http_get(io->ctx, get.c_str(), &b, &code, &e);
        bool sound = rc == 0 ? (b != nullptr && code == 200 && e == nullptr)
                             : (b == nullptr && (e == nullptr || std::strcmp(e, "out of memory") == 0));
        io->free_buf(io->ctx, b);
        io->free_buf(io->ctx, e);
        return sound;
    });
    sweep("http_post", [&] {
        post = "agent=a&apikey=oom-key-" + std::to_string(++serial);
        char *b = nullptr, *e = nullptr;
        long code = 0;
        int rc = io->http_post(io->ctx, SERVICE "/v4/user", post.c_str(),
                               "application/x-www-form-urlencoded", &b, &code, &e);
        bool sound = rc == 0 ? (b != nullptr && code == 200 && e == nullptr)
                             : (b == nullptr && (e == nullptr || std::strcmp(e, "out of memory") == 0));
        io->free_buf(io->ctx, b);
        io->free_buf(io->ctx, e);
        return sound;
    });
    std::string url = s.origin() + "/files/tiny.torrent";
    sweep("tavrin_http_get_bytes", [&] {
        char *body = nullptr;
        size_t len = 0;
        long code = 0;
        char msg[256];
        int kind = tavrin_http_get_bytes(io, url.c_str(), &body, &len, &code, msg, sizeof msg);
        bool sound = kind == 0 ? (body != nullptr && len > 10240 && code == 200)
                               : (kind == TAVRIN_HTTP_F_MEMORY && body == nullptr && len == 0 &&
                                  std::strcmp(msg, "out of memory") == 0);
        std::free(body);
        return sound;
    });
    tavrin_http_free(io);
}
