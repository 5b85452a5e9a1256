/*
 * Turns the command line into one Options value in two stages. The loop in ParseOptions takes the
 * arguments from left to right, stores option values in the struct and sets aside the words that
 * are not options. The checks after the loop settle which command runs and what those words mean.
 * Rules that join several options wait for this second stage, so they hold whatever order the
 * options came in. Batch options are recognised, applied and checked by their own functions,
 * called from both stages.
 */
#include "tools/process/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "host/errors.h"
#include "host/output_format.h"
#include "host/parameter_table.h"
#include "tools/process/batch_options.h"
#include "tools/process/host_layer.h"

namespace zvk_process {

// Starts from the --independent flag and lets each setting of that parameter replace it, so the
// last setting wins. Values 1 and then 0 give false, even with --independent given, and wherever
// the flag stood on the command line. With no such setting the flag alone decides.
bool AsksIndependent(const Options& options) {
  bool independent = options.independent;
  for (const ParameterSetting& setting : options.settings) {
    if (setting.id == kIndependentChannelsId) independent = setting.value != 0;
  }
  return independent;
}

// The adjacent literals join into one string with static storage, so the caller must not free it.
// Ranges and defaults are plain text here: a change to kLimiterCeilingMinDbfs or
// kLimiterCeilingMaxDbfs has to be repeated in this text and in the --limiter-ceiling error
// message.
const char* UsageText() {
  return "usage: zvk-process [options] IN OUT\n"
         "       zvk-process [options] --primary P --reference R OUT\n"
         "       zvk-process [options] --out-dir DIR [-j N] [--report FILE] IN... | --from LIST\n"
         "       zvk-process --demo DIR\n"
         "       zvk-process --list-params | --version | --help\n"
         "\n"
         "IN is a one- or two-channel audio file, - for standard input. Two channels\n"
         "are a stereo programme, levelled as one image against a silent reference\n"
         "(--layout linked reads them as the module's two-channel layout instead).\n"
         "--primary P --reference R level P against R: two files of one rate, each\n"
         "mono or stereo (a stereo R steers as the mean of its channels); OUT has\n"
         "P's channels.\n"
         "OUT is a file (written to a temporary file and renamed, keeping the old\n"
         "file's mode), - for standard output, a FIFO, socket or character device\n"
         "(written directly), or a symbolic link to any of these. Its extension\n"
         "chooses the format: wav, flac, ogg (Vorbis), opus, aif/aiff, caf, w64, au,\n"
         "mp3, rf64; with none, IN's format. The summary goes to standard error.\n"
         "\n"
         "options:\n"
         "  --set NAME=V, --set ID=V  set a parameter (repeatable, applied in order;\n"
         "                            names in any case, _ for -; see --list-params)\n"
         "  --preset NAME             the DAW plugins' settings of that name (default,\n"
         "                            speech, car, levelling), before any --set\n"
         "  --calibrate               choose reference-gain-db from the reference's quiet\n"
         "                            level, as zvk-live --calibrate does from the room's:\n"
         "                            the lift begins 10 dB above it (printed as a note)\n"
         "  --limiter                 a final peak limiter over OUT: no sample above -1 dBFS\n"
         "                            (2 ms look-ahead, 100 ms release, delay compensated);\n"
         "                            below the ceiling OUT is unchanged\n"
         "  --limiter-ceiling DBFS    --limiter with this ceiling (-24 to 0)\n"
         "  --layout stereo|linked    how a two-channel IN is read: stereo (the default)\n"
         "                            levels ch0 and ch1 as one image; linked takes ch0\n"
         "                            as the reference, which steers, and writes ch1\n"
         "                            processed to both output channels\n"
         "  --independent             process the two channels separately (parameter 16)\n"
         "  --buffer N                host buffer size in frames (default 480)\n"
         "  -t, --type NAME           OUT's format whatever its extension (wav, flac, ...)\n"
         "  --float                   write OUT as 32-bit float instead of IN's sample type\n"
         "  -C, --compression V       a coded OUT as sox -C: MP3 kb/s (constant; 32-320,\n"
         "                            8-160 below 32 kHz), Opus kb/s (6-256 a channel),\n"
         "                            Vorbis quality (-1 to 10), FLAC level (0-8);\n"
         "                            default: libsndfile's (variable bitrate, FLAC 5)\n"
         "  --pad                     pad the shorter of --primary/--reference with silence\n"
         "  --trace FILE.csv          write levels, gain and engine state per buffer\n"
         "  --plot FILE.png           draw levels, gain and engine state over time\n"
         "                            (needs Debian's python3-matplotlib)\n"
         "  --no-plots                with --demo: do not draw the plot\n"
         "  -q, --quiet               print errors only\n"

         "  --list-params             list the parameters and what they do, and exit\n"
         "  --version                 print the version and exit\n"
         "  -h, --help                show this help\n"
         "\n"
         "batch (--out-dir DIR): every IN, each file under a directory IN (recursively,\n"
         "by audio extension) and each line of --from LIST (- for standard input; a\n"
         "line PRIMARY<tab>REFERENCE is a pair) is processed with the options above\n"
         "into DIR, at the input's relative path (--type replaces the extension):\n"
         "  -j, --jobs N              files processed at once (default: the cores)\n"
         "  --overwrite               redo outputs that exist (default: skip them)\n"
         "  --report FILE.csv|.json   one row per input: status, levels, lift, time\n"
         "  --plan                    print INPUT<tab>REFERENCE<tab>OUTPUT per file, do nothing\n"
         "  --items FILE              process the lines of a --plan (- for standard input)\n"
         "\n"
         "exit status: 0 done, 1 the run failed (the module refused, a write failed),\n"
         "2 bad input (nothing written), 128+N ended by signal N (130 SIGINT, 143 SIGTERM);\n"
         "a batch exits 1 when some file failed, and its last line counts them\n";
}

namespace {

// A position in argv that only moves forward. It keeps the pointer and copies nothing up front, so
// argv must outlive it.
class ArgumentCursor {
 public:
  ArgumentCursor(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
  bool Done() const { return index_ >= argc_; }
  // Call this only while Done() is false: the entry at argc is a null pointer, and no std::string
  // can be made from that.
  std::string Next() { return argv_[index_++]; }
  // The value of an option given as "--opt VALUE" or "--opt=VALUE".
  std::string ValueOf(const std::string& option, const std::optional<std::string>& inline_value) {
    // An inline value counts even when it is empty: "--type=" gives an empty string and does not
    // take the next argument.
    if (inline_value) return *inline_value;
    if (Done()) throw InputError("option " + option + " needs a value");
    // The next word is taken as it stands, even with a leading dash. That is what lets
    // "--limiter-ceiling -3" and "--primary -" work, but it also means "--type --pad" reads
    // "--pad" as the type.
    return Next();
  }

 private:
  int argc_;
  const char* const* argv_;
  // Starts at 1 because argv[0] is the program's name.
  int index_ = 1;
};

}  // namespace

Options ParseOptions(int argc, const char* const* argv) {
  Options options;
  std::vector<std::string> positional;
  // These three are only remembered during the loop, so a later mistake is still reported: "--help
  // --bogus" ends as an unknown option.
  bool listParams = false;
  bool help = false;
  bool version = false;
  ArgumentCursor args(argc, argv);
  bool optionsEnded = false;
  while (!args.Done()) {
    std::string arg = args.Next();
    // A lone "-" is shorter than two characters and so counts as a file word, meaning a standard
    // stream. An empty argument goes the same way, and the size test keeps it from reaching
    // arg[0].
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    // The first "--" is dropped and makes all later words positional, so a file named "-x.wav" can
    // be given after it.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    std::string name = arg;
    if (arg.starts_with("--")) {
      // Only the first "=" splits, so "--set=NAME=V" gives the name "--set" and the value
      // "NAME=V". Short options are not split: "-t=wav" does not match "-t".
      std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    // Flags call this first, so that "--pad=yes" is refused and its value is not silently ignored.
    auto noValue = [&] {
      if (inlineValue) throw InputError("option " + name + " takes no value");
    };
    if (name == "--set") {
      options.settings.push_back(ParseSetting(args.ValueOf(name, inlineValue)));
    } else if (name == "--preset") {
      options.preset = args.ValueOf(name, inlineValue);
      PresetSettings(options.preset);  // an unknown name ends here
    } else if (name == "--calibrate") {
      noValue();
      options.calibrate = true;
    } else if (name == "--limiter") {
      noValue();
      // Only an unset limiter gets the defaults, so "--limiter-ceiling -6 --limiter" keeps its
      // ceiling of -6.
      if (!options.limiter) options.limiter = LimiterSettings{};
    } else if (name == "--limiter-ceiling") {
      const std::string text = args.ValueOf(name, inlineValue);
      char* end = nullptr;
      const double ceiling = std::strtod(text.c_str(), &end);
      // An empty text needs its own test, because strtod then leaves end at the terminating null
      // as if all had been read. Trailing characters, as in "-3dB", fail on *end. The comparisons
      // are negated so that "nan", which strtod accepts, is refused too: it compares false with
      // both limits.
      if (text.empty() || *end != '\0' || !(ceiling >= kLimiterCeilingMinDbfs) ||
          !(ceiling <= kLimiterCeilingMaxDbfs)) {
        throw InputError("--limiter-ceiling needs a level from -24 to 0 dBFS, got '" + text + "'");
      }
      // Giving the ceiling also turns the limiter on, with its other fields at their defaults. If
      // the option is repeated, the last ceiling wins.
      options.limiter = LimiterSettings{};
      options.limiter->ceilingDbfs = ceiling;
    } else if (name == "--buffer") {
      std::string text = args.ValueOf(name, inlineValue);
      auto frames = ParseInteger(text, 1, kMaxBufferFrames);
      if (!frames) {
        throw InputError("--buffer needs a whole number of frames from 1 to " +
                         std::to_string(kMaxBufferFrames) + ", got '" + text + "'");
      }
      options.bufferFrames = static_cast<std::uint32_t>(*frames);
    } else if (name == "--layout") {
      const std::string text = args.ValueOf(name, inlineValue);
      if (text == "stereo") {
        options.layout = FileLayout::Stereo;
      } else if (text == "linked") {
        options.layout = FileLayout::Linked;
      } else {
        throw InputError("--layout takes stereo or linked, got '" + text + "'");
      }
    } else if (name == "--primary") {
      options.primary = args.ValueOf(name, inlineValue);
    } else if (name == "--reference") {
      options.reference = args.ValueOf(name, inlineValue);
    } else if (name == "--trace") {
      options.trace = args.ValueOf(name, inlineValue);
    } else if (name == "--plot") {
      options.plot = args.ValueOf(name, inlineValue);
    } else if (name == "--type" || name == "-t") {
      options.type = args.ValueOf(name, inlineValue);
      // Checked while parsing, so a mistyped format stops the run before any processing starts.
      if (!FormatNamed(options.type)) {
        throw InputError("--type " + options.type +
                         " names no format zvk-process writes (see --help)");
      }
    } else if (name == "--compression" || name == "-C") {
      options.compression = args.ValueOf(name, inlineValue);
      // The text can be empty here, from "--compression=" or a quoted empty argument. The message
      // uses the spelling the user typed, -C or --compression.
      if (options.compression.empty()) throw InputError(name + " needs a value");
    } else if (auto takesValue = BatchOptionTakesValue(name)) {
      // takesValue has three states: empty means the name is not a batch option and the chain goes
      // on, false means a batch flag, true means an option whose value is fetched here.
      if (!*takesValue) noValue();
      ApplyBatchOption(name, *takesValue ? args.ValueOf(name, inlineValue) : "", options);
    } else if (name == "--demo") {
      options.demoDir = args.ValueOf(name, inlineValue);
      options.command = Command::Demo;
    } else if (name == "--float") {
      noValue();
      options.floatOutput = true;
    } else if (name == "--independent") {
      noValue();
      options.independent = true;
    } else if (name == "--pad") {
      noValue();
      options.pad = true;
    } else if (name == "--no-plots") {
      noValue();
      options.plots = false;
    } else if (name == "-q" || name == "--quiet") {
      noValue();
      options.quiet = true;
    } else if (name == "--list-params") {
      noValue();
      listParams = true;
    } else if (name == "-h" || name == "--help") {
      noValue();
      help = true;
    } else if (name == "--version") {
      noValue();
      version = true;
    } else {
      throw InputError("unknown option " + name + " (see --help)");
    }
  }

  // The order of these tests is the precedence: help, then version, then the parameter list, and
  // each of them overrides --demo. They return before the checks below, so "--help" works with no
  // IN or OUT.
  if (help) {
    options.command = Command::Help;
    return options;
  }
  if (version) {
    options.command = Command::Version;
    return options;
  }
  if (listParams) {
    options.command = Command::ListParams;
    return options;
  }
  // RunDemo sets the input, output and trace paths itself, so options that would name them are
  // refused here and not quietly overwritten.
  if (options.command == Command::Demo) {
    if (!positional.empty()) throw InputError("--demo takes no IN or OUT");
    if (options.demoDir.empty()) throw InputError("--demo needs a directory");
    if (!options.primary.empty() || !options.reference.empty()) {
      throw InputError("--demo makes its own input; --primary and --reference do not apply");
    }
    if (!options.trace.empty()) throw InputError("--demo writes its trace into DIR");
    if (!options.plot.empty()) throw InputError("--demo draws its plot into DIR");
    if (!options.type.empty()) throw InputError("--demo writes WAV files; --type does not apply");
    return options;
  }

  // AsksIndependent also counts --set, so turning the parameter on that way clashes with --layout
  // stereo just as the flag does.
  if (options.layout == FileLayout::Stereo && AsksIndependent(options)) {
    throw InputError(
        "--layout stereo levels the two channels as one image and --independent processes "
        "each alone; give one of them");
  }
  // Runs before positional words are counted, because a batch may have any number of inputs. The
  // rules after the return are for a single run with one OUT.
  CheckBatchOptions(options, positional);
  if (options.command == Command::Batch) return options;
  // One of the two is enough to count as a pair, so a lone --primary gets the message about its
  // missing partner and not one about IN and OUT.
  bool paired = !options.primary.empty() || !options.reference.empty();
  if (paired) {
    if (options.primary.empty()) throw InputError("--reference needs --primary as well");
    if (options.reference.empty()) throw InputError("--primary needs --reference as well");
    if (positional.size() != 1) {
      throw InputError("with --primary and --reference give exactly one OUT");
    }
    options.output = positional[0];
  } else {
    if (options.pad) throw InputError("--pad applies only to --primary and --reference");
    if (positional.size() != 2) throw InputError("expected IN and OUT (see --help)");
    options.input = positional[0];
    options.output = positional[1];
  }
  if (options.output.empty()) throw InputError("OUT must not be empty");
  // Calibration needs the reference twice, and standard input cannot be read again. With a pair,
  // "--primary -" is still allowed, because only the reference is read ahead.
  if (options.calibrate && (options.input == "-" || options.reference == "-")) {
    throw InputError(
        "--calibrate reads the reference before processing it; give the reference as a file, "
        "not standard input");
  }
  // Standard input and output each carry one stream.
  std::vector<std::string> inputs{options.input, options.primary, options.reference};
  // Names not given are empty strings and do not count. "--primary - --reference -" counts two and
  // is refused.
  if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
    throw InputError("standard input (-) can be read only once");
  }
  // The same count for output: OUT as "-" together with "--trace -" would mix audio and text in
  // one stream.
  std::vector<std::string> outputs{options.output, options.trace, options.plot};
  if (std::count(outputs.begin(), outputs.end(), "-") > 1) {
    throw InputError("only one of OUT, --trace and --plot can go to standard output (-)");
  }
  return options;
}

}  // namespace zvk_process
