// ZIP and 7z archives written with libarchive for tests, and small byte-level helpers.
#pragma once

#include "archives/Utf8Locale.h"
#include "support/TempDir.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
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

// Writes bytes as the parts of a set, as 7-Zip cuts its volumes: stem + ".001", ".002" ... of at
// most partSize bytes each. Returns their paths.
inline std::vector<std::string> WriteParts(const std::string &stem, const Bytes &bytes, size_t partSize) {
  std::vector<std::string> paths;
  for (size_t at = 0, n = 1; at < bytes.size(); at += partSize, ++n) {
    std::string number = std::to_string(n);
    number.insert(0, 3 - std::min<size_t>(3, number.size()), '0');
    const Bytes part(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + partSize)));
    std::ofstream out(stem + "." + number, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(part.data()), static_cast<std::streamsize>(part.size()));
    if (!out)
      throw std::runtime_error("cannot write " + stem + "." + number);
    paths.push_back(stem + "." + number);
  }
  return paths;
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

// A ZIP archive cut into disk files as Info-ZIP's "zip -s" cuts it: the first disk starts with
// the spanning signature, the last holds the central directory, whose end record says which
// disk it is (APPNOTE 8.5). Writes stem.z01 and stem.zip; returns the path of the latter.
inline std::string WriteSplitZip(const TempDir &dir, const std::string &stem, const std::vector<ArchiveItem> &items) {
  const std::string whole = dir / (stem + "-whole.zip");
  WriteArchive(whole, Format::Zip, items, "zip:compression=store");
  const Bytes bytes = ReadAll(whole);
  const size_t directory = Find(bytes, Bytes{'P', 'K', 1, 2});
  const size_t cut = directory / 2;
  Bytes first = {'P', 'K', 7, 8};
  first.insert(first.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  Bytes last(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
  const size_t end = Find(last, Bytes{'P', 'K', 5, 6});
  auto put16 = [&last](size_t at, uint16_t v) {
    last[at] = static_cast<uint8_t>(v);
    last[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(end + 4, 1); // this disk
  put16(end + 6, 1); // the disk where the central directory starts
  const uint32_t offset = static_cast<uint32_t>(directory - cut);
  for (int b = 0; b < 4; ++b)
    last[end + 16 + b] = static_cast<uint8_t>(offset >> (8 * b));
  std::filesystem::remove(whole);
  dir.Write(stem + ".z01", first);
  return dir.Write(stem + ".zip", last);
}

// A 7z archive of 58 bytes whose header declares one folder of 100,000,000 streams (libarchive
// 3.6 fills a table of that many sizes, some 500 MB, before it finds the header short). Built
// after the 7z format description: signature header, one packed byte, then the header.
inline Bytes SevenZipDeclaringHugeCounts() {
  auto crc = [](const Bytes &bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes)
      for (int k = 0; k < 8; ++k, b >>= 1)
        c = ((c ^ b) & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return ~c;
  };
  auto le = [](Bytes &out, uint64_t v, int size) {
    for (int i = 0; i < size; ++i)
      out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Header, MainStreamsInfo: PackInfo (at 0, one stream of 1 byte), UnPackInfo (one folder of
  // one copy coder unpacking to 1 byte), SubStreamsInfo: NumUnPackStream 100,000,000 (NUMBER
  // E5 00 E1 F5), then the ends.
  const Bytes header = {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x01, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01,
                        0x00, 0x0C, 0x01, 0x00, 0x08, 0x0D, 0xE5, 0x00, 0xE1, 0xF5, 0x00, 0x00, 0x00};
  Bytes start;
  le(start, 1, 8);
  le(start, header.size(), 8);
  le(start, crc(header), 4);
  Bytes out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  le(out, crc(start), 4);
  out.insert(out.end(), start.begin(), start.end());
  out.push_back(0);
  out.insert(out.end(), header.begin(), header.end());
  return out;
}

} // namespace snipwell::test
