#!/usr/bin/env bash
# Runs one fuzz target for a bounded time; corpus, seeds and crash artifacts live under the
# build tree (never in the source tree). Exits 0 only when libFuzzer found nothing.
#
#   hardening/fuzz.sh <build dir> <state|texts|vst3> <seconds> [libFuzzer options...]
#
# state and texts fuzz the processor's state loader and parameter texts; vst3 hands component
# streams to a sanitized build of the VST3 module through the framework's wrapper.
# Extra options go to libFuzzer, e.g. -jobs=4 -workers=4 to fuzz on four cores.
set -euo pipefail
if [ "$#" -lt 3 ]; then
    echo "usage: $0 <build dir> <state|texts|vst3> <seconds> [libFuzzer options...]" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$(cd "$1" && pwd)"
target="$2"
seconds="$3"
shift 3

binaries="$build/hardening-fuzz"
work="$build/fuzz/$target"
mkdir -p "$work/corpus" "$work/artifacts"
corpora=("$work/corpus")

case "$target" in
    state)
        # Real saved states of a few settings and format versions, written afresh each run.
        rm -rf "$work/seeds"
        "$binaries/vesk_fuzz_state_seeds" "$work/seeds"
        corpora+=("$work/seeds")
        max_len=16384
        dict=state
        ;;
    vst3)
        # The module's own component streams at a few settings, and the hostile streams.
        rm -rf "$work/seeds"
        "$binaries/vesk_fuzz_vst3_seeds" "$work/seeds"
        corpora+=("$work/seeds")
        max_len=16384
        dict=state # the plug-in's state inside the stream; the mutator writes the trailer
        ;;
    texts)
        # A typed text per kind of parser: first byte the parameter (host index), second 0 for UTF-8.
        rm -rf "$work/seeds"
        mkdir -p "$work/seeds"
        n=0
        for seed in '\x00\x00opto' '\x01\x00-18.0 dB' '\x02\x004.0:1' '\x03\x00250 us' '\x04\x0012 ms' \
                    '\x0a\x00off' '\x0b\x00 OFF ' '\x0c\x005.0 ms' '\x11\x00High Quality 4x' '\x11\x00perf' \
                    '\x14\x00(reserved)' '\x17\x00SOFT' '\x09\x00120 Hz' '\x07\x0050%' '\x03\x005 \xce\xbcs'; do
            printf "%b" "$seed" > "$work/seeds/seed_$((n++))"
        done
        corpora+=("$work/seeds")
        max_len=256
        dict=texts
        ;;
    *)
        echo "unknown fuzz target '$target' (state, texts or vst3)" >&2
        exit 2
        ;;
esac

# Inputs that once broke a target stay in its corpus, so every run replays them first.
if [ -d "$root/tests/fuzz/regressions/$target" ]; then
    corpora+=("$root/tests/fuzz/regressions/$target")
fi

cd "$work"  # libFuzzer writes its job logs (fuzz-N.log) into the working folder
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$binaries/vesk_fuzz_$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -dict="$root/tests/fuzz/$dict.dict" -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
    "$@" "${corpora[@]}"
