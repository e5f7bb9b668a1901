// Test double of the command runner: records each call and answers with a
// scripted result.
#ifndef BRAMBLE_TESTS_DOUBLES_RECORDINGCOMMANDRUNNER_H
#define BRAMBLE_TESTS_DOUBLES_RECORDINGCOMMANDRUNNER_H

#include "platform/CommandRunner.h"

#include <functional>
#include <vector>

// Stands in for running programs without starting a process. Run and Launch append to one list, so
// a test sees their relative order; Run then answers from a queue with a fallback, while Launch
// gives a fixed outcome.
class RecordingCommandRunner : public CommandRunner
{
public:
    struct Call
    {
        std::vector<wxString> argv;
        wxString stdinText;
        int timeoutSeconds;
        bool launched;
        const std::atomic<bool>* cancel;
    };

    CommandResult Run(const std::vector<wxString>& argv, const wxString& stdinText, int timeoutSeconds,
                      const std::atomic<bool>* cancel = nullptr) override
    {
        calls.push_back(Call{argv, stdinText, timeoutSeconds, false, cancel});
        // Called before the answer is picked, so the hook can still queue a result for this very
        // call. Its reference points into calls and holds only until that vector grows.
        if (onRun)
            onRun(calls.back());
        if (!results.empty()) {
            CommandResult r = results.front();
            // Each result serves one call: with two queued, the third Run gets defaultResult.
            results.erase(results.begin());
            return r;
        }
        return defaultResult;
    }
    bool Launch(const std::vector<wxString>& argv, Ended ended = Ended()) override
    {
        calls.push_back(Call{argv, wxString(), 0, true, nullptr});
        // The end is reported before Launch returns, and not at all when launchResult is false.
        if (launchResult && ended)
            ended(launchEnd);
        return launchResult;
    }

    std::vector<Call> calls;
    std::vector<CommandResult> results;   // used first, in order
    CommandResult defaultResult = MakeResult(0);
    bool launchResult = true;
    CommandResult launchEnd = MakeResult(0);   // how a launched program ends
    std::function<void(const Call&)> onRun;    // each Run, e.g. to move a simulated clock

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
