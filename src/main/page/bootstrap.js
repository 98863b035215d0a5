// Runs in the page before any of its own scripts: defines window.halvora.invoke(name, args), which
// calls a command of the core over the web channel and returns a Promise of its result. Calls made
// before the channel is up are sent as soon as it is.
(function () {
    'use strict';
    if (window.halvora || typeof qt === 'undefined' || !qt.webChannelTransport) {
        return;
    }
    // Keys are unique to this document, so a reply meant for a page that has since been reloaded
    // can never settle a call of the new one.
    var documentKey = Math.random().toString(36).slice(2) + Date.now().toString(36);
    var nextCall = 0;
    var pending = new Map();
    var waiting = [];
    var bridge = null;

    function send(call) {
        bridge.call(call.id, call.name, call.args);
    }

    Object.defineProperty(window, 'halvora', {
        value: Object.freeze({
            invoke: function (name, args) {
                return new Promise(function (resolve, reject) {
                    var call = {
                        id: documentKey + ':' + (nextCall++),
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
            },
        }),
        enumerable: true,
    });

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
                call.reject(String(value));
            }
        });
        waiting.splice(0).forEach(send);
    });
})();
