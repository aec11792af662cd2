// The demo account: the library's fake transport, scripted with the answers
// the service would give for a small account, so that every command works
// offline.
#pragma once

#include <string>

#include "library.h"

namespace tvadb_host {

// Links that `tvadb download` accepts on the demo account.
extern const char *const DEMO_MAGNET_READY;     // a season pack the service holds
extern const char *const DEMO_MAGNET_FETCHING;  // not ready yet
extern const char *const DEMO_LINK_TO_MAGNET;   // a web page that answers with a magnet
extern const char *const DEMO_LINK_TO_TORRENT;  // a torrent file

// The web as the demo account knows it, for the GET that tvadb makes of a
// download link itself: the two demo links answer as the fake does, every
// other URL with HTTP 404. Always true (no failure below HTTP).
bool demo_fetch(const std::string &url, std::string &body, long &code, std::string &err);

// The demo account's answer to /user, as the fake gives it.
std::string demo_user_answer();

// Empties the fake's routes and scripts the demo account for the demo key.
// False with a one-line reason in `err`.
bool script_demo(const handler_library &lib, std::string &err);

}  // namespace tvadb_host
