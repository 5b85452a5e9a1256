#include "tools/process/batch_inputs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <system_error>

#include "host/errors.h"
#include "host/messages.h"
#include "host/output_format.h"
#include "host/temp_file.h"
#include "tools/process/host_layer.h"

namespace zvk_process {
namespace {

namespace fs = std::filesystem;

// An error counts as "not the same", so an output directory that does not exist yet hides nothing
// from the walk.
bool SameDirectory(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// `path` with every link and "." or ".." resolved, as far as it exists.
fs::path Resolved(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  return error ? fs::path(path).lexically_normal() : resolved;
}

// Whether resolved `path` is `dir` or lies below it.
bool WithinResolved(const fs::path& path, const fs::path& dir) {
  auto [end, at] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  // A trailing separator of `dir` is an empty last component.
  return end == dir.end() || (std::next(end) == dir.end() && end->empty());
}

// The audio files under `root`, sorted. Hidden entries and the output
// directory (when it lies inside) are passed over; a directory that cannot
// be read becomes an item that fails with the reason.
void WalkDirectory(const std::string& root, const Options& options, std::vector<BatchItem>& items) {
  std::vector<fs::path> found;
  std::error_code error;
  fs::recursive_directory_iterator it(root, error);
  if (error) {
    items.push_back({root, "", "", "cannot read directory " + root + ": " + error.message()});
    return;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) {
      items.push_back({root, "", "", "cannot read under " + root + ": " + error.message()});
      return;
    }
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    std::error_code statError;
    if (it->is_directory(statError)) {
      // Clearing the pending recursion is what keeps the walk out of the directory; continue alone
      // would still descend into it. Without the outDir test, a second run would take the first
      // run's outputs as inputs.
      if (name.starts_with('.') || SameDirectory(path, options.outDir)) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (LooksLikeAudio(name) && it->is_regular_file(statError)) found.push_back(path);
  }
  // The iteration order of a directory is unspecified, so sorting makes the item order repeatable.
  // Paths compare part by part, which puts a/x.wav before a-b/x.wav.
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) {
    // The root's own name is dropped: with root "in" and type flac, in/x/a.wav becomes x/a.flac
    // under outDir, while the same file given as an argument becomes in/x/a.flac.
    const std::string relative = path.lexically_relative(root).string();
    items.push_back({path.string(), "", OutputPathFor(options.outDir, relative, options.type), ""});
  }
}

void AddArgument(const std::string& argument, const Options& options,
                 std::vector<BatchItem>& items) {
  std::error_code error;
  if (fs::is_directory(argument, error)) {
    // Its outputs would be its own inputs, at once or in the next run.
    const fs::path outDir = Resolved(options.outDir);
    if (WithinResolved(Resolved(argument), outDir)) {
      throw InputError("the input directory " + Quoted(argument) +
                       (SameDirectory(argument, options.outDir) ? " is" : " lies inside") +
                       " the output directory " + Quoted(options.outDir));
    }
    WalkDirectory(argument, options, items);
  } else {
    items.push_back(
        {argument, "", OutputPathFor(options.outDir, MirroredPath(argument), options.type), ""});
  }
}

// Calls entry(line, number) for each line of a list but the blank ones and
// those starting with #, with a Windows line end taken off.
template <typename Entry>
void ForEachListLine(std::istream& list, const std::string& name, Entry entry) {
  std::string line;
  long number = 0;
  while (std::getline(list, line)) {
    // Counted before blank and # lines are passed over, so that error messages give the line's
    // place in the list itself.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.starts_with('#')) continue;
    entry(line, number);
  }
  // The normal end of input also sets failbit, so bad() is what tells a read error from the end.
  if (list.bad()) throw InputError("cannot read " + name);
}

// The fields of a line between its tabs, empty ones included.
std::vector<std::string> SplitTabs(const std::string& line) {
  // Starting with one empty field makes n tabs give n + 1 fields, so an empty line part is kept
  // rather than lost.
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// One path a line; PRIMARY<tab>REFERENCE for a pair.
void ReadList(std::istream& list, const std::string& name, const Options& options,
              std::vector<BatchItem>& items) {
  ForEachListLine(list, name, [&](const std::string& line, long number) {
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() == 1) {
      // A lone path may be a directory, which is then walked; the primary of a pair is taken as a
      // file without a look at the disk.
      AddArgument(line, options, items);
      return;
    }
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) {
      throw InputError(name + " line " + std::to_string(number) +
                       ": expected PATH or PRIMARY<tab>REFERENCE");
    }
    items.push_back({fields[0], fields[1],
                     OutputPathFor(options.outDir, MirroredPath(fields[0]), options.type), ""});
  });
}

// A plan's field as it was before PlanText escaped it; nothing for an
// escape PlanText does not write.
std::optional<std::string> UnescapedField(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      text += field[i];
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        text += '\\';
        break;
      case 't':
        text += '\t';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 'x': {
        const std::string digits = field.substr(i + 1, 2);
        if (digits.size() != 2 || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[1]))) {
          return std::nullopt;
        }
        text += static_cast<char>(std::stoi(digits, nullptr, 16));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return text;
}

