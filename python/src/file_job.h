// process_file: one audio file (or a primary and a reference file) through
// a Stream into an output file, read and written with zvk-process's own
// reader and writer, so that the samples and the file's bytes are the ones
// zvk-process writes with the same settings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/audio_file.h"
#include "host/peak_limiter.h"
#include "host/stream_source.h"
#include "host/termination_cleanup.h"
#include "python/src/stream.h"

namespace zvk_python {

struct FileJobOptions {
  std::string input;      // IN, or the primary file when `reference` is set
  std::string reference;  // empty for one file
  std::string output;
  std::string type;  // OUT's format by name, empty to follow its extension
  bool floatOutput = false;
  bool pad = false;  // pad the shorter of primary and reference with silence
  std::uint32_t bufferFrames = 480;
  std::vector<std::pair<std::uint32_t, std::int32_t>> settings;  // applied in order
  bool trace = false;
  std::optional<zvk_host::LimiterSettings> limiter;  // the final limiter over OUT
  std::string compression;  // a coded OUT's bitrate, quality or level; empty for the default
  // How a two-channel IN alone is read: stereo unless the independent
  // switch is on (Auto), as zvk-process reads it without --layout.
  TwoChannelReading reading = TwoChannelReading::Auto;
};

class FileJob {
 public:
  // Opens the input(s) and the output; throws zvk_host::InputError for
  // bad input, with nothing written.
  explicit FileJob(const FileJobOptions& options);

  std::uint32_t rate() const { return static_cast<std::uint32_t>(source_->rate()); }
  int channels() const { return source_->channels(); }
  Layout layout() const { return layout_; }
  // Why OUT's sample type is not IN's, or empty.
  const std::string& formatNote() const { return formatNote_; }

  // Processes the next chunk of whole buffers; false at the end of the
  // stream, after the held frames and OUT's commit. A job dropped before
  // its end leaves OUT as it was, as does zvk_host::RunError when
  // reading or writing fails.
  bool Step();
  // Ends the job early: closes the inputs and removes what was written.
  void Abandon();
  std::vector<zvk_host::TraceRow> TakeTrace() { return stream_->TakeTrace(true); }

 private:
  // Writes a piece of the module's output, through the limiter when on.
  void Write(Samples& samples);
  // First: a termination signal removes the temporary file of OUT as long
  // as the job holds one, as zvk-process does.
  zvk_host::TemporaryFilesOnTermination cleanup_;
  std::unique_ptr<zvk_host::StreamSource> source_;
  std::unique_ptr<zvk_host::AudioWriter> writer_;
  std::unique_ptr<Stream> stream_;
  std::unique_ptr<zvk_host::AlignedLimiter> limiter_;
  Layout layout_;
  std::string formatNote_;
  std::int64_t chunkFrames_ = 0;
  std::vector<float> input_;
  // A stereo pair's stream split: the primary's channels, the reference's.
  std::vector<float> programme_;
  std::vector<float> reference_;
  Samples output_;
  Samples limited_;
};

}  // namespace zvk_python
