// claphost: a CLAP host that finds plugins as a DAW does, on the default
// search path alone (plugin_search.h), for the checks of installed trees.
//   claphost --list   FILE, ID, VERSION and NAME of every plugin found, tab-separated
//   claphost ID       runs plugin ID on the test signal: FILE and the output's fingerprint
// Exits 1 when nothing with that id is found or it does not run.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/daw/clap_host.h"
#include "tests/daw/daw_test_signal.h"
#include "tests/daw/search_hosts/plugin_search.h"

namespace {

using clap_test::ClapInstance;
using clap_test::ClapLibrary;

int Run(const std::string& file, const ClapLibrary& library, std::uint32_t index) {
  auto instance = ClapInstance::Create(library, index);
  if (instance == nullptr || !instance->Activate(search_hosts::kRate, search_hosts::kBlock)) {
    std::fprintf(stderr, "claphost: %s does not start\n", file.c_str());
    return 1;
  }
  const daw_test::Signal signal(search_hosts::kFrames, search_hosts::kRate);
  std::vector<float> output(search_hosts::kFrames);
  for (std::uint32_t at = 0; at < search_hosts::kFrames; at += search_hosts::kBlock) {
    if (!instance->Process(signal.main.data() + at, signal.sidechain.data() + at,
                           output.data() + at, search_hosts::kBlock)) {
      std::fprintf(stderr, "claphost: %s fails to process\n", file.c_str());
      return 1;
    }
  }
  std::printf("%s\t%s\n", file.c_str(), search_hosts::Fingerprint(output).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs("usage: claphost --list | ID\n", argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  const std::string wanted = argv[1];
  const bool list = wanted == "--list";
  for (const std::string& file :
       search_hosts::FindBySuffix(search_hosts::ClapSearchPath(), ".clap")) {
    std::string error;
    std::unique_ptr<ClapLibrary> library = ClapLibrary::Load(file, &error);
    if (library == nullptr || library->factory() == nullptr) {
      std::fprintf(stderr, "claphost: %s\n", error.c_str());
      continue;
    }
    const clap_plugin_factory_t* factory = library->factory();
    for (std::uint32_t i = 0; i < factory->get_plugin_count(factory); ++i) {
      const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
      if (list) {
        std::printf("%s\t%s\t%s\t%s\n", file.c_str(), d->id, d->version, d->name);
      } else if (wanted == d->id) {
        return Run(file, *library, i);
      }
    }
  }
  if (list) return 0;
  std::fprintf(stderr, "claphost: no plugin %s on the search path\n", wanted.c_str());
  return 1;
}
