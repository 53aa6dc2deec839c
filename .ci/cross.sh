#!/usr/bin/env bash
# Cross builds, with every test run under emulation:
#   .ci/cross.sh [TARGET...]      TARGET: s390x aarch64 i686 windows (default: all)
# For each target it installs the Debian packages the build needs (as root;
# otherwise it names them and stops; the package lists are read once, and a
# source package is downloaded once for the targets that build it), then
# runs the workflow preset
# cross-TARGET: configure with the target's toolchain file
# (cmake/toolchains), build, and run the unit and end-to-end tests under
# qemu-user or wine, which include the SHA-256 of each generated file
# against the README. Prints each target's time.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Debian packages a target needs:
#   need_command COMMAND PACKAGE   COMMAND (a name on PATH) comes with PACKAGE
#   need_package PACKAGE...        Debian packages by name, ARCH-qualified and =VERSION allowed
#   install_needed [HINT]          installs what is missing with apt-get when run
#                                  as root (as CI is), or else names it in one line,
#                                  with HINT after it, and stops
missing_packages=()
# Whether apt-get update has read the package lists in this run since the
# last architecture was added: the lists are read once for every target.
lists_read=false

need_command() {
  command -v "$1" >/dev/null 2>&1 || missing_packages+=("$2")
}

need_package() {
  local package
  for package; do
    dpkg-query -W -f='${Status}\n' "${package%%=*}" 2>/dev/null | grep -qx 'install ok installed' ||
      missing_packages+=("$package")
  done
}

