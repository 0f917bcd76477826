// The brokers handler's export, import preview and import.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>

#include "api/gen/brokers/types.h"
#include "api/runtime/adapter.h"
#include "api/runtime/multipart.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/json/codec.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/brokers/service.h"
#include "libs/core/brokers/statistics.h"
#include "libs/store/security/portable.h"

namespace zevu::core::brokers {

// What the multipart form held, gathered by ReadImportForm whatever the order of its parts.
// Preview and import both build one, but the preview uses neither `names` nor `on_conflict`.
struct BrokersHandler::ImportForm {
  std::string file;    // trimmed; the last "file" part
  std::string secret;  // as sent; the last "secret" part
  // Present as soon as one "names" part came; blank parts add no name.
  std::optional<std::vector<std::string>> names;
  std::string on_conflict;  // trimmed; the last "onConflict" part
};

namespace {

namespace security = store::security;

// Builds every error answer of the transfer operations. Without `details` the answer carries none,
// which differs from passing an empty set.
Error Answer(std::string_view code, std::vector<apierror::Arg> args = {},
             std::optional<apierror::Details> details = std::nullopt) {
  return apierror::ToHTTPError(apierror::New(code, std::move(args), {}, 0, std::move(details)));
}

Error Validation(std::string_view field, std::string_view text) {
  return Answer(apierror::kValidationError, {text}, apierror::Details{{"field", std::string(field)}});
}

std::string TrimFormValue(std::string_view s) {
  // Form values may arrive with stray line ends: " skip\r\n" has 7 characters, the loops stop at b
  // = 1 and e = 5, and "skip" remains.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Tells a call that was cancelled or ran out of time from one that failed because of its input.
bool ContextEnded(const Error& err) { return err.Is(kErrCanceled) || err.Is(kErrDeadlineExceeded); }

// "zevu-brokers-2006-01-02.zevuexp", today's local date.
std::string ExportFileName() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form is needed because operations run on several threads, and `localtime` shares
  // one static result.
  localtime_r(&now, &local);
  // A date with a four-digit year takes 10 characters and the terminator, which fits.
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::string("zevu-brokers-") + date + ".zevuexp";
}

// The text in double quotes, with backslash escapes for quotes, backslashes
// and control characters.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, are not taken for values below 0x20
  // and are copied unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      // Two hex digits, high half first: a line feed, 0x0a, becomes \x0a, from 0x0a >> 4 = 0 and
      // 0x0a & 15 = 10.
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

// The first step of export, preview and import alike, so a caller without the right is refused
// before the body is read or a key derived.
Status BrokersHandler::EnsureTransferAllowed(const Context& ctx) const {
  if (transfer_.SingleUserMode || auth::IsAdminContext(ctx)) return {};
  return Fail(Answer(apierror::kAccessDenied));
}

Error BrokersHandler::TransferPayloadError(const Error& err) const {
  // These two errors describe the imported file, so their text is passed to the user. An error not
  // matched in this function is logged and answered without its cause.
  if (err.Is(kErrImportPayloadEmpty) || err.Is(kErrUnsupportedPayloadFormat)) {
    return Answer(apierror::kBrokersImportPayloadInvalid, {err.message()});
  }
  // Another writer took a name while the import ran: nothing was stored.
  if (err.Is(kErrBrokerNameTaken)) return Answer(apierror::kBrokerAlreadyExist);
  logger_.Error("brokers transfer failed", {log::Err(err)});
  return Answer(apierror::kSomethingWentWrong);
}

// Checks the right, the body and the secret, then builds the payload, encodes it, seals it and
// records the export. The file is held in memory as a whole, so a failure at any of these steps
// can still be answered as an error.
Result<api::ExportBrokersResponseObject> BrokersHandler::ExportBrokers(Context& ctx,
                                                                       api::ExportBrokersRequestObject request) {
  ZEVU_RETURN_IF_ERROR(EnsureTransferAllowed(ctx));
  if (!request.Body) return Fail(Validation("body", "request body is required"));
  const api::BrokersExportRequestDto& body = *request.Body;
  // Checked before the brokers are read, so an unsuitable secret costs no payload and no
  // encryption.
  if (auto st = security::ValidatePortableSecret(body.secret); !st) {
    return Fail(Answer(apierror::kBrokersTransferSecretInvalid, {st.error().message()}));
  }
  ExportMeta meta;
  // Without a call context the exporter's name stays empty; the preview then leaves that field
  // out.
  if (const auth::CallContext* cc = auth::CallContextFrom(ctx)) meta.ExportedBy = cc->Login;
  meta.SourceVersion = transfer_.AppVersion;

  auto payload = brokers_.BuildExportPayload(ctx, body.brokerNames, meta);
  if (!payload) {
    // An empty selection is the user's mistake: it has its own code and is not logged as a
    // failure.
    if (payload.error().Is(kErrNoBrokersSelected)) return Fail(Answer(apierror::kBrokersExportEmptySelection));
    logger_.Error("failed to build brokers export payload", {log::Err(payload.error())});
    return Fail(Answer(apierror::kSomethingWentWrong));
  }
  auto document = json::Encode(*payload);
  if (!document) {
    logger_.Error("failed to marshal brokers export payload", {log::Err(document.error())});
    return Fail(Answer(apierror::kSomethingWentWrong));
  }
  auto sealed = sealer_->Encrypt(ctx, *document, body.secret);
  if (!sealed) {
    logger_.Error("failed to encrypt brokers export payload", {log::Err(sealed.error())});
    return Fail(Answer(apierror::kSomethingWentWrong));
  }
  // Counted from the payload, not from the requested names, so the header and the audit record
  // state what the file holds.
  const int64_t count = static_cast<int64_t>(payload->Brokers.size());
  // Audits directly and not through AfterChange: an export changes no broker, so no sweep is
  // needed.
  if (auditor_) auditor_->DoAudit(ctx, "EXPORT_BROKERS", {{"count", std::to_string(count)}});

  api::ExportBrokers200ApplicationoctetStreamResponse r;
  // The length must be read before the sealed text is moved into the body below.
  r.ContentLength = static_cast<int64_t>(sealed->size());
  r.Headers.ContentDisposition = "attachment; filename=" + Quote(ExportFileName());
  r.Headers.XZevuExportedCount = count;
  r.Body = api::StringSource(std::move(*sealed));
  return api::ExportBrokersResponseObject(std::move(r));
}

// Reads parts until the body ends. When "file", "secret" or "onConflict" is repeated the last one
// wins, while "names" parts add up; parts with other names are ignored.
Result<BrokersHandler::ImportForm> BrokersHandler::ReadImportForm(const api::MultipartBody& body) const {
  if (body.exchange == nullptr) return Fail(Validation("file", "multipart body is required"));
  api::MultipartReader parts(body, kImportMaxParts);
  ImportForm form;
  for (;;) {
    auto part = parts.Next(kImportPartLimit);
    if (!part) {
      // The reader's last name tells which field was too large; the other reading failures concern
      // the body as a whole and are reported under "file".
      if (part.error().Is(api::kErrMultipartPartTooLarge))
        return Fail(Validation(parts.last_name(), "form field is too large"));
      if (part.error().Is(api::kErrMultipartTooManyParts)) return Fail(Validation("file", "too many form fields"));
      return Fail(Validation("file", "malformed multipart body"));
    }
    // A successful read that holds no part marks the end of the body.
    if (!*part) break;
    const api::MultipartPart& p = **part;
    if (p.disposition != "form-data") continue;
    if (p.name == "file") {
      form.file = TrimFormValue(p.data);
    } else if (p.name == "secret") {
      // Not trimmed, unlike the other values: blanks may belong to the pass phrase, and changing
      // them would make decryption fail.
      form.secret = std::string(p.data);
    } else if (p.name == "names") {
      // Created before the blank test, so a lone blank "names" part yields an empty list, which
      // the service can tell from no list at all.
      if (!form.names) form.names.emplace();
      if (std::string name = TrimFormValue(p.data); !name.empty()) form.names->push_back(std::move(name));
    } else if (p.name == "onConflict") {
      form.on_conflict = TrimFormValue(p.data);
    }
  }
  if (form.file.empty()) return Fail(Validation("file", "file is required"));
  return form;
}

// Opens the file with the secret, parses the document within a memory budget and validates the
// result. Preview and import both go through here, so they accept and refuse the same files.
Result<ExportPayload> BrokersHandler::DecodeImportPayload(const Context& ctx, const ImportForm& form) const {
  if (form.file.empty()) return Fail(Validation("file", "file is required"));
  if (form.secret.empty()) {
    return Fail(Answer(apierror::kBrokersTransferSecretInvalid, {security::kErrPortableSecretRequired.text}));
  }
  auto document = sealer_->Decrypt(ctx, form.file, form.secret);
  if (!document) {
    if (document.error().Is(security::kErrPortableWrongSecret))
      return Fail(Answer(apierror::kBrokersImportSecretWrong));
    // Tested before the general answer, so that a call that ended early is not reported as an
    // invalid file.
    if (ContextEnded(document.error())) return Fail(TransferPayloadError(document.error()));
    return Fail(Answer(apierror::kBrokersImportPayloadInvalid, {document.error().message()}));
  }
  ExportPayload payload;
  // The opened document is at most 64 MiB. Its decoded form (maps of short
  // texts) takes a few times its size; a document of many tiny values must
  // not take many times that.
  json::Reader reader(*document);
  // Eight times the document's size, held between 16 and 256 MiB: 1 MiB gives 8 and is raised to
  // 16, 10 MiB gives 80, and 64 MiB gives 512 and is cut to 256.
  reader.set_budget(std::clamp<size_t>(8 * document->size(), size_t{16} << 20, size_t{256} << 20));
  Status read = reader.Start(json::Reader::Mode::kDocument);
  // Each step runs only if the one before succeeded, so `read` holds the first error.
  if (read) read = ReadValue(reader, payload);
  if (read) read = reader.Finish();
  if (!read) {
    // The parser's error goes to the log, while the client gets a fixed text.
    logger_.Warn("failed to unmarshal decrypted brokers payload", {log::Err(read.error())});
    return Fail(Answer(apierror::kBrokersImportPayloadInvalid, {"malformed payload content"}));
  }
  if (auto st = Service::ValidateExportPayload(payload); !st) {
    return Fail(Answer(apierror::kBrokersImportPayloadInvalid, {st.error().message()}));
  }
  return payload;
}

// Takes the same steps as the import up to the decoded payload, then asks the service for each
// item's conflict. There is no sweep and no audit record.
Result<api::PreviewBrokersImportResponseObject> BrokersHandler::PreviewBrokersImport(
    Context& ctx, api::PreviewBrokersImportRequestObject request) {
  ZEVU_RETURN_IF_ERROR(EnsureTransferAllowed(ctx));
  ZEVU_ASSIGN_OR_RETURN(ImportForm form, ReadImportForm(request.Body));
  ZEVU_ASSIGN_OR_RETURN(ExportPayload payload, DecodeImportPayload(ctx, form));
  auto items = brokers_.PreviewImport(ctx, payload);
  if (!items) return Fail(TransferPayloadError(items.error()));

  api::PreviewBrokersImport200JSONResponse r;
  r.items.emplace();
  for (ImportPreviewItem& item : *items) {
    api::BrokerImportPreviewItemDto dto;
    dto.conflict = api::BrokerImportConflict(item.Conflict);
    dto.name = std::move(item.Name);
    dto.type = api::BrokerType(item.Type);
    r.items->push_back(std::move(dto));
  }
  // Details the file does not state are left out of the answer and not sent as empty values.
  if (!payload.ExportedAt.IsZero()) r.exportedAt = payload.ExportedAt;
  if (!payload.ExportedBy.empty()) r.exportedBy = payload.ExportedBy;
  if (!payload.SourceVersion.empty()) r.sourceVersion = payload.SourceVersion;
  return api::PreviewBrokersImportResponseObject(std::move(r));
}

Result<api::ImportBrokersResponseObject> BrokersHandler::ImportBrokers(Context& ctx,
                                                                       api::ImportBrokersRequestObject request) {
  ZEVU_RETURN_IF_ERROR(EnsureTransferAllowed(ctx));
  ZEVU_ASSIGN_OR_RETURN(ImportForm form, ReadImportForm(request.Body));
  ZEVU_ASSIGN_OR_RETURN(ExportPayload payload, DecodeImportPayload(ctx, form));
  // A missing or blank strategy means skip. Other texts go to the service unchecked, and its
  // refusal is answered under "onConflict".
  const std::string strategy = form.on_conflict.empty() ? std::string(kStrategySkip) : form.on_conflict;
  auto results = brokers_.ImportBrokers(ctx, payload, form.names, strategy);
  if (!results) {
    if (results.error().Is(kErrUnsupportedImportStrategy)) {
      return Fail(Validation("onConflict", results.error().message()));
    }
    return Fail(TransferPayloadError(results.error()));
  }

  int64_t created = 0, overwritten = 0, skipped = 0, failed = 0;
  api::ImportBrokers200JSONResponse r;
  r.items.emplace();
  for (ImportResultItem& item : *results) {
    // A renamed broker counts as created: two created, one renamed and one skipped give created 3
    // and skipped 1. The item itself still shows the exact outcome.
    if (item.Outcome == kOutcomeCreated || item.Outcome == kOutcomeRenamed) ++created;
    if (item.Outcome == kOutcomeOverwritten) ++overwritten;
    if (item.Outcome == kOutcomeSkipped) ++skipped;
    if (item.Outcome == kOutcomeFailed) ++failed;
    api::BrokerImportResultDto dto;
    if (!item.Error.empty()) dto.error = std::move(item.Error);
    dto.name = std::move(item.Name);
    dto.outcome = api::BrokerImportOutcome(item.Outcome);
    dto.sourceName = std::move(item.SourceName);
    dto.type = api::BrokerType(item.Type);
    if (!item.Warnings.empty()) dto.warnings = std::move(item.Warnings);
    r.items->push_back(std::move(dto));
  }
  r.createdCount = created;
  r.overwrittenCount = overwritten;
  r.skippedCount = skipped;
  r.failedCount = failed;
  // Runs once for the whole import, even if each item was skipped or failed, since the counts are
  // part of the record.
  AfterChange(ctx, "IMPORT_BROKERS",
              {{"created", std::to_string(created)},
               {"overwritten", std::to_string(overwritten)},
               {"skipped", std::to_string(skipped)},
               {"failed", std::to_string(failed)}});
  return api::ImportBrokersResponseObject(std::move(r));
}

}  // namespace zevu::core::brokers
