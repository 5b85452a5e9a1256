/*
 * Decides which container and sample type an output file gets, and words a note when the sample
 * type differs from the input's. ChooseOutputFormat settles the major format first, through
 * FormatNamed. Unless that name fixes a coding or float output is asked for, it then walks the
 * list from Preferences and takes the first type libsndfile says it can write with this channel
 * count and rate. Names or combinations that cannot be used end in an InputError.
 */
#include "host/output_format.h"

#include <sndfile.h>

#include <array>
#include <cctype>
#include <vector>

#include "host/audio_file.h"
#include "host/errors.h"
#include "host/messages.h"

namespace zvk_host {
namespace {

// A subtype of 0 leaves the sample type to be chosen from the input's; a nonzero one fixes the
// coding, as for Vorbis or MP3.
struct FormatName {
  std::string_view name;
  NamedFormat format;
};

// The common names first; any other extension libsndfile lists for a major
// format it writes is looked up in its own table.
constexpr std::array<FormatName, 16> kFormatNames = {{
    {"wav", {SF_FORMAT_WAV, 0}},
    {"wave", {SF_FORMAT_WAV, 0}},
    {"flac", {SF_FORMAT_FLAC, 0}},
    {"ogg", {SF_FORMAT_OGG, SF_FORMAT_VORBIS}},
    {"oga", {SF_FORMAT_OGG, SF_FORMAT_VORBIS}},
    {"vorbis", {SF_FORMAT_OGG, SF_FORMAT_VORBIS}},
    {"opus", {SF_FORMAT_OGG, SF_FORMAT_OPUS}},
    {"aif", {SF_FORMAT_AIFF, 0}},
    {"aiff", {SF_FORMAT_AIFF, 0}},
    {"aifc", {SF_FORMAT_AIFF, 0}},
    {"caf", {SF_FORMAT_CAF, 0}},
    {"w64", {SF_FORMAT_W64, 0}},
    {"au", {SF_FORMAT_AU, 0}},
    {"snd", {SF_FORMAT_AU, 0}},
    {"mp3", {SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III}},
    {"rf64", {SF_FORMAT_RF64, 0}},
}};

// Sample types by kind: PCM of some bits, floating point, or coded.
struct SampleKind {
  enum { Pcm, Float, Double, Coded } kind;
  int bits;
};

// ALAC types count as PCM of their depth, with 20 bits rounded up to 24. Every type not listed
// counts as coded with 16 bits, which makes 16-bit PCM the first PCM choice for decoded material.
SampleKind KindOf(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return {SampleKind::Pcm, 8};
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
      return {SampleKind::Pcm, 16};
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
      return {SampleKind::Pcm, 24};
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
      return {SampleKind::Pcm, 32};
    case SF_FORMAT_FLOAT:
      return {SampleKind::Float, 32};
    case SF_FORMAT_DOUBLE:
      return {SampleKind::Double, 64};
    default:
      return {SampleKind::Coded, 16};
  }
}

// The sample types to try, nearest first, for an input sample type: the
// same one; PCM of as many bits, then more, then float; or for float the
// wider types first; then narrower PCM; coded types last.
std::vector<int> Preferences(int inputSubtype) {
  // For 16-bit PCM the order is 16, 24, 32, float, double, then signed and unsigned 8 bits, then
  // the coded types. Repeated entries do no harm, since the caller stops at the first one that can
  // be written.
  const int pcm[] = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32};
  std::vector<int> order{inputSubtype};
  SampleKind in = KindOf(inputSubtype);
  if (in.kind == SampleKind::Float || in.kind == SampleKind::Double) {
    if (in.kind == SampleKind::Float)
      order.insert(order.end(), {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE});
    else
      order.insert(order.end(), {SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT});
    order.insert(order.end(), {SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                               SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8});
  } else {
    for (int p : pcm) {
      if (KindOf(p).bits >= in.bits) order.push_back(p);
      // Signed and unsigned 8-bit are placed side by side for 8-bit input, so a container that has
      // only one of them, such as WAV with unsigned, still keeps the depth.
      if (p == SF_FORMAT_PCM_S8 && in.bits == 8) order.push_back(SF_FORMAT_PCM_U8);
    }
    order.insert(order.end(), {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE});
    // Runs from wide to narrow so that as little depth as possible is lost: 32-bit input falls
    // back to 24 before 16.
    for (int i = 3; i >= 0; --i) {
      if (KindOf(pcm[i]).bits < in.bits) order.push_back(pcm[i]);
    }
    order.push_back(SF_FORMAT_PCM_U8);
  }
  order.insert(order.end(),
               {SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_ALAC_24,
                SF_FORMAT_ALAC_16, SF_FORMAT_ULAW, SF_FORMAT_ALAW, SF_FORMAT_GSM610});
  return order;
}

