#!/usr/bin/env bash
# Builds the Debian package: a Release build without tests or benchmarks in its own
# folder (build/package), installed under /usr, packed by CPack. Prints the .deb's path
# on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/package"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTRY_WERROR=ON \
    -DBUILD_TESTING=OFF -DVANTRY_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr >&2
cmake --build "$build" -j"$(nproc)" >&2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >&2
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "error: cpack made no single .deb in $build" >&2; exit 1; }
echo "${debs[0]}"
