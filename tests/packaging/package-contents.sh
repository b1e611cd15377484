#!/usr/bin/env bash
# Checks the Debian package without installing it: its control fields and dependencies, and the
# files it would install: programs, desktop entry, icons, manual pages, bash completion.
# Usage: package-contents.sh PACKAGE.deb ICON_THEME_FOLDER ICON_SIZE...
set -euo pipefail
package=$1
theme=$2
shift 2
icon_sizes=("$@")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

field() { dpkg-deb --field "$package" "$1"; }

[ "$(field Package)" = karteon-plus-conversione ] || fail "package name: $(field Package)"
[ "$(field Version)" = 2.0.0.0 ] || fail "version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
depends=$(field Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libsqlite3-0 libsodium23 libmdb3 qt6-translations-l10n; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb --extract "$package" "$tree"
usr=$tree/usr

for program in kpconvert kparchive; do
    [ -x "$usr/bin/$program" ] || fail "no program $program"
done

doc=$usr/share/doc/karteon-plus-conversione
grep -qx 'Copyright: [0-9]* The Karteon Plus conversion authors' "$doc/copyright" ||
    fail "copyright names no Karteon Plus conversion authors"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright gives no MIT (Expat) licence"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^karteon-plus-conversione ($(field Version)) " ||
    fail "changelog does not begin with this version"

desktop=$usr/share/applications/kpconvert.desktop
if desktop-file-validate "$desktop"; then
    entry() { sed -n "s/^$1=//p" "$desktop"; }
    [ "$(entry Name)" = "Conversione archivio Karteon Plus" ] || fail "desktop entry name: $(entry Name)"
    [ "$(entry Categories)" = "System;" ] || fail "desktop entry categories: $(entry Categories)"
    [ -x "$usr/bin/$(entry Exec)" ] || fail "desktop entry runs $(entry Exec), which the package lacks"
    icon=$(entry Icon)
else
    fail "desktop entry invalid"
    icon=kpconvert
fi
for size in "${icon_sizes[@]}"; do
    png=${size}x${size}/apps/$icon.png
    cmp -s "$usr/share/icons/hicolor/$png" "$theme/$png" || fail "icon $png missing or not the one the build made"
done

# The manual pages format without a warning, and kparchive's names every command and option
# that kparchive --help lists.
render() { zcat "$usr/share/man/man1/$1.1.gz" | groff -k -man -Tutf8 -P-cbou -ww 2>&1 >/dev/null; }
for page in kpconvert kparchive; do
    warnings=$(render "$page") || fail "manual page $page does not format"
    [ -z "$warnings" ] || fail "manual page $page: $warnings"
done
manual=$(zcat "$usr/share/man/man1/kparchive.1.gz" | groff -k -man -Tutf8 -P-cbou 2>/dev/null)
completion=$usr/share/bash-completion/completions/kparchive
bash -n "$completion" || fail "bash completion does not parse"
usage=$("$usr/bin/kparchive" --help)
names=$( (sed -n 's/^ *kparchive \([a-z]\+\).*/\1/p' <<<"$usage"
    grep -o -- '--[a-z-]\+' <<<"$usage"
    grep -o -- '--schema [0-9.|]\+' <<<"$usage" | cut -d' ' -f2 | tr '|' '\n') | sort -u)
[ -n "$names" ] || fail "kparchive --help names no command"
for name in $names; do
    grep -q -- "$name" <<<"$manual" || fail "manual page kparchive lacks $name"
    grep -q -- "$name" "$completion" || fail "bash completion lacks $name"
done

[ "$failures" -eq 0 ] || exit 1
echo "Package $(basename "$package") checked: $(du -k "$package" | cut -f1) KiB"
