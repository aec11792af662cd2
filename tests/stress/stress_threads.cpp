// Many host threads on every shared part of the library at once, through the
// public headers only, as a host drives it:
//  - flat operations over whatever is selected, while one thread switches
//    the selection, one scripts and resets the fake and one toggles writes;
//  - handler-record operations over a thread-safe transport of the test's
//    own, whose results are fixed and checked exactly;
//  - short-lived threads whose per-thread texts are released when they end;
//  - threads made and ended by several threads at once, each making one
//    call as its first, of every kind, some with results large enough to be
//    blocks of their own.
// Every outcome is checked: exactly where it is fixed, otherwise as one of
// the few outcomes the concurrent changes allow, and always with the
// caller's buffer and this thread's texts telling the same story.
//
// It runs in every build; in the ThreadSanitizer build any report ends the
// run with a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tvrch.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TVADB_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TVADB_TEST_LSAN 1
#endif
#endif

namespace {

// ===========================================================================
// The two accounts: the fake's and the house transport's
// ===========================================================================

const std::string kBase = std::string("https://") + TVADB_API_HOST + "/v4";
const std::string kQuery = "?agent=moravel&apikey=key-12345";
const char *const kSettings = R"({"APIKey":"key-12345","ID":"abc"})";

std::string url(const std::string &endpoint, const std::string &extra = "")
{
    return kBase + endpoint + kQuery + extra;
}

const std::string kUser = url("/user");
// The magnet list lives under /v4.1.
const std::string kStatus = std::string("https://") + TVADB_API_HOST + "/v4.1/magnet/status" + kQuery;
const std::string kFiles = url("/magnet/files", "&id[]=8");
const std::string kUnlock = url("/link/unlock", "&link=L1");
const std::string kUpload =
    url("/magnet/upload", "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A"
                          "0123456789abcdef0123456789abcdef01234567%26dn%3DShow");

const char *const kEntry = R"({"locator":"L1"})";
const char *const kConfig =
    R"({"Link":"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Show"})";

// Answers of the service, and the documents the library makes of them.
const char *const kUserAnswer =
    R"({"status":"success","data":{"user":{"username":"ann","isPremium":true}}})";
const char *const kValidated = R"({"ClientId":"moravel","RuntimeType":"ALLDEBRID","ID":"abc"})";

struct account {
    const char *status, *torrents;  // magnet/status answer, list("torrents")
    const char *files, *listed;     // magnet/files answer for magnet 8, list("m8")
    const char *unlock, *streamed;  // link/unlock answer, stream_url(kEntry)
    const char *upload, *added;     // magnet/upload answer, download(kConfig)
};

const account kFakeAccount = {
    R"({"status":"success","data":{"magnets":[{"id":7,"filename":"Fake.Show","size":1}]}})",
    R"([{"name":"Fake.Show","path":"m7","folder":true,"size":1,"id":"m7","locator":"m7"}])",
    R"({"status":"success","data":{"magnets":[{"id":"8","files":[{"n":"Fake.S01E01.mkv","s":5,"l":"https://alldebrid.com/f/F1"}]}]}})",
    R"([{"name":"Fake.S01E01.mkv","path":"Fake.S01E01.mkv","folder":false,"size":5,"locator":"https://alldebrid.com/f/F1","id":"Fake.S01E01.mkv"}])",
    R"({"status":"success","data":{"link":"https://dl.example.net/fake/e1.mkv","filename":"e1.mkv","filesize":100}})",
    R"({"url":"https://dl.example.net/fake/e1.mkv","name":"e1.mkv","size":100})",
    R"({"status":"success","data":{"magnets":[{"magnet":"m","name":"Fake.Show","size":1,"ready":false,"id":7}]}})",
    R"({"magnet":"m","name":"Fake.Show","size":1,"ready":false,"id":7})",
};

const account kHouseAccount = {
    R"({"status":"success","data":{"magnets":[{"id":8,"filename":"House.Show","size":2202009600}]}})",
    R"([{"name":"House.Show","path":"m8","folder":true,"size":2202009600,"id":"m8","locator":"m8"}])",
    R"({"status":"success","data":{"magnets":[{"id":"8","files":[{"n":"House.S01E01.mkv","s":734003200,"l":"https://alldebrid.com/f/H1"}]}]}})",
    R"([{"name":"House.S01E01.mkv","path":"House.S01E01.mkv","folder":false,"size":734003200,"locator":"https://alldebrid.com/f/H1","id":"House.S01E01.mkv"}])",
    R"({"status":"success","data":{"link":"https://dl.example.net/house/e1.mkv","filename":"e1.mkv","filesize":734003200}})",
    R"({"url":"https://dl.example.net/house/e1.mkv","name":"e1.mkv","size":734003200})",
    R"({"status":"success","data":{"magnets":[{"magnet":"m","name":"House.Show","size":2,"ready":false,"id":8}]}})",
    R"({"magnet":"m","name":"House.Show","size":2,"ready":false,"id":8})",
};

void script_fake_account()
{
    tvadb_fake_set("GET", kUser.c_str(), 200, kUserAnswer);
    tvadb_fake_set("GET", kStatus.c_str(), 200, kFakeAccount.status);
    tvadb_fake_set("GET", kFiles.c_str(), 200, kFakeAccount.files);
    tvadb_fake_set("GET", kUnlock.c_str(), 200, kFakeAccount.unlock);
    tvadb_fake_set("POST", kUpload.c_str(), 200, kFakeAccount.upload);
}

// ===========================================================================
// The house transport: thread-safe, answers from a table fixed at birth
// ===========================================================================

// The table never changes once built, so lookups take no lock; the book of
// handed-out buffers is locked. Every buffer must come back exactly once,
// through free_buf with this record's ctx.
class house_io {
public:
    explicit house_io(const account &a)
        : routes_{{"GET", kUser, kUserAnswer},
                  {"GET", kStatus, a.status},
                  {"GET", kFiles, a.files},
                  {"GET", kUnlock, a.unlock},
                  {"POST", kUpload, a.upload}},
          calls_(routes_.size())
    {
        io.ctx = this;
        io.http_get = &get_cb;
        io.http_post = &post_cb;
        io.free_buf = &free_cb;
    }

