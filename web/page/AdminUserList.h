#pragma once
// Page "aul": the groupware's users page by page, optionally only the members of one
// organization, each with the local synchronisation status; the administrator switches
// synchronisation on or off for the users of the shown page. Administrators only.
//
// Request (GET: query, POST: body):
//   type=json            the list as JSON for the page's script instead of HTML
//   page_no=N            page number (1 when missing, unreadable or below 1)
//   gid=G                "all" (also when missing or empty), "0" users outside every
//                        organization, or an organization id
//   status_<id>=active   POST only: switch the groupware user <id> on; any other value
//                        switches the user off. Only users of the requested page count.
//
// Showing a page brings its users into the local store (importGroupwareUsers), so users who
// never logged in get their records here.
//
// Switching: a user who is switched on starts at status 10 (stopped), a user who is switched
// off gets 0; switching on a stopped or synchronising user, or off a user who is already off,
// changes nothing. Each change is made while this program holds the user's lock directory
// (holder 10), as one read-modify-write of the users row, so a user whom the synchronisation
// service (or another request) holds keeps the status; the other users still change, and the
// page then shows the lock message.
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/db/Users.h"
#include "web/PageController.h"

namespace Norvane {
namespace CGI {
namespace Page {

// Template file of the list part.
extern const char kAdminUserListTemplate[];  // "loomway_aul.tpl"

// The Shift-JIS texts of the user list.
namespace AdminUserListText {
const std::string& statusStopped();        // "有効（停止中）"
const std::string& statusSynchronizing();  // "有効（同期中）"
const std::string& statusRunning();        // " - 同期処理実行中" (appended while the user is locked)
const std::string& statusOff();            // "無効"
const std::string& updateDone();           // "更新が完了しました。"
const std::string& lockRefused();          // "他のユーザーが設定変更中であるため利用状態を…"
}  // namespace AdminUserListText

class AdminUserList : public PageController {
public:
    // What assign shows.
    enum Mode { MODE_NONE = 0, MODE_INPUT = 1, MODE_COMPLETE = 2 };

    // Requested statuses of a POST: groupware user id -> 10 (on) or 0 (off).
    typedef std::map<int, int> StatusChanges;

    // Used when ADMIN_USER_LIST_PAGE_SHOW_NUM is missing, unreadable, or 0 or less.
    static constexpr int kDefaultPageSize = 50;

    AdminUserList();
    ~AdminUserList() override;

    // Reads the parameters, loads the page of users, and on a POST applies the status change.
    void execute() override;
    // HTML page, or the JSON list for type=json (after a POST too; it shows the statuses as
    // the change left them).
    void output() override;
    void assign(boost::shared_ptr<PageContents> contents) override;

    // "json" when the request's type is exactly "json", else "html".
    std::string getOutputType() const;
    // page_no as a whole decimal int, 1 when missing, unreadable or below 1.
    int getPageNo() const;
    // ADMIN_USER_LIST_PAGE_SHOW_NUM as a whole decimal int; 50 when unreadable or below 1.
    static int getPageSize();
    // gid; "all" when missing or empty.
    std::string getGroupId() const;

    // The group id of the request (Shift-JIS) as the groupware takes it (UTF-8); bytes that
    // make no Shift-JIS character become U+FFFD, as a browser reads them. A NUL byte throws
    // Norvane::Exception.
    static std::string groupwareGroupId(const std::string& groupId);
    // Total := the group's user count (0 when the groupware cannot count); users := the
    // groupware users from `offset`, at most `limit`, imported into the local store.
    void loadUsers(int limit, std::int64_t offset);

    // parseStatusParams then applyStatusChanges over the loaded users.
    void updateStatus();
    // The status_<id> parameters of the POST body. Ids that do not fit an int are ignored;
    // of two names with the same id (status_05, status_5) the first in name order counts.
    StatusChanges parseStatusParams() const;
    // Changes each user of `users` that `changes` names, under the user's lock (holder 10).
    // Users whose lock is held elsewhere are skipped; after the loop, when any was skipped,
    // throws Norvane::Exception (lockRefused) — the other changes stay.
    void applyStatusChanges(const StatusChanges& changes, boost::ptr_vector<Norvane::DB::Users>& users);
    // Switches one user (`record`, whose lock the caller holds) to `requested` (0 off,
    // otherwise on) and saves it; `record` takes the stored status and trigger afterwards.
    void changeStatus(int requested, Norvane::DB::Users& record);

    // "有効（停止中）" / "有効（同期中）" (+ " - 同期処理実行中" while locked) / "無効".
    std::string getStatusText(const Norvane::DB::Users& record) const;
    // The organizations as a JSON array; also stored in the session under "groupInfo".
    std::string getGroupInfo();
    // The JSON answer: {"userCount":"N","users":[..],"pager":".."}.
    std::string createUsersJson() const;
    // For the page's script: a JSON object (in the in-page form) from each organization id
    // that getGroupInfo listed, and the request's group id, to that id's bytes percent-encoded
    // as a query value: {"<id>":"%HH..",..}. The script puts these into its requests as they
    // are, so a Shift-JIS id reaches the program as the same bytes (the script alone could
    // only write UTF-8).
    std::string createGroupQueries() const;

    // (total - 1) / pageSize + 1 for a total above 0, else 1.
    static std::int64_t pageCount(std::int64_t total, std::int64_t pageSize);

    int getMode() const { return _mode; }
    int getTotal() const { return _total; }
    const boost::ptr_vector<Norvane::DB::Users>& getUsers() const { return _users; }

protected:
    void assignInput(boost::shared_ptr<PageContents> contents);
    void assignComplete(boost::shared_ptr<PageContents> contents);
    void assignError(boost::shared_ptr<PageContents> contents);

    // The page bar with script links for the loaded total.
    std::string createPager() const;
    static bool isActive(const Norvane::DB::Users& record);

    std::string _type;
    int _mode;
    boost::ptr_vector<Norvane::DB::Users> _users;
    int _total;
    int _pageNo;
    int _pageSize;
    std::string _groupId;
    std::vector<std::string> _groupIds;  // Shift-JIS ids of the organizations getGroupInfo listed
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
