#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velk {
namespace {

using testing::MakeDirectory;
using testing::ReadBytes;
using testing::ScopedTempDir;
using testing::WriteBytes;

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool WriteText(ReplacementFile& file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size();
}

TEST(WhyNotReadable, TellsAFolderAMissingFileAndADevice) {
  ScopedTempDir dir;
  MakeDirectory("sub");
#ifdef _WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  struct {
    const char* path;
    SystemErrorKind kind;
  } cases[] = {
      {"sub", SystemErrorKind::IS_FOLDER},
      {"none.bin", SystemErrorKind::NOT_FOUND},
      {"sub\\none.bin", SystemErrorKind::NOT_FOUND},
      {device, SystemErrorKind::NOT_A_FILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OpenForReading(c.path), nullptr);
    EXPECT_EQ(WhyNotReadable(c.path).kind, c.kind);
  }
}

// Makes path a file of size bytes that ends with tail, the rest a hole that takes no room on the
// disk.  False where the file system cannot hold a file of that size.
bool MakeSparseFile(const char* path, std::uint64_t size, const std::string& tail) {
  std::uint64_t at = size - tail.size();
#ifdef _WIN32
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // NTFS writes zeros into every byte skipped unless told otherwise; Wine's files are sparse as
  // their Unix file system makes them.
  DWORD unused = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(at);
  DWORD written = 0;
  bool made =
      SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) != 0 &&
      WriteFile(file, tail.data(), static_cast<DWORD>(tail.size()), &written, nullptr) != 0 &&
      written == tail.size();
  CloseHandle(file);
#else
  int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return false;
  bool made = pwrite(file, tail.data(), tail.size(), static_cast<off_t>(at)) ==
              static_cast<ssize_t>(tail.size());
  close(file);
#endif
  if (!made) std::remove(path);
  return made;
}

// The export reads the end of a dump's output back to find its last words, however much it
// printed: the text of a few hundred million records passes 4 GiB.
TEST(SeekToLastBytes, ReachesTheEndOfFilesOfAnySize) {
  ScopedTempDir dir;
  const std::string tail = "the last line\r\n";
  constexpr std::size_t MOST = 64;
  WriteBytes("short.txt", tail);
  if (!MakeSparseFile("long.txt", (std::uint64_t{5} << 30) + 3, tail)) {
    GTEST_SKIP() << "no room for a file of 5 GiB here";
  }
  struct {
    const char* path;
    std::string last;
  } cases[] = {
      {"short.txt", tail},
      {"long.txt", std::string(MOST - tail.size(), '\0') + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::FILE* file = OpenForReading(c.path);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(SeekToLastBytes(file, MOST));
    std::string last(2 * MOST, 'x');
    last.resize(std::fread(&last[0], 1, last.size(), file));
    std::fclose(file);
    EXPECT_EQ(last, c.last);
  }
}

TEST(CutWhileRead, TellsAFileCutBelowWhatWasReadFromOneThatGrewOrStayed) {
  ScopedTempDir dir;
  constexpr std::size_t READ = 600;
  struct {
    std::uintmax_t sizeAfterwards;
    bool cut;
  } cases[] = {
      {1000, false},  // as it was
      {5000, false},  // a log that grew: what was read is the file as it was
      {READ, false},  // cut just where the reading was
      {READ - 1, true}, {0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizeAfterwards);
    WriteBytes("log.bin", std::string(1000, 'x'));
    std::FILE* file = OpenForReading("log.bin");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::int64_t openedSize = RegularFileSize(file);
    EXPECT_EQ(openedSize, 1000);
    char buffer[READ];
    ASSERT_EQ(std::fread(buffer, 1, READ, file), READ);
    std::filesystem::resize_file("log.bin", c.sizeAfterwards);
    EXPECT_EQ(CutWhileRead(file, openedSize), c.cut);
    std::fclose(file);
  }
}

TEST(CutWhileRead, APipeIsNeverCut) {
  int ends[2];
  ASSERT_TRUE(testing::MakePipe(ends));
  std::FILE* reading = fdopen(ends[0], "rb");
  ASSERT_NE(reading, nullptr);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  close(ends[1]);
  EXPECT_EQ(RegularFileSize(reading), -1);
  char buffer[8];
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, reading), 3u);
  EXPECT_FALSE(CutWhileRead(reading, -1));
  std::fclose(reading);
}

TEST(CutWhileRead, AFileThatHoldsMoreThanItsSizeSaysIsNotCut) {
  // The files of /proc say they hold 0 bytes, and hold some.
  std::FILE* file = std::fopen("/proc/self/status", "rb");
  if (file == nullptr) GTEST_SKIP() << "no /proc here";
  std::int64_t openedSize = RegularFileSize(file);
  ASSERT_EQ(openedSize, 0);
  char buffer[64];
  ASSERT_GT(std::fread(buffer, 1, sizeof buffer, file), 0u);
  EXPECT_FALSE(CutWhileRead(file, openedSize));
  std::fclose(file);
}

