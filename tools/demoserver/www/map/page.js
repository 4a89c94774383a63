// The map page of the monitoring client. The program drives it through the
// global functions its other scripts define (run as statements by its script
// runner) and hears back through the object "qtConnector" that it puts into
// the page. This first script holds what they share: the state more than one
// of them writes, the record of the program's calls, the bridge back and
// small helpers. map.js, loaded last, starts the page.
//
// Plain ES5: the program's WebKit knows little more. Text from outside
// (names, addresses, notices) only ever enters the page as textContent.
var QuillmarMap = (function () {
    'use strict';

    var CALLS_KEPT = 2000;
    // The recorded calls keep their text arguments (a marker update of the
    // whole account is megabytes); the oldest go once they hold more than this.
    var CALLS_TEXT_KEPT = 2 * 1024 * 1024;

    var calls = [];
    var callsText = 0;
    var callCount = 0;

    // What several scripts write. The first objects fit the view once, unless
    // a view was chosen before they came (the operator dragged the map, or
    // the program showed a geozone, a track, a place): that view is not taken
    // away from them. nearCount: without clusters, how many objects are in
    // the view and its margin. selectedId: the object chosen in the
    // program's object tree (0: none), drawn on its own above everything else.
    var state = { map: null, fittedOnce: false, nearCount: 0, selectedId: 0 };

    function textLength(args) {
        var length = 0;
        for (var i = 0; i < args.length; ++i) {
            if (typeof args[i] === 'string')
                length += args[i].length;
        }
        return length;
    }

    // The latest calls and their arguments, for a look at what the program
    // sent; the newest call is always kept.
    function record(name, args) {
        callCount += 1;
        var call = { name: name, args: Array.prototype.slice.call(args) };
        call.text = textLength(call.args);
        calls.push(call);
        callsText += call.text;
        var drop = 0;
        while (calls.length - drop > 1
               && (calls.length - drop > CALLS_KEPT || callsText > CALLS_TEXT_KEPT)) {
            callsText -= calls[drop].text;
            drop += 1;
        }
        if (drop)
            calls.splice(0, drop);
    }

    function recorded() {
        return { callCount: callCount, calls: calls };
    }

    function connector() {
        return window.qtConnector || null;
    }

    function report(name, payload) {
        var c = connector();
        if (c)
            c.geoLayerReturn(name, payload);
    }

    function parseJson(text, what) {
        if (typeof text !== 'string')
            return text;
        try {
            return JSON.parse(text);
        } catch (e) {
            console.log('map: ' + what + ' is no JSON: ' + String(e.message).substring(0, 200));
            return null;
        }
    }

    function num(value) {
        var n = typeof value === 'number' ? value : parseFloat(value);
        return isFinite(n) ? n : null;
    }

    function int(value) {
        var n = parseInt(value, 10);
        return isFinite(n) ? n : 0;
    }

    function element(tag, className, text) {
        var el = document.createElement(tag);
        if (className)
            el.className = className;
        if (text !== undefined && text !== null)
            el.textContent = String(text);
        return el;
    }

    function validLatLng(lat, lon) {
        return lat !== null && lon !== null && Math.abs(lat) <= 90 && Math.abs(lon) <= 180;
    }

    // For dump(): the text of the first element of a class under root.
    function textOf(root, className) {
        var el = root ? root.getElementsByClassName(className)[0] : null;
        return el ? el.textContent : null;
    }

    return {
        MAX_ZOOM: 18,
        state: state,
        record: record,
        recorded: recorded,
        connector: connector,
        report: report,
        parseJson: parseJson,
        num: num,
        int: int,
        element: element,
        validLatLng: validLatLng,
        textOf: textOf
    };
}());
