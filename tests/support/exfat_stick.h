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
    // While this stick is out: another stick (the content of image, a stick
    // made and unplugged) plugged in at its slot, so at its loop device and
    // under its device number; takeOtherOut() puts this stick's own content
    // back in the slot, for plugIn().
    bool plugInOtherAtItsSlot(const QString& image);
    bool takeOtherOut();

private:
    QString m_image;
    QString m_mountPoint;
    QStringList m_loops;
    bool m_mounted = false;
    bool m_otherInSlot = false;
};

// `ls -A`: the names a user sees in folder.
QStringList Listed(const QString& folder);

} // namespace plenvo::test
