// Test double of the share mounter: records requests and answers with a
// scripted result.
#ifndef BRAMBLE_TESTS_DOUBLES_RECORDINGSHAREMOUNTER_H
#define BRAMBLE_TESTS_DOUBLES_RECORDINGSHAREMOUNTER_H

#include "platform/ShareMounter.h"

#include <functional>
#include <vector>

class RecordingShareMounter : public ShareMounter
{
public:
    ShareMountResult Mount(const ShareMountRequest& req) override
    {
        requests.push_back(req);
        if (onMount)
            onMount(req);
        if (!results.empty()) {
            ShareMountResult r = results.front();
            results.erase(results.begin());
            return r;
        }
        ShareMountResult ok;
        ok.ok = true;
        return ok;
    }
    std::vector<ShareMountRequest> requests;
    std::vector<ShareMountResult> results;                   // used first, in order
    std::function<void(const ShareMountRequest&)> onMount;   // e.g. to move a simulated clock
};

#endif
