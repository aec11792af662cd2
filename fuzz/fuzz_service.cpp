// A hostile service: every answer of the transport comes from the input, and
// the four operations run through the handler record with writes allowed.
//
// Input (fields split at NUL bytes, see fuzz_check.h):
//   field 0, control: one character per choice, a missing or unknown one
//     takes the default (first listed):
//     [0] operation: v validate, r list "", t list "torrents",
//         m list "m318450112", s stream_url, d download
//     [1] download link: m magnet link (hex hash), b magnet link (base32
//         hash), w web link (it may answer with a magnet link or a torrent
//         file: that is up to the answers)
//     [2] transport buffers: f released through free_buf, n with free(),
//         r with free() and 16 bytes of room after each text
//     [3] download request, a digit: +1 "FullSeason" with Season 2,
//         Episode 1; +2 "KeepInstantOnly"
//     [4] API key, a digit: an index into kKeys
//     [5] capacity, a digit d: 16 << d bytes; otherwise 1 MiB
//   then three fields per transport answer, in the order of the requests:
//     head: a mode letter and the HTTP status in decimal (default 200):
//       b  returns 0 with the body               (an HTTP exchange)
//       B  returns 0 with the body and the error text
//       z  returns 0 with neither                 (succeeds without a body)
//       n  returns 0 with the error text only
//       e  returns -1 with the error text
//       E  returns -1 with the error text and the body
//       x  returns -1 with neither
//     body
//     error text
//   A request after the last answer fails below HTTP with no error text.
#include <string>

#include "fuzz_check.h"

namespace {

struct key_case {
    const char *key;
    const char *settings;
};

// Keys that no answer shape holds by chance: the checks look for them.
const key_case kKeys[] = {
    {"Zq7Kx9Wm2Pv4", R"({"APIKey":"Zq7Kx9Wm2Pv4"})"},
    // Needs percent-encoding; the agent name too.
    {"k3y+w ith&sp=c", R"({"APIKey":"k3y+w ith&sp=c","CustomName":"Living Room"})"},
    // Multi-byte characters, which a cut can split.
    {"Q7\xc3\xa9\xe2\x82\xacZk9", "{\"APIKey\":\"Q7\xc3\xa9\xe2\x82\xacZk9\"}"},
    // Too short to be masked.
    {"a b", R"({"APIKey":"a b"})"},
};

const char kMagnetHex[] =
    "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056&dn=Grand.Voyage.S02.1080p.WEB-DL";
const char kMagnetB32[] = "magnet:?xt=urn:btih:ZHUFOY7XELZD5GFCTTW7XNBUDOMNKMCW&dn=x";
const char kWebLink[] = "https://tracker.example/download/318450112.torrent?passkey=pk";
const char kEntry[] =
    R"({"name":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv","path":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv",)"
    R"("folder":false,"size":1563204871,"locator":"https://alldebrid.com/f/Xa1bC2dE3fG4",)"
    R"("id":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv"})";

fz::counting_io::reply reply_from(const std::string &head, const std::string &body,
                                  const std::string &err)
{
    fz::counting_io::reply r;
    char mode = head.empty() ? 'b' : head[0];
    r.code = static_cast<long>(fz::number(head.empty() ? "" : head.c_str() + 1, 200));
    r.body = body;
    r.err = err;
    switch (mode) {
    case 'B': r.ret = 0; r.has_body = true; r.has_err = true; break;
    case 'z': r.ret = 0; r.has_body = false; r.has_err = false; break;
    case 'n': r.ret = 0; r.has_body = false; r.has_err = true; break;
    case 'e': r.ret = -1; r.has_body = false; r.has_err = true; break;
    case 'E': r.ret = -1; r.has_body = true; r.has_err = true; break;
    case 'x': r.ret = -1; r.has_body = false; r.has_err = false; break;
    default: r.ret = 0; r.has_body = true; r.has_err = false; break;
    }
    return r;
}

