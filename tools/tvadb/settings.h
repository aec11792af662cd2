// Where the handler's settings document comes from, and how login saves one.
#pragma once

#include <string>

namespace tvadb_host {

// The API key of the built-in demo account on the fake transport.
extern const char *const DEMO_API_KEY;

struct settings_source {
    std::string explicit_file;  // --settings FILE, or empty
    bool fake = false;          // the fake transport: the demo key stands in
};

// $XDG_CONFIG_HOME/tvadb/settings.json, else $HOME/.config/tvadb/settings.json;
// empty when neither variable is set.
std::string default_settings_path();

// Fills `json` with the settings document to pass to the library, and
// `origin` with where it came from (for messages). Order: --settings FILE;
// TVADB_API_KEY (with TVADB_AGENT); on the fake, the demo account; the
// default file. Returns false with a one-line reason in `err`.
bool resolve_settings(const settings_source &src, std::string &json, std::string &origin,
                      std::string &err);

// A JSON string literal for `s` (quotes included).
std::string json_quote(const std::string &s);

// Writes the settings file at `path` with "APIKey" set to `key`, keeping the
// other members of an existing file. The directory is created (mode 0700)
// when missing; the file is written beside it under a fresh name with mode
// 0600 and renamed over the old one, so that it is never readable by others,
// not even for a moment. False with a one-line reason in `err`.
bool save_api_key(const std::string &path, const std::string &key, std::string &err);

// Reads a whole file of at most `limit` bytes.
bool read_file(const std::string &path, size_t limit, std::string &out, std::string &err);

}  // namespace tvadb_host
