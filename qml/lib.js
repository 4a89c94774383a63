.pragma library

// Shared by every view that imports it: a value set by one list is seen by all.
var scaleRatio = 1;
// Computed once, while scaleRatio is still 1; rows keep this height afterwards.
var subRowHeight = 22 * scaleRatio;
var customTimeZoneOffset = 0;

function setCustomTimeZoneOffset(offset) {
    customTimeZoneOffset = offset * 1000;
    console.log("Timezone offset: " + offset);
}

function coalesce(value, replaceVal) {
    if (value === undefined || value === null || value.length === 0)
        return replaceVal === undefined ? "" : replaceVal;
    return value;
}

// Text from data for a label that shows markup (StyledText): "<", ">" and
// "&" are shown as they stand instead of being read as tags ("<1 мин").
function escapeMarkup(value) {
    return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function coalesceNumber(value, replaceVal) {
    if (value === undefined || value === null || value.length === 0 || isNaN(value))
        return replaceVal === undefined ? "" : replaceVal;
    return value;
}

// Numbers as the whole program writes them (DisplayFormat in C++): the point
// as decimal sign whatever the locale, no group separators, "-0" written as
// "0" and "-" for what is not a number. formatNumber keeps exactly `decimals`
// decimals, roundNumber at most that many (trailing zeros left out).
function formatNumber(value, decimals) {
    var number = Number(value);
    if (value === null || value === undefined || value === "" || !isFinite(number))
        return "-";
    var text = number.toFixed(Math.max(0, Math.min(15, decimals)));
    if (/^-[0.]+$/.test(text))
        text = text.substring(1);
    return text;
}

function roundNumber(value, decimals) {
    var text = formatNumber(value, decimals);
    if (text.indexOf(".") >= 0)
        text = text.replace(/0+$/, "").replace(/\.$/, "");
    return text;
}

function km(value, decimals) { return roundNumber(value, decimals === undefined ? 1 : decimals) + " км"; }
function litres(value, decimals) { return roundNumber(value, decimals === undefined ? 0 : decimals) + " л"; }
function volts(value, decimals) { return roundNumber(value, decimals === undefined ? 1 : decimals) + " в"; }
function speed(value, decimals) { return roundNumber(value, decimals === undefined ? 0 : decimals) + " км/ч"; }
function temperature(value, decimals) { return roundNumber(value, decimals === undefined ? 0 : decimals) + "°"; }

function toTime(seconds) {
    return new Date(seconds * 1000 + customTimeZoneOffset);
}

function nowSeconds() {
    return Date.now() / 1000;
}

// A date as the operator reads it: in the program's default locale (Russian,
// installed at start), whatever the machine's locale; Qt.formatDateTime would
// take the machine's month names.
function formatTime(date, format) {
    return date.toLocaleString(Qt.locale(), format);
}

function timeToString(eventSeconds, isOffline) {
    if (isOffline != 1)
        return "На связи";
    var now = toTime(nowSeconds());
    var eventTime = toTime(eventSeconds);
    if (formatTime(eventTime, "dd.MM.yyyy") === "01.01.1970")
        return "";
    if (formatTime(now, "dd.MM.yy") === formatTime(eventTime, "dd.MM.yy"))
        return formatTime(eventTime, "hh:mm");
    return formatTime(eventTime, "dd MMM yyyy");
}

// How far ahead of the computer's clock a time may lie (an object's clock
// running a little fast) and still be read as just now.
var aheadToleranceSeconds = 300;

// The age of a time, never negative: a time ahead of the computer's clock is
// "только что" within the tolerance and no age at all beyond it (an empty
// text: the caller shows the time alone).
function agoTimeToString(eventSeconds) {
    var interval = Math.round(nowSeconds() - eventSeconds);
    if (isNaN(interval))
        return "н/д";
    if (interval < 0)
        return interval >= -aheadToleranceSeconds ? "только что" : "";
    if (interval < 60)
        return interval + " cек. назад";
    if (interval < 3600)
        return Math.round(interval / 60) + " мин. назад";
    if (interval < 86400)
        return Math.round(interval / 3600) + " час. назад";
    return Math.round(interval / 86400) + " дн. назад";
}

// A duration in the units of the program's other views ("ч", "мин", "дн").
function afterTimeToString(startSeconds, endSeconds) {
    var interval = Math.round(endSeconds === undefined ? nowSeconds() - startSeconds
                                                       : endSeconds - startSeconds);
    if (isNaN(interval))
        return "н/д";
    var days = Math.floor(interval / 86400);
    var hours = Math.floor(interval / 3600);
    var minutes = Math.floor(interval / 60);
    if (interval > 86400) {
        if (days > 7)
            return days + " дн";
        return days + " дн " + (hours - days * 24) + " ч";
    }
    if (interval > 3600)
        return hours + " ч " + (minutes - hours * 60) + " мин";
    if (interval > 60)
        return minutes + " мин";
    return "<1 мин";
}

function toColor(rgb) {
    return Qt.rgba(((rgb >> 16) & 0xFF) / 255, ((rgb >> 8) & 0xFF) / 255, (rgb & 0xFF) / 255, 1);
}
