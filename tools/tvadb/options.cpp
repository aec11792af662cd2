#include "options.h"

#include "option_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "format.h"
#include "transport.h"

#ifndef TVADB_VERSION
#define TVADB_VERSION "0"
#endif

namespace tvadb_host {

namespace {

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

const double MAX_SECONDS = 86400;

// Digits with at most one decimal point ("30", "0.5", ".5"), and nothing
// else: no sign, exponent, hex or spaces, which strtod would take.
bool parse_seconds(const std::string &s, double &out)
{
    // Counted so that text made of allowed characters can still be refused: "." has no digit and
    // "1.2.3" has two points, while "5." passes and reads as 5.
    size_t digits = 0, points = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    if (digits == 0 || points > 1)
        return false;
    // strtod reports overflow and underflow through errno but never clears it, so an older error
    // would otherwise make a good number fail.
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The end test also catches a locale whose decimal mark is not a point, where strtod stops
    // early at the '.'. Zero is refused here, "0.0" included, which is why wait_option looks for
    // zero itself. `out` is written only after all tests pass, so a failed parse leaves the
    // caller's value alone.
    if (errno != 0 || *end != '\0' || !(v > 0) || v > MAX_SECONDS)
        return false;
    out = v;
    return true;
}

// The message for both options and environment variables, so `name` may be either. The limit is
// spelled out in the text and has to change together with MAX_SECONDS.
std::string seconds_range(const std::string &name)
{
    return name + " must be a number of seconds above 0 and at most 86400 (a day), such as 30 "
                  "or 0.5";
}

// What parse_count found: bad for empty text or a character that is not a digit, too_large for
// digits alone that pass the maximum.
enum class count_parse { ok, bad, too_large };

// A whole number from 0 to `max`, digits only. The range is checked before
// each step so that no input, however long, can overflow.
count_parse parse_count(const std::string &s, long long max, long long &out)
{
    // Without this, empty text would skip the loop and count as 0.
    if (s.empty())
        return count_parse::bad;
    long long v = 0;
    // Remembered rather than returned at once, so that the rest of the text is still checked:
    // twenty nines followed by an "x" are bad, not too_large.
    bool too_large = false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return count_parse::bad;
        int d = c - '0';
        // The same as asking whether v * 10 + d would pass `max`, without computing it. With a max
        // of 10, "10" arrives at v = 1, d = 0 and 1 > 10 / 10 is false, so v becomes 10; "11" has
        // d = 1 and 1 > 9 / 10, which is 1 > 0, so it is too large. The division rounds towards
        // zero, so this holds for a `max` of 9 or more, as the callers pass.
        if (too_large || v > (max - d) / 10)
            too_large = true;
        else
            v = v * 10 + d;
    }
    if (too_large)
        return count_parse::too_large;
    // Reached only on success; for bad or too_large input `out` keeps what it had.
    out = v;
    return count_parse::ok;
}

// The largest answer cap that fits both a signed count and a size_t.
const long long MAX_RESPONSE_CAP =
    static_cast<unsigned long long>(SIZE_MAX) < static_cast<unsigned long long>(LLONG_MAX)
        ? static_cast<long long>(SIZE_MAX)
        : LLONG_MAX;

// Size suffixes, in powers of 1024, either case.
struct size_suffix {
    char letter;
    int shift;
};
constexpr size_suffix SIZE_SUFFIXES[] = {{'k', 10}, {'m', 20}, {'g', 30}};

// --max-response and TVADB_MAX_RESPONSE: a whole number of bytes, or of
// KiB, MiB or GiB with a suffix k, M or G (either case), such as 1M; false
// with the message for `what`.
bool parse_cap(const std::string &s, const std::string &what, size_t &out, std::string &err)
{
    std::string digits = s;
    int shift = 0;
    for (const size_suffix &x : SIZE_SUFFIXES)
        if (!digits.empty() && (digits.back() | 0x20) == x.letter) {
            shift = x.shift;
            digits.pop_back();
            break;
        }
    long long v = 0;
    if (parse_count(digits, MAX_RESPONSE_CAP >> shift, v) != count_parse::ok || v == 0) {
        err = what + " must be a whole number of bytes from 1 to " +
              std::to_string(MAX_RESPONSE_CAP) +
              ", or of KiB, MiB or GiB with k, M or G after it, such as 1M";
        return false;
    }
    out = static_cast<size_t>(v) << shift;
    return true;
}

// The common set step of the options that take a time above zero. On failure `out` is unchanged
// and the message names the option.
bool seconds_option(const std::string &name, const std::string &v, double &out, std::string &err)
{
    if (parse_seconds(v, out))
        return true;
    err = seconds_range(name);
    return false;
}

// --wait: 0 (no wait), or seconds as --timeout takes them.
bool wait_option(const std::string &name, const std::string &v, double &out, std::string &err)
{
    // Zero in any spelling: only '0' and '.', with at least one '0' and at most one point. "0",
    // "0." and ".00" match; "." and "0.0.0" do not, and parse_seconds then refuses them. "0.5" has
    // another digit and goes on to parse_seconds as an ordinary time.
    if (v.find_first_not_of("0.") == std::string::npos && v.find_first_of('0') != std::string::npos &&
        std::count(v.begin(), v.end(), '.') <= 1) {
        out = 0;
        return true;
    }
    if (parse_seconds(v, out))
        return true;
    // Not seconds_range(), whose text says the number must be above 0.
    err = name + " must be a number of seconds from 0 (no wait) to 86400 (a day), such as 600 "
                 "or 0.5";
    return false;
}

// --episode counts from 1, --season from 0 (a pack's specials).
bool episode_number(const std::string &name, const std::string &v, long long first,
                    long long &out, std::string &err)
{
    if (parse_count(v, INT_MAX, out) == count_parse::ok && out >= first)
        return true;
    err = name + " must be a whole number from " + std::to_string(first) + " to " +
          std::to_string(INT_MAX);
    return false;
}

// Refuses a value that is present but empty, as "--cacert=" gives. A value missing altogether is
// caught earlier, in parse(). `what` completes the sentence "NAME needs ...".
bool needs_value(const std::string &name, const std::string &v, std::string &err,
                 const char *what)
{
    if (!v.empty())
        return true;
    err = name + " needs " + what;
    return false;
}

// ---------------------------------------------------------------------------
// The options
// ---------------------------------------------------------------------------



const option_spec OPTIONS[] = {
    {"--demo", nullptr, nullptr, nullptr,
     "use the built-in demo account (offline), even when a key\n"
     "is configured",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         // The assignment yields true, which is also the success result that parse() expects from
         // set; the other flags do the same.
         return c.demo = true;
     }},
    {"--transport", nullptr, "fake|http", nullptr,
     "http: the AllDebrid service over HTTPS (libcurl); fake:\n"
     "the demo account, as --demo. Without it: the service\n"
     "once a key is configured, else the demo account",
     value_kind::list, "fake http",
     [](cli &c, const std::string &, const std::string &v, std::string &err) {
         // Compared here and listed again in the words of this entry, which set does not consult:
         // a new transport has to be added in both places.
         if (v != "fake" && v != "http") {
             err = "--transport must be fake or http, not " + printable(v);
             return false;
         }
         c.transport = v;
         // "fake" switches the demo on, but "http" does not switch it off. So --demo with
         // --transport http leaves both marks in place, in either order, and parse() can refuse
         // the pair.
         c.demo = c.demo || v == "fake";
         return true;
     }},
    {"--settings", nullptr, "FILE", nullptr,
     "settings JSON with the keys the library reads (\"APIKey\",\n"
     "\"CustomName\", ...); default $XDG_CONFIG_HOME/tvadb/\n"
     "settings.json, else ~/.config/tvadb/settings.json",
     value_kind::file, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         // Stored before the check; an empty name makes set return false, and parse() ends with
         // the error.
         c.settings = v;
         return needs_value(n, v, err, "a file name");
     }},
    {"--api-base", nullptr, "URL", nullptr,
     "send requests for https://" TVADB_API_HOST "/v4 to URL\n"
     "instead; other API versions go to URL without its\n"
     "trailing /v4",
     value_kind::word, nullptr,
     [](cli &c, const std::string &, const std::string &v, std::string &err) {
         std::string base = v;
         while (base.size() > 1 && base.back() == '/')
             base.pop_back();
         // The comparison is case-sensitive, so a scheme in capitals is refused.
         if (base.compare(0, 7, "http://") != 0 && base.compare(0, 8, "https://") != 0) {
             err = "--api-base must be an http:// or https:// URL";
             return false;
         }
         c.api_base = base;
         return true;
     }},
    {"--library", nullptr, "PATH", nullptr,
     "the handler library to load (default: the one beside\nthe program, else the installed one)",
     value_kind::file, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         c.library = v;
         return needs_value(n, v, err, "a file name");
     }},
    {"--json", nullptr, nullptr, nullptr,
     "print the result as JSON: the library's document (for\n"
     "list, with the names and ids of the table)",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.json = true;
     }},
    {"--quiet", "-q", nullptr, nullptr,
     "no notes on stderr (the demo account, retries, progress);\nerrors still",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.quiet = true;
     }},
    {"--timeout", nullptr, "SECONDS", nullptr,
     "longest time one HTTP request may take (default 60)", value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return seconds_option(n, v, c.timeout_s, err);
     }},
    {"--connect-timeout", nullptr, "SECONDS", nullptr, "longest time to connect (default 10)",
     value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return c.connect_timeout_given = seconds_option(n, v, c.connect_timeout_s, err);
     }},
    {"--max-response", nullptr, "BYTES", nullptr,
     "largest answer accepted, in bytes or with k, M or G\n"
     "(KiB, MiB, GiB) after it, such as 1M (default 64M; also\n"
     "the TVADB_MAX_RESPONSE environment variable)",
     value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return parse_cap(v, n, c.max_response, err);
     }},
    {"--retry", nullptr, "N", nullptr,
     "try a request again up to N times (default 2; 0: never)\n"
     "after HTTP 429 or 503, a reset connection or a failed\n"
     "connect, waiting 1 s, 2 s, ... (at most 1 min each and\n"
     "4 min in all) or the Retry-After asked (up to 1 min)",
     value_kind::word, nullptr,
     [](cli &c, const std::string &, const std::string &v, std::string &err) {
         if (parse_count(v, 10, c.retries) == count_parse::ok)
             return true;
         err = "--retry must be a whole number from 0 to 10";
         return false;
     }},
    {"--proxy", nullptr, "URL", nullptr,
     "send requests through this proxy (as curl's --proxy);\n"
     "without it libcurl's variables apply: http_proxy (lower\n"
     "case only), HTTPS_PROXY, ALL_PROXY, and NO_PROXY, which\n"
     "also applies with --proxy",
     value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         if (!needs_value(n, v, err, "a URL"))
             return false;
         std::string why = proxy_problem(v);
         if (!why.empty()) {
             err = why;
             return false;
         }
         c.proxy = v;
         return true;
     }},
    {"--cacert", nullptr, "FILE", nullptr,
     "trust the certificate authorities in FILE (PEM) instead\n"
     "of the system's (as curl's --cacert; also SSL_CERT_FILE\n"
     "and CURL_CA_BUNDLE)",
     value_kind::file, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         c.cacert = v;
         return needs_value(n, v, err, "a file name");
     }},
    {"--capath", nullptr, "DIR", nullptr,
     "trust the certificate authorities in DIR (hashed names,\n"
     "as c_rehash makes; also SSL_CERT_DIR)",
     value_kind::dir, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         c.capath = v;
         return needs_value(n, v, err, "a directory");
     }},
    {"--verbose", nullptr, nullptr, nullptr, "show each HTTP request on stderr, API key masked",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.verbose = true;
     }},
    {"--version", nullptr, nullptr, nullptr, "show the program's version and the library's",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.version = true;
     }},
    {"--help", "-h", nullptr, nullptr, "show help; 'tvadb COMMAND --help' for a command",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.help = true;
     }},
    // For the build: the completion scripts and the manual page.
    {"--print-completion", nullptr, "SHELL", nullptr, nullptr, value_kind::list, "bash zsh fish",
     [](cli &c, const std::string &, const std::string &v, std::string &) {
         c.print_completion = v;
         return true;
     }},
    {"--print-man", nullptr, nullptr, nullptr, nullptr, value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.print_man = true;
     }},
    // Lets the tests run the PIN flow quickly.
    {"--poll-interval", nullptr, "SECONDS", "login", nullptr, value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return seconds_option(n, v, c.poll_interval, err);
     }},
    {"--wide", nullptr, nullptr, "list",
     "every cell whole, also on a terminal (where rows are\n"
     "cut to its width otherwise)",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.wide = true;
     }},
    {"--url", nullptr, nullptr, "stream", "print the URL alone (mpv \"$(tvadb stream --url ITEM)\")",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.url_only = true;
     }},
    {"--season", nullptr, "N", "download",
     "the season of the episode to unlock (from 1; 0 for the\n"
     "specials)",
     value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return episode_number(n, v, 0, c.season, err);
     }},
    {"--episode", nullptr, "N", "download",
     "the episode to unlock (from 1); --season and --episode\n"
     "go together, and when the magnet holds no such file\n"
     "tvadb says so and exits with 3 (the magnet stays added)",
     value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return episode_number(n, v, 1, c.episode, err);
     }},
    {"--full-season", nullptr, nullptr, "download", "LINK holds a whole season (implied by --season)",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.full_season = true;
     }},
    {"--keep-instant-only", nullptr, nullptr, "download",
     "remove the magnet again when nothing can be unlocked", value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.keep_instant_only = true;
     }},
    {"--subs", nullptr, nullptr, "download",
     "also unlock the subtitles that came with the unlocked\n"
     "file and print their URLs",
     value_kind::none, nullptr,
     [](cli &c, const std::string &, const std::string &, std::string &) {
         return c.subs = true;
     }},
    {"--wait", nullptr, "SECONDS", "download",
     "when the service is still fetching the magnet, follow it\n"
     "(a progress bar on stderr) until it is ready, then unlock\n"
     "the file; gives up after SECONDS with 23, or with 24 when\n"
     "the service gives up on it (default: no wait)",
     value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return wait_option(n, v, c.wait_s, err);
     }},
    {"--wait", nullptr, "SECONDS", "stream",
     "when the service is still preparing the link, ask again\n"
     "every 5 s for up to SECONDS (default 120; 0: no wait),\n"
     "then give up with 23",
     value_kind::word, nullptr,
     [](cli &c, const std::string &n, const std::string &v, std::string &err) {
         return wait_option(n, v, c.wait_s, err);
     }},
};

