# Compile options every target of ours carries: warnings as errors, and Shift-JIS narrow literals
# from UTF-8 sources, so tests compare exactly the bytes the program handles.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror
    -finput-charset=UTF-8)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(project_options INTERFACE -fexec-charset=CP932)
else()
    # clang executes UTF-8 only. Its one build, the fuzzer, compares no Japanese text with
    # anything outside itself, so its literals may stay UTF-8.
    message(STATUS "${CMAKE_CXX_COMPILER_ID}: narrow literals stay UTF-8")
endif()
target_include_directories(project_options INTERFACE ${PROJECT_SOURCE_DIR})

# 32-bit x86 code, the shipped updater's (win32) and its native measure (host32), is made for
# processors with SSE2 and tuned for current ones: the README's "Processor" says why.
# X86_32_ARCH=i686 makes it for any i686 instead, to compare.
set(X86_32_ARCH pentium4 CACHE STRING "-march of 32-bit x86 code: pentium4 (SSE2, shipped) or i686")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(project_options INTERFACE -march=${X86_32_ARCH} -mtune=generic)
    if(NOT X86_32_ARCH STREQUAL "i686")
        target_compile_options(project_options INTERFACE -mfpmath=sse)
    endif()
    if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Windows keeps the i686 stack 4-byte aligned only, so mingw code that may keep SSE
        # values on the stack realigns it and gives a register to the frame. The native 32-bit
        # build does the same, to measure what ships rather than what Linux would allow.
        target_compile_options(project_options INTERFACE -mincoming-stack-boundary=2)
    endif()
endif()

if(FUZZ)
    # Everything in the fuzz build is sanitized, and instrumented for the fuzzer to steer by,
    # but for the few functions whose only comparisons are the sanitizers' own; with debug
    # information in every build type, so that a finding's report names its lines.
    target_compile_options(project_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer -g
        -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignorelist.txt)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        # A pointer moved by a 32-bit length cannot wrap a 64-bit address space, so there the
        # check of pointer arithmetic can never fire; it cost 40 % of each input (its every
        # comparison went to libFuzzer too). The 32-bit fuzz build, where it can, keeps it, as
        # do the sanitized test builds.
        target_compile_options(project_options INTERFACE -fno-sanitize=pointer-overflow)
    endif()
    target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

if(SANITIZE)
    target_compile_options(project_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

if(WIN32)
    # Unicode entry points only; the class library converts Shift-JIS itself.
    target_compile_definitions(project_options INTERFACE
        UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
    # One self-contained PE32: no libgcc/libstdc++/winpthread DLLs beside it.
    # ASLR (with the base relocations it needs) and DEP are on.
    target_link_options(project_options INTERFACE
        -static -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
    # The same sources give the same bytes, whenever and wherever they are built: no link time
    # in the PE header (the updater's, and the stand-in program's, which is packed into a
    # payload), and no build folder in __FILE__ or in debug information.
    target_link_options(project_options INTERFACE -Wl,--no-insert-timestamp)
    target_compile_options(project_options INTERFACE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
        -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
endif()

# What every test target carries: the project's options. How test code is compiled, the same in
# every build type, is set for the folders that hold it (tests/CMakeLists.txt).
add_library(test_options INTERFACE)
target_link_libraries(test_options INTERFACE project_options)
