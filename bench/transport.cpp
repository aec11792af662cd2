// The HTTP transport library against the stand-in service on a loopback
// port: requests a second through one record from 1 and 8 threads, beside
// a plain libcurl loop with one easy handle per thread that sends the same
// requests; the connections each opens; and, with pacing on, the most
// requests of one key the stand-in receives in any second.
#include "transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavrin-http.h"
#include "tvrch.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "bench-key-0001";
constexpr char kAgent[] = "tvadb-bench";
constexpr char kUserAgent[] = "tvadb-bench/1";
constexpr char kSuccess[] = "{\"status\":\"success\"";
constexpr int kThreads = 8;
constexpr int kPerThread = 100;  // requests a thread on 8 threads
constexpr int kAlone = 400;      // requests on 1 thread
constexpr int kPacedPerThread = 6;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The CPU time this process has used, its threads' user and system time,
// in seconds.
double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void line(const std::string &what, const char *figure, const char *absolute, const char *goal)
{
    std::printf("  %-38s %-12s %-58s goal %s\n", what.c_str(), figure, absolute, goal);
}

size_t count_lines(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    size_t n = 0;
    for (int c; (c = std::fgetc(f)) != EOF;)
        n += c == '\n';
    std::fclose(f);
    return n;
}

std::string last_line(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "";
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The first failure of any thread, to show at the end.
class Failure {
public:
    void note(const std::string &why)
    {
        std::lock_guard<std::mutex> g(mu_);
        if (first_.empty())
            first_ = why;
    }
    std::string first()
    {
        std::lock_guard<std::mutex> g(mu_);
        return first_;
    }

private:
    std::mutex mu_;
    std::string first_;
};

// ---------------------------------------------------------------------------
// The stand-in service, in a process of its own
// ---------------------------------------------------------------------------

class Standin {
public:
    Standin(const std::string &python, const std::string &script)
    {
        char tmpl[] = "/tmp/tvadb-bench-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        log_ = dir_ + "/requests.log";
        conns_ = dir_ + "/connections.log";
        arrivals_ = dir_ + "/arrivals.log";
        int out[2];
        if (pipe(out) != 0)
            return;
        std::vector<std::string> args = {python,  script,        "--key",  kKey,
                                         "--log",   log_,          "--connections", conns_,
                                         "--arrivals", arrivals_};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with the benchmark, however the benchmark ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(out[0]);
            close(out[1]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        // Its first line is the port.
        std::string first;
        auto t0 = Clock::now();
        while (pid_ > 0 && first.find('\n') == std::string::npos && seconds_since(t0) < 20) {
            pollfd p = {out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char c[64];
            ssize_t n = read(out[0], c, sizeof c);
            if (n <= 0)
                break;
            first.append(c, static_cast<size_t>(n));
        }
        close(out[0]);
        port_ = std::atoi(first.c_str());
    }
    ~Standin()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) {
            unlink(log_.c_str());
            unlink(conns_.c_str());
            unlink(arrivals_.c_str());
            rmdir(dir_.c_str());
        }
    }
    Standin(const Standin &) = delete;
    Standin &operator=(const Standin &) = delete;

    bool up() const { return pid_ > 0 && port_ > 0; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string &log() const { return log_; }
    size_t connections() const { return count_lines(conns_); }
    // When each API request arrived (its monotonic clock, in seconds), from
    // the `from`-th on.
    std::vector<double> arrivals(size_t from) const
    {
        std::vector<double> t;
        FILE *f = std::fopen(arrivals_.c_str(), "r");
        for (double v; f && std::fscanf(f, "%lf", &v) == 1;)
            t.push_back(v);
        if (f)
            std::fclose(f);
        t.erase(t.begin(), t.begin() + static_cast<long>(std::min(from, t.size())));
        return t;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string dir_, log_, conns_, arrivals_;
};

// The most of `times` (seconds, in order) that fall in any one second.
int most_in_a_second(const std::vector<double> &t)
{
    int most = 0;
    for (size_t i = 0, j = 0; i < t.size(); ++i) {
        while (j < t.size() && t[j] < t[i] + 1.0)
            ++j;
        most = std::max(most, static_cast<int>(j - i));
    }
    return most;
}

// ---------------------------------------------------------------------------
// The two clients
// ---------------------------------------------------------------------------

// A request through a transport record: the URL the library builds, under
// its own base, with the key in the query; the record sends it to the
// stand-in with the key in a header.
bool record_get(const tavrin_io *io, const std::string &url, Failure *why)
{
    char *b = nullptr, *e = nullptr;
    long code = 0;
    int rc = io->http_get(io->ctx, url.c_str(), &b, &code, &e);
    bool ok = rc == 0 && b && code == 200 && std::strncmp(b, kSuccess, sizeof kSuccess - 1) == 0;
    if (!ok)
        why->note(e ? e : b ? "HTTP " + std::to_string(code) + ": " + b : "no answer");
    auto release = io->free_buf ? io->free_buf : +[](void *, void *p) { std::free(p); };
    release(io->ctx, b);
    release(io->ctx, e);
    return ok;
}

// The baseline: one easy handle a thread, kept between runs as a host's
// loop keeps it, sending the same request (same URL at the stand-in, same
// header, same agent) and collecting the answer in a malloc'ed block as the
// record does.
struct Body {
    char *p = nullptr;
    size_t n = 0;
};

size_t collect(char *data, size_t size, size_t count, void *user)
{
    Body *b = static_cast<Body *>(user);
    size_t add = size * count;
    char *p = static_cast<char *>(std::realloc(b->p, b->n + add + 1));
    if (!p)
        return 0;
    std::memcpy(p + b->n, data, add);
    b->p = p;
    b->n += add;
    b->p[b->n] = '\0';
    return add;
}

class PlainCurl {
public:
    explicit PlainCurl(const std::string &url) : url_(url)
    {
        h_ = curl_easy_init();
        std::string auth = std::string("Authorization: Bearer ") + kKey;
        headers_ = curl_slist_append(nullptr, auth.c_str());
    }
    ~PlainCurl()
    {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(h_);
    }
    PlainCurl(const PlainCurl &) = delete;
    PlainCurl &operator=(const PlainCurl &) = delete;

    bool get(Failure *why)
    {
        Body body;
        curl_easy_setopt(h_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(h_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(h_, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(h_, CURLOPT_PROXY, "");
        curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &body);
        CURLcode rc = curl_easy_perform(h_);
        long code = 0;
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &code);
        bool ok = rc == CURLE_OK && body.p && code == 200 &&
                  std::strncmp(body.p, kSuccess, sizeof kSuccess - 1) == 0;
        if (!ok)
            why->note(rc != CURLE_OK ? curl_easy_strerror(rc) : "HTTP " + std::to_string(code));
        std::free(body.p);
        return ok;
    }

private:
    std::string url_;
    CURL *h_ = nullptr;
    curl_slist *headers_ = nullptr;
};

// ---------------------------------------------------------------------------
// Running threads together
// ---------------------------------------------------------------------------

// Runs work(t) on `threads` threads started together; returns the seconds
// from the start to the last one's end. `ok` ends false when any returned
// false.
double together(int threads, const std::function<bool(int)> &work, bool *ok)
{
    std::mutex mu;
    std::condition_variable cv;
    int ready = 0;
    bool go = false;
    std::atomic<bool> all_ok{true};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t) {
        ts.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> g(mu);
                ++ready;
                cv.notify_all();
                cv.wait(g, [&] { return go; });
            }
            if (!work(t))
                all_ok = false;
        });
    }
    Clock::time_point t0;
    {
        std::unique_lock<std::mutex> g(mu);
        cv.wait(g, [&] { return ready == threads; });
        t0 = Clock::now();
        go = true;
    }
    cv.notify_all();
    for (std::thread &th : ts)
        th.join();
    *ok = *ok && all_ok;
    return seconds_since(t0);
}

