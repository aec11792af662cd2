// The benchmark of the listing path and the recogniser, run through the
// public handler record as a host runs them. Every figure is printed as a
// ratio to its baseline from the same run (medians over repeated runs), with
// the absolute times beside it and the goal next to it.
//
//   tvadb_bench [--python PYTHON] [--peer PEER.py] [--quick]
//
// Not a test: it checks nothing but that the jobs compared produce the same
// bytes, and it exits non-zero only when an operation fails.
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "tvrch.h"

#ifndef TVADB_BENCH_PEER
#define TVADB_BENCH_PEER "peer.py"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 65536;
constexpr int kMagnets = 10000;
constexpr int kThreads = 8;
constexpr char kSettings[] = "{\"APIKey\":\"bench-key-0001\"}";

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

// ---------------------------------------------------------------------------
// The host's transport: answers every GET with a malloc'ed copy of one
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

// The caller's buffer, written once in full so that its pages are the
// host's already and no run pays for faulting them in.
struct OutBuf {
    std::vector<char> v;
    explicit OutBuf(size_t n) : v(n, 'Z') {}
    char *p() { return v.data(); }
    int cap() const { return static_cast<int>(v.size()); }
};

// One listing through the handler record; exits on failure, since then no
// figure means anything.
size_t lib_list(const tavrin_io *io, const char *folder, OutBuf *out)
{
    int rc = tvrch_get()->list(io, kSettings, folder, out->p(), out->cap());
    if (rc != TVRCH_OK) {
        std::fprintf(stderr, "list(\"%s\") failed with %d: %s\n", folder, rc, tvadb_last_error());
        std::exit(1);
    }
    return std::strlen(out->p());
}

// ---------------------------------------------------------------------------
// Baselines: the same jobs written directly with yyjson's mutable API. They
// take the answer from the same transport and end, as the library does, with
// the listing in the caller's buffer.
// ---------------------------------------------------------------------------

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

// Takes the answer from the transport, hands the result to the caller's
// buffer and releases everything, like a library call.
template <typename Build>
size_t mut_job(const tavrin_io *io, OutBuf *out, Build build)
{
    char *body = nullptr;
    long code = 0;
    char *err = nullptr;
    if (io->http_get(io->ctx, "https://bench/", &body, &code, &err) != 0 || !body)
        std::exit(1);
    yyjson_doc *doc = yyjson_read(body, std::strlen(body), 0);
    std::free(body);
    yyjson_mut_doc *md = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val *arr = yyjson_mut_arr(md);
    yyjson_mut_doc_set_root(md, arr);
    build(yyjson_obj_get(yyjson_doc_get_root(doc), "data"), md, arr);
    size_t len = 0;
    char *json = yyjson_mut_write(md, 0, &len);
    if (!json || len + 1 > out->v.size())
        std::exit(1);
    std::memcpy(out->p(), json, len + 1);
    std::free(json);
    yyjson_mut_doc_free(md);
    yyjson_doc_free(doc);
    return len;
}

size_t mut_files(const tavrin_io *io, OutBuf *out)
{
    return mut_job(io, out, [](yyjson_val *data, yyjson_mut_doc *md, yyjson_mut_val *arr) {
        yyjson_val *m = yyjson_arr_get_first(yyjson_obj_get(data, "magnets"));
        yyjson_val *files = yyjson_obj_get(m, "files");
        std::string path;
        size_t i, max;
        yyjson_val *node;
        yyjson_arr_foreach(files, i, max, node) mut_flatten(node, &path, md, arr);
    });
}

size_t mut_torrents(const tavrin_io *io, OutBuf *out)
{
    return mut_job(io, out, [](yyjson_val *data, yyjson_mut_doc *md, yyjson_mut_val *arr) {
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
            int k = std::snprintf(num, sizeof num, "m%lld",
                                  static_cast<long long>(yyjson_get_sint(id)));
            yyjson_mut_val *item = yyjson_mut_arr_add_obj(md, arr);
            yyjson_mut_val *path = yyjson_mut_strncpy(md, num, static_cast<size_t>(k));
            const char *kept = yyjson_mut_get_str(path);
            yyjson_mut_obj_add_strn(md, item, "name", yyjson_get_str(fn), yyjson_get_len(fn));
            yyjson_mut_obj_add_val(md, item, "path", path);
            yyjson_mut_obj_add_true(md, item, "folder");
            yyjson_mut_obj_add_sint(md, item, "size",
                                    yyjson_is_int(sz) ? yyjson_get_sint(sz) : -1);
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
                        : static_cast<long long>(static_cast<long double>(yyjson_get_sint(dl)) *
                                                 100 / s);
            if (p >= 0)
                yyjson_mut_obj_add_sint(md, item, "progress", p);
        }
    });
}

