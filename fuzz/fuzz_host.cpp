// A careless host: the settings document, the folder id, the entry document
// and the download request come from the input, through the handler record
// and the flat API, with every kind of output buffer, over a well-behaved
// transport that answers like the service.
//
// Input (fields split at NUL bytes, see fuzz_check.h):
//   field 0, control: one character per choice, a missing or unknown one
//     takes the default (first listed):
//     [0] operation: v validate, l list, s stream_url, d download
//     [1] API: r the handler record, f the flat API
//     [2] output: F a 64 KiB buffer, N no buffer (NULL), 0 a buffer with
//         cap 0, - a buffer with cap -1, c a buffer with the cap of field 4
//     [3] transport, a digit: +1 uploads come back not ready, +2 a web link
//         answers with a torrent file (else with a magnet link), +4 no
//         free_buf, +8 a web link answers HTTP 404
//     [4] writes: w allowed, r refused
//     [5] web links: a they are answered, x they fail below HTTP with an
//         error text that repeats the URL (as transports often do)
//   field 1: the settings document (absent: NULL)
//   field 2: the operation's argument (absent: NULL)
//   field 3: the capacity for [2] = c, in decimal (at most 1 MiB)
//
// The API key the library works with is read back from the request URL of a
// validate call first: a second copy of the settings rules is not needed.
#include <string>

#include "fuzz_check.h"

namespace {

const char kUser[] =
    R"({"status":"success","data":{"user":{"username":"fuzz","isPremium":true}}})";
const char kStatus[] =
    R"({"status":"success","data":{"magnets":[)"
    R"({"id":318450112,"filename":"Grand.Voyage.S02.1080p.WEB-DL","size":3266275198,"status":"Ready","statusCode":4},)"
    R"({"id":318450113,"filename":"\u010ce\u0161tina \"q\" \\ \u65e5","status":"Downloading","statusCode":1}]}})";
const char kFiles[] =
    R"({"status":"success","data":{"magnets":[{"id":"318450112","files":[{"n":"Grand.Voyage.S02.1080p.WEB-DL","e":[)"
    R"({"n":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv","s":1563204871,"l":"https://alldebrid.com/f/Xa1bC2dE3fG4"},)"
    R"({"n":"Extras","e":[{"n":"Making \"Of\".mkv","s":204800311,"l":"https://alldebrid.com/f/Hi5jK6lM7nO8"}]},)"
    R"({"n":"Grand.Voyage.S02E02.1080p.WEB-DL.mkv","s":1498870016,"l":"https://alldebrid.com/f/Pq9rS0tU1vW2"}]}]}]}})";
const char kUnlock[] =
    R"({"status":"success","data":{"link":"https://dl.example/dl/Xa1bC2dE3fG4/Grand.Voyage.S02E01.1080p.WEB-DL.mkv",)"
    R"("host":"alldebrid","filename":"Grand.Voyage.S02E01.1080p.WEB-DL.mkv","filesize":1563204871}})";
const char kUploadReady[] =
    R"({"status":"success","data":{"magnets":[{"magnet":"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056",)"
    R"("hash":"c9e15763f722f23e98a29decdfae341b98d53056","name":"Grand.Voyage.S02.1080p.WEB-DL","size":3266275198,)"
    R"("ready":true,"id":318450112}]}})";
const char kUploadQueued[] =
    R"({"status":"success","data":{"magnets":[{"magnet":"magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056",)"
    R"("hash":"c9e15763f722f23e98a29decdfae341b98d53056","name":"Grand.Voyage.S02.1080p.WEB-DL","size":3266275198,)"
    R"("ready":false,"id":318450112}]}})";
const char kUploadFileReady[] =
    R"({"status":"success","data":{"files":[{"file":"upload.torrent","name":"Grand.Voyage.S02.1080p.WEB-DL",)"
    R"("size":875773970,"hash":"c9e15763f722f23e98a29decdfae341b98d53056","ready":true,"id":318450112}]}})";
const char kUploadFileQueued[] =
    R"({"status":"success","data":{"files":[{"file":"upload.torrent","name":"Grand.Voyage.S02.1080p.WEB-DL",)"
    R"("size":875773970,"hash":"c9e15763f722f23e98a29decdfae341b98d53056","ready":false,"id":318450112}]}})";
