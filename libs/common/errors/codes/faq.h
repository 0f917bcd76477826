// The catalogue codes of one area as constants (faq.inc holds the table):
// Questions, categories and attachments of the help pages.
#pragma once

#include <string_view>

namespace zevu::apierror {

#define ZEVU_ERROR_CODE(name, code, status, message) inline constexpr std::string_view name = code;
#include "libs/common/errors/codes/faq.inc"
#undef ZEVU_ERROR_CODE

}  // namespace zevu::apierror
