// The notice pop-up: a notice shown at its place on the map with the
// address the geocoder found, kept whole in the parts of the view that the
// program's windows leave clear (popupplace.js finds where).
(function (Q) {
    'use strict';

    var S = Q.state;
    var record = Q.record;
    var parseJson = Q.parseJson;
    var num = Q.num;
    var element = Q.element;
    var validLatLng = Q.validLatLng;
    var textOf = Q.textOf;

    var geocoderName = '';
    var notice = null;
    // The parts of the view no window of the program covers ({x, y, width,
    // height} in the view's pixels, largest first; none: all of it).
    var clearAreas = [];

    window.setGeocoderName = function (name) {
        record('setGeocoderName', arguments);
        geocoderName = String(name);
    };

    // The program tells which parts of the view its windows leave clear
    // (each [x, y, width, height]); an open pop-up moves into one.
    window.setClearAreas = function (list) {
        record('setClearAreas', arguments);
        clearAreas = [];
        if (list instanceof Array) {
            for (var i = 0; i < list.length; ++i) {
                var a = list[i] instanceof Array && list[i].length === 4 ? list[i] : [];
                var area = { x: num(a[0]), y: num(a[1]), width: num(a[2]), height: num(a[3]) };
                if (area.x !== null && area.y !== null && area.width > 0 && area.height > 0)
                    clearAreas.push(area);
            }
        }
        if (notice && S.map && S.map.hasLayer(notice.popup))
            fitPopup(false);
    };

    // The pop-up whole in a part of the view that neither a window of the
    // program nor a control of the page covers: moved to its middle
    // (recentre), or just enough to be whole there.
    function fitPopup(recentre) {
        if (S.map.hasLayer(notice.popup))
            QuillmarPopupPlace.fit(S.map, notice.popup, notice.box, clearAreas, recentre);
    }

    window.openNoticePopup = function (value) {
        record('openNoticePopup', arguments);
        var data = parseJson(value, 'openNoticePopup');
        if (!data || typeof data !== 'object')
            return;
        var sender = parseJson(data.senderData || '{}', 'senderData') || {};
        var lat = num(sender.lat);
        var lon = num(sender.lon);
        var placed = validLatLng(lat, lon);
        var at = placed ? L.latLng(lat, lon) : S.map.getCenter();
        var box = element('div', 'notice');
        box.appendChild(element('div', 'notice-title', data.title || ''));
        box.appendChild(element('div', 'notice-time', data.timeString || ''));
        if (sender.name)
            box.appendChild(element('div', 'notice-sender', sender.name));
        box.appendChild(element('div', 'notice-message', data.message || ''));
        var address = element('div', 'notice-address');
        box.appendChild(address);
        if (notice)
            S.map.closePopup(notice.popup);
        // The notice's place goes to the middle of the map first; once the
        // pop-up shows its size, to the middle of the part of the map that
        // the program's windows and the page's controls leave clear and that
        // holds it. Left to the pop-up's own panning, a place out of sight
        // would end up at the edge the map had to move towards.
        if (placed) {
            S.fittedOnce = true;
            S.map.setView(at, S.map.getZoom(), { animate: false });
        }
        var popup = L.popup({ maxWidth: QuillmarPopupPlace.WIDTH, autoPan: false }).setLatLng(at).setContent(box);
        popup.openOn(S.map);
        notice = { popup: popup, box: box, address: address, data: data };
        fitPopup(placed);
    };

    window.appendAddressToNoticePopup = function (text) {
        record('appendAddressToNoticePopup', arguments);
        if (!notice)
            return;
        notice.address.appendChild(element('div', 'notice-address-line', text));
        if (geocoderName)
            notice.address.appendChild(element('div', 'notice-geocoder', geocoderName));
        fitPopup(false);
    };

    function dumpNotice() {
        var noticeState = null;
        if (notice) {
            var lines = [];
            var nodes = notice.address.getElementsByClassName('notice-address-line');
            for (var i = 0; i < nodes.length; i += 1)
                lines.push(nodes[i].textContent);
            var place = S.map.latLngToContainerPoint(notice.popup.getLatLng());
            var size = S.map.getSize();
            var open = S.map.hasLayer(notice.popup);
            // Text that runs past the pop-up's edge is cut off.
            var cut = false;
            var parts = [notice.popup._contentNode, notice.box]
                .concat(Array.prototype.slice.call(notice.box.getElementsByTagName('div')));
            for (var p = 0; p < parts.length; p += 1)
                cut = cut || parts[p].scrollWidth > parts[p].clientWidth;
            noticeState = { open: open, title: textOf(notice.box, 'notice-title'),
                            box: open ? QuillmarPopupPlace.popupBox(S.map, notice.popup) : null, textCut: cut,
                            scrolled: notice.popup._contentNode.className.indexOf('leaflet-popup-scrolled') >= 0,
                            place: { x: place.x, y: place.y, width: size.x, height: size.y },
                            message: textOf(notice.box, 'notice-message'), sender: textOf(notice.box, 'notice-sender'),
                            time: textOf(notice.box, 'notice-time'), addresses: lines };
        }
        return { geocoderName: geocoderName, notice: noticeState, clearAreas: clearAreas };
    }

    Q.dumpNotice = dumpNotice;
}(QuillmarMap));
