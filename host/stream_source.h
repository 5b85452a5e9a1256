// The stream the module sees: one file of one or two channels, or a primary
// and a reference file combined into one stream: two mono files into the
// linked two-channel stream (channel 0 the reference, channel 1 the
// primary), any other pair the primary's channels first, then the
// reference's (StreamChannelsFor).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio_file.h"
#include "host/channel_plan.h"

namespace zvk_host {

class StreamSource {
 public:
  // One file. Throws InputError for more than two channels.
  explicit StreamSource(const std::string& path);
  // Two files of one or two channels each and one rate; lengths must match
  // unless `pad` fills the shorter with silence. Throws InputError.
  StreamSource(const std::string& primaryPath, const std::string& referencePath, bool pad);

  bool paired() const { return reference_ != nullptr; }
  int channels() const { return StreamChannelsFor(shape()); }
  StreamShape shape() const;
  int rate() const { return first_->format().rate; }
  std::int64_t frames() const { return frames_; }
  // Format of IN, or of the primary file.
  const AudioFormat& format() const { return first_->format(); }
  std::vector<std::string> paths() const;
  // IN, or the primary and the reference files.
  std::vector<const AudioReader*> readers() const;

  // Throws RunError when an input changed while it was read (see
  // AudioReader::ChangedSinceOpened): what was read may mix two versions of
  // it, and an output made from it must not count as done.
  void ThrowIfChanged() const;

  // Reads up to `frames` interleaved stream frames; 0 at the end.
  std::int64_t Read(float* interleaved, std::int64_t frames);

 private:
  std::unique_ptr<AudioReader> first_;      // IN, or the primary
  std::unique_ptr<AudioReader> reference_;  // null for one file
  std::int64_t frames_ = 0;
  std::int64_t position_ = 0;
  std::vector<float> primaryBuffer_;
  std::vector<float> referenceBuffer_;
};

}  // namespace zvk_host
