#!/usr/bin/env bash
# Glyph sheets of the font engine, as PNG in out/, at 12, 24 and 48 px,
# rendered grey, 1-bit and LCD, loaded with the default hinting, forced
# automatic hinting and no hinting:
#   out/glyphs_<font>_<load>_<mode>_<size>px.png
# - dejavusans: DejaVuSans (TrueType, hinted by its bytecode by default)
#   with "Hamburgefonstiv", a Cyrillic and a Greek line;
# - nimbussans: NimbusSans-Regular.pfb (Type 1, grid-fitted by default),
#   when fonts-urw-base35 is installed, with "Hamburgefonstiv" and two Latin
#   lines.
# lettrine_dump renders each sheet as PGM, PBM or PPM; netpbm's pnmtopng
# writes the PNG. scripts/glyph_sheets.sh [BUILD_DIR] [FONT]: a FONT given
# replaces DejaVuSans.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
dejavu=${2:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
nimbus=/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb
dump="$build/tools/lettrine_dump/lettrine_dump"
if [ ! -x "$dump" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "${VELLUM_JOBS:-3}" --target lettrine_dump
fi
command -v pnmtopng >/dev/null || { echo "pnmtopng (netpbm) is needed" >&2; exit 1; }
mkdir -p "$root/out"

# sheets NAME FONT TEXT
sheets() {
  local name=$1 font=$2 text=$3
  for load in default auto none; do
    for mode in gray mono lcd; do
      for size in 12 24 48; do
        "$dump" render "$font" --size "$size" --mode "$mode" --load "$load" "$text" | pnmtopng -quiet \
          >"$root/out/glyphs_${name}_${load}_${mode}_${size}px.png"
      done
    done
  done
  echo "glyph sheets are in $root/out/glyphs_${name}_*.png"
}

sheets dejavusans "$dejavu" $'Hamburgefonstiv\nСъешь же ещё этих мягких булок\nΞεσκεπάζω την ψυχοφθόρα βδελυγμία'
if [ -f "$nimbus" ]; then
  sheets nimbussans "$nimbus" $'Hamburgefonstiv 0123 AVA\nHAZE OVER THE QUAY: 1024 / 679 + 5\nFox, vex the lazy yacht; sketch a whole coat!'
fi
