# CMake toolchain for the arm64 check of make test: Debian's cross compiler
# for 64-bit ARM Linux, building the libraries alone
# (-DVELMORA_LIBRARIES_ONLY=ON), so that nothing links and no arm64 builds of
# SDL2, libspng, libepoxy or X11 are needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The libraries' link inputs are found among this machine's, for a link that
# never happens. Their headers are shared across architectures except SDL's
# configuration header, which Debian keeps per architecture: this machine's
# stands in, looked up after the cross compiler's own folders, with its
# x86 intrinsics header left out.
list(APPEND CMAKE_LIBRARY_PATH /usr/lib/x86_64-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-idirafter /usr/include/x86_64-linux-gnu -DSDL_DISABLE_IMMINTRIN_H")
set(CMAKE_CXX_FLAGS_INIT "-idirafter /usr/include/x86_64-linux-gnu -DSDL_DISABLE_IMMINTRIN_H")
