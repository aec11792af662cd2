// The command line: one table of options and one of commands, from which
// the parser, the help, the shell completions and the manual page are made.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tvadb_host {

struct cli {
    std::string transport;  // "fake", "http", or "" to choose by the settings
    bool demo = false;      // --demo, or --transport fake
    std::string api_base;
    std::string library;
    std::string settings;
    bool json = false;
    bool verbose = false;
    bool quiet = false;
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
    std::string cacert;
    std::string capath;
    std::string print_completion;  // a shell: print its completion script
    bool print_man = false;        // print the manual page
    std::string command;
    std::vector<std::string> args;
    // download
    long long season = -1;
    long long episode = -1;
    bool full_season = false;
    bool keep_instant_only = false;
    bool subs = false;  // --subs: unlock the subtitles of the instant file too
    // stream
    bool url_only = false;
    // list: every cell whole, also on a terminal
    bool wide = false;
    // download and stream: --wait SECONDS, -1 when not given (download
    // then does not wait, stream waits 120 s); 0 is no wait
    double wait_s = -1;
    // TVADB_POLL_INTERVAL: the seconds between the checks of a wait, for
    // the tests
    double wait_poll_s = 5;
};

class host;

// What a command needs before it runs: nothing, the library and the account
// (the service or the demo), or those and the settings document too.
enum class command_needs { nothing, account, settings };

struct command_spec {
    const char *name;
    const char *usage;    // after "tvadb [OPTIONS] "
    const char *summary;  // one line, for the command list
    const char *text;     // the command's help
    size_t min_args;
    size_t max_args;
    const char *args_error;  // when the number of arguments is wrong
    command_needs needs;
    // Runs the command (commands.h); null for help, which the parser's
    // caller answers itself.
    int (*run)(host &h, const cli &c);
};

// The command called `name`; null when there is none.
const command_spec *find_command(const std::string &name);

// Reads the command line (and TVADB_MAX_RESPONSE, TVADB_RETRY_DELAY,
// TVADB_POLL_INTERVAL).
// Options stand before or after the command, as --name=value or --name
// value; "--" ends them. False with a one-line reason in `err`; `c.command`
// is known even then, for see_help.
bool parse(int argc, char **argv, cli &c, std::string &err);

// False with the reason when the command's arguments are too few or too many.
bool check_arguments(const cli &c, std::string &err);

// " (see tvadb COMMAND --help)", or " (see tvadb --help)" for no or an
// unknown command.
std::string see_help(const std::string &command);

// "no command lsit; did you mean list?"
std::string no_such_command(const std::string &name);

std::string main_help();
std::string command_help(const command_spec &c);

// The completion script for bash, zsh or fish; false for another shell.
bool completion_script(const std::string &shell, std::string &out);

// The manual page, tvadb(1), in man(7) roff.
std::string man_page();

// The candidate nearest to `word` by edit distance (a swap of two
// neighbours counts as one edit), when it is near enough to be a slip of
// the fingers; "" otherwise.
std::string nearest(const std::string &word, const std::vector<std::string> &candidates);

}  // namespace tvadb_host
