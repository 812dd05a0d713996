// Reading Logiqx DAT files with libxml2's push parser and SAX callbacks: no tree is built, so
// a DAT of any length takes memory only for its entries.
#include "verify/DatFile.h"

#include "verify/SharedLibraries.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace snipwell {

namespace {

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int Get() const { return fd_; }

private:
  int fd_;
};

std::string_view Text(const xmlChar *text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char *>(text));
}

// An attribute's value as the document means it. With entities not substituted (no
// XML_PARSE_NOENT) the parser hands every "&" of a value on as the character reference "&#38;"
// and everything else decoded, so that reference is all there is left to decode.
std::string AttributeText(std::string_view value) {
  constexpr std::string_view Ampersand = "&#38;";
  std::string text;
  for (size_t at = 0;;) {
    const size_t found = value.find(Ampersand, at);
    text.append(value.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos)
      return text;
    text += '&';
    at = found + Ampersand.size();
  }
}

// A value of hex digits of exactly the digest's width.
template <size_t N> bool ParseHex(std::string_view text, std::array<uint8_t, N> &bytes) {
  if (text.size() != 2 * N)
    return false;
  for (size_t i = 0; i < N; ++i) {
    const char *first = text.data() + 2 * i;
    if (std::from_chars(first, first + 2, bytes[i], 16).ptr != first + 2)
      return false;
  }
  return true;
}

class DatParser {
public:
  explicit DatParser(const XmlApi &xml) : xml_(xml) {}

  DatFile Parse(int fd, const std::string &path) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &DatParser::StartElement;
    sax.endElementNs = &DatParser::EndElement;
    sax.entityDecl = &DatParser::EntityDeclared;
    sax.unparsedEntityDecl = &DatParser::UnparsedEntityDeclared;
    sax.serror = &DatParser::ParserError;

    struct FreeParser {
      const XmlApi *Xml;
      void operator()(xmlParserCtxt *context) const {
        if (context->myDoc != nullptr)
          Xml->FreeDoc(context->myDoc);
        Xml->FreeParser(context);
      }
    };
    std::unique_ptr<xmlParserCtxt, FreeParser> context(xml_.CreatePushParser(&sax, this, nullptr, 0, path.c_str()),
                                                       FreeParser{&xml_});
    if (!context)
      throw DatError("the XML parser could not be started");
    context_ = context.get();
    // No network, no external DTD (nothing asks for one without XML_PARSE_DTDLOAD), entities
    // kept as references (no XML_PARSE_NOENT); messages come to ParserError alone.
    xml_.UseOptions(context_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);

    std::vector<char> block(65536);
    for (bool first = true;; first = false) {
      const ssize_t got = ::read(fd, block.data(), block.size());
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        throw DatError(std::string("read error: ") + std::strerror(errno));
      if (got == 0 && first)
        throw DatError("the file is empty");
      xml_.ParseChunk(context_, block.data(), static_cast<int>(got), got == 0 ? 1 : 0);
      if (got == 0 || !error_.empty())
        break;
    }
    if (!error_.empty())
      throw DatError(error_);
    if (context_->wellFormed == 0)
      throw DatError("the file is not well-formed XML");
    if (!sawRoot_)
      throw DatError("the file holds no XML element");
    if (dat_.Entries.empty())
      throw DatError("no rom element has a size and a CRC32");
    return std::move(dat_);
  }

