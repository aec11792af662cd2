// The one way every caller asks the service: the endpoint table, the form
// each endpoint is asked in and what the library has learnt of it, and the
// mapping of the answer's HTTP status.
#include <cstring>

#include "tvadb_internal.h"

namespace {

enum form_kind {
    // GET, until the service answers it with DISCONTINUED: then a form POST
    // with every parameter in the body, for good.
    FORM_GET,
    // POST with the parameters in the URL and an empty form body.
    FORM_POST_QUERY,
    // POST of the caller's multipart form, the parameters in the URL.
    FORM_MULTIPART,
};

struct endpoint {
    const char *path;  // after the host, with the API's version
    const char *what;  // the endpoint as messages name it
    form_kind form;
};

#define TVADB_API_ROOT "https://" TVADB_API_HOST

// In the order of tvadb_ep. Each path learns on its own: "/v4/magnet/status"
// and "/v4.1/magnet/status" are two endpoints.
constexpr endpoint kEndpoints[] = {
    {TVADB_API_ROOT "/v4/user", "user request", FORM_GET},
    {TVADB_API_ROOT "/v4/magnet/files", "magnet/files", FORM_GET},
    {TVADB_API_ROOT "/v4/magnet/delete", "magnet/delete", FORM_GET},
    {TVADB_API_ROOT "/v4/link/unlock", "link/unlock", FORM_GET},
    {TVADB_API_ROOT "/v4/link/delayed", "link/delayed", FORM_GET},
    {TVADB_API_ROOT "/v4/magnet/status", "magnet/status", FORM_GET},
    {TVADB_API_ROOT "/v4.1/magnet/status", "magnet/status", FORM_GET},
    {TVADB_API_ROOT "/v4/magnet/upload", "magnet/upload", FORM_POST_QUERY},
    {TVADB_API_ROOT "/v4/magnet/upload/file", "magnet/upload", FORM_MULTIPART},
};
constexpr size_t kEndpointCount = sizeof kEndpoints / sizeof kEndpoints[0];
static_assert(kEndpointCount == TVADB_EP_COUNT, "one row for each endpoint");
static_assert(kEndpointCount <= 32, "one bit for each endpoint");

#undef TVADB_API_ROOT

// One bit for each endpoint, set once the service has answered its GET with
// DISCONTINUED. Read and set without a lock: threads that are already on
// their way when it is set may each send one GET more.
std::atomic<uint32_t> g_post_first{0};

int request_url(tvadb_call *c, tvadb_buf *u, const endpoint &e, const char *key, const char *val)
{
    if (tvadb_buf_adds(u, e.path) != 0 || tvadb_buf_query(u, "agent", c->agent()) != 0 ||
        tvadb_buf_adds(u, "&apikey=") != 0 || tvadb_buf_adds(u, c->key_enc.get()) != 0 ||
        (key && tvadb_buf_query(u, key, val) != 0))
        return c->oom();
    return TVRCH_OK;
}

// The call as a form POST: the URL's query string, exactly as the GET sent
// it, becomes the body, so the key travels in the body alone. Leaves the URL
// cut at its path.
int post_form(tvadb_call *c, tvadb_buf *url, tvadb_answer *a)
{
    char *q = std::strchr(url->p, '?');
    const char *body = "";
    if (q) {
        *q = '\0';
        body = q + 1;
    }
    return tvadb_http_post(c->io, url->p, "application/x-www-form-urlencoded", body, &a->r,
                           c->key(), c->msg, sizeof c->msg);
}

int send(tvadb_call *c, const endpoint &e, const tvadb_query &q, tvadb_buf *url, bool posted,
         tvadb_answer *a)
{
    switch (e.form) {
    case FORM_GET:
        break;
    case FORM_POST_QUERY:
        return tvadb_http_post(c->io, url->p, "application/x-www-form-urlencoded", "", &a->r,
                               c->key(), c->msg, sizeof c->msg);
    case FORM_MULTIPART:
        return tvadb_http(c->io, url->p, q.multipart, &a->r, c->key(), c->msg, sizeof c->msg);
    }
    if (posted)
        return post_form(c, url, a);
    return tvadb_http(c->io, url->p, nullptr, &a->r, c->key(), c->msg, sizeof c->msg);
}

}  // namespace

int tvadb_ask(tvadb_call *c, const tvadb_query &q, tvadb_answer *a)
{
    const endpoint &e = kEndpoints[q.ep];
    const uint32_t bit = 1u << q.ep;
    tvadb_text url;
    int rc = request_url(c, &url, e, q.key, q.val);
    if (rc != TVRCH_OK)
        return rc;
    bool posted = e.form == FORM_GET && (g_post_first.load(std::memory_order_relaxed) & bit);
    rc = send(c, e, q, &url, posted, a);
    if (rc != TVRCH_OK)
        return rc;
    for (;;) {
        int http = tvadb_map_status(a->r.code);
        // A success is read from its text when the caller can; anything
        // else is parsed, once: the document that says DISCONTINUED or not
        // is the one the caller reads.
        if (http == TVRCH_OK && q.quick) {
            int got = q.quick(c, *a);
            if (got != 0)
                return got;
        }
        if (e.form != FORM_GET || posted || !a->has_code("DISCONTINUED")) {
            if (http != TVRCH_OK)
                return c->fail(http, "%s answered HTTP %ld", e.what, a->r.code);
            return TVRCH_OK;
        }
        g_post_first.fetch_or(bit, std::memory_order_relaxed);
        a->reset();
        posted = true;
        rc = post_form(c, &url, a);
        if (rc != TVRCH_OK)
            return rc;
    }
}

void tvadb_forms_forget(void)
{
    g_post_first.store(0, std::memory_order_relaxed);
}

int tvadb_get_data(tvadb_call *c, const tvadb_query &q, tvadb_answer *a, yyjson_val **data)
{
    *data = nullptr;
    int rc = tvadb_ask(c, q, a);
    if (rc != TVRCH_OK)
        return rc;
    return a->envelope(data, c->msg, sizeof c->msg, c->code);
}

int tvadb_get_files(tvadb_call *c, long long mid, tvadb_answer *a, yyjson_val **data)
{
    char num[TVADB_INT_TEXT_MAX + 1];
    *tvadb_int_text(num, mid) = '\0';
    return tvadb_get_data(c, {TVADB_EP_MAGNET_FILES, "id[]", num}, a, data);
}
