/*
 * Sorts dropped files by kind and turns local names and tag text into pieces of a remote path.
 * Both name cleaners run through ReplaceInName and differ in the test they hand it: tag text also
 * loses control characters and what the invalid-name table lists, while real file and folder names
 * lose just the two separators.
 */
#include "upload/DropRouting.h"

#include "core/KTBDefs.h"
#include "platform/Utf8Text.h"

#include <wx/hashmap.h>

#include <unordered_map>

namespace
{
bool IsSeparator(wxUniChar c)
{
    return c == '/' || c == '\\';
}

bool IsUnsafeChar(wxUniChar c)
{
    if (c < 0x20 || c == 0x7f || IsSeparator(c))
        return true;
    for (int i = 0; i < INVALID_NAME_CHAR_COUNT; ++i)
        if (InvalidNameChars[i][0] == c)
            return true;
    return false;
}

// The text with every character that `replace` picks made "_"; a name of
// only dots ("." or "..") has its dots made "_" too.
wxString ReplaceInName(const wxString& text, bool (*replace)(wxUniChar))
{
    wxString out;
    out.reserve(text.length());
    bool onlyDots = !text.empty();
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c != '.')
            onlyDots = false;
        out += replace(c) ? wxUniChar('_') : c;
    }
    // Left alone, ".." would name the parent folder; it becomes "__". "../x" needs no such step:
    // its slash is replaced, and ".._x" is an ordinary name.
    if (onlyDots)
        out = wxString('_', text.length());
    return out;
}
}

int GetFileCategory(const wxFileName& file)
{
    // A path that ends in a separator parses to this.
    if (!file.HasName() && !file.HasExt())
        return FILE_CATEGORY_FOLDER;
    // Each extension's category: the tables in the order of their
    // categories, the first that holds an extension decides.
    typedef std::unordered_map<wxString, int, wxStringHash, wxStringEqual> Categories;
    static const Categories categories = [] {
        Categories c;
        auto add = [&c](const wxString* table, int count, int category) {
            // emplace leaves a key that is already there, so an extension in both the audio and
            // video tables stays 3, not 4.
            for (int i = 0; i < count; ++i)
                c.emplace(table[i], category);
        };
        add(TorrentExtList, TORRENT_EXT_COUNT, FILE_CATEGORY_TORRENT);
        add(PhotoExtList, PHOTO_EXT_COUNT, FILE_CATEGORY_PHOTO);
        add(AudioExtList, AUDIO_EXT_COUNT, FILE_CATEGORY_AUDIO);
        add(VideoExtList, VIDEO_EXT_COUNT, FILE_CATEGORY_VIDEO);
        return c;
    }();
    // Only the file's extension is lower-cased, so a table entry must be lower case to be found.
    const Categories::const_iterator it = categories.find(file.GetExt().Lower());
    return it == categories.end() ? FILE_CATEGORY_OTHER : it->second;
}

DropShares PickDropShares(const wxArrayString& shareList)
{
    DropShares shares;
    shares.music = shares.photo = shares.video = "public";
    // The tests are independent: "photo_video,RW" sets both photo and video.
    for (const wxString& entry : shareList) {
        if (entry.Contains("music"))
            shares.music = "music";
        if (entry.Contains("photo"))
            shares.photo = "photo";
        if (entry.Contains("video"))
            shares.video = "video";
    }
    return shares;
}

wxString SafePathComponent(const wxString& text)
{
    return ReplaceInName(text, IsUnsafeChar);
}

wxString TagPath(const wxString& musicShare, const wxString& performer, const wxString& album)
{
    // The share goes in unchanged; "music" with performer "AC/DC" and no album gives
    // "music/AC_DC".
    wxString path = musicShare;
    if (!performer.empty())
        path += "/" + SafePathComponent(performer);
    if (!album.empty())
        path += "/" + SafePathComponent(album);
    return path;
}

wxString RemoteName(const wxString& localName)
{
    return ReplaceInName(ReadableFileName(localName), IsSeparator);
}

wxString FolderSubPath(const wxString& droppedName, const wxArrayString& folders)
{
    // "Trip" with folders "day1" and "a\b" gives "Trip/day1/a_b/"; an empty dropped name adds no
    // leading "/".
    wxString sub = droppedName.empty() ? wxString() : RemoteName(droppedName) + "/";
    for (const wxString& folder : folders)
        sub += RemoteName(folder) + "/";
    return sub;
}
