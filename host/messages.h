// Everything the tool says on stderr besides errors goes through here, so
// that -q silences it in one place.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace zvk_host {

// A file name as the tool prints it: as it is, or, when it holds a control
// character (C0, DEL, or a C1 one in UTF-8) that could forge a line of
// output or drive the terminal, quoted as a shell reads it back: $'a\nb'.
std::string Quoted(const std::string& name);

// A line of text with every control character written as \xHH: the last
// guard on error and note lines, for text that did not come through Quoted.
std::string Printable(const std::string& line);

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

}  // namespace zvk_host
