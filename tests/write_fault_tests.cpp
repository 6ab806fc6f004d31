// Real write failures, made by the operating system rather than by a test
// seam: a full file system, a file size limit, files and folders the user
// may not write. Every file must keep its bytes and nothing staged may
// stay behind.
#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BatchHarness.h"
#include "BmpBuilder.h"
#include "FileIo.h"
#include "TempDir.h"

namespace {

constexpr uid_t kNobody = 65534;

std::vector<uint32_t> Gradient(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    for (int32_t i = 0; i < width * height; ++i) pixels.push_back(static_cast<uint32_t>(i * 0x0A1B2C) & 0xFFFFFF);
    return pixels;
}

std::string Native(const std::string& path) {
    return path;
}

// The run's outcome from a child process, or why the child could not run it.
struct ChildOutcome {
    std::string skipReason;
    RecordedRun run;
};

// Forks; the child calls `prepare` (which returns a reason to skip, or
// nothing), runs the batch and sends back how it ended. Limits and user
// changes made in the child never reach the test process.
ChildOutcome RunInChild(const std::function<std::string()>& prepare, const std::string& folder, int32_t dx,
                        int32_t dy) {
    int fds[2];
    if (::pipe(fds) != 0) return {"no pipe: " + std::string(std::strerror(errno)), {}};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        const std::string skip = prepare();
        if (!skip.empty()) {
            report = "S" + skip;
        } else {
            const RecordedRun outcome = RecordRun(folder, dx, dy);
            report = "R" + outcome.failure + '\0';
            for (const auto& box : outcome.boxes) report += box + '\0';
        }
        const char* p = report.data();
        size_t left = report.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildOutcome result;
    if (!WIFEXITED(status) || report.empty()) {
        ADD_FAILURE() << "the child running the batch ended abnormally, status " << status;
        return result;
    }
    if (report[0] == 'S') {
        result.skipReason = report.substr(1);
        return result;
    }
    std::vector<std::string> parts;
    size_t start = 1;
    for (size_t end; (end = report.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(report.substr(start, end - start));
    result.run.failure = parts.empty() ? std::string() : parts[0];
    result.run.boxes.assign(parts.begin() + (parts.empty() ? 0 : 1), parts.end());
    return result;
}

// A child that gives up root for the unprivileged user, for whom file modes
// count. Without root the test already runs unprivileged.
std::string BecomeNobody() {
    if (::geteuid() != 0) return {};
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        return "cannot switch to user 65534: " + std::string(std::strerror(errno)) +
               "; file modes do not stop root, so this case needs an unprivileged user";
    return {};
}

void GiveToNobody(const std::string& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(Native(path).c_str(), kNobody, kNobody), 0) << std::strerror(errno);
    }
}

void SetMode(const std::string& path, mode_t mode) {
    ASSERT_EQ(::chmod(Native(path).c_str(), mode), 0) << std::strerror(errno);
}

const std::string kListText = "frames:1\ncenterx:100\n";

}  // namespace

// --- Files and folders that may not be written ---------------------------

