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
#else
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
    char buffer[READ];
    ASSERT_EQ(std::fread(buffer, 1, READ, file), READ);
    std::filesystem::resize_file("log.bin", c.sizeAfterwards);
    EXPECT_EQ(CutWhileRead(file), c.cut);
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
  char buffer[8];
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, reading), 3u);
  EXPECT_FALSE(CutWhileRead(reading));
  std::fclose(reading);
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
