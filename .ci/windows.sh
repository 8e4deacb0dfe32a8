#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64, its tests run under Wine in code page 932.
# Called by .ci/run after the Linux builds; run from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."

# Installs only what is missing: apt-get install of an installed package may upgrade it (and
# libc6 with it).  Another apt run may hold the lock for a while.
need=()
for pkg in g++-mingw-w64-x86-64 wine wine64 locales; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  for try in 1 2 3 4 5 6; do
    if apt-get update -q && apt-get install -y -q --no-install-recommends "${need[@]}"; then break; fi
    [ "$try" = 6 ] && { echo "cannot install ${need[*]}"; exit 1; }
    sleep 15
  done
fi

# Wine takes its code page from the Unix locale; without ja_JP.UTF-8 generated it falls back to
# code page 1252 without a word.  The line must stay in locale.gen, or a later upgrade of the
# locales package drops the locale again.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen --keep-existing
fi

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
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

echo "== velk.exe needs no DLL beside it"
dlls=$(x86_64-w64-mingw32-objdump -p "$build/velk.exe" | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')
echo "imports: $dlls"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll|msvcrt.dll) ;;
    *) echo "velk.exe imports $dll"; exit 1 ;;
  esac
done