install_needed() {
  [ ${#missing_packages[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$0: needs the Debian packages ${missing_packages[*]}${1:+ ($1)}" >&2
    exit 1
  fi
  $lists_read || apt-get update -q >/dev/null
  lists_read=true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing_packages[@]}" >/dev/null
  missing_packages=()
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(s390x aarch64 i686 windows)

host_arch=$(dpkg --print-architecture)

# The target's C and C++ run-time libraries, KissFFT, libmd and libarchive, from Debian's
# multiarch packages. Packages of one name on two architectures must have
# one version, so the run-time libraries are asked for at the host's.
multiarch_packages() {
  local arch=$1 package
  for package in libc6 libgcc-s1 libstdc++6; do
    need_package "$package:$arch=$(dpkg-query -W -f='${Version}' "$package:$host_arch")"
  done
  need_package "libkissfft-dev:$arch"
  # core:sha512's hash (libmd is one version on every architecture Debian builds)
  need_package "libmd-dev:$arch"
  # libarchive's run-time library must have one version on both
  # architectures, and Debian's security updates of it (the host's) are not
  # built for s390x: that build has its own, from the source package
  # (libarchive_from_source), as the Windows build has.
  [ "$arch" = s390x ] || need_package "libarchive-dev:$arch"
  if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    lists_read=false
  fi
  install_needed "after dpkg --add-architecture $arch"
}

# A deb-src twin of each of the machine's Debian sources for this release,
# in a file of its own, so that apt-get source finds Debian's source packages.
add_source_packages() {
  local codename list=/etc/apt/sources.list.d/test-files-deb-src.sources
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  [ ! -f "$list" ] || return 0
  apt-get source --print-uris -q kissfft >/dev/null 2>&1 && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "cross.sh: needs a deb-src source in /etc/apt/sources.list.d for apt-get source kissfft" >&2
    exit 1
  fi
  awk -v codename="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
    /(^|\n)Types:[^\n]*deb/ && $0 ~ ("Suites:[^\n]*" codename) { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
    /etc/apt/sources.list.d/*.sources >"$list"
  apt-get update -q >/dev/null
  lists_read=true
}

# Debian's source package PACKAGE unpacked into WORK (as WORK/PACKAGE-VERSION,
# as apt-get source unpacks it), downloaded once into build/cross-sources
# for every target that builds it (libarchive: s390x and Windows):
#   unpack_source PACKAGE WORK
unpack_source() {
  local package=$1 work=$2 sources=$PWD/build/cross-sources/$1
  if [ ! -f "$sources/downloaded" ]; then
    add_source_packages
    rm -rf "$sources" && mkdir -p "$sources"
    (cd "$sources" && apt-get source --download-only -q "$package" >source.log 2>&1) ||
      { cat "$sources/source.log" >&2; exit 1; }
    touch "$sources/downloaded"
  fi
  (cd "$work" && dpkg-source -x "$(echo "$sources/${package}"_*.dsc)" >source.log 2>&1) ||
    { cat "$work/source.log" >&2; exit 1; }
}

# The Windows build's libraries, in the prefix its toolchain file searches:
# KissFFT built from Debian's source package with mingw-w64 (float, static,
# as the Windows programs are), and nlohmann-json's headers and CMake files
# staged from its package; libarchive follows (libarchive_from_source).
windows_libraries() {
  local prefix=$PWD/build/cross-windows/deps
  local work=$PWD/build/cross-windows/deps-build
  [ ! -f "$prefix/lib/cmake/kissfft/kissfft-config.cmake" ] || return 0
  rm -rf "$work" && mkdir -p "$work"
  unpack_source kissfft "$work"
  cmake -S "$(echo "$work"/kissfft-*/)" -B "$work/build" -G Ninja \
    --toolchain "$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_LIBDIR=lib >"$work/configure.log"
  cmake --build "$work/build" >"$work/build.log"
  cmake --install "$work/build" >"$work/install.log"
  mkdir -p "$prefix/include" "$prefix/share/cmake" "$prefix/share/pkgconfig"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  sed "s|-I/usr/include|-I$prefix/include|" /usr/share/pkgconfig/nlohmann_json.pc >"$prefix/share/pkgconfig/nlohmann_json.pc"
}

# libarchive built from Debian's source package with a target's toolchain
# file, for a build that cannot have Debian's binary package:
#   libarchive_from_source TARGET TOOLCHAIN [CMAKE-OPTION...]
# The static library alone, with none of libarchive's optional libraries
# (compression, crypto, XML, ACL, extended attributes, iconv), which reading
# the uncompressed tar of a SigMF archive does not need, and without its
# programs and tests; libarchive.a and its two headers go into the prefix
# build/cross-TARGET/deps that the target's toolchain file searches.
libarchive_from_source() {
  local target=$1 toolchain=$2
  shift 2
  local prefix=$PWD/build/cross-$target/deps
  local work=$PWD/build/cross-$target/deps-build/libarchive
  [ ! -f "$prefix/lib/libarchive.a" ] || return 0
  rm -rf "$work" && mkdir -p "$work"
  unpack_source libarchive "$work"
  cmake -S "$(echo "$work"/libarchive-*/)" -B "$work/build" -G Ninja \
    --toolchain "$PWD/cmake/toolchains/$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DENABLE_ZLIB=OFF -DENABLE_BZip2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF \
    -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF \
    -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_ICONV=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$work/configure.log" || { cat "$work/configure.log" >&2; exit 1; }
  # Its install rule installs the shared library too, which is not built.
  cmake --build "$work/build" --target archive_static -j6 >"$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
  install -D -m 644 "$(find "$work/build/libarchive" -maxdepth 1 -name '*.a' -print -quit)" "$prefix/lib/libarchive.a"
  install -D -m 644 -t "$prefix/include" "$(echo "$work"/libarchive-*/)libarchive/archive.h" \
    "$(echo "$work"/libarchive-*/)libarchive/archive_entry.h"
}

need_command cmake cmake
need_command ninja ninja-build
need_package googletest nlohmann-json3-dev
install_needed

# Debian's names of the targets' architectures.
declare -A debian_arch=([s390x]=s390x [aarch64]=arm64 [i686]=i386)

for target in "${targets[@]}"; do
  start=$SECONDS
  case $target in
    s390x | aarch64 | i686)
      need_package "g++-$target-linux-gnu" qemu-user
      # dpkg-source unpacks the source package (libarchive_from_source).
      [ "$target" != s390x ] || need_package dpkg-dev
      install_needed
      multiarch_packages "${debian_arch[$target]}"
      [ "$target" != s390x ] || libarchive_from_source s390x s390x-linux-gnu.cmake
      ;;
    windows)
      need_package g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
      install_needed
      windows_libraries
      # No Windows crypto API (CNG), and no POSIX regex, which mingw-w64 lacks.
      libarchive_from_source windows x86_64-w64-mingw32.cmake -DENABLE_CNG=OFF -DPOSIX_REGEX_LIB=NONE
      ;;
    *)
      echo "cross.sh: no target $target (s390x aarch64 i686 windows)" >&2
      exit 2
      ;;
  esac
  cmake --workflow --preset "cross-$target"
  echo "cross-$target: $((SECONDS - start)) s"
done
