// fuzz_check.h: what every fuzz target shares: the input reader, a counting
// transport, and the checks of what a host may rely on after a call. A check
// that fails prints what it saw and aborts, so libFuzzer and the replay
// driver both stop on it.
//
// Fuzz code only (it uses the standard containers the library itself may
// not). It reaches the library through its public headers alone.
//
// Input format shared by the targets that read fields: the input is split at
// NUL bytes into fields, read in order; a field past the end is absent (the
// targets say what an absent field means). No text the library reads can hold
// a NUL, so nothing is lost by using it as the separator. Numbers in fields
// are decimal text. `tr '\0' '\n' < FILE` shows an input.
//
// Known faults. TVADB_FUZZ_KNOWN (environment, a comma-separated list of
// check names such as "utf8,key-piece") turns those checks into a note on
// stderr (once per check) instead of an abort, so that a long run can go past
// a fault that is already being mended. The replay tests never set it.
#ifndef TVADB_FUZZ_CHECK_H
#define TVADB_FUZZ_CHECK_H

#include <yyjson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tavrin-io.h"
#include "tvrch.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVADB_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVADB_FUZZ_ASAN 1
#endif
#endif

#ifdef TVADB_FUZZ_ASAN
// True while `p` is a live block of the sanitizer's allocator.
extern "C" int __sanitizer_get_ownership(const volatile void *p);
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fz {

// ===========================================================================
// Reporting
// ===========================================================================

inline std::string shown(const std::string &s, size_t max = 1200)
{
    std::string o;
    for (size_t i = 0; i < s.size() && i < max; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            o += static_cast<char>(c);
        } else {
            char h[8];
            std::snprintf(h, sizeof h, "\\x%02x", c);
            o += h;
        }
    }
    if (s.size() > max)
        o += "...(" + std::to_string(s.size()) + " bytes)";
    return o;
}

inline bool known(const char *check)
{
    const char *env = std::getenv("TVADB_FUZZ_KNOWN");
    if (!env)
        return false;
    std::string list = std::string(",") + env + ",";
    return list.find(std::string(",") + check + ",") != std::string::npos;
}

// Context lines printed with a failure: the call and its texts.
inline std::vector<std::string> &context()
{
    static std::vector<std::string> c;
    return c;
}

// Starts the record of a new input.
inline void begin()
{
    context().clear();
}

inline void fail(const char *check, const std::string &detail)
{
    if (known(check)) {
        static std::set<std::string> noted;
        if (noted.insert(check).second)
            std::fprintf(stderr, "fuzz: known fault noted, check %s: %s\n", check,
                         shown(detail).c_str());
        return;
    }
    std::fprintf(stderr, "\n==== fuzz check failed: %s\n%s\n", check, shown(detail).c_str());
    for (const std::string &line : context())
        std::fprintf(stderr, "  %s\n", shown(line).c_str());
    std::fflush(stderr);
    std::abort();
}

inline void expect(bool ok, const char *check, const std::string &detail)
{
    if (!ok)
        fail(check, detail);
}

// ===========================================================================
// Input
// ===========================================================================

class fields {
public:
    fields(const uint8_t *data, size_t size)
    {
        size_t start = 0;
        for (size_t i = 0; i <= size; ++i) {
            if (i == size || data[i] == 0) {
                v_.emplace_back(reinterpret_cast<const char *>(data) + start, i - start);
                start = i + 1;
            }
        }
    }
    bool has(size_t i) const { return i < v_.size(); }
    // Field i, or "" when absent.
    const std::string &at(size_t i) const
    {
        static const std::string none;
        return i < v_.size() ? v_[i] : none;
    }
    size_t size() const { return v_.size(); }

private:
    std::vector<std::string> v_;
};

// The i-th character of a control field, or `dflt`.
inline char pick(const std::string &ctl, size_t i, char dflt)
{
    return i < ctl.size() ? ctl[i] : dflt;
}

// Leading decimal number of `s` (an optional sign, at most 12 digits), or dflt.
inline long long number(const char *s, long long dflt)
{
    bool neg = false;
    if (*s == '-' || *s == '+')
        neg = *s++ == '-';
    if (*s < '0' || *s > '9')
        return dflt;
    long long v = 0;
    for (int k = 0; k < 12 && *s >= '0' && *s <= '9'; ++k, ++s)
        v = v * 10 + (*s - '0');
    return neg ? -v : v;
}

// ===========================================================================
// Text checks
// ===========================================================================

