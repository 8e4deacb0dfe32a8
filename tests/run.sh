#!/usr/bin/env bash
# Installs what the build needs, builds velk and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_missing.sh cmake g++ make libgtest-dev python3
cmake -S . -B build -DVELK_SANITIZE=ON -DVELK_WERROR=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