std::string options(const Standin &s, bool pace)
{
    return "{\"APIBase\":\"" + s.origin() + "/v4\",\"Pace\":" + (pace ? "true" : "false") +
           ",\"Retries\":0,\"Proxy\":\"\",\"UserAgent\":\"" + kUserAgent + "\"}";
}

struct Record {
    tavrin_io *io = nullptr;
    explicit Record(const std::string &opts)
    {
        char err[512] = "";
        io = tavrin_http_new(opts.c_str(), err, sizeof err);
        if (!io)
            std::fprintf(stderr, "transport: %s\n", err);
    }
    ~Record() { tavrin_http_free(io); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
};

}  // namespace

bool transport_figures(const std::string &python, const std::string &standin, int runs)
{
    std::printf("\nThe HTTP transport library against the stand-in service on this machine (one "
                "record against a libcurl loop with a handle per thread, the same requests)\n");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Standin s(python, standin);
    if (!s.up()) {
        line("transport figures", "n/a", ("the stand-in did not start: " + standin).c_str(),
             "none");
        return false;
    }
    const std::string url = std::string(tvadb_base_url()) + "/user?agent=" + kAgent +
                            "&apikey=" + kKey;
    const std::string plain_url = s.origin() + "/v4/user?agent=" + kAgent;
    Failure why;
    bool ok = true;
    char fig[64], abs[192];

    // The same request at the stand-in, whichever client sent it.
    Record steady(options(s, false));
    if (!steady.io)
        return false;
    ok = record_get(steady.io, url, &why);
    std::string by_record = last_line(s.log());
    std::vector<std::unique_ptr<PlainCurl>> plain;
    for (int t = 0; t < kThreads; ++t)
        plain.emplace_back(new PlainCurl(plain_url));
    ok = plain[0]->get(&why) && ok;
    std::string by_plain = last_line(s.log());
    std::printf("the stand-in received from both: %s%s%s\n", by_record.c_str(),
                by_record == by_plain ? "" : ", and from the loop: ",
                by_record == by_plain ? "" : by_plain.c_str());

    // Requests a second, in rounds of one run of each client, the two in
    // turn and each first in every other round, after one run of each. A
    // ratio is the median over the rounds of the record's rate over the
    // loop's in the same round, so that both meet the host at one moment.
    // Beside it, what each client's own process spends on the CPU a request,
    // which the stand-in's speed does not enter.
    struct Rates {
        std::vector<double> record, plain, ratio, cpu_record, cpu_plain, cpu_ratio;
    } alone, eight;
    auto record_run = [&](int threads, int each) {
        return threads * each / together(threads, [&](int) {
            for (int i = 0; i < each; ++i)
                if (!record_get(steady.io, url, &why))
                    return false;
            return true;
        }, &ok);
    };
    auto plain_run = [&](int threads, int each) {
        return threads * each / together(threads, [&](int t) {
            for (int i = 0; i < each; ++i)
                if (!plain[static_cast<size_t>(t)]->get(&why))
                    return false;
            return true;
        }, &ok);
    };
    auto round = [&](Rates *into, int threads, int each, bool plain_first) {
        double a = 0, b = 0, ca = 0, cb = 0;
        for (int k = 0; k < 2; ++k) {
            bool plain_now = (k == 0) == plain_first;
            double c0 = cpu_seconds();
            (plain_now ? b : a) =
                plain_now ? plain_run(threads, each) : record_run(threads, each);
            (plain_now ? cb : ca) = (cpu_seconds() - c0) * 1e6 / (threads * each);
        }
        into->record.push_back(a);
        into->plain.push_back(b);
        into->ratio.push_back(a / b);
        into->cpu_record.push_back(ca);
        into->cpu_plain.push_back(cb);
        into->cpu_ratio.push_back(ca / cb);
    };
    record_run(kThreads, kPerThread / 4);
    plain_run(kThreads, kPerThread / 4);
    const int rounds = 2 * runs + 1;
    for (int r = 0; r < rounds; ++r) {
        round(&alone, 1, kAlone, r % 2);
        round(&eight, kThreads, kPerThread, r % 2);
    }
    plain.clear();
    for (const auto &row : {std::make_pair("1 thread", &alone), std::make_pair("8 threads", &eight)}) {
        std::snprintf(fig, sizeof fig, "%.2f x", median_of(row.second->ratio));
        std::snprintf(abs, sizeof abs, "%.0f requests a second against %.0f (%d rounds)",
                      median_of(row.second->record), median_of(row.second->plain), rounds);
        line(std::string("requests a second, ") + row.first, fig, abs, "none (the stand-in's)");
        std::snprintf(fig, sizeof fig, "%.2f x", median_of(row.second->cpu_ratio));
        std::snprintf(abs, sizeof abs, "%.1f us of CPU a request against %.1f",
                      median_of(row.second->cpu_record), median_of(row.second->cpu_plain));
        line("  the client's CPU a request", fig, abs, "none");
    }
    std::snprintf(fig, sizeof fig, "%.2f x", median_of(eight.record) / median_of(alone.record));
    std::snprintf(abs, sizeof abs, "the loop %.2f x; the stand-in is one Python process",
                  median_of(eight.plain) / median_of(alone.plain));
    line("  8 threads against 1", fig, abs, "none (the stand-in's)");

    // Connections: a fresh record, and fresh handles, for 8 threads making
    // 100 requests each.
    size_t before = s.connections();
    {
        Record fresh(options(s, false));
        if (!fresh.io)
            return false;
        together(kThreads, [&](int) {
            for (int i = 0; i < kPerThread; ++i)
                if (!record_get(fresh.io, url, &why))
                    return false;
            return true;
        }, &ok);
    }
    size_t by_record_conns = s.connections() - before;
    before = s.connections();
    together(kThreads, [&](int) {
        PlainCurl p(plain_url);
        for (int i = 0; i < kPerThread; ++i)
            if (!p.get(&why))
                return false;
        return true;
    }, &ok);
    size_t by_plain_conns = s.connections() - before;
    std::snprintf(fig, sizeof fig, "%zu", by_record_conns);
    std::snprintf(abs, sizeof abs, "8 threads x 100 requests, a new record; the loop opened %zu",
                  by_plain_conns);
    line("connections opened", fig, abs, "<= 8");

    // Pacing on: the most requests of the one key the stand-in received in
    // any second, from 8 threads on one record, then from two records of 4
    // threads each.
    for (int records : {1, 2}) {
        Record a(options(s, true)), b(options(s, true));
        if (!a.io || !b.io)
            return false;
        size_t before_paced = s.arrivals(0).size();
        together(kThreads, [&](int t) {
            const tavrin_io *io = records == 2 && t % 2 ? b.io : a.io;
            for (int i = 0; i < kPacedPerThread; ++i)
                if (!record_get(io, url, &why))
                    return false;
            return true;
        }, &ok);
        std::vector<double> t = s.arrivals(before_paced);
        size_t all = t.size();
        double span = t.empty() ? 0 : t.back() - t.front();
        int most = most_in_a_second(t);
        std::snprintf(fig, sizeof fig, "%d", most);
        std::snprintf(abs, sizeof abs, "%zu requests received from first to last in %.2f s", all,
                      span);
        line(records == 1 ? "most of one key in a second, paced" : "  the same, 2 records of 4 threads",
             fig, abs, "<= 12");
    }
    if (!why.first().empty())
        std::printf("a request failed: %s\n", why.first().c_str());
    return ok;
}

}  // namespace bench
