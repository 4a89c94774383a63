#pragma once

#include <QString>

#include <functional>

class QWidget;

// The questions, warnings and input boxes of the geozone and route pages,
// all shown without blocking: the answer arrives later through a callback.
// The pages hold one of these so that tests can answer instead of an
// operator.
struct GeoZonesPrompts
{
    using Answer = std::function<void(bool yes)>;
    // accepted false when the box was cancelled.
    using TextAnswer = std::function<void(bool accepted, const QString &text)>;

    // A Yes/No question. The text is rich text: callers escape what they
    // put into it.
    std::function<void(QWidget *parent, const QString &title, const QString &text, const Answer &answer)> question;
    // A warning with an OK button; plain text.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
    // A one-line text input.
    std::function<void(QWidget *parent, const QString &title, const QString &label, const QString &initial,
                       const TextAnswer &answer)>
        text;

    // Window-modal message boxes and input dialog that delete themselves;
    // a box dies with its parent without answering.
    static GeoZonesPrompts standard();
};
