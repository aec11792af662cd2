// tvadb: plays the media player host for the AllDebrid handler library.
// Loads the library with dlopen, takes its handler record and drives the four
// operations over the library's fake (a built-in demo account) or over real
// HTTP.
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "commands.h"
#include "common.h"
#include "demo.h"
#include "format.h"
#include "transport.h"
#include "library.h"
#include "login.h"
#include "magnet_state.h"
#include "options.h"
#include "progress.h"
#include "request_events.h"
#include "settings.h"
#include "torrent.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace tvadb_host;

namespace {

// ---------------------------------------------------------------------------
// Running the library's operations
// ---------------------------------------------------------------------------

// -q: no notes on standard error.
bool quiet_notes = false;

// Where the key in use comes from, for the messages of a refused key.
key_origin key_in_use;

// What the transport reported of the command's requests; null on the demo.
const request_events *transport_events = nullptr;

const char *const DEMO_NOTE_NO_KEY =
    "tvadb: no API key configured: this is the built-in demo account ('tvadb login' "
    "gets your key)\n";
const char *const DEMO_NOTE_ASKED = "tvadb: the built-in demo account (--demo)\n";

struct outcome {
    int rc = 0;
    std::string doc;    // the result document on success
    std::string error;  // the library's last error on failure
    std::string code;   // the service's code of the failure ("code" of the error document)
};

// Whether the command talks to the service: asked for, or a key is
// configured; otherwise the demo account answers. A login is for the
// service unless the demo is asked for.
bool use_service(const cli &c)
{
    if (c.demo)
        return false;
    return c.transport == "http" || !c.api_base.empty() || c.command == "login" ||
           key_configured(c.settings);
}

// A regular file or a directory named for the certificate authorities;
// false with the reason, which names `what`.
bool usable_ca(const std::string &path, bool dir, const std::string &what, std::string &err)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        err = "cannot read " + path + " (" + what + "): " + std::strerror(errno);
        return false;
    }
    if (dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        err = "cannot read " + path + " (" + what + "): " +
              (dir ? "not a directory" : "not a regular file");
        return false;
    }
    if (access(path.c_str(), dir ? (R_OK | X_OK) : R_OK) != 0) {
        err = "cannot read " + path + " (" + what + "): " + std::strerror(errno);
        return false;
    }
    // A file of authorities holds PEM certificates; one with none (a key,
    // an empty file, a DER file) would make every request fail as if the
    // server were not trusted.
    std::string text, why;
    if (dir)
        return true;
    if (!read_file(path, size_t(64) << 20, text, why)) {
        err = why + " (" + what + ")";
        return false;
    }
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        err = path + " (" + what + ") holds no certificate: it takes PEM certificates "
                     "(-----BEGIN CERTIFICATE-----)";
        return false;
    }
    return true;
}

// The certificate authorities to trust, as curl takes them: --cacert and
// --capath; without either, CURL_CA_BUNDLE, else SSL_CERT_FILE, and
// SSL_CERT_DIR, which the transport library reads itself (and names in its
// messages). False with the reason when one named cannot be read.
bool choose_ca(const cli &c, http_options &o, std::string &err)
{
    auto env = [](const char *n) {
        const char *v = std::getenv(n);
        return std::string(v && *v ? v : "");
    };
    std::string file = c.cacert, dir = c.capath;
    std::string file_from = "--cacert", dir_from = "--capath";
    o.ca_file = c.cacert;
    o.ca_path = c.capath;
    if (file.empty() && dir.empty()) {
        file = env("CURL_CA_BUNDLE");
        file_from = "CURL_CA_BUNDLE";
        if (file.empty()) {
            file = env("SSL_CERT_FILE");
            file_from = "SSL_CERT_FILE";
        }
        dir = env("SSL_CERT_DIR");
        dir_from = "SSL_CERT_DIR";
    }
    return (file.empty() || usable_ca(file, false, file_from, err)) &&
           (dir.empty() || usable_ca(dir, true, dir_from, err));
}

// The authorities given by --cacert and --capath alone, for the demo: the
// options are checked whatever the transport, the environment's only where
// it is read.
bool given_ca_usable(const cli &c, std::string &err)
{
    return (c.cacert.empty() || usable_ca(c.cacert, false, "--cacert", err)) &&
           (c.capath.empty() || usable_ca(c.capath, true, "--capath", err));
}

}  // namespace

namespace tvadb_host {

class host {
public:
    explicit host(const cli &c) : c_(c), events_(std::cerr, isatty(2) == 1, c.quiet) {}

    // Loads the library and picks the account: the service, or the demo.
    // Returns an exit status, 0 when ready.
    int start(std::string &err)
    {
        http_options o;
        bool service = use_service(c_);
        if (service ? !choose_ca(c_, o, err) : !given_ca_usable(c_, err))
            return EXIT_USAGE;
        std::string path = c_.library.empty() ? default_library_path() : c_.library;
        if (!lib_.load(path, err))
            return EXIT_FAILURE_HOST;
        if (service) {
            o.library_base = lib_.base_url();
            o.api_base = c_.api_base;
            o.timeout_s = c_.timeout_s;
            o.connect_timeout_s = c_.connect_timeout_given
                                      ? c_.connect_timeout_s
                                      : std::min(c_.connect_timeout_s, c_.timeout_s);
            o.max_response = c_.max_response;
            o.retries = static_cast<int>(c_.retries);
            o.retry_base_s = c_.retry_delay;
            o.proxy = c_.proxy;
            o.notes = c_.quiet ? nullptr : &notes_;
            o.observer = &request_events::callback;
            o.observer_user = &events_;
            o.user_agent = std::string("tvadb/") + lib_.version();
            // The transport library refuses a proxy variable that libcurl
            // cannot use (it would fail every request): said at once, as for
            // --proxy.
            http_ = http_transport::make(o, err);
            if (!http_)
                return EXIT_USAGE;
            tap_.reset(new answer_tap(http_->io()));
            transport_events = &events_;
            return 0;
        }
        lib_.use_fake();
        if (!script_demo(lib_, err))
            return EXIT_FAILURE_HOST;
        if (!c_.quiet)
            std::cerr << (c_.demo ? DEMO_NOTE_ASKED : DEMO_NOTE_NO_KEY) << std::flush;
        return 0;
    }

    int load_settings(std::string &err)
    {
        settings_source src;
        src.explicit_file = c_.settings;
        src.demo = !http_;
        if (!resolve_settings(src, settings_, err, &origin_))
            return exit_for(TVRCH_E_CONFIG);
        key_in_use = origin_;
        return 0;
    }

    // The account behind the key, once an operation asked the service for
    // it (validate does); false when none was seen.
    bool account(account_info &a) const
    {
        return account_of(http_ ? tap_->last(answer_tap::user).body : demo_user_answer(), a);
    }

