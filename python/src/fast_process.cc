#include "python/src/fast_process.h"

#include <pybind11/numpy.h>
#include <structmember.h>

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/errors.h"
#include "python/src/stream.h"

namespace py = pybind11;

namespace zvk_python {
namespace {

// Below this many frames a call keeps the GIL while no other Python thread
// exists: there is no one to hand it to, and the hand-over (about 0.1 us)
// would cost more than a short buffer's work is worth sparing. 16384
// frames are a quarter of a millisecond of the module's work, so a thread
// that comes to Python from outside never waits longer than that.
constexpr Py_ssize_t kHeldFrames = 16384;

struct Installed {
  Py_ssize_t streamOffset = 0;  // of the Processor's _stream slot
  PyTypeObject* streamType = nullptr;
  PyObject* fallback = nullptr;
  PyObject* primaryName = nullptr;
  PyObject* referenceName = nullptr;
  PyObject* flushName = nullptr;
  PyObject* outName = nullptr;
  PyObject* flushKeyword = nullptr;  // ("flush", "out"), for calls of the Python method
  std::string doc;
  PyMethodDef def{};
};
// Set once at import; the package's one Processor class.
Installed* installed = nullptr;

bool SameName(PyObject* a, PyObject* b) { return a == b || PyUnicode_Compare(a, b) == 0; }

// float32 in native order, kept for the life of the module.
PyObject* FloatType() {
  static PyObject* const type = py::dtype::of<float>().release().ptr();
  return type;
}

// A float32 array in C order, read in place.
bool PlainFloats(PyObject* object, const py::detail::npy_api& api) {
  if (!api.PyArray_Check_(object)) return false;
  const auto* array = py::detail::array_proxy(object);
  return (array->flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) != 0 &&
         api.PyArray_EquivTypes_(array->descr, FloatType());
}

// Whether another Python thread exists in this interpreter, which might
// want the GIL while this call runs. Thread states come and go only with
// the GIL held, or are linked in whole, so the list can be read here.
bool AnotherPythonThread() {
  PyThreadState* first = PyInterpreterState_ThreadHead(PyInterpreterState_Get());
  return first != nullptr && PyThreadState_Next(first) != nullptr;
}

// The Python method, for every call this one does not take.
PyObject* Fallback(PyObject* self, PyObject* primary, PyObject* reference, bool flush,
                   PyObject* out) {
  PyObject* args[] = {self, primary, reference, flush ? Py_True : Py_False, out};
  return PyObject_Vectorcall(installed->fallback, args, 3, installed->flushKeyword);
}

void SetPythonError() {
  try {
    throw;
  } catch (const zvk_host::InputError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::invalid_argument& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
}

PyObject* Process(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* primary = nargs > 0 ? args[0] : nullptr;
  PyObject* reference = nargs > 1 ? args[1] : Py_None;
  bool referenceGiven = nargs > 1;
  PyObject* out = Py_None;
  int flush = 0;
  bool plain = nargs >= 1 && nargs <= 2;
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t i = 0; i < keywords; ++i) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, i);
    PyObject* value = args[nargs + i];
    if (SameName(name, installed->flushName)) {
      flush = PyObject_IsTrue(value);
      if (flush < 0) return nullptr;
    } else if (SameName(name, installed->outName)) {
      out = value;
    } else if (SameName(name, installed->referenceName) && !referenceGiven) {
      reference = value;
      referenceGiven = true;
    } else if (SameName(name, installed->primaryName) && primary == nullptr) {
      primary = value;
      plain = true;
    } else {
      plain = false;
    }
  }
  if (primary == nullptr) plain = false;
  if (!plain) {
    // The Python method with the arguments as given, which raises the
    // error a wrong call deserves.
    PyObject* bound = PyMethod_New(installed->fallback, self);
    if (bound == nullptr) return nullptr;
    PyObject* result = PyObject_Vectorcall(bound, args, static_cast<std::size_t>(nargs), kwnames);
    Py_DECREF(bound);
    return result;
  }

