#!/usr/bin/env bash
# Glyph sheets of the font engine, as PNG in out/: DejaVuSans with
# "Hamburgefonstiv", a Cyrillic and a Greek line at 12, 24 and 48 px,
# rendered grey, 1-bit and LCD, loaded with the default hinting (the
# face's bytecode), forced automatic hinting and no hinting:
#   out/glyphs_dejavusans_<load>_<mode>_<size>px.png
# lettrine_dump renders each sheet as PGM, PBM or PPM; netpbm's pnmtopng
# writes the PNG. scripts/glyph_sheets.sh [BUILD_DIR] [FONT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
font=${2:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
dump="$build/tools/lettrine_dump/lettrine_dump"
if [ ! -x "$dump" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "${VELLUM_JOBS:-3}" --target lettrine_dump
fi
command -v pnmtopng >/dev/null || { echo "pnmtopng (netpbm) is needed" >&2; exit 1; }
text=$'Hamburgefonstiv\nСъешь же ещё этих мягких булок\nΞεσκεπάζω την ψυχοφθόρα βδελυγμία'
mkdir -p "$root/out"
for load in default auto none; do
  for mode in gray mono lcd; do
    for size in 12 24 48; do
      name="$root/out/glyphs_dejavusans_${load}_${mode}_${size}px.png"
      "$dump" render "$font" --size "$size" --mode "$mode" --load "$load" "$text" | pnmtopng -quiet >"$name"
    done
  done
done
echo "glyph sheets are in $root/out/glyphs_dejavusans_*.png"
