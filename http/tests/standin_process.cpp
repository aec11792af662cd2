#include "standin_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tvhttp_test {

namespace {

// The tests choose their CAs and proxies themselves: the variables of the
// machine that runs them are cleared before any test starts.
struct clean_environment {
    clean_environment()
    {
        for (const char *n : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "http_proxy",
                              "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                              "NO_PROXY"})
            unsetenv(n);
    }
} g_clean_environment;

// A file that cannot be opened reads as empty, so a record not yet written counts as no entries.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

standin::standin(const std::vector<std::string> &options)
{
    static int serial = 0;
    std::string stem = std::string(TAVRIN_HTTP_TEST_TMP) + "/standin-" + std::to_string(getpid()) +
                       "-" + std::to_string(++serial);
    log_ = stem + ".log";
    connections_ = stem + ".connections";
    arrivals_ = stem + ".arrivals";
    for (const std::string &f : {log_, connections_, arrivals_})
        unlink(f.c_str());
    std::vector<std::string> args = {TAVRIN_HTTP_PYTHON, TAVRIN_HTTP_STANDIN, "--log", log_,
                                     "--connections", connections_, "--arrivals", arrivals_};
    args.insert(args.end(), options.begin(), options.end());
    // The option goes to the child unchanged; the flag only makes origin() say https.
    for (const std::string &o : options)
        tls_ = tls_ || o == "--tls-cert";
    int out[2];
    if (pipe(out) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        // execv() needs a null after the last argument.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv() fails. _exit() skips the exit handlers and static destructors
        // copied from the test process.
        _exit(127);
    }
    // With the parent's write end open, read() would never see end of file if the child died
    // before printing its port.
    close(out[1]);
    // The first line is the port.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Waiting in slices of 200 ms lets the loop check the 30 second deadline even when the
        // child stays silent.
        pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c[64];
        ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0)
            break;
        // The line may arrive in pieces, so they are gathered until the newline. With no output at
        // all, atoi() gives 0 and running() is false.
        line.append(c, size_t(n));
    }
    close(out[0]);
    port_ = std::atoi(line.c_str());
}

standin::~standin()
{
    // The check matters: kill() with -1 would signal every process it may. Waiting reaps the
    // child, so it writes nothing more when the files are removed.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (const std::string &f : {log_, connections_, arrivals_})
        unlink(f.c_str());
}

std::string standin::origin() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> standin::requests() const
{
    std::vector<std::string> out;
    std::istringstream in(read_file(log_));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

size_t standin::connections() const
{
    std::string t = read_file(connections_);
    return size_t(std::count(t.begin(), t.end(), '\n'));
}

std::vector<double> standin::arrivals() const
{
    std::vector<double> out;
    std::istringstream in(read_file(arrivals_));
    double t;
    while (in >> t)
        out.push_back(t);
    return out;
}

// The port in `a` is zero, so the system picks a free one and getsockname() tells which.
int closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    int port = ntohs(a.sin_port);
    close(fd);  // bound, never listened on, and closed: connections are refused
    return port;
}

// The window is half open: for times 0, 0.5 and 1.0 and a width of 1, the answer is 2, since 1.0 -
// 0 is not below 1. `width` must be above zero, or `first` would run past `i`. No times give 0.
size_t most_in_window(std::vector<double> times, double width)
{
    std::sort(times.begin(), times.end());
    size_t best = 0;
    size_t first = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        while (times[i] - times[first] >= width)
            ++first;
        best = std::max(best, i - first + 1);
    }
    return best;
}

}  // namespace tvhttp_test
