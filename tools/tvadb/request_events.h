// What the transport reports while a command waits on it: its waits (the
// service's request limits, a Retry-After, the backoff before a retry)
// drawn as a line of progress on a terminal, and the outcome of the last
// try kept, so that a failure's message can say what to do next.
#pragma once

#include <ctime>
#include <mutex>
#include <ostream>
#include <string>

#include "progress.h"
#include "tavrin-http.h"

namespace tvadb_host {

class request_events {
public:
    // Waits are drawn on `err` when `tty` (and not `quiet`).
    request_events(std::ostream &err, bool tty, bool quiet);
    request_events(const request_events &) = delete;
    request_events &operator=(const request_events &) = delete;

    // For tavrin_http_set_events, with this object as `user`.
    static void callback(void *user, const tavrin_http_event *ev);
    void on(const tavrin_http_event &ev);

    // The last try that ended, since the start or forget().
    struct outcome {
        bool any = false;
        int failure = TAVRIN_HTTP_F_NONE;
        long status = 0;
        int next = TAVRIN_HTTP_NEXT_DONE;
        double retry_after = 0;
    };
    outcome last() const;
    void forget();

    // What the message of a failed operation gains from the last try: the
    // option that bounds a time-out, that a broken answer was not tried
    // again, when a long Retry-After lets the service be asked again
    // (`now` the time of the message). "" when nothing.
    std::string hint(std::time_t now) const;
    // `message` in tvadb's own terms: the transport names its options for
    // hosts (CAFile, Proxy), tvadb's user has --cacert and --proxy.
    std::string in_tvadb_terms(const std::string &message) const;
    // The exit status of a failed operation given `status`: an answer that
    // broke HTTP is one of unexpected form (15), whatever the library made
    // of the transport's failure.
    int exit_status(int status) const;

private:
    status_line line_;
    bool draw_;
    mutable std::mutex mu_;
    outcome last_;
};

}  // namespace tvadb_host
