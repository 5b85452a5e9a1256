// _zvktech: the compiled half of the zvktech package. It holds the module
// streams (Stream), the file job, the parameter table and the engine's
// rates; zvktech/__init__.py builds the Python API on top of it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/supported_rates.h"
#include "host/audio_file.h"
#include "host/calibration.h"
#include "host/engine_rate.h"
#include "host/errors.h"
#include "host/module_host.h"
#include "host/parameter_setting.h"
#include "host/peak_limiter.h"
#include "host/presets.h"
#include "host/signal_stats.h"
#include "host/trace_writer.h"
#include "interface/parameter_table.h"
#include "python/src/fast_process.h"
#include "python/src/file_job.h"
#include "python/src/stream.h"
#include "zvk_version.h"

namespace py = pybind11;

namespace zvk_python {
namespace {

using FloatArray = py::array_t<float, py::array::c_style>;

// Hands a vector's storage to numpy without a copy: 1-D, or (frames, 2).
py::array_t<float> ToArray(Samples&& samples, int channels = 1) {
  // The vector moves to the heap because the array outlives this call. The capsule is the array's
  // base object and deletes the vector once no array refers to it any more, so the storage must
  // not be freed elsewhere.
  auto* owned = new Samples(std::move(samples));
  py::capsule release(owned, [](void* p) { delete static_cast<Samples*>(p); });
  const auto size = static_cast<py::ssize_t>(owned->size());
  if (channels == 2) {
    // Strides are in bytes: 8 from frame to frame and 4 from channel to channel. Six interleaved
    // samples become an array of shape (3, 2).
    return py::array_t<float>({size / 2, py::ssize_t{2}}, {2 * sizeof(float), sizeof(float)},
                              owned->data(), release);
  }
  return py::array_t<float>({size}, {sizeof(float)}, owned->data(), release);
}

// The Python error a signal handler raised while the host layer waited
// (KeyboardInterrupt for Ctrl-C), kept for the thread until the call that
// waited returns to Python and raises it.
thread_local PyObject* pendingType = nullptr;
// Owned references, like the type. Value and traceback may be null even when an error is kept, so
// the type alone tells whether there is one.
thread_local PyObject* pendingValue = nullptr;
thread_local PyObject* pendingTraceback = nullptr;

// The host layer's InterruptCheck: runs Python's signal handlers (in the
// main thread; elsewhere it does nothing), true when one raised.
bool PythonSignalled() {
  // The host layer calls this from work that runs with the GIL released, so it has to be taken
  // before any call into Python.
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() == 0) return false;
  // An error kept earlier and never raised gives way to the new one; without these releases its
  // references would leak.
  Py_XDECREF(pendingType);
  Py_XDECREF(pendingValue);
  Py_XDECREF(pendingTraceback);
  // Fetching also clears Python's error indicator, so the host layer can unwind with no error set.
  // The references now belong to the three variables.
  PyErr_Fetch(&pendingType, &pendingValue, &pendingTraceback);
  return true;
}

// Raises what PythonSignalled kept, or KeyboardInterrupt. With the GIL.
void RaisePendingSignalError() {
  if (pendingType == nullptr) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return;
  }
  // PyErr_Restore takes over the three references. The pointers are then cleared without being
  // released, or a later signal would release them a second time.
  PyErr_Restore(pendingType, pendingValue, pendingTraceback);
  pendingType = pendingValue = pendingTraceback = nullptr;
}

// These strings reach Python as the "kind" of each row in PARAMETERS, so changing one changes what
// Python code compares against. A value outside the cases gives an empty string.
const char* KindName(zvk_parameters::Kind kind) {
  switch (kind) {
    case zvk_parameters::Kind::Switch:
      return "switch";
    case zvk_parameters::Kind::Decibel:
      return "decibel";
    case zvk_parameters::Kind::Percent:
      return "percent";
    case zvk_parameters::Kind::Divisor:
      return "divisor";
    case zvk_parameters::Kind::InstanceSwitch:
      return "instance-switch";
  }
  return "";
}

