#!/usr/bin/env bash
# Builds what the demo needs and runs every example on generated images; results go to out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh "$root/build"
mkdir -p out
for ex in examples/*.py; do
  echo "== $ex"
  PYTHONPATH="$root/build/python" VELLUM_BUILD_DIR="$root/build" python3 "$ex" out
done
echo "demo results are in out/"
