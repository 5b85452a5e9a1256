// How the tool ends on a signal without leaving a temporary file behind.
#pragma once

namespace zvk_process {

// Every signal whose default action ends the process either asks the run
// to stop (it unwinds at the next step, removes its temporary files and
// exits with 128 + the signal's number) or, for a fault or an abort inside
// a library, removes the temporary files in the handler and then ends the
// process as the signal would. SIGPIPE and SIGXFSZ are ignored, so that a
// reader that went away or a file-size limit is a write error. A signal
// the caller ignores (nohup, a background job) stays ignored.
void InstallSignalHandlers();

}  // namespace zvk_process
