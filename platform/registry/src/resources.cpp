// Reading the resource blob out of an ELF file's ".platform_rsrc" section. Only the file header,
// the section headers, the section names and the section itself are read; nothing of the file is
// loaded or run, and every offset and size is checked against the file before it is used.
#include "registry/resources.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "registry/registry.h"

namespace registry {
namespace {

// Finds the resource section in an ELF file and decodes it in stages: raw section bytes, then
// typed records, then, for version data, numbers and name/value texts. Lookups run through
// LoadResource, which calls ReadResources, which joins ReadBlob (file access) to ParseResourceBlob
// (memory only). Nothing is cached, so each lookup opens and parses the file again. A failure sets
// the last error message and returns an HRESULT; parsers that know no path have it put in front of
// their message by the caller. ModulePath turns a code or data address into a path that these
// readers can take.
constexpr char kSectionName[] = ".platform_rsrc";
constexpr char kMagic[8] = {'P', 'L', 'R', 'S', 'R', 'C', 0, 1};
// Eight signature bytes, then the blob's total size and its record count, each a 4-byte
// little-endian number.
constexpr size_t kHeaderSize = 16;

constexpr DWORD kErrorBadFormat = 11;
constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorResourceDataNotFound = 1812;
constexpr DWORD kErrorResourceTypeNotFound = 1813;
constexpr DWORD kErrorResourceNameNotFound = 1814;

// Sets the message and hands back the code, so an error exit fits in one return statement.
HRESULT Fail(DWORD code, const std::string& message) {
    SetLastErrorMessage(message);
    return HRESULT_FROM_WIN32(code);
}

// Owns the descriptor from construction to destruction. Copying is deleted because two owners
// would close the same descriptor twice.
class File {
  public:
    explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    // Anything but a regular file, and a failed fstat, counts as size 0, so ReadBlob turns a
    // directory away at its first size check.
    uint64_t size() const {
        struct stat st {};
        return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    }
    // Succeeds only when all n bytes were read. pread may deliver fewer than asked, so the loop
    // moves on by what it got; a return of 0 means the file ended early and is a failure.
    bool Read(uint64_t offset, void* out, size_t n) const {
        auto* p = static_cast<char*>(out);
        while (n > 0) {
            ssize_t got = pread(fd_, p, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            n -= static_cast<size_t>(got);
            offset += static_cast<uint64_t>(got);
        }
        return true;
    }

  private:
    int fd_;
};

// Copies the bytes because records are not aligned, so a direct pointer cast would not do. The
// caller must have checked that four bytes exist at this position.
uint32_t U32(std::string_view s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return le32toh(v);
}

// The blob from the resource section of the file at path.
HRESULT ReadBlob(const std::string& path, std::string* blob) {
    File f(path);
    if (!f.IsOpen()) {
        // Saved first, since building the message can allocate and change errno.
        int e = errno;
        SetLastErrorMessage("cannot read resources of " + path + ": " + std::strerror(e));
        return HRESULT_FROM_WIN32(static_cast<DWORD>(e == ENOENT ? 2 : e == EACCES ? 5 : 30));
    }
    uint64_t file_size = f.size();
    Elf64_Ehdr eh{};
    // A file shorter than the header is rejected before the read, and the signature is compared
    // only after a full read.
    if (file_size < sizeof eh || !f.Read(0, &eh, sizeof eh) ||
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return Fail(kErrorBadFormat, path + " is not a library or program (no ELF header)");
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return Fail(kErrorBadFormat, path + " is not a 64-bit little-endian ELF file");
    // The table is indexed below as an array of Elf64_Shdr, so any other entry size would put
    // every header after the first at the wrong place.
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr))
        return Fail(kErrorResourceDataNotFound, path + " has no section table, so no resources");

