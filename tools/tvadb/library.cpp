#include "library.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tvadb_host {

// Set by the build: the SONAME file name, the install libdir relative to the
// install bindir ("../lib") and the absolute install libdir.
#ifndef TVADB_LIBRARY_SONAME
#define TVADB_LIBRARY_SONAME "libtavrin-moravel-alldebrid-client.so.1"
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
    std::vector<std::string> dirs;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string exe(self);
        size_t slash = exe.rfind('/');
        if (slash != std::string::npos) {
            std::string bindir = exe.substr(0, slash + 1);
            dirs.push_back(bindir);  // the build tree: the program beside the library
#ifdef TVADB_LIBDIR_FROM_BINDIR
            if (TVADB_LIBDIR_FROM_BINDIR[0] != '\0')  // empty when bindir is libdir
                dirs.push_back(bindir + TVADB_LIBDIR_FROM_BINDIR "/");
#endif
        }
    }
#ifdef TVADB_INSTALL_LIBDIR
    dirs.push_back(TVADB_INSTALL_LIBDIR "/");
#endif
    for (const std::string &d : dirs) {
        std::string p = d + TVADB_LIBRARY_SONAME;
        if (is_file(p))
            return p;
    }
    return TVADB_LIBRARY_SONAME;
}

}  // namespace tvadb_host
