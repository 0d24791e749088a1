// A small reader of PE image headers: the MS-DOS header's pointer to the PE
// header, the file header, the optional header (PE32 and PE32+), its data
// directories and the section table. The loader reads its own certificate
// table with it; redtool reads loaders and installers with it.
//
// A reader holds some of a file's bytes (PeBytes: a run of them, from any file
// offset, and the whole file's size). Every field is read only where those
// bytes hold it: a header that runs past them, or past the file, is refused
// as cut short, never read beyond. Offsets are file offsets throughout.
//
//   offset            what
//   0x3C              e_lfanew: the file offset of the PE signature
//   peAt              "PE\0\0"
//   peAt + 4          file header (20 bytes): machine, section count, ...
//   peAt + 24         optional header (optionalSize bytes): magic, ...,
//                     data directories (8 bytes each: address, size)
//   + optionalSize    section table (40 bytes a section)
#pragma once
#include <cstdint>

// ---- Layout ---------------------------------------------------------------
constexpr uint32_t kPeHeaderPointerAt = 0x3C;  // in the MS-DOS header
constexpr uint32_t kMsDosHeaderSize = 0x40;
constexpr uint32_t kPeSignatureSize = 4;
constexpr uint32_t kPeFileHeaderSize = 20;
constexpr uint32_t kPeSectionHeaderSize = 40;
constexpr uint32_t kPeDirectoryEntrySize = 8;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kPeMachineI386 = 0x14C;
// The optional header's fields up to the data directories, by magic.
constexpr uint32_t kPe32FixedOptionalSize = 96;
constexpr uint32_t kPe32PlusFixedOptionalSize = 112;
// The longest optional header the reader needs to hold: PE32+ with the
// sixteen data directories that linkers write.
constexpr uint32_t kPeMostOptionalSize = kPe32PlusFixedOptionalSize + 16 * kPeDirectoryEntrySize;
// From the PE signature to the end of such an optional header.
constexpr uint32_t kPeHeadersReadSize = kPeSignatureSize + kPeFileHeaderSize + kPeMostOptionalSize;

// Field offsets in the file header (from its start, after the signature).
constexpr uint32_t kPeMachineAt = 0, kPeSectionCountAt = 2, kPeSymbolTableAt = 8,
                   kPeOptionalSizeAt = 16, kPeCharacteristicsAt = 18;
// Field offsets in the optional header. The two forms differ only in the
// image base (4 bytes in PE32, 8 in PE32+, which has no base-of-data field)
// and in the place of the directory count and the directories.
constexpr uint32_t kPeImageBasePe32At = 28, kPeImageBasePe32PlusAt = 24;
constexpr uint32_t kPeSectionAlignmentAt = 32, kPeFileAlignmentAt = 36, kPeOsVersionAt = 40,
                   kPeSubsystemVersionAt = 48, kPeSizeOfImageAt = 56, kPeSizeOfHeadersAt = 60,
                   kPeChecksumAt = 64, kPeSubsystemAt = 68;
constexpr uint32_t kPeDirectoryCountPe32At = 92, kPeDirectoryCountPe32PlusAt = 108;
// Field offsets in a section header.
constexpr uint32_t kPeSectionNameBytes = 8, kPeSectionVirtualSizeAt = 8,
                   kPeSectionVirtualAddressAt = 12, kPeSectionRawSizeAt = 16, kPeSectionRawAt = 20,
                   kPeSectionRelocationsAt = 24, kPeSectionLineNumbersAt = 28,
                   kPeSectionCharacteristicsAt = 36;
// A debug directory entry, and the field that gives its data's file offset.
constexpr uint32_t kPeDebugEntrySize = 28, kPeDebugDataAt = 24;

// Data directory entries, by their place in the table.
constexpr uint32_t kPeExportTable = 0;
constexpr uint32_t kPeImportTable = 1;
constexpr uint32_t kPeResourceTable = 2;
constexpr uint32_t kPeCertificateTable = 4;  // its address is a file offset
constexpr uint32_t kPeRelocationTable = 5;
constexpr uint32_t kPeDebugDirectory = 6;
constexpr uint32_t kPeTlsTable = 9;

// File header characteristics: a program a process can be started from, and
// a DLL, which cannot be.
constexpr uint16_t kPeFileExecutableImage = 0x0002;
constexpr uint16_t kPeFileDll = 0x2000;