private:
  static DatParser &Self(void *user) { return *static_cast<DatParser *>(user); }

  int Line() const { return context_->input != nullptr ? context_->input->line : 0; }

  // Keeps the first problem and stops the parser.
  void Fail(std::string message, int line) {
    if (!error_.empty())
      return;
    error_ = line > 0 ? "line " + std::to_string(line) + ": " + std::move(message) : std::move(message);
    xml_.StopParser(context_);
  }

  static void ParserError(void *user, xmlErrorPtr error) {
    if (error == nullptr || error->level < XML_ERR_ERROR)
      return;
    std::string message = error->message != nullptr ? error->message : "XML error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    Self(user).Fail(message, error->line);
  }

  static void EntityDeclared(void *user, const xmlChar *name, int, const xmlChar *, const xmlChar *, xmlChar *) {
    DatParser &self = Self(user);
    self.Fail("the document declares an entity (\"" + std::string(Text(name)) + "\"), which a DAT never does",
              self.Line());
  }
  static void UnparsedEntityDeclared(void *user, const xmlChar *name, const xmlChar *, const xmlChar *,
                                     const xmlChar *) {
    EntityDeclared(user, name, 0, nullptr, nullptr, nullptr);
  }

  // Attribute i of a SAX2 attribute list (5 pointers each: name, prefix, URI, value, value end).
  static std::string_view AttributeName(const xmlChar **attributes, int i) { return Text(attributes[5 * i]); }
  static std::string_view AttributeValue(const xmlChar **attributes, int i) {
    const auto *begin = reinterpret_cast<const char *>(attributes[5 * i + 3]);
    const auto *end = reinterpret_cast<const char *>(attributes[5 * i + 4]);
    return std::string_view(begin, static_cast<size_t>(end - begin));
  }

  static void StartElement(void *user, const xmlChar *localName, const xmlChar *, const xmlChar *, int,
                           const xmlChar **, int attributeCount, int, const xmlChar **attributes) {
    Self(user).Start(Text(localName), attributeCount, attributes);
  }
  static void EndElement(void *user, const xmlChar *, const xmlChar *, const xmlChar *) {
    DatParser &self = Self(user);
    if (self.depth_ == 2)
      self.game_.clear();
    --self.depth_;
  }

  void Start(std::string_view name, int attributeCount, const xmlChar **attributes) {
    ++depth_;
    if (depth_ == 1) {
      sawRoot_ = true;
      if (name != "datafile")
        Fail("the root element is <" + std::string(name) + ">, not the <datafile> of a Logiqx DAT", Line());
      return;
    }
    // datafile > game (or machine, as newer DATs call it) > rom; the header and anything else
    // are passed over.
    if (depth_ == 2) {
      inGame_ = name == "game" || name == "machine";
      for (int i = 0; inGame_ && i < attributeCount; ++i)
        if (AttributeName(attributes, i) == "name")
          game_ = AttributeText(AttributeValue(attributes, i));
      return;
    }
    if (depth_ == 3 && inGame_ && name == "rom")
      Rom(attributeCount, attributes);
  }

  void Rom(int attributeCount, const xmlChar **attributes) {
    DatEntry entry;
    entry.Game = game_;
    std::string_view size, crc, sha1, md5, status;
    for (int i = 0; i < attributeCount; ++i) {
      const std::string_view key = AttributeName(attributes, i), value = AttributeValue(attributes, i);
      if (key == "name")
        entry.Name = AttributeText(value);
      else if (key == "size")
        size = value;
      else if (key == "crc")
        crc = value;
      else if (key == "sha1")
        sha1 = value;
      else if (key == "md5")
        md5 = value;
      else if (key == "status")
        status = value;
    }
    const auto bad = [&](const char *what, std::string_view value, const char *expected) {
      Fail("the rom \"" + entry.Name + "\" has a bad " + what + " \"" + std::string(value) + "\" (" + expected +
               " expected)",
           Line());
    };
    if (!size.empty()) {
      const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), entry.Size);
      if (error != std::errc() || end != size.data() + size.size())
        return bad("size", size, "a decimal number of bytes");
    }
    if (!crc.empty()) {
      std::array<uint8_t, 4> bytes{};
      if (!ParseHex(crc, bytes))
        return bad("crc", crc, "8 hex digits");
      entry.Crc = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    }
    if (!sha1.empty() && !ParseHex(sha1, entry.Sha1.emplace()))
      return bad("sha1", sha1, "40 hex digits");
    if (!md5.empty() && !ParseHex(md5, entry.Md5.emplace()))
      return bad("md5", md5, "32 hex digits");
    // A rom that was never dumped has no checksums to compare with.
    if (size.empty() || crc.empty() || status == "nodump") {
      ++dat_.Unusable;
      return;
    }
    dat_.Entries.push_back(std::move(entry));
  }

  const XmlApi &xml_;
  xmlParserCtxt *context_ = nullptr;
  DatFile dat_;
  std::string error_;
  std::string game_;
  int depth_ = 0;
  bool sawRoot_ = false;
  bool inGame_ = false;
};

} // namespace

DatFile ReadDat(const std::string &path) {
  // O_NONBLOCK: a FIFO named like a DAT must not hang the open; only regular files are read.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0)
    throw DatError(std::strerror(errno));
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0)
    throw DatError(std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw DatError(S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
  ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  const XmlApi *xml = nullptr;
  try {
    xml = &LibXml2();
  } catch (const std::runtime_error &error) {
    throw DatError(error.what());
  }
  return DatParser(*xml).Parse(file.Get(), path);
}

} // namespace snipwell
