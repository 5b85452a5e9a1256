/*
 * Turns the command line into a LiveOptions and holds the usage text. Arguments are taken from
 * left to right: a repeated option or a second command replaces the earlier one, while --set
 * entries add up in order. Values are checked as they are met, and the first bad one ends parsing
 * with an InputError, so a caller gets either complete options or none.
 */
#include "tools/live/live_options.h"

#include <cstdlib>
#include <string_view>

#include "host/calibration.h"
#include "host/errors.h"
#include "host/parameter_setting.h"
#include "tools/live/controls.h"

namespace zvk_live {

namespace {

double ParseNumber(const std::string& option, const std::string& text, double low, double high) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12dB" fails on the 'd'. Empty text
  // needs its own test, because there `end` already points at the terminator. The range test is
  // written as a negation so that NaN, which compares false with everything, is refused as well.
  if (text.empty() || *end != '\0' || !(value >= low && value <= high)) {
    throw zvk_host::InputError(option + " needs a number from " + std::to_string(low) + " to " +
                               std::to_string(high) + ", got '" + text + "'");
  }
  return value;
}

}  // namespace

// The defaults and ranges quoted here are plain text, not built from the constants, so a change to
// a default, a range or an option has to be made here too.
const char* LiveUsageText() {
  return "usage: zvk-live [--mic NAME] [--output NAME] [--echo-cancel] [-q] [--set NAME=V]...\n"
         "       zvk-live --set NAME=V...      change a running zvk-live (else start with it)\n"
         "       zvk-live --status             print a running zvk-live's meter and controls\n"
         "       zvk-live --calibrate [--seconds S] [--onset DBFS | --onset-above DB] [--no-save]\n"
         "       zvk-live --list-params        the controls --set takes, and what they do\n"
         "       zvk-live --version\n"
         "\n"
         "Creates the sink \"Noise-adaptive output\": what plays into it comes out of the\n"
         "default output (or --output NAME), lifted while the microphone (the default\n"
         "source, or --mic NAME) hears the room get loud. A final peak limiter keeps\n"
         "every sample at or below its ceiling (-1 dBFS; 2 ms look-ahead, which is its\n"
         "attack and its latency, 96 frames; 100 ms release); below the ceiling it\n"
         "passes the sound unchanged.\n"
         "  --echo-cancel   take the microphone through PipeWire's echo canceller, so the\n"
         "                  speakers' own sound does not steer the lift\n"
         "  --set NAME=V    a control by its name (--list-params); after the preset\n"
         "  --preset NAME   the DAW plugins' settings of that name: default, speech, car\n"
         "                  or levelling (a running zvk-live takes all its controls)\n"
         "  -q              no meter\n"
         "  --limiter-ceiling DBFS  the final peak limiter's ceiling (-1 dBFS; from -24 to 0)\n"
         "  --no-limiter    no final peak limiter: the module's output goes out as it is,\n"
         "                  and may pass full scale\n"
         "  --calibrate     listen to the room for S seconds (5) and choose reference-gain-db\n"
         "                  so the lift begins at DBFS at the microphone, or DB above the\n"
         "                  room as heard (10); saved to the settings file unless --no-save\n"
         "Settings file: $XDG_CONFIG_HOME/zvk-live/settings.conf (NAME=V lines), read at start.\n";
}

LiveOptions ParseLiveOptions(int argc, const char* const* argv) {
  LiveOptions options;
  // Set before the loop, so that --onset-above can replace it.
  options.onsetAboveRoomDb = zvk_host::kDefaultOnsetAboveRoomDb;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string inlineValue;
    // Kept apart from the text so that "--output=" counts as an empty value given, and does not
    // take the next argument.
    bool hasInline = false;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos && arg != "--set") {
      // Splits at the first '=' only: "--set=gain=3" becomes the option "--set" with the value
      // "gain=3".
      std::size_t eq = arg.find('=');
      // --set=NAME=V and --mic=NAME alike.
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasInline = true;
    }
    // Taking a separate value moves `i` past it, so a branch must call this just once, and only
    // for an option that has a value. The next argument is taken even if it begins with a dash,
    // which is what lets "--onset -40" work.
    auto value = [&]() -> std::string {
      if (hasInline) return inlineValue;
      if (i + 1 >= argc) throw zvk_host::InputError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after a command, so a later bad option still throws, and "--help --status"
      // ends as Status.
      options.command = Command::Help;
    } else if (arg == "--version") {
      options.command = Command::Version;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--mic") {
      options.mic = value();
    } else if (arg == "--output") {
      options.output = value();
    } else if (arg == "--echo-cancel") {
      options.echoCancel = true;
    } else if (arg == "--limiter-ceiling") {
      const double ceiling = ParseNumber(arg, value(), zvk_host::kLimiterCeilingMinDbfs,
                                         zvk_host::kLimiterCeilingMaxDbfs);
      // Starts from fresh settings, so a ceiling given after --no-limiter turns the limiter back
      // on, and --no-limiter after a ceiling removes it. The value is parsed first, so a bad one
      // throws before the limiter is touched.
      options.limiter = zvk_host::LimiterSettings{};
      options.limiter->ceilingDbfs = ceiling;
    } else if (arg == "--no-limiter") {
      options.limiter.reset();
    } else if (arg == "--set") {
      // Parsed at once, so a bad name or value stops the start here. Two settings of the same
      // control are both kept, in the order given.
      options.controls.push_back(ParseControl(value()));
    } else if (arg == "--preset") {
      options.preset = value();
      // Called only for its exception; the settings it returns are dropped, and the options carry
      // just the name.
      zvk_host::PresetSettings(options.preset);  // an unknown name ends here
    } else if (arg == "--list-params") {
      options.command = Command::ListParams;
    } else if (arg == "--status") {
      options.command = Command::Status;
    } else if (arg == "--calibrate") {
      options.command = Command::Calibrate;
    } else if (arg == "--seconds") {
      options.seconds = ParseNumber(arg, value(), 0.5, 60.0);
    } else if (arg == "--onset") {
      options.onsetDbfs = ParseNumber(arg, value(), -120.0, 0.0);
      // A flag is needed because every level from -120 to 0 is a valid onset, so no number in that
      // range could stand for "not given".
      options.onsetGiven = true;
    } else if (arg == "--onset-above") {
      options.onsetAboveRoomDb = ParseNumber(arg, value(), -60.0, 60.0);
    } else if (arg == "--no-save") {
      options.save = false;
    } else {
      throw zvk_host::InputError("unknown option '" + arg + "' (zvk-live --help)");
    }
  }
  return options;
}

}  // namespace zvk_live
