#include "host/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/errors.h"
#include "host/messages.h"
#include "host/ogg_serial.h"
#include "host/output_format.h"
#include "host/output_target.h"
#include "host/temp_file.h"

namespace zvk_host {

std::string DescribeFormat(int format) {
  auto name = [](int code) -> std::string {
    SF_FORMAT_INFO info{};
    info.format = code;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) != 0 ||
        info.name == nullptr) {
      return "unknown";
    }
    return info.name;
  };
  return name(format & SF_FORMAT_TYPEMASK) + ", " + name(format & SF_FORMAT_SUBMASK);
}

int PcmBits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

std::int32_t QuantizeSample(float sample, int bits) {
  if (std::isnan(sample)) return 0;
  // Scale in double: exact for every float and every depth up to 32 bits.
  double full = std::ldexp(1.0, bits - 1);
  double code = std::nearbyint(static_cast<double>(sample) * full);
  if (code > full - 1.0) code = full - 1.0;
  if (code < -full) code = -full;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(code))
                                   << (32 - bits));
}

void QuantizeSamples16(const float* samples, std::size_t count, short* codes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // QuantizeSample's steps two samples at a time: the product in double is
  // exact, clamping before rounding gives what rounding before clamping
  // does (the bounds are whole numbers), and the conversion rounds to
  // nearest, ties to even, as nearbyint does in the same rounding mode.
  const __m128d full = _mm_set1_pd(32768.0);
  const __m128d top = _mm_set1_pd(32767.0);
  const __m128d bottom = _mm_set1_pd(-32768.0);
  auto two = [&](__m128 pair) {
    __m128d scaled = _mm_mul_pd(_mm_cvtps_pd(pair), full);
    scaled = _mm_and_pd(scaled, _mm_cmpord_pd(scaled, scaled));  // NaN: 0
    return _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(scaled, bottom), top));
  };
  for (; i + 8 <= count; i += 8) {
    __m128 a = _mm_loadu_ps(samples + i);
    __m128 b = _mm_loadu_ps(samples + i + 4);
    __m128i lowA = two(a), highA = two(_mm_movehl_ps(a, a));
    __m128i lowB = two(b), highB = two(_mm_movehl_ps(b, b));
    __m128i first = _mm_unpacklo_epi64(lowA, highA);
    __m128i second = _mm_unpacklo_epi64(lowB, highB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), _mm_packs_epi32(first, second));
  }
#endif
  for (; i < count; ++i) codes[i] = static_cast<short>(QuantizeSample(samples[i], 16) >> 16);
}

void ScaleCodes16(const short* codes, std::size_t count, float* samples) {
  const float scale = 1.0f / 32768.0f;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 scaleVector = _mm_set1_ps(scale);
  for (; i + 8 <= count; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
    __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_ps(samples + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scaleVector));
    _mm_storeu_ps(samples + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scaleVector));
  }
#endif
  for (; i < count; ++i) samples[i] = static_cast<float>(codes[i]) * scale;
}

namespace {

// sf_open_fd on a duplicate of `fd`, which the file owns and closes; `fd`
// stays the caller's. libsndfile 1.2 closes the descriptor of an open that
// fails even when told to leave it open, and a caller closing it again
// could close a file another thread has just opened under that number.
// libsndfile also keeps the error of a failed open in one variable for the
// whole process, which the next open on any thread overwrites ("No
// Error."): opens are made one at a time. On failure, `error` gets the
// message.
SNDFILE* OpenSoundFile(int fd, int mode, SF_INFO* info, std::string* error) {
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    if (error != nullptr) *error = std::strerror(errno);
    return nullptr;
  }
  static std::mutex openMutex;
  std::lock_guard lock(openMutex);
  SNDFILE* file = sf_open_fd(own, mode, info, SF_TRUE);
  if (file == nullptr && error != nullptr) *error = sf_strerror(nullptr);
  return file;
}

