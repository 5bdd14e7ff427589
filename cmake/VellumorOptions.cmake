# Compiler warnings and sanitizers shared by every target of the project.

add_library(vellumor_options INTERFACE)
target_compile_options(vellumor_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2
  -Wimplicit-fallthrough -Wmissing-declarations)
option(VELLUMOR_WERROR "Treat warnings as errors in the project's own code" ON)
if(VELLUMOR_WERROR)
  target_compile_options(vellumor_options INTERFACE -Werror)
endif()
# Clang checks the lock annotations of platform/Mutex.h (GUARDED_BY, REQUIRES, ...): a field
# touched without its lock, or a function called without the lock it needs, fails the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(vellumor_options INTERFACE -Wthread-safety -Werror=thread-safety)
endif()

if(VELLUMOR_SANITIZE)
  string(REPLACE "," ";" _sanitizers "${VELLUMOR_SANITIZE}")
  foreach(_s IN LISTS _sanitizers)
    if(NOT _s MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "VELLUMOR_SANITIZE: unknown sanitizer '${_s}'")
    endif()
  endforeach()
  add_compile_options(-fsanitize=${VELLUMOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VELLUMOR_SANITIZE})
endif()

# In the fuzz build every library reports coverage to the fuzzer that links it.
if(VELLUMOR_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Adds a project library whose sources, headers and links are given; every library gets the
# project's warnings and sees the src/ folder as its include root ("store/MessageStore.h").
function(vellumor_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE vellumor_options)
endfunction()

# Adds a GoogleTest executable registered with ctest. LABELS "gui" marks tests that need Qt.
function(vellumor_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main vellumor_options)
  set(_labels "${ARG_LABELS}")
  if(NOT _labels)
    set(_labels "lib")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One run of the whole executable through the emulator (Wine): a process per case would
    # start Wine hundreds of times.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${_labels}" TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${_labels}" TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  # The shipped data folder (LED.ini, the font) for tests that check what ships.
  target_compile_definitions(${name} PRIVATE VELLUMOR_SOURCE_DATA="${CMAKE_SOURCE_DIR}/data")
endfunction()

# Adds a libFuzzer target (clang only, built by the "fuzz" preset). The sources define
# LLVMFuzzerTestOneInput; scripts/fuzz.sh runs it.
function(vellumor_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} vellumor_options)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
endfunction()
