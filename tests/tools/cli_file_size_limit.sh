#!/usr/bin/env bash
# zelvaro-cli --service under a file-size limit (ulimit -f, LimitFSIZE=): a
# write past the limit must fail through the status file's error path (a
# warning in the log, the service goes on) instead of the SIGXFSZ signal
# killing the service. The client runs in a network namespace of its own
# with only loopback, so nothing leaves the machine.
set -u
# The program, after the emulator that runs it in a foreign-architecture build.
cli=("$@")
dir=$(mktemp -d /tmp/zv-cli-fsize-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
printf 'secret\n' > "$dir/password"
chmod 600 "$dir/password"
cd "$dir" || exit 1
# The log goes through a pipe: the limit applies to every regular file the
# service writes, its standard error too.
unshare -n bash -c 'ip link set lo up && ulimit -f 0 && exec "$@"' limited \
  "${cli[@]}" --service --server 127.0.0.1 --port 5555 --login subscriber --password-file "$dir/password" \
  --status-file "$dir/status.json" 2> >(cat > "$dir/log") &
pid=$!
# Wait until the service has tried its first status file (or has died).
for _ in $(seq 100); do
  grep -q 'status file' "$dir/log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
rc=$?
pid=
sleep 0.2  # the log's reader drains the pipe
failed=0
if [ "$rc" -ne 0 ]; then
  echo "FAIL: exit status $rc (153 is SIGXFSZ)"
  failed=1
fi
if ! grep -q '^<4>cannot write the status file .*: File too large' "$dir/log"; then
  echo "FAIL: no warning about the status file"
  failed=1
fi
if ! grep -q '^<5>stopped' "$dir/log"; then
  echo "FAIL: the service did not stop by itself"
  failed=1
fi
[ "$failed" -eq 0 ] || { echo "log:"; cat "$dir/log"; }
[ "$failed" -eq 0 ] && echo "ok   the service outlives a file-size limit"
exit $failed
