# Hostile-input targets: each tests/fuzz/<target>.cpp is one LLVMFuzzerTestOneInput.
# With PELLAN_FUZZ (a clang build of its own, `make fuzz`) they become libFuzzer programs; in the
# ordinary build a small driver replays tests/fuzz/corpus/<target>/ through them as CTest tests.
# Only the sources the targets exercise are built a second time, with the sanitizers; everything
# they merely link against comes from the core as it is. The linker takes no object from the
# archive whose symbols are all defined already, so the checked copies are the ones that run.
option(PELLAN_FUZZ "build the libFuzzer programs (needs clang)" OFF)
set(PELLAN_FUZZ_TARGETS commands tlog_paths assets)

if(PELLAN_FUZZ)
  set(fuzz_compile -fsanitize=fuzzer-no-link,address,undefined)
  set(fuzz_link -fsanitize=fuzzer,address,undefined)
  # Not every module builds with clang 14, so the programs link the ordinary (gcc) build's core.
  set(PELLAN_CORE_BUILD "${CMAKE_SOURCE_DIR}/build/native" CACHE PATH "the gcc build whose core the fuzz programs link")
  add_library(pellan_fuzz_core INTERFACE)
  target_include_directories(pellan_fuzz_core INTERFACE src)
  target_link_libraries(pellan_fuzz_core INTERFACE
    ${PELLAN_CORE_BUILD}/libpellan_core.a ${PELLAN_CORE_BUILD}/libpellan_framework.a ${PELLAN_CORE_BUILD}/libpellan_core.a
    nlohmann_json::nlohmann_json PkgConfig::BROTLI PkgConfig::GIO PkgConfig::UDEV PkgConfig::DBUS PkgConfig::OPENSSL
    PkgConfig::CURL PkgConfig::WEBKIT Threads::Threads ${CMAKE_DL_LIBS})
  set(fuzz_core pellan_fuzz_core)
else()
  # The replay runs a few dozen inputs: unoptimised, the checked copies build in a third of the time.
  set(fuzz_compile -fsanitize=address,undefined -O0)
  set(fuzz_link -fsanitize=address,undefined)
  add_library(pellan_fuzz_replay OBJECT tests/fuzz/replay_main.cpp)
  set(fuzz_core pellan_core)
endif()
# Undefined behaviour ends the run like a crash, so the replay fails on it.
list(APPEND fuzz_compile -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_library(pellan_fuzz_checked OBJECT src/lib.cpp src/framework/decode.cpp src/tlog.cpp src/framework/bridge.cpp
  src/framework/assets.cpp tests/native/test_context.cpp)
target_link_libraries(pellan_fuzz_checked PUBLIC ${fuzz_core})
target_compile_options(pellan_fuzz_checked PRIVATE ${fuzz_compile})

foreach(target IN LISTS PELLAN_FUZZ_TARGETS)
  if(PELLAN_FUZZ)
    set(program fuzz_${target})
    add_executable(${program} tests/fuzz/${target}.cpp)
  else()
    set(program fuzz_replay_${target})
    add_executable(${program} tests/fuzz/${target}.cpp $<TARGET_OBJECTS:pellan_fuzz_replay>)
  endif()
  target_sources(${program} PRIVATE $<TARGET_OBJECTS:pellan_fuzz_checked>)
  target_link_libraries(${program} PRIVATE ${fuzz_core})
  target_compile_options(${program} PRIVATE ${fuzz_compile})
  target_link_options(${program} PRIVATE ${fuzz_link})
  if(NOT PELLAN_FUZZ)
    add_test(NAME fuzz_replay_${target} COMMAND ${program} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${target})
    # A run past the memory limit fails like a crash: inputs that once grew without bound stay small.
    set_tests_properties(fuzz_replay_${target} PROPERTIES TIMEOUT 300
      ENVIRONMENT "ASAN_OPTIONS=hard_rss_limit_mb=512;UBSAN_OPTIONS=print_stacktrace=1")
  endif()
endforeach()
