/*
 * Walks an Ogg file page by page, stamps one serial number into each page header and recomputes
 * the page checksum to match. FixOggSerial loads a whole page into memory, because the checksum
 * covers header, segment table and body together. It uses positioned reads and writes, so the
 * descriptor's own file position does not move.
 */
#include "host/ogg_serial.h"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace zvk_host {
namespace {

constexpr std::size_t kHeaderSize = 27;
constexpr std::size_t kSerialOffset = 14;
constexpr std::size_t kChecksumOffset = 22;
constexpr std::size_t kSegmentCountOffset = 26;

// Entry i is the remainder of byte i shifted through eight steps, built at compile time. Entry 1
// reaches the top bit after seven shifts, and the eighth leaves 0x04c11db7.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

// Shifting out the bytes gives the order Ogg requires whatever the machine's own byte order.
void PutLittleEndian(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// pread may return fewer bytes than asked, so it is repeated; end of file and an error both give
// false. A size of zero succeeds without reading.
bool ReadExactly(int fd, unsigned char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t got = pread(fd, data, size, offset);
    if (got <= 0) return false;
    data += got;
    offset += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::uint32_t OggChecksum(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kTable[((crc >> 24) ^ data[i]) & 0xff];
  return crc;
}

bool FixOggSerial(int fd, std::uint32_t serial) {
  std::vector<unsigned char> page;
  off_t offset = 0;
  for (;;) {
    unsigned char header[kHeaderSize];
    ssize_t got = pread(fd, header, kHeaderSize, offset);
    // Only a file ending exactly on a page boundary succeeds; a partial header fails the next
    // test.
    if (got == 0) return true;  // the end, between pages
    if (got != static_cast<ssize_t>(kHeaderSize) || std::memcmp(header, "OggS", 4) != 0) {
      return false;
    }
    const std::size_t segments = header[kSegmentCountOffset];
    page.assign(header, header + kHeaderSize);
    page.resize(kHeaderSize + segments);
    if (!ReadExactly(fd, page.data() + kHeaderSize, segments, offset + kHeaderSize)) return false;
    std::size_t body = 0;
    // The segment table's bytes add up to the body size: lengths 255, 255 and 10 give 520, and a
    // page of 27 + 3 + 520 = 550 bytes.
    for (std::size_t s = 0; s < segments; ++s) body += page[kHeaderSize + s];
    const std::size_t headerSize = kHeaderSize + segments;
    page.resize(headerSize + body);
    if (!ReadExactly(fd, page.data() + headerSize, body, offset + headerSize)) return false;

    PutLittleEndian(&page[kSerialOffset], serial);
    // The checksum is defined over a page whose checksum field is zero, so the field is cleared
    // first, after the new serial is in place.
    PutLittleEndian(&page[kChecksumOffset], 0);
    PutLittleEndian(&page[kChecksumOffset], OggChecksum(page.data(), page.size()));
    // Serial, sequence number and checksum lie together.
    if (pwrite(fd, &page[kSerialOffset], 12, offset + kSerialOffset) != 12) return false;
    offset += static_cast<off_t>(page.size());
  }
}

}  // namespace zvk_host
