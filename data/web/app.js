// Vellumor's web page: the messages, the live board, a notification form and the board's state,
// all through the HTTP API (the same commands as vellumorctl). Every rule (texts, lengths, eight
// messages, the files taken) is the program's: an error is the server's reply, shown next to the
// control it is about.
"use strict";

const COLUMNS = 21; // one board's; a sign of boards side by side sends rows a whole number of boards wide
const ROWS = 7;
const MAX_MESSAGES = 8;
const SLOTS = 12;

const $ = (id) => document.getElementById(id);
let messages = [];
// The frames drawn, newest last (a test reads them; a person never sees them).
window.vellumorFrames = [];

// --- the API ---------------------------------------------------------------------------------

async function call(command, args = {}) {
  let response;
  try {
    response = await fetch("/api/v1/" + command, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args),
      credentials: "same-origin",
    });
  } catch (e) {
    return { ok: false, message: "Vellumor cannot be reached." };
  }
  return answer(response);
}

async function get(path) {
  const response = await fetch("/api/v1/" + path, { credentials: "same-origin" });
  return answer(response);
}

async function answer(response) {
  let body = null;
  try {
    body = await response.json();
  } catch (e) {
    body = null;
  }
  if (response.status === 401) {
    return { ok: false, message: "Not logged in: open the address `vellumorctl http url` prints." };
  }
  if (body && body.ok) return { ok: true, body };
  const message = body && body.error ? body.error.message : "The request failed (" + response.status + ").";
  return { ok: false, message, code: body && body.error ? body.error.code : "" };
}

// Uploads one file; answers its id, or throws the server's words.
async function upload(file) {
  let response;
  try {
    response = await fetch("/api/v1/media", {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream" },
      body: file,
      credentials: "same-origin",
    });
  } catch (e) {
    throw new Error("Vellumor cannot be reached.");
  }
  const result = await answer(response);
  if (!result.ok) throw new Error(file.name + ": " + result.message);
  return result.body.id;
}

function showError(element, text) {
  if (element) element.textContent = text || "";
}

// --- the board -------------------------------------------------------------------------------

function drawFrame(rows) {
  const canvas = $("live");
  // The frame's own width: 21 columns, or 21 for each board of a sign side by side.
  const columns = Math.max(COLUMNS, ...rows.map((row) => row.length));
  const boards = Math.ceil(columns / COLUMNS);
  if (canvas.dataset.boards !== String(boards)) {
    canvas.dataset.boards = String(boards);
    canvas.classList.toggle("sign", boards > 1);
    $("board-heading").textContent = boards > 1 ? "The sign" : "The board";
    canvas.setAttribute(
      "aria-label",
      boards > 1
        ? "The sign as it shows now: " + boards + " boards side by side, " + columns + " by " + ROWS + " lights"
        : "The board as it shows now: " + COLUMNS + " by " + ROWS + " lights",
    );
  }
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || 420;
  const height = Math.round((width * ROWS) / columns);
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.fillStyle = "#120b0a";
  g.fillRect(0, 0, width, height);
  const pitch = width / columns;
  const radius = pitch * 0.38;
  for (let y = 0; y < ROWS; ++y) {
    const row = rows[y] || "";
    for (let x = 0; x < columns; ++x) {
      g.beginPath();
      g.arc(pitch * (x + 0.5), pitch * (y + 0.5), radius, 0, 2 * Math.PI);
      g.fillStyle = row[x] === "#" ? "#ff3b1f" : "#3a2321";
      g.fill();
    }
  }
  canvas.dataset.rows = rows.join("/");
  window.vellumorFrames.push(rows.join("\n"));
  if (window.vellumorFrames.length > 5000) window.vellumorFrames.shift();
}

function showingText(showing) {
  if (!showing) return "nothing";
  if (showing.kind === "message") return "message " + showing.row;
  return "notification " + showing.id + (showing.key ? " (" + showing.key + ")" : "");
}

function showState(status) {
  if ("connected" in status) $("state-connected").textContent = status.connected ? "connected" : "not connected";
  if ("playing" in status) $("state-playing").textContent = status.playing ? "yes" : "no";
  if ("showing" in status) $("state-showing").textContent = showingText(status.showing);
  if ("queue" in status) $("state-queue").textContent = String(status.queue);
  if ("brightness" in status) {
    $("state-brightness").textContent = status.brightness;
    $("brightness").value = status.brightness;
  }
}

async function refreshState() {
  const result = await get("status");
  if (result.ok) showState(result.body);
}

