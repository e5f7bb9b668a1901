// How the upload engine uses the secret store: never on the thread that drops
// files, asked again when it did not answer, and a password it could not read
// is never taken or saved as an empty one.
#include "upload/DorvikTaskFile.h"
#include "upload/DorvikUploadQueue.h"

#include "core/KTBSettings.h"
#include "tests/support/UploadTestSupport.h"
#include "tests/doubles/BlockingSecretStore.h"
#include "tests/doubles/FakeSecretStore.h"
#include "tests/support/UploadQueueTestAccess.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace
{
const char* const MAC = "00:11:22:33:44:55";

std::string ReadText(const wxString& path)
{
    std::ifstream in(std::string(path.utf8_str()));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The importer login of a device where nothing listens: a job fails once it connects.
std::unique_ptr<KTBSettings> ImporterSettings(const TempFolder& folder, std::shared_ptr<SecretStore> store)
{
    std::unique_ptr<KTBSettings> s(new KTBSettings(wxString::FromUTF8(folder.Path().c_str()), store));
    s->Open();
    s->SaveImporterLogin(MAC, {wxString("admin"), wxString("pw"), true}, "127.0.0.1", 1, "");
    return s;
}

DorvikUploadQueue::Setup QueueSetup(KTBSettings* settings, const wxString& taskFile, std::shared_ptr<SecretStore> store)
{
    DorvikUploadQueue::Setup setup;
    setup.settings = settings;
    setup.taskFile = taskFile;
    setup.secrets = std::move(store);
    setup.tags = std::make_shared<FixedTagReader>();
    return setup;
}

struct JobPassword
{
    wxString password;
    int unread;
    int state;
};

JobPassword PasswordOf(DorvikUploadQueue& queue, JobId id)
{
    std::lock_guard<std::mutex> lock(UploadQueueTestAccess::JobListLock(queue));
    const FTPListElement* job = UploadQueueTestAccess::FindJobLocked(queue, id);
    return job ? JobPassword{job->password, job->passwordUnread, job->state} : JobPassword{"", -1, -1};
}

// Waits (bounded) until the job has been tried: it ended, or (no server
// answers at its device's address here) it waits to be tried again, after
// the pause that a refused connection brings, or for its device.
bool WaitTried(DorvikUploadQueue& queue, JobId id)
{
    return WaitUntil([&] {
        JobInfo info;
        return queue.GetJob(id, &info) && (info.state == JOB_ERROR || info.state == JOB_COMPLETED ||
                                           (info.state == JOB_REQUEUED && (info.door == UploadDoor::State::NotPlaced ||
                                                                           info.waitCause != JOB_FAILED_OTHER)));
    });
}
}

// A drop takes the importer login on the main thread: a store that does not
// answer must not hold it. The password is read by the upload worker.
TEST(SecretStoreUse, ADropNeverAsksTheStoreTheWorkerReadsThePassword)
{
    TempFolder folder;
    auto store = std::make_shared<BlockingSecretStore>();
    std::unique_ptr<KTBSettings> settings = ImporterSettings(folder, store);
    DorvikUploadQueue queue(QueueSetup(settings.get(), wxString(), store));
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.SetIdleWaitMs(20);

    store->Hold();
    std::future<DorvikLogin> drop = std::async(std::launch::async, [&] { return queue.ReadLogin(); });
    const bool answered = drop.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!answered)
        store->Release();
    ASSERT_TRUE(answered);
    const DorvikLogin login = drop.get();
    EXPECT_EQ(login.account, "admin");
    EXPECT_EQ(login.password, "");
    EXPECT_TRUE(login.passwordUnread);
    EXPECT_EQ(login.ip, "127.0.0.1");

    const JobId id = queue.AppendMiscToList(wxFileName(folder.Write("a.txt", 3)), "public", false, wxString(), login);
    EXPECT_EQ(PasswordOf(queue, id).unread, PASSWORD_UNREAD_LOGIN);
    queue.StartFTPThread();
    ASSERT_TRUE(store->Entered());   // the worker asks
    store->Release();
    ASSERT_TRUE(WaitTried(queue, id));
    const JobPassword read = PasswordOf(queue, id);
    EXPECT_EQ(read.password, "pw");
    EXPECT_EQ(read.unread, PASSWORD_READ);
}

