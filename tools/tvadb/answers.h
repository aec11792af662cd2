// What the service answered, as it passed to the library: a tap on the
// transport record that keeps the last answer of the few endpoints whose
// content the program shows beyond the library's results (the account
// behind the key, the magnet a download added, the file it chose, the
// removal of a magnet), and the readers of those answers. None costs a
// request of its own.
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

struct added_magnet {
    std::string name;
    long long id = -1;
    bool ready = false;
};

// The first magnet of an answer to /magnet/upload ("magnets") or
// /magnet/upload/file ("files"); false when it holds none with an id.
bool added_magnet_of(const std::string &answer, added_magnet &out);

struct unlocked_file {
    std::string name;
    long long size = -1;
};

// The file named by an answer to /link/unlock; false when it names none.
bool unlocked_file_of(const std::string &answer, unlocked_file &out);

// Whether an answer is the service's success envelope.
bool is_success(const std::string &answer);

// A transport record that passes every call to `inner` and keeps, for each
// endpoint below, the last exchange with it. Valid while this object and
// `inner` live. Thread-safe.
class answer_tap {
public:
    enum endpoint { user, upload, unlock, remove, endpoint_count };
    struct exchange {
        bool asked = false;  // a request was made since forget()
        long code = 0;       // its HTTP status; 0 when it got no answer
        std::string body;    // its answer
    };

    explicit answer_tap(const tavrin_io *inner);
    answer_tap(const answer_tap &) = delete;
    answer_tap &operator=(const answer_tap &) = delete;

    const tavrin_io *io() const { return &io_; }
    exchange last(endpoint e) const;
    // Forgets every exchange, before an operation whose own are wanted.
    void forget();

private:
    static int on_get(void *ctx, const char *url, char **b, long *code, char **e);
    static int on_post(void *ctx, const char *url, const char *body, const char *ct, char **b,
                       long *code, char **e);
    static void on_free(void *ctx, void *p);
    void keep(const char *url, int rc, const char *body, long code);

    const tavrin_io *inner_;
    tavrin_io io_;
    mutable std::mutex mu_;
    exchange seen_[endpoint_count];
};

}  // namespace tvadb_host
