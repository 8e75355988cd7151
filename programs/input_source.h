// The input file as the reader's source: a block at a time, in binary mode, so that the reader
// applies the line rules itself, the same on every platform.
#ifndef VELLUMTIDE_PROGRAMS_INPUT_SOURCE_H_
#define VELLUMTIDE_PROGRAMS_INPUT_SOURCE_H_

#include <cstdio>

#include "programs/refusal_advice.h"
#include "core/release.h"

namespace vellumtide {

// Reads file, which the caller opened in binary mode and closes. trouble, when given, keeps the
// first bytes and the error of a failed read.
hex_source file_source(std::FILE* file, input_trouble* trouble = nullptr);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_INPUT_SOURCE_H_
