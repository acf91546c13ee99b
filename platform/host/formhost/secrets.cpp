#include "secrets.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "automation/status.h"
#include "passwords.h"

namespace formhost {

namespace {

constexpr std::uintmax_t kLargestForm = 16u << 20;

// Every password reference among the values of a form.
void CollectReferences(const nlohmann::json& value, std::set<std::string>* out) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (pictavo::IsPasswordReference(text)) out->insert(text);
    } else if (value.is_structured()) {
        for (const auto& item : value) CollectReferences(item, out);
    }
}

// Reference to the forms that refer to it, for the forms in `folder` and below.
bool ScanForms(const std::string& folder, std::map<std::string, std::set<std::string>>* forms) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    if (error) {
        std::fprintf(stderr, "formhost: %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::directory_entry& entry = *it;
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || entry.path().extension() != ".json" ||
            entry.file_size(ignored) > kLargestForm)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        nlohmann::json form = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
        if (form.is_discarded()) continue;
        std::set<std::string> references;
        CollectReferences(form, &references);
        for (const std::string& r : references) (*forms)[r].insert(entry.path().string());
    }
    return true;
}

}  // namespace

int ListSecrets(const std::vector<std::string>& folders) {
    std::map<std::string, std::set<std::string>> forms;
    bool ok = true;
    for (const std::string& folder : folders) ok = ScanForms(folder, &forms) && ok;
    std::set<std::string> stored;
    for (const pictavo::StoredSecret& secret : pictavo::ListStoredSecrets()) {
        stored.insert(secret.reference);
        std::printf("%s\t%s\n", secret.reference.c_str(), secret.where.c_str());
        auto found = forms.find(secret.reference);
        if (found == forms.end()) {
            std::printf("\t(no form in these folders)\n");
            continue;
        }
        for (const std::string& form : found->second) std::printf("\t%s\n", form.c_str());
    }
    for (const auto& [reference, referring] : forms) {
        if (stored.count(reference)) continue;
        std::printf("%s\tnot stored\n", reference.c_str());
        for (const std::string& form : referring) std::printf("\t%s\n", form.c_str());
    }
    return ok ? 0 : 2;
}

int ForgetSecret(const std::string& reference) {
    if (!pictavo::IsPasswordReference(reference)) {
        std::fprintf(stderr, "formhost: not a password reference: %s\n", reference.c_str());
        return 2;
    }
    std::string where;
    HRESULT hr = pictavo::ForgetSecret(reference, &where);
    if (FAILED(hr)) {
        std::fprintf(stderr, "formhost: %s could not be removed (%s)\n", reference.c_str(),
                     automation::StatusName(hr).c_str());
        return 2;
    }
    if (hr == S_FALSE) {
        std::fprintf(stderr, "formhost: no stored password %s\n", reference.c_str());
        return 1;
    }
    std::printf("%s removed from the %s\n", reference.c_str(), where.c_str());
    return 0;
}

}  // namespace formhost