// The parameter table as Python sees it: names with "_" for "-", so that
// they serve as keywords and attributes.
py::tuple ParameterRows() {
  py::list rows;
  for (const zvk_parameters::Descriptor& d : zvk_parameters::kParameters) {
    std::string name(d.name);
    // Only the copy in `name` changes; the table keeps its hyphens. A name such as a-b is listed
    // as a_b.
    for (char& c : name) c = c == '-' ? '_' : c;
    py::dict row;
    row["id"] = d.id;
    row["name"] = name;
    row["label"] = std::string(d.label);
    row["kind"] = KindName(d.kind);
    row["unit"] = std::string(d.unit);
    row["default"] = d.defaultValue;
    row["minimum"] = d.minimum;
    row["maximum"] = d.maximum;
    row["accepts"] = std::string(d.accepts);
    row["readable"] = d.readable;
    row["effect"] = std::string(d.effect);
    rows.append(row);
  }
  // The tuple fixes which rows there are and their order, though the dictionaries inside it can
  // still be changed from Python.
  return py::tuple(rows);
}

// zvk-process's warning for a rate the engine lacks, or None.
py::object RateWarning(std::uint32_t rate) {
  // None means that the engine runs at the stream's own rate and there is nothing to warn of.
  if (zvk_host::IsEngineRate(rate)) return py::none();
  const std::uint32_t engineRate = zvk_host::EngineRateFor(rate);
  char text[200];
  // The factor is the stream's rate over the engine's, to four significant digits: 50000 Hz on an
  // engine at 48000 Hz would read 1.042. snprintf cuts a text that is too long instead of writing
  // past the array.
  std::snprintf(text, sizeof text,
                "%u Hz is not an engine rate; the engine runs at %u Hz, so its filter bank works "
                "at frequencies scaled by %.4g",
                rate, engineRate, static_cast<double>(rate) / engineRate);
  return py::str(text);
}

// Builds one numpy column by applying `value` to each row and converting the result to T. A column
// whose function can return NAN needs a floating-point T, since NAN has no integer value. No rows
// give an empty column.
template <typename T>
py::array_t<T> Column(const std::vector<zvk_host::TraceRow>& rows, auto value) {
  py::array_t<T> column(static_cast<py::ssize_t>(rows.size()));
  T* out = column.mutable_data();
  for (std::size_t i = 0; i < rows.size(); ++i) out[i] = static_cast<T>(value(rows[i]));
  return column;
}

// The trace as columns named as zvk-process's CSV header names them, with
// the same values at full precision: levels in dBFS (minus infinity for
// silence), the effective gain where both sides have sound, the curves
// where the engine ran the buffer's last block.
py::dict TraceColumns(const std::vector<zvk_host::TraceRow>& rows) {
  std::vector<std::string> names;
  // The names come from the header that the CSV writer itself uses, split at its commas, so they
  // are not repeated here.
  std::stringstream header(zvk_host::TraceWriter::Header());
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  using Row = zvk_host::TraceRow;
  const auto db = [](double linear) { return zvk_host::ToDecibels(linear); };
  // The columns must stand in the order of the header's names, because they are paired by position
  // alone. A column added to the header needs its counterpart at the same place here.
  std::vector<py::object> columns{
      Column<double>(rows, [](const Row& r) { return r.time; }),
      Column<std::int64_t>(rows, [](const Row& r) { return r.frames; }),
      Column<double>(rows, [&](const Row& r) { return db(r.primaryRms); }),
      Column<double>(rows, [&](const Row& r) { return db(r.referenceRms); }),
      Column<double>(rows, [&](const Row& r) { return db(r.outputRms); }),
      Column<double>(rows,
                     [&](const Row& r) {
                       // The gain is the difference of two levels in decibels, so an output at
                       // half the primary's level gives about -6. With silence on either side a
                       // level would be minus infinity and the difference meaningless, hence NAN.
                       return r.primaryRms > 0.0 && r.outputRms > 0.0
                                  ? db(r.outputRms) - db(r.primaryRms)
                                  : NAN;
                     }),
      Column<float>(
          rows, [](const Row& r) { return r.engine.curvesValid ? r.engine.gainCurveMean : NAN; }),
      Column<float>(
          rows, [](const Row& r) { return r.engine.curvesValid ? r.engine.mixCurveMean : NAN; }),
      Column<std::int32_t>(rows, [](const Row& r) { return r.engine.gainState; }),
      Column<float>(rows, [](const Row& r) { return r.engine.referenceScale; }),
  };
  // The six band gains come last, in band order. Each function captures its band by value.
  for (int band = 0; band < 6; ++band) {
    columns.push_back(
        Column<float>(rows, [band](const Row& r) { return r.engine.bandGain[band]; }));
  }
  // This catches a header and a column list of different lengths, and keeps the loop below from
  // reading past the end of `columns`. It compares the counts only, not the order.
  if (columns.size() != names.size()) throw std::logic_error("trace columns do not match");
  py::dict result;
  for (std::size_t i = 0; i < names.size(); ++i) result[py::str(names[i])] = columns[i];
  return result;
}

