// The fixture of a window test that runs the window inside a host: the host
// (a GuiTest::TestHost or a kind of it), its settings in a temporary home when
// the window needs them, and the build's bundle folder for pictures and
// catalogues when it needs those.
#ifndef BRAMBLE_TESTS_GUI_WINDOWFIXTURE_H
#define BRAMBLE_TESTS_GUI_WINDOWFIXTURE_H

#include "device/NAS.h"
#include "platform/ResourcePaths.h"
#include "tests/gui/GuiTest.h"
#include "ui/ShellHost.h"

#include <gtest/gtest.h>
#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <vector>

// What a window test needs besides its host.
struct WindowNeeds
{
    const char* settingsHome = nullptr;   // prefix of the settings' temporary home; none when null
    bool bundle = false;                  // pictures and catalogues from the build's bundle folder
};

template <class Host> class WindowFixture : public ::testing::Test
{
protected:
    explicit WindowFixture(WindowNeeds needs = WindowNeeds()) : m_bundle(needs.bundle)
    {
        if (m_bundle)
            ResourcePaths::SetExecutableDirForTesting(BRAMBLE_TEST_BUNDLE_DIR);
        if (needs.settingsHome)
            host.OpenSettings(needs.settingsHome);
    }
    ~WindowFixture() override
    {
        host.CloseSettings();
        if (m_bundle)
            ResourcePaths::SetExecutableDirForTesting(wxString());
    }

    // Destroys the windows under test (see Own) and lets their end run while
    // the host is still there. A fixture that has more to do around the
    // windows' end overrides this and calls it.
    void TearDown() override
    {
        for (const auto& window : m_windows)
            if (wxWindow* w = window())
                w->Destroy();
        GuiTest::Pump();
    }

    // The fixture's pointer to a window under test: the window it points to
    // at the test's end is destroyed then (in the order given), so a test may
    // put another window in its place.
    template <class Window> void Own(Window*& window)
    {
        m_windows.push_back([&window]() -> wxWindow* { return window; });
    }

    // Files the device's record in the host's controller (under its MAC text)
    // and selects it: the selected record.
    NAS* SelectDevice(const NAS& nas)
    {
        NASLIST& all = host.controller.GetAllNAS();
        all[nas.GetMACText()] = nas;
        host.controller.SetSelectedNAS(&all[nas.GetMACText()]);
        return host.controller.GetSelectedNAS();
    }
    // A device record with the tests' MAC 0a:1b:2c:3d:4e:<last>.
    static NAS TestDevice(unsigned char last = 0x01)
    {
        NAS nas;
        const unsigned char mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, last};
        nas.SetMAC(mac);
        return nas;
    }

    static WindowNeeds Settings(const char* prefix, bool bundle = false)
    {
        WindowNeeds needs;
        needs.settingsHome = prefix;
        needs.bundle = bundle;
        return needs;
    }
    static WindowNeeds Bundle()
    {
        WindowNeeds needs;
        needs.bundle = true;
        return needs;
    }

    Host host;

private:
    bool m_bundle;
    std::vector<std::function<wxWindow*()>> m_windows;
};

#endif