// Runs operation `op` (see the control field) and names it in *what.
int run(char op, const tavrin_io *io, const char *settings, const std::string &request,
        fz::out_buffer *buf, std::string *what)
{
    const tvrch_handler *h = tvrch_get();
    switch (op) {
    case 'r':
        *what = "list \"\"";
        return h->list(io, settings, "", buf->ptr(), buf->cap());
    case 't':
        *what = "list torrents";
        return h->list(io, settings, "torrents", buf->ptr(), buf->cap());
    case 'm':
        *what = "list m318450112";
        return h->list(io, settings, "m318450112", buf->ptr(), buf->cap());
    case 's':
        *what = "stream_url";
        return h->stream_url(io, settings, kEntry, buf->ptr(), buf->cap());
    case 'd':
        *what = "download " + request;
        return h->download(io, settings, request.c_str(), buf->ptr(), buf->cap());
    default:
        *what = "validate";
        return h->validate(io, settings, buf->ptr(), buf->cap());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::begin();
    // Each input meets a library that has learnt nothing from an earlier
    // one (which endpoints the service has moved to POST).
    tvadb_fake_reset();
    fz::fields in(data, size);
    const std::string &ctl = in.at(0);

    std::vector<fz::counting_io::reply> script;
    for (size_t i = 1; i < in.size(); i += 3)
        script.push_back(reply_from(in.at(i), in.at(i + 1), in.at(i + 2)));
    size_t next = 0;
    char bufs = fz::pick(ctl, 2, 'f');
    auto serve = [&](const fz::counting_io::request &) {
        if (next < script.size())
            return script[next++];
        fz::counting_io::reply none;
        none.ret = -1;
        none.has_body = false;
        return none;
    };
    fz::counting_io io(bufs != 'n' && bufs != 'r', serve, bufs == 'r' ? 16 : 0);

    const key_case &kc = kKeys[static_cast<unsigned char>(fz::pick(ctl, 4, '0')) % 4];
    char capc = fz::pick(ctl, 5, 'F');
    int cap = (capc >= '0' && capc <= '9') ? 16 << (capc - '0') : 1 << 20;
    fz::out_buffer buf(false, cap);

    const char *link = kMagnetHex;
    switch (fz::pick(ctl, 1, 'm')) {
    case 'b': link = kMagnetB32; break;
    case 'w': link = kWebLink; break;
    default: break;
    }
    int flags = fz::pick(ctl, 3, '0') - '0';
    std::string request = std::string(R"({"Link":")") + link + "\"";
    if (flags & 1)
        request += R"(,"FullSeason":true,"Season":2,"Episode":1)";
    if (flags & 2)
        request += R"(,"KeepInstantOnly":true)";
    request += "}";

    tvadb_allow_writes(1);
    char op = fz::pick(ctl, 0, 'v');
    std::string what;
    int rc = run(op, &io.io, kc.settings, request, &buf, &what);

    fz::secret k;
    k.raw = kc.key;
    k.enc = fz::percent_encoded(k.raw);
    k.may_be_in_result = io.served(k.raw) || io.served(k.enc);
    k.long_outside_line = io.longest_error_line() >= 196;
    k.outside_holds = [&io](const std::string &t) { return io.served(t); };
    fz::check_outcome(what + " (cap " + std::to_string(cap) + ")", rc, buf, false, k);
    io.check_released();

    // An answer read where the transport put it gives what its copy gives:
    // the same run over exact blocks, which the library copies (always in
    // the sanitizer build, whose blocks have no slack). validate's generated
    // id differs from call to call, so only its status is compared.
    if (bufs == 'r') {
        tvadb_fake_reset();
        next = 0;
        fz::counting_io exact(false, serve);
        fz::out_buffer again(false, cap);
        std::string what2;
        int rc2 = run(op, &exact.io, kc.settings, request, &again, &what2);
        fz::expect(rc2 == rc, "in place",
                   what + ": status " + std::to_string(rc) + " with room, " +
                       std::to_string(rc2) + " without");
        if (what != "validate")
            fz::expect(again.text(what.c_str()) == buf.text(what.c_str()), "in place",
                       what + ": another result with room than without");
        exact.check_released();
    }
    return 0;
}
