/*
 * Sets the C library's number format to "C", for good or for one scope.
 */
#include "general/numericlocale.h"

#include <clocale>

namespace NumericLocale {

void useCNumbers()
{
    std::setlocale(LC_NUMERIC, "C");
}

CNumbersScope::CNumbersScope()
{
    // Copied, because the next setlocale() call may overwrite the string returned here.
    if (const char *current = std::setlocale(LC_NUMERIC, nullptr))
        m_previous = current;
    std::setlocale(LC_NUMERIC, "C");
}

CNumbersScope::~CNumbersScope()
{
    if (!m_previous.isEmpty())
        std::setlocale(LC_NUMERIC, m_previous.constData());
}

} // namespace NumericLocale
