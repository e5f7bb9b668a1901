// A test's scratch folder: made (mode 0700) below /tmp (or the folder given) as
// /tmp/bramble-<name>-XXXXXX when the object is made, removed with everything in it
// when the object goes. Path() is empty when no folder could be made.
#ifndef BRAMBLE_TESTS_SUPPORT_TEMPFOLDER_H
#define BRAMBLE_TESTS_SUPPORT_TEMPFOLDER_H

#include <wx/string.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

class TempFolder
{
public:
    explicit TempFolder(const std::string& name = "test", const std::string& below = "/tmp")
    {
        const std::string pattern = below + "/bramble-" + name + "-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()))
            m_path = buf.data();
    }
    ~TempFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    wxString WxPath() const { return wxString::FromUTF8(m_path.c_str()); }

    // Writes a file of `bytes` bytes (a repeating pattern) below the folder; returns its path.
    std::string Write(const std::string& relative, size_t bytes) const
    {
        const std::string path = m_path + "/" + relative;
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        std::string text(bytes, '\0');
        for (size_t i = 0; i < bytes; ++i)
            text[i] = (char)('a' + (i * 7 + i / 251) % 26);
        std::ofstream(path, std::ios::binary).write(text.data(), (std::streamsize)text.size());
        return path;
    }

private:
    std::string m_path;
};

#endif