const char kDelete[] = R"({"status":"success","data":{"message":"Magnet was successfully deleted"}})";
const char kMagnetPage[] =
    "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056&dn=Grand.Voyage.S02.1080p.WEB-DL\r\n";
const char kTorrent[] =
    "d8:announce35:udp://tracker.example:1337/announce4:infod6:lengthi1563204871e"
    "4:name36:Grand.Voyage.S02E01.1080p.WEB-DL.mkv12:piece lengthi262144e6:pieces20:"
    "ABCDEFGHIJKLMNOPQRSTee";
const char kNotFound[] = "The requested resource could not be found.";

// Texts that stand in results whatever the input: a key equal to one of
// them is not a leak when it shows up there.
const char kResultWords[] =
    R"([{"name":"torrents","path":"torrents","folder":true,"size":-1}])"
    R"({"ClientId":"moravel","RuntimeType":"ALLDEBRID","ID":""})"
    R"({"name":"","path":"m318450112","folder":true,"size":-1,"id":"m318450112","locator":"m318450113"})"
    R"({"url":"","name":"","size":-1}{"InstantURL":"","InstantName":"","InstantSize":-1,"Payload":{}})";

bool starts(const std::string &s, const std::string &p)
{
    return s.compare(0, p.size(), p) == 0;
}

fz::counting_io::reply answer(const fz::counting_io::request &rq, int bits, bool links_fail)
{
    const std::string base = tvadb_base_url();
    fz::counting_io::reply r;
    r.code = 200;
    if (starts(rq.url, base + "/user?"))
        r.body = kUser;
    else if (starts(rq.url, base + ".1/magnet/status?") || starts(rq.url, base + "/magnet/status?"))
        r.body = kStatus;
    else if (starts(rq.url, base + "/magnet/files?"))
        r.body = kFiles;
    else if (starts(rq.url, base + "/link/unlock?"))
        r.body = kUnlock;
    else if (starts(rq.url, base + "/magnet/upload/file?"))
        r.body = (bits & 1) ? kUploadFileQueued : kUploadFileReady;
    else if (starts(rq.url, base + "/magnet/upload?"))
        r.body = (bits & 1) ? kUploadQueued : kUploadReady;
    else if (starts(rq.url, base + "/magnet/delete?"))
        r.body = kDelete;
    else if (starts(rq.url, base + "/") || starts(rq.url, base + ".1/")) {
        r.code = 404;
        r.body = kNotFound;
    } else if (links_fail) {
        r.ret = -1;
        r.has_body = false;
        r.has_err = true;
        r.err = "Failed to connect to " + rq.url + ": Connection refused";
    } else if (bits & 8) {
        r.code = 404;
        r.body = kNotFound;
    } else {
        r.body = (bits & 2) ? kTorrent : kMagnetPage;
    }
    return r;
}

int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The value of the apikey parameter of a request URL, percent-decoded.
std::string key_in(const std::string &url)
{
    size_t q = url.find('?');
    size_t at = url.find("&apikey=", q == std::string::npos ? 0 : q);
    if (q == std::string::npos || at == std::string::npos)
        return "";
    std::string enc = url.substr(at + 8, url.find('&', at + 8) - (at + 8));
    std::string raw;
    for (size_t i = 0; i < enc.size(); ++i) {
        if (enc[i] == '%' && i + 2 < enc.size() && hexval(enc[i + 1]) >= 0 &&
            hexval(enc[i + 2]) >= 0) {
            raw += static_cast<char>(hexval(enc[i + 1]) * 16 + hexval(enc[i + 2]));
            i += 2;
        } else {
            raw += enc[i];
        }
    }
    return raw;
}

