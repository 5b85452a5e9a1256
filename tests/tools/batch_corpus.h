// A generated corpus for the batch tests and benchmarks: short files of
// mixed rates, channel counts and formats in nested directories, and a few
// broken ones (cut short, not audio, empty).
#pragma once

#include <string>
#include <vector>

namespace zvk_test {

enum class CorpusKind {
  Good,       // processes like any file
  Truncated,  // a WAV cut short: processed up to where it ends, with a note
  CutFlac,    // a FLAC cut short: libsndfile decides, either way no partial output
  NotAudio,   // text under an audio name
  Empty,      // no bytes at all
};

struct CorpusFile {
  std::string path;  // relative to the corpus directory
  CorpusKind kind;
  double seconds;  // as written (before any cut)
};

// Writes `count` good files of `seconds` each (varied by up to +50 %) under
// `dir`, and with `broken` the four broken kinds besides. Same arguments,
// same bytes. Returns every file written, sorted by path. Throws
// std::runtime_error when a file cannot be written.
std::vector<CorpusFile> WriteCorpus(const std::string& dir, int count, double seconds,
                                    bool broken = true);

}  // namespace zvk_test
