/*
 * Starts programs for the tests, feeds and collects their standard streams, and supplies the local
 * server, ports, directories and files they work with. Both run and the standin constructor launch
 * through spawn: run stays with its child until the output ends or time runs out, while a standin
 * keeps its process alive until the destructor kills it. A standin is observed through two files
 * passed on its command line, read afresh on each query. Objects with destructors own their
 * processes, sockets and paths and release them at the end of their scope.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace tvadb_test {

namespace {

// The pointers lead into the strings of v, so v must outlive the result and stay unchanged. The
// closing null marks the end of the array for execve.
std::vector<char *> cstrs(const std::vector<std::string> &v)
{
    std::vector<char *> out;
    for (const std::string &s : v)
        out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

void set_nonblock(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// fork + exec with pipes for the three standard streams.
int spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int &in_w,
          int &out_r, int &err_r)
{
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char *> a = cstrs(argv);
    std::vector<char *> e = cstrs(env);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep in[1]: holding a write end of its own input pipe, it would never
        // see end of file on stdin.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        // A process group of its own, numbered like the child, lets kill(-pid) reach the processes
        // it starts as well.
        setpgid(0, 0);
        execve(a[0], a.data(), e.data());
        // Reached only when execve fails. Stderr is already the pipe, so the message arrives in
        // the caller's err_r. _exit skips the exit handlers and buffered output copied from the
        // parent.
        std::fprintf(stderr, "exec %s: %s\n", a[0], std::strerror(errno));
        _exit(127);
    }
    // While the parent held out[1] or err[1], its reads on those pipes would never report end of
    // file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_w = in[1];
    out_r = out[0];
    err_r = err[0];
    return pid;
}

// Every test talks to 127.0.0.1: a proxy from the environment must not
// stand in between.
struct no_proxies {
    // Runs during static initialisation, before the tests start. Children get the change too,
    // because clean_env copies from environ.
    no_proxies()
    {
        for (const char *v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                              "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        setenv("no_proxy", "*", 1);
    }
} g_no_proxies;

}  // namespace

std::vector<std::string> clean_env(const std::vector<std::string> &extra)
{
    std::vector<std::string> out;
    auto named_in_extra = [&](const std::string &s) {
        // The '=' stays in the name, so "PATH=" in extra replaces PATH=/bin but leaves PATHS=x
        // alone.
        std::string name = s.substr(0, s.find('=') + 1);
        for (const std::string &e : extra)
            if (e.compare(0, name.size(), name) == 0)
                return true;
        return false;
    };
    for (char **p = environ; *p; ++p) {
        std::string s = *p;
        // The certificate authorities the machine names are the tests' to set.
        if (s.compare(0, 5, "HOME=") == 0 || s.compare(0, 16, "XDG_CONFIG_HOME=") == 0 ||
            s.compare(0, 6, "TVADB_") == 0 || s.compare(0, 15, "CURL_CA_BUNDLE=") == 0 ||
            s.compare(0, 14, "SSL_CERT_FILE=") == 0 || s.compare(0, 13, "SSL_CERT_DIR=") == 0 ||
            named_in_extra(s))
            continue;
        out.push_back(s);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// Serves all three pipes from one poll loop. Writing all the input first, or draining one output
// before the other, could leave parent and child each blocked on a full pipe.
run_result run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const std::string &input, double limit_s)
{
    run_result r;
    int in_w, out_r, err_r;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn(argv, env, in_w, out_r, err_r);
    // A child may exit without reading its input; write then fails with EPIPE instead of killing
    // the test process.
    signal(SIGPIPE, SIG_IGN);
    // POLLOUT promises only some room. A blocking write of a large input would wait until all of
    // it fits, with nobody draining the outputs meanwhile.
    set_nonblock(in_w);
    size_t written = 0;
    if (input.empty()) {
        close(in_w);
        in_w = -1;
    }
    bool out_open = true, err_open = true;
    auto deadline = start + std::chrono::duration<double>(limit_s);
    // The loop ends when both outputs reach end of file, not when the child exits; a descendant
    // that holds a pipe open keeps it going up to the deadline.
    while (out_open || err_open) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            r.timed_out = true;
            kill(-pid, SIGKILL);
            // Covers a child that has not reached setpgid yet, when the group does not exist.
            kill(pid, SIGKILL);
            break;
        }
        // The cast truncates, so 0.4 ms left would become 0 and poll would spin; adding one makes
        // it wait 1 ms.
        int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        std::vector<pollfd> fds;
        if (out_open)
            fds.push_back({out_r, POLLIN, 0});
        if (err_open)
            fds.push_back({err_r, POLLIN, 0});
        if (in_w >= 0)
            fds.push_back({in_w, POLLOUT, 0});
        if (poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR)
            break;
        for (const pollfd &p : fds) {
            if (!p.revents)
                continue;
            if (p.fd == in_w) {
                ssize_t n = write(in_w, input.data() + written, input.size() - written);
                if (n > 0)
                    written += size_t(n);
                if (n < 0 || written == input.size()) {
                    close(in_w);
                    in_w = -1;
                }
                continue;
            }
            char buf[8192];
            ssize_t n = read(p.fd, buf, sizeof buf);
            // Zero bytes mean end of file and close the stream for the loop; EAGAIN and EINTR
            // leave it open for another round.
            if (n > 0) {
                (p.fd == out_r ? r.out : r.err).append(buf, size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (p.fd == out_r)
                    out_open = false;
                else
                    err_open = false;
            }
        }
    }
    // Still open when the loop ended before all input was taken. Closing it ahead of waitpid gives
    // a child that is still reading its end of file.
    if (in_w >= 0)
        close(in_w);
    close(out_r);
    close(err_r);
    int st = 0;
    waitpid(pid, &st, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.signal = WTERMSIG(st);
    return r;
}

standin::standin(const std::vector<std::string> &options)
{
    static int serial = 0;
    log_ = std::string(TVADB_TEST_TMP) + "/standin-" + std::to_string(getpid()) + "-" +
           std::to_string(++serial) + ".log";
    connections_ = log_ + ".connections";
    unlink(log_.c_str());
    unlink(connections_.c_str());
    std::vector<std::string> argv = {TVADB_PYTHON, TVADB_STANDIN, "--log", log_,
                                     "--connections", connections_};
    argv.insert(argv.end(), options.begin(), options.end());
    int in_w, out_r, err_r;
    pid_ = spawn(argv, clean_env(), in_w, out_r, err_r);
    close(in_w);
    close(err_r);
    // The first line is the port.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        pollfd p = {out_r, POLLIN, 0};
        // The 200 ms limit brings control back to the deadline check even if the process prints
        // nothing.
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c[256];
        ssize_t n = read(out_r, c, sizeof c);
        if (n <= 0)
            break;
        line.append(c, size_t(n));
    }
    close(out_r);
    // atoi stops at the newline: "40123\n" gives 40123. An empty line, after a timeout or early
    // exit, gives 0 and counts as failure.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        // The destructor does not run for an object whose constructor throws, so the process is
        // killed and reaped here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("the stand-in did not start: " + line);
    }
}

standin::~standin()
{
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(log_.c_str());
    unlink(connections_.c_str());
}

size_t standin::connections() const
{
    // A file that does not exist yet reads as empty text and counts as no connections.
    std::string text = read_text(connections_);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string standin::base() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> standin::requests() const
{
    std::vector<std::string> out;
    std::istringstream in(read_text(log_));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

temp_dir::temp_dir()
{
    std::string tmpl = std::string(TVADB_TEST_TMP) + "/dir-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

temp_dir::~temp_dir()
{
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
        // Left behind under the build directory; harmless.
    }
}

int closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then tells which one.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        throw std::runtime_error("cannot find a free port");
    int port = ntohs(a.sin_port);
    // Nothing listens on it once it is closed: connections are refused.
    close(fd);
    return port;
}

// Gives a port where a new connect hangs instead of being refused, for as long as the object holds
// its sockets.
unanswered_port::unanswered_port()
{
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        throw std::runtime_error("cannot open a listening port");
    port_ = ntohs(a.sin_port);
    // Fill the accept queue; nothing ever accepts. A backlog of 0 still
    // queues one connection, so two fillers are more than enough, and one
    // whose connect does not complete at once shows the queue is full.
    for (int i = 0; i < 4; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        fillers_.push_back(fd);
        // Without this, the connect that finds the queue full would block the constructor itself.
        set_nonblock(fd);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 200) == 0)
                break;  // this one hangs: the queue is full
        }
    }
}

unanswered_port::~unanswered_port()
{
    for (int fd : fillers_)
        close(fd);
    if (listener_ >= 0)
        close(listener_);
}

std::string read_text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_text(const std::string &path, const std::string &text, int mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path);
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        throw std::runtime_error("short write to " + path);
    }
    close(fd);
    // open applies mode only to a file it creates, and reduced by the umask: 0666 under umask 022
    // gives 0644. chmod sets the exact mode in both cases.
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

}  // namespace tvadb_test
