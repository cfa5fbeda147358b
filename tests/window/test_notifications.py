"""Web notifications in the real window become desktop notifications on a real notification
server (a recording server on a private session bus), and clicks come back to the pages."""
import os
import unittest

from harness import (SERVICE_HOST, WindowTestCase, leave_page, run_in_page, run_in_page_until,
                     wait_for)
from notify_bus import NotificationBus

DASHBOARD = f"https://{SERVICE_HOST}/dashboard"
IDENTIFIER = "com.morvane.vqtrading"

# The request as it comes back in a click report: all 23 keys.
def full_request(**given):
    request = {key: None for key in (
        "channelId", "title", "body", "schedule", "largeBody", "summary", "actionTypeId", "group",
        "sound", "icon", "largeIcon", "iconColor", "when")}
    request.update({key: False for key in (
        "groupSummary", "ongoing", "autoCancel", "silent", "usesChronometer",
        "chronometerCountDown")})
    request.update({"inboxLines": [], "attachments": [], "extra": {}})
    request.update(given)
    return request


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def threads_named(pid, name):
    count = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                count += f.read().strip() == name
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended meanwhile
    return count


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class NotificationTestCase(WindowTestCase):
    with_server = True

    def setUp(self):
        super().setUp()
        self.bus = NotificationBus(self.workdir, with_server=self.with_server)
        self.addCleanup(self.bus.stop)
        self.program = self.start_program(extra_env=self.bus.env())
        self.program.wait_for_window()
        run_in_page_until(self.standin, "return location.href", lambda href: href == DASHBOARD)

    def wait_for_records(self, count):
        return wait_for(lambda: len(self.bus.records()) >= count and self.bus.records(),
                        timeout=60, what=f"{count} notifications")


class NotificationTest(NotificationTestCase):
    def test_each_web_notification_is_a_desktop_notification(self):
        permission = run_in_page_until(self.standin, "return Notification.permission",
                                       lambda value: value == "granted")
        self.assertEqual(permission, "granted")
        run_in_page(self.standin, """
            new Notification("A", {body: "B"});
            new Notification("A", {body: "B", icon: "x.png", tag: "t"});
            return true""")
        records = self.wait_for_records(2)
        self.assertEqual(len(records), 2)
        for record in records:
            self.assertEqual((record["app_name"], record["summary"], record["body"]),
                             ("VQ Rurivov", "A", "B"))
            self.assertEqual(record["actions"], [])
            self.assertEqual(record["hints"],
                             {"desktop-entry": IDENTIFIER, "suppress-sound": True})
        self.assertNotEqual(records[0]["id"], records[1]["id"])

    def test_the_seven_commands_and_the_refusals_of_the_rest(self):
        calls = [
            ["plugin:notification|notify", {"options": {"title": "A"}}],
            ["plugin:notification|notify", {"options": {"sound": "Mail", "schedule":
                                                        {"at": {"date": "2099-01-01"}}}}],
            ["plugin:notification|is_permission_granted", {}],
            ["plugin:notification|request_permission", {}],
            ["plugin:notification|remove_active", {}],
            ["plugin:notification|notify", {}],
            ["plugin:notification|notify", {"options": {"title": 5}}],
            ["plugin:notification|notify", {"options": {"attachments": [{"id": "a"}]}}],
            ["plugin:notification|register_action_types", {"types": [{"actions": []}]}],
        ] + [[f"plugin:notification|{name}", {}] for name in (
            "check_permissions", "permission_state", "get_pending", "get_active", "cancel",
            "batch", "create_channel", "delete_channel", "list_channels", "show")]
        answers = run_in_page(self.standin, """
            const out = [];
            for (const [cmd, args] of %s) {
                try { out.push({value: await __APP_BRIDGE__.core.invoke(cmd, args)}); }
                catch (error) { out.push({refused: String(error)}); }
            }
            return out;""" % __import__("json").dumps(calls))
        self.assertEqual(answers, [
            {"value": None}, {"value": None}, {"value": True}, {"value": "granted"},
            {"value": None},
            {"refused": "command notify missing required key options"},
            {"refused": "invalid args `options` for command `notify`: invalid type: "
                        "integer `5`, expected a string at `title`"},
            {"refused": "invalid args `options` for command `notify`: missing field `url` "
                        "at `attachments[0]`"},
            {"refused": "invalid args `types` for command `register_action_types`: "
                        "missing field `id` at `types[0]`"},
        ] + [{"refused": f"Command {name} not found"} for name in (
            "check_permissions", "permission_state", "get_pending", "get_active", "cancel",
            "batch", "create_channel", "delete_channel", "list_channels", "show")])
        records = self.wait_for_records(2)
        self.assertEqual([r["summary"] for r in records], ["A", "VQ Rurivov"])
        self.assertEqual(records[1]["hints"]["sound-name"], "message-new-email")

    def test_clicks_reach_every_listening_document_and_closing_reports_nothing(self):
        run_in_page(self.standin, """
            window.__reports = [];
            const api = __APP_BRIDGE__.notification;
            await api.registerActionTypes([{id: "order", actions: [
                {id: "buy", title: "Mua"}, {id: "sell", title: "Bán"}]}]);
            await api.onAction(report => __reports.push(["top", report]));
            const frame = document.createElement("iframe");
            frame.src = "/dashboard/orders";
            await new Promise(done => { frame.onload = done; document.body.append(frame); });
            await frame.contentWindow.__APP_BRIDGE__.notification.onAction(
                report => __reports.push(["frame", report]));
            for (const [id, title] of [[7, "Lệnh khớp"], [8, "Giá chạm"], [9, "Đóng"]])
                await api.sendNotification({id, title, body: "FPT", actionTypeId: "order"});
            return true""")
        records = self.wait_for_records(3)
        self.assertEqual(records[0]["actions"],
                         ["default", "Mở", "button:buy", "Mua", "button:sell", "Bán"])
        ids = [record["id"] for record in records]
        self.bus.command(f"invoke {ids[0]} button:sell")
        self.bus.command(f"close {ids[2]} 2")
        self.bus.command(f"invoke {ids[1]} default")
        reports = run_in_page_until(self.standin, "return __reports",
                                    lambda value: len(value) >= 4, what="four reports")

        def report(action, id, title):
            return {"actionId": action, "inputValue": None, "notification": full_request(
                id=id, title=title, body="FPT", actionTypeId="order")}
        self.assertEqual(sorted(reports, key=lambda r: (r[1]["actionId"], r[0])), [
            ["frame", report("sell", 7, "Lệnh khớp")], ["top", report("sell", 7, "Lệnh khớp")],
            ["frame", report("tap", 8, "Giá chạm")], ["top", report("tap", 8, "Giá chạm")],
        ])

    def test_a_reload_takes_the_documents_listener_away(self):
        run_in_page(self.standin, """
            window.__vqTestMark = 1;
            await __APP_BRIDGE__.notification.onAction(() => {});
            await __APP_BRIDGE__.notification.sendNotification({title: "listened"});
            return true""")
        self.assertEqual(self.wait_for_records(1)[0]["actions"], ["default", "Mở"])
        leave_page(self.standin, DASHBOARD)
        run_in_page_until(self.standin, "return [document.readyState, window.__vqTestMark || 0]",
                          lambda value: value == ["complete", 0], what="the reloaded page")
        # Nobody listens any more, so the notification offers no clicks.
        run_in_page(self.standin, """
            await __APP_BRIDGE__.notification.sendNotification({title: "after reload"});
            return true""")
        records = self.wait_for_records(2)
        self.assertEqual((records[1]["summary"], records[1]["actions"]), ("after reload", []))

    def test_a_burst_of_notifications_leaves_threads_and_memory_where_they_were(self):
        pid = self.program.process.pid
        run_in_page(self.standin, "new Notification('warm-up'); return true")
        self.wait_for_records(1)
        wait_for(lambda: threads_named(pid, "notification") == 0, timeout=60,
                 what="the notification thread to end")
        threads, memory = thread_count(pid), resident_kib(pid)
        answers = run_in_page(self.standin, """
            const calls = [];
            for (let i = 0; i < 1000; i++)
                calls.push(__APP_BRIDGE__.core.invoke("plugin:notification|notify",
                                                      {options: {title: "burst " + i}}));
            const answers = await Promise.all(calls);
            return answers.filter(answer => answer === null).length""", timeout=120)
        self.assertEqual(answers, 1000)
        self.wait_for_records(1001)
        wait_for(lambda: thread_count(pid) <= threads, timeout=60,
                 what=f"the thread count to return to {threads}")
        # Generous: a page that keeps running allocates on its own.
        self.assertLess(resident_kib(pid) - memory, 64 * 1024)


