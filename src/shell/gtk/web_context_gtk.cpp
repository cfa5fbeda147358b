#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/user_temporary_folder.hpp"
#include "shell/engine_recovery.hpp"
#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

WebKitWebContext* the_context = nullptr;
std::string the_temporary_folder;

void trust_extra_certificates(WebKitWebContext* context);

// The user's languages as the engine wants them ("vi-VN", "en"), from the locale settings.
std::vector<std::string> preferred_languages() {
    std::vector<std::string> languages;
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string language(*name);
        if (language == "C" || language == "POSIX" || language.find('.') != std::string::npos ||
            language.find('@') != std::string::npos) {
            continue;
        }
        for (char& c : language) {
            if (c == '_')
                c = '-';
        }
        languages.push_back(language);
    }
    if (languages.empty())
        languages.emplace_back("en-US");
    return languages;
}

void empty_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code ignored;
        std::filesystem::remove_all(entries->path(), ignored);
    }
}

// The engine's temporary files (the network process keeps there every blob a page stores in
// IndexedDB, a partner's too; the window's recovery limits them) go to a folder of the
// program's own instead of the system's, emptied at start and at exit, so nothing a page
// stored outlives the program there. The engine's processes read the folder from the
// environment when they start, and the engine starts a new network process whenever the old
// one ended, at a moment of its own: so the variable names the folder for the program's whole
// life. The program's own temporary files, and the programs it starts, keep the user's.
void give_engine_its_temporary_folder(const std::string& folder) {
    the_temporary_folder = folder;
    empty_folder(folder);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return;  // the engine keeps the system's folder
    keep_user_temporary_folder();
    g_setenv("TMPDIR", folder.c_str(), TRUE);
}

// Bytes of the volume holding path; 0 when the system does not say.
std::uint64_t volume_size(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info =
        g_file_query_filesystem_info(file, G_FILE_ATTRIBUTE_FILESYSTEM_SIZE, nullptr, nullptr);
    g_object_unref(file);
    if (info == nullptr)
        return 0;
    const std::uint64_t size =
        g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_FILESYSTEM_SIZE);
    g_object_unref(info);
    return size;
}

// A process that grows past limit_mib is ended by the engine; memory is checked every second,
// so a page cannot take much more in between.
WebKitMemoryPressureSettings* memory_settings(unsigned limit_mib) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, limit_mib);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 1.0);
    return settings;
}

// The network process holds what frames of other sites store (in memory: the engine gives them
// no storage on disk), so its memory is the bound on that storage. When it is ended, the
// window's recovery loads the page again. Only takes effect before the network process starts.
void limit_network_process_memory() {
    WebKitMemoryPressureSettings* settings =
        memory_settings(kEngineLimits.network_memory_limit_mib);
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    webkit_memory_pressure_settings_free(settings);
}

}  // namespace

void empty_engine_temporary_folder() {
    if (!the_temporary_folder.empty())
        empty_folder(the_temporary_folder);
}

const std::string& engine_temporary_folder() {
    return the_temporary_folder;
}