    // Reads one section header. Bounding both the table offset and the index by the file size
    // keeps the sum from wrapping: with 64-byte headers and a 6400-byte file, an index must be
    // below 100, so the product stays under 6400.
    auto section = [&](uint64_t index, Elf64_Shdr* sh) {
        uint64_t at = eh.e_shoff + index * sizeof(Elf64_Shdr);
        return eh.e_shoff <= file_size && index < file_size / sizeof(Elf64_Shdr) &&
               at + sizeof(Elf64_Shdr) <= file_size && f.Read(at, sh, sizeof *sh);
    };
    const std::string damaged = path + " has a damaged section table";
    Elf64_Shdr first{};
    if (!section(0, &first)) return Fail(kErrorBadFormat, damaged);
    // ELF keeps a section count too large for e_shnum in sh_size of section 0, with e_shnum set to
    // 0. The index of the name table overflows into sh_link of that section in the same way,
    // marked by SHN_XINDEX.
    uint64_t count = eh.e_shnum ? eh.e_shnum : first.sh_size;
    uint64_t names_index = eh.e_shstrndx == SHN_XINDEX ? first.sh_link : eh.e_shstrndx;
    Elf64_Shdr names{};
    // The offset is compared first so that the subtraction cannot go below zero: in a 1000-byte
    // file an offset of 900 leaves room for at most 100 bytes. SHT_NOBITS sections occupy no bytes
    // in the file.
    if (names_index >= count || !section(names_index, &names) || names.sh_type == SHT_NOBITS ||
        names.sh_offset > file_size || names.sh_size > file_size - names.sh_offset)
        return Fail(kErrorBadFormat, damaged);
    // std::string keeps a zero after its last character, so the strcmp below stops even if the
    // table itself lacks a final one.
    std::string name_table(names.sh_size, '\0');
    if (!f.Read(names.sh_offset, name_table.data(), name_table.size()))
        return Fail(kErrorBadFormat, damaged);

