#pragma once
// The four option pages under the batch list: Batch Test, Batch Normalizing,
// Batch Converting and Player. Each control carries the program's id as its
// object name ("ctl<id>"); the buttons that start jobs and the player controls are
// inert until their work lands.
#include <QHash>
#include <QTabWidget>

class QWidget;

class CBatchTabCtrlEx : public QTabWidget {
    Q_OBJECT
public:
    // batchType: the window's file type; showDb: levels in dB; testLevel: the
    // "Test Level" setting (percent scales); language: the interface language.
    CBatchTabCtrlEx(int batchType, bool showDb, int testLevel, const QString& language,
                    QWidget* parent = nullptr);

    // The control made with that id, null when this window's type has none.
    QWidget* Control(int id) const { return m_controls.value(id); }
    template <typename T>
    T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }

    // The scale marks above the level sliders for the unit and type.
    static QStringList ScaleMarks(bool showDb, int batchType, int testLevel);

    void SetDestinationFolder(const QString& folder);

private:
    QWidget* BuildTestPage(int batchType, const QString& language);
    QWidget* BuildNormalizePage(int batchType, bool showDb, int testLevel);
    QWidget* BuildConvertPage(int batchType);
    QWidget* BuildPlayerPage();
    template <typename T>
    T* Keep(int id, T* control);

    QHash<int, QWidget*> m_controls;
};
