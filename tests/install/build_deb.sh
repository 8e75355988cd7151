# Sourced by the package tests: builds the Debian package of BUILD_DIR with CPack in a fresh
# WORK_DIR and sets deb to its path. Needs fail() of the sourcing script.
# usage: build_deb BUILD_DIR WORK_DIR
build_deb() {
  local build=$1 work=$2
  rm -rf "$work"
  mkdir -p "$work"
  # Under a umask that leaves others nothing: the package's modes are its own, not the builder's.
  (umask 077 && cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
  deb=$work/out/vellumtide_1.8-1_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/out")"
}
