// tvadb: plays the media player host for the AllDebrid handler library.
// Loads the library with dlopen, takes its handler record and drives the four
// operations over the library's fake (a built-in demo account) or over real
// HTTP.
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "demo.h"
#include "format.h"
#include "http_io.h"
#include "library.h"
#include "login.h"
#include "settings.h"
#include "torrent.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace tvadb_host;

namespace {

// ---------------------------------------------------------------------------
// Options: one table, from which both the parser and the help are made
// ---------------------------------------------------------------------------

struct cli {
    std::string transport = "fake";
    std::string api_base;
    std::string library;
    std::string settings;
    bool json = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    double timeout_s = 60;
    double connect_timeout_s = 10;
    bool connect_timeout_given = false;
    size_t max_response = size_t(64) << 20;
    double poll_interval = 0;
    long long retries = 2;
    double retry_delay = 1.0;  // TVADB_RETRY_DELAY: the first backoff, for the tests
    std::string proxy;
    std::string command;
    std::vector<std::string> args;
    // download
    long long season = -1;
    long long episode = -1;
    bool full_season = false;
    bool keep_instant_only = false;
    // stream
    bool url_only = false;
};

bool parse_seconds(const std::string &s, double &out)
{
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || errno != 0 || *end != '\0' || !(v > 0) || v > 86400)
        return false;
    out = v;
    return true;
}

enum class count_parse { ok, bad, too_large };

// A whole number from 0 to `max`, digits only. The range is checked before
// each step so that no input, however long, can overflow.
count_parse parse_count(const std::string &s, long long max, long long &out)
{
    if (s.empty())
        return count_parse::bad;
    long long v = 0;
    bool too_large = false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return count_parse::bad;
        int d = c - '0';
        if (too_large || v > (max - d) / 10)
            too_large = true;
        else
            v = v * 10 + d;
    }
    if (too_large)
        return count_parse::too_large;
    out = v;
    return count_parse::ok;
}

// The largest answer cap that fits both a signed count and a size_t.
const long long MAX_RESPONSE_CAP =
    static_cast<unsigned long long>(SIZE_MAX) < static_cast<unsigned long long>(LLONG_MAX)
        ? static_cast<long long>(SIZE_MAX)
        : LLONG_MAX;

// --max-response and TVADB_MAX_RESPONSE: false with the message for `what`.
bool parse_cap(const std::string &s, const std::string &what, size_t &out, std::string &err)
{
    long long v = 0;
    count_parse r = parse_count(s, MAX_RESPONSE_CAP, v);
    if (r == count_parse::too_large) {
        err = what + " is too large: at most " + std::to_string(MAX_RESPONSE_CAP) + " bytes";
        return false;
    }
    if (r != count_parse::ok || v == 0) {
        err = what + " must be a positive number of bytes";
        return false;
    }
    out = static_cast<size_t>(v);
    return true;
}

bool seconds_option(const std::string &name, const std::string &v, double &out, std::string &err)
{
    if (parse_seconds(v, out))
        return true;
    err = name + " must be a number of seconds above 0";
    return false;
}

bool episode_number(const std::string &name, const std::string &v, long long &out,
                    std::string &err)
{
    if (parse_count(v, INT_MAX, out) == count_parse::ok && out > 0)
        return true;
    err = name + " must be a whole number from 1 to " + std::to_string(INT_MAX);
    return false;
}

struct option_spec {
    const char *name;
    const char *arg;      // the value's name; null for a flag
    const char *command;  // the command it belongs to; null for every command
    const char *help;     // lines of help; null keeps it out of the help
    // Stores the value (a flag gets ""); false with the message in `err`.
    bool (*set)(cli &c, const std::string &name, const std::string &v, std::string &err);
};