inline bool utf8_ok(const std::string &s)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *e = p + s.size();
    while (p < e) {
        unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t k;
        uint32_t cp, min;
        if ((c & 0xE0) == 0xC0) {
            k = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            k = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            k = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (static_cast<size_t>(e - p) <= k)
            return false;
        for (size_t i = 1; i <= k; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += k + 1;
    }
    return true;
}

struct doc_deleter {
    void operator()(yyjson_doc *d) const { yyjson_doc_free(d); }
};
using doc_ptr = std::unique_ptr<yyjson_doc, doc_deleter>;

// Strict JSON: yyjson without flags (standard JSON, valid UTF-8 only).
inline doc_ptr strict_json(const std::string &s)
{
    return doc_ptr(yyjson_read(s.data(), s.size(), 0));
}

// Every string (keys and values) and every scalar's text in a document.
inline void texts_of(yyjson_val *v, std::vector<std::string> *out)
{
    if (yyjson_is_str(v)) {
        out->emplace_back(yyjson_get_str(v), yyjson_get_len(v));
    } else if (yyjson_is_uint(v)) {
        out->push_back(std::to_string(yyjson_get_uint(v)));
    } else if (yyjson_is_sint(v)) {
        out->push_back(std::to_string(yyjson_get_sint(v)));
    } else if (yyjson_is_bool(v)) {
        out->push_back(yyjson_get_bool(v) ? "true" : "false");
    } else if (yyjson_is_arr(v)) {
        size_t i, max;
        yyjson_val *x;
        yyjson_arr_foreach(v, i, max, x) texts_of(x, out);
    } else if (yyjson_is_obj(v)) {
        size_t i, max;
        yyjson_val *k, *x;
        yyjson_obj_foreach(v, i, max, k, x) {
            texts_of(k, out);
            texts_of(x, out);
        }
    }
}

// `needle` in `text` as written, or in any string the text holds when it is
// JSON (escapes such as \u0041 hide a text from a plain search).
inline bool holds_text(const std::string &text, const std::string &needle)
{
    if (needle.empty())
        return false;
    if (text.find(needle) != std::string::npos)
        return true;
    doc_ptr d(yyjson_read(text.data(), text.size(), YYJSON_READ_ALLOW_INVALID_UNICODE));
    if (!d)
        return false;
    std::vector<std::string> all;
    texts_of(yyjson_doc_get_root(d.get()), &all);
    for (const std::string &s : all) {
        if (s.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

inline std::string percent_encoded(const std::string &s)
{
    char *p = tavrin_percent_encode(s.c_str());
    if (!p)
        std::abort();
    std::string r(p);
    std::free(p);
    return r;
}

// Longest leading piece of `key` (at least 4 bytes, shorter than the key)
// with which `s` ends; 0 when none.
inline size_t trailing_piece(const std::string &s, const std::string &key)
{
    for (size_t n = key.size() > 0 ? key.size() - 1 : 0; n >= 4; --n) {
        if (s.size() >= n && s.compare(s.size() - n, n, key, 0, n) == 0)
            return n;
    }
    return 0;
}

// ===========================================================================
// A counting transport
// ===========================================================================

// Every request goes to `answer`; every body and error text handed out is a
// fresh malloc() block. With a free_buf, each release must be of a block
// handed out and not yet released, with this record's ctx; without one the
// library uses free(), and under AddressSanitizer each block is checked to be
// no longer live after the call. Requests are checked against the transport
// contract of tavrin-io.h.
class counting_io {
public:
    struct reply {
        int ret = 0;
        bool has_body = true;
        std::string body;
        long code = 200;
        bool has_err = false;
        std::string err;
    };
    struct request {
        std::string method, url, body, ct;
    };
    using responder = std::function<reply(const request &)>;

    // `room`: bytes of junk after each block's NUL, as the C library's blocks
    // often have; the library may then read an answer in its block.
    counting_io(bool with_free_buf, responder answer, size_t room = 0)
        : answer_(std::move(answer)), room_(room)
    {
        io.ctx = this;
        io.http_get = &get_cb;
        io.http_post = &post_cb;
        io.free_buf = with_free_buf ? &free_cb : nullptr;
    }
    ~counting_io()
    {
        if (io.free_buf) {
            for (void *p : live_)
                std::free(p);
        }
    }
    counting_io(const counting_io &) = delete;
    counting_io &operator=(const counting_io &) = delete;

    // Every block handed out so far was released exactly once.
    void check_released() const
    {
        if (io.free_buf) {
            expect(live_.empty(), "release",
                   std::to_string(live_.size()) + " transport buffer(s) never released");
            return;
        }
#ifdef TVADB_FUZZ_ASAN
        for (void *p : handed_)
            expect(!__sanitizer_get_ownership(p), "release",
                   "a transport buffer is still allocated after the call (no free_buf)");
#endif
    }

    // `needle` in a body handed out (raw or inside its JSON strings).
    bool served(const std::string &needle) const
    {
        for (const std::string &b : bodies_) {
            if (holds_text(b, needle))
                return true;
        }
        return false;
    }

    // Length of the longest first line of an error text handed out.
    size_t longest_error_line() const { return longest_err_; }

    tavrin_io io;
    std::vector<request> requests;

private:
    char *hand_out(const std::string &s)
    {
        char *p = static_cast<char *>(std::malloc(s.size() + 1 + room_));
        if (!p)
            std::abort();
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        std::memset(p + s.size() + 1, 'x', room_);
        handed_.push_back(p);
        if (io.free_buf)
            live_.insert(p);
        return p;
    }

    int serve(const char *method, const char *url, const char *body, const char *ct, char **b,
              long *code, char **e)
    {
        expect(url != nullptr, "contract", std::string(method) + " with a null URL");
        expect(b && code && e, "contract", std::string(method) + " with a null out pointer");
        expect(*b == nullptr && *code == 0 && *e == nullptr, "contract",
               std::string(method) + " with out values not reset");
        size_t ul = std::strlen(url);
        expect(ul <= 8192, "contract",
               std::string(method) + " URL of " + std::to_string(ul) + " characters");
        if (std::strcmp(method, "POST") == 0)
            expect(body != nullptr && ct != nullptr, "contract", "POST with a null body or type");
        request rq{method, url, body ? body : "", ct ? ct : ""};
        requests.push_back(rq);
        context().push_back(rq.method + " " + rq.url.substr(0, 300));
        reply r = answer_(rq);
        if (r.has_body) {
            *b = hand_out(r.body);
            bodies_.push_back(std::string(r.body.c_str()));
        }
        if (r.has_err) {
            *e = hand_out(r.err);
            bodies_.push_back(std::string(r.err.c_str()));
            std::string t = r.err.c_str();
            size_t s = t.find_first_not_of(" \t\r\n");
            t = s == std::string::npos ? "" : t.substr(s);
            size_t line = t.find_first_of("\r\n");
            if (line == std::string::npos)
                line = t.size();
            if (line > longest_err_)
                longest_err_ = line;
        }
        *code = r.code;
        return r.ret;
    }

    static int get_cb(void *ctx, const char *url, char **b, long *code, char **e)
    {
        return static_cast<counting_io *>(ctx)->serve("GET", url, nullptr, nullptr, b, code, e);
    }
    static int post_cb(void *ctx, const char *url, const char *body, const char *ct, char **b,
                       long *code, char **e)
    {
        return static_cast<counting_io *>(ctx)->serve("POST", url, body, ct, b, code, e);
    }
    static void free_cb(void *ctx, void *p)
    {
        counting_io *self = static_cast<counting_io *>(ctx);
        bool ours = false;
        for (void *q : self->handed_)
            ours = ours || q == p;
        expect(ours, "release", "free_buf called with a ctx that did not hand the block out");
        expect(self->live_.erase(p) == 1, "release",
               "free_buf called for a block already released");
        std::free(p);
    }

    responder answer_;
    size_t room_;
    std::vector<void *> handed_;
    std::set<void *> live_;
    std::vector<std::string> bodies_;
    size_t longest_err_ = 0;
};

// ===========================================================================
// The caller's buffer
// ===========================================================================

// A caller's output buffer: `cap` usable bytes (none when cap <= 0) followed
// by guard bytes, all filled with junk, so a write past the capacity and a
// write where none may happen are both seen.
class out_buffer {
public:
    static constexpr size_t kGuard = 32;

    out_buffer(bool null_out, int cap) : null_(null_out), cap_(cap)
    {
        size_t room = cap > 0 ? static_cast<size_t>(cap) : 0;
        mem_.assign(room + kGuard, '\x5a');
    }
    char *ptr() { return null_ ? nullptr : &mem_[0]; }
    int cap() const { return cap_; }
    bool usable() const { return !null_ && cap_ > 0; }

    // The text written, after checking that it ends inside the capacity and
    // that nothing was written past it (or at all, without a usable buffer).
    std::string text(const char *what) const
    {
        size_t room = cap_ > 0 ? static_cast<size_t>(cap_) : 0;
        for (size_t i = room; i < mem_.size(); ++i)
            expect(mem_[i] == '\x5a', "fit", std::string(what) + ": a byte written past cap");
        if (!usable()) {
            for (size_t i = 0; i < room; ++i)
                expect(mem_[i] == '\x5a', "fit", std::string(what) + ": buffer written");
            return std::string();
        }
        size_t n = 0;
        while (n < room && mem_[n] != '\0')
            ++n;
        expect(n < room, "fit", std::string(what) + ": output not terminated inside cap");
        return mem_.substr(0, n);
    }

private:
    bool null_;
    int cap_;
    std::string mem_;
};

// ===========================================================================
// The outcome of one operation
// ===========================================================================

struct secret {
    std::string raw;  // the API key the library works with ("" when none)
    std::string enc;  // its percent-encoded form
    // The key may stand in a result only when outside text carried it.
    bool may_be_in_result = false;
    // A message of this call may have been cut inside a repeated outside
    // text (the transport handed out a long error line).
    bool long_outside_line = false;
    // Whether text from outside the call (the host's arguments, what the
    // transport handed out) holds the given bytes: a message that repeats
    // such text uncut may end with a piece of the key that is its own.
    std::function<bool(const std::string &)> outside_holds;
};

// Characters of UTF-8 text: the bytes that are not continuation bytes.
inline size_t utf8_chars(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Length a JSON string of `s` can take at most under any usual escaping.
inline size_t max_json_len(const std::string &s)
{
    size_t n = 2;
    for (unsigned char c : s)
        n += (c < 0x20 || c == '"' || c == '\\' || c == 0x7f) ? 6 : 1;
    return n;
}

// Masking writes asterisks, so a key that holds one cannot be told from its
// mask; such keys are left out of the key checks.
inline bool checkable(const secret &k)
{
    return utf8_chars(k.raw) >= 4 && k.raw.find('*') == std::string::npos;
}

inline void check_message_secret(const std::string &where, const std::string &msg,
                                 const secret &k)
{
    if (!checkable(k))
        return;  // among them keys of 1 to 3 characters, which are never masked
    expect(msg.find(k.raw) == std::string::npos, "key", where + " holds the API key");
    if (k.enc != k.raw)
        expect(msg.find(k.enc) == std::string::npos, "key",
               where + " holds the percent-encoded API key");
    // A cut message: at the frame's 767 bytes (a few less when cut at a
    // character boundary), or one that repeats a long outside line.
    bool cut = msg.size() >= 764 || k.long_outside_line;
    if (!cut)
        return;
    // The rule counts characters: a piece of 4 or more leading characters.
    auto leaked = [&](const std::string &form) {
        size_t n = trailing_piece(msg, form);
        if (n == 0)
            return std::string();
        std::string piece = form.substr(0, n);
        if (utf8_chars(piece) < 4 || (k.outside_holds && k.outside_holds(piece)))
            return std::string();
        return piece;
    };
    std::string raw_piece = leaked(k.raw);
    expect(raw_piece.empty(), "key-piece",
           where + " ends with the first " + std::to_string(utf8_chars(raw_piece)) +
               " characters of the key");
    std::string enc_piece = leaked(k.enc);
    expect(enc_piece.empty(), "key-piece",
           where + " ends with the first " + std::to_string(utf8_chars(enc_piece)) +
               " characters of the encoded key");
}

inline void check_result_secret(const std::string &where, const std::string &doc,
                                const secret &k)
{
    if (!checkable(k) || k.may_be_in_result)
        return;
    expect(!holds_text(doc, k.raw), "key", where + " holds the API key");
    if (k.enc != k.raw)
        expect(!holds_text(doc, k.enc), "key", where + " holds the percent-encoded API key");
}

// The code beside a message: a token of 1 to 47 characters A-Z, 0-9 and _
// that holds no form of the key, and present only when the failure came
// from the service: then the message names it and the transport handed it
// out, unless it is one of the library's own states named like the
// service's codes.
inline void check_code(const std::string &what, const std::string &code,
                       const std::string &message, const secret &k)
{
    context().push_back("code:   " + code);
    expect(!code.empty() && code.size() <= 47 &&
               code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                   std::string::npos,
           "code", what + ": the code is not a plain token");
    if (checkable(k)) {
        expect(code.find(k.raw) == std::string::npos, "key", what + ": the code holds the API key");
        expect(code.find(k.enc) == std::string::npos, "key",
               what + ": the code holds the percent-encoded API key");
    }
    static const char *const kOwnStates[] = {"MAGNET_NOT_READY", "MAGNET_FAILED", "LINK_DELAYED"};
    for (const char *own : kOwnStates)
        if (code == own)
            return;
    expect(message.compare(0, 16 + code.size() + 2, "AllDebrid error " + code + ": ") == 0,
           "code", what + ": a service code beside a message that does not name it");
    if (k.outside_holds)
        expect(k.outside_holds(code), "code", what + ": a code the service never sent");
}

// Checks everything a host may rely on after one operation. `flat` is true
// for a call through the flat API (whose probe call returns TVRCH_OK).
inline void check_outcome(const std::string &what, int rc, const out_buffer &buf, bool flat,
                          const secret &k)
{
    const std::string out = buf.text(what.c_str());
    const std::string result = tvadb_result_json();
    const std::string error = tvadb_last_error();
    context().push_back(what + " -> " + std::to_string(rc));
    context().push_back("out:    " + out);
    context().push_back("result: " + result);
    context().push_back("error:  " + error);

    expect(rc == TVRCH_OK || (rc <= TVRCH_E_AUTH && rc >= TVRCH_E_BUFFER), "status",
           what + " returned " + std::to_string(rc));
    expect(utf8_ok(out), "utf8", what + ": output is not UTF-8");
    expect(utf8_ok(result), "utf8", what + ": last result is not UTF-8");
    expect(utf8_ok(error), "utf8", what + ": last error is not UTF-8");

    if (rc == TVRCH_OK || rc == TVRCH_E_BUFFER) {
        expect(!result.empty() && strict_json(result) != nullptr, "json",
               what + ": the last result is not strict JSON");
        check_result_secret(what + ": last result", result, k);
    }
    if (rc == TVRCH_OK) {
        expect(error.empty(), "result", what + ": success with a last error");
        if (buf.usable())
            expect(out == result, "result", what + ": output differs from the last result");
        else
            expect(flat, "result", what + ": success without a buffer through the record");
        return;
    }
    if (rc == TVRCH_E_BUFFER) {
        expect(error == "output buffer too small", "result",
               what + ": TVRCH_E_BUFFER with last error \"" + error + "\"");
        expect(!(flat && !buf.usable()), "result", what + ": a probe call that did not succeed");
        if (buf.usable()) {
            expect(out.empty(), "fit", what + ": TVRCH_E_BUFFER with a non-empty output");
            expect(result.size() + 1 > static_cast<size_t>(buf.cap()), "fit",
                   what + ": TVRCH_E_BUFFER for a result that fits");
        }
        return;
    }

    // A failure.
    expect(result.empty(), "result", what + ": failure with a last result");
    check_message_secret(what + ": last error", error, k);
    if (!buf.usable())
        return;
    if (out.empty()) {
        // {"error":<message>} and at most ,"code":"<47 characters>" more.
        expect(max_json_len(error) + 11 + 57 > static_cast<size_t>(buf.cap()), "error-doc",
               what + ": empty output though the error document fits");
        return;
    }
    doc_ptr d = strict_json(out);
    if (!d && known("utf8") && !utf8_ok(out))
        d.reset(yyjson_read(out.data(), out.size(), YYJSON_READ_ALLOW_INVALID_UNICODE));
    expect(d != nullptr, "error-doc", what + ": error document is not strict JSON");
    if (!d)
        return;
    // {"error":<message>}, or {"error":<message>,"code":<code>} in that order.
    yyjson_val *root = yyjson_doc_get_root(d.get());
    size_t members = yyjson_obj_size(root);
    yyjson_obj_iter it = yyjson_obj_iter_with(root);
    yyjson_val *first = yyjson_is_obj(root) ? yyjson_obj_iter_next(&it) : nullptr;
    yyjson_val *second = members == 2 ? yyjson_obj_iter_next(&it) : nullptr;
    yyjson_val *m = first ? yyjson_obj_iter_get_val(first) : nullptr;
    yyjson_val *c = second ? yyjson_obj_iter_get_val(second) : nullptr;
    expect(yyjson_is_obj(root) && (members == 1 || members == 2) &&
               yyjson_equals_str(first, "error") && yyjson_is_str(m) &&
               (members == 1 || (yyjson_equals_str(second, "code") && yyjson_is_str(c))),
           "error-doc", what + ": output is not {\"error\":\"<message>\"[,\"code\":\"<code>\"]}");
    if (!yyjson_is_str(m))
        return;
    std::string said(yyjson_get_str(m), yyjson_get_len(m));
    expect(said == error, "error-doc", what + ": error document differs from the last error");
    if (yyjson_is_str(c))
        check_code(what, std::string(yyjson_get_str(c), yyjson_get_len(c)), said, k);
    check_message_secret(what + ": error document", said, k);
}

}  // namespace fz

#endif  // TVADB_FUZZ_CHECK_H
