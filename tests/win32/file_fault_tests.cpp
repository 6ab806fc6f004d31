// Frames and list files that another handle holds, that carry the
// read-only or hidden mark: real Win32 files, real sharing rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchHarness.h"
#include "BmpBuilder.h"
#include "FileIo.h"
#include "TempDir.h"

namespace {

std::vector<uint32_t> Gradient(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    for (int32_t i = 0; i < width * height; ++i) pixels.push_back(static_cast<uint32_t>(i * 0x0A1B2C) & 0xFFFFFF);
    return pixels;
}

// Another program's handle on a file, open for the length of a test.
class OtherHandle {
public:
    OtherHandle(const std::string& path, DWORD access, DWORD share)
        : FHandle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OtherHandle() {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    OtherHandle(const OtherHandle&) = delete;
    OtherHandle& operator=(const OtherHandle&) = delete;
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
};

void MakeFolderOfOneFrame(const TempDir& dir) {
    WriteBytes(dir.File("a.bmp"), MakeBmp24(6, 4, Gradient(6, 4)));
    WriteText(dir.File("liste.txt"), "centerx:100\n");
}

}  // namespace

// ReadWholeFile lets others read meanwhile; the write check shares with
// nobody. So a handle that writes, or shares nothing, stops the read, and a
// reader that shares reading stops the write check.
TEST(HeldFile, EndsTheRunBeforeAnythingIsWritten) {
    const struct {
        const char* what;
        const char* file;
        DWORD access, share;
        const char* message;
    } cases[] = {
        {"frame read without sharing", "a.bmp", GENERIC_READ, 0, "Cannot open file \""},
        {"frame written, read shared", "a.bmp", GENERIC_WRITE, FILE_SHARE_READ, "Cannot open file \""},
        {"frame read, read shared", "a.bmp", GENERIC_READ, FILE_SHARE_READ, "Cannot create file \""},
        {"frame read, all shared", "a.bmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         "Cannot create file \""},
        {"list file read without sharing", "liste.txt", GENERIC_READ, 0, "Cannot open file \""},
        {"list file read, read shared", "liste.txt", GENERIC_READ, FILE_SHARE_READ, "Cannot create file \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeFolderOfOneFrame(dir);
        const FolderFiles before = SnapshotFiles(dir.Path());
        RecordedRun outcome;
        {
            OtherHandle other(dir.File(c.file), c.access, c.share);
            ASSERT_TRUE(other.Valid()) << GetLastError();
            outcome = RecordRun(dir.Path(), 20, 20);
        }
        EXPECT_EQ(outcome.failure, c.message + dir.File(c.file) + "\". " + SystemErrorText(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(outcome.boxes.empty());
        EXPECT_TRUE(SnapshotFiles(dir.Path()) == before) << "a file changed, appeared or vanished";
    }
}

TEST(MarkedFile, AReadOnlyFrameEndsTheRunBeforeAnythingIsWritten) {
    TempDir dir;
    MakeFolderOfOneFrame(dir);
    const std::string frame = dir.File("a.bmp");
    ASSERT_TRUE(SetFileAttributesA(frame.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        // Wine keeps the mark as the file's mode, which root may write anyway.
        OtherHandle probe(frame, GENERIC_WRITE, 0);
        if (probe.Valid()) {
            SetFileAttributesA(frame.c_str(), FILE_ATTRIBUTE_NORMAL);
            GTEST_SKIP() << "this system lets the file be opened for writing despite FILE_ATTRIBUTE_READONLY "
                            "(Wine run as root); the read-only case needs an unprivileged user";
        }
    }
    const FolderFiles before = SnapshotFiles(dir.Path());

    const RecordedRun outcome = RecordRun(dir.Path(), 20, 20);

    EXPECT_EQ(outcome.failure, "Cannot create file \"" + frame + "\". " + SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(outcome.boxes.empty());
    EXPECT_TRUE(SnapshotFiles(dir.Path()) == before) << "a file changed, appeared or vanished";
    EXPECT_TRUE(GetFileAttributesA(frame.c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(frame.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(MarkedFile, AHiddenFrameIsEnlargedAndStaysHidden) {
    TempDir dir;
    MakeFolderOfOneFrame(dir);
    const std::string frame = dir.File("a.bmp");
    ASSERT_TRUE(SetFileAttributesA(frame.c_str(), FILE_ATTRIBUTE_HIDDEN));
    if (!(GetFileAttributesA(frame.c_str()) & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "this file system does not keep FILE_ATTRIBUTE_HIDDEN (Wine keeps it in an extended "
                        "attribute, which the folder's file system may not support)";

    const RecordedRun outcome = RecordRun(dir.Path(), 20, 20);

    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Finished"});
    EXPECT_TRUE(GetFileAttributesA(frame.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(FieldU32(ReadBytes(frame), 18), 26u);  // width 6 + 20
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{".olvastra", "a.bmp", "liste.txt"}));
    // The undo store is hidden as well.
    EXPECT_TRUE(GetFileAttributesA(dir.File(".olvastra").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}