const option_spec OPTIONS[] = {
    {"--transport", "fake|http", nullptr,
     "fake (the default): the built-in demo account, offline;\n"
     "http: the AllDebrid service over HTTPS (libcurl)",
     [](cli &c, const std::string &, const std::string &v, std::string &err) {
         if (v != "fake" && v != "http") {
             err = "--transport must be fake or http, not " + printable(v);
             return false;
         }
         c.transport = v;
         return true;
     }},
    {"--settings", "FILE", nullptr,
     "settings JSON with the keys the library reads (\"APIKey\",\n"
     "\"CustomName\", ...); default $XDG_CONFIG_HOME/tvadb/\n"
     "settings.json, else ~/.config/tvadb/settings.json",
     [](cli &c, const std::string &, const std::string &v, std::string &err) {
         if (v.empty()) {
             err = "--settings needs a file name";
             return false;
         }
         c.settings = v;
         return true;
     }},
    {"--api-base", "URL", nullptr,
     "send requests for https://" TVADB_API_HOST "/v4 to URL\n"
     "instead (http only); other API versions go to URL\n"
     "without its trailing /v4",
     [](cli &c, const std::string &, const std::string &v, std::string &err) {
         std::string base = v;
         while (base.size() > 1 && base.back() == '/')
             base.pop_back();
         if (base.compare(0, 7, "http://") != 0 && base.compare(0, 8, "https://") != 0) {
             err = "--api-base must be an http:// or https:// URL";
             return false;
         }
         c.api_base = base;
         return true;
     }},
    {"--library", "PATH", nullptr, "the handler library to load (default: the one beside\nthe program, else the installed one)",
     [](cli &c, const std::string &, const std::string &v, std::string &) {
         c.library = v;
         return true;
     }},
    {"--json", nullptr, nullptr, "print the library's result document as it is",
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.json = true;
     }},
    {"--timeout", "SECONDS", nullptr, "longest time one HTTP request may take (default 60)",
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return seconds_option(n, v, c.timeout_s, err);
     }},
    {"--connect-timeout", "SECONDS", nullptr, "longest time to connect (default 10)",
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return c.connect_timeout_given = seconds_option(n, v, c.connect_timeout_s, err);
     }},
    {"--max-response", "BYTES", nullptr,
     "largest answer accepted (default 64 MiB; also the\nTVADB_MAX_RESPONSE environment variable)",
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return parse_cap(v, n, c.max_response, err);
     }},
    {"--retry", "N", nullptr,
     "try a request again up to N times (default 2; 0: never)\n"
     "after HTTP 429 or 503, a reset connection or a failed\n"
     "connect, waiting 1 s, 2 s, ... or the Retry-After asked\n"
     "(up to 30 s)",
     [](cli &c, const std::string &, const std::string &v, std::string &err) {
         if (parse_count(v, 10, c.retries) == count_parse::ok)
             return true;
         err = "--retry must be a whole number from 0 to 10";
         return false;
     }},
    {"--proxy", "URL", nullptr,
     "send requests through this proxy (as curl's --proxy);\n"
     "without it libcurl's variables apply: http_proxy (lower\n"
     "case only), HTTPS_PROXY, ALL_PROXY, and NO_PROXY, which\n"
     "also applies with --proxy",
     [](cli &c, const std::string &, const std::string &v, std::string &err) {
         if (v.empty()) {
             err = "--proxy needs a URL";
             return false;
         }
         c.proxy = v;
         return true;
     }},
    {"--verbose", nullptr, nullptr, "show each HTTP request on stderr, API key masked",
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.verbose = true;
     }},
    {"--version", nullptr, nullptr, "show the program's version and the library's",
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.version = true;
     }},
    {"--help", nullptr, nullptr, "show help; 'tvadb COMMAND --help' for a command",
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.help = true;
     }},
    // Lets the tests run the PIN flow quickly.
    {"--poll-interval", "SECONDS", "login", nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return seconds_option(n, v, c.poll_interval, err);
     }},
    {"--url", nullptr, "stream", "print the URL alone (mpv \"$(tvadb stream --url ITEM)\")",
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.url_only = true;
     }},
    {"--season", "N", "download", "the season of the episode to unlock (from 1)",
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return episode_number(n, v, c.season, err);
     }},
    {"--episode", "N", "download",
     "the episode to unlock (from 1); --season and --episode\n"
     "go together, and when the magnet holds no such file\n"
     "tvadb says so and exits with 3 (the magnet stays added)",
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return episode_number(n, v, c.episode, err);
     }},
    {"--full-season", nullptr, "download", "LINK holds a whole season (implied by --season)",
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.full_season = true;
     }},
    {"--keep-instant-only", nullptr, "download",
     "remove the magnet again when nothing can be unlocked",
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.keep_instant_only = true;
     }},
};

