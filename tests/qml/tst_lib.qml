import QtQuick 2.12
import QtTest 1.2
import "../../qml/lib.js" as Lib
import "../../qml/common" as Common

// The root plays the list that row components call back into: it offers the
// row index and the click sink; the test case inside it is not visual.
Item {
    id: root
    width: 200
    height: 100

    property int index: 5
    property var clicks: []
    function onBtnClicked(type, row) {
        clicks.push([type, row]);
    }

    TestCase {
        id: testCase
        name: "Lib"
        when: windowShown

        function now() {
            return Date.now() / 1000;
        }

        function cleanup() {
            Lib.setCustomTimeZoneOffset(0);
            clicks = [];
        }

        function test_agoTime_data() {
            return [
                { tag: "just-now", ago: 0, text: "0 cек. назад" },
                { tag: "59-seconds", ago: 59, text: "59 cек. назад" },
                { tag: "90-seconds-rounds-up", ago: 90, text: "2 мин. назад" },
                { tag: "59-minutes", ago: 59 * 60, text: "59 мин. назад" },
                { tag: "hour-and-a-half-rounds-up", ago: 5400, text: "2 час. назад" },
                { tag: "23-hours", ago: 23 * 3600, text: "23 час. назад" },
                { tag: "one-day", ago: 86400, text: "1 дн. назад" },
                { tag: "ten-and-a-half-days", ago: 10.5 * 86400 + 100, text: "11 дн. назад" }
            ];
        }
        function test_agoTime(data) {
            compare(Lib.agoTimeToString(now() - data.ago), data.text);
        }

        // A time ahead of the computer's clock (the object's clock runs fast)
        // is never a negative age.
        function test_agoTimeAhead_data() {
            return [
                { tag: "a-second-ahead", ahead: 1, text: "только что" },
                { tag: "four-minutes-ahead", ahead: 236, text: "только что" },
                { tag: "at-the-tolerance", ahead: Lib.aheadToleranceSeconds, text: "только что" },
                { tag: "past-the-tolerance", ahead: Lib.aheadToleranceSeconds + 2, text: "" },
                { tag: "a-day-ahead", ahead: 86400, text: "" }
            ];
        }
        function test_agoTimeAhead(data) {
            compare(Lib.agoTimeToString(now() + data.ahead), data.text);
        }

        function test_agoTimeNotANumber_data() {
            return [
                { tag: "undefined", value: undefined },
                { tag: "text", value: "abc" },
                { tag: "object", value: ({}) }
            ];
        }
        function test_agoTimeNotANumber(data) {
            compare(Lib.agoTimeToString(data.value), "н/д");
        }

        function test_afterTime_data() {
            return [
                { tag: "zero", start: 0, end: 0, text: "<1 мин" },
                { tag: "exactly-a-minute", start: 0, end: 60, text: "<1 мин" },
                { tag: "61-seconds", start: 0, end: 61, text: "1 мин" },
                { tag: "exactly-an-hour", start: 0, end: 3600, text: "60 мин" },
                { tag: "hour-and-minutes", start: 100, end: 100 + 3600 + 125, text: "1 ч 2 мин" },
                { tag: "exactly-a-day", start: 0, end: 86400, text: "24 ч 0 мин" },
                { tag: "seven-days-and-hours", start: 0, end: 7 * 86400 + 3 * 3600 + 100, text: "7 дн 3 ч" },
                { tag: "eight-days", start: 0, end: 8 * 86400 + 5000, text: "8 дн" },
                { tag: "negative", start: 500, end: 0, text: "<1 мин" },
                { tag: "start-not-a-number", start: "abc", end: 10, text: "н/д" },
                { tag: "start-undefined", start: undefined, end: 10, text: "н/д" }
            ];
        }
        function test_afterTime(data) {
            compare(Lib.afterTimeToString(data.start, data.end), data.text);
        }

        function test_afterTimeUntilNow() {
            compare(Lib.afterTimeToString(now() - 2 * 3600 - 310), "2 ч 5 мин");
            compare(Lib.afterTimeToString(now() - 30), "<1 мин");
        }

        function test_timeToString_data() {
            var today = now();
            var older = today - 3 * 86400;
            return [
                { tag: "online-ignores-time", time: today, offline: 0, text: "На связи" },
                { tag: "online-undefined-flag", time: today, offline: undefined, text: "На связи" },
                { tag: "offline-today-hours-minutes", time: today, offline: 1,
                  text: Qt.formatDateTime(new Date(today * 1000), "hh:mm") },
                { tag: "offline-other-day-date", time: older, offline: 1,
                  text: new Date(older * 1000).toLocaleString(Qt.locale("ru_RU"), "dd MMM yyyy") },
                // Russian month names whatever the machine's locale (the test runs under C).
                { tag: "russian-month", time: new Date(2025, 11, 14, 12, 0).getTime() / 1000, offline: 1,
                  text: "14 дек. 2025" },
                { tag: "offline-never-seen", time: 43200, offline: 1, text: "" }
            ];
        }
        function test_timeToString(data) {
            compare(Lib.timeToString(data.time, data.offline), data.text);
        }

        function test_timeZoneShift() {
            Lib.setCustomTimeZoneOffset(3600);
            compare(Lib.customTimeZoneOffset, 3600000);
            compare(Lib.toTime(100).getTime(), 3700000);
            var t = now() - 3 * 86400;
            compare(Lib.timeToString(t, 1), new Date(t * 1000 + 3600000).toLocaleString(Qt.locale("ru_RU"), "dd MMM yyyy"));
        }

        function test_coalesce_data() {
            return [
                { tag: "empty-text-no-replacement", value: "", repl: undefined, result: "" },
                { tag: "empty-text-replaced", value: "", repl: "-", result: "-" },
                { tag: "undefined-replaced", value: undefined, repl: "-", result: "-" },
                { tag: "empty-list-replaced", value: [], repl: "-", result: "-" },
                { tag: "zero-kept", value: 0, repl: "-", result: 0 },
                { tag: "text-kept", value: "abc", repl: "-", result: "abc" }
            ];
        }
        function test_coalesce(data) {
            compare(Lib.coalesce(data.value, data.repl), data.result);
        }

        function test_coalesceNumber_data() {
            return [
                { tag: "text-not-number", value: "abc", repl: "н/д", result: "н/д" },
                { tag: "undefined-no-replacement", value: undefined, repl: undefined, result: "" },
                { tag: "zero-kept", value: 0, repl: "н/д", result: 0 },
                { tag: "number-kept", value: 12.5, repl: "н/д", result: 12.5 },
                { tag: "numeric-text-kept", value: "7", repl: "н/д", result: "7" }
            ];
        }
        function test_coalesceNumber(data) {
            compare(Lib.coalesceNumber(data.value, data.repl), data.result);
        }

        function test_toColor_data() {
            return [
                { tag: "red", rgb: 0xFF0000, name: "#ff0000" },
                { tag: "green", rgb: 0x00FF00, name: "#00ff00" },
                { tag: "blue", rgb: 0x0000FF, name: "#0000ff" },
                { tag: "brand", rgb: 0x0C457D, name: "#0c457d" },
                { tag: "black", rgb: 0, name: "#000000" },
                { tag: "high-bits-ignored", rgb: 0x7F00FF00, name: "#00ff00" }
            ];
        }
        function test_toColor(data) {
            var c = Lib.toColor(data.rgb);
            compare(c.toString(), data.name);
            compare(c.a, 1);
        }

        function test_subRowHeightFixedAtLoad() {
            compare(Lib.subRowHeight, 22);
            Lib.scaleRatio = 2;
            compare(Lib.subRowHeight, 22);
            Lib.scaleRatio = 1;
        }

        Component {
            id: btnComponent
            Common.BtnHyper { width: 100; height: 20; text: "Заблокировать" }
        }

        function test_btnHyperRow_data() {
            return [
                { tag: "type-4-reports-row-0", type: 4, row: 0 },
                { tag: "type-1-reports-its-row", type: 1, row: 5 }
            ];
        }
        function test_btnHyperRow(data) {
            var btn = createTemporaryObject(btnComponent, root, { type: data.type });
            mouseClick(btn);
            compare(clicks.length, 1);
            compare(clicks[0][0], data.type);
            compare(clicks[0][1], data.row);
        }

        function test_btnHyperCheckable() {
            var btn = createTemporaryObject(btnComponent, root,
                                            { type: 2, checkable: true, checkedText: "Разблокировать" });
            mouseClick(btn);
            compare(btn.checked, true);
            mouseClick(btn);
            compare(btn.checked, false);
            compare(clicks.length, 2);
        }

        // The same texts as DisplayFormat writes in C++: a point whatever the
        // locale, no group separators, no "-0".
        function test_numbers_data() {
            return [
                { tag: "events-trip", text: Lib.roundNumber(32790 / 1000, 1), expected: "32.8" },
                { tag: "whole-km-without-decimal", text: Lib.roundNumber(33.04, 1), expected: "33" },
                { tag: "km", text: Lib.km(1.549), expected: "1.5 км" },
                { tag: "km-thousands-ungrouped", text: Lib.km(12345.67), expected: "12345.7 км" },
                { tag: "litres-rounded", text: Lib.litres(29.5), expected: "30 л" },
                { tag: "litres-one-decimal", text: Lib.litres(1024.64, 1), expected: "1024.6 л" },
                { tag: "volts", text: Lib.volts(12.34), expected: "12.3 в" },
                { tag: "speed", text: Lib.speed(43.5), expected: "44 км/ч" },
                { tag: "negative-temperature", text: Lib.temperature(-3.6), expected: "-4°" },
                { tag: "negative-zero-is-zero", text: Lib.formatNumber(-0.04, 1), expected: "0.0" },
                { tag: "fixed-decimals", text: Lib.formatNumber(3, 2), expected: "3.00" },
                { tag: "number-as-text", text: Lib.roundNumber("12.25", 1), expected: "12.3" },
                { tag: "not-a-number", text: Lib.litres("abc"), expected: "- л" },
                { tag: "empty", text: Lib.formatNumber("", 1), expected: "-" }
            ];
        }

        function test_numbers(data) {
            compare(data.text, data.expected);
        }

        Component {
            id: linkComponent
            Common.HyperLink { width: 100; height: 20; text: "<b>Объект</b>"; type: 3; tag: 42 }
        }

        function test_hyperLinkPlainAndClick() {
            var link = createTemporaryObject(linkComponent, root, { checkable: true, checkedText: "Скрыть" });
            var spy = createTemporaryObject(spyComponent, testCase, { target: link, signalName: "click" });
            compare(link.linkText.textFormat, Text.PlainText);
            mouseClick(link);
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], 3);
            compare(spy.signalArguments[0][1], 42);
            compare(link.linkText.text, "Скрыть");
        }

        Component {
            id: spyComponent
            SignalSpy {}
        }
    }
}
