// ZIP and 7z archives written with libarchive for tests, and small byte-level helpers.
#pragma once

#include "archives/Utf8Locale.h"
#include "support/TempDir.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace snipwell::test {

struct ArchiveItem {
  ArchiveItem(std::string name, Bytes data, std::string linkTarget = {})
      : Name(std::move(name)), Data(std::move(data)), LinkTarget(std::move(linkTarget)) {}

  std::string Name;
  Bytes Data;
  std::string LinkTarget; // set: the item is a symbolic link to it
};

enum class Format { Zip, SevenZip };

// Writes items into path; names are UTF-8 (a ZIP marks non-ASCII names as UTF-8). options are
// libarchive writer options ("zip:compression=store"); a passphrase encrypts the entries (ZIP
// only).
inline void WriteArchive(const std::string &path, Format format, const std::vector<ArchiveItem> &items,
                         const std::string &options = "", const std::string &passphrase = "") {
  struct Free {
    void operator()(archive *a) const { archive_write_free(a); }
  };
  // The writers convert names through the thread's locale; under "C" the 7z writer would store
  // every non-ASCII name as an empty one.
  Utf8Scope utf8;
  std::unique_ptr<archive, Free> writer(archive_write_new());
  auto check = [&](int result, const char *what) {
    if (result != ARCHIVE_OK)
      throw std::runtime_error(std::string(what) + ": " + (archive_error_string(writer.get()) ?: "?"));
  };
  check(format == Format::Zip ? archive_write_set_format_zip(writer.get())
                              : archive_write_set_format_7zip(writer.get()),
        "format");
  const std::string allOptions =
      !options.empty() ? options : (format == Format::SevenZip ? "7zip:compression=lzma2" : "");
  if (!allOptions.empty())
    check(archive_write_set_options(writer.get(), allOptions.c_str()), "options");
  if (!passphrase.empty()) {
    check(archive_write_set_options(writer.get(), "zip:encryption=zipcrypt"), "encryption");
    check(archive_write_set_passphrase(writer.get(), passphrase.c_str()), "passphrase");
  }
  check(archive_write_open_filename(writer.get(), path.c_str()), "open");
  for (const ArchiveItem &item : items) {
    std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), item.Name.c_str());
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    if (!item.LinkTarget.empty()) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_perm(entry.get(), 0777);
      archive_entry_set_symlink(entry.get(), item.LinkTarget.c_str());
      archive_entry_set_size(entry.get(), 0);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0644);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.Data.size()));
    }
    check(archive_write_header(writer.get(), entry.get()), "header");
    if (item.LinkTarget.empty() && !item.Data.empty() &&
        archive_write_data(writer.get(), item.Data.data(), item.Data.size()) !=
            static_cast<la_ssize_t>(item.Data.size()))
      throw std::runtime_error("data");
  }
  check(archive_write_close(writer.get()), "close");
}

// Writes content to path (an absolute path) and returns the path.
inline std::string WriteFile(const std::string &path, const Bytes &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
  return path;
}

// The recorded (uncompressed) size of the one entry of a ZIP that WriteArchive wrote, set in
// all three places that record it: the local header, the data descriptor and the central
// directory (offsets from the ZIP format's tables).
inline void SetZipRecordedSize(Bytes &zip, uint32_t size) {
  auto put = [&zip, size](size_t offset) {
    for (int b = 0; b < 4; ++b)
      zip.at(offset + b) = static_cast<uint8_t>(size >> (8 * b));
  };
  auto find = [&zip](const Bytes &signature) {
    const auto it = std::search(zip.begin(), zip.end(), signature.begin(), signature.end());
    if (it == zip.end())
      throw std::runtime_error("ZIP record not found");
    return static_cast<size_t>(it - zip.begin());
  };
  put(22);
  put(find(Bytes{'P', 'K', 7, 8}) + 12);
  put(find(Bytes{'P', 'K', 1, 2}) + 24);
}

// Replaces every occurrence of from by to (of the same length) in bytes; returns how many.
inline size_t ReplaceBytes(Bytes &bytes, const std::string &from, const std::string &to) {
  if (from.size() != to.size())
    throw std::runtime_error("ReplaceBytes keeps the length");
  // As bytes: a char above 0x7F is negative and would never equal the byte.
  const Bytes needle(from.begin(), from.end()), replacement(to.begin(), to.end());
  size_t count = 0;
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), needle.begin(), needle.end())) != bytes.end();
       ++count)
    it = std::copy(replacement.begin(), replacement.end(), it);
  return count;
}

// Bytes that show their position, so a shifted or cut copy never equals the original.
inline Bytes Pattern(size_t size, uint8_t seed = 1) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>((i * 31 + seed) ^ (i >> 8));
  return data;
}

// The offset of the first occurrence of needle in haystack (throws when absent).
inline size_t Find(const Bytes &haystack, const Bytes &needle) {
  const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  if (it == haystack.end())
    throw std::runtime_error("pattern not found");
  return static_cast<size_t>(it - haystack.begin());
}

} // namespace snipwell::test
