#include "decimalspinbox.h"

DecimalSpinBox::DecimalSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
}

QString DecimalSpinBox::withDecimalSign(const QString &text, const QLocale &locale)
{
    const QChar sign = locale.decimalPoint();
    QString result = text;
    for (QChar &c : result) {
        if (c == QLatin1Char('.') || c == QLatin1Char(','))
            c = sign;
    }
    return result;
}

QString DecimalSpinBox::normalized(const QString &text) const
{
    // The prefix and suffix are the box's own words, left as they are.
    const int head = text.startsWith(prefix()) ? prefix().size() : 0;
    const int tail = text.size() - head >= suffix().size() && text.endsWith(suffix()) ? suffix().size() : 0;
    const int length = text.size() - head - tail;
    return text.left(head) + withDecimalSign(text.mid(head, length), locale()) + text.right(tail);
}

QValidator::State DecimalSpinBox::validate(QString &input, int &pos) const
{
    // The line shows the sign as the locale writes it, at once.
    input = normalized(input);
    return QDoubleSpinBox::validate(input, pos);
}

double DecimalSpinBox::valueFromText(const QString &text) const
{
    return QDoubleSpinBox::valueFromText(normalized(text));
}

void DecimalSpinBox::fixup(QString &input) const
{
    input = normalized(input);
    QDoubleSpinBox::fixup(input);
}
