# vellumtide_add_release: makes the release files of a firmware target whenever it is built anew.
#
#   vellumtide_add_release(<target> [HEX <file>] [SIZE <out_size>] [TYPES <letters>]
#                          [NAME <base>] [OUTPUT_DIRECTORY <dir>] [SLOT_SIZE <bytes>]
#                          [WINDOW <w>] [FACTORY <boot_hex> [FACTORY_BIN [FILL <byte>]]]
#                          [EXPECT_VERSION <major.minor>] [REQUIRE_NEWER])
#
# HEX               the Intel HEX file to release; without it, the target's own file is turned
#                   into one with ${CMAKE_OBJCOPY} -O ihex, in the target's CMakeFiles folder.
# SIZE              out_size as the tool takes it: 0 the actual size (default), 1 to 100 a minimum
#                   size in KiB, above 100 a multiple of a block of SIZE - 100 KiB.
# TYPES             the release files: c header, b Intel HEX expansion, a byte list, d binary
#                   (default bd).
# NAME              the base of the release file names (default: the target's name); a file
#                   name, not empty, no folder, no control character; with c in TYPES, a C
#                   identifier (the header's array is named after it).
# OUTPUT_DIRECTORY  the release folder (default <target>-release in the current binary folder).
#                   Any folder will do: of what it holds, only earlier release files of NAME
#                   (by name and content, as vellumtide-check judges them) and release.txt
#                   are ever removed.
# SLOT_SIZE         the bootloader's slot in bytes (32768, 0x8000 or 32K): a release of more
#                   bytes fails the build and changes nothing in the folder.
# WINDOW            release the data of this 64 KiB window alone, named as a type-04 record
#                   names it, one to four hexadecimal digits with 0x or without (0x0000 to
#                   0xFFFF: 0x0030 or 30 for data at 0x00300000), leaving out the
#                   data of every other window, each range left out listed in the build's output.
#                   Without it, data in a second window fails the release.
# FACTORY           the bootloader's Intel HEX file: the release folder also gets the factory
#                   file <NAME><tag>.factory.hex, the bootloader, the release and the data WINDOW
#                   leaves out in one file for production programming. A bootloader byte inside
#                   the release (or the slot), or an address given two values, fails the build
#                   and changes nothing in the folder. The release runs again when it changes.
# FACTORY_BIN       with FACTORY: <NAME><tag>.factory.bin too, from the lowest address to the
#                   highest, gaps filled with FILL (a byte, 0 to 255 or 0x00 to 0xFF; 0xFF).
# EXPECT_VERSION    the version the image's tag must hold (MAJOR.MINOR, the bytes at 0xC4 and
#                   0xC5), such as the project's own from git describe: a release of another
#                   version fails the build and changes nothing in the folder.
# REQUIRE_NEWER     a release older than the one of NAME in the folder, or of the same version
#                   with other bytes, fails the build; the same release again always passes.
#
# The release is its own step, the custom target <target>-release, built by default: its output
# is <dir>/release.txt, which vellumtide-release writes only beside a complete release, naming
# its files one to a line (and release.json, with their SHA-256), and it runs again when the
# target's file (or HEX) changes. A refused release fails the build, the tool's lines on the
# build's output and the reason on its error stream, and leaves the target's file as it is;
# clean removes release.txt and
# the HEX file made here, nothing else.
include_guard(GLOBAL)

