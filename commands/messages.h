// Every text the program prints, as the exact Shift-JIS (code page 932) bytes it writes.
// The bytes are hex escapes so that no compiler charset setting can change them; the UTF-8
// beside each one is what it reads as.  A literal is closed after an escape whenever an ASCII hex
// digit follows, since "\x94" "1" and "\x941" are different strings.
//
// "%s" and "%d" mark where Report() puts its arguments, in order.

#ifndef VELK_COMMANDS_MESSAGES_H_
#define VELK_COMMANDS_MESSAGES_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace velk {

// The usage text, printed piece by piece when velk runs without arguments.
constexpr const char* USAGE_PIECES[] = {
    "\n",
    // " velk" + 48 spaces + "2002/11/04 Ｋ＿ＬＯＮ\n\n"
    " velk                                                2002/11/04 "
    "\x82\x6a\x81\x51\x82\x6b\x82\x6e\x82\x6d\n\n",
    " [\x96\xbc\x8f\xcc]\n",  //  [名称]
    "        VELK Fieldpack\n",
    " [\x8d\x5c\x95\xb6]\n",  //  [構文]
    // "        velk コマンド 引数1 引数2 引数3 ・・・\n\n"
    "        velk \x83\x52\x83\x7d\x83\x93\x83\x68 \x88\xf8\x90\x94"
    "1 \x88\xf8\x90\x94"
    "2 \x88\xf8\x90\x94"
    "3 \x81\x45\x81\x45\x81\x45\n\n",
    " [\x90\xe0\x96\xbe]\n",                                              //  [説明]
    "          velk \x82\xcd\x81\x63\x81\x63\x88\xc8\x89\xba\x97\xaa\n",  // velk は……以下略
};

// VELK 情報ファイル %s をオープンできません。  (cannot open VELK information file %s)
constexpr const char MSG_DESCRIPTOR_OPEN[] =
    "VELK \x8f\xee\x95\xf1\x83\x74\x83\x40\x83\x43\x83\x8b %s "
    "\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42\n";

// VELK 情報ファイル %s のフィールド幅が不正です。  (the field widths of VELK information file %s
// are invalid)
constexpr const char MSG_DESCRIPTOR_INVALID[] =
    "VELK \x8f\xee\x95\xf1\x83\x74\x83\x40\x83\x43\x83\x8b %s "
    "\x82\xcc\x83\x74\x83\x42\x81\x5b\x83\x8b\x83\x68\x95\x9d\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82"
    "\xb7\x81\x42\n";

// バイナリデータファイル %s をオープンできません。  (cannot open binary data file %s)
constexpr const char MSG_RECORD_OPEN[] =
    "\x83\x6f\x83\x43\x83\x69\x83\x8a\x83\x66\x81\x5b\x83\x5e\x83\x74\x83\x40\x83\x43\x83\x8b %s "
    "\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42\n";

// バイナリデータファイル %s を読み込めません。  (cannot read binary data file %s)
constexpr const char MSG_RECORD_READ[] =
    "\x83\x6f\x83\x43\x83\x69\x83\x8a\x83\x66\x81\x5b\x83\x5e\x83\x74\x83\x40\x83\x43\x83\x8b %s "
    "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42\n";

// INI ファイル %s をオープンできません。  (cannot open INI file %s)
constexpr const char MSG_LAYOUT_OPEN[] =
    "INI \x83\x74\x83\x40\x83\x43\x83\x8b %s "
    "\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42\n";

// テンポラリファイルをオープンできません  (cannot open temporary file)
constexpr const char MSG_TEMP_OPEN[] =
    "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81"
    "\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";

// サイズ不一致  (size mismatch)
constexpr const char MSG_SIZE_MISMATCH[] = "\x83\x54\x83\x43\x83\x59\x95\x73\x88\xea\x92\x76\n";

// サイズ  (size), the start of the line "サイズ %xh %d\n"
constexpr const char MSG_SIZE_PREFIX[] = "\x83\x54\x83\x43\x83\x59 ";

// ファイル %s をオープンできません。  (cannot open file %s)
constexpr const char MSG_FILE_OPEN[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s "
    "\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42\n";

// 比較する二つのファイルを指定してください。  (name the two files to compare)
constexpr const char MSG_COMPARE_USAGE[] =
    "\x94\xe4\x8a\x72\x82\xb7\x82\xe9\x93\xf1\x82\xc2\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82"
    "\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42\n";

// Returns message with each "%s" or "%d" replaced by the next of args, in order.  A marker
// beyond the last argument is left as it stands.
std::string ComposeMessage(std::string_view message, std::initializer_list<std::string_view> args);

// Prints ComposeMessage(message, args) on standard output.
void Report(std::string_view message, std::initializer_list<std::string_view> args = {});

}  // namespace velk

#endif  // VELK_COMMANDS_MESSAGES_H_
