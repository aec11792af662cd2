// The benchmark of the listing path, validation and the recogniser, run
// through the public handler record as a host runs them. Every figure is
// printed as a ratio to its baseline from the same run (medians over
// repeated, interleaved runs), with the absolute times beside it and the goal
// next to it.
//
//   tvadb_bench [--python PYTHON] [--peer PEER.py] [--quick] [--transport-only]
//   tvadb_bench --core-pairs     which of the machine's CPUs share a core now
//   tvadb_bench --picks          the season-pack picker's figures alone
//
// Not a test: it checks nothing but that the jobs compared produce the same
// bytes, and it exits non-zero only when an operation fails.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "picks.h"
#include "tvrch.h"
#ifdef TVADB_BENCH_TRANSPORT
#include "transport.h"
#endif

#ifndef TVADB_BENCH_PEER
#define TVADB_BENCH_PEER "peer.py"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBigFiles = 65536;
constexpr int kBigMagnets = 10000;
constexpr int kSmallFiles = 500;
constexpr int kSmallMagnets = 200;
constexpr int kThreads = 8;
constexpr char kSettings[] = "{\"APIKey\":\"bench-key-0001\"}";
constexpr char kUserAnswer[] =
    "{\"status\":\"success\",\"data\":{\"user\":{\"username\":\"bench\",\"email\":"
    "\"bench@example.net\",\"isPremium\":true,\"isSubscribed\":false,\"isTrial\":false,"
    "\"premiumUntil\":1893456000,\"lang\":\"en\",\"preferedDomain\":\"com\","
    "\"fidelityPoints\":112}}}";

int g_runs = 15;  // repeated runs of each timed job; --quick lowers it

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Keeps the compiler from dropping or merging writes to memory around it.
inline void clobber()
{
    asm volatile("" ::: "memory");
}

// ---------------------------------------------------------------------------
// The host's transport: answers every request with a malloc'ed copy of one
// prebuilt answer, as a host's HTTP client hands out the body it received.
// ---------------------------------------------------------------------------

struct Canned {
    const std::string *body;
};

int canned_get(void *ctx, const char *, char **b, long *code, char **)
{
    const std::string &s = *static_cast<Canned *>(ctx)->body;
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (!p)
        return -1;
    std::memcpy(p, s.c_str(), s.size() + 1);
    *b = p;
    *code = 200;
    return 0;
}

int canned_post(void *ctx, const char *url, const char *, const char *, char **b, long *code,
                char **e)
{
    return canned_get(ctx, url, b, code, e);
}

tavrin_io canned_io(Canned *c)
{
    return tavrin_io{c, canned_get, canned_post, nullptr};
}

// Apart from everything else: the cache lines of a thread's own objects
// are never another's, nor next to another's (the prefetcher fetches lines
// in pairs). Threads that wrote next to what others read would measure the
// sharing, not the work.
constexpr size_t kApart = 128;

// The caller's buffer, written once in full so that its pages are the
// host's already and no run pays for faulting them in; kApart bytes of
// margin on each side.
struct OutBuf {
    std::vector<char> v;
    explicit OutBuf(size_t n) : v(n + 2 * kApart, 'Z') {}
    char *p() { return v.data() + kApart; }
    int cap() const { return static_cast<int>(v.size() - 2 * kApart); }
};

// One thread's transport and its state, on lines of their own.
struct alignas(kApart) HostIo {
    Canned canned;
    tavrin_io io;
};

// One workload: an answer, the folder listed from it, and a caller's buffer
// size that holds its listing.
struct Load {
    const char *what;
    std::string answer;
    std::string folder;  // "" for validate
    bool files;
    size_t out_cap;
};

// One call through the handler record; exits on failure, since then no
// figure means anything.
size_t lib_call(const tavrin_io *io, const Load &w, OutBuf *out)
{
    const tvrch_handler *h = tvrch_get();
    int rc = w.folder.empty() ? h->validate(io, kSettings, out->p(), out->cap())
                              : h->list(io, kSettings, w.folder.c_str(), out->p(), out->cap());
    if (rc != TVRCH_OK) {
        std::fprintf(stderr, "%s failed with %d: %s\n", w.what, rc, tvadb_last_error());
        std::exit(1);
    }
    return std::strlen(out->p());
}

// ---------------------------------------------------------------------------
// Baselines: the same jobs written directly with yyjson's mutable API. They
// take the answer from the same transport and end, as the library does, with
// the listing in the caller's buffer. Their memory follows the library's
// rule: a block of 1 MiB kept from call to call and reused, anything beyond
// it made for the call and given back to the system when it is freed.
// ---------------------------------------------------------------------------

class Arena {
public:
    static constexpr size_t kKeep = 1u << 20;

    Arena() = default;
    ~Arena() { std::free(block_); }
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    const yyjson_alc *alc() { return &alc_; }
    void reset() { used_ = 0; }

private:
    // Every block starts with this header: its size (header included) and
    // whether it was mapped for itself.
    struct Head {
        size_t size;
        size_t mapped;
    };
    static constexpr size_t kHead = sizeof(Head);
    static size_t round(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }
    static Head *head(void *p) { return reinterpret_cast<Head *>(static_cast<char *>(p) - kHead); }

    void *take(size_t n)
    {
        size_t size = kHead + round(n);
        if (!block_)
            block_ = static_cast<char *>(std::malloc(kKeep));
        Head *h;
        if (block_ && size <= kKeep - used_) {
            h = reinterpret_cast<Head *>(block_ + used_);
            used_ += size;
            h->mapped = 0;
        } else {
            void *m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                           0);
            if (m == MAP_FAILED)
                return nullptr;
            h = static_cast<Head *>(m);
            h->mapped = 1;
        }
        h->size = size;
        return reinterpret_cast<char *>(h) + kHead;
    }

    bool last(Head *h) const
    {
        return !h->mapped && reinterpret_cast<char *>(h) + h->size == block_ + used_;
    }

    void give(void *p)
    {
        if (!p)
            return;
        Head *h = head(p);
        if (h->mapped)
            munmap(h, h->size);
        else if (last(h))
            used_ -= h->size;
    }

    void *grow(void *p, size_t n)
    {
        if (!p)
            return take(n);
        Head *h = head(p);
        size_t size = kHead + round(n);
        if (last(h) && size - h->size <= kKeep - used_) {
            used_ += size - h->size;
            h->size = size;
            return p;
        }
        if (h->mapped) {
            void *m = mremap(h, h->size, size, MREMAP_MAYMOVE);
            if (m == MAP_FAILED)
                return nullptr;
            h = static_cast<Head *>(m);
            h->size = size;
            return reinterpret_cast<char *>(h) + kHead;
        }
        void *q = take(n);
        if (q) {
            std::memcpy(q, p, std::min(n, h->size - kHead));
            give(p);
        }
        return q;
    }

    static void *a_malloc(void *ctx, size_t n) { return static_cast<Arena *>(ctx)->take(n); }
    static void *a_realloc(void *ctx, void *p, size_t, size_t n)
    {
        return static_cast<Arena *>(ctx)->grow(p, n);
    }
    static void a_free(void *ctx, void *p) { static_cast<Arena *>(ctx)->give(p); }

    char *block_ = nullptr;
    size_t used_ = 0;
    yyjson_alc alc_{a_malloc, a_realloc, a_free, this};
};

