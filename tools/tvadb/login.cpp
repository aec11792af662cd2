/*
 * Obtains an API key by PIN: run_login asks the service for a PIN, shows it to the user, then
 * polls until the key arrives, the service refuses or the deadline passes. Each exchange goes
 * through request, which deals with transport and HTTP failures, and then envelope, which unwraps
 * the JSON; both fill the exit status and the message on failure, so run_login can return at once.
 * The JSON values read along the way point into a document that run_login owns. The second half is
 * a demo transport that answers the same two endpoints from a process-wide counter.
 */
#include "login.h"

#include <yyjson.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "common.h"
#include "format.h"
#include "progress.h"
#include "settings.h"
#include "tvrch.h"

namespace tvadb_host {

namespace {

// Taken from exit_for, so that a login ends with the same statuses as library failures of the same
// kind.
const int EXIT_AUTH = exit_for(TVRCH_E_AUTH);
const int EXIT_NETWORK = exit_for(TVRCH_E_NETWORK);
const int EXIT_PROTOCOL = exit_for(TVRCH_E_PROTOCOL);

// Longest wait accepted from the service, whatever "expires_in" says.
const long long MAX_EXPIRY_S = 3600;

// Reduces a transport's error text to one printable line of at most 199 bytes.
std::string first_line(const char *s)
{
    if (!s)
        return "transport failure";
    // Leading line breaks go first: a text that begins with one would otherwise give an empty
    // message.
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        ++s;
    size_t n = std::strcspn(s, "\r\n");
    return printable(std::string(s, n > 199 ? 199 : n));
}

// Returns a buffer to whoever allocated it: the transport's own free_buf, or std::free for a
// transport that has none, such as the demo's. Null is accepted because a request may fill only
// one of its two buffers.
void release(const tavrin_io *io, char *p)
{
    if (!p)
        return;
    if (io->free_buf)
        io->free_buf(io->ctx, p);
    else
        std::free(p);
}

// One HTTP answer. A code of 0 means that no usable answer came, which is_passing relies on.
struct answer {
    long code = 0;
    std::string body;
};

// One request through the transport; false with the message and exit status
// when it failed below HTTP (a.code is then 0) or answered outside 2xx.
bool request(const login_options &o, const char *method, const std::string &url,
             const std::string &form, answer &a, int &status, std::string &err)
{
    // run_login reuses one answer for every poll: without this reset, a request that fails below
    // HTTP would keep the previous code, and is_passing would judge the wrong one.
    a = answer();
    char *b = nullptr;
    char *e = nullptr;
    long code = 0;
    int rc = std::strcmp(method, "POST") == 0
                 ? o.io->http_post(o.io->ctx, url.c_str(), form.c_str(),
                                   "application/x-www-form-urlencoded", &b, &code, &e)
                 : o.io->http_get(o.io->ctx, url.c_str(), &b, &code, &e);
    // The URL is first mapped to where the request really goes and then redacted, so the key is
    // masked in the text actually shown. The result is copied into a string before redact is
    // called again below.
    std::string real = o.shown_url ? o.shown_url(url) : url;
    std::string shown = o.redact ? o.redact(real.c_str()) : real;
    // A call that reports success but leaves no body counts as a transport failure too.
    if (rc != 0 || !b) {
        // Transports often echo the request URL, key and all, in their
        // error text.
        err = std::string(method) + " " + shown + ": " +
              first_line(e && o.redact ? o.redact(e) : e);
        // Freed only now, because the message above is built from the error buffer.
        release(o.io, b);
        release(o.io, e);
        status = EXIT_NETWORK;
        return false;
    }
    // Stored before the status is judged, so that the caller can still tell a 503 from a 403 after
    // a false return.
    a.code = code;
    a.body = b;
    release(o.io, b);
    release(o.io, e);
    if (code < 200 || code > 299) {
        size_t at = url.find("/pin/");
        // Names the endpoint without its query: ".../v4.1/pin/get?agent=moravel" gives "pin/get".
        std::string ep = at == std::string::npos ? "pin" : url.substr(at + 1, url.find('?', at) - at - 1);
        err = ep + " answered HTTP " + std::to_string(code);
        status = exit_for_http(code);
        return false;
    }
    return true;
}

// The envelope's data, or false with the service's error.
bool envelope(const answer &a, const char *what, doc_ptr &doc, yyjson_val *&data, int &status,
              std::string &err, std::string *code_out = nullptr)
{
    // `data` will point into this document, so it is valid only until the next reset. Resetting
    // here also frees the previous poll's document.
    doc.reset(yyjson_read(a.body.data(), a.body.size(), 0));
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    // A body that does not parse gives a null root, which fails this test as well.
    if (!yyjson_is_obj(root)) {
        err = std::string(what) + " answer is not a JSON object";
        status = EXIT_PROTOCOL;
        return false;
    }
    std::string st = str_of(root, "status");
    if (st == "success") {
        data = yyjson_obj_get(root, "data");
        if (yyjson_is_obj(data))
            return true;
        err = std::string(what) + " answer has no data";
        status = EXIT_PROTOCOL;
        return false;
    }
    // A missing error object leaves both texts empty, and the message then shows the placeholders
    // below.
    yyjson_val *eo = yyjson_obj_get(root, "error");
    std::string code = yyjson_is_obj(eo) ? str_of(eo, "code") : "";
    std::string message = yyjson_is_obj(eo) ? str_of(eo, "message") : "";
    if (code_out)
        *code_out = code;
    err = "AllDebrid error " + printable(code.empty() ? "(no code)" : code) + ": " +
          printable(message.empty() ? "(no message)" : message);
    // Only the prefix counts: a code such as "AUTH_X" gives the authentication status, while
    // "PIN_X" or an empty code gives the protocol status.
    status = code.compare(0, 5, "AUTH_") == 0 ? EXIT_AUTH : EXIT_PROTOCOL;
    return false;
}

// Whole minutes are used only when nothing is lost: 600 gives "10 minutes", 60 "1 minute", 90 "90
// seconds".
std::string duration_text(long long s)
{
    if (s % 60 == 0 && s >= 120)
        return std::to_string(s / 60) + " minutes";
    if (s == 60)
        return "1 minute";
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// These codes make run_login leave its loop for the shared expiry message instead of returning the
// service's error.
bool is_expiry(const std::string &code)
{
    return code == "PIN_EXPIRED" || code == "PIN_INVALID_EXPIRED";
}

// A failed check that says nothing about the PIN: the next one may well get
// through (no answer at all, a time-out, a reset, a busy or failing server).
bool is_passing(const answer &a)
{
    return a.code == 0 || a.code == 429 || (a.code >= 500 && a.code <= 599);
}

}  // namespace

int run_login(const login_options &o, std::ostream &out, std::string &err)
{
    int status = 1;
    std::string agent = "?agent=" + percent_encode(o.agent.empty() ? "moravel" : o.agent);

    answer a;
    if (!request(o, "GET", o.root + "/v4.1/pin/get" + agent, "", a, status, err))
        return status;
    doc_ptr doc;
    yyjson_val *data = nullptr;
    if (!envelope(a, "pin/get", doc, data, status, err))
        return status;
    std::string pin = str_of(data, "pin");
    std::string check = str_of(data, "check");
    std::string user_url = str_of(data, "user_url");
    yyjson_val *exp = yyjson_obj_get(data, "expires_in");
    // A missing or non-integer lifetime counts as ten minutes.
    long long expires = yyjson_is_int(exp) ? yyjson_get_sint(exp) : 600;
    if (pin.empty() || check.empty() || user_url.empty()) {
        err = "pin/get answer lacks pin, check or user_url";
        return EXIT_PROTOCOL;
    }
    // Clamped to 1..MAX_EXPIRY_S: 0 becomes 1 and 7200 becomes 3600, so at least one check is made
    // and the loop is bounded.
    if (expires <= 0 || expires > MAX_EXPIRY_S)
        expires = expires <= 0 ? 1 : MAX_EXPIRY_S;
    // The pin, check and URL were copied into strings above, so the document can go; `data` must
    // not be read again until envelope sets it.
    doc.reset();

    std::ostream &prompt = o.notes ? *o.notes : out;
    prompt << "To log in, open " << printable(user_url) << "\n"
           << "and enter the PIN " << printable(pin) << " (it expires in "
           << duration_text(expires) << ").\nWaiting for activation..." << std::endl;

    // The steady clock keeps the deadline in place when the system time is changed.
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(expires);
    auto interval = std::chrono::duration<double>(o.poll_interval > 0 ? o.poll_interval : 5.0);
    std::string form = "pin=" + percent_encode(pin) + "&check=" + percent_encode(check);
    // The failure of the latest check, while checks fail in passing.
    std::string failing;
    // Returned if the PIN runs out while checks are still failing, so that the exit status tells
    // of the network or server trouble.
    int failing_status = 0;
    int checks = 0;
    // The waiting line rewritten in place on a terminal is ended before
    // anything else is written, and when the flow ends.
    status_line waiting(o.notes ? *o.notes : out, o.notes && o.notes_tty && !o.quiet);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
        // The sleep comes before the check and is cut at the deadline: with 12 seconds and an
        // interval of 5, checks start after about 5, 10 and 12 seconds.
        std::this_thread::sleep_for(now + wait > deadline ? deadline - now : wait);
        if (!request(o, "POST", o.root + "/v4/pin/check" + agent, form, a, status, err)) {
            if (!is_passing(a))
                return status;
            // The PIN is still good: one lost check must not end the login.
            if (o.notes && !o.quiet && err != failing) {
                waiting.end();
                *o.notes << "tvadb: " << err << "; checking again" << std::endl;
            }
            // Remembered so that the same failure repeated is noted once, and so that the expiry
            // message can name it.
            failing = err;
            failing_status = status;
            continue;
        }
        // An answer came through: an older failure must not be blamed at expiry, and the same
        // failure coming back is noted again.
        failing.clear();
        std::string code;
        if (!envelope(a, "pin/check", doc, data, status, err, &code)) {
            if (is_expiry(code))
                break;
            return status;
        }
        ++checks;
        if (o.notes && !o.quiet && !yyjson_is_true(yyjson_obj_get(data, "activated"))) {
            auto left = std::chrono::duration_cast<std::chrono::seconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            char line[96];
            std::snprintf(line, sizeof line,
                          "not activated yet (check %d); the PIN expires in %lld:%02lld", checks,
                          static_cast<long long>(left / 60), static_cast<long long>(left % 60));
            // On a terminal the line is rewritten in place, with what it
            // waits on and the time waited.
            if (waiting.drawn())
                waiting.show(std::string("tvadb: waiting for the PIN: ") + line + ", " +
                             clock_text(std::chrono::duration<double>(
                                            std::chrono::steady_clock::now() - start)
                                            .count()) +
                             " elapsed");
            else
                *o.notes << line << std::endl;
        }
        if (yyjson_is_true(yyjson_obj_get(data, "activated"))) {
            waiting.end();
            std::string key = str_of(data, "apikey");
            // Checked before saving, so that an empty key never overwrites a working one.
            if (key.empty()) {
                err = "pin/check reported activation without an API key";
                return EXIT_PROTOCOL;
            }
            if (o.save_path.empty()) {
                out << "Activated (demo): the settings file is left as it is; run 'tvadb "
                       "login' for a real API key."
                    << std::endl;
                return 0;
            }
            if (!save_api_key(o.save_path, key, err))
                return 1;
            out << "Logged in. API key saved to " << printable(o.save_path) << std::endl;
            return 0;
        }
    }
    // Reached when the deadline passes or the service says the PIN expired. This replaces whatever
    // the last check left in `err`.
    err = "the PIN expired before it was activated; run 'tvadb login' again for a new one";
    if (!failing.empty()) {
        err += "; the last check failed: " + failing;
        return failing_status;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The demo's PIN endpoints
// ---------------------------------------------------------------------------

namespace {

// Checks made since the last demo pin/get. Shared by the whole process, so two demo logins at once
// would count together.
std::atomic<int> g_demo_checks{0};

// Copies with malloc because the demo transport has no free_buf, and release then uses std::free.
// Null when memory runs out.
char *dup(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Both demo methods end here, since the URL alone decides the answer. The "?" is part of the
// match, which works because run_login appends the agent query to both URLs.
int demo_answer(const char *url, char **b, long *code)
{
    std::string u(url);
    std::string body;
    if (u.find("/pin/get?") != std::string::npos) {
        // Each new PIN starts its count again, so a second login also waits for two checks.
        g_demo_checks = 0;
        body = "{\"status\":\"success\",\"data\":{\"pin\":\"DEMO\",\"check\":\"demo-check\","
               "\"expires_in\":600,\"user_url\":\"https://pin.demo.invalid/?pin=DEMO\","
               "\"base_url\":\"https://pin.demo.invalid/\"}}";
    } else if (u.find("/pin/check?") != std::string::npos) {
        // The first check counts 1 and answers false; the second counts 2 and answers true with
        // the key.
        bool on = ++g_demo_checks >= 2;
        body = std::string("{\"status\":\"success\",\"data\":{\"activated\":") +
               (on ? "true" : "false") + ",\"expires_in\":590" +
               (on ? std::string(",\"apikey\":\"") + DEMO_API_KEY + "\"" : "") + "}}";
    } else {
        *code = 404;
        *b = dup("not found");
        // An unknown URL is still an HTTP answer, so the call itself succeeds; -1 is for a failed
        // allocation.
        return *b ? 0 : -1;
    }
    *code = 200;
    *b = dup(body);
    return *b ? 0 : -1;
}

int demo_get(void *, const char *url, char **b, long *code, char **)
{
    return demo_answer(url, b, code);
}

int demo_post(void *, const char *url, const char *, const char *, char **b, long *code, char **)
{
    return demo_answer(url, b, code);
}

const tavrin_io g_demo_pin_io = {nullptr, &demo_get, &demo_post, nullptr};

}  // namespace

// Points to a static object: it lives as long as the program and is not to be freed.
const tavrin_io *demo_pin_io()
{
    return &g_demo_pin_io;
}

}  // namespace tvadb_host
