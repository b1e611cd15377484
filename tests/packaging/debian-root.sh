#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root with apt-get, so that the package's own
# metadata must bring every dependency, then makes, converts and describes sample archives there
# as an ordinary user with the maintenance account in their settings.
# Usage: debian-root.sh PACKAGE.deb WORK_FOLDER BASE_TARBALL APT_CACHE_FOLDER MIRROR
# The base root made by debootstrap is kept in BASE_TARBALL and the packages that apt-get
# downloads are kept in APT_CACHE_FOLDER, so later runs need neither again. Needs root for
# chroot and mount; without it the test exits with 77, which CTest reports as skipped.
set -euo pipefail
package=$(realpath "$1")
work=$(realpath -m "$2")
base=$(realpath -m "$3")
apt_cache=$(realpath -m "$4")
mirror=$5

if [ "$(id -u)" -ne 0 ]; then
    echo "Skipped: installing the package into a Debian 12 root needs root (chroot and mount)."
    exit 77
fi
command -v debootstrap >/dev/null || {
    echo "debootstrap is missing: run tools/setup.sh" >&2
    exit 1
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

root=
# The mount points under the root, deepest first.
mounts_under_root() {
    awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts | sort -r
}
# Unmounts everything under the root, then removes it; leaves it in place when something stays
# mounted there, so that no file outside the root can be removed through a mount.
remove_root() {
    [ -n "$root" ] && [ -d "$root" ] || return 0
    local mount_point
    mounts_under_root | while read -r mount_point; do umount "$mount_point" || umount --lazy "$mount_point"; done
    if [ -n "$(mounts_under_root)" ]; then
        echo "Left $root in place, still mounted: $(mounts_under_root)" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
    root=
}
trap remove_root EXIT
trap 'exit 130' INT TERM

mkdir -p "$work" "$apt_cache"
# Roots left by a run that was killed outright.
for root in "$work"/base.* "$work"/root.*; do remove_root; done
if [ ! -f "$base" ]; then
    echo "Making the Debian 12 base root with debootstrap, once: $base"
    root=$(mktemp -d "$work/base.XXXXXX")
    debootstrap --variant=minbase bookworm "$root" "$mirror"
    chroot "$root" apt-get clean
    part=$(mktemp "$base.XXXXXX")
    tar --numeric-owner -C "$root" -cf "$part" .
    mv "$part" "$base"
    remove_root
fi

root=$(mktemp -d "$work/root.XXXXXX")
tar --numeric-owner -C "$root" -xf "$base"
chmod 755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
archives=$root/var/cache/apt/archives
find "$apt_cache" -maxdepth 1 -name '*.deb' -exec cp -p -t "$archives" {} +

deb=/tmp/$(basename "$package")
install -m 644 "$package" "$root$deb"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -q
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends "$deb"
find "$apt_cache" -maxdepth 1 -name '*.deb' -delete
find "$archives" -maxdepth 1 -name '*.deb' -exec cp -p -t "$apt_cache" {} +

# The wizard's libraries, those of Qt's X11 platform plugin and Qt's Italian texts are there too.
for library in /usr/bin/kpconvert /usr/bin/kparchive "$root"/usr/lib/*/qt6/plugins/platforms/libqxcb.so; do
    library=${library#"$root"}
    if ! resolved=$(chroot "$root" ldd "$library" 2>&1) || grep -q 'not found' <<<"$resolved"; then
        fail "$library: $(grep -v '=> /' <<<"$resolved")"
    fi
done
[ -f "$root/usr/share/qt6/translations/qtbase_it.qm" ] || fail "Qt's Italian translations are missing"

user=amministratore
home=/home/$user
chroot "$root" useradd --create-home "$user"
uid=$(chroot "$root" id -u "$user")
gid=$(chroot "$root" id -g "$user")
settings=$root$home/.config/Orvane/KarteonPlus.conf
install -d -o "$uid" -g "$gid" "$root$home/.config" "$root$home/.config/Orvane"
install -m 600 -o "$uid" -g "$gid" /dev/null "$settings"
cat >"$settings" <<CONF
[General]
DBPath=$home/archivio-01.09.mdb

[Maintenance]
MaintenanceUser=manutenzione
MaintenancePassword=Parola d'ordine 2024
CONF

as_user() {
    chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
# The lines of describe's text that show a column TS of type date.
timestamp_columns() { as_user kparchive describe "$1" | grep -c '^  colonna "TS": tipo 7 adDate' || true; }

tables=3
for schema in 01.05 01.09; do
    archive=$home/archivio-$schema.mdb
    as_user kparchive create "$archive" --schema "$schema" --tables "$tables" || fail "create $schema: status $?"
    [ "$(timestamp_columns "$archive")" -eq 0 ] || fail "schema $schema: TS columns before the conversion"
    if output=$(as_user kparchive convert "$archive"); then
        echo "$output"
        grep -qF "$archive.bak" <<<"$output" || fail "convert $schema does not name the backup copy"
    else
        fail "convert $schema: status $?"
    fi
    [ -s "$root$archive.bak" ] || fail "convert $schema left no backup copy $archive.bak"
    [ "$(timestamp_columns "$archive")" -eq "$tables" ] || fail "schema $schema: not every archive table has TS"
done

[ "$failures" -eq 0 ] || exit 1
echo "The package installs into a fresh Debian 12 root and converts archives there."
