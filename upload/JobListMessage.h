// How the upload queue tells a view about its jobs. Every new job, every change
// of a job's row and every removal is described as one message naming the job
// by id; the queue hands messages to its sink in the order of the changes.
#ifndef BRAMBLE_UPLOAD_JOBLISTMESSAGE_H
#define BRAMBLE_UPLOAD_JOBLISTMESSAGE_H

#include "upload/FTPListElement.h"

#include <wx/string.h>

// Where a row's status gives the device's own words (the reply that a row
// names as the cause of its wait or failure, "421 Too many connections ...,
// retry at 14:05:32"): a view without room for the whole status shortens
// these words at their end, and nothing else, so that what stands around
// them (the time of the next try) shows. `at` is npos where the status gives
// none.
struct StatusWords
{
    size_t at = wxString::npos;
    size_t length = 0;
};

struct JobListMessage
{
    enum Command
    {
        ADD_ITEM,      // a new row at the end (jobs are only ever appended)
        UPDATE_ITEM,   // change the row of job `id`; an unknown id changes nothing
        REMOVE_ITEM,   // delete the row of job `id`
        HOLD           // the upload worker is held (state 1: `status` says why) or goes on (state 0)
    };

    Command command = ADD_ITEM;
    JobId id = 0;
    // ADD_ITEM, UPDATE_ITEM: the job's state, from which a view tells what its
    // commands can do with the job (pause an upload, resume a failed job).
    int state = JOB_NONE;
    // ADD_ITEM, UPDATE_ITEM: the job waits out a pause after its device
    // refused it (it is queued): Resume sends it at once.
    bool waitsOutPause = false;
    // ADD_ITEM, UPDATE_ITEM: the job goes as soon as the worker may (it is
    // uploading, or waits for its turn alone): while the worker is held, its
    // row says why (HOLD) in place of its status.
    bool holdable = false;
    // ADD_ITEM, UPDATE_ITEM: the row's colour, red while the job is in JOB_ERROR.
    bool red = false;
    // ADD_ITEM: all three texts are set. UPDATE_ITEM: a text is applied only
    // when its flag is set (progress messages change the percentage alone).
    bool setStatus = true;
    wxString status;   // column "Status": the status word
    // Where in status the name the file went to on the device begins ("...,
    // as <name>"); npos when it names none. A view without room for the whole
    // status shortens that name in its middle, so that its number shows.
    size_t statusNameAt = wxString::npos;
    StatusWords statusWords;   // where in status the device's words stand
    wxString fileName;         // column "File Name" (ADD_ITEM only): the local file's full name
    bool setPercentage = true;
    wxString percentage;   // column "Percentage"
    // ADD_ITEM, and UPDATE_ITEM with the status: what the user can do about
    // the job, for the row's tool tip; empty where the status says it all.
    wxString hint;
};

// Receives the queue's messages. Called on any thread (the add-file worker,
// the upload worker, the queue window's command job, the task file's loader,
// the main thread) while the queue's job-list lock is held:
// it must return at once (queue the message to the main thread, e.g. with
// wxQueueEvent) and must not call back into the queue.
class JobListSink
{
public:
    virtual ~JobListSink() {}
    virtual void PostJobListMessage(const JobListMessage& message) = 0;
};

#endif