void mut_flatten(yyjson_val *node, std::string *path, yyjson_mut_doc *md, yyjson_mut_val *arr)
{
    bool obj = yyjson_obj_size(node) > 0;
    yyjson_val *n = obj ? yyjson_obj_get(node, "n") : nullptr;
    yyjson_val *e = obj ? yyjson_obj_get(node, "e") : nullptr;
    size_t mark = path->size();
    if (yyjson_is_str(n) && yyjson_get_len(n) > 0) {
        if (!path->empty())
            *path += '/';
        path->append(yyjson_get_str(n), yyjson_get_len(n));
    }
    if (yyjson_is_arr(e)) {
        size_t i, max;
        yyjson_val *child;
        yyjson_arr_foreach(e, i, max, child) mut_flatten(child, path, md, arr);
    } else {
        yyjson_val *s = obj ? yyjson_obj_get(node, "s") : nullptr;
        yyjson_val *l = obj ? yyjson_obj_get(node, "l") : nullptr;
        yyjson_mut_val *item = yyjson_mut_arr_add_obj(md, arr);
        // The path is copied into the document once and shared by the three
        // values that carry it.
        yyjson_mut_val *name = path->empty() ? yyjson_mut_null(md)
                                             : yyjson_mut_strncpy(md, path->data(), path->size());
        const char *kept = yyjson_mut_get_str(name);
        auto same = [&] {
            return kept ? yyjson_mut_strn(md, kept, path->size()) : yyjson_mut_null(md);
        };
        yyjson_mut_obj_add_val(md, item, "name", name);
        yyjson_mut_obj_add_val(md, item, "path", same());
        yyjson_mut_obj_add_false(md, item, "folder");
        yyjson_mut_obj_add_sint(md, item, "size", yyjson_is_int(s) ? yyjson_get_sint(s) : -1);
        if (yyjson_is_str(l))
            yyjson_mut_obj_add_strn(md, item, "locator", yyjson_get_str(l), yyjson_get_len(l));
        else
            yyjson_mut_obj_add_null(md, item, "locator");
        yyjson_mut_obj_add_val(md, item, "id", same());
    }
    path->resize(mark);
}

void mut_files(yyjson_val *data, yyjson_mut_doc *md, yyjson_mut_val *arr)
{
    yyjson_val *m = yyjson_arr_get_first(yyjson_obj_get(data, "magnets"));
    yyjson_val *files = yyjson_obj_get(m, "files");
    std::string path;
    size_t i, max;
    yyjson_val *node;
    yyjson_arr_foreach(files, i, max, node) mut_flatten(node, &path, md, arr);
}

void mut_torrents(yyjson_val *data, yyjson_mut_doc *md, yyjson_mut_val *arr)
{
    yyjson_val *magnets = yyjson_obj_get(data, "magnets");
    size_t i, max;
    yyjson_val *m;
    yyjson_arr_foreach(magnets, i, max, m) {
        yyjson_val *id = yyjson_obj_get(m, "id");
        yyjson_val *fn = yyjson_obj_get(m, "filename");
        yyjson_val *sz = yyjson_obj_get(m, "size");
        if (!yyjson_is_int(id) || !yyjson_is_str(fn) || yyjson_get_len(fn) == 0)
            continue;
        char num[32];
        int k = std::snprintf(num, sizeof num, "m%lld", static_cast<long long>(yyjson_get_sint(id)));
        yyjson_mut_val *item = yyjson_mut_arr_add_obj(md, arr);
        yyjson_mut_val *path = yyjson_mut_strncpy(md, num, static_cast<size_t>(k));
        const char *kept = yyjson_mut_get_str(path);
        yyjson_mut_obj_add_strn(md, item, "name", yyjson_get_str(fn), yyjson_get_len(fn));
        yyjson_mut_obj_add_val(md, item, "path", path);
        yyjson_mut_obj_add_true(md, item, "folder");
        yyjson_mut_obj_add_sint(md, item, "size", yyjson_is_int(sz) ? yyjson_get_sint(sz) : -1);
        yyjson_mut_obj_add_val(md, item, "id", yyjson_mut_strn(md, kept, k));
        yyjson_mut_obj_add_val(md, item, "locator", yyjson_mut_strn(md, kept, k));
        // The magnet's state, as the listing writes it.
        yyjson_val *st = yyjson_obj_get(m, "status");
        yyjson_val *code = yyjson_obj_get(m, "statusCode");
        yyjson_val *perc = yyjson_obj_get(m, "processingPerc");
        yyjson_val *dl = yyjson_obj_get(m, "downloaded");
        if (yyjson_is_str(st))
            yyjson_mut_obj_add_strn(md, item, "status", yyjson_get_str(st), yyjson_get_len(st));
        if (!yyjson_is_int(code))
            continue;
        long long c = yyjson_get_sint(code);
        yyjson_mut_obj_add_bool(md, item, "ready", c == 4);
        long long s = yyjson_is_int(sz) ? yyjson_get_sint(sz) : -1;
        long long p = -1;
        if (c >= 0 && c <= 3 && yyjson_is_int(perc))
            p = std::min(100LL, std::max(0LL, static_cast<long long>(yyjson_get_sint(perc))));
        else if (c >= 0 && c <= 3 && yyjson_is_real(perc))
            p = static_cast<long long>(std::min(100.0, std::max(0.0, yyjson_get_real(perc))));
        else if (c >= 0 && c <= 1 && yyjson_is_int(dl) && s > 0 && yyjson_get_sint(dl) >= 0)
            p = yyjson_get_sint(dl) >= s
                    ? 100
                    : static_cast<long long>(static_cast<long double>(yyjson_get_sint(dl)) * 100 /
                                             s);
        if (p >= 0)
            yyjson_mut_obj_add_sint(md, item, "progress", p);
    }
}

// The host's copy of the answer, as the transport hands it out; exits when
// there is none, since then no figure means anything.
char *host_copy(const tavrin_io *io)
{
    char *body = nullptr;
    long code = 0;
    char *err = nullptr;
    if (io->http_get(io->ctx, "https://bench/", &body, &code, &err) != 0 || !body)
        std::exit(1);
    return body;
}

// A block of n bytes mapped for itself (in huge pages from 2 MiB on, as the
// library asks for its own) and written in full.
void *mapped_written(size_t n)
{
    void *m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        std::exit(1);
#ifdef MADV_HUGEPAGE
    if (n >= (2u << 20))
        madvise(m, n, MADV_HUGEPAGE);
#endif
    std::memset(m, 'r', n);
    return m;
}

