// The settings file read as plain text, for tests that check what was written to disk
// without going through the program's own reader: "[Group]" lines and "name=value"
// lines, keyed "/Group/name" (entries before any group: "/name"). A value in quotes or
// with backslash escapes is unquoted the way the file writes it.
#ifndef BRAMBLE_TESTS_SUPPORT_SETTINGSFILETEXT_H
#define BRAMBLE_TESTS_SUPPORT_SETTINGSFILETEXT_H

#include <wx/ffile.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

#include <map>

namespace SettingsFileText
{
inline wxString Unescape(const wxString& raw)
{
    wxString value = raw;
    if (value.length() >= 2 && value.StartsWith("\"") && value.EndsWith("\""))
        value = value.Mid(1, value.length() - 2);
    wxString out;
    for (size_t i = 0; i < value.length(); ++i) {
        wxUniChar c = value[i];
        if (c == '\\' && i + 1 < value.length()) {
            const wxUniChar next = value[++i];
            c = next == 'n' ? wxUniChar('\n') : next == 't' ? wxUniChar('\t') : next == 'r' ? wxUniChar('\r') : next;
        }
        out += c;
    }
    return out;
}

// Every entry of the file at `path`; empty when it cannot be read.
inline std::map<wxString, wxString> Read(const wxString& path)
{
    std::map<wxString, wxString> entries;
    wxFFile file(path, "rb");
    wxString text;
    if (!file.IsOpened() || !file.ReadAll(&text, wxConvUTF8))
        return entries;
    wxString group;
    wxStringTokenizer lines(text, "\n");
    while (lines.HasMoreTokens()) {
        wxString line = lines.GetNextToken();
        line.Trim(true).Trim(false);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[' && line.EndsWith("]")) {
            group = "/" + line.Mid(1, line.length() - 2);
            continue;
        }
        const int eq = line.Find('=');
        if (eq == wxNOT_FOUND)
            continue;
        wxString name = line.Left(eq);
        name.Trim(true);
        wxString value = line.Mid(eq + 1);
        value.Trim(false);
        entries[group + "/" + name] = Unescape(value);
    }
    return entries;
}

// One entry of the file at `path`; `absent` when the file does not hold it.
inline wxString Entry(const wxString& path, const wxString& key, const wxString& absent = "<absent>")
{
    const std::map<wxString, wxString> entries = Read(path);
    const auto it = entries.find(key);
    return it == entries.end() ? absent : it->second;
}
}

#endif
