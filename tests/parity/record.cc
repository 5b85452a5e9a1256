/*
 * Packs typed vectors into records of raw bytes and moves lists of records to and from a binary
 * file. Put and Take carry the 32-bit fields in the machine's own byte order, so writer and reader
 * must handle the same fields in the same sequence. The file has no count of records; the reader
 * goes on until the data ends.
 */
#include "tests/parity/record.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// The kind passed in must have the width of T, because count() divides by it: three doubles make
// 24 bytes, and 24 / 8 gives 3 again.
template <typename T>
Record Make(std::string name, RecordKind kind, const std::vector<T>& values) {
  Record record{std::move(name), kind, std::vector<std::uint8_t>(values.size() * sizeof(T))};
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(record.bytes.data(), values.data(), record.bytes.size());
  return record;
}

void Put(std::ofstream& out, std::uint32_t value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint32_t Take(std::ifstream& in) {
  std::uint32_t value = 0;
  in.read(reinterpret_cast<char*>(&value), sizeof value);
  return value;
}

}  // namespace

Record MakeRecord(std::string name, const std::vector<float>& values) {
  return Make(std::move(name), RecordKind::Float32, values);
}
Record MakeRecord(std::string name, const std::vector<std::int32_t>& values) {
  return Make(std::move(name), RecordKind::Int32, values);
}
Record MakeRecord(std::string name, const std::vector<double>& values) {
  return Make(std::move(name), RecordKind::Float64, values);
}

void WriteRecords(const std::string& path, const std::vector<Record>& records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(path + ": cannot write");
  for (const Record& record : records) {
    Put(out, static_cast<std::uint32_t>(record.name.size()));
    out.write(record.name.data(), static_cast<std::streamsize>(record.name.size()));
    Put(out, static_cast<std::uint32_t>(record.kind));
    Put(out, static_cast<std::uint32_t>(record.count()));
    out.write(reinterpret_cast<const char*>(record.bytes.data()),
              static_cast<std::streamsize>(record.bytes.size()));
  }
  if (!out) throw std::runtime_error(path + ": write failed");
}

std::vector<Record> ReadRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  std::vector<Record> records;
  // End of file is legal only here, between records; inside a record it ends in the truncated
  // error below. An empty file gives an empty list.
  while (in.peek() != std::ifstream::traits_type::eof()) {
    Record record;
    record.name.resize(Take(in));
    in.read(record.name.data(), static_cast<std::streamsize>(record.name.size()));
    const std::uint32_t kind = Take(in);
    if (kind > static_cast<std::uint32_t>(RecordKind::Float64)) {
      throw std::runtime_error(path + ": unknown record kind");
    }
    record.kind = static_cast<RecordKind>(kind);
    // The kind must be set before this line, since width() depends on it.
    record.bytes.resize(static_cast<std::size_t>(Take(in)) * record.width());
    in.read(reinterpret_cast<char*>(record.bytes.data()),
            static_cast<std::streamsize>(record.bytes.size()));
    if (!in) throw std::runtime_error(path + ": truncated");
    records.push_back(std::move(record));
  }
  return records;
}
