// Allocation failure, everywhere: every operation is run again and again,
// with the first, second, third ... allocation made by the library failing,
// until a run completes without reaching the failure. Each run must end in
// either the exact expected result or a failure status: never a crash, a
// leak (in the sanitizer build), a wrong result reported as success, or the
// API key in any output.
//
// The binary links the library's objects with malloc, calloc and realloc
// wrapped (-Wl,--wrap), so the countdown sees exactly the library's own
// allocations and the fake transport's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <string>

#include "ops_support.h"

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t k, size_t n);
void *__real_realloc(void *p, size_t n);
}

namespace {

std::atomic<long> g_fail_at{0};  // 0: off; otherwise the allocation that fails
std::atomic<long> g_seen{0};

bool should_fail()
{
    long at = g_fail_at.load();
    if (at == 0)
        return false;
    return g_seen.fetch_add(1) + 1 == at;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t n)
{
    return should_fail() ? nullptr : __real_malloc(n);
}

extern "C" void *__wrap_calloc(size_t k, size_t n)
{
    return should_fail() ? nullptr : __real_calloc(k, n);
}

extern "C" void *__wrap_realloc(void *p, size_t n)
{
    return should_fail() ? nullptr : __real_realloc(p, n);
}

using namespace ops;

namespace {

struct Scenario {
    const char *name;
    std::function<void()> script;  // runs with allocations working
    std::function<Outcome()> run;
    std::string want;
    // A scenario that ends in a failure: its status and message when no
    // allocation fails (want is then the error document's message).
    int want_rc = TVRCH_OK;
};

// Runs `s` with allocation k failing for k = 1, 2, ... until a run never
// reaches its k-th allocation; that last run must succeed exactly.
void sweep(const Scenario &s)
{
    SCOPED_TRACE(s.name);
    int failures_seen = 0;
    for (long k = 1; k < 5000; ++k) {
        tvadb_fake_reset();
        s.script();
        // Each run on a thread of its own, whose kept storage starts empty:
        // otherwise what earlier runs left would spare later runs the
        // allocations whose failure they are to meet.
        Outcome o;
        std::thread([&] {
            g_seen = 0;
            g_fail_at = k;
            o = s.run();
            g_fail_at = 0;
        }).join();
        bool reached = g_seen.load() >= k;
        EXPECT_EQ(std::string::npos, o.out.find(kKey)) << "k=" << k;
        EXPECT_EQ(std::string::npos, o.error.find(kKey)) << "k=" << k;
        if (o.rc == TVRCH_OK && s.want_rc == TVRCH_OK)
            EXPECT_EQ(s.want, o.out) << "success with a wrong result at k=" << k;
        else if (o.rc == TVRCH_OK)
            ADD_FAILURE() << "success where the call fails, at k=" << k << ": " << o.out;
        else
            ++failures_seen;
        if (!reached) {
            EXPECT_EQ(s.want_rc, o.rc) << "k=" << k << ": " << o.error;
            if (s.want_rc != TVRCH_OK) {
                EXPECT_EQ(s.want, o.error) << "k=" << k;
            }
            EXPECT_GT(failures_seen, 0) << "no allocation was ever made";
            std::printf("%s: %ld allocations, %d runs failed\n", s.name, k - 1, failures_seen);
            return;
        }
        EXPECT_TRUE(o.rc == TVRCH_OK || o.rc < 0);
    }
    ADD_FAILURE() << "the sweep did not end";
}

const std::string kSettingsFull = R"({"APIKey":"key-12345","CustomName":"Living Room","ID":"acct-1"})";

class OutOfMemory : public FakeTest {};

}  // namespace

TEST_F(OutOfMemory, Validate)
{
    sweep({"validate",
           [] { tvadb_fake_set("GET", url("/user").c_str(), 200, ok("{}").c_str()); },
           [] { return validate(kSettingsFull); },
           R"({"ClientId":"Living Room","RuntimeType":"ALLDEBRID","ID":"acct-1"})"});
}

// The listing with the magnets' state, read from the text, by the full
// reader (a real processingPerc), and from the older path after a 404.
TEST_F(OutOfMemory, ListMagnets)
{
    const std::string magnets =
        R"({"id":1,"filename":"A \"b\"","size":5,"status":"Downloading \u00e9","statusCode":1,"downloaded":2},)"
        R"({"id":2,"filename":"C","status":"Ready","statusCode":4})";
    const std::string listed =
        R"([{"name":"A \"b\"","path":"m1","folder":true,"size":5,"id":"m1","locator":"m1","status":"Downloading )" "\xc3\xa9" R"(","ready":false,"progress":40},)"
        R"({"name":"C","path":"m2","folder":true,"size":-1,"id":"m2","locator":"m2","status":"Ready","ready":true}])";
    sweep({"list torrents",
           [=] {
               tvadb_fake_set("GET", url41("/magnet/status").c_str(), 200,
                              ok(R"({"magnets":[)" + magnets + "]}").c_str());
           },
           [] { return list("torrents", kSettingsFull); }, listed});
    sweep({"list torrents, full reader",
           [=] {
               tvadb_fake_set("GET", url41("/magnet/status").c_str(), 200,
                              ok(R"({"magnets":[)" + magnets + R"(,{"id":3,"processingPerc":1.5}]})").c_str());
           },
           [] { return list("torrents", kSettingsFull); }, listed});
    sweep({"list torrents, older path",
           [=] {
               tvadb_fake_set("GET", url("/magnet/status").c_str(), 200,
                              ok(R"({"magnets":[)" + magnets + "]}").c_str());
           },
           [] { return list("torrents", kSettingsFull); }, listed});
}

