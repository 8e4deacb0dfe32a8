// cmp: compares two files byte by byte.

#ifndef VELK_COMPARE_COMPARE_COMMAND_H_
#define VELK_COMPARE_COMPARE_COMMAND_H_

namespace velk {

constexpr int COMPARE_SAME = 0;
constexpr int COMPARE_DIFFERENT = 1;
constexpr int COMPARE_TROUBLE = 2;  // an argument is missing, a file cannot be read, or the
                                    // report cannot be written

// cmp firstFile secondFile.  args[0] is the command word and count includes it.
//
// The files are compared in blocks of 256 bytes.  Prints "OFFSETh\tA\tB\n" (lower-case hex) for
// every differing byte of the blocks compared, then, when the files' lengths differ,
// "サイズ不一致\n", and last "サイズ SIZEh SIZE\n".  The block in which the lengths part is not
// compared, and SIZE counts the first file's bytes up to the end of that block: the first file's
// length whenever the lengths are the same.
int CompareCommand(int count, const char* const* args);

}  // namespace velk

#endif  // VELK_COMPARE_COMPARE_COMMAND_H_
