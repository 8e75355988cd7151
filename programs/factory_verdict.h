// The checker's verdict on a factory file: the bootloader's rule finds the application in it,
// and the release files beside it in its folder hold it to their bytes (the raw binary to the
// application's, the factory file to a factory binary's).
#ifndef VELLUMTIDE_PROGRAMS_FACTORY_VERDICT_H_
#define VELLUMTIDE_PROGRAMS_FACTORY_VERDICT_H_

#include <string>
#include <string_view>

#include "check/factory_checks.h"
#include "core/factory_names.h"

namespace vellumtide {

// The factory file at path, holding contents, under name. True with the part of its ok line in
// parentheses in described; false with the reason.
bool check_factory_contents(const factory_name& name, const std::string& path,
                            std::string_view contents, factory_check& result,
                            std::string& described, std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_FACTORY_VERDICT_H_
