#!/usr/bin/env bash
# Installs the benchmark peers, only what is missing. Benchmarks only: neither the
# build nor the test command needs or uses them.
set -euo pipefail
bash "$(dirname "$0")/setup.sh"

source "$(dirname "$0")/apt_missing.sh"
install_missing bench_setup libvips-tools libjpeg-turbo-progs webp gifsicle

PY=${PYTHON:-python3}
missing_py=()
"$PY" -c "import numpy" 2>/dev/null || missing_py+=(numpy)
"$PY" -c "import cv2" 2>/dev/null || missing_py+=(opencv-python-headless)
if [ ${#missing_py[@]} -gt 0 ]; then
  "$PY" -m pip install -q "${missing_py[@]}"
fi