// Takes the answer from the transport, hands the listing to the caller's
// buffer and releases everything, like a library call.
size_t mut_call(const tavrin_io *io, const Load &w, OutBuf *out, Arena *arena)
{
    char *body = host_copy(io);
    yyjson_doc *doc = yyjson_read_opts(body, std::strlen(body), 0, arena->alc(), nullptr);
    std::free(body);
    yyjson_mut_doc *md = yyjson_mut_doc_new(arena->alc());
    yyjson_mut_val *arr = yyjson_mut_arr(md);
    yyjson_mut_doc_set_root(md, arr);
    yyjson_val *data = yyjson_obj_get(yyjson_doc_get_root(doc), "data");
    if (w.files)
        mut_files(data, md, arr);
    else
        mut_torrents(data, md, arr);
    size_t len = 0;
    char *json = yyjson_mut_write_opts(md, 0, arena->alc(), &len, nullptr);
    if (!json || len + 1 > out->v.size())
        std::exit(1);
    std::memcpy(out->p(), json, len + 1);
    arena->alc()->free(arena->alc()->ctx, json);
    yyjson_mut_doc_free(md);
    yyjson_doc_free(doc);
    arena->reset();
    return len;
}

// ---------------------------------------------------------------------------
// The floor of a listing: its bare memory traffic. The host's copy of the
// answer (the transport's malloc and copy, then its release), the result
// written once into a buffer kept from call to call, and that copied once
// into the caller's buffer. No reading, no writing of JSON.
// ---------------------------------------------------------------------------

struct Bare {
    std::vector<char> kept;
    size_t len;
    explicit Bare(size_t n) : kept(n + 1, 'k'), len(n) {}
};

void bare_call(const tavrin_io *io, Bare *b, OutBuf *out)
{
    char *body = host_copy(io);
    clobber();
    std::free(body);
    std::memset(b->kept.data(), 'r', b->len);
    clobber();
    std::memcpy(out->p(), b->kept.data(), b->len);
    clobber();
}

// The same traffic under the memory rule: the result's buffer is mapped for
// the call (in huge pages, as the library asks for blocks of 2 MiB or more)
// and given back to the system at its end, so that every call faults fresh
// pages in and the kernel clears them. What that costs, on one thread and
// on eight, is the part of the big listing's cost that the rule itself sets.
void fresh_call(const tavrin_io *io, size_t len, OutBuf *out)
{
    char *body = host_copy(io);
    clobber();
    std::free(body);
    void *m = mapped_written(len + 1);
    clobber();
    std::memcpy(out->p(), m, len);
    clobber();
    munmap(m, len + 1);
}

// The yyjson read of the answer alone (from the transport's copy): for
// scale against the floor, and on threads a yardstick of real work.
void read_call(const tavrin_io *io)
{
    char *body = host_copy(io);
    yyjson_doc *doc = yyjson_read(body, std::strlen(body), 0);
    std::free(body);
    if (!doc)
        std::exit(1);
    yyjson_doc_free(doc);
}

// ---------------------------------------------------------------------------
// The thread figures' yardstick: a loop of arithmetic that touches no
// memory. One unit is a fixed number of steps.
// ---------------------------------------------------------------------------

uint64_t cpu_unit(uint64_t x)
{
    for (int i = 0; i < 200000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        x ^= x >> 29;
    }
    return x;
}

// The second yardstick: the same kind of arithmetic in six independent
// chains, which keep a core's units as busy as real work does. The first
// loop waits on one multiply at a time and leaves most of its core idle, so
// it scales the same whether or not the machine's threads share cores
// (a virtual machine's CPUs may be the two threads of one core on the host,
// a placement that changes from moment to moment); this one loses what real
// work loses there.
uint64_t cpu_unit_full(uint64_t x)
{
    uint64_t a = x, b = x + 1, c = x + 2, d = x + 3, e = x + 4, f = x + 5;
    for (int i = 0; i < 200000; ++i) {
        a = a * 6364136223846793005ull + 1;
        b = b * 6364136223846793005ull + 3;
        c = c * 6364136223846793005ull + 5;
        d = d * 6364136223846793005ull + 7;
        e ^= e >> 7;
        e += a;
        f ^= f << 3;
        f += b;
    }
    return a ^ b ^ c ^ d ^ e ^ f;
}

// ---------------------------------------------------------------------------
// Timing helpers
// ---------------------------------------------------------------------------

// Runs jobs in turn, `g_runs` times each after one warm-up each, and returns
// their median times in ms.
template <typename... Jobs>
std::vector<double> race(Jobs... jobs)
{
    std::vector<std::function<void()>> fs{jobs...};
    for (auto &f : fs)
        f();
    std::vector<std::vector<double>> t(fs.size());
    for (int i = 0; i < g_runs; ++i) {
        for (size_t k = 0; k < fs.size(); ++k) {
            auto t0 = Clock::now();
            fs[k]();
            t[k].push_back(ms_since(t0));
        }
    }
    std::vector<double> m;
    for (auto &v : t)
        m.push_back(median(v));
    return m;
}

// The times of `a` and of `b` as the first thing a new thread does, medians
// over `kFirstRuns` threads each, in ms. The two take turns, one new thread
// each, so that both see the machine as it is at that moment.
constexpr int kFirstRuns = 41;

template <typename A, typename B>
std::vector<double> on_new_threads(A a, B b)
{
    std::vector<double> ta, tb;
    auto first = [](auto &job) {
        double ms = 0;
        std::thread th([&] {
            auto t0 = Clock::now();
            job();
            ms = ms_since(t0);
        });
        th.join();
        return ms;
    };
    int runs = std::max(5, kFirstRuns * g_runs / 15);
    for (int i = 0; i < runs; ++i) {
        ta.push_back(first(a));
        tb.push_back(first(b));
    }
    return {median(ta), median(tb)};
}

// Runs `threads` threads that each first run prepare(t), then, all together
// once every one is ready, work(t). Returns the ms from that start to the
// last one's end; with `spread`, also the last thread's time over the
// first's to finish.
template <typename Prepare, typename Work>
double run_together(int threads, Prepare prepare, Work work, double *spread = nullptr)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> ts;
    std::vector<double> took(static_cast<size_t>(threads));
    Clock::time_point t0;
    for (int t = 0; t < threads; ++t) {
        ts.emplace_back([&, t] {
            prepare(t);
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            work(t);
            took[static_cast<size_t>(t)] = ms_since(t0);
        });
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    t0 = Clock::now();
    go = true;
    for (auto &th : ts)
        th.join();
    double ms = ms_since(t0);
    if (spread)
        *spread = *std::max_element(took.begin(), took.end()) /
                  *std::min_element(took.begin(), took.end());
    return ms;
}

// One thread figure: `per_thread` jobs a thread on 1 and on kThreads
// threads (after one on each that is not timed), in jobs per second, in
// interleaved rounds, each round beside the two CPU controls' own runs.
// `make(t)` gives thread t's job. A share is the median over the rounds of
// the job's scaling divided by a control's scaling in the same round, so
// that both see the same load on a shared machine.
//
// The kThreads threads split the work in two ways, each used for the job and
// the controls alike. From a queue, as a host's thread pool does: every
// thread takes the next batch of about a fiftieth of its share until all are
// taken, so a CPU that runs slower for a while does fewer batches and costs
// only its own part. In fixed shares: every thread does `per_thread` jobs,
// and the slowest sets the time.
enum class Split { queue, fixed };

