// A stand-in for any program a hostile name might smuggle into a command line.  Copies of it
// carry the names of shells, tools and interpreters; whichever runs leaves a line in the file
// "ran" inside the folder that VELK_DECOY_MARKS names, so that a test sees that it ran.

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* marks = std::getenv("VELK_DECOY_MARKS");
  if (marks == nullptr) return 0;
  std::FILE* mark = std::fopen((std::string(marks) + "/ran").c_str(), "a");
  if (mark == nullptr) return 0;
  for (int i = 0; i < argc; ++i) std::fprintf(mark, "%s ", argv[i]);
  std::fputc('\n', mark);
  std::fclose(mark);
  return 0;
}
