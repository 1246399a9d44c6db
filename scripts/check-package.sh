#!/usr/bin/env bash
# check-package.sh FILE.deb | --build BUILD_DIR
# Checks a Debian package of the console: its control data, that every file an administrator
# expects is in it, that its programs start from an unpacked copy (--version, --help; the window
# without a display), its desktop entry, MIME type and AppStream metadata, and lintian (errors
# fail, warnings are shown). With --build it first makes the package from that build tree with
# cpack, twice, and checks that the two are byte for byte the same (file dates come from
# SOURCE_DATE_EPOCH, the date of the commit).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || stat -c %Y "$here/CMakeLists.txt")
  export SOURCE_DATE_EPOCH
fi

if [ "${1:-}" = "--build" ]; then
  build=$(cd "${2:?usage: check-package.sh FILE.deb | --build BUILD_DIR}" && pwd)
  for n in 1 2; do
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out$n" >"$work/cpack.log" 2>&1) ||
      { cat "$work/cpack.log"; exit 1; }
    [ $n = 1 ] && sleep 1  # a second later: a date taken from the clock would differ
  done
  deb=$(ls "$work"/out1/*.deb)
  cmp "$deb" "$(ls "$work"/out2/*.deb)" ||
    fail "two packages of the same build differ (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
else
  deb=${1:?usage: check-package.sh FILE.deb | --build BUILD_DIR}
fi

version=$(sed -n 's/^project(QuorvaneLaserControl VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorvane-laser-control ] || fail "package name is $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "version is $(field Version), the project's is $version"
depends=$(field Depends)
for lib in libqt6widgets6 libpcre2-8-0 libssl3 zlib1g qt6-qpa-plugins fonts-dejavu-core; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

doc=/usr/share/doc/quorvane-laser-control
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/QVLaserControlv4 /usr/bin/qvlaser-cli /usr/bin/qvlaser-sim \
  /usr/share/applications/quorvane-laser-control.desktop \
  /usr/share/icons/hicolor/48x48/apps/quorvane-laser-control.png \
  /usr/share/icons/hicolor/256x256/apps/quorvane-laser-control.png \
  /usr/share/mime/packages/quorvane-laser-control.xml \
  /usr/share/metainfo/invalid.quorvane.laser_control.metainfo.xml \
  /usr/share/lintian/overrides/quorvane-laser-control \
  /usr/share/man/man1/QVLaserControlv4.1.gz /usr/share/man/man1/qvlaser-cli.1.gz \
  /usr/share/man/man1/qvlaser-sim.1.gz \
  /usr/share/bash-completion/completions/qvlaser-cli \
  $doc/README.md.gz $doc/docs/console-window.png $doc/copyright $doc/changelog.gz \
  $doc/changelog.Debian.gz $doc/examples/60-quorvane-laser.rules; do
  grep -qxF "$f" "$work/contents" || fail "$f is not in the package"
done
# The Tango server, when the tree was built with Debian's libtango (the package then needs it).
programs=(QVLaserControlv4 qvlaser-cli qvlaser-sim)
if grep -qxF /usr/bin/qvlaser-tango "$work/contents"; then
  programs+=(qvlaser-tango)
  grep -qxF /usr/share/man/man1/qvlaser-tango.1.gz "$work/contents" || fail "qvlaser-tango's manual page is not in the package"
  [[ $depends == *libtango9* ]] || fail "Depends lacks libtango9: $depends"
fi

# The programs start from an unpacked copy, with the machine's libraries, as they would installed.
root="$work/root"
dpkg-deb -x "$deb" "$root"
for p in "${programs[@]}"; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$p" --version) || fail "$p --version failed"
  [ "$out" = "$p $version" ] || fail "$p --version said \"$out\""
  env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$p" --help >"$work/help" || fail "$p --help failed"
  grep -q -- "--version" "$work/help" || fail "$p --help does not mention --version"
done
# Every manual page formats without a warning.
for m in "${programs[@]}"; do
  page="$root/usr/share/man/man1/$m.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "manual page $m: $warnings"
  zcat "$page" >"$work/page"
  grep -q "$version" "$work/page" || fail "manual page $m does not carry version $version"
done
bash -n "$root/usr/share/bash-completion/completions/qvlaser-cli" || fail "the bash completion does not parse"
# The README's picture is where its link points.
picture=$(zcat "$root$doc/README.md.gz" | sed -n 's/^!\[[^]]*\](\([^)]*\)).*/\1/p' | head -1)
[ -n "$picture" ] && [ -f "$root$doc/$picture" ] || fail "the README's picture ($picture) is not beside it"

# Desktop integration: the entry takes files and names the recordings' type, which the MIME
# database learns from the package (glob and magic), and the AppStream metadata validates.
desktop="$root/usr/share/applications/quorvane-laser-control.desktop"
grep -qx 'Exec=QVLaserControlv4 %F' "$desktop" || fail "the desktop entry does not take files"
grep -qx 'MimeType=application/x-quorvane-laser-params;' "$desktop" || fail "the desktop entry names no MIME type"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
fi
if command -v update-mime-database >/dev/null; then
  mkdir -p "$work/mime/packages"
  cp "$root/usr/share/mime/packages/quorvane-laser-control.xml" "$work/mime/packages/"
  update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "the MIME type does not load"; }
  grep -q 'application/x-quorvane-laser-params:\*\.qlp' "$work/mime/globs" || fail "no *.qlp glob"
  grep -q 'application/x-quorvane-laser-params' "$work/mime/magic" || fail "no signature match"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/invalid.quorvane.laser_control.metainfo.xml" >"$work/appstream" 2>&1 ||
    { cat "$work/appstream"; fail "the AppStream metadata does not validate"; }
fi

if command -v lintian >/dev/null; then
  # Errors fail the check; warnings and notes are shown for the reader.
  if ! lintian --fail-on error --tag-display-limit 0 "$deb"; then
    fail "lintian found errors"
  fi
else
  echo "check-package: lintian is not installed, not run"
fi
echo "check-package: $(basename "$deb") is complete and its programs start"