function(vellumtide_add_release target)
  set(keywords HEX SIZE TYPES NAME OUTPUT_DIRECTORY SLOT_SIZE WINDOW FACTORY FILL EXPECT_VERSION)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FACTORY_BIN;REQUIRE_NEWER" "${keywords}" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vellumtide_add_release: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vellumtide_add_release: ${target} is not a target")
  endif()
  if(NOT TARGET Vellumtide::vellumtide-release)
    message(FATAL_ERROR "vellumtide_add_release: no Vellumtide::vellumtide-release; "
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
  # The tool would run and end with its success status without writing anything. The letters
  # are those of the release files' table, core/release_files.h: a new row's letter goes here.
  if(NOT arg_TYPES MATCHES "[abcd]")
    message(FATAL_ERROR "vellumtide_add_release: TYPES '${arg_TYPES}' selects no release file; "
                        "use the letters a, b, c and d")
  endif()
  # NAME "" leaves arg_NAME unset before CMake 3.31, as if NAME were not given: look for the
  # keyword itself (a value of another keyword is none).
  set(name_given FALSE)
  set(after_keyword FALSE)
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 1 ${last})
    if(NOT after_keyword AND "${ARGV${i}}" STREQUAL "NAME")
      set(name_given TRUE)
    endif()
    list(FIND keywords "${ARGV${i}}" keyword_at)
    if(NOT after_keyword AND keyword_at GREATER -1)
      set(after_keyword TRUE)
    else()
      set(after_keyword FALSE)
    endif()
  endforeach()
  if(NOT name_given)
    set(arg_NAME ${target})
  endif()
  if("${arg_NAME}" STREQUAL "")
    message(FATAL_ERROR "vellumtide_add_release: NAME is empty: the files would be named by their "
                        "tag alone and the C header's array would have no name; give a NAME")
  endif()
  if(arg_NAME MATCHES "/" OR (CMAKE_HOST_WIN32 AND arg_NAME MATCHES "[\\]"))
    message(FATAL_ERROR "vellumtide_add_release: NAME '${arg_NAME}' holds a folder separator; "
                        "give the folder as OUTPUT_DIRECTORY")
  endif()
  # A control character would break release.txt's lines and the console's: the first one is
  # named, as vellumtide-release names it.
  set(control_at -1)
  foreach(code RANGE 1 32)
    if(code EQUAL 32)
      set(code 127)
    endif()
    string(ASCII ${code} control)
    string(FIND "${arg_NAME}" "${control}" at)
    if(at GREATER -1 AND (control_at EQUAL -1 OR at LESS control_at))
      set(control_at ${at})
      set(control_code ${code})
    endif()
  endforeach()
  if(control_at GREATER -1)
    math(EXPR position "${control_at} + 1")
    math(EXPR hex_digits "${control_code}" OUTPUT_FORMAT HEXADECIMAL)
    string(TOUPPER "${hex_digits}" hex_digits)
    string(REGEX REPLACE "^0X(.)$" "0\\1" hex_digits "${hex_digits}")
    string(REGEX REPLACE "^0X" "" hex_digits "${hex_digits}")
    message(FATAL_ERROR "vellumtide_add_release: NAME holds the control character 0x${hex_digits} "
                        "at position ${position}; a release name is one line of text")
  endif()
  # With a C header, its array is named after NAME's part after the last slash or backslash (the
  # header format's rule, core/release_names.h), and must be a C identifier; the first character
  # that is none of one is named, as vellumtide-release names it.
  if(arg_TYPES MATCHES "c")
    string(REGEX REPLACE "^.*[/\\]" "" array "${arg_NAME}")
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" identifier "${array}")
    string(LENGTH "${identifier}" good)
    string(LENGTH "${array}" length)
    set(array_problem "")
    if(array STREQUAL "")
      set(array_problem "is empty")
    elseif(good LESS length)
      string(SUBSTRING "${array}" ${good} 1 character)
      math(EXPR position "${good} + 1")
      if(good EQUAL 0 AND character MATCHES "[0-9]")
        string(CONCAT array_problem "holds '${character}' at position 1: a C identifier cannot "
                                    "start with a digit")
      elseif(character MATCHES "^[ -~]$")
        string(CONCAT array_problem "holds '${character}' at position ${position}: a C "
                                    "identifier holds only letters, digits and _")
      else()
        string(CONCAT array_problem "holds a character beyond ASCII at position ${position}: a C "
                                    "identifier holds only letters, digits and _")
      endif()
    elseif(array MATCHES "^(alignas|alignof|auto|bool|break|case|char|const|constexpr|continue|default|do|double|else|enum|extern|false|float|for|goto|if|inline|int|long|nullptr|register|restrict|return|short|signed|sizeof|static|static_assert|struct|switch|thread_local|true|typedef|typeof|typeof_unqual|union|unsigned|void|volatile|while|_Alignas|_Alignof|_Atomic|_BitInt|_Bool|_Complex|_Decimal128|_Decimal32|_Decimal64|_Generic|_Imaginary|_Noreturn|_Static_assert|_Thread_local)$")
      set(array_problem "is the C keyword ${array}")
    endif()
    if(NOT array_problem STREQUAL "")
      message(FATAL_ERROR "vellumtide_add_release: NAME '${arg_NAME}' gives the C header the "
                          "array name '${array}', which ${array_problem}; give a NAME that is a "
                          "C identifier, or leave c out of TYPES")
    endif()
  endif()
  set(slot_option "")
  if(DEFINED arg_SLOT_SIZE OR "SLOT_SIZE" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    if(NOT arg_SLOT_SIZE MATCHES "^([0-9]+|0[xX][0-9a-fA-F]+|[0-9]+[Kk])$")
      message(FATAL_ERROR "vellumtide_add_release: SLOT_SIZE must be a size in bytes (32768, "
                          "0x8000 or 32K), not '${arg_SLOT_SIZE}'")
    endif()
    set(slot_option --slot-size "${arg_SLOT_SIZE}")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${target}-release)
  endif()
  set(window "")
  if(DEFINED arg_WINDOW)
    if(NOT arg_WINDOW MATCHES "^(0[xX])?[0-9a-fA-F]([0-9a-fA-F]?[0-9a-fA-F]?[0-9a-fA-F]?)$")
      message(FATAL_ERROR "vellumtide_add_release: WINDOW takes a window as a type-04 record "
                          "names it, 0x0000 to 0xFFFF (0x0030 for data at 0x00300000), not "
                          "'${arg_WINDOW}'")
    endif()
    set(window --window "${arg_WINDOW}")
  endif()
  set(factory "")
  if(DEFINED arg_FACTORY OR "FACTORY" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    if("${arg_FACTORY}" STREQUAL "")
      message(FATAL_ERROR "vellumtide_add_release: FACTORY needs the bootloader's Intel HEX file")
    endif()
    cmake_path(ABSOLUTE_PATH arg_FACTORY BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    set(factory --factory "${arg_FACTORY}")
    if(arg_FACTORY_BIN)
      list(APPEND factory --factory-bin)
    endif()
  elseif(arg_FACTORY_BIN)
    message(FATAL_ERROR "vellumtide_add_release: FACTORY_BIN needs FACTORY, the bootloader's "
                        "Intel HEX file")
  endif()
  if(DEFINED arg_FILL OR "FILL" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    if(NOT arg_FACTORY_BIN)
      message(FATAL_ERROR "vellumtide_add_release: FILL fills the gaps of the factory binary; "
                          "give FACTORY and FACTORY_BIN with it")
    endif()
    if(NOT arg_FILL MATCHES "^([0-9]+|0[xX][0-9a-fA-F][0-9a-fA-F]?)$")
      message(FATAL_ERROR "vellumtide_add_release: FILL takes a byte, 0 to 255 or 0x00 to 0xFF, "
                          "not '${arg_FILL}'")
    endif()
    list(APPEND factory --fill "${arg_FILL}")
  endif()
  set(version_guard "")
  if(DEFINED arg_EXPECT_VERSION OR "EXPECT_VERSION" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    if(NOT arg_EXPECT_VERSION MATCHES "^[0-9]+\\.[0-9]+$")
      message(FATAL_ERROR "vellumtide_add_release: EXPECT_VERSION takes MAJOR.MINOR as the tag's "
                          "bytes at 0xC4 and 0xC5 hold them (3.4), not '${arg_EXPECT_VERSION}'")
    endif()
    list(APPEND version_guard --expect-version "${arg_EXPECT_VERSION}")
  endif()
  if(arg_REQUIRE_NEWER)
    list(APPEND version_guard --require-newer)
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
             NORMALIZE)
  string(REGEX REPLACE "(.)/$" "\\1" arg_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  set(manifest "${arg_OUTPUT_DIRECTORY}/release.txt")

  set(make_hex "")
  if(arg_HEX)
    cmake_path(ABSOLUTE_PATH arg_HEX BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    set(hex "${arg_HEX}")
    set(outputs "${manifest}")
  else()
    if(NOT CMAKE_OBJCOPY)
      message(FATAL_ERROR "vellumtide_add_release: no CMAKE_OBJCOPY to make the HEX file of "
                          "${target}; enable a language or pass HEX")
    endif()
    # CMake's own folder for the step: no user's file can stand there.
    set(hex "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}-release.dir/${target}.hex")
    set(make_hex COMMAND "${CMAKE_OBJCOPY}" -O ihex "$<TARGET_FILE:${target}>" "${hex}")
    set(outputs "${manifest}" "${hex}")
  endif()

  add_custom_command(OUTPUT ${outputs}
    ${make_hex}
    COMMAND "$<TARGET_FILE:Vellumtide::vellumtide-release>" --hints cmake
      --output-directory "${arg_OUTPUT_DIRECTORY}" ${slot_option} ${window} ${factory}
      ${version_guard} -- "${hex}" "${arg_SIZE}" "${arg_TYPES}" "${arg_NAME}"
    DEPENDS ${target} "$<TARGET_FILE:Vellumtide::vellumtide-release>" ${arg_HEX} ${arg_FACTORY}
    COMMENT "Vellumtide release of ${target} in ${arg_OUTPUT_DIRECTORY}"
    VERBATIM)
  add_custom_target(${target}-release ALL DEPENDS "${manifest}")

  # Built in the same tree (add_subdirectory or FetchContent), the program has to exist first.
  get_target_property(imported Vellumtide::vellumtide-release IMPORTED)
  if(NOT imported)
    get_target_property(program Vellumtide::vellumtide-release ALIASED_TARGET)
    add_dependencies(${target}-release ${program})
  endif()
endfunction()
