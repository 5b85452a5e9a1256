/*
 * Moves float frames between callers and sound files through libsndfile. Both classes do their
 * checks in the constructor and throw there, so a constructed object holds an open handle. The
 * writer works out its PCM depth once, and that decides whether Write sends samples through
 * QuantizeSample as integers or hands the floats on. The calls on a writer are any number of
 * Writes, then one Commit as the last.
 */
#include "tools/process/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "tools/process/errors.h"
#include "tools/process/temp_file.h"

namespace zvk_process {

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

bool ExtensionContradicts(const std::string& path, int format) {
  // A dot before the last slash belongs to a directory: "a.b/take" has no extension and
  // contradicts nothing.
  std::size_t dot = path.find_last_of('.');
  std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
  bool known = false;
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    // The index goes in through info.format, and the call replaces it with the major format's
    // code.
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) != 0) continue;
    if (info.extension == nullptr || extension != info.extension) continue;
    // Several major formats may share an extension, so one mismatch settles nothing: the search
    // goes on, and any match clears the name.
    if ((info.format & SF_FORMAT_TYPEMASK) == (format & SF_FORMAT_TYPEMASK)) return false;
    known = true;
  }
  return known;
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
  // With 16 bits full is 32768: 0.5 gives 16384, and 1.0 gives 32768, which is clamped to 32767.
  // Clamping before the cast also keeps infinities and huge samples within the integer's range.
  double code = std::nearbyint(static_cast<double>(sample) * full);
  if (code > full - 1.0) code = full - 1.0;
  if (code < -full) code = -full;
  // The shift is done unsigned because a negative code may not be shifted portably; code -1 at 16
  // bits becomes -65536.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(code))
                                   << (32 - bits));
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InputError("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw InputError("cannot read " + path + ": not a regular file");
  }
  SF_INFO info{};
  file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (file_ == nullptr) {
    close(fd);  // sf_open_fd leaves the descriptor open on failure
    throw InputError("cannot read " + path + ": " + sf_strerror(nullptr));
  }
  format_ = {info.format, info.channels, info.samplerate};
  frames_ = info.frames;
  if (info.samplerate <= 0) {
    // A constructor that throws never reaches its destructor, so the handle is closed here.
    sf_close(file_);
    file_ = nullptr;
    throw InputError("cannot read " + path + ": no valid sample rate");
  }
}

AudioReader::~AudioReader() {
  if (file_ != nullptr) sf_close(file_);
}

std::int64_t AudioReader::Read(float* interleaved, std::int64_t frames) {
  sf_count_t got = sf_readf_float(file_, interleaved, frames);
  // A short count is either the end of the file or a failure; only the handle's error state tells
  // them apart.
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    throw RunError("cannot read " + path_ + ": " + sf_strerror(file_));
  }
  return got;
}

AudioWriter::AudioWriter(const std::string& path, const AudioFormat& format)
    : path_(path), format_(format), pcmBits_(PcmBits(format.format)) {
  SF_INFO info{};
  info.format = format.format;
  info.channels = format.channels;
  info.samplerate = format.rate;
  // Checked before the temporary file exists, so a refused format touches nothing on disk.
  if (!sf_format_check(&info)) {
    throw InputError("cannot write " + DescribeFormat(format.format) + " with " +
                     std::to_string(format.channels) + " channel(s) at " +
                     std::to_string(format.rate) + " Hz");
  }
  auto temp = std::make_unique<TempFile>(path);
  // SF_FALSE leaves the descriptor with temp, so sf_close does not close it.
  file_ = sf_open_fd(temp->fd(), SFM_WRITE, &info, SF_FALSE);
  if (file_ == nullptr) {
    throw RunError("cannot write " + path + ": " + sf_strerror(nullptr));
  }
  if (pcmBits_ == 0) {
    // Coded types (A-law, Vorbis, ...) clip instead of wrapping around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  tempPath_ = temp->path();
  temp_ = std::move(temp);
}

AudioWriter::~AudioWriter() {
  // Runs before the members are destroyed, so libsndfile finishes while temp_ still exists.
  if (file_ != nullptr) sf_close(file_);
  // temp_ removes the temporary file unless it was committed.
}

void AudioWriter::Write(const float* interleaved, std::int64_t frames) {
  sf_count_t written = 0;
  if (pcmBits_ != 0) {
    std::size_t samples = static_cast<std::size_t>(frames) * format_.channels;
    codes_.resize(samples);
    // Left-justified codes carry the depth in their top bits, so libsndfile has nothing left to
    // round.
    for (std::size_t i = 0; i < samples; ++i) codes_[i] = QuantizeSample(interleaved[i], pcmBits_);
    written = sf_writef_int(file_, codes_.data(), frames);
  } else {
    written = sf_writef_float(file_, interleaved, frames);
  }
  if (written != frames) {
    throw RunError("cannot write " + path_ + ": " + sf_strerror(file_));
  }
}

void AudioWriter::Commit() {
  // Closing writes out what libsndfile still holds, so its failure must stop the commit. The
  // handle is gone either way, and clearing file_ keeps the destructor from closing it twice.
  int status = sf_close(file_);
  file_ = nullptr;
  if (status != 0) throw RunError("cannot write " + path_ + ": " + sf_error_number(status));
  temp_->Commit();
}

}  // namespace zvk_process
