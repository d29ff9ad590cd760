#!/usr/bin/env bash
# Size of the stripped, statically linked zelvaro-cli per architecture (the
# router builds of scripts/cross.sh), against the goal of at most 1 MiB each,
# and what the largest parts of each program are (from a second, unstripped
# link of the same objects).
#
# usage: bench/cross/cli_size.sh [ARCH...]   (default: aarch64 armhf mips amd64)
set -euo pipefail
cd "$(dirname "$0")/../.."
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(aarch64 armhf mips amd64)
declare -A TRIPLE=([aarch64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf [mips]=mips-linux-gnu [amd64]=x86_64-linux-gnu)
GOAL=$((1024 * 1024))

bash scripts/cross.sh "${arches[@]}" >/dev/null

over=0
printf '%-8s %10s %8s  %s\n' arch bytes MiB "goal <= 1 MiB"
for arch in "${arches[@]}"; do
  f=build/cross-$arch/tools/cli/zelvaro-cli
  n=$(stat -c %s "$f")
  verdict=ok
  [ "$n" -le "$GOAL" ] || { verdict=OVER; over=1; }
  printf '%-8s %10d %8s  %s\n' "$arch" "$n" "$(awk -v n="$n" 'BEGIN { printf "%.2f", n / 1048576 }')" "$verdict"
done

# The largest symbols, with names, for each program that is over the goal or
# when asked (ZV_SIZE_DETAIL=1).
for arch in "${arches[@]}"; do
  f=build/cross-$arch/tools/cli/zelvaro-cli
  n=$(stat -c %s "$f")
  [ "$n" -gt "$GOAL" ] || [ -n "${ZV_SIZE_DETAIL:-}" ] || continue
  dir=build/cross-$arch
  t=${TRIPLE[$arch]}
  unstripped=$dir/zelvaro-cli.unstripped
  # Relink the same objects without -s.
  (cd "$dir" && ninja -t commands tools/cli/zelvaro-cli | tail -n 1 |
     sed -e 's/ -s / /' -e "s# -o tools/cli/zelvaro-cli # -o zelvaro-cli.unstripped #" | sh)
  echo "== $arch: largest symbols"
  "$t-nm" -S --size-sort -C "$unstripped" | tail -n 15 | awk '{ $1=""; print }' | cut -c1-140
  "$t-size" "$unstripped"
  rm -f "$unstripped"
done
exit "$over"
