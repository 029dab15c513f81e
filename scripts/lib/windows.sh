# The Windows build's libraries, cross-built from Debian's source packages.
# Source it after common.sh; it defines functions only.

WIN_DEPS_ROOT="${ZARVI_DEPS_DIR:-$HOME/.cache/zarvi-deps}"
WIN_TOOLCHAIN="$ZARVI_ROOT/platform/win/mingw-w64-x86_64.cmake"
WIN_HOST=x86_64-w64-mingw32
WIN_JOBS=${ZARVI_BUILD_JOBS:-6}
[ "$WIN_JOBS" -gt 6 ] && WIN_JOBS=6

# The libraries in build order: name, Debian source package and the suite
# whose version of it is built. Qt's own modules are those of this system's
# suite (Qt's host tools here are of the same version); Qt SVG and QCoro
# are the next suite's, which build on the same Qt. (That suite's Qt Network
# Authorization needs QtNetwork classes of newer Qt releases: the Windows
# build has no Google sign-in.) zlib
# is Debian's own Windows build (libz-mingw-w64-dev). The credential store
# needs no keychain library on Windows: it is the Credential Manager's API.
# Raise WIN_RECIPE_REVISION when a recipe below changes what it builds.
WIN_RECIPE_REVISION=1
WIN_SUITE=$(. /etc/os-release && echo "$VERSION_CODENAME")
WIN_NEXT_SUITE=trixie
WIN_LIBRARIES=(
  "qtbase qt6-base $WIN_SUITE"
  "qtimageformats qt6-imageformats $WIN_SUITE"
  "qtsvg qt6-svg $WIN_NEXT_SUITE"
  "qcoro qcoro $WIN_NEXT_SUITE"
  "libpng libpng1.6 $WIN_SUITE"
  "libjpeg libjpeg-turbo $WIN_SUITE"
  "libwebp libwebp $WIN_SUITE"
  "sqlite sqlite3 $WIN_SUITE"
  "openssl openssl $WIN_SUITE"
  "rabbitmq librabbitmq $WIN_SUITE"
  "expat expat $WIN_SUITE"
  "exiv2 exiv2 $WIN_SUITE"
  "opencv opencv $WIN_SUITE"
  "googletest googletest $WIN_SUITE"
)
# What a library is built on: when one of these is built again, so is it.
declare -A WIN_BUILT_ON=(
  [qtsvg]="qtbase" [qtimageformats]="qtbase"
  [qcoro]="qtbase"
  [rabbitmq]="openssl" [exiv2]="expat" [opencv]="libpng libjpeg libwebp"
)

win_log() {
  echo "build-windows: $*" >&2
}

# apt-get with a configuration of its own: only source entries, lists kept
# beside the sources, so neither the system's sources nor its package lists
# are touched. The lists are refreshed once a day.
WIN_APT_DIR="$WIN_DEPS_ROOT/win64-src/apt"
win_apt() {
  apt-get -q -o Dir::Etc::SourceList="$WIN_APT_DIR/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$WIN_APT_DIR/lists" -o Dir::Cache="$WIN_APT_DIR/cache" -o APT::Sandbox::User=root "$@"
}

win_apt_ready() {
  [ -n "$(find "$WIN_APT_DIR/lists" -maxdepth 1 -name '*_Sources*' -mtime -1 2>/dev/null | head -1)" ] && return 0
  mkdir -p "$WIN_APT_DIR/lists/partial" "$WIN_APT_DIR/cache/archives/partial"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg suite
  for suite in "$WIN_SUITE" "$WIN_SUITE-updates" "$WIN_NEXT_SUITE"; do
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main"
  done >"$WIN_APT_DIR/sources.list"
  win_apt update >/dev/null
}

# The newest version of a source package in one suite and its updates:
#   win_library_version <source package> <suite>
win_library_version() {
  local source=$1 suite=$2 list version best=""
  for list in "$WIN_APT_DIR/lists/"*"_dists_${suite}_main_source_Sources"* \
    "$WIN_APT_DIR/lists/"*"_dists_${suite}-updates_main_source_Sources"*; do
    [ -f "$list" ] || continue
    version=$(/usr/lib/apt/apt-helper cat-file "$list" |
      awk -v p="$source" '/^Package: /{pk=$2} pk==p && /^Version: /{print $2; exit}')
    if [ -n "$version" ] && { [ -z "$best" ] || dpkg --compare-versions "$version" gt "$best"; }; then
      best=$version
    fi
  done
  echo "$best"
}

