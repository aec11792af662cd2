// Deterministic, realistic service answers for the benchmark: a
// "/magnet/files" answer of one big magnet and a "/magnet/status" answer of
// many magnets, built as JSON text from a fixed seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

constexpr long long kBigMagnetId = 318450112;

// A /magnet/files answer whose tree holds exactly `files` files: a series
// with seasons, subtitles per episode and featurettes, a music discography
// with discs, a photo archive by year and event, and a few loose files with
// non-ASCII names, quotes and a backslash.
std::string files_answer(int files);

// A /magnet/status answer with `magnets` magnets, each with the fields the
// service sends (hash, status, dates and so on), not only those listed.
std::string status_answer(int magnets);

// Realistic file names of many release-name styles, for the recogniser.
std::string season_name(uint64_t i);

}  // namespace bench
