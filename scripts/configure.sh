# Sourced by start.sh and test.sh. configure_preset <preset> <build dir>: configures the build
# folder from this checkout. A folder configured from another checkout cannot be reused, and a
# compiler launcher remembered from an earlier configuration may be missing on this machine:
# ccache is used only where it is installed.
configure_preset() {
  local preset=$1 dir=$2 launcher
  if [[ -f $dir/CMakeCache.txt ]] &&
     ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd -P)" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  launcher=$(command -v ccache || true)
  cmake --preset "$preset" -DCMAKE_C_COMPILER_LAUNCHER="$launcher" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" >/dev/null
}
