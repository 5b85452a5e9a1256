/*
 * Renders the rows of a batch as CSV or JSON and reads such a report back, so that a resumed run
 * can carry over figures. ReportFields turns a row into texts in the order of ReportColumns, and
 * both writers go through it, so the two formats hold the same values. ReadReport reverses either
 * format into maps from column name to text, and KeepEarlierFigures copies those texts into
 * skipped rows, from which ReportFields emits them unchanged. The column order and the index of
 * the first number column therefore bind the writers and the carrying over together.
 */
#include "tools/process/batch_report.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/errors.h"
#include "host/output_format.h"
#include "host/output_target.h"
#include "tools/process/host_layer.h"

namespace zvk_process {
namespace {

// Which columns hold numbers, which JSON writes unquoted.
constexpr std::size_t kFirstNumberColumn = 7;

// NaN stands for "no value" and becomes an empty field. Infinity is spelled out here, so that the
// text does not depend on how printf writes it.
std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// Quotes only where a separator, quote or line break would split the field, and doubles the quotes
// inside: a"b becomes "a""b". ParseCsv undoes exactly this.
std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// bytes there are none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a cut sequence).
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  // A lead of C0 or C1 could only start an overlong form of an ASCII character, so two-byte
  // sequences begin at C2.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate, D800 to DFFF.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // The length is tested first, so that a sequence cut off by the end of the text is refused
  // before its second byte is read.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

// A JSON string of `text`. Names are bytes: one that is not UTF-8 keeps
// each stray byte as the lone surrogate U+DC80 + (byte - 0x80), as
// Python's surrogateescape decodes it, so that the JSON is valid UTF-8 and
// the name's bytes can be had back (os.fsencode).
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // Room for a backslash, u, four hex digits and the closing null: seven of the eight bytes.
    char escaped[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else if (byte < 0x80) {
      out += c;
    } else if (const std::size_t length = Utf8SequenceAt(text, i); length != 0) {
      out.append(text, i, length);
      // The loop's own ++i steps over the last byte of the sequence.
      i += length - 1;
    } else {
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", 0xdc00 + byte);
      out += escaped;
    }
  }
  return out + "\"";
}

}  // namespace

const char* StatusName(BatchStatus status) {
  switch (status) {
    case BatchStatus::Ok:
      return "ok";
    case BatchStatus::Skipped:
      return "skipped";
    case BatchStatus::BadInput:
      return "bad-input";
    case BatchStatus::Failed:
      return "failed";
    case BatchStatus::Stopped:
      return "stopped";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new status lacks a name.
  return "failed";
}

std::string LiftLine(const BatchRow& row) {
  // From the figures as the report writes them, so that a line made from
  // the report (python3 -m zvktech.batch) says the same.
  const auto asWritten = [](double value, int decimals) {
    // Rounds by way of the text. A mean of 0.7496 is written 0.750 and then shown as +0.8, where
    // the raw value would give +0.7. An empty field comes back as NaN.
    const std::string text = Fixed(value, decimals);
    return text.empty() ? NAN : std::strtod(text.c_str(), nullptr);
  };
  const double mean = asWritten(row.meanLiftDb, 3);
  const double above = asWritten(row.liftAboveSeconds, 1);
  char text[160];
  if (std::isnan(mean)) {
    std::snprintf(text, sizeof(text), "no lift measured: the input is below -45 dBFS RMS");
  } else {
    std::snprintf(text, sizeof(text), "lift %+.1f dB mean, %+.1f dB sustained, %.1f s above 3 dB",
                  mean, asWritten(row.sustainedLiftDb, 3), above);
  }
  std::string line = text;
  const double onset = asWritten(row.liftOnsetDbfs, 1);
  // The hint needs a known onset and no time above 3 dB after rounding to 0.1 s, so 0.04 s counts
  // as none. The negated comparison also lets an unknown loudness (NaN) through to the hint, and
  // -inf, a silent reference, compares as below the onset.
  if (!std::isnan(onset) && above == 0.0 && !(asWritten(row.referenceLoudestDbfs, 1) >= onset)) {
    line +=
        "; the reference never reached the level that lifts (raise reference-gain-db, or "
        "--calibrate)";
  }
  return line;
}

std::string FileLine(const BatchRow& row) {
  return row.input + ": " + (row.roles.empty() ? "" : row.roles + "; ") + LiftLine(row);
}

// Texts come first, then the numbers from kFirstNumberColumn on, with the file's own wall time
// last. A new column has to go into ReportFields at the same position, or the values shift under
// the wrong names.
const std::vector<std::string>& ReportColumns() {
  static const std::vector<std::string> columns{"path",
                                                "reference",
                                                "output",
                                                "status",
                                                "error",
                                                "notes",
                                                "roles",
                                                "duration_s",
                                                "rate_hz",
                                                "engine_rate_hz",
                                                "channels",
                                                "peak_in_dbfs",
                                                "rms_in_dbfs",
                                                "peak_out_dbfs",
                                                "rms_out_dbfs",
                                                "full_scale_in",
                                                "full_scale_out",
                                                "mean_lift_db",
                                                "max_lift_db",
                                                "sustained_lift_db",
                                                "lift_above_3db_s",
                                                "reference_loudest_dbfs",
                                                "lift_onset_dbfs",
                                                "seconds"};
  return columns;
}

// Gives as many fields as there are columns in each case: 7 texts, 16 figures and the seconds, 24
// in all. The figures come from this run, from an earlier report, or stay empty.
std::vector<std::string> ReportFields(const BatchRow& row) {
  std::vector<std::string> fields{row.input, row.reference, row.output, StatusName(row.status),
                                  row.error, row.notes,     row.roles};
  if (row.measured) {
    for (std::string field :
         {Fixed(row.durationSeconds, 6), std::to_string(row.rate), std::to_string(row.engineRate),
          std::to_string(row.channels), Fixed(row.peakInDb, 3), Fixed(row.rmsInDb, 3),
          Fixed(row.peakOutDb, 3), Fixed(row.rmsOutDb, 3), std::to_string(row.fullScaleIn),
          std::to_string(row.fullScaleOut), Fixed(row.meanLiftDb, 3), Fixed(row.maxLiftDb, 3),
          Fixed(row.sustainedLiftDb, 3), Fixed(row.liftAboveSeconds, 1),
          Fixed(row.referenceLoudestDbfs, 1), Fixed(row.liftOnsetDbfs, 1)}) {
      fields.push_back(field);
    }
  } else if (!row.keptFields.empty()) {
    fields.insert(fields.end(), row.keptFields.begin(), row.keptFields.end());
    // Cuts or pads to 23 fields, so that the seconds land in the last column whatever number was
    // kept.
    fields.resize(ReportColumns().size() - 1);
  } else {
    fields.resize(ReportColumns().size() - 1);
  }
  fields.push_back(Fixed(row.seconds, 3));
  return fields;
}

// Ends every row with a line feed, the last one too; ParseCsv stores a row only when it meets one.
std::string CsvReport(const std::vector<BatchRow>& rows) {
  std::string text;
  auto line = [&text](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) text += ',';
      text += CsvField(fields[i]);
    }
    text += '\n';
  };
  line(ReportColumns());
  for (const BatchRow& row : rows) line(ReportFields(row));
  return text;
}