// The store does not answer when the worker takes a drop's job: the job fails
// with its password still unread, is saved so, and reads it when tried again.
TEST(SecretStoreUse, AnUnreadLoginPasswordIsReadWhenTheJobIsTriedAgain)
{
    TempFolder folder;
    const wxString tasks = wxString::FromUTF8(folder.Path().c_str()) + "/DorvikTask.conf";
    auto store = std::make_shared<FakeSecretStore>();
    std::unique_ptr<KTBSettings> settings = ImporterSettings(folder, store);
    {
        DorvikUploadQueue queue(QueueSetup(settings.get(), tasks, store));
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.SetIdleWaitMs(20);
        const DorvikLogin login = queue.ReadLogin();
        store->reachable = false;
        LogCapture log;
        const JobId id =
            queue.AppendMiscToList(wxFileName(folder.Write("a.txt", 3)), "public", false, wxString(), login);
        queue.StartFTPThread();
        ASSERT_TRUE(WaitTried(queue, id));
        EXPECT_EQ(PasswordOf(queue, id).state, JOB_ERROR);
        EXPECT_EQ(PasswordOf(queue, id).unread, PASSWORD_UNREAD_LOGIN);
        queue.StopFTPThread();
        EXPECT_NE(Logged(log).Find("could not be read from the secret store"), wxNOT_FOUND);
        queue.SaveTasks();
    }
    const std::string text = ReadText(tasks);
    EXPECT_EQ(text.find("\nPassword="), std::string::npos) << text;

    // The next start, the store answering again.
    store->reachable = true;
    DorvikUploadQueue queue(QueueSetup(settings.get(), tasks, store));
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.SetIdleWaitMs(20);
    queue.LoadTasks();
    queue.WaitForLoad();
    ASSERT_EQ(queue.GetJobCount(), 1u);
    const JobId id = queue.GetJobIds()[0];
    ASSERT_TRUE(WaitTried(queue, id));
    EXPECT_EQ(PasswordOf(queue, id).password, "pw");
}

// A job restored while the store does not answer keeps its password: it is
// not saved back as an empty one, and the next start reads it from the store.
TEST(SecretStoreUse, ARestoredPasswordTheStoreDidNotGiveIsNeverSavedEmpty)
{
    TempFolder folder;
    const wxString tasks = wxString::FromUTF8(folder.Path().c_str()) + "/DorvikTask.conf";
    auto store = std::make_shared<FakeSecretStore>();
    DorvikLogin login;
    login.account = "admin";
    login.password = "pw";
    login.ip = "127.0.0.1";
    login.mac = MAC;
    login.port = 1;
    {
        DorvikUploadQueue queue(QueueSetup(nullptr, tasks, store));
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.AppendMiscToList(wxFileName(folder.Write("a.txt", 3)), "public", false, wxString(), login);
        queue.SaveTasks();
    }
    ASSERT_EQ(ReadText(tasks).find("Password"), std::string::npos);   // in the store

    store->reachable = false;
    for (int start = 0; start < 2; ++start) {
        DorvikUploadQueue queue(QueueSetup(nullptr, tasks, store));
        queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
        queue.SetIdleWaitMs(20);
        queue.LoadTasks();
        queue.WaitForLoad();
        ASSERT_EQ(queue.GetJobCount(), 1u);
        const JobId id = queue.GetJobIds()[0];
        EXPECT_EQ(PasswordOf(queue, id).unread, PASSWORD_UNREAD_TASKS);
        ASSERT_TRUE(WaitTried(queue, id));   // the worker cannot read it either
        queue.StopFTPThread();
        queue.SaveTasks();
        const std::string text = ReadText(tasks);
        EXPECT_EQ(text.find("Password"), std::string::npos) << text;
    }

    store->reachable = true;
    DorvikUploadQueue queue(QueueSetup(nullptr, tasks, store));
    queue.PlaceDevice("00:11:22:33:44:55", "127.0.0.1", UploadDoor::By::Wait);   // the device answered alone
    queue.PauseWorker();
    queue.LoadTasks();
    queue.WaitForLoad();
    ASSERT_EQ(queue.GetJobCount(), 1u);
    const JobPassword restored = PasswordOf(queue, queue.GetJobIds()[0]);
    EXPECT_EQ(restored.password, "pw");
    EXPECT_EQ(restored.unread, PASSWORD_READ);
}
