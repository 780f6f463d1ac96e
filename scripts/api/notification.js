// Global API namespace "notification": native notifications, shown through the page's Notification object.
// No runtime placeholders.
(function () {
  const api = window['@GLOBAL_API_OBJECT@'];
  if (!api) return;
  const { invoke, addPluginListener } = api.core;

  // Each form serialises as an object with exactly one of "at", "interval" or "every".
  class Schedule {
    static at(date, repeating = false, allowWhileIdle = false) {
      return { at: { date, repeating, allowWhileIdle } };
    }
    static interval(interval, allowWhileIdle = false) {
      return { interval: { interval, allowWhileIdle } };
    }
    static every(kind, count, allowWhileIdle = false) {
      return { every: { interval: kind, count, allowWhileIdle } };
    }
  }

  Object.defineProperty(api, 'notification', {
    value: {
      Importance: Object.freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 }),
      Schedule,
      ScheduleEvery: Object.freeze({
        Year: 'year', Month: 'month', TwoWeeks: 'twoWeeks', Week: 'week',
        Day: 'day', Hour: 'hour', Minute: 'minute', Second: 'second',
      }),
      Visibility: Object.freeze({ Secret: -1, Private: 0, Public: 1 }),
      active: () => invoke('plugin:notification|get_active'),
      cancel: (notifications) => invoke('plugin:notification|cancel', { notifications }),
      cancelAll: () => invoke('plugin:notification|cancel'),
      channels: () => invoke('plugin:notification|listChannels'),
      createChannel: (channel) => invoke('plugin:notification|create_channel', { ...channel }),
      async isPermissionGranted() {
        const { permission } = window.Notification;
        if (permission !== 'default') return permission === 'granted';
        return invoke('plugin:notification|is_permission_granted');
      },
      onAction: (handler) => addPluginListener('notification', 'actionPerformed', handler),
      onNotificationReceived: (handler) => addPluginListener('notification', 'notification', handler),
      pending: () => invoke('plugin:notification|get_pending'),
      registerActionTypes: (types) => invoke('plugin:notification|register_action_types', { types }),
      removeActive: (notifications) => invoke('plugin:notification|remove_active', { notifications }),
      removeAllActive: () => invoke('plugin:notification|remove_active'),
      removeChannel: (id) => invoke('plugin:notification|delete_channel', { id }),
      requestPermission: () => window.Notification.requestPermission(),
      sendNotification(options) {
        if (typeof options === 'string') new window.Notification(options);
        else new window.Notification(options.title, options);
      },
    },
  });
})();
