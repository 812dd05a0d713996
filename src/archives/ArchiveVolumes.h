// Archives in several files: which volume of a RAR set a file is, the parts of a 7z set beside
// its ".7z.001", and ZIP archives split over disks; and RAR files cut short, which the UnRAR
// library lists without a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace snipwell {

enum class RarVolume {
  NotAVolume, // a plain archive (or not one that starts with a RAR signature: the library judges)
  First,      // the first volume of a set: the set is listed and extracted from it
  Later,      // a later volume: its entries belong to the set of the first
};

// What the main header of the RAR archive at path says it is. A file that cannot be read, or
// whose main header cannot be read (encrypted, damaged), is NotAVolume: the library then says
// what is wrong when it opens it.
RarVolume ReadRarVolume(const std::string &path);

// Why the RAR archive (or volume) at path is not whole: its blocks, walked from the first by
// their declared sizes, run past the end of the file, or (RAR 5.0, where it is always written)
// the end-of-archive header is missing. Empty when it is whole, or when its headers cannot be
// walked (encrypted headers, no signature at the start): the library judges those.
std::string RarCutShortProblem(const std::string &path);

// The parts of a 7z set: for a name ending in ".7z.001" (any case), that file and its later
// parts (".002", ".003" ... as long as the next one is there); for any other name, path alone.
std::vector<std::string> SevenZipParts(const std::string &path);

// True for a name ending in ".7z." and a number of three or more digits (any case): a part of
// a 7z set. IsLaterSevenZipPart: one of those other than the first (".001").
bool IsSevenZipPart(const std::string &name);
bool IsLaterSevenZipPart(const std::string &name);

// For a file that libarchive could not open as a ZIP archive: when its end of central directory
// says it is one disk of a set split over several files (a ".z01" ... set), why it cannot be read;
// empty otherwise.
std::string SplitZipProblem(const std::string &path);

} // namespace snipwell
