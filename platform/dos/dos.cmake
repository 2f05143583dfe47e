# The DOS build: CORVEL.COM, a real-mode tiny-model .COM, from the same src/ and
# platform/common/ as the POSIX build, over the runtime layer in platform/dos/.
# Configure it in a build directory of its own:
#   cmake -S . -B build-dos -G Ninja -DCORVEL_DOS=ON && ninja -C build-dos
# The system g++ is used with -m16: 16-bit code with 32-bit operand and address
# prefixes (386 or later), linked freestanding with GNU ld. Nothing from libc or
# libgcc is linked: the system libgcc is 32-bit-mode code.

enable_language(ASM)
find_program(CORVEL_OBJCOPY NAMES objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Memory kept while running: .bss, then the heap, then the stack. The sizes
# come from high-water marks measured with CORVMEAS.COM over the DOS suite
# (tests/dos/run_dos.py --measure); see platform/dos/README.md. The heap is
# what the 64 KiB segment leaves beside the image (the file commands take
# their part of it), the .bss and the stack, to the KiB.
set(CORVEL_DOS_HEAP 0x1C00 CACHE STRING "Heap bytes of CORVEL.COM")
set(CORVEL_DOS_STACK 0x1400 CACHE STRING "Stack bytes of CORVEL.COM")
# When the interpreter can swap itself out while programs run (an XMS driver is
# present, or CORVSWAP names a swap directory), it keeps this much stack at the
# top of the segment and gives the heap everything between .bss and it: the
# deepest nesting the heap holds, or a copy of a pattern's files, takes some
# 3 KiB of it, and interrupts have the rest.
set(CORVEL_DOS_SWAP_STACK 0x1400 CACHE STRING "Stack bytes of CORVEL.COM when it swaps")

# No flags of the host build may leak in (-O2, -fPIE...): all are set here.
foreach(lang CXX C ASM)
  foreach(cfg "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
    set(CMAKE_${lang}_FLAGS${cfg} "")
  endforeach()
endforeach()
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)

set(DOS_DIR ${PROJECT_SOURCE_DIR}/platform/dos)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE DOS_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

set(DOS_CPU_FLAGS -m16 -march=i386)
# Code generation, at compile and at link time (link-time optimisation: the
# whole program is optimised as one, which takes a fifth off CORVEL.COM).
# -m16 code keeps a frame pointer unless told not to; without it every
# function is smaller and its frame 4 bytes less deep. -Oz is a little smaller
# than -Os and, measured with bench/run, no slower. The first three arguments
# of every call go in registers and the callee pops the rest (-mregparm=3,
# -mrtd; the assembly's functions follow that), and the passes that
# -fexpensive-optimizations adds are left out: each makes the 16-bit code
# smaller, where every 32-bit instruction carries a prefix byte. So does
# leaving out the passes of the second list, and the live-range shrinking and
# the smaller block copies of the third (each measured on CORVEL.COM; together
# some 500 bytes; loop invariants are still moved, which saves a program start
# along PATH 8% of its time in bench/run). Data is aligned as the ABI asks,
# not to 32 bytes for speed, and the code tuned for the 486 (it still runs on
# a 386), which is smaller too.
set(DOS_OPT_FLAGS -Oz -flto -fomit-frame-pointer -fno-jump-tables
  -ffunction-sections -fdata-sections -mregparm=3 -mrtd -fno-expensive-optimizations
  -fno-partial-inlining -fno-tree-tail-merge -fno-tree-loop-im -fno-tree-coalesce-vars
  -fno-ipa-reference -fno-lifetime-dse -fno-if-conversion -fno-tree-scev-cprop
  -fno-caller-saves -fno-tree-phiprop -fno-defer-pop -fno-tree-copy-prop
  -flive-range-shrinkage --param=max-grow-copy-bb-insns=1 -malign-data=abi -mtune=i486)
set(DOS_CXX_FLAGS ${DOS_CPU_FLAGS} ${DOS_OPT_FLAGS} -ffreestanding
  -nostdinc -isystem${DOS_DIR}/include -isystem${DOS_GCC_INCLUDE}
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-pic -fno-pie -fno-stack-protector -fcf-protection=none
  -fno-threadsafe-statics -fno-use-cxa-atexit -fno-delete-null-pointer-checks
  -mpreferred-stack-boundary=2 -fno-tree-loop-distribute-patterns
  -Wall -Wextra -Werror)
set(DOS_LINK_FLAGS ${DOS_CXX_FLAGS} -nostdlib -no-pie -static
  -Wl,--gc-sections -Wl,--build-id=none -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments)

function(dos_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${DOS_CXX_FLAGS}>
    $<$<COMPILE_LANGUAGE:ASM>:${DOS_CPU_FLAGS}>)
endfunction()

# A .COM program: an ELF linked by com.ld at 0x100, then its bytes taken out.
# HEAP and STACK: bytes to keep; an empty HEAP keeps the whole segment. An
# optional fifth argument: the stack of the layout for swapping (com.ld).
function(dos_program target comname heap stack)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}.elf SUFFIX "")
  set(defs)
  if(ARGV4)
    list(APPEND defs -Wl,--defsym,SWAP_STACK_SIZE=${ARGV4})
  endif()
  if(heap)
    list(APPEND defs -Wl,--defsym,HEAP_SIZE=${heap})
  endif()
  if(stack)
    list(APPEND defs -Wl,--defsym,STACK_SIZE=${stack})
  endif()
  target_link_options(${target} PRIVATE ${DOS_LINK_FLAGS} ${defs}
    -Wl,-T,${DOS_DIR}/com.ld -Wl,-Map,${CMAKE_BINARY_DIR}/${comname}.map)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${DOS_DIR}/com.ld)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CORVEL_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/${comname}
    COMMAND ${Python3_EXECUTABLE} ${DOS_DIR}/comsize.py ${CMAKE_BINARY_DIR}/${comname}
      ${CMAKE_BINARY_DIR}/${comname}.map
    VERBATIM)
