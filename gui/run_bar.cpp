#include "gui/run_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
// Before this much time an estimate jumps about too much to be worth showing.
constexpr qint64 min_elapsed_for_estimate = 2000;
} // namespace

QString timeLeftText(qint64 elapsed_ms, int done, int count)
{
    if (done <= 0 || count <= done || elapsed_ms < min_elapsed_for_estimate)
        return {};
    const double per_item = static_cast<double>(elapsed_ms) / done;
    const qint64 seconds =
        std::max<qint64>(1, static_cast<qint64>(per_item * (count - done) / 1000.0 + 0.5));
    if (seconds < 60)
        return QStringLiteral("剩余约 %1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("剩余约 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    const qint64 minutes = (seconds + 30) / 60;
    return QStringLiteral("剩余约 %1 小时 %2 分").arg(minutes / 60).arg(minutes % 60);
}

CRunBar::CRunBar(QWidget* parent) : QWidget(parent)
{
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("runProgress"));
    m_bar->setFormat(QStringLiteral("%v/%m"));
    m_bar->setTextVisible(true);
    m_time_left = new QLabel(this);
    m_time_left->setObjectName(QStringLiteral("timeLeft"));
    // Room for the longest words, so that the bar does not shift as they change.
    m_time_left->setMinimumWidth(
        m_time_left->fontMetrics().horizontalAdvance(QStringLiteral("剩余约 59 分 59 秒")) + 8);
    m_stop = new QPushButton(QStringLiteral("停止(&Q)"), this);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_bar, 1);
    row->addWidget(m_time_left);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_stop->setEnabled(false);
        emit stopRequested();
    });
    // The room stays when hidden, so that the window does not grow as a run begins.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    hide();
}

void CRunBar::begin()
{
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    m_time_left->clear();
    m_stop->setEnabled(true);
    m_clock.start();
    show();
}

void CRunBar::reached(int number, int count)
{
    if (count <= 0)
        return;
    m_bar->setRange(0, count);
    m_bar->setValue(std::clamp(number, 0, count));
    m_time_left->setText(timeLeftText(m_clock.elapsed(), number - 1, count));
}

void CRunBar::end()
{
    hide();
}
