#pragma once

#include <QByteArray>

// The C library writes and reads numbers (printf's %f and %g, strtod) by the
// LC_NUMERIC category, which QCoreApplication takes from the environment on
// Unix: under a Russian locale 115.049 is written "115,049". Files, wire
// messages and scripts need the point whatever the operator's language, and
// the operator sees numbers through QLocale (DisplayFormat), which this does
// not touch.
namespace NumericLocale {

// LC_NUMERIC becomes "C" for the whole process; call right after the
// application object is made (its constructor sets the locale).
void useCNumbers();

// LC_NUMERIC is "C" for the life of the object and set back after it, for
// code that hands numbers to a C library (a spreadsheet writer) in a process
// that may not have called useCNumbers().
class CNumbersScope
{
public:
    CNumbersScope();
    ~CNumbersScope();
    CNumbersScope(const CNumbersScope &) = delete;
    CNumbersScope &operator=(const CNumbersScope &) = delete;

private:
    QByteArray m_previous;
};

} // namespace NumericLocale
