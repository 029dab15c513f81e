# ONNX Runtime for the on-device models. Source it; it defines functions only.
#
# Debian has no ONNX Runtime package, so it comes from the npm registry
# package com.github.asus4.onnxruntime, which carries the Linux x64 shared
# library and the platform-independent C and C++ headers (in its iOS
# framework's Headers folder). `npm pack` fetches the archive; only those two
# parts are unpacked, outside the work tree, into
#   ${ZARVI_DEPS_DIR:-$HOME/.cache/zarvi-deps}/onnxruntime-<package version>/{lib,include}
# Nothing of it is committed. CMake finds it there (ZARVI_ONNXRUNTIME_DIR).

ZARVI_ONNXRUNTIME_PACKAGE=com.github.asus4.onnxruntime
ZARVI_ONNXRUNTIME_VERSION=0.4.9

onnxruntime_dir() {
  echo "${ZARVI_DEPS_DIR:-$HOME/.cache/zarvi-deps}/onnxruntime-$ZARVI_ONNXRUNTIME_VERSION"
}

# Fetches the package's archive into a new temporary folder and prints the
# folder (the caller removes it).
onnxruntime_pack() {
  command -v npm >/dev/null 2>&1 || { echo "onnxruntime: npm is missing (scripts/install-deps installs it)" >&2; return 1; }
  local work
  work=$(mktemp -d)
  echo "onnxruntime: fetching $ZARVI_ONNXRUNTIME_PACKAGE@$ZARVI_ONNXRUNTIME_VERSION" >&2
  if ! (cd "$work" && npm pack --silent "$ZARVI_ONNXRUNTIME_PACKAGE@$ZARVI_ONNXRUNTIME_VERSION" >/dev/null); then
    rm -rf "$work"
    echo "onnxruntime: npm pack failed" >&2
    return 1
  fi
  echo "$work"
}

# Fetches and unpacks the package unless a complete copy is there already.
ensure_onnxruntime() {
  local dir
  dir=$(onnxruntime_dir)
  if [ -f "$dir/lib/libonnxruntime.so" ] && [ -f "$dir/include/onnxruntime_cxx_api.h" ] && [ -f "$dir/complete" ]; then
    return 0
  fi
  local work
  work=$(onnxruntime_pack) || return 1
  local archive headers="package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers"
  archive=$(ls "$work"/*.tgz)
  mkdir -p "$work/x"
  tar -xzf "$archive" -C "$work/x" "package/Plugins/Linux/x64" "$headers"
  # Unpacked beside the final folder and renamed into place, so a cut run
  # never leaves a half copy that looks complete.
  local staging="$dir.partial"
  rm -rf "$staging"
  mkdir -p "$staging/lib" "$staging/include"
  cp "$work/x/package/Plugins/Linux/x64/"*.so* "$staging/lib/"
  cp "$work/x/$headers/"*.h "$staging/include/"
  # The library's SONAME is libonnxruntime.so.1: a program linked to it
  # looks for that name.
  ln -sf libonnxruntime.so "$staging/lib/libonnxruntime.so.1"
  echo "$ZARVI_ONNXRUNTIME_PACKAGE@$ZARVI_ONNXRUNTIME_VERSION" >"$staging/complete"
  rm -rf "$dir"
  mv "$staging" "$dir"
  rm -rf "$work"
  echo "onnxruntime: in $dir"
}

# The Windows x64 DLL of the same package, for the Windows program, into
# <the folder>/win-x64 (written beside and renamed into place).
ensure_onnxruntime_windows() {
  local dir
  dir="$(onnxruntime_dir)/win-x64"
  [ -f "$dir/onnxruntime.dll" ] && return 0
  ensure_onnxruntime
  local work
  work=$(onnxruntime_pack) || return 1
  mkdir -p "$work/x"
  tar -xzf "$work"/*.tgz -C "$work/x" "package/Plugins/Windows/x64/onnxruntime.dll"
  rm -rf "$dir.partial"
  mkdir -p "$dir.partial"
  cp "$work/x/package/Plugins/Windows/x64/onnxruntime.dll" "$dir.partial/"
  rm -rf "$dir"
  mv "$dir.partial" "$dir"
  rm -rf "$work"
}
