#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64, its tests run under Wine in code page 932.
# Called by .ci/run after the Linux builds; run from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_missing.sh g++-mingw-w64-x86-64 wine wine64 locales cmake g++ make

# Wine takes its code page from the Unix locale; without ja_JP.UTF-8 generated it falls back to
# code page 1252 without a word.  The line must stay in locale.gen, or a later upgrade of the
# locales package drops the locale again.
grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then locale-gen --keep-existing; fi

build=build-win
mkdir -p "$build"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"  # no Mono, Gecko or menus
export WINEPREFIX="$PWD/$build/wineprefix"
export LC_ALL=ja_JP.UTF-8
unset DISPLAY

echo "== Wine prefix and a server that stays up"
# Without a persistent server every Wine start boots one (~1.8 s instead of ~0.05 s).  Wine's
# background services keep the standard error of the first process after the server starts;
# that must be a file, or whoever reads a pipe from a later Wine run waits for ever.
wineboot -i >"$build/wineboot-init.log" 2>&1
wineserver -w
wineserver -p
trap 'wineserver -k || true' EXIT
wineboot >"$build/wineboot.log" 2>&1

echo "== cross build and the test suite under Wine (warnings as errors)"
cmake -S . -B "$build" --toolchain cmake/mingw-w64.cmake -DVELK_WERROR=ON
cmake --build "$build" -j"$(nproc)"
# Under this much parallel load Wine now and then fails to start a process at all (_spawnv or
# CreateProcess returning at once, seen about once in ten full runs, never on the same test twice):
# a test that fails is run once more, so that only a failure that repeats fails the stage.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --repeat until-pass:2

echo "== velk.exe needs no DLL beside it"
dlls=$(x86_64-w64-mingw32-objdump -p "$build/velk.exe" | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')
echo "imports: $dlls"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll|msvcrt.dll) ;;
    *) echo "velk.exe imports $dll"; exit 1 ;;
  esac
done

echo "== round trip through Wine's cmd.exe, the same bytes as the Linux build"
# A folder of its own: configured without tests, build-release would keep a test binary that no
# longer matches its sources, which a later ctest there would run.
cmake -S . -B "$build/linux" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
cmake --build "$build/linux" -j"$(nproc)" --target velk >/dev/null
linux_velk="$PWD/$build/linux/velk"
windows_velk="$PWD/$build/velk.exe"
# The export's children are found along PATH, by cmd.exe as by our own interpreter.
export WINEPATH
WINEPATH=$(winepath -w "$PWD/$build")
work="$PWD/$build/round-trip"
rm -rf "$work"

# Section names in Shift-JIS whose second bytes are 0x5C ('\\') and 0x7C ('|'): 表, ポ, ソ表.
sjis_names=('\x95\x5c' '\x83\x7c' '\x83\x5c\x95\x5c')
sjis_layout='[\x95\x5c]\nINT 8\nCHAR 2\n[\x83\x7c]\nINT -4\nINT 4\n[\x83\x5c\x95\x5c]\nINT 8\nINT -8\n'
sjis_records=('\x01ab\xffc\x00' '\x2f\xf0\x11' '\x00\x00\x7f\xff\x80\x01')

# The name a file called by the Shift-JIS bytes $2 has on the Unix side for velk on $1: the bytes
# themselves on Linux; under Wine the character, stored as UTF-8.
unix_name() {
  if [ "$1" = windows ]; then printf '%b' "$2" | iconv -f CP932 -t UTF-8; else printf '%b' "$2"; fi
}

