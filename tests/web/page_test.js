// Drives Vellumor's page in Debian's chromium (headless) the way a person does: logs in through
// the login address, composes a text message and a picture message, sends them, watches the live
// view, shows a notification and checks the page with axe-core. Writes what the live view drew
// to RESULT (JSON) for the test that started the program to compare with the board's frames.
//
//   node page_test.js LOGIN_URL PICTURE_FILE RESULT_FILE SCREENSHOT_FOLDER
"use strict";

const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");
const axe = require("axe-core");

const [loginUrl, pictureFile, resultFile, shots] = process.argv.slice(2);

function fail(text) {
  console.error("FAIL: " + text);
  process.exitCode = 1;
  throw new Error(text);
}

async function waitText(page, selector, pattern, what) {
  try {
    await page.waitForFunction(
      (s, p) => {
        const e = document.querySelector(s);
        return e && new RegExp(p).test(e.textContent);
      },
      { timeout: 15000 },
      selector,
      pattern,
    );
  } catch (e) {
    const now = await page.$eval(selector, (e) => e.textContent).catch(() => "(missing)");
    fail(what + ": " + selector + " says \"" + now + "\"");
  }
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      "--disable-gpu",
      "--no-first-run",
      "--disable-dev-shm-usage",
    ],
  });
  const result = { frames: [], axe: [] };
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 900 });
    page.on("pageerror", (e) => fail("the page threw: " + e.message));

    // The login address leads to the page, logged in by its cookie.
    const response = await page.goto(loginUrl, { waitUntil: "networkidle2" });
    if (new URL(page.url()).pathname !== "/") fail("the login did not lead to the page: " + page.url());
    if (!response.ok()) fail("the page answered " + response.status());
    await page.waitForSelector("#messages > li");
    await waitText(page, "#connection", "Connected", "the event stream");

    // A text message, added from the keyboard.
    const before = await page.$$eval("#messages > li", (l) => l.length);
    await page.focus("#add-text");
    await page.keyboard.press("Enter");
    const row = before + 1;
    await page.waitForSelector(`#m${row}-text`);
    // The row may be drawn first by the event stream's "messages" event; the focus follows when
    // the add's own reply has been taken.
    const hasFocus = await page
      .waitForFunction((id) => document.activeElement && document.activeElement.id === id,
                       { timeout: 10000 }, `m${row}-text`)
      .then(() => true, () => false);
    if (!hasFocus) {
      const focused = await page.evaluate(() => document.activeElement.id);
      fail("the new message's text does not have the focus: " + focused);
    }
    await page.keyboard.type("Hello web");
    await page.keyboard.press("Tab");
    await page.select(`#m${row}-speed`, "8");
    await page.waitForFunction((r) => {
      return fetch("/api/v1/message", { method: "POST", body: JSON.stringify({ row: r }) })
        .then((x) => x.json())
        .then((j) => j.message.text === "Hello web" && j.message.speed === 8);
    }, { timeout: 15000 }, row);

    // A picture message with an uploaded picture in its first slot.
    await page.click("#add-pictures");
    const prow = row + 1;
    await page.waitForSelector(`#m${prow}-text`);
    await page.focus(`#m${prow}-text`);
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyA");
    await page.keyboard.up("Control");
    await page.keyboard.type("Logo");
    await page.keyboard.press("Tab");
    await page.click(`li[data-row="${prow}"] summary`);
    const input = await page.$(`#m${prow}-slot1-picture`);
    await input.uploadFile(pictureFile);
    await waitText(page, `li[data-row="${prow}"] .slots li .current`, "^Now: Upload-", "the uploaded picture");

    // A text the board cannot take: the server's words beside the field.
    await page.type(`#m${row}-text`, "x".repeat(250));
    await page.keyboard.press("Tab");
    await waitText(page, `#m${row}-text-error`, ".", "the error of a text too long");
    result.tooLongError = await page.$eval(`#m${row}-text-error`, (e) => e.textContent);
    // Mended, the error goes.
    await page.focus(`#m${row}-text`);
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyA");
    await page.keyboard.up("Control");
    await page.keyboard.type("Hello web");
    await page.keyboard.press("Tab");
    await page.waitForFunction((s) => document.querySelector(s).textContent === "", { timeout: 15000 },
                               `#m${row}-text-error`);

    // Brightness and Send.
    await page.select("#brightness", "high");
    await page.click("#send");
    await waitText(page, "#send-result", "^Saved", "the save");
    await page.screenshot({ path: path.join(shots, "web-page.png"), fullPage: true });

    // The live view follows the board.
    await page.waitForFunction(() => window.vellumorFrames.length > 40, { timeout: 15000 });
    result.frames = await page.evaluate(() => window.vellumorFrames.slice());

    // A notification: an empty text is refused beside the field, then one is shown.
    await page.click("#notify button[type=submit]");
    await waitText(page, "#notify-text-error", ".", "the error of an empty notification");
    await page.type("#notify-text", "Door!");
    await page.select("#notify-effect", "stable");
    await page.click("#notify button[type=submit]");
    await waitText(page, "#notify-result", "^Shown as notification", "the notification");
    await waitText(page, "#state-showing", "notification", "the board's state");
    result.notificationFrames = await page.evaluate(() => window.vellumorFrames.slice(-20));

    // Nothing serious for a person with a screen reader or only a keyboard.
    // Evaluated through the DevTools protocol: the page's own policy allows no inline script.
    await page.evaluate(axe.source);
    const audit = await page.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ["violations"] });
      return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length, help: v.help }));
    });
    result.axe = audit;
    const serious = audit.filter((v) => v.impact === "serious" || v.impact === "critical");
    if (serious.length) fail("axe-core: " + JSON.stringify(serious));

    // On a phone.
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true });
    await page.evaluate(() => window.scrollTo(0, 0));
    await new Promise((r) => setTimeout(r, 300));
    await page.screenshot({ path: path.join(shots, "web-phone.png") });
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    if (wide > 390) fail("the page is wider than a phone: " + wide);
  } finally {
    fs.writeFileSync(resultFile, JSON.stringify(result));
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exitCode = 1;
});
