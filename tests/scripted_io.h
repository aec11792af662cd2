// scripted_io.h: a test transport that fills a real tavrin_io.
//
// Tests only (it uses the standard containers the library itself may not).
//
//   scripted_io t;                               // record with a free_buf
//   t.push(scripted_io::answer(200, "{\"status\":\"success\"}"));
//   t.push(scripted_io::failure("connection refused"));
//   run_something(&t.io);
//   EXPECT_EQ(t.calls.size(), 2u);
//   EXPECT_EQ(t.calls[0].method, "GET");
//   EXPECT_TRUE(t.all_released());                // every buffer freed once
//
// Replies. Call k (counting from 1) gets the k-th pushed reply. A call after
// the script has run out fails below HTTP (returns -1, no body) with the error
// text "unscripted request", so a test notices requests it did not expect.
//
// Countdown. fail_nth(k, err) makes the k-th call from now fail below HTTP
// with `err` (null: no error text); fail_from(k, err) makes the k-th call
// from now and every call after it fail so (a lasting fault, as when the
// network goes away). A failing call still uses up its place in the script,
// so the replies of the calls after a one-shot failure stay where they are.
//
// Buffers. Every body and error text handed out is a fresh malloc() block.
// With the default free_buf, each release is checked: the pointer must be
// one this instance handed out and not yet released, and the ctx passed must
// be this instance's. `freed` lists the pointers released, `wrong_ctx` counts
// releases with another ctx, and stray_frees() counts (process-wide) releases
// of pointers that are not outstanding, such as a second release; those are
// not passed to free(), so a double release shows up as a count rather than
// a crash. With scripted_io(scripted_io::no_free_buf) the record's free_buf is
// null and the code under test must use free(); the sanitizers' leak and
// double-free checks then do the counting.
//
// The record `io` is a public member: a test may null http_get or http_post
// to model a broken transport. Calls may come from several threads at once;
// one process-wide lock guards every instance's state, so read the public
// vectors only once the calls under test have returned.
#ifndef TVADB_TESTS_SCRIPTED_IO_H
#define TVADB_TESTS_SCRIPTED_IO_H

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tavrin-io.h"

class scripted_io {
public:
    struct reply {
        bool has_body = true;  // false: *b stays null
        std::string body;      // may hold NUL bytes; handed out as given plus a NUL
        long code = 200;
        int ret = 0;           // the transport function's result
        bool has_err = false;  // true: *e gets a copy of err
        std::string err;
    };

    struct call {
        std::string method;  // "GET" or "POST"
        std::string url;
        std::string body;    // POST only
        std::string ct;      // POST only
    };

    // A completed HTTP exchange.
    static reply answer(long code, const std::string &body)
    {
        reply r;
        r.body = body;
        r.code = code;
        return r;
    }

    // A failure below HTTP: `ret`, no body, and `err` as the error text
    // unless it is null.
    static reply failure(const char *err, int ret = -1)
    {
        reply r;
        r.has_body = false;
        r.code = 0;
        r.ret = ret;
        if (err) {
            r.has_err = true;
            r.err = err;
        }
        return r;
    }

    enum free_mode { with_free_buf, no_free_buf };

    explicit scripted_io(free_mode m = with_free_buf) : mode_(m)
    {
        io.ctx = this;
        io.http_get = &get_cb;
        io.http_post = &post_cb;
        io.free_buf = m == with_free_buf ? &free_cb : nullptr;
    }

    // Buffers the code under test never released are freed here so that one
    // failed expectation does not turn into a leak report as well.
    ~scripted_io()
    {
        std::lock_guard<std::mutex> g(registry_lock());
        auto &reg = registry();
        for (auto it = reg.begin(); it != reg.end();) {
            if (it->second == this) {
                std::free(it->first);
                it = reg.erase(it);
            } else {
                ++it;
            }
        }
    }

    scripted_io(const scripted_io &) = delete;
    scripted_io &operator=(const scripted_io &) = delete;

    void push(const reply &r)
    {
        std::lock_guard<std::mutex> g(registry_lock());
        script_.push_back(r);
    }

