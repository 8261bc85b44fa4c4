#!/usr/bin/env bash
# The README's walk-through screenshots: the windows driven through a study
# under Xvfb, velmc run for real in xterm (with a CJK face), in Japanese into
# docs/walkthrough/ and in English into docs/walkthrough/en/.
#   bash tools/make-walkthrough.sh [PHOTONS]        (default 1.00E+07)
# Needs the build (build/bin), xvfb-run, xterm and xdotool.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
photons=${1:-1.00E+07}
resources=$(mktemp)
trap 'rm -f "$resources"' EXIT
cat > "$resources" <<'XRES'
*faceName: DejaVu Sans Mono
*faceNameDoublesize: Noto Sans Mono CJK JP
*faceSize: 11
*VT100.geometry: 80x30+40+40
*VT100.background: black
*VT100.foreground: gray90
XRES
export XENVIRONMENT=$resources LANG=C.UTF-8 LC_ALL=C.UTF-8 PATH="$top/build/bin:$PATH"
for lang in ja en; do
  out="$top/docs/walkthrough"
  [ "$lang" = en ] && out="$out/en"
  xvfb-run -a -s "-screen 0 1400x1050x24" "$top/build/bin/velmora-walkthrough" "$out" --lang "$lang" --photons "$photons"
done