TEST(WriteFault, FilesTheUserMayNotWriteStayAsTheyWere) {
    const struct {
        const char* what;
        const char* file;  // the file whose mode changes, "" for the folder
        mode_t mode;
        const char* message;  // followed by the file's path, "\". " and the system's text
    } cases[] = {
        {"read-only frame", "a.bmp", 0444, "Cannot create file \""},
        {"read-only list file", "liste.txt", 0444, "Cannot create file \""},
        {"frame that may not be read", "a.bmp", 0200, "Cannot open file \""},
        {"folder that may not be written: no room for the undo store", "", 0555, "Cannot create file \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        GiveToNobody(dir.Path());
        WriteBytes(dir.File("a.bmp"), MakeBmp24(6, 4, Gradient(6, 4)));
        WriteText(dir.File("liste.txt"), kListText);
        GiveToNobody(dir.File("a.bmp"));
        GiveToNobody(dir.File("liste.txt"));
        const std::string changed = *c.file ? dir.File(c.file) : dir.Path();
        SetMode(changed, c.mode);
        const FolderFiles before = SnapshotFiles(dir.Path());

        const ChildOutcome child = RunInChild(BecomeNobody, dir.Path(), 20, 20);
        if (!child.skipReason.empty()) GTEST_SKIP() << child.skipReason;

        // The folder case names the frame: it is the frame that cannot be replaced.
        const std::string named = *c.file ? changed : dir.File("a.bmp");
        EXPECT_EQ(child.run.failure, c.message + named + "\". " + SystemErrorText(EACCES));
        EXPECT_TRUE(child.run.boxes.empty());
        SetMode(changed, c.file[0] ? 0644 : 0755);
        EXPECT_TRUE(SnapshotFiles(dir.Path()) == before) << "a file changed, appeared or vanished";
    }
}

// The store of the run before, made by another user, cannot be removed by
// this one: the run is refused before anything is written, instead of
// finishing and leaving its pending folder behind.
TEST(WriteFault, AStoreThatCannotBeRemovedIsRefusedFirst) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a store of another user";
    TempDir dir;
    WriteBytes(dir.File("a.bmp"), MakeBmp24(6, 4, Gradient(6, 4)));
    WriteText(dir.File("liste.txt"), kListText);
    for (const char* name : {"a.bmp", "liste.txt"}) GiveToNobody(dir.File(name));
    ASSERT_EQ(RecordRun(dir.Path(), 2, 2).failure, "");  // as root: the store is root's
    GiveToNobody(dir.Path());
    for (const char* name : {"a.bmp", "liste.txt"}) GiveToNobody(dir.File(name));
    const FolderFiles before = SnapshotFiles(dir.Path());

    const ChildOutcome child = RunInChild(BecomeNobody, dir.Path(), 20, 20);
    if (!child.skipReason.empty()) GTEST_SKIP() << child.skipReason;

    EXPECT_EQ(child.run.failure, "\"" + dir.File(".olvastra") + "\" cannot be removed: " + SystemErrorText(EACCES) +
                                     "; nothing was changed");
    EXPECT_TRUE(SnapshotFiles(dir.Path()) == before) << "a file changed, appeared or vanished";
}

// --- A file size limit ------------------------------------------------------

// RLIMIT_FSIZE makes a write past the limit fail with EFBIG (SIGXFSZ is
// ignored, as a program that wants the error must do).
TEST(WriteFault, AFileSizeLimitFailsTheWriteAndKeepsTheOldBytes) {
    const struct {
        const char* what;
        rlim_t limit;
    } cases[] = {
        {"the list file's replacement is too large", 10},
        {"a frame's replacement is too large (the list file fits)", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.File("a.bmp"), MakeBmp24(4, 4, Gradient(4, 4)));
        WriteText(dir.File("liste.txt"), kListText);
        const FolderFiles before = SnapshotFiles(dir.Path());

        const rlim_t limit = c.limit;
        const ChildOutcome child = RunInChild(
            [limit]() -> std::string {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit r{limit, limit};
                if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
                    return "cannot set RLIMIT_FSIZE: " + std::string(std::strerror(errno));
                return {};
            },
            dir.Path(), 40, 40);  // the frame becomes 44 x 44: 7798 bytes
        if (!child.skipReason.empty()) GTEST_SKIP() << child.skipReason;

        EXPECT_EQ(child.run.failure, "Stream write error");
        EXPECT_TRUE(child.run.boxes.empty());
        EXPECT_TRUE(SnapshotFiles(dir.Path()) == before) << "a file changed, appeared or vanished";
    }
}

// --- A full file system -----------------------------------------------------

namespace {

constexpr long kPage = 4096;

// A small tmpfs, mounted for one test and detached again whatever happens.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& where) : FWhere(Native(where)) {
        MakeFolder(where);
        FMounted = ::mount("olvtest", FWhere.c_str(), "tmpfs", 0, "size=1m") == 0;
        FError = FMounted ? 0 : errno;
    }
    ~SmallFileSystem() {
        if (FMounted) ::umount2(FWhere.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return FMounted; }
    int Error() const { return FError; }

    // Fills the file system up and gives back `pages` pages of it.
    void LeaveFree(long pages) {
        const std::string filler = FWhere + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::vector<char> chunk(64 * 1024, 'f');
        off_t size = 0;
        for (ssize_t n; (n = ::write(fd, chunk.data(), chunk.size())) > 0;) size += n;
        ASSERT_EQ(errno, ENOSPC);
        size = size / kPage * kPage;
        ASSERT_EQ(::ftruncate(fd, size - pages * kPage), 0) << std::strerror(errno);
        ::close(fd);
        struct statvfs info {};
        ASSERT_EQ(::statvfs(FWhere.c_str(), &info), 0);
        ASSERT_EQ(static_cast<long>(info.f_bavail * info.f_frsize), pages * kPage);
    }

private:
    std::string FWhere;
    bool FMounted = false;
    int FError = 0;
};

}  // namespace

