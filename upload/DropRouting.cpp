#include "upload/DropRouting.h"

#include "core/KTBDefs.h"

namespace
{
bool InTable(const wxString& ext, const wxString* table, int count)
{
    for (int i = 0; i < count; ++i)
        if (table[i] == ext)
            return true;
    return false;
}

bool IsUnsafeChar(wxUniChar c)
{
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '/')
        return true;
    for (int i = 0; i < INVALID_NAME_CHAR_COUNT; ++i)
        if (InvalidNameChars[i][0] == c)
            return true;
    return false;
}
}

int GetFileCategory(const wxFileName& file)
{
    if (!file.HasName() && !file.HasExt())
        return FILE_CATEGORY_FOLDER;
    const wxString ext = file.GetExt().Lower();
    if (InTable(ext, TorrentExtList, TORRENT_EXT_COUNT))
        return FILE_CATEGORY_TORRENT;
    if (InTable(ext, PhotoExtList, PHOTO_EXT_COUNT))
        return FILE_CATEGORY_PHOTO;
    if (InTable(ext, AudioExtList, AUDIO_EXT_COUNT))
        return FILE_CATEGORY_AUDIO;
    if (InTable(ext, VideoExtList, VIDEO_EXT_COUNT))
        return FILE_CATEGORY_VIDEO;
    return FILE_CATEGORY_OTHER;
}

DropShares PickDropShares(const wxArrayString& shareList)
{
    DropShares shares;
    shares.music = shares.photo = shares.video = "public";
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
    wxString out;
    out.reserve(text.length());
    bool onlyDots = !text.empty();
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c != '.')
            onlyDots = false;
        out += IsUnsafeChar(c) ? wxUniChar('_') : c;
    }
    if (onlyDots)
        out = wxString('_', text.length());
    return out;
}

wxString TagPath(const wxString& musicShare, const wxString& performer, const wxString& album)
{
    wxString path = musicShare;
    if (!performer.empty())
        path += "/" + SafePathComponent(performer);
    if (!album.empty())
        path += "/" + SafePathComponent(album);
    return path;
}

wxString DroppedFolderSubPath(const wxString& droppedFolder, const wxString& file)
{
    wxFileName folder = wxFileName::DirName(droppedFolder);
    wxArrayString folderDirs = folder.GetDirs();
    wxString sub = folderDirs.empty() ? wxString() : SafePathComponent(folderDirs.Last()) + "/";
    const wxArrayString fileDirs = wxFileName(file).GetDirs();
    for (size_t i = folderDirs.size(); i < fileDirs.size(); ++i)
        sub += SafePathComponent(fileDirs[i]) + "/";
    return sub;
}
