#!/usr/bin/env bash
# The tour of the library: installs what is missing, builds the module and
# runs every example on a generated 12-megapixel photo; results go to out/,
# and out/contact_sheet.png shows them all on one page.
#   bash scripts/demo.sh [LONG_SIDE]   (LONG_SIDE shrinks the 4000x3000 photo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
size=${1:-}

# step NAME COMMAND...: runs one step, its output indented, then one line with its time.
step() {
  local name=$1
  shift
  local start=$EPOCHREALTIME
  "$@" 2>&1 | sed 's/^/    /'
  awk -v name="$name" -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%-28s %7.2f s\n", name, b - a }'
}

step "setup" bash scripts/setup.sh
step "build" bash scripts/build.sh "$root/build"
mkdir -p out
export PYTHONPATH="$root/build/python:$root/examples" VELLUM_BUILD_DIR="$root/build"
# The contact sheet gathers the others' results, so it runs last.
for ex in codecs pipelines analysis compositing drawing_text geometry_demo contact_sheet; do
  if [ "$ex" = geometry_demo ]; then
    step "examples/$ex.py" python3 "examples/$ex.py" out
  else
    step "examples/$ex.py" python3 "examples/$ex.py" out $size
  fi
done
echo "open out/contact_sheet.png: every result on one page (the files themselves are in out/)"