    ~house_io()
    {
        for (void *p : outstanding_)
            std::free(p);
    }

    house_io(const house_io &) = delete;
    house_io &operator=(const house_io &) = delete;

    int calls(const char *method, const std::string &u) const
    {
        for (size_t i = 0; i < routes_.size(); ++i) {
            if (routes_[i].method == method && routes_[i].url == u)
                return calls_[i].load();
        }
        return -1;
    }

    // Call once the calls under test have returned.
    std::string release_problems() const
    {
        std::lock_guard<std::mutex> g(m_);
        std::string p;
        if (!outstanding_.empty())
            p += std::to_string(outstanding_.size()) + " buffers never released; ";
        if (strays_)
            p += std::to_string(strays_) + " releases of buffers not handed out; ";
        return p;
    }

    tavrin_io io;

private:
    struct route {
        std::string method, url, body;
    };

    char *hand_out(const std::string &s)
    {
        char *p = static_cast<char *>(std::malloc(s.size() + 1));
        if (!p)
            std::abort();
        std::memcpy(p, s.c_str(), s.size() + 1);
        std::lock_guard<std::mutex> g(m_);
        outstanding_.insert(p);
        return p;
    }

    int serve(const char *method, const char *u, char **b, long *code, char **e)
    {
        for (size_t i = 0; i < routes_.size(); ++i) {
            if (routes_[i].method == method && routes_[i].url == u) {
                ++calls_[i];
                *b = hand_out(routes_[i].body);
                *code = 200;
                return 0;
            }
        }
        *e = hand_out(std::string("house has no route for ") + method + " " + u);
        return -1;
    }

    static int get_cb(void *ctx, const char *u, char **b, long *code, char **e)
    {
        return static_cast<house_io *>(ctx)->serve("GET", u, b, code, e);
    }

