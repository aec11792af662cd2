// What a failed try was, told in one line that says what to do about it.
#include <curl/curl.h>

#include <cstring>

#include "http_internal.h"

namespace tvhttp {

namespace {

constexpr const char *kNames[] = {
    "none",     "connect",  "dns",   "proxy",    "tls-trust", "tls-name",  "tls",   "timeout",
    "too-large", "protocol", "reset", "pacing", "bad-url", "memory", "other",
};

// The kinds by libcurl's code, before the facts that override them.
constexpr struct {
    CURLcode rc;
    int kind;
} kKinds[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, TAVRIN_HTTP_F_BAD_URL},
    {CURLE_URL_MALFORMAT, TAVRIN_HTTP_F_BAD_URL},
    {CURLE_COULDNT_RESOLVE_PROXY, TAVRIN_HTTP_F_PROXY},
    {CURLE_PROXY, TAVRIN_HTTP_F_PROXY},
    {CURLE_COULDNT_RESOLVE_HOST, TAVRIN_HTTP_F_DNS},
    {CURLE_COULDNT_CONNECT, TAVRIN_HTTP_F_CONNECT},
    {CURLE_OPERATION_TIMEDOUT, TAVRIN_HTTP_F_TIMEOUT},
    {CURLE_PEER_FAILED_VERIFICATION, TAVRIN_HTTP_F_TLS_TRUST},
    {CURLE_SSL_CACERT_BADFILE, TAVRIN_HTTP_F_TLS_TRUST},
    {CURLE_SSL_CONNECT_ERROR, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_CERTPROBLEM, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_CIPHER, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_ENGINE_NOTFOUND, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_ENGINE_SETFAILED, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_SHUTDOWN_FAILED, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_CRL_BADFILE, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_ISSUER_ERROR, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, TAVRIN_HTTP_F_TLS},
    {CURLE_SSL_INVALIDCERTSTATUS, TAVRIN_HTTP_F_TLS},
    {CURLE_SEND_ERROR, TAVRIN_HTTP_F_RESET},
    {CURLE_RECV_ERROR, TAVRIN_HTTP_F_RESET},
    {CURLE_GOT_NOTHING, TAVRIN_HTTP_F_RESET},
    {CURLE_PARTIAL_FILE, TAVRIN_HTTP_F_RESET},
    {CURLE_WEIRD_SERVER_REPLY, TAVRIN_HTTP_F_PROTOCOL},
    {CURLE_BAD_CONTENT_ENCODING, TAVRIN_HTTP_F_PROTOCOL},
    {CURLE_TOO_MANY_REDIRECTS, TAVRIN_HTTP_F_PROTOCOL},
    {CURLE_HTTP2, TAVRIN_HTTP_F_PROTOCOL},
    {CURLE_HTTP2_STREAM, TAVRIN_HTTP_F_PROTOCOL},
    {CURLE_HTTP3, TAVRIN_HTTP_F_PROTOCOL},
    {CURLE_FILESIZE_EXCEEDED, TAVRIN_HTTP_F_TOO_LARGE},
    {CURLE_OUT_OF_MEMORY, TAVRIN_HTTP_F_MEMORY},
};

// X509_V_ERR_HOSTNAME_MISMATCH and X509_V_ERR_IP_ADDRESS_MISMATCH, should
// the TLS library check the name itself.
constexpr long kHostMismatch = 62;
constexpr long kAddressMismatch = 64;

bool mentions(const char *s, const char *what) { return std::strstr(s, what) != nullptr; }

void host_of(const char *url, text &host)
{
    text scheme;
    if (!split_url(url, scheme, host))
        host.add("the server");
}

// "the authorities of CAFile /etc/ca.pem", "... of SSL_CERT_DIR /etc/certs",
// or "the system's authorities".
void authorities(const config &c, text &t)
{
    if (!c.ca_file && !c.ca_path) {
        t.add("the system's authorities");
        return;
    }
    t.add("the authorities of ");
    if (c.ca_file)
        t.addf("%s %s", c.ca_file_from, c.ca_file);
    if (c.ca_file && c.ca_path)
        t.add(" and ");
    if (c.ca_path)
        t.addf("%s %s", c.ca_path_from, c.ca_path);
}

// The setting to change to trust another CA: the one in force (the
// CAFile option or the variable it came from, CAPath or SSL_CERT_DIR);
// with none, the option or the variable that the system's gives way to
// (CURL_CA_BUNDLE would win over SSL_CERT_FILE, but is not set).
void trust_setting(const config &c, text &t)
{
    if (!c.ca_file && !c.ca_path) {
        t.add("CAFile or SSL_CERT_FILE");
        return;
    }
    if (c.ca_file)
        t.add(c.ca_file_from);
    if (c.ca_file && c.ca_path)
        t.add(" or ");
    if (c.ca_path)
        t.add(c.ca_path_from);
}

void with_proxy(const try_facts &f, text &msg)
{
    msg.add("proxy ");
    proxy_shown(msg, f.proxy);
    msg.addf(" (from %s)", f.proxy_from);
}

}  // namespace

