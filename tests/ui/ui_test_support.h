#pragma once
// Helpers of the UI seam tests: readable QString failures, and a driver for real
// (unscripted) modal dialogs from a polling timer that runs inside their own loop.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace plenvo::test {

// Calls `act` with the active modal widget once one of type T is shown. A dialog
// of that type still open ten seconds later is a failed test: it is rejected so
// that the test ends instead of hanging.
template <typename T>
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(T*)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
            if (w == nullptr)
                return;
            if (m_seen == 0) {
                ++m_seen;
                m_clock.start();
                m_act(w);
            } else if (m_clock.elapsed() > 10000) {
                ADD_FAILURE() << "the dialog was left open";
                static_cast<QDialog*>(w)->reject();
            }
        });
        m_timer.start(10);
    }
    int seen() const { return m_seen; }

private:
    std::function<void(T*)> m_act;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_seen = 0;
};

} // namespace plenvo::test