    static int post_cb(void *ctx, const char *u, const char *, const char *, char **b, long *code,
                       char **e)
    {
        return static_cast<house_io *>(ctx)->serve("POST", u, b, code, e);
    }

    // Both houses share these functions; a release with the wrong ctx
    // would look in the wrong book and count as a stray there.
    static void free_cb(void *ctx, void *p)
    {
        house_io *self = static_cast<house_io *>(ctx);
        std::lock_guard<std::mutex> g(self->m_);
        auto it = self->outstanding_.find(p);
        if (it == self->outstanding_.end()) {
            ++self->strays_;
            return;
        }
        self->outstanding_.erase(it);
        std::free(p);
    }

    const std::vector<route> routes_;
    std::vector<std::atomic<int>> calls_;
    mutable std::mutex m_;
    std::set<void *> outstanding_;
    long strays_ = 0;
};

// A record that must never be called: the selection keeps a copy of the
// record it was given, and the test scribbles this over the original.
int stale_get(void *, const char *, char **, long *, char **e)
{
    *e = static_cast<char *>(std::malloc(16));
    if (*e)
        std::strcpy(*e, "stale record");
    return -1;
}
int stale_post(void *ctx, const char *u, const char *, const char *, char **b, long *code, char **e)
{
    return stale_get(ctx, u, b, code, e);
}

// ===========================================================================
// Outcomes
// ===========================================================================

// What one thread saw of one call.
struct seen {
    int rc;
    std::string out;     // the caller's buffer ("" for a probe call)
    std::string result;  // tvadb_result_json() right after
    std::string error;   // tvadb_last_error() right after
};

// One allowed outcome: a status with its document (TVRCH_OK), or a failing
// status with its message and its error document written out.
struct outcome {
    int rc;
    std::string text;
    std::string doc = "";
};

constexpr int kCap = 4096;

// Fills the buffer with junk first, so the check proves the write.
template <typename Op>
seen run(Op op, int cap = kCap)
{
    std::string buf(kCap, 'Z');
    buf.back() = '\0';
    int rc = op(cap > 0 ? &buf[0] : nullptr, cap);
    return {rc, cap > 0 ? std::string(buf.c_str()) : std::string(), tvadb_result_json(),
            tvadb_last_error()};
}

std::string show(const seen &s)
{
    return "rc " + std::to_string(s.rc) + ", out '" + s.out + "', result '" + s.result +
           "', error '" + s.error + "'";
}

// "" when `s` is one of `allowed` and the thread's texts agree with it.
std::string judge(const seen &s, const std::vector<outcome> &allowed, bool probe = false)
{
    for (const outcome &o : allowed) {
        if (s.rc != o.rc)
            continue;
        bool same = o.rc == TVRCH_OK
                        ? s.result == o.text && s.error.empty() && (probe || s.out == o.text)
                        : s.error == o.text && s.result.empty() &&
                              (probe || s.out == o.doc);
        if (same)
            return "";
    }
    return show(s);
}

// Each thread keeps its own log; the main thread reads them after the joins.
struct log_book {
    std::vector<std::string> lines;
    int count = 0;
    void note(const std::string &what, const std::string &detail)
    {
        if (detail.empty())
            return;
        if (count++ < 4)
            lines.push_back(what + ": " + detail);
    }
};

// The outcomes a flat operation may have while the selection, the fake's
// table and the write permission change under it.
const outcome kNoTransport = {TVRCH_E_NETWORK, "no transport", R"({"error":"no transport"})"};
const outcome kRefused = {
    TVRCH_E_REFUSED_WRITE,
    "download() adds transfers to the account; call tvadb_allow_writes(1) first",
    R"({"error":"download() adds transfers to the account; call tvadb_allow_writes(1) first"})"};

const std::vector<outcome> kFlatList = {
    {TVRCH_OK, kFakeAccount.torrents},
    {TVRCH_OK, kHouseAccount.torrents},
    kNoTransport,
    {TVRCH_E_NOTFOUND, "magnet/status answered HTTP 404",  // the fake, just reset
     R"({"error":"magnet/status answered HTTP 404"})"},
    // The fake, with its route failing: the URL shown with the key redacted.
    {TVRCH_E_NETWORK,
     "GET https://" TVADB_API_HOST "/v4.1/magnet/status?agent=moravel&apikey=***: status route down",
     R"({"error":"GET https://)" TVADB_API_HOST
     R"(/v4.1/magnet/status?agent=moravel&apikey=***: status route down"})"},
};
const std::vector<outcome> kFlatValidate = {
    {TVRCH_OK, kValidated},
    kNoTransport,
    {TVRCH_E_NOTFOUND, "user request answered HTTP 404",
     R"({"error":"user request answered HTTP 404"})"},
};
const std::vector<outcome> kFlatStream = {
    {TVRCH_OK, kFakeAccount.streamed},
    {TVRCH_OK, kHouseAccount.streamed},
    kNoTransport,
    {TVRCH_E_NOTFOUND, "link/unlock answered HTTP 404",
     R"({"error":"link/unlock answered HTTP 404"})"},
};
const std::vector<outcome> kFlatDownload = {
    {TVRCH_OK, kFakeAccount.added},
    {TVRCH_OK, kHouseAccount.added},
    kNoTransport,
    kRefused,
    {TVRCH_E_NOTFOUND, "magnet/upload answered HTTP 404",
     R"({"error":"magnet/upload answered HTTP 404"})"},
};

