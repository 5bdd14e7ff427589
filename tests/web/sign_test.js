// The live view of a sign of several boards side by side, in Debian's chromium (headless): the
// page logged in through the login address, the frames it draws and the canvas's own pixels at
// each LED. Writes them to RESULT (JSON) for the test that started the program, and a screenshot
// of the page to the screenshot folder (web-sign.png).
//
//   node sign_test.js LOGIN_URL RESULT_FILE SCREENSHOT_FOLDER
"use strict";

const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [loginUrl, resultFile, shots] = process.argv.slice(2);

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
  const result = { frames: [], canvas: [], errors: [] };
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 900 });
    page.on("pageerror", (e) => result.errors.push(e.message));
    await page.goto(loginUrl, { waitUntil: "networkidle2" });
    await page.waitForFunction(() => window.vellumorFrames.length > 60, { timeout: 20000 });
    result.frames = await page.evaluate(() => window.vellumorFrames.slice());
    // What the canvas shows, read back at each LED's centre in the same task as the rows it was
    // drawn from, a few times over the scroll.
    for (let i = 0; i < 8; ++i) {
      result.canvas.push(
        await page.evaluate(() => {
          const canvas = document.getElementById("live");
          const rows = canvas.dataset.rows.split("/");
          const columns = rows[0].length;
          const g = canvas.getContext("2d");
          const pitch = canvas.width / columns;
          const seen = [];
          for (let y = 0; y < rows.length; ++y) {
            let row = "";
            for (let x = 0; x < columns; ++x) {
              const p = g.getImageData(Math.floor(pitch * (x + 0.5)), Math.floor(pitch * (y + 0.5)), 1, 1).data;
              row += p[0] > 200 && p[1] < 120 ? "#" : ".";
            }
            seen.push(row);
          }
          return {
            rows: rows.join("\n"),
            seen: seen.join("\n"),
            boards: canvas.dataset.boards,
            label: canvas.getAttribute("aria-label"),
            heading: document.getElementById("board-heading").textContent,
            width: canvas.clientWidth,
            height: canvas.clientHeight,
          };
        }),
      );
      await new Promise((r) => setTimeout(r, 150));
    }
    // A screenshot once some of the text is on the sign.
    await page
      .waitForFunction(() => (document.getElementById("live").dataset.rows.match(/#/g) || []).length > 60,
                       { timeout: 10000 })
      .catch(() => {});
    await page.screenshot({ path: path.join(shots, "web-sign.png") });
  } finally {
    fs.writeFileSync(resultFile, JSON.stringify(result));
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exitCode = 1;
});
