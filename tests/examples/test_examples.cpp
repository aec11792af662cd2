// The host examples of examples/, the C program and the Python one, run as a
// user runs them against the stand-in service: the same cases, the same
// output, through the HTTP transport library.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

using namespace tvadb_test;

namespace {

const char *const KEY = "standin-key";
const char *const WRONG_KEY = "wrong-key-4711-zz";

// validate's document, with the id the library generated for the client
// shown as <id>, and the stand-in's three magnets.
const char *const LISTED =
    "validated: {\"ClientId\":\"moravel\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"<id>\"}\n"
    "torrents: [{\"name\":\"Harbor.Lights.S02.720p\",\"path\":\"m501\",\"folder\":true,"
    "\"size\":1530920960,\"id\":\"m501\",\"locator\":\"m501\",\"status\":\"Ready\",\"ready\":true},"
    "{\"name\":\"Tiny.Film.2019.1080p\",\"path\":\"m502\",\"folder\":true,\"size\":2147483648,"
    "\"id\":\"m502\",\"locator\":\"m502\",\"status\":\"Ready\",\"ready\":true},"
    "{\"name\":\"Being.Fetched.2024\",\"path\":\"m503\",\"folder\":true,\"size\":3221225472,"
    "\"id\":\"m503\",\"locator\":\"m503\",\"status\":\"Downloading\",\"ready\":false}]\n";

// What the stand-in received: the key in a header, never in the URL.
const std::vector<std::string> USER = {"GET /v4/user?agent=moravel bearer=***"};
const std::vector<std::string> USER_AND_MAGNETS = {
    "GET /v4/user?agent=moravel bearer=***",
    "GET /v4.1/magnet/status?agent=moravel bearer=***"};

// The output with the generated id replaced by <id>.
std::string id_masked(const std::string &out)
{
    static const std::regex id("\"ID\":\"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\"");
    return std::regex_replace(out, id, "\"ID\":\"<id>\"");
}

struct example {
    const char *name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

// The Python interpreter is not instrumented: in the sanitizer build the
// runtime the libraries need is loaded first, and the interpreter's own
// allocations at exit are not counted as leaks.
std::vector<std::string> python_env()
{
    std::vector<std::string> env;
    if (*TVADB_ASAN_RUNTIME) {
        env.push_back(std::string("LD_PRELOAD=") + TVADB_ASAN_RUNTIME);
        env.push_back("ASAN_OPTIONS=halt_on_error=1:detect_leaks=0");
    }
    return env;
}

void PrintTo(const example &x, std::ostream *os)
{
    *os << x.name;
}

const example EXAMPLES[] = {
    {"C", {TVADB_LIST_ACCOUNT_C}, {}},
    {"Python", {TVADB_PYTHON, TVADB_LIST_ACCOUNT_PY}, python_env()},
};

class Example : public ::testing::TestWithParam<example> {
protected:
    // The example with the key `key` ("" for none), the stand-in's API base
    // as its argument or in TVADB_API_BASE (`how` "arg" or "env"), or an
    // ftp:// one as its argument ("ftp"), on a clean environment that finds
    // both libraries of the build.
    run_result run_example(const std::string &key, const standin &server, const std::string &how)
    {
        const example &x = GetParam();
        std::vector<std::string> argv = x.argv;
        std::vector<std::string> env = {std::string("LD_LIBRARY_PATH=") + TVADB_LIBRARY_PATH};
        if (!key.empty())
            env.push_back("TVADB_API_KEY=" + key);
        std::string base = server.base() + "/v4";
        if (how == "env")
            env.push_back("TVADB_API_BASE=" + base);
        else
            argv.push_back(how == "ftp" ? "ftp://127.0.0.1:" + std::to_string(server.port()) + "/v4"
                                        : base);
        env.insert(env.end(), x.env.begin(), x.env.end());
        return run(argv, clean_env(env), "", 60);
    }
};

}  // namespace

TEST_P(Example, ValidatesAndListsTheAccount)
{
    struct {
        const char *what;
        const char *key;
        const char *how;
        int status;
        const char *out;
        const char *err;
        std::vector<std::string> received;
    } cases[] = {
        {"base as argument", KEY, "arg", 0, LISTED, "", USER_AND_MAGNETS},
        {"base from the environment", KEY, "env", 0, LISTED, "", USER_AND_MAGNETS},
        {"a key the service refuses", WRONG_KEY, "arg", 1, "",
         "error -1: AllDebrid error AUTH_BAD_APIKEY: The apikey is invalid\n", USER},
        {"no key", "", "arg", 1, "", "set TVADB_API_KEY to your API key\n", {}},
        {"a base the transport refuses", KEY, "ftp", 1, "",
         "transport: option \"APIBase\" must be an http:// or https:// URL\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        standin server;
        run_result r = run_example(c.key, server, c.how);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(id_masked(r.out), c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(server.requests(), c.received);
        EXPECT_EQ(r.out.find(WRONG_KEY), std::string::npos);
        EXPECT_EQ(r.err.find(WRONG_KEY), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(, Example, ::testing::ValuesIn(EXAMPLES),
                         [](const ::testing::TestParamInfo<example> &i) { return i.param.name; });

// Libraries the dynamic linker cannot find end the Python example with one
// line that names the one missing and how to make it found, not a traceback.
TEST(PythonExample, ALibraryThatCannotBeLoadedIsNamed)
{
    std::string paths = TVADB_LIBRARY_PATH;
    const struct {
        const char *what;
        std::string library_path;
        const char *err;
    } cases[] = {
        {"neither", "",
         "cannot load libtavrin-moravel-alldebrid-client.so.1 "
         "(libtavrin-moravel-alldebrid-client.so.1: cannot open shared object file: No such file "
         "or directory): install it, or set LD_LIBRARY_PATH to the directory that holds it\n"},
        {"the handler alone", paths.substr(0, paths.find(':')),
         "cannot load libtavrin-moravel-alldebrid-client-http.so.1 "
         "(libtavrin-moravel-alldebrid-client-http.so.1: cannot open shared object file: No such "
         "file or directory): install it, or set LD_LIBRARY_PATH to the directory that holds it\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = python_env();
        env.push_back("TVADB_API_KEY=" + std::string(KEY));
        if (!c.library_path.empty())
            env.push_back("LD_LIBRARY_PATH=" + c.library_path);
        run_result r = run({TVADB_PYTHON, TVADB_LIST_ACCOUNT_PY}, clean_env(env), "", 60);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}
