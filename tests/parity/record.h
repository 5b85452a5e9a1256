// One named series of results, and the file that holds a list of them:
// per record a 32-bit name length, the name, a 32-bit kind, a 32-bit value
// count and the values as raw little-endian bytes. Both platforms write the
// same layout, so files from Linux and from Windows compare byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class RecordKind : std::uint32_t { Float32 = 0, Int32 = 1, Float64 = 2 };

struct Record {
  std::string name;
  RecordKind kind = RecordKind::Float32;
  std::vector<std::uint8_t> bytes;  // count × the kind's width

  std::size_t width() const { return kind == RecordKind::Float64 ? 8 : 4; }
  std::size_t count() const { return bytes.size() / width(); }
};

Record MakeRecord(std::string name, const std::vector<float>& values);
Record MakeRecord(std::string name, const std::vector<std::int32_t>& values);
Record MakeRecord(std::string name, const std::vector<double>& values);

// Both throw std::runtime_error on an I/O or format error.
void WriteRecords(const std::string& path, const std::vector<Record>& records);
std::vector<Record> ReadRecords(const std::string& path);
