// Scripted in-process transport: answers requests from a table of routes and
// records what was asked, so every operation runs without the service.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "tvadb_internal.h"

namespace {

// A body text that never changes once made, shared by the table and the
// requests copying it. A request takes a reference under g_fl and copies
// the text after releasing the lock, so big answers do not hold up other
// threads; scripting the route again or resetting the table only drops the
// table's reference, and whoever drops the last one frees the text.
struct shared_text {
    std::atomic<int32_t> refs;
    size_t len;
    const char *text() const { return reinterpret_cast<const char *>(this + 1); }
};

// A text with one reference, or null for a null argument or no memory.
shared_text *shared_new(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s);
    if (n > SIZE_MAX - sizeof(shared_text) - 1)
        return nullptr;
    void *m = std::malloc(sizeof(shared_text) + n + 1);
    if (!m)
        return nullptr;
    shared_text *t = new (m) shared_text;
    t->refs.store(1, std::memory_order_relaxed);
    t->len = n;
    std::memcpy(reinterpret_cast<char *>(t + 1), s, n + 1);
    return t;
}

// Called with g_fl held, on a text the table holds.
shared_text *shared_ref(shared_text *t)
{
    if (t)
        t->refs.fetch_add(1, std::memory_order_relaxed);
    return t;
}

void shared_drop(shared_text *t)
{
    if (t && t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        t->~shared_text();
        std::free(t);
    }
}

// A heap copy of the text handed to the caller; null for none or no memory.
char *shared_copy(const shared_text *t)
{
    return t ? tvadb_strndup(t->text(), t->len) : nullptr;
}

struct shared_guard {
    shared_text *t;
    ~shared_guard() { shared_drop(t); }
};

struct route {
    char *method;
    char *url;
    shared_text *body;       // answer route: the body handed out
    char *err;               // failure route: the transport error handed out
    shared_text *last_body;  // last non-empty POST body this route answered
    long code;
    int32_t calls;
};

constexpr const char *kDefaultFail = "connection refused";
constexpr const char *kNotFound = "The requested resource could not be found.";
constexpr const char *kBadKeyBody =
    "{\"status\":\"error\",\"error\":{\"code\":\"AUTH_BAD_APIKEY\","
    "\"message\":\"The apikey is invalid\"}}";
constexpr const char *kSentinel = "apikey=QX-NOP-ZZT";
constexpr const char *kAgentKey = "agent=";
constexpr const char *kAgentDefault = TVADB_DEFAULT_AGENT;
constexpr size_t kRewriteSize = 8200;
constexpr int32_t kFirstRoutes = 32;

tvadb_lock_t g_fl = TVADB_LOCK_INIT;
route *g_r = nullptr;
int32_t g_n = 0;
int32_t g_cap = 0;
int32_t g_total = 0;
char *g_last_url = nullptr;

// Counters stop at INT32_MAX rather than wrap into negative counts.
inline void bump(int32_t *c)
{
    if (*c < INT32_MAX)
        ++*c;
}

bool is_method(const char *m)
{
    return m && (std::strcmp(m, "GET") == 0 || std::strcmp(m, "POST") == 0);
}

route *find(const char *method, const char *url)
{
    for (int32_t i = 0; i < g_n; ++i) {
        if (std::strcmp(g_r[i].method, method) == 0 && std::strcmp(g_r[i].url, url) == 0)
            return &g_r[i];
    }
    return nullptr;
}

// What a route held before it was scripted again, released by the caller
// once it has let go of g_fl.
struct old_answer {
    shared_text *body = nullptr;
    char *err = nullptr;
    ~old_answer()
    {
        shared_drop(body);
        std::free(err);
    }
};

// Called with g_fl held. An existing route loses its answer (into *old) but
// keeps its count and last body, so scripting it again replaces only what
// it says.
route *upsert(const char *method, const char *url, old_answer *old)
{
    if (route *r = find(method, url)) {
        old->body = r->body;
        old->err = r->err;
        r->body = nullptr;
        r->err = nullptr;
        return r;
    }
    if (g_n == g_cap) {
        if (g_cap > INT32_MAX / 2)
            return nullptr;
        int32_t cap = g_n ? g_n * 2 : kFirstRoutes;
        if (static_cast<size_t>(cap) > SIZE_MAX / sizeof(route))
            return nullptr;
        void *p = std::realloc(g_r, static_cast<size_t>(cap) * sizeof(route));
        if (!p)
            return nullptr;
        g_r = static_cast<route *>(p);
        g_cap = cap;
    }
    route *r = &g_r[g_n];
    *r = route{};
    r->method = tvadb_strdup(method);
    r->url = tvadb_strdup(url);
    if (!r->method || !r->url) {
        std::free(r->method);
        std::free(r->url);
        *r = route{};
        return nullptr;
    }
    ++g_n;
    return r;
}

// Finds the route for `url` with its agent value replaced by the default
// one, so requests from hosts that name their own agent reach the routes
// scripted for the default.
route *find_default_agent(const char *method, const char *url)
{
    const char *a = std::strstr(url, kAgentKey);
    if (!a)
        return nullptr;
    const char *val = a + std::strlen(kAgentKey);
    const char *rest = std::strchr(val, '&');
    size_t vlen = rest ? static_cast<size_t>(rest - val) : std::strlen(val);
    if (!rest)
        rest = val + vlen;
    if (vlen == std::strlen(kAgentDefault) && std::memcmp(val, kAgentDefault, vlen) == 0)
        return nullptr;
    size_t pre = static_cast<size_t>(a - url);
    size_t need = pre + std::strlen(kAgentKey) + std::strlen(kAgentDefault) + std::strlen(rest);
    if (need >= kRewriteSize)
        return nullptr;
    char buf[kRewriteSize];
    std::snprintf(buf, sizeof buf, "%.*s" "agent=" TVADB_DEFAULT_AGENT "%s", static_cast<int>(pre),
                  url, rest);
    return find(method, buf);
}

