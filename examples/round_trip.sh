#!/usr/bin/env bash
# Builds velk if needed and runs the whole round trip on the bundled example data set: exports
# every record file to text, imports the text back into record files, and compares each with
# the original byte by byte.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_missing.sh cmake g++ make
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target velk >/dev/null

# The export runs velk again for each section; this one is found first.
export PATH="$PWD/build-release:$PATH"
rm -rf out/text out/records
mkdir -p out/text out/records

# velk's messages are Shift-JIS; shown here in the terminal's UTF-8.
show() { iconv -f CP932 -t UTF-8 2>/dev/null || cat; }

velk vkd2csv examples/example.ini examples/data out/text .CSV | show
velk csv2vkd examples/example.ini out/text out/records .BIN | show
status=0
for original in examples/data/*.BIN; do
  name=$(basename "$original")
  printf '%s: ' "$name"
  if velk cmp "$original" "out/records/$name" | show; then :; else status=1; fi
done
echo "text files: out/text/*.CSV, record files packed from them: out/records/*.BIN"
exit $status
