#pragma once
// What a page shows while it runs: a bar with "n/N", the time left once it can be told, and
// a stop button that ends the run after the file or page in hand.
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class CRunBar : public QWidget
{
    Q_OBJECT

  public:
    explicit CRunBar(QWidget* parent = nullptr);

    // A run begins: the bar shown, empty, its clock started, the stop button ready.
    void begin();
    // Item `number` (from 1) of `count` is in hand.
    void reached(int number, int count);
    // The run has ended: the bar hidden.
    void end();
    // Milliseconds since begin().
    qint64 elapsed() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }

  signals:
    void stopRequested();

  private:
    QProgressBar* m_bar;
    QLabel* m_time_left;
    QPushButton* m_stop;
    QElapsedTimer m_clock;
};

// "剩余约 1 分 20 秒" for `done` of `count` items finished in `elapsed_ms`; empty while too
// little is done to tell.
QString timeLeftText(qint64 elapsed_ms, int done, int count);
