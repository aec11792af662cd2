// The project's stand-in service (tools/standin/standin.py) as a child
// process on a loopback port, with what it recorded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tvhttp_test {

class standin {
public:
    explicit standin(const std::vector<std::string> &options = {});
    standin(const standin &) = delete;
    standin &operator=(const standin &) = delete;
    ~standin();

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https:// when serving TLS).
    std::string origin() const;
    // One line per request ("GET /v4/user?agent=a bearer=***").
    std::vector<std::string> requests() const;
    size_t connections() const;
    // When each API request arrived, in seconds of a monotonic clock.
    std::vector<double> arrivals() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
    std::string log_, connections_, arrivals_;
};

// A loopback port that nothing listens on.
int closed_port();

// The most of `times` (seconds) that fall in any window of `width` seconds.
size_t most_in_window(std::vector<double> times, double width);

}  // namespace tvhttp_test
