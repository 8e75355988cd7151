// The release tag every file name carries, for example "_01_02_V3.4_CRC1A2B": the two
// identification bytes, the version (or "DB" and a build number), and the CRC of the released
// bytes; and the four file names built from it.
#ifndef VELLUMTIDE_IMAGE_RELEASE_TAG_H_
#define VELLUMTIDE_IMAGE_RELEASE_TAG_H_

#include <string>

#include "image/release_image.h"

namespace vellumtide {

// Needs the tag bytes and out_crc that stamping leaves.
std::string build_ver_str(const release_image& image);

output_names build_output_names(const run_options& options, const std::string& ver_str);

}  // namespace vellumtide

#endif  // VELLUMTIDE_IMAGE_RELEASE_TAG_H_