// ---------------------------------------------------------------------------
// Timing helpers
// ---------------------------------------------------------------------------

// Runs two jobs alternately, `g_runs` times each after one warm-up, and
// returns their median times in ms.
template <typename A, typename B>
void race(A a, B b, double *ma, double *mb)
{
    a();
    b();
    std::vector<double> ta, tb;
    for (int i = 0; i < g_runs; ++i) {
        auto t0 = Clock::now();
        a();
        ta.push_back(ms_since(t0));
        t0 = Clock::now();
        b();
        tb.push_back(ms_since(t0));
    }
    *ma = median(ta);
    *mb = median(tb);
}

// Runs `threads` threads that each first run prepare(t), then, all together
// once every one is ready, work(t). Returns the ms from that start to the
// last one's end.
template <typename Prepare, typename Work>
double run_together(int threads, Prepare prepare, Work work)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t) {
        ts.emplace_back([&, t] {
            prepare(t);
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            work(t);
        });
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    auto t0 = Clock::now();
    go = true;
    for (auto &th : ts)
        th.join();
    return ms_since(t0);
}

// Throughput of `threads` host threads, each with its own transport and
// buffer, each running `per_thread` listings after a first one: listings
// per second.
double throughput(const std::string &answer, const char *folder, int threads, int per_thread,
                  size_t bufsize)
{
    std::vector<Canned> ctx(static_cast<size_t>(threads), Canned{&answer});
    std::vector<tavrin_io> ios;
    std::vector<OutBuf> bufs;
    for (int t = 0; t < threads; ++t) {
        ios.push_back(canned_io(&ctx[static_cast<size_t>(t)]));
        bufs.emplace_back(bufsize);
    }
    auto one = [&](int t) {
        lib_list(&ios[static_cast<size_t>(t)], folder, &bufs[static_cast<size_t>(t)]);
    };
    double ms = run_together(threads, one, [&](int t) {
        for (int i = 0; i < per_thread; ++i)
            one(t);
    });
    return threads * per_thread / (ms / 1000.0);
}

// The machine's own ceiling for the thread figures: `threads` threads, each
// copying its own buffer of `bytes` into another `rounds` times, as bytes
// copied per second.
double copy_rate(int threads, size_t bytes, int rounds)
{
    std::vector<std::vector<char>> from(static_cast<size_t>(threads), std::vector<char>(bytes, 'a'));
    std::vector<std::vector<char>> to(static_cast<size_t>(threads), std::vector<char>(bytes, 'b'));
    double ms = run_together(threads, [](int) {}, [&](int t) {
        char *src = from[static_cast<size_t>(t)].data();
        char *dst = to[static_cast<size_t>(t)].data();
        for (int i = 0; i < rounds; ++i) {
            std::memcpy(dst, src, bytes);
            // The next copy cannot be skipped: its source depends on this one.
            src[static_cast<size_t>(i) % bytes] ^= dst[bytes - 1];
        }
    });
    return static_cast<double>(threads) * rounds * static_cast<double>(bytes) / (ms / 1000.0);
}

double copy_scaling(size_t bytes, double *one, double *many)
{
    std::vector<double> a, b;
    int rounds = std::max(3, g_runs / 3);
    for (int i = 0; i < rounds; ++i) {
        a.push_back(copy_rate(1, bytes, 20));
        b.push_back(copy_rate(kThreads, bytes, 20));
    }
    *one = median(a);
    *many = median(b);
    return *many / *one;
}

