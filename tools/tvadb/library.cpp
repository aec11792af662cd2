#include "library.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvadb_host {

#ifndef TVADB_LIBRARY_NAME
#define TVADB_LIBRARY_NAME "libtavrin-moravel-alldebrid-client.so"
#endif

handler_library::~handler_library()
{
    // Left loaded on purpose: per-thread texts of the library free themselves
    // at thread exit, which must not run after the code is gone.
}

namespace {

template <typename F>
bool sym(void *h, const char *name, F &out, std::string &err)
{
    void *p = dlsym(h, name);
    if (!p) {
        err = std::string("the library does not export ") + name;
        return false;
    }
    out = reinterpret_cast<F>(p);
    return true;
}

bool is_file(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool handler_library::load(const std::string &path, std::string &err)
{
    dlerror();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        err = std::string("cannot load the library: ") + (why ? why : path);
        return false;
    }
    decltype(&tvrch_get) get = nullptr;
    if (!sym(handle, "tvrch_get", get, err))
        return false;
    handler = get();
    if (!handler) {
        err = "tvrch_get returned no handler record";
        return false;
    }
    return sym(handle, "tvadb_allow_writes", allow_writes, err) &&
           sym(handle, "tvadb_result_json", result_json, err) &&
           sym(handle, "tvadb_last_error", last_error, err) &&
           sym(handle, "tvadb_use_fake", use_fake, err) &&
           sym(handle, "tvadb_validate", validate, err) && sym(handle, "tvadb_list", list, err) &&
           sym(handle, "tvadb_stream_url", stream_url, err) &&
           sym(handle, "tvadb_download", download, err) &&
           sym(handle, "tvadb_version", version, err) &&
           sym(handle, "tvadb_base_url", base_url, err) &&
           sym(handle, "tvadb_redact", redact, err) &&
           sym(handle, "tvadb_is_magnet_link", is_magnet_link, err) &&
           sym(handle, "tvadb_is_torrent_file", is_torrent_file, err) &&
           sym(handle, "tvadb_fake_reset", fake_reset, err) &&
           sym(handle, "tvadb_fake_set", fake_set, err);
}

std::string default_library_path()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string dir(self);
        size_t slash = dir.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = dir.substr(0, slash + 1) + TVADB_LIBRARY_NAME;
            if (is_file(beside))
                return beside;
        }
    }
#ifdef TVADB_BUILT_LIBRARY
    if (is_file(TVADB_BUILT_LIBRARY))
        return TVADB_BUILT_LIBRARY;
#endif
    return TVADB_LIBRARY_NAME;
}

}  // namespace tvadb_host
