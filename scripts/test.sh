#!/usr/bin/env bash
# Installs what is missing, checks the C++ formatting, builds the program as users do
# (Release) with warnings as errors and runs every test, then builds and runs every test
# once more under AddressSanitizer and UndefinedBehaviorSanitizer (Debug), and last runs
# the export's tests, whose Shift-JIS conversion runs on threads, under ThreadSanitizer.
# Prints each stage's time at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/stages.sh"
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

stage "install dependencies"
bash "$root/scripts/install-deps.sh"

stage "clang-format check"
bash "$root/scripts/check-format.sh"

stage "Release -Werror: build and tests"
cmake -S "$root" -B "$root/build/test-release" -DCMAKE_BUILD_TYPE=Release -DVANTRY_WERROR=ON
cmake --build "$root/build/test-release" -j"$jobs"
ctest --test-dir "$root/build/test-release" --output-on-failure -j"$jobs"

stage "ASan/UBSan Debug: build and tests"
cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DVANTRY_WERROR=ON -DVANTRY_SANITIZE=ON
cmake --build "$root/build/asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$root/build/asan" --output-on-failure -j"$jobs"

# Only the store tests of the program's own threads are built: the export's conversion and
# its second reader, the save's sealers and the unlock's openers.
stage "TSan Debug: tests of the program's threads"
tsan_tests=(exchange_table_test exchange_roundtrip_test export_pieces_test chunk_pipeline_test
    table_blocks_test paged_image_test)
cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DVANTRY_WERROR=ON -DVANTRY_SANITIZE_THREAD=ON
cmake --build "$root/build/tsan" -j"$jobs" --target "${tsan_tests[@]}"
for test in "${tsan_tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/tests/$test"
done
