// Processor.process written against the C API, for the calls that need no
// conversion: float32 arrays in C order in the stream's layout. At a few
// hundred frames a call, the binding's dispatch, a result built from a
// vector and the GIL's hand-over cost as much as the module's work; this
// path reads the arrays in place, writes the module's output straight into
// the new result array, and releases the GIL only when another Python
// thread could use it or the call is long. Every other call goes to the
// Python method, which converts, checks and explains.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

namespace zvk_python {

// Why `out` cannot take the output of a stream with `channels` output
// channels (a writable float32 array in C order, 1-D, or (frames, 2) for
// two channels); empty when it can.
std::string OutArrayProblem(PyObject* out, int channels);
// The error for an `out` of `holds` frames where the call gives `gives`.
std::string OutLengthProblem(std::size_t holds, std::size_t gives);

// Replaces `processorClass.process` with the C method; `fallback` (the
// Python method it replaces) takes every call the C method does not.
void InstallFastProcess(pybind11::object processorClass, pybind11::object fallback);

}  // namespace zvk_python