// ===========================================================================
// Per-thread texts
// ===========================================================================

// The redaction buffer, the fake's returned text and the last result and
// error are this thread's own: other threads' calls never change them.
class own_texts {
public:
    own_texts(int thread, int round)
        : raw_("https://ann:pw@t" + std::to_string(thread) + ".example/r" +
               std::to_string(round) + "?apikey=key-12345"),
          want_("https://t" + std::to_string(thread) + ".example/r" + std::to_string(round) +
                "?apikey=***")
    {
    }

    // Takes the thread's texts; call the operations in between, then check.
    std::string take()
    {
        redacted_ = tvadb_redact(raw_.c_str());
        if (want_ != redacted_)
            return "redacted '" + std::string(redacted_) + "'";
        last_url_ = tvadb_fake_last_url();
        kept_url_ = last_url_;
        // Any request of the library's: under /v4/ or /v4.1/.
        if (!kept_url_.empty() && kept_url_.compare(0, kBase.size() + 1, kBase + "/") != 0 &&
            kept_url_.compare(0, kBase.size() + 3, kBase + ".1/") != 0)
            return "fake's last url '" + kept_url_ + "'";
        return "";
    }

    std::string check() const
    {
        if (want_ != redacted_)
            return "redacted text changed to '" + std::string(redacted_) + "'";
        if (kept_url_ != last_url_)
            return "fake's last url changed from '" + kept_url_ + "' to '" + last_url_ + "'";
        // The magnet travels in the query: the upload's last body stays empty.
        const char *body = tvadb_fake_last_body(kUpload.c_str());
        if (*body)
            return "fake's last body '" + std::string(body) + "'";
        return "";
    }

private:
    std::string raw_, want_;
    const char *redacted_ = nullptr;
    const char *last_url_ = nullptr;
    std::string kept_url_;
};

// ===========================================================================
// The threads
// ===========================================================================

constexpr int kFlatThreads = 3;
constexpr int kRecordThreads = 2;
constexpr int kRounds = 3000;
constexpr int kShortLived = 600;

// The flat operations, each as one call into a buffer.
int flat_list(char *out, int cap)
{
    return tvadb_list(kSettings, "torrents", out, cap);
}
int flat_validate(char *out, int cap)
{
    return tvadb_validate(kSettings, out, cap);
}
int flat_stream(char *out, int cap)
{
    return tvadb_stream_url(kSettings, kEntry, out, cap);
}
int flat_download(char *out, int cap)
{
    return tvadb_download(kSettings, kConfig, out, cap);
}

