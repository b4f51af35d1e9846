"use strict";
// The page binds controls to the core and to the browser; every rule lives in the core.
(async () => {
  const core = await KestrelbayCore();
  const $ = (id) => document.getElementById(id);

  // Past this the decoded picture alone would take 400 MB of the tab's memory.
  const maxPixelCount = 100_000_000;
  const arrowStep = 10; // target pixels per arrow key press
  const zoomStepFactor = 1.25; // per wheel notch or + / - key
  const defaultPlacement = {focusX: 0.5, focusY: 0.5, zoom: 1};
  const defaultTone = {brightness: 0, contrast: 0, gamma: 1, autoLevels: false};

  const templates = Object.fromEntries(Object.entries(kestrelbayTemplates).map(
      ([orientation, base64]) => [orientation, Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))]));

  // The window's settings, under the window's keys. A browser that refuses storage (some do
  // for pages opened from disk) still runs, with the defaults.
  const wholeNumber = /^\s*[-+]?\d+\s*$/;
  const decimalNumber = /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/;
  const store = {
    text(key, fallback) {
      try { return localStorage.getItem(key) ?? fallback; } catch { return fallback; }
    },
    bool(key, fallback) {
      const value = store.text(key, null);
      // Read as the window reads a stored text: true unless "", "0" or "false" in any case.
      return value === null ? fallback : !["", "0", "false"].includes(value.toLowerCase());
    },
    // A stored number outside [min, max], or no number in the window's own notation, reads as
    // the default.
    number(key, fallback, {min, max}, notation = decimalNumber) {
      const text = store.text(key, "");
      const value = Number(text);
      return notation.test(text) && value >= min && value <= max ? value : fallback;
    },
    set(key, value) {
      try { localStorage.setItem(key, String(value)); } catch { /* kept for this page only */ }
    },
  };

  const view = {
    orientation: "vertical",
    caps: null,
    picture: null, // {bitmap, width, height, name}
    saved: null, // the last package generated: {fileName, bytes}
    placement: {...defaultPlacement},
  };

  // Test seams, like the command line's --identifier and send --timeout: a fixed identifier
  // suffix instead of a random one, and how long sending waits for the Newton.
  window.kestrelbay = {identifierSuffix: null, sendTimeoutSeconds: 60};

  // ---- Status line
  const levels = {ok: ["✓", "OK"], warning: ["⚠", "Warning"], error: ["✕", "Error"]};
  function setStatus(level, text) {
    const icon = $("statusIcon");
    icon.className = level;
    icon.textContent = levels[level][0];
    icon.setAttribute("aria-label", levels[level][1]);
    $("statusText").textContent = text;
    $("statusText").title = text;
  }

  // ---- Settings bound to the controls
  const orientationRaw = () => store.text("orientationRaw", "vertical");
  const displayName = () => store.text("displayName", "Backdrop01H");
  const invertGrayscale = () => store.bool("invertGrayscale", true);
  const swapNibbles = () => store.bool("swapNibbles", false);
  const ditherModeRaw = () => store.text("ditherModeRaw", "floyd");
  const advancedOpen = () => store.bool("advancedOpen", true);
  const target = () => core.targetSize(view.orientation);
  const nameMaxChars = core.displayNameMaxChars();

  const toneLimits = core.toneLimits();
  function tone() {
    return {
      brightness: store.number("toneBrightness", defaultTone.brightness, toneLimits.brightness, wholeNumber),
      contrast: store.number("toneContrast", defaultTone.contrast, toneLimits.contrast, wholeNumber),
      gamma: store.number("toneGamma", defaultTone.gamma, toneLimits.gamma),
      autoLevels: store.bool("toneAutoLevels", defaultTone.autoLevels),
    };
  }

  function showSettings() {
    $("orientation" + (view.orientation === "horizontal" ? "Horizontal" : "Vertical")).checked = true;
    const size = target();
    $("targetSize").textContent = `${size.width}x${size.height}`;
    $("previewCaption").textContent = `Final crop preview (${size.width}x${size.height})`;
    const count = core.nameCount(displayName());
    $("nameCounter").textContent = `${count}/${nameMaxChars}`;
    $("nameFraction").max = nameMaxChars;
    $("nameFraction").value = count;
    $("nameFraction").setAttribute("aria-valuetext", `${count} of ${nameMaxChars} characters`);
    $("invertGrayscale").value = invertGrayscale() ? "on" : "off";
    $("swapNibbles").value = swapNibbles() ? "on" : "off";
    // Only the exact raw value "off" turns dithering off.
    $("dithering").value = ditherModeRaw() === "off" ? "off" : "floyd";
    const t = tone();
    for (const [id, value, text] of [["toneBrightness", t.brightness, String(t.brightness)],
        ["toneContrast", t.contrast, String(t.contrast)],
        ["toneGamma", t.gamma, t.gamma.toFixed(2)]]) {
      $(id).value = value;
      $(id).setAttribute("aria-valuetext", text);
      $(id + "Value").textContent = text;
    }
    $("toneAutoLevels").checked = t.autoLevels;
    $("previewZoom").value = view.placement.zoom;
    $("previewZoom").setAttribute("aria-valuetext", view.placement.zoom.toFixed(2));
    $("previewZoomValue").textContent = view.placement.zoom.toFixed(2);
    $("selectedFile").textContent = view.picture ? view.picture.name : "None";
    $("selectedFile").title = view.picture ? view.picture.name : "";
    $("imageIndicator").textContent = view.picture ? "Image: OK" : "Image: missing";
    // A name of nothing but white space gives the package no title.
    const usableName = core.isUsableName(displayName());
    $("nameHint").hidden = usableName;
    $("packageName").setAttribute("aria-description",
        usableName ? "At most 12 characters" : "At most 12 characters. Type a name.");
    $("generateButton").disabled = !view.picture || !usableName;
  }

  function changeOrientation(orientation) {
    if (orientation === view.orientation) return;
    view.orientation = orientation;
    store.set("orientationRaw", orientation);
    view.caps = null;
    view.placement = {...defaultPlacement};
    setStatus("ok", "Orientation changed.");
    refresh();
  }

  function changeName(text) {
    const rule = core.packageNameRule(text);
    store.set("displayName", rule.stored);
    if (rule.trimmed) {
      $("packageName").value = rule.stored;
      setStatus("warning", "Package name trimmed to 12 characters.");
    }
    showSettings();
  }

  // ---- Pictures
  function isTiff(head) {
    return (head[0] === 0x49 && head[1] === 0x49 && head[2] === 0x2A && head[3] === 0x00) ||
        (head[0] === 0x4D && head[1] === 0x4D && head[2] === 0x00 && head[3] === 0x2A);
  }

  // The picture's upright size, read before its pixels are decoded.
  function pictureSize(file) {
    return new Promise((resolve) => {
      const image = new Image();
      const url = URL.createObjectURL(file);
      image.onload = () => { URL.revokeObjectURL(url); resolve({width: image.naturalWidth, height: image.naturalHeight}); };
      image.onerror = () => { URL.revokeObjectURL(url); resolve(null); };
      image.src = url;
    });
  }

  // Why the picture was refused, said after its file name as the window does.
  class PictureRefused extends Error {}

  const notAPicture = "not a picture this browser can read";

  async function decodePicture(file) {
    const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
    if (isTiff(head))
      throw new PictureRefused("a TIFF picture, which browsers cannot open; save it as PNG or JPEG first");
    const size = await pictureSize(file);
    if (!size || !size.width || !size.height) throw new PictureRefused(notAPicture);
    if (size.width * size.height > maxPixelCount)
      throw new PictureRefused(`${size.width}x${size.height} pixels, more than the ${maxPixelCount / 1_000_000} megapixels this page opens`);
    const bitmap = await createImageBitmap(file, {imageOrientation: "from-image"});
    return {bitmap, width: bitmap.width, height: bitmap.height, name: file.name};
  }

  async function loadPicture(file) {
    try {
      const picture = await decodePicture(file);
      if (view.picture) view.picture.bitmap.close();
      view.picture = picture;
      view.placement = {...defaultPlacement};
      setStatus("ok", "Image loaded.");
    } catch (error) {
      const reason = error instanceof PictureRefused ? error.message : notAPicture;
      setStatus("error", `Could not read image. ${file.name}: ${reason}.`);
    }
    refresh();
  }

  // The picture drawn into the crop rectangle the core computes, with high-quality smoothing.
  function drawCrop(canvas, background) {
    const size = target();
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d", {willReadFrequently: true});
    context.clearRect(0, 0, size.width, size.height);
    if (background) {
      context.fillStyle = background;
      context.fillRect(0, 0, size.width, size.height);
    }
    if (!view.picture) return null;
    const rect = core.cropRect(size.width, size.height, view.picture.width, view.picture.height, view.placement);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(view.picture.bitmap, rect.x, rect.y, rect.width, rect.height);
    return {context, rect};
  }

  // What the encoder reads: the crop over opaque black, as RGBA.
  function drawnPicture() {
    const canvas = document.createElement("canvas");
    const {context, rect} = drawCrop(canvas, "#000");
    const size = target();
    return {
      width: view.picture.width, height: view.picture.height, rect,
      canvasWidth: size.width, canvasHeight: size.height,
      rgba: context.getImageData(0, 0, size.width, size.height).data,
    };
  }

  function encoderOptions() {
    return {
      orientation: view.orientation,
      invert: invertGrayscale(),
      swapNibbles: swapNibbles(),
      dither: ditherModeRaw(),
      tone: tone(),
      placement: view.placement,
      picture: drawnPicture(),
    };
  }

  function previewMode() {
    return store.text("previewModeRaw", "colour") === "newton" ? "newton" : "colour";
  }

  function drawPreview() {
    const canvas = $("preview");
    const newton = previewMode() === "newton" && view.picture;
    canvas.classList.toggle("newton", Boolean(newton));
    const size = target();
    canvas.setAttribute("aria-label", `${newton ? "Newton view preview" : "Final crop preview"}, ${size.width} by ${size.height}`);
    canvas.setAttribute("aria-description", (newton
      ? "The 16 grays the package holds, as the Newton shows them; transparent parts are black. "
      : "The part of the picture that gets converted, in colour. ") +
      "Arrow keys move the crop, plus and minus zoom, a double-click centres it.");
    $("previewMode" + (previewMode() === "newton" ? "Newton" : "Colour")).checked = true;
    if (!newton) {
      drawCrop(canvas, null);
      return;
    }
    const result = core.newtonView(encoderOptions());
    canvas.width = size.width;
    canvas.height = size.height;
    if (result.error) return;
    const image = new ImageData(size.width, size.height);
    for (let i = 0; i < result.grays.length; ++i) {
      image.data.fill(result.grays[i], i * 4, i * 4 + 3);
      image.data[i * 4 + 3] = 255;
    }
    canvas.getContext("2d").putImageData(image, 0, 0);
  }

  function refresh() {
    showSettings();
    drawPreview();
  }

  // ---- Generate Package
  function identifierSuffix() {
    return window.kestrelbay.identifierSuffix ??
        core.identifierSuffix(crypto.getRandomValues(new Uint8Array(6)));
  }

  function download(bytes, fileName) {
    const url = URL.createObjectURL(new Blob([bytes], {type: "application/octet-stream"}));
    const link = document.createElement("a");
    link.href = url;
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }

  function generatePackage() {
    if (!view.picture) {
      setStatus("warning", "Select an image first.");
      return;
    }
    const result = core.generate({
      ...encoderOptions(),
      template: templates[view.orientation],
      caps: view.caps,
      displayName: displayName(),
      identifierSuffix: identifierSuffix(),
    });
    if (result.error) {
      setStatus("error", "Error: " + result.error);
      return;
    }
    view.caps = result.caps;
    download(result.package, result.fileName);
    view.saved = {fileName: result.fileName, bytes: result.package};
    $("sendToNewtonButton").disabled = false;
    $("sendToNewtonButton").title = "serial" in navigator ? `Install ${result.fileName} on a Newton.` : sendingUnavailable;
    setStatus("ok", `Saved ${result.fileName}.`);
  }

  // ---- "Some Dev stuff...": the template report, which also caches the capacities
  function showTemplateInfo() {
    const result = core.templateReport({
      orientation: view.orientation,
      template: templates[view.orientation],
      displayName: displayName(),
      invert: invertGrayscale(),
      swapNibbles: swapNibbles(),
      dither: ditherModeRaw(),
      identifierSuffix: identifierSuffix(),
    });
    if (result.error) {
      setStatus("error", "Error: " + result.error);
      return;
    }
    view.caps = result.caps;
    $("templateSheetTitle").textContent = result.title;
    $("templateItems").replaceChildren(...result.items.flatMap((item) => {
      const name = document.createElement("dt");
      name.textContent = item.name;
      const value = document.createElement("dd");
      value.textContent = item.value;
      return [name, value];
    }));
    $("templateSheet").showModal();
    $("templateItems").focus();
    setStatus("ok", "Template info ready.");
  }

  // ---- Send to Newton: the core's session; the page only moves bytes and runs its timers
  let sending = null;
  const defaultSpeed = "38400";
  const sendingUnavailable = "Sending needs Web Serial: Chrome, Edge or Opera on a desktop computer.";

  function openSendDialog() {
    const available = "serial" in navigator;
    $("sendFile").textContent = view.saved.fileName;
    $("sendUnavailable").hidden = available;
    $("sendSpeedRow").hidden = !available;
    $("sendSteps").hidden = !available;
    $("sendStart").disabled = !available || Boolean(sending);
    // A stored speed the list does not offer would leave the list blank and the port unopenable.
    const stored = store.text("Send/speed", defaultSpeed);
    const offered = [...$("sendSpeed").options].some((option) => option.value === stored);
    $("sendSpeed").value = offered ? stored : defaultSpeed;
    $("sendState").textContent = "";
    $("sendProgress").value = 0;
    $("sendDialog").showModal();
  }

  async function startSending() {
    const speed = Number($("sendSpeed").value);
    store.set("Send/speed", speed);
    let port;
    try {
      port = await navigator.serial.requestPort();
      await port.open({baudRate: speed, dataBits: 8, stopBits: 1, parity: "none", flowControl: "none"});
    } catch (error) {
      $("sendState").textContent = port ? `Cannot open the serial port: ${error.message}` : "No serial port chosen.";
      return;
    }
    const session = new core.InstallSession();
    const problem = session.addPackage(view.saved.fileName, view.saved.bytes);
    const clock = performance.now();
    sending = {
      session, port, now: () => performance.now() - clock, timer: null, done: false, shown: 0,
      writer: port.writable.getWriter(), reader: port.readable.getReader(), writes: Promise.resolve(),
    };
    $("sendStart").disabled = true;
    $("sendCancel").disabled = false;
    if (problem) {
      finishSending(problem);
      return;
    }
    session.start(sending.now(), window.kestrelbay.sendTimeoutSeconds);
    $("sendState").textContent = `Waiting for the Newton on the serial port at ${speed} bit/s.`;
    afterStep();
    readLine(sending);
  }

  async function readLine(current) {
    try {
      for (;;) {
        const {value, done} = await current.reader.read();
        if (done || current.done) break;
        current.session.receive(value, current.now());
        afterStep();
      }
    } catch { /* the port went away */ }
    if (!current.done) {
      current.session.lineClosed();
      afterStep();
    }
  }

  function afterStep() {
    const current = sending;
    if (!current || current.done) return;
    const {session} = current;
    const output = session.takeOutput();
    if (output.length) current.writes = current.writes.then(() => current.writer.write(output)).catch(() => {});
    const progress = session.progress();
    if (session.isConnected() && progress.total > 0) {
      $("sendProgress").value = progress.sent / progress.total;
      $("sendState").textContent = `Sending ${view.saved.fileName}: ${(progress.sent / 1000).toFixed(1)} of ${(progress.total / 1000).toFixed(1)} KB`;
    }
    const installed = session.installedMessages();
    for (; current.shown < installed.length; ++current.shown) $("sendState").textContent = installed[current.shown];
    if (session.isFinished()) {
      finishSending(session.failure());
      return;
    }
    clearTimeout(current.timer);
    const next = session.nextDeadline();
    if (next !== null) {
      current.timer = setTimeout(() => {
        if (current.done) return;
        current.session.tick(current.now());
        afterStep();
      }, Math.max(0, next - current.now()));
    }
  }

  // The last bytes (a disconnect, say) go out before the port is closed.
  async function finishSending(failure) {
    const current = sending;
    current.done = true;
    clearTimeout(current.timer);
    const installed = current.session.installedMessages();
    const text = failure ? "Error: " + failure : installed[installed.length - 1];
    $("sendState").textContent = text;
    setStatus(failure ? "error" : "ok", text);
    $("sendCancel").disabled = true;
    await current.writes;
    try {
      await current.reader.cancel();
      current.reader.releaseLock();
      current.writer.releaseLock();
      await current.port.close();
    } catch { /* already gone */ }
    current.session.delete();
    sending = null;
    $("sendStart").disabled = false;
  }

  function cancelSending() {
    if (!sending || sending.done) return;
    sending.session.cancel();
    afterStep();
  }

  // ---- Placing the crop
  function place(placement) {
    view.placement = placement;
    refresh();
  }
  function moveBy(dx, dy) {
    if (!view.picture) return;
    const size = target();
    place(core.movedBy(view.placement, size.width, size.height, view.picture.width, view.picture.height, dx, dy));
  }
  function zoomTo(zoom) {
    place(core.zoomedTo(view.placement, Math.round(zoom * 100) / 100));
  }

  const preview = $("preview");
  let drag = null;
  preview.addEventListener("pointerdown", (event) => {
    drag = {x: event.clientX, y: event.clientY};
    preview.setPointerCapture(event.pointerId);
  });
  preview.addEventListener("pointermove", (event) => {
    if (!drag) return;
    const scale = preview.width / preview.clientWidth;
    moveBy((event.clientX - drag.x) * scale, (event.clientY - drag.y) * scale);
    drag = {x: event.clientX, y: event.clientY};
  });
  preview.addEventListener("pointerup", () => { drag = null; });
  preview.addEventListener("dblclick", () => place({...defaultPlacement, zoom: view.placement.zoom}));
  preview.addEventListener("wheel", (event) => {
    event.preventDefault();
    zoomTo(view.placement.zoom * Math.pow(zoomStepFactor, -Math.sign(event.deltaY)));
  }, {passive: false});
  preview.addEventListener("keydown", (event) => {
    const moves = {ArrowLeft: [-arrowStep, 0], ArrowRight: [arrowStep, 0], ArrowUp: [0, -arrowStep], ArrowDown: [0, arrowStep]};
    if (moves[event.key]) {
      moveBy(...moves[event.key]);
    } else if (event.key === "+" || event.key === "=") {
      zoomTo(view.placement.zoom * zoomStepFactor);
    } else if (event.key === "-") {
      zoomTo(view.placement.zoom / zoomStepFactor);
    } else {
      return;
    }
    event.preventDefault();
  });
  $("previewZoom").addEventListener("input", (event) => zoomTo(Number(event.target.value)));
  $("centreButton").addEventListener("click", () => place({...defaultPlacement, zoom: view.placement.zoom}));

  // ---- Controls
  $("uploadButton").addEventListener("click", () => $("fileInput").click());
  $("fileInput").addEventListener("change", (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (file) loadFile(file);
  });
  $("fileInput").addEventListener("cancel", () => setStatus("warning", "Upload cancelled."));
  for (const radio of document.getElementsByName("orientation"))
    radio.addEventListener("change", () => changeOrientation(radio.value));
  $("packageName").addEventListener("input", (event) => changeName(event.target.value));
  $("invertGrayscale").addEventListener("change", (event) => { store.set("invertGrayscale", event.target.value === "on"); refresh(); });
  $("swapNibbles").addEventListener("change", (event) => { store.set("swapNibbles", event.target.value === "on"); refresh(); });
  $("dithering").addEventListener("change", (event) => { store.set("ditherModeRaw", event.target.value); refresh(); });
  // Showing the stored state at start toggles the group too; only a change is written.
  $("advancedOptions").addEventListener("toggle", (event) => {
    if (event.target.open !== advancedOpen()) store.set("advancedOpen", event.target.open);
  });
  for (const [id, {min, max}] of Object.entries({toneBrightness: toneLimits.brightness,
      toneContrast: toneLimits.contrast, toneGamma: toneLimits.gamma}))
    Object.assign($(id), {min, max});
  for (const id of ["toneBrightness", "toneContrast", "toneGamma"])
    $(id).addEventListener("input", (event) => { store.set(id, event.target.value); refresh(); });
  $("toneAutoLevels").addEventListener("change", (event) => { store.set("toneAutoLevels", event.target.checked); refresh(); });
  for (const reset of document.querySelectorAll("button.reset"))
    reset.addEventListener("click", () => { store.set(reset.dataset.for, defaultTone[reset.dataset.for.slice(4).toLowerCase()]); refresh(); });
  for (const radio of document.getElementsByName("previewMode"))
    radio.addEventListener("change", () => { store.set("previewModeRaw", radio.value); refresh(); });
  $("generateButton").addEventListener("click", generatePackage);
  $("sendToNewtonButton").addEventListener("click", openSendDialog);
  $("devButton").addEventListener("click", showTemplateInfo);
  $("templateSheetClose").addEventListener("click", () => $("templateSheet").close());
  $("sendStart").addEventListener("click", startSending);
  $("sendCancel").addEventListener("click", cancelSending);
  $("sendClose").addEventListener("click", () => $("sendDialog").close());
  $("sendDialog").addEventListener("close", cancelSending);

  document.addEventListener("keydown", (event) => {
    if (!(event.ctrlKey || event.metaKey)) return;
    const key = event.key.toLowerCase();
    if (key === "o") $("uploadButton").click();
    else if (key === "g" || key === "enter") { if (!$("generateButton").disabled) generatePackage(); }
    else if (key === "i") showTemplateInfo();
    else return;
    event.preventDefault();
  });

  // ---- Dropping a file anywhere on the page: a package is checked, anything else is a picture
  async function isPackage(file) {
    const head = new Uint8Array(await file.slice(0, core.packageSignatureLength()).arrayBuffer());
    return core.hasPackageSignature(head) || /\.pkg$/i.test(file.name);
  }
  async function loadFile(file) {
    if (await isPackage(file)) showPackage(file);
    else loadPicture(file);
  }
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    const file = event.dataTransfer.files[0];
    if (file) loadFile(file);
  });

  // What `kestrelbay-cli inspect` and `check` say of it.
  async function showPackage(file) {
    const bytes = file.size > core.maxPackageBytes() ? null : new Uint8Array(await file.arrayBuffer());
    const report = core.packageReport(file.name, bytes);
    $("packageReport").hidden = false;
    $("packageFacts").textContent = report.inspection;
    $("packageCheck").textContent = report.check;
    if (report.valid) setStatus("ok", `${file.name}: ok`);
    else setStatus("error", report.check.split("\n")[0]);
  }

  if (!("serial" in navigator)) $("sendToNewtonButton").title = sendingUnavailable;

  // ---- Start: the window's restore rule; a first start writes nothing
  $("packageName").value = displayName();
  setStatus("ok", "Ready.");
  changeOrientation(orientationRaw() === "horizontal" ? "horizontal" : "vertical");
  $("advancedOptions").open = advancedOpen();
  $("toneControls").open = JSON.stringify(tone()) !== JSON.stringify(defaultTone);
  refresh();
  document.body.dataset.ready = "true";
})();