for side in linux windows; do
  mkdir -p "$work/$side/example/data" "$work/$side/sjis/data"
  cp examples/example.ini "$work/$side/example/layout.ini"
  cp examples/data/*.BIN "$work/$side/example/data/"
  printf '%b' "$sjis_layout" >"$work/$side/sjis/layout.ini"
  for i in "${!sjis_names[@]}"; do
    printf '%b' "${sjis_records[$i]}" >"$work/$side/sjis/data/$(unix_name "$side" "${sjis_names[$i]}").BIN"
  done
done

# Exports set $2 with velk for side $1, imports it back and compares every record file.
round_trip() {
  local side=$1 set=$2 run
  if [ "$side" = windows ]; then run=(wine "$windows_velk"); else run=("$linux_velk"); fi
  (
    cd "$work/$side/$set"
    mkdir text records
    "${run[@]}" vkd2csv layout.ini data text .CSV >export.log || { echo "$side $set: export failed"; iconv -f CP932 export.log; exit 1; }
    "${run[@]}" csv2vkd layout.ini text records .BIN >import.log || { echo "$side $set: import failed"; iconv -f CP932 import.log; exit 1; }
    for original in data/*.BIN; do
      "${run[@]}" cmp "$original" "records/${original#data/}" >>cmp.log || { echo "$side $set: $original differs"; exit 1; }
    done
    [ -e tmp.bin ] && { echo "$side $set: tmp.bin left behind"; exit 1; }
    true
  )
}

for set in example sjis; do
  start=$(date +%s%N)
  round_trip windows "$set"
  echo "Wine: $set exported, imported and compared in $(( ($(date +%s%N) - start) / 1000000 )) ms"
  round_trip linux "$set"
  # Same files, same bytes.  Linux names the Shift-JIS files by their bytes, Wine by UTF-8.
  for kind in text records; do
    count=0
    for file in "$work/linux/$set/$kind"/*; do
      name=$(basename "$file")
      windows_file="$work/windows/$set/$kind/$(printf '%s' "$name" | iconv -f CP932 -t UTF-8)"
      cmp "$file" "$windows_file" || { echo "$set: $kind/$name differs between the builds"; exit 1; }
      count=$((count + 1))
    done
    [ "$count" -eq "$(ls "$work/windows/$set/$kind" | wc -l)" ] || { echo "$set: $kind counts differ"; exit 1; }
    [ "$count" -eq 3 ] || { echo "$set: $count $kind files, 3 expected"; exit 1; }
  done
done
for expected in examples/expected/*.CSV; do
  cmp "$expected" "$work/windows/example/text/$(basename "$expected")"
done
# And the same messages: every byte each build printed on the way (cmp's lines sorted, since
# the two sides list the Shift-JIS names in different orders).
for set in example sjis; do
  for log in export.log import.log; do
    cmp "$work/linux/$set/$log" "$work/windows/$set/$log" || { echo "$set: $log differs between the builds"; exit 1; }
  done
  cmp <(sort "$work/linux/$set/cmp.log") <(sort "$work/windows/$set/cmp.log") || { echo "$set: cmp's report differs between the builds"; exit 1; }
done
echo "round trip: both builds give the same text and record bytes, and the same messages"

echo "== the export's failure paths through Wine's cmd.exe, the same messages and files as on Linux"
# Each case starts from the example data set with an old text file in place, then runs one
# export; the two builds must print the same messages, end with the same status and leave the
# same files behind (the old text file kept, no tmp.bin of theirs, no temporary).  Messages show
# paths as each system opens them, so '/' on Linux stands where Windows has '\'.
failure_cases=(missing-record-folder missing-text-folder blank-and-semicolon device-name existing-tmp-bin
  linked-text-file)
failure_case() {
  local side=$1 name=$2 dir="$work/failures/$1/$2" run args
  if [ "$side" = windows ]; then run=(timeout 120 wine "$windows_velk"); else run=("$linux_velk"); fi
  mkdir -p "$dir/bin" "$dir/out"
  cp examples/example.ini "$dir/def.ini"
  cp examples/data/*.BIN "$dir/bin/"
  printf 'old\r\n' >"$dir/out/ITEM.CSV"
  args=(vkd2csv def.ini bin out .CSV)
  case $name in
    missing-record-folder) args=(vkd2csv def.ini nodir out .CSV) ;;
    missing-text-folder) args=(vkd2csv def.ini bin nodir .CSV) ;;
    blank-and-semicolon)
      mkdir "$dir/my data;1" "$dir/out put;2"
      cp examples/data/*.BIN "$dir/my data;1/"
      printf 'a file named like the first word\n' >"$dir/out put"
      args=(vkd2csv def.ini "my data;1" "out put;2" .CSV) ;;
    device-name) printf '[NUL]\nINT 8\n[com1.x]\nINT 8\n[Aux]\nINT 8\n' >>"$dir/def.ini" ;;
    existing-tmp-bin) printf 'not the export'"'"'s\n' >"$dir/tmp.bin" ;;
    # A link made on the Unix side, which Wine shows as the file it leads to: that file is updated.
    linked-text-file) mv "$dir/out/ITEM.CSV" "$dir/real.CSV" && ln -s ../real.CSV "$dir/out/ITEM.CSV" ;;
  esac
  local status=0
  (cd "$dir" && "${run[@]}" "${args[@]}" >messages.log) || status=$?
  echo "status $status" >>"$dir/messages.log"
}
for name in "${failure_cases[@]}"; do
  failure_case windows "$name"
  failure_case linux "$name"
  diff -r -x messages.log "$work/failures/linux/$name" "$work/failures/windows/$name" ||
    { echo "$name: the builds leave different files"; exit 1; }
  cmp <(iconv -f CP932 -t UTF-8 "$work/failures/linux/$name/messages.log") \
    <(iconv -f CP932 -t UTF-8 "$work/failures/windows/$name/messages.log" | tr '\\' /) ||
    { echo "$name: the builds print different messages"; exit 1; }
  status=$(tail -n 1 "$work/failures/windows/$name/messages.log")
  if [ "$name" = blank-and-semicolon ] || [ "$name" = linked-text-file ]; then
    [ "$status" = "status 0" ] || { echo "$name: $status"; iconv -f CP932 "$work/failures/windows/$name/messages.log"; exit 1; }
    if [ "$name" = linked-text-file ]; then
      [ -L "$work/failures/windows/$name/out/ITEM.CSV" ] || { echo "$name: the link is gone"; exit 1; }
    fi
  else
    [ "$status" = "status 1" ] || { echo "$name: $status"; iconv -f CP932 "$work/failures/windows/$name/messages.log"; exit 1; }
    # The refused sections are the added ones; the example's own are exported as ever.
    kept=$(printf 'old\r\n')
    [ "$name" = device-name ] && kept=$(cat examples/expected/ITEM.CSV)
    [ "$(cat "$work/failures/windows/$name/out/ITEM.CSV")" = "$kept" ] || { echo "$name: out/ITEM.CSV is not as it should be"; exit 1; }
  fi
  echo "$name: $status, $(($(wc -l <"$work/failures/windows/$name/messages.log") - 1)) message lines, the same on both"
done
