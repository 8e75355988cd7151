/* The bootloader's side of a Vellumtide release: is there an application in the slot, and is it
   whole? The release tool stamps the image length at 0xC8 and stores a CRC-16/XMODEM of the
   bytes before it at app_size - 4; this checks both, in freestanding C99 (no C library, no heap,
   no global state), for any microcontroller and for host tests.

   vellumtide_app_check reads a slot in the address space; vellumtide_app_check_read reads it
   through the caller's function, into the caller's buffer, a chunk at a time.

   Compiled with VELLUMTIDE_APP_CRC_TABLE defined, the CRC uses a 256-entry table (512 bytes of
   constant data): one lookup per byte instead of eight shift steps, for large slots. */
/* The release format this checks is described in docs/release-format.md. */
#ifndef VELLUMTIDE_APP_H
#define VELLUMTIDE_APP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where the release tool puts what the bootloader reads, the one statement of these facts:
   core/layout.h takes its tag_offset, tag_size, reserved_field_offset, stamp_end, min_app_size
   and crc_word_size from here. The smallest stamp is that of an image whose data reaches past
   the stamp: the data up to 0xCC, then the CRC word; anything below would put the CRC over the
   stamp it was computed from. */
#define VELLUMTIDE_APP_TAG_OFFSET 0xC2u
#define VELLUMTIDE_APP_TAG_SIZE 4u
#define VELLUMTIDE_APP_STAMP_OFFSET 0xC8u
#define VELLUMTIDE_APP_STAMP_END 0xCCu
#define VELLUMTIDE_APP_MIN_SIZE 0xD0u
#define VELLUMTIDE_APP_CRC_WORD_SIZE 4u

typedef enum vellumtide_app_status {
  VELLUMTIDE_APP_OK = 0,
  VELLUMTIDE_APP_EMPTY,    /* the stamp reads 0x00000000 or 0xFFFFFFFF: nothing was released here */
  VELLUMTIDE_APP_BAD_SIZE, /* app_size below VELLUMTIDE_APP_MIN_SIZE (0xD0) or above slot_size */
  VELLUMTIDE_APP_BAD_CRC,  /* the stored app CRC is not the CRC of the bytes before it */
  VELLUMTIDE_APP_READ_ERROR /* the reader failed: nothing after its failure was checked */
} vellumtide_app_status;

typedef struct vellumtide_app_info {
  uint32_t app_size;    /* the stamp at 0xC8..0xCB, little-endian */
  uint16_t app_crc;     /* stored at app_size - 4, low byte first */
  uint8_t id0, id1;     /* tag bytes at 0xC2 and 0xC3 */
  uint8_t major, minor; /* 0xC4 and 0xC5; major 0xDB is the "VDBn" form, n = minor */
} vellumtide_app_info;

/* CRC-16/XMODEM of length bytes, continuing from crc (0 to start): chunked reads give the same. */
uint16_t vellumtide_crc16_xmodem(uint16_t crc, const void *data, size_t length);

/* Checks the application slot that holds a release image from its first byte; info may be NULL
   and is filled as far as the slot allows. */
/* Nothing outside the slot_size bytes is read. A slot shorter than 0xCC bytes holds no stamp:
   BAD_SIZE. In info, tag bytes past the slot's end, the stamp of a slot without one, and app_crc
   unless the stamp fits the slot, read 0. */
vellumtide_app_status vellumtide_app_check(const void *slot, size_t slot_size,
                                           vellumtide_app_info *info);

/* Reads length bytes at offset (from the slot's first byte) into buffer; 0 on success. The
   check asks only for bytes inside the slot, at least 1 and at most its buffer_size at a time,
   always into its buffer. */
typedef int (*vellumtide_app_read_fn)(void *context, uint32_t offset, void *buffer, size_t length);

/* The same check of a slot the bootloader cannot address (external SPI or QSPI flash, a staging
   slot behind a flash driver, an image arriving over a link): read calls, given context, fill
   the caller's buffer of buffer_size bytes, the CRC going on from chunk to chunk, and may feed a
   watchdog between chunks. The header's few bytes are read one at a time, the image in chunks
   of buffer_size. Gives the verdict and info vellumtide_app_check gives for the same bytes, for
   any buffer_size from 1; READ_ERROR when a read fails, at once, or when buffer_size is 0. info
   may be NULL; after READ_ERROR its tag, app_size and app_crc read 0 unless all their bytes
   were read. */
vellumtide_app_status vellumtide_app_check_read(vellumtide_app_read_fn read, void *context,
                                                size_t slot_size, void *buffer, size_t buffer_size,
                                                vellumtide_app_info *info);

#ifdef __cplusplus
}
#endif

#endif /* VELLUMTIDE_APP_H */
