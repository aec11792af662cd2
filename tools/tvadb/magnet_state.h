// A magnet's state as the library's listing gives it ("status", "ready",
// "progress"), the rule that tells a magnet being fetched from one the
// service gave up on, and how the state is shown: the STATUS column and the
// progress of download --wait.
#pragma once

#include <yyjson.h>

#include <cstddef>
#include <string>

namespace tvadb_host {

struct magnet_state {
    std::string status;  // the service's text; "" when not given
    int ready = -1;      // 1 or 0; -1 when the listing does not say
    int progress = -1;   // 0 to 100 while the service processes it; -1 when not given
    long long size = -1; // bytes; -1 when not given
};

// The state of a magnet folder item of list("torrents").
magnet_state state_of(yyjson_val *item);

enum class magnet_phase { ready, processing, failed, unknown };

// Ready when "ready" is true. While not ready, the magnet is still being
// processed when it has a "progress", or when its status text names a
// processing state (queued, downloading, compressing, moving, uploading,
// processing) and no failure ("fail", "error"); any other text is a magnet
// the service gave up on ("No peer after 30 minutes", "File too big",
// "Upload fail"). Without "ready" and without a text nothing is known.
magnet_phase phase_of(const magnet_state &s);

// The STATUS cell: the service's text (printable, at most 24 cells, cut
// with "..."), with the progress while not ready ("Downloading 42%");
// "Ready" or "Not ready" when only "ready" is known; "-" when nothing is.
std::string status_cell(const magnet_state &s);

// The progress of a magnet on a terminal, one line to rewrite in place:
// "m503 [########------------]  42% Downloading" (the bar empty while the
// progress is not known, full once ready), the bar `bar_cells` wide (20
// when below 0; none at all, "m503  42% Downloading", when 0).
std::string progress_bar(const std::string &id, const magnet_state &s, int bar_cells = -1);

// What follows the bar while waiting: the speed and the time left when
// `rate` (bytes a second, from the progress of the magnet's size) is above
// 0 and the progress is known, then the time waited:
// ", 2.0 MiB/s, 1:40 left, 0:12 elapsed".
std::string progress_times(const magnet_state &s, double elapsed_s, double rate);

// The whole line of a wait on a magnet, in at most `cells` cells where it
// can be: "tvadb: waiting for " + progress_bar + progress_times; where that
// is too wide the speed and time left are left out first, then the bar
// narrows (to 5 cells) and goes, then "waiting for" goes. The magnet and the
// time waited are always in it.
std::string progress_line(const std::string &id, const magnet_state &s, double elapsed_s,
                          double rate, size_t cells);

}  // namespace tvadb_host