// Bytes per frame of the plain sample types, 0 for coded ones.
std::int64_t BytesPerFrame(int format, int channels) {
  int width = 0;
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      width = 1;
      break;
    case SF_FORMAT_PCM_16:
      width = 2;
      break;
    case SF_FORMAT_PCM_24:
      width = 3;
      break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      width = 4;
      break;
    case SF_FORMAT_DOUBLE:
      width = 8;
      break;
    default:
      break;
  }
  return static_cast<std::int64_t>(width) * channels;
}

// What the header promises, from libsndfile's log of the header: when a
// file is cut short libsndfile trims its frame count to the data present
// and logs the sizes the header gives, as "data : 384000 (should be
// 191956)" for WAV, "SSND : ..." and "Frames : 48000" for AIFF, or a fact
// chunk's "frames : 48000". Sizes of streamed headers that were never
// finished (0x7fffffff, 0xffffffff) promise nothing.
std::int64_t PromisedFrames(SNDFILE* file, const SF_INFO& info) {
  constexpr long long kUnfinishedSize = 0x7fff0000;
  std::int64_t promised = info.frames;
  std::vector<char> log(16384, '\0');
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()) - 1);
  const std::int64_t frameBytes = BytesPerFrame(info.format, info.channels);
  // Chunk sizes that count more than the samples: W64's chunk header, the
  // offset and block-size words of AIFF's SSND.
  const long long dataExtra = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64 ? 24 : 0;
  std::string text;
  for (const char* at = log.data(); *at != '\0'; ++at) {
    if (*at != '\n') {
      text += *at;
      if (at[1] != '\0') continue;
    }
    std::size_t first = text.find_first_not_of(' ');
    const char* line = first == std::string::npos ? "" : text.c_str() + first;
    long long value = 0;
    if (std::sscanf(line, "data : %lld", &value) == 1 && frameBytes > 0 &&
        value < kUnfinishedSize) {
      promised = std::max<std::int64_t>(promised, (value - dataExtra) / frameBytes);
    } else if (std::sscanf(line, "SSND : %lld", &value) == 1 && frameBytes > 0 &&
               value < kUnfinishedSize) {
      promised = std::max<std::int64_t>(promised, (value - 8) / frameBytes);
    } else if ((std::sscanf(line, "Frames : %lld", &value) == 1 ||
                std::sscanf(line, "frames : %lld", &value) == 1) &&
               value < kUnfinishedSize) {
      promised = std::max<std::int64_t>(promised, value);
    }
    text.clear();
  }
  return promised;
}

}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path) {
  int fd = STDIN_FILENO;
  if (path == "-" && isatty(STDIN_FILENO) == 1) {
    throw InputError("standard input is a terminal; redirect a file or a pipe into it for -");
  }
  if (path != "-") {
    // A FIFO blocks here until a writer opens it; a signal may end the wait.
    while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
      ThrowIfInterrupted();
    }
    if (fd < 0) throw InputError("cannot open " + name() + ": " + std::strerror(errno));
  }
  auto release = [&] {
    if (fd != STDIN_FILENO) close(fd);
  };
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
    release();
    throw InputError("cannot read " + name() + ": not a regular file");
  }
  if (S_ISREG(st.st_mode) && path != "-") opened_ = st;
  if (!S_ISREG(st.st_mode)) {
    // A pipe or the like: libsndfile reads few formats from a pipe, and a
    // pipe cannot tell how long it is.
    try {
      spoolFd_ = OpenAnonymousFile();
      CopyAll(fd, spoolFd_, "the copy of " + name());
    } catch (...) {
      release();
      if (spoolFd_ >= 0) close(spoolFd_);
      throw;
    }
    release();
    fd = spoolFd_;
    lseek(fd, 0, SEEK_SET);
  }
  SF_INFO info{};
  // The file reads through its own descriptor; standard input stays open.
  std::string error;
  file_ = OpenSoundFile(fd, SFM_READ, &info, &error);
  release();
  if (file_ == nullptr) throw InputError("cannot read " + name() + ": " + error);
  format_ = {info.format, info.channels, info.samplerate};
  readCodes16_ = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  if (info.samplerate <= 0) {
    sf_close(file_);
    file_ = nullptr;
    throw InputError("cannot read " + name() + ": no valid sample rate");
  }
  if (info.frames == SF_COUNT_MAX) {
    // A FLAC stream written to a pipe leaves its length open (0 in the
    // header), which libsndfile reports as the largest count: the length is
    // unknown, not promised, and is found by decoding the file once.
    lengthOpen_ = true;
    frames_ = CountFrames();
    promisedFrames_ = frames_;
  } else {
    frames_ = info.frames;
    promisedFrames_ = PromisedFrames(file_, info);
  }
}

