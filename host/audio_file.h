// Reading and writing audio files through libsndfile. "-" is standard input
// or output; see OutputTarget for what an output path may name.
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/compression.h"

namespace zvk_host {

class OutputTarget;

struct AudioFormat {
  int format = 0;  // libsndfile major format | subtype
  int channels = 0;
  int rate = 0;
};

// Human-readable major format and sample type, e.g. "WAV, 16-bit PCM".
std::string DescribeFormat(int format);

// Bits of the PCM sample type, or 0 for floating-point and coded types.
int PcmBits(int format);

class AudioReader {
 public:
  // Throws InputError naming the path when the file cannot be read. "-" is
  // standard input; it, and any other input that cannot seek (a pipe, a
  // FIFO), is first copied into an anonymous temporary file, so that every
  // format reads as from a file.
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const std::string& path() const { return path_; }
  const AudioFormat& format() const { return format_; }
  // The frames libsndfile found; promisedFrames() what the header says,
  // which is more when the file was cut short.
  std::int64_t frames() const { return frames_; }
  std::int64_t promisedFrames() const { return promisedFrames_; }
  std::int64_t framesRead() const { return framesRead_; }
  // Whether the header states the length (WAV, AIFF, FLAC, ...), so that
  // fewer frames than frames() or promisedFrames() mean a file cut short;
  // for MP3 and Ogg the length is the decoder's estimate. A FLAC stream
  // whose header leaves the length open states none: frames() is then the
  // count found by decoding it once.
  bool lengthInHeader() const;
  // "standard input" for "-", else the path.
  std::string name() const;
  // Whether the file the path names is no longer the one opened, as it was
  // then: another file, another size, a later modification or change time
  // (written in place, replaced, touched or removed while it was read).
  // False for standard input and the other streams, read whole at once.
  bool ChangedSinceOpened() const;

  // Reads up to `frames` interleaved frames as float (PCM scaled by
  // 1/2^(bits-1), exactly); returns the number read, 0 at the end.
  // Throws RunError on a read failure inside the file.
  std::int64_t Read(float* interleaved, std::int64_t frames);

 private:
  // Frames decoded at a time when counting an open length.
  static constexpr sf_count_t kCountFrames = 4096;
  // Decodes the whole file and seeks back to its start; throws InputError.
  std::int64_t CountFrames();

  std::string path_;
  SNDFILE* file_ = nullptr;
  AudioFormat format_;
  std::int64_t frames_ = 0;
  std::int64_t promisedFrames_ = 0;
  std::int64_t framesRead_ = 0;
  int spoolFd_ = -1;
  bool lengthOpen_ = false;
  std::optional<struct stat> opened_;  // a regular file's status when opened
  // 16-bit PCM is read as its codes and scaled here, which gives the same
  // floats as libsndfile's conversion in a fraction of its time.
  bool readCodes16_ = false;
  std::vector<short> codes16_;
};

// Writes `path` as OutputTarget resolves it. A file is written to a
// temporary file beside it and renamed over it in Commit(); without
// Commit() it is removed, so a failed run never leaves a partial file. A
// pipe gets formats that need to seek (WAV, AIFF, ...) and Ogg through an
// anonymous temporary file, copied over in Commit(); other formats as they
// are written. The output is the same bytes for the same samples: no PEAK
// chunk (it holds a time stamp), and a fixed Ogg serial number.
class AudioWriter {
 public:
  // Throws InputError when the format cannot be written with this stream
  // or the target cannot be opened; nothing is written then. `compression`
  // sets a coded format's bitrate or quality (host/compression.h).
  AudioWriter(const std::string& path, const AudioFormat& format, Compression compression = {});
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Writes interleaved float frames. PCM types get the nearest code (ties to
  // even), clamped to the type's range; float types get the values as they
  // are; the encoders of coded types (MP3, Vorbis, Opus, ALAC, A-law, ...)
  // get them limited to full scale, [-1, 1], NaN as 0, as a PCM code is
  // (LAME aborts on a sample of 1e10). Throws RunError on a write failure.
  void Write(const float* interleaved, std::int64_t frames);
  void Commit();

 private:
  std::string path_;
  std::unique_ptr<OutputTarget> target_;
  int spoolFd_ = -1;  // the anonymous file for a pipe, or -1
  int writeFd_ = -1;  // where libsndfile writes
  SNDFILE* file_ = nullptr;
  AudioFormat format_;
  int pcmBits_ = 0;
  std::vector<int> codes_;
  std::vector<short> codes16_;  // 16-bit PCM goes to libsndfile as its codes
  bool limitToFullScale_ = false;
  std::vector<float> limited_;
};

// Whether a file of `format` with no frames at all reads back as such:
// libsndfile writes nothing for FLAC and MP3, and an Opus or float AIFF file
// that does not read back as empty. Throws RunError when no temporary file
// can be made for the trial.
bool EmptyFileReadsBack(const AudioFormat& format);

// Quantises one sample to a PCM code of `bits` bits, left-justified in 32
// bits as libsndfile's integer interface expects. NaN gives 0.
std::int32_t QuantizeSample(float sample, int bits);

// QuantizeSample(sample, 16) >> 16 of each of `count` samples.
void QuantizeSamples16(const float* samples, std::size_t count, short* codes);

// Each 16-bit code scaled by 1/32768, as libsndfile reads 16-bit PCM as float.
void ScaleCodes16(const short* codes, std::size_t count, float* samples);

}  // namespace zvk_host
