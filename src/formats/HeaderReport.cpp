// The ROM header report: the 50 lines that list every header field and banner title.
#include "formats/HeaderReport.h"

#include "io/FileSystem.h"
#include "io/Stream.h"

namespace snipwell {

namespace {

// The text box shows a header text only up to its first zero byte.
std::string UpToFirstZero(const std::string &text) {
  return text.substr(0, text.find('\0'));
}

// Field texts are one character per byte, code page unconverted; shown to a user, a byte of
// 0x80 and above stands for the Latin-1 character of that code. Converting keeps the line
// valid UTF-8.
std::string Latin1ToUtf8(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string HeaderText(const std::string &field) {
  return Latin1ToUtf8(UpToFirstZero(field));
}

std::string Title(const std::string &field) {
  return Latin1ToUtf8(StripControlChars(field));
}

// Every number as a signed 32-bit decimal.
std::string N(int32_t value) {
  return std::to_string(value);
}

} // namespace

std::vector<std::string> HeaderReportLines(const std::string &fileName, const HeaderInfo &header,
                                           const BannerInfo &banner) {
  const HeaderInfo &h = header;
  // The labels are the report's established texts, "Tittle" and "Flas" included.
  return {
      fileName,
      "---------------------------------",
      "",
      "Game Tittle: " + HeaderText(h.GameTitle),
      "Game Code: " + HeaderText(h.GameCode),
      "Game Head Marker Code: " + HeaderText(h.MakerCode),
      "Unit Code: " + N(h.UnitCode),
      "Device Code: " + N(h.DeviceCode),
      "Card Size: " + N(h.CardSize),
      "Rom Version: " + N(h.RomVersion),
      "Auto Start: " + N(h.AutoStart),
      "ARM9 Source: " + N(h.Arm9Source),
      "ARM9 Exec: " + N(h.Arm9Exec),
      "ARM9 Copy: " + N(h.Arm9Copy),
      "ARM9 Size: " + N(h.Arm9Size),
      "ARM7 Source: " + N(h.Arm7Source),
      "ARM7 Exec: " + N(h.Arm7Exec),
      "ARM7 Copy: " + N(h.Arm7Copy),
      "ARM7 Size: " + N(h.Arm7Size),
      "Filename Offset: " + N(h.FilenameOffset),
      "Filename Size: " + N(h.FilenameSize),
      "Fat Offset: " + N(h.FatOffset),
      "Fat Size: " + N(h.FatSize),
      "ARM9 Overlay Source: " + N(h.Arm9OverlaySource),
      "ARM9 Overlay Size: " + N(h.Arm9OverlaySize),
      "ARM7 Overlay Source: " + N(h.Arm7OverlaySource),
      "ARM7 Overlay Size: " + N(h.Arm7OverlaySize),
      "Control Flas Read: " + N(h.ControlFlagsRead),
      "Control Flags Init: " + N(h.ControlFlagsInit),
      "Icon and Titles: " + N(h.IconTitleOffset),
      "Secure CRC16: " + N(h.SecureCrc16),
      "Rom Timeout: " + N(h.RomTimeout),
      "ARM9 Unk: " + N(h.Arm9Unk),
      "ARM7 Unk: " + N(h.Arm7Unk),
      "Rom Size: " + N(h.RomSize),
      "Header Size: " + N(h.HeaderSize),
      "Logo CRC16: " + N(h.LogoCrc16),
      "Header CRC16: " + N(h.HeaderCrc16),
      "Real Header CRC16: " + N(h.RealHeaderCrc16),
      "\r\n",
      "Banner Info",
      "-----------",
      "Version: " + N(banner.Version),
      "Banner CRC16: " + N(banner.BannerCrc16),
      "Japanese Title: " + Title(banner.JapaneseTitle),
      "English Title: " + Title(banner.EnglishTitle),
      "French Title: " + Title(banner.FrenchTitle),
      "German Title: " + Title(banner.GermanTitle),
      "Italian Title: " + Title(banner.ItalianTitle),
      "Spanish Title: " + Title(banner.SpanishTitle),
  };
}

std::vector<std::string> BuildReport(const std::string &romPath) {
  HeaderInfo header;
  BannerInfo banner;
  {
    const std::unique_ptr<FileStream> file = FileStream::Open(romPath, FileMode::Read);
    header = ReadHeaderInfo(*file);
    banner = ReadBannerInfo(*file, header.IconTitleOffset);
    file->Close();
  }
  return HeaderReportLines(FileNamePart(romPath), header, banner);
}

} // namespace snipwell