class UpdateAnnouncementTest(WindowTestCase):
    def test_the_update_is_announced_before_the_installer_starts(self):
        import subprocess
        from harness import BUILD, REPO
        subprocess.run(["python3", os.path.join(REPO, "tools/standin/make-update.py"),
                        self.standin.files_dir, os.path.join(BUILD, "update-keys", "update.key"),
                        "0.4.0", "--record", os.path.join(self.workdir, "installer.txt")],
                       check=True)
        bus = NotificationBus(self.workdir)
        self.addCleanup(bus.stop)
        temp = os.path.join(self.workdir, "tmp")
        os.makedirs(temp)
        program = self.start_program(extra_env={**bus.env(), "TMPDIR": temp})
        self.assertEqual(program.wait(timeout=60), 0, program.stderr())
        records = bus.records()
        self.assertEqual([(r["app_name"], r["summary"], r["body"]) for r in records],
                         [("VQ Rurivov", "VQ Rurivov", "Đang cập nhật lên bản 0.4.0…")])
        self.assertEqual(records[0]["hints"]["desktop-entry"], IDENTIFIER)


class NoNotificationServerTest(NotificationTestCase):
    with_server = False

    def test_notify_still_answers_null_and_the_window_stays_responsive(self):
        answers = run_in_page(self.standin, """
            const answers = [];
            for (let i = 0; i < 20; i++) {
                answers.push(await __APP_BRIDGE__.core.invoke("plugin:notification|notify",
                                                              {options: {title: "x" + i}}));
                new Notification("y" + i);
            }
            return answers""")
        self.assertEqual(answers, [None] * 20)
        self.assertEqual(run_in_page(self.standin, "return location.href"), DASHBOARD)
        self.assertIsNone(self.program.process.poll())


if __name__ == "__main__":
    unittest.main()
