#!/usr/bin/env bash
# Builds the door and runs every test twice: in the normal build and under AddressSanitizer
# with UndefinedBehaviorSanitizer. Installs the Debian packages the tests need when run as
# root; otherwise names them. Warnings are errors here, though not in a plain build.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
[ -e /usr/include/vterm.h ] || need+=(libvterm-dev)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v mandoc >/dev/null || need+=(mandoc)    # lints the man page
command -v lintian >/dev/null || need+=(lintian)  # lints the .deb
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
    else
        echo "The tests need these Debian packages: ${need[*]}" >&2
        echo "Install them with: sudo apt-get install ${need[*]}" >&2
        exit 1
    fi
fi

jobs=$(nproc)
status=0
for build in build build-sanitize; do
    sanitize=OFF
    [ "$build" = build-sanitize ] && sanitize=ON
    echo "== $build"
    cmake -S . -B "$build" -DKESTRUNE_TESTS=ON -DKESTRUNE_WERROR=ON -DKESTRUNE_SANITIZE="$sanitize" >/dev/null
    cmake --build "$build" -j "$jobs" >/dev/null
    ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1
done
exit $status
