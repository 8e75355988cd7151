#include "core/text_buffer.h"

namespace vellumtide {

char* reserve_text(text_buffer& buffer, size_t size) {
  if (buffer.capacity < size) {
    buffer.bytes.reset(new char[size]);
    buffer.capacity = size;
  }
  return buffer.bytes.get();
}

bool finish_text(const char* start, const char* end, size_t length, std::string_view& text,
                 std::string& reason) {
  if (end - start != static_cast<std::ptrdiff_t>(length)) {
    text = std::string_view();
    reason = "came out " + std::to_string(end - start) + " bytes long, " + std::to_string(length) +
             " expected";
    return false;
  }
  text = std::string_view(start, length);
  return true;
}

}  // namespace vellumtide
