#!/usr/bin/env bash
# Sets up, builds the plug-in in Release, installs it into ~/.vst3 and ~/.lv2, renders a short
# demo through the compressor and a picture of the face. Builds nothing else (./test.sh builds
# and runs the tests).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vesk_install_dependencies

# Only what this command installs and runs; the tests, benchmarks and sanitizer builds are
# built by ./test.sh.
run_targets=(
    VeskCompressor_VST3         # the plug-in bundle
    VeskCompressor_LV2          # the same plug-in for LV2 hosts
    VeskCompressor_Standalone   # the same plug-in as an application (JACK or ALSA)
    vesk-render                 # the offline renderer the demo runs
    vesk-demo-signal            # the demo's input
    vesk-snapshot               # the picture of the face
)
vesk_build "${run_targets[@]}"

bundle="build/VeskCompressor_artefacts/Release/VST3/Vesk Compressor.vst3"
install_dir="${HOME}/.vst3"
mkdir -p "$install_dir"
rm -rf "$install_dir/Vesk Compressor.vst3"
cp -R "$bundle" "$install_dir/"
echo
echo "Built the VST3 bundle:  $(pwd)/$bundle"
echo "Installed it into:      $install_dir/Vesk Compressor.vst3"

lv2_bundle="build/VeskCompressor_artefacts/Release/LV2/Vesk Compressor.lv2"
lv2_dir="${HOME}/.lv2"
mkdir -p "$lv2_dir"
rm -rf "$lv2_dir/Vesk Compressor.lv2"
cp -R "$lv2_bundle" "$lv2_dir/"
echo "Built the LV2 bundle:   $(pwd)/$lv2_bundle"
echo "Installed it into:      $lv2_dir/Vesk Compressor.lv2"
echo "Standalone application: $(pwd)/build/VeskCompressor_artefacts/Release/Standalone/Vesk Compressor"

# A demo: a generated drum-and-bass loop through a few characters.
demo_dir="build/demo"
mkdir -p "$demo_dir"
build/vesk-demo-signal "$demo_dir/loop.wav" 8 48000
render() {
    local name=$1; shift
    echo
    echo "== $name =="
    build/vesk-render --quiet "$demo_dir/loop.wav" "$demo_dir/$name.wav" "$@"
}
render bus-glue     mode=BUS threshold=-20 ratio=4 attack=10 release=120 makeup=4
render fet-smash    mode=FET threshold=-30 ratio=12 attack="250 us" release=80 colour=70 makeup=14 oversampling="High Quality 4x"
render opto-level   mode=OPTO threshold=-24 ratio=3 release=300 lookahead=5 makeup=9
render duck-quarter mode=CLEAN ratio=1 duck=1 duckrate=1/4 duckshape=SMOOTH --tempo 120
echo
echo "Demo input and renders are in $(pwd)/$demo_dir"

# A picture of the face as the editor draws it, with the drawer open on the sidechain page.
build/vesk-snapshot --drawer sidechain --key-history pulses --meters -8,-11,6 "$demo_dir/face.png" > /dev/null
echo "The face:               $(pwd)/$demo_dir/face.png"
