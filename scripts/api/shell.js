// Global API namespace "shell": opening links in the user's applications, and running programs.
// No runtime placeholders.
(function () {
  const api = window['@GLOBAL_API_OBJECT@'];
  if (!api) return;
  const { invoke, Channel } = api.core;

  class EventEmitter {
    #handlers = new Map();
    on(event, handler) {
      this.#handlers.set(event, [...(this.#handlers.get(event) ?? []), handler]);
      return this;
    }
    addListener(event, handler) {
      return this.on(event, handler);
    }
    once(event, handler) {
      const wrapper = (...args) => {
        this.off(event, wrapper);
        handler(...args);
      };
      wrapper.listener = handler;
      return this.on(event, wrapper);
    }
    off(event, handler) {
      const remaining = (this.#handlers.get(event) ?? []).filter((h) => h !== handler && h.listener !== handler);
      this.#handlers.set(event, remaining);
      return this;
    }
    removeListener(event, handler) {
      return this.off(event, handler);
    }
    removeAllListeners(event) {
      if (event === undefined) this.#handlers.clear();
      else this.#handlers.delete(event);
      return this;
    }
    emit(event, ...args) {
      const handlers = this.#handlers.get(event) ?? [];
      for (const handler of handlers) handler(...args);
      return handlers.length > 0;
    }
    listenerCount(event) {
      return this.#handlers.get(event)?.length ?? 0;
    }
  }

  class Child {
    constructor(pid) {
      this.pid = pid;
    }
    write(data) {
      return invoke('plugin:shell|stdin_write', { pid: this.pid, buffer: data });
    }
    kill() {
      return invoke('plugin:shell|kill', { cmd: 'killChild', pid: this.pid });
    }
  }

  class Command extends EventEmitter {
    stdout = new EventEmitter();
    stderr = new EventEmitter();
    constructor(program, args = [], options = {}) {
      super();
      this.program = program;
      this.args = typeof args === 'string' ? [args] : args;
      this.options = { ...options };
    }
    static create(program, args, options) {
      return new Command(program, args, options);
    }
    static sidecar(program, args, options) {
      const command = new Command(program, args, options);
      command.options.sidecar = true;
      return command;
    }
    async spawn() {
      const onEvent = new Channel(({ event, payload }) => {
        if (event === 'Stdout') this.stdout.emit('data', payload);
        else if (event === 'Stderr') this.stderr.emit('data', payload);
        else if (event === 'Error') this.emit('error', payload);
        else if (event === 'Terminated') this.emit('close', payload);
      });
      const { program, args, options } = this;
      return new Child(await invoke('plugin:shell|spawn', { program, args, options, onEvent }));
    }
    execute() {
      const { program, args, options } = this;
      return invoke('plugin:shell|execute', { program, args, options });
    }
  }

  Object.defineProperty(api, 'shell', {
    value: {
      Child,
      Command,
      EventEmitter,
      open: (path, openWith) => invoke('plugin:shell|open', { path, with: openWith }),
    },
  });
})();
