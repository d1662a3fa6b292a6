# Native 32-bit x86 (i686) builds on an x86-64 Debian host: the preset's gcc or clang with -m32
# (g++-multilib) against Debian's i386 packages, so that the decoder is tested, fuzzed and
# measured as the shipped i686 program runs it, beside i686 builds of its peers. Not a cross
# build: its programs run here. The compiler then reports i386-linux-gnu as its library
# architecture, and packages are found in Debian's multiarch folders for i386.
#
# The shipped PE image is not position-independent code (Windows relocates it instead), and
# neither is this build: on i686, PIC would take one of the seven general registers. Code
# generation for the processor is set with the win32 build's, in ProjectOptions.cmake.
set(CMAKE_C_FLAGS_INIT "-m32 -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-m32 -fno-pie")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -no-pie")
