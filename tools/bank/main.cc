// zvk-bank: prints the filter bank of one engine rate, or of all eight, as
// JSON for plots and checks. The bank is read from a RateRecord set up by
// the rate's own setup routine, so it is exactly what the engine runs.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "adapter/supported_rates.h"
#include "engine/engine_state.h"
#include "tools/bank/bank_json.h"
#include "zvk_version.h"

namespace {

constexpr char kUsage[] =
    "usage: zvk-bank RATE | --all | --version\n"
    "  RATE   one of 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000\n"
    "  --all  a JSON list with the banks of all eight rates\n";

std::string RateBank(const SupportedRate& entry) {
  // Zero-filled records, as an engine instance allocates them.
  auto core = std::make_unique<zvk::EngineCore>();
  auto config = std::make_unique<zvk::RateRecord>();
  entry.setup(*core, *config);
  return zvk_bank::BankJson(entry.rate, *config);
}

// The supported rate spelt exactly by text, or null.
const SupportedRate* FindRate(const char* text) {
  for (const SupportedRate& entry : SupportedRates)
    if (std::to_string(entry.rate) == text) return &entry;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* argument = argv[1];
  if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::strcmp(argument, "--version") == 0) {
    std::printf("zvk-bank %s\n", ZVK_VERSION);
    return 0;
  }
  std::string out;
  if (std::strcmp(argument, "--all") == 0) {
    out = "[\n";
    bool first = true;
    for (const SupportedRate& entry : SupportedRates) {
      if (!first) out += ",\n";
      out += RateBank(entry);
      first = false;
    }
    out += "\n]";
  } else if (const SupportedRate* entry = FindRate(argument)) {
    out = RateBank(*entry);
  } else {
    std::fprintf(stderr, "zvk-bank: '%s' is not an engine rate\n%s", argument, kUsage);
    return 2;
  }
  out += '\n';
  if (std::fputs(out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::perror("zvk-bank: writing the bank");
    return 1;
  }
  return 0;
}
