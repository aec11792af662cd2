/*
 * Supplies the settings document that carries the API key, checks it, and writes a new key back to
 * disk. resolve_settings picks one source: the two that are files go through read_file and
 * settings_problem, while the demo account and the environment get a document built in memory by
 * env_settings. save_api_key edits an existing document rather than starting afresh, and puts the
 * result in place by renaming a finished temporary file. Functions that can fail return false and
 * leave the reason in `err`. Nothing is cached between calls: the environment and the files are
 * read anew each time.
 */
#include "settings.h"

#include "common.h"

#include <yyjson.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tvadb_host {

const char *const DEMO_API_KEY = "tvadb-demo-key";

namespace {

// The library refuses larger settings; a little more lets it say so itself.
const size_t SETTINGS_LIMIT = (size_t(1) << 20) + 1;

// A variable set to the empty string counts as unset, so an empty TVADB_API_KEY falls through to
// the login file and an empty XDG_CONFIG_HOME to HOME.
const char *env(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// The document is put together as text, so each value must pass through json_quote: the key a"b
// becomes "a\"b". TVADB_AGENT is read here, so it also applies to the demo account but has no
// effect on settings that come from a file.
std::string env_settings(const char *key, const char *id = nullptr)
{
    std::string json = "{\"APIKey\":" + json_quote(key);
    if (id)
        json += ",\"ID\":" + json_quote(id);
    if (const char *agent = env("TVADB_AGENT"))
        json += ",\"CustomName\":" + json_quote(agent);
    json += "}";
    return json;
}

std::string errno_text(int e)
{
    return std::strerror(e);
}

// Creates every missing directory of `dir`, each owner-only.
bool make_dirs(const std::string &dir, std::string &err)
{
    // save_api_key passes an empty directory for a bare file name such as x.json, and for /x.json;
    // neither needs a directory made.
    if (dir.empty())
        return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        err = dir + " is not a directory";
        return false;
    }
    size_t slash = dir.rfind('/');
    // Parents come first: for /a/b/c with only /a present, the inner call makes /a/b before mkdir
    // is tried on c. `slash > 0` keeps a path like /a from being cut to an empty name.
    if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash), err))
        return false;
    // EEXIST is no failure: another process may have made the directory since the stat above.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        err = "cannot create " + dir + ": " + errno_text(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string json_quote(const std::string &s)
{
    std::string out = "\"";
    // Unsigned, so that the bytes of UTF-8 sequences (0x80 and up) are copied unchanged; where
    // char is signed they would be negative, fall below 0x20 and be escaped.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string default_settings_path()
{
    if (const char *x = env("XDG_CONFIG_HOME"))
        return std::string(x) + "/tvadb/settings.json";
    if (const char *h = env("HOME"))
        return std::string(h) + "/.config/tvadb/settings.json";
    return "";
}

namespace {

// Works on pipes too, whose length is not known beforehand. The limit is checked before each
// append, so `out` never exceeds it and input of exactly `limit` bytes still passes. After a
// failure `out` holds whatever was read until then.
bool read_all(int fd, const std::string &what, size_t limit, std::string &out, std::string &err)
{
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A signal interrupted the call before any byte arrived, so asking again loses nothing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = "cannot read " + what + ": " + errno_text(errno);
            return false;
        }
        if (n == 0)
            break;
        if (out.size() + size_t(n) > limit) {
            err = what + " is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        out.append(buf, size_t(n));
    }
    return true;
}

}  // namespace

bool read_file(const std::string &path, size_t limit, std::string &out, std::string &err)
{
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        err = "cannot read " + path + ": " + errno_text(errno);
        return false;
    }
    struct closer {
        int fd;
        ~closer() { close(fd); }
    } guard{fd};
    // Asks about the open descriptor, not the path, so that the file checked is the file read even
    // when the path is replaced in between.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        err = "cannot read " + path + ": " + errno_text(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = "cannot read " + path + ": " +
              (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
        return false;
    }
    // Refuses early by the reported size. read_all still counts for itself, since a file may grow
    // after this, or report size 0 and yet have content, as files under /proc do.
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        err = path + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    return read_all(fd, path, limit, out, err);
}

bool read_stdin(size_t limit, std::string &out, std::string &err)
{
    return read_all(0, "standard input", limit, out, err);
}

// Only the existence of the login file is tested. One with broken JSON or an empty key still
// counts as configured, and resolve_settings then reports what is wrong with it.
bool key_configured(const std::string &explicit_file)
{
    if (!explicit_file.empty() || env("TVADB_API_KEY"))
        return true;
    std::string path = default_settings_path();
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string settings_problem(const std::string &text, const std::string &origin)
{
    // Flags 0 mean strict JSON, without comments or trailing commas. The const_cast only satisfies
    // the signature: yyjson writes to its input only under its in-situ flag.
    yyjson_read_err rerr;
    doc_ptr doc(yyjson_read_opts(const_cast<char *>(text.data()), text.size(), 0, nullptr, &rerr));
    if (!doc) {
        size_t pos = rerr.pos > text.size() ? text.size() : rerr.pos;
        size_t line = 1, column = 1;
        for (size_t i = 0; i < pos; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column;  // characters, not bytes
            }
        }
        return origin + ":" + std::to_string(line) + ":" + std::to_string(column) +
               ": not valid JSON: " + (rerr.msg ? rerr.msg : "unreadable");
    }
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (!yyjson_is_obj(root))
        return origin + ": the settings are not a JSON object";
    yyjson_val *key = yyjson_obj_get(root, "APIKey");
    // A missing APIKey (null from yyjson_obj_get), one that is not a string, and an empty one all
    // end here.
    if (!yyjson_is_str(key) || yyjson_get_len(key) == 0)
        return origin + ": APIKey is empty; run 'tvadb login' to get a key";
    return "";
}

