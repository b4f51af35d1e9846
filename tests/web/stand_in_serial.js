// A stand-in for navigator.serial whose one port leads to the project's fake Newton, compiled
// to WebAssembly. Each delivery to the page waits `delay` milliseconds, like a slow line.
window.kbUseFakeNewton = async (options, delay) => {
  const module = await KestrelbayFakeNewton();
  const newton = new module.FakeNewton(options);
  const clock = performance.now();
  const now = () => performance.now() - clock;
  let toPage = null;
  let timer = null;
  let closed = false;

  function pump() {
    if (closed) return;
    const output = newton.takeOutput();
    if (output.length) setTimeout(() => { if (!closed) toPage.enqueue(output); }, delay);
    clearTimeout(timer);
    const next = newton.nextDeadline();
    if (next !== null) timer = setTimeout(() => { newton.tick(now()); pump(); }, Math.max(0, next - now()));
  }

  const port = {
    opened: null,
    async open(settings) {
      port.opened = settings;
      port.readable = new ReadableStream({start(controller) { toPage = controller; }});
      port.writable = new WritableStream({
        write(chunk) {
          newton.receive(chunk, now());
          pump();
        },
      });
      newton.start(now());
      pump();
    },
    async close() {
      closed = true;
      clearTimeout(timer);
    },
    getInfo: () => ({}),
  };
  Object.defineProperty(navigator, "serial", {
    configurable: true,
    value: {requestPort: async () => port, getPorts: async () => [port]},
  });
  window.kbFake = {newton, port, isClosed: () => closed};
};