struct Figures {
    double many = 0;   // jobs per second on kThreads threads, median
    double ctl = 0;    // the first control's scaling, median
    double full = 0;   // the full-core control's scaling, median
    double share = 0;  // the job's scaling over each control's, median
    double full_share = 0;
    // From the queue: the busiest thread's jobs over the least busy's. In
    // fixed shares: the slowest thread's time over the fastest's. Median.
    double spread = 0;
};

struct Scale {
    double one = 0;  // jobs per second on 1 thread, median
    Figures queue, fixed;
    double ratio(const Figures &f) const { return f.many / one; }
};

using Job = std::function<void()>;

double rate(int threads, int per_thread, const std::function<Job(int)> &make, Split split,
            double *spread = nullptr)
{
    std::vector<Job> jobs;
    for (int t = 0; t < threads; ++t)
        jobs.push_back(make(t));
    std::atomic<int> next{0};
    const int total = threads * per_thread, batch = std::max(1, per_thread / 50);
    std::vector<int> done(static_cast<size_t>(threads));
    double ms = run_together(
        threads, [&](int t) { jobs[static_cast<size_t>(t)](); },
        [&](int t) {
            Job &job = jobs[static_cast<size_t>(t)];
            if (split == Split::fixed) {
                for (int i = 0; i < per_thread; ++i)
                    job();
                return;
            }
            int n = 0;
            for (int b; (b = next.fetch_add(batch, std::memory_order_relaxed)) < total;) {
                for (int i = b; i < std::min(total, b + batch); ++i, ++n)
                    job();
            }
            done[static_cast<size_t>(t)] = n;
        },
        split == Split::fixed ? spread : nullptr);
    if (split == Split::queue && spread) {
        auto mm = std::minmax_element(done.begin(), done.end());
        *spread = static_cast<double>(*mm.second) / std::max(1, *mm.first);
    }
    return total / (ms / 1000.0);
}

std::atomic<uint64_t> g_spun{0};

Job control_job(int t)
{
    return [t] { g_spun += cpu_unit(static_cast<uint64_t>(t) + 1); };
}

Job full_control_job(int t)
{
    return [t] { g_spun += cpu_unit_full(static_cast<uint64_t>(t) + 1); };
}

// How many jobs of `make` take one thread about as long as `ms`, from lo to
// hi; timed over lo jobs, or more until they take a millisecond.
int jobs_lasting(double ms, const std::function<Job(int)> &make, int lo, int hi)
{
    int n = lo;
    double per_job = 1000.0 / rate(1, n, make, Split::fixed);
    while (n * per_job < 1 && n < hi) {
        n = std::min(hi, n * 8);
        per_job = 1000.0 / rate(1, n, make, Split::fixed);
    }
    double jobs = ms / per_job + 0.5;
    return jobs >= hi ? hi : std::max(lo, static_cast<int>(jobs));
}

// How many units of a control take one thread about as long as `ms`.
int units_for(double ms, const std::function<Job(int)> &control)
{
    return jobs_lasting(ms, control, 40, 20000);
}

// Every round's, for the machine's own figures, for each split: the
// full-core control's scaling over the first control's, and each control's
// spread.
struct Machine {
    std::vector<double> full_vs_control, control_spread, full_spread;
};
Machine g_machine[2];  // indexed by Split

