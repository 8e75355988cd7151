# vellumtide_add_release: makes the release files of a firmware target after every build of it.
#
#   vellumtide_add_release(<target> [HEX <file>] [SIZE <out_size>] [TYPES <letters>]
#                          [NAME <base>] [OUTPUT_DIRECTORY <dir>])
#
# HEX               the Intel HEX file to release; without it, the target's own file is turned
#                   into one with ${CMAKE_OBJCOPY} -O ihex after each build.
# SIZE              out_size as the tool takes it: 0 the actual size (default), 1 to 100 a minimum
#                   size in KiB, above 100 a multiple of a block of SIZE - 100 KiB.
# TYPES             the release files: c header, b Intel HEX expansion, a byte list, d binary
#                   (default bd).
# NAME              the base of the release file names (default: the target's name).
# OUTPUT_DIRECTORY  the release folder (default <target>-release in the current binary folder).
#                   It belongs to the release: it is emptied before every run, so that only the
#                   files of the latest build are ever in it.
#
# vellumtide ends a complete release with exit status 1, which every build tool takes for a
# failure, and names its files after a CRC that no build file can know in advance. So the run is
# wrapped in vellumtide_run_release.cmake, which fails the build unless the status is 1 and every
# file asked for was written, and then lists the files in <dir>/release.txt, one name per line.
include_guard(GLOBAL)

function(vellumtide_add_release target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HEX;SIZE;TYPES;NAME;OUTPUT_DIRECTORY" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vellumtide_add_release: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vellumtide_add_release: ${target} is not a target")
  endif()
  if(NOT TARGET Vellumtide::vellumtide)
    message(FATAL_ERROR "vellumtide_add_release: no Vellumtide::vellumtide; "
                        "call find_package(Vellumtide CONFIG) first")
  endif()

  if(NOT DEFINED arg_SIZE OR arg_SIZE STREQUAL "")
    set(arg_SIZE 0)
  endif()
  if(NOT arg_SIZE MATCHES "^-?[0-9]+$")
    message(FATAL_ERROR "vellumtide_add_release: SIZE must be a decimal number, not '${arg_SIZE}'")
  endif()
  if(NOT DEFINED arg_TYPES)
    set(arg_TYPES bd)
  endif()
  # The tool would run and end with its success status without writing anything.
  if(NOT arg_TYPES MATCHES "[abcd]")
    message(FATAL_ERROR "vellumtide_add_release: TYPES '${arg_TYPES}' selects no release file; "
                        "use the letters a, b, c and d")
  endif()
  if(NOT DEFINED arg_NAME)
    set(arg_NAME ${target})
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${target}-release)
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
             NORMALIZE)
  string(REGEX REPLACE "/$" "" arg_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  # The folder is emptied on every build; it must not hold the project itself.
  foreach(kept IN ITEMS "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}"
                        "${CMAKE_CURRENT_BINARY_DIR}")
    cmake_path(IS_PREFIX arg_OUTPUT_DIRECTORY "${kept}" NORMALIZE holds_project)
    if(holds_project)
      message(FATAL_ERROR "vellumtide_add_release: OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY} is "
                          "emptied before every release, so it cannot be or hold ${kept}")
    endif()
  endforeach()

  if(arg_HEX)
    cmake_path(ABSOLUTE_PATH arg_HEX BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    set(hex "${arg_HEX}")
  else()
    if(NOT CMAKE_OBJCOPY)
      message(FATAL_ERROR "vellumtide_add_release: no CMAKE_OBJCOPY to make the HEX file of "
                          "${target}; enable a language or pass HEX")
    endif()
    # Beside the release folder, not in it: the folder holds release files only.
    set(hex "${arg_OUTPUT_DIRECTORY}.input/${target}.hex")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${arg_OUTPUT_DIRECTORY}.input"
      COMMAND "${CMAKE_OBJCOPY}" -O ihex "$<TARGET_FILE:${target}>" "${hex}"
      COMMENT "Intel HEX file of ${target}"
      VERBATIM)
  endif()

  # Found beside this file, whichever directory scope included it.
  set(run_release "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vellumtide_run_release.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
      "-DVELLUMTIDE=$<TARGET_FILE:Vellumtide::vellumtide>"
      "-DHEX=${hex}"
      "-DSIZE=${arg_SIZE}"
      "-DTYPES=${arg_TYPES}"
      "-DNAME=${arg_NAME}"
      "-DOUTPUT_DIRECTORY=${arg_OUTPUT_DIRECTORY}"
      -P "${run_release}"
    COMMENT "Vellumtide release of ${target} in ${arg_OUTPUT_DIRECTORY}"
    VERBATIM)

  # Built in the same tree (add_subdirectory or FetchContent), the tool has to exist first.
  get_target_property(imported Vellumtide::vellumtide IMPORTED)
  if(NOT imported)
    get_target_property(tool Vellumtide::vellumtide ALIASED_TARGET)
    add_dependencies(${target} ${tool})
  endif()
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${arg_OUTPUT_DIRECTORY}")
endfunction()
