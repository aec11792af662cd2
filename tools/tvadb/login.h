// The service's PIN flow: the user confirms a PIN in a browser and the
// program receives an API key, without copying one by hand.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "tavrin-io.h"

namespace tvadb_host {

struct login_options {
    const tavrin_io *io = nullptr;
    // The service root: the library's base URL without its "/v4".
    std::string root;
    std::string agent = "moravel";
    double poll_interval = 5.0;
    // Where the key is saved; empty saves nothing (the demo).
    std::string save_path;
    // Where the instructions go, and a line for each check while waiting
    // (also for a check that failed in passing); null puts the instructions
    // on the result stream and notes nothing else.
    std::ostream *notes = nullptr;
    // `notes` is a terminal: the waiting line is rewritten in place.
    bool notes_tty = false;
    // Renders a URL for a message; the library's tvadb_redact.
    const char *(*redact)(const char *url) = nullptr;
    // Where a request for a URL really goes (the --api-base rewrite), for
    // messages; null: where it says.
    std::function<std::string(const std::string &)> shown_url;
    // No line for each check while waiting, nor for a check that failed in
    // passing; the instructions are still shown.
    bool quiet = false;
};

// Runs the flow: instructions and progress to `notes`, the outcome to `out`.
// Returns the exit status
// (0 when the key was saved) with a one-line reason in `err` otherwise.
// A failed pin/get ends it at once; a check that fails below HTTP, with 5xx
// or 429 is tried again until the PIN expires, while the service's own "no"
// (an invalid PIN, a refused agent) ends it.
int run_login(const login_options &o, std::ostream &out, std::string &err);

// A transport that plays the service's PIN endpoints for the demo: the PIN
// is activated at the second check.
const tavrin_io *demo_pin_io();

}  // namespace tvadb_host
