// Runs processes for the tests: the stand-in service and the tvadb program,
// each with a hard time limit, so that a hang fails a test instead of
// stalling the run.
#pragma once

#include <string>
#include <vector>

namespace tvadb_test {

struct run_result {
    int status = -1;  // exit status; -1 when killed by a signal or time
    int signal = 0;
    bool timed_out = false;
    double seconds = 0;
    std::string out;
    std::string err;
};

// Runs `argv` with the environment `env` ("NAME=value" entries), feeding
// `input` to its standard input; kills it after `limit_s` seconds.
run_result run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const std::string &input = "", double limit_s = 30);

// This process's environment without HOME, XDG_CONFIG_HOME, every TVADB_*
// variable and CURL_CA_BUNDLE, SSL_CERT_FILE and SSL_CERT_DIR, plus `extra` (which replaces a variable of the same name).
std::vector<std::string> clean_env(const std::vector<std::string> &extra = {});

// The stand-in service on a loopback port the system picks.
class standin {
public:
    explicit standin(const std::vector<std::string> &options = {});
    ~standin();
    standin(const standin &) = delete;
    standin &operator=(const standin &) = delete;

    int port() const { return port_; }
    std::string base() const;  // http://127.0.0.1:PORT
    // The requests it received, one line each (apikey masked by it).
    std::vector<std::string> requests() const;
    // The connections it accepted.
    size_t connections() const;

private:
    int pid_ = -1;
    int port_ = 0;
    std::string log_;
    std::string connections_;
};

// A fresh directory under the build's temporary area, removed at exit of
// the object.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// A loopback port with nothing listening on it.
int closed_port();

// A loopback port that listens but never completes a connection: its
// accept queue is full, so the kernel drops further connection requests and
// a client waits until its connect time-out.
class unanswered_port {
public:
    unanswered_port();
    ~unanswered_port();
    unanswered_port(const unanswered_port &) = delete;
    unanswered_port &operator=(const unanswered_port &) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
};

std::string read_text(const std::string &path);
void write_text(const std::string &path, const std::string &text, int mode = 0600);

}  // namespace tvadb_test