// The figures of `make`, and of each yardstick in `yards` timed in the same
// rounds right after it, each run for as long on a thread as `make` is: a
// host's moment then weighs on a job and its yardsticks alike. The first
// Scale is the job's, then one for each yardstick in turn.
std::vector<Scale> scaling(int per_thread, const std::function<Job(int)> &make,
                           const std::vector<std::function<Job(int)>> &yards = {})
{
    // Each control runs about as long as the job does in its round: a host
    // that now and then puts another load beside one of the CPUs meets a
    // long run more often than a short one, and both are to see the same.
    double job_ms = per_thread * 1000.0 / rate(1, per_thread, make, Split::fixed);
    int cu = units_for(job_ms, control_job);
    int fu = units_for(job_ms, full_control_job);
    std::vector<const std::function<Job(int)> *> jobs{&make};
    std::vector<int> count{per_thread};
    for (const auto &y : yards) {
        jobs.push_back(&y);
        count.push_back(jobs_lasting(job_ms, y, 1, 10000000));
    }
    struct Rounds {
        std::vector<double> many, ctl, full, share, full_share, spread;
    };
    struct Timed {
        std::vector<double> one;
        Rounds by[2];
    };
    std::vector<Timed> t(jobs.size());
    int rounds = std::max(3, g_runs / 2);
    for (int i = 0; i < rounds; ++i) {
        double c1 = rate(1, cu, control_job, Split::fixed);
        double f1 = rate(1, fu, full_control_job, Split::fixed);
        for (size_t k = 0; k < jobs.size(); ++k)
            t[k].one.push_back(rate(1, count[k], *jobs[k], Split::fixed));
        for (Split split : {Split::queue, Split::fixed}) {
            Machine &m = g_machine[static_cast<int>(split)];
            double spread = 0;
            double c8 = rate(kThreads, cu, control_job, split, &spread);
            m.control_spread.push_back(spread);
            double f8 = rate(kThreads, fu, full_control_job, split, &spread);
            m.full_spread.push_back(spread);
            m.full_vs_control.push_back((f8 / f1) / (c8 / c1));
            for (size_t k = 0; k < jobs.size(); ++k) {
                Rounds &r = t[k].by[static_cast<int>(split)];
                r.many.push_back(rate(kThreads, count[k], *jobs[k], split, &spread));
                r.spread.push_back(spread);
                r.ctl.push_back(c8 / c1);
                r.full.push_back(f8 / f1);
                double job = r.many.back() / t[k].one.back();
                r.share.push_back(job / r.ctl.back());
                r.full_share.push_back(job / r.full.back());
            }
        }
    }
    std::vector<Scale> out(jobs.size());
    for (size_t k = 0; k < jobs.size(); ++k) {
        Scale &s = out[k];
        s.one = median(t[k].one);
        for (Split split : {Split::queue, Split::fixed}) {
            const Rounds &r = t[k].by[static_cast<int>(split)];
            Figures &f = split == Split::queue ? s.queue : s.fixed;
            f = Figures{median(r.many),  median(r.ctl),        median(r.full),
                        median(r.share), median(r.full_share), median(r.spread)};
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Peak memory of one listing
//
// Method: a fresh child process (this program run again with --peak-child)
// builds the answer, allocates and writes the caller's buffer in full, then
// reads its resident set (VmRSS in /proc/self/status), runs the one listing
// and reads its high-water mark (VmHWM). The difference is the memory the
// listing made resident at its peak: the transport's copy of the answer, the
// library's own copies and parsed documents, the result buffer and the
// thread's last result, in pages actually touched (capacity reserved but
// never written does not count). A fresh process keeps earlier runs' freed
// but still resident memory out of the figure. Printed as a ratio to
// (answer bytes + result bytes).
// ---------------------------------------------------------------------------

long status_kib(const char *key)
{
    char buf[4096];
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char *p = std::strstr(buf, key);
    return p ? std::strtol(p + std::strlen(key) + 1, nullptr, 10) : -1;
}

std::string big_folder()
{
    return "m" + std::to_string(bench::kBigMagnetId);
}

int peak_child(const char *which)
{
    bool files = std::strcmp(which, "files") == 0;
    std::string answer = files ? bench::files_answer(kBigFiles) : bench::status_answer(kBigMagnets);
    std::string folder = files ? big_folder() : "torrents";
    OutBuf out(answer.size() * 4);
    Canned c{&answer};
    tavrin_io io = canned_io(&c);
    long before = status_kib("VmRSS:");
    Load w{which, "", folder, files, 0};
    size_t len = lib_call(&io, w, &out);
    long hwm = status_kib("VmHWM:");
    std::printf("%ld %ld %zu %zu\n", before, hwm, answer.size(), len);
    return 0;
}

bool peak(const char *self, const char *which, double *ratio, double *peak_mb)
{
    std::string cmd = std::string("'") + self + "' --peak-child " + which;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    long before = 0, hwm = 0;
    size_t in = 0, out = 0;
    int got = std::fscanf(p, "%ld %ld %zu %zu", &before, &hwm, &in, &out);
    int st = pclose(p);
    if (got != 4 || st != 0 || before < 0 || hwm < 0)
        return false;
    double extra = static_cast<double>(hwm - before) * 1024.0;
    *peak_mb = extra / 1e6;
    *ratio = extra / static_cast<double>(in + out);
    return true;
}

// ---------------------------------------------------------------------------
// What an idle thread keeps
//
// Method: a fresh child process (--keep-child) whose transport hands out
// answers in pages of their own and unmaps them when released, so that the
// host's allocator keeps nothing of them. A worker thread lists the 65,536
// files, then 500 files, and waits idle after each while the main thread
// reads the resident set (VmRSS). What the worker added beyond its last
// result is what the library keeps for it.
// ---------------------------------------------------------------------------

struct MappedAnswers {
    const std::string *body;
};

int mapped_get(void *ctx, const char *, char **b, long *code, char **)
{
    const std::string &s = *static_cast<MappedAnswers *>(ctx)->body;
    size_t n = 16 + s.size() + 1;
    void *m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return -1;
    std::memcpy(m, &n, sizeof n);
    std::memcpy(static_cast<char *>(m) + 16, s.c_str(), s.size() + 1);
    *b = static_cast<char *>(m) + 16;
    *code = 200;
    return 0;
}

int mapped_post(void *ctx, const char *url, const char *, const char *, char **b, long *code,
                char **e)
{
    return mapped_get(ctx, url, b, code, e);
}

void mapped_free(void *, void *p)
{
    char *m = static_cast<char *>(p) - 16;
    size_t n;
    std::memcpy(&n, m, sizeof n);
    munmap(m, n);
}

int keep_child()
{
    std::string big = bench::files_answer(kBigFiles), small = bench::files_answer(kSmallFiles);
    MappedAnswers answers{&big};
    tavrin_io io{&answers, mapped_get, mapped_post, mapped_free};
    OutBuf out(big.size() * 4);
    Load w{"files", "", big_folder(), true, 0};
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    auto wait_for = [&](int k) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return step >= k; });
    };
    auto go = [&](int k) {
        {
            std::lock_guard<std::mutex> l(m);
            step = k;
        }
        cv.notify_all();
    };
    size_t big_len = 0, small_len = 0;
    std::thread worker([&] {
        wait_for(1);
        big_len = lib_call(&io, w, &out);
        go(2);
        wait_for(3);
        answers.body = &small;
        small_len = lib_call(&io, w, &out);
        go(4);
        wait_for(5);
    });
    // The worker exists, idle, before the first reading.
    long before = status_kib("VmRSS:");
    go(1);
    wait_for(2);
    long after_big = status_kib("VmRSS:");
    go(3);
    wait_for(4);
    long after_small = status_kib("VmRSS:");
    go(5);
    worker.join();
    std::printf("%ld %ld %ld %zu %zu\n", before, after_big, after_small, big_len, small_len);
    return 0;
}

// The MiB an idle thread keeps beyond its last result, after the big listing
// and after a small one that follows it.
bool kept(const char *self, double *after_big, double *after_small)
{
    std::string cmd = std::string("'") + self + "' --keep-child";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    long before = 0, big = 0, small = 0;
    size_t big_len = 0, small_len = 0;
    int got = std::fscanf(p, "%ld %ld %ld %zu %zu", &before, &big, &small, &big_len, &small_len);
    int st = pclose(p);
    if (got != 5 || st != 0 || before < 0 || big < 0 || small < 0)
        return false;
    auto mib = [&](long kib, size_t result) {
        return (static_cast<double>(kib - before) * 1024.0 - static_cast<double>(result)) /
               (1u << 20);
    };
    *after_big = mib(big, big_len);
    *after_small = mib(small, small_len);
    return true;
}

// ---------------------------------------------------------------------------
// Python peer
// ---------------------------------------------------------------------------

// Runs the peer on the answer in `answer_path`; it times json.loads, the
// flattening and json.dumps inside Python over repeated runs (interpreter
// start excluded), writes its last output to `out_path` and prints its
// median in ms.
bool python_peer(const std::string &python, const std::string &peer,
                 const std::string &answer_path, const std::string &out_path, double *ms)
{
    std::string cmd = "'" + python + "' '" + peer + "' '" + answer_path + "' '" + out_path +
                      "' " + std::to_string(std::max(5, g_runs / 2));
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    int got = std::fscanf(p, "%lf", ms);
    return pclose(p) == 0 && got == 1;
}

std::string read_all(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// Recogniser
// ---------------------------------------------------------------------------

double season_ns(const std::vector<std::string> &names)
{
    std::vector<const char *> ps;
    for (const auto &n : names)
        ps.push_back(n.c_str());
    volatile int sink = 0;
    auto pass = [&] {
        int found = 0;
        for (const char *p : ps) {
            int s = 0, e = 0;
            found += tvadb_parse_season_episode(p, &s, &e) + s + e;
        }
        sink = sink + found;
    };
    constexpr int kPasses = 50;
    pass();
    std::vector<double> per;
    for (int r = 0; r < g_runs; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < kPasses; ++i)
            pass();
        per.push_back(ms_since(t0) * 1e6 / (static_cast<double>(kPasses) * ps.size()));
    }
    return median(per);
}

std::string cpu_model()
{
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("model name", 0) == 0) {
            size_t c = line.find(':');
            return c == std::string::npos ? line : line.substr(c + 2);
        }
    }
    return "unknown CPU";
}