// The help lines of the options that belong to `command` (null: to every
// command): the option, its value, and its text from the 25th column on.
std::string options_help(const char *command)
{
    const size_t column = 24;
    std::string out;
    for (const option_spec &o : OPTIONS) {
        bool mine = command ? o.command && std::strcmp(o.command, command) == 0 : !o.command;
        if (!mine || !o.help)
            continue;
        std::string left = std::string("  ") + (std::strcmp(o.name, "--help") == 0 ? "-h, " : "") +
                           o.name + (o.arg ? std::string(" ") + o.arg : "");
        left += left.size() < column - 1 ? std::string(column - left.size(), ' ') : "  ";
        std::string text = o.help;
        for (size_t start = 0, nl;; start = nl + 1) {
            nl = text.find('\n', start);
            out += (start == 0 ? left : std::string(column, ' ')) +
                   text.substr(start, nl == std::string::npos ? nl : nl - start) + "\n";
            if (nl == std::string::npos)
                break;
        }
    }
    return out;
}

struct command_spec {
    const char *name;
    const char *usage;  // after "tvadb [OPTIONS] "
    const char *text;
};

const command_spec COMMANDS[] = {
    {"validate", "validate",
     "Asks the service whether it accepts the API key and prints the identity the\n"
     "library reports (client id, runtime type, account id).\n"},
    {"list", "list [FOLDER]",
     "Lists one folder of the account as a table of NAME, SIZE and ID, where ID is\n"
     "what to pass on: a folder id for 'tvadb list', or m<id>/PATH for 'tvadb stream'.\n"
     "\n"
     "  (no FOLDER)   the root, which holds the folder torrents\n"
     "  torrents      one folder per magnet of the account (m<id>)\n"
     "  m<id>         the files of one magnet\n"},
    {"stream", "stream [--url] ITEM",
     "Unlocks a listed file and prints its direct URL with its name and size.\n"
     "ITEM is one of:\n"
     "  m<id>/PATH    a file as 'tvadb list m<id>' shows it in its ID column\n"
     "  PATH or NAME  a file's path or name, looked up magnet by magnet up to the\n"
     "                first that holds it\n"
     "  {...}         the JSON of a listed item (as 'tvadb --json list m<id>' gives)\n"
     "  -             that JSON, read from standard input\n"},
    {"download", "download LINK [--season N --episode N] [--full-season]\n"
                 "                                     [--keep-instant-only]",
     "Adds LINK to the account: a magnet link, an http:// or https:// link that\n"
     "answers with a magnet link or a torrent file, or a torrent file on this machine\n"
     "(tvadb reads torrent files itself and adds their magnet links). When the\n"
     "service already holds the content it also unlocks one file at once and prints\n"
     "its URL: the largest one, or with --season N --episode N the file of that\n"
     "episode. This is the only command that changes the account.\n"},
    {"login", "login         (a real key: tvadb --transport http login)",
     "Gets an API key without copying one by hand: shows a web address and a PIN,\n"
     "waits while you confirm the PIN there (checking every 5 seconds until it\n"
     "expires), then saves the key in the settings file (--settings FILE, or the\n"
     "default file) readable by you alone. Other settings in the file are kept.\n"
     "With the default --transport fake it runs a demo exchange and saves nothing.\n"
     "The key is never printed.\n"},
};

const char *const DEMO_LINKS =
    "\n"
    "Links of the demo account (--transport fake):\n"
    "  magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001&dn=Night.Harbor.S01.1080p.WEB\n"
    "  magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1004&dn=Still.Fetching.2024.1080p\n"
    "  https://links.demo.invalid/night-harbor-s01   (answers with the first magnet)\n"
    "  https://links.demo.invalid/open-sky.torrent   (a torrent file)\n";