// The option called `name`: the one of `command` when several commands
// have one of that name, else the first.
const option_spec *find_option(const std::string &name, const std::string &command = "")
{
    // The first match that belongs to some other command, kept as a fallback so that the caller
    // can say whose option it is instead of calling it unknown.
    const option_spec *first = nullptr;
    for (const option_spec &o : OPTIONS)
        if (name == o.name || (o.short_name && name == o.short_name)) {
            // An option without a command fits every command and wins at once. For "--wait" with
            // "stream", the entry of download is passed over and that of stream returned; with
            // "list" neither fits, the loop ends, and the entry of download comes back for parse()
            // to refuse.
            if (!o.command || command == o.command)
                return &o;
            if (!first)
                first = &o;
        }
    return first;
}

// "'tvadb download'", or "'tvadb download' and 'tvadb stream'": the
// commands that have an option called `name`.
std::string owners(const char *name)
{
    std::string out;
    // Compares the long name only, which is what parse() passes even when a short one was typed.
    // Options open to every command have no owner and are skipped.
    for (const option_spec &o : OPTIONS)
        if (o.command && std::strcmp(o.name, name) == 0)
            out += (out.empty() ? "'tvadb " : " and 'tvadb ") + std::string(o.command) + "'";
    return out;
}

// The options a user may be pointed to: those in the help.
std::vector<std::string> option_names()
{
    // Entries without help, such as --print-man, are left out and so are never suggested for a
    // mistyped option. --wait is listed twice, which does not matter to nearest().
    std::vector<std::string> out;
    for (const option_spec &o : OPTIONS)
        if (o.help)
            out.push_back(o.name);
    return out;
}