// Turns an integer from Python into a Layout, refusing whatever the array path does not take. The
// range test relies on Mono being the lowest value and MonoOverStereo the highest, so a layout
// added beyond them needs the bounds moved. PairInterleaved is refused because arrays bring their
// reference separately.
Layout LayoutFrom(int value) {
  if (value < static_cast<int>(Layout::Mono) || value > static_cast<int>(Layout::MonoOverStereo) ||
      value == static_cast<int>(Layout::PairInterleaved)) {
    throw py::value_error("no layout " + std::to_string(value));
  }
  return static_cast<Layout>(value);
}

// The names must stay in step with those the two_channel_reading property returns, so that a value
// read from a stream can be assigned back to it. FileJob's layout argument goes through here as
// well.
TwoChannelReading ReadingNamed(const std::string& name) {
  if (name == "auto") return TwoChannelReading::Auto;
  if (name == "stereo") return TwoChannelReading::Stereo;
  if (name == "linked") return TwoChannelReading::Linked;
  throw py::value_error("no two-channel reading " + name);
}

// Checks the sizes of the arrays, then runs the stream with the GIL released. The result goes into
// the caller's `out` when one is given, and otherwise into a new array that takes over the result
// vector.
py::object ProcessArrays(Stream& stream, int layoutValue, const FloatArray& samples,
                         const std::optional<FloatArray>& reference, bool flush, py::object out) {
  const Layout layout = LayoutFrom(layoutValue);
  const auto perFrame = static_cast<std::size_t>(SampleChannels(layout));
  const auto total = static_cast<std::size_t>(samples.size());
  // The size counts samples, not frames: a layout with two sample channels takes 8 samples as 4
  // frames and refuses 7.
  if (total % perFrame != 0) throw py::value_error("samples do not fill whole frames");
  const std::size_t frames = total / perFrame;
  const float* referenceData = nullptr;
  // A layout without reference channels skips this block, so the stream gets a null reference.
  // Otherwise the size must match exactly: 100 frames with two reference channels need 200
  // samples, as the stream receives only the frame count and cannot check the array.
  if (const auto references = static_cast<std::size_t>(ReferenceChannels(layout))) {
    if (!reference || static_cast<std::size_t>(reference->size()) != frames * references) {
      throw py::value_error("the reference must be as long as the primary");
    }
    referenceData = reference->data();
  }
  // The stream's layout: an empty call may flush another layout's frames.
  const Layout first = stream.layout() == Layout::None ? layout : stream.layout();
  if (!out.is_none()) {
    const std::string problem = OutArrayProblem(out.ptr(), OutputChannels(first));
    if (!problem.empty()) throw py::value_error(problem);
    // OutArrayProblem has already established a writable float32 array in C order, so borrowing it
    // needs no conversion. The stream thus writes into the caller's own memory.
    auto target = py::reinterpret_borrow<FloatArray>(out);
    // The first dimension is the number of frames for both accepted shapes, 1-D and (frames, 2).
    const auto capacity = static_cast<std::size_t>(target.shape(0));
    Stream::Written written{};
    {
      py::gil_scoped_release release;
      written = stream.Process(layout, samples.data(), referenceData, frames, target.mutable_data(),
                               capacity, flush);
    }
    // When `out` does not suit the call, the stream processes nothing and reports the number of
    // frames it would give, which the message passes on.
    if (!written.written) throw py::value_error(OutLengthProblem(capacity, written.frames));
    return out;
  }
  Samples result;
  {
    // The inner block ends the release before ToArray runs, because creating a numpy array needs
    // the GIL.
    py::gil_scoped_release release;
    stream.Process(layout, samples.data(), referenceData, frames, result, flush);
  }
  const Layout current = stream.layout() == Layout::None ? layout : stream.layout();
  return ToArray(std::move(result), OutputChannels(current));
}

// The factory presets: key, title, description and every control's value,
// as (id, value) in id order.
py::tuple PresetRows() {
  py::list rows;
  for (const zvk_host::Preset& preset : zvk_host::kPresets) {
    py::list settings;
    for (const zvk_host::ParameterSetting& s : zvk_host::PresetSettings(std::string(preset.key))) {
      settings.append(py::make_tuple(s.id, s.value));
    }
    py::dict row;
    row["key"] = std::string(preset.key);
    row["name"] = std::string(preset.name);
    row["description"] = std::string(preset.description);
    row["settings"] = py::tuple(settings);
    rows.append(row);
  }
  return py::tuple(rows);
}

