/*
 * Runs one job from an input file, or a primary and a reference file, to an output file. The
 * constructor opens the source, configures the stream, derives the layout from both, and then sets
 * up the writer, the optional limiter and the buffers to match. Step reads a chunk, splits off the
 * reference where needed, and sends the stream's output through Write. The read that returns no
 * frames flushes the stream and the limiter and commits the output.
 */
#include "python/src/file_job.h"

#include <algorithm>

#include "host/errors.h"
#include "host/output_format.h"

namespace zvk_python {
namespace {

// Frames read and written at a time, in whole buffers, as zvk-process does.
constexpr std::int64_t kChunkFrames = 16384;

}  // namespace

FileJob::FileJob(const FileJobOptions& options) {
  source_ = options.reference.empty() ? std::make_unique<zvk_host::StreamSource>(options.input)
                                      : std::make_unique<zvk_host::StreamSource>(
                                            options.input, options.reference, options.pad);
  stream_ = std::make_unique<Stream>(rate(), options.bufferFrames);
  // The reading and the settings must be in place before the layout is chosen, since
  // TwoChannelLayout is asked below for a two-channel input alone.
  stream_->SetTwoChannelReading(options.reading);
  for (const auto& [id, value] : options.settings) stream_->Set(id, value);
  stream_->SetTracing(options.trace);
  // The layouts zvk-process gives the same files (host/channel_plan.h).
  const zvk_host::StreamShape shape = source_->shape();
  if (shape.referenceChannels == 0) {
    layout_ = shape.programmeChannels == 1 ? Layout::Mono : stream_->TwoChannelLayout();
  } else if (shape.programmeChannels == 1) {
    layout_ = shape.referenceChannels == 1 ? Layout::PairInterleaved : Layout::MonoOverStereo;
  } else {
    layout_ = shape.referenceChannels == 1 ? Layout::StereoPair : Layout::StereoReferences;
  }
  zvk_host::AudioFormat outFormat = source_->format();
  outFormat.channels = OutputChannels(layout_);
  const zvk_host::OutputFormatChoice choice =
      zvk_host::ChooseOutputFormat(options.output, options.type, source_->format().format,
                                   outFormat.channels, outFormat.rate, options.floatOutput);
  outFormat.format = choice.format;
  formatNote_ = choice.note;
  const zvk_host::Compression compression =
      options.compression.empty()
          ? zvk_host::Compression{}
          : zvk_host::CompressionFor(outFormat.format, outFormat.rate, outFormat.channels,
                                     options.compression);
  writer_ = std::make_unique<zvk_host::AudioWriter>(options.output, outFormat, compression);
  if (options.limiter) {
    limiter_ =
        std::make_unique<zvk_host::AlignedLimiter>(rate(), outFormat.channels, *options.limiter);
  }
  const std::int64_t buffer = options.bufferFrames;
  // The chunk is a whole number of buffers: with 480 frames, 16384 / 480 gives 34 buffers, or
  // 16320 frames. A buffer above 16384 frames makes a chunk by itself.
  chunkFrames_ = buffer * std::max<std::int64_t>(1, kChunkFrames / buffer);
  input_.resize(static_cast<std::size_t>(chunkFrames_ * source_->channels()));
  if (IsStereo(layout_) && shape.referenceChannels > 0) {
    programme_.resize(static_cast<std::size_t>(chunkFrames_ * shape.programmeChannels));
    reference_.resize(static_cast<std::size_t>(chunkFrames_ * shape.referenceChannels));
  }
}

void FileJob::Write(Samples& samples) {
  const std::int64_t outChannels = OutputChannels(layout_);
  std::int64_t frames = static_cast<std::int64_t>(samples.size()) / outChannels;
  // The limiter works in place and may return fewer frames than it took; Step fetches the rest
  // with its Flush at the end.
  if (limiter_) {
    frames = static_cast<std::int64_t>(
        limiter_->Process(samples.data(), samples.data(), static_cast<std::size_t>(frames)));
  }
  writer_->Write(samples.data(), frames);
}

void FileJob::Abandon() {
  // The empty writer also marks the job as ended, so a later Step throws.
  writer_.reset();
  source_.reset();
}

bool FileJob::Step() {
  if (!writer_) throw zvk_host::RunError("the job was abandoned");
  const std::int64_t outChannels = OutputChannels(layout_);
  const std::int64_t frames = source_->Read(input_.data(), chunkFrames_);
  output_.clear();
  if (frames == 0) {
    stream_->Flush(output_);
    Write(output_);
    if (limiter_) {
      limited_.resize(static_cast<std::size_t>(limiter_->limiter().latency() * outChannels));
      writer_->Write(limited_.data(), static_cast<std::int64_t>(limiter_->Flush(limited_.data())));
    }
    // This check must precede the commit: if it throws, OUT is not replaced.
    source_->ThrowIfChanged();
    writer_->Commit();
    return false;
  }
  if (!reference_.empty()) {
    // StreamSource's frame: the primary's channels, then the reference's.
    const auto width = static_cast<std::size_t>(SampleChannels(layout_));
    const auto references = static_cast<std::size_t>(ReferenceChannels(layout_));
    for (std::size_t k = 0; k < static_cast<std::size_t>(frames); ++k) {
      // With a stereo primary and a mono reference, frame 2 starts at sample 6: samples 6 and 7 go
      // to programme_[4] and [5], sample 8 to reference_[2].
      const float* frame = input_.data() + k * (width + references);
      std::copy(frame, frame + width, programme_.data() + k * width);
      std::copy(frame + width, frame + width + references, reference_.data() + k * references);
    }
    stream_->Process(layout_, programme_.data(), reference_.data(),
                     static_cast<std::size_t>(frames), output_);
  } else {
    stream_->Process(layout_, input_.data(), nullptr, static_cast<std::size_t>(frames), output_);
  }
  Write(output_);
  return true;
}

}  // namespace zvk_python
