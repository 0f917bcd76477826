#include "libs/store/repository/users.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "libs/common/json/writer.h"
#include "libs/store/errors.h"
#include "libs/store/migrate/utils.h"
#include "libs/store/repository/support.h"

namespace zevu::store::repository {
namespace {

using internal::TrimBlanks;
using migrate::ColumnExists;
using migrate::TableExists;

constexpr std::string_view kUserColumns =
    "SELECT id, login, last_login, COALESCE(settings, '{}') AS settings FROM users ";

Result<UserEntity> ScanUser(const Row& row) {
  UserEntity u;
  u.ID = row.Int(0);
  u.Login = row.Text(1);
  ZEVU_ASSIGN_OR_RETURN(u.LastLogin, internal::ReadTime(row, 2));
  u.Settings = row.Text(3);
  return u;
}

Result<std::vector<UserEntity>> ScanUsers(std::string_view op, Result<Rows> rows) {
  if (!rows) return Fail(Wrap(op, rows.error()));
  std::vector<UserEntity> out;
  for (const Row& row : *rows) {
    auto u = ScanUser(row);
    if (!u) return Fail(Wrap(op, u.error()));
    out.push_back(std::move(*u));
  }
  return out;
}

// A probe whose failure counts as absence.
bool Has(const DB& db, std::string_view table, std::string_view column) {
  auto r = ColumnExists(db, table, column);
  return r && *r;
}
bool HasTable(const DB& db, std::string_view table) {
  auto r = TableExists(db, table);
  return r && *r;
}

// Both users.profile_id and the profiles table; probe errors returned.
Result<bool> ProfilesAvailable(const DB& db) {
  ZEVU_ASSIGN_OR_RETURN(bool link, ColumnExists(db, "users", "profile_id"));
  if (!link) return false;
  return TableExists(db, "profiles");
}

std::string AvatarLink(std::string_view size) {
  return "CASE WHEN a.id IS NOT NULL THEN '/files/avatar/' || CAST(a.id AS TEXT) || '/" + std::string(size) +
         "' ELSE NULL END";
}

std::optional<std::string> TrimmedOrNone(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string_view t = TrimBlanks(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// --- plain user rows ---

Result<std::optional<UserEntity>> UserRepository::FindByLogin(const Context& ctx, const std::string& login) const {
  auto rows =
      ScanUsers("failed to find user by login", db_.Query(ctx, std::string(kUserColumns) + "WHERE login = ?", {login}));
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::nullopt;
  return std::move(rows->front());
}

Result<std::optional<UserEntity>> UserRepository::FindByID(const Context& ctx, int64_t id) const {
  auto rows = ScanUsers("failed to find user by id", db_.Query(ctx, std::string(kUserColumns) + "WHERE id = ?", {id}));
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::nullopt;
  return std::move(rows->front());
}

Result<std::vector<UserEntity>> UserRepository::FindAll(const Context& ctx) const {
  return ScanUsers("failed to find all users", db_.Query(ctx, std::string(kUserColumns) + "ORDER BY login"));
}

Result<std::vector<UserEntity>> UserRepository::Search(const Context& ctx, std::string_view text) const {
  return ScanUsers("failed to search users",
                   db_.Query(ctx, std::string(kUserColumns) + "WHERE LOWER(login) LIKE ? ESCAPE '\\' ORDER BY login",
                             {internal::ContainsPattern(text)}));
}

Status UserRepository::Save(const Context& ctx, UserEntity& u) const {
  if (u.ID != 0) {
    auto res = db_.Exec(ctx, "UPDATE users SET login = ?, last_login = ?, settings = ? WHERE id = ?",
                        {u.Login, internal::TimeArg(u.LastLogin), u.Settings, u.ID});
    if (!res) return Fail(Wrap("failed to update user", res.error()));
    return {};
  }
  auto res = db_.Exec(ctx, "INSERT INTO users (login, last_login, settings) VALUES (?, ?, ?)",
                      {u.Login, internal::TimeArg(u.LastLogin), u.Settings});
  if (!res) return Fail(Wrap("failed to insert user", res.error()));
  u.ID = res->last_insert_id;
  return {};
}

Status UserRepository::UpdateLastLogin(const Context& ctx, int64_t id, const std::string& last_login) const {
  auto res = db_.Exec(ctx, "UPDATE users SET last_login = ? WHERE id = ?", {last_login, id});
  if (!res) return Fail(Wrap("failed to update last login", res.error()));
  return {};
}

// --- profiles ---

Result<std::optional<UserShortProfile>> UserRepository::FindShortProfileByLogin(const Context& ctx,
                                                                                std::string_view login) const {
  const std::string trimmed(TrimBlanks(login));
  if (trimmed.empty()) return std::nullopt;
  ZEVU_ASSIGN_OR_RETURN(bool profiles, ProfilesAvailable(db_));
  if (!profiles) {
    ZEVU_ASSIGN_OR_RETURN(auto user, FindByLogin(ctx, trimmed));
    if (!user) return std::nullopt;
    return UserShortProfile{.ID = user->ID, .Login = user->Login};
  }
  const bool avatars = HasTable(db_, "avatars");
  std::string avatar = "CAST(NULL AS TEXT)";
  if (avatars) avatar = Has(db_, "avatars", "small_image_link") ? "a.small_image_link" : AvatarLink("small");
  std::string sql = "SELECT u.id, u.login, p.name AS prof_name, p.surname AS prof_surname, p.role AS prof_role, " +
                    avatar + " AS prof_avatar FROM users u LEFT JOIN profiles p ON u.profile_id = p.id";
  if (avatars) sql += " LEFT JOIN avatars a ON p.avatar_id = a.id";
  sql += " WHERE u.login = ?";
  auto row = db_.QueryRow(ctx, sql, {trimmed});
  if (!row) return Fail(Wrap("failed to load short profile", row.error()));
  if (!row->has_value()) return std::nullopt;
  const Row& r = **row;
  return UserShortProfile{.ID = r.Int(0),
                          .Login = r.Text(1),
                          .Name = TrimmedOrNone(r.NullableText(2)),
                          .Surname = TrimmedOrNone(r.NullableText(3)),
                          .Role = TrimmedOrNone(r.NullableText(4)),
                          .Avatar = TrimmedOrNone(r.NullableText(5))};
}

Result<std::optional<FullProfileRow>> UserRepository::FindFullProfileByUserID(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(bool profiles, ProfilesAvailable(db_));
  std::string sql;
  if (!profiles) {
    sql = "SELECT u.login, CAST(NULL AS BIGINT) AS profile_id, CAST(NULL AS BIGINT) AS profile_row_id";
    for (int i = 0; i < 13; ++i) sql += ", CAST(NULL AS TEXT)";
    sql += " FROM users u WHERE u.id = ?";
  } else {
    const std::string null_text = "CAST(NULL AS TEXT)";
    std::string skills = Has(db_, "profiles", "skills") ? "CAST(p.skills AS TEXT)" : null_text;
    std::string number = null_text, personal = null_text, corp = null_text, others = null_text, contacts_join;
    if (HasTable(db_, "contacts") && Has(db_, "profiles", "contacts_id")) {
      if (Has(db_, "contacts", "number")) {
        number = "c.number";
      } else if (Has(db_, "contacts", "phone_number")) {
        number = "c.phone_number";
      }
      if (Has(db_, "contacts", "personal_mail")) personal = "c.personal_mail";
      if (Has(db_, "contacts", "corp_mail")) corp = "c.corp_mail";
      if (Has(db_, "contacts", "others")) others = "CAST(c.others AS TEXT)";
      contacts_join = " LEFT JOIN contacts c ON p.contacts_id = c.id";
    }
    std::string small = null_text, large = null_text, avatars_join;
    if (HasTable(db_, "avatars")) {
      small = Has(db_, "avatars", "small_image_link") ? "a.small_image_link" : AvatarLink("small");
      large = Has(db_, "avatars", "large_image_link") ? "a.large_image_link" : AvatarLink("large");
      avatars_join = " LEFT JOIN avatars a ON p.avatar_id = a.id";
    }
    sql =
        "SELECT u.login, u.profile_id, p.id AS profile_row_id, p.name AS prof_name, p.surname AS prof_surname, "
        "p.description AS prof_description, p.role AS prof_role, p.address AS prof_address, " +
        skills + " AS prof_skills, " + number + " AS cont_number, " + personal + " AS cont_personal_mail, " + corp +
        " AS cont_corp_mail, " + others + " AS cont_others, " + small + " AS prof_avatar_small, " + large +
        " AS prof_avatar_large FROM users u LEFT JOIN profiles p ON u.profile_id = p.id" + contacts_join +
        avatars_join + " WHERE u.id = ?";
  }
  auto row = db_.QueryRow(ctx, sql, {id});
  if (!row) return Fail(Wrap("failed to load full profile", row.error()));
  if (!row->has_value()) return std::nullopt;
  const Row& r = **row;
  FullProfileRow p;
  p.Login = r.Text(0);
  p.ProfileID = r.NullableInt(1);
  p.ProfileRowID = r.NullableInt(2);
  std::optional<std::string>* texts[] = {&p.Name,     &p.Surname,    &p.Description, &p.Role,
                                         &p.Address,  &p.SkillsJSON, &p.ContNumber,  &p.ContPersonal,
                                         &p.ContCorp, &p.ContOthers, &p.AvatarSmall, &p.AvatarLarge};
  for (size_t i = 0; i < std::size(texts); ++i) *texts[i] = r.NullableText(3 + i);
  return p;
}

namespace {

struct profileWriteSchema {
  std::map<std::string, bool> columns;  // name, surname, description, role, address
  bool skills = false, contacts_id = false, avatar_id = false, upload_date = false;
  bool contacts = false;
  std::string phone_column;  // "number", "phone_number" or empty
  bool personal_mail = false, corp_mail = false, others = false, contacts_upload_date = false;
};

Result<profileWriteSchema> resolveProfileWriteSchema(const DB& db) {
  ZEVU_ASSIGN_OR_RETURN(bool profiles, ProfilesAvailable(db));
  if (!profiles) return Fail(ErrProfileSchemaNotAvailable);
  profileWriteSchema s;
  for (const char* c : {"name", "surname", "description", "role", "address"}) {
    ZEVU_ASSIGN_OR_RETURN(s.columns[c], ColumnExists(db, "profiles", c));
  }
  ZEVU_ASSIGN_OR_RETURN(s.skills, ColumnExists(db, "profiles", "skills"));
  ZEVU_ASSIGN_OR_RETURN(s.contacts_id, ColumnExists(db, "profiles", "contacts_id"));
  ZEVU_ASSIGN_OR_RETURN(s.avatar_id, ColumnExists(db, "profiles", "avatar_id"));
  ZEVU_ASSIGN_OR_RETURN(s.upload_date, ColumnExists(db, "profiles", "upload_date"));
  ZEVU_ASSIGN_OR_RETURN(s.contacts, TableExists(db, "contacts"));
  if (s.contacts) {
    ZEVU_ASSIGN_OR_RETURN(bool number, ColumnExists(db, "contacts", "number"));
    if (number) {
      s.phone_column = "number";
    } else {
      ZEVU_ASSIGN_OR_RETURN(bool phone, ColumnExists(db, "contacts", "phone_number"));
      if (phone) s.phone_column = "phone_number";
    }
    ZEVU_ASSIGN_OR_RETURN(s.personal_mail, ColumnExists(db, "contacts", "personal_mail"));
    ZEVU_ASSIGN_OR_RETURN(s.corp_mail, ColumnExists(db, "contacts", "corp_mail"));
    ZEVU_ASSIGN_OR_RETURN(s.others, ColumnExists(db, "contacts", "others"));
    ZEVU_ASSIGN_OR_RETURN(s.contacts_upload_date, ColumnExists(db, "contacts", "upload_date"));
  }
  return s;
}

struct profileLinkRow {
  std::optional<int64_t> ProfileRowID, ContactsID, AvatarID;
};

struct ColumnValues {
  std::vector<std::string> names;
  std::vector<Arg> values;
  void Add(std::string name, Arg v) {
    names.push_back(std::move(name));
    values.push_back(std::move(v));
  }
  std::string SetList() const {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n + " = ?";
    return out;
  }
  std::string NameList() const {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
  }
  std::string Marks() const {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += i == 0 ? "?" : ",?";
    return out;
  }
};

Arg TextOrNull(const std::optional<std::string>& s) {
  auto t = TrimmedOrNone(s);
  if (!t) return nullptr;
  return *t;
}

Result<std::string> JsonArray(const std::vector<std::string>& items) {
  std::string out;
  json::Writer w(out);
  w.BeginArray();
  for (const std::string& s : items) w.String(s);
  w.EndArray();
  if (!w.ok()) return Fail(*w.error());
  return out;
}

Result<std::string> JsonObject(const std::map<std::string, std::string>& m) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  for (const auto& [k, v] : m) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
  if (!w.ok()) return Fail(*w.error());
  return out;
}

}  // namespace

Status UserRepository::UpdateFullProfileByUserID(const Context& ctx, int64_t id, const ProfileInput& profile) const {
  // Every probe runs before the transaction holds the one connection.
  ZEVU_ASSIGN_OR_RETURN(profileWriteSchema s, resolveProfileWriteSchema(db_));
  return internal::InTx(db_, ctx, [&](Tx& tx) -> Status {
    profileLinkRow link;
    auto row = tx.QueryRow(ctx,
                           "SELECT p.id AS profile_row_id, p.contacts_id, p.avatar_id FROM users u "
                           "LEFT JOIN profiles p ON u.profile_id = p.id WHERE u.id = ?",
                           {id});
    if (!row) return Fail(Wrap("load profile links", row.error()));
    if (row->has_value()) link = {(*row)->NullableInt(0), (*row)->NullableInt(1), (*row)->NullableInt(2)};
    const Arg upload = internal::TimeArg(internal::Now());

    std::optional<int64_t> contacts_id;
    if (s.contacts) {
      const ContactsInput none;
      const ContactsInput& c = profile.Contacts ? *profile.Contacts : none;
      ColumnValues cols;
      if (!s.phone_column.empty()) cols.Add(s.phone_column, TextOrNull(c.Number));
      if (s.personal_mail) cols.Add("personal_mail", TextOrNull(c.PersonalMail));
      if (s.corp_mail) cols.Add("corp_mail", TextOrNull(c.CorpMail));
      if (s.others) {
        Arg others = nullptr;
        if (c.Others && !c.Others->empty()) {
          ZEVU_ASSIGN_OR_RETURN(std::string text, JsonObject(*c.Others));
          others = text;
        }
        cols.Add("others", std::move(others));
      }
      if (s.contacts_upload_date) cols.Add("upload_date", upload);
      if (!cols.names.empty()) {
        if (link.ContactsID && *link.ContactsID > 0) {
          std::vector<Arg> args = cols.values;
          args.emplace_back(*link.ContactsID);
          auto res = tx.Exec(ctx, "UPDATE contacts SET " + cols.SetList() + " WHERE id = ?", std::move(args));
          if (!res) return Fail(Wrap("update contacts", res.error()));
          contacts_id = link.ContactsID;
        } else {
          auto res =
              tx.Exec(ctx, "INSERT INTO contacts (" + cols.NameList() + ") VALUES (" + cols.Marks() + ")", cols.values);
          if (!res) return Fail(Wrap("insert contacts", res.error()));
          contacts_id = res->last_insert_id;
        }
      }
    }

    ColumnValues cols;
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {{"name", &profile.Name},
                                                                               {"surname", &profile.Surname},
                                                                               {"description", &profile.Description},
                                                                               {"role", &profile.Role},
                                                                               {"address", &profile.Address}};
    for (const auto& [name, value] : texts) {
      if (s.columns[name]) cols.Add(name, TextOrNull(*value));
    }
    if (s.skills) {
      Arg skills = nullptr;
      if (profile.Skills && !profile.Skills->empty()) {
        ZEVU_ASSIGN_OR_RETURN(std::string text, JsonArray(*profile.Skills));
        skills = text;
      }
      cols.Add("skills", std::move(skills));
    }
    if (s.contacts_id && contacts_id) cols.Add("contacts_id", *contacts_id);
    if (s.avatar_id && link.AvatarID) cols.Add("avatar_id", *link.AvatarID);
    if (s.upload_date) cols.Add("upload_date", upload);
    if (cols.names.empty()) return Fail("no writable profile columns");

    if (link.ProfileRowID && *link.ProfileRowID != 0) {
      std::vector<Arg> args = cols.values;
      args.emplace_back(*link.ProfileRowID);
      auto res = tx.Exec(ctx, "UPDATE profiles SET " + cols.SetList() + " WHERE id = ?", std::move(args));
      if (!res) return Fail(Wrap("update profile", res.error()));
      return {};
    }
    ZEVU_ASSIGN_OR_RETURN(
        ExecResult inserted,
        tx.Exec(ctx, "INSERT INTO profiles (" + cols.NameList() + ") VALUES (" + cols.Marks() + ")", cols.values));
    auto res = tx.Exec(ctx, "UPDATE users SET profile_id = ? WHERE id = ?", {inserted.last_insert_id, id});
    if (!res) return Fail(Wrap("link profile to user", res.error()));
    return {};
  });
}

// --- avatar pictures ---

std::string contentTypeForExt(std::string_view ext) {
  const std::string e = Lower(ext);
  if (e == ".gif") return "image/gif";
  if (e == ".jpg" || e == ".jpeg") return "image/jpeg";
  if (e == ".png") return "image/png";
  if (e == ".webp") return "image/webp";
  return "application/octet-stream";
}

std::string mimeFromStoredContentType(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  if (t.empty()) return "application/octet-stream";
  if (t.find('/') != std::string_view::npos) return std::string(t);
  std::string l = Lower(t);
  if (!l.empty() && l.front() == '.') l.erase(0, 1);
  return contentTypeForExt("." + l);
}

Result<bool> AvatarImageRepository::avatarsAvailable(const Context&) const { return TableExists(db_, "avatars"); }

Result<AvatarImage> AvatarImageRepository::LoadAvatarImage(const Context& ctx, std::string_view suffix) const {
  auto available = avatarsAvailable(ctx);
  if (!available || !*available) return Fail(NotFound(kAvatarImageNotFound));
  ZEVU_ASSIGN_OR_RETURN(bool small, ColumnExists(db_, "avatars", "small_image"));
  ZEVU_ASSIGN_OR_RETURN(bool large, ColumnExists(db_, "avatars", "large_image"));
  if (!small && !large) return Fail(NotFound(kAvatarImageNotFound));
  if (!Has(db_, "avatars", "title")) return Fail(NotFound(kAvatarImageNotFound));

  size_t b = suffix.find_first_not_of('/');
  if (b == std::string_view::npos) return Fail(NotFound(kAvatarImageNotFound));
  std::string_view trimmed = suffix.substr(b, suffix.find_last_not_of('/') - b + 1);
  size_t slash = trimmed.find('/');
  if (slash == std::string_view::npos) return Fail(NotFound(kAvatarImageNotFound));
  const std::string size = Lower(trimmed.substr(0, slash));
  const std::string title(trimmed.substr(slash + 1));
  if (title.empty() || title.find("..") != std::string::npos) return Fail(NotFound(kAvatarImageNotFound));
  std::string column;
  if (size == "large" && large) {
    column = "large_image";
  } else if (size == "small" && small) {
    column = "small_image";
  } else {
    return Fail(NotFound(kAvatarImageNotFound));
  }
  ZEVU_ASSIGN_OR_RETURN(bool has_type, ColumnExists(db_, "avatars", "content_type"));
  const std::string sql = "SELECT " + column + " AS img, " + (has_type ? "content_type" : "''") +
                          " AS content_type FROM avatars WHERE title = ? LIMIT 1";
  auto row = db_.QueryRow(ctx, sql, {title});
  if (!row) return Fail(Wrap("avatar image query", row.error()));
  if (!row->has_value()) return Fail(NotFound(kAvatarImageNotFound));
  AvatarImage img{(*row)->Blob(0), mimeFromStoredContentType((*row)->Text(1))};
  if (img.data.empty()) return Fail(NotFound(kAvatarImageNotFound));
  if (img.content_type == "application/octet-stream") {
    std::string_view last = title;
    if (size_t s = last.rfind('/'); s != std::string_view::npos) last = last.substr(s + 1);
    size_t dot = last.rfind('.');
    img.content_type = contentTypeForExt(dot == std::string_view::npos ? std::string_view() : last.substr(dot));
  }
  return img;
}

namespace {

// Writes `data` to `path` with mode 0644, replacing what is there.
bool WriteFile(const std::filesystem::path& path, const Bytes& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

}  // namespace

Status AvatarImageRepository::MaterializeAvatarFiles(const Context& ctx, std::string_view root) const {
  namespace fs = std::filesystem;
  auto available = avatarsAvailable(ctx);
  if (!available || !*available) return {};
  ZEVU_ASSIGN_OR_RETURN(bool small, ColumnExists(db_, "avatars", "small_image"));
  ZEVU_ASSIGN_OR_RETURN(bool large, ColumnExists(db_, "avatars", "large_image"));
  if (!Has(db_, "avatars", "title")) return {};
  if (!small && !large) return {};

  std::error_code ec;
  fs::path base = fs::absolute(fs::path(std::string(TrimBlanks(root))), ec);
  if (ec) return Fail("materialize avatars: " + ec.message());
  const fs::path images = base / "resources" / "images";
  for (const char* sub : {"small", "large"}) {
    const fs::path dir = images / sub;
    fs::create_directories(dir, ec);
    if (ec) return Fail("mkdir " + dir.string() + ": " + ec.message());
    fs::permissions(dir, fs::perms(0755), ec);
  }

  std::string sql = "SELECT title";
  if (small) sql += ", small_image";
  if (large) sql += ", large_image";
  sql += " FROM avatars";
  auto rows = db_.Query(ctx, sql);
  if (!rows) return Fail(Wrap("list avatars", rows.error()));
  const int small_i = rows->ColumnIndex("small_image"), large_i = rows->ColumnIndex("large_image");
  for (const Row& row : *rows) {
    std::string title;
    if (auto* s = std::get_if<std::string>(&row.at(0))) title = *s;
    title = std::string(TrimBlanks(title));
    if (title.empty() || title.find("..") != std::string::npos) continue;
    std::string name = title.substr(title.rfind('/') == std::string::npos ? 0 : title.rfind('/') + 1);
    if (name.empty()) continue;
    auto write = [&](int i, const char* sub) {
      if (i < 0) return;
      const Bytes* data = std::get_if<Bytes>(&row.at(static_cast<size_t>(i)));
      if (data == nullptr || data->empty()) return;
      (void)WriteFile(images / sub / name, *data);
    };
    write(small_i, "small");
    write(large_i, "large");
  }
  return {};
}

}  // namespace zevu::store::repository
