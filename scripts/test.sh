#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite: once as a normal build and
# once with AddressSanitizer and UndefinedBehaviorSanitizer; then the tests labelled "tsan" (see
# cmake/BrevonTargets.cmake) with ThreadSanitizer, where any race report fails the test. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/configure.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Tests reach only servers they start themselves on 127.0.0.1.
unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY all_proxy ALL_PROXY

# run_suite <preset> <build dir> <build target> [ctest arguments...]: the tests run under
# "${test_runner[@]}".
test_runner=()
run_suite() {
  local preset=$1 dir=$2 target=$3
  shift 3
  configure_preset "$preset" "$dir"
  cmake --build "$dir" -j "$jobs" --target "$target"
  "${test_runner[@]}" ctest --test-dir "$dir" -j "$jobs" --timeout 600 --output-on-failure "$@"
}

status=0
failed_suites=()
run_suite default build all || { status=1; failed_suites+=(build); }
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan-suppressions.txt" \
  run_suite sanitize build-sanitize all || { status=1; failed_suites+=(build-sanitize); }

# GCC 12's ThreadSanitizer stops with "unexpected memory mapping" when the kernel randomises
# addresses more widely than it expects: its tests run without address randomisation.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  test_runner=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan-suppressions.txt" \
  run_suite tsan build-tsan brevon_tsan_tests -L '^tsan$' || { status=1; failed_suites+=(build-tsan); }

# The last lines name what failed, so that a shortened log still tells it.
for dir in "${failed_suites[@]}"; do
  echo "FAILED in $dir:"
  if [[ -s $dir/Testing/Temporary/LastTestsFailed.log ]]; then
    sed 's/^/  /' "$dir/Testing/Temporary/LastTestsFailed.log"
  else
    echo "  (the build or the test run stopped before any test failed)"
  fi
done
exit $status
