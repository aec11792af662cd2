// What a failed try is called and how it is told, from libcurl's code and
// what the try saw.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "http_internal.h"

using namespace tvhttp;

namespace {

struct facts_case {
    const char *name;
    const char *options;
    int rc;
    const char *errbuf;
    long connect_code;
    long verify_result;
    bool over, headers_over, connected;
    const char *proxy, *proxy_from;
    double bound;
    int kind;
    const char *message;
};

}  // namespace

TEST(HttpLibFailure, EachFailureHasItsKindAndItsLine)
{
    const facts_case cases[] = {
        {"connect", "{}", CURLE_COULDNT_CONNECT,
         "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", 0, 0,
         false, false, false, "", "", 60, TAVRIN_HTTP_F_CONNECT,
         "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"},
        {"dns", "{}", CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: api.example", 0, 0,
         false, false, false, "", "", 60, TAVRIN_HTTP_F_DNS, "Could not resolve host: api.example"},
        {"proxy unreachable", "{}", CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 3",
         0, 0, false, false, false, "http://alice:pw@127.0.0.1:3", "https_proxy", 60,
         TAVRIN_HTTP_F_PROXY,
         "proxy http://127.0.0.1:3 (from https_proxy): Failed to connect to 127.0.0.1 port 3"},
        {"proxy refused the tunnel", "{}", CURLE_RECV_ERROR, "CONNECT tunnel failed, response 403",
         403, 0, false, false, true, "http://127.0.0.1:3", "Proxy", 60, TAVRIN_HTTP_F_PROXY,
         "proxy http://127.0.0.1:3 (from Proxy) refused the tunnel to api.example: HTTP 403"},
        {"proxy name", "{}", CURLE_COULDNT_RESOLVE_PROXY, "Could not resolve proxy: p.invalid", 0,
         0, false, false, false, "http://p.invalid:3", "ALL_PROXY", 60, TAVRIN_HTTP_F_PROXY,
         "proxy http://p.invalid:3 (from ALL_PROXY): Could not resolve proxy: p.invalid"},
        {"untrusted, system", "{}", CURLE_PEER_FAILED_VERIFICATION,
         "SSL certificate problem: self-signed certificate", 0, 18, false, false, true, "", "", 60,
         TAVRIN_HTTP_F_TLS_TRUST,
         "SSL certificate problem: self-signed certificate; the certificate of api.example is not "
         "trusted by the system's authorities: to trust its CA, set CAFile or SSL_CERT_FILE"},
        {"untrusted, CAFile", R"({"CAFile":"/etc/mine.pem"})", CURLE_PEER_FAILED_VERIFICATION,
         "SSL certificate problem: unable to get local issuer certificate", 0, 20, false, false,
         true, "", "", 60, TAVRIN_HTTP_F_TLS_TRUST,
         "SSL certificate problem: unable to get local issuer certificate; the certificate of "
         "api.example is not trusted by the authorities of CAFile /etc/mine.pem: to trust its "
         "CA, set CAFile"},
        {"untrusted, both", R"({"CAFile":"/f.pem","CAPath":"/d"})", CURLE_PEER_FAILED_VERIFICATION,
         "SSL certificate problem: x", 0, 20, false, false, true, "", "", 60,
         TAVRIN_HTTP_F_TLS_TRUST,
         "SSL certificate problem: x; the certificate of api.example is not trusted by the "
         "authorities of CAFile /f.pem and CAPath /d: to trust its CA, set CAFile or CAPath"},
        {"another name", "{}", CURLE_PEER_FAILED_VERIFICATION,
         "SSL: no alternative certificate subject name matches target host name 'api.example'", 0,
         0, false, false, true, "", "", 60, TAVRIN_HTTP_F_TLS_NAME,
         "SSL: no alternative certificate subject name matches target host name 'api.example'; "
         "the certificate of api.example is for another name"},
        {"ca file unreadable", R"({"CAFile":"/nonexistent.pem"})", CURLE_SSL_CACERT_BADFILE,
         "error setting certificate file: /nonexistent.pem", 0, 0, false, false, true, "", "", 60,
         TAVRIN_HTTP_F_TLS_TRUST,
         "error setting certificate file: /nonexistent.pem; the authorities of CAFile "
         "/nonexistent.pem cannot be read"},
        {"tls other", "{}", CURLE_SSL_CONNECT_ERROR, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL", 0, 0,
         false, false, true, "", "", 60, TAVRIN_HTTP_F_TLS, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL"},
        {"timeout in the exchange", R"({"Timeout":5})", CURLE_OPERATION_TIMEDOUT,
         "Operation timed out after 5001 milliseconds with 0 bytes received", 0, 0, false, false,
         true, "", "", 5, TAVRIN_HTTP_F_TIMEOUT,
         "Operation timed out after 5001 milliseconds with 0 bytes received (the limit of "
         "Timeout, 5 s)"},
        {"timeout connecting", R"({"ConnectTimeout":0.5})", CURLE_OPERATION_TIMEDOUT,
         "Connection timed out after 501 milliseconds", 0, 0, false, false, false, "", "", 60,
         TAVRIN_HTTP_F_TIMEOUT,
         "Connection timed out after 501 milliseconds (the limit of ConnectTimeout, 0.5 s)"},
        // Less time left than the connect time-out: the whole try's bound.
        {"timeout connecting, try shorter", R"({"ConnectTimeout":10,"Timeout":2})",
         CURLE_OPERATION_TIMEDOUT, "Connection timed out after 2000 milliseconds", 0, 0, false,
         false, false, "", "", 2, TAVRIN_HTTP_F_TIMEOUT,
         "Connection timed out after 2000 milliseconds (the limit of Timeout, 2 s)"},
        {"too large", R"({"MaxAnswerBytes":65536})", CURLE_WRITE_ERROR, "Failure writing output", 0,
         0, true, false, true, "", "", 60, TAVRIN_HTTP_F_TOO_LARGE,
         "answer larger than the limit of MaxAnswerBytes (64 KiB)"},
        {"too large by length", "{}", CURLE_FILESIZE_EXCEEDED, "Maximum file size exceeded", 0, 0,
         false, false, true, "", "", 60, TAVRIN_HTTP_F_TOO_LARGE,
         "answer larger than the limit of MaxAnswerBytes (64 MiB)"},
        {"headers too large", "{}", CURLE_WRITE_ERROR, "Failure writing output", 0, 0, false, true,
         true, "", "", 60, TAVRIN_HTTP_F_PROTOCOL, "answer headers larger than 100 KiB"},
        {"a header over libcurl's limit", "{}", CURLE_OUT_OF_MEMORY, "", 0, 0, false, false, true,
         "", "", 60, TAVRIN_HTTP_F_PROTOCOL, "answer headers larger than 100 KiB"},
        {"broken chunks", "{}", CURLE_RECV_ERROR, "Malformed encoding found in chunked-encoding",
         0, 0, false, false, true, "", "", 60, TAVRIN_HTTP_F_PROTOCOL,
         "Malformed encoding found in chunked-encoding"},
        {"reset", "{}", CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", 0, 0, false,
         false, true, "", "", 60, TAVRIN_HTTP_F_RESET, "Recv failure: Connection reset by peer"},
        {"nothing", "{}", CURLE_GOT_NOTHING, "", 0, 0, false, false, true, "", "", 60,
         TAVRIN_HTTP_F_RESET, "Server returned nothing (no headers, no data)"},
        {"weird", "{}", CURLE_WEIRD_SERVER_REPLY, "Unsupported HTTP version in response", 0, 0,
         false, false, true, "", "", 60, TAVRIN_HTTP_F_PROTOCOL,
         "Unsupported HTTP version in response"},
        {"scheme", "{}", CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"file\" not supported", 0, 0,
         false, false, false, "", "", 60, TAVRIN_HTTP_F_BAD_URL, "Protocol \"file\" not supported"},
        {"other", "{}", CURLE_SEND_FAIL_REWIND, "Send failed since rewinding of the data stream failed",
         0, 0, false, false, true, "", "", 60, TAVRIN_HTTP_F_OTHER,
         "Send failed since rewinding of the data stream failed"},
    };
    for (const auto &c : cases) {
        config cfg;
        text why;
        ASSERT_TRUE(read_options(c.options, cfg, why)) << why.c_str();
        try_facts f;
        f.rc = c.rc;
        f.errbuf = c.errbuf;
        f.connect_code = c.connect_code;
        f.verify_result = c.verify_result;
        f.over = c.over;
        f.headers_over = c.headers_over;
        f.connected = c.connected;
        f.sent = c.connected;
        f.url = "https://api.example/v4/user?agent=a";
        f.proxy = c.proxy;
        f.proxy_from = c.proxy_from;
        f.cfg = &cfg;
        f.bound = c.bound;
        text msg;
        EXPECT_EQ(explain_failure(f, msg), c.kind) << c.name;
        EXPECT_STREQ(msg.c_str(), c.message) << c.name;
    }
}

namespace {

// Sets the CA variables for the test's life (NULL: unset), then puts back
// what was there.
class ca_env {
public:
    ca_env(const char *bundle, const char *file, const char *dir)
    {
        const char *want[] = {bundle, file, dir};
        for (int i = 0; i < 3; ++i) {
            const char *v = getenv(kNames[i]);
            saved_[i] = v ? v : "";
            had_[i] = v != nullptr;
            if (want[i])
                setenv(kNames[i], want[i], 1);
            else
                unsetenv(kNames[i]);
        }
    }
    ~ca_env()
    {
        for (int i = 0; i < 3; ++i) {
            if (had_[i])
                setenv(kNames[i], saved_[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char *kNames[3] = {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"};
    std::string saved_[3];
    bool had_[3] = {};
};

}  // namespace

// The remedy of an untrusted certificate names the setting in force:
// CURL_CA_BUNDLE wins over SSL_CERT_FILE, and the options over both.
TEST(HttpLibFailure, TheTrustRemedyNamesTheSettingInForce)
{
    const struct {
        const char *bundle, *file, *dir;
        const char *options;
        const char *message;
    } cases[] = {
        {"/b.pem", "/f.pem", nullptr, "{}",
         "SSL certificate problem: x; the certificate of api.example is not trusted by the "
         "authorities of CURL_CA_BUNDLE /b.pem: to trust its CA, set CURL_CA_BUNDLE"},
        {nullptr, "/f.pem", nullptr, "{}",
         "SSL certificate problem: x; the certificate of api.example is not trusted by the "
         "authorities of SSL_CERT_FILE /f.pem: to trust its CA, set SSL_CERT_FILE"},
        {nullptr, nullptr, "/d", "{}",
         "SSL certificate problem: x; the certificate of api.example is not trusted by the "
         "authorities of SSL_CERT_DIR /d: to trust its CA, set SSL_CERT_DIR"},
        {"/b.pem", nullptr, "/d", "{}",
         "SSL certificate problem: x; the certificate of api.example is not trusted by the "
         "authorities of CURL_CA_BUNDLE /b.pem and SSL_CERT_DIR /d: to trust its CA, set "
         "CURL_CA_BUNDLE or SSL_CERT_DIR"},
        {"/b.pem", "/f.pem", "/d", R"({"CAFile":"/mine.pem"})",
         "SSL certificate problem: x; the certificate of api.example is not trusted by the "
         "authorities of CAFile /mine.pem: to trust its CA, set CAFile"},
        {"/b.pem", nullptr, nullptr, R"({"CAPath":"/cas"})",
         "SSL certificate problem: x; the certificate of api.example is not trusted by the "
         "authorities of CAPath /cas: to trust its CA, set CAPath"},
        {nullptr, nullptr, nullptr, "{}",
         "SSL certificate problem: x; the certificate of api.example is not trusted by the "
         "system's authorities: to trust its CA, set CAFile or SSL_CERT_FILE"},
    };
    for (const auto &c : cases) {
        ca_env env(c.bundle, c.file, c.dir);
        config cfg;
        text why;
        ASSERT_TRUE(read_options(c.options, cfg, why)) << why.c_str();
        try_facts f;
        f.rc = CURLE_PEER_FAILED_VERIFICATION;
        f.errbuf = "SSL certificate problem: x";
        f.verify_result = 20;
        f.connected = f.sent = true;
        f.url = "https://api.example/v4/user?agent=a";
        f.proxy = "";
        f.proxy_from = "";
        f.cfg = &cfg;
        f.bound = 60;
        text msg;
        EXPECT_EQ(explain_failure(f, msg), TAVRIN_HTTP_F_TLS_TRUST) << c.message;
        EXPECT_STREQ(msg.c_str(), c.message);
    }
}

TEST(HttpLibFailure, KindsHaveFixedNames)
{
    const char *names[] = {"none",      "connect",  "dns",   "proxy",  "tls-trust",
                           "tls-name",  "tls",      "timeout", "too-large", "protocol",
                           "reset",     "pacing",   "bad-url", "memory", "other"};
    for (int k = 0; k <= TAVRIN_HTTP_F_OTHER; ++k)
        EXPECT_STREQ(tavrin_http_failure_name(k), names[k]) << k;
    EXPECT_STREQ(tavrin_http_failure_name(-1), "unknown");
    EXPECT_STREQ(tavrin_http_failure_name(15), "unknown");
}
