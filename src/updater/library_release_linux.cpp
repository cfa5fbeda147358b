#include <curl/curl.h>
#include <link.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "updater/library_release.hpp"

namespace vq::updater {

namespace {

// One entry point of each library the update calls itself; what they bring in is found from
// their needs.
const void* const kUpdateEntryPoints[] = {
    reinterpret_cast<const void*>(&curl_easy_init),
    reinterpret_cast<const void*>(&crypto_sign_verify_detached),
    reinterpret_cast<const void*>(&zip_open_from_source),
};

struct Dynamic {
    const char* soname = nullptr;
    std::vector<const char*> needed;
    bool text_relocations = false;
};

// The loader relocates the string table's address in place, except in read-only dynamic
// sections (the kernel's vDSO), where it stays an offset from the base.
const char* string_table(const dl_phdr_info& info, ElfW(Addr) address) {
    return reinterpret_cast<const char*>(address < info.dlpi_addr ? info.dlpi_addr + address
                                                                  : address);
}

Dynamic read_dynamic(const dl_phdr_info& info) {
    Dynamic dynamic;
    const ElfW(Dyn)* entries = nullptr;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        if (info.dlpi_phdr[i].p_type == PT_DYNAMIC)
            entries =
                reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
    }
    if (entries == nullptr)
        return dynamic;
    const char* strings = nullptr;
    for (const ElfW(Dyn)* entry = entries; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB)
            strings = string_table(info, entry->d_un.d_ptr);
        else if (entry->d_tag == DT_TEXTREL ||
                 (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0))
            dynamic.text_relocations = true;
    }
    if (strings == nullptr)
        return dynamic;
    for (const ElfW(Dyn)* entry = entries; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_SONAME)
            dynamic.soname = strings + entry->d_un.d_val;
        else if (entry->d_tag == DT_NEEDED)
            dynamic.needed.push_back(strings + entry->d_un.d_val);
    }
    return dynamic;
}

bool holds(const dl_phdr_info& info, const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && at >= start && at - start < segment.p_memsz)
            return true;
    }
    return false;
}

// Where the survey saw a library, to know it again on the second walk.
struct Sighting {
    std::uintptr_t base = 0;
    std::string path;
    bool patched = false;  // code the loader rewrote: its pages are no longer the file's
};

struct Survey {
    std::vector<LoadedLibrary> loaded;
    std::vector<Sighting> seen;  // beside `loaded`, one for one
    std::vector<bool> release;   // decided between the two walks
    std::size_t visited = 0;
};

std::string_view path_of(const dl_phdr_info& info) {
    return info.dlpi_name != nullptr ? info.dlpi_name : "";
}

int describe(dl_phdr_info* info, std::size_t, void* data) {
    auto& survey = *static_cast<Survey*>(data);
    const Dynamic dynamic = read_dynamic(*info);
    LoadedLibrary library;
    // The loader reports the program first.
    library.is_program = survey.loaded.empty();
    if (dynamic.soname != nullptr)
        library.soname = dynamic.soname;
    library.needed.assign(dynamic.needed.begin(), dynamic.needed.end());
    for (const void* entry : kUpdateEntryPoints)
        library.holds_update_entry = library.holds_update_entry || holds(*info, entry);
    survey.loaded.push_back(std::move(library));
    survey.seen.push_back({info->dlpi_addr, std::string(path_of(*info)), dynamic.text_relocations});
    return 0;
}

// Runs with the loader's lock held, so no library can be unloaded, and its addresses reused,
// while its pages are let go.
int release(dl_phdr_info* info, std::size_t, void* data) {
    auto& survey = *static_cast<Survey*>(data);
    const std::size_t index = survey.visited++;
    // A library loaded or unloaded since the survey: the rest is left alone.
    if (index >= survey.seen.size() || survey.seen[index].base != info->dlpi_addr ||
        survey.seen[index].path != path_of(*info))
        return 1;
    if (!survey.release[index] || survey.seen[index].patched)
        return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // A page that a writable segment shares holds the process's own writes.
    const auto written = [&](std::uintptr_t at) {
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& segment = info->dlpi_phdr[i];
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) != 0 && start < at + page &&
                at < start + segment.p_memsz)
                return true;
        }
        return false;
    };
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0)
            continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        std::uintptr_t first = start / page * page;
        std::uintptr_t last = (start + segment.p_memsz + page - 1) / page * page;
        if (written(first))
            first += page;
        if (first < last && written(last - page))
            last -= page;
        if (first < last)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
    return 0;
}

}  // namespace

void release_update_libraries() noexcept {
    try {
        Survey survey;
        ::dl_iterate_phdr(describe, &survey);
        survey.release = libraries_only_the_update_needs(survey.loaded);
        ::dl_iterate_phdr(release, &survey);
    } catch (const std::exception&) {
        // Out of memory while surveying: the pages just stay.
    }
}

}  // namespace vq::updater
