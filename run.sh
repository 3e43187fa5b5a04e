#!/usr/bin/env bash
# Sets up, builds the plug-in in Release and does the main job.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vesk_install_dependencies
vesk_build
bundle="build/VeskCompressor_artefacts/Release/VST3/Vesk Compressor.vst3"
echo
echo "Built the VST3 bundle: $(pwd)/$bundle"
