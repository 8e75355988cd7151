# Vellumtide releases in GNU make.
#
#   include /usr/share/vellumtide/vellumtide.mk
#
#   release/release.txt: app.hex
#   	$(call vellumtide_release,app.hex,32,bd,app,release)
#   	$(call vellumtide_release,app.hex,0,bd,app,release,32K)     (with the bootloader's slot)
#
# $(call vellumtide_release,INPUT.hex,OUT_SIZE,TYPES,NAME,DIR[,SLOT_SIZE[,WINDOW[,BOOT.hex[,FILL[,EXPECT_VERSION[,REQUIRE_NEWER]]]]]])
# releases INPUT.hex into DIR as "vellumtide INPUT OUT_SIZE TYPES NAME" would, and fails the recipe, showing the
# tool's lines on make's output and the reason on its error stream, unless the release is
# complete. A release's lines end with what OUT_SIZE asked for and one line naming the release. DIR/release.txt then names the release files, one to a line,
# in the order c, b, a, d; make it the target, since the release names carry a CRC that no
# makefile can know. DIR may hold anything else: only earlier release files of NAME (by name
# and content) and release.txt are ever removed from it, and a refused input changes nothing
# there.
# NAME may be left empty (INPUT's name without .hex), and so may DIR (NAME-release). DIR and
# NAME are passed on exactly as given, blanks included; one holding a line break, which no
# command line can carry, stops make with the reason, and vellumtide-release refuses a NAME
# holding any other control character.
# NAME is refused when it comes out empty (an input named .hex). SLOT_SIZE, the sixth argument, is
# the bootloader's slot in bytes (32768, 0x8000 or 32K): a release of more bytes fails the recipe
# and changes nothing in DIR.
# WINDOW, the seventh, releases the data of the 64 KiB window WINDOW alone (0x0000 to 0xFFFF, as
# a type-04 record names it: 0x0030 for data at 0x00300000), leaving out every other window's data
# and listing each range left out.
# BOOT.hex, the eighth, adds the factory file NAME+tag+.factory.hex to DIR: the bootloader, the
# release and the data WINDOW leaves out, in one file for production programming; a bootloader
# byte inside the release or the slot, or an address given two values, fails the recipe and
# changes nothing in DIR. FILL, the ninth, adds NAME+tag+.factory.bin, from the lowest address
# to the highest with its gaps filled with the byte FILL (0xFF for erased flash).
# EXPECT_VERSION, the tenth, is the version the image's tag must hold (MAJOR.MINOR, the bytes at
# 0xC4 and 0xC5), such as $(shell git describe --tags --abbrev=0) without its v: a release of
# another version fails the recipe and changes nothing in DIR. REQUIRE_NEWER, the eleventh, when
# not empty, fails a release older than the one of NAME in DIR, or of its version with other
# bytes.
# With c in TYPES, vellumtide-release refuses a NAME that gives the C header no C identifier.
# TYPES is checked by vellumtide-release, against the letters of the release files' table
# (core/release_files.h), so this file holds no letter of its own.
#
# The work is done by vellumtide-release, found in the bin/ folder beside the share/ folder that
# holds this file, else on the PATH; set VELLUMTIDE_RELEASE to use another.

ifndef VELLUMTIDE_RELEASE
VELLUMTIDE_RELEASE := $(firstword $(wildcard \
  $(abspath $(dir $(lastword $(MAKEFILE_LIST)))../../bin/vellumtide-release) \
  $(abspath $(dir $(lastword $(MAKEFILE_LIST)))../../bin/vellumtide-release.exe)) \
  vellumtide-release)
endif

# One shell word, whatever it holds: single quotes, each inner quote closed and escaped.
vellumtide_shell_word = '$(subst ','\'',$(1))'

define vellumtide_line_break


endef

# DIR or NAME as one shell word, unchanged, or make stops: $(1) the argument, $(2) its name.
vellumtide_exact_word = $(if $(findstring $(vellumtide_line_break),$(1)),$(error \
  vellumtide_release: $(2) holds a line break, which no command line can pass on unchanged),$(call \
  vellumtide_shell_word,$(1)))

vellumtide_release = $(call vellumtide_shell_word,$(VELLUMTIDE_RELEASE)) \
  $(if $(5),--output-directory $(call vellumtide_exact_word,$(5),DIR)) \
  $(if $(strip $(6)),--slot-size $(call vellumtide_shell_word,$(strip $(6)))) \
  $(if $(strip $(7)),--window $(call vellumtide_shell_word,$(strip $(7)))) \
  $(if $(strip $(8)),--factory $(call vellumtide_shell_word,$(strip $(8)))) \
  $(if $(strip $(9)),--factory-bin --fill $(call vellumtide_shell_word,$(strip $(9)))) \
  $(if $(strip $(10)),--expect-version $(call vellumtide_shell_word,$(strip $(10)))) \
  $(if $(strip $(11)),--require-newer) -- \
  $(call vellumtide_shell_word,$(strip $(1))) $(call vellumtide_shell_word,$(strip $(2))) \
  $(call vellumtide_shell_word,$(strip $(3))) \
  $(if $(4),$(call vellumtide_exact_word,$(4),NAME))