// Covers the MPEG layers, Vorbis and Opus. Other coded types, such as u-law, answer false and so
// may be carried into another container unchanged.
bool Compressed(int subtype) {
  switch (subtype) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

// Asks libsndfile about the whole combination, since a format may be valid in itself and still not
// allow this channel count or rate.
bool Writable(int format, int channels, int rate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  return sf_format_check(&info) != 0;
}

// Relies on the description reading "major, subtype"; without that separator the full text is
// returned.
std::string SubtypeName(int format) {
  std::string both = DescribeFormat(format);
  std::size_t comma = both.find(", ");
  return comma == std::string::npos ? both : both.substr(comma + 2);
}

std::string MajorName(int format) {
  std::string both = DescribeFormat(format);
  return both.substr(0, both.find(", "));
}

}  // namespace

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is required, because tolower is undefined for negative values other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<NamedFormat> FormatNamed(std::string_view name) {
  const std::string key = Lower(name);
  if (key.empty()) return std::nullopt;
  // This table is searched before libsndfile's because its entries can also fix a coding; the
  // library lookup below leaves the subtype at 0.
  for (const FormatName& entry : kFormatNames) {
    if (entry.name == key) return entry.format;
  }
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    // The format field carries the index into this query and returns holding the format's code.
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) != 0) continue;
    if (info.extension != nullptr && key == info.extension) {
      return NamedFormat{info.format & SF_FORMAT_TYPEMASK, 0};
    }
  }
  return std::nullopt;
}

// Only the last path component is examined: "a.b/take" and ".wav" have no extension, "mix.old.WAV"
// gives "wav", and a trailing dot gives an empty one.
std::string ExtensionOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  return Lower(name.substr(dot + 1));
}

OutputFormatChoice ChooseOutputFormat(const std::string& output, const std::string& type,
                                      int inputFormat, int channels, int rate, bool floatOutput) {
  // The input's own container is the default, used when there is neither a --type nor an
  // extension, as with "-" for standard output.
  NamedFormat named{inputFormat & SF_FORMAT_TYPEMASK, 0};
  // An explicit type wins over the extension, which is then not even looked at.
  if (!type.empty()) {
    auto found = FormatNamed(type);
    if (!found)
      throw InputError("--type " + Quoted(type) +
                       " names no format zvk-process writes (see --help)");
    named = *found;
  } else if (std::string extension = ExtensionOf(output); !extension.empty()) {
    auto found = FormatNamed(extension);
    if (!found) {
      throw InputError("cannot tell the format of " + Quoted(output) + " from '." +
                       Quoted(extension) + "'; name it with --type (see --help)");
    }
    named = *found;
  }

  const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;
  auto cannot = [&](int format) {
    return InputError("cannot write " + DescribeFormat(format) + " with " +
                      std::to_string(channels) + " channel(s) at " + std::to_string(rate) + " Hz");
  };
  // Decoded MP3, Vorbis or Opus in another major format gets the nearest
  // PCM type that format has.
  const bool recoded =
      Compressed(inputSubtype) && named.major != (inputFormat & SF_FORMAT_TYPEMASK);
  OutputFormatChoice choice;
  // Float output excludes names with a fixed coding, so asking for it with "ogg" or "mp3" is an
  // error. No note is made on this path.
  if (floatOutput) {
    choice.format = named.major | SF_FORMAT_FLOAT;
    if (named.subtype != 0 || !Writable(choice.format, channels, rate)) throw cannot(choice.format);
    return choice;
  }
  if (named.subtype != 0) {
    choice.format = named.major | named.subtype;
    if (!Writable(choice.format, channels, rate)) throw cannot(choice.format);
  } else {
    // For an MP3 input and a WAV output, the MPEG type heads the list and is skipped as recoded,
    // so 16-bit PCM is tried next and taken.
    for (int subtype : Preferences(inputSubtype)) {
      // A compressed coding is kept only by its own major format: WAV
      // passes the check for MPEG Layer III but cannot write it.
      if (recoded && subtype == inputSubtype) continue;
      if (Writable(named.major | subtype, channels, rate)) {
        choice.format = named.major | subtype;
        break;
      }
    }
    // The format is still 0 only when no candidate was writable; the message then names the
    // combination with the input's own sample type.
    if (choice.format == 0) throw cannot(named.major | inputSubtype);
  }
  // A note is made only when the sample type changed. Keeping it while changing the container,
  // such as 16-bit WAV to 16-bit AIFF, passes silently.
  if ((choice.format & SF_FORMAT_SUBMASK) != inputSubtype) {
    const std::string holds = (output == "-" ? std::string("standard output") : Quoted(output)) +
                              " holds " + SubtypeName(choice.format);
    // A coded format (Vorbis, Opus, MP3) has its one coding; the others
    // lacked IN's sample type.
    choice.note =
        named.subtype != 0 ? holds + " (coded) instead of " + SubtypeName(inputFormat)
        : recoded ? holds + ", the nearest PCM type to the decoded " + SubtypeName(inputFormat) +
                        " of the input"
                  : holds + ": " + MajorName(choice.format) + " has no " + SubtypeName(inputFormat);
  }
  return choice;
}

bool StreamsToPipe(int format) {
  // The subtype is masked off, so the container alone decides: AU answers true with any sample
  // type, WAV and FLAC answer false.
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_AU:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
    case SF_FORMAT_RAW:
      return true;
    default:
      return false;
  }
}

}  // namespace zvk_host