  const py::detail::npy_api& api = py::detail::npy_api::get();
  PyObject* streamObject =
      *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + installed->streamOffset);
  if (streamObject == nullptr || Py_TYPE(streamObject) != installed->streamType ||
      !PlainFloats(primary, api)) {
    return Fallback(self, primary, reference, flush != 0, out);
  }
  Stream* stream = nullptr;
  try {
    stream = py::handle(streamObject).cast<Stream*>();
  } catch (const py::cast_error&) {
    return Fallback(self, primary, reference, flush != 0, out);
  }
  // The layout from the shapes: one channel or (frames, 2), each with a
  // reference of one channel or (frames, 2), or none; a (frames, 2)
  // programme alone as the stream reads it. Anything else is the Python
  // method's to convert or refuse.
  const auto* samples = py::detail::array_proxy(primary);
  const auto channelsOf = [](const py::detail::PyArray_Proxy* array) {
    if (array->nd == 1) return 1;
    return array->nd == 2 && array->dimensions[1] == 2 ? 2 : 0;
  };
  const int programmeChannels = channelsOf(samples);
  if (programmeChannels == 0) return Fallback(self, primary, reference, flush != 0, out);
  Layout layout = programmeChannels == 1 ? Layout::Mono : stream->TwoChannelLayout();
  const float* referenceData = nullptr;
  if (reference != Py_None) {
    if (!PlainFloats(reference, api)) return Fallback(self, primary, reference, flush != 0, out);
    const auto* second = py::detail::array_proxy(reference);
    const int referenceChannels = channelsOf(second);
    if (referenceChannels == 0 || second->dimensions[0] != samples->dimensions[0]) {
      return Fallback(self, primary, reference, flush != 0, out);
    }
    layout = programmeChannels == 1
                 ? (referenceChannels == 1 ? Layout::Pair : Layout::MonoOverStereo)
                 : (referenceChannels == 1 ? Layout::StereoPair : Layout::StereoReferences);
    referenceData = reinterpret_cast<const float*>(second->data);
  }
  const auto frames = static_cast<std::size_t>(samples->dimensions[0]);
  // The result in the stream's layout: an empty flush of another layout
  // returns the stream's frames.
  const Layout current = stream->layout() == Layout::None ? layout : stream->layout();
  const int outputChannels = OutputChannels(current);
  PyObject* result = nullptr;
  std::size_t capacity = 0;
  if (out != Py_None) {
    const std::string problem = OutArrayProblem(out, outputChannels);
    if (!problem.empty()) {
      PyErr_SetString(PyExc_ValueError, problem.c_str());
      return nullptr;
    }
    capacity = static_cast<std::size_t>(py::detail::array_proxy(out)->dimensions[0]);
    Py_INCREF(out);
    result = out;
  } else {
    const std::optional<std::size_t> outputFrames =
        stream->OutputFrames(layout, frames, flush != 0);
    if (!outputFrames) return Fallback(self, primary, reference, flush != 0, out);
    capacity = *outputFrames;
    Py_intptr_t shape[2] = {static_cast<Py_intptr_t>(capacity), 2};
    Py_INCREF(FloatType());  // the array takes this reference
    result = api.PyArray_NewFromDescr_(api.PyArray_Type_, FloatType(), outputChannels, shape,
                                       nullptr, nullptr, 0, nullptr);
    if (result == nullptr) return nullptr;
  }
  float* target = reinterpret_cast<float*>(py::detail::array_proxy(result)->data);

  const bool release = static_cast<Py_ssize_t>(frames) >= kHeldFrames || AnotherPythonThread();
  PyThreadState* saved = release ? PyEval_SaveThread() : nullptr;
  Stream::Written written{};
  bool failed = false;
  try {
    written = stream->Process(layout, reinterpret_cast<const float*>(samples->data), referenceData,
                              frames, target, capacity, flush != 0);
  } catch (...) {
    if (saved != nullptr) PyEval_RestoreThread(saved);
    saved = nullptr;
    SetPythonError();
    failed = true;
  }
  if (saved != nullptr) PyEval_RestoreThread(saved);
  if (failed) {
    Py_DECREF(result);
    return nullptr;
  }
  if (!written.written) {
    Py_DECREF(result);
    if (out != Py_None) {
      PyErr_SetString(PyExc_ValueError, OutLengthProblem(capacity, written.frames).c_str());
      return nullptr;
    }
    // Another thread fed this stream in between: the Python method sizes
    // its own result.
    return Fallback(self, primary, reference, flush != 0, out);
  }
  return result;
}

}  // namespace

std::string OutArrayProblem(PyObject* out, int channels) {
  const py::detail::npy_api& api = py::detail::npy_api::get();
  const std::string shape = channels == 2 ? "(frames, 2)" : "1-D";
  if (!api.PyArray_Check_(out) || !PlainFloats(out, api)) {
    return "out must be a float32 array in C order, " + shape;
  }
  const auto* array = py::detail::array_proxy(out);
  if ((array->flags & py::detail::npy_api::NPY_ARRAY_WRITEABLE_) == 0) {
    return "out must be writable";
  }
  const bool fits = channels == 2 ? array->nd == 2 && array->dimensions[1] == 2 : array->nd == 1;
  if (!fits) return "out must be " + shape + " for this stream's output";
  return {};
}

std::string OutLengthProblem(std::size_t holds, std::size_t gives) {
  return "out holds " + std::to_string(holds) + " frames, but this call gives " +
         std::to_string(gives) + " (nothing was processed)";
}

void InstallFastProcess(py::object processorClass, py::object fallback) {
  if (installed != nullptr) throw std::logic_error("Processor.process is installed already");
  auto* setup = new Installed;
  py::object slot = processorClass.attr("__dict__")["_stream"];
  if (!Py_IS_TYPE(slot.ptr(), &PyMemberDescr_Type)) {
    throw std::logic_error("Processor._stream is not a slot");
  }
  setup->streamOffset = reinterpret_cast<PyMemberDescrObject*>(slot.ptr())->d_member->offset;
  setup->streamType = reinterpret_cast<PyTypeObject*>(
      py::object(py::module_::import("zvktech._zvktech").attr("Stream")).release().ptr());
  setup->fallback = fallback.release().ptr();
  setup->primaryName = PyUnicode_InternFromString("primary");
  setup->referenceName = PyUnicode_InternFromString("reference");
  setup->flushName = PyUnicode_InternFromString("flush");
  setup->outName = PyUnicode_InternFromString("out");
  setup->flushKeyword = PyTuple_Pack(2, setup->flushName, setup->outName);
  py::object doc = py::getattr(py::handle(setup->fallback), "__doc__", py::none());
  setup->doc = "process($self, /, primary, reference=None, *, flush=False, out=None)\n--\n\n" +
               (doc.is_none() ? std::string() : doc.cast<std::string>());
  setup->def = {"process", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Process)),
                METH_FASTCALL | METH_KEYWORDS, setup->doc.c_str()};
  installed = setup;
  auto* type = reinterpret_cast<PyTypeObject*>(processorClass.ptr());
  py::object method = py::reinterpret_steal<py::object>(PyDescr_NewMethod(type, &setup->def));
  if (!method) throw py::error_already_set();
  processorClass.attr("process") = method;
}

}  // namespace zvk_python
