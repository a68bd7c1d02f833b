#pragma once
// File and folder choosers: the one seam through which the program asks for paths.
// In scripted mode (see message_box.h) answers come from a queue; an empty queue
// answers as Cancel (empty string / empty list).
#include <QString>
#include <QStringList>

class QWidget;

namespace plenvo {

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, QString* selectedFilter = nullptr);
QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter, QString* selectedFilter = nullptr);
// `defaultSuffix` (without its dot), when given, ends a name typed without any
// dot, before the dialog asks whether to replace an existing file of that name.
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, QString* selectedFilter = nullptr,
                        const QString& defaultSuffix = QString());
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);

// True when every entry of `filter` is written "Description (as shown) (patterns)":
// the dialogs then show each description as it stands, without repeating the
// patterns they filter by.
bool FilterShowsDescriptionsOnly(const QString& filter);

// ---- test scripting ----
struct AskedFileDialog {
    enum Kind { Open, OpenMany, Save, Folder } kind = Open;
    QString caption;
    QString dir;
    QString filter;
};
// One answer per dialog; a list for GetOpenFileNames, one path otherwise. An empty
// list answers that dialog as Cancel. A scripted answer also sets *selectedFilter
// to the first filter entry whose patterns match the (first) answered name; a
// save dialog's answer gets its default suffix as a typed name does.
void QueueFileDialogAnswer(const QStringList& paths);
void ClearFileDialogAnswers();
QList<AskedFileDialog> AskedFileDialogs();
void ClearAskedFileDialogs();

} // namespace plenvo