# "name=version" of every library, one a line, and the recipe revision.
win_versions() {
  local entry name source suite
  echo "recipes=$WIN_RECIPE_REVISION"
  for entry in "${WIN_LIBRARIES[@]}"; do
    read -r name source suite <<<"$entry"
    echo "$name=$(win_library_version "$source" "$suite")"
  done
}

# The prefix the libraries are in once all are built.
win_deps_dir() {
  echo "$WIN_DEPS_ROOT/win64-$(win_versions | sha256sum | cut -c1-12)"
}

# Unpacks Debian's source of one package version once, its patches applied,
# and prints the folder: win_source <source package> <version>. The upstream
# archive and the Debian part (its patches) are what is needed, the .dsc
# is not.
win_source() {
  local source=$1 version=$2 dir="$WIN_DEPS_ROOT/win64-src/$1-${2#*:}"
  if [ ! -f "$dir.unpacked" ]; then
    local download="$WIN_DEPS_ROOT/win64-src/download/$source-$version"
    rm -rf "$download" "$dir"
    mkdir -p "$download" "$dir"
    local url name hash
    while read -r url name _ hash; do
      url=${url//\'/}
      [[ "$name" == *.dsc || "$name" == *.asc ]] && continue
      if ! /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$url" "$download/$name" "$hash" \
        >/dev/null 2>"$download.log"; then
        # Without its Debian part a source is built as released.
        rm -f "$download/$name"
        if [[ "$name" == *.debian.tar.* ]]; then
          win_log "$name cannot be fetched: building $source as released"
          continue
        fi
        cat "$download.log" >&2
        echo "build-windows: Debian's $name cannot be fetched" >&2
        return 1
      fi
    done < <(cd "$download" && win_apt source --print-uris "$source=$version" | grep "^'")
    local archive
    for archive in "$download"/*.orig.tar.*; do
      tar -xf "$archive" -C "$dir" --strip-components=1
    done
    # The second upstream archives (OpenCV's contrib, SQLite's web pages) are
    # not built.
    for archive in "$download"/*.debian.tar.*; do
      [ -f "$archive" ] || continue
      rm -rf "$dir/debian"
      tar -xf "$archive" -C "$dir"
      if [ -f "$dir/debian/patches/series" ]; then
        local patch
        while read -r patch _; do
          [ -z "$patch" ] || [[ "$patch" == \#* ]] && continue
          patch -d "$dir" -p1 -s -N <"$dir/debian/patches/$patch" || {
            echo "build-windows: Debian's patch $patch of $source does not apply" >&2
            return 1
          }
        done <"$dir/debian/patches/series"
      fi
    done
    rm -rf "$download" "$download.log"
    touch "$dir.unpacked"
  fi
  echo "$dir"
}

# The stamp a library leaves when it is installed: its version and those of
# what it is built on, and the recipes' revision.
win_stamp_text() {
  local name=$1 on
  [ "${2:-}" = nested ] || echo "recipes=$WIN_RECIPE_REVISION"
  grep "^$name=" <<<"$WIN_VERSIONS"
  for on in ${WIN_BUILT_ON[$name]:-}; do
    win_stamp_text "$on" nested
  done
}

# cmake configure, build and install of one source tree into the prefix:
#   win_cmake <name> <source folder> <cmake args…>
win_cmake() {
  local name=$1 src=$2
  shift 2
  local build="$WIN_DEPS_ROOT/win64-build/$name"
  cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" -DZARVI_WIN_DEPS_DIR="$WIN_PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$WIN_PREFIX" -DCMAKE_PREFIX_PATH="$WIN_PREFIX" \
    -DCMAKE_BUILD_TYPE=Release "$@" >"$build.configure.log" 2>&1 || {
    mkdir -p "$build"
    tail -30 "$build.configure.log" >&2
    echo "build-windows: configuring $name failed (log: $build.configure.log)" >&2
    return 1
  }
  cmake --build "$build" --parallel "$WIN_JOBS" >"$build.build.log" 2>&1 || {
    tail -30 "$build.build.log" >&2
    echo "build-windows: building $name failed (log: $build.build.log)" >&2
    return 1
  }
  cmake --install "$build" >>"$build.build.log" 2>&1
}

# --- recipes: win_recipe_<name> <source folder> ---

win_recipe_qtbase() {
  win_cmake qtbase "$1" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_openssl=OFF -DINPUT_openssl=no -DFEATURE_schannel=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_vulkan=OFF
}

# The export macro header that newer Qt releases generate for a module and
# this one's modules write by hand: win_qt_exports_header <file> <NAME>.
win_qt_exports_header() {
  local file=$1 name=$2
  cat >"$file" <<EOF
#pragma once
#include <QtCore/qglobal.h>
#if defined(QT_STATIC)
#  define Q_${name}_EXPORT
#elif defined(QT_BUILD_${name}_LIB)
#  define Q_${name}_EXPORT Q_DECL_EXPORT
#else
#  define Q_${name}_EXPORT Q_DECL_IMPORT
#endif
EOF
}

# A Qt module's build promotes the targets of what it finds to global ones,
# and fails for Threads::Threads when Qt's own configuration found it in
# the top folder first: found and promoted right after project(), it is
# global before anything asks.
win_qt_module() {
  local name=$1 src=$2
  shift 2
  local setup="$WIN_DEPS_ROOT/win64-build/qt-module-setup.cmake"
  printf '%s\n' 'find_package(Threads REQUIRED)' \
    'set_property(TARGET Threads::Threads PROPERTY IMPORTED_GLOBAL TRUE)' >"$setup"
  win_cmake "$name" "$src" -DCMAKE_PROJECT_INCLUDE="$setup" "$@"
}

win_recipe_qtimageformats() {
  win_qt_module qtimageformats "$1" -DFEATURE_system_webp=OFF -DFEATURE_system_tiff=OFF \
    -DFEATURE_jasper=OFF -DFEATURE_mng=OFF
}

# Qt SVG of the next suite, built on this suite's Qt: its source uses
# nothing of Qt's newer releases but the version its build asks for, the
# header map and the export macros (win_backport_qt_module).
win_recipe_qtsvg() {
  win_backport_qt_module "$1" QtSvg=src/svg QtSvgWidgets=src/svgwidgets
  win_qt_exports_header "$1/src/svg/qtsvgexports.h" SVG
  win_qt_exports_header "$1/src/svgwidgets/qtsvgwidgetsexports.h" SVGWIDGETS
  win_qt_module qtsvg "$1"
}
win_recipe_qcoro() {
  win_cmake qcoro "$1" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF \
    -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF \
    -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QTTEST=OFF
}

# The image and data libraries below are linked statically, OpenCV aside:
# its modules are DLLs that the application and the picture codecs' module
# share.
win_recipe_libpng() {
  win_cmake libpng "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

win_recipe_libjpeg() {
  win_cmake libjpeg "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
}

win_recipe_libwebp() {
  win_cmake libwebp "$1" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
}

# SQLite's single-file form is made from its source tree by its own host
# build (tclsh), then compiled for Windows.
win_recipe_sqlite() {
  local src=$1 build="$WIN_DEPS_ROOT/win64-build/sqlite"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" && "$src/configure" >configure.log 2>&1 && make sqlite3.c >make.log 2>&1) || {
    echo "build-windows: SQLite's single-file source could not be made (logs in $build)" >&2
    return 1
  }
  "$WIN_HOST-gcc-posix" -O2 -c "$build/sqlite3.c" -o "$build/sqlite3.o" \
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 -DSQLITE_DQS=0
  mkdir -p "$WIN_PREFIX/lib" "$WIN_PREFIX/include"
  rm -f "$WIN_PREFIX/lib/libsqlite3.a"
  "$WIN_HOST-ar" rcs "$WIN_PREFIX/lib/libsqlite3.a" "$build/sqlite3.o"
  cp "$build/sqlite3.h" "$src/src/sqlite3ext.h" "$WIN_PREFIX/include/" 2>/dev/null ||
    cp "$build/sqlite3.h" "$WIN_PREFIX/include/"
}

win_recipe_openssl() {
  local src=$1 build="$WIN_DEPS_ROOT/win64-build/openssl"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" &&
    CC=gcc-posix CXX=g++-posix perl "$src/Configure" mingw64 --cross-compile-prefix="$WIN_HOST-" \
      --prefix="$WIN_PREFIX" --libdir=lib no-shared no-tests no-module >configure.log 2>&1 &&
    make -j"$WIN_JOBS" build_libs >make.log 2>&1 && make install_dev >>make.log 2>&1) || {
    tail -20 "$build/make.log" "$build/configure.log" >&2 2>/dev/null
    echo "build-windows: building OpenSSL failed (logs in $build)" >&2
    return 1
  }
}

win_recipe_rabbitmq() {
  win_cmake rabbitmq "$1" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DENABLE_SSL_SUPPORT=ON \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_TESTS=OFF -DBUILD_TOOLS=OFF -DBUILD_API_DOCS=OFF \
    -DOPENSSL_ROOT_DIR="$WIN_PREFIX" -DOPENSSL_USE_STATIC_LIBS=ON
}

# Debian's patches test XML_DTD for 1, which its CMake configuration
# defines empty.
win_recipe_expat() {
  local src=$1
  [ -f "$src/CMakeLists.txt" ] || src="$src/expat"
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat_config.h.cmake"
  win_cmake expat "$src" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
}

win_recipe_exiv2() {
  win_cmake exiv2 "$1" -DBUILD_SHARED_LIBS=OFF -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON \
    -DEXIV2_ENABLE_NLS=OFF -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF \
    -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_ENABLE_WIN_UNICODE=OFF -DEXIV2_BUILD_DOC=OFF
}

# OpenCV's core, imgproc and imgcodecs (JPEG, PNG and WebP), nothing else.
win_recipe_opencv() {
  local off=() feature
  for feature in TIFF OPENJPEG JASPER OPENEXR IPP ITT LAPACK EIGEN OPENCL PROTOBUF ADE QUIRC FFMPEG \
    GSTREAMER DSHOW MSMF 1394 VTK GTK WIN32UI CAROTENE IMGCODEC_HDR IMGCODEC_SUNRASTER IMGCODEC_PFM \
    OBSENSOR VA VA_INTEL DIRECTX OPENVX; do
    off+=("-DWITH_$feature=OFF")
  done
  win_cmake opencv "$1" -DBUILD_LIST=core,imgproc,imgcodecs -DBUILD_SHARED_LIBS=ON \
    -DWITH_JPEG=ON -DBUILD_JPEG=OFF -DWITH_PNG=ON -DBUILD_PNG=OFF -DWITH_WEBP=ON -DBUILD_WEBP=OFF \
    -DBUILD_ZLIB=OFF "${off[@]}" -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DOPENCV_GENERATE_PKGCONFIG=OFF \
    -DOpenCV_INSTALL_BINARIES_PREFIX= -DOPENCV_BIN_INSTALL_PATH=bin -DOPENCV_LIB_INSTALL_PATH=lib \
    -DOPENCV_3P_LIB_INSTALL_PATH=lib -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 \
    -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
    -DINSTALL_CREATE_DISTRIB=OFF -DCPU_BASELINE=SSE3 -DCPU_DISPATCH=
}

win_recipe_googletest() { win_cmake googletest "$1" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }

# Qt's host tools (moc, rcc, uic) are this system's: the Qt built for
# Windows must be of their version.
win_qt_host_matches() {
  local host target
  host=$(dpkg-query -W -f='${source:Upstream-Version}' qt6-base-dev-tools 2>/dev/null)
  target=$(win_library_version qt6-base "$WIN_SUITE")
  target=${target#*:}
  target=${target%%[+-]*}
  if [ "${host%%[+-]*}" != "$target" ]; then
    echo "build-windows: Qt's host tools are $host, Debian's Qt source is $target (upgrade qt6-base-dev-tools)" >&2
    return 1
  fi
}

# A Qt module of a newer Qt release, made to build on this one: the version
# it asks Qt for becomes the one built here, the project set-up call that
# newer releases have (and this one does all of in qt_build_repo) goes, and
# this release's header tool gets the map of module names to source folders
# it reads (newer releases need none):
#   win_backport_qt_module <source folder> <module>=<folder>…
win_backport_qt_module() {
  local src=$1 qt module
  shift
  qt=$(win_library_version qt6-base "$WIN_SUITE")
  qt=${qt#*:}
  qt=${qt%%[+-]*}
  sed -i "s/^set(QT_REPO_MODULE_VERSION \".*\")/set(QT_REPO_MODULE_VERSION \"$qt\")/" "$src/.cmake.conf"
  sed -i '/^qt_internal_project_setup()/d' "$src/CMakeLists.txt"
  {
    echo '%modules = ('
    for module in "$@"; do
      echo "  \"${module%%=*}\" => \"\$basedir/${module#*=}\","
    done
    echo ');'
    echo '%moduleheaders = ();'
  } >"$src/sync.profile"
}

# Whether the libraries of this checkout's versions are all built.
win_deps_present() {
  win_apt_ready
  WIN_VERSIONS=$(win_versions)
  [ -f "$(win_deps_dir)/complete" ]
}

# Builds every library that has no current stamp, then renames the prefix
# into place.
win_build_deps() {
  win_apt_ready
  win_qt_host_matches
  WIN_VERSIONS=$(win_versions)
  local final
  final=$(win_deps_dir)
  WIN_PREFIX="$final"
  if [ -f "$final/complete" ]; then
    return 0
  fi
  local staging="$final.partial"
  WIN_PREFIX="$staging"
  if [ ! -d "$staging" ]; then
    # A former complete folder is the start: what did not change stays.
    local last
    last=$(find "$WIN_DEPS_ROOT" -maxdepth 2 -path '*/win64-*/complete' 2>/dev/null | sort | tail -1)
    if [ -n "$last" ]; then
      win_log "starting from $(dirname "$last")"
      cp -a "$(dirname "$last")" "$staging"
      rm -f "$staging/complete"
      win_prefix_moved "$(dirname "$last")" "$staging" "$staging"
    else
      mkdir -p "$staging"
    fi
  fi
  mkdir -p "$staging/stamps" "$WIN_DEPS_ROOT/win64-build"
  local entry name source suite version src
  for entry in "${WIN_LIBRARIES[@]}"; do
    read -r name source suite <<<"$entry"
    if [ "$(cat "$staging/stamps/$name" 2>/dev/null)" = "$(win_stamp_text "$name")" ]; then
      continue
    fi
    version=$(win_library_version "$source" "$suite")
    [ -n "$version" ] || { echo "build-windows: Debian's $suite has no source package $source" >&2; return 1; }
    win_log "$name $version"
    src=$(win_source "$source" "$version")
    rm -f "$staging/stamps/$name"
    "win_recipe_$name" "$src"
    win_stamp_text "$name" >"$staging/stamps/$name"
    # Neither the object tree nor the source is needed once the library is
    # installed.
    rm -rf "$WIN_DEPS_ROOT/win64-build/$name" "$src" "$src.unpacked"
  done
  echo "$WIN_VERSIONS" >"$staging/versions"
  win_prefix_moved "$staging" "$final" "$staging"
  touch "$staging/complete"
  rm -rf "$final"
  mv "$staging" "$final"
  WIN_PREFIX="$final"
  rm -rf "$WIN_DEPS_ROOT/win64-build" "$WIN_DEPS_ROOT/win64-src/download"
  win_log "libraries in $final"
}

# Rewrites the prefix named in the pkg-config and CMake files installed in a
# folder: win_prefix_moved <old prefix> <new prefix> <folder>.
win_prefix_moved() {
  local from=$1 to=$2 folder=$3 file
  for file in $(grep -rlF "$from" "$folder/lib/pkgconfig" "$folder/lib/cmake" "$folder/share" 2>/dev/null || true); do
    sed -i "s#$from#$to#g" "$file"
  done
}

# The program, its module and their folder (scripts/build-windows): the
# build in build/windows (Release, no debug information), the folder in
# build/windows/Zarvi and its zip beside it.
WIN_BUILD_DIR="$ZARVI_ROOT/build/windows"
WIN_FOLDER="$WIN_BUILD_DIR/Zarvi"
WIN_MINGW_DLL_DIRS=("/usr/lib/gcc/$WIN_HOST/12-posix" "/usr/$WIN_HOST/lib")

win_configure_program() {
  cmake -S "$ZARVI_ROOT" -B "$WIN_BUILD_DIR" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" -DZARVI_WIN_DEPS_DIR="$WIN_PREFIX" -DCMAKE_PREFIX_PATH="$WIN_PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g0 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -g0 -DNDEBUG" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DZARVI_BUILD_BENCH=OFF "$@" >"$WIN_BUILD_DIR.configure.log" 2>&1 || {
    tail -30 "$WIN_BUILD_DIR.configure.log" >&2
    echo "build-windows: configuring the program failed (log: $WIN_BUILD_DIR.configure.log)" >&2
    return 1
  }
}

