#pragma once

#include <qcustomplot.h>

// The date-time ticker of the chart time axes: each tick is shown as the
// local date-time of tick + a fixed number of seconds.
class MyQCPAxisTickerDateTime : public QCPAxisTickerDateTime
{
public:
    explicit MyQCPAxisTickerDateTime(int timeOffset);
    ~MyQCPAxisTickerDateTime() override;

    int timeOffset() const { return m_timeOffset; }

protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    const int m_timeOffset;
};
