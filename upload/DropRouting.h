// Where the files of a dropped batch go on the device: the file category by
// extension, the shares a batch of files is sorted into, and names made safe to
// be one remote path component.
#ifndef BRAMBLE_UPLOAD_DROPROUTING_H
#define BRAMBLE_UPLOAD_DROPROUTING_H

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

enum
{
    FILE_CATEGORY_FOLDER = 0,   // the path has neither a name nor an extension
    FILE_CATEGORY_TORRENT = 1,
    FILE_CATEGORY_PHOTO = 2,
    FILE_CATEGORY_AUDIO = 3,   // searched before video: "3gp" is audio
    FILE_CATEGORY_VIDEO = 4,
    FILE_CATEGORY_OTHER = 5
};

// By the lower-cased extension; touches no file.
int GetFileCategory(const wxFileName& file);

// Shares of a batch of files only: "music", "photo", "video" when some entry of
// the device's share list contains that word (case-sensitive, anywhere in
// "name,permission"), else "public".
struct DropShares
{
    wxString music;
    wxString photo;
    wxString video;
};
DropShares PickDropShares(const wxArrayString& shareList);

// One remote path component from outside text (a tag, a folder name): the
// characters of InvalidNameChars, "\" and control characters become "_", and a
// name of only dots ("." or "..") has its dots replaced too. Empty stays empty.
wxString SafePathComponent(const wxString& text);

// The music share, then "/performer" and "/album" for those that are not empty.
wxString TagPath(const wxString& musicShare, const wxString& performer, const wxString& album);

// A local file's or folder's name as the server gets it: as it is, but for
// bytes that are not UTF-8 (read as ReadableFileName reads them), "/" and "\"
// (a separator to some servers), which become "_", and a name of only dots,
// whose dots become "_". Line ends stay: a job whose remote path holds one is
// refused, not renamed.
wxString RemoteName(const wxString& localName);

// The remote sub-path of a file found below a dropped folder: the dropped
// folder's own name, then the names of the folders between it and the file,
// each as RemoteName gives it and followed by "/".
wxString FolderSubPath(const wxString& droppedName, const wxArrayString& folders);

#endif