TEST(WriteAndClose, FailsWhenTheLastBytesDoNotReachTheDisk) {
  ScopedTempDir dir;
#ifdef _WIN32
  // Wine's way to the machine's full device; on Windows itself there is none, and no row.
  const char* full = "Z:\\dev\\full";
#else
  const char* full = "/dev/full";
#endif
  struct {
    const char* path;
    bool written;
  } cases[] = {{"d.bin", true}, {full, false}};
  const std::string bytes("\x08\x00\x08\x00", 4);  // fewer than a stream buffers
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::FILE* file = std::fopen(c.path, "wb");
    if (file == nullptr && !c.written) continue;
    ASSERT_NE(file, nullptr);
    SystemError error;
    EXPECT_EQ(WriteAndClose(file, bytes.data(), bytes.size(), &error), c.written);
    if (c.written) {
      EXPECT_EQ(ReadBytes(c.path), bytes);
    } else {
      EXPECT_EQ(error.kind, SystemErrorKind::DISK_FULL);
    }
  }
}

TEST(CreateTemporaryBeside, RemovesTheTemporariesOfAWriterThatHasGone) {
  ScopedTempDir dir;
  WriteBytes("t.csv", "old");
  // No process has a number this high, and its temporary has no lock.
  const std::string left = "t.csv.velk-999999999-0-0.tmp";
  WriteBytes(left, "the text of a killed export");
  SystemError error;
  std::string made = CreateTemporaryBeside("t.csv", &error);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"t.csv", made}));
  EXPECT_TRUE(RemoveFileAt(made.c_str()));
  EXPECT_EQ(ReadBytes("t.csv"), "old");
}

// A held file is removed only where its path still leads to it: another file put at that path
// since stays, and so does the held one, moved elsewhere.
TEST(HeldFile, RemovesTheFileItHoldsAndNoOther) {
  ScopedTempDir dir;
  struct {
    const char* name;
    bool byStream;  // held through the stream that made it, else by its path
    bool moved;     // moved away and another file made at its path
    bool there;     // whether a file is at its path when it is removed
  } cases[] = {
      {"in place, held by its stream", true, false, true},
      {"in place, held by its path", false, false, true},
      {"gone", false, false, false},
      {"moved away, another in its place", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemError error;
    bool existed = false;
    std::FILE* made = CreateForWriting("d.bin", &existed, &error);
    ASSERT_NE(made, nullptr);
    HeldFile held;
    ASSERT_TRUE(held.Hold("d.bin", c.byStream ? made : nullptr, &error));
    std::fclose(made);
    EXPECT_TRUE(held.held());
    if (c.moved) {
      ASSERT_TRUE(RenameOver("d.bin", "moved.bin", &error));
      WriteBytes("d.bin", "another");
    } else if (!c.there) {
      ASSERT_TRUE(RemoveFileAt("d.bin"));
    }
    EXPECT_TRUE(held.RemoveIfHeld("d.bin", &error));
    EXPECT_FALSE(held.held());
    EXPECT_EQ(FilesIn("."), c.moved ? (std::vector<std::string>{"d.bin", "moved.bin"})
                                    : std::vector<std::string>{});
    if (c.moved) {
      EXPECT_EQ(ReadBytes("d.bin"), "another");
    }
    std::remove("d.bin");
    std::remove("moved.bin");
  }
}

// A run writing many files into one folder looks for left temporaries there once, at the first
// file: those of every file in the folder, since any of them may be written next.
TEST(ReplacementFile, SweepsEachFolderOnceARunForTheTemporariesOfAllItsFiles) {
  ScopedTempDir dir;
  MakeDirectory("sub");
  const std::string left = ".velk-999999999-0-0.tmp";  // of a writer that has gone
  WriteBytes("a.bin" + left, "partial");
  WriteBytes("sub/b.bin" + left, "partial");
  ReplacementFile file;
  ASSERT_TRUE(file.Open("x.bin"));
  file.Abandon();
  EXPECT_EQ(FilesIn("."), std::vector<std::string>{"sub"});

  WriteBytes("c.bin" + left, "partial");
  ASSERT_TRUE(file.Open("c.bin"));
  file.Abandon();
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"c.bin" + left, "sub"}));

  SystemError error;
  std::string made = CreateTemporaryBeside("sub\\d.csv", &error);
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(RemoveFileAt(made.c_str()));
  EXPECT_TRUE(FilesIn("sub").empty());
}

