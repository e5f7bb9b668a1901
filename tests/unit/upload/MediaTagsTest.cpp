// Tags read by the real MediaInfo library from audio files that lame makes here.
#include "platform/MediaTagReader.h"
#include "upload/DorvikUploadQueue.h"

#include "tests/support/UploadTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace
{
// One tenth of a second of silence, 16-bit mono at 44100 Hz.
void WriteWav(const std::string& path)
{
    // Each sample is one 16-bit value, so the 4410 samples take 8820 data bytes.
    const uint32_t samples = 4410, dataBytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own tag and size field, 8 bytes in all: 36 + 8820 = 8856, in a
    // file of 8864 bytes.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    u32(44100 * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i)
        u16(0);
}

// Makes one shell word of any text. A single quote can't be escaped inside single quotes, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// An mp3 with the given performer and album (none when empty).
std::string MakeMp3(const TempFolder& folder, const std::string& name, const std::string& performer,
                    const std::string& album)
{
    // Each call writes this same file again, so calls that share a folder must run one after
    // another.
    const std::string wav = folder.Path() + "/in.wav";
    WriteWav(wav);
    const std::string mp3 = folder.Path() + "/" + name;
    // The name may hold folders of its own, as the deep.mp3 case does, and they must exist before
    // lame opens its output.
    std::system(("mkdir -p \"$(dirname " + Quote(mp3) + ")\"").c_str());
    std::string cmd = "LC_ALL=C.UTF-8 lame --quiet --id3v2-only --id3v2-utf16";
    // An empty value leaves the option out altogether, so lame is given no tag rather than an
    // empty one.
    if (!performer.empty())
        cmd += " --ta " + Quote(performer);
    if (!album.empty())
        cmd += " --tl " + Quote(album);
    cmd += " " + Quote(wav) + " " + Quote(mp3);
    // ASSERT_EQ can't be used in a function that returns a value, so after a failure the path is
    // still returned and the test goes on.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return mp3;
}
}

TEST(MediaTags, RealLibraryReadsTagsAndAMissingOneGivesNone)
{
    TempFolder folder;
    // Split into folders of 200 and 100 characters below, since Linux file systems commonly limit
    // one name to 255 bytes; the whole path still passes 300.
    const std::string longDir(300, 'd');
    struct Case
    {
        std::string name, performer, album;
    } cases[] = {
        {"song.mp3", "AC/DC", "Live: Part 1?"},
        {"u.mp3", "Sigur R\xc3\xb3s", "\xc3\x81g\xc3\xa6tis byrjun"},
        {"albumonly.mp3", "", "Album"},
        {"untagged.mp3", "", ""},
        {longDir.substr(0, 200) + "/" + longDir.substr(0, 100) + "/deep.mp3", "Deep", "Path"},
    };
    std::unique_ptr<MediaTagReader> reader = MediaTagReader::CreateSystem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeMp3(folder, c.name, c.performer, c.album);
        wxString performer, album;
        reader->Read(wxString::FromUTF8(path.c_str()), &performer, &album);
        EXPECT_EQ(performer, wxString::FromUTF8(c.performer.c_str()));
        EXPECT_EQ(album, wxString::FromUTF8(c.album.c_str()));
    }
    const std::string garbage = folder.Write("garbage.mp3", 5000);
    const std::string song = folder.Path() + "/song.mp3";
    // Filled beforehand, so that the check fails if Read leaves its outputs untouched.
    wxString performer = "x", album = "x";
    reader->Read(garbage, &performer, &album);
    EXPECT_TRUE(performer.empty() && album.empty());
    reader->Read(folder.Path() + "/does-not-exist.mp3", &performer, &album);
    EXPECT_TRUE(performer.empty() && album.empty());

    std::unique_ptr<MediaTagReader> missing = MediaTagReader::CreateSystem("libmediainfo-not-installed.so.0");
    // The reads above left both empty, so they are filled again. The song does have tags; empty
    // results here come from the library that can't be loaded.
    performer = album = "x";
    missing->Read(song, &performer, &album);
    EXPECT_TRUE(performer.empty() && album.empty());
}

TEST(MediaTags, DroppedSongsLandUnderPerformerAndAlbum)
{
    TempFolder folder;
    const std::string tagged = MakeMp3(folder, "song.mp3", "AC/DC", "Live: Part 1?");
    const std::string plain = MakeMp3(folder, "plain.mp3", "", "");
    for (const char* library : {"", "libmediainfo-not-installed.so.0"}) {
        DorvikUploadQueue::Setup setup;
        setup.tags = MediaTagReader::CreateSystem(library);
        DorvikUploadQueue queue(setup);
        // Paused before the files are added, so that the worker doesn't take the jobs while their
        // destinations are read.
        queue.PauseWorker();
        wxArrayString files;
        files.push_back(tagged);
        files.push_back(plain);
        wxArrayString shares;
        shares.push_back("music,rw");
        queue.AddFiles(files, false, wxString(), shares);
        std::vector<wxString> got;
        for (JobId id : queue.GetJobIds()) {
            JobInfo info;
            ASSERT_TRUE(queue.GetJob(id, &info));
            got.push_back(info.destination);
        }
        // With tags, the characters / : ? in them become underscores, so AC/DC stays one folder
        // level. A file without tags goes straight into the share.
        if (*library == '\0')
            EXPECT_EQ(got, (std::vector<wxString>{"music/AC_DC/Live_ Part 1_/song.mp3", "music/plain.mp3"}));
        else
            EXPECT_EQ(got, (std::vector<wxString>{"music/song.mp3", "music/plain.mp3"}));
    }
}