const char *failure_name(int kind)
{
    if (kind < 0 || kind >= static_cast<int>(sizeof kNames / sizeof kNames[0]))
        return "unknown";
    return kNames[kind];
}

int explain_failure(const try_facts &f, text &msg)
{
    const config &c = *f.cfg;
    const char *curl_text = *f.errbuf ? f.errbuf : curl_easy_strerror(static_cast<CURLcode>(f.rc));
    bool proxied = *f.proxy != '\0';
    if (f.over || f.rc == CURLE_FILESIZE_EXCEEDED) {
        msg.add("answer larger than the limit of MaxAnswerBytes (");
        size_text(msg, c.max_answer);
        msg.add(")");
        return TAVRIN_HTTP_F_TOO_LARGE;
    }
    // libcurl refuses a header line over its own limit (100 KiB) as if
    // memory had run out; after the request went out, the answer is at fault.
    if (f.headers_over || (f.rc == CURLE_OUT_OF_MEMORY && f.sent && !f.oom)) {
        msg.add("answer headers larger than ");
        size_text(msg, kMaxHeaderBytes);
        return TAVRIN_HTTP_F_PROTOCOL;
    }
    if (f.oom || f.rc == CURLE_OUT_OF_MEMORY) {
        msg.add("out of memory");
        return TAVRIN_HTTP_F_MEMORY;
    }
    text host;
    host_of(f.url, host);
    // A proxy that refused the tunnel answered, but the server never did:
    // the proxy's failure, not the service's refusal.
    if (proxied && f.connect_code >= 300) {
        with_proxy(f, msg);
        msg.addf(" refused the tunnel to %s: HTTP %ld", host.c_str(), f.connect_code);
        return TAVRIN_HTTP_F_PROXY;
    }
    int kind = TAVRIN_HTTP_F_OTHER;
    for (const auto &k : kKinds)
        if (k.rc == f.rc)
            kind = k.kind;
    if (proxied && (kind == TAVRIN_HTTP_F_PROXY || (kind == TAVRIN_HTTP_F_CONNECT && !f.connected) ||
                    mentions(curl_text, "CONNECT tunnel") || mentions(curl_text, "proxy"))) {
        with_proxy(f, msg);
        msg.add(": ").add(curl_text);
        return TAVRIN_HTTP_F_PROXY;
    }
    switch (kind) {
    case TAVRIN_HTTP_F_TIMEOUT: {
        // The connect time-out bounds a try that never connected, unless the
        // whole try had less time than it.
        bool by_connect = !f.connected && c.connect_timeout <= f.bound + 1e-9;
        msg.add(curl_text).add(by_connect ? " (the limit of ConnectTimeout, " : " (the limit of Timeout, ");
        seconds_text(msg, by_connect ? c.connect_timeout : c.timeout);
        msg.add(")");
        return kind;
    }
    case TAVRIN_HTTP_F_TLS_TRUST:
        if (f.rc == CURLE_SSL_CACERT_BADFILE) {
            msg.add(curl_text).add("; ");
            authorities(c, msg);
            msg.add(" cannot be read");
            return kind;
        }
        // libcurl checks the name itself and says so; the TLS library's
        // verdict is then "OK".
        if (f.verify_result == 0 || f.verify_result == kHostMismatch ||
            f.verify_result == kAddressMismatch || mentions(curl_text, "subject name")) {
            msg.add(curl_text).addf("; the certificate of %s is for another name", host.c_str());
            return TAVRIN_HTTP_F_TLS_NAME;
        }
        msg.add(curl_text).addf("; the certificate of %s is not trusted by ", host.c_str());
        authorities(c, msg);
        msg.add(": to trust its CA, set ");
        trust_setting(c, msg);
        return kind;
    case TAVRIN_HTTP_F_RESET:
        // A body whose chunks do not add up breaks the protocol; the
        // connection itself did not break.
        if (mentions(curl_text, "chunk") || mentions(curl_text, "Chunk")) {
            msg.add(curl_text);
            return TAVRIN_HTTP_F_PROTOCOL;
        }
        msg.add(curl_text);
        return kind;
    default:
        msg.add(curl_text);
        return kind;
    }
}

}  // namespace tvhttp