    // The service's answers as they passed to the library; null on the
    // demo, whose answers are the library's fake's.
    answer_tap *tap() { return tap_.get(); }

    // `error` with the URL really used in place of the library's: an error
    // line of the library names the request as "GET URL: ...".
    std::string shown(const std::string &error) const
    {
        if (!http_ || c_.api_base.empty())
            return error;
        size_t start = error.compare(0, 4, "GET ") == 0 ? 4 : error.compare(0, 5, "POST ") == 0 ? 5 : 0;
        size_t end = start ? error.find(": ", start) : std::string::npos;
        if (end == std::string::npos)
            return error;
        std::string url = error.substr(start, end - start);
        if (url.find(' ') != std::string::npos)
            return error;
        return error.substr(0, start) + http_->rewrite(url) + error.substr(end);
    }

    outcome validate() { return run('v', nullptr); }
    outcome list(const std::string &folder) { return run('l', folder.c_str()); }
    outcome stream(const std::string &entry) { return run('s', entry.c_str()); }
    outcome download(const std::string &config)
    {
        lib_.allow_writes(1);
        outcome o = run('d', config.c_str());
        lib_.allow_writes(0);
        return o;
    }

    handler_library &lib() { return lib_; }
    http_transport *http() { return http_.get(); }

    // A GET of a link by the program itself, with the answer's full length:
    // over HTTP through the program's transport, on the demo from the demo's
    // own links.
    bool fetch(const std::string &url, std::string &body, long &code, std::string &err)
    {
        if (!http_)
            return demo_fetch(url, body, code, err);
        bool ok = http_->fetch(url, body, code, err);
        show_requests();
        return ok;
    }

    void show_requests()
    {
        if (!http_ || !c_.verbose)
            return;
        for (const http_log_entry &e : http_->take_log())
            std::cerr << "tvadb: " << describe(e, lib_.redact) << "\n";
    }

private:
    outcome run(char op, const char *arg)
    {
        // A failure's message names the operation's own last try.
        events_.forget();
        std::vector<char> out(size_t(1) << 16);
        int cap = static_cast<int>(out.size());
        const tvrch_handler *h = lib_.handler;
        const char *s = settings_.c_str();
        int rc;
        if (http_) {
            const tavrin_io *io = tap_->io();
            switch (op) {
            case 'v': rc = h->validate(io, s, out.data(), cap); break;
            case 'l': rc = h->list(io, s, arg, out.data(), cap); break;
            case 's': rc = h->stream_url(io, s, arg, out.data(), cap); break;
            default: rc = h->download(io, s, arg, out.data(), cap); break;
            }
        } else {
            // The fake's record is the library's own; the flat API reaches it.
            switch (op) {
            case 'v': rc = lib_.validate(s, out.data(), cap); break;
            case 'l': rc = lib_.list(s, arg, out.data(), cap); break;
            case 's': rc = lib_.stream_url(s, arg, out.data(), cap); break;
            default: rc = lib_.download(s, arg, out.data(), cap); break;
            }
        }
        show_requests();
        outcome o;
        o.rc = rc;
        if (rc == TVRCH_OK) {
            o.doc = out.data();
        } else if (rc == TVRCH_E_BUFFER && lib_.result_json()[0] != '\0') {
            // Too large for our buffer: the whole result is kept per thread.
            o.rc = TVRCH_OK;
            o.doc = lib_.result_json();
        } else {
            o.error = shown(lib_.last_error());
            doc_ptr d = parse_doc(out.data());
            o.code = str_of(d ? yyjson_doc_get_root(d.get()) : nullptr, "code");
        }
        return o;
    }

    const cli &c_;
    handler_library lib_;
    // The transport's notes and events, below any line of progress; made
    // before the transport that writes them, so that it goes first.
    note_stream notes_{std::cerr};
    request_events events_;
    std::unique_ptr<http_transport> http_;
    std::unique_ptr<answer_tap> tap_;
    std::string settings_;
    key_origin origin_;
};

}  // namespace tvadb_host

