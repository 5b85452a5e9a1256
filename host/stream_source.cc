/*
 * Delivers one audio file, or a primary and a reference file merged, as a single interleaved float
 * stream. The constructors open the files and reject unsuitable layouts, so that reading need not
 * check them again. Read then hands out consecutive blocks, with position_ counting the frames
 * delivered so far against the total in frames_. A pair goes through two scratch buffers, one per
 * file, before its channels are interleaved.
 */
#include "host/stream_source.h"

#include <algorithm>

#include "host/errors.h"
#include "host/messages.h"

namespace zvk_host {

// frames_ is initialised from first_, which works because the class declares first_ before it;
// members are initialised in declaration order.
StreamSource::StreamSource(const std::string& path)
    : first_(std::make_unique<AudioReader>(path)), frames_(first_->frames()) {
  int channels = first_->format().channels;
  if (channels < 1 || channels > 2) {
    throw InputError(Quoted(path) + " has " + std::to_string(channels) +
                     " channels; the module takes one or two");
  }
}

StreamSource::StreamSource(const std::string& primaryPath, const std::string& referencePath,
                           bool pad)
    : first_(std::make_unique<AudioReader>(primaryPath)),
      reference_(std::make_unique<AudioReader>(referencePath)) {
  for (const AudioReader* file : {first_.get(), reference_.get()}) {
    const int channels = file->format().channels;
    if (channels < 1 || channels > 2) {
      throw InputError(file->name() + " has " + std::to_string(channels) +
                       " channels; --primary and --reference take mono or stereo files");
    }
  }
  if (first_->format().rate != reference_->format().rate) {
    throw InputError("--primary is at " + std::to_string(first_->format().rate) +
                     " Hz but --reference at " + std::to_string(reference_->format().rate) +
                     " Hz; they must share one rate");
  }
  if (first_->frames() != reference_->frames() && !pad) {
    throw InputError("--primary has " + std::to_string(first_->frames()) +
                     " frames but --reference " + std::to_string(reference_->frames()) +
                     "; use --pad to pad the shorter with silence");
  }
  // Without `pad` the lengths are equal here. With it the longer file sets the length: 100 and 80
  // frames give a stream of 100, the last 20 with a silent reference or primary.
  frames_ = std::max(first_->frames(), reference_->frames());
}

StreamShape StreamSource::shape() const {
  // A reference count of 0 marks a stream made from one file.
  return {first_->format().channels, paired() ? reference_->format().channels : 0};
}

std::vector<std::string> StreamSource::paths() const {
  std::vector<std::string> result{first_->path()};
  if (reference_) result.push_back(reference_->path());
  return result;
}

std::vector<const AudioReader*> StreamSource::readers() const {
  std::vector<const AudioReader*> result{first_.get()};
  if (reference_) result.push_back(reference_.get());
  return result;
}

void StreamSource::ThrowIfChanged() const {
  for (const AudioReader* reader : readers()) {
    if (reader->ChangedSinceOpened()) {
      throw RunError(reader->name() + " changed while it was read; its output is not written");
    }
  }
}

std::int64_t StreamSource::Read(float* interleaved, std::int64_t frames) {
  // Near the end the request shrinks to what is left: at position 90 of 100, asking for 64 gives
  // 10.
  frames = std::min(frames, frames_ - position_);
  if (frames <= 0) return 0;
  if (!paired()) {
    std::int64_t got = 0;
    // The reader may return fewer frames than asked, so it is called until the block is full or it
    // returns 0.
    while (got < frames) {
      std::int64_t n = first_->Read(interleaved + got * channels(), frames - got);
      if (n == 0) break;
      got += n;
    }
    position_ += got;
    return got;
  }
  // Each file is read until it ends; past its end it contributes silence.
  auto fill = [frames](AudioReader& file, std::vector<float>& buffer) {
    const int channels = file.format().channels;
    // Zeroing the whole block on each call is what makes the padding: otherwise frames past the
    // file's end would repeat samples of the previous block.
    buffer.assign(static_cast<std::size_t>(frames * channels), 0.0f);
    std::int64_t got = 0;
    while (got < frames) {
      std::int64_t n = file.Read(buffer.data() + got * channels, frames - got);
      if (n == 0) break;
      got += n;
    }
  };
  fill(*first_, primaryBuffer_);
  fill(*reference_, referenceBuffer_);
  const StreamShape files = shape();
  // The linked stream puts the reference first; every other pair the primary.
  const bool linked = files.programmeChannels == 1 && files.referenceChannels == 1;
  const auto stride = static_cast<std::size_t>(channels());
  const auto primaryWidth = static_cast<std::size_t>(files.programmeChannels);
  const auto referenceWidth = static_cast<std::size_t>(files.referenceChannels);
  // Two mono files give frame[0] the reference and frame[1] the primary; a stereo primary with a
  // mono reference fills frame[0] and frame[1], then frame[2].
  const std::size_t primaryAt = linked ? 1 : 0;
  const std::size_t referenceAt = linked ? 0 : primaryWidth;
  for (std::size_t k = 0; k < static_cast<std::size_t>(frames); ++k) {
    float* frame = interleaved + k * stride;
    for (std::size_t c = 0; c < primaryWidth; ++c) {
      frame[primaryAt + c] = primaryBuffer_[k * primaryWidth + c];
    }
    for (std::size_t c = 0; c < referenceWidth; ++c) {
      frame[referenceAt + c] = referenceBuffer_[k * referenceWidth + c];
    }
  }
  // Counts the full block even if a file ended within it, since silence stands in for the rest.
  position_ += frames;
  return frames;
}

}  // namespace zvk_host
