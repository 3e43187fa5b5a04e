#!/usr/bin/env bash
# Regenerates the pictures of the face in docs/ with vesk-snapshot (after a build into build/).
#   tools/vesk_snapshot_docs.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
snapshot="${1:-build}/vesk-snapshot"
mkdir -p docs

"$snapshot" --meters -7,-9,7 docs/face.png \
    mode=BUS threshold=-24 ratio=4 attack=10 release=120 makeup=3
"$snapshot" --drawer sidechain --key-history pulses --meters -6,-9,8 --key-connected docs/face-sidechain.png \
    mode=FET threshold=-22 ratio=8 attack="250 us" release=80 extkey=1 schpf=90 makeup=5
"$snapshot" --drawer duck --duck-phase 0.35 --meters -10,-12,3 docs/face-duck.png \
    mode=OPTO threshold=-26 ratio=3 release=300 duck=1 duckrate=1/4 duckshape=FAST duckdepth=80 ducklength=60