std::int64_t AudioReader::CountFrames() {
  std::vector<float> scratch(static_cast<std::size_t>(kCountFrames) * format_.channels);
  std::int64_t count = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file_, scratch.data(), kCountFrames);
    if (got <= 0) break;
    count += got;
  }
  const bool failed = sf_error(file_) != SF_ERR_NO_ERROR;
  // With nothing in it there is nothing to go back to (and libsndfile's
  // FLAC seek fails on a file without frames).
  if (failed || (count > 0 && sf_seek(file_, 0, SEEK_SET) != 0)) {
    const std::string reason = sf_strerror(file_);
    sf_close(file_);
    file_ = nullptr;
    throw InputError("cannot read " + name() + ": " + reason);
  }
  return count;
}

bool AudioReader::lengthInHeader() const {
  if (lengthOpen_) return false;
  switch (format_.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
    case SF_FORMAT_AU:
    case SF_FORMAT_FLAC:
      return true;
    default:
      return false;
  }
}

std::string AudioReader::name() const { return path_ == "-" ? "standard input" : Quoted(path_); }

bool AudioReader::ChangedSinceOpened() const {
  if (!opened_) return false;
  struct stat now {};
  if (stat(path_.c_str(), &now) != 0) return true;
  const struct stat& then = *opened_;
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_size != then.st_size ||
         !same(now.st_mtim, then.st_mtim) || !same(now.st_ctim, then.st_ctim);
}

AudioReader::~AudioReader() {
  if (file_ != nullptr) sf_close(file_);
}

std::int64_t AudioReader::Read(float* interleaved, std::int64_t frames) {
  sf_count_t got = 0;
  if (readCodes16_) {
    codes16_.resize(static_cast<std::size_t>(frames) * format_.channels);
    got = sf_readf_short(file_, codes16_.data(), frames);
    if (got > 0) {
      ScaleCodes16(codes16_.data(), static_cast<std::size_t>(got) * format_.channels, interleaved);
    }
  } else {
    got = sf_readf_float(file_, interleaved, frames);
  }
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    throw RunError("cannot read " + name() + " after frame " + std::to_string(framesRead_ + got) +
                   ": " + sf_strerror(file_));
  }
  framesRead_ += got;
  return got;
}

bool EmptyFileReadsBack(const AudioFormat& format) {
  const int fd = OpenAnonymousFile();
  SF_INFO info{};
  info.format = format.format;
  info.channels = format.channels;
  info.samplerate = format.rate;
  SNDFILE* file = OpenSoundFile(fd, SFM_WRITE, &info, nullptr);
  bool readsBack = false;
  if (file != nullptr) {
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (sf_close(file) == 0 && lseek(fd, 0, SEEK_SET) == 0) {
      SF_INFO back{};
      SNDFILE* reread = OpenSoundFile(fd, SFM_READ, &back, nullptr);
      if (reread != nullptr) {
        float frame[2];
        readsBack = back.frames == 0 && back.channels == format.channels &&
                    sf_readf_float(reread, frame, 1) == 0;
        sf_close(reread);
      }
    }
  }
  close(fd);
  return readsBack;
}

