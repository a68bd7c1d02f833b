#pragma once
// A USB stick for tests: an exFAT image on a loop device (the FUSE driver takes
// block devices only), mounted through FUSE under a test's own folder, that can
// be pulled out and plugged in again. Whatever happens, the destructor leaves
// nothing mounted or attached.
#include <QString>
#include <QStringList>

namespace plenvo::test {

class ExfatStick {
public:
    ~ExfatStick();
    // Empty when the stick is mounted at folder/stick; else why it cannot be
    // (a test skips with it).
    QString make(const QString& folder);
    // The same with the image and the mount point named: another stick made
    // at an image of its own is mounted where the first was.
    QString make(const QString& imagePath, const QString& mountPoint);
    QString root() const { return m_mountPoint; }
    // On a loop device of its own each time: the stick comes back under another
    // device number, as one plugged in again does.
    bool plugIn();
    bool unplug();
    bool replug() { return unplug() && plugIn(); }

private:
    QString m_image;
    QString m_mountPoint;
    QStringList m_loops;
    bool m_mounted = false;
};

// `ls -A`: the names a user sees in folder.
QStringList Listed(const QString& folder);

} // namespace plenvo::test
