// Running the built tvadb program from the tests.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace tvadb_test {

// tvadb with `args`, a fresh HOME in `home`, and `env` on top of a clean
// environment (later entries replace earlier ones of the same name).
inline run_result tvadb(const std::vector<std::string> &args, const std::string &home,
                        const std::vector<std::string> &env = {}, const std::string &input = "",
                        double limit_s = 30)
{
    std::vector<std::string> argv = {TVADB_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> e = {"HOME=" + home};
    e.insert(e.end(), env.begin(), env.end());
    // Retries wait a hundredth of the usual time, unless the test says.
    bool delay_given = false;
    for (const std::string &v : env)
        delay_given = delay_given || v.compare(0, 18, "TVADB_RETRY_DELAY=") == 0;
    if (!delay_given)
        e.push_back("TVADB_RETRY_DELAY=0.01");
    return run(argv, clean_env(e), input, limit_s);
}

inline bool matches(const std::string &text, const std::string &pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

// A literal text as a regular expression.
inline std::string lit(const std::string &s)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

}  // namespace tvadb_test
