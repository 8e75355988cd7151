/* The bootloader library's verdict on a release binary, as a slot that holds it from its first
   byte: "ok", or the failing status, then the header the library read. Status 0 for ok only.
   usage: app_check_file FILE.bin */
#include <stdio.h>

#include "device/vellumtide_app.h"

/* A slot of one 64 KiB window, the largest image a release carries. */
static unsigned char slot[65536];

static const char *verdict(vellumtide_app_status status) {
  switch (status) {
    case VELLUMTIDE_APP_OK:
      return "ok";
    case VELLUMTIDE_APP_EMPTY:
      return "empty";
    case VELLUMTIDE_APP_BAD_SIZE:
      return "bad size";
    case VELLUMTIDE_APP_BAD_CRC:
      return "bad CRC";
    case VELLUMTIDE_APP_READ_ERROR:
      break;
  }
  return "read error";
}

int main(int argc, char **argv) {
  FILE *file;
  size_t size;
  vellumtide_app_info info;
  vellumtide_app_status status;
  if (argc != 2) {
    puts("usage: app_check_file FILE.bin");
    return 2;
  }
  file = fopen(argv[1], "rb");
  if (file == NULL) {
    printf("%s: cannot be opened\n", argv[1]);
    return 2;
  }
  size = fread(slot, 1, sizeof slot, file);
  if (ferror(file) || fgetc(file) != EOF) {
    printf("%s: cannot be read, or is larger than a window\n", argv[1]);
    fclose(file);
    return 2;
  }
  fclose(file);
  status = vellumtide_app_check(slot, size, &info);
  printf("%s: %s, app size %lu, CRC %04X, tag %02X %02X %u.%u\n", argv[1], verdict(status),
         (unsigned long)info.app_size, (unsigned)info.app_crc, (unsigned)info.id0,
         (unsigned)info.id1, (unsigned)info.major, (unsigned)info.minor);
  return status == VELLUMTIDE_APP_OK ? 0 : 1;
}
