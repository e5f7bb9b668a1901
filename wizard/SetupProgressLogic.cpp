/*
 * Follows one apply run from Start to a single final outcome and supplies the texts shown for it.
 * The owner calls Tick with the latest result code; the run ends by result, time-out or Leave, and
 * after that calls report KEEP_WAITING until the next Start. The outcome then selects an
 * untranslated message, which the completion text translates and extends.
 */
#include "wizard/SetupProgressLogic.h"

#include <wx/intl.h>

void SetupProgressLogic::Start()
{
    m_tickCount = 0;
    m_tickLimit = kTickLimit;
    m_runTicks = 0;
    m_running = true;
}

SetupProgressLogic::Outcome SetupProgressLogic::Tick(int resultCode)
{
    if (!m_running)
        return KEEP_WAITING;
    if (resultCode == SETUP_RESULT_WAITING) {
        ++m_tickCount;
        ++m_runTicks;
        // Progress reports clear only the first counter. With a report every 100 ticks the silence
        // count never passes 120, yet waiting tick 3601 still ends the run.
        if (m_tickCount <= m_tickLimit && m_runTicks <= kRunTickLimit)
            return KEEP_WAITING;
        m_running = false;
        return TIMED_OUT;
    }
    // Cleared before the result is returned, so a success or failure is delivered once even if the
    // timer fires again.
    m_running = false;
    return resultCode == SETUP_RESULT_OK ? SUCCEEDED : FAILED;
}

SetupProgressLogic::Outcome SetupProgressLogic::Leave()
{
    if (!m_running)
        return KEEP_WAITING;
    m_running = false;
    return LEFT;
}

const char* SetupEndMessage(SetupProgressLogic::Outcome outcome, int resultCode)
{
    // The result code matters only for FAILED. wxTRANSLATE merely marks the text for the
    // catalogue; the caller translates it.
    switch (outcome) {
    case SetupProgressLogic::TIMED_OUT:
        return wxTRANSLATE("The NAS is not responding. Please check on it.");
    case SetupProgressLogic::LEFT:
        return wxTRANSLATE("The device may still be applying the settings.");
    case SetupProgressLogic::FAILED:
        switch (resultCode) {
        case SETUP_RESULT_VOLUME_CREATE:
            return wxTRANSLATE("Failed to create a volume.");
        case SETUP_RESULT_ADD_USER:
            return wxTRANSLATE("Failed to add a user.");
        case SETUP_RESULT_VOLUME_DELETE:
            return wxTRANSLATE("Failed to delete a volume.");
        default:
            return wxTRANSLATE("The device could not apply the settings.");
        }
    default:
        return nullptr;
    }
}

bool SetupKeepsMountPassword(const wxString& mountUser)
{
    // The comparison is case-sensitive: "Admin" gives false.
    return mountUser == wxS("admin");
}

CompletionTexts CompletionPageTexts(bool succeeded, const char* failureMessage)
{
    CompletionTexts texts;
    if (succeeded) {
        texts.title = _("Device Initialization Complete");
        texts.description = _("Congratulations! The device has been initialized successfully.");
        return texts;
    }
    texts.title = _("Device Initialization Not Complete");
    wxString what = failureMessage ? wxGetTranslation(failureMessage) : wxString();
    // The separating blank is added only after a real message, so the description never starts
    // with one.
    if (!what.empty())
        what += wxS(" ");
    texts.description = what + _("Not every setting was applied. Please check the device and run the wizard again.");
    return texts;
}

wxString RunImporterLabel(bool german)
{
    if (german)
        return _("Dorvik") + wxS(" ") + _("Run ");
    return _("Run ") + _("Dorvik");
}

wxString ImporterHintText()
{
    // The middle piece is translated separately, so the blanks around it belong to the
    // neighbouring texts.
    return _("Drag and drop files or folders onto ") + _("Dorvik") +
           _(" to copy files to the device. Media files are automatically stored into the Music, Photo, and Video "
             "shared folders accordingly");
}