AudioWriter::AudioWriter(const std::string& path, const AudioFormat& format,
                         Compression compression)
    : path_(path), format_(format), pcmBits_(PcmBits(format.format)) {
  SF_INFO info{};
  info.format = format.format;
  info.channels = format.channels;
  info.samplerate = format.rate;
  if (!sf_format_check(&info)) {
    throw InputError("cannot write " + DescribeFormat(format.format) + " with " +
                     std::to_string(format.channels) + " channel(s) at " +
                     std::to_string(format.rate) + " Hz");
  }
  target_ = std::make_unique<OutputTarget>(path);
  const bool ogg = (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
  const bool direct = target_->kind() == OutputTarget::Kind::File ||
                      (!ogg && (target_->seekable() || StreamsToPipe(format.format)));
  writeFd_ = direct ? target_->fd() : (spoolFd_ = OpenAnonymousFile());
  std::string error;
  file_ = OpenSoundFile(writeFd_, SFM_WRITE, &info, &error);
  if (file_ == nullptr) {
    // Nothing is written yet: the format refused the stream (Opus at
    // 44100 Hz, MP3 at 96000 Hz).
    throw InputError("cannot write " + Quoted(path) + " as " + DescribeFormat(format.format) +
                     ": " + error);
  }
  // The PEAK chunk of float WAV and AIFF files carries the time of writing.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Before the first sample: the encoders take their settings then.
  if (compression.bitrateMode >= 0) {
    sf_command(file_, SFC_SET_BITRATE_MODE, &compression.bitrateMode, sizeof(int));
  }
  if (compression.level >= 0.0 &&
      sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &compression.level, sizeof(double)) != SF_TRUE) {
    throw InputError("libsndfile refused --compression for " + DescribeFormat(format.format));
  }
  if (pcmBits_ == 0) {
    // Coded types (A-law, Vorbis, ...) clip instead of wrapping around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  const int subtype = format.format & SF_FORMAT_SUBMASK;
  limitToFullScale_ = pcmBits_ == 0 && subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
}

AudioWriter::~AudioWriter() {
  if (file_ != nullptr) sf_close(file_);
  if (spoolFd_ >= 0) close(spoolFd_);
  // target_ removes a temporary file unless it was committed.
}

void AudioWriter::Write(const float* interleaved, std::int64_t frames) {
  sf_count_t written = 0;
  if (pcmBits_ == 16) {
    std::size_t samples = static_cast<std::size_t>(frames) * format_.channels;
    codes16_.resize(samples);
    QuantizeSamples16(interleaved, samples, codes16_.data());
    written = sf_writef_short(file_, codes16_.data(), frames);
  } else if (pcmBits_ != 0) {
    std::size_t samples = static_cast<std::size_t>(frames) * format_.channels;
    codes_.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) codes_[i] = QuantizeSample(interleaved[i], pcmBits_);
    written = sf_writef_int(file_, codes_.data(), frames);
  } else if (limitToFullScale_) {
    std::size_t samples = static_cast<std::size_t>(frames) * format_.channels;
    limited_.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) {
      const float x = interleaved[i];
      limited_[i] = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    }
    written = sf_writef_float(file_, limited_.data(), frames);
  } else {
    written = sf_writef_float(file_, interleaved, frames);
  }
  if (written != frames) {
    throw RunError("cannot write " + Quoted(path_) + ": " + sf_strerror(file_));
  }
}

void AudioWriter::Commit() {
  int status = sf_close(file_);
  file_ = nullptr;
  if (status != 0) throw RunError("cannot write " + Quoted(path_) + ": " + sf_error_number(status));
  if ((format_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && !FixOggSerial(writeFd_)) {
    throw RunError("cannot write " + Quoted(path_) + ": its Ogg pages could not be rewritten");
  }
  if (spoolFd_ >= 0) {
    if (lseek(spoolFd_, 0, SEEK_SET) != 0) {
      throw RunError("cannot write " + Quoted(path_) + ": " + std::strerror(errno));
    }
    CopyAll(spoolFd_, target_->fd(), Quoted(path_));
  }
  target_->Commit();
}

}  // namespace zvk_host
