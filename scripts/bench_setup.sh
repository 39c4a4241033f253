#!/usr/bin/env bash
# Installs the benchmark peers, only what is missing. Benchmarks only: neither the
# build nor the test command needs or uses them.
set -euo pipefail
bash "$(dirname "$0")/setup.sh"

need_apt=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in libvips-tools libjpeg-turbo-progs webp gifsicle; do
  have_pkg "$pkg" || need_apt+=("$pkg")
done
if [ ${#need_apt[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench_setup: missing Debian packages (${need_apt[*]}); run as root or install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need_apt[@]}" >/dev/null
fi

PY=${PYTHON:-python3}
missing_py=()
"$PY" -c "import numpy" 2>/dev/null || missing_py+=(numpy)
"$PY" -c "import cv2" 2>/dev/null || missing_py+=(opencv-python-headless)
if [ ${#missing_py[@]} -gt 0 ]; then
  "$PY" -m pip install -q "${missing_py[@]}"
fi
