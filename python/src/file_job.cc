#include "python/src/file_job.h"

#include <algorithm>

#include "tools/process/output_format.h"

namespace zvk_python {
namespace {

// Frames read and written at a time, in whole buffers, as zvk-process does.
constexpr std::int64_t kChunkFrames = 16384;

}  // namespace

FileJob::FileJob(const FileJobOptions& options) {
  source_ = options.reference.empty() ? std::make_unique<zvk_process::StreamSource>(options.input)
                                      : std::make_unique<zvk_process::StreamSource>(
                                            options.input, options.reference, options.pad);
  const bool paired = source_->paired();
  layout_ = paired ? Layout::PairInterleaved
                   : (source_->channels() == 2 ? Layout::TwoChannel : Layout::Mono);
  zvk_process::AudioFormat outFormat = source_->format();
  outFormat.channels = OutputChannels(layout_);
  const zvk_process::OutputFormatChoice choice =
      zvk_process::ChooseOutputFormat(options.output, options.type, source_->format().format,
                                      outFormat.channels, outFormat.rate, options.floatOutput);
  outFormat.format = choice.format;
  formatNote_ = choice.note;
  writer_ = std::make_unique<zvk_process::AudioWriter>(options.output, outFormat);
  stream_ = std::make_unique<Stream>(rate(), options.bufferFrames);
  for (const auto& [id, value] : options.settings) stream_->Set(id, value);
  stream_->SetTracing(options.trace);
}

std::int64_t FileJob::Run() {
  const std::int64_t buffer = stream_->bufferFrames();
  const std::int64_t chunkFrames = buffer * std::max<std::int64_t>(1, kChunkFrames / buffer);
  const int channels = source_->channels();
  std::vector<float> input(static_cast<std::size_t>(chunkFrames * channels));
  Samples output;
  const std::int64_t outChannels = OutputChannels(layout_);
  std::int64_t done = 0;
  for (;;) {
    const std::int64_t frames = source_->Read(input.data(), chunkFrames);
    if (frames == 0) break;
    output.clear();
    stream_->Process(layout_, input.data(), nullptr, static_cast<std::size_t>(frames), output);
    writer_->Write(output.data(), static_cast<std::int64_t>(output.size()) / outChannels);
    done += frames;
  }
  output.clear();
  stream_->Flush(output);
  writer_->Write(output.data(), static_cast<std::int64_t>(output.size()) / outChannels);
  writer_->Commit();
  return done;
}

}  // namespace zvk_python
