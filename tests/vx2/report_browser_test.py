#!/usr/bin/python3
"""vx2 report in a real browser: the page of the bundled example loads
without a console error, dragging zooms, the unit and scale switches change
the axes, the detector table sorts, and the screenshot shows the pattern.
Then the page without dygraphs: the static picture, and still no error.

Usage: report_browser_test.py TESSUP MERLOW VX2 EXAMPLES_DIR
Exit status 77 (skipped) without python3-selenium, chromium or chromedriver.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_pixels  # noqa: E402

CHROMEDRIVER = "/usr/bin/chromedriver"
PATTERN_COLOUR = (0x1F, 0x3A, 0xB4)


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")
if not os.path.exists(CHROMEDRIVER) or shutil.which("chromium") is None:
    skip("chromium or chromium-driver is not installed")

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(args, cwd, env=None):
    r = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        print("FAIL: %s: status %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
        sys.exit(1)
    return r


def browser():
    options = webdriver.ChromeOptions()
    for a in ("--headless", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1400,1300",
              "--force-device-scale-factor=1"):
        options.add_argument(a)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def console_errors(driver):
    return [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]


def texts(driver, selector):
    return [e.text for e in driver.find_elements(By.CSS_SELECTOR, selector) if e.text]


def column(driver, name):
    """The data-v values of the detector table's column headed name, in row order."""
    return driver.execute_script(
        "var t = document.getElementById('detectors'), h = t.tHead.rows[0].cells, c = -1;"
        "for (var i = 0; i < h.length; i++) if (h[i].textContent.trim().indexOf(arguments[0]) === 0) c = i;"
        "return Array.prototype.map.call(t.tBodies[0].rows, function (r) { return r.cells[c].getAttribute('data-v'); });",
        name)


