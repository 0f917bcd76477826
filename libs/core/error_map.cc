/*
 * Turns a failure into the error a handler returns, going from the most specific form to the most
 * general and using Find for the table step. The caller's details reach the answer only through a
 * table entry; the other branches drop them.
 */
#include "libs/core/error_map.h"

#include <utility>

#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/http_error.h"

namespace zevu::core {

ErrorMap::ErrorMap(std::string_view handler_message, std::span<const Entry> entries, log::Logger logger)
    : handler_message_(handler_message), entries_(entries), logger_(std::move(logger)) {}

const ErrorMap::Entry* ErrorMap::Find(const Error& err) const {
  for (const Entry& e : entries_) {
    // Table order decides when a chain matches two entries, so the narrower sentinel has to stand
    // first.
    if (e.sentinel != nullptr && err.Is(*e.sentinel)) return &e;
  }
  return nullptr;
}

Error ErrorMap::Map(const Error& err, apierror::Details details) const {
  if (http::AsHTTPError(err) != nullptr) return err;
  if (const apierror::APIError* api = apierror::FromError(err)) return apierror::ToHTTPError(*api);
  if (const Entry* e = Find(err)) {
    std::vector<apierror::Arg> args;
    if (e->pass_text) {
      args.emplace_back(err.message());
    } else if (!e->arg_details[0].empty()) {
      std::string arg;
      for (std::string_view key : e->arg_details) {
        // Keys are filled from the front: with {"name", "", "id"} the loop would stop before "id".
        if (key.empty()) break;
        auto it = details.find(key);
        if (it == details.end()) continue;
        const auto* text = std::get_if<std::string>(&it->second);
        if (text != nullptr && !text->empty()) {
          arg = *text;
          break;
        }
      }
      // Added even when empty, so that "{0}" still receives an argument.
      args.emplace_back(arg);
    }
    // The details are moved only here, after the loop above has read them.
    return apierror::ToHTTPError(apierror::New(e->code, std::move(args), {}, e->status, std::move(details)));
  }
  logger_.Error(handler_message_, {log::Err(err)});
  return apierror::ToHTTPError(apierror::New(apierror::kSomethingWentWrong));
}

Status ErrorMap::Map(const Status& st, apierror::Details details) const {
  if (st) return {};
  return Fail(Map(st.error(), std::move(details)));
}

}  // namespace zevu::core