// ---------------------------------------------------------------------------
// The commands
// ---------------------------------------------------------------------------

const command_spec COMMANDS[] = {
    {"validate", "validate", "check the API key with the service",
     "Asks the service whether it accepts the API key and prints the account's\n"
     "name and premium state, and the agent name and runtime type the library\n"
     "reports (with --json, the library's document, its ID too).\n",
     0, 0, "validate takes no arguments", command_needs::settings, &cmd_validate},
    {"whoami", "whoami", "the account in use and where its key comes from",
     "Prints the account's name and premium state, as the service tells them for\n"
     "the key in use, and where that key comes from: --settings FILE,\n"
     "TVADB_API_KEY, or the file 'tvadb login' saves. No piece of the key is shown.\n",
     0, 0, "whoami takes no arguments", command_needs::settings, &cmd_whoami},
    {"list", "list [FOLDER]", "list a folder: the root (no FOLDER), torrents, or m<id>",
     "Lists one folder of the account as a table of NAME, SIZE and ID, where ID is\n"
     "what to pass on: a folder id for 'tvadb list', or m<id>/PATH for 'tvadb stream'.\n"
     "\n"
     "  (no FOLDER)   the root, which holds the folder torrents\n"
     "  torrents      one folder per magnet of the account (m<id>), with its STATUS\n"
     "                as the service tells it (Ready, Downloading 42%, No peer ...)\n"
     "  m<id>         the files of one magnet\n",
     0, 1, "list takes at most one FOLDER", command_needs::settings, &cmd_list},
    {"stream", "stream [--url] [--wait SECONDS] ITEM", "turn a listed file into a direct URL",
     "Unlocks a listed file and prints its direct URL with its name and size. When\n"
     "the service is still fetching the file from its host (a delayed link), asks\n"
     "again every 5 seconds, for up to 2 minutes unless --wait says otherwise.\n"
     "ITEM is one of:\n"
     "  m<id>/PATH    a file as 'tvadb list m<id>' shows it in its ID column\n"
     "  PATH or NAME  a file's path or name, looked up magnet by magnet up to the\n"
     "                first that holds it\n"
     "  {...}         the JSON of a listed item (as 'tvadb --json list m<id>' gives)\n"
     "  -             that JSON, read from standard input\n",
     1, 1, "stream needs one ITEM", command_needs::settings, &cmd_stream},
    {"download",
     "download LINK [--season N --episode N] [--full-season]\n"
     "                                     [--keep-instant-only] [--subs]\n"
     "                                     [--wait SECONDS]",
     "add a magnet, a link to one, or a torrent file",
     "Adds LINK to the account: a magnet link, an http:// or https:// link that\n"
     "answers with a magnet link or a torrent file, or a torrent file on this machine\n"
     "(tvadb reads torrent files itself and adds their magnet links). When the\n"
     "service already holds the content it also unlocks one file at once and prints\n"
     "its URL: the largest one, or with --season N --episode N the file of that\n"
     "episode; with --wait, also once the service has fetched it. The subtitles that\n"
     "came with that file in the pack are named below it (with --subs, with their\n"
     "URLs). This is the only command that changes the account.\n",
     1, 1, "download needs one LINK", command_needs::settings, &cmd_download},
    {"login", "login", "get an API key through the service's PIN flow",
     "Gets an API key without copying one by hand: shows a web address and a PIN,\n"
     "waits while you confirm the PIN there (checking every 5 seconds until it\n"
     "expires), then saves the key in the settings file (--settings FILE, or the\n"
     "default file) readable by you alone. Other settings in the file are kept, and\n"
     "its CustomName is the agent name sent. With --demo it runs a demo exchange\n"
     "and saves nothing. The key is never printed.\n",
     0, 0, "login takes no arguments (the key is never taken from the command line)",
     command_needs::account, &cmd_login},
    {"logout", "logout", "remove the key that 'tvadb login' saved",
     "Removes the file that 'tvadb login' saves the key in by default\n"
     "($XDG_CONFIG_HOME/tvadb/settings.json, else ~/.config/tvadb/settings.json).\n"
     "When the key in use comes from TVADB_API_KEY or --settings FILE, says so: that\n"
     "source is left as it is.\n",
     0, 0, "logout takes no arguments", command_needs::nothing, &cmd_logout},
    {"help", "help [COMMAND]", "this text, or a command's",
     "Shows the help of the program, or of COMMAND.\n", 0, 1, "help takes at most one COMMAND",
     command_needs::nothing, nullptr},
};

