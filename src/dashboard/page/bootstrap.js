// Runs in the page before any of its own scripts: defines window.halvora.invoke(name, args), which
// calls a command or a desktop function of the core over the web channel and returns a Promise of
// its result. A failure rejects it with { kind, message }, whose toString() is the message, so code
// that only shows the text keeps working. Calls made before the channel is up are sent as soon as
// it is. Events of the core arrive as a window CustomEvent "halvora-event" with detail
// { event, payload }. An element marked
// data-drag-region moves the window when dragged and maximizes or restores it on a double click.
(function () {
    'use strict';
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
        return;
    }
    // Only the interface's own documents talk to the core; any other document (an error page, say)
    // loses the channel at once.
    if (location.protocol !== 'halvora:' || location.host !== 'app') {
        try {
            delete qt.webChannelTransport;
        } catch (e) {
            // Not removable here; the core takes the channel away from such a document itself.
        }
        return;
    }
    if (window.halvora) {
        return;
    }
    // Keys are unique to this document, so a reply meant for a page that has since been reloaded
    // can never settle a call of the new one.
    var documentKey = Math.random().toString(36).slice(2) + Date.now().toString(36);
    var nextCall = 0;
    var pending = new Map();
    var waiting = [];
    var bridge = null;

    // What a failed call rejects with: the kind to branch on ("needs-second-factor", ...) and the
    // text to show.
    function failure(value) {
        var known = value !== null && typeof value === 'object' && typeof value.message === 'string';
        var kind = known && typeof value.kind === 'string' ? value.kind : 'other';
        var message = known ? value.message : String(value);
        return Object.freeze({
            kind: kind,
            message: message,
            toString: function () {
                return message;
            },
        });
    }

    function send(call) {
        bridge.call(call.id, call.name, call.args);
    }

    function invoke(name, args) {
        return new Promise(function (resolve, reject) {
            var call = {
                id: documentKey + ':' + nextCall++,
                name: String(name),
                args: args === undefined ? {} : args,
            };
            pending.set(call.id, { resolve: resolve, reject: reject });
            if (bridge) {
                send(call);
            } else {
                waiting.push(call);
            }
        });
    }

    Object.defineProperty(window, 'halvora', {
        value: Object.freeze({ invoke: invoke }),
        enumerable: true,
    });

    // The title bar. A press on the drag region arms a move; the first move with the left button
    // still held starts it, so a plain click on the region, or on a button in it, stays a click.
    var interactive = 'button, a, input, select, textarea, label, summary, [role="button"], [data-no-drag]';
    var armed = false;
    // The longest time between the clicks of a double click that desktops use by default.
    var doubleClickTime = 500;

    function onDragRegion(target) {
        var element = target instanceof Element ? target : null;
        var region = element && element.closest('[data-drag-region]');
        if (!region) {
            return false;
        }
        var control = element.closest(interactive);
        return !(control && region.contains(control));
    }

    document.addEventListener(
        'mousedown',
        function (e) {
            // The first press of a click or of a double click may start a drag; the second never.
            armed = e.button === 0 && e.detail % 2 === 1 && onDragRegion(e.target);
        },
        true,
    );
    document.addEventListener(
        'mousemove',
        function (e) {
            if (!armed) {
                return;
            }
            armed = false;
            if (e.buttons & 1) {
                invoke('window|start_dragging').catch(function () {});
            }
        },
        true,
    );
    document.addEventListener(
        'mouseup',
        function () {
            armed = false;
        },
        true,
    );
    // Every second click of a quick run toggles, as on a native title bar, so a double click that
    // restores the window right after the one that maximized it is not lost. The engine counts such a
    // run 1, 2, 3, then 1 again: a click after a third one, within the double-click time, is the
    // second of a pair.
    var thirdClickAt = -1;
    document.addEventListener(
        'click',
        function (e) {
            if (e.button !== 0 || !onDragRegion(e.target)) {
                thirdClickAt = -1;
                return;
            }
            var paired = e.detail === 1 && thirdClickAt >= 0 && e.timeStamp - thirdClickAt <= doubleClickTime;
            thirdClickAt = e.detail === 3 ? e.timeStamp : -1;
            if (e.detail === 2 || e.detail === 4 || paired) {
                invoke('window|toggle_maximize').catch(function () {});
            }
        },
        true,
    );

    // Links to web addresses open in the default browser. The view itself never leaves the
    // interface: the core refuses every navigation away, and it cannot tell a click on a link from a
    // script that sets location, so the page's own link clicks are handed over here. A handler of the
    // page that prevents the default keeps the click to itself.
    function openLink(e) {
        if (e.defaultPrevented || (e.button !== 0 && e.button !== 1)) {
            return;
        }
        var element = e.target instanceof Element ? e.target : null;
        var link = element && element.closest('a[href]');
        if (!link || !/^https?:$/.test(new URL(link.href, location.href).protocol)) {
            return;
        }
        e.preventDefault();
        invoke('opener|open_url', { url: link.href }).catch(function () {});
    }
    window.addEventListener('click', openLink);
    window.addEventListener('auxclick', openLink);

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.halvoraBridge;
        bridge.replied.connect(function (id, ok, valueJson) {
            var call = pending.get(id);
            if (!call) {
                return;
            }
            pending.delete(id);
            var value = JSON.parse(valueJson)[0];
            if (ok) {
                call.resolve(value === undefined ? null : value);
            } else {
                call.reject(failure(value));
            }
        });
        bridge.event.connect(function (name, payloadJson) {
            var payload = JSON.parse(payloadJson)[0];
            window.dispatchEvent(
                new CustomEvent('halvora-event', { detail: { event: name, payload: payload === undefined ? null : payload } }),
            );
        });
        waiting.splice(0).forEach(send);
    });
})();