int fake_do(const char *method, const char *url, const char *body, char **out_body,
            long *http_code, char **out_err)
{
    *out_body = nullptr;
    *out_err = nullptr;
    *http_code = 0;
    if (!url) {
        *out_err = tvadb_strdup("null url");
        return -1;
    }
    // Copies in, taken before the lock; what they replace is freed after it.
    tvadb_str url_copy(tvadb_strdup(url));
    shared_guard posted{(body && *body) ? shared_new(body) : nullptr};
    shared_guard answer{nullptr};
    bool found = false;
    {
        tvadb_lock_guard lock(&g_fl);
        bump(&g_total);
        char *old_url = g_last_url;
        g_last_url = url_copy.release();
        url_copy.reset(old_url);

        route *r = find(method, url);
        if (!r)
            r = find_default_agent(method, url);
        if (!r && std::strstr(url, kSentinel)) {
            old_answer none;  // the route is new: nothing to release
            r = upsert(method, url, &none);
            if (r) {
                r->code = 200;
                r->body = shared_new(kBadKeyBody);
            }
        }
        if (r) {
            found = true;
            bump(&r->calls);
            if (body && *body)
                std::swap(r->last_body, posted.t);
            if (r->err) {
                *out_err = tvadb_strdup(r->err);
                return -1;
            }
            *http_code = r->code;
            answer.t = shared_ref(r->body);
        }
    }
    if (!found) {
        *http_code = 404;
        *out_body = tvadb_strdup(kNotFound);
    } else {
        *out_body = shared_copy(answer.t);
    }
    if (!*out_body) {
        *out_err = tvadb_strdup(TVADB_OOM_TEXT);
        return -1;
    }
    return 0;
}

int f_get(void *, const char *url, char **b, long *code, char **e)
{
    return fake_do("GET", url, nullptr, b, code, e);
}

int f_post(void *, const char *url, const char *body, const char *, char **b, long *code,
           char **e)
{
    return fake_do("POST", url, body ? body : "", b, code, e);
}

void f_free(void *, void *p)
{
    std::free(p);
}

const tavrin_io g_fake = {nullptr, f_get, f_post, f_free};

}  // namespace

const tavrin_io *tvadb_io_fake(void)
{
    return &g_fake;
}

void tvadb_fake_reset(void)
{
    // A fresh script meets a library that has learnt nothing of the service.
    tvadb_forms_forget();
    // The table is emptied under the lock and its contents freed after it.
    route *r;
    int32_t n;
    char *last_url;
    {
        tvadb_lock_guard lock(&g_fl);
        r = g_r;
        n = g_n;
        last_url = g_last_url;
        g_r = nullptr;
        g_n = 0;
        g_cap = 0;
        g_total = 0;
        g_last_url = nullptr;
    }
    for (int32_t i = 0; i < n; ++i) {
        std::free(r[i].method);
        std::free(r[i].url);
        shared_drop(r[i].body);
        std::free(r[i].err);
        shared_drop(r[i].last_body);
    }
    std::free(r);
    std::free(last_url);
}

namespace {

// Scripts a route's answer: an HTTP body, or (into_err) a transport error.
int script(const char *method, const char *url, long code, const char *text, bool into_err)
{
    if (!is_method(method) || !url)
        return TVRCH_E_CONFIG;
    // The new answer is copied before the lock; the old one is freed after.
    shared_guard body{into_err ? nullptr : shared_new(text)};
    tvadb_str err(into_err ? tvadb_strdup(text) : nullptr);
    bool copied = into_err ? err != nullptr : body.t != nullptr;
    old_answer old;
    tvadb_lock_guard lock(&g_fl);
    route *r = upsert(method, url, &old);
    if (!r)
        return TVRCH_E_BUFFER;
    r->code = code;
    r->body = body.t;
    body.t = nullptr;
    r->err = err.release();
    return copied ? TVRCH_OK : TVRCH_E_BUFFER;
}

}  // namespace

int tvadb_fake_set(const char *method, const char *url, int http_code, const char *body)
{
    return script(method, url, http_code, body ? body : "", false);
}

int tvadb_fake_fail(const char *method, const char *url, const char *transport_error)
{
    return script(method, url, 0, transport_error ? transport_error : kDefaultFail, true);
}

int tvadb_fake_calls(const char *method, const char *url)
{
    tvadb_lock_guard lock(&g_fl);
    if (!url)
        return g_total;
    int32_t sum = 0;
    for (int32_t i = 0; i < g_n; ++i) {
        const route &r = g_r[i];
        if (std::strcmp(r.url, url) != 0)
            continue;
        if (method && std::strcmp(r.method, method) != 0)
            continue;
        sum = r.calls > INT32_MAX - sum ? INT32_MAX : sum + r.calls;
    }
    return sum;
}

const char *tvadb_fake_last_body(const char *url)
{
    shared_guard last{nullptr};
    {
        tvadb_lock_guard lock(&g_fl);
        if (url) {
            if (const route *r = find("POST", url))
                last.t = shared_ref(r->last_body);
        }
    }
    return tvadb_hand_out(shared_copy(last.t));
}

const char *tvadb_fake_last_url(void)
{
    char *copy;
    {
        tvadb_lock_guard lock(&g_fl);
        copy = tvadb_strdup(g_last_url ? g_last_url : "");
    }
    return tvadb_hand_out(copy);
}