TEST(WriteFault, AFullFileSystemFailsTheWriteAndKeepsTheOldBytes) {
    std::string listText = kListText;
    while (listText.size() < 40 * 1024) listText += "a line the list file carries through unchanged\n";
    const struct {
        const char* what;
        std::string list;
    } cases[] = {
        {"no room for the list file's replacement (10 pages)", listText},
        {"no room for a frame's replacement (a 204 x 204 frame, 41 pages; the list file fits)", kListText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SmallFileSystem disk(dir.File("mnt"));
        if (!disk.Mounted())
            GTEST_SKIP() << "mounting a small tmpfs is not permitted here (" << std::strerror(disk.Error())
                         << "); the full file system case needs root with the right to mount";
        const std::string folder = dir.File(Join("mnt", "frames"));
        MakeFolder(folder);
        WriteBytes(Join(folder, "a.bmp"), MakeBmp24(4, 4, Gradient(4, 4)));
        WriteText(Join(folder, "liste.txt"), c.list);
        const FolderFiles before = SnapshotFiles(folder);
        disk.LeaveFree(4);
        if (HasFatalFailure()) return;

        const RecordedRun outcome = RecordRun(folder, 200, 200);

        EXPECT_EQ(outcome.failure, "Stream write error");
        EXPECT_TRUE(outcome.boxes.empty());
        EXPECT_TRUE(SnapshotFiles(folder) == before) << "a file changed, appeared or vanished";
    }
}

// --- A link to another file system -----------------------------------------

// The undo store keeps a replaced file as a second name, which a file on
// another file system cannot have: a frame linked to one inside the
// folder's tree (a file system mounted in a sub-folder) is refused before
// anything is written. A link out of the tree is refused by the gate.
TEST(WriteFault, AFrameLinkedToAnotherFileSystemIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string folder = dir.File("frames");
    MakeFolder(folder);
    SmallFileSystem disk(Join(folder, "mnt"));
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (" << std::strerror(disk.Error())
                     << "); the other file system case needs root with the right to mount";
    WriteBytes(Join(folder, "mnt", "elsewhere.bmp"), MakeBmp24(4, 4, Gradient(4, 4)));
    WriteBytes(Join(folder, "a.bmp"), MakeBmp24(4, 4, Gradient(4, 4)));
    ASSERT_EQ(::symlink("mnt/elsewhere.bmp", Native(Join(folder, "b.bmp")).c_str()), 0);
    WriteText(Join(folder, "liste.txt"), kListText);
    const FolderFiles before = SnapshotFiles(folder);

    const RecordedRun outcome = RecordRun(folder, 20, 20);

    EXPECT_EQ(outcome.failure, "Cannot create file \"" + Join(folder, "b.bmp") + "\". " + SystemErrorText(EXDEV));
    EXPECT_TRUE(SnapshotFiles(folder) == before) << "a file changed, appeared or vanished";
}

// --- Names at the file system's limit -------------------------------------

// A frame whose name is as long as the file system allows must still be
// replaceable: staged and kept files take short names of their own.
TEST(WriteFault, AFrameWithTheLongestNameIsReplaced) {
    TempDir dir;
    const long longest = ::pathconf(Native(dir.Path()).c_str(), _PC_NAME_MAX);
    if (longest <= 0 || longest > 1000) GTEST_SKIP() << "no usable name length limit here: " << longest;
    const std::string name = std::string(static_cast<size_t>(longest) - 4, 'f') + ".bmp";
    WriteBytes(dir.File(name), MakeBmp24(4, 4, Gradient(4, 4)));
    WriteText(dir.File("liste.txt"), kListText);

    const RecordedRun outcome = RecordRun(dir.Path(), 20, 20);

    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Finished"});
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{".olvastra", name, "liste.txt"}));
    EXPECT_EQ(FieldU32(ReadBytes(dir.File(name)), 18), 24u);  // width 4 + 20
}

#endif  // _WIN32
