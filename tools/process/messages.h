// Everything the tool says on stderr besides errors goes through here, so
// that -q silences it in one place.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace zvk_process {

void SetQuiet(bool quiet);
bool Quiet();

// While `sink` is set on the calling thread, its notes and warnings are
// kept there ("note: ...", "warning: ..."), quiet or not, instead of being
// printed: a batch puts them in its report. Null prints them again.
void CollectNotes(std::vector<std::string>* sink);

// "zvk-process: note: ..." and "zvk-process: warning: ...", with a newline;
// nothing when quiet.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line of the summary or the roles line, as it stands; nothing when quiet.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zvk_process