double scaling(const std::string &answer, const char *folder, int per_thread, size_t bufsize,
               double *one_ps, double *many_ps)
{
    std::vector<double> one, many;
    int rounds = std::max(3, g_runs / 3);
    for (int i = 0; i < rounds; ++i) {
        one.push_back(throughput(answer, folder, 1, per_thread, bufsize));
        many.push_back(throughput(answer, folder, kThreads, per_thread, bufsize));
    }
    *one_ps = median(one);
    *many_ps = median(many);
    return *many_ps / *one_ps;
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

int peak_child(const char *which)
{
    bool files = std::strcmp(which, "files") == 0;
    std::string answer = files ? bench::files_answer(kFiles) : bench::status_answer(kMagnets);
    std::string folder = files ? "m" + std::to_string(bench::kBigMagnetId) : "torrents";
    OutBuf out(answer.size() * 4);
    Canned c{&answer};
    tavrin_io io = canned_io(&c);
    long before = status_kib("VmRSS:");
    size_t len = lib_list(&io, folder.c_str(), &out);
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

void row(const char *what, const char *figure, const char *absolute, const char *goal)
{
    std::printf("  %-34s %-16s %-52s goal %s\n", what, figure, absolute, goal);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string python = "python3";
    std::string peer = TVADB_BENCH_PEER;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak-child") == 0 && i + 1 < argc)
            return peak_child(argv[i + 1]);
        if (std::strcmp(argv[i], "--python") == 0 && i + 1 < argc)
            python = argv[++i];
        else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc)
            peer = argv[++i];
        else if (std::strcmp(argv[i], "--quick") == 0)
            g_runs = 5;
        else {
            std::fprintf(stderr, "usage: %s [--python PYTHON] [--peer PEER.py] [--quick]\n",
                         argv[0]);
            return 2;
        }
    }

    const std::string files = bench::files_answer(kFiles);
    const std::string status = bench::status_answer(kMagnets);
    const std::string mfolder = "m" + std::to_string(bench::kBigMagnetId);
    std::printf("tvadb benchmark: %u threads available (nproc), %s; medians of %d runs\n",
                std::thread::hardware_concurrency(), cpu_model().c_str(), g_runs);

    // Peak memory first, in fresh processes, before this one holds anything.
    double pk_files = 0, pk_files_mb = 0, pk_tor = 0, pk_tor_mb = 0;
    bool pk_ok = peak(argv[0], "files", &pk_files, &pk_files_mb) &&
                 peak(argv[0], "torrents", &pk_tor, &pk_tor_mb);

    Canned cf{&files};
    Canned cs{&status};
    tavrin_io iof = canned_io(&cf);
    tavrin_io ios = canned_io(&cs);
    OutBuf lib_out(files.size() * 4);
    OutBuf base_out(files.size() * 4);

    // The baselines are the same job only if they write the same bytes.
    size_t flen = lib_list(&iof, mfolder.c_str(), &lib_out);
    size_t fbase = mut_files(&iof, &base_out);
    bool files_same = flen == fbase && std::memcmp(lib_out.p(), base_out.p(), flen) == 0;
    size_t slen = lib_list(&ios, "torrents", &lib_out);
    size_t sbase = mut_torrents(&ios, &base_out);
    bool status_same = slen == sbase && std::memcmp(lib_out.p(), base_out.p(), slen) == 0;

    std::printf("answers: /magnet/files %d files, %.2f MB in, %.2f MB of listing out; "
                "/magnet/status %d magnets, %.2f MB in, %.2f MB out\n",
                kFiles, files.size() / 1e6, flen / 1e6, kMagnets, status.size() / 1e6,
                slen / 1e6);
    std::printf("same bytes as the yyjson-mutable job: list(\"m<id>\") %s, list(\"torrents\") %s\n",
                files_same ? "yes" : "NO", status_same ? "yes" : "NO");

    double lf = 0, bf = 0, ls = 0, bs = 0;
    race([&] { lib_list(&iof, mfolder.c_str(), &lib_out); },
         [&] { mut_files(&iof, &base_out); }, &lf, &bf);
    race([&] { lib_list(&ios, "torrents", &lib_out); }, [&] { mut_torrents(&ios, &base_out); },
         &ls, &bs);

    // Python peer of the files listing.
    char apath[] = "/tmp/tvadb-bench-answer.XXXXXX";
    int fd = mkstemp(apath);
    double py = 0;
    bool py_ok = false;
    bool py_same = false;
    std::string opath = std::string(apath) + ".out";
    if (fd >= 0) {
        bool wrote = write(fd, files.data(), files.size()) == static_cast<ssize_t>(files.size());
        close(fd);
        py_ok = wrote && python_peer(python, peer, apath, opath, &py);
        if (py_ok) {
            lib_list(&iof, mfolder.c_str(), &lib_out);
            std::string pout = read_all(opath);
            py_same = pout.size() == flen && std::memcmp(pout.data(), lib_out.p(), flen) == 0;
        }
        unlink(apath);
        unlink(opath.c_str());
    }

    std::vector<std::string> names;
    for (uint64_t i = 0; i < 4096; ++i)
        names.push_back(bench::season_name(i));
    double ns = season_ns(names);

    double f1 = 0, f8 = 0, s1 = 0, s8 = 0;
    double fscale = scaling(files, mfolder.c_str(), 3, files.size() * 4, &f1, &f8);
    double sscale = scaling(status, "torrents", 20, files.size() * 4, &s1, &s8);
    double c1 = 0, c8 = 0;
    double cscale = copy_scaling(flen, &c1, &c8);

    char fig[64], abs[160];
    std::printf("\n");
    std::snprintf(fig, sizeof fig, "%.2f x", lf / bf);
    std::snprintf(abs, sizeof abs, "library %.1f ms, yyjson mutable %.1f ms", lf, bf);
    row("list(\"m<id>\") vs yyjson mutable", fig, abs, "<= 0.6 x");
    if (py_ok) {
        std::snprintf(fig, sizeof fig, "1/%.1f", py / lf);
        std::snprintf(abs, sizeof abs, "library %.1f ms, Python %.1f ms (%s bytes)", lf, py,
                      py_same ? "same" : "OTHER");
    } else {
        std::snprintf(fig, sizeof fig, "n/a");
        std::snprintf(abs, sizeof abs, "the Python peer did not run (%s %s)", python.c_str(),
                      peer.c_str());
    }
    row("list(\"m<id>\") vs Python peer", fig, abs, "<= 1/15 (library time / Python time)");
    std::snprintf(fig, sizeof fig, "%.2f x", ls / bs);
    std::snprintf(abs, sizeof abs, "library %.2f ms, yyjson mutable %.2f ms", ls, bs);
    row("list(\"torrents\") vs yyjson mutable", fig, abs, "<= 0.6 x");
    std::snprintf(fig, sizeof fig, "%.1f ns/name", ns);
    std::snprintf(abs, sizeof abs, "%zu names of mixed styles", names.size());
    row("season and episode recognition", fig, abs, "< 100 ns/name");
    if (pk_ok) {
        std::snprintf(fig, sizeof fig, "%.2f x", pk_files);
        std::snprintf(abs, sizeof abs, "%.1f MB resident at the peak; %.1f MB in + out",
                      pk_files_mb, (files.size() + flen) / 1e6);
        row("peak memory, list(\"m<id>\")", fig, abs, "< 2 x (answer + result)");
        std::snprintf(fig, sizeof fig, "%.2f x", pk_tor);
        std::snprintf(abs, sizeof abs, "%.1f MB resident at the peak; %.1f MB in + out",
                      pk_tor_mb, (status.size() + slen) / 1e6);
        row("peak memory, list(\"torrents\")", fig, abs, "< 2 x (answer + result)");
    } else {
        row("peak memory", "n/a", "could not read /proc/self/status in a child", "< 2 x");
    }
    std::snprintf(fig, sizeof fig, "%.2f x", fscale);
    std::snprintf(abs, sizeof abs, "1 thread %.1f/s, %d threads %.1f/s", f1, kThreads, f8);
    row("8 threads vs 1, list(\"m<id>\")", fig, abs, ">= 6 x");
    std::snprintf(fig, sizeof fig, "%.2f x", sscale);
    std::snprintf(abs, sizeof abs, "1 thread %.0f/s, %d threads %.0f/s", s1, kThreads, s8);
    row("8 threads vs 1, list(\"torrents\")", fig, abs, ">= 6 x");
    std::snprintf(fig, sizeof fig, "%.2f x", cscale);
    std::snprintf(abs, sizeof abs, "memcpy of %.1f MB: 1 thread %.1f GB/s, %d threads %.1f GB/s",
                  flen / 1e6, c1 / 1e9, kThreads, c8 / 1e9);
    row("8 threads vs 1, plain memcpy", fig, abs, "none (the machine's own ceiling)");
    return files_same && status_same ? 0 : 1;
}