void flat_worker(int id, log_book *log)
{
    for (int i = 0; i < kRounds; ++i) {
        own_texts texts(id, i);
        log->note("texts", texts.take());
        log->note("flat list", judge(run(flat_list), kFlatList));
        log->note("flat validate probe", judge(run(flat_validate, 0), kFlatValidate, true));
        log->note("flat stream", judge(run(flat_stream), kFlatStream));
        log->note("flat download", judge(run(flat_download), kFlatDownload));
        log->note("texts", texts.check());
    }
}

// Over the house transport nothing else changes the answers: every result
// is fixed, except that a download depends on the write permission.
void record_worker(int id, const tavrin_io *io, std::atomic<int> *added, log_book *log)
{
    const tvrch_handler *h = tvrch_get();
    auto list = [&](char *out, int cap) { return h->list(io, kSettings, "torrents", out, cap); };
    auto files = [&](char *out, int cap) { return h->list(io, kSettings, "m8", out, cap); };
    auto validate = [&](char *out, int cap) { return h->validate(io, kSettings, out, cap); };
    auto stream = [&](char *out, int cap) { return h->stream_url(io, kSettings, kEntry, out, cap); };
    auto download = [&](char *out, int cap) {
        return h->download(io, kSettings, kConfig, out, cap);
    };
    const int one_short = static_cast<int>(std::strlen(kHouseAccount.torrents));
    for (int i = 0; i < kRounds; ++i) {
        own_texts texts(100 + id, i);
        log->note("texts", texts.take());
        log->note("list", judge(run(list), {{TVRCH_OK, kHouseAccount.torrents}}));
        log->note("list m8", judge(run(files), {{TVRCH_OK, kHouseAccount.listed}}));
        log->note("validate", judge(run(validate), {{TVRCH_OK, kValidated}}));
        log->note("stream", judge(run(stream), {{TVRCH_OK, kHouseAccount.streamed}}));
        seen d = run(download);
        log->note("download", judge(d, {{TVRCH_OK, kHouseAccount.added}, kRefused}));
        if (d.rc == TVRCH_OK)
            ++*added;
        // One byte short: an empty buffer, and the whole result kept.
        seen s = run(list, one_short);
        if (s.rc != TVRCH_E_BUFFER || !s.out.empty() || s.result != kHouseAccount.torrents ||
            s.error != "output buffer too small")
            log->note("list one byte short", show(s));
        log->note("texts", texts.check());
    }
}

// Switches between every selection, installing the house from a record it
// scribbles over at once.
void selector(const house_io *house, const std::atomic<bool> *stop, log_book *log)
{
    const tavrin_io no_post = {nullptr, &stale_get, nullptr, nullptr};
    tavrin_io rec;
    while (!stop->load()) {
        if (tvadb_use_fake() != TVRCH_OK)
            log->note("use_fake", "failed");
        std::this_thread::yield();
        rec = house->io;
        if (tvadb_set_io(&rec) != TVRCH_OK)
            log->note("set_io", "failed");
        rec = tavrin_io{nullptr, &stale_get, &stale_post, nullptr};
        std::this_thread::yield();
        if (tvadb_set_io(&no_post) != TVRCH_E_CONFIG)
            log->note("set_io without http_post", "accepted");
        std::this_thread::yield();
        if (tvadb_use_curl() != TVRCH_E_NOTSUPPORTED)
            log->note("use_curl", "did not answer not-supported");
        std::this_thread::yield();
        if (tvadb_set_io(nullptr) != TVRCH_OK)
            log->note("set_io(NULL)", "failed");
        std::this_thread::yield();
    }
}

void write_toggler(const std::atomic<bool> *stop)
{
    for (int i = 0; !stop->load(); ++i) {
        tvadb_allow_writes(i & 1);
        std::this_thread::yield();
    }
}