function watch() {
  const events = new EventSource("/api/v1/events?frames=1");
  events.addEventListener("open", () => {
    $("connection").textContent = "Connected to Vellumor.";
    refreshState();
  });
  events.addEventListener("error", () => {
    $("connection").textContent = "Connection lost; reconnecting…";
  });
  const on = (name, handler) =>
    events.addEventListener(name, (e) => {
      try {
        handler(JSON.parse(e.data));
      } catch (error) {
        /* an event this page does not know */
      }
    });
  on("frame", (e) => drawFrame(e.rows));
  on("connected", () => showState({ connected: true }));
  on("disconnected", () => showState({ connected: false }));
  on("showing", (e) => showState({ showing: e.showing }));
  on("playing", (e) => showState({ playing: e.playing }));
  on("queue", (e) => showState({ queue: e.queue }));
  on("brightness", (e) => showState({ brightness: e.brightness }));
  on("messages", () => loadMessages());
  on("saved", (e) => {
    $("send-result").textContent = "Saved " + e.messages + " message" + (e.messages === 1 ? "" : "s") + "; playing.";
    loadMessages();
  });
}

// --- the messages ----------------------------------------------------------------------------

function fillSpeeds(select, speed) {
  select.textContent = "";
  if (speed === null) {
    const option = new Option("Not in the speed table", "");
    select.add(option);
  }
  for (let step = 1; step <= 8; ++step) {
    const label = step === 1 ? "1 (slowest)" : step === 8 ? "8 (fastest)" : String(step);
    select.add(new Option(label, String(step)));
  }
  select.value = speed === null ? "" : String(speed);
}

function fileName(path) {
  if (!path) return "";
  return path.split(/[\\/]/).pop();
}

// The twelve slots of a picture message as the command takes them, with `slot` (0-based)
// changed by `change`.
function slotsWith(message, slot, change) {
  const slots = [];
  for (let i = 0; i < SLOTS; ++i) {
    const picture = (message.pictures || [])[i] || { file: "", voice: "" };
    slots.push({ file: picture.file || "", voice: picture.voice || "" });
  }
  Object.assign(slots[slot], change);
  while (slots.length > 0 && !slots[slots.length - 1].file && !slots[slots.length - 1].voice) slots.pop();
  return slots;
}

async function change(message, args, errorElement) {
  showError(errorElement, "");
  const result = await call("message_set", Object.assign({ row: message.row }, args));
  if (!result.ok) {
    showError(errorElement, result.message);
    return false;
  }
  messages[message.row - 1] = result.body.message;
  return true;
}

// One message's controls; `updateMessage` fills them in.
function renderMessage(message) {
  const item = $("message-template").content.firstElementChild.cloneNode(true);
  const row = message.row;
  const prefix = "m" + row + "-";
  item.dataset.type = message.type;
  item.dataset.row = String(row);
  item.querySelector("legend").textContent =
    "Message " + row + " (" + (message.type === "text" ? "text" : "pictures") + ")";
  // Ids, labels and error texts tied together for every control of the row.
  for (const control of item.querySelectorAll("[data-name]")) {
    const name = control.dataset.name;
    control.id = prefix + name;
    const error = item.querySelector('[data-error="' + name + '"]');
    if (error) {
      error.id = prefix + name + "-error";
      control.setAttribute("aria-describedby", error.id);
    }
  }
  for (const label of item.querySelectorAll("[data-for]")) label.htmlFor = prefix + label.dataset.for;
  const rowError = item.querySelector('[data-error="row"]');
  rowError.id = prefix + "row-error";
  const now = () => messages[row - 1];

  const text = item.querySelector('[data-name="text"]');
  item.querySelector('[data-for="text"]').textContent = message.type === "text" ? "Text" : "Name";
  text.addEventListener("change", () =>
    change(now(), { text: text.value }, $(prefix + "text-error")).then((ok) => {
      if (ok) text.value = now().type === "text" ? now().text : now().name;
    }),
  );
  const direction = item.querySelector('[data-name="direction"]');
  direction.addEventListener("change", () =>
    change(now(), { direction: direction.value }, $(prefix + "direction-error")),
  );
  const speed = item.querySelector('[data-name="speed"]');
  speed.addEventListener("change", () => {
    if (speed.value) change(now(), { speed: Number(speed.value) }, $(prefix + "speed-error"));
  });
  const flash = item.querySelector('[data-name="flash"]');
  flash.addEventListener("change", () => change(now(), { flash: flash.checked }, rowError));

  if (message.type === "text") {
    const voice = item.querySelector('[data-name="voice"]');
    voice.addEventListener("change", async () => {
      const error = $(prefix + "voice-error");
      showError(error, "");
      if (!voice.files.length) return;
      try {
        const id = await upload(voice.files[0]);
        if (await change(now(), { voice: id }, error)) updateMessage(item, now());
      } catch (e) {
        showError(error, e.message);
      }
    });
  } else {
    const slots = item.querySelector(".slots");
    for (let i = 0; i < SLOTS; ++i) slots.appendChild(renderSlot(row, i, prefix));
  }
  for (const button of item.querySelectorAll("[data-action]")) {
    button.setAttribute("aria-label", button.textContent + ": message " + row);
    button.addEventListener("click", () => rowAction(button.dataset.action, row, rowError));
  }
  updateMessage(item, message);
  return item;
}

