/*
 * Declares the two-handled slider, whose state sits behind a private pointer and whose drawing and
 * mouse handling replace those of QSlider. Callers set values and limits through the public
 * methods, and subclasses can restyle each handle through two virtual hooks. The values are where
 * the handles stand; the limits are a second pair with signals of its own, which follows the
 * values outside full-range mode while tracking is on.
 */
#pragma once

#include <QScopedPointer>
#include <QSlider>

class QStyleOptionSlider;
class CtkRangeSliderPrivate;

// A slider with two handles selecting a range within the slider's range. In
// full-range mode the handles may cross; the range is then wrapped (it runs
// from the first handle past the maximum and on from the minimum), as on a clock face.
class CtkRangeSlider : public QSlider
{
    Q_OBJECT
    Q_PROPERTY(int minimumValueLimit READ minimumValueLimit WRITE setMinimumValueLimit NOTIFY minimumValueLimitChanged)
    Q_PROPERTY(int maximumValueLimit READ maximumValueLimit WRITE setMaximumValueLimit NOTIFY maximumValueLimitChanged)
    Q_PROPERTY(int firstValue READ firstValue WRITE setFirstValue NOTIFY firstValueChanged)
    Q_PROPERTY(int secondValue READ secondValue WRITE setSecondValue NOTIFY secondValueChanged)
    Q_PROPERTY(bool symmetricMoves READ symmetricMoves WRITE setSymmetricMoves)
    Q_PROPERTY(QString handleToolTip READ handleToolTip WRITE setHandleToolTip)
public:
    explicit CtkRangeSlider(QWidget *parent = nullptr);
    explicit CtkRangeSlider(Qt::Orientation orientation, QWidget *parent = nullptr);
    ~CtkRangeSlider() override;

    int minimumValueLimit() const;
    int maximumValueLimit() const;
    int firstValue() const;
    int secondValue() const;
    bool symmetricMoves() const;
    QString handleToolTip() const;

    // Sets both ends in one step, so no mixed pair is seen between two separate calls.
    void setValues(int first, int second);
    void setFirstValue(int value);
    void setSecondValue(int value);
    void setSymmetricMoves(bool symmetric);
    void setHandleToolTip(const QString &pattern);

    void setWrappedRange(bool wrapped);
    bool isWrappedRange() const;
    // Wrapped with both values equal: the whole circle is selected.
    bool isWrappedFull() const;

signals:
    void minimumValueLimitChanged(int min);
    void maximumValueLimitChanged(int max);
    void limitsChanged(int min, int max);
    // Emitted while the user drags, and on release if a wrapped handle is moved to the other end
    // of the scale; not for values set by code.
    void firstValueChanged(int min);
    void secondValueChanged(int max);
    // Follows the single-value signals during a drag, but is not emitted for the correction made
    // on release.
    void valuesChanged(int min, int max);

public slots:
    void setMinimumValueLimit(int min);
    void setMaximumValueLimit(int max);
    void setLimits(int min, int max);
    bool fullRangeMode();
    void setFullRangeMode(bool enable);

protected slots:
    // Connected to the base class's rangeChanged in the constructor, so a new range needs no extra
    // call.
    void onRangeChanged(int minimum, int maximum);

protected:
    // An override should call initStyleOption or the base version first, since the option arrives
    // with defaults only.
    virtual void initFirstHandleStyleOption(QStyleOptionSlider *option) const;
    virtual void initSecondHandleStyleOption(QStyleOptionSlider *option) const;

    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The values are bits: BothHandles is 1 | 2, so testing it against either handle succeeds and
    // both are drawn pressed.
    enum Handle { NoHandle = 0, FirstHandle = 1, SecondHandle = 2, BothHandles = 3 };

    void initHandleOption(Handle handle, QStyleOptionSlider *option) const;
    // Fills the rectangle even when it returns NoHandle.
    Handle handleAtPos(const QPoint &pos, QRect &handleRect) const;
    QRect handleRect(Handle handle) const;
    bool isOnHandle(Handle handle, const QPoint &pos) const;
    void sliderSpan(int *sliderMin, int *sliderMax, bool *upsideDown) const;
    int pixelPosToRangeValue(int pos) const;
    int pixelPosFromRangeValue(int value) const;
    int along(const QPoint &pos) const;

    QScopedPointer<CtkRangeSliderPrivate> d;
};
