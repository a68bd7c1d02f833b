#pragma once
// An up-down control: two arrow buttons that step a position within a range (the
// target-level spins beside the level sliders).
#include <QWidget>

class QToolButton;

class CSpinButtonCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    void SetPos(int pos);
    int GetPos() const { return m_pos; }

signals:
    void positionChanged(int pos);

private:
    void step(int delta);

    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
};
