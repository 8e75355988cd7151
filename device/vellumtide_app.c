/* The bootloader's check of a Vellumtide release image; see vellumtide_app.h. */
#include "vellumtide_app.h"

/* The layout facts of vellumtide_app.h (core/layout.h's), by shorter names. */
#define TAG_OFFSET VELLUMTIDE_APP_TAG_OFFSET
#define TAG_SIZE VELLUMTIDE_APP_TAG_SIZE
#define STAMP_OFFSET VELLUMTIDE_APP_STAMP_OFFSET
#define STAMP_END VELLUMTIDE_APP_STAMP_END
#define MIN_APP_SIZE VELLUMTIDE_APP_MIN_SIZE
#define CRC_WORD_SIZE VELLUMTIDE_APP_CRC_WORD_SIZE

#ifdef VELLUMTIDE_APP_CRC_TABLE

/* The polynomial 0x1021 applied to each byte value shifted into the high byte. */
static const uint16_t crc_table[256] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7, 0x8108, 0x9129, 0xA14A, 0xB16B,
    0xC18C, 0xD1AD, 0xE1CE, 0xF1EF, 0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6,
    0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE, 0x2462, 0x3443, 0x0420, 0x1401,
    0x64E6, 0x74C7, 0x44A4, 0x5485, 0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D,
    0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4, 0xB75B, 0xA77A, 0x9719, 0x8738,
    0xF7DF, 0xE7FE, 0xD79D, 0xC7BC, 0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823,
    0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B, 0x5AF5, 0x4AD4, 0x7AB7, 0x6A96,
    0x1A71, 0x0A50, 0x3A33, 0x2A12, 0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A,
    0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41, 0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD,
    0xAD2A, 0xBD0B, 0x8D68, 0x9D49, 0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70,
    0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78, 0x9188, 0x81A9, 0xB1CA, 0xA1EB,
    0xD10C, 0xC12D, 0xF14E, 0xE16F, 0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067,
    0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E, 0x02B1, 0x1290, 0x22F3, 0x32D2,
    0x4235, 0x5214, 0x6277, 0x7256, 0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D,
    0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405, 0xA7DB, 0xB7FA, 0x8799, 0x97B8,
    0xE75F, 0xF77E, 0xC71D, 0xD73C, 0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634,
    0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB, 0x5844, 0x4865, 0x7806, 0x6827,
    0x18C0, 0x08E1, 0x3882, 0x28A3, 0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A,
    0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92, 0xFD2E, 0xED0F, 0xDD6C, 0xCD4D,
    0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9, 0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1,
    0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8, 0x6E17, 0x7E36, 0x4E55, 0x5E74,
    0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,
};

uint16_t vellumtide_crc16_xmodem(uint16_t crc, const void *data, size_t length) {
  const uint8_t *byte = (const uint8_t *)data;
  while (length-- != 0u) {
    crc = (uint16_t)((uint16_t)(crc << 8) ^ crc_table[(uint8_t)((crc >> 8) ^ *byte++)]);
  }
  return crc;
}

#else

/* Bit by bit: the smallest code, for parts where every byte of flash counts. */
uint16_t vellumtide_crc16_xmodem(uint16_t crc, const void *data, size_t length) {
  const uint8_t *byte = (const uint8_t *)data;
  while (length-- != 0u) {
    unsigned bit;
    crc = (uint16_t)(crc ^ (uint16_t)(*byte++ << 8));
    for (bit = 0; bit < 8u; ++bit) {
      /* In unsigned arithmetic throughout: the sanitizer's checks would otherwise leave the
         promoted int of a uint16_t shift for -Wconversion to see. */
      const unsigned feedback = (crc & 0x8000u) != 0u ? 0x1021u : 0u;
      crc = (uint16_t)(((unsigned)crc << 1 ^ feedback) & 0xFFFFu);
    }
  }
  return crc;
}

#endif

/* EMPTY, BAD_SIZE, or OK for a stamp whose image fits the slot. */
static vellumtide_app_status stamp_verdict(uint32_t app_size, size_t slot_size) {
  /* Erased or never written flash. */
  if (app_size == 0u || app_size == 0xFFFFFFFFu) return VELLUMTIDE_APP_EMPTY;
  if (app_size < MIN_APP_SIZE || app_size > slot_size) return VELLUMTIDE_APP_BAD_SIZE;
  return VELLUMTIDE_APP_OK;
}

static void clear_info(vellumtide_app_info *info) {
  info->app_size = 0;
  info->app_crc = 0;
  info->id0 = 0;
  info->id1 = 0;
  info->major = 0;
  info->minor = 0;
}

