// --compression (sox's -C): how hard a coded OUT is compressed, in each
// format's own terms, mapped onto libsndfile's one compression level. The
// mappings are libsndfile 1.2's, measured on 20 s of stereo noise and tone:
//   MP3    a constant bitrate in kb/s: 32 to 320 at 32000 Hz and above
//          (MPEG-1; level 0 gives 320, 1 gives 32, linear between), 8 to 160
//          below (MPEG-2); the encoder takes the nearest bitrate it has.
//   Opus   a target bitrate in kb/s for the whole stream, 6 to 256 per
//          channel (level 0 gives 256 per channel, 1 gives 6, linear);
//          variable, as Opus is.
//   Vorbis a quality from -1 to 10 as oggenc and sox take it (level 0 is
//          10, 1 is -1, linear): variable bitrate.
//   FLAC   a compression level from 0 to 8 (level = value / 8), lossless.
// Without --compression every format keeps libsndfile's default (variable
// bitrate for MP3, Opus and Vorbis; FLAC level 5).
#pragma once

#include <string>

namespace zvk_host {

struct Compression {
  double level = -1.0;   // libsndfile's compression level, 0 to 1; negative for the default
  int bitrateMode = -1;  // SF_BITRATE_MODE_*, or -1 for the default
};

// The setting for `value` (the option's text) in `format` (major |
// subtype) at `rate`, with `channels`. Throws InputError for a format
// without a setting or a value outside its range.
Compression CompressionFor(int format, int rate, int channels, const std::string& value);

// "128 kb/s, constant" and the like: what the setting asks, for the summary.
std::string DescribeCompression(int format, const std::string& value);

}  // namespace zvk_host
