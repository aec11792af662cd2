// The account behind the key: its name and premium state, as the service's
// user answer gives them, taken from that answer as it passes to the
// library, so that naming the account costs no request of its own.
#pragma once

#include <mutex>
#include <string>

#include "tavrin-io.h"

namespace tvadb_host {

struct account_info {
    std::string name;              // "" when not given
    int premium = -1;              // 1 or 0; -1 when not given
    long long premium_until = -1;  // seconds since 1970 (UTC); -1 when not given
};

// The account in the service's answer to /user ({"status":"success",
// "data":{"user":{"username":...,"isPremium":...,"premiumUntil":...}}});
// false when the answer holds no user.
bool account_of(const std::string &answer, account_info &out);

// "yes, until 2030-01-01", "yes", "no", "unknown".
std::string premium_text(const account_info &a);

// A transport record that passes every call to `inner` and keeps the body
// of the last 2xx answer to a request for the service's /user. Valid while
// this object and `inner` live.
class user_tap {
public:
    explicit user_tap(const tavrin_io *inner);
    user_tap(const user_tap &) = delete;
    user_tap &operator=(const user_tap &) = delete;

    const tavrin_io *io() const { return &io_; }
    // The answer kept; "" when none passed.
    std::string answer() const;

private:
    static int on_get(void *ctx, const char *url, char **b, long *code, char **e);
    static int on_post(void *ctx, const char *url, const char *body, const char *ct, char **b,
                       long *code, char **e);
    static void on_free(void *ctx, void *p);
    void keep(const char *url, int rc, const char *body, long code);

    const tavrin_io *inner_;
    tavrin_io io_;
    mutable std::mutex mu_;
    std::string answer_;
};

}  // namespace tvadb_host