// Added by command_help() to the help of download alone. The leading newline sets it apart from
// the option lines before it.
const char *const DEMO_LINKS =
    "\n"
    "Links of the demo account (--demo):\n"
    "  magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001&dn=Night.Harbor.S01.1080p.WEB\n"
    "  magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1004&dn=Still.Fetching.2024.1080p\n"
    "  https://links.demo.invalid/night-harbor-s01   (answers with the first magnet)\n"
    "  https://links.demo.invalid/open-sky.torrent   (a torrent file)\n";


const exit_spec EXITS[] = {
    {0, "success"},
    {1, "another failure of the program itself"},
    {2, "usage error: unknown command or option, bad argument or file"},
    {3, "download: the episode asked for is not in the magnet (the magnet was added)"},
    {4, "the output could not be written (a full disk, a closed pipe)"},
    {11, "AUTH: the service refused the credentials"},
    {12, "NOTFOUND: no such folder, file, link or magnet"},
    {13, "RATE: refused for rate, quota or account reasons"},
    {14, "NETWORK: the transport or the service failed"},
    {15, "PROTOCOL: an answer of unexpected form"},
    {16, "NOTSUPPORTED"},
    {17, "REFUSED_WRITE"},
    {18, "CONFIG: bad settings, or no settings found"},
    {19, "BUFFER: a result too large"},
    {20, "the service is down or cannot reach the host (MAINTENANCE, ...): try later"},
    {21, "refused for quota, rate or account (NO_SERVER, MAGNET_TOO_MANY, ...)"},
    {22, "AUTH_BLOCKED: approve the new location from the service's e-mail"},
    {23, "not ready yet (MAGNET_NOT_READY, LINK_DELAYED), also after --wait"},
    {24, "the service gave up on the magnet (MAGNET_FAILED), in list and download --wait"},
};