// Text that does not parse gives "" as well. The key is not checked, so a name is found even in a
// file without one.
std::string custom_name_of(const std::string &path)
{
    std::string text, err;
    if (path.empty() || !read_file(path, SETTINGS_LIMIT, text, err))
        return "";
    doc_ptr doc = parse_doc(text);
    return doc ? str_of(yyjson_doc_get_root(doc.get()), "CustomName") : "";
}

namespace {

// `json` may already hold the file's text when this returns false, so callers must go by the
// result.
bool read_settings_file(const std::string &path, std::string &json, std::string &err)
{
    if (!read_file(path, SETTINGS_LIMIT, json, err))
        return false;
    err = settings_problem(json, path);
    return err.empty();
}

}  // namespace

std::string origin_text(const key_origin &o)
{
    switch (o.from) {
    case key_origin::settings_file: return "--settings " + o.path;
    case key_origin::environment: return "TVADB_API_KEY";
    case key_origin::login_file: return "the login file " + o.path;
    default: return "the demo account";
    }
}

bool resolve_settings(const settings_source &src, std::string &json, std::string &err,
                      key_origin *origin)
{
    key_origin ignored;
    key_origin &o = origin ? *origin : ignored;
    // Reset first, so that a reused `origin` keeps nothing from an earlier call. The file branches
    // set it before they read, so it names the file even when reading fails; with no key found at
    // all it stays at demo.
    o = key_origin();
    if (!src.explicit_file.empty()) {
        o = {key_origin::settings_file, src.explicit_file};
        return read_settings_file(src.explicit_file, json, err);
    }
    if (src.demo) {
        // The demo never reads the user's own settings: a real key would not
        // match the demo account's scripted answers.
        json = env_settings(DEMO_API_KEY, "demo-account");
        return true;
    }
    if (const char *key = env("TVADB_API_KEY")) {
        o.from = key_origin::environment;
        json = env_settings(key);
        return true;
    }
    std::string path = default_settings_path();
    struct stat st;
    // Tested apart from reading, so that a user without a login file is told how to supply a key
    // instead of getting a bare read error.
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        err = "no API key: run 'tvadb login', set TVADB_API_KEY, or pass --settings FILE";
        return false;
    }
    o = {key_origin::login_file, path};
    return read_settings_file(path, json, err);
}

bool save_api_key(const std::string &path, const std::string &key, std::string &err)
{
    mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
    if (!doc) {
        err = "out of memory";
        return false;
    }
    yyjson_mut_val *root = nullptr;
    doc_ptr old;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        std::string text;
        // An existing file that cannot be read or parsed stops the save; going on would replace it
        // and lose its other members.
        if (!read_file(path, SETTINGS_LIMIT, text, err))
            return false;
        old.reset(yyjson_read(text.data(), text.size(), 0));
        if (!old || !yyjson_is_obj(yyjson_doc_get_root(old.get()))) {
            err = path + " is not a JSON object; left as it is";
            return false;
        }
        root = yyjson_val_mut_copy(doc.get(), yyjson_doc_get_root(old.get()));
        if (root) {
            // Adding a member to a yyjson object does not replace one of the same name, so the old
            // key must go first or the file would hold two. ClientSecret is dropped with it.
            yyjson_mut_obj_remove_key(root, "APIKey");
            yyjson_mut_obj_remove_key(root, "ClientSecret");
        }
    } else {
        root = yyjson_mut_obj(doc.get());
    }
    if (!root || !yyjson_mut_obj_add_strncpy(doc.get(), root, "APIKey", key.data(), key.size())) {
        err = "out of memory";
        return false;
    }
    yyjson_mut_doc_set_root(doc.get(), root);
    size_t len = 0;
    char *text = yyjson_mut_write(doc.get(), YYJSON_WRITE_PRETTY, &len);
    if (!text) {
        err = "out of memory";
        return false;
    }
    // yyjson allocates with malloc when it is given no allocator, so std::free is the match.
    std::unique_ptr<char, decltype(&std::free)> text_guard(text, &std::free);

    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    if (!make_dirs(dir, err))
        return false;
    // In the target's own directory, because rename cannot cross file systems; the process id
    // keeps two logins running at once apart.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    // A file left by a killed run with the same process id would make O_EXCL fail below.
    unlink(tmp.c_str());
    // O_EXCL guarantees a new file, so mode 0600 holds from the start; for an existing file open
    // would ignore the mode.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = "cannot create " + tmp + ": " + errno_text(errno);
        return false;
    }
    std::string all(text, len);
    all += '\n';
    const char *p = all.data();
    size_t left = all.size();
    bool ok = true;
    // write may take fewer bytes than offered, so the rest is offered again.
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // Keeps the errno of the first failure for the message, since close and unlink may overwrite
    // it.
    int saved = errno;
    // Must come before the rename: otherwise a crash could leave the settings name on a file whose
    // data never reached the disk.
    ok = ok && fsync(fd) == 0;
    if (!ok)
        saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // Until rename succeeds the old file is untouched, so a failure costs only the temporary file.
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        if (ok)
            saved = errno;
        unlink(tmp.c_str());
        err = "cannot write " + path + ": " + errno_text(saved);
        return false;
    }
    return true;
}

}  // namespace tvadb_host