// Rescripts, fails, resets and inspects the fake while it answers others.
void scripter(const std::atomic<bool> *stop, log_book *log)
{
    for (int i = 0; !stop->load(); ++i) {
        std::string own = "https://scripter.example/r" + std::to_string(i % 40);
        if (tvadb_fake_set("GET", own.c_str(), 200, "x") != TVRCH_OK ||
            tvadb_fake_fail("POST", own.c_str(), "boom") != TVRCH_OK)
            log->note("scripting", "refused");
        if (tvadb_fake_calls(nullptr, nullptr) < 0 || tvadb_fake_calls("GET", own.c_str()) != 0)
            log->note("calls", "a route nobody asks has answered");
        if (i % 8 == 3) {
            tvadb_fake_fail("GET", kStatus.c_str(), "status route down");
            std::this_thread::yield();
        }
        if (i % 16 == 7) {
            tvadb_fake_reset();
            std::this_thread::yield();
        }
        script_fake_account();
        std::this_thread::yield();
    }
}

// One flat call and every per-thread text, on a thread that ends at once.
void short_lived(int id, log_book *log)
{
    own_texts texts(1000 + id, 0);
    log->note("short-lived texts", texts.take());
    log->note("short-lived list", judge(run(flat_list), kFlatList));
    log->note("short-lived texts", texts.check());
}

void spawner(log_book *log)
{
    for (int i = 0; i < kShortLived; i += 2) {
        log_book a, b;
        std::thread ta(short_lived, i, &a);
        std::thread tb(short_lived, i + 1, &b);
        ta.join();
        tb.join();
        for (const log_book *l : {&a, &b}) {
            for (const std::string &line : l->lines)
                log->note("thread", line);
            log->count += l->count - static_cast<int>(l->lines.size());
        }
    }
}

// A magnet of `n` files whose listing is larger than what a thread reuses
// between calls, and that listing, written out here.
struct big_magnet {
    std::string files, listed;
    explicit big_magnet(int n)
    {
        files = R"({"status":"success","data":{"magnets":[{"id":"8","files":[)";
        listed = "[";
        for (int i = 0; i < n; ++i) {
            std::string name = "Big.Show.S01E" + std::to_string(1000 + i) + ".1080p.WEB.mkv";
            std::string link = "https://alldebrid.com/f/B" + std::to_string(i);
            files += (i ? "," : "") + std::string(R"({"n":")") + name + R"(","s":)" +
                     std::to_string(i) + R"(,"l":")" + link + R"("})";
            listed += (i ? "," : "") + std::string(R"({"name":")") + name + R"(","path":")" +
                      name + R"(","folder":false,"size":)" + std::to_string(i) +
                      R"(,"locator":")" + link + R"(","id":")" + name + R"("})";
        }
        files += "]}]}}";
        listed += "]";
    }
};

// A fresh thread: its texts read "" before its first call, which is the
// operation `id` picks; then a second call of another kind.
void first_call(int id, const tavrin_io *io, const big_magnet *big, log_book *log)
{
    if (*tvadb_result_json() || *tvadb_last_error())
        log->note("fresh thread", std::string("texts '") + tvadb_result_json() + "' '" +
                                      tvadb_last_error() + "'");
    const tvrch_handler *h = tvrch_get();
    std::vector<char> out(big->listed.size() + 1);
    auto files = [&](char *o, int cap) { return h->list(io, kSettings, "m8", o, cap); };
    auto validate = [&](char *o, int cap) { return h->validate(io, kSettings, o, cap); };
    auto stream = [&](char *o, int cap) { return h->stream_url(io, kSettings, kEntry, o, cap); };
    switch (id % 6) {
    case 0: {
        int rc = files(out.data(), static_cast<int>(out.size()));
        if (rc != TVRCH_OK || big->listed != out.data() || big->listed != tvadb_result_json())
            log->note("first call, big list", "rc " + std::to_string(rc));
        break;
    }
    case 1:
        log->note("first call, validate", judge(run(validate), {{TVRCH_OK, kValidated}}));
        break;
    case 2:
        log->note("first call, stream", judge(run(stream), {{TVRCH_OK, kHouseAccount.streamed}}));
        break;
    case 3: {
        own_texts texts(2000 + id, 0);
        log->note("first call, texts", texts.take());
        log->note("first call, texts", texts.check());
        break;
    }
    case 4:
        log->note("first call, flat probe", judge(run(flat_validate, 0), kFlatValidate, true));
        break;
    default:
        log->note("first call, one byte short",
                  run(files, static_cast<int>(big->listed.size())).result == big->listed
                      ? ""
                      : "the whole result was not kept");
        break;
    }
    log->note("second call, validate", judge(run(validate), {{TVRCH_OK, kValidated}}));
}

