// Runs a program from an argument vector (never through a shell), feeds it
// standard input, waits for it within a time limit and reports how it ended.
#ifndef BRAMBLE_PLATFORM_COMMANDRUNNER_H
#define BRAMBLE_PLATFORM_COMMANDRUNNER_H

#include <wx/string.h>

#include <atomic>
#include <functional>
#include <vector>

struct CommandResult
{
    bool started = false;     // the program could be run at all
    bool timedOut = false;    // stopped after the time limit
    bool cancelled = false;   // stopped because the caller asked to
    int exitStatus = -1;      // exit code; -1 when it did not exit normally
    wxString output;          // standard output and error, at most 64 KiB

    bool Succeeded() const { return started && !timedOut && !cancelled && exitStatus == 0; }
};

class CommandRunner
{
public:
    virtual ~CommandRunner() {}

    // argv[0] is looked up in PATH. The program runs with untranslated
    // messages and UTF-8 text (LC_ALL=C.UTF-8, LANGUAGE unset), so what it
    // says can be read whatever the desktop's language. stdinText is written as UTF-8 and then the
    // pipe is closed. timeoutSeconds <= 0 means no limit. On time-out, or once
    // *cancel turns true (checked about ten times a second), the program's
    // whole process group is killed. Blocks: call it off the main thread.
    virtual CommandResult Run(const std::vector<wxString>& argv, const wxString& stdinText, int timeoutSeconds,
                              const std::atomic<bool>* cancel = nullptr) = 0;

    typedef std::function<void(const CommandResult&)> Ended;

    // Starts the program in a session of its own, in the user's own locale
    // (it is a program the user sees, such as a browser), and returns at once; false
    // when it could not be started. Its standard output and error are read on
    // a thread of its own (never reaching the terminal); ended, when given, is
    // called on that thread once the program exits, with its status and output.
    // No zombie is left behind.
    virtual bool Launch(const std::vector<wxString>& argv, Ended ended = Ended()) = 0;
};

class PosixCommandRunner : public CommandRunner
{
public:
    CommandResult Run(const std::vector<wxString>& argv, const wxString& stdinText, int timeoutSeconds,
                      const std::atomic<bool>* cancel = nullptr) override;
    bool Launch(const std::vector<wxString>& argv, Ended ended = Ended()) override;
};

#endif
