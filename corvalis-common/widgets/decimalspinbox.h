#pragma once

#include <QDoubleSpinBox>

// A box for a number the operator types with decimals: it shows the number
// in its locale (the default one unless set) and takes a point or a comma
// typed or pasted as that locale's decimal sign. A plain QDoubleSpinBox reads
// the other sign as a group separator and drops it, so "12.5" under ru_RU (or
// "12,5" under C) silently became 125.
class DecimalSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit DecimalSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &input, int &pos) const override;
    double valueFromText(const QString &text) const override;
    void fixup(QString &input) const override;

    // The text with every point and comma made the locale's decimal sign.
    static QString withDecimalSign(const QString &text, const QLocale &locale);

private:
    QString normalized(const QString &text) const;
};
