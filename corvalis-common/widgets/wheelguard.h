#pragma once

class QWidget;

// A form that scrolls is scrolled with the mouse wheel, and its spin boxes,
// combo boxes and date fields pass under the pointer on the way: Qt lets each
// of them take the wheel and change its value silently. Under the guard such
// a field takes the wheel only while it has the keyboard focus (a click or
// Tab gives it; the wheel does not), and otherwise the wheel scrolls the
// scroll area around the field, the innermost one that can still move.
namespace WheelGuard {

// Guards every spin box, combo box and date field under form, also those
// added to it later (controls built for a template, item editors). Calling it
// again, or for a part of a guarded form, is harmless.
void protect(QWidget *form);

// Whether widget is a field that the guard keeps from taking the wheel.
bool isField(const QWidget *widget);

} // namespace WheelGuard
