#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from an already built build folder (nothing is compiled again),
# unpacks it into a scratch root without installing it, and checks what it holds: its file
# list, its dependencies, the program starting from there, the desktop entry, the metainfo, and
# lintian (no error and no warning; hardening shown too).
# Usage: package_check.sh BUILD_DIR VERSION [BUILD_TYPE]
set -euo pipefail
build=$1
version=$2
build_type=${3:-Release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/pkg/lumivox_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single lumivox_*.deb"
deb=${debs[0]}
[[ $(basename "$deb") == "lumivox_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "unexpected name $(basename "$deb")"

# The files, exactly (folders left out).
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$work/files"
sort >"$work/expected" <<'LIST'
usr/bin/lumivox
usr/share/applications/app.lumivox.Lumivox.desktop
usr/share/doc/lumivox/changelog.gz
usr/share/doc/lumivox/copyright
usr/share/icons/hicolor/16x16/apps/lumivox.png
usr/share/icons/hicolor/24x24/apps/lumivox.png
usr/share/icons/hicolor/32x32/apps/lumivox.png
usr/share/icons/hicolor/48x48/apps/lumivox.png
usr/share/icons/hicolor/64x64/apps/lumivox.png
usr/share/icons/hicolor/scalable/apps/lumivox.svg
usr/share/lumivox/HAND-M.CUR
usr/share/lumivox/drag.ico
usr/share/man/man1/lumivox.1.gz
usr/share/metainfo/app.lumivox.Lumivox.metainfo.xml
LIST
ls "$build/Samples" | sed 's|^|usr/share/lumivox/Samples/|' >>"$work/expected"
sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/files" || fail "file list differs (- expected, + packaged)"

# The libraries it links, found by dpkg-shlibdeps, and the programs it runs.
depends=$(dpkg-deb -f "$deb" Depends)
for pkg in lame espeak-ng-data libespeak-ng1 libqt6widgets6 libpulse0 libsoxr0; do
  grep -qE "(^|, )$pkg( |,|$)" <<<"$depends" || fail "Depends lacks $pkg: $depends"
done
# apt would find every dependency on this Debian system (a simulation changes nothing).
apt-get install -s "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get -s"; }

# Unpacked into a scratch root: the program runs from there and finds its data beside it.
dpkg -x "$deb" "$work/root"
[[ $("$work/root/usr/bin/lumivox" --version) == "lumivox $version" ]] || fail "--version"
"$work/root/usr/bin/lumivox" --help | grep -q -- '--export' || fail "--help"
gzip -t "$work/root/usr/share/man/man1/lumivox.1.gz" || fail "manual page"
zcat "$work/root/usr/share/man/man1/lumivox.1.gz" | grep -q '^\.SH NAME' || fail "manual page"

desktop-file-validate "$work/root/usr/share/applications/app.lumivox.Lumivox.desktop" ||
  fail "desktop entry"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/app.lumivox.Lumivox.metainfo.xml" ||
  fail "metainfo"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
  "$work/root/usr/share/metainfo/app.lumivox.Lumivox.metainfo.xml" || fail "metainfo licence"

# lintian as Debian runs it, plus the hardening notes (shown as information): none at all.
# Only the Release build checks buffer functions (_FORTIFY_SOURCE); the sample texts are the
# program's data, not documentation.
quiet=binary-has-unneeded-section,package-contains-documentation-outside-usr-share-doc
[[ $build_type == Release ]] || quiet+=,hardening-no-fortify-functions
lintian --fail-on error,warning --display-info --suppress-tags "$quiet" \
  "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian failed"; }
if grep -E '^[EWI]: ' "$work/lintian.log" >&2; then fail "lintian tags"; fi
echo "package check: $(basename "$deb") passed"
