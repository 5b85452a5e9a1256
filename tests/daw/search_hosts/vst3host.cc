// vst3host: a VST3 host that finds bundles as a DAW does, on the default
// search path alone (plugin_search.h), for the checks of installed trees.
//   vst3host --list   BUNDLE, CLASS, VERSION of every audio processor found, tab-separated
//   vst3host CLASS    runs the processor named CLASS on the test signal: BUNDLE and the
//                     output's fingerprint
// Exits 1 when nothing of that name is found or it does not run.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/daw/daw_test_signal.h"
#include "tests/daw/search_hosts/plugin_search.h"
#include "tests/daw/vst3_host/vst3_host.h"

namespace {

using namespace zvk_vst3_host;

constexpr char kProcessorCategory[] = "Audio Module Class";

// Contents/<architecture>/NAME.so (or .vst3 on Windows) for bundle NAME.vst3.
std::string BundleBinary(const std::string& bundle) {
  const std::string stem = std::filesystem::path(bundle).stem().string();
#if defined(_WIN32)
  return bundle + "/Contents/x86_64-win/" + stem + ".vst3";
#else
  return bundle + "/Contents/x86_64-linux/" + stem + ".so";
#endif
}

int Run(const std::string& bundle, v3_plugin_factory** factory, const v3_tuid classId) {
  Instance instance(factory, classId);
  if (!instance.created() || !instance.Start(search_hosts::kRate, search_hosts::kBlock)) {
    std::fprintf(stderr, "vst3host: %s does not start\n", bundle.c_str());
    return 1;
  }
  const daw_test::Signal signal(search_hosts::kFrames, search_hosts::kRate);
  std::vector<float> output(search_hosts::kFrames);
  for (std::uint32_t at = 0; at < search_hosts::kFrames; at += search_hosts::kBlock) {
    const float* reference = instance.hasSidechain ? signal.sidechain.data() + at : nullptr;
    if (instance.Process(signal.main.data() + at, reference, output.data() + at,
                         search_hosts::kBlock) != V3_OK) {
      std::fprintf(stderr, "vst3host: %s fails to process\n", bundle.c_str());
      return 1;
    }
  }
  instance.Stop();
  std::printf("%s\t%s\n", bundle.c_str(), search_hosts::Fingerprint(output).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs("usage: vst3host --list | CLASS\n", argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  const std::string wanted = argv[1];
  const bool list = wanted == "--list";
  for (const std::string& bundle :
       search_hosts::FindBySuffix(search_hosts::Vst3SearchPath(), ".vst3")) {
    Library library(BundleBinary(bundle));
    if (library.factory() == nullptr) {
      std::fprintf(stderr, "vst3host: %s: %s\n", bundle.c_str(), library.error.c_str());
      continue;
    }
    v3_plugin_factory** factory = library.factory();
    v3_plugin_factory_2** factory2 = nullptr;
    if (v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &factory2) != V3_OK) {
      factory2 = nullptr;
    }
    const std::int32_t count = Factory(factory)->num_classes(factory);
    for (std::int32_t i = 0; i < count; ++i) {
      v3_class_info_2 info{};
      if (factory2 != nullptr) {
        if (v3_cpp_obj(factory2)->get_class_info_2(factory2, i, &info) != V3_OK) continue;
      } else {
        v3_class_info plain{};
        if (Factory(factory)->get_class_info(factory, i, &plain) != V3_OK) continue;
        std::memcpy(info.class_id, plain.class_id, sizeof info.class_id);
        std::memcpy(info.category, plain.category, sizeof info.category);
        std::memcpy(info.name, plain.name, sizeof info.name);
      }
      if (std::strcmp(info.category, kProcessorCategory) != 0) continue;
      if (list) {
        std::printf("%s\t%s\t%s\n", bundle.c_str(), info.name, info.version);
      } else if (wanted == info.name) {
        const int status = Run(bundle, factory, info.class_id);
        if (factory2 != nullptr) v3_cpp_obj_unref(factory2);
        return status;
      }
    }
    if (factory2 != nullptr) v3_cpp_obj_unref(factory2);
  }
  if (list) return 0;
  std::fprintf(stderr, "vst3host: no processor %s on the search path\n", wanted.c_str());
  return 1;
}
