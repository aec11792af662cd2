/*
 * Wraps the transport library for tvadb: it hands over the options as JSON, maps URLs to another
 * API base, and turns the library's events into a log and printed notes. An object is obtained
 * from make, which opens the library's handle and registers on_event; the destructor frees that
 * handle. rewrite only computes a URL, and fetch requests the one it is given as it stands. The
 * log and the notes have a mutex each, because on_event fills them on the requesting thread while
 * take_log may run on another.
 */
#include "transport.h"

#include <yyjson.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format.h"

namespace tvadb_host {

namespace {

bool ends_with(const std::string &s, const char *tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Only an exact ending counts: host/v4 gives host, while host/v4.1 and host/v4/ come back
// unchanged.
std::string strip_v4(const std::string &base)
{
    return ends_with(base, "/v4") ? base.substr(0, base.size() - 3) : base;
}

// `url` begins with `prefix` and the prefix ends at a path boundary, so that
// ".../v4" does not claim ".../v4.1" or ".../v4x".
bool has_base(const std::string &url, const std::string &prefix)
{
    // Every URL begins with the empty string, so an empty prefix is refused rather than claiming
    // them all.
    if (prefix.empty() || url.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (url.size() == prefix.size())
        return true;
    char next = url[prefix.size()];
    return next == '/' || next == '?' || next == '#';
}

struct mut_doc_free {
    void operator()(yyjson_mut_doc *d) const { yyjson_mut_doc_free(d); }
};

struct text_free {
    void operator()(char *p) const { std::free(p); }
};

// The transport library's options document for `o`.
std::string options_json(const http_options &o)
{
    std::unique_ptr<yyjson_mut_doc, mut_doc_free> doc(yyjson_mut_doc_new(nullptr));
    if (!doc)
        return "";
    yyjson_mut_doc *d = doc.get();
    yyjson_mut_val *root = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, root);
    yyjson_mut_obj_add_real(d, root, "ConnectTimeout", o.connect_timeout_s);
    yyjson_mut_obj_add_real(d, root, "Timeout", o.timeout_s);
    yyjson_mut_obj_add_uint(d, root, "MaxAnswerBytes", o.max_response);
    yyjson_mut_obj_add_int(d, root, "Retries", o.retries);
    yyjson_mut_obj_add_real(d, root, "RetryDelay", o.retry_base_s);
    yyjson_mut_obj_add_strcpy(d, root, "UserAgent", o.user_agent.c_str());
    // Options left empty are omitted from the document, not passed as "".
    if (!o.api_base.empty())
        yyjson_mut_obj_add_strcpy(d, root, "APIBase", o.api_base.c_str());
    if (!o.proxy.empty())
        yyjson_mut_obj_add_strcpy(d, root, "Proxy", o.proxy.c_str());
    if (!o.ca_file.empty())
        yyjson_mut_obj_add_strcpy(d, root, "CAFile", o.ca_file.c_str());
    if (!o.ca_path.empty())
        yyjson_mut_obj_add_strcpy(d, root, "CAPath", o.ca_path.c_str());
    // Null not only when memory runs out: without extra flags yyjson refuses to write a NaN or
    // infinite number, or a string that is not UTF-8. The caller gets "" in each case.
    std::unique_ptr<char, text_free> json(yyjson_mut_write(d, 0, nullptr));
    return json ? std::string(json.get()) : std::string();
}

// What made a try worth another, as the notes name it.
std::string passing_fault(const tavrin_http_event &ev)
{
    // No failure means that an answer arrived, so its status has to tell the cause: 503 gives
    // "service unavailable (HTTP 503)".
    if (ev.failure == TAVRIN_HTTP_F_NONE)
        return ev.status == 429 ? "rate limited"
                                : "service unavailable (HTTP " + std::to_string(ev.status) + ")";
    if (ev.failure == TAVRIN_HTTP_F_RESET)
        return "connection reset";
    return "cannot connect";
}

}  // namespace

std::string duration_text(double s)
{
    char buf[64];
    // From 59.995 on, two decimals would round to 60.00, so such a value is shown as "1 min". The
    // negated test also lets NaN in; it fails each comparison below and, like infinity, comes out
    // as "ever".
    if (!(s < 59.995)) {
        double whole = std::round(s);
        // Rounded before it is split, so that 119.7 gives "2 min" and not "1 min 60 s".
        if (whole < 3600) {
            long long m = static_cast<long long>(whole) / 60, sec = static_cast<long long>(whole) % 60;
            if (sec)
                std::snprintf(buf, sizeof buf, "%lld min %lld s", m, sec);
            else
                std::snprintf(buf, sizeof buf, "%lld min", m);
        } else if (whole < 86400) {
            // Rounded to whole minutes before the split for the same reason: 7199 s is 120
            // minutes, "2 h", not "1 h 60 min".
            long long mins = static_cast<long long>(std::round(whole / 60));
            long long h = mins / 60, m = mins % 60;
            if (m)
                std::snprintf(buf, sizeof buf, "%lld h %lld min", h, m);
            else
                std::snprintf(buf, sizeof buf, "%lld h", h);
        } else if (whole < 1e15) {
            // Halves round up: 129600 s, a day and a half, gives "2 days".
            double days = std::round(whole / 86400);
            std::snprintf(buf, sizeof buf, days == 1 ? "%.0f day" : "%.0f days", days);
        } else {
            return "ever";
        }
        return buf;
    }
    // Up to two decimals, no trailing zeros: "0.01 s", "1.5 s", "2 s".
    std::snprintf(buf, sizeof buf, "%.2f", s < 0 ? 0.0 : s);
    std::string t = buf;
    // The decimal point stops this loop, so "10.00" ends as "10" and not "1", and "0.00" as "0".
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    return t + " s";
}

// Lets the library judge: a transport is made with Proxy as its sole option and freed at once, so
// the verdict follows the rules a real one would meet.
std::string proxy_problem(const std::string &proxy)
{
    std::unique_ptr<yyjson_mut_doc, mut_doc_free> doc(yyjson_mut_doc_new(nullptr));
    if (!doc)
        return "out of memory";
    yyjson_mut_val *root = yyjson_mut_obj(doc.get());
    yyjson_mut_doc_set_root(doc.get(), root);
    yyjson_mut_obj_add_strncpy(doc.get(), root, "Proxy", proxy.data(), proxy.size());
    std::unique_ptr<char, text_free> json(yyjson_mut_write(doc.get(), 0, nullptr));
    char err[512];
    tavrin_io *io = tavrin_http_new(json ? json.get() : "", err, sizeof err);
    if (io) {
        tavrin_http_free(io);
        return "";
    }
    // The library names its option; the user gave --proxy.
    std::string why = printable(err);
    // 6 is the length of "Proxy ". A message that starts with it reads on after "--proxy "; any
    // other is quoted whole.
    if (why.compare(0, 6, "Proxy ") == 0)
        return "--proxy " + why.substr(6);
    return "--proxy cannot be used: " + why;
}

// redact runs before printable, so it sees the text just as it was logged. An entry with an error
// shows that in place of the status and size.
std::string describe(const http_log_entry &e, const char *(*redact)(const char *))
{
    std::string line = e.method + " " + printable(redact(e.url.c_str()));
    if (e.error.empty())
        line += " -> HTTP " + std::to_string(e.code) + ", " + std::to_string(e.bytes) + " bytes";
    else
        line += " -> " + printable(redact(e.error.c_str()));
    return line;
}

std::unique_ptr<http_transport> http_transport::make(const http_options &o, std::string &err)
{
    std::unique_ptr<http_transport> t(new http_transport(o));
    t->api_root_ = strip_v4(o.api_base);
    t->library_root_ = strip_v4(o.library_base);
    char buf[1024];
    t->io_ = tavrin_http_new(options_json(o).c_str(), buf, sizeof buf);
    if (!t->io_) {
        err = buf;
        return nullptr;
    }
    tavrin_http_set_events(t->io_, &http_transport::on_event, t.get());
    return t;
}

http_transport::~http_transport() { tavrin_http_free(io_); }

// Without another base each URL stays as it is; so does one that lies under neither the library's
// base nor its root.
std::string http_transport::rewrite(const std::string &url) const
{
    if (opt_.api_base.empty())
        return url;
    // The full base must be tried before the root. With library base L/v4 and API base A/mock,
    // L/v4/x becomes A/mock/x; by the root it would become A/mock/v4/x. L/v4.1/x fails this test
    // at the "." and goes by the root, to A/mock/v4.1/x.
    if (has_base(url, opt_.library_base))
        return opt_.api_base + url.substr(opt_.library_base.size());
    // Other versions of the API (the PIN flow lives under /v4.1) hang off the
    // same service root.
    if (library_root_ != opt_.library_base && has_base(url, library_root_))
        return api_root_ + url.substr(library_root_.size());
    return url;
}

bool http_transport::fetch(const std::string &url, std::string &body, long &code,
                           std::string &err)
{
    char *bytes = nullptr;
    size_t len = 0;
    char buf[1024];
    // On failure `body` is left as it was.
    if (tavrin_http_get_bytes(io_, url.c_str(), &bytes, &len, &code, buf, sizeof buf) != 0) {
        err = buf;
        return false;
    }
    // Assigned by length, so that zero bytes in the answer do not end it early.
    body.assign(bytes, len);
    std::free(bytes);
    return true;
}

std::vector<http_log_entry> http_transport::take_log()
{
    std::lock_guard<std::mutex> g(log_mu_);
    std::vector<http_log_entry> out;
    // Taking and emptying are one step under the lock, so an entry is handed out once and none
    // added meanwhile is lost.
    out.swap(log_);
    return out;
}

void http_transport::note(const std::string &line)
{
    if (!opt_.notes)
        return;
    // Held for the whole line, so that notes from two threads do not mix; std::endl flushes, so a
    // note about a retry shows before the pause it announces.
    std::lock_guard<std::mutex> g(notes_mu_);
    *opt_.notes << "tvadb: " << line << std::endl;
}

// Called from inside the transport library on the requesting thread; nothing
// may throw through its frames.
void http_transport::on_event(void *user, const tavrin_http_event *ev)
{
    http_transport *t = static_cast<http_transport *>(user);
    // Comes before the type check so that the observer also gets the waits, which are not logged.
    // The call is outside the try block, so an observer must not throw.
    if (t->opt_.observer)
        t->opt_.observer(t->opt_.observer_user, ev);
    if (ev->type != TAVRIN_HTTP_EV_TRY)
        return;
    try {
        http_log_entry e;
        e.method = ev->method;
        e.url = ev->url;
        e.code = ev->status;
        e.bytes = ev->bytes;
        e.error = ev->message;
        {
            // Released before note takes notes_mu_: the two locks are not held together, and slow
            // output does not hold up take_log.
            std::lock_guard<std::mutex> g(t->log_mu_);
            t->log_.push_back(std::move(e));
        }
        // Computed for each try, even a successful one, but the text is meaningful only in the
        // three cases below that use it.
        std::string what = passing_fault(*ev);
        switch (ev->next) {
        case TAVRIN_HTTP_NEXT_RETRY:
            t->note(what + "; retrying in " + duration_text(ev->retry_wait) + " (retry " +
                    std::to_string(ev->attempt) + " of " + std::to_string(ev->retries) + ")");
            break;
        case TAVRIN_HTTP_NEXT_WAIT_TOO_LONG:
            t->note(what + "; the service asks to wait " + duration_text(ev->retry_after) +
                    ", longer than tvadb waits (1 min)");
            break;
        case TAVRIN_HTTP_NEXT_BUDGET_SPENT:
            // Worked out here for the text, not taken from the event, so it must be kept in step
            // with the library's own budget. A base delay of 0.01 s gives "2.4 s"; 1 s or more
            // gives "4 min".
            t->note(what + "; no more retries: the retries of one request wait " +
                    duration_text(std::min(240 * t->opt_.retry_base_s, 240.0)) + " at most");
            break;
        default:
            break;
        }
    } catch (...) {
        // The log and the notes are a convenience; a request never fails for them.
    }
}

}  // namespace tvadb_host
