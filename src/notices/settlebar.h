#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

// A thin line along the bottom of a button that fills while what the button
// would take settles: the operator sees the press is about to be taken. Drawn
// as nothing once it is; it takes no room of the window's. While it fills,
// the button's tool tip says what it means.
class SettleBar : public QWidget
{
public:
    SettleBar(const QString &objectName, QWidget *button);

    // What the button takes settles in ms (0: it does now).
    void settleIn(int ms);

    static QString explanation();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fit();

    QVariantAnimation m_fill;
    // The button's own tool tip, given back once what it takes has settled.
    QString m_buttonTip;
};