Result<WebKitWebContext*> shared_web_context(const std::string& profile,
                                             const std::vector<backend::SchemeHandler>& schemes,
                                             const std::string& bridge_world) {
    if (the_context != nullptr)
        return the_context;

    if (g_mkdir_with_parents(profile.c_str(), 0700) != 0) {
        const int error = errno;
        return fail("cannot create the web view profile folder " + profile + ": " +
                    std::strerror(error));
    }
    const std::string cache = profile + "/cache";
    close_engine_doors();
    remove_lasting_worker_data(profile);
    const std::uint64_t volume = volume_size(profile);
    limit_network_process_memory();
    WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", profile.c_str(),
        "base-cache-directory", cache.c_str(), "origin-storage-ratio",
        storage_ratio(kEngineLimits.origin_storage_bytes, volume), "total-storage-ratio",
        storage_ratio(kEngineLimits.total_storage_bytes, volume), nullptr));
    // A page that grows its web process past the limit has it ended, and the window loads the
    // page again.
    WebKitMemoryPressureSettings* memory = memory_settings(kEngineLimits.memory_limit_mib);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    if (context == nullptr)
        return fail("cannot create the web view environment");
    if (auto channel = load_page_channel(context, bridge_world); !channel) {
        g_object_unref(context);
        return propagate(channel);
    }
    sandbox_web_processes(context);

    const std::string cookies = profile + "/cookies.sqlite";
    // Before the cookie store starts the network process.
    give_engine_its_temporary_folder(profile + "/temporary");
    WebKitCookieManager* cookie_manager = webkit_web_context_get_cookie_manager(context);
    // Frames of other sites get no cookies, and with them no storage on disk: what they store
    // is kept by the network process, under its limits, and ends with it.
    webkit_cookie_manager_set_accept_policy(cookie_manager,
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    webkit_cookie_manager_set_persistent_storage(cookie_manager, cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    std::vector<std::string> languages = preferred_languages();
    std::vector<const char*> language_ptrs;
    for (const auto& language : languages)
        language_ptrs.push_back(language.c_str());
    language_ptrs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, language_ptrs.data());

    register_schemes(context, schemes);
    trust_extra_certificates(context);
    the_context = context;
    return context;
}

namespace {

GTlsDatabase* extra_authority() {
    static GTlsDatabase* database = []() -> GTlsDatabase* {
        const std::string& file = backend::settings().extra_ca_file;
        if (file.empty())
            return nullptr;
        return g_tls_file_database_new(file.c_str(), nullptr);
    }();
    return database;
}

// Accepts a certificate that chains to the extra authority for every DNS name it carries.
void allow_for_its_names(WebKitWebContext* context, GTlsCertificate* certificate) {
    GPtrArray* names = g_tls_certificate_get_dns_names(certificate);
    if (names == nullptr)
        return;
    for (guint i = 0; i < names->len; ++i) {
        auto* name = static_cast<GBytes*>(g_ptr_array_index(names, i));
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(name, &size));
        const std::string dns(bytes, size);
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, dns.c_str());
    }
    g_ptr_array_unref(names);
}

// A certificate the system store does not know is accepted only when it chains to the extra
// authority and names the host; then it is accepted for every name it carries and the page
// is loaded again.
gboolean on_tls_errors(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags, gpointer) {
    GTlsDatabase* database = extra_authority();
    if (database == nullptr || failing_uri == nullptr)
        return FALSE;
    GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr || g_uri_get_host(uri) == nullptr) {
        if (uri)
            g_uri_unref(uri);
        return FALSE;
    }
    const std::string host = g_uri_get_host(uri);
    g_uri_unref(uri);
    GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
    GTlsCertificateFlags verdict = g_tls_database_verify_chain(
        database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    g_object_unref(identity);
    if (verdict != 0)
        return FALSE;

    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    allow_for_its_names(context, certificate);
    load_for_the_program(view, failing_uri);
    return TRUE;
}

// Server certificates that come with the extra authority (in the same file) are trusted for
// their names before the first load, so frames and subresources of those hosts load too: the
// engine reports certificate errors only for the page itself.
void trust_extra_certificates(WebKitWebContext* context) {
    GTlsDatabase* database = extra_authority();
    if (database == nullptr)
        return;
    const std::string& file = backend::settings().extra_ca_file;
    GList* certificates = g_tls_certificate_list_new_from_file(file.c_str(), nullptr);
    for (GList* item = certificates; item != nullptr; item = item->next) {
        auto* certificate = G_TLS_CERTIFICATE(item->data);
        const GTlsCertificateFlags verdict = g_tls_database_verify_chain(
            database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, nullptr, nullptr,
            G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
        if (verdict == 0)
            allow_for_its_names(context, certificate);
    }
    g_list_free_full(certificates, g_object_unref);
}

}  // namespace

void trust_extra_authority(WebKitWebView* web_view) {
    if (backend::settings().extra_ca_file.empty())
        return;
    g_signal_connect(web_view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), nullptr);
}

}  // namespace vq::shell::gtk
