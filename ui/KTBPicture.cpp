/*
 * Loads bundled PNG pictures and learns their size from the first bytes alone.
 * KTBBackgroundPicture joins the two: its constructor reads just the header to fix the size, and
 * the first Get() decodes the pixels into a member that later calls return.
 */
#include "ui/KTBPicture.h"

#include "platform/ResourcePaths.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <cstdint>
#include <cstring>
#include <fstream>

wxBitmap KTBLoadPicture(const wxString& bundlePath)
{
    wxBitmap bitmap;
    const wxString path = ResourcePaths::Resolve(bundlePath);
    if (wxFileName::FileExists(path)) {
        wxLogNull quiet;
        bitmap.LoadFile(path, wxBITMAP_TYPE_PNG);
    }
    return bitmap;
}

wxSize KTBPictureFileSize(const wxString& path)
{
    // The signature, then the header chunk: length, "IHDR", width, height.
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char head[24];
    std::ifstream in(path.fn_str(), std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof(head)) || std::memcmp(head, kSignature, 8) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0)
        return wxDefaultSize;
    // PNG stores numbers with the high byte first: 00 00 02 80 gives 2 * 256 + 128 = 640. Each
    // byte is widened before its shift, so a high byte of 0x80 or more stays unsigned.
    auto number = [&](int at) {
        return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) |
               uint32_t(head[at + 3]);
    };
    const uint32_t width = number(16), height = number(20);
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return wxDefaultSize;
    return wxSize(int(width), int(height));
}

KTBBackgroundPicture::KTBBackgroundPicture(const wxString& bundlePath, const wxSize& fallbackSize)
    : m_bundlePath(bundlePath)
{
    const wxSize size = KTBPictureFileSize(ResourcePaths::Resolve(bundlePath));
    m_size = size == wxDefaultSize ? fallbackSize : size;
}

const wxBitmap& KTBBackgroundPicture::Get()
{
    if (!m_loaded) {
        // Set before loading, so a picture that fails is not tried again at each paint.
        m_loaded = true;
        m_bitmap = KTBLoadPicture(m_bundlePath);
    }
    return m_bitmap;
}
