/*
 * Builds the list of loaded ELF modules an event needs so its raw stack addresses can be resolved.
 * dl_iterate_phdr calls CollectModule once per loaded object. CollectModule takes the span
 * covering all loadable segments and, through ReadBuildId, the GNU build id from a note segment.
 * CrashModuleList then turns each collected module into an "images" entry with its path, address,
 * size and, when a build id was found, its code and debug ids.
 */
#include "Platform/CrashModuleList.h"

#include "Platform/ProgramLocation.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace D7XPlatform {
namespace {

struct Module
{
    std::string path;
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::vector<unsigned char> buildId;
};

std::string Hex(const unsigned char* bytes, std::size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Two lowercase digits per byte, high nibble first: bytes 0x0a 0xff give "0aff".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xf];
    }
    return text;
}

std::string HexAddress(std::uintptr_t address)
{
    // Room for "0x", the 16 hex digits a 64-bit address can need, and the NUL.
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

// The service's debug id of an ELF file: the first 16 bytes of the build id read
// as a GUID, whose first three fields are little-endian.
std::string DebugId(const std::vector<unsigned char>& buildId)
{
    unsigned char guid[16] = {};
    // A build id shorter than 16 bytes is padded with zeros, and a longer one keeps only its first
    // 16.
    std::memcpy(guid, buildId.data(), std::min<std::size_t>(16, buildId.size()));
    // Reverses bytes 0 to 3 and swaps 4 with 5 and 6 with 7. A build id starting 01 02 03 04 05 06
    // 07 08 09 gives "04030201-0605-0807-09...".
    const unsigned char ordered[16] = {guid[3], guid[2],  guid[1],  guid[0],  guid[5],  guid[4],  guid[7],  guid[6],
                                       guid[8], guid[9], guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]};
    const std::string hex = Hex(ordered, 16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
           + hex.substr(20, 12);
}

void ReadBuildId(const dl_phdr_info* info, const ElfW(Phdr) & header, Module& module)
{
    const auto* note = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
    std::size_t offset = 0;
    // Walks the note records of one segment; each is a header followed by a name and a descriptor,
    // both padded to a multiple of 4 bytes.
    while (offset + sizeof(ElfW(Nhdr)) <= header.p_memsz) {
        const auto* entry = reinterpret_cast<const ElfW(Nhdr)*>(note + offset);
        // Rounds up to a multiple of 4: a 4-byte name ("GNU" and its NUL) stays 4, and a 5-byte
        // descriptor takes 8.
        const std::size_t nameSize = (entry->n_namesz + 3) & ~std::size_t(3);
        const std::size_t descSize = (entry->n_descsz + 3) & ~std::size_t(3);
        const unsigned char* name = note + offset + sizeof(ElfW(Nhdr));
        // Only the GNU build-id note is taken; other notes in the segment are stepped over.
        if (entry->n_type == NT_GNU_BUILD_ID && entry->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
            const unsigned char* desc = name + nameSize;
            module.buildId.assign(desc, desc + entry->n_descsz);
            return;
        }
        offset += sizeof(ElfW(Nhdr)) + nameSize + descSize;
    }
}

int CollectModule(dl_phdr_info* info, std::size_t, void* data)
{
    Module module;
    // The main program is reported with an empty name, so its path comes from ExecutablePath.
    module.path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : ExecutablePath();
    bool haveLoad = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
            const std::uintptr_t end = start + header.p_memsz;
            // The module spans from its lowest segment start to its highest segment end. Segments
            // at 0x1000 (size 0x500) and 0x3000 (size 0x200) give 0x1000 to 0x3200, a size of
            // 0x2200, each shifted by dlpi_addr.
            module.start = haveLoad ? std::min(module.start, start) : start;
            module.end = haveLoad ? std::max(module.end, end) : end;
            haveLoad = true;
        } else if (header.p_type == PT_NOTE && module.buildId.empty()) {
            ReadBuildId(info, header, module);
        }
    }
    // Objects with no loadable segment or no path are left out.
    if (haveLoad && !module.path.empty())
        static_cast<std::vector<Module>*>(data)->push_back(std::move(module));
    // Returning 0 makes dl_iterate_phdr go on to the next object.
    return 0;
}

} // namespace

sentry_value_t CrashModuleList()
{
    std::vector<Module> modules;
    dl_iterate_phdr(CollectModule, &modules);

    sentry_value_t images = sentry_value_new_list();
    for (const Module& module : modules) {
        sentry_value_t image = sentry_value_new_object();
        sentry_value_set_by_key(image, "type", sentry_value_new_string("elf"));
        sentry_value_set_by_key(image, "code_file", sentry_value_new_string(module.path.c_str()));
        sentry_value_set_by_key(image, "image_addr", sentry_value_new_string(HexAddress(module.start).c_str()));
        // The size is end minus start, so a 0x2200 span is sent as 8704.
        sentry_value_set_by_key(image, "image_size", sentry_value_new_double(static_cast<double>(module.end - module.start)));
        if (!module.buildId.empty()) {
            sentry_value_set_by_key(image, "code_id",
                                    sentry_value_new_string(Hex(module.buildId.data(), module.buildId.size()).c_str()));
            sentry_value_set_by_key(image, "debug_id", sentry_value_new_string(DebugId(module.buildId).c_str()));
        }
        sentry_value_append(images, image);
    }
    sentry_value_t debugMeta = sentry_value_new_object();
    sentry_value_set_by_key(debugMeta, "images", images);
    return debugMeta;
}

} // namespace D7XPlatform
