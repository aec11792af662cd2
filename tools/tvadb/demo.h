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

// Empties the fake's routes and scripts the demo account for the demo key.
// False with a one-line reason in `err`.
bool script_demo(const handler_library &lib, std::string &err);

}  // namespace tvadb_host
