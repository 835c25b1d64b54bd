#!/usr/bin/python3
"""Walks the administrator's user list in a real browser with organizations that test how the
page carries what the groupware sent.

The groupware (the fixture's stand-in) lists an organization named with DEL (U+007F, a legal
XML character), one whose id holds a CR, one with a Japanese id (with characters whose second
Shift-JIS byte is 0x5C) and three members, and one whose id holds Japanese and a CR; the list
shows two users a page:

  1. the administrator logs in;
  2. the organization selector lists every organization, each name and id read back exactly
     as the groupware wrote it;
  3. choosing the organization whose id holds the CR shows its one member (the id went back
     to the groupware as it came);
  4. switching the member on through the form works for that organization: the notice, then
     the member shown switched on;
  5. choosing the organization with the Japanese id shows its members, and its page bar moves
     to the second page and back (the program reads Shift-JIS, which the page's script must
     send);
  6. the list opened with that id in its address (Shift-JIS, as Python's cp932 codec writes
     it) shows the organization selected, and the page bar the page brought moves within it;
  7. switching on the member of the organization whose id holds Japanese and a CR, through
     the form (which the script posts itself), works;
  8. no script error on the pages.

Exit codes as calendar_settings_walk.py: 0 passed, 1 a step failed, 2 bad arguments, 3 the
browser could not be started.
"""

import argparse
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calendar_settings_walk import By, Walk, run_walk, step_list  # noqa: E402  (the shared browser helpers)


CR_ID = "9\r9"
JAPANESE_ID = "表営業ソ"
JAPANESE_CR_ID = "開\r発"
EXPECTED_OPTIONS = [
    ["all", "すべてのユーザー"],
    ["0", "組織に所属していないユーザー"],
    ["1", "本社"],
    ["2", "営業\u007f部"],
    [CR_ID, "改行組織"],
    [JAPANESE_ID, "第二営業部"],
    [JAPANESE_CR_ID, "開発改行"],
]
MEMBER_NAME = "伊藤 三郎"
MEMBER_ID = "7"
# The members of JAPANESE_ID in the groupware's order, two a page.
JAPANESE_PAGES = [["山田 太郎", "中村 次郎"], ["小林 三郎"]]
JAPANESE_CR_MEMBER = ("開発 四郎", "14")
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

    def member_rows(self, name=MEMBER_NAME):
        return [row for row in self.rows() if len(row) > 2 and row[1] == name]

    def names(self):
        return [row[1] for row in self.rows() if len(row) > 2]

    def choose(self, gid):
        self.driver.execute_script(
            "var s = document.getElementById('aul-group'); s.value = arguments[0];"
            " s.dispatchEvent(new Event('change'));", gid)

    def shows_page(self, names, count):
        return self.find("#aul-count").text == count and self.names() == names

    def check_group_kept(self, gid):
        kept = self.driver.execute_script(
            "return [document.getElementById('aul-group').value, document.getElementById('aul-gid').value];")
        if kept != [gid, gid]:
            self.fail("the selector and the form hold %r, not %r" % (kept, [gid, gid]))

    def click_page(self, number, names, count):
        """Clicks the page bar's link to page `number` and waits for those members."""
        links = [a for a in self.driver.find_elements(By.CSS_SELECTOR, "#aul-pager a.pager_link")
                 if a.text == str(number)]
        if not links:
            self.fail("the page bar has no link to page %d: %r" % (number, self.find("#aul-pager").text))
        self.mark_bar()
        links[0].click()
        self.wait_for("the page bar to come back", self.bar_is_new)
        self.wait_for("page %d of the organization (%r)" % (number, names),
                      lambda: self.shows_page(names, count))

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

        @step("the organization with a Japanese id shows its members page by page")
        def _():
            self.open(base + "?page=aul", "the user list")
            self.wait_for("the organization selector", lambda: self.present("#aul-group"))
            self.choose(JAPANESE_ID)
            self.wait_for("the first page of the organization", lambda: self.shows_page(JAPANESE_PAGES[0], "3"))
            self.check_group_kept(JAPANESE_ID)
            self.screenshot("04-japanese-id")
            self.click_page(2, JAPANESE_PAGES[1], "3")
            self.check_group_kept(JAPANESE_ID)
            self.screenshot("05-japanese-id-page-2")
            self.click_page(1, JAPANESE_PAGES[0], "3")

        @step("the list opened with the Japanese id keeps it and its page bar moves within it")
        def _():
            query = urllib.parse.quote(JAPANESE_ID.encode("cp932"), safe="")
            self.open(base + "?page=aul&gid=" + query, "the user list of the organization")
            self.wait_for("the first page of the organization", lambda: self.shows_page(JAPANESE_PAGES[0], "3"))
            self.check_group_kept(JAPANESE_ID)
            self.click_page(2, JAPANESE_PAGES[1], "3")
            self.check_group_kept(JAPANESE_ID)

        @step("switching on the member of the organization whose id holds Japanese and a CR")
        def _():
            name, vel_user_id = JAPANESE_CR_MEMBER
            self.choose(JAPANESE_CR_ID)
            self.wait_for("the member of the organization", lambda: self.shows_page([name], "1"))
            self.check_group_kept(JAPANESE_CR_ID)
            self.find("#aul-rows input[name=status_%s][value=active]" % vel_user_id).click()
            self.submit_and_wait(self.find("#aul-form button[type=submit]"), "switching the member on")
            self.wait_for("the notice", lambda: SAVED_NOTICE in " ".join(self.visible_text(".box")))
            self.open(base + "?page=aul", "the user list")
            self.wait_for("the organization selector", lambda: self.present("#aul-group"))
            self.choose(JAPANESE_CR_ID)
            self.wait_for("the member of the organization", lambda: len(self.member_rows(name)) == 1)
            rows = self.member_rows(name)
            if rows[0][2] != SWITCHED_ON:
                self.fail("after the change the organization shows %r" % self.rows())
            self.screenshot("06-japanese-cr-switched-on")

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
