// Where the program's diagnostics go: a stream (stderr), never a window.
#ifndef BRAMBLE_CORE_KTBLOG_H
#define BRAMBLE_CORE_KTBLOG_H

#include <wx/log.h>

#include <ostream>

// A new log target that writes to `out` (stderr when null). Every line of a
// message begins with the time it was logged (the library's time stamp), and
// what other threads logged before a message of the main thread is written
// before it: the log reads in the order things happened. Control characters
// (a server's terminal escape codes) and the marks that turn the direction of
// text are written as text ("\x1b", "\u202e"), never as themselves; line ends
// and tabs stay.
wxLog* KTBNewLogTarget(std::ostream* out = nullptr);

#endif
