// The wizard's wait for the device to apply its settings, and what the pages after it
// say: the tick state machine of the progress page, the message that ends a run, the
// share-mount password rule after a successful run, and the completion page's texts.
// Plain code: the pages wire their timer and controls to it.
#ifndef BRAMBLE_WIZARD_SETUPPROGRESSLOGIC_H
#define BRAMBLE_WIZARD_SETUPPROGRESSLOGIC_H

#include <wx/string.h>

// The result codes of the device's answer to the wizard's settings, as kept in the
// selected record's ErrCode. Any other value is a result the program does not know.
enum SetupResultCode
{
    SETUP_RESULT_WAITING = -1,   // no answer yet
    SETUP_RESULT_OK = 0,
    SETUP_RESULT_VOLUME_CREATE = 1,   // creating a volume failed
    SETUP_RESULT_ADD_USER = 2,        // adding a user failed
    SETUP_RESULT_VOLUME_DELETE = 3    // deleting a volume failed
};

class SetupProgressLogic
{
public:
    enum Outcome
    {
        KEEP_WAITING,   // the run goes on
        TIMED_OUT,      // more than the tick limit passed without a progress report, or
                        // the whole run took longer than kRunTickLimit ticks
        SUCCEEDED,      // the device applied everything
        FAILED,         // the device reported a failure, or a result we do not know
        LEFT            // the user left before the device answered
    };

    // Silent ticks allowed; the run times out on the next one.
    static constexpr int kTickLimit = 120;
    // Ticks a whole run may take, however many progress reports come: one hour at one
    // tick a second. The device reports one of seven steps at a time and formats its
    // new volume while it works, which the page itself announces as a few minutes; an
    // hour leaves room for the slowest device, while a device (or anyone else) that
    // keeps reporting without ever giving its result cannot hold the page for ever.
    static constexpr int kRunTickLimit = 3600;

    // A new run: tick counts 0, limit kTickLimit, running.
    void Start();
    // A progress report: the silence count starts again. Starts nothing, and does not
    // lengthen the run beyond kRunTickLimit.
    void ResetTimeout() { m_tickCount = 0; }
    // One timer tick with the result code read now. A run that ended (or never
    // started) keeps waiting and counts nothing. Waiting counts the tick and times out
    // after more than kTickLimit silent ticks or more than kRunTickLimit ticks in all;
    // every other code ends the run: 0 as success, anything else as a failure, so that
    // no code can keep the wait open for ever.
    Outcome Tick(int resultCode);
    // The user leaves while the run waits: the run ends as LEFT. Without a run going
    // on there is nothing to leave: KEEP_WAITING, and nothing changes.
    Outcome Leave();

    bool IsRunning() const { return m_running; }
    int GetTickCount() const { return m_tickCount; }
    int GetTickLimit() const { return m_tickLimit; }
    int GetRunTickCount() const { return m_runTicks; }

private:
    int m_tickCount = 0;
    int m_tickLimit = kTickLimit;
    int m_runTicks = 0;
    bool m_running = false;
};

// The untranslated message that a run ending on `outcome` shows, for result code
// `resultCode`; null when the run ends without a message (success, still waiting).
const char* SetupEndMessage(SetupProgressLogic::Outcome outcome, int resultCode);

// Whether a successful run stores the new admin password as the remembered share-mount
// password: only when the remembered share-mount user is exactly "admin".
bool SetupKeepsMountPassword(const wxString& mountUser);

// The completion page's title and description (translated): a congratulation only
// after a run that succeeded; after a failure the failure's message (untranslated, as
// SetupEndMessage gives it) and a plain word on what to do.
struct CompletionTexts
{
    wxString title;
    wxString description;
};
CompletionTexts CompletionPageTexts(bool succeeded, const char* failureMessage);

// The completion page's check-box label for starting the file importer (translated);
// German puts the importer's name first.
wxString RunImporterLabel(bool german);
// The hint under it (translated).
wxString ImporterHintText();

#endif