std::string load_average()
{
    std::string s = read_all("/proc/loadavg");
    size_t k = 0;
    for (int fields = 0; k < s.size() && fields < 3; ++k)
        fields += s[k] == ' ';
    return s.substr(0, k ? k - 1 : 0);
}

void row(const std::string &what, const char *figure, const char *absolute, const char *goal)
{
    std::printf("  %-38s %-12s %-58s goal %s\n", what.c_str(), figure, absolute, goal);
}

// --core-pairs: for each pair of CPUs this process may run on, the
// full-core control pinned on both at once, as a share of its speed pinned
// on the first alone. About 0.6 means the two are, at that moment, the two
// threads of one core on the host; 1 that they share nothing. A virtual
// machine's placement may change from one pair to the next, so the matrix
// need not be symmetric. Not part of the normal run.
int core_pairs()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &allowed))
            cpus.push_back(c);
    }
    // The ms until 60 units end on each CPU of `on`, one thread pinned on each.
    auto run = [](const std::vector<int> &on) {
        return run_together(
            static_cast<int>(on.size()),
            [&](int t) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(on[static_cast<size_t>(t)], &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            },
            [](int) {
                for (int i = 0; i < 60; ++i)
                    g_spun += cpu_unit_full(static_cast<uint64_t>(i) + 1);
            });
    };
    std::printf("the full-core control on two CPUs at once, as a share of its speed on the "
                "first alone (about 0.6: one core on the host)\n     ");
    for (int c : cpus)
        std::printf(" %4d", c);
    std::printf("\n");
    for (int a : cpus) {
        double alone = run({a});
        std::printf("%4d:", a);
        for (int b : cpus) {
            if (a == b)
                std::printf("   --");
            else
                std::printf(" %4.2f", alone / run({a, b}));
        }
        std::printf("\n");
    }
    return 0;
}

// Prints a time, in us below a millisecond.
std::string ms_text(double ms);

// The picker's cost: each hostile pack as a multiple of a release-shaped one.
void pick_rows()
{
    std::printf("\nChoosing the episode of a season pack (the picker alone; medians of %d runs)\n", g_runs);
    char fig[64], abs[160];
    for (const pick_figure &f : pick_figures(g_runs)) {
        std::snprintf(fig, sizeof fig, "%.2f x", f.ratio);
        std::snprintf(abs, sizeof abs, "%s, against %s, %s", ms_text(f.ms).c_str(), f.base.c_str(),
                      ms_text(f.base_ms).c_str());
        row(f.what, fig, abs, f.goal);
    }
}

std::string ms_text(double ms)
{
    char b[32];
    if (ms < 1)
        std::snprintf(b, sizeof b, "%.1f us", ms * 1000);
    else
        std::snprintf(b, sizeof b, "%.2f ms", ms);
    return b;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string python = "python3";
    std::string peer = TVADB_BENCH_PEER;
    bool transport_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-child") == 0)
            return keep_child();
        if (std::strcmp(argv[i], "--core-pairs") == 0)
            return core_pairs();
        if (std::strcmp(argv[i], "--picks") == 0)
            return pick_rows(), 0;
        if (std::strcmp(argv[i], "--peak-child") == 0 && i + 1 < argc)
            return peak_child(argv[i + 1]);
        if (std::strcmp(argv[i], "--python") == 0 && i + 1 < argc)
            python = argv[++i];
        else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc)
            peer = argv[++i];
        else if (std::strcmp(argv[i], "--quick") == 0)
            g_runs = 5;
        else if (std::strcmp(argv[i], "--transport-only") == 0)
            transport_only = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--python PYTHON] [--peer PEER.py] [--quick] "
                         "[--transport-only] | --core-pairs\n",
                         argv[0]);
            return 2;
        }
    }

    std::printf("tvadb benchmark: %u threads available (nproc), CPU %s, load average %s at the "
                "start; medians of %d runs (first calls: of %d new threads each, in turn)\n",
                std::thread::hardware_concurrency(), cpu_model().c_str(), load_average().c_str(),
                g_runs, std::max(5, kFirstRuns * g_runs / 15));
#ifdef TVADB_BENCH_TRANSPORT
    if (transport_only)
        return bench::transport_figures(python, TVADB_BENCH_STANDIN, g_runs) ? 0 : 1;
#else
    if (transport_only) {
        std::printf("the HTTP transport library is not built: no transport figures\n");
        return 1;
    }