namespace {

int fail(const std::string &msg, int status)
{
    std::cerr << "tvadb: " << printable(msg) << "\n";
    return status;
}

// What to do about a refusal of the credentials, by the service's code: a
// refused key wants a new one; a login from a new location wants the user's
// confirmation first.
std::string auth_hint(const std::string &code)
{
    std::string from = "; the key comes from " + origin_text(key_in_use);
    if (code == "AUTH_BLOCKED")
        return "; the service blocked the key at this new location: confirm the location from "
               "the message the service sent you (e-mail), then try again" + from;
    if (code == "AUTH_USER_BANNED")
        return from;
    switch (key_in_use.from) {
    case key_origin::environment:
        return from + ", which wins over the login file: put a new key there, or unset it "
                      "and run 'tvadb login'";
    case key_origin::settings_file:
        return from + ": get a new key for it with 'tvadb login' and the same --settings";
    default:
        return from + ": get a new key with 'tvadb login'";
    }
}

int fail(const outcome &o)
{
    std::string msg =
        o.error.empty() ? "operation failed with status " + std::to_string(o.rc) : o.error;
    if (o.rc == TVRCH_E_AUTH)
        msg += auth_hint(o.code);
    int status = exit_for_failure(o.rc, o.code);
    // A failure of the transport or of the HTTP answer (no code of the
    // service): what the transport reported of its last try says more.
    if (transport_events && o.code.empty()) {
        msg = transport_events->in_tvadb_terms(msg) + transport_events->hint(std::time(nullptr));
        status = transport_events->exit_status(status);
    }
    return fail(msg, status);
}

// A JSON document on standard output, and a newline. On a terminal the
// characters that would drive it (C1 and bidirectional controls, which JSON
// may carry raw) are written as \u escapes: the same document, harmless on
// screen.
void print_json(const std::string &doc)
{
    std::cout << (isatty(1) == 1 ? json_for_terminal(doc) : doc) << "\n";
}

// ---------------------------------------------------------------------------
// Waiting
// ---------------------------------------------------------------------------

using wait_clock = std::chrono::steady_clock;

// How long stream waits for a delayed link without --wait.
const double DEFAULT_STREAM_WAIT = 120;

// "42 s", "2.5 s", "10 min": a wait as the notes tell it.
std::string seconds_text(double s)
{
    char buf[32];
    if (s >= 60 && static_cast<long long>(s) % 60 == 0)
        std::snprintf(buf, sizeof buf, "%lld min", static_cast<long long>(s) / 60);
    else if (s == static_cast<double>(static_cast<long long>(s)))
        std::snprintf(buf, sizeof buf, "%lld s", static_cast<long long>(s));
    else
        std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

// A wait of at most `wait_s` seconds from now with a check every `poll_s`:
// the checks keep that interval, none is made past the end of the wait, and
// the last one comes at its end, so that a wait that runs out has lasted
// as long as it says.
class waiter {
public:
    waiter(double wait_s, double poll_s)
        : wait_s_(wait_s), poll_(std::chrono::duration_cast<wait_clock::duration>(
                               std::chrono::duration<double>(poll_s))),
          start_(wait_clock::now()),
          end_(start_ + std::chrono::duration_cast<wait_clock::duration>(
                            std::chrono::duration<double>(wait_s)))
    {
    }

    // Whether the wait has time left for another check.
    bool more() const { return wait_clock::now() < end_; }
    // Sleeps until the next check, or to the end of the wait when that
    // comes first; false, at once, when the wait is over.
    bool next()
    {
        wait_clock::time_point now = wait_clock::now();
        if (now >= end_)
            return false;
        std::this_thread::sleep_for(std::min(poll_, end_ - now));
        return true;
    }
    double seconds() const { return wait_s_; }
    double poll_seconds() const { return std::chrono::duration<double>(poll_).count(); }
    // The sleep that next() would make now: the interval, or what is left
    // of the wait when that is shorter.
    double next_seconds() const
    {
        wait_clock::duration left = end_ - wait_clock::now();
        return std::chrono::duration<double>(std::max(wait_clock::duration::zero(),
                                                      std::min(poll_, left)))
            .count();
    }
    double elapsed() const
    {
        return std::chrono::duration<double>(wait_clock::now() - start_).count();
    }

private:
    double wait_s_;
    wait_clock::duration poll_;
    wait_clock::time_point start_;
    wait_clock::time_point end_;
};

// Seconds since the steady clock's start: the samples of a rate.
double now_s()
{
    return std::chrono::duration<double>(wait_clock::now().time_since_epoch()).count();
}

// Notes of a magnet's state on standard error: a bar rewritten in place on
// a terminal, with the time waited and, once the progress moves, the speed
// and time left it gives; else a line each time the state changes; nothing
// with -q.
class progress_notes {
public:
    progress_notes(const cli &c, std::string id)
        : quiet_(c.quiet), line_(std::cerr, !c.quiet && isatty(2) == 1), id_(std::move(id)),
          start_(now_s())
    {
    }

    void show(const magnet_state &s)
    {
        if (quiet_)
            return;
        double t = now_s();
        if (line_.drawn()) {
            if (first_progress_ < 0 && s.progress >= 0) {
                first_progress_ = s.progress;
                first_t_ = t;
            }
            double rate = -1;
            // Over a second at least, so that the speed means something.
            if (first_progress_ >= 0 && s.progress > first_progress_ && s.size > 0 &&
                t - first_t_ >= 1.0)
                rate = (s.progress - first_progress_) / 100.0 * static_cast<double>(s.size) /
                       (t - first_t_);
            line_.show(progress_line(id_, s, t - start_, rate, line_.cells()));
            return;
        }
        std::string line = status_cell(s);
        if (line == last_)
            return;
        last_ = line;
        std::cerr << "tvadb: " << printable(id_) << ": " << line << "\n" << std::flush;
    }
    // Ends the bar's line, so that what follows starts on its own.
    void done() { line_.end(); }

private:
    bool quiet_;
    status_line line_;
    std::string id_;
    std::string last_;
    double start_;
    int first_progress_ = -1;
    double first_t_ = 0;
};

bool ends_with(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool is_magnet_folder(const std::string &f)
{
    return f.size() >= 2 && f[0] == 'm' && f[1] >= '0' && f[1] <= '9';
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

// The account's lines of validate and whoami; none when the service's
// answer did not say.
std::string account_lines(const host &h)
{
    account_info a;
    if (!h.account(a))
        return "";
    return "Account: " + (a.name.empty() ? std::string("(no name given)") : printable(a.name)) +
           "\nPremium: " + premium_text(a) + "\n";
}

// The exit status when the command ends with the operation itself: it failed,
// or --json prints its document exactly as returned. -1 when the command goes
// on to print the document for people.
int finished(const outcome &o, const cli &c)
{
    if (o.rc != 0)
        return fail(o);
    if (c.json) {
        print_json(o.doc);
        return 0;
    }
    return -1;
}

}  // namespace

namespace tvadb_host {

int cmd_validate(host &h, const cli &c)
{
    outcome o = h.validate();
    if (int done = finished(o, c); done >= 0)
        return done;
    doc_ptr d = parse_doc(o.doc);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    // The ID is the library's, made afresh each run unless the settings
    // name one: --json carries it.
    std::cout << "The service accepted the API key.\n" << account_lines(h)
              << "Client:  " << printable(str_of(root, "ClientId")) << "\n"
              << "Runtime: " << printable(str_of(root, "RuntimeType")) << "\n";
    return 0;
}

int cmd_whoami(host &h, const cli &c)
{
    outcome o = h.validate();
    if (o.rc != 0)
        return fail(o);
    account_info a;
    bool known = h.account(a);
    if (c.json) {
        std::string doc = "{\"username\":" + (known ? json_quote(a.name) : "null") +
                          ",\"premium\":" +
                          (a.premium < 0 ? "null" : a.premium ? "true" : "false") +
                          ",\"premiumUntil\":" +
                          (a.premium_until < 0 ? "null" : std::to_string(a.premium_until)) +
                          ",\"keySource\":" + json_quote(origin_text(key_in_use)) + "}";
        print_json(doc);
        return 0;
    }
    std::cout << account_lines(h) << "Key:     from " << printable(origin_text(key_in_use))
              << "\n";
    return 0;
}

int cmd_logout(host &, const cli &c)
{
    std::string path = default_settings_path();
    if (path.empty())
        return fail("no login file: set HOME or XDG_CONFIG_HOME", EXIT_FAILURE_HOST);
    struct stat st;
    bool had = lstat(path.c_str(), &st) == 0;
    if (had && unlink(path.c_str()) != 0)
        return fail("cannot remove " + path + ": " + std::strerror(errno), EXIT_FAILURE_HOST);
    std::cout << (had ? "Logged out: removed " + printable(path)
                      : "No login file to remove (" + printable(path) + ")")
              << "\n";
    // The sources that win over the login file are the user's own.
    const char *env_key = std::getenv("TVADB_API_KEY");
    std::string other = !c.settings.empty() ? "--settings " + c.settings
                        : env_key && *env_key ? std::string("TVADB_API_KEY")
                                              : std::string();
    if (!other.empty())
        std::cout << "The key in use comes from " << printable(other)
                  << ", which logout leaves as it is.\n";
    return 0;
}

}  // namespace tvadb_host

namespace {

// The listing as the table shows it: each item's name (a file's without its
// folders) and the id to pass on (a folder's id, or m<id>/PATH for a file of
// a magnet). --json carries the same names and ids.
struct listed {
    std::string name;
    std::string id;
    long long size;
};

listed listed_item(const std::string &folder, yyjson_val *item)
{
    listed l;
    std::string path = str_of(item, "path");
    l.name = str_of(item, "name");
    l.size = int_of(item, "size", -1);
    if (yyjson_is_true(yyjson_obj_get(item, "folder"))) {
        l.id = str_of(item, "id");
        if (l.id.empty())
            l.id = path;
    } else {
        l.name = basename_of(l.name.empty() ? path : l.name);
        l.id = (is_magnet_folder(folder) ? folder + "/" : std::string()) + path;
    }
    return l;
}

// The library's listing with the table's names and ids, every other member
// as the library gave it; "" when memory runs out.
std::string listing_json(const std::string &folder, yyjson_doc *doc)
{
    mut_doc_ptr m(yyjson_doc_mut_copy(doc, nullptr));
    if (!m)
        return "";
    yyjson_mut_val *root = yyjson_mut_doc_get_root(m.get());
    // The copy holds the items in the same order: walk both together.
    yyjson_arr_iter in;
    yyjson_arr_iter_init(yyjson_doc_get_root(doc), &in);
    size_t i, n;
    yyjson_mut_val *item;
    yyjson_mut_arr_foreach(root, i, n, item)
    {
        listed l = listed_item(folder, yyjson_arr_iter_next(&in));
        for (const auto &kv : {std::make_pair("name", &l.name), std::make_pair("id", &l.id)}) {
            yyjson_mut_val *v = yyjson_mut_strncpy(m.get(), kv.second->data(), kv.second->size());
            if (!v)
                return "";
            if (!yyjson_mut_obj_replace(item, yyjson_mut_str(m.get(), kv.first), v) &&
                !yyjson_mut_obj_add_val(m.get(), item, kv.first, v))
                return "";
        }
    }
    size_t len = 0;
    std::unique_ptr<char, decltype(&std::free)> text(yyjson_mut_write(m.get(), 0, &len),
                                                     &std::free);
    return text ? std::string(text.get(), len) : std::string();
}

int print_listing(const std::string &folder, const std::string &doc, const cli &c)
{
    doc_ptr d = parse_doc(doc);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    if (!yyjson_is_arr(root))
        return fail("the library's listing is not a JSON array", EXIT_FAILURE_HOST);
    if (c.json) {
        std::string text = listing_json(folder, d.get());
        if (text.empty())
            return fail("out of memory", EXIT_FAILURE_HOST);
        print_json(text);
        return 0;
    }
    // One column each; a new column is a title here and a cell below. The
    // magnets' list has their state too, before the ID, which stays last
    // (unpadded) as in every listing. NAME is left out when every ID shows
    // it already (a file's path ends with its name).
    bool magnets = folder == "torrents";
    std::vector<column> columns = {{"NAME"}, {"SIZE", true}, {"ID"}};
    if (magnets)
        columns.insert(columns.begin() + 2, column{"STATUS"});
    std::vector<std::vector<std::string>> rows;
    bool names_in_ids = true;
    size_t i, n;
    yyjson_val *item;
    yyjson_arr_foreach(root, i, n, item)
    {
        listed l = listed_item(folder, item);
        names_in_ids = names_in_ids && (l.id == l.name || (l.id.size() > l.name.size() &&
                                                           ends_with(l.id, "/" + l.name)));
        rows.push_back({printable(l.name), human_size(l.size), printable(l.id)});
        if (magnets)
            rows.back().insert(rows.back().begin() + 2, status_cell(state_of(item)));
    }
    if (rows.empty()) {
        std::cout << "(empty folder)\n";
        return 0;
    }
    if (names_in_ids) {
        columns.erase(columns.begin());
        for (auto &r : rows)
            r.erase(r.begin());
    }
    std::cout << render_table(columns, rows, c.wide ? 0 : terminal_columns(1));
    return 0;
}

}  // namespace

namespace tvadb_host {

int cmd_list(host &h, const cli &c)
{
    std::string folder = c.args.empty() ? "" : c.args[0];
    outcome o = h.list(folder);
    if (o.rc == TVRCH_E_NOTFOUND && !is_magnet_folder(folder)) {
        std::string near = nearest(folder, {"torrents"});
        if (!near.empty())
            o.error += "; did you mean " + near + "?";
    }
    if (o.rc != 0)
        return fail(o);
    return print_listing(folder, o.doc, c);
}

}  // namespace tvadb_host

namespace {

// A sleep as a note tells it: to the hundredth of a second.
double next_note_seconds(double s)
{
    return std::round(s * 100) / 100;
}

// The library's message of a delayed link without its "; ask again in ..."
// clause, which a wait that asked every poll contradicts; the service's
// estimate of the time left, where it gave one, is kept as its own.
std::string without_ask_again(const std::string &error)
{
    const std::string clause = "; ask again in ", about = "about ";
    size_t at = error.find(clause);
    if (at == std::string::npos)
        return error;
    std::string rest = error.substr(at + clause.size());
    if (rest.compare(0, about.size(), about) != 0)
        return error.substr(0, at);
    return error.substr(0, at) + " (ready in " + rest + ", the service says)";
}

// A link the service is still preparing (LINK_DELAYED in `o`): asked for
// again through `ask` every poll, up to `wait_s`, as the service asks to be
// polled. On a terminal one line, redrawn in place, says what is waited on
// and for how long; elsewhere a line for each ask. False when the wait ran
// out (or was 0), `o`'s message then saying so and what to do.
template <typename Ask>
bool wait_for_link(const cli &c, double wait_s, Ask ask, outcome &o)
{
    waiter w(wait_s, c.wait_poll_s);
    status_line line(std::cerr, !c.quiet && isatty(2) == 1);
    while (o.rc != 0 && o.code == "LINK_DELAYED" && w.more()) {
        if (line.drawn())
            // The times first: a narrow terminal cuts the words, not them.
            line.show("tvadb: waiting " + clock_text(w.elapsed()) + " of " +
                      clock_text(w.seconds()) + " for the link, still being prepared");
        else if (!c.quiet)
            std::cerr << "tvadb: the link is not ready yet; asking again in "
                      << seconds_text(next_note_seconds(w.next_seconds())) << " (waiting up to "
                      << seconds_text(w.seconds()) << ")\n"
                      << std::flush;
        w.next();
        o = ask();
    }
    line.end();
    if (o.rc == 0 || o.code != "LINK_DELAYED")
        return true;
    if (w.seconds() > 0)
        o.error = without_ask_again(o.error) + "; gave up after " + seconds_text(w.seconds());
    o.error += " (--wait SECONDS waits longer)";
    return false;
}

// The listing item for `path` inside `folder`, as JSON text; "" if none.
// Matches the item's path, or its name without folders.
void find_items(host &h, const std::string &folder, const std::string &want,
                std::vector<std::pair<std::string, std::string>> &found, outcome &o)
{
    o = h.list(folder);
    if (o.rc != 0)
        return;
    doc_ptr d = parse_doc(o.doc);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    size_t i, n;
    yyjson_val *item;
    yyjson_arr_foreach(root, i, n, item)
    {
        if (yyjson_is_true(yyjson_obj_get(item, "folder")))
            continue;
        std::string path = str_of(item, "path");
        if (path == want || basename_of(path) == want) {
            char *text = yyjson_val_write(item, 0, nullptr);
            if (text) {
                found.push_back({folder + "/" + path, text});
                std::free(text);
            }
        }
    }
}

}  // namespace

namespace tvadb_host {

int cmd_stream(host &h, const cli &c)
{
    if (c.url_only && c.json)
        return fail("--url and --json do not go together: --url prints the URL alone" +
                        see_help("stream"),
                    EXIT_USAGE);
    std::string item = c.args[0];
    std::string entry;
    if (item == "-") {
        std::string err;
        if (!read_stdin(size_t(1) << 20, entry, err))
            return fail(err, EXIT_FAILURE_HOST);
    } else if (!item.empty() && item[0] == '{') {
        entry = item;
    } else {
        std::vector<std::pair<std::string, std::string>> found;
        outcome o;
        size_t slash = item.find('/');
        if (is_magnet_folder(item) && slash != std::string::npos &&
            item.find_first_not_of("0123456789", 1) == slash) {
            find_items(h, item.substr(0, slash), item.substr(slash + 1), found, o);
            if (o.rc != 0)
                return fail(o);
        }
        if (found.empty()) {
            // Not in the folder it names (or no folder named): every magnet.
            outcome top = h.list("torrents");
            if (top.rc != 0)
                return fail(top);
            doc_ptr d = parse_doc(top.doc);
            yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
            // One request a magnet, paced: a long account takes a while.
            status_line looking(std::cerr, !c.quiet && isatty(2) == 1);
            double start = now_s();
            size_t i, n;
            yyjson_val *it;
            yyjson_arr_foreach(root, i, n, it)
            {
                std::string id = str_of(it, "id");
                if (!is_magnet_folder(id))
                    continue;
                // The name gives up its middle, so that where the lookup is
                // and how long it took stay on a narrow terminal.
                std::string where = ": magnet " + std::to_string(i + 1) + " of " +
                                    std::to_string(n) + " (" + printable(id) + "), " +
                                    clock_text(now_s() - start) + " elapsed";
                const std::string lead = "tvadb: looking for ";
                size_t room = looking.cells();
                size_t fixed = display_width(lead) + display_width(where);
                looking.show(lead + cut_middle(printable(item), room > fixed + 8 ? room - fixed : 8) +
                             where);
                find_items(h, id, item, found, o);
                // A magnet not ready yet (or gone meanwhile) has no files to
                // look in; any other failure leaves the lookup unfinished,
                // and "no such file" would be a wrong answer.
                if (o.rc != 0 && o.rc != TVRCH_E_NOTFOUND)
                    return fail(o);
                // One request a magnet: the first that holds the name ends
                // the lookup (the transport paces the requests).
                if (!found.empty())
                    break;
            }
            looking.clear();
        }
        if (found.empty())
            return fail("no file " + item + " in the account", exit_for(TVRCH_E_NOTFOUND));
        if (found.size() > 1) {
            std::string names;
            for (const auto &f : found)
                names += (names.empty() ? "" : ", ") + f.first;
            return fail(item + " names " + std::to_string(found.size()) + " files: " + names,
                        exit_for(TVRCH_E_CONFIG));
        }
        entry = found[0].second;
    }
    outcome o = h.stream(entry);
    if (o.rc != 0 && o.code == "LINK_DELAYED" &&
        !wait_for_link(c, c.wait_s < 0 ? DEFAULT_STREAM_WAIT : c.wait_s,
                       [&] { return h.stream(entry); }, o))
        return fail(o.error, EXIT_NOT_READY);
    if (int done = finished(o, c); done >= 0)
        return done;
    doc_ptr d = parse_doc(o.doc);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    if (c.url_only) {
        std::cout << printable(str_of(root, "url")) << "\n";
        return 0;
    }
    std::string name = str_of(root, "name");
    std::cout << "Name: " << (name.empty() ? "(not given)" : printable(name)) << "\n"
              << "Size: " << human_size(int_of(root, "size", -1)) << "\n"
              << "URL:  " << printable(str_of(root, "url")) << "\n";
    return 0;
}

}  // namespace tvadb_host

namespace {

// download --wait: follows the magnet `id` (m<id>) in the listing until
// it is ready (-1), or returns the exit status after the message: the
// service gave up on it, it left the account, or the wait ran out. A check
// that fails in passing (the network, the rate) is noted and made again.
int follow_magnet(host &h, const cli &c, const std::string &id, waiter &w)
{
    progress_notes notes(c, id);
    magnet_state st;
    do {
        outcome l = h.list("torrents");
        if (l.rc == TVRCH_E_NETWORK || l.rc == TVRCH_E_RATE) {
            notes.done();
            if (!c.quiet)
                std::cerr << "tvadb: checking " << id << " failed: " << printable(l.error)
                          << "\n" << std::flush;
            continue;
        }
        if (l.rc != 0) {
            notes.done();
            return fail(l);
        }
        doc_ptr d = parse_doc(l.doc);
        yyjson_val *item = nullptr;
        size_t i, n;
        yyjson_val *it;
        yyjson_arr_foreach(d ? yyjson_doc_get_root(d.get()) : nullptr, i, n, it)
        {
            if (str_of(it, "id") == id)
                item = it;
        }
        if (!item) {
            notes.done();
            return fail("magnet " + id + " is no longer in the account",
                        exit_for(TVRCH_E_NOTFOUND));
        }
        st = state_of(item);
        notes.show(st);
        magnet_phase phase = phase_of(st);
        if (phase == magnet_phase::ready)
            return -1;
        if (phase == magnet_phase::failed) {
            notes.done();
            return fail("the service gave up on magnet " + id + ": " + status_cell(st),
                        EXIT_MAGNET_FAILED);
        }
    } while (w.next());
    notes.done();
    return fail("magnet " + id + " is still not ready after " + seconds_text(w.seconds()) +
                    ": " + status_cell(st) + " (--wait SECONDS waits longer)",
                EXIT_NOT_READY);
}

bool is_web_link(const std::string &s)
{
    auto scheme = [&](const char *p) {
        size_t n = std::strlen(p);
        if (s.size() <= n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(s[i])) != p[i])
                return false;
        return true;
    };
    return scheme("http://") || scheme("https://");
}

std::string first_line(const std::string &s)
{
    return s.substr(0, s.find_first_of("\r\n"));
}

// The largest torrent file read, from the web or from this machine.
const size_t MAX_TORRENT_FILE = size_t(16) << 20;

// The magnet link of a torrent file, for the library; -1 to go on with it in
// `link`, or the exit status after the message. `what` names the file.
int torrent_link(const torrent_magnet &t, const std::string &what, std::string &link)
{
    if (!t.v1)
        return fail(what + " is a BitTorrent v2-only torrent; the library adds magnet links with "
                           "a v1 info hash (btih) only (its magnet link: " + t.link + ")",
                    exit_for(TVRCH_E_NOTSUPPORTED));
    if (t.trackers_kept < t.trackers && !quiet_notes)
        std::cerr << "tvadb: the magnet link carries " << t.trackers_kept << " of the torrent's "
                  << t.trackers << " trackers (the library takes links of at most "
                  << MAX_MAGNET_LINK << " bytes)\n";
    link = t.link;
    return -1;
}

// A web link is fetched once by the program itself, with the answer's full
// length: a torrent file becomes its magnet link, an HTTP error is told as
// such, and anything else goes to the library as it is.
int resolve_web_link(host &h, const std::string &url, std::string &link)
{
    std::string body, err;
    long code = 0;
    std::string shown = h.lib().redact(url.c_str());
    if (!h.fetch(url, body, code, err))
        return fail("GET " + shown + ": " + first_line(h.lib().redact(err.c_str())),
                    exit_for(TVRCH_E_NETWORK));
    torrent_magnet t;
    std::string why = "larger than " + std::to_string(MAX_TORRENT_FILE >> 20) + " MiB";
    if (body.size() <= MAX_TORRENT_FILE && magnet_from_torrent(body, t, why))
        return torrent_link(t, shown, link);
    if (h.lib().is_torrent_file(body.data(), body.size()))
        return fail(shown + " serves a torrent file that cannot be read: " + why,
                    exit_for(TVRCH_E_PROTOCOL));
    // The library takes a magnet link in the answer whatever its status.
    if (body.compare(0, 8, "magnet:?") != 0 && (code < 200 || code > 299))
        return fail(shown + " answered HTTP " + std::to_string(code), exit_for_http(code, http_from::link));
    link = url;
    return -1;
}

// A torrent file on this machine.
int resolve_file(const std::string &path, long long size, std::string &link)
{
    std::string bytes, err;
    if (size > static_cast<long long>(MAX_TORRENT_FILE))
        return fail(path + " is not a torrent file (larger than " +
                        std::to_string(MAX_TORRENT_FILE >> 20) + " MiB)",
                    EXIT_USAGE);
    // Whatever keeps the file from being read, the argument is at fault.
    if (!read_file(path, MAX_TORRENT_FILE, bytes, err))
        return fail(err, EXIT_USAGE);
    torrent_magnet t;
    if (!magnet_from_torrent(bytes, t, err))
        return fail(path + " is not a torrent file (" + err + ")", EXIT_USAGE);
    return torrent_link(t, path, link);
}

// Checks the download argument and turns it into the request's Link.
// Returns -1 to go on, or the exit status after the message.
int resolve_link(host &h, const std::string &arg, std::string &link)
{
    if (arg.compare(0, 8, "magnet:?") == 0) {
        if (h.lib().is_magnet_link(arg.c_str())) {
            link = arg;
            return -1;
        }
        if (arg.find("xt=urn:btmh:") != std::string::npos &&
            arg.find("xt=urn:btih:") == std::string::npos)
            return fail("this magnet link has only a BitTorrent v2 info hash (btmh); the library "
                        "adds magnet links with a v1 info hash (btih) only",
                        exit_for(TVRCH_E_NOTSUPPORTED));
        return fail("not a usable magnet link: it needs xt=urn:btih: with a 40-digit hex or "
                    "32-character base32 info hash",
                    EXIT_USAGE);
    }
    if (is_web_link(arg))
        return resolve_web_link(h, arg, link);
    size_t colon = arg.find("://");
    if (colon != std::string::npos && colon > 0 &&
        arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") ==
            colon)
        return fail("download fetches http:// and https:// links only, not " + arg.substr(0, colon + 3),
                    EXIT_USAGE);
    struct stat st;
    int stat_rc = stat(arg.c_str(), &st);
    int stat_errno = errno;
    if (stat_rc == 0) {
        if (!S_ISREG(st.st_mode))
            return fail(arg + " is not a file", EXIT_USAGE);
        return resolve_file(arg, static_cast<long long>(st.st_size), link);
    }
    if (arg.find('/') != std::string::npos || basename_of(arg).find('.') != std::string::npos)
        return fail("cannot read " + arg + ": " + std::strerror(stat_errno) +
                        " (download takes a magnet link, an http:// or https:// URL, or a "
                        "torrent file)",
                    EXIT_USAGE);
    return fail("download takes a magnet link, an http:// or https:// URL, or a torrent file; \"" +
                    arg + "\" is none of them",
                EXIT_USAGE);
}

// "Added: NAME (magnet m<id>, ready)".
std::string added_line(const std::string &name, long long id, bool ready)
{
    return "Added: " + (name.empty() ? std::string("(no name)") : printable(name)) +
           " (magnet m" + std::to_string(id) + ", " + (ready ? "ready" : "not ready yet") + ")\n";
}

// The download result for people: the added magnet (`added_line`), then
// its instant link, or why there is none (`outcome_lines`). The exit
// status.
int print_download(yyjson_val *root, const cli &c, bool show_added, bool outcome_lines = true)
{
    bool episode_mode = c.episode > 0;
    yyjson_val *instant = yyjson_obj_get(root, "InstantURL");
    yyjson_val *rec = instant ? yyjson_obj_get(root, "Payload") : root;
    std::string name = str_of(rec, "name");
    if (name.empty())
        name = str_of(rec, "filename");
    long long id = int_of(rec, "id", -1);
    bool ready = yyjson_is_true(yyjson_obj_get(rec, "ready"));
    if (show_added)
        std::cout << added_line(name, id, ready);
    if (!outcome_lines)
        return 0;
    if (instant) {
        std::string iname = str_of(root, "InstantName");
        std::cout << "Instant: " << (iname.empty() ? "(not given)" : printable(iname)) << " ("
                  << human_size(int_of(root, "InstantSize", -1)) << ")\n"
                  << "URL:     " << printable(yyjson_is_str(instant) ? yyjson_get_str(instant) : "")
                  << "\n";
    } else if (!ready) {
        std::cout << (c.keep_instant_only
                          ? "No instant link; removed from the account again (--keep-instant-only).\n"
                          : "No instant link yet: the service is still fetching it (--wait "
                            "SECONDS waits for it).\n");
    } else if (episode_mode) {
        std::cout.flush();
        return fail("season " + std::to_string(c.season) + " episode " +
                        std::to_string(c.episode) +
                        " is not in this magnet; the magnet was added to the account all the "
                        "same (m" + std::to_string(id) + ")",
                    EXIT_NO_EPISODE);
    } else {
        std::cout << (c.keep_instant_only
                          ? "No instant link: it has no files; removed from the account again "
                            "(--keep-instant-only).\n"
                          : "No instant link: it has no files yet.\n");
    }
    return 0;
}

// The subtitles that came with the unlocked file (the result's
// "Subtitles"): a line with each one's name and language, and with --subs
// its URL, each unlocked through stream_url with its item as the entry.
// With --json, --subs adds each stream result as a line of its own. The
// exit status: 0, or that of the first subtitle that could not be unlocked
// (the others are still tried).
int print_subtitles(host &h, const cli &c, yyjson_val *root)
{
    yyjson_val *subs = yyjson_obj_get(root, "Subtitles");
    if (c.json && !c.subs)
        return 0;
    int status = 0;
    size_t i, n;
    yyjson_val *item;
    yyjson_arr_foreach(subs, i, n, item)
    {
        std::string name = basename_of(str_of(item, "name"));
        std::string lang = str_of(item, "language");
        if (!c.json)
            std::cout << "Subtitle: " << printable(name)
                      << (lang.empty() ? "" : " (" + printable(lang) + ")") << "\n";
        if (!c.subs)
            continue;
        char *text = yyjson_val_write(item, 0, nullptr);
        std::string entry = text ? text : "";
        std::free(text);
        outcome o = h.stream(entry);
        if (o.rc != 0) {
            std::cout.flush();
            int failed = fail("subtitle " + name + ": " + o.error, exit_for_failure(o.rc, o.code));
            status = status ? status : failed;
            continue;
        }
        if (c.json) {
            print_json(o.doc);
            continue;
        }
        doc_ptr d = parse_doc(o.doc);
        std::cout << "  URL:    " << printable(str_of(d ? yyjson_doc_get_root(d.get()) : nullptr, "url"))
                  << "\n";
    }
    return status;
}

// The magnet the last download added, as the service answered its upload;
// false on the demo, or when the upload gave none.
bool last_added(host &h, added_magnet &m)
{
    return h.tap() && added_magnet_of(h.tap()->last(answer_tap::upload).body, m);
}

// A download that failed: the library's message, after the Added: line
// when the magnet was added and --keep-instant-only could not remove it
// again, which leaves it in the account.
int fail_download(host &h, const cli &c, const outcome &o)
{
    added_magnet m;
    if (!c.keep_instant_only || !h.tap() || !last_added(h, m))
        return fail(o);
    answer_tap::exchange del = h.tap()->last(answer_tap::remove);
    if (!del.asked || (del.code >= 200 && del.code <= 299 && is_success(del.body)))
        return fail(o);
    if (!c.json)
        std::cout << added_line(m.name, m.id, m.ready) << std::flush;
    outcome kept = o;
    kept.error = "could not remove magnet m" + std::to_string(m.id) +
                 " again (--keep-instant-only): " + o.error + "; the magnet stays in the account";
    return fail(kept);
}

// A download whose chosen file has a link the service is still preparing:
// the Added: line (unless shown already) and the chosen file, then, with
// --wait, the same request again at the service's pace until the link is
// ready, as stream asks again; the URL lines at the end.
int wait_for_download_link(host &h, const cli &c, const std::string &config, outcome &o,
                           bool show_added)
{
    added_magnet m;
    unlocked_file f;
    if (!c.json) {
        if (show_added && last_added(h, m))
            std::cout << added_line(m.name, m.id, m.ready);
        if (h.tap() && unlocked_file_of(h.tap()->last(answer_tap::unlock).body, f))
            std::cout << "File:    " << printable(f.name) << " (" << human_size(f.size)
                      << "): the service is still preparing its link\n";
        std::cout.flush();
    }
    if (c.wait_s <= 0) {
        o.error += " (--wait SECONDS waits for it)";
        return fail(o.error, EXIT_NOT_READY);
    }
    if (!wait_for_link(c, c.wait_s, [&] { return h.download(config); }, o))
        return fail(o.error, EXIT_NOT_READY);
    if (o.rc != 0)
        return fail(o);
    if (c.json) {
        print_json(o.doc);
        return 0;
    }
    doc_ptr d = parse_doc(o.doc);
    return print_download(d ? yyjson_doc_get_root(d.get()) : nullptr, c, false);
}

}  // namespace

namespace tvadb_host {

int cmd_download(host &h, const cli &c)
{
    std::string link;
    if (int status = resolve_link(h, c.args[0], link); status >= 0)
        return status;
    // --season and --episode come together and name one episode: they
    // alone select the episode.
    bool episode_mode = c.episode > 0;
    std::string config = "{\"Link\":" + json_quote(link);
    if (c.full_season || episode_mode)
        config += ",\"FullSeason\":true";
    if (episode_mode)
        config += ",\"Season\":" + std::to_string(c.season) +
                  ",\"Episode\":" + std::to_string(c.episode);
    if (c.keep_instant_only)
        config += ",\"KeepInstantOnly\":true";
    config += "}";
    if (h.tap())
        h.tap()->forget();
    outcome o = h.download(config);
    if (o.rc == TVRCH_E_NETWORK && o.code == "LINK_DELAYED")
        return wait_for_download_link(h, c, config, o, true);
    if (o.rc != 0)
        return fail_download(h, c, o);
    doc_ptr d = parse_doc(o.doc);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    long long id = int_of(root, "id", -1);
    // The added-only record of a magnet the service is still fetching.
    bool follow = c.wait_s > 0 && !yyjson_obj_get(root, "InstantURL") &&
                  !yyjson_is_true(yyjson_obj_get(root, "ready")) && id >= 0;
    if (!follow) {
        if (c.json)
            print_json(o.doc);
        else if (int status = print_download(root, c, true); status != 0)
            return status;
        return print_subtitles(h, c, root);
    }
    if (!c.json)
        print_download(root, c, true, false);
    std::cout.flush();
    std::string mid = "m" + std::to_string(id);
    waiter w(c.wait_s, c.wait_poll_s);
    for (;;) {
        if (int status = follow_magnet(h, c, mid, w); status >= 0)
            return status;
        // Ready: the same request again. The service holds the magnet
        // already and answers with it, now ready, and the library unlocks
        // the file the request names, as for a magnet ready at once.
        o = h.download(config);
        if (o.rc == TVRCH_E_NETWORK && o.code == "LINK_DELAYED")
            return wait_for_download_link(h, c, config, o, false);
        if (o.rc != 0)
            return fail(o);
        d = parse_doc(o.doc);
        root = d ? yyjson_doc_get_root(d.get()) : nullptr;
        yyjson_val *instant = yyjson_obj_get(root, "InstantURL");
        yyjson_val *rec = instant ? yyjson_obj_get(root, "Payload") : root;
        long long again = int_of(rec, "id", -1);
        if (again != id && !c.quiet)
            std::cerr << "tvadb: the service added the magnet again, as m" << again << "\n";
        if (instant || yyjson_is_true(yyjson_obj_get(rec, "ready")))
            break;
        // Not ready after all (the listing ran ahead): follow it further.
        if (!w.next())
            return fail("magnet " + mid + " is still not ready after " +
                            seconds_text(w.seconds()) + " (--wait SECONDS waits longer)",
                        EXIT_NOT_READY);
    }
    if (c.json)
        print_json(o.doc);
    else if (int status = print_download(root, c, false); status != 0)
        return status;
    return print_subtitles(h, c, root);
}

}  // namespace tvadb_host

namespace {

}  // namespace

namespace tvadb_host {

int cmd_login(host &h, const cli &c)
{
    login_options o;
    std::string base = h.lib().base_url();
    o.root = base.size() >= 3 && base.compare(base.size() - 3, 3, "/v4") == 0
                 ? base.substr(0, base.size() - 3)
                 : base;
    o.redact = h.lib().redact;
    o.notes = &std::cerr;
    o.notes_tty = isatty(2) == 1;
    o.quiet = c.quiet;
    if (h.http()) {
        o.io = h.http()->io();
        http_transport *t = h.http();
        o.shown_url = [t](const std::string &url) { return t->rewrite(url); };
        o.poll_interval = c.poll_interval > 0 ? c.poll_interval : 5.0;
        o.save_path = c.settings.empty() ? default_settings_path() : c.settings;
        if (o.save_path.empty())
            return fail("no place for the settings file: set HOME or XDG_CONFIG_HOME, or pass "
                        "--settings FILE",
                        EXIT_FAILURE_HOST);
    } else {
        o.io = demo_pin_io();
        o.poll_interval = c.poll_interval > 0 ? c.poll_interval : 1.0;
    }
    // The agent of the settings that the key goes into, as the library sends
    // it with that key; else the one of TVADB_AGENT.
    std::string agent = custom_name_of(o.save_path);
    if (agent.empty())
        if (const char *env_agent = std::getenv("TVADB_AGENT"))
            agent = env_agent;
    if (!agent.empty())
        o.agent = agent;
    std::string err;
    int status = run_login(o, std::cout, err);
    h.show_requests();
    if (status != 0)
        return fail(err, status);
    // The variable comes before the default file: the saved key would not
    // be the one in use.
    const char *env_key = std::getenv("TVADB_API_KEY");
    if (h.http() && c.settings.empty() && env_key && *env_key)
        std::cerr << "tvadb: warning: TVADB_API_KEY is set and wins over the key saved in "
                  << printable(o.save_path) << ": unset TVADB_API_KEY to use the saved key\n";
    return 0;
}

}  // namespace tvadb_host

namespace {

// The program's version, then the library's and where it was loaded from.
int show_version(const cli &c)
{
    std::cout << "tvadb " TVADB_VERSION "\n" << std::flush;
    handler_library lib;
    std::string path = c.library.empty() ? default_library_path() : c.library;
    std::string err;
    if (!lib.load(path, err))
        return fail(err, EXIT_FAILURE_HOST);
    std::cout << "libtavrin-moravel-alldebrid-client " << lib.version() << " (" << printable(path)
              << ")\n";
    return 0;
}

// Standard output, written with write(2) itself; the first failure is kept
// with its errno, and later output is dropped.
class stdout_buffer : public std::streambuf {
public:
    stdout_buffer() { setp(buf_, buf_ + sizeof buf_); }
    bool failed() const { return failed_; }
    int error() const { return error_; }

protected:
    int overflow(int c) override
    {
        if (!drain())
            return traits_type::eof();
        if (c != traits_type::eof()) {
            *pptr() = static_cast<char>(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain()
    {
        for (char *p = pbase(); !failed_ && p < pptr();) {
            ssize_t n = write(1, p, static_cast<size_t>(pptr() - p));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                error_ = n < 0 ? errno : 0;
                break;
            }
            p += n;
        }
        setp(buf_, buf_ + sizeof buf_);
        return !failed_;
    }

    char buf_[1 << 16];
    bool failed_ = false;
    int error_ = 0;
};

// The command line's command, run; its exit status.
int run(int argc, char **argv)
{
    cli c;
    std::string err;
    if (!parse(argc, argv, c, err)) {
        const command_spec *cmd = find_command(c.command);
        return fail(err + see_help(cmd ? c.command : ""), EXIT_USAGE);
    }
    quiet_notes = c.quiet;
    if (!c.print_completion.empty()) {
        std::string script;
        if (!completion_script(c.print_completion, script))
            return fail("no completion for " + printable(c.print_completion) +
                            ": bash, zsh or fish",
                        EXIT_USAGE);
        std::cout << script;
        return 0;
    }
    if (c.print_man) {
        std::cout << man_page();
        return 0;
    }
    if (c.command == "help" || c.help) {
        std::string which = c.command == "help" ? (c.args.empty() ? "" : c.args[0]) : c.command;
        const command_spec *cmd = find_command(which);
        if (!which.empty() && !cmd)
            return fail(no_such_command(which) + see_help(""), EXIT_USAGE);
        if (c.command == "help" && !check_arguments(c, err))
            return fail(err + see_help(""), EXIT_USAGE);
        std::cout << (cmd && which != "help" ? command_help(*cmd) : main_help());
        return 0;
    }
    if (c.version)
        return show_version(c);
    if (argc == 1) {
        std::cerr << main_help();
        return EXIT_USAGE;
    }
    if (c.command.empty())
        return fail("no command given" + see_help(""), EXIT_USAGE);
    const command_spec *cmd = find_command(c.command);
    if (!cmd)
        return fail(no_such_command(c.command) + see_help(""), EXIT_USAGE);
    if (!check_arguments(c, err))
        return fail(err + see_help(c.command), EXIT_USAGE);

    host h(c);
    int status = cmd->needs == command_needs::nothing ? 0 : h.start(err);
    if (status == 0 && cmd->needs == command_needs::settings)
        status = h.load_settings(err);
    if (status != 0)
        return fail(err, status);
    return cmd->run(h, c);
}

}  // namespace

int main(int argc, char **argv)
{
    // Standard output through write(2), so that a failed write is seen with
    // its reason (a full disk, a closed pipe).
    stdout_buffer out;
    std::streambuf *old = std::cout.rdbuf(&out);
    // On a terminal each piece shows at once, in its place among the notes.
    if (isatty(1))
        std::cout.setf(std::ios::unitbuf);
    int status = run(argc, argv);
    std::cout.flush();
    // The stream outlives this buffer: it is flushed again at exit.
    std::cout.rdbuf(old);
    if (out.failed()) {
        std::cerr << "tvadb: cannot write the output: "
                  << (out.error() ? std::strerror(out.error()) : "nothing was written") << "\n";
        return status == 0 ? EXIT_OUTPUT : status;
    }
    return status;
}
