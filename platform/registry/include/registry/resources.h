// Resources embedded in a library's binary, read from the file without loading it.
//
// A library gets its resources at build time through embed_resources() (cmake/resources.cmake):
// its type library (TYPELIB 1), its registration scripts (REGISTRY 101, 102, ...), its string
// table (STRING <id>), its version information (VERSION 1) and pictures (BITMAP <id>). They are
// packed into one blob kept in the ELF section ".platform_rsrc".
//
// Blob layout; numbers are unsigned 32-bit little-endian unless said otherwise:
//   offset 0   8 bytes  "PLRSRC" 0x00 0x01 (name and layout version 1)
//   offset 8   4        size of the whole blob in bytes, these 16 bytes included
//   offset 12  4        number of resources
//   offset 16           the resources, one after the other, without padding:
//                         4  length T of the type name
//                         T  the type name (ASCII letters, digits and _, no terminator)
//                         4  the resource id
//                         4  length N of the data
//                         N  the data
// A section may hold several blobs one after the other (zero bytes between them are padding); their
// resources are read in order. The data of a STRING resource is its UTF-8 text. The data of the
// VERSION resource is eight unsigned 16-bit little-endian numbers (the file version, most
// significant part first, then the product version) followed by pairs of NUL-terminated UTF-8
// texts: a name (FileDescription, ProductDescription, CompanyName, ...) and its value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/types.h"

namespace registry {

// Resource types and the ids with a fixed meaning.
inline constexpr char kTypeLibType[] = "TYPELIB";
inline constexpr char kRegistryType[] = "REGISTRY";
inline constexpr char kStringType[] = "STRING";
inline constexpr char kVersionType[] = "VERSION";
inline constexpr char kBitmapType[] = "BITMAP";
inline constexpr uint32_t kTypeLibId = 1;
inline constexpr uint32_t kVersionId = 1;

struct Resource {
    std::string type;
    uint32_t id = 0;
    std::string data;
};

struct VersionInfo {
    std::array<uint16_t, 4> fileVersion{};
    std::array<uint16_t, 4> productVersion{};
    std::vector<std::pair<std::string, std::string>> texts;  // in the order they were given

    // The text of that name ("" when absent), e.g. Text("FileDescription").
    std::string Text(std::string_view name) const;
    // "1.0.0.1"
    static std::string Format(const std::array<uint16_t, 4>& version);
};

// All resources of the file at path, in the order they were packed. Failures, each with a message
// naming the file in LastErrorMessage():
//   HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) or another errno-based status: cannot read the file;
//   HRESULT_FROM_WIN32(ERROR_BAD_FORMAT): not a 64-bit little-endian ELF file;
//   HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND): the file has no resources;
//   HRESULT_FROM_WIN32(ERROR_INVALID_DATA): the resources are damaged.
HRESULT ReadResources(const std::string& path, std::vector<Resource>* out);

// One resource; HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) when the file has no resource of
// the type, HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND) when none has the id.
HRESULT LoadResource(const std::string& path, std::string_view type, uint32_t id,
                     std::string* data);
HRESULT LoadStringResource(const std::string& path, uint32_t id, std::string* text);
HRESULT ReadVersionInfo(const std::string& path, VersionInfo* out);

// The same over a blob or a VERSION resource's data already in memory.
HRESULT ParseResourceBlob(std::string_view blob, std::vector<Resource>* out);
HRESULT ParseVersionInfo(std::string_view data, VersionInfo* out);

// The absolute path of the library or program that holds the given address (a function or
// variable of it), so a library can find its own file: ModulePath(&SomeFunctionOfMine).
// "" when it cannot be told.
std::string ModulePath(const void* address);

}  // namespace registry
