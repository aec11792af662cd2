// The transport's events as tvadb shows them: waits as a line of progress,
// and the next step a failure's message names.
#include <gtest/gtest.h>

#include <sstream>

#include "request_events.h"

using namespace tvadb_host;

namespace {

tavrin_http_event try_event(int failure, long status, int next, double retry_after = 0)
{
    tavrin_http_event ev{};
    ev.type = TAVRIN_HTTP_EV_TRY;
    ev.method = "GET";
    ev.url = "https://api.example/v4/user";
    ev.failure = failure;
    ev.status = status;
    ev.next = next;
    ev.retry_after = retry_after;
    return ev;
}

tavrin_http_event wait_event(int reason, double total, double left)
{
    tavrin_http_event ev{};
    ev.type = TAVRIN_HTTP_EV_WAIT;
    ev.method = "GET";
    ev.url = "https://api.example/v4/user";
    ev.wait_reason = reason;
    ev.wait_total = total;
    ev.wait_left = left;
    return ev;
}

}  // namespace

TEST(RequestEvents, TheLastTryNamesTheNextStep)
{
    // 2027-01-05 06:00:00 UTC; the clock of the hint is the local one, so
    // the zone is fixed.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t now = 1799128800;
    const struct {
        tavrin_http_event ev;
        const char *hint;
        int status;  // the exit status of a failure that was 14
    } cases[] = {
        {try_event(TAVRIN_HTTP_F_TIMEOUT, 0, TAVRIN_HTTP_NEXT_DONE),
         "; --timeout SECONDS (or --connect-timeout SECONDS) allows longer", 14},
        {try_event(TAVRIN_HTTP_F_TOO_LARGE, 0, TAVRIN_HTTP_NEXT_DONE),
         "; --max-response BYTES allows larger answers", 14},
        {try_event(TAVRIN_HTTP_F_PROTOCOL, 0, TAVRIN_HTTP_NEXT_DONE),
         "; the answer broke HTTP, so it was not tried again", 15},
        {try_event(TAVRIN_HTTP_F_PACING, 0, TAVRIN_HTTP_NEXT_DONE),
         "; --timeout SECONDS allows the wait for the service's request limits", 14},
        {try_event(TAVRIN_HTTP_F_NONE, 429, TAVRIN_HTTP_NEXT_WAIT_TOO_LONG, 120),
         "; the service asks to wait 2 min: try again after 06:02", 14},
        {try_event(TAVRIN_HTTP_F_NONE, 503, TAVRIN_HTTP_NEXT_WAIT_TOO_LONG, 7500),
         "; the service asks to wait 2 h 5 min: try again after 08:05", 14},
        {try_event(TAVRIN_HTTP_F_NONE, 429, TAVRIN_HTTP_NEXT_WAIT_TOO_LONG, 86400 * 3),
         "; the service asks to wait 3 days: try again after 2027-01-08", 14},
        // A short Retry-After was waited already; the retries ran out.
        {try_event(TAVRIN_HTTP_F_NONE, 429, TAVRIN_HTTP_NEXT_NO_RETRIES, 5), "", 14},
        {try_event(TAVRIN_HTTP_F_PROXY, 0, TAVRIN_HTTP_NEXT_DONE), "", 14},
        {try_event(TAVRIN_HTTP_F_NONE, 200, TAVRIN_HTTP_NEXT_DONE), "", 14},
    };
    for (const auto &c : cases) {
        std::ostringstream err;
        request_events events(err, false, false);
        EXPECT_EQ(events.hint(now), "");
        request_events::callback(&events, &c.ev);
        EXPECT_EQ(events.hint(now), c.hint) << c.hint;
        EXPECT_EQ(events.exit_status(14), c.status) << c.hint;
        events.forget();
        EXPECT_EQ(events.hint(now), "");
        EXPECT_EQ(err.str(), "");
    }
    unsetenv("TZ");
    tzset();
}

// On a terminal a wait is one line, redrawn as it counts down and taken
// off at its end; elsewhere, and with -q, nothing.
TEST(RequestEvents, WaitsAreALineOnATerminal)
{
    std::ostringstream tty;
    {
        request_events events(tty, true, false);
        for (const tavrin_http_event &ev :
             {wait_event(TAVRIN_HTTP_WAIT_PACING, 1.5, 1.5), wait_event(TAVRIN_HTTP_WAIT_PACING, 1.5, 1.0),
              wait_event(TAVRIN_HTTP_WAIT_PACING, 1.5, 0),
              wait_event(TAVRIN_HTTP_WAIT_RETRY_AFTER, 20, 20),
              wait_event(TAVRIN_HTTP_WAIT_RETRY_AFTER, 20, 0)})
            events.on(ev);
    }
    EXPECT_EQ(tty.str(), "\rtvadb: waiting for the service's request limits: 0:00 of 0:01\x1b[K"
                         "\rtvadb: waiting for the service's request limits: 0:00 of 0:01\x1b[K"
                         "\r\x1b[K"
                         "\rtvadb: waiting for the Retry-After the service asked for: 0:00 of "
                         "0:20\x1b[K"
                         "\r\x1b[K");
    std::ostringstream quiet;
    request_events quiet_events(quiet, true, true);
    quiet_events.on(wait_event(TAVRIN_HTTP_WAIT_BACKOFF, 2, 2));
    EXPECT_EQ(quiet.str(), "");
    std::ostringstream pipe;
    request_events events(pipe, false, false);
    events.on(wait_event(TAVRIN_HTTP_WAIT_BACKOFF, 2, 2));
    EXPECT_EQ(pipe.str(), "");
}

