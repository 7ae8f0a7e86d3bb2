#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and runs each for the given
# number of seconds (30 by default), one after another. The seed corpora in
# fuzz/corpus/<target> are copied into build/fuzz/corpus/<target>, which keeps what
# libFuzzer finds between runs; a finding is left in build/fuzz/findings/<target>.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
build="$root/build/fuzz"
targets=(comma_text exchange_reader encoding field_width container_header ini_file)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTRY_FUZZ=ON -DBUILD_TESTING=OFF -DVANTRY_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
    echo "== fuzz_$target for ${seconds}s"
    if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$build/fuzz/fuzz_$target" \
        -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
        2>"$build/fuzz_$target.log"; then
        echo "fuzz_$target found a fault; see $build/fuzz_$target.log and $findings" >&2
        tail -n 40 "$build/fuzz_$target.log" >&2
        status=1
    fi
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done" "$build/fuzz_$target.log" || true
done
exit $status
