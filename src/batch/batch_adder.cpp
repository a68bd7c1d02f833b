/*
 * Feeds files from name lists, folders, folder trees and playlists into the batch list model. Each
 * Add call clears m_added and m_stopped, then takes its names one at a time through a type test
 * and a duplicate test to probe, which appends the row and raises m_added. A stop seen in a probe
 * sets m_stopped, which is checked after each file and reaches the caller in AddResult. A probe
 * can change the batch type and the output type, so later files of the same call are tested and
 * probed under the new ones.
 */
#include "batch/batch_adder.h"
#include "platform/system/file_ops.h"

#include "base/string_ids.h"
#include "batch/file_type_tests.h"
#include "batch/folder_walk.h"
#include "batch/playlist_reader.h"

#include <QDir>
#include <QFileInfo>

namespace plenvo {

BatchAdder::BatchAdder(BatchListModel& model, const ProbeSettings& settings, JobHost* host)
    : m_model(model), m_settings(settings), m_host(host)
{
}

void BatchAdder::SetDatabase(const QString& databasePath, bool useDatabase)
{
    m_dbPath = databasePath;
    m_useDb = useDatabase;
    // Nothing is opened here; clearing the flag makes the next probe open the database with these
    // values.
    m_dbOpened = false;
}

void BatchAdder::ensureDatabase()
{
    if (m_dbOpened)
        return;
    // Set before Open, so a database that fails to open is not tried again, nor its message
    // repeated, for each further file.
    m_dbOpened = true;
    m_db.Open(m_dbPath, m_useDb);
    if (!m_db.headerMessage().isNone() && m_host)
        m_host->ShowMessage(m_db.headerMessage());
}

void BatchAdder::probe(const QString& path)
{
    ensureDatabase();
    ProbeResult r = ProbeFile(path, batchType(), m_settings, m_model.allPending(), &m_db, m_host);
    if (r.stopped)
        m_stopped = true;
    // A file left out of the list is named, unless the user stopped the walk.
    if (!r.add) {
        if (!r.stopped && !r.message.isNone() && m_host)
            m_host->ShowMessage(r.message);
        return;
    }
    if (r.batchTypeAfter >= 0)
        m_model.setBatchType(r.batchTypeAfter);
    // Changes the adder's own copy of the settings, so the next probe starts from this output
    // type.
    if (r.outputTypeAfter >= 0)
        m_settings.outputType = r.outputTypeAfter;
    if (!r.message.isNone()) {
        if (m_probeMessage)
            m_probeMessage(r.message, r.group);
        else if (m_host)
            m_host->ShowMessage(r.message);
    }
    m_model.appendFile(std::move(r.row));
    ++m_added;
}

// True means that the path was probed, not that a row was added: probe may still leave the file
// out.
bool BatchAdder::offer(const QString& path, bool)
{
    UserMessage why;
    if (!AcceptedByBatchType(batchType(), path, &why)) {
        if (!why.isNone() && m_host)
            m_host->ShowMessage(why);
        return false;
    }
    if (m_model.containsPath(path))
        return false;
    if (m_showItem)
        m_showItem(path);
    probe(path);
    return true;
}

AddResult BatchAdder::AddFiles(const QStringList& paths)
{
    m_added = 0;
    m_stopped = false;
    for (const QString& p : paths) {
        if (p.isEmpty())
            continue;
        // Cleaning makes spellings such as a//b.wav and a/b.wav equal, so that the duplicate test
        // can match them.
        offer(QDir::cleanPath(p), false);
        if (m_stopped)
            break;
    }
    return {m_added, m_stopped};
}

AddResult BatchAdder::AddFolder(const QString& folder, int* matching)
{
    m_added = 0;
    m_stopped = false;
    const QString dir = QDir::cleanPath(folder);
    const QStringList files = FolderFiles(dir);
    int count = 0;
    for (const QString& f : files) {
        if (AcceptedByBatchType(batchType(), f))
            ++count;
    }
    // Written before the early return, so the caller also gets a count of 0.
    if (matching)
        *matching = count;
    if (count == 0)
        return {};
    // An upper bound: with 10 rows listed and 5 matches there is room for 15, though names already
    // listed are skipped later.
    m_model.reserve(m_model.fileRowCount() + count);
    FolderWalkCallbacks cb;
    cb.file = [&](const QString& path) {
        offer(path, false);
        return !m_stopped;
    };
    // The listing that was counted is the one offered: the folder is read once.
    const WalkEnd end = WalkFiles(dir, files, m_host, cb);
    // The stop may come from a probe or from the walk itself; either one is reported.
    return {m_added, m_stopped || end == WalkEnd::Stopped};
}

AddResult BatchAdder::AddFolderTree(const QString& folder)
{
    m_added = 0;
    m_stopped = false;
    FolderWalkCallbacks cb;
    cb.folderEntered = [&](const QString& f) {
        if (m_showItem)
            m_showItem(f);
    };
    cb.file = [&](const QString& path) {
        offer(path, false);
        return !m_stopped;
    };
    const WalkEnd end = WalkFolder(QDir::cleanPath(folder), true, m_host, cb);
    return {m_added, m_stopped || end == WalkEnd::Stopped};
}

AddResult BatchAdder::AddPlaylists(const QStringList& playlists)
{
    m_added = 0;
    m_stopped = false;
    for (const QString& list : playlists) {
        const PlaylistRead read = ReadPlaylist(list);
        if (!read.opened) {
            if (!read.error.isNone() && m_host)
                m_host->ShowMessage(read.error);
            continue;
        }
        QStringList missing;
        for (const QString& path : read.paths) {
            if (!PathExists(path) || FolderExists(path)) {
                // Only a name of the batch's type is worth a word; a missing file
                // has no content to test.
                if (AcceptedByBatchType(batchType(), path, nullptr))
                    missing.append(path);
                continue;
            }
            UserMessage why;
            if (!AcceptedByBatchType(batchType(), path, &why)) {
                if (!why.isNone() && m_host)
                    m_host->ShowMessage(why);
                continue;
            }
            if (m_model.containsPath(path))
                continue;
            probe(path);
            if (m_stopped)
                break;
        }
        // One box for the playlist however many of its files are gone.
        missing.removeDuplicates();
        if (!missing.isEmpty() && m_host && !m_stopped)
            m_host->ShowMessage(MissingPlaylistEntriesMessage(list, missing));
        if (m_stopped)
            return {m_added, true};
    }
    return {m_added, m_stopped};
}

} // namespace plenvo
