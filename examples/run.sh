#!/usr/bin/env bash
# Installs what the build needs, builds velk and prints the bundled example's item table.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_missing.sh cmake g++ make
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target velk >/dev/null
build-release/velk velk2csv examples/data/ITEM.DSC examples/data/ITEM.BIN
