#include "platform/system_error.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "messages/reason.h"
#include "tests/test_support.h"

namespace velk {
namespace {

// The kind an ordinary failure of the C runtime is read as; the number itself varies.
struct FailedOpen {
  const char* name;
  std::string path;
  const char* mode;
  SystemErrorKind kind;
};

TEST(LastRuntimeError, NamesTheKindOfAFailedOpen) {
  testing::ScopedTempDir dir;
  testing::MakeDirectory("folder");
  testing::WriteBytes("file", "x");
#ifndef _WIN32
  std::filesystem::create_symlink("loop", "loop");
#endif
  const FailedOpen cases[] = {
      {"missing file", "missing", "rb", SystemErrorKind::NOT_FOUND},
      {"missing folder", "nodir/x", "wb", SystemErrorKind::NOT_FOUND},
#ifdef _WIN32
      // The Windows C runtime reads a folder opened for writing as a denied access.
      {"folder for writing", "folder", "wb", SystemErrorKind::PERMISSION},
#else
      {"folder for writing", "folder", "wb", SystemErrorKind::IS_FOLDER},
      {"name too long", std::string(300, 'n'), "wb", SystemErrorKind::NAME_TOO_LONG},
      {"file as a folder", "file/x", "rb", SystemErrorKind::NOT_FOUND},
      {"links in a loop", "loop/x", "rb", SystemErrorKind::OTHER},
#endif
  };
  for (const FailedOpen& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* file = std::fopen(c.path.c_str(), c.mode);
    SystemError error = LastRuntimeError();
    ASSERT_EQ(file, nullptr);
    EXPECT_EQ(error.kind, c.kind) << "code " << error.code << ": " << error.text;
    EXPECT_NE(error.code, 0);
    if (c.kind == SystemErrorKind::OTHER) {
      EXPECT_FALSE(error.text.empty());
    } else {
      EXPECT_EQ(error.text, "");  // the message speaks for these itself
    }
  }
}

#ifndef _WIN32
TEST(LastRuntimeError, ReadsAFullDiskAsDiskFull) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fputc('x', full);
  int flushed = std::fflush(full);
  SystemError error = LastRuntimeError();
  std::fclose(full);
  ASSERT_NE(flushed, 0);
  EXPECT_EQ(error.kind, SystemErrorKind::DISK_FULL);
}
#endif

TEST(SystemErrorOf, GivesTheSystemsTextWithoutItsEnd) {
  // A number no system call gives for a missing file or a permission: an I/O error on POSIX,
  // "invalid function" (1) on Windows.
#ifdef _WIN32
  SystemError error = SystemErrorOf(1);
#else
  SystemError error = SystemErrorOf(EIO);
#endif
  EXPECT_EQ(error.kind, SystemErrorKind::OTHER);
  ASSERT_FALSE(error.text.empty());
  char last = error.text.back();
  EXPECT_TRUE(last != '.' && last != '\n' && last != '\r' && last != ' ') << error.text;
}

TEST(ReasonText, SpeaksForTheKindsAndPassesTheSystemsTextOn) {
  SystemError missing = SystemErrorOf(0);
  missing.kind = SystemErrorKind::NOT_FOUND;
  EXPECT_EQ(ReasonText(missing), REASON_NOT_FOUND);
  SystemError other;
  other.text = "Input/output error";
  EXPECT_EQ(ReasonText(other), "Input/output error");
  EXPECT_EQ(ReasonText(SystemErrorOf(0)), REASON_UNKNOWN);  // nothing recorded
}

}  // namespace
}  // namespace velk
