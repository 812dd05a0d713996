// A temporary folder for a test, removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace snipwell::test {

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
  // mkdtemp replaces the six X characters in place and creates the folder, so the folder's actual
  // name is read back from the buffer that was modified.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "snipwell-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Removal errors are ignored so the destructor never throws.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is disabled, so only one object ever removes the folder.
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // The folder, ending in "/".
  std::string Folder() const { return path_.string() + "/"; }
  // Joins a name onto Folder(); for example, capture / "stdout" gives the folder path followed by
  // stdout.
  std::string operator/(const std::string &name) const { return Folder() + name; }

  // Creates any missing parent folders first, so names with subfolders work. Returns the full
  // path, and throws if the write fails.
  std::string Write(const std::string &name, const Bytes &content) const {
    const std::string path = Folder() + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
    if (!out)
      throw std::runtime_error("cannot write " + path);
    return path;
  }

private:
  std::filesystem::path path_;
};

inline Bytes ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration. A file that cannot
  // be opened gives empty Bytes.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string &path) {
  return std::filesystem::exists(path);
}

} // namespace snipwell::test
