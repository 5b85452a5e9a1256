#include "tools/process/batch_report.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/errors.h"
#include "host/output_format.h"
#include "host/output_target.h"
#include "tools/process/host_layer.h"

namespace zvk_process {
namespace {

// Which columns hold numbers, which JSON writes unquoted.
constexpr std::size_t kFirstNumberColumn = 6;

std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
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
  return "failed";
}

std::string LiftLine(const BatchRow& row) {
  // From the figures as the report writes them, so that a line made from
  // the report (python3 -m zvktech.batch) says the same.
  const auto asWritten = [](double value, int decimals) {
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
  if (!std::isnan(onset) && above == 0.0 && !(asWritten(row.referenceLoudestDbfs, 1) >= onset)) {
    line +=
        "; the reference never reached the level that lifts (raise reference-gain-db, or "
        "--calibrate)";
  }
  return line;
}

const std::vector<std::string>& ReportColumns() {
  static const std::vector<std::string> columns{"path",
                                                "reference",
                                                "output",
                                                "status",
                                                "error",
                                                "notes",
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

std::vector<std::string> ReportFields(const BatchRow& row) {
  std::vector<std::string> fields{row.input, row.reference, row.output, StatusName(row.status),
                                  row.error, row.notes};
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
  } else {
    fields.resize(ReportColumns().size() - 1);
  }
  fields.push_back(Fixed(row.seconds, 3));
  return fields;
}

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
      const bool missing = fields[i].empty() || fields[i] == "-inf" || fields[i] == "inf";
      text += number ? (missing ? "null" : fields[i]) : JsonString(fields[i]);
    }
    text += "}";
  }
  return text + (rows.empty() ? "]\n" : "\n]\n");
}

void WriteReport(const std::string& path, const std::vector<BatchRow>& rows) {
  const std::string text = ExtensionOf(path) == "json" ? JsonReport(rows) : CsvReport(rows);
  OutputTarget target(path, true);
  if (!WriteAll(target.fd(), text.data(), text.size())) {
    throw RunError("cannot write " + path + ": " + std::strerror(errno));
  }
  target.Commit();
}

}  // namespace zvk_process
