// The handler library, loaded at run time the way a host loads it: dlopen,
// tvrch_get for the handler record, dlsym for the flat functions.
#pragma once

#include <string>

#include "tvrch.h"

namespace tvadb_host {

struct handler_library {
    void *handle = nullptr;
    const tvrch_handler *handler = nullptr;
    decltype(&tvadb_allow_writes) allow_writes = nullptr;
    decltype(&tvadb_result_json) result_json = nullptr;
    decltype(&tvadb_last_error) last_error = nullptr;
    decltype(&tvadb_use_fake) use_fake = nullptr;
    decltype(&tvadb_validate) validate = nullptr;
    decltype(&tvadb_list) list = nullptr;
    decltype(&tvadb_stream_url) stream_url = nullptr;
    decltype(&tvadb_download) download = nullptr;
    decltype(&tvadb_version) version = nullptr;
    decltype(&tvadb_base_url) base_url = nullptr;
    decltype(&tvadb_redact) redact = nullptr;
    decltype(&tvadb_is_magnet_link) is_magnet_link = nullptr;
    decltype(&tvadb_is_torrent_file) is_torrent_file = nullptr;
    decltype(&tvadb_fake_reset) fake_reset = nullptr;
    decltype(&tvadb_fake_set) fake_set = nullptr;

    handler_library() = default;
    handler_library(const handler_library &) = delete;
    handler_library &operator=(const handler_library &) = delete;
    ~handler_library();

    // Loads `path`; false with a one-line reason in `err`.
    bool load(const std::string &path, std::string &err);
};

// The library the program uses when no --library is given, by its SONAME:
// the one beside the program (the build tree), else the installed one in the
// install libdir relative to the program's directory ("../lib", so that a
// moved prefix still works), else the one in the absolute install libdir,
// else whatever the dynamic linker finds.
std::string default_library_path();

}  // namespace tvadb_host