// The transport names its own options; a message of tvadb names tvadb's.
TEST(RequestEvents, TheRemedyOfAnUntrustedCertificateIsTvadbs)
{
    std::ostringstream err;
    request_events events(err, false, false);
    const std::string msg = "GET https://h/v4/user: SSL certificate problem: self-signed "
                            "certificate; the certificate of h is not trusted by the system's "
                            "authorities: to trust its CA, set CAFile or SSL_CERT_FILE";
    EXPECT_EQ(events.in_tvadb_terms(msg), msg);
    events.on(try_event(TAVRIN_HTTP_F_TLS_TRUST, 0, TAVRIN_HTTP_NEXT_DONE));
    EXPECT_EQ(events.in_tvadb_terms(msg),
              "GET https://h/v4/user: SSL certificate problem: self-signed certificate; the "
              "certificate of h is not trusted by the system's authorities: to trust its CA, "
              "pass --cacert FILE or set SSL_CERT_FILE");
    // Cut short by the handler library's limit: said whole again.
    EXPECT_EQ(events.in_tvadb_terms("GET https://h/v4/user: the certificate of h is not trusted "
                                    "by the system's authorities: to trust its CA, set CAFile or S"),
              "GET https://h/v4/user: the certificate of h is not trusted by the system's "
              "authorities: to trust its CA, pass --cacert FILE or set SSL_CERT_FILE");
    events.on(try_event(TAVRIN_HTTP_F_TLS_NAME, 0, TAVRIN_HTTP_NEXT_DONE));
    EXPECT_EQ(events.in_tvadb_terms(msg), msg);
}

// The proxy that tvadb hands the transport comes from --proxy, and is
// named so; a proxy of the environment keeps its variable's name.
TEST(RequestEvents, AProxyOfTheCommandLineIsNamedByItsOption)
{
    std::ostringstream err;
    request_events events(err, false, false);
    const std::string msg = "GET https://h/v4/user: proxy http://p:3128 (from Proxy) refused the "
                            "tunnel to h: HTTP 403";
    EXPECT_EQ(events.in_tvadb_terms(msg), msg);
    events.on(try_event(TAVRIN_HTTP_F_PROXY, 0, TAVRIN_HTTP_NEXT_DONE));
    EXPECT_EQ(events.in_tvadb_terms(msg), "GET https://h/v4/user: proxy http://p:3128 (from "
                                          "--proxy) refused the tunnel to h: HTTP 403");
    const std::string env = "GET https://h/v4/user: proxy http://p:3128 (from https_proxy): "
                            "Failed to connect";
    EXPECT_EQ(events.in_tvadb_terms(env), env);
}

// Cut at the remedy's own start, or with CURL_CA_BUNDLE in force, which wins
// over SSL_CERT_FILE: the remedy names what would change the trust.
TEST(RequestEvents, TheRemedyOfAnUntrustedCertificateSurvivesAnyCutAndNamesTheBundle)
{
    const struct {
        const char *message, *want;
    } cases[] = {
        {"GET https://h/v4/user: the certificate of h is not trusted by the system's authorities: ",
         "GET https://h/v4/user: the certificate of h is not trusted by the system's authorities: "
         "to trust its CA, pass --cacert FILE or set SSL_CERT_FILE"},
        {"GET https://h/v4/user: the certificate of h is not trusted by the system's authorities:",
         "GET https://h/v4/user: the certificate of h is not trusted by the system's authorities: "
         "to trust its CA, pass --cacert FILE or set SSL_CERT_FILE"},
        {"GET https://h/v4/user: the certificate of h is not trusted by the authorities of "
         "CURL_CA_BUNDLE /etc/ca.crt and SSL_CERT_DIR /etc/certs: ",
         "GET https://h/v4/user: the certificate of h is not trusted by the authorities of "
         "CURL_CA_BUNDLE /etc/ca.crt and SSL_CERT_DIR /etc/certs: to trust its CA, pass --cacert "
         "FILE or set CURL_CA_BUNDLE"},
        {"GET https://h/v4/user: the certificate of h is not trusted by the authorities of "
         "CURL_CA_BUNDLE /etc/ca.crt: to trust its CA, set CURL_CA_BUNDLE",
         "GET https://h/v4/user: the certificate of h is not trusted by the authorities of "
         "CURL_CA_BUNDLE /etc/ca.crt: to trust its CA, pass --cacert FILE or set CURL_CA_BUNDLE"},
        // Cut within the authorities: nothing to tell the remedy's place by.
        {"GET https://h/v4/user: the certificate of h is not trusted by the authorities of "
         "CURL_CA_BUNDLE /etc/c",
         "GET https://h/v4/user: the certificate of h is not trusted by the authorities of "
         "CURL_CA_BUNDLE /etc/c"},
    };
    for (const auto &t : cases) {
        std::ostringstream err;
        request_events events(err, false, false);
        events.on(try_event(TAVRIN_HTTP_F_TLS_TRUST, 0, TAVRIN_HTTP_NEXT_DONE));
        EXPECT_EQ(events.in_tvadb_terms(t.message), t.want) << t.message;
    }
}
