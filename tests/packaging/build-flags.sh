#!/usr/bin/env bash
# The compiler flags that each build type gives a source, read from the compile commands of a
# build configured afresh: the build type's own optimisation wins in a Release build, and the
# default build takes dpkg-buildflags' flags whole, in their order, with no optimisation of
# CMake's own after them.
#   build-flags.sh SOURCE_FOLDER
set -euo pipefail

source_folder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FALLITO: $*" >&2
    exit 1
}

# The flags of platform/Variant.cpp in a build of that type (none: the default).
flags_of() {
    local build=$work/build-${1:-default}
    cmake -S "$source_folder" -B "$build" ${1:+-DCMAKE_BUILD_TYPE=$1} >/dev/null
    sed -n 's/.*"command": "\(.*\) -o [^ ]*Variant.cpp.o -c .*platform\/Variant.cpp".*/\1/p' \
        "$build/compile_commands.json"
}
# The optimisation flags among them, in order.
optimisations() { tr ' ' '\n' | grep -E '^-O' | tr '\n' ' '; }

release=$(flags_of Release)
[ "$(optimisations <<<"$release")" = "-O3 " ] || fail "Release: $release"
grep -q -- '-D_FORTIFY_SOURCE=2' <<<"$release" || fail "Release senza le protezioni di Debian: $release"

default=$(flags_of "")
debian="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(cd "$source_folder" &&
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
[[ " $default " == *" $debian "* ]] || fail "la compilazione predefinita non ha i flag di dpkg-buildflags ($debian): $default"
[ "$(optimisations <<<"$default")" = "-O2 " ] || fail "predefinita: $default"
echo "flag di compilazione: Release -O3, predefinita quelli di dpkg-buildflags"