void expect_clean(const char *who, const log_book &log)
{
    EXPECT_EQ(0, log.count) << who;
    for (const std::string &line : log.lines)
        ADD_FAILURE() << who << ": " << line;
}

TEST(Threads, EverySharedPartAtOnce)
{
    tvadb_fake_reset();
    script_fake_account();
    tvadb_allow_writes(0);

    house_io record_house(kHouseAccount);  // the handler-record threads' own
    house_io flat_house(kHouseAccount);    // installed now and then as the selection
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};

    std::vector<log_book> flat_logs(kFlatThreads), record_logs(kRecordThreads);
    log_book selector_log, scripter_log, spawner_log;

    std::vector<std::thread> workers;
    for (int t = 0; t < kFlatThreads; ++t)
        workers.emplace_back(flat_worker, t, &flat_logs[t]);
    for (int t = 0; t < kRecordThreads; ++t)
        workers.emplace_back(record_worker, t, &record_house.io, &added, &record_logs[t]);
    workers.emplace_back(spawner, &spawner_log);

    std::thread sel(selector, &flat_house, &stop, &selector_log);
    std::thread tog(write_toggler, &stop);
    std::thread scr(scripter, &stop, &scripter_log);

    for (std::thread &w : workers)
        w.join();
    stop = true;
    sel.join();
    tog.join();
    scr.join();
    tvadb_set_io(nullptr);
    tvadb_allow_writes(0);
    tvadb_fake_reset();

    for (int t = 0; t < kFlatThreads; ++t)
        expect_clean("flat thread", flat_logs[t]);
    for (int t = 0; t < kRecordThreads; ++t)
        expect_clean("record thread", record_logs[t]);
    expect_clean("selector", selector_log);
    expect_clean("scripter", scripter_log);
    expect_clean("short-lived threads", spawner_log);

    // The record threads alone used their house: its counts are exact.
    const int rounds = kRecordThreads * kRounds;
    EXPECT_EQ(2 * rounds, record_house.calls("GET", kStatus));
    EXPECT_EQ(rounds, record_house.calls("GET", kFiles));
    EXPECT_EQ(rounds, record_house.calls("GET", kUser));
    EXPECT_EQ(rounds, record_house.calls("GET", kUnlock));
    EXPECT_EQ(added.load(), record_house.calls("POST", kUpload));
    EXPECT_EQ("", record_house.release_problems());
    EXPECT_EQ("", flat_house.release_problems());

#ifdef TVADB_TEST_LSAN
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "see the leak report above";
#endif
}

TEST(Threads, FirstCallsWhileThreadsComeAndGo)
{
    tvadb_fake_reset();
    script_fake_account();
    tvadb_use_fake();
    static const big_magnet big(3000);
    account a = kHouseAccount;
    a.files = big.files.c_str();
    a.listed = big.listed.c_str();
    house_io house(a);

    constexpr int kMakers = 4;
    constexpr int kEach = 120;
    std::vector<log_book> logs(kMakers);
    std::vector<std::thread> makers;
    for (int m = 0; m < kMakers; ++m) {
        makers.emplace_back([&, m] {
            for (int i = 0; i < kEach; ++i) {
                log_book l;
                std::thread(first_call, m * kEach + i, &house.io, &big, &l).join();
                for (const std::string &line : l.lines)
                    logs[m].note("thread", line);
                logs[m].count += l.count - static_cast<int>(l.lines.size());
            }
        });
    }
    for (std::thread &t : makers)
        t.join();
    tvadb_set_io(nullptr);
    tvadb_fake_reset();
    for (const log_book &l : logs)
        expect_clean("first-call threads", l);
    EXPECT_EQ("", house.release_problems());

#ifdef TVADB_TEST_LSAN
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "see the leak report above";
#endif
}

