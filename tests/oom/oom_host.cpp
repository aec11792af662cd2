// Allocation failure as a host meets it: the shared object loaded with
// dlopen (as a media player loads it) or linked, every allocation on the
// calling thread counted, the C library's own on the library's behalf
// included (thread-local blocks, destructor registration, key storage), and
// every operation run as a thread's first call and as a later one, with the
// k-th allocation failing once or every allocation from the k-th on.
//
// Each run happens in a child process of its own, so a run that ends the
// process (as the C library does when it cannot make a thread's
// thread-local storage) is counted as a bad point instead of ending the
// test. A good point is the exact result, or TVRCH_E_PROTOCOL with the last
// error "out of memory" and in the caller's buffer its error document or "".
//
// malloc and its kin, mmap and mremap are replaced in this program; they
// fail only on the thread under test while it is armed. The transport here
// serves its answers with the C library's allocator directly, so only the
// library's allocations are counted.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tavrin-io.h"
#include "tvrch.h"

extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t k, size_t n);
void *__libc_realloc(void *p, size_t n);
void *__libc_memalign(size_t a, size_t n);
void __libc_free(void *p);
}

namespace {

std::atomic<bool> g_armed{false};
std::atomic<unsigned long> g_victim{0};
std::atomic<long> g_seen{0};
long g_fail_at = 0;
bool g_lasting = false;

bool should_fail()
{
    if (!g_armed.load(std::memory_order_relaxed) ||
        g_victim.load(std::memory_order_relaxed) != static_cast<unsigned long>(pthread_self()))
        return false;
    long n = g_seen.fetch_add(1) + 1;
    return n == g_fail_at || (g_lasting && n > g_fail_at);
}

}  // namespace

