#include "answers.h"

#include <yyjson.h>

#include <cstring>
#include <ctime>

#include "common.h"

namespace tvadb_host {

namespace {

// The "data" of a success envelope; null otherwise.
yyjson_val *data_of(yyjson_doc *d)
{
    yyjson_val *root = d ? yyjson_doc_get_root(d) : nullptr;
    return str_of(root, "status") == "success" ? yyjson_obj_get(root, "data") : nullptr;
}

}  // namespace

bool is_success(const std::string &answer)
{
    doc_ptr d = parse_doc(answer);
    return data_of(d.get()) != nullptr;
}

bool account_of(const std::string &answer, account_info &out)
{
    out = account_info();
    doc_ptr d = parse_doc(answer);
    yyjson_val *user = yyjson_obj_get(data_of(d.get()), "user");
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

bool added_magnet_of(const std::string &answer, added_magnet &out)
{
    out = added_magnet();
    doc_ptr d = parse_doc(answer);
    yyjson_val *data = data_of(d.get());
    yyjson_val *list = yyjson_obj_get(data, "magnets");
    if (!yyjson_is_arr(list))
        list = yyjson_obj_get(data, "files");
    yyjson_val *m = yyjson_arr_get_first(list);
    yyjson_val *id = yyjson_obj_get(m, "id");
    if (yyjson_is_int(id))
        out.id = yyjson_get_sint(id);
    else if (yyjson_is_str(id))
        out.id = std::strtoll(yyjson_get_str(id), nullptr, 10);
    if (out.id < 0 || yyjson_obj_get(m, "error"))
        return false;
    out.name = str_of(m, "name");
    out.ready = yyjson_is_true(yyjson_obj_get(m, "ready"));
    return true;
}

bool unlocked_file_of(const std::string &answer, unlocked_file &out)
{
    out = unlocked_file();
    doc_ptr d = parse_doc(answer);
    yyjson_val *data = data_of(d.get());
    out.name = str_of(data, "filename");
    out.size = int_of(data, "filesize", -1);
    return !out.name.empty();
}

namespace {

// The endpoint `url` asks for, by the end of its path; endpoint_count for
// none of them.
answer_tap::endpoint endpoint_of(const char *url)
{
    static constexpr struct {
        const char *path;
        answer_tap::endpoint e;
    } paths[] = {
        {"/user", answer_tap::user},
        {"/magnet/upload", answer_tap::upload},
        {"/magnet/upload/file", answer_tap::upload},
        {"/link/unlock", answer_tap::unlock},
        {"/magnet/delete", answer_tap::remove},
    };
    const char *q = std::strchr(url, '?');
    size_t n = q ? static_cast<size_t>(q - url) : std::strlen(url);
    for (const auto &p : paths) {
        size_t k = std::strlen(p.path);
        if (n >= k && std::memcmp(url + n - k, p.path, k) == 0)
            return p.e;
    }
    return answer_tap::endpoint_count;
}

}  // namespace

answer_tap::answer_tap(const tavrin_io *inner) : inner_(inner)
{
    io_.ctx = this;
    io_.http_get = &on_get;
    io_.http_post = &on_post;
    // Buffers stay the inner transport's: without its free_buf they are
    // malloc'ed, and the library may realloc them.
    io_.free_buf = inner->free_buf ? &on_free : nullptr;
}

answer_tap::exchange answer_tap::last(endpoint e) const
{
    std::lock_guard<std::mutex> lock(mu_);
    return seen_[e];
}

void answer_tap::forget()
{
    std::lock_guard<std::mutex> lock(mu_);
    for (exchange &x : seen_)
        x = exchange();
}

void answer_tap::keep(const char *url, int rc, const char *body, long code)
{
    endpoint e = endpoint_of(url);
    if (e == endpoint_count)
        return;
    std::lock_guard<std::mutex> lock(mu_);
    exchange &x = seen_[e];
    x.asked = true;
    x.code = rc == 0 && body ? code : 0;
    x.body = rc == 0 && body ? body : "";
}

int answer_tap::on_get(void *ctx, const char *url, char **b, long *code, char **e)
{
    auto *t = static_cast<answer_tap *>(ctx);
    int rc = t->inner_->http_get(t->inner_->ctx, url, b, code, e);
    t->keep(url, rc, *b, *code);
    return rc;
}

int answer_tap::on_post(void *ctx, const char *url, const char *body, const char *ct, char **b,
                        long *code, char **e)
{
    auto *t = static_cast<answer_tap *>(ctx);
    int rc = t->inner_->http_post(t->inner_->ctx, url, body, ct, b, code, e);
    t->keep(url, rc, *b, *code);
    return rc;
}

void answer_tap::on_free(void *ctx, void *p)
{
    auto *t = static_cast<answer_tap *>(ctx);
    t->inner_->free_buf(t->inner_->ctx, p);
}

}  // namespace tvadb_host
