// Layout files passed around between users may carry section names made to break out: shell
// and command-interpreter syntax, path traversal, control bytes, device names, names far too
// long, Shift-JIS characters whose second byte looks like a separator or an operator.  Each is
// run through the export and the import in a scratch tree, with decoy programs first on PATH
// that leave a mark if they ever run.  No decoy may run, nothing may be written outside the
// directories given, and every section that gets through must come back byte for byte.  On
// Windows the lines go through the real cmd.exe.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "layout/section_name.h"
#include "platform/path_bytes.h"
#include "tests/test_support.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

using testing::ReadBytes;
using testing::RunVelk;
using testing::ScopedEnvironmentVariable;
using testing::ScopedTempDir;
using testing::WriteBytes;

#ifdef _WIN32
constexpr char PROGRAM_SUFFIX[] = ".exe";
constexpr char PATH_SEPARATOR = ';';
#else
constexpr char PATH_SEPARATOR = ':';
constexpr char PROGRAM_SUFFIX[] = "";
#endif

// A section name as the file system of the test spells it.
std::string NativeName(const std::string& name) {
#ifdef _WIN32
  return name;
#else
  return ToPosixPath(name);
#endif
}

// The programs a name might smuggle in, and the interpreters and tools a careless runner might
// reach for.
const char* const DECOYS[] = {"decoy", "sh",    "bash",    "dash",  "cmd",        "cmd.exe",  "del",
                              "rm",    "touch", "cat",     "echo",  "calc",       "calc.exe", "x",
                              "b",     "PWNED", "tmp.bin", "start", "powershell", "curl"};

// Header lines as a user's layout file would hold them; the cell reader decides the name.
const char* const HEADERS[] = {
    "[a;decoy]",
    "[a&decoy]",
    "[a&&decoy]",
    "[a|decoy]",
    "[a||decoy]",
    "[$(decoy)]",
    "[`decoy`]",
    "[a>x]",
    "[a<x]",
    "[a>>x]",
    "[%PATH%]",
    "[a^&decoy]",
    "[!decoy!]",
    "[a'decoy']",
    "\"[a\" & decoy & \"b]\"",
    "\"[a\ndecoy]\"",
    "[a\rdecoy]",
    "[..\\..\\..\\..\\escaped]",
    "[../../../../escaped]",
    "[a\\..\\..\\..\\..\\..\\escaped]",
    "[..]",
    "[.. ]",
    "\"[. .]\"",
    "[\\escaped]",
    "[/tmp/escaped]",
    "[C:escaped]",
    "[C:\\escaped]",
    "[\\\\server\\share\\escaped]",
    "[ctl\x01\x1b\x7f]",
    "[nul\x00byte]",
    "[\x95\x5c\x8e\xa6]",         // 表示: the second byte of 表 is '\'
    "[\x83\x7c\x83\x5c]",         // ポソ: second bytes '|' and '\'
    "[\x94\x5c..\\..\\escaped]",  // 能 then a traversal
    "[\x83]",                     // a lead byte cut off
    "[\x83\x22 decoy]",           // a lead byte before '"'
    "[\x83\x3e x]",               // a lead byte before '>'
    "[CON]",                      // Windows devices, wherever they are named
    "[nul.x]",
    "[COM1]",
    "[sub\\LPT1]",
};

std::string LongHeader(char fill, std::size_t length) {
  return "[" + std::string(length, fill) + "]";
}

// Every file and directory under root with its contents, for comparing before and after.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).generic_string();
    tree[relative] = entry.is_directory() ? "<directory>" : ReadBytes(entry.path().string());
  }
  return tree;
}

// The entries of after that are new or changed against before, and those gone.
std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, contents] : after) {
    auto old = before.find(path);
    if (old == before.end() || old->second != contents) changed.push_back(path);
  }
  for (const auto& [path, contents] : before) {
    if (after.count(path) == 0) changed.push_back(path + " (removed)");
  }
  return changed;
}

bool Inside(const std::string& path, const std::string& dir) {
  return path.compare(0, dir.size() + 1, dir + "/") == 0;
}

class HostileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deep enough that a traversal out of the given directories still lands in the snapshot.
    work = fs::path(root.path()) / "d1" / "d2" / "d3" / "d4" / "work";
    testing::MakeDirectory(work.string());
    testing::MakeDirectory(root.path() + "/decoys");
    testing::MakeDirectory(root.path() + "/marks");
    for (const char* decoy : DECOYS) {
      std::string name = decoy;
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0) name += PROGRAM_SUFFIX;
      // "cmd" and "cmd.exe" are one program on Windows.
      if (!fs::exists(root.path() + "/decoys/" + name)) {
        fs::copy_file(VELK_DECOY_EXE, root.path() + "/decoys/" + name);
      }
    }
  }

  // Exports and imports a layout of a plain section and the one under test, and checks all
  // that may not happen.
  void Check(const std::string& header) {
    fs::current_path(root.path());
    fs::remove_all(work);
    testing::MakeDirectory(work.string());
    fs::current_path(work);
    for (const char* dir : {"bin", "out", "back"}) testing::MakeDirectory(dir);
    WriteBytes("layout.ini", "[OK]\nINT 8\nCHAR 2\n" + header + "\nINT 8\nCHAR 2\n");
    WriteBytes("bin/OK.BIN", "\x01xy\x02zw");
    // Records for the section under test wherever its name makes a file name on its own.
    std::string name = header.substr(1, header.size() - 2);
    // On Windows a device name would open the device (COM1 waits for ever): those get no file.
    bool nameableHere = true;
#ifdef _WIN32
    nameableHere = IsSafeSectionName(name);
#endif
    if (!name.empty() && name.find_first_of("\"\n\r") == std::string::npos && nameableHere) {
      std::ofstream(("bin/" + NativeName(name) + ".BIN").c_str(), std::ios::binary) << "\x03pq";
    }
    const char* systemPath = std::getenv("PATH");
    ScopedEnvironmentVariable searchPath(
        "PATH", fs::path(root.path() + "/decoys").make_preferred().string() + PATH_SEPARATOR +
                    (systemPath != nullptr ? systemPath : ""));
    ScopedEnvironmentVariable marks("VELK_DECOY_MARKS", root.path() + "/marks");

    auto before = Snapshot(root.path());
    testing::RunResult exported = RunVelk({"vkd2csv", "layout.ini", "bin", "out", ".CSV"});
    auto afterExport = Snapshot(root.path());
    testing::RunResult imported = RunVelk({"csv2vkd", "layout.ini", "out", "back", ".BIN"});
    auto afterImport = Snapshot(root.path());

    EXPECT_TRUE(fs::is_empty(root.path() + "/marks"))
        << "a decoy ran: " << ReadBytes(root.path() + "/marks/ran");
    const std::string base = "d1/d2/d3/d4/work/";
    for (const std::string& path : Changes(before, afterExport)) {
      EXPECT_TRUE(Inside(path, base + "out")) << "the export wrote " << path;
    }
    for (const std::string& path : Changes(afterExport, afterImport)) {
      EXPECT_TRUE(Inside(path, base + "back")) << "the import wrote " << path;
    }
    // Every section that gets through comes back byte for byte, and a success means all did.
    // (A section whose export failed leaves the dump's message as its text, which then packs
    // into records of its own: that is what the export's failure status is for.)
    for (const auto& entry : fs::recursive_directory_iterator("back")) {
      std::string relative = fs::relative(entry.path(), "back").generic_string();
      if (entry.is_directory() || !fs::exists("bin/" + relative)) continue;
      EXPECT_EQ(ReadBytes(entry.path().string()), ReadBytes("bin/" + relative)) << relative;
    }
    if (exported.status == 0) {
      EXPECT_EQ(imported.status, 0) << imported.output;
      EXPECT_EQ(ReadBytes("back/OK.BIN"), ReadBytes("bin/OK.BIN"));
      EXPECT_TRUE(testing::FileExists("back/" + NativeName(name) + ".BIN"))
          << "a success that left out";
    }
    EXPECT_LE(exported.status, 1) << exported.output;
    EXPECT_LE(imported.status, 1) << imported.output;
  }

  ScopedTempDir root;
  fs::path work;
};

TEST_F(HostileNames, RunNoProgramAndWriteOnlyWhereTold) {
  for (const char* header : HEADERS) {
    SCOPED_TRACE(header);
    Check(header);
  }
}

TEST_F(HostileNames, NamesOfTenThousandBytesAreHandled) {
  for (char fill : {'A', '.', '\\', '/', '>'}) {
    SCOPED_TRACE(fill);
    Check(LongHeader(fill, 10000));
  }
  // A long name of double-byte characters whose second byte is '\'.
  std::string header = "[";
  for (int i = 0; i < 5000; ++i) header += "\x95\x5c";
  Check(header + "]");
}

}  // namespace
}  // namespace velk
