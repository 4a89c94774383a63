#pragma once

#include <QString>

// The program's colours and base font size, defined once: widgets read them
// here, QML views get them through QuickLoader as "brandColorA/B/C" and
// "fontSizeNormal".
namespace Theme {

// The brand blue: headings, field names, links, markers.
inline const QString BrandColorA = QStringLiteral("#0C457D");
// The brand orange: accents and frames.
inline const QString BrandColorB = QStringLiteral("#E8702A");
// The brand light blue: selections.
inline const QString BrandColorC = QStringLiteral("#4169E1");
inline constexpr int FontSizeNormal = 8;

}
