/*
 * Translates the text of --compression into libsndfile's level from 0 to 1, where a higher level
 * means a smaller file. CompressionFor picks the format's range, Number parses and checks the text
 * against it, and Level maps the value onto the scale. Bitrates and Vorbis quality run against
 * that scale and are inverted, while FLAC levels run with it and are only divided.
 */
#include "host/compression.h"

#include <sndfile.h>

#include <cstdlib>

#include "host/errors.h"

namespace zvk_host {
namespace {

// MPEG-1 Layer III from 32000 Hz up; below, MPEG-2 with half the bitrates.
constexpr int kMpeg1MinRate = 32000;
// Each pair is {low, high}, the order Level() and Number() index.
constexpr double kMpeg1Kbps[2] = {32.0, 320.0};
constexpr double kMpeg2Kbps[2] = {8.0, 160.0};
constexpr double kOpusKbpsPerChannel[2] = {6.0, 256.0};
constexpr double kVorbisQuality[2] = {-1.0, 10.0};
constexpr double kFlacLevels = 8.0;

double Number(const std::string& option, const std::string& text, double low, double high,
              const char* unit) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, since strtod then stops at the terminator as it does after a
  // full parse. "128k" fails on the leftover k. The negated range test also refuses "nan", which
  // compares false with everything.
  if (text.empty() || *end != '\0' || !(value >= low && value <= high)) {
    throw InputError(option + " for this format takes " + unit + " from " +
                     std::to_string(static_cast<int>(low)) + " to " +
                     std::to_string(static_cast<int>(high)) + ", got '" + text + "'");
  }
  return value;
}

// The level that puts `value` where the range [low, high] maps 1 to low
// and 0 to high.
double Level(double value, const double (&range)[2]) {
  // With 32 to 320, 128 kb/s gives (320 - 128) / 288, about 0.67.
  return (range[1] - value) / (range[1] - range[0]);
}

}  // namespace

Compression CompressionFor(int format, int rate, int channels, const std::string& value) {
  const std::string option = "--compression";
  const int major = format & SF_FORMAT_TYPEMASK;
  const int subtype = format & SF_FORMAT_SUBMASK;
  Compression c;
  // MP3 and FLAC are recognised by major format, Opus and Vorbis by subtype, because those two are
  // codings inside a container. Only MP3 sets bitrateMode; the others leave it at -1.
  if (major == SF_FORMAT_MPEG) {
    const double(&range)[2] = rate >= kMpeg1MinRate ? kMpeg1Kbps : kMpeg2Kbps;
    c.level = Level(Number(option, value, range[0], range[1], "kb/s"), range);
    c.bitrateMode = SF_BITRATE_MODE_CONSTANT;
  } else if (subtype == SF_FORMAT_OPUS) {
    // The range grows with the channels: stereo accepts 12 to 512 kb/s, and 96 gives (512 - 96) /
    // 500 = 0.832.
    const double perChannel[2] = {kOpusKbpsPerChannel[0] * channels,
                                  kOpusKbpsPerChannel[1] * channels};
    c.level = Level(Number(option, value, perChannel[0], perChannel[1], "kb/s"), perChannel);
  } else if (subtype == SF_FORMAT_VORBIS) {
    c.level = Level(Number(option, value, kVorbisQuality[0], kVorbisQuality[1], "a quality"),
                    kVorbisQuality);
  } else if (major == SF_FORMAT_FLAC) {
    // Not inverted: level 5 gives 5 / 8 = 0.625.
    c.level = Number(option, value, 0.0, kFlacLevels, "a level") / kFlacLevels;
  } else {
    throw InputError(option +
                     " applies to MP3 (kb/s), Opus (kb/s), Vorbis (quality) and FLAC (level); "
                     "this OUT is neither");
  }
  return c;
}

// Repeats the text as typed without checking it, and describes any format not matched above as a
// level. It therefore expects a format and value that CompressionFor has accepted.
std::string DescribeCompression(int format, const std::string& value) {
  const int major = format & SF_FORMAT_TYPEMASK;
  const int subtype = format & SF_FORMAT_SUBMASK;
  if (major == SF_FORMAT_MPEG) return value + " kb/s, constant";
  if (subtype == SF_FORMAT_OPUS) return value + " kb/s, variable";
  if (subtype == SF_FORMAT_VORBIS) return "quality " + value + ", variable";
  return "level " + value;
}

}  // namespace zvk_host
