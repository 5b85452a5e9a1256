// OUT's format: the major format follows --type or OUT's extension (IN's
// when neither names one), and the sample type stays IN's where that format
// has it, otherwise the nearest one it has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk_host {

// A libsndfile major format, with the coding it implies (Vorbis for .ogg,
// Opus for .opus, Layer III for .mp3), or 0 for "choose the nearest".
struct NamedFormat {
  int major = 0;
  int subtype = 0;
};

// The text in ASCII lower case, as format names and extensions are compared.
std::string Lower(std::string_view text);

// The format a name stands for: an extension or a --type word, any case
// ("flac", "AIFF", "oga"). Nothing for a name no writable format has.
std::optional<NamedFormat> FormatNamed(std::string_view name);

// The extension of the last path component, lower-case, without the dot;
// empty for none ("out", ".hidden", "-").
std::string ExtensionOf(const std::string& path);

struct OutputFormatChoice {
  int format = 0;    // major | subtype
  std::string note;  // why the sample type is not IN's, or empty
};

// Chooses OUT's format for `inputFormat`. `type` is --type (empty for
// none); `floatOutput` asks for 32-bit float. Throws InputError when OUT's
// extension or `type` names no format, or the format cannot hold the
// stream (channels, rate, float).
OutputFormatChoice ChooseOutputFormat(const std::string& output, const std::string& type,
                                      int inputFormat, int channels, int rate, bool floatOutput);

// The formats libsndfile writes to a pipe as it goes, without seeking back
// to finish a header. Not FLAC: its writer seeks back to fill in the
// length and MD5, and on a pipe appends that header instead, which breaks
// the stream for every decoder.
bool StreamsToPipe(int format);

}  // namespace zvk_host
