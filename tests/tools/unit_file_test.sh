#!/usr/bin/env bash
# The service unit: `systemd-analyze verify` must accept it without a single
# remark, and `systemd-analyze security --offline=true` must rate its
# exposure at most 1.5. The ExecStart path is pointed at the built program,
# since verify checks that the command exists.
# usage: unit_file_test.sh UNIT_FILE ZELVARO_CLI
set -euo pipefail
unit=$1 cli=$(realpath "$2")
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (Debian package systemd)" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/zv-unit.XXXXXX")
trap 'rm -rf "$dir"' EXIT
name=$(basename "$unit")
sed "s|/usr/bin/zelvaro-cli|$cli|g" "$unit" > "$dir/$name"
grep -q "^ExecStart=$cli " "$dir/$name" || { echo "ExecStart does not run /usr/bin/zelvaro-cli" >&2; exit 1; }

rc=0
out=$(cd "$dir" && systemd-analyze verify --man=no "./$name" 2>&1) || rc=$?
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
  echo "systemd-analyze verify (exit $rc):" >&2
  echo "$out" >&2
  exit 1
fi
echo "verify: no remarks"

rc=0
out=$(cd "$dir" && systemd-analyze security --offline=true --threshold=15 "./$name" 2>&1) || rc=$?
echo "$out" | grep -E "^✗|Overall exposure" || true
if [ "$rc" -ne 0 ]; then
  echo "systemd-analyze security rates the unit above 1.5 (exit $rc)" >&2
  exit 1
fi
echo "$out" | grep -q "Overall exposure level" || { echo "no overall rating in the output" >&2; exit 1; }
