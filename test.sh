#!/usr/bin/env bash
# Sets up, builds and runs every test. Non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
vesk_install_dependencies
vesk_build
cd build
ctest --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)"