vellumtide_app_status vellumtide_app_check(const void *slot, size_t slot_size,
                                           vellumtide_app_info *info) {
  const uint8_t *image = (const uint8_t *)slot;
  vellumtide_app_info unused;
  uint8_t tag[TAG_SIZE] = {0, 0, 0, 0};
  uint32_t app_size = 0;
  vellumtide_app_status status;
  size_t at;
  if (info == NULL) info = &unused;
  /* A slot too short for the stamp still shows the tag bytes it holds. */
  for (at = 0; at < sizeof tag && TAG_OFFSET + at < slot_size; ++at) {
    tag[at] = image[TAG_OFFSET + at];
  }
  info->id0 = tag[0];
  info->id1 = tag[1];
  info->major = tag[2];
  info->minor = tag[3];
  info->app_size = 0;
  info->app_crc = 0;
  if (slot_size < STAMP_END) return VELLUMTIDE_APP_BAD_SIZE;

  for (at = STAMP_END; at-- > STAMP_OFFSET;) app_size = app_size << 8 | image[at];
  info->app_size = app_size;
  status = stamp_verdict(app_size, slot_size);
  if (status != VELLUMTIDE_APP_OK) return status;

  /* The CRC covers the stamp too: a damaged stamp that still fits the slot sends the check to
     the wrong bytes and fails it. */
  at = (size_t)app_size - CRC_WORD_SIZE;
  info->app_crc = (uint16_t)(image[at] | (uint16_t)(image[at + 1u] << 8));
  return vellumtide_crc16_xmodem(0, image, at) == info->app_crc ? VELLUMTIDE_APP_OK
                                                                : VELLUMTIDE_APP_BAD_CRC;
}

/* The caller's reader and its buffer. */
typedef struct slot_reader {
  vellumtide_app_read_fn read;
  void *context;
  uint8_t *buffer;
} slot_reader;

/* The little-endian value of count bytes at offset, one byte at a time through the caller's
   buffer: a dozen single reads cost nothing beside the image's, and keep this code small. */
static int read_value(const slot_reader *from, size_t offset, size_t count, uint32_t *value) {
  uint32_t result = 0;
  while (count-- != 0u) {
    if (from->read(from->context, (uint32_t)(offset + count), from->buffer, 1u) != 0) return 0;
    result = result << 8 | from->buffer[0];
  }
  *value = result;
  return 1;
}

vellumtide_app_status vellumtide_app_check_read(vellumtide_app_read_fn read, void *context,
                                                size_t slot_size, void *buffer, size_t buffer_size,
                                                vellumtide_app_info *info) {
  slot_reader from;
  vellumtide_app_info unused;
  uint32_t value = 0;
  uint16_t crc = 0;
  vellumtide_app_status status;
  size_t tag_bytes;
  size_t at;
  size_t end;
  from.read = read;
  from.context = context;
  from.buffer = (uint8_t *)buffer;
  if (info == NULL) info = &unused;
  clear_info(info);
  if (buffer_size == 0u) return VELLUMTIDE_APP_READ_ERROR;

  /* As many of the tag bytes as the slot holds, the rest 0. */
  tag_bytes = slot_size < TAG_OFFSET ? 0u : slot_size - TAG_OFFSET;
  if (tag_bytes > TAG_SIZE) tag_bytes = TAG_SIZE;
  if (!read_value(&from, TAG_OFFSET, tag_bytes, &value)) return VELLUMTIDE_APP_READ_ERROR;
  info->id0 = (uint8_t)value;
  info->id1 = (uint8_t)(value >> 8);
  info->major = (uint8_t)(value >> 16);
  info->minor = (uint8_t)(value >> 24);
  if (slot_size < STAMP_END) return VELLUMTIDE_APP_BAD_SIZE;

  if (!read_value(&from, STAMP_OFFSET, STAMP_END - STAMP_OFFSET, &value)) {
    return VELLUMTIDE_APP_READ_ERROR;
  }
  info->app_size = value;
  status = stamp_verdict(value, slot_size);
  if (status != VELLUMTIDE_APP_OK) return status;

  /* Every offset from here is below app_size, which fits the reader's uint32_t. The CRC goes on
     from chunk to chunk; only a whole pass without a failed read gives a verdict on it. */
  end = (size_t)value - CRC_WORD_SIZE;
  if (!read_value(&from, end, 2u, &value)) return VELLUMTIDE_APP_READ_ERROR;
  info->app_crc = (uint16_t)value;
  for (at = 0; at < end; at += buffer_size) {
    if (buffer_size > end - at) buffer_size = end - at;
    if (read(context, (uint32_t)at, buffer, buffer_size) != 0) return VELLUMTIDE_APP_READ_ERROR;
    crc = vellumtide_crc16_xmodem(crc, buffer, buffer_size);
  }
  return crc == info->app_crc ? VELLUMTIDE_APP_OK : VELLUMTIDE_APP_BAD_CRC;
}
