// The HTTP transport library's figures, against the stand-in service.
#pragma once

#include <string>

namespace bench {

// Prints the transport's rows: requests a second through one record of the
// transport library from 1 and 8 threads (pacing off) against a plain
// libcurl loop with one handle per thread, sending the same requests, as
// medians of `runs` interleaved runs; the connections each opened; and, with
// pacing on, the most requests of one key that the stand-in received in any
// second. The stand-in is `standin` run by `python`. Returns false when a
// request failed or the stand-in did not start.
bool transport_figures(const std::string &python, const std::string &standin, int runs);

}  // namespace bench
