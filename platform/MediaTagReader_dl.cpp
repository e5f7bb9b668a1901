/*
 * Reads a media file's performer and album through a shared library that is looked up at run time,
 * so the program starts without it. The first Read loads the library and resolves its functions
 * under a mutex; later calls reuse that result, good or bad. Each Read works on an object of its
 * own, which it creates and deletes. Without a usable library both texts come back empty.
 */
#include "platform/MediaTagReader.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

namespace
{
// The library's plain interface, as it exports it (wide-character texts).
typedef void* (*NewFn)();
typedef void (*DeleteFn)(void*);
typedef size_t (*OpenFn)(void*, const wchar_t*);
typedef void (*CloseFn)(void*);
typedef const wchar_t* (*InformFn)(void*, size_t);
typedef const wchar_t* (*OptionFn)(void*, const wchar_t*, const wchar_t*);

struct Library
{
    void* handle = nullptr;
    NewFn newFn = nullptr;
    DeleteFn deleteFn = nullptr;
    OpenFn openFn = nullptr;
    CloseFn closeFn = nullptr;
    InformFn informFn = nullptr;
    OptionFn optionFn = nullptr;

    // One missing symbol makes the whole library unusable, so Read can call all six pointers
    // unchecked.
    bool Usable() const { return newFn && deleteFn && openFn && closeFn && informFn && optionFn; }
};

std::wstring Wide(const wxString& text)
{
    return std::wstring(text.wc_str());
}

// The library's answer to an Inform request: one line, without its line end.
wxString InformText(const wchar_t* answer)
{
    if (!answer)
        return wxString();
    wxString text(answer);
    // Takes off mixed endings too: "Name\r\n" loses '\n', then '\r', and gives "Name".
    while (!text.empty() && (text.Last() == '\n' || text.Last() == '\r'))
        text.RemoveLast();
    return text;
}

class DlMediaTagReader : public MediaTagReader
{
public:
    explicit DlMediaTagReader(const wxString& name) : m_name(name.empty() ? wxString("libmediainfo.so.0") : name) {}

    ~DlMediaTagReader() override
    {
        // The library stays loaded until the program ends: its own threads
        // and static objects may outlive this reader.
    }

    void Read(const wxString& path, wxString* performer, wxString* album) override
    {
        // Cleared first, so that each early return leaves empty texts; both pointers must be
        // non-null.
        performer->clear();
        album->clear();
        const Library* lib = Load();
        if (!lib)
            return;
        void* mi = lib->newFn();
        if (!mi)
            return;
        lib->optionFn(mi, L"Info_Version", L"0.7.27;Dorvik;1.00");
        lib->optionFn(mi, L"CharSet", L"UTF-8");
        // The whole path, converted from the text itself (never cut short).
        if (lib->openFn(mi, Wide(path).c_str()) != 0) {
            // Inform answers by the template set last, so each option call must come right before
            // its informFn call.
            lib->optionFn(mi, L"Inform", L"General;%Performer%");
            *performer = InformText(lib->informFn(mi, 0));
            lib->optionFn(mi, L"Inform", L"General;%Album%");
            *album = InformText(lib->informFn(mi, 0));
            lib->closeFn(mi);
        }
        // Also reached when the open failed; only closeFn depends on a successful open.
        lib->deleteFn(mi);
    }

private:
    const Library* Load()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_tried) {
            // Set before dlopen, so a failed load is not tried again by this reader.
            m_tried = true;
            void* h = dlopen(m_name.utf8_str().data(), RTLD_NOW | RTLD_LOCAL);
            if (h) {
                m_lib.handle = h;
                m_lib.newFn = reinterpret_cast<NewFn>(dlsym(h, "MediaInfo_New"));
                m_lib.deleteFn = reinterpret_cast<DeleteFn>(dlsym(h, "MediaInfo_Delete"));
                m_lib.openFn = reinterpret_cast<OpenFn>(dlsym(h, "MediaInfo_Open"));
                m_lib.closeFn = reinterpret_cast<CloseFn>(dlsym(h, "MediaInfo_Close"));
                m_lib.informFn = reinterpret_cast<InformFn>(dlsym(h, "MediaInfo_Inform"));
                m_lib.optionFn = reinterpret_cast<OptionFn>(dlsym(h, "MediaInfo_Option"));
            }
        }
        // Usable without the lock afterwards, since m_lib is not written again once m_tried is
        // set.
        return m_lib.Usable() ? &m_lib : nullptr;
    }

    wxString m_name;
    std::mutex m_mutex;
    bool m_tried = false;
    Library m_lib;
};
}

std::unique_ptr<MediaTagReader> MediaTagReader::CreateSystem(const wxString& libraryName)
{
    // Loads nothing yet: a missing library shows only as empty texts from Read.
    return std::unique_ptr<MediaTagReader>(new DlMediaTagReader(libraryName));
}
