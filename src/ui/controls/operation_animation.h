#pragma once
// The small moving picture of a batch job: a level meter that flickers for a
// test, bars that even out for a normalization, a dot that runs from one file
// to the next for a conversion. Painted frame by frame; it moves only between
// Play and Stop.
#include <QBasicTimer>
#include <QImage>
#include <QWidget>

namespace plenvo {

class OperationAnimation : public QWidget {
    Q_OBJECT
public:
    // The operation's codes: 0 normalize, 1 test, 2 convert.
    explicit OperationAnimation(int operation, QWidget* parent = nullptr);

    static constexpr int kFrames = 8;
    static constexpr int kFrameMs = 120;

    void Play();
    void Stop();
    bool IsPlaying() const { return m_timer.isActive(); }
    int Frame() const { return m_frame; }
    int Operation() const { return m_operation; }
    // The next frame (the timer calls it while playing).
    void Advance();

    // One frame of an operation's picture at a size.
    static QImage RenderFrame(int operation, int frame, const QSize& size);

    QSize sizeHint() const override { return {40, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    QBasicTimer m_timer;
    int m_operation;
    int m_frame = 0;
};

} // namespace plenvo