std::string JsonReport(const std::vector<BatchRow>& rows) {
  const std::vector<std::string>& columns = ReportColumns();
  std::string text = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<std::string> fields = ReportFields(rows[r]);
    text += r == 0 ? "\n  {" : ",\n  {";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) text += ", ";
      text += JsonString(columns[i]) + ": ";
      const bool number = i >= kFirstNumberColumn;
      // JSON has no infinity, so a silent level becomes null. ParseJson returns that as an empty
      // text, so a figure carried over from a JSON report no longer tells silence from a missing
      // value.
      const bool missing = fields[i].empty() || fields[i] == "-inf" || fields[i] == "inf";
      text += number ? (missing ? "null" : fields[i]) : JsonString(fields[i]);
    }
    text += "}";
  }
  return text + (rows.empty() ? "]\n" : "\n]\n");
}

namespace {

using ReportRow = std::map<std::string, std::string>;

// CSV as CsvReport writes it: fields quoted where they hold , " CR or LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // A state machine over single characters, in which commas and line feeds count only outside
  // quotes. Text after the last line feed is dropped, so a row that was cut off does not appear.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote is tested before a single one, as otherwise its first half would end the
      // quoted part.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
    } else {
      field += c;
    }
  }
  return rows;
}

// JSON as JsonReport writes it: an array of flat objects of strings,
// numbers and null. Anything else gives no rows.
std::vector<ReportRow> ParseJson(const std::string& text) {
  // One index, i, moves through the text and is shared by the helpers below: blank() skips white
  // space, and string() reads a quoted text and leaves i behind its closing quote. Each caller
  // tests i against the size before it reads.
  std::vector<ReportRow> rows;
  std::size_t i = 0;
  const auto blank = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  const auto string = [&](std::string* out) {
    if (i >= text.size() || text[i] != '"') return false;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] != '\\') {
        *out += text[i];
        continue;
      }
      if (++i >= text.size()) return false;
      if (text[i] == 'u') {
        if (i + 4 >= text.size()) return false;
        *out += static_cast<char>(std::strtol(text.substr(i + 1, 4).c_str(), nullptr, 16));
        i += 4;
      } else {
        *out += text[i];
      }
    }
    // True when the loop stopped at the closing quote, which is stepped over; false when the text
    // ended first.
    return i++ < text.size();
  };
  blank();
  if (i >= text.size() || text[i++] != '[') return {};
  for (blank(); i < text.size() && text[i] == '{'; blank()) {
    ReportRow row;
    for (++i, blank(); i < text.size() && text[i] != '}'; blank()) {
      std::string key, value;
      if (!string(&key)) return {};
      blank();
      if (i >= text.size() || text[i++] != ':') return {};
      blank();
      if (i < text.size() && text[i] == '"') {
        if (!string(&value)) return {};
      } else {
        // A bare value runs up to the next comma or closing brace, which stays unread for the loop
        // around it.
        const std::size_t end = text.find_first_of(",}", i);
        if (end == std::string::npos) return {};
        value = text.substr(i, end - i);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
          value.pop_back();
        }
        // Empty is how the CSV shows a missing value, so callers need not know which format was
        // read.
        if (value == "null") value.clear();
        i = end;
      }
      row[key] = value;
      blank();
      if (i < text.size() && text[i] == ',') ++i;
    }
    ++i;
    rows.push_back(std::move(row));
    blank();
    if (i < text.size() && text[i] == ',') ++i;
  }
  return rows;
}

}  // namespace

