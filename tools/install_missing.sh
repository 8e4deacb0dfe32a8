#!/usr/bin/env bash
# Installs, with apt-get, those of the named Debian packages that are not installed yet.
# Installing a package that is already there may upgrade it and its dependencies, so only the
# missing ones are asked for; another apt run holding the lock is waited out.
set -euo pipefail
need=()
for pkg in "$@"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${need[*]} (run as root, or install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
for try in 1 2 3 4 5 6; do
  if apt-get update -q && apt-get install -y -q --no-install-recommends "${need[@]}"; then
    exit 0
  fi
  echo "apt-get failed (try $try), retrying" >&2
  sleep 10
done
exit 1
