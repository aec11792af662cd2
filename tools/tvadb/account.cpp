#include "account.h"

#include <yyjson.h>

#include <cstring>
#include <ctime>

#include "common.h"

namespace tvadb_host {

bool account_of(const std::string &answer, account_info &out)
{
    out = account_info();
    doc_ptr d = parse_doc(answer);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    if (str_of(root, "status") != "success")
        return false;
    yyjson_val *user = yyjson_obj_get(yyjson_obj_get(root, "data"), "user");
    if (!yyjson_is_obj(user))
        return false;
    out.name = str_of(user, "username");
    yyjson_val *premium = yyjson_obj_get(user, "isPremium");
    if (yyjson_is_bool(premium))
        out.premium = yyjson_is_true(premium) ? 1 : 0;
    long long until = int_of(user, "premiumUntil", -1);
    out.premium_until = until > 0 ? until : -1;
    return true;
}

std::string premium_text(const account_info &a)
{
    if (a.premium == 0)
        return "no";
    if (a.premium < 0)
        return "unknown";
    std::time_t t = static_cast<std::time_t>(a.premium_until);
    struct tm tm;
    char day[32];
    if (a.premium_until > 0 && gmtime_r(&t, &tm) && std::strftime(day, sizeof day, "%Y-%m-%d", &tm))
        return std::string("yes, until ") + day;
    return "yes";
}

namespace {

// Whether `url` asks for the service's /user: its path ends there.
bool is_user_request(const char *url)
{
    const char *end = std::strchr(url, '?');
    size_t n = end ? static_cast<size_t>(end - url) : std::strlen(url);
    return n >= 5 && std::memcmp(url + n - 5, "/user", 5) == 0;
}

}  // namespace

user_tap::user_tap(const tavrin_io *inner) : inner_(inner)
{
    io_.ctx = this;
    io_.http_get = &on_get;
    io_.http_post = &on_post;
    // Buffers stay the inner transport's: without its free_buf they are
    // malloc'ed, and the library may realloc them.
    io_.free_buf = inner->free_buf ? &on_free : nullptr;
}

std::string user_tap::answer() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return answer_;
}

void user_tap::keep(const char *url, int rc, const char *body, long code)
{
    if (rc != 0 || !body || code < 200 || code > 299 || !is_user_request(url))
        return;
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = body;
}

int user_tap::on_get(void *ctx, const char *url, char **b, long *code, char **e)
{
    auto *t = static_cast<user_tap *>(ctx);
    int rc = t->inner_->http_get(t->inner_->ctx, url, b, code, e);
    t->keep(url, rc, *b, *code);
    return rc;
}

int user_tap::on_post(void *ctx, const char *url, const char *body, const char *ct, char **b,
                      long *code, char **e)
{
    auto *t = static_cast<user_tap *>(ctx);
    int rc = t->inner_->http_post(t->inner_->ctx, url, body, ct, b, code, e);
    t->keep(url, rc, *b, *code);
    return rc;
}

void user_tap::on_free(void *ctx, void *p)
{
    auto *t = static_cast<user_tap *>(ctx);
    t->inner_->free_buf(t->inner_->ctx, p);
}

}  // namespace tvadb_host
