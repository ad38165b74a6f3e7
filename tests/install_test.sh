#!/usr/bin/env bash
# What a sysop installs, where the pages under doc/ say: the files `cmake --install` puts
# under the prefix (Debian's layout, or the door's own directory the BBS pages name), the
# tarball, the man page as Debian's linter reads it, and the .deb that cpack makes. Each check
# runs from ctest with the build directory; exit 77 means the tool it needs is not on this
# machine (ctest shows SKIP).
#   install_test.sh files BUILD          cmake --install into a DESTDIR, every file in place
#   install_test.sh own BUILD            a build for /opt/kestrune: its layout, and the removal
#   install_test.sh tarball BUILD        cpack -G TGZ in a static build: the same layout
#   install_test.sh man PAGE             mandoc -T lint finds nothing
#   install_test.sh deb BUILD STATIC     cpack -G DEB; the package's fields and contents
#   install_test.sh lint BUILD           lintian finds no error and no warning in the .deb
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The source's pages and examples, relative to the source directory.
source_pages() {
    (cd "$source_dir" && printf '%s\n' doc/*.md examples/*)
}

# The files an install in Debian's layout holds below its prefix, one per line, sorted; the
# man page as given.
expected_files() {
    local man=$1
    { printf '%s\n' bin/kestrune "share/man/man1/$man" \
          share/doc/kestrune/{README.md,copyright,changelog.gz}
      source_pages | sed 's|^|share/doc/kestrune/|'; } | LC_ALL=C sort
}

# The files of the door's own directory, /opt/kestrune: the source tree's layout.
expected_own_files() {
    { printf '%s\n' bin/kestrune README.md LICENSE installed-files.txt doc/kestrune.1
      source_pages; } | LC_ALL=C sort
}

# The door in DIR is stripped and runs, and the WWIV wrapper is executable as the WWIV page has
# it copied: what a sysop finds after the page's lines.
check_door_and_wrapper() {
    local dir=$1 examples=$2
    [ -x "$dir/bin/kestrune" ] || fail "bin/kestrune is not executable"
    "$dir/bin/kestrune" --version | grep -q '^kestrune ' || fail "the installed door does not run"
    local sections
    sections=$(readelf -S "$dir/bin/kestrune")
    if grep -q '\.debug_info' <<<"$sections"; then
        fail "the installed door is not stripped"
    fi
    [ -x "$examples/wwiv-door" ] || fail "examples/wwiv-door is not executable"
}

check_files() {
    local build=$1
    stage=$(mktemp -d)
    DESTDIR=$stage cmake --install "$build" --prefix /usr/local >/dev/null
    # Exactly these files and no others: a test program or a build file in the install is
    # as wrong as a missing page.
    diff <(expected_files kestrune.1.gz) <(cd "$stage/usr/local" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) ||
        fail "cmake --install put other files than these under the prefix"
    [ -x "$stage/usr/local/bin/kestrune" ] || fail "bin/kestrune is not executable"
    "$stage/usr/local/bin/kestrune" --version | grep -q '^kestrune ' || fail "the installed door does not run"
    [ -x "$stage/usr/local/share/doc/kestrune/examples/wwiv-door" ] ||
        fail "examples/wwiv-door is not executable"
}

# A build made for /opt/kestrune with the build's own compiler (and toolchain), installed as
# the install page says; then the page's removal, which must leave the sysop's own files.
check_own() {
    local build=$1 compiler toolchain dir left
    stage=$(mktemp -d)
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    toolchain=$(sed -n 's/^KESTRUNE_TOOLCHAIN:[A-Z]*=//p' "$build/CMakeCache.txt")
    cmake -S "$source_dir" -B "$stage/build" -DCMAKE_INSTALL_PREFIX=/opt/kestrune \
        -DCMAKE_CXX_COMPILER="$compiler" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} \
        -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null
    cmake --build "$stage/build" -j 2 >/dev/null
    DESTDIR=$stage/root cmake --install "$stage/build" --strip >/dev/null
    dir=$stage/root/opt/kestrune
    diff <(expected_own_files) <(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) ||
        fail "cmake --install put other files than these in /opt/kestrune"
    diff <(expected_own_files) "$dir/installed-files.txt" ||
        fail "installed-files.txt does not list the files the install put there"
    check_door_and_wrapper "$dir" "$dir/examples"
    # What a sysop adds, then the removal as the page writes it.
    cp "$dir/examples/notes.txt" "$dir/notes.txt"
    cp "$dir/examples/wwiv-door" "$dir/wwiv-door"
    mkdir "$dir/logs" && echo line >"$dir/logs/kestrune.log" && echo Ann >"$dir/KESTRUNE.BAD"
    (cd "$dir" && xargs rm -f < installed-files.txt)
    left=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
    [ "$left" = "KESTRUNE.BAD logs/kestrune.log notes.txt wwiv-door " ] ||
        fail "the removal left other files than the sysop's: $left"
}

# The static build's tarball: one top directory, holding the same layout as the install.
check_tarball() {
    local build=$1 tarball top
    stage=$(mktemp -d)
    cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$stage" >/dev/null
    tarball=$(find "$stage" -maxdepth 1 -name 'kestrune-*.tar.gz')
    [ -n "$tarball" ] || fail "cpack made no kestrune-*.tar.gz"
    top=$(basename "$tarball" .tar.gz)
    mkdir "$stage/opt"
    tar -xzf "$tarball" -C "$stage/opt"
    [ "$(ls "$stage/opt")" = "$top" ] || fail "the tarball has no single top directory $top"
    diff <(expected_own_files) <(cd "$stage/opt/$top" && find . -type f | sed 's|^\./||' |
        LC_ALL=C sort) ||
        fail "the tarball holds other files than the install into /opt/kestrune"
    diff <(expected_own_files) "$stage/opt/$top/installed-files.txt" ||
        fail "installed-files.txt does not list the tarball's files"
    # Another CPU's door does not run here without qemu: its tests say whether it does.
    if [ "$(readelf -h "$build/kestrune" | sed -n 's/^ *Machine: *//p')" = \
         "$(readelf -h /bin/sh | sed -n 's/^ *Machine: *//p')" ]; then
        check_door_and_wrapper "$stage/opt/$top" "$stage/opt/$top/examples"
    fi
}

# The pages SEE ALSO names that other packages bring (systemd, manpages, manpages-dev). A
# machine without one of them makes mandoc say "referenced manual not found" for it, which
# is no fault of this page; a reference to any other missing page still is.
external_pages=("iconv 1" "journalctl 1" "syslog 3")

check_man() {
    local page=$1 report findings name status=0
    command -v mandoc >/dev/null || exit 77
    report=$(mandoc -T lint "$page" 2>&1) || status=$?
    # mandoc also notes on its stderr when its own page index is stale; that says nothing
    # about this page, so only lines naming the page count.
    findings=$(grep -F "$page" <<<"$report" || true)
    for name in "${external_pages[@]}"; do
        findings=$(grep -vxE ".*: STYLE: referenced manual not found: Xr $name" <<<"$findings" || true)
    done
    # Status 1 is a style finding, such as the allowed ones; 2 and above a warning or worse.
    if [ "$status" -gt 1 ] || [ -n "$findings" ]; then
        echo "$report" >&2
        fail "mandoc -T lint reports the man page (status $status)"
    fi
}

# Makes the package into $stage and names it in $deb.
make_deb() {
    local build=$1
    stage=$(mktemp -d)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage" >/dev/null
    deb=$(find "$stage" -maxdepth 1 -name 'kestrune_*.deb')
    [ -n "$deb" ] || fail "cpack made no kestrune_*.deb"
}

check_deb() {
    local build=$1 static=$2 depends
    command -v dpkg-deb >/dev/null || exit 77
    make_deb "$build"
    [ "$(dpkg-deb -f "$deb" Package)" = kestrune ] || fail "the package is not named kestrune"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package has no maintainer"
    # Labelled for the machine the door was built for: a cross-built package labelled for
    # the build machine would install there and not run.
    local machine want=
    machine=$(readelf -h "$build/kestrune" | sed -n 's/^ *Machine: *//p')
    case $machine in
    *X86-64) want=amd64 ;;
    AArch64) want=arm64 ;;
    ARM) want=armhf ;;
    esac
    [ -z "$want" ] || [ "$(dpkg-deb -f "$deb" Architecture)" = "$want" ] ||
        fail "the package is for $(dpkg-deb -f "$deb" Architecture), the door for $want"
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == *libc6* ]] || fail "the package does not depend on the C library: '$depends'"
    # The door links the C++ library in, so a package that asks for it was built wrong.
    if [ "$static" = ON ] && [[ $depends == *libstdc++* ]]; then
        fail "the package depends on the shared C++ library: '$depends'"
    fi
    diff <(expected_files kestrune.1.gz) \
        <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | LC_ALL=C sort) ||
        fail "the .deb holds other files than these under /usr"
    # Read whole first: grep -q would stop reading and leave dpkg-deb to die of SIGPIPE.
    local listing
    listing=$(dpkg-deb -c "$deb")
    grep -qE '^-rwxr-xr-x .*/examples/wwiv-door$' <<<"$listing" ||
        fail "the .deb's examples/wwiv-door is not mode 0755"
}

check_lint() {
    local build=$1
    command -v lintian >/dev/null || exit 77
    make_deb "$build"
    # Info tags are advice (the hardening flags Debian's own builds add); errors and warnings
    # are what a package must not have.
    lintian --fail-on error,warning "$deb" || fail "lintian reports the package"
}

stage=
deb=
trap '[ -z "$stage" ] || rm -rf "$stage"' EXIT
case ${1:-} in
files) check_files "$2" ;;
own) check_own "$2" ;;
tarball) check_tarball "$2" ;;
man) check_man "$2" ;;
deb) check_deb "$2" "$3" ;;
lint) check_lint "$2" ;;
*) fail "usage: install_test.sh files|own|tarball BUILD | man PAGE | deb BUILD STATIC | lint BUILD"
    ;;
esac
