#!/usr/bin/env bash
# Installs what building and testing need, only what is missing.
set -euo pipefail

source "$(dirname "$0")/apt_missing.sh"
# Font files the font engine's tests read (fontTools is their oracle). The
# large CJK font packages are left out until a test needs them; the colour
# emoji font is there for its colour bitmap strikes.
font_pkgs=(fonts-dejavu-core fonts-liberation2 fonts-wqy-zenhei fonts-cantarell fonts-urw-base35 xfonts-base
           fonts-inter-variable fonts-noto-color-emoji unicode-data)
# Command-line image tools: black-box oracles that make test files and read ours.
oracle_pkgs=(pngcheck netpbm libtiff-tools icoutils libjpeg-turbo-progs webp gifsicle imagemagick
             libimage-exiftool-perl)
# The GPU backend's tests run on Mesa's software Vulkan driver.
gpu_pkgs=(mesa-vulkan-drivers libvulkan1)
pkgs=(g++ ninja-build ccache libgtest-dev "${oracle_pkgs[@]}" "${font_pkgs[@]}" "${gpu_pkgs[@]}")
# cmake may come from pip instead.
if ! command -v cmake >/dev/null 2>&1; then pkgs+=(cmake); fi
install_missing setup "${pkgs[@]}"

PY=${PYTHON:-python3}
missing_py=()
"$PY" -c "import pytest" 2>/dev/null || missing_py+=(pytest)
"$PY" -c "import xdist" 2>/dev/null || missing_py+=(pytest-xdist)
"$PY" -c "import numpy" 2>/dev/null || missing_py+=(numpy)
"$PY" -c "import scikit_build_core" 2>/dev/null || missing_py+=(scikit-build-core)
"$PY" -c "import fontTools" 2>/dev/null || missing_py+=(fonttools)
if [ ${#missing_py[@]} -gt 0 ]; then
  "$PY" -m pip install -q "${missing_py[@]}"
fi
# The WebGPU library the GPU backend loads at run time (pinned; its Python code is not used).
"$PY" -c "import importlib.metadata as m, sys; sys.exit(m.version('wgpu') != '0.32.0')" 2>/dev/null ||
  "$PY" -m pip install -q --no-deps wgpu==0.32.0
