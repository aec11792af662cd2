// Allocation failure, everywhere: every operation is run again and again,
// with the first, second, third ... allocation made by the library failing
// (once, or from that one on), until a run completes without reaching the
// failure. Each run must end in either the exact expected result or a
// failure status whose error document (or "") replaced what the caller's
// buffer held: never a crash, a leak (in the sanitizer build), a wrong
// result reported as success, or the API key in any output. Each run is the
// first call of a fresh thread, or a call on a thread that has run the
// operation once already.
//
// The binary links the library's objects with malloc, calloc, realloc, mmap
// and mremap wrapped (-Wl,--wrap), so the countdown sees exactly the
// library's own allocations and the fake transport's.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdarg>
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
void *__real_mmap(void *a, size_t n, int prot, int flags, int fd, off_t off);
void *__real_mremap(void *a, size_t n, size_t m, int flags, ...);
}

namespace {

std::atomic<long> g_fail_at{0};  // 0: off; otherwise the allocation that fails
std::atomic<bool> g_lasting{false};  // every allocation from g_fail_at on fails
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

extern "C" void *__wrap_mmap(void *a, size_t n, int prot, int flags, int fd, off_t off)
{
    return should_fail() ? MAP_FAILED : __real_mmap(a, n, prot, flags, fd, off);
}

extern "C" void *__wrap_mremap(void *a, size_t n, size_t m, int flags, ...)
{
    // The library never passes a new address.
    return should_fail() ? MAP_FAILED : __real_mremap(a, n, m, flags);
}

using namespace ops;

namespace {

struct Scenario {
    const char *name;
    std::function<void()> script;  // runs with allocations working
    std::function<Outcome()> run;
    std::string want;
    // What the run that meets no failure returns: success with `want`, or
    // this failure with `want` as its error document.
    int want_rc = TVRCH_OK;
};

// A JSON string as the tests write one, independent of the library's writer.
std::string json_quoted(const std::string &t)
{
    std::string q = "\"";
    for (unsigned char ch : t) {
        if (ch == '"' || ch == '\\') {
            q += '\\';
            q += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7f) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", ch);
            q += e;
        } else {
            q += static_cast<char>(ch);
        }
    }
    return q + "\"";
}

struct Mode {
    const char *name;
    bool lasting;  // fail from the k-th allocation on, not only the k-th
    bool warm;     // the thread has run the operation once before
};
constexpr Mode kModes[] = {
    {"one-shot, first call", false, false},
    {"lasting, first call", true, false},
    {"one-shot, warm", false, true},
    {"lasting, warm", true, true},
};

// Runs `s` with allocation k failing for k = 1, 2, ... until a run never
// reaches its k-th allocation; that last run must succeed exactly.
void sweep_mode(const Scenario &s, const Mode &m)
{
    SCOPED_TRACE(std::string(s.name) + ", " + m.name);
    int failures_seen = 0;
    for (long k = 1; k < 5000; ++k) {
        tvadb_fake_reset();
        s.script();
        // Each run on a thread of its own, whose kept storage starts empty
        // (or holds what one run of the operation left): otherwise what
        // earlier runs left would spare later runs the allocations whose
        // failure they are to meet.
        Outcome o;
        std::thread([&] {
            if (m.warm)
                s.run();
            g_seen = 0;
            g_lasting = m.lasting;
            g_fail_at = k;
            o = s.run();
            g_fail_at = 0;
        }).join();
        bool reached = g_seen.load() >= k;
        EXPECT_EQ(std::string::npos, o.out.find(kKey)) << "k=" << k;
        EXPECT_EQ(std::string::npos, o.error.find(kKey)) << "k=" << k;
        bool wanted = s.want_rc != TVRCH_OK && o.rc == s.want_rc && o.out == s.want;
        if (o.rc == TVRCH_OK) {
            EXPECT_EQ(s.want, o.out) << "success with a wrong result at k=" << k;
        } else if (!wanted) {
            ++failures_seen;
            // The error document or "", never the junk the buffer held. A
            // failure of memory is the library's own and carries no code; a
            // fault in the transport's own memory may leave the service's
            // earlier answer, whose code is the one its message names.
            std::string plain = "{\"error\":" + json_quoted(o.error);
            bool coded = o.error.rfind("AllDebrid error ", 0) == 0 &&
                         o.out.rfind(plain + ",\"code\":\"", 0) == 0 &&
                         o.error.compare(16, code_of(o.out).size() + 1, code_of(o.out) + ":") == 0;
            EXPECT_TRUE(o.out.empty() || o.out == plain + "}" || coded)
                << "k=" << k << ": " << o.out.substr(0, 80);
        }
        if (!reached) {
            EXPECT_EQ(s.want_rc, o.rc) << "k=" << k << ": " << o.error;
            if (s.want_rc != TVRCH_OK) {
                EXPECT_EQ(s.want, o.out) << "k=" << k;
            }
            EXPECT_GT(failures_seen, 0) << "no allocation was ever made";
            std::printf("%s, %s: %ld allocations, %d runs failed\n", s.name, m.name, k - 1,
                        failures_seen);
            return;
        }
        EXPECT_TRUE(o.rc == TVRCH_OK || o.rc < 0);
    }
    ADD_FAILURE() << "the sweep did not end";
}

void sweep(const Scenario &s)
{
    for (const Mode &m : kModes)
        sweep_mode(s, m);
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
    sweep({"list torrents, older path by POST",
           [=] {
               tvadb_fake_set("GET", url("/magnet/status").c_str(), 200,
                              err("DISCONTINUED", "Use POST").c_str());
               tvadb_fake_set("POST", (kBase + "/magnet/status").c_str(), 200,
                              ok(R"({"magnets":[)" + magnets + "]}").c_str());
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
           [] { return list("m503"); },
           R"({"error":"magnet m503 is not ready: Downloading, 42%","code":"MAGNET_NOT_READY"})",
           TVRCH_E_NOTFOUND});
}

// The state asked by POST once its GET was discontinued, and a magnet the
// service gave up on.
TEST_F(OutOfMemory, ListMagnetNotReadyByPost)
{
    sweep({"list not ready, by POST",
           [] {
               tvadb_fake_set("GET", url("/magnet/files", "&id[]=503").c_str(), 200,
                              ok(R"({"magnets":[{"id":"503","error":{"code":"MAGNET_INVALID_ID","message":"Magnet ID is invalid."}}]})").c_str());
               tvadb_fake_set("GET", url41("/magnet/status", "&id=503").c_str(), 200,
                              err("DISCONTINUED", "Use POST").c_str());
               tvadb_fake_set("POST", url41("/magnet/status").substr(0, url41("/magnet/status").find('?')).c_str(), 200,
                              ok(R"({"magnets":{"id":503,"status":"No peer","statusCode":7}})").c_str());
           },
           [] { return list("m503"); },
           R"({"error":"magnet m503 is not ready: No peer","code":"MAGNET_FAILED"})",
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

// The same with the answer in a block that has room for the reader's
// padding: the library reads it there, and a failed realloc falls back to
// the copy.
TEST_F(OutOfMemory, ListFilesReadInPlace)
{
    static RoomyIo roomy;
    sweep({"list files, read in place",
           [] {
               tvadb_fake_set("GET", url("/magnet/files", "&id[]=4").c_str(), 200,
                              ok(R"({"magnets":[{"id":4,"files":[{"n":"D","e":[{"n":"x.mkv","s":1,"l":"L"}]},{"n":"y","s":2}]}]})").c_str());
           },
           [] { return list("m4", kSettings, &roomy.io); },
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

// The subtitles of the unlocked video, an .idx paired with its .sub among
// them, in both modes.
TEST_F(OutOfMemory, DownloadReadyMagnetWithSubtitles)
{
    const std::string magnet = "magnet:?xt=urn:btih:" + std::string(40, 'b');
    const std::string rec = R"({"magnet":")" + magnet + R"(","id":8,"ready":true})";
    const std::string subs =
        R"(,"Subtitles":[{"name":"P/S01E02.en.srt","path":"P/S01E02.en.srt","locator":"T1","language":"en"},)"
        R"({"name":"P/S01E02.idx","path":"P/S01E02.idx","locator":"T2","language":null},)"
        R"({"name":"P/S01E02.sub","path":"P/S01E02.sub","locator":"T3","language":null}]})";
    for (const char *extra : {"", R"(,"FullSeason":true,"Season":1,"Episode":2)"}) {
        sweep({"download ready with subtitles",
               [=] {
                   tvadb_allow_writes(1);
                   tvadb_fake_set("POST", url("/magnet/upload", "&magnets[]=" + std::string("magnet%3A%3Fxt%3Durn%3Abtih%3A") + std::string(40, 'b')).c_str(),
                                  200, ok(R"({"magnets":[)" + rec + "]}").c_str());
                   tvadb_fake_set("GET", url("/magnet/files", "&id[]=8").c_str(), 200,
                                  ok(R"({"magnets":[{"id":8,"files":[{"n":"P","e":[{"n":"S01E01.mkv","s":8,"l":"L8"},)"
                                     R"({"n":"S01E02.mkv","s":9,"l":"L9"},{"n":"S01E02.en.srt","s":1,"l":"T1"},)"
                                     R"({"n":"S01E02.idx","s":1,"l":"T2"},{"n":"S01E02.sub","s":1,"l":"T3"},)"
                                     R"({"n":"S01E01.en.srt","s":1,"l":"T4"}]}]}]})").c_str());
                   tvadb_fake_set("GET", url("/link/unlock", "&link=L9").c_str(), 200,
                                  ok(R"({"link":"https://dl/9","filename":"S01E02.mkv","filesize":9})").c_str());
               },
               [=] { return download((R"({"Link":")" + magnet + "\"" + extra + "}").c_str()); },
               R"({"InstantURL":"https://dl/9","InstantName":"S01E02.mkv","InstantSize":9,"Payload":)" + rec + subs});
    }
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

TEST_F(OutOfMemory, StreamDelayedLinkReady)
{
    sweep({"stream delayed",
           [] {
               tvadb_fake_set("GET", url("/link/unlock", "&link=L%201").c_str(), 200,
                              ok(R"({"link":"","filename":"x.mkv","filesize":3,"delayed":"4242"})").c_str());
               tvadb_fake_set("GET", url("/link/delayed", "&id=4242").c_str(), 200,
                              ok(R"({"status":2,"time_left":0,"link":"https://dl/x"})").c_str());
           },
           [] { return stream(R"({"locator":"L 1"})"); },
           R"({"url":"https://dl/x","name":"x.mkv","size":3})"});
}

TEST_F(OutOfMemory, StreamDelayedLinkNotReady)
{
    sweep({"stream delayed, not ready",
           [] {
               tvadb_fake_set("GET", url("/link/unlock", "&link=L%201").c_str(), 200,
                              ok(R"({"link":"","delayed":4242})").c_str());
               tvadb_fake_set("GET", url("/link/delayed", "&id=4242").c_str(), 200,
                              ok(R"({"status":1,"time_left":30})").c_str());
           },
           [] { return stream(R"({"locator":"L 1"})"); },
           R"({"error":"the service is still preparing this link; ask again in about 30 s","code":"LINK_DELAYED"})",
           TVRCH_E_NETWORK});
}

TEST_F(OutOfMemory, ServiceErrorWithItsCode)
{
    sweep({"validate, service code",
           [] {
               tvadb_fake_set("GET", url("/user").c_str(), 200,
                              err("MAINTENANCE", "Back soon").c_str());
           },
           [] { return validate(kSettingsFull); },
           R"({"error":"AllDebrid error MAINTENANCE: Back soon","code":"MAINTENANCE"})",
           TVRCH_E_NETWORK});
}

TEST_F(OutOfMemory, StreamAfterTheGetWasDiscontinued)
{
    sweep({"stream by POST",
           [] {
               tvadb_fake_set("GET", url("/link/unlock", "&link=L%201").c_str(), 200,
                              err("DISCONTINUED", "Use POST").c_str());
               tvadb_fake_set("POST", (kBase + "/link/unlock").c_str(), 200,
                              ok(R"({"link":"https://dl/x","filename":"x.mkv","filesize":3})").c_str());
           },
           [] { return stream(R"({"locator":"L 1"})"); },
           R"({"url":"https://dl/x","name":"x.mkv","size":3})"});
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
