#!/usr/bin/env bash
# Runs each fuzz harness for the given number of seconds: scripts/fuzz.sh SECONDS [HARNESS...]
# (all of fuzz/ when none is named). Builds the "fuzz" preset first (clang). New inputs go to
# build-fuzz/corpus/<harness>/; the seed corpus of fuzz/corpus/ and the binary seeds the build
# writes to build-fuzz/fuzz/corpus/ are only read. A failing input is written to
# build-fuzz/artifacts/<harness>/ - add it to the seed corpus once it is fixed (to
# fuzz/make_binary_seeds.py when it is not text).
# FUZZ_PARALLEL harnesses run at once (default 4), each input at most FUZZ_MAX_LEN bytes (default
# 4096); the readers of XML documents take inputs of up to FUZZ_XML_MAX_LEN bytes (default 256 KiB),
# deep and long enough to reach the bounds on outside XML. The log of each is
# build-fuzz/logs/<harness>.log and its last line gives the executions done.
set -euo pipefail

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [HARNESS...]" >&2
  exit 2
fi
seconds=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
parallel=${FUZZ_PARALLEL:-4}
max_len=${FUZZ_MAX_LEN:-4096}
xml_max_len=${FUZZ_XML_MAX_LEN:-262144}
xml_harnesses=" XMLDocumentFuzz OperatorFileFuzz RemoteSettingsFuzz LoginAnswerFuzz SmsAnswerFuzz OcpMessageFuzz \
FeatureEventFuzz DialogInfoFuzz "
# The harnesses that write their input to a file do so in a memory file system when there is one.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for source in "$root"/fuzz/*Fuzz.cpp; do
    harnesses+=("$(basename "$source" .cpp)")
  done
fi

if ! command -v clang++ >/dev/null || [ ! -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
  echo "fuzz: needs Debian's clang with its libFuzzer runtime (apt-get install clang)" >&2
  exit 1
fi
# ccache where it is installed: the instrumented build of belle-sip's generated parser takes
# clang some 20 minutes.
(cd "$root" && source scripts/configure.sh && configure_preset fuzz "$build")
cmake --build "$build" --target "${harnesses[@]}"

mkdir -p "$build/logs"
run() {
  local name=$1
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  local seeds=("$root/fuzz/corpus/$name")
  if [ -d "$build/fuzz/corpus/$name" ]; then
    seeds+=("$build/fuzz/corpus/$name")
  fi
  local length=$max_len
  if [[ $xml_harnesses == *" $name "* ]]; then
    length=$xml_max_len
  fi
  rm -f "$build/logs/$name.failed"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$name" -max_total_time="$seconds" -max_len="$length" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/$name/" "$build/corpus/$name" "${seeds[@]}" \
    >"$build/logs/$name.log" 2>&1 || touch "$build/logs/$name.failed"
}

for name in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run "$name" &
done
wait

failed=0
for name in "${harnesses[@]}"; do
  result=ok
  if [ -e "$build/logs/$name.failed" ]; then
    result=FAILED
    failed=1
  fi
  executions=$(grep -o 'Done [0-9]* runs' "$build/logs/$name.log" | tail -n 1 || true)
  echo "$name: $result ${executions:-(see $build/logs/$name.log)}"
done
exit $failed