// Whether written in place or through a temporary the child fills, a read-only file is no
// target and keeps its contents: Wine's rename, unlike Windows, would replace it.
TEST(ReplacementFile, ReadOnlyFileIsNeitherReplacedNorGivenATemporary) {
  ScopedTempDir dir;
  WriteBytes("r.bin", "old");
  const auto writable = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                        std::filesystem::perms::others_write;
  std::filesystem::permissions("r.bin", writable, std::filesystem::perm_options::remove);
#ifndef _WIN32
  if (access("r.bin", W_OK) == 0) {
    std::filesystem::permissions("r.bin", writable, std::filesystem::perm_options::add);
    GTEST_SKIP() << "this user writes through permission bits";
  }
#endif
  ReplacementFile file;
  EXPECT_FALSE(file.Open("r.bin"));
  EXPECT_FALSE(file.targetRefused());
  EXPECT_EQ(file.failure().kind, SystemErrorKind::PERMISSION);
  SystemError error;
  EXPECT_EQ(CreateTemporaryBeside("r.bin", &error), "");
  EXPECT_EQ(error.kind, SystemErrorKind::PERMISSION);
  EXPECT_EQ(FilesIn("."), std::vector<std::string>{"r.bin"});
  EXPECT_EQ(ReadBytes("r.bin"), "old");
  std::filesystem::permissions("r.bin", writable, std::filesystem::perm_options::add);
}

TEST(ReplacementFile, CommitPutsTheNewVersionInPlace) {
  ScopedTempDir dir;
  MakeDirectory("d");
  WriteBytes("d/r.bin", "old");
  ReplacementFile file;
  ASSERT_TRUE(file.Open("d\\r.bin"));
  ASSERT_TRUE(WriteText(file, "new contents"));
  EXPECT_EQ(ReadBytes("d/r.bin"), "old");  // nothing changes before the commit
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(file.stream(), nullptr);
  EXPECT_EQ(ReadBytes("d/r.bin"), "new contents");
  EXPECT_EQ(FilesIn("d"), std::vector<std::string>{"r.bin"});

  ReplacementFile fresh;
  ASSERT_TRUE(fresh.Open("d\\s.bin"));
  EXPECT_TRUE(fresh.Commit());
  EXPECT_EQ(ReadBytes("d/s.bin"), "");
}

TEST(ReplacementFile, AnUncommittedFileLeavesTheTargetAndNoTemporary) {
  ScopedTempDir dir;
  WriteBytes("r.bin", "old");
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open("r.bin"));
    ASSERT_TRUE(WriteText(file, "half"));
  }
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open("r.bin"));
    ASSERT_TRUE(WriteText(file, "half"));
    file.Abandon();
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(ReadBytes("r.bin"), "old");
  EXPECT_EQ(FilesIn("."), std::vector<std::string>{"r.bin"});
}

TEST(ReplacementFile, FailsWhereNoFileCanBeMade) {
  ScopedTempDir dir;
  ReplacementFile file;
  EXPECT_FALSE(file.Open("missing\\r.bin"));
  EXPECT_FALSE(file.targetRefused());
  EXPECT_EQ(file.stream(), nullptr);
  MakeDirectory("r.bin");
  EXPECT_FALSE(file.Open("r.bin"));  // a directory is not replaced
  EXPECT_TRUE(file.targetRefused());
  EXPECT_EQ(file.failure().kind, SystemErrorKind::NOT_A_FILE);
  EXPECT_EQ(FilesIn("."), std::vector<std::string>{"r.bin"});
  EXPECT_TRUE(std::filesystem::is_directory("r.bin"));
}

TEST(ReplacementFile, ReplacesTheFileALinkLeadsToAndRefusesLinksToAnythingElse) {
  ScopedTempDir dir;
  MakeDirectory("d");
  WriteBytes("d/real.bin", "old");
  std::error_code failed;
  std::filesystem::create_symlink("d/real.bin", "file.lnk", failed);
  if (failed) GTEST_SKIP() << "no symbolic links here: " << failed.message();
  std::filesystem::create_directory_symlink("d", "folder.lnk");
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open("file.lnk"));
    ASSERT_TRUE(WriteText(file, "new"));
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_TRUE(std::filesystem::is_symlink("file.lnk"));
  EXPECT_EQ(ReadBytes("d/real.bin"), "new");
  EXPECT_EQ(FilesIn("d"), std::vector<std::string>{"real.bin"});

  ReplacementFile file;
  EXPECT_FALSE(file.Open("folder.lnk"));
  EXPECT_TRUE(file.targetRefused());
  EXPECT_TRUE(std::filesystem::is_symlink("folder.lnk"));
}

TEST(ReplacementFile, AFailedWriteFailsTheCommit) {
  ScopedTempDir dir;
  WriteBytes("r.bin", "old");
  ReplacementFile file;
  ASSERT_TRUE(file.Open("r.bin"));
  {
    testing::ScopedFileSizeLimit disk(100);
    if (!disk.active()) GTEST_SKIP() << "no file size limit here";
    WriteText(file, std::string(5000, 'x'));
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(ReadBytes("r.bin"), "old");
  EXPECT_EQ(FilesIn("."), std::vector<std::string>{"r.bin"});
}

}  // namespace
}  // namespace velk