const command_spec *find_command(const std::string &name)
{
    for (const command_spec &c : COMMANDS)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::string main_help()
{
    return "Usage: tvadb [OPTIONS] COMMAND [ARGS]\n"
           "\n"
           "Plays the media player host for the AllDebrid handler library: loads it,\n"
           "takes its handler record and runs its operations.\n"
           "\n"
           "Commands:\n"
           "  validate              check the API key with the service\n"
           "  list [FOLDER]         list a folder: the root (no FOLDER), torrents, or m<id>\n"
           "  stream ITEM           turn a listed file into a direct URL\n"
           "  download LINK         add a magnet, a link to one, or a torrent file\n"
           "  login                 get an API key through the service's PIN flow\n"
           "  help [COMMAND]        this text, or a command's\n"
           "\n"
           "Options:\n" +
           options_help(nullptr) +
           "\n"
           "Environment:\n"
           "  TVADB_API_KEY         API key, when no --settings FILE is given (the key is\n"
           "                        never taken as an argument)\n"
           "  TVADB_AGENT           agent name sent with the API key from TVADB_API_KEY\n"
           "\n"
           "Exit status:\n"
           "  0 success              1 other failure        2 usage error\n"
           "  3 download: the asked episode is not in the magnet (the magnet was added)\n"
           "  11 AUTH: credentials refused        12 NOTFOUND: no such folder or file\n"
           "  13 RATE: rate, quota or account     14 NETWORK: transport or service failed\n"
           "  15 PROTOCOL: unexpected answer      16 NOTSUPPORTED\n"
           "  17 REFUSED_WRITE                    18 CONFIG: bad settings or arguments\n"
           "  19 BUFFER: result too large\n";
}

std::string command_help(const command_spec &c)
{
    std::string out = std::string("Usage: tvadb [OPTIONS] ") + c.usage + "\n\n" + c.text;
    std::string own = options_help(c.name);
    if (!own.empty())
        out += "\n" + own;
    if (std::strcmp(c.name, "download") == 0)
        out += DEMO_LINKS;
    return out;
}

const option_spec *find_option(const std::string &name)
{
    for (const option_spec &o : OPTIONS)
        if (name == o.name)
            return &o;
    return nullptr;
}

// Options may stand before or after the command; "--" ends them.
bool parse(int argc, char **argv, cli &c, std::string &err)
{
    if (const char *cap = std::getenv("TVADB_MAX_RESPONSE"))
        if (!parse_cap(cap, "TVADB_MAX_RESPONSE", c.max_response, err))
            return false;
    if (const char *d = std::getenv("TVADB_RETRY_DELAY"))
        if (!parse_seconds(d, c.retry_delay)) {
            err = "TVADB_RETRY_DELAY must be a number of seconds above 0";
            return false;
        }
    std::vector<const option_spec *> given;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (!options || a.size() < 2 || a[0] != '-') {
            if (c.command.empty())
                c.command = a;
            else
                c.args.push_back(a);
            continue;
        }
        std::string name = a == "-h" ? "--help" : a;
        std::string value;
        bool has_value = false;
        size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        const option_spec *o = find_option(name);
        if (!o) {
            err = "unknown option " + printable(name);
            return false;
        }
        if (!o->arg && has_value) {
            err = name + " takes no value";
            return false;
        }
        if (o->arg && !has_value) {
            if (i + 1 >= argc) {
                err = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!o->set(c, name, value, err))
            return false;
        given.push_back(o);
    }
    if (c.help || c.version)
        return true;
    for (const option_spec *o : given)
        if (o->command && c.command != o->command) {
            err = std::string(o->name) + " belongs to 'tvadb " + o->command + "'";
            return false;
        }
    if (!c.api_base.empty() && c.transport != "http") {
        err = "--api-base needs --transport http";
        return false;
    }
    if ((c.season >= 0) != (c.episode >= 0)) {
        err = "--season and --episode go together: --season N --episode N names one episode";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Running the library's operations
// ---------------------------------------------------------------------------

struct outcome {
    int rc = 0;
    std::string doc;    // the result document on success
    std::string error;  // the library's last error on failure
};

class host {
public:
    explicit host(const cli &c) : c_(c) {}

    // Loads the library, picks the transport and the settings. Returns an
    // exit status, 0 when ready.
    int start(std::string &err)
    {
        std::string path = c_.library.empty() ? default_library_path() : c_.library;
        if (!lib_.load(path, err))
            return EXIT_FAILURE_HOST;
        if (c_.transport == "http") {
            http_options o;
            o.library_base = lib_.base_url();
            o.api_base = c_.api_base;
            o.total_timeout_ms = timeout_ms(c_.timeout_s);
            double ct = c_.connect_timeout_given ? c_.connect_timeout_s
                                                 : std::min(c_.connect_timeout_s, c_.timeout_s);
            o.connect_timeout_ms = timeout_ms(ct);
            o.max_response = c_.max_response;
            o.retries = static_cast<int>(c_.retries);
            o.retry_base_s = c_.retry_delay;
            o.proxy = c_.proxy;
            o.notes = &std::cerr;
            o.user_agent = std::string("tvadb/") + lib_.version();
            http_.reset(new http_transport(o));
        } else {
            lib_.use_fake();
            if (!script_demo(lib_, err))
                return EXIT_FAILURE_HOST;
        }
        return 0;
    }

    int load_settings(std::string &err)
    {
        settings_source src;
        src.explicit_file = c_.settings;
        src.fake = !http_;
        std::string origin;
        if (!resolve_settings(src, settings_, origin, err))
            return exit_for(TVRCH_E_CONFIG);
        return 0;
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
        std::vector<char> out(size_t(1) << 16);
        int cap = static_cast<int>(out.size());
        const tvrch_handler *h = lib_.handler;
        const char *s = settings_.c_str();
        int rc;
        if (http_) {
            const tavrin_io *io = http_->io();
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
            o.error = lib_.last_error();
        }
        return o;
    }

    const cli &c_;
    handler_library lib_;
    std::unique_ptr<http_transport> http_;
    std::string settings_;
};

int fail(const std::string &msg, int status)
{
    std::cerr << "tvadb: " << printable(msg) << "\n";
    return status;
}

// What to do about a refusal of the credentials: a refused key wants a new
// one; a login from a new location wants the user's confirmation first.
std::string auth_hint(const std::string &error)
{
    if (error.find("AUTH_BLOCKED") != std::string::npos)
        return "; the service blocked the key at this new location: confirm the location from "
               "the message the service sent you (e-mail), then try again";
    if (error.find("AUTH_USER_BANNED") != std::string::npos)
        return "";
    return "; get a new key with 'tvadb --transport http login'";
}

int fail(const outcome &o)
{
    std::string msg =
        o.error.empty() ? "operation failed with status " + std::to_string(o.rc) : o.error;
    if (o.rc == TVRCH_E_AUTH)
        msg += auth_hint(o.error);
    return fail(msg, exit_for(o.rc));
}

bool is_magnet_folder(const std::string &f)
{
    return f.size() >= 2 && f[0] == 'm' && f[1] >= '0' && f[1] <= '9';
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

// The exit status when the command ends with the operation itself: it failed,
// or --json prints its document exactly as returned. -1 when the command goes
// on to print the document for people.
int finished(const outcome &o, const cli &c)
{
    if (o.rc != 0)
        return fail(o);
    if (c.json) {
        std::cout << o.doc << "\n";
        return 0;
    }
    return -1;
}

int cmd_validate(host &h, const cli &c)
{
    outcome o = h.validate();
    if (int done = finished(o, c); done >= 0)
        return done;
    doc_ptr d = parse_doc(o.doc);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    std::cout << "The service accepted the API key.\n"
              << "Client:  " << printable(str_of(root, "ClientId")) << "\n"
              << "Runtime: " << printable(str_of(root, "RuntimeType")) << "\n"
              << "ID:      " << printable(str_of(root, "ID")) << "\n";
    return 0;
}

int print_listing(const std::string &folder, const std::string &doc)
{
    doc_ptr d = parse_doc(doc);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    if (!yyjson_is_arr(root))
        return fail("the library's listing is not a JSON array", EXIT_FAILURE_HOST);
    std::vector<std::vector<std::string>> rows = {{"NAME", "SIZE", "ID"}};
    size_t i, n;
    yyjson_val *item;
    yyjson_arr_foreach(root, i, n, item)
    {
        bool is_folder = yyjson_is_true(yyjson_obj_get(item, "folder"));
        std::string path = str_of(item, "path");
        std::string name = str_of(item, "name");
        long long size = int_of(item, "size", -1);
        std::string id;
        if (is_folder) {
            id = str_of(item, "id");
            if (id.empty())
                id = path;
        } else {
            name = basename_of(name.empty() ? path : name);
            id = (is_magnet_folder(folder) ? folder + "/" : std::string()) + path;
        }
        rows.push_back({printable(name), human_size(size), printable(id)});
    }
    if (rows.size() == 1) {
        std::cout << "(empty folder)\n";
        return 0;
    }
    std::cout << render_table(rows, {1});
    return 0;
}

int cmd_list(host &h, const cli &c)
{
    if (c.args.size() > 1)
        return fail("list takes at most one FOLDER", EXIT_USAGE);
    std::string folder = c.args.empty() ? "" : c.args[0];
    outcome o = h.list(folder);
    if (int done = finished(o, c); done >= 0)
        return done;
    return print_listing(folder, o.doc);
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

int cmd_stream(host &h, const cli &c)
{
    if (c.args.size() != 1)
        return fail("stream needs one ITEM (see tvadb stream --help)", EXIT_USAGE);
    if (c.url_only && c.json)
        return fail("--url and --json do not go together: --url prints the URL alone",
                    EXIT_USAGE);
    std::string item = c.args[0];
    std::string entry;
    if (item == "-") {
        std::string err;
        if (!read_file("/dev/stdin", size_t(1) << 20, entry, err))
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
            size_t i, n;
            yyjson_val *it;
            yyjson_arr_foreach(root, i, n, it)
            {
                std::string id = str_of(it, "id");
                if (!is_magnet_folder(id))
                    continue;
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

// The exit status for a web link's own HTTP error: the link is gone or
// refused (12), rate limited (13), or its server failed (14).
int exit_for_link_status(long code)
{
    if (code == 429)
        return exit_for(TVRCH_E_RATE);
    if (code >= 500 && code <= 599)
        return exit_for(TVRCH_E_NETWORK);
    return exit_for(TVRCH_E_NOTFOUND);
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
    if (t.trackers_kept < t.trackers)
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
        return fail(shown + " answered HTTP " + std::to_string(code), exit_for_link_status(code));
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
    if (!read_file(path, MAX_TORRENT_FILE, bytes, err))
        return fail(err, EXIT_FAILURE_HOST);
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

int cmd_download(host &h, const cli &c)
{
    if (c.args.size() != 1)
        return fail("download needs one LINK (see tvadb download --help)", EXIT_USAGE);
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
    outcome o = h.download(config);
    if (int done = finished(o, c); done >= 0)
        return done;
    doc_ptr d = parse_doc(o.doc);
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    yyjson_val *instant = yyjson_obj_get(root, "InstantURL");
    yyjson_val *rec = instant ? yyjson_obj_get(root, "Payload") : root;
    std::string name = str_of(rec, "name");
    if (name.empty())
        name = str_of(rec, "filename");
    long long id = int_of(rec, "id", -1);
    bool ready = yyjson_is_true(yyjson_obj_get(rec, "ready"));
    std::cout << "Added: " << (name.empty() ? "(no name)" : printable(name)) << " (magnet m"
              << id << ", " << (ready ? "ready" : "not ready yet") << ")\n";
    if (instant) {
        std::string iname = str_of(root, "InstantName");
        std::cout << "Instant: " << (iname.empty() ? "(not given)" : printable(iname)) << " ("
                  << human_size(int_of(root, "InstantSize", -1)) << ")\n"
                  << "URL:     " << printable(yyjson_is_str(instant) ? yyjson_get_str(instant) : "")
                  << "\n";
    } else if (!ready) {
        std::cout << (c.keep_instant_only
                          ? "No instant link; removed from the account again (--keep-instant-only).\n"
                          : "No instant link yet: the service is still fetching it.\n");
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

int cmd_login(host &h, const cli &c)
{
    if (!c.args.empty())
        return fail("login takes no arguments (the key is never taken from the command line)",
                    EXIT_USAGE);
    login_options o;
    std::string base = h.lib().base_url();
    o.root = base.size() >= 3 && base.compare(base.size() - 3, 3, "/v4") == 0
                 ? base.substr(0, base.size() - 3)
                 : base;
    if (const char *agent = std::getenv("TVADB_AGENT"))
        if (*agent)
            o.agent = agent;
    o.redact = h.lib().redact;
    o.notes = &std::cerr;
    o.notes_tty = isatty(2) == 1;
    if (h.http()) {
        o.io = h.http()->io();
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
    std::string err;
    int status = run_login(o, std::cout, err);
    h.show_requests();
    if (status != 0)
        return fail(err, status);
    return 0;
}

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

}  // namespace

int main(int argc, char **argv)
{
    cli c;
    std::string err;
    if (!parse(argc, argv, c, err))
        return fail(err + " (see tvadb --help)", EXIT_USAGE);
    if (c.command == "help" || c.help) {
        std::string which = c.command == "help" ? (c.args.empty() ? "" : c.args[0]) : c.command;
        const command_spec *cmd = find_command(which);
        if (!which.empty() && !cmd)
            return fail("no command " + printable(which) + " (see tvadb --help)", EXIT_USAGE);
        std::cout << (cmd ? command_help(*cmd) : main_help());
        return 0;
    }
    if (c.version)
        return show_version(c);
    if (c.command.empty())
        return fail("no command given (see tvadb --help)", EXIT_USAGE);
    if (!find_command(c.command))
        return fail("no command " + printable(c.command) + " (see tvadb --help)", EXIT_USAGE);

    host h(c);
    int status = h.start(err);
    if (status != 0)
        return fail(err, status);
    if (c.command == "login")
        return cmd_login(h, c);
    status = h.load_settings(err);
    if (status != 0)
        return fail(err, status);
    if (c.command == "validate")
        return cmd_validate(h, c);
    if (c.command == "list")
        return cmd_list(h, c);
    if (c.command == "stream")
        return cmd_stream(h, c);
    return cmd_download(h, c);
}
