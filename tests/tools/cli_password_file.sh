#!/usr/bin/env bash
# zelvaro-cli --password-file with an entry that is no password file: a FIFO
# (a blocking open never returns), a device or a link to /dev/zero (endless),
# a file over 64 KiB. Each is refused at once with exit status 1 and the
# usual message with the reason, before any socket is opened.
set -u
# The program, after the emulator that runs it in a foreign-architecture build.
cli=("$@")
dir=$(mktemp -d /tmp/zv-cli-pw-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/fifo"
ln -s /dev/zero "$dir/zero-link"
head -c 70000 /dev/zero | tr '\0' 'p' > "$dir/oversize"
entries=(fifo zero-link oversize)
if mknod "$dir/device" c 1 5 2>/dev/null; then entries+=(device); else echo "case skipped: cannot make a device node"; fi
# Memory is bounded so that an endless read fails instead of filling the
# machine (not under AddressSanitizer or an emulator, which reserve far more
# address space).
if [ ${#cli[@]} -eq 1 ] && ! ldd "${cli[-1]}" 2>/dev/null | grep -q libasan; then ulimit -v 2000000; fi
failed=0
for name in "${entries[@]}"; do
  err=$(timeout 10 "${cli[@]}" --server 198.18.0.1 --login x --password-file "$dir/$name" 2>&1 >/dev/null)
  rc=$?
  # The message names the file and says why after a colon.
  if [ "$rc" -ne 1 ] || [[ "$err" != "zelvaro-cli: cannot read the password from $dir/$name: "* ]]; then
    echo "FAIL $name: exit $rc, stderr: ${err:0:200}"
    failed=1
  else
    echo "ok   $name"
  fi
done
exit $failed
