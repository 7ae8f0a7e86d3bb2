#!/usr/bin/env bash
# Fails when a C++ file under src, tests, bench or fuzz is not as clang-format (with the
# repository's .clang-format) would write it; `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' |
    xargs -0 -r clang-format --dry-run -Werror
