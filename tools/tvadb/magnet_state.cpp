/*
 * Turns a listing item into a magnet_state, decides from it whether the magnet is ready, in
 * progress or given up, and renders it as text. state_of is the only reader of the JSON; the rest
 * work on the struct alone, where -1 marks what the listing did not say. progress_line builds on
 * progress_bar and progress_times, calling them again with less detail until the line fits.
 */
#include "magnet_state.h"

#include <cctype>
#include <cstring>

#include "common.h"
#include "format.h"
#include "progress.h"

namespace tvadb_host {

namespace {

// The widest STATUS cell; longer texts of the service are cut.
const size_t STATUS_CELLS = 24;
const int BAR_CELLS = 20;

// For matching against the lower-case word lists. The cast to unsigned char matters, since tolower
// is undefined for negative values.
std::string lower(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// `words` must end with a null pointer. Matches are substrings, so "queue" also finds "queued".
bool has_any(const std::string &text, const char *const *words)
{
    for (const char *const *w = words; *w; ++w)
        if (text.find(*w) != std::string::npos)
            return true;
    return false;
}

// `s` cut to at most `cells` terminal cells, between characters, with
// "..." in place of what was cut.
std::string cut_cells(const std::string &s, size_t cells)
{
    if (display_width(s) <= cells)
        return s;
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and stay with its first byte, so a
        // cut never splits one.
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            ++n;
        std::string next = out + s.substr(i, n);
        // Three cells are held back for the dots: a limit of 24 leaves 21 for the text.
        if (display_width(next) + 3 > cells)
            break;
        out = next;
        i += n;
    }
    return out + "...";
}

}  // namespace

magnet_state state_of(yyjson_val *item)
{
    magnet_state s;
    s.status = str_of(item, "status");
    yyjson_val *ready = yyjson_obj_get(item, "ready");
    if (yyjson_is_bool(ready))
        s.ready = yyjson_is_true(ready) ? 1 : 0;
    long long p = int_of(item, "progress", -1);
    // A value outside 0 to 100 is treated as not given, which keeps the bar's arithmetic in range.
    if (p >= 0 && p <= 100)
        s.progress = static_cast<int>(p);
    s.size = int_of(item, "size", -1);
    return s;
}

magnet_phase phase_of(const magnet_state &s)
{
    static const char *const processing[] = {"queue", "downloading", "compressing", "moving",
                                             "uploading", "processing", nullptr};
    static const char *const failure[] = {"fail", "error", nullptr};
    if (s.ready == 1)
        return magnet_phase::ready;
    // A known progress outranks the text, so the words are examined only without one.
    if (s.progress >= 0)
        return magnet_phase::processing;
    std::string text = lower(s.status);
    if (text.empty())
        return s.ready == 0 ? magnet_phase::processing : magnet_phase::unknown;
    // Failure words are tested first: "Processing error" holds both kinds and is failed. A text
    // with neither kind is failed too.
    if (has_any(text, failure) || !has_any(text, processing))
        return magnet_phase::failed;
    return magnet_phase::processing;
}

std::string status_cell(const magnet_state &s)
{
    std::string text = printable(s.status);
    if (text.empty())
        text = s.ready == 1 ? "Ready" : s.ready == 0 ? "Not ready" : "";
    if (text.empty())
        return "-";
    // The percentage is set aside before the cut: " 42%" takes 4 of the 24 cells, the text gets
    // 20, and a long text cannot push the number out.
    std::string pct = s.ready != 1 && s.progress >= 0 ? " " + std::to_string(s.progress) + "%" : "";
    return cut_cells(text, STATUS_CELLS - pct.size()) + pct;
}

std::string progress_bar(const std::string &id, const magnet_state &s, int bar_cells)
{
    int progress = s.ready == 1 ? 100 : s.progress;
    int cells = bar_cells < 0 ? BAR_CELLS : bar_cells;
    // Rounded down, so the bar is full only at 100: 42% of 20 cells fills 8, and 99% fills 19.
    int filled = progress >= 0 ? progress * cells / 100 : 0;
    std::string pct = progress >= 0 ? std::to_string(progress) + "%" : "";
    std::string text = printable(s.status);
    if (text.empty())
        text = s.ready == 1 ? "Ready" : "Not ready";
    std::string bar = cells == 0 ? std::string(" ")
                                 : " [" + std::string(static_cast<size_t>(filled), '#') +
                                       std::string(static_cast<size_t>(cells - filled), '-') +
                                       "] ";
    // The percentage is padded to 4 characters, so the text after it does not shift as the number
    // grows.
    return printable(id) + bar +
           std::string(pct.size() < 4 ? 4 - pct.size() : 0, ' ') + pct + " " +
           cut_cells(text, STATUS_CELLS);
}

std::string progress_times(const magnet_state &s, double elapsed_s, double rate)
{
    std::string out;
    // Time left is the missing share of the size over the rate: at 40% of 1000 MiB and 2 MiB/s,
    // 600 MiB remain, or 300 seconds. The tests also keep the division from a zero rate.
    if (rate > 0 && s.progress >= 0 && s.progress < 100 && s.size > 0)
        out += ", " + rate_text(rate) + ", " +
               clock_text((100 - s.progress) / 100.0 * static_cast<double>(s.size) / rate) +
               " left";
    return out + ", " + clock_text(elapsed_s) + " elapsed";
}

std::string progress_line(const std::string &id, const magnet_state &s, double elapsed_s,
                          double rate, size_t cells)
{
    const std::string full = progress_times(s, elapsed_s, rate);
    // A rate of -1 makes progress_times leave out the speed and time left.
    const std::string elapsed = progress_times(s, elapsed_s, -1);
    const std::string waiting = "tvadb: waiting for ";
    std::string line = waiting + progress_bar(id, s) + full;
    if (display_width(line) <= cells)
        return line;
    // The speed and time left go first, then the bar narrows down to
    // none, then the words before the magnet: the magnet and the time
    // waited stay.
    for (int bar = BAR_CELLS; bar >= 5; --bar) {
        // The first pass still has the full 20-cell bar, so only the speed and time left are lost
        // before any narrowing.
        line = waiting + progress_bar(id, s, bar) + elapsed;
        if (display_width(line) <= cells)
            return line;
    }
    line = waiting + progress_bar(id, s, 0) + elapsed;
    if (display_width(line) <= cells)
        return line;
    // The shortest form is returned without a width test, so it may still exceed `cells`.
    return "tvadb: " + progress_bar(id, s, 0) + elapsed;
}

}  // namespace tvadb_host
