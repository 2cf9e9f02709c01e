#pragma once
// The speech models the user added, kept in models.ini in the data folder:
// read once per run at first use, then kept in memory behind one lock and
// written anew, safely, on every change. Adding a model (from a candidate of
// resolve_link.h) names it, gives it a unique id and a file in the folder
// "custom" of the models folder; the catalog lists the added models after
// the built-in ones, and they are downloaded or copied like any other model.
//
// Every function may be called from any thread. add_custom_model may make a
// request to the hub and blocks its thread meanwhile; it holds the lock only
// while it changes and saves the list, so the host thread reading the
// catalog never waits for the network.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/models/catalog.h"
#include "core/models/hub/models_ini.h"
#include "core/models/hub/resolve_link.h"

namespace orlato {

class CustomModelList {
public:
    // `file` is models.ini, or nothing when there is no data folder (the list
    // is then empty and cannot be saved). Failures and dropped entries go to
    // the log.
    CustomModelList(std::optional<std::filesystem::path> file, LogSink log);

    // The list in file order.
    std::vector<CustomModel> models();
    std::optional<CustomModel> find_by_url(std::string_view url);

    // Appends the model under the id "custom-" + slug, or the first of slug
    // + "-2", "-3", ... that no entry has, with its file "custom/" + that
    // slug + ".bin", and saves the list. When an entry with the same url
    // exists already, that entry is returned and nothing is written. A
    // failed save leaves the list as it was and fails with "The list of
    // models could not be saved: " + reason.
    Result<CustomModel> add(CustomModel model, std::string_view slug);

    // Takes out the entry with that id (ASCII case ignored) and saves the
    // list; false, with nothing saved, when no entry has it.
    Result<bool> remove(std::string_view id);

private:
    std::vector<CustomModel>& loaded();  // with m_mutex held
    Status save();                       // with m_mutex held

    const std::optional<std::filesystem::path> m_file;
    const LogSink m_log;
    std::mutex m_mutex;
    std::optional<std::vector<CustomModel>> m_models;
};

// True for the id of an added model ("custom-" and its slug).
bool is_custom_model_id(std::string_view id);

// This program's list: models.ini in the data folder, logging to the log.
CustomModelList& custom_model_list();
// The entries of this program's list, in file order.
std::vector<CustomModel> custom_models();

// The catalog entry of an added model: a local whisper model whose
// description says where it came from.
CatalogModel custom_catalog_entry(const CustomModel& model,
                                  std::string_view hub_host_name = HubSite{}.host_name);

// Adds a candidate to the list and returns its catalog entry, or the entry
// already added from the same address. The header is the candidate's, or
// read from the first bytes of its file (a request to the hub for an HTTPS
// address); a file that is no Whisper ggml model is refused with the words
// of check_header.
Result<CatalogModel> add_custom_model(CustomModelList& list, const Candidate& candidate,
                                      const HubAccess& hub);
// The same on this program's list, through the system's transport and the hub.
Result<CatalogModel> add_custom_model(const Candidate& candidate);

// The file's last path component (after the last "/" or "\") without its
// extension, trimmed. A generic name ("model", "ggml-model", "ggml_model",
// or one of them followed by "-") or an empty one is replaced by the
// repository's name when there is a repository; an empty one without a
// repository becomes "Custom model". Control characters become spaces: the
// name is written as one line of models.ini.
std::string custom_model_name(std::string_view file, const std::optional<std::string>& repository);

// ASCII letters (lower case), digits, "_" and "." from the name, every run of
// other characters as one "-", no "-" or "." at either end, no "..", at most
// 48 characters; "model" when nothing is left.
std::string custom_model_slug(std::string_view name);

}  // namespace orlato