// Shows `message` in its row's controls, leaving alone the one being edited.
function updateMessage(item, message) {
  item.dataset.shown = JSON.stringify(message);
  const set = (control, apply) => {
    if (control && control !== document.activeElement) apply(control);
  };
  set(item.querySelector('[data-name="text"]'), (c) => {
    c.value = message.type === "text" ? message.text || "" : message.name || "";
  });
  set(item.querySelector('[data-name="direction"]'), (c) => {
    c.value = message.direction;
  });
  set(item.querySelector('[data-name="speed"]'), (c) => fillSpeeds(c, message.speed));
  set(item.querySelector('[data-name="flash"]'), (c) => {
    c.checked = !!message.flash;
  });
  const current = item.querySelector('[data-current="voice"]');
  if (current) current.textContent = message.voice ? "Now: " + fileName(message.voice) : "No sound";
  const slots = item.querySelectorAll(".slots > li");
  slots.forEach((li, slot) => {
    const picture = (message.pictures || [])[slot] || { file: "", voice: "" };
    li.querySelector(".current").textContent =
      (picture.file ? "Now: " + fileName(picture.file) : "Empty") +
      (picture.voice ? ", sound " + fileName(picture.voice) : "");
  });
  item.querySelector('[data-action="up"]').disabled = message.row === 1;
  item.querySelector('[data-action="down"]').disabled = message.row === messages.length;
}

function renderSlot(row, slot, prefix) {
  const li = document.createElement("li");
  const id = prefix + "slot" + (slot + 1);
  li.innerHTML =
    '<div class="field"><label></label><input type="file" accept=".bmp,.jpg,.jpeg,.png,.gif,.webp,image/*">' +
    '<span class="current"></span></div>' +
    '<div class="field"><label></label><input type="file" accept=".wav,audio/wav"></div>' +
    '<span class="error" role="alert"></span>';
  const [pictureLabel, soundLabel] = li.querySelectorAll("label");
  const [pictureInput, soundInput] = li.querySelectorAll("input");
  const error = li.querySelector(".error");
  error.id = id + "-error";
  pictureInput.id = id + "-picture";
  soundInput.id = id + "-sound";
  pictureLabel.htmlFor = pictureInput.id;
  soundLabel.htmlFor = soundInput.id;
  pictureLabel.textContent = "Picture " + (slot + 1);
  soundLabel.textContent = "Sound " + (slot + 1) + " (WAV)";
  pictureInput.setAttribute("aria-describedby", error.id);
  soundInput.setAttribute("aria-describedby", error.id);
  const take = (input, key) =>
    input.addEventListener("change", async () => {
      showError(error, "");
      if (!input.files.length) return;
      try {
        const uploaded = await upload(input.files[0]);
        const now = messages[row - 1];
        if (await change(now, { pictures: slotsWith(now, slot, { [key]: uploaded }) }, error)) {
          updateMessage(li.closest(".message"), messages[row - 1]);
        }
      } catch (e) {
        showError(error, e.message);
      }
    });
  take(pictureInput, "file");
  take(soundInput, "voice");
  return li;
}

async function rowAction(action, row, errorElement) {
  showError(errorElement, "");
  let result;
  let focus;
  if (action === "remove") {
    result = await call("remove", { row });
    focus = messages.length > 1 ? "m" + Math.min(row, messages.length - 1) + "-text" : "add-text";
  } else {
    const other = action === "up" ? row - 1 : row + 1;
    result = await call("swap", { row, with: other });
    focus = "m" + other + "-text";
  }
  if (!result.ok) {
    showError(errorElement, result.message);
    return;
  }
  await loadMessages(focus);
}