double QuietLevelOfArray(const FloatArray& samples, std::uint32_t rate) {
  // A rate of zero is refused before the meter is built with it.
  if (rate == 0) throw py::value_error("sample_rate must be 1 Hz or more");
  py::gil_scoped_release release;
  zvk_host::QuietLevel quiet(rate);
  // The number of samples is passed as the number of frames, so the array is taken as one channel.
  // Several channels have to be reduced to one by the caller.
  quiet.Add(samples.data(), static_cast<std::size_t>(samples.size()), 1, 0);
  return quiet.Dbfs();
}

py::tuple Calibrate(double quietDbfs, double onsetAboveDb) {
  // Python receives a plain tuple, so the order of quiet level, onset and reference gain is part
  // of the interface.
  const zvk_host::Calibration c = zvk_host::CalibrateForQuietLevel(quietDbfs, onsetAboveDb);
  return py::make_tuple(c.quietDbfs, c.onsetDbfs, c.referenceGainDb);
}

// The host's limiter over a whole signal, aligned: as long as the input.
py::array_t<float> LimitArray(const FloatArray& samples, int channels, std::uint32_t rate,
                              double ceilingDbfs) {
  // The channel count is tested first because the remainder by zero is undefined. With two
  // channels, 7 samples are refused.
  if (channels < 1 || samples.size() % channels != 0) throw py::value_error("bad channels");
  zvk_host::LimiterSettings settings;
  settings.ceilingDbfs = ceilingDbfs;
  std::unique_ptr<zvk_host::AlignedLimiter> limiter;
  try {
    limiter = std::make_unique<zvk_host::AlignedLimiter>(rate, channels, settings);
  } catch (const std::invalid_argument& error) {
    throw py::value_error(error.what());
  }
  const auto frames = static_cast<std::size_t>(samples.size()) / channels;
  // Leaves room for the signal and for the limiter's latency: 1000 stereo frames with a latency of
  // 48 frames make 2096 samples. The vector is cut to what was really written further down.
  Samples out(frames * channels + limiter->limiter().latency() * channels);
  {
    py::gil_scoped_release release;
    std::size_t written = limiter->Process(samples.data(), out.data(), frames);
    // Flush continues where Process stopped. `written` counts frames, so the offset into the
    // interleaved output is multiplied by the channels.
    written += limiter->Flush(out.data() + written * channels);
    out.resize(written * channels);
  }
  return ToArray(std::move(out), channels);
}

// CPU time of the calling thread alone, which does not advance while the thread sleeps or waits
// for a processor. Only the difference of two readings on the same thread means anything.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The module's own Process over `samples` in buffers of `bufferFrames`, as
// zvk-process calls it, for the benchmark: the wall and the thread CPU
// seconds those calls took.
std::pair<double, double> ModuleSeconds(const FloatArray& samples, std::uint32_t channels,
                                        std::uint32_t rate, std::uint32_t bufferFrames) {
  // A buffer of zero frames would never advance the loop below, so it is refused here.
  if (channels < 1 || channels > 2 || bufferFrames == 0) throw py::value_error("bad arguments");
  const auto frames = static_cast<std::size_t>(samples.size()) / channels;
  py::gil_scoped_release release;
  zvk_host::ModuleHost host;
  if (!host.Initialize(rate, channels)) throw std::runtime_error("the module refused the stream");
  // Allocated before the clocks start and overwritten by every call; the output itself is not
  // used.
  std::vector<float> out(static_cast<std::size_t>(bufferFrames) * channels);
  // Setting up the host stays outside the measurement. The wall clock starts before the CPU clock
  // and is read after it, so its interval encloses the other.
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuSeconds();
  for (std::size_t at = 0; at < frames; at += bufferFrames) {
    // The last buffer may be short: 1000 frames in buffers of 480 run as 480, 480 and 40.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(bufferFrames, frames - at));
    host.Process(samples.data() + at * channels, count, out.data());
  }
  const double cpu = ThreadCpuSeconds() - cpuStart;
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpu};
}

}  // namespace
}  // namespace zvk_python

