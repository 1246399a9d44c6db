#!/usr/bin/env bash
# package.sh: builds the Debian package of the console in a tree of its own (build/package, with
# Debian's hardening flags, without the tests), reproducibly (dates from the commit), then checks
# it (scripts/check-package.sh: contents, the programs start, desktop files, lintian). The package ends up in build/package/; install it with
#   sudo apt install ./build/package/quorvane-laser-control_<version>-1_<arch>.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="$here/build/package"
# Reproducible: every date in the package is the commit's, and the compiler writes paths relative
# to the source tree (Debian's fixfilepath, from the tree's folder), so two builds of one commit
# give the same bytes.
SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || stat -c %Y "$here/CMakeLists.txt")
export SOURCE_DATE_EPOCH
# Every hardening Debian knows (PIE, stack protector, fortified functions, RELRO, bind now).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=+all"
cxxflags=$(cd "$here" && echo "$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)")
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Without the tests it needs neither GoogleTest nor Qt Test: asking for them would fail here.
cmake -S "$here" -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_BUILD_TESTS=OFF -DQV_PACKAGE_BUILD=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)
"$here/scripts/check-package.sh" "$deb"
echo "$deb"
