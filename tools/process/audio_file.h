// Reading and writing audio files through libsndfile. Paths are plain file
// names: they are opened with open(2), so "-" is a file, not a stream.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvk_process {

class TempFile;

struct AudioFormat {
  int format = 0;  // libsndfile major format | subtype
  int channels = 0;
  int rate = 0;
};

// Human-readable major format and sample type, e.g. "WAV, 16-bit PCM".
std::string DescribeFormat(int format);

// True when the file name's extension is one libsndfile knows for another
// major format than `format`'s (an OUT named .wav that will hold FLAC).
bool ExtensionContradicts(const std::string& path, int format);

// Bits of the PCM sample type, or 0 for floating-point and coded types.
int PcmBits(int format);

class AudioReader {
 public:
  // Throws InputError naming the path when the file cannot be read.
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const std::string& path() const { return path_; }
  const AudioFormat& format() const { return format_; }
  std::int64_t frames() const { return frames_; }

  // Reads up to `frames` interleaved frames as float (PCM scaled by
  // 1/2^(bits-1), exactly); returns the number read, 0 at the end.
  // Throws RunError on a read failure inside the file.
  std::int64_t Read(float* interleaved, std::int64_t frames);

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
  AudioFormat format_;
  std::int64_t frames_ = 0;
};

// Writes to a temporary file beside the target and renames it over the
// target in Commit(). Without Commit() the temporary file is removed, so a
// failed run never leaves a partial file.
class AudioWriter {
 public:
  // Throws InputError when the format cannot be written or no temporary
  // file can be made beside `path`.
  AudioWriter(const std::string& path, const AudioFormat& format);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Writes interleaved float frames. PCM types get the nearest code (ties to
  // even), clamped to the type's range; float types get the values as they
  // are. Throws RunError on a write failure.
  void Write(const float* interleaved, std::int64_t frames);
  void Commit();

 private:
  std::string path_;
  std::string tempPath_;
  std::unique_ptr<TempFile> temp_;
  SNDFILE* file_ = nullptr;
  AudioFormat format_;
  int pcmBits_ = 0;
  std::vector<int> codes_;
};

// Quantises one sample to a PCM code of `bits` bits, left-justified in 32
// bits as libsndfile's integer interface expects. NaN gives 0.
std::int32_t QuantizeSample(float sample, int bits);

}  // namespace zvk_process
