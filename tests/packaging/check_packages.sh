#!/usr/bin/env bash
# Builds every Debian package of a build tree with cpack and checks each one:
#   - lintian: no error and no warning;
#   - every AppStream file in it: appstreamcli validate --pedantic --no-net
#     with no error and no warning;
#   - every desktop entry in it: desktop-file-validate with no error and no
#     warning;
#   - a package with a menu entry has its icon at every hicolor size and as SVG.
# Then it proves that the checks can fail: a copy of the first package with
# its copyright file removed, a broken AppStream file and a broken desktop
# entry must be rejected by each of the three checkers.
#
#   check_packages.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in cpack lintian appstreamcli desktop-file-validate dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh)"; exit 1; }
done
work=$(mktemp -d /tmp/zv-pkgcheck.XXXXXX)
trap 'rm -rf "$work"' EXIT

# check_deb <deb>: prints what each checker says; prints "REJECTED <checker>"
# for each checker that found an error or a warning; returns 1 if any did.
check_deb() {
  local deb=$1 bad=0 out rc root
  root=$(mktemp -d "$work/root.XXXXXX")
  echo "== $(basename "$deb")"
  rc=0
  out=$(lintian --allow-root --fail-on error,warning "$deb" 2>&1) || rc=$?
  [ -n "$out" ] && printf '%s\n' "$out"
  if [ "$rc" -ne 0 ] || grep -q '^[EW]: ' <<<"$out"; then echo "REJECTED lintian"; bad=1; fi

  dpkg-deb -x "$deb" "$root"
  local f
  while IFS= read -r -d '' f; do
    rc=0
    out=$(appstreamcli validate --pedantic --no-net --no-color "$f" 2>&1) || rc=$?
    printf '%s\n' "$out"
    if [ "$rc" -ne 0 ] || grep -q '^[EW]: ' <<<"$out"; then echo "REJECTED appstreamcli ${f#"$root"}"; bad=1; fi
  done < <(find "$root/usr/share/metainfo" "$root/usr/share/appdata" -name '*.xml' -print0 2>/dev/null)

  while IFS= read -r -d '' f; do
    rc=0
    out=$(desktop-file-validate "$f" 2>&1) || rc=$?
    [ -n "$out" ] && printf '%s\n' "$out"
    if [ "$rc" -ne 0 ] || grep -qE ': (error|warning): ' <<<"$out"; then
      echo "REJECTED desktop-file-validate ${f#"$root"}"; bad=1
    fi
  done < <(find "$root" -name '*.desktop' -print0)

  # The icon named by each menu entry, at every size of the hicolor theme.
  while IFS= read -r -d '' f; do
    local icon size
    icon=$(sed -n 's/^Icon=//p' "$f" | head -n 1)
    for size in 16 22 24 32 48 64 128 256; do
      local png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
      if [ ! -f "$png" ] || ! file "$png" | grep -q "PNG image data, $size x $size,"; then
        echo "REJECTED icons: no ${size}x${size} PNG of '$icon'"; bad=1
      fi
    done
    if [ ! -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]; then
      echo "REJECTED icons: no scalable SVG of '$icon'"; bad=1
    fi
  done < <(find "$root/usr/share/applications" -name '*.desktop' -print0 2>/dev/null)
  return $bad
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
mapfile -t debs < <(find "$work/out" -maxdepth 1 -name '*.deb' | sort)
if [ ${#debs[@]} -eq 0 ]; then
  cat "$work/cpack.log"
  echo "FAIL: cpack made no .deb"
  exit 1
fi
status=0
for deb in "${debs[@]}"; do
  check_deb "$deb" || status=1
done
[ "$status" -eq 0 ] || { echo "FAIL: a package was rejected"; exit 1; }

# The checkers must notice faults: break a copy of a package, the one with a
# menu entry when there is one (it carries the AppStream file too).
victim=${debs[0]}
for deb in "${debs[@]}"; do
  if dpkg-deb -c "$deb" | grep '/usr/share/applications/.*\.desktop$' >/dev/null; then victim=$deb; break; fi
done
broken="$work/broken"
dpkg-deb -R "$victim" "$broken"
pkg=$(dpkg-deb -f "$victim" Package)
rm -f "$broken/usr/share/doc/$pkg/copyright"
meta=$(find "$broken/usr/share/metainfo" -name '*.xml' 2>/dev/null | head -n 1 || true)
desktop=$(find "$broken/usr/share/applications" -name '*.desktop' 2>/dev/null | head -n 1 || true)
expect=(lintian)
if [ -n "$meta" ]; then
  sed -i '/<summary>/d; /<metadata_license>/d' "$meta"
  expect+=(appstreamcli)
fi
if [ -n "$desktop" ]; then
  sed -i '/^Type=/d' "$desktop"
  expect+=(desktop-file-validate)
fi
(cd "$broken" && find . -path ./DEBIAN -prune -o -type f -print0 | LC_ALL=C sort -z |
  xargs -0 md5sum | sed 's| \./| |' >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$broken" "$work/broken.deb" >/dev/null
if out=$(check_deb "$work/broken.deb"); then
  printf '%s\n' "$out"
  echo "FAIL: a package without its copyright file passed"
  exit 1
fi
for checker in "${expect[@]}"; do
  if ! grep -q "^REJECTED $checker" <<<"$out"; then
    printf '%s\n' "$out"
    echo "FAIL: $checker did not reject the broken package"
    exit 1
  fi
done
echo "PASS: ${#debs[@]} package(s) clean; the broken copy was rejected by ${expect[*]}"
