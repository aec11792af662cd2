// The cost of choosing the episode in a season pack: packs of hostile shapes
// timed against a release-shaped pack of the same number of files, in one
// run.
#pragma once

#include <string>
#include <vector>

struct pick_figure {
    std::string what;
    double ratio;     // the pack's time over its baseline's
    double ms, base_ms;
    std::string base;  // what it is held against
    const char *goal;
};

// Medians of `runs` interleaved runs of each pack and its baseline.
std::vector<pick_figure> pick_figures(int runs);
