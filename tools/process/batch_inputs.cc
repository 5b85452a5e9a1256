#include "tools/process/batch_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <system_error>

#include "host/errors.h"
#include "host/output_format.h"
#include "tools/process/host_layer.h"

namespace zvk_process {
namespace {

namespace fs = std::filesystem;

bool SameDirectory(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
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
      if (name.starts_with('.') || SameDirectory(path, options.outDir)) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (LooksLikeAudio(name) && it->is_regular_file(statError)) found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) {
    const std::string relative = path.lexically_relative(root).string();
    items.push_back({path.string(), "", OutputPathFor(options.outDir, relative, options.type), ""});
  }
}

void AddArgument(const std::string& argument, const Options& options,
                 std::vector<BatchItem>& items) {
  std::error_code error;
  if (fs::is_directory(argument, error)) {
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
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.starts_with('#')) continue;
    entry(line, number);
  }
  if (list.bad()) throw InputError("cannot read " + name);
}

// The fields of a line between its tabs, empty ones included.
std::vector<std::string> SplitTabs(const std::string& line) {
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

void ReadItems(std::istream& list, const std::string& name, std::vector<BatchItem>& items) {
  ForEachListLine(list, name, [&](const std::string& line, long number) {
    std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[2].empty()) {
      throw InputError(name + " line " + std::to_string(number) +
                       ": expected INPUT<tab>REFERENCE<tab>OUTPUT[<tab>ERROR] as --plan prints");
    }
    fields.resize(4);
    items.push_back({fields[0], fields[1], fields[2], fields[3]});
  });
}

// Two inputs whose outputs would be one file: the later ones fail.
void MarkClashes(std::vector<BatchItem>& items) {
  std::map<std::string, std::string> firstInput;
  for (BatchItem& item : items) {
    if (!item.error.empty()) continue;
    const std::string key = fs::path(item.output).lexically_normal().string();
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
    if (leading && (part == ".." || part == ".")) continue;
    leading = false;
    kept /= part;
  }
  return kept.string();
}

std::string OutputPathFor(const std::string& outDir, const std::string& relative,
                          const std::string& type) {
  fs::path out = fs::path(outDir) / relative;
  if (!type.empty()) out.replace_extension("." + Lower(type));
  return out.string();
}

std::vector<BatchItem> CollectBatchItems(const Options& options) {
  std::vector<BatchItem> items;
  if (options.itemsList == "-") {
    ReadItems(std::cin, "standard input", items);
  } else if (!options.itemsList.empty()) {
    std::ifstream list(options.itemsList);
    if (!list) throw InputError("cannot read the items " + options.itemsList);
    ReadItems(list, options.itemsList, items);
  }
  for (const std::string& argument : options.inputs) AddArgument(argument, options, items);
  if (options.fromList == "-") {
    ReadList(std::cin, "standard input", options, items);
  } else if (!options.fromList.empty()) {
    std::ifstream list(options.fromList);
    if (!list) throw InputError("cannot read the list " + options.fromList);
    ReadList(list, options.fromList, options, items);
  }
  MarkClashes(items);
  return items;
}

std::string PlanText(const std::vector<BatchItem>& items) {
  std::string text;
  for (const BatchItem& item : items) {
    text += item.input + '\t' + item.reference + '\t' + item.output;
    if (!item.error.empty()) text += '\t' + item.error;
    text += '\n';
  }
  return text;
}

}  // namespace zvk_process
