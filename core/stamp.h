// Turning the image the reader filled into the release image: the reserved length field must be
// zero in the input; app_size goes into it, app_crc after the data, and out_size settles how many
// bytes every release file carries. A release that does not fit the 64 KiB image is refused,
// never clamped.
#ifndef VELLUMTIDE_CORE_STAMP_H_
#define VELLUMTIDE_CORE_STAMP_H_

#include <cstdint>
#include <string>

#include "core/release_image.h"

namespace vellumtide {

// True when offsets 0xC8..0xCB are all zero; otherwise false, with the reason.
bool check_reserved_field(const release_image& image, std::string& reason);

// The output length rule: 0 (or negative) the actual size, 1..100 a minimum of out_size KiB,
// above 100 the next multiple of a block of out_size - 100 KiB. Computed in 64 bits, so an
// out_size of any value gives its true size, to be held against image_size.
int64_t settle_out_code_size(int32_t app_size, int32_t out_size);

// Stamps the image, stores app_crc, and settles out_code_size and out_crc. False, with the
// reason and the image untouched, when the release does not fit the image.
bool stamp_image(release_image& image, int32_t out_size, std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_STAMP_H_
