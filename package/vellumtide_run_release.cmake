# One release run for vellumtide_add_release, as a build step:
#   cmake -DVELLUMTIDE=<tool> -DHEX=<file> -DSIZE=<out_size> -DTYPES=<letters> -DNAME=<base>
#         -DOUTPUT_DIRECTORY=<dir> -P vellumtide_run_release.cmake
# Empties the release folder, runs the tool in it, fails unless the tool ended with its success
# status (1) and wrote every file it was asked for, and lists the files in <dir>/release.txt.
cmake_minimum_required(VERSION 3.21)

foreach(variable IN ITEMS VELLUMTIDE HEX SIZE TYPES OUTPUT_DIRECTORY)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "vellumtide release: ${variable} is not set")
  endif()
endforeach()
if(NOT DEFINED NAME)
  message(FATAL_ERROR "vellumtide release: NAME is not set")
endif()
if(NOT EXISTS "${HEX}" OR IS_DIRECTORY "${HEX}")
  message(FATAL_ERROR "vellumtide release: no Intel HEX file ${HEX}")
endif()

# No file of an earlier build may linger beside the new ones, whatever its CRC was.
file(REMOVE_RECURSE "${OUTPUT_DIRECTORY}")
file(MAKE_DIRECTORY "${OUTPUT_DIRECTORY}")

# The tool appends ".hex" to the input name itself.
if(HEX MATCHES "^(.*)\\.hex$")
  set(input "${CMAKE_MATCH_1}")
else()
  set(input "${OUTPUT_DIRECTORY}.input/${NAME}")
  file(MAKE_DIRECTORY "${OUTPUT_DIRECTORY}.input")
  file(COPY_FILE "${HEX}" "${input}.hex" ONLY_IF_DIFFERENT)
endif()

execute_process(
  COMMAND "${VELLUMTIDE}" "${input}" "${SIZE}" "${TYPES}" "${NAME}"
  WORKING_DIRECTORY "${OUTPUT_DIRECTORY}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE console
  ERROR_VARIABLE console)

# The banner and usage text come first on every run; what follows is this release's story.
string(FIND "${console}" "----------------------------------------------------------------------\n"
       banner_end REVERSE)
if(banner_end GREATER_EQUAL 0)
  math(EXPR banner_end "${banner_end} + 71")
  string(SUBSTRING "${console}" ${banner_end} -1 report)
else()
  set(report "${console}")
endif()
string(REPLACE "\r" "" report "${report}")
string(STRIP "${report}" report)

# The tool's lines go out as they are; FATAL_ERROR would reflow them.
if(NOT status STREQUAL "1")
  message("${report}")
  message(FATAL_ERROR "vellumtide release of ${HEX} failed (exit status ${status}, "
                      "a complete release ends with 1)")
endif()

# What the tool reports as written, in the order it wrote them.
string(REGEX MATCHALL "create file: [^\r\n]*  success!" lines "${console}")
set(released "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^create file: (.*)  success!$" "\\1" file "${line}")
  list(APPEND released "${file}")
endforeach()

set(asked 0)
foreach(letter IN ITEMS c b a d)
  string(FIND "${TYPES}" "${letter}" at)
  if(at GREATER_EQUAL 0)
    math(EXPR asked "${asked} + 1")
  endif()
endforeach()
list(LENGTH released written)
if(NOT written EQUAL asked)
  message("${report}")
  message(FATAL_ERROR "vellumtide release of ${HEX}: ${asked} files asked for (${TYPES}), "
                      "${written} written")
endif()

file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE "${OUTPUT_DIRECTORY}"
     "${OUTPUT_DIRECTORY}/*")
set(sorted_released ${released})
if(CMAKE_HOST_WIN32)
  # A backslash in the base name is a folder separator there; the listing uses slashes.
  string(REPLACE "\\" "/" sorted_released "${sorted_released}")
endif()
list(SORT sorted_released)
list(SORT present)
if(NOT present STREQUAL sorted_released)
  message(FATAL_ERROR "vellumtide release of ${HEX}: the release folder ${OUTPUT_DIRECTORY} "
                      "holds '${present}', the tool reported '${released}'")
endif()

list(JOIN released "\n" manifest)
file(WRITE "${OUTPUT_DIRECTORY}/release.txt" "${manifest}\n")
foreach(file IN LISTS released)
  message(STATUS "vellumtide: ${OUTPUT_DIRECTORY}/${file}")
endforeach()
