// The small release the end-to-end tests are built on: one record of the bytes 00..0F at offset 0,
// released at its actual size as 20 bytes (the data, its CRC 513D low byte first, two zero bytes)
// under the tag _00_00_V0.0_CRCF8EA; and what the tool prints and writes for it.
#ifndef VELLUMTIDE_TESTS_SMALL_RELEASE_H_
#define VELLUMTIDE_TESTS_SMALL_RELEASE_H_

#include <string>

namespace vellumtide::testing {

// Exit statuses as a shell sees them: -1 is 255.
constexpr int complete = 1;
constexpr int failed = 255;

inline const std::string small_input =
    ":020000040000FA\r\n:10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n";
inline const std::string small_tag = "_00_00_V0.0_CRCF8EA";

inline const std::string small_reports =
    "input code size:  16  [ 0.016K]\n"
    "\n app size:  0014 ;   CRC: 513D\n \n"
    "out code size  :  20  [ 0.020K]\r\n\n";

inline std::string small_header(const std::string& array_name) {
  return "\t" + array_name + "[0x14] = {\r\n\t// " + array_name + small_tag +
         "\r\n"
         "\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\r\n"
         "\t0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,\r\n"
         "\t0x3D, 0x51, 0x00, 0x00,\r\n"
         "};\r\n";
}

inline const std::string small_hex =
    ":020000040000FA\r\n"
    ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
    ":040010003D5100005E\r\n"
    "\r\n"
    ":00000001FF\r\n";

inline const std::string small_byte_list =
    "00\r\n01\r\n02\r\n03\r\n04\r\n05\r\n06\r\n07\r\n08\r\n09\r\n0A\r\n0B\r\n0C\r\n0D\r\n0E\r\n"
    "0F\r\n3D\r\n51\r\n00\r\n00\r\n";

inline const std::string small_binary(
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x3D\x51\x00\x00", 20);

// What vellumtide-check says of each of its files: the bootloader takes no image this small.
inline const std::string small_release_refused =
    "holds 20 bytes, ending before the length stamp at 0xC8..0xCB; the bootloader's check says "
    "VELLUMTIDE_APP_BAD_SIZE";

// The writers' success line.
inline std::string created(const std::string& name) {
  return "create file: " + name + "  success!\r\n\n";
}

}  // namespace vellumtide::testing

#endif  // VELLUMTIDE_TESTS_SMALL_RELEASE_H_
