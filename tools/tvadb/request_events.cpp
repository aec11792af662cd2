#include "request_events.h"

#include <cstdio>

#include "common.h"
#include "transport.h"

namespace tvadb_host {

namespace {

// What a wait is for, as its line says.
const char *wait_reason(int reason)
{
    switch (reason) {
    case TAVRIN_HTTP_WAIT_PACING: return "the service's request limits";
    case TAVRIN_HTTP_WAIT_RETRY_AFTER: return "the Retry-After the service asked for";
    default: return "the pause before trying again";
    }
}

}  // namespace

request_events::request_events(std::ostream &err, bool tty, bool quiet)
    : line_(err, tty && !quiet), draw_(tty && !quiet)
{
}

void request_events::callback(void *user, const tavrin_http_event *ev)
{
    if (user && ev)
        static_cast<request_events *>(user)->on(*ev);
}

void request_events::on(const tavrin_http_event &ev)
{
    if (ev.type == TAVRIN_HTTP_EV_TRY) {
        std::lock_guard<std::mutex> lock(mu_);
        last_.any = true;
        last_.failure = ev.failure;
        last_.status = ev.status;
        last_.next = ev.next;
        last_.retry_after = ev.retry_after;
        return;
    }
    if (ev.type != TAVRIN_HTTP_EV_WAIT || !draw_)
        return;
    if (ev.wait_left <= 0) {
        line_.clear();
        return;
    }
    line_.show(std::string("tvadb: waiting for ") + wait_reason(ev.wait_reason) + ": " +
               clock_text(ev.wait_total - ev.wait_left) + " of " + clock_text(ev.wait_total));
}

request_events::outcome request_events::last() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return last_;
}

void request_events::forget()
{
    std::lock_guard<std::mutex> lock(mu_);
    last_ = outcome();
}

std::string request_events::hint(std::time_t now) const
{
    outcome o = last();
    if (!o.any)
        return "";
    switch (o.failure) {
    case TAVRIN_HTTP_F_TIMEOUT:
        return "; --timeout SECONDS (or --connect-timeout SECONDS) allows longer";
    case TAVRIN_HTTP_F_TOO_LARGE:
        return "; --max-response BYTES allows larger answers";
    case TAVRIN_HTTP_F_PROTOCOL:
        return "; the answer broke HTTP, so it was not tried again";
    case TAVRIN_HTTP_F_PACING:
        return "; --timeout SECONDS allows the wait for the service's request limits";
    default: break;
    }
    if ((o.status == 429 || o.status == 503) && o.retry_after > 0 &&
        o.next == TAVRIN_HTTP_NEXT_WAIT_TOO_LONG) {
        // Within a day the clock says when; further off, the day.
        std::time_t at = now + static_cast<std::time_t>(o.retry_after + 0.5);
        struct tm tm;
        char when[32];
        const char *form = o.retry_after < 86400 ? "%H:%M" : "%Y-%m-%d";
        std::string after = localtime_r(&at, &tm) && std::strftime(when, sizeof when, form, &tm)
                                ? std::string(" after ") + when
                                : std::string(" then");
        return "; the service asks to wait " + duration_text(o.retry_after) + ": try again" +
               after;
    }
    return "";
}

std::string request_events::in_tvadb_terms(const std::string &message) const
{
    // The remedy ends the message, which the handler library may have cut
    // within it: it is said again whole.
    // A cut may also fall within the remedy's own start (": "), which is
    // then taken as that start. CURL_CA_BUNDLE wins over SSL_CERT_FILE: when
    // it is the one in force, setting the other would change nothing.
    static const std::string remedy = ": to trust its CA, ";
    outcome o = last();
    // tvadb sets the transport's Proxy from --proxy alone.
    static const std::string option = " (from Proxy)";
    size_t from = message.find(option);
    if (o.any && o.failure == TAVRIN_HTTP_F_PROXY && from != std::string::npos)
        return message.substr(0, from) + " (from --proxy)" + message.substr(from + option.size());
    if (!o.any || o.failure != TAVRIN_HTTP_F_TLS_TRUST)
        return message;
    size_t at = message.rfind(remedy);
    for (size_t k = remedy.size() - 1; at == std::string::npos && k > 0; --k)
        if (message.size() >= k && message.compare(message.size() - k, k, remedy, 0, k) == 0)
            at = message.size() - k;
    if (at == std::string::npos)
        return message;
    bool bundle = message.find("authorities of CURL_CA_BUNDLE ") != std::string::npos;
    return message.substr(0, at) + remedy + "pass --cacert FILE or set " +
           (bundle ? "CURL_CA_BUNDLE" : "SSL_CERT_FILE");
}

int request_events::exit_status(int status) const
{
    outcome o = last();
    return o.any && o.failure == TAVRIN_HTTP_F_PROTOCOL ? exit_for(TVRCH_E_PROTOCOL) : status;
}

}  // namespace tvadb_host