endfunction()

# The runtime base every DOS program here uses: entry, interrupts and files,
# string functions, heap.
add_library(dos_base OBJECT
  ${DOS_DIR}/crt0.S ${DOS_DIR}/dosapi.cpp ${DOS_DIR}/libc.cpp ${DOS_DIR}/heap.cpp)
target_include_directories(dos_base PRIVATE ${PROJECT_SOURCE_DIR}/platform ${DOS_DIR})
dos_flags(dos_base)

# The interpreter and the rest of the runtime layer (entry.cpp is built apart
# for each of the two interpreter programs below).
set(DOS_CORE_SOURCES)
foreach(name env format match output path stream vscreen)
  list(APPEND DOS_CORE_SOURCES ${PROJECT_SOURCE_DIR}/platform/common/${name}.cpp)
endforeach()
foreach(name console env files fs io proc redirect)
  list(APPEND DOS_CORE_SOURCES ${DOS_DIR}/${name}.cpp)
endforeach()
list(APPEND DOS_CORE_SOURCES ${DOS_DIR}/swap.S)
foreach(name alias-cv batch cd choice cls cmdln copy cv_func del dir echo exit files for goto if
    main md path pause prompt rd redir ren set shift type ver)
  list(APPEND DOS_CORE_SOURCES ${PROJECT_SOURCE_DIR}/src/${name}.cpp)
endforeach()
add_library(dos_core OBJECT ${DOS_CORE_SOURCES})
set(DOS_INCLUDES ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/platform
  ${PROJECT_SOURCE_DIR}/platform/common ${DOS_DIR})
target_include_directories(dos_core PRIVATE ${DOS_INCLUDES})
dos_flags(dos_core)

add_executable(corvel_com ${DOS_DIR}/entry.cpp
  $<TARGET_OBJECTS:dos_base> $<TARGET_OBJECTS:dos_core>)
target_include_directories(corvel_com PRIVATE ${DOS_INCLUDES})
dos_flags(corvel_com)
dos_program(corvel_com CORVEL.COM ${CORVEL_DOS_HEAP} ${CORVEL_DOS_STACK}
  ${CORVEL_DOS_SWAP_STACK})

