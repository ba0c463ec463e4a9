// The state of one penloft window's native side: the ports the shell
// provides, the paths the page may name, the files waiting for the page,
// the document it shows, the temporary media folder, the opens begun before
// the page asks for them, the rests of documents handed over in two parts
// and the worker pool. The shell makes one at
// start-up (after tune_allocator_for_documents, process_setup.h) and
// destroys it at exit, which removes the media folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/core/document_rests.h"
#include "desktop/core/early_opens.h"
#include "desktop/core/failure.h"
#include "desktop/core/media_folder.h"
#include "desktop/core/path_grants.h"
#include "desktop/core/pending_files.h"
#include "desktop/core/ports.h"
#include "desktop/core/shown_document.h"
#include "desktop/core/shown_pictures.h"
#include "desktop/core/worker_pool.h"

namespace veltro::desktop {

struct CoreConfig {
    // Named in the message of a failed conversion.
    std::string support_address = std::string(built_in_support_address());
    // Where "Acknowledgments.txt" lies (the program's folder); empty when
    // the shell could not tell.
    std::filesystem::path resource_dir;
    std::size_t worker_threads = 3;
    // Embedded picture bytes per shown document.
    std::uint64_t picture_budget = kPictureBudget;
};

struct Ports {
    Dialogs& dialogs;
    EventSink& events;
    SettingsBackend& settings;
    Telemetry& telemetry;
};

class Core {
public:
    Core(Ports ports, CoreConfig config);
    // Waits for the worker commands still running (see
    // WorkerPool::finish_tasks first); removes the media folder.
    ~Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    Ports ports;
    const CoreConfig config;
    PathGrants grants;
    PendingFiles pending;
    ShownDocument shown;
    TempMediaFolder media_folder;
    EarlyOpens early_opens;
    DocumentRests document_rests;
    WorkerPool workers;  // last: joined before the rest goes
};

inline Core::Core(Ports p, CoreConfig c) : ports(p), config(std::move(c)), workers(config.worker_threads) {}

}  // namespace veltro::desktop