function renderMessages(focusId) {
  const list = $("messages");
  const active = focusId || (document.activeElement && document.activeElement.id);
  const kept = new Map();
  for (const item of list.children) kept.set(item.dataset.row + item.dataset.type, item);
  // A row that shows the same kind of message keeps its controls (and whatever is being typed
  // into one); only what changed is filled in.
  messages.forEach((message, i) => {
    let item = kept.get(message.row + message.type);
    if (item) {
      kept.delete(message.row + message.type);
      if (item.dataset.shown !== JSON.stringify(message)) updateMessage(item, message);
    } else {
      item = renderMessage(message);
    }
    if (list.children[i] !== item) list.insertBefore(item, list.children[i] || null);
  });
  for (const item of kept.values()) item.remove();
  for (const item of list.children) {
    item.querySelector('[data-action="up"]').disabled = item.dataset.row === "1";
    item.querySelector('[data-action="down"]').disabled = Number(item.dataset.row) === messages.length;
  }
  const full = messages.length >= MAX_MESSAGES;
  $("add-text").disabled = full;
  $("add-pictures").disabled = full;
  if (focusId && $(focusId)) $(focusId).focus();
  else if (active && $(active) && document.activeElement !== $(active)) $(active).focus();
}

async function loadMessages(focusId) {
  const result = await get("messages");
  if (!result.ok) {
    showError($("messages-error"), result.message);
    return;
  }
  messages = result.body.messages;
  renderMessages(focusId);
}

async function add(type) {
  showError($("messages-error"), "");
  const result = await call("add", { type });
  if (!result.ok) {
    showError($("messages-error"), result.message);
    return;
  }
  await loadMessages("m" + result.body.row + "-text");
}

// --- the notification form -------------------------------------------------------------------

const NOTIFY_FIELDS = ["text", "pictures", "repeat", "duration", "priority", "key", "sound"];

function notifyError(message) {
  // The server names the argument it refuses in quotes: the error goes beside that control.
  const named = /"([a-z_]+)"/.exec(message || "");
  const field = named && NOTIFY_FIELDS.includes(named[1]) ? named[1] : named && named[1] === "files" ? "pictures" : null;
  showError(field ? $("notify-" + field + "-error") : $("notify-error"), message);
}

async function sendNotification(event) {
  event.preventDefault();
  for (const field of NOTIFY_FIELDS) showError($("notify-" + field + "-error"), "");
  showError($("notify-error"), "");
  $("notify-result").textContent = "";
  const form = $("notify");
  const args = {
    effect: form.effect.value,
    speed: Number(form.speed.value),
    flash: form.flash.checked,
    priority: Number(form.priority.value || 0),
  };
  if (form.duration.value) args.duration = Number(form.duration.value);
  else args.repeat = Number(form.repeat.value || 1);
  if (form.key.value) args.key = form.key.value;
  else args.policy = form.policy.value;
  let command = "notify";
  try {
    if (form.sound.files.length) args.sound = await upload(form.sound.files[0]);
    if (form.pictures.files.length) {
      command = "picture";
      args.files = [];
      for (const file of form.pictures.files) args.files.push(await upload(file));
    } else {
      args.text = form.text.value;
    }
  } catch (e) {
    showError($(form.sound.files.length && e.message.startsWith(form.sound.files[0].name) ? "notify-sound-error" : "notify-pictures-error"), e.message);
    return;
  }
  const result = await call(command, args);
  if (!result.ok) {
    notifyError(result.message);
    return;
  }
  $("notify-result").textContent = "Shown as notification " + result.body.id + "; " + result.body.queue + " waiting.";
}

// --- start -----------------------------------------------------------------------------------

function start() {
  const notifySpeed = $("notify-speed");
  fillSpeeds(notifySpeed, 7);
  $("add-text").addEventListener("click", () => add("text"));
  $("add-pictures").addEventListener("click", () => add("pictures"));
  $("brightness").addEventListener("change", async () => {
    showError($("brightness-error"), "");
    const result = await call("brightness", { level: $("brightness").value });
    if (!result.ok) showError($("brightness-error"), result.message);
  });
  $("send").addEventListener("click", async () => {
    $("send-result").textContent = "Saving…";
    const result = await call("send");
    if (!result.ok) $("send-result").textContent = result.message;
  });
  for (const [id, command] of [["play", "play"], ["stop", "stop"]]) {
    $(id).addEventListener("click", async () => {
      const result = await call(command);
      showError($("board-error"), result.ok ? "" : result.message);
    });
  }
  $("dismiss").addEventListener("click", async () => {
    const result = await call("dismiss");
    $("notify-result").textContent = result.ok ? "Dismissed " + result.body.dismissed + "." : "";
    if (!result.ok) showError($("notify-error"), result.message);
  });
  $("notify").addEventListener("submit", sendNotification);
  drawFrame(Array(ROWS).fill(".".repeat(COLUMNS)));
  window.vellumorFrames = [];
  loadMessages();
  refreshState();
  watch();
}

document.addEventListener("DOMContentLoaded", start);
