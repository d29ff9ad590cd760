#!/usr/bin/env bash
# Runs the protocol, settings and store tests under AddressSanitizer+UBSan, the
# threaded tests under ThreadSanitizer, and a short fixed-time fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Compiler cache: repeated builds (CI on one machine, the sanitizer trees) reuse
# objects; paths are taken relative to the checkout so clones share the cache.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
FUZZ_SECONDS=${ZV_FUZZ_SECONDS:-30}

# AddressSanitizer + UBSan: everything that parses bytes from outside.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=address -DZV_GUI=OFF -DZV_WERROR=ON
cmake --build build/asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j2 -L 'protocol|settings|store|platform|appcore' --timeout 600

# ThreadSanitizer: the worker thread against the owner's thread.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=thread -DZV_GUI=OFF -DZV_WERROR=ON
cmake --build build/tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j2 -L threaded --timeout 600

# Fuzzing: libFuzzer targets built with clang, each run for a fixed time.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_FUZZ=ON -DZV_GUI=OFF -DZV_TESTS=OFF
cmake --build build/fuzz
mkdir -p build/fuzz/corpus
for f in build/fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "build/fuzz/corpus/$name"
  echo "fuzz: $name for ${FUZZ_SECONDS}s"
  corpus=()
  [ -d "fuzz/corpus/$name" ] && corpus=("fuzz/corpus/$name")
  # The run must end cleanly: a crash or sanitizer report fails CI.
  if ! "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "build/fuzz/corpus/$name" "${corpus[@]}" \
       > "build/fuzz/$name.log" 2>&1; then
    tail -n 60 "build/fuzz/$name.log"
    echo "fuzz: $name FAILED" >&2
    exit 1
  fi
  tail -n 4 "build/fuzz/$name.log"
done