#endif

    // Peak memory first, in fresh processes, before this one holds anything.
    double pk_files = 0, pk_files_mb = 0, pk_tor = 0, pk_tor_mb = 0;
    bool pk_ok = peak(argv[0], "files", &pk_files, &pk_files_mb) &&
                 peak(argv[0], "torrents", &pk_tor, &pk_tor_mb);
    double kept_big = 0, kept_small = 0;
    bool kept_ok = kept(argv[0], &kept_big, &kept_small);

    const std::string folder = big_folder();
    std::vector<Load> lists;
    lists.push_back({"list(\"m<id>\"), 500 files", bench::files_answer(kSmallFiles), folder, true,
                     0});
    lists.push_back({"list(\"torrents\"), 200 magnets", bench::status_answer(kSmallMagnets),
                     "torrents", false, 0});
    lists.push_back({"list(\"m<id>\"), 65,536 files", bench::files_answer(kBigFiles), folder, true,
                     0});
    lists.push_back({"list(\"torrents\"), 10,000 magnets", bench::status_answer(kBigMagnets),
                     "torrents", false, 0});
    for (Load &w : lists)
        w.out_cap = w.answer.size() * 8 + 65536;
    const Load &big_files = lists[2];
    const Load validate{"validate", kUserAnswer, "", false, 4096};

    // The baselines are the same jobs only if they write the same bytes.
    std::vector<size_t> lens;
    bool same = true;
    for (const Load &w : lists) {
        Canned c{&w.answer};
        tavrin_io io = canned_io(&c);
        OutBuf a(w.out_cap), b(w.out_cap);
        Arena arena;
        size_t la = lib_call(&io, w, &a);
        size_t lb = mut_call(&io, w, &b, &arena);
        bool eq = la == lb && std::memcmp(a.p(), b.p(), la) == 0;
        std::printf("%-36s %6.2f MB in, %6.2f MB out, same bytes as the yyjson-mutable job: %s\n",
                    w.what, w.answer.size() / 1e6, la / 1e6, eq ? "yes" : "NO");
        same = same && eq;
        lens.push_back(la);
    }

    // Steady state on one thread, and the first call on a new thread.
    char fig[64], abs[192];
    struct Pair {
        double lib, base;
    };
    std::vector<Pair> steady, first;
    for (const Load &w : lists) {
        Canned c{&w.answer};
        tavrin_io io = canned_io(&c);
        OutBuf a(w.out_cap), b(w.out_cap);
        Arena arena;
        std::vector<double> m = race([&] { lib_call(&io, w, &a); },
                                     [&] { mut_call(&io, w, &b, &arena); });
        steady.push_back({m[0], m[1]});
        auto fresh_mut = [&] {
            Arena fresh;
            mut_call(&io, w, &b, &fresh);
        };
        auto lib_first = [&] { lib_call(&io, w, &a); };
        std::vector<double> f = on_new_threads(lib_first, fresh_mut);
        double lf = f[0], bf = f[1];
        first.push_back({lf, bf});
    }

    // The big files listing against its floor.
    Canned cbf{&big_files.answer};
    tavrin_io iobf = canned_io(&cbf);
    OutBuf obf(big_files.out_cap);
    Bare bare(lens[2]);
    std::vector<double> fl = race([&] { lib_call(&iobf, big_files, &obf); },
                                  [&] { bare_call(&iobf, &bare, &obf); },
                                  [&] { read_call(&iobf); },
                                  [&] { fresh_call(&iobf, lens[2], &obf); });

    // A small call right after a big one on the same thread, against giving
    // back a written block of the big result's size plus three times the
    // small call's warm time.
    std::vector<double> after_big, give_back;
    {
        const Load &small = lists[0];
        Canned cs{&small.answer};
        tavrin_io ios = canned_io(&cs);
        OutBuf os(small.out_cap);
        for (int i = 0; i < g_runs; ++i) {
            lib_call(&iobf, big_files, &obf);
            auto t0 = Clock::now();
            lib_call(&ios, small, &os);
            after_big.push_back(ms_since(t0));
            size_t n = lens[2] + 1;
            void *m = mapped_written(n);
            clobber();
            t0 = Clock::now();
            munmap(m, n);
            give_back.push_back(ms_since(t0));
        }
    }
    double t_after = median(after_big), t_give = median(give_back);

    // Python peer of the big files listing.
    char apath[] = "/tmp/tvadb-bench-answer.XXXXXX";
    int fd = mkstemp(apath);
    double py = 0;
    bool py_ok = false;
    bool py_same = false;
    std::string opath = std::string(apath) + ".out";
    if (fd >= 0) {
        const std::string &ans = big_files.answer;
        bool wrote = write(fd, ans.data(), ans.size()) == static_cast<ssize_t>(ans.size());
        close(fd);
        py_ok = wrote && python_peer(python, peer, apath, opath, &py);
        if (py_ok) {
            size_t n = lib_call(&iobf, big_files, &obf);
            std::string pout = read_all(opath);
            py_same = pout.size() == n && std::memcmp(pout.data(), obf.p(), n) == 0;
        }
        unlink(apath);
        unlink(opath.c_str());
    }

    std::vector<std::string> names;
    for (uint64_t i = 0; i < 4096; ++i)
        names.push_back(bench::season_name(i));
    double ns = season_ns(names);

    // Threads: every job on 1 and on 8 threads, each thread with its own
    // transport, buffers and per-thread storage, beside the two CPU controls
    // and the bare memory traffic of the big files listing.
    // Each job owns its thread's side, made on this thread before the
    // thread starts and freed when the round's jobs are.
    struct alignas(kApart) Side {
        HostIo h;
        OutBuf out;
        std::unique_ptr<Bare> bare;
        explicit Side(const Load &w) : out(w.out_cap)
        {
            h.canned = Canned{&w.answer};
            h.io = canned_io(&h.canned);
        }
    };
    auto lib_job = [](const Load &w) {
        return std::function<Job(int)>([&w](int) {
            auto s = std::make_shared<Side>(w);
            return Job([&w, s] { lib_call(&s->h.io, w, &s->out); });
        });
    };
    auto bare_job = [](const Load &w, size_t len) {
        return std::function<Job(int)>([&w, len](int) {
            auto s = std::make_shared<Side>(w);
            s->bare = std::make_unique<Bare>(len);
            return Job([s] { bare_call(&s->h.io, s->bare.get(), &s->out); });
        });
    };
    // Yardsticks of real work that hold none of the library's code: the
    // yyjson read alone of each small job's own answer, whose memory stays
    // in each core's caches.
    auto read_job = [](const Load &w) {
        return std::function<Job(int)>([&w](int) {
            auto s = std::make_shared<Side>(w);
            return Job([s] { read_call(&s->h.io); });
        });
    };
    auto fresh_job = [&](int) {
        auto s = std::make_shared<Side>(big_files);
        size_t len = lens[2];
        return Job([s, len] { fresh_call(&s->h.io, len, &s->out); });
    };
    // As many calls as take each thread about as long as a small listing's
    // run: a host that stops one virtual CPU for a few milliseconds costs a
    // short run more. Each job's yardsticks run in its rounds.
    std::vector<Scale> v = scaling(150000, lib_job(validate), {read_job(validate)});
    Scale sv = v[0], read_user_scale = v[1];
    // The same traffic of the 500-file listing: a quarter of a megabyte
    // written and copied a call, more than a core's own caches keep.
    std::vector<Scale> f500 = scaling(2000, lib_job(lists[0]),
                                      {read_job(lists[0]), bare_job(lists[0], lens[0])});
    Scale read_scale = f500[1], small_bare_scale = f500[2];
    std::vector<Scale> m200 = scaling(2000, lib_job(lists[1]), {read_job(lists[1])});
    Scale read_magnets_scale = m200[1];
    std::vector<Scale> f65k = scaling(10, lib_job(lists[2]), {bare_job(big_files, lens[2]), fresh_job});
    Scale bare_scale = f65k[1], fresh_scale = f65k[2];
    std::vector<Scale> sl{f500[0], m200[0], f65k[0], scaling(20, lib_job(lists[3]))[0]};

    auto against_baseline = [&](const char *title, const std::vector<Pair> &pairs) {
        std::printf("\n%s\n", title);
        for (size_t k = 0; k < lists.size(); ++k) {
            std::snprintf(fig, sizeof fig, "%.2f x", pairs[k].lib / pairs[k].base);
            std::snprintf(abs, sizeof abs, "library %s, yyjson mutable %s",
                          ms_text(pairs[k].lib).c_str(), ms_text(pairs[k].base).c_str());
            row(lists[k].what, fig, abs, "<= 0.6 x");
        }
    };
    against_baseline("Steady state: the same thread calls again; medians, interleaved", steady);
    against_baseline("First call on a new thread", first);

    std::printf("\nMemory: what an idle thread keeps beyond its last result, and a small "
                "call right after a big one\n");
    if (kept_ok) {
        std::snprintf(fig, sizeof fig, "%.2f MiB", kept_big);
        row("after the 65,536-file listing", fig, "resident, less the result's bytes",
            "<= 1 MiB");
        std::snprintf(fig, sizeof fig, "%.2f MiB", kept_small);
        row("after 500 files that follow it", fig, "resident, less the result's bytes",
            "<= 1 MiB");
    } else {
        row("what an idle thread keeps", "n/a", "could not read /proc/self/status in a child",
            "<= 1 MiB");
    }
    std::snprintf(fig, sizeof fig, "%.2f x", t_after / (t_give + 3 * steady[0].lib));
    std::snprintf(abs, sizeof abs, "%s against giving back %s + 3 x warm %s",
                  ms_text(t_after).c_str(), ms_text(t_give).c_str(),
                  ms_text(steady[0].lib).c_str());
    row("500 files after 65,536", fig, abs, "<= 1 x");

    std::printf("\nThe big files listing against its bare memory traffic (host's copy of the "
                "answer, result written once into a kept buffer, copied once to the caller)\n");
    std::snprintf(fig, sizeof fig, "%.2f x", fl[0] / fl[1]);
    std::snprintf(abs, sizeof abs, "library %s, bare traffic %s", ms_text(fl[0]).c_str(),
                  ms_text(fl[1]).c_str());
    row(big_files.what, fig, abs, "<= 5 x");
    std::snprintf(fig, sizeof fig, "%.2f x", fl[2] / fl[1]);
    std::snprintf(abs, sizeof abs, "yyjson read alone %s, bare traffic %s", ms_text(fl[2]).c_str(),
                  ms_text(fl[1]).c_str());
    row("  for scale: the yyjson read alone", fig, abs, "none");
    std::snprintf(fig, sizeof fig, "%.2f x", fl[3] / fl[1]);
    std::snprintf(abs, sizeof abs, "in fresh pages %s, bare traffic %s", ms_text(fl[3]).c_str(),
                  ms_text(fl[1]).c_str());
    row("  the bare traffic in fresh pages", fig, abs, "none (the memory rule's)");
    if (py_ok) {
        std::snprintf(fig, sizeof fig, "1/%.1f", py / fl[0]);
        std::snprintf(abs, sizeof abs, "library %s, Python %s (%s bytes)", ms_text(fl[0]).c_str(),
                      ms_text(py).c_str(), py_same ? "same" : "OTHER");
    } else {
        std::snprintf(fig, sizeof fig, "n/a");
        std::snprintf(abs, sizeof abs, "the Python peer did not run (%s %s)", python.c_str(),
                      peer.c_str());
    }
    row("  against the Python peer", fig, abs, "<= 1/15");

    std::printf("\nThreads: %d threads against 1, and that as a share of the CPU controls' "
                "scaling in the same rounds: first of a loop of arithmetic on each thread, "
                "after the slash of the same arithmetic in six independent chains, which "
                "fills a core. The threads take batches of work from a queue, as a thread "
                "pool does; below each, every thread does a fixed share\n", kThreads);
    auto share = [&](const std::string &what, const Scale &s, const char *goal) {
        std::snprintf(fig, sizeof fig, "%.2f / %.2f", s.queue.share, s.queue.full_share);
        std::snprintf(abs, sizeof abs,
                      "%.2f x against controls %.2f x, %.2f x: 1 thread %.1f/s, %d %.1f/s, "
                      "uneven %.2f",
                      s.ratio(s.queue), s.queue.ctl, s.queue.full, s.one, kThreads, s.queue.many,
                      s.queue.spread);
        row(what, fig, abs, goal);
        std::snprintf(fig, sizeof fig, "%.2f / %.2f", s.fixed.share, s.fixed.full_share);
        std::snprintf(abs, sizeof abs, "%.2f x against controls %.2f x, %.2f x: %d %.1f/s, spread %.2f",
                      s.ratio(s.fixed), s.fixed.ctl, s.fixed.full, kThreads, s.fixed.many,
                      s.fixed.spread);
        row("  in fixed shares", fig, abs, "none (the slowest CPU sets it)");
    };
    // The second control against the first, over every round: below 1 when
    // the machine's busy threads share cores, whatever the code run on them.
    const Machine &mq = g_machine[static_cast<int>(Split::queue)];
    const Machine &mf = g_machine[static_cast<int>(Split::fixed)];
    std::snprintf(fig, sizeof fig, "%.2f / %.2f", median(mq.full_vs_control),
                  median(mf.full_vs_control));
    std::snprintf(abs, sizeof abs,
                  "its scaling over the first control's, from the queue / in fixed shares, "
                  "median of %zu rounds",
                  mq.full_vs_control.size());
    row("the full-core control itself", fig, abs, "none (below 1: cores are shared)");
    // Where threads share cores, those that do finish last in fixed shares,
    // and do fewer batches from the queue.
    std::snprintf(fig, sizeof fig, "%.2f / %.2f", median(mf.control_spread),
                  median(mf.full_spread));
    std::snprintf(abs, sizeof abs,
                  "in fixed shares, slowest of %d threads over the fastest, for each control",
                  kThreads);
    row("  its threads' spread", fig, abs, "none (1 where no core is shared)");
    std::snprintf(fig, sizeof fig, "%.2f / %.2f", median(mq.control_spread),
                  median(mq.full_spread));
    row("  and how unevenly they take work", fig,
        "from the queue, busiest thread's jobs over the least busy's", "none (1 as above)");
    share("bare traffic of the big files listing", bare_scale, "none (memory's own share)");
    share("  the same in fresh pages each call", fresh_scale, "none (the memory rule's)");
    share("the yyjson read of validate's answer", read_user_scale, "none (cache-resident work's)");
    share("the yyjson read of 500 files alone", read_scale, "none (cache-resident work's)");
    share("the yyjson read of 200 magnets alone", read_magnets_scale,
          "none (cache-resident work's)");
    share("bare traffic of the 500-file listing", small_bare_scale, "none (memory's own share)");
    share("validate", sv, ">= 0.9");
    share(lists[0].what, sl[0], ">= 0.9");
    share(lists[1].what, sl[1], ">= 0.9");
    share(lists[2].what, sl[2], "0.64 to 0.83 before");
    share(lists[3].what, sl[3], "0.66 to 0.90 before");

    std::printf("\nOther figures\n");
    std::snprintf(fig, sizeof fig, "%.1f ns", ns);
    std::snprintf(abs, sizeof abs, "a name, over %zu names of mixed styles", names.size());
    row("season and episode recognition", fig, abs, "< 100 ns");
    if (pk_ok) {
        std::snprintf(fig, sizeof fig, "%.2f x", pk_files);
        std::snprintf(abs, sizeof abs, "%.1f MB resident at the peak; %.1f MB in + out",
                      pk_files_mb, (big_files.answer.size() + lens[2]) / 1e6);
        row("peak memory, 65,536 files", fig, abs, "< 2 x (answer + result)");
        std::snprintf(fig, sizeof fig, "%.2f x", pk_tor);
        std::snprintf(abs, sizeof abs, "%.1f MB resident at the peak; %.1f MB in + out", pk_tor_mb,
                      (lists[3].answer.size() + lens[3]) / 1e6);
        row("peak memory, 10,000 magnets", fig, abs, "< 2 x (answer + result)");
    } else {
        row("peak memory", "n/a", "could not read /proc/self/status in a child", "< 2 x");
    }
#ifdef TVADB_BENCH_TRANSPORT
    same = bench::transport_figures(python, TVADB_BENCH_STANDIN, g_runs) && same;
#endif
    pick_rows();
    return same ? 0 : 1;
}