// The texts of a settings document other than the two that carry the key.
bool settings_hold(const char *settings, const std::string &needle)
{
    if (!settings)
        return false;
    fz::doc_ptr d(yyjson_read(settings, std::strlen(settings), 0));
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    if (!yyjson_is_obj(root))
        return false;
    std::vector<std::string> all;
    size_t i, max;
    yyjson_val *k, *v;
    yyjson_obj_foreach(root, i, max, k, v) {
        if (yyjson_equals_str(k, "APIKey") || yyjson_equals_str(k, "ClientSecret"))
            continue;
        fz::texts_of(k, &all);
        fz::texts_of(v, &all);
    }
    for (const std::string &s : all) {
        if (s.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::begin();
    fz::fields in(data, size);
    const std::string &ctl = in.at(0);
    const char *settings = in.has(1) ? in.at(1).c_str() : nullptr;
    const char *arg = in.has(2) ? in.at(2).c_str() : nullptr;
    const tvrch_handler *h = tvrch_get();

    // The key the library takes from these settings, if it takes any.
    fz::secret k;
    {
        fz::counting_io finder(true, [](const fz::counting_io::request &) {
            fz::counting_io::reply r;
            r.ret = -1;
            r.has_body = false;
            return r;
        });
        fz::out_buffer buf(false, 4096);
        int rc = h->validate(&finder.io, settings, buf.ptr(), buf.cap());
        if (!finder.requests.empty())
            k.raw = key_in(finder.requests[0].url);
        k.enc = fz::percent_encoded(k.raw);
        k.may_be_in_result = true;  // the check of this call is the message's
        fz::check_outcome("validate over a failing transport", rc, buf, false, k);
        finder.check_released();
    }

    int bits = fz::pick(ctl, 3, '0') - '0';
    bool links_fail = fz::pick(ctl, 5, 'a') == 'x';
    fz::counting_io io(!(bits & 4), [bits, links_fail](const fz::counting_io::request &rq) {
        return answer(rq, bits, links_fail);
    });

    char outc = fz::pick(ctl, 2, 'F');
    bool null_out = outc == 'N';
    int cap = 65536;
    if (outc == '0' || outc == 'N')
        cap = 0;
    else if (outc == '-')
        cap = -1;
    else if (outc == 'c') {
        long long c = fz::number(in.at(3).c_str(), 0);
        cap = static_cast<int>(c > 1048576 ? 1048576 : (c < -1048576 ? -1048576 : c));
    }
    fz::out_buffer buf(null_out, cap);

    tvadb_allow_writes(fz::pick(ctl, 4, 'w') == 'r' ? 0 : 1);
    bool flat = fz::pick(ctl, 1, 'r') == 'f';
    if (flat)
        tvadb_set_io(&io.io);
    char op = fz::pick(ctl, 0, 'v');
    std::string what;
    int rc;
    switch (op) {
    case 'l':
        what = "list";
        rc = flat ? tvadb_list(settings, arg, buf.ptr(), buf.cap())
                  : h->list(&io.io, settings, arg, buf.ptr(), buf.cap());
        break;
    case 's':
        what = "stream_url";
        rc = flat ? tvadb_stream_url(settings, arg, buf.ptr(), buf.cap())
                  : h->stream_url(&io.io, settings, arg, buf.ptr(), buf.cap());
        break;
    case 'd':
        what = "download";
        rc = flat ? tvadb_download(settings, arg, buf.ptr(), buf.cap())
                  : h->download(&io.io, settings, arg, buf.ptr(), buf.cap());
        break;
    default:
        what = "validate";
        rc = flat ? tvadb_validate(settings, buf.ptr(), buf.cap())
                  : h->validate(&io.io, settings, buf.ptr(), buf.cap());
        break;
    }
    if (flat)
        tvadb_set_io(nullptr);

    k.may_be_in_result = io.served(k.raw) || io.served(k.enc) ||
                         settings_hold(settings, k.raw) ||
                         std::string(kResultWords).find(k.raw) != std::string::npos;
    k.long_outside_line = io.longest_error_line() >= 196;
    std::string given = std::string(settings ? settings : "") + '\n' + (arg ? arg : "");
    k.outside_holds = [&io, given](const std::string &t) {
        return io.served(t) || fz::holds_text(given, t);
    };
    what += flat ? " (flat" : " (record";
    what += null_out ? ", NULL out" : "";
    what += ", cap " + std::to_string(cap) + ")";
    fz::check_outcome(what, rc, buf, flat, k);
    io.check_released();
    return 0;
}