PYBIND11_MODULE(_zvktech, m) {
  using namespace zvk_python;
  m.doc() = "The compiled part of zvktech; use the zvktech package.";

  // A wait in the host layer that a signal cut short (a FIFO's open, a
  // write into a pipe) runs Python's signal handlers: Ctrl-C ends it.
  zvk_host::SetInterruptCheck(&PythonSignalled);
  // Exceptions that match none of these handlers leave the function again, and pybind11 offers
  // them to its other translators.
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const zvk_host::InputError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const zvk_host::RunError& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (const zvk_host::Interrupted&) {
      // Runs on the thread that waited, after the binding has taken the GIL back, so it finds the
      // error that PythonSignalled kept for that same thread.
      RaisePendingSignalError();
    }
  });

  py::list rates;
  for (const SupportedRate& entry : SupportedRates) rates.append(entry.rate);
  m.attr("ENGINE_RATES") = py::tuple(rates);
  // This table and PRESETS are built once, when the module is imported.
  m.attr("PARAMETERS") = ParameterRows();
  m.attr("DEFAULT_BUFFER") = zvk_host::kDefaultBufferFrames;
  m.attr("VERSION") = ZVK_VERSION;
  m.attr("MAX_BUFFER") = zvk_host::kMaxBufferFrames;
  // These integers are what Stream.process takes as its layout and LayoutFrom turns back.
  // PairInterleaved has no constant, as LayoutFrom refuses it.
  m.attr("LAYOUT_MONO") = static_cast<int>(Layout::Mono);
  m.attr("LAYOUT_TWO_CHANNEL") = static_cast<int>(Layout::TwoChannel);
  m.attr("LAYOUT_PAIR") = static_cast<int>(Layout::Pair);
  m.attr("LAYOUT_STEREO") = static_cast<int>(Layout::Stereo);
  m.attr("LAYOUT_STEREO_PAIR") = static_cast<int>(Layout::StereoPair);
  m.attr("LAYOUT_STEREO_REFERENCES") = static_cast<int>(Layout::StereoReferences);
  m.attr("LAYOUT_MONO_OVER_STEREO") = static_cast<int>(Layout::MonoOverStereo);

  m.attr("PRESETS") = PresetRows();
  m.attr("LIMITER_CEILING_DBFS") = zvk_host::LimiterSettings{}.ceilingDbfs;
  m.attr("ONSET_ABOVE_DB") = zvk_host::kDefaultOnsetAboveRoomDb;
  // noconvert makes an array of another sample type an error instead of silently measuring a
  // converted copy.
  m.def("quiet_level", &QuietLevelOfArray, py::arg("samples").noconvert(), py::arg("sample_rate"));
  // The guard releases the GIL only around the C++ call, after the arguments are converted and
  // before the result is. Functions bound this way must not touch Python objects.
  m.def("quiet_level_of_file", &zvk_host::QuietLevelOfFile, py::arg("path"), py::arg("channel"),
        py::call_guard<py::gil_scoped_release>());
  m.def("quiet_level_of_reference_file", &zvk_host::QuietLevelOfReferenceFile, py::arg("path"),
        py::call_guard<py::gil_scoped_release>());
  // Opens the file only to read its format; the reader is destroyed before the call returns.
  m.def(
      "file_channels",
      [](const std::string& path) { return zvk_host::AudioReader(path).format().channels; },
      py::arg("path"), py::call_guard<py::gil_scoped_release>());
  m.def("calibration", &Calibrate, py::arg("quiet_dbfs"), py::arg("onset_above_db"));
  m.def("limit", &LimitArray, py::arg("samples").noconvert(), py::arg("channels"),
        py::arg("sample_rate"), py::arg("ceiling_dbfs"));
  m.def("engine_rate", &zvk_host::EngineRateFor, py::arg("sample_rate"));
  m.def("rate_warning", &RateWarning, py::arg("sample_rate"));
  m.def("install_fast_process", &InstallFastProcess, py::arg("processor_class"),
        py::arg("fallback"));
  m.def("module_seconds", &ModuleSeconds, py::arg("samples").noconvert(), py::arg("channels"),
        py::arg("sample_rate"), py::arg("buffer"));

  py::class_<Stream>(m, "Stream")
      .def(py::init<std::uint32_t, std::uint32_t>(), py::arg("sample_rate"), py::arg("buffer"))
      .def_property_readonly("sample_rate", &Stream::sampleRate)
      .def_property_readonly("buffer", &Stream::bufferFrames)
      .def("set", &Stream::Set, py::arg("id"), py::arg("value"),
           py::call_guard<py::gil_scoped_release>())
      .def("get", &Stream::Get, py::arg("id"), py::call_guard<py::gil_scoped_release>())
      .def("settings", &Stream::Settings)
      .def("process", &ProcessArrays, py::arg("layout"), py::arg("samples").noconvert(),
           py::arg("reference").noconvert() = py::none(), py::arg("flush") = false,
           py::arg("out") = py::none())
      .def("flush",
           [](Stream& stream) {
             Samples out;
             {
               // The GIL is back at the end of this block, before ToArray creates Python objects.
               py::gil_scoped_release release;
               stream.Flush(out);
             }
             return ToArray(std::move(out), OutputChannels(stream.layout()));
           })
      .def("reset", &Stream::Reset, py::call_guard<py::gil_scoped_release>())
      .def_property_readonly("layout", [](Stream& s) { return static_cast<int>(s.layout()); })
      // "auto", "stereo" or "linked": how a (frames, 2) programme alone is read.
      .def_property(
          "two_channel_reading",
          [](Stream& s) {
            // The default case answers for Auto. These are the names that ReadingNamed accepts.
            switch (s.twoChannelReading()) {
              case TwoChannelReading::Stereo:
                return "stereo";
              case TwoChannelReading::Linked:
                return "linked";
              default:
                return "auto";
            }
          },
          [](Stream& s, const std::string& name) { s.SetTwoChannelReading(ReadingNamed(name)); })
      .def_property_readonly("two_channel_layout",
                             [](Stream& s) { return static_cast<int>(s.TwoChannelLayout()); })
      .def_property_readonly("held_frames", &Stream::heldFrames)
      .def_property_readonly("frames_in", &Stream::framesIn)
      .def("set_tracing", &Stream::SetTracing, py::arg("on"))
      .def(
          "take_trace",
          [](Stream& stream, bool clear) {
            std::vector<zvk_host::TraceRow> rows;
            {
              // Only taking the rows runs without the GIL; TraceColumns builds Python objects and
              // needs it.
              py::gil_scoped_release release;
              rows = stream.TakeTrace(clear);
            }
            return TraceColumns(rows);
          },
          py::arg("clear"));

  py::class_<FileJob>(m, "FileJob")
      .def(py::init([](const std::string& input, const std::string& reference,
                       const std::string& output, const std::string& type, bool floatOutput,
                       bool pad, std::uint32_t buffer,
                       std::vector<std::pair<std::uint32_t, std::int32_t>> settings, bool trace,
                       std::optional<double> limiterCeiling, const std::string& compression,
                       const std::string& layout) {
             // The values follow the order in which FileJobOptions declares its fields, so a field
             // inserted there must be inserted here too. The reading and the limiter are filled in
             // afterwards.
             FileJobOptions options{input,       reference,    output,     type,
                                    floatOutput, pad,          buffer,     std::move(settings),
                                    trace,       std::nullopt, compression};
             options.reading = ReadingNamed(layout);
             if (limiterCeiling) {
               // Starts from the default limiter settings, so that the caller's ceiling is the
               // only one changed. Without a ceiling there is no limiter at all.
               options.limiter = zvk_host::LimiterSettings{};
               options.limiter->ceilingDbfs = *limiterCeiling;
             }
             // Opening may wait (a FIFO without its other end): other
             // threads run meanwhile.
             py::gil_scoped_release release;
             return std::make_unique<FileJob>(options);
           }),
           py::arg("input"), py::arg("reference"), py::arg("output"), py::arg("type"),
           py::arg("float_output"), py::arg("pad"), py::arg("buffer"), py::arg("settings"),
           py::arg("trace"), py::arg("limiter_ceiling") = py::none(), py::arg("compression") = "",
           py::arg("layout") = "auto")
      .def_property_readonly("rate", &FileJob::rate)
      .def_property_readonly("channels", &FileJob::channels)
      .def_property_readonly("layout", [](FileJob& job) { return static_cast<int>(job.layout()); })
      .def_property_readonly("format_note", &FileJob::formatNote)
      .def("run",
           [](FileJob& job) {
             // A chunk at a time without the GIL; Ctrl-C ends the run between
             // chunks, and the dropped job leaves OUT as it was.
             for (;;) {
               bool more = false;
               {
                 py::gil_scoped_release release;
                 more = job.Step();
               }
               // After the last chunk the output is already committed, so the run returns without
               // looking for signals.
               if (!more) return;
               // A signal handler that raised has set Python's error, and this exception carries
               // it to the caller of run.
               if (PyErr_CheckSignals() != 0) throw py::error_already_set();
             }
           })
      .def("abandon", &FileJob::Abandon)
      .def("take_trace", [](FileJob& job) { return TraceColumns(job.TakeTrace()); });
}