# The DLLs a Windows binary imports that are neither the system's nor there
# yet, found among the libraries and the compiler's, copied into the folder
# and followed in turn: win_copy_imports <folder> <binary>…
win_copy_imports() {
  local folder=$1 binary name dir found
  shift
  local pending=("$@")
  while [ "${#pending[@]}" -gt 0 ]; do
    binary=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r name; do
      [ -e "$folder/$name" ] && continue
      found=""
      for dir in "$WIN_PREFIX/bin" "${WIN_MINGW_DLL_DIRS[@]}" "$WIN_BUILD_DIR/bin"; do
        [ -f "$dir/$name" ] && { found="$dir/$name"; break; }
      done
      # Not found: a system DLL (KERNEL32, USER32 and the like).
      [ -n "$found" ] || continue
      cp "$found" "$folder/$name"
      pending+=("$folder/$name")
    done < <("$WIN_HOST-objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
  done
}

# The folder a user copies to a Windows machine: the executable and the
# engine beside Qt's libraries and plugins, the mingw run-time and ONNX
# Runtime; the modules and the assets in data/.
win_lay_out_folder() {
  local bin="$WIN_BUILD_DIR/bin" staging="$WIN_FOLDER.partial" plugin
  rm -rf "$staging"
  mkdir -p "$staging/data"
  cp "$bin/Zarvi.exe" "$bin/onnxruntime.dll" "$staging/"
  cp "$bin/data/app.dll" "$bin/data/app_main.dll" "$bin/data/zarvi_image_codecs.dll" "$staging/data/"
  cp -r "$bin/data/assets" "$staging/data/"
  for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll iconengines/qsvgicon.dll \
    tls/qschannelbackend.dll tls/qcertonlybackend.dll imageformats/qsvg.dll imageformats/qjpeg.dll \
    imageformats/qico.dll imageformats/qgif.dll imageformats/qwebp.dll; do
    mkdir -p "$staging/$(dirname "$plugin")"
    cp "$WIN_PREFIX/plugins/$plugin" "$staging/$plugin"
  done
  win_copy_imports "$staging" "$staging/Zarvi.exe" "$staging"/data/*.dll "$staging"/*/q*.dll
  rm -rf "$WIN_FOLDER"
  mv "$staging" "$WIN_FOLDER"
  rm -f "$WIN_BUILD_DIR/Zarvi-windows-x64.zip"
  (cd "$WIN_BUILD_DIR" && zip -qr Zarvi-windows-x64.zip Zarvi)
}

# win_build_program <cmake args…>
win_build_program() {
  ensure_onnxruntime_windows
  mkdir -p "$WIN_BUILD_DIR"
  win_configure_program "$@"
  cmake --build "$WIN_BUILD_DIR" --parallel "$WIN_JOBS" >"$WIN_BUILD_DIR.build.log" 2>&1 || {
    grep -E "error|FAILED" "$WIN_BUILD_DIR.build.log" | head -30 >&2
    echo "build-windows: building the program failed (log: $WIN_BUILD_DIR.build.log)" >&2
    return 1
  }
  win_lay_out_folder
  win_log "the program is in $WIN_FOLDER ($WIN_BUILD_DIR/Zarvi-windows-x64.zip)"
}
