#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by run.sh and test.sh.
set -euo pipefail

VESK_PACKAGES=(
    build-essential cmake pkg-config ninja-build
    juce-modules-source libflac-dev
    libsndfile1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    fonts-liberation2
    libxtst-dev
    # LV2 and standalone builds: audio devices for the standalone (JACK is loaded at run time),
    # lilv for the LV2 tests, a virtual X server for the window tests.
    libasound2-dev libjack-jackd2-dev libx11-dev
    lilv-utils liblilv-dev lv2-dev xvfb
)

vesk_missing_packages() {
    local missing=()
    for package in "${VESK_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    echo "${missing[@]:-}"
}

vesk_install_dependencies() {
    local missing
    missing=$(vesk_missing_packages)
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing Debian packages: $missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        # shellcheck disable=SC2086
        apt-get install -y -qq --no-install-recommends $missing
    else
        echo "These Debian packages are missing: $missing" >&2
        echo "Install them with:" >&2
        echo "  sudo apt-get install --no-install-recommends $missing" >&2
        echo "then run this command again." >&2
        exit 1
    fi
}

# Configures (once) and builds build/ in Release. Extra arguments are build targets.
vesk_build() {
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
    fi
    if [ "$#" -gt 0 ]; then
        cmake --build build --parallel "$jobs" --target "$@"
    else
        cmake --build build --parallel "$jobs"
    fi
}