// Every way of not getting a report, from no path to a foreign header, gives an empty list rather
// than an error: a first run has no earlier report.
std::vector<ReportRow> ReadReport(const std::string& path) {
  if (path.empty() || path == "-") return {};
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  if (ExtensionOf(path) == "json") return ParseJson(text.str());
  const std::vector<std::vector<std::string>> table = ParseCsv(text.str());
  // The first header cell tells a report from some other CSV.
  if (table.empty() || table[0].empty() || table[0][0] != "path") return {};
  std::vector<ReportRow> rows;
  for (std::size_t r = 1; r < table.size(); ++r) {
    ReportRow row;
    // Cells are filed under the names in the file's own header, so a report with fewer columns
    // still reads; the absent ones are simply not in the map.
    for (std::size_t c = 0; c < table[0].size() && c < table[r].size(); ++c) {
      row[table[0][c]] = table[r][c];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void KeepEarlierFigures(const std::vector<ReportRow>& earlier, std::vector<BatchRow>& rows) {
  // Points into `earlier`, which must stay unchanged while the map is in use.
  std::map<std::string, const ReportRow*> byFiles;
  const auto key = [](const std::string& input, const std::string& reference,
                      const std::string& output) {
    // A path cannot hold a null character, so it keeps the three names apart: "a" with "bc" and
    // "ab" with "c" give different keys.
    return input + '\0' + reference + '\0' + output;
  };
  const auto field = [](const ReportRow& row, const std::string& column) {
    const auto it = row.find(column);
    return it == row.end() ? std::string() : it->second;
  };
  for (const ReportRow& row : earlier) {
    const std::string status = field(row, "status");
    // Skipped rows count as well, since they may hold figures carried over before; that way the
    // figures last through several resumed runs.
    if (status != "ok" && status != "skipped") continue;
    if (field(row, "duration_s").empty()) continue;  // no figures to keep
    // When the same three names occur twice, the later row wins.
    byFiles[key(field(row, "path"), field(row, "reference"), field(row, "output"))] = &row;
  }
  const std::vector<std::string>& columns = ReportColumns();
  for (BatchRow& row : rows) {
    // A row measured in this run has fresh figures, which must not be replaced.
    if (row.status != BatchStatus::Skipped || row.measured) continue;
    const auto it = byFiles.find(key(row.input, row.reference, row.output));
    if (it == byFiles.end()) continue;
    row.roles = field(*it->second, "roles");
    row.keptFields.clear();
    // Stops before the last column: the seconds are this run's own, even for a skipped file.
    for (std::size_t c = kFirstNumberColumn; c + 1 < columns.size(); ++c) {
      row.keptFields.push_back(field(*it->second, columns[c]));
    }
  }
}

ReportFile::ReportFile(const std::string& path)
    : path_(path), target_(std::make_unique<OutputTarget>(path, true)) {}

// Defined here because the header only declares OutputTarget, and unique_ptr needs the complete
// type to delete it.
ReportFile::~ReportFile() = default;

// The whole table is built in memory and written before Commit, so a failed write throws without
// having replaced an earlier report.
void ReportFile::Write(const std::vector<BatchRow>& rows) {
  const std::string text = ExtensionOf(path_) == "json" ? JsonReport(rows) : CsvReport(rows);
  if (!WriteAll(target_->fd(), text.data(), text.size())) {
    throw RunError("cannot write " + path_ + ": " + std::strerror(errno));
  }
  target_->Commit();
}

}  // namespace zvk_process