// Threads that meet a GET the service has discontinued at once: each may
// learn it, all of them then ask by POST, and every call is served.
TEST(Threads, LearningThatAGetMovedToPost)
{
    tvadb_fake_reset();
    const std::string post = kBase + "/link/unlock";
    tvadb_fake_set("GET", kUnlock.c_str(), 200,
                   R"({"status":"error","error":{"code":"DISCONTINUED","message":"Use POST"}})");
    tvadb_fake_set("POST", post.c_str(), 200, kFakeAccount.unlock);
    tvadb_use_fake();
    constexpr int kThreads = 8, kCalls = 50;
    std::vector<log_book> logs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &logs] {
            for (int i = 0; i < kCalls; ++i) {
                std::string out(512, 'Z');
                int rc = tvadb_stream_url(kSettings, kEntry, &out[0], static_cast<int>(out.size()));
                if (rc != TVRCH_OK || std::string(out.c_str()) != kFakeAccount.streamed)
                    logs[t].note("stream", std::to_string(rc) + " " + out.c_str());
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (const log_book &l : logs)
        expect_clean("stream thread", l);
    int gets = tvadb_fake_calls("GET", kUnlock.c_str());
    EXPECT_GE(gets, 1);
    EXPECT_LE(gets, kThreads);
    EXPECT_EQ(kThreads * kCalls, tvadb_fake_calls("POST", post.c_str()));
    tvadb_set_io(nullptr);
    tvadb_fake_reset();
}

// The listing and the check of a magnet that is not ready share their path:
// whichever learns that it moved, both then ask it by POST on every thread.
TEST(Threads, TheListingAndTheNotReadyCheckLearnTogether)
{
    tvadb_fake_reset();
    const std::string v41 = kBase + ".1/magnet/status";
    const char *const moved =
        R"({"status":"error","error":{"code":"DISCONTINUED","message":"Use POST"}})";
    const std::string listed =
        R"({"status":"success","data":{"magnets":[{"id":5,"filename":"M","status":"Downloading","statusCode":1,"processingPerc":7}]}})";
    tvadb_fake_set("GET", (v41 + kQuery).c_str(), 200, moved);
    tvadb_fake_set("GET", (v41 + kQuery + "&id=5").c_str(), 200, moved);
    tvadb_fake_set("POST", v41.c_str(), 200, listed.c_str());
    tvadb_fake_set("GET", url("/magnet/files", "&id[]=5").c_str(), 200,
                   R"({"status":"error","error":{"code":"MAGNET_NOT_READY","message":"Not yet"}})");
    tvadb_use_fake();
    constexpr int kThreads = 8, kCalls = 40;
    std::vector<log_book> logs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &logs] {
            for (int i = 0; i < kCalls; ++i) {
                std::string out(512, 'Z');
                bool check = (i + t) % 2 == 0;
                int rc = tvadb_list(kSettings, check ? "m5" : "torrents", &out[0],
                                    static_cast<int>(out.size()));
                const std::string want =
                    check ? R"({"error":"magnet m5 is not ready: Downloading, 7%","code":"MAGNET_NOT_READY"})"
                          : R"([{"name":"M","path":"m5","folder":true,"size":-1,"id":"m5","locator":"m5","status":"Downloading","ready":false,"progress":7}])";
                if (rc != (check ? TVRCH_E_NOTFOUND : TVRCH_OK) || out.c_str() != want)
                    logs[t].note(check ? "m5" : "torrents", std::to_string(rc) + " " + out.c_str());
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (const log_book &l : logs)
        expect_clean("list thread", l);
    int gets = tvadb_fake_calls("GET", (v41 + kQuery).c_str()) +
               tvadb_fake_calls("GET", (v41 + kQuery + "&id=5").c_str());
    EXPECT_GE(gets, 1);
    EXPECT_LE(gets, kThreads);
    EXPECT_EQ(kThreads * kCalls, tvadb_fake_calls("POST", v41.c_str()));
    tvadb_set_io(nullptr);
    tvadb_fake_reset();
}

}  // namespace
