# The Windows build: the Qt-free libraries that need only the standard library (platform's
# portable part, store, render with its own readers, device without a system backend, preview,
# playback, control) and their unit tests, run under Wine by ctest. Included by the top-level
# CMakeLists.txt in place of the rest of it.

find_package(Threads REQUIRED)
set(VELLUMOR_BUILD_GUI OFF CACHE BOOL "" FORCE)
set(VELLUMOR_BUILD_BENCH OFF CACHE BOOL "" FORCE)

# nlohmann/json is header-only: the host's copy serves, through a folder holding only it, so that
# no other host header can reach the cross compiler.
find_path(VELLUMOR_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
  NO_DEFAULT_PATH REQUIRED)
set(_json_root "${CMAKE_BINARY_DIR}/json-include")
file(MAKE_DIRECTORY "${_json_root}")
file(CREATE_LINK "${VELLUMOR_JSON_HEADERS}/nlohmann" "${_json_root}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_json_root}"
  INTERFACE_INCLUDE_DIRECTORIES "${_json_root}")

add_subdirectory(src/platform)
add_subdirectory(src/model)
add_subdirectory(src/store)
add_subdirectory(src/render)
add_subdirectory(src/device)
add_subdirectory(src/preview)
add_subdirectory(src/playback)
add_subdirectory(src/live)
add_subdirectory(src/control)

if(VELLUMOR_BUILD_TESTS)
  # GoogleTest from its Debian source package, built with the cross compiler.
  set(VELLUMOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source folder")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${VELLUMOR_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL
    SYSTEM)
  foreach(_t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
  enable_testing()
  add_library(vellumor_test_support INTERFACE)
  target_include_directories(vellumor_test_support INTERFACE "${CMAKE_SOURCE_DIR}/tests")
  foreach(_dir platform model store render device preview playback live control)
    add_subdirectory(tests/${_dir})
  endforeach()
endif()
