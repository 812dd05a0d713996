// The C interface of the UnRAR library (libunrar.so), as its documentation publishes it: the
// records, codes and entry points that the RAR component loads at run time.
#pragma once

#include <cstddef>

namespace snipwell {

// The library is built with byte packing for its records; ours must match byte for byte.
#pragma pack(push, 1)

// One entry's header, filled by RARReadHeader.
struct RARHeaderData {
  char ArcName[260];
  char FileName[260];
  unsigned int Flags; // RHDF_* below
  unsigned int PackSize;
  unsigned int UnpSize;
  unsigned int HostOS; // 0 MS-DOS, 1 OS/2, 2 Windows, 3 Unix
  unsigned int FileCRC;
  unsigned int FileTime;
  unsigned int UnpVer;
  unsigned int Method;
  unsigned int FileAttr;
  char *CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState;
};

// What RAROpenArchive takes and fills.
struct RAROpenArchiveData {
  char *ArcName;
  unsigned int OpenMode; // RAR_OM_*
  unsigned int OpenResult;
  char *CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState;
};

#pragma pack(pop)

static_assert(offsetof(RARHeaderData, Flags) == 520 && offsetof(RARHeaderData, CmtBuf) == 556,
              "RARHeaderData must match the library's packed layout");
static_assert(sizeof(RARHeaderData) == 556 + sizeof(char *) + 12, "RARHeaderData must match the library's layout");

namespace unrar {

// Result codes of the library.
constexpr int Success = 0;
constexpr int EndArchive = 10;
constexpr int NoMemory = 11;
constexpr int BadData = 12;
constexpr int BadArchive = 13;
constexpr int UnknownFormat = 14;
constexpr int OpenError = 15;
constexpr int CreateError = 16;
constexpr int CloseError = 17;
constexpr int ReadError = 18;
constexpr int WriteError = 19;
constexpr int SmallBuffer = 20;
constexpr int Unknown = 21;
constexpr int MissingPassword = 22;
constexpr int BadPassword = 24;

// Open modes.
constexpr unsigned int OpenList = 0;
constexpr unsigned int OpenExtract = 1;

// RARProcessFile operations.
constexpr int Skip = 0;
constexpr int Test = 1;
constexpr int Extract = 2;

// Modes of the volume callback: a volume is missing (ask), or the next one was opened (notify).
constexpr int VolumeAsk = 0;
constexpr int VolumeNotify = 1;

// RARHeaderData::Flags.
constexpr unsigned int SplitBefore = 0x01;
constexpr unsigned int SplitAfter = 0x02;
constexpr unsigned int Encrypted = 0x04;
constexpr unsigned int Solid = 0x10;
constexpr unsigned int Directory = 0x20;

// RARHeaderData::HostOS values whose FileAttr holds a Unix mode.
constexpr unsigned int HostUnix = 3;

using ChangeVolProc = int (*)(char *arcName, int mode);
using ProcessDataProc = int (*)(unsigned char *address, int size);

using OpenArchiveFn = void *(*)(RAROpenArchiveData *data);
using CloseArchiveFn = int (*)(void *handle);
using ReadHeaderFn = int (*)(void *handle, RARHeaderData *header);
using ProcessFileFn = int (*)(void *handle, int operation, char *destPath, char *destName);
using SetChangeVolProcFn = void (*)(void *handle, ChangeVolProc callback);
using SetProcessDataProcFn = void (*)(void *handle, ProcessDataProc callback);
using SetPasswordFn = void (*)(void *handle, char *password);

} // namespace unrar

} // namespace snipwell
