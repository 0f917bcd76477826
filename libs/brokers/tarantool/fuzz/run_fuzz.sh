#!/bin/sh
# Builds the Tarantool answer fuzz target with clang (libFuzzer +
# AddressSanitizer + UBSan) and runs it for a bounded time over the
# committed seed corpus.
#
#   run_fuzz.sh SOURCE_ROOT BUILD_DIR SECONDS
#
# Exit 77 (reported by CTest as skipped) when clang or its fuzzer runtime is
# missing. The target is rebuilt only when a source is newer than it.
set -eu

src=$1
build=$2
seconds=${3:-20}
here=$src/libs/brokers/tarantool
out=$build/fuzz-tarantool
bin=$out/tarantool_fuzz

cxx=""
for c in clang++-14 clang++; do
  if command -v "$c" >/dev/null 2>&1; then cxx=$c; break; fi
done
if [ -z "$cxx" ]; then
  echo "clang++ not found: skipping the Tarantool fuzz run"
  exit 77
fi

mkdir -p "$out/corpus" "$out/artifacts"

sources="$src/libs/common/base/error.cc
$here/msgpack.cc
$here/wire.cc
$here/fuzz/tarantool_fuzz.cc"

rebuild=0
if [ ! -x "$bin" ]; then
  rebuild=1
else
  for f in $sources $here/msgpack.h $here/wire.h $src/libs/common/base/error.h $here/fuzz/run_fuzz.sh; do
    if [ "$f" -nt "$bin" ]; then rebuild=1; break; fi
  done
fi

if [ "$rebuild" = 1 ]; then
  # clang 14 cannot compile libstdc++ 12's <expected>; the JSON fuzz
  # target's compat/ folder holds a stand-in with the same meaning.
  flags="-std=c++2b -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
         -fno-sanitize-recover=undefined -isystem $src/libs/common/json/fuzz/compat -I$src -I$build/gen"
  if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
      $cxx -x c++ -fsanitize=fuzzer - -o "$out/probe" >/dev/null 2>&1; then
    echo "$cxx has no libFuzzer runtime: skipping the Tarantool fuzz run"
    exit 77
  fi
  objs=""
  for f in $sources; do objs="$objs $out/$(basename "$f").o"; done
  export cxx flags out
  # shellcheck disable=SC2016
  printf '%s\n' $sources | xargs -P 3 -I{} sh -c '$cxx $flags -c "{}" -o "$out/$(basename "{}").o"'
  # shellcheck disable=SC2086
  $cxx -fsanitize=fuzzer,address,undefined $objs -o "$bin.new"
  mv "$bin.new" "$bin"
fi

cd "$out"
# New inputs go to the build tree's corpus; the committed seeds are read only.
exec "$bin" -max_total_time="$seconds" -error_exitcode=1 -timeout_exitcode=1 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$out/corpus" "$here/fuzz/corpus"
