#!/usr/bin/python3
"""The index page of vx2 reduce in headless Chromium: a small archive (the
bundled sample scan and a file that is no scan) reduced, OUT/index.html
opened from disk; no error on the console, a row per scan with its class,
a click on a header sorts the rows (again: the other way), unticking a
class hides its rows, and the report link opens the job's page (when the
report was written).

Usage: index_browser_test.py VX2 TESSUP MERLOW EXAMPLES_DIR
Exit status 77 (skipped) without python3-selenium or /usr/bin/chromedriver.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CHROMEDRIVER = "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("python3-selenium is not installed: skipped")
    sys.exit(77)
if not os.access(CHROMEDRIVER, os.X_OK):
    print(CHROMEDRIVER + " is missing: skipped")
    sys.exit(77)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def severe(driver):
    return [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]


def rows(driver):
    """(position, scan, class, shown) of each row, in the page's order."""
    out = []
    for tr in driver.find_elements(By.CSS_SELECTOR, "#scans tbody tr"):
        cells = tr.find_elements(By.TAG_NAME, "td")
        out.append((cells[0].get_attribute("textContent"), cells[1].get_attribute("textContent"),
                    cells[2].get_attribute("textContent"), tr.is_displayed()))
    return out


def header(driver, name):
    for th in driver.find_elements(By.CSS_SELECTOR, "#scans thead th"):
        if th.text == name or th.text.startswith(name + " "):
            return th
    raise AssertionError("no column " + name)


def main():
    vx2, tessup, merlow, examples = sys.argv[1:5]
    work = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(work, "archive"))
        shutil.copy(os.path.join(examples, "sample.vx2"), os.path.join(work, "archive", "sample.vx2"))
        with open(os.path.join(work, "archive", "notes.vx2"), "w") as f:
            f.write("beam time notes, not a scan\n")
        r = subprocess.run([vx2, "reduce", "-c3", "--tessup", tessup, "--merlow", merlow,
                            "archive/sample.vx2", "archive/notes.vx2"],
                           cwd=work, capture_output=True, text=True)
        if r.returncode != 1:  # the notes fail
            sys.exit("vx2 reduce: status %d\n%s" % (r.returncode, r.stderr))
        index = os.path.join(work, "reduced", "index.html")
        report = os.path.join(work, "reduced", "jobs", "archive", "sample", "sample.html")

        options = webdriver.ChromeOptions()
        for a in ("--headless", "--no-sandbox", "--disable-dev-shm-usage"):
            options.add_argument(a)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        try:
            driver.get("file://" + index)
            errors = severe(driver)
            check(not errors, "console errors on the index: %s" % errors)

            listed = [("1", "archive/sample.vx2", "ok", True), ("2", "archive/notes.vx2", "failed", True)]
            check(rows(driver) == listed, "rows as listed: %s" % rows(driver))
            check(driver.find_element(By.ID, "shown").text == "2 of 2 shown", "the count shown")

            header(driver, "scan").click()
            check([r[1] for r in rows(driver)] == ["archive/notes.vx2", "archive/sample.vx2"],
                  "sorted by scan: %s" % rows(driver))
            header(driver, "scan").click()
            check([r[1] for r in rows(driver)] == ["archive/sample.vx2", "archive/notes.vx2"],
                  "sorted by scan, descending: %s" % rows(driver))
            header(driver, "class").click()
            header(driver, "class").click()
            check([r[2] for r in rows(driver)] == ["failed", "ok"], "sorted by class, worst first: %s" % rows(driver))
            header(driver, "#").click()
            check(rows(driver) == listed, "back in the list's order: %s" % rows(driver))

            driver.find_element(By.CSS_SELECTOR, "#filter input[value=c-failed]").click()
            check([r[3] for r in rows(driver)] == [True, False], "failed rows hidden: %s" % rows(driver))
            check(driver.find_element(By.ID, "shown").text == "1 of 2 shown", "the count shown after filtering")
            driver.find_element(By.CSS_SELECTOR, "#filter input[value=c-failed]").click()
            check(all(r[3] for r in rows(driver)), "failed rows shown again")

            links = driver.find_elements(By.CSS_SELECTOR, "#scans a")
            if os.path.exists(report):
                check(len(links) == 1, "one report link: %d" % len(links))
                links[0].click()
                check(driver.current_url == "file://" + report, "the report opened: %s" % driver.current_url)
                state = driver.execute_script("return document.readyState")
                check(state == "complete" and driver.title != "", "the report loaded (%s, %r)" % (state, driver.title))
            else:
                check(not links, "no link without a report")
                print("no report was written (this vx2 has no report command?): the link was not followed")
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("%d failure(s)" % len(failures))
    print("index page ok")


main()
