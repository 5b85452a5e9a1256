// libsndfile draws an Ogg stream's serial number from the clock, so two runs
// on the same input would differ in it. The writer sets every page's serial
// to one fixed number afterwards (and the page checksum with it), which
// makes Ogg output reproducible; decoders do not care which number it is.
#pragma once

#include <cstdint>

namespace zvk_host {

inline constexpr std::uint32_t kOggSerial = 0x7a766b31;  // "zvk1"

// Rewrites the pages of the Ogg file open on `fd` (read-write, seekable) in
// place. Returns false when the file is not a sequence of Ogg pages or a read
// or write fails; the file is then left as far as it got.
bool FixOggSerial(int fd, std::uint32_t serial = kOggSerial);

// The Ogg page checksum (CRC-32, polynomial 0x04c11db7, no reflection, zero
// start) of `size` bytes.
std::uint32_t OggChecksum(const unsigned char* data, std::size_t size);

}  // namespace zvk_host
