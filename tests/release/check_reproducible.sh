#!/usr/bin/env bash
# Builds the packages a second time from a copy of the sources in another
# folder (another path, another length) under umask 077 (the first build
# ran under 022), and compares them with the first build byte for byte:
# each package's listing (modes, owners, times), each file inside the
# packages, then SHA256SUMS, so a difference names what differs.
# Usage: check_reproducible.sh SOURCE_DIR DIST_DIR WORK_DIR
set -euo pipefail
src=$1 dist=$2 work=$3

if ! git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  echo "SKIP: $src is not a git checkout (the copy is made of the files git knows)"
  exit 77
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

rm -rf "$work"
copy=$work/elsewhere/a-longer-folder-name/regfit
mkdir -p "$copy"
# The files of the working tree that git tracks or would track (edits
# included), without .git: the copy has only SOURCE_DATE_EPOCH to go on.
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
  tar -C "$src" --null -T - -cf - | tar -C "$copy" -xf -

(umask 077 && "$copy/tools/release.sh") >"$work/release.log" 2>&1 ||
  { tail -n 40 "$work/release.log"; exit 1; }
second=$copy/build/release/dist

# Compare what is inside first: that names the entry or the file that
# differs.
listing() {  # listing PACKAGE: one line per entry, mode, owner, time, name
  case $1 in
    *.tar.gz|*.tgz) tar --numeric-owner -tvzf "$1" ;;
    *.zip|*.whl) zipinfo -l "$1" | sed 1d ;;
    *.deb) dpkg-deb --ctrl-tarfile "$1" | tar --numeric-owner -tv
           dpkg-deb --fsys-tarfile "$1" | tar --numeric-owner -tv ;;
  esac
}
unpack() {  # unpack DIST OUT
  mkdir -p "$2"
  local f
  for f in "$1"/*.tar.gz "$1"/*.tgz "$1"/*.zip "$1"/*.whl "$1"/*.deb; do
    if [ -e "$f" ]; then listing "$f" >"$2/${f##*/}.list"; fi
  done
  for f in "$1"/*.tar.gz "$1"/*.tgz "$1"/*.zip "$1"/*.whl; do
    [ -e "$f" ] || continue
    mkdir -p "$2/${f##*/}" && (cd "$2/${f##*/}" && cmake -E tar xf "$f")
  done
  for f in "$1"/*.deb; do
    dpkg-deb -x "$f" "$2/${f##*/}"
    dpkg-deb -e "$f" "$2/${f##*/}/DEBIAN"
  done
}
unpack "$dist" "$work/one"
unpack "$second" "$work/two"
if ! diff -r --no-dereference "$work/one" "$work/two"; then
  echo "the packages' entries or contents differ between $src (umask 022) and $copy (umask 077)" >&2
  exit 1
fi
if ! diff "$dist/SHA256SUMS" "$second/SHA256SUMS"; then
  echo "same contents, but the package files differ (order, time stamps, owners)" >&2
  exit 1
fi
echo "two builds from two folders under umask 022 and 077, the same bytes:"
cat "$dist/SHA256SUMS"