// Section characteristics.
constexpr uint32_t kPeSectionCode = 0x00000020;
constexpr uint32_t kPeSectionInitialisedData = 0x00000040;
constexpr uint32_t kPeSectionUninitialisedData = 0x00000080;
constexpr uint32_t kPeSectionWritable = 0x80000000;

// Signing aligns the certificate table to eight bytes, padding with zeros.
constexpr uint32_t kCertificateAlignment = 8;

// ---- Reading --------------------------------------------------------------
// Bytes of a file held in memory: count bytes from file offset base.
struct PeBytes {
  const uint8_t* data;
  uint32_t base;
  uint32_t count;
  uint32_t fileSize;  // of the whole file; base + count never exceeds it
};

// Why headers were refused.
enum class PeFault : uint8_t {
  kNone,
  kNoMsDosHeader,   // no "MZ", or fewer than 0x40 bytes
  kNoPeSignature,   // e_lfanew points to no "PE\0\0"
  kCutShort,        // a header runs past the bytes held or past the file
  kUnknownMagic,    // an optional header that is neither PE32 nor PE32+
};

struct PeHeaders {
  uint32_t peAt;             // e_lfanew: file offset of the PE signature
  // File header.
  uint16_t machine;
  uint16_t sectionCount;
  uint32_t symbolTableAt;    // file offset of the COFF symbol table, 0: none
  uint16_t optionalSize;     // bytes of the optional header
  uint16_t characteristics;
  // Optional header.
  uint32_t optionalAt;       // its file offset
  uint16_t magic;            // kPe32Magic or kPe32PlusMagic
  uint64_t imageBase;
  uint32_t sectionAlignment;
  uint32_t fileAlignment;
  uint16_t osVersionMajor, osVersionMinor;
  uint16_t subsystemVersionMajor, subsystemVersionMinor;
  uint32_t sizeOfImage;
  uint32_t sizeOfHeaders;
  uint32_t checksum;
  uint32_t checksumAt;       // file offset of the checksum field
  uint16_t subsystem;
  uint32_t directoryCount;   // entries declared, as far as the optional header holds them
  uint32_t directoriesAt;    // file offset of the first entry
  uint32_t sectionTableAt;   // file offset of the first section header
};

// From the MS-DOS header (bytes must hold file offsets 0 to 0x3F): the file
// offset of the PE header.
PeFault FindPeHeader(const PeBytes& bytes, uint32_t* peAt);
// The headers at peAt, from the signature to the end of the optional header
// (the section table is read apart, one section at a time). On a fault the
// record holds no more than what was read before it.
PeFault ReadPeHeaders(const PeBytes& bytes, uint32_t peAt, PeHeaders* headers);
// Both, for bytes that hold the file from its start.
PeFault ReadPeImage(const PeBytes& bytes, PeHeaders* headers);

struct PeSection {
  char name[9];              // up to 8 characters, terminated
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawAt;            // file offset of its data
  uint32_t relocationsAt;
  uint32_t lineNumbersAt;
  uint32_t characteristics;
  uint32_t headerAt;         // file offset of its 40-byte header
};
// Section index (from 0); false when there is no such section or the bytes
// held do not reach its header.
bool ReadPeSection(const PeBytes& bytes, const PeHeaders& headers, uint32_t index,
                   PeSection* section);

struct PeDirectory {
  uint32_t address;     // relative virtual address; for the certificate table a file offset
  uint32_t size;
  uint32_t entryAt;     // file offset of the 8-byte entry; 0 when the header has none
  uint32_t fileOffset;  // where the table's first byte lies in the file; 0 when it
                        // has none or its address lies in no section's data
};
// Entry index of the data directories; all zero when the header has none or
// the bytes held do not reach it.
PeDirectory ReadPeDirectory(const PeBytes& bytes, const PeHeaders& headers, uint32_t index);

// The file offset of a relative virtual address, through the section whose
// data hold it; false when none does.
bool PeAddressToFileOffset(const PeBytes& bytes, const PeHeaders& headers, uint32_t address,
                           uint32_t* offset);

// Where the image ends in the file: the end of the headers or of the last
// section's raw data, whichever is later. Only the sections whose headers the
// bytes hold count.
uint64_t PeImageEnd(const PeBytes& bytes, const PeHeaders& headers);

// The Authenticode certificate table that signing appends: the security
// entry's file offset and size, when the table lies at the end of the file.
struct CertificateTable {
  uint32_t offset;  // file offset of the table; 0 when there is none
  uint32_t size;    // its size in bytes, which reach the end of the file
};
CertificateTable PeCertificateTable(const PeBytes& bytes, const PeHeaders& headers);