    // Entry 0 is reserved by ELF and names no real section. The first section with the right name
    // wins.
    for (uint64_t i = 1; i < count; ++i) {
        Elf64_Shdr sh{};
        if (!section(i, &sh)) return Fail(kErrorBadFormat, damaged);
        if (sh.sh_name >= name_table.size()) continue;
        const char* name = name_table.c_str() + sh.sh_name;
        if (std::strcmp(name, kSectionName) != 0) continue;
        if (sh.sh_type == SHT_NOBITS || sh.sh_offset > file_size ||
            sh.sh_size > file_size - sh.sh_offset)
            return Fail(kErrorInvalidData, path + " has a damaged resource section");
        blob->assign(sh.sh_size, '\0');
        if (!f.Read(sh.sh_offset, blob->data(), blob->size()))
            return Fail(kErrorInvalidData, "cannot read the resource section of " + path);
        return S_OK;
    }
    return Fail(kErrorResourceDataNotFound, path + " has no resources");
}

}  // namespace

// The name must match exactly, case included, and the first match wins. A missing name and an
// empty value both give an empty string.
std::string VersionInfo::Text(std::string_view name) const {
    for (const auto& [k, v] : texts)
        if (k == name) return v;
    return {};
}

std::string VersionInfo::Format(const std::array<uint16_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

namespace {

// One blob at the start of data; *used is its size.
HRESULT ParseOneBlob(std::string_view data, std::vector<Resource>* all, size_t* used) {
    if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return Fail(kErrorInvalidData, "resources: not a resource blob (wrong signature)");
    uint32_t total = U32(data, 8);
    uint32_t count = U32(data, 12);
    // The total includes the header, so 16 is the least. It may be less than data.size(), as
    // padding or another blob can follow.
    if (total < kHeaderSize || total > data.size())
        return Fail(kErrorInvalidData, "resources: the blob's size is wrong");
    // Cutting the view here keeps a record from reaching into the next blob.
    std::string_view blob = data.substr(0, total);
    size_t at = kHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        Resource r;
        // Every step forward is checked beforehand, so at never passes blob.size() and this
        // subtraction cannot wrap.
        if (blob.size() - at < 4) return Fail(kErrorInvalidData, "resources: cut short");
        uint32_t type_len = U32(blob, at);
        at += 4;
        // The 8 covers the id and data length after the type. It is a size_t so that, where that
        // is wider than 32 bits, a huge type_len cannot wrap the sum. A record with type "AB" and
        // 3 data bytes takes 4+2+4+4+3 = 17 bytes.
        if (type_len == 0 || blob.size() - at < type_len + size_t{8})
            return Fail(kErrorInvalidData, "resources: cut short");
        r.type.assign(blob.substr(at, type_len));
        at += type_len;
        r.id = U32(blob, at);
        uint32_t data_len = U32(blob, at + 4);
        at += 8;
        if (blob.size() - at < data_len) return Fail(kErrorInvalidData, "resources: cut short");
        r.data.assign(blob.substr(at, data_len));
        at += data_len;
        all->push_back(std::move(r));
    }
    if (at != blob.size()) return Fail(kErrorInvalidData, "resources: trailing bytes in the blob");
    *used = total;
    return S_OK;
}

}  // namespace

// Records gather in a local vector and move to out only at the end, so out is empty after a
// failure. An empty section fails too, since the loop body runs once before its test.
HRESULT ParseResourceBlob(std::string_view section, std::vector<Resource>* out) {
    out->clear();
    std::vector<Resource> all;
    size_t at = 0;
    // The linker may pad the section after a blob with zeros, and joins the blobs of several
    // objects (a static library with resources of its own) one after the other.
    do {
        size_t used = 0;
        HRESULT hr = ParseOneBlob(section.substr(at), &all, &used);
        if (FAILED(hr)) return hr;
        // A parsed blob is at least 16 bytes, so the loop advances each time. Zeros can be skipped
        // because the signature starts with a nonzero byte.
        at += used;
        while (at < section.size() && section[at] == '\0') ++at;
    } while (at < section.size());
    *out = std::move(all);
    return S_OK;
}

// The layout is four 16-bit file version parts, four product version parts, then zero-ended names
// and values in turn. Exactly 16 bytes is valid and gives no texts.
HRESULT ParseVersionInfo(std::string_view data, VersionInfo* out) {
    *out = VersionInfo{};
    if (data.size() < 16) return Fail(kErrorInvalidData, "version information: cut short");
    for (size_t i = 0; i < 8; ++i) {
        uint16_t n;
        std::memcpy(&n, data.data() + 2 * i, 2);
        n = le16toh(n);
        (i < 4 ? out->fileVersion[i] : out->productVersion[i - 4]) = n;
    }
    size_t at = 16;
    while (at < data.size()) {
        // For "A", 0, "B", 0 starting at 16, key_end is 17, value_end is 19 and the next pair
        // starts at 20.
        size_t key_end = data.find('\0', at);
        if (key_end == std::string_view::npos)
            return Fail(kErrorInvalidData, "version information: a name is not ended");
        size_t value_end = data.find('\0', key_end + 1);
        if (value_end == std::string_view::npos)
            return Fail(kErrorInvalidData, "version information: a value is not ended");
        out->texts.emplace_back(std::string(data.substr(at, key_end - at)),
                                std::string(data.substr(key_end + 1, value_end - key_end - 1)));
        at = value_end + 1;
    }
    return S_OK;
}

HRESULT ReadResources(const std::string& path, std::vector<Resource>* out) {
    out->clear();
    std::string blob;
    HRESULT hr = ReadBlob(path, &blob);
    if (FAILED(hr)) return hr;
    hr = ParseResourceBlob(blob, out);
    // ReadBlob's own messages already name the path, so only parse errors get it added.
    if (FAILED(hr)) SetLastErrorMessage(path + ": " + LastErrorMessage());
    return hr;
}

// The first record with this type and id wins. On failure data is left as it was, and type_seen
// decides whether the error blames the type or the id.
HRESULT LoadResource(const std::string& path, std::string_view type, uint32_t id,
                     std::string* data) {
    std::vector<Resource> all;
    HRESULT hr = ReadResources(path, &all);
    if (FAILED(hr)) return hr;
    bool type_seen = false;
    for (auto& r : all) {
        if (r.type != type) continue;
        type_seen = true;
        if (r.id == id) {
            *data = std::move(r.data);
            return S_OK;
        }
    }
    if (!type_seen)
        return Fail(kErrorResourceTypeNotFound,
                    path + " has no resource of type " + std::string(type));
    return Fail(kErrorResourceNameNotFound,
                path + " has no " + std::string(type) + " resource " + std::to_string(id));
}

HRESULT LoadStringResource(const std::string& path, uint32_t id, std::string* text) {
    return LoadResource(path, kStringType, id, text);
}

HRESULT ReadVersionInfo(const std::string& path, VersionInfo* out) {
    std::string data;
    HRESULT hr = LoadResource(path, kVersionType, kVersionId, &data);
    if (FAILED(hr)) return hr;
    hr = ParseVersionInfo(data, out);
    if (FAILED(hr)) SetLastErrorMessage(path + ": " + LastErrorMessage());
    return hr;
}

// Returns an empty string when the address belongs to no loaded object or the path cannot be
// resolved. realpath makes the result absolute and free of symbolic links.
std::string ModulePath(const void* address) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return {};
    // The main program's entry has no name; a library's is the path it was loaded by.
    std::string name = map->l_name && *map->l_name ? map->l_name : "/proc/self/exe";
    char resolved[PATH_MAX];
    if (!realpath(name.c_str(), resolved)) return {};
    return resolved;
}

}  // namespace registry
