// Runs a program from an argument vector (never through a shell), feeds it
// standard input, waits for it within a time limit and reports how it ended.
#ifndef BRAMBLE_PLATFORM_COMMANDRUNNER_H
#define BRAMBLE_PLATFORM_COMMANDRUNNER_H

#include <wx/string.h>

#include <functional>
#include <vector>

struct CommandResult
{
    bool started = false;      // the program could be run at all
    bool timedOut = false;     // stopped after the time limit
    int exitStatus = -1;       // exit code; -1 when it did not exit normally
    wxString output;           // standard output and error, at most 64 KiB

    bool Succeeded() const { return started && !timedOut && exitStatus == 0; }
};

class CommandRunner
{
public:
    virtual ~CommandRunner() {}

    // argv[0] is looked up in PATH. stdinText is written as UTF-8 and then the
    // pipe is closed. timeoutSeconds <= 0 means no limit. On time-out the
    // program's whole process group is killed.
    virtual CommandResult Run(const std::vector<wxString>& argv, const wxString& stdinText,
                              int timeoutSeconds) = 0;

    // Starts the program and does not wait for it (no zombie is left behind).
    virtual bool Launch(const std::vector<wxString>& argv) = 0;
};

class PosixCommandRunner : public CommandRunner
{
public:
    CommandResult Run(const std::vector<wxString>& argv, const wxString& stdinText,
                      int timeoutSeconds) override;
    bool Launch(const std::vector<wxString>& argv) override;
};

// Test double: records each call and answers with a scripted result.
class RecordingCommandRunner : public CommandRunner
{
public:
    struct Call
    {
        std::vector<wxString> argv;
        wxString stdinText;
        int timeoutSeconds;
        bool launched;
    };

    CommandResult Run(const std::vector<wxString>& argv, const wxString& stdinText,
                      int timeoutSeconds) override
    {
        calls.push_back(Call{argv, stdinText, timeoutSeconds, false});
        if (onRun)
            onRun(calls.back());
        if (!results.empty()) {
            CommandResult r = results.front();
            results.erase(results.begin());
            return r;
        }
        return defaultResult;
    }
    bool Launch(const std::vector<wxString>& argv) override
    {
        calls.push_back(Call{argv, wxString(), 0, true});
        return launchResult;
    }

    std::vector<Call> calls;
    std::vector<CommandResult> results;   // used first, in order
    CommandResult defaultResult = MakeResult(0);
    bool launchResult = true;
    std::function<void(const Call&)> onRun;   // each Run, e.g. to move a simulated clock

    static CommandResult MakeResult(int status, const wxString& output = wxString())
    {
        CommandResult r;
        r.started = true;
        r.exitStatus = status;
        r.output = output;
        return r;
    }
};

#endif