// A name may hold several variables that share one explanation; main_help() prints it as it stands
// on a line of its own. TVADB_RETRY_DELAY and TVADB_POLL_INTERVAL, which parse() also reads, are
// not listed and so do not appear in the help.
const env_spec ENVIRONMENT[] = {
    {"TVADB_API_KEY", "API key, when no --settings FILE is given (the key is never taken as an "
                      "argument)"},
    {"TVADB_AGENT", "agent name sent with the API key from TVADB_API_KEY"},
    {"TVADB_MAX_RESPONSE", "largest answer accepted, as --max-response"},
    {"SSL_CERT_FILE, CURL_CA_BUNDLE", "certificate authorities to trust, as --cacert"},
    {"SSL_CERT_DIR", "a directory of certificate authorities to trust, as --capath"},
    {"http_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY", "proxies, as curl reads them"},
    {"XDG_CONFIG_HOME, HOME", "where the default settings file is"},
};

}  // namespace

// `help` must not be null, so a caller that walks the options has to skip the entries without help
// first. Each newline becomes one space: "even when a key\nis configured" turns into "even when a
// key is configured".
std::string one_line(const char *help)
{
    std::string s = help;
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

// The count can be taken with sizeof only here, where the array itself is visible. The table
// returned points at the constants, which last as long as the program, so a caller may keep it and
// has nothing to free.
table<option_spec> all_options()
{
    return {OPTIONS, sizeof OPTIONS / sizeof OPTIONS[0]};
}

table<command_spec> all_commands()
{
    return {COMMANDS, sizeof COMMANDS / sizeof COMMANDS[0]};
}

table<exit_spec> all_exits()
{
    return {EXITS, sizeof EXITS / sizeof EXITS[0]};
}

table<env_spec> all_environment()
{
    return {ENVIRONMENT, sizeof ENVIRONMENT / sizeof ENVIRONMENT[0]};
}

namespace {

// The help lines of the options that belong to `command` (null: to every
// command): the option, its value, and its text from the 25th column on.
std::string options_help(const char *command)
{
    // The width of the left part, padding included.
    const size_t column = 24;
    std::string out;
    for (const option_spec &o : OPTIONS) {
        // With a command, only the options tied to it count; the ones open to every command are
        // left to main_help(), which passes null.
        bool mine = command ? o.command && std::strcmp(o.command, command) == 0 : !o.command;
        if (!mine || !o.help)
            continue;
        std::string left = std::string("  ") +
                           (o.short_name ? std::string(o.short_name) + ", " : std::string()) +
                           o.name + (o.arg ? std::string(" ") + o.arg : "");
        // Keeps at least two spaces before the text. "  -q, --quiet" has 13 characters and gets 11
        // more to reach 24. "  --connect-timeout SECONDS" has 27, too many for the column, so its
        // text simply follows after two spaces.
        left += left.size() < column - 1 ? std::string(column - left.size(), ' ') : "  ";
        std::string text = o.help;
        // Walks the help line by line: the first gets the option in front, the others 24 spaces.
        // The last line is the one with no newline after it, so a help text that ended in a
        // newline would add a blank, padded line.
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


// The word after the options: the command, however the options stand.
std::string command_word(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // After "--" the next word is the command even if it starts with a dash.
        if (a == "--")
            return i + 1 < argc ? argv[i + 1] : "";
        // A lone "-" and an empty word are words, not options; parse() uses the same test, so both
        // agree on which word is the command.
        if (a.size() < 2 || a[0] != '-')
            return a;
        // The command is not known yet, so the lookup goes by name alone and may return the entry
        // of another command. Entries that share a name must therefore agree on whether they take
        // a value.
        const option_spec *o = find_option(a);
        // Steps over the value of the option. In "--wait 5 stream ITEM" the "5" is skipped and
        // "stream" found; otherwise "5" would be taken for the command. An unknown option counts
        // as a flag here, and parse() reports it later.
        if (o && o->arg && a.find('=') == std::string::npos)
            ++i;
    }
    return "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

std::string nearest(const std::string &word, const std::vector<std::string> &candidates)
{
    std::string best;
    // Stands for "no candidate yet", so with an empty list the final test fails and the result is
    // "". That test lets a distance of 1 through for words of 3 characters or more, and a distance
    // of 2 from 6 on.
    size_t best_d = SIZE_MAX;
    for (const std::string &c : candidates) {
        // Optimal string alignment distance.
        size_t n = word.size(), m = c.size();
        // d[i][j] is the number of edits between the first i characters of `word` and the first j
        // of the candidate. Row and column 0 stand for an empty prefix, hence the extra one in
        // each size.
        std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
        for (size_t i = 0; i <= n; ++i)
            d[i][0] = i;
        for (size_t j = 0; j <= m; ++j)
            d[0][j] = j;
        for (size_t i = 1; i <= n; ++i)
            for (size_t j = 1; j <= m; ++j) {
                size_t cost = word[i - 1] == c[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Counts two neighbouring characters in swapped order as one slip instead of two.
                // This is what puts "lsit" at distance 1 from "list"; at 2 it would fail the test
                // at the end, since 2 * 3 is more than 4.
                if (i > 1 && j > 1 && word[i - 1] == c[j - 2] && word[i - 2] == c[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        // Strictly less, so among equally near candidates the earliest in the list wins.
        if (d[n][m] < best_d) {
            best_d = d[n][m];
            best = c;
        }
    }
    // Two slips at most, and fewer than a third of the word: "lsit" is
    // "list", "xyz" is nothing.
    return best_d <= 2 && best_d * 3 <= word.size() ? best : "";
}

// Exact match, case included. Returns a pointer into COMMANDS, valid for the whole run, or null,
// also for the empty name that stands for no command.
const command_spec *find_command(const std::string &name)
{
    for (const command_spec &c : COMMANDS)
        if (name == c.name)
            return &c;
    return nullptr;
}

// A hint to put after an error message, hence the leading space. An unknown or empty command, and
// help itself, point to the general help.
std::string see_help(const std::string &command)
{
    return find_command(command) && command != "help" ? " (see tvadb " + command + " --help)"
                                                      : " (see tvadb --help)";
}

// Only builds the message. The suggestion comes from nearest(), and is left out when no command is
// close enough.
std::string no_such_command(const std::string &name)
{
    std::vector<std::string> names;
    for (const command_spec &c : COMMANDS)
        names.push_back(c.name);
    std::string near = nearest(name, names);
    return "no command " + printable(name) + (near.empty() ? "" : "; did you mean " + near + "?");
}

// Expects `c` at its defaults, because only what the environment and the options name is written,
// and args is appended to. On false, `err` holds the message and `c` may be partly filled.
bool parse(int argc, char **argv, cli &c, std::string &err)
{
    // Has to come before the loop: an option may stand before the command, and find_option() needs
    // the command to choose between entries of the same name.
    c.command = command_word(argc, argv);
    // The environment goes first so that --max-response can replace its value. A variable that is
    // set but empty or malformed ends the parse with an error.
    if (const char *cap = std::getenv("TVADB_MAX_RESPONSE"))
        if (!parse_cap(cap, "TVADB_MAX_RESPONSE", c.max_response, err))
            return false;
    if (const char *d = std::getenv("TVADB_RETRY_DELAY"))
        if (!parse_seconds(d, c.retry_delay)) {
            err = seconds_range("TVADB_RETRY_DELAY");
            return false;
        }
    // Goes into wait_poll_s, a different field from the poll_interval that --poll-interval sets.
    if (const char *p = std::getenv("TVADB_POLL_INTERVAL"))
        if (!parse_seconds(p, c.wait_poll_s)) {
            err = seconds_range("TVADB_POLL_INTERVAL");
            return false;
        }
    // Options are collected and checked against the command only after the loop, because a --help
    // further on lifts that check.
    std::vector<const option_spec *> given;
    bool options = true;
    bool have_command = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Only the first "--" is dropped. A later one is an ordinary word and lands in the
        // arguments.
        if (options && a == "--") {
            options = false;
            continue;
        }
        // A lone "-" passes as a word, which is how "stream -" gets its argument.
        if (!options || a.size() < 2 || a[0] != '-') {
            // The first word is the command, which command_word() has already stored, so it is
            // only ticked off here and kept out of args.
            if (!have_command)
                have_command = true;
            else
                c.args.push_back(a);
            continue;
        }
        std::string name = a;
        std::string value;
        bool has_value = false;
        size_t eq = a.find('=');
        // Only long options take "=", and the split is at the first one: "--settings=a=b" has the
        // value "a=b". has_value is kept apart from the text because "--settings=" gives a value,
        // though an empty one.
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        const option_spec *o = find_option(name, c.command);
        if (!o) {
            std::string near = nearest(name, option_names());
            err = "unknown option " + printable(name) +
                  (near.empty() ? "" : "; did you mean " + near + "?");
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
            // Takes the next word whatever it looks like, so "--library --json" loads a library
            // named "--json". command_word() skips the same word, which keeps the two walks in
            // step.
            value = argv[++i];
        }
        // Runs in the order typed, so when an option with a value is repeated the last one counts.
        if (!o->set(c, name, value, err))
            return false;
        given.push_back(o);
    }
    // Requests for information skip the checks below: "list --season 1 --help" succeeds although
    // --season is not an option of list. Unknown options and bad values have already failed in the
    // loop.
    if (c.help || c.version || !c.print_completion.empty() || c.print_man)
        return true;
    // For "list --wait 5" find_option() returned the entry of download, which does not match, and
    // the message names both download and stream as owners. The same happens when no command was
    // given.
    for (const option_spec *o : given)
        if (o->command && c.command != o->command) {
            err = std::string(o->name) + " belongs to " + owners(o->name);
            return false;
        }
    // --transport fake sets demo too, so this also refuses "--transport fake --transport http".
    if (c.transport == "http" && c.demo) {
        err = "--transport http and --demo do not go together";
        return false;
    }
    if (!c.api_base.empty() && c.demo) {
        err = "--api-base goes with the service, not with the demo account";
        return false;
    }
    // Tests the time rather than the presence of the option, so --wait 0 goes together with
    // --keep-instant-only.
    if (c.keep_instant_only && c.wait_s > 0) {
        err = "--wait and --keep-instant-only do not go together: --keep-instant-only removes "
              "a magnet that is not ready at once";
        return false;
    }
    // A value of 0 or more marks a number as given; episode_number() accepts nothing below 1. The
    // test is true when exactly one of the two was given, as with --season 2 alone.
    if ((c.season >= 0) != (c.episode >= 0)) {
        err = "--season and --episode go together: --season N --episode N names one episode";
        return false;
    }
    return true;
}

// Call it after parse(). args does not include the command word, so "list a b" counts two against
// a maximum of one and fails.
bool check_arguments(const cli &c, std::string &err)
{
    const command_spec *cmd = find_command(c.command);
    // An unknown command passes as well, so true does not mean that the command exists;
    // find_command() tells that.
    if (!cmd || (c.args.size() >= cmd->min_args && c.args.size() <= cmd->max_args))
        return true;
    err = cmd->args_error;
    return false;
}

// ---------------------------------------------------------------------------
// Help
// ---------------------------------------------------------------------------

std::string main_help()
{
    std::string out = "Usage: tvadb [OPTIONS] COMMAND [ARGS]\n"
                      "\n"
                      "Plays the media player host for the AllDebrid handler library: loads it,\n"
                      "takes its handler record and runs its operations. Once an API key is\n"
                      "configured (tvadb login) it talks to the service; without one, or with\n"
                      "--demo, to a built-in demo account.\n"
                      "\n"
                      "Commands:\n";
    for (const command_spec &c : COMMANDS) {
        std::string left = std::string("  ") + c.usage;
        // A usage may run over several lines, and only the first fits the list.
        left = left.substr(0, left.find('\n'));
        // The usages of download and stream are too long for the column, so the list shows them
        // without their options; command_help() has them in full.
        if (std::strcmp(c.name, "download") == 0)
            left = "  download LINK";
        if (std::strcmp(c.name, "stream") == 0)
            left = "  stream ITEM";
        // The same column as in options_help(), so commands and options line up: "  list [FOLDER]"
        // has 15 characters and gets 9 spaces.
        left += left.size() < 23 ? std::string(24 - left.size(), ' ') : "  ";
        out += left + c.summary + "\n";
    }
    // Null selects the options open to every command. Those tied to one appear only in the help of
    // that command.
    out += "\nOptions:\n" + options_help(nullptr) + "\nEnvironment:\n";
    for (const env_spec &e : ENVIRONMENT)
        out += std::string("  ") + e.name + "\n      " + e.text + "\n";
    out += "\nExit status:\n";
    // One more space before a single digit, so that the numbers end in the same column and the
    // texts start in one.
    for (const exit_spec &e : EXITS)
        out += (e.status < 10 ? "   " : "  ") + std::to_string(e.status) + "  " + e.text + "\n";
    return out;
}

std::string command_help(const command_spec &c)
{
    std::string out = std::string("Usage: tvadb [OPTIONS] ") + c.usage + "\n\n" + c.text;
    // Empty when the command has no options with help. That is so for login, whose only option of
    // its own is hidden, and the blank line is then left out too.
    std::string own = options_help(c.name);
    if (!own.empty())
        out += "\n" + own;
    if (std::strcmp(c.name, "download") == 0)
        out += DEMO_LINKS;
    return out;
}

}  // namespace tvadb_host
