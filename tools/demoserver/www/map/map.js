// Starts the map page once every other script of it is loaded, and offers
// the tests dump(): everything the page holds.
(function (Q) {
    'use strict';

    var S = Q.state;
    var record = Q.record;

    var initialized = false;

    // Everything the page holds, as JSON text, with the texts read back from
    // the document so that a test sees what a person would see.
    window.dump = function () {
        Q.flushDots();
        var calls = Q.recorded();
        var view = Q.dumpView();
        var layer = Q.dumpMarkerLayer();
        var markers = Q.dumpMarkers();
        var zones = Q.dumpZones();
        var notice = Q.dumpNotice();
        return JSON.stringify({
            initialized: initialized,
            callCount: calls.callCount,
            calls: calls.calls,
            query: view.query,
            tiles: view.tiles,
            cluster: layer.cluster,
            animation: layer.animation,
            markers: markers.markers,
            drawn: markers.drawn,
            selected: markers.selected,
            clusters: Q.clusterCounts(),
            dots: Q.dotCount(),
            centerMarker: view.centerMarker,
            track: Q.dumpTrack(),
            zones: zones.zones,
            drawing: zones.drawing,
            editing: zones.editing,
            geocoderName: notice.geocoderName,
            notice: notice.notice,
            clearAreas: notice.clearAreas,
            controls: QuillmarPopupPlace.controlBoxes(S.map),
            view: view.view,
            home: view.home,
            scripts: document.getElementsByTagName('script').length
        });
    };

    // Test-only: the screen point of a position, to click and drag there.
    window.pointOf = function (lat, lon) {
        var p = S.map.latLngToContainerPoint([lat, lon]);
        return JSON.stringify({ x: p.x, y: p.y });
    };

    // A page that is made to call alert() shows it in the record.
    window.alert = function () {
        record('alert', arguments);
    };

    // The parts start in this order because the map runs the handlers of
    // one event in the order they were added: a click reaches the dots
    // before the geozone drawing.
    function init() {
        Q.createMap();
        Q.startZoneLayer();
        Q.startMarkers();
        Q.startDrawing();
        initialized = true;
        var c = Q.connector();
        if (c)
            c.initComplited();
    }

    if (document.readyState === 'complete')
        init();
    else
        window.addEventListener('load', init);
}(QuillmarMap));