def interactive(driver, page, shot):
    driver.get("file://" + page)
    WebDriverWait(driver, 30).until(lambda d: d.execute_script("return !!(window.vx2report && window.vx2report.graph)"))
    check(console_errors(driver) == [], "the page loads without console errors")

    # Dragging across the middle of the plot narrows the x range; a double
    # click brings it back.
    full = driver.execute_script("return window.vx2report.graph.xAxisRange()")
    area = driver.execute_script("return window.vx2report.graph.getArea()")
    graph = driver.find_element(By.ID, "graph")
    size = graph.size
    x0 = area["x"] + 0.3 * area["w"] - size["width"] / 2
    x1 = area["x"] + 0.5 * area["w"] - size["width"] / 2
    y = area["y"] + 0.5 * area["h"] - size["height"] / 2
    ActionChains(driver).move_to_element_with_offset(graph, int(x0), int(y)).click_and_hold() \
        .move_by_offset(int((x1 - x0) / 2), 0).move_by_offset(int((x1 - x0) / 2), 0).release().perform()
    zoomed = driver.execute_script("return window.vx2report.graph.xAxisRange()")
    check(zoomed[1] - zoomed[0] < 0.4 * (full[1] - full[0]) and zoomed[0] > full[0] and zoomed[1] < full[1],
          "dragging zooms in: %s -> %s" % (full, zoomed))
    ActionChains(driver).move_to_element_with_offset(graph, int(x0), int(y)).double_click().perform()
    reset = driver.execute_script("return window.vx2report.graph.xAxisRange()")
    check(abs(reset[0] - full[0]) < 1e-6 and abs(reset[1] - full[1]) < 1e-6, "a double click zooms out: %s" % reset)

    # The switches: the axis label and its ticks change.
    xlabel, xticks = texts(driver, ".dygraph-xlabel"), texts(driver, ".dygraph-axis-label-x")
    Select(driver.find_element(By.ID, "xunit")).select_by_value("d")
    check(texts(driver, ".dygraph-xlabel") == ["d (\u00c5)"] and texts(driver, ".dygraph-axis-label-x") != xticks,
          "the d axis: label %s (was %s), ticks %s" % (texts(driver, ".dygraph-xlabel"), xlabel,
                                                       texts(driver, ".dygraph-axis-label-x")[:4]))
    Select(driver.find_element(By.ID, "xunit")).select_by_value("q")
    check(texts(driver, ".dygraph-xlabel") == ["Q (\u00c5\u207b\u00b9)"], "the Q axis")
    yticks = texts(driver, ".dygraph-axis-label-y")
    linear_top = max(float(t.replace(",", "")) for t in yticks if t)
    for scale, label in (("sqrt", "Intensity (counts, square-root scale)"),
                         ("log", "Intensity (counts, logarithmic scale)")):
        Select(driver.find_element(By.ID, "yscale")).select_by_value(scale)
        now = texts(driver, ".dygraph-axis-label-y")
        check(texts(driver, ".dygraph-ylabel") == [label] and now != yticks,
              "the %s scale: label %s, ticks %s" % (scale, texts(driver, ".dygraph-ylabel"), now[:4]))
        yticks = now
        if scale == "sqrt":
            # Ticks in counts, not in square roots of counts.
            top = max(float(t.replace(",", "")) for t in now if t)
            check(top > 0.5 * linear_top, "square-root ticks in counts: %s (linear up to %g)" % (now, linear_top))
    Select(driver.find_element(By.ID, "xunit")).select_by_value("2theta")
    Select(driver.find_element(By.ID, "yscale")).select_by_value("linear")
    check(texts(driver, ".dygraph-xlabel") == xlabel, "back to two-theta")

    # The detector table sorts by the heading clicked, then the other way.
    heading = [h for h in driver.find_elements(By.CSS_SELECTOR, "#detectors th") if h.text.startswith("level")][0]
    heading.click()
    up = [float(v) for v in column(driver, "level") if v != ""]
    heading.click()
    down = [float(v) for v in column(driver, "level") if v != ""]
    check(len(up) >= 30 and up == sorted(up) and down == sorted(down, reverse=True), "the table sorts by level")
    driver.find_elements(By.CSS_SELECTOR, "#detectors th")[0].click()
    check([int(v) for v in column(driver, "detector")] == list(range(1, 33)), "and by detector number")

    # The screenshot: the pattern's colour inside the plot area, along its width.
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(shot)
    rect = driver.execute_script(
        "var r = document.getElementById('graph').getBoundingClientRect(), a = window.vx2report.graph.getArea();"
        "return [r.left + a.x, r.top + a.y, a.w, a.h];")
    width, height, bpp, rows = png_pixels.read_png(shot)
    slices, hits = 20, [0] * 20
    x0, y0, w, h = (int(v) for v in rect)
    for yy in range(y0 + 1, min(y0 + h, height)):
        row = rows[yy]
        for xx in range(x0 + 1, min(x0 + w, width)):
            p = xx * bpp
            if max(abs(row[p] - PATTERN_COLOUR[0]), abs(row[p + 1] - PATTERN_COLOUR[1]),
                   abs(row[p + 2] - PATTERN_COLOUR[2])) <= 48:
                hits[min(slices - 1, (xx - x0) * slices // w)] += 1
    covered = sum(1 for n in hits if n > 0)
    check(sum(hits) > 1000 and covered >= slices - 2,
          "the screenshot shows the pattern: %d pixels in %d of %d slices" % (sum(hits), covered, slices))
    check(console_errors(driver) == [], "no console error after all that")


def fallback(driver, page):
    driver.get("file://" + page)
    check(console_errors(driver) == [], "the page without dygraphs loads without console errors")
    check(len(driver.find_elements(By.CSS_SELECTOR, "#picture svg #plot-area")) == 1, "it shows the static picture")
    check("libjs-dygraphs" in driver.find_element(By.ID, "fallback").text, "and says why")
    driver.find_elements(By.CSS_SELECTOR, "#detectors th")[0].click()
    driver.find_elements(By.CSS_SELECTOR, "#detectors th")[0].click()
    check([int(v) for v in column(driver, "detector")] == list(range(32, 0, -1)), "its table sorts too")


def main():
    if len(sys.argv) != 5:
        print("usage: report_browser_test.py TESSUP MERLOW VX2 EXAMPLES_DIR")
        return 2
    tessup, merlow, vx2, examples = sys.argv[1:]
    work = tempfile.mkdtemp()
    try:
        shutil.copy(os.path.join(examples, "sample.vx2"), work)
        run([tessup, "-c3", "sample", "--summary", "tessup.summary.json"], work)
        run([merlow, "sample", "--summary", "merlow.summary.json"], work)
        run([vx2, "report", "sample.gsas", "sample.raw"], work)
        env = dict(os.environ, VX2_DYGRAPHS_DIR=os.path.join(work, "none"))
        r = run([vx2, "report", "sample.gsas", "sample.raw", "-o", "static.html"], work, env)
        check("dygraphs not found" in r.stderr, "without dygraphs the command says so on standard error")
        driver = browser()
        try:
            interactive(driver, os.path.join(work, "sample.html"), os.path.join(work, "shot.png"))
            fallback(driver, os.path.join(work, "static.html"))
        finally:
            driver.quit()
        if os.environ.get("VX2_KEEP_SCREENSHOT"):
            shutil.copy(os.path.join(work, "shot.png"), os.environ["VX2_KEEP_SCREENSHOT"])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
