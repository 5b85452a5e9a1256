// The factory presets for the Ardour test's driver, one a line:
//   NAME<TAB>parameter-name=value ...
// with every control, by the names zvk-process --set takes.
#include <cstdio>

#include "host/presets.h"
#include "interface/parameter_table.h"

int main() {
  for (const zvk_host::Preset& preset : zvk_host::kPresets) {
    std::printf("%.*s\t", static_cast<int>(preset.name.size()), preset.name.data());
    for (std::uint32_t id = 0; id < kEngineParameterCount; ++id) {
      const std::string_view name = zvk_parameters::kParameters[id].name;
      std::printf("%s%.*s=%d", id == 0 ? "" : " ", static_cast<int>(name.size()), name.data(),
                  preset.values[id]);
    }
    std::printf("\n");
  }
  return 0;
}
