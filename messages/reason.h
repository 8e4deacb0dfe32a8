// The reason of a failed system call, in the program's voice.
//
// A message that names a reason ends with it in full-width brackets before its period:
// "…できません（%s）。\n", the reason given as the message's last argument, ReasonText(error).
// Every message written for a failed system call takes this one form, so the reasons read alike
// wherever they appear.

#ifndef VELK_MESSAGES_REASON_H_
#define VELK_MESSAGES_REASON_H_

#include <string>

#include "platform/system_error.h"

namespace velk {

// ファイルまたはフォルダがありません  (there is no such file or folder)
constexpr const char REASON_NOT_FOUND[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xdc\x82\xbd\x82\xcd\x83\x74\x83\x48\x83\x8b\x83\x5f\x82"
    "\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";

// アクセスが許可されていません  (access is not permitted)
constexpr const char REASON_PERMISSION[] =
    "\x83\x41\x83\x4e\x83\x5a\x83\x58\x82\xaa\x8b\x96\x89\xc2\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82"
    "\xdc\x82\xb9\x82\xf1";

// ディスクがいっぱいです  (the disk is full)
constexpr const char REASON_DISK_FULL[] =
    "\x83\x66\x83\x42\x83\x58\x83\x4e\x82\xaa\x82\xa2\x82\xc1\x82\xcf\x82\xa2\x82\xc5\x82\xb7";

// フォルダです  (it is a folder)
constexpr const char REASON_IS_FOLDER[] = "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xc5\x82\xb7";

// 名前が長すぎます  (the name is too long)
constexpr const char REASON_NAME_TOO_LONG[] =
    "\x96\xbc\x91\x4f\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7";

// 通常のファイルではありません  (it is not a regular file)
constexpr const char REASON_NOT_A_FILE[] =
    "\x92\xca\x8f\xed\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82"
    "\xdc\x82\xb9\x82\xf1";

// 読んでいる間に短くなりました  (it became shorter while it was read)
constexpr const char REASON_CUT_WHILE_READ[] =
    "\x93\xc7\x82\xf1\x82\xc5\x82\xa2\x82\xe9\x8a\xd4\x82\xc9\x92\x5a\x82\xad\x82\xc8\x82\xe8\x82"
    "\xdc\x82\xb5\x82\xbd";

// 原因不明  (cause unknown), for a failure the system gave no words for
constexpr const char REASON_UNKNOWN[] = "\x8c\xb4\x88\xf6\x95\x73\x96\xbe";

// The reason for error: one of the texts above, or for any other failure the system's own text
// (in the active code page on Windows; on POSIX as the system's C library words it).
std::string ReasonText(const SystemError& error);

}  // namespace velk

#endif  // VELK_MESSAGES_REASON_H_