# The same interpreter with the whole segment for heap and stack (the stack of
# the swapping layout, so that its heap is nearly what CORVEL.COM can have),
# reporting its stack and heap high-water marks at exit (appended to
# CORVMEAS.LOG in the directory it was started from).
add_executable(corvmeas_com ${DOS_DIR}/entry.cpp
  $<TARGET_OBJECTS:dos_base> $<TARGET_OBJECTS:dos_core>)
target_include_directories(corvmeas_com PRIVATE ${DOS_INCLUDES})
target_compile_definitions(corvmeas_com PRIVATE CORVEL_DOS_MEASURE=1)
dos_flags(corvmeas_com)
dos_program(corvmeas_com CORVMEAS.COM "" ${CORVEL_DOS_SWAP_STACK})

# The interpreter with a heap that fails on request (CORVFAIL=N in its
# environment; platform/dos/entry.cpp), for tests/dos/faults.py. Built like
# CORVEL.COM, over a heap of its own.
add_library(dos_base_faults OBJECT
  ${DOS_DIR}/crt0.S ${DOS_DIR}/dosapi.cpp ${DOS_DIR}/libc.cpp ${DOS_DIR}/heap.cpp)
target_include_directories(dos_base_faults PRIVATE ${PROJECT_SOURCE_DIR}/platform ${DOS_DIR})
target_compile_definitions(dos_base_faults PRIVATE CORVEL_DOS_FAULTS=1)
dos_flags(dos_base_faults)
add_executable(corvfail_com ${DOS_DIR}/entry.cpp
  $<TARGET_OBJECTS:dos_base_faults> $<TARGET_OBJECTS:dos_core>)
target_include_directories(corvfail_com PRIVATE ${DOS_INCLUDES})
target_compile_definitions(corvfail_com PRIVATE CORVEL_DOS_FAULTS=1)
dos_flags(corvfail_com)
dos_program(corvfail_com CORVFAIL.COM ${CORVEL_DOS_HEAP} ${CORVEL_DOS_STACK}
  ${CORVEL_DOS_SWAP_STACK})

# Test programs for DOSBox (tests/dos/*.cpp, one .COM each, named after the file).
file(GLOB DOS_HELPER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/dos/*.cpp)
set(DOS_HELPERS)
foreach(src ${DOS_HELPER_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  string(TOUPPER ${name} upper)
  add_executable(dos_${name} ${src} $<TARGET_OBJECTS:dos_base>)
  target_include_directories(dos_${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform ${DOS_DIR})
  dos_flags(dos_${name})
  dos_program(dos_${name} ${upper}.COM 0x800 0x800)
  list(APPEND DOS_HELPERS ${upper}.COM)
endforeach()

# The suite in DOSBox, over the built programs.
enable_testing()
add_test(NAME dos.dosbox
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/dos/run_dos.py
    --bin-dir ${CMAKE_BINARY_DIR})
set_tests_properties(dos.dosbox PROPERTIES TIMEOUT 900)

# What memory the interpreter leaves a program, swapped out and not, and how it
# copes when it cannot come back (tests/dos/memory.py).
add_test(NAME dos.memory
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/dos/memory.py
    --bin-dir ${CMAKE_BINARY_DIR})
set_tests_properties(dos.memory PROPERTIES TIMEOUT 300)

# Faults that must end cleanly: memory, handles, and the vectors after every
# way of ending (tests/dos/faults.py).
add_test(NAME dos.faults
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/dos/faults.py
    --bin-dir ${CMAKE_BINARY_DIR})
set_tests_properties(dos.faults PROPERTIES TIMEOUT 600)

# ---- Benchmark helper -----------------------------------------------------------
# TICKS.COM (bench/ticks.cpp): times a program in BIOS timer ticks inside the
# emulated machine, for bench/run.
add_executable(dos_ticks ${PROJECT_SOURCE_DIR}/bench/ticks.cpp $<TARGET_OBJECTS:dos_base>)
target_include_directories(dos_ticks PRIVATE ${PROJECT_SOURCE_DIR}/platform ${DOS_DIR})
dos_flags(dos_ticks)
dos_program(dos_ticks TICKS.COM 0x400 0x400)
