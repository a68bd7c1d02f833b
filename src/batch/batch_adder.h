#pragma once
// Adding files to the batch list: Add Files, Add Folder, Add Folders, dropped
// files and folders, Add Playlists. Offers each name that the batch type's test
// accepts and that is not listed yet to the probe, and appends what it lists to
// the model. Messages go to the host (JobHost::ShowMessage), the probe's through
// probeMessage so that the window can silence a group. The walk's pause and
// stop are the host's (Check).
#include "base/job_host.h"
#include "base/user_message.h"
#include "batch/batch_list_model.h"
#include "batch/batch_probe.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace plenvo {

struct AddResult {
    int added = 0;
    bool stopped = false;  // the host stopped the walk
};

class BatchAdder {
public:
    // The model's batch type is the batch type; databasePath empty or
    // useDatabase clear: no lookups.
    BatchAdder(BatchListModel& model, const ProbeSettings& settings, JobHost* host);

    void SetDatabase(const QString& databasePath, bool useDatabase);
    // The item the scan box shows ("Processing: " + text).
    void SetShowItem(std::function<void(const QString&)> showItem) { m_showItem = std::move(showItem); }
    // A probe message of a group; without it they go to the host.
    void SetProbeMessageSink(std::function<void(const UserMessage&, ProbeMessageGroup)> sink)
    {
        m_probeMessage = std::move(sink);
    }

    // Add Files and dropped files: each accepted path not yet listed.
    AddResult AddFiles(const QStringList& paths);
    // Add Folder: *matching = the number of accepted files in the folder (listed
    // ones and skipped names counted); with none nothing is added and the caller
    // warns ("Sorry, but the open folder ... does not contain any ... files.").
    AddResult AddFolder(const QString& folder, int* matching = nullptr);
    // Add Folders and dropped folders: the tree, breadth-first.
    AddResult AddFolderTree(const QString& folder);
    // Add Playlists: every listed path of each playlist; a missing file gets
    // "Sorry, but the file ... cannot be found.".
    AddResult AddPlaylists(const QStringList& playlists);

    // What the probes changed: the batch type (AAC/ALAC, set on the model as
    // each file is probed) and the output type (an AAC output fell back to WAV).
    int batchType() const { return m_model.batchType(); }
    int outputType() const { return m_settings.outputType; }

private:
    bool offer(const QString& path, bool quietTest); // type test, duplicates, probe
    void probe(const QString& path);
    void ensureDatabase();

    BatchListModel& m_model;
    ProbeSettings m_settings;
    JobHost* m_host;
    QString m_dbPath;
    bool m_useDb = false;
    bool m_dbOpened = false;
    BatchDatabaseReader m_db;
    bool m_stopped = false;
    int m_added = 0;
    std::function<void(const QString&)> m_showItem;
    std::function<void(const UserMessage&, ProbeMessageGroup)> m_probeMessage;
};

} // namespace plenvo
