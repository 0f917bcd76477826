// Turns a folder of built web files into a table compiled into the shell.
//
//   embed_assets <input folder> <output .cc> <output blob>
//
// Every file is compressed with Brotli and appended to the blob, which the
// .cc file pulls in with the assembler's .incbin, so the table costs the
// compiler nothing however large the interface grows. The .cc file also
// holds the sorted index (path, content type, offset, sizes) and the script
// hashes that the pages' content-security policy needs. When the folder's
// listing (names, sizes, times) is the same as at the last run, nothing is
// written, so an unchanged interface costs no rebuild.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool StartsWith(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && std::equal(p.begin(), p.end(), s.begin());
}

// The content type of a file: by extension, with images and fonts recognised
// from their first bytes.
std::string ContentType(const std::string& path, const std::string& data) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  if (StartsWith(data, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (ext == ".bmp" || ext == ".png" || ext == ".ttf") {
    if (StartsWith(data, "BM")) return "image/bmp";
    if (StartsWith(data, std::string("\x00\x01\x00\x00", 4)) || StartsWith(data, "true"))
      return "font/ttf";
    if (StartsWith(data, "OTTO")) return "font/otf";
  }
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".txt") return "text/plain";
  if (ext == ".png") return "image/png";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".wasm") return "application/wasm";
  return "application/octet-stream";
}

std::string Sha256Source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Hashes of the inline scripts of a page: every <script> element without a
// src attribute, its text exactly as it stands between the tags.
std::vector<std::string> InlineScriptHashes(const std::string& html) {
  std::vector<std::string> out;
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    size_t name_end = pos + 7;
    if (name_end < lower.size() && lower[name_end] != '>' && !std::isspace(static_cast<unsigned char>(lower[name_end]))) {
      pos = name_end;
      continue;  // another element, e.g. <scripts>
    }
    size_t tag_end = lower.find('>', name_end);
    if (tag_end == std::string::npos) break;
    std::string attrs = lower.substr(name_end, tag_end - name_end);
    bool has_src = false;
    for (size_t a = attrs.find("src"); a != std::string::npos; a = attrs.find("src", a + 3)) {
      bool word_start = a == 0 || std::isspace(static_cast<unsigned char>(attrs[a - 1]));
      size_t e = a + 3;
      while (e < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[e]))) ++e;
      if (word_start && e < attrs.size() && attrs[e] == '=') has_src = true;
    }
    size_t body = tag_end + 1;
    size_t close = lower.find("</script", body);
    if (close == std::string::npos) break;
    if (!has_src) out.push_back(Sha256Source(std::string_view(html).substr(body, close - body)));
    pos = close + 8;
  }
  return out;
}

std::string CString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Entry {
  std::string key;
  std::string type;
  size_t offset = 0;
  size_t stored = 0;
  size_t size = 0;
  std::vector<std::string> page_hashes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <folder> <out.cc> <out.blob>\n";
    return 2;
  }
  fs::path root = argv[1];
  int quality = 9;
  if (const char* q = std::getenv("ZEVU_BROTLI_QUALITY")) quality = std::atoi(q);

  if (!fs::is_directory(root)) {
    std::cerr << "embed_assets: " << root << " is not a folder (was the web interface built?)\n";
    return 1;
  }
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::string fingerprint = std::to_string(quality) + "\n";
  {
    // A new generator writes the table anew too.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      fingerprint += std::to_string(fs::file_size(self, ec)) + "\t" +
                     std::to_string(fs::last_write_time(self, ec).time_since_epoch().count()) + "\n";
    }
  }
  for (const auto& p : files) {
    auto t = fs::last_write_time(p).time_since_epoch().count();
    fingerprint += p.generic_string() + "\t" + std::to_string(fs::file_size(p)) + "\t" + std::to_string(t) + "\n";
  }
  fs::path stamp = std::string(argv[2]) + ".stamp";
  if (fs::exists(argv[2]) && fs::exists(argv[3]) && fs::exists(stamp) && ReadAll(stamp) == fingerprint) {
    return 0;
  }
  std::vector<Entry> entries;
  std::vector<std::string> script_hashes;
  std::string blob;
  for (const auto& p : files) {
    std::string data = ReadAll(p);
    Entry e;
    e.key = "/" + fs::relative(p, root).generic_string();
    e.type = ContentType(e.key, data);
    e.size = data.size();
    if (e.type == "text/html") e.page_hashes = InlineScriptHashes(data);
    if (e.type == "text/javascript") script_hashes.push_back(Sha256Source(data));
    size_t cap = BrotliEncoderMaxCompressedSize(data.size());
    if (cap == 0) cap = data.size() + 1024;
    std::string out(cap, '\0');
    size_t out_size = cap;
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
      std::cerr << "embed_assets: cannot compress " << p << "\n";
      return 1;
    }
    e.offset = blob.size();
    e.stored = out_size;
    blob.append(out.data(), out_size);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.key < b.key; });
  std::sort(script_hashes.begin(), script_hashes.end());
  script_hashes.erase(std::unique(script_hashes.begin(), script_hashes.end()), script_hashes.end());

  {
    std::ofstream b(argv[3], std::ios::binary);
    b.write(blob.data(), static_cast<std::streamsize>(blob.size()));
  }
  std::ofstream cc(argv[2]);
  cc << "// Written by embed_assets from the built web interface; do not edit.\n"
     << "#include \"apps/zevu-desktop/src/lib/assets_table.h\"\n\n"
     << "__asm__(\n"
     << "    \".section .rodata.zevu_assets,\\\"a\\\"\\n\"\n"
     << "    \".balign 16\\n\"\n"
     << "    \".globl zevu_assets_blob\\n\"\n"
     << "    \"zevu_assets_blob:\\n\"\n"
     << "    \".incbin \\\"" << fs::absolute(argv[3]).string() << "\\\"\\n\"\n"
     << "    \".byte 0\\n\"\n"
     << "    \".previous\\n\");\n\n"
     << "extern \"C\" const unsigned char zevu_assets_blob[];\n\n"
     << "namespace zevu::desktop {\nnamespace {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    cc << "const char* const kPageHashes" << i << "[] = {";
    for (auto& h : entries[i].page_hashes) cc << CString(h) << ", ";
    cc << "nullptr};\n";
  }
  cc << "const AssetEntry kEntries[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    cc << "  {" << CString(e.key) << ", " << CString(e.type) << ", " << e.offset << "u, " << e.stored
       << "u, " << e.size << "u, kPageHashes" << i << "},\n";
  }
  if (entries.empty()) cc << "  {\"\", \"\", 0u, 0u, 0u, nullptr},\n";
  cc << "};\n";
  cc << "const char* const kScriptHashes[] = {";
  for (auto& h : script_hashes) cc << CString(h) << ", ";
  cc << "nullptr};\n";
  cc << "}  // namespace\n\n"
     << "const AssetTable& EmbeddedAssets() {\n"
     << "  static const AssetTable table{kEntries, " << entries.size()
     << "u, zevu_assets_blob, kScriptHashes};\n"
     << "  return table;\n}\n\n}  // namespace zevu::desktop\n";
  cc.close();
  std::ofstream(stamp) << fingerprint;
  std::cout << "embed_assets: " << entries.size() << " files, " << blob.size() << " bytes stored\n";
  return 0;
}