TEST_F(OutOfMemory, ListMagnetNotReady)
{
    sweep({"list not ready",
           [] {
               tvadb_fake_set("GET", url("/magnet/files", "&id[]=503").c_str(), 200,
                              ok(R"({"magnets":[{"id":"503","error":{"code":"MAGNET_INVALID_ID","message":"Magnet ID is invalid."}}]})").c_str());
               tvadb_fake_set("GET", url41("/magnet/status", "&id=503").c_str(), 200,
                              ok(R"({"magnets":{"id":503,"status":"Downloading","statusCode":1,"processingPerc":42}})").c_str());
           },
           [] { return list("m503"); }, "magnet m503 is not ready: Downloading, 42%",
           TVRCH_E_NOTFOUND});
}

TEST_F(OutOfMemory, ListFiles)
{
    sweep({"list files",
           [] {
               tvadb_fake_set("GET", url("/magnet/files", "&id[]=4").c_str(), 200,
                              ok(R"({"magnets":[{"id":4,"files":[{"n":"D","e":[{"n":"x.mkv","s":1,"l":"L"}]},{"n":"y","s":2}]}]})").c_str());
           },
           [] { return list("m4"); },
           R"([{"name":"D/x.mkv","path":"D/x.mkv","folder":false,"size":1,"locator":"L","id":"D/x.mkv"},)"
           R"({"name":"y","path":"y","folder":false,"size":2,"locator":null,"id":"y"}])"});
}

TEST_F(OutOfMemory, Stream)
{
    sweep({"stream",
           [] {
               tvadb_fake_set("GET", url("/link/unlock", "&link=L%201").c_str(), 200,
                              ok(R"({"link":"https://dl/x","filename":"x.mkv","filesize":3})").c_str());
           },
           [] { return stream(R"({"locator":"L 1"})"); },
           R"({"url":"https://dl/x","name":"x.mkv","size":3})"});
}

TEST_F(OutOfMemory, DownloadReadyMagnet)
{
    const std::string magnet = "magnet:?xt=urn:btih:" + std::string(40, 'a');
    const std::string rec = R"({"magnet":")" + magnet + R"(","id":7,"ready":true})";
    sweep({"download ready",
           [=] {
               tvadb_allow_writes(1);
               tvadb_fake_set("POST", url("/magnet/upload", "&magnets[]=" + std::string("magnet%3A%3Fxt%3Durn%3Abtih%3A") + std::string(40, 'a')).c_str(),
                              200, ok(R"({"magnets":[)" + rec + "]}").c_str());
               tvadb_fake_set("GET", url("/magnet/files", "&id[]=7").c_str(), 200,
                              ok(R"({"magnets":[{"id":7,"files":[{"n":"S01E01.mkv","s":9,"l":"L9"}]}]})").c_str());
               tvadb_fake_set("GET", url("/link/unlock", "&link=L9").c_str(), 200,
                              ok(R"({"link":"https://dl/9","filename":"S01E01.mkv","filesize":9})").c_str());
           },
           [=] { return download((R"({"Link":")" + magnet + R"(","FullSeason":true,"Season":1,"Episode":1})").c_str()); },
           R"({"InstantURL":"https://dl/9","InstantName":"S01E01.mkv","InstantSize":9,"Payload":)" + rec + "}"});
}

TEST_F(OutOfMemory, DownloadTorrentLinkWithDelete)
{
    const std::string torrent =
        "d8:announce3:abc4:infod6:lengthi5e4:name1:a12:piece lengthi9e6:pieces20:ABCDEFGHIJKLMNOPQRSTee";
    const std::string rec = R"({"name":"a","id":8,"ready":false})";
    sweep({"download torrent",
           [=] {
               tvadb_allow_writes(1);
               tvadb_fake_set("GET", "https://idx.example/t/1", 200, torrent.c_str());
               tvadb_fake_set("POST", url("/magnet/upload/file").c_str(), 200,
                              ok(R"({"files":[)" + rec + "]}").c_str());
               tvadb_fake_set("GET", url("/magnet/delete", "&id=8").c_str(), 200, ok("{}").c_str());
           },
           [] { return download(R"({"Link":"https://idx.example/t/1","KeepInstantOnly":true})"); },
           rec});
}

TEST_F(OutOfMemory, FakeControlsAndRedaction)
{
    for (long k = 1; k < 100; ++k) {
        tvadb_fake_reset();
        g_seen = 0;
        g_fail_at = k;
        int rc = tvadb_fake_set("GET", "https://h/x", 200, "body");
        int rc2 = tvadb_fake_fail("POST", "https://h/y", "down");
        std::string shown = tvadb_redact("https://u:p@h/v4/user?agent=a&apikey=key-12345&x=1");
        g_fail_at = 0;
        EXPECT_TRUE(rc == TVRCH_OK || rc == TVRCH_E_BUFFER);
        EXPECT_TRUE(rc2 == TVRCH_OK || rc2 == TVRCH_E_BUFFER);
        EXPECT_EQ(std::string::npos, shown.find("key-12345")) << shown;
        EXPECT_EQ(std::string::npos, shown.find("u:p")) << shown;
        if (g_seen.load() < k) {
            EXPECT_EQ("https://h/v4/user?agent=a&apikey=***&x=1", shown);
            break;
        }
    }
    tvadb_fake_reset();
}
