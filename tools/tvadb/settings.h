// Where the handler's settings document comes from, and how login saves one.
#pragma once

#include <string>

namespace tvadb_host {

// The API key of the built-in demo account on the fake transport.
extern const char *const DEMO_API_KEY;

struct settings_source {
    std::string explicit_file;  // --settings FILE, or empty
    bool demo = false;          // the demo account: its key stands in
};

// $XDG_CONFIG_HOME/tvadb/settings.json, else $HOME/.config/tvadb/settings.json;
// empty when neither variable is set.
std::string default_settings_path();

// Whether the user has a key configured: --settings FILE, TVADB_API_KEY, or
// a default settings file that exists. Without one, the demo account answers.
bool key_configured(const std::string &explicit_file);

// Where the API key in use comes from.
struct key_origin {
    enum kind { demo, settings_file, environment, login_file } from = demo;
    std::string path;  // the file, for settings_file and login_file
};

// The origin as messages name it: "TVADB_API_KEY", "--settings FILE", "the
// login file PATH", "the demo account".
std::string origin_text(const key_origin &o);

// Fills `json` with the settings document to pass to the library. For the
// service, in this order: --settings FILE; TVADB_API_KEY (with TVADB_AGENT);
// the default file. On the demo: --settings FILE, else the demo account's.
// A file must be a regular file holding a JSON object with a non-empty
// "APIKey". Returns false with a one-line reason in `err` that names the
// file (and the line and column of a JSON error).
// `origin`, when not null, says where the key comes from.
bool resolve_settings(const settings_source &src, std::string &json, std::string &err,
                      key_origin *origin = nullptr);

// The reason `text`, read from `origin`, cannot be settings: not JSON (with
// the line and column), not an object, no key. "" when it can.
std::string settings_problem(const std::string &text, const std::string &origin);

// The "CustomName" of the settings file at `path`; "" when it has none or
// cannot be read.
std::string custom_name_of(const std::string &path);

// A JSON string literal for `s` (quotes included).
std::string json_quote(const std::string &s);

// Writes the settings file at `path` with "APIKey" set to `key`, keeping the
// other members of an existing file. The directory is created (mode 0700)
// when missing; the file is written beside it under a fresh name with mode
// 0600 and renamed over the old one, so that it is never readable by others,
// not even for a moment. False with a one-line reason in `err`.
bool save_api_key(const std::string &path, const std::string &key, std::string &err);

// Reads a whole regular file of at most `limit` bytes. Anything else (a
// FIFO, a device, a directory) is refused at once, without waiting on it.
bool read_file(const std::string &path, size_t limit, std::string &out, std::string &err);

// Reads standard input to its end, at most `limit` bytes.
bool read_stdin(size_t limit, std::string &out, std::string &err);

}  // namespace tvadb_host
