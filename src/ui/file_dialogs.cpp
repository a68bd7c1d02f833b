/*
 * Asks the user for paths through Qt's file dialogs, or answers in their place when dialogs are
 * scripted or the program is ending. Each chooser first calls scriptedAnswer: a value, even an
 * empty one, is final, and nullopt leads to the real dialog on the UI thread. Queued answers and
 * the record of dialogs asked share one mutex, so any thread may queue or read them. A cancelled
 * dialog gives an empty result.
 */
#include "ui/file_dialogs.h"

#include "platform/events/ui_thread.h"
#include "ui/message_box.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>
#include <optional>

namespace plenvo {

namespace {

// The mutex guards both lists; every function that touches them locks it first.
struct Script {
    std::mutex mutex;
    QList<QStringList> answers;
    QList<AskedFileDialog> asked;
};

Script& script()
{
    // Built on first use, which C++ makes thread-safe, so no order of static initialisation
    // matters.
    static Script s;
    return s;
}

// Records the dialog and takes its answer; nullopt when the real dialog is to be shown.
std::optional<QStringList> scriptedAnswer(AskedFileDialog::Kind kind, const QString& caption,
                                          const QString& dir, const QString& filter)
{
    // The program is ending (the quiet exit): as if cancelled.
    if (MessageBoxesDismissed())
        return QStringList();
    if (!DialogsScripted())
        return std::nullopt;
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    AskedFileDialog asked;
    asked.kind = kind;
    asked.caption = caption;
    asked.dir = dir;
    asked.filter = filter;
    s.asked.append(asked);
    // An empty queue gives an empty list and not nullopt, so a scripted run never opens a real
    // dialog and waits for a user.
    return s.answers.isEmpty() ? QStringList() : s.answers.takeFirst();
}

// "Wave files (*.wav *.wave);;All files (*)": the entry whose patterns match `path`.
QString filterMatching(const QString& filter, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QStringList entries = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    // Captures the last bracketed group at the end of an entry: "Wave files (*.wav *.wave)" gives
    // "*.wav *.wave". An entry without one is read as bare patterns.
    static const QRegularExpression patternsRe(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    for (const QString& entry : entries) {
        const QRegularExpressionMatch m = patternsRe.match(entry);
        const QString patterns = m.hasMatch() ? m.captured(1) : entry;
        for (const QString& p : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The converted pattern is anchored and must fit the whole name: "*.wav" takes
            // "A.WAV", since case is ignored, but not "a.wav.bak". The first matching entry wins,
            // so a catch-all entry belongs last.
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.match(name).hasMatch())
                return entry;
        }
    }
    return QString();
}

void setScriptedFilter(QString* selectedFilter, const QString& filter, const QString& path)
{
    // A cancelled dialog leaves the caller's filter as it was, and so does a name that no entry
    // matches.
    if (selectedFilter == nullptr || path.isEmpty())
        return;
    const QString entry = filterMatching(filter, path);
    if (!entry.isEmpty())
        *selectedFilter = entry;
}

QFileDialog::Options optionsFor(const QString& filter)
{
    return FilterShowsDescriptionsOnly(filter) ? QFileDialog::HideNameFilterDetails : QFileDialog::Options();
}

} // namespace

bool FilterShowsDescriptionsOnly(const QString& filter)
{
    // Needs a closing bracket directly before the final group: "Wave (*.wav) (*.wav)" matches,
    // "Wave (*.wav)" doesn't.
    static const QRegularExpression twoGroupsRe(QStringLiteral("\\)\\s*\\([^()]*\\)\\s*$"));
    const QStringList entries = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    // Without this an empty filter would pass the loop unchecked and count as true.
    if (entries.isEmpty())
        return false;
    // One entry in the plain form is enough for false, because the option made from this applies
    // to the whole dialog.
    for (const QString& entry : entries) {
        if (!twoGroupsRe.match(entry).hasMatch())
            return false;
    }
    return true;
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, QString* selectedFilter)
{
    if (auto answer = scriptedAnswer(AskedFileDialog::Open, caption, dir, filter)) {
        // value(0) of an empty list is an empty string, which callers read as Cancel.
        const QString path = answer->value(0);
        setScriptedFilter(selectedFilter, filter, path);
        return path;
    }
    QString result;
    // The lambda writes to locals by reference, so this call must not return before the lambda has
    // finished.
    RunOnUiThreadAndWait([&] {
        result = QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, optionsFor(filter));
    });
    return result;
}

QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter, QString* selectedFilter)
{
    if (auto answer = scriptedAnswer(AskedFileDialog::OpenMany, caption, dir, filter)) {
        setScriptedFilter(selectedFilter, filter, answer->value(0));
        return *answer;
    }
    QStringList result;
    RunOnUiThreadAndWait([&] {
        result = QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter,
                                                optionsFor(filter));
    });
    return result;
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, QString* selectedFilter, const QString& defaultSuffix)
{
    if (auto answer = scriptedAnswer(AskedFileDialog::Save, caption, dir, filter)) {
        QString path = answer->value(0);
        // As the dialog does: only a file name without any dot gets the suffix.
        if (!path.isEmpty() && !defaultSuffix.isEmpty() && !QFileInfo(path).fileName().contains(u'.'))
            path += QLatin1Char('.') + defaultSuffix;
        // Matched after the suffix is added: "take" with suffix "wav" becomes "take.wav" and can
        // select a "*.wav" entry.
        setScriptedFilter(selectedFilter, filter, path);
        return path;
    }
    QString result;
    RunOnUiThreadAndWait([&] {
        // The dialog itself adds the suffix, so that its question before
        // replacing a file is about the name that will be written.
        QFileDialog dialog(parent, caption, dir, filter);
        dialog.setOptions(optionsFor(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(defaultSuffix);
        if (selectedFilter && !selectedFilter->isEmpty())
            dialog.selectNameFilter(*selectedFilter);
        // On Cancel the result stays empty and *selectedFilter isn't touched.
        if (dialog.exec() != QDialog::Accepted)
            return;
        if (selectedFilter)
            *selectedFilter = dialog.selectedNameFilter();
        result = dialog.selectedFiles().value(0);
    });
    return result;
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    // Folders have no filter, so the record gets an empty one.
    if (auto answer = scriptedAnswer(AskedFileDialog::Folder, caption, dir, QString()))
        return answer->value(0);
    QString result;
    RunOnUiThreadAndWait([&] { result = QFileDialog::getExistingDirectory(parent, caption, dir); });
    return result;
}

void QueueFileDialogAnswer(const QStringList& paths)
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The whole list is one entry in the queue and answers one dialog, whatever number of paths it
    // holds.
    s.answers.append(paths);
}

void ClearFileDialogAnswers()
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.clear();
}

QList<AskedFileDialog> AskedFileDialogs()
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads open
    // dialogs.
    return s.asked;
}

void ClearAskedFileDialogs()
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Queued answers stay; ClearFileDialogAnswers drops those.
    s.asked.clear();
}

} // namespace plenvo
