// The libraries of DAT reading and hashing as tables of their functions, each loaded on first
// use: zlib (CRC-32), OpenSSL's libcrypto (SHA-1, MD5) and libxml2 (the DAT's XML). Linked, they
// would be loaded at every start of the command line, libxml2 with ICU behind it, although
// only the calls that read a DAT need them.
#pragma once

// Types and constants only: the functions come from the tables.
#include <libxml/parser.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>

namespace snipwell {

struct ZlibApi {
  uLong (*CrcZ)(uLong crc, const Bytef *bytes, z_size_t count); // crc32_z
  uLong (*CombineGen)(int64_t length);                          // crc32_combine_gen64
  uLong (*CombineOp)(uLong crcA, uLong crcB, uLong op);         // crc32_combine_op
};

struct CryptoApi {
  EVP_MD_CTX *(*ContextNew)();                                                        // EVP_MD_CTX_new
  void (*ContextFree)(EVP_MD_CTX *context);                                           // EVP_MD_CTX_free
  int (*ContextCopy)(EVP_MD_CTX *to, const EVP_MD_CTX *from);                         // EVP_MD_CTX_copy_ex
  int (*DigestInit)(EVP_MD_CTX *context, const EVP_MD *type, ENGINE *engine);         // EVP_DigestInit_ex
  int (*DigestUpdate)(EVP_MD_CTX *context, const void *bytes, size_t count);          // EVP_DigestUpdate
  int (*DigestFinal)(EVP_MD_CTX *context, unsigned char *digest, unsigned int *size); // EVP_DigestFinal_ex
  const EVP_MD *(*Sha1)();                                                            // EVP_sha1
  const EVP_MD *(*Md5)();                                                             // EVP_md5
};

struct XmlApi {
  void (*InitParser)(); // xmlInitParser
  xmlParserCtxtPtr (*CreatePushParser)(xmlSAXHandlerPtr sax, void *user, const char *chunk, int size,
                                       const char *fileName);                              // xmlCreatePushParserCtxt
  int (*UseOptions)(xmlParserCtxtPtr context, int options);                                // xmlCtxtUseOptions
  int (*ParseChunk)(xmlParserCtxtPtr context, const char *chunk, int size, int terminate); // xmlParseChunk
  void (*StopParser)(xmlParserCtxtPtr context);                                            // xmlStopParser
  void (*FreeParser)(xmlParserCtxtPtr context);                                            // xmlFreeParserCtxt
  void (*FreeDoc)(xmlDocPtr document);                                                     // xmlFreeDoc
};

// Each table, its library loaded on the first call (the system's libz.so.1, libcrypto.so.3 and
// libxml2.so.2). Throws std::runtime_error naming the library and the loader's reason when the
// library or one of its functions is missing.
const ZlibApi &Zlib();
const CryptoApi &Crypto();
const XmlApi &LibXml2();

} // namespace snipwell
