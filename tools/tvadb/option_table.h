// The tables behind the command line, for the files that render them: the
// options, the commands, the exit statuses and the environment.
#pragma once

#include <cstddef>
#include <string>

#include "options.h"

namespace tvadb_host {

// What a shell completes for an option's value.
enum class value_kind { none, file, dir, word, list };

struct option_spec {
    const char *name;
    const char *short_name;  // "-q", or null
    const char *arg;         // the value's name; null for a flag
    const char *command;     // the command it belongs to; null for every command
    const char *help;        // lines of help; null keeps it out of the help
    value_kind kind;
    const char *words;       // value_kind::list: the values, space-separated
    // Stores the value (a flag gets ""); false with the message in `err`.
    bool (*set)(cli &c, const std::string &name, const std::string &v, std::string &err);
};

struct exit_spec {
    int status;
    const char *text;
};

struct env_spec {
    const char *name;
    const char *text;
};

// A constant table, for range-for.
template <typename T>
struct table {
    const T *first;
    size_t size;
    const T *begin() const { return first; }
    const T *end() const { return first + size; }
};

// The tables, in the order the help shows them. Constants.
table<option_spec> all_options();
table<command_spec> all_commands();
table<exit_spec> all_exits();
table<env_spec> all_environment();

// A help text of several lines as one line.
std::string one_line(const char *help);

}  // namespace tvadb_host
