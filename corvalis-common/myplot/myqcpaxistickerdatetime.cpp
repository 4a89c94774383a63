#include "myplot/myqcpaxistickerdatetime.h"

MyQCPAxisTickerDateTime::MyQCPAxisTickerDateTime(int timeOffset)
    : m_timeOffset(timeOffset)
{
}

MyQCPAxisTickerDateTime::~MyQCPAxisTickerDateTime() = default;

QString MyQCPAxisTickerDateTime::getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision)
{
    return QCPAxisTickerDateTime::getTickLabel(tick + m_timeOffset, locale, formatChar, precision);
}
