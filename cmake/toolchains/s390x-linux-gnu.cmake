# s390x: big-endian, 128-bit long double. Debian packages
# g++-s390x-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(cross_multiarch s390x-linux-gnu)
set(cross_qemu s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# libarchive for s390x, built from Debian's source package into this prefix
# by .ci/cross.sh s390x: its multiarch package libarchive-dev:s390x must
# have the build machine's version, and Debian's security updates of it are
# not built for s390x. The prefix is searched before the system's folders.
set(S390X_DEPS_PREFIX ${CMAKE_BINARY_DIR}/deps CACHE PATH "Prefix of the libraries built for s390x")
list(APPEND CMAKE_PREFIX_PATH ${S390X_DEPS_PREFIX})
