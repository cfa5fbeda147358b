// The `notification` member of the page bridge: the notification extension's commands.
(function () {
    "use strict";
    const bridge = window.__APP_BRIDGE__;
    if (!bridge) return;
    const invoke = bridge.core.invoke;
    const Channel = bridge.core.Channel;

    function register(channel) {
        return invoke("plugin:notification|register_listener",
                      { event: "actionPerformed", handler: channel });
    }
    function unregister(channel) {
        return invoke("plugin:notification|remove_listener",
                      { event: "actionPerformed", channelId: channel.id });
    }

    // A document that is left takes its listeners with it, so reloads never pile them up; one
    // that comes back from the back-forward cache listens again.
    const listening = new Set();
    window.addEventListener("pagehide", function () {
        listening.forEach(function (channel) {
            unregister(channel).catch(function () {});
        });
    });
    window.addEventListener("pageshow", function (event) {
        if (!event.persisted) return;
        listening.forEach(function (channel) {
            register(channel).catch(function () {});
        });
    });

    bridge.notification = Object.freeze({
        // Never constructs a page notification, so it works whatever window.Notification is.
        sendNotification: function (options) {
            const request = typeof options === "string" ? { title: options } : options;
            return invoke("plugin:notification|notify", { options: request });
        },
        requestPermission: function () {
            return invoke("plugin:notification|request_permission");
        },
        isPermissionGranted: function () {
            return invoke("plugin:notification|is_permission_granted");
        },
        registerActionTypes: function (types) {
            return invoke("plugin:notification|register_action_types", { types: types });
        },
        removeActive: function (notifications) {
            return invoke("plugin:notification|remove_active", { notifications: notifications });
        },
        // Calls `handler` with each click report; resolves to an object whose unregister()
        // stops them.
        onAction: function (handler) {
            const channel = new Channel(handler);
            return register(channel).then(function () {
                listening.add(channel);
                return {
                    unregister: function () {
                        listening.delete(channel);
                        channel.close();
                        return unregister(channel);
                    },
                };
            }, function (error) {
                channel.close();
                throw error;
            });
        },
    });
})();