    void fail_nth(int k, const char *err) { fail_at(k, err, false); }
    void fail_from(int k, const char *err) { fail_at(k, err, true); }

    // Pointers handed out and not yet released (with_free_buf only).
    size_t outstanding() const
    {
        std::lock_guard<std::mutex> g(registry_lock());
        size_t k = 0;
        for (const auto &e : registry())
            k += e.second == this;
        return k;
    }

    // Every buffer handed out was released exactly once, with this ctx
    // (with_free_buf only).
    bool all_released() const
    {
        if (outstanding() != 0)
            return false;
        std::lock_guard<std::mutex> g(registry_lock());
        return wrong_ctx == 0 && freed.size() == handed.size();
    }

    static int stray_frees()
    {
        std::lock_guard<std::mutex> g(registry_lock());
        return stray_count();
    }

    tavrin_io io;
    std::vector<call> calls;      // every call, in order
    std::vector<void *> handed;   // every pointer stored through b or e
    std::vector<void *> freed;    // every pointer released through free_buf
    int wrong_ctx = 0;

private:
    static std::mutex &registry_lock()
    {
        static std::mutex m;
        return m;
    }
    // Outstanding pointer -> the instance that handed it out.
    static std::map<void *, scripted_io *> &registry()
    {
        static std::map<void *, scripted_io *> r;
        return r;
    }
    static int &stray_count()
    {
        static int n = 0;
        return n;
    }

    void fail_at(int k, const char *err, bool lasting)
    {
        std::lock_guard<std::mutex> g(registry_lock());
        fail_at_ = static_cast<int>(calls.size()) + k;
        fail_lasting_ = lasting;
        fail_err_set_ = err != nullptr;
        fail_err_ = err ? err : "";
    }

    // Called with the lock held.
    char *hand_out(const std::string &s)
    {
        char *p = static_cast<char *>(std::malloc(s.size() + 1));
        if (!p)
            std::abort();
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        handed.push_back(p);
        if (mode_ == with_free_buf)
            registry()[p] = this;
        return p;
    }

    int serve(call c, char **b, long *code, char **e)
    {
        std::lock_guard<std::mutex> g(registry_lock());
        calls.push_back(c);
        const size_t k = calls.size();
        reply r;
        if (k <= script_.size())
            r = script_[k - 1];
        else
            r = failure("unscripted request");
        if (fail_at_ > 0 && (static_cast<int>(k) == fail_at_ ||
                             (fail_lasting_ && static_cast<int>(k) > fail_at_)))
            r = failure(fail_err_set_ ? fail_err_.c_str() : nullptr);
        if (r.has_body)
            *b = hand_out(r.body);
        if (r.has_err)
            *e = hand_out(r.err);
        *code = r.code;
        return r.ret;
    }

    static int get_cb(void *ctx, const char *url, char **b, long *code, char **e)
    {
        return static_cast<scripted_io *>(ctx)->serve(call{"GET", url, "", ""}, b, code, e);
    }

    static int post_cb(void *ctx, const char *url, const char *body, const char *ct, char **b,
                       long *code, char **e)
    {
        return static_cast<scripted_io *>(ctx)->serve(call{"POST", url, body, ct}, b, code, e);
    }

    // Looks the pointer up before trusting ctx, so a wrong ctx is counted on
    // the instance that really handed the pointer out.
    static void free_cb(void *ctx, void *p)
    {
        std::lock_guard<std::mutex> g(registry_lock());
        auto &reg = registry();
        auto it = reg.find(p);
        if (it == reg.end()) {
            ++stray_count();
            return;
        }
        scripted_io *owner = it->second;
        reg.erase(it);
        if (owner != ctx)
            ++owner->wrong_ctx;
        owner->freed.push_back(p);
        std::free(p);
    }

    free_mode mode_;
    std::vector<reply> script_;
    int fail_at_ = 0;
    bool fail_lasting_ = false;
    bool fail_err_set_ = false;
    std::string fail_err_;
};

#endif  // TVADB_TESTS_SCRIPTED_IO_H