// Whether `path` names something inside `dir`, by their names alone.
bool LiesInside(const std::string& path, const std::string& dir) {
  const fs::path relative =
      fs::path(path).lexically_normal().lexically_relative(fs::path(dir).lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

void ReadItems(std::istream& list, const std::string& name, const std::string& outDir,
               std::vector<BatchItem>& items) {
  ForEachListLine(list, name, [&](const std::string& line, long number) {
    const std::string where = name + " line " + std::to_string(number);
    std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[2].empty()) {
      throw InputError(where +
                       ": expected INPUT<tab>REFERENCE<tab>OUTPUT[<tab>ERROR] as --plan prints");
    }
    fields.resize(4);
    for (std::string& field : fields) {
      std::optional<std::string> text = UnescapedField(field);
      if (!text) throw InputError(where + ": a backslash escape --plan does not write");
      field = *text;
    }
    BatchItem item{fields[0], fields[1], fields[2], fields[3]};
    // Whoever wrote the plan (or named the files it was made of) does not
    // choose where the run writes.
    if (item.error.empty() && !LiesInside(item.output, outDir)) {
      item.error = "its output " + item.output + " lies outside the output directory " + outDir;
    }
    items.push_back(std::move(item));
  });
}

// A field of a plan line: tabs, line ends, other control bytes and the
// backslash escaped, and a leading # (which would make the line a comment).
std::string EscapedField(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte < 0x20 || byte == 0x7f || (i == 0 && byte == '#')) {
      char escaped[5];
      std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
      text += escaped;
    } else {
      text += field[i];
    }
  }
  return text;
}

// Files under the output directory are outputs of this or an earlier
// run, never inputs: a list made by `find` over a tree that holds DIR, run
// again and again, would otherwise nest DIR/DIR/... deeper each time.
void PassOverOutputs(const std::string& outDir, std::vector<BatchItem>& items) {
  const fs::path resolvedOut = Resolved(outDir);
  const std::size_t before = items.size();
  std::erase_if(items, [&](const BatchItem& item) {
    for (const std::string* input : {&item.input, &item.reference}) {
      if (!input->empty() && WithinResolved(Resolved(*input), resolvedOut)) return true;
    }
    return false;
  });
  if (const std::size_t dropped = before - items.size(); dropped != 0) {
    Note("passed over %zu input%s inside the output directory %s", dropped, dropped == 1 ? "" : "s",
         Quoted(outDir).c_str());
  }
}

// An output whose name no file system takes fails before anything is read
// (a name of a long input with a longer extension).
void MarkOverlongNames(std::vector<BatchItem>& items) {
  for (BatchItem& item : items) {
    if (!item.error.empty()) continue;
    const fs::path output(item.output);
    bool overlong = item.output.size() >= PATH_MAX;
    for (const fs::path& part : output)
      overlong = overlong || part.native().size() > kMaxNameLength;
    if (overlong) item.error = "its output " + item.output + " has a name too long for a file";
  }
}

// Two inputs whose outputs would be one file: the later ones fail.
void MarkClashes(std::vector<BatchItem>& items) {
  std::map<std::string, std::string> firstInput;
  for (BatchItem& item : items) {
    // An item that has already failed writes no output, so it must not claim a path and make a
    // good item fail.
    if (!item.error.empty()) continue;
    // The comparison is of text: out/./a.wav and out/a.wav clash, but two names that meet through
    // a link do not.
    const std::string key = fs::path(item.output).lexically_normal().string();
    // emplace leaves an existing entry alone, so the first input keeps the output. With type flac,
    // a.wav takes out/a.flac and a later a.mp3 fails, naming a.wav.
    auto [at, fresh] = firstInput.emplace(key, item.input);
    if (!fresh) item.error = "its output " + item.output + " is also the output of " + at->second;
  }
}

}  // namespace

bool LooksLikeAudio(const std::string& name) {
  if (name.starts_with('.')) return false;
  const std::string extension = ExtensionOf(name);
  return !extension.empty() && FormatNamed(extension).has_value();
}

std::string MirroredPath(const std::string& path) {
  fs::path normal = fs::path(path).lexically_normal().relative_path();
  fs::path kept;
  bool leading = true;
  for (const fs::path& part : normal) {
    // After lexically_normal a relative path has ".." just at its front, so dropping the leading
    // ones removes them all: ../../a/b.wav gives a/b.wav. Since ../a.wav and a.wav now map to one
    // name, MarkClashes has to catch such pairs.
    if (leading && (part == ".." || part == ".")) continue;
    leading = false;
    kept /= part;
  }
  return kept.string();
}

std::string OutputPathFor(const std::string& outDir, const std::string& relative,
                          const std::string& type) {
  // An absolute `relative` would replace outDir in this join, so callers pass a path without a
  // root.
  fs::path out = fs::path(outDir) / relative;
  // The last extension alone is replaced, so a.b.wav becomes a.b.flac; a name without one gains
  // it.
  if (!type.empty()) out.replace_extension("." + Lower(type));
  return out.string();
}

std::vector<BatchItem> CollectBatchItems(const Options& options) {
  std::vector<BatchItem> items;
  if (options.itemsList == "-") {
    ReadItems(std::cin, "standard input", options.outDir, items);
  } else if (!options.itemsList.empty()) {
    std::ifstream list(options.itemsList);
    if (!list) throw InputError("cannot read the items " + options.itemsList);
    ReadItems(list, options.itemsList, options.outDir, items);
  }
  for (const std::string& argument : options.inputs) AddArgument(argument, options, items);
  if (options.fromList == "-") {
    ReadList(std::cin, "standard input", options, items);
  } else if (!options.fromList.empty()) {
    std::ifstream list(options.fromList);
    if (!list) throw InputError("cannot read the list " + options.fromList);
    ReadList(list, options.fromList, options, items);
  }
  PassOverOutputs(options.outDir, items);
  MarkOverlongNames(items);
  MarkClashes(items);
  return items;
}

std::string PlanText(const std::vector<BatchItem>& items) {
  std::string text;
  for (const BatchItem& item : items) {
    text += EscapedField(item.input) + '\t' + EscapedField(item.reference) + '\t' +
            EscapedField(item.output);
    if (!item.error.empty()) text += '\t' + EscapedField(item.error);
    text += '\n';
  }
  return text;
}

}  // namespace zvk_process
