// The track the program draws: its line and the markers of its events.
(function (Q) {
    'use strict';

    var S = Q.state;
    var record = Q.record;
    var parseJson = Q.parseJson;
    var num = Q.num;
    var int = Q.int;
    var element = Q.element;
    var validLatLng = Q.validLatLng;
    var textOf = Q.textOf;
    var dropCenterMarker = Q.dropCenterMarker;

    var trackLayer = null;
    var trackInfo = null;

    var EVENT_SIGNS = { 'start_flag.png': ['ev-start', 'S'], 'parking.png': ['ev-parking', 'P'],
                        'finish_flag.png': ['ev-finish', 'F'] };

    // The marker of one track event and the element that shows its texts.
    function eventMarker(event) {
        var lat = num(event.lat);
        var lon = num(event.lon);
        if (!validLatLng(lat, lon))
            return null;
        var sign = EVENT_SIGNS.hasOwnProperty(event.icon) ? EVENT_SIGNS[event.icon] : ['ev-other', '*'];
        var div = element('div', sign[0]);
        div.appendChild(element('div', 'ev-sign', sign[1]));
        var label = element('div', 'ev-label');
        label.appendChild(element('div', 'ev-a', event.textA));
        label.appendChild(element('div', 'ev-b', event.textB));
        div.appendChild(label);
        var marker = L.marker([lat, lon], {
            icon: L.divIcon({ html: div, className: 'ev-marker', iconSize: [18, 18], iconAnchor: [9, 9] }),
            keyboard: false
        });
        return { marker: marker, div: div };
    }

    function removeTrack() {
        if (trackLayer)
            S.map.removeLayer(trackLayer);
        trackLayer = null;
        trackInfo = null;
    }

    window.drawTrack = function (text) {
        record('drawTrack', arguments);
        var track = parseJson(text, 'drawTrack');
        removeTrack();
        if (!track || typeof track !== 'object' || !track.track)
            return;
        trackLayer = L.featureGroup();
        var style = (track.track.properties && track.track.properties.style) || {};
        var line = L.geoJSON(track.track, {
            style: function () {
                return { color: typeof style.color === 'string' ? style.color : '#0000FF',
                         opacity: num(style.opacity) === null ? 0.8 : num(style.opacity),
                         weight: num(style.weight) === null ? 3 : num(style.weight) };
            }
        });
        trackLayer.addLayer(line);
        var events = track.events instanceof Array ? track.events : [];
        var shown = [];
        events.forEach(function (event) {
            var made = event && typeof event === 'object' ? eventMarker(event) : null;
            if (made) {
                trackLayer.addLayer(made.marker);
                shown.push(made.div);
            }
        });
        trackLayer.addTo(S.map);
        trackInfo = { size: int(track.size), events: shown };
        var bounds = trackLayer.getBounds();
        if (bounds.isValid()) {
            S.fittedOnce = true;
            S.map.fitBounds(bounds, { padding: [30, 30], maxZoom: 16 });
        }
    };

    window.clearTrack = function () {
        record('clearTrack', arguments);
        removeTrack();
        // The chart tracer's dot belongs to the track.
        dropCenterMarker();
    };

    function dumpTrack() {
        return trackInfo ? { size: trackInfo.size, events: trackInfo.events.map(function (div) {
            return { kind: div.className, textA: textOf(div, 'ev-a'), textB: textOf(div, 'ev-b') };
        }) } : null;
    }

    Q.dumpTrack = dumpTrack;
}(QuillmarMap));
