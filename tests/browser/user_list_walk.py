#!/usr/bin/python3
"""Walks the administrator's user list in a real browser with organizations that test how the
page carries what the groupware sent.

The groupware (the fixture's stand-in) lists an organization named with DEL (U+007F, a legal
XML character) and one whose id holds a CR:

  1. the administrator logs in;
  2. the organization selector lists every organization, each name and id read back exactly
     as the groupware wrote it;
  3. choosing the organization whose id holds the CR shows its one member (the id went back
     to the groupware as it came);
  4. switching the member on through the form works for that organization: the notice, then
     the member shown switched on;
  5. no script error on the pages.

Exit codes as calendar_settings_walk.py: 0 passed, 1 a step failed, 2 bad arguments, 3 the
browser could not be started.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calendar_settings_walk import Walk, run_walk, step_list  # noqa: E402  (the shared browser helpers)


CR_ID = "9\r9"
EXPECTED_OPTIONS = [
    ["all", "すべてのユーザー"],
    ["0", "組織に所属していないユーザー"],
    ["1", "本社"],
    ["2", "営業\u007f部"],
    [CR_ID, "改行組織"],
]
MEMBER_NAME = "伊藤 三郎"
MEMBER_ID = "7"
SAVED_NOTICE = "更新が完了しました。"
SWITCHED_ON = "有効（停止中）"


class UserListWalk(Walk):
    def options(self):
        return self.driver.execute_script(
            "return Array.prototype.map.call(document.getElementById('aul-group').options,"
            " function (o) { return [o.value, o.textContent]; });")

    def rows(self):
        return self.driver.execute_script(
            "return Array.prototype.map.call(document.querySelectorAll('#aul-rows tr'),"
            " function (r) { return Array.prototype.map.call(r.cells, function (c) { return c.textContent; }); });")

    def member_rows(self):
        return [row for row in self.rows() if len(row) > 2 and row[1] == MEMBER_NAME]

    def run(self):
        base = self.args.base_url
        admin, admin_password = self.args.admin.split(":", 1)
        steps, step = step_list()

        @step("log in as the administrator " + admin)
        def _():
            self.open(base, "the login page")
            self.login(admin, admin_password)

        @step("the selector lists every organization exactly as the groupware named it")
        def _():
            self.open(base + "?page=aul", "the user list")
            self.wait_for("the organization selector", lambda: self.present("#aul-group"))
            shown = self.options()
            if shown != EXPECTED_OPTIONS:
                self.fail("the selector offers %r, not %r" % (shown, EXPECTED_OPTIONS))
            self.screenshot("01-organizations")

        @step("the organization whose id holds a CR shows its member")
        def _():
            self.driver.execute_script(
                "var s = document.getElementById('aul-group'); s.value = arguments[0];"
                " s.dispatchEvent(new Event('change'));", CR_ID)
            self.wait_for("the member of the organization",
                          lambda: self.find("#aul-count").text == "1" and len(self.member_rows()) == 1)
            if len(self.rows()) != 1:
                self.fail("the organization shows %r" % self.rows())
            self.screenshot("02-cr-organization")

        @step("switching the member on through the form")
        def _():
            radio = self.find("#aul-rows input[name=status_%s][value=active]" % MEMBER_ID)
            radio.click()
            self.submit_and_wait(self.find("#aul-form button[type=submit]"), "switching the member on")
            self.wait_for("the notice", lambda: SAVED_NOTICE in " ".join(self.visible_text(".box")))
            self.screenshot("03-switched-on")
            # The web server refuses a control character in an address: the list is read again
            # through the page's own script.
            self.open(base + "?page=aul", "the user list")
            self.wait_for("the organization selector", lambda: self.present("#aul-group"))
            self.driver.execute_script(
                "var s = document.getElementById('aul-group'); s.value = arguments[0];"
                " s.dispatchEvent(new Event('change'));", CR_ID)
            self.wait_for("the member of the organization", lambda: len(self.member_rows()) == 1)
            rows = self.member_rows()
            if len(rows) != 1 or rows[0][2] != SWITCHED_ON:
                self.fail("after the change the organization shows %r" % self.rows())

        @step("no script errors on the pages")
        def _():
            self.check_no_script_errors()

        self.run_steps(steps)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--base-url", required=True, help="address of loomway.exe")
    parser.add_argument("--output-dir", required=True, help="where screenshots and logs go")
    parser.add_argument("--admin", default="sato:sato-pass", help="administrator login:password")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds for each wait")
    args = parser.parse_args()
    if ":" not in args.admin:
        parser.error("--admin takes login:password")
    os.makedirs(args.output_dir, exist_ok=True)

    return run_walk(UserListWalk(args))


if __name__ == "__main__":
    sys.exit(main())