extern "C" {

void *malloc(size_t n)
{
    return should_fail() ? nullptr : __libc_malloc(n);
}

void *calloc(size_t k, size_t n)
{
    return should_fail() ? nullptr : __libc_calloc(k, n);
}

void *realloc(void *p, size_t n)
{
    return should_fail() ? nullptr : __libc_realloc(p, n);
}

void *memalign(size_t a, size_t n)
{
    return should_fail() ? nullptr : __libc_memalign(a, n);
}

void *aligned_alloc(size_t a, size_t n)
{
    return should_fail() ? nullptr : __libc_memalign(a, n);
}

int posix_memalign(void **out, size_t a, size_t n)
{
    if (should_fail())
        return ENOMEM;
    void *p = __libc_memalign(a, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void *mmap(void *a, size_t n, int prot, int flags, int fd, off_t off)
{
    if (should_fail()) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return reinterpret_cast<void *>(syscall(SYS_mmap, a, n, prot, flags, fd, off));
}

void *mremap(void *a, size_t n, size_t m, int flags, ...)
{
    if (should_fail()) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return reinterpret_cast<void *>(syscall(SYS_mremap, a, n, m, flags, nullptr));
}

}  // extern "C"

namespace {

// The library's entry points, from dlsym or from the link.
struct api {
    const tvrch_handler *(*get)(void);
    const char *(*result)(void);
    const char *(*error)(void);
    int (*allow_writes)(int);
};

api load()
{
#ifdef TVADB_OOM_DLOPEN
    void *h = dlopen(TVADB_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        std::abort();
    }
    api a;
    a.get = reinterpret_cast<const tvrch_handler *(*)(void)>(dlsym(h, "tvrch_get"));
    a.result = reinterpret_cast<const char *(*)(void)>(dlsym(h, "tvadb_result_json"));
    a.error = reinterpret_cast<const char *(*)(void)>(dlsym(h, "tvadb_last_error"));
    a.allow_writes = reinterpret_cast<int (*)(int)>(dlsym(h, "tvadb_allow_writes"));
    if (!a.get || !a.result || !a.error || !a.allow_writes)
        std::abort();
    return a;
#else
    return api{tvrch_get, tvadb_result_json, tvadb_last_error, tvadb_allow_writes};
#endif
}

const api &lib()
{
    static const api a = load();
    return a;
}

// The transport: fixed answers by method and URL, each handed out as a block
// of the C library's own allocator.
std::map<std::string, std::pair<long, std::string>> g_routes;

char *copy_of(const std::string &s)
{
    char *p = static_cast<char *>(__libc_malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The transport's own work is not the library's: not counted.
int serve(const std::string &key, char **b, long *code)
{
    auto it = g_routes.find(key);
    if (it == g_routes.end())
        return -1;
    *code = it->second.first;
    *b = copy_of(it->second.second);
    return 0;
}

int t_get(void *, const char *url, char **b, long *code, char **)
{
    bool armed = g_armed.exchange(false);
    int rc = serve(std::string("GET ") + url, b, code);
    g_armed = armed;
    return rc;
}

int t_post(void *, const char *url, const char *, const char *, char **b, long *code, char **)
{
    bool armed = g_armed.exchange(false);
    int rc = serve(std::string("POST ") + url, b, code);
    g_armed = armed;
    return rc;
}

void t_free(void *, void *p)
{
    __libc_free(p);
}

const tavrin_io kIo = {nullptr, t_get, t_post, t_free};

const std::string kBase = std::string("https://") + TVADB_API_HOST + "/v4";
const std::string kQuery = "?agent=moravel&apikey=key-12345";
const std::string kSettings = R"({"APIKey":"key-12345"})";

std::string url(const std::string &ep, const std::string &extra = "")
{
    return kBase + ep + kQuery + extra;
}

std::string ok(const std::string &data)
{
    return R"({"status":"success","data":)" + data + "}";
}

struct Scenario {
    const char *name;
    std::map<std::string, std::pair<long, std::string>> routes;
    bool writes;
    std::function<int(const tvrch_handler *, char *, int)> run;
    std::string want;
};

const std::string kMagnet = "magnet:?xt=urn:btih:" + std::string(40, 'a');
const std::string kReadyCfg = R"({"Link":")" + kMagnet + R"(","Season":1,"Episode":1})";
const std::string kTorrent =
    "d8:announce3:abc4:infod6:lengthi5e4:name1:a12:piece lengthi9e6:pieces20:"
    "ABCDEFGHIJKLMNOPQRSTee";

std::vector<Scenario> scenarios()
{
    const std::string rec = R"({"magnet":")" + kMagnet + R"(","id":7,"ready":true})";
    const std::string trec = R"({"name":"a","id":8,"ready":false})";
    return {
        {"validate",
         {{"GET " + url("/user"), {200, ok("{}")}}},
         false,
         [](const tvrch_handler *h, char *o, int c) {
             return h->validate(&kIo, R"({"APIKey":"key-12345","ID":"acct-1"})", o, c);
         },
         R"({"ClientId":"moravel","RuntimeType":"ALLDEBRID","ID":"acct-1"})"},
        {"list torrents",
         {{"GET " + url("/magnet/status"),
           {200, R"({"status":"error","error":{"code":"DISCONTINUED","message":"gone"}})"}},
          {"GET https://" TVADB_API_HOST "/v4.1/magnet/status" + kQuery,
           {200, ok(R"({"magnets":[{"id":1,"filename":"A","size":5}]})")}}},
         false,
         [](const tvrch_handler *h, char *o, int c) {
             return h->list(&kIo, kSettings.c_str(), "torrents", o, c);
         },
         R"([{"name":"A","path":"m1","folder":true,"size":5,"id":"m1","locator":"m1"}])"},
        {"list files",
         {{"GET " + url("/magnet/files", "&id[]=4"),
           {200, ok(R"({"magnets":[{"id":4,"files":[{"n":"D","e":[{"n":"x.mkv","s":1,"l":"L"}]}]}]})")}}},
         false,
         [](const tvrch_handler *h, char *o, int c) {
             return h->list(&kIo, kSettings.c_str(), "m4", o, c);
         },
         R"([{"name":"D/x.mkv","path":"D/x.mkv","folder":false,"size":1,"locator":"L","id":"D/x.mkv"}])"},
        {"stream",
         {{"GET " + url("/link/unlock", "&link=L%201"),
           {200, ok(R"({"link":"https://dl/x","filename":"x.mkv","filesize":3})")}}},
         false,
         [](const tvrch_handler *h, char *o, int c) {
             return h->stream_url(&kIo, kSettings.c_str(), R"({"locator":"L 1"})", o, c);
         },
         R"({"url":"https://dl/x","name":"x.mkv","size":3})"},
        {"download ready",
         {{"POST " + url("/magnet/upload",
                         "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A" + std::string(40, 'a')),
           {200, ok(R"({"magnets":[)" + rec + "]}")}},
          {"GET " + url("/magnet/files", "&id[]=7"),
           {200, ok(R"({"magnets":[{"id":7,"files":[{"n":"S01E01.mkv","s":9,"l":"L9"}]}]})")}},
          {"GET " + url("/link/unlock", "&link=L9"),
           {200, ok(R"({"link":"https://dl/9","filename":"S01E01.mkv","filesize":9})")}}},
         true,
         [](const tvrch_handler *h, char *o, int c) {
             return h->download(&kIo, kSettings.c_str(), kReadyCfg.c_str(), o, c);
         },
         R"({"InstantURL":"https://dl/9","InstantName":"S01E01.mkv","InstantSize":9,"Payload":)" +
             rec + "}"},
        {"download torrent",
         {{"GET https://idx.example/t/1", {200, kTorrent}},
          {"POST " + url("/magnet/upload/file"), {200, ok(R"({"files":[)" + trec + "]}")}},
          {"GET " + url("/magnet/delete", "&id=8"), {200, ok("{}")}}},
         true,
         [](const tvrch_handler *h, char *o, int c) {
             return h->download(&kIo, kSettings.c_str(),
                                R"({"Link":"https://idx.example/t/1","KeepInstantOnly":true})",
                                o, c);
         },
         trec},
    };
}

// What a child process reports through shared memory.
struct report {
    bool reached;  // the run made its k-th allocation
    bool good;
    bool success;
    char what[256];
};

struct run_args {
    const Scenario *s;
    bool warm;
    report *rep;
};

void *victim(void *p)
{
    auto *a = static_cast<run_args *>(p);
    const tvrch_handler *h = lib().get();
    static char out[65536];
    if (a->warm)
        a->s->run(h, out, sizeof out);
    std::memset(out, 'Z', sizeof out - 1);
    out[sizeof out - 1] = '\0';
    g_victim.store(static_cast<unsigned long>(pthread_self()));
    g_seen = 0;
    g_armed = true;
    int rc = a->s->run(h, out, sizeof out);
    const char *res = lib().result();
    const char *err = lib().error();
    g_armed = false;
    report *r = a->rep;
    r->reached = g_seen.load() >= g_fail_at;
    std::string o = out;
    bool keyless = o.find("key-12345") == std::string::npos &&
                   std::strstr(err, "key-12345") == nullptr;
    if (rc == TVRCH_OK) {
        r->success = true;
        r->good = keyless && o == a->s->want && a->s->want == res && err[0] == '\0';
    } else {
        r->good = keyless && rc == TVRCH_E_PROTOCOL && std::strncmp(err, "out of memory", 13) == 0 &&
                  res[0] == '\0' && (o.empty() || o == "{\"error\":\"" + std::string(err) + "\"}");
    }
    std::snprintf(r->what, sizeof r->what, "rc=%d error=\"%.80s\" out=\"%.80s\"", rc, err,
                  o.c_str());
    return nullptr;
}

struct figures {
    long points = 0;
    long bad = 0;
};

// One scenario in one mode: k = 1, 2, ... until a run no longer reaches its
// k-th allocation.
figures sweep(const Scenario &s, bool lasting, bool warm)
{
    figures f;
    auto *rep = static_cast<report *>(mmap(nullptr, sizeof(report), PROT_READ | PROT_WRITE,
                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    g_routes = s.routes;
    lib().allow_writes(s.writes ? 1 : 0);
    for (long k = 1; k < 5000; ++k) {
        std::memset(rep, 0, sizeof *rep);
        std::snprintf(rep->what, sizeof rep->what, "the process ended");
        pid_t pid = fork();
        if (pid == 0) {
            g_fail_at = k;
            g_lasting = lasting;
            run_args a{&s, warm, rep};
            pthread_t t;
            if (pthread_create(&t, nullptr, victim, &a) != 0)
                _exit(3);
            pthread_join(t, nullptr);
            _exit(0);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        bool died = !WIFEXITED(st) || WEXITSTATUS(st) != 0;
        if (died)
            std::snprintf(rep->what, sizeof rep->what, "the process ended (%s %d)",
                          WIFSIGNALED(st) ? "signal" : "exit", WIFSIGNALED(st) ? WTERMSIG(st)
                                                                              : WEXITSTATUS(st));
        if (!died && !rep->reached) {
            EXPECT_TRUE(rep->success && rep->good) << s.name << ": " << rep->what;
            break;
        }
        ++f.points;
        if (died || !rep->good) {
            ++f.bad;
            ADD_FAILURE() << s.name << (lasting ? ", lasting" : ", one-shot")
                          << (warm ? ", warm" : ", first call") << ", k=" << k << ": "
                          << rep->what;
        }
    }
    munmap(rep, sizeof *rep);
    return f;
}

}  // namespace

TEST(HostOutOfMemory, EveryPointOfEveryOperation)
{
#ifdef TVADB_OOM_DLOPEN
    const char *how = "dlopen";
#else
    const char *how = "linked";
#endif
    lib();
    for (bool warm : {false, true}) {
        for (bool lasting : {false, true}) {
            figures all;
            for (const Scenario &s : scenarios()) {
                figures f = sweep(s, lasting, warm);
                all.points += f.points;
                all.bad += f.bad;
            }
            std::printf("%s, %s, %s: %ld failure points, %ld bad\n", how,
                        warm ? "warm" : "first call", lasting ? "lasting" : "one-shot",
                        all.points, all.bad);
            EXPECT_EQ(0, all.bad);
        }
    }
}
