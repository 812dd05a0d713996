// Loading zlib, libcrypto and libxml2 on first use.
#include "verify/SharedLibraries.h"

#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace snipwell {

namespace {

// Opens a library for the rest of the process (its functions are kept in a table).
class Library {
public:
  // RTLD_NOW resolves all of the library's own symbols now, so a missing dependency fails here;
  // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
  explicit Library(const char *soname) : name_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
      throw std::runtime_error("cannot load " + name_ + ": " + LoaderMessage());
  }
  template <typename Function> void Resolve(Function &function, const char *symbol) {
    // A null address, whatever the reason, is taken as a missing function.
    function = reinterpret_cast<Function>(::dlsym(handle_, symbol));
    if (function == nullptr)
      throw std::runtime_error("cannot load " + name_ + ": no function " + symbol);
  }

private:
  static std::string LoaderMessage() {
    // dlerror gives the latest loader error and may give null.
    const char *message = ::dlerror();
    return message != nullptr ? message : "unknown reason";
  }
  std::string name_;
  void *handle_ = nullptr;
};

ZlibApi LoadZlib() {
  Library library("libz.so.1");
  // The Library goes out of scope at return, but with no destructor closing its handle the
  // resolved pointers stay usable.
  ZlibApi api{};
  library.Resolve(api.CrcZ, "crc32_z");
  library.Resolve(api.CombineGen, "crc32_combine_gen64");
  library.Resolve(api.CombineOp, "crc32_combine_op");
  return api;
}

CryptoApi LoadCrypto() {
  Library library("libcrypto.so.3");
  CryptoApi api{};
  library.Resolve(api.ContextNew, "EVP_MD_CTX_new");
  library.Resolve(api.ContextFree, "EVP_MD_CTX_free");
  library.Resolve(api.ContextCopy, "EVP_MD_CTX_copy_ex");
  library.Resolve(api.DigestInit, "EVP_DigestInit_ex");
  library.Resolve(api.DigestUpdate, "EVP_DigestUpdate");
  library.Resolve(api.DigestFinal, "EVP_DigestFinal_ex");
  library.Resolve(api.Sha1, "EVP_sha1");
  library.Resolve(api.Md5, "EVP_md5");
  return api;
}

XmlApi LoadXml() {
  Library library("libxml2.so.2");
  XmlApi api{};
  library.Resolve(api.InitParser, "xmlInitParser");
  library.Resolve(api.CreatePushParser, "xmlCreatePushParserCtxt");
  library.Resolve(api.UseOptions, "xmlCtxtUseOptions");
  library.Resolve(api.ParseChunk, "xmlParseChunk");
  library.Resolve(api.StopParser, "xmlStopParser");
  library.Resolve(api.FreeParser, "xmlFreeParserCtxt");
  library.Resolve(api.FreeDoc, "xmlFreeDoc");
  // Called once, inside the table's one-time initialisation, before any push parser is created
  // from it.
  api.InitParser();
  return api;
}

} // namespace

// A failed load is not kept: the next call tries again and throws again.
const ZlibApi &Zlib() {
  // Initialisation of a static local runs once, and concurrent first calls wait for it instead of
  // loading twice.
  static const ZlibApi api = LoadZlib();
  return api;
}

const CryptoApi &Crypto() {
  static const CryptoApi api = LoadCrypto();
  return api;
}

const XmlApi &LibXml2() {
  static const XmlApi api = LoadXml();
  return api;
}

} // namespace snipwell
