/*
 * Serves the administrator's user list: one page of a chosen group's groupware users, each with
 * its synchronisation status, plus switching that status on or off. execute reads the type, page
 * number, page size and group id, loads the page of users from the groupware through CgiAPIClient
 * into users rows, and on a POST applies the posted status_<id> values under a per-user lock.
 * assign renders an HTML form with the group tree and page bar, a completion notice or the error
 * template. output can instead give the same rows as JSON for the page's script.
 */
#include "web/page/AdminUserList.h"

#include <climits>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/UserService.h"
#include "groupware/VeltGroup.h"
#include "groupware/VeltUser.h"
#include "web/CGI.h"
#include "web/CgiAPIClient.h"
#include "web/LoginUser.h"
#include "web/Messages.h"
#include "web/Pager.h"
#include "web/Request.h"
#include "web/TextEscape.h"

namespace {

const char kTypeHtml[] = "html";
const char kTypeJson[] = "json";
// Per-parameter debug lines of one request before they are only counted.
const long long kMaxStatusLines = 100;
const char kNoticeTemplate[] = "loomway_notice.tpl";
const char kErrorTemplate[] = "loomway_e.tpl";
const char kBackPage[] = "aul";
const char kChecked[] = "checked";
const char kGroupAll[] = "all";
// Passed to the template as GROUP_ID_INDEPENDENT; like kGroupAll, it is a value that gid can
// carry.
const char kGroupIndependent[] = "0";
const char kPageSizeKey[] = "ADMIN_USER_LIST_PAGE_SHOW_NUM";
const char kStatusPrefix[] = "status_";
const char kStatusActive[] = "active";
const char kGroupInfoKey[] = "groupInfo";
const char kNotDecimal[] = "not a whole decimal number in the int range";

// users.status values.
const int STATUS_OFF = 0;
// isActive and changeStatus treat 10 and above as switched on. STATUS_SYNCHRONIZING only separates
// the two "on" texts.
const int STATUS_STOPPED = 10;  // 10..19 stopped; below: switched off by an administrator
const int STATUS_SYNCHRONIZING = 20;

Norvane::Service::UserService& userService() { return Norvane::Service::ServiceManager::instance().userService; }

// The ids of `groups` and of all their children, in Shift-JIS as the page shows them
// (VeltGroup::toJson converts them the same way), appended to `ids` in tree order.
void collectGroupIds(const std::vector<Norvane::Entity::VeltGroup>& groups, std::vector<std::string>& ids) {
    // Depth-first, so a parent's id comes before its children's. For example, A with children B
    // and C gives A, B, C.
    for (const Norvane::Entity::VeltGroup& group : groups) {
        ids.push_back(utf8ToMs932(group._id));
        collectGroupIds(group._children, ids);
    }
}

}  // namespace

namespace Norvane {
namespace CGI {
namespace Page {

const char kAdminUserListTemplate[] = "loomway_aul.tpl";

namespace AdminUserListText {

LOOMWAY_SJIS_TEXT(statusStopped, "有効（停止中）")
LOOMWAY_SJIS_TEXT(statusSynchronizing, "有効（同期中）")
LOOMWAY_SJIS_TEXT(statusRunning, " - 同期処理実行中")
LOOMWAY_SJIS_TEXT(statusOff, "無効")
LOOMWAY_SJIS_TEXT(updateDone, "更新が完了しました。")
LOOMWAY_SJIS_TEXT(badGroupId, "組織の指定が正しくありません。")
LOOMWAY_SJIS_TEXT(lockRefused,
                  "他のユーザーが設定変更中であるため利用状態を無効にすることができません。"
                  "時間を置いて再操作を行ってください。")

}  // namespace AdminUserListText

namespace Text = AdminUserListText;

// These defaults hold until execute runs. _groupId stays "all" when gid is missing or empty.
AdminUserList::AdminUserList()
    : _mode(MODE_NONE), _total(0), _pageNo(1), _pageSize(kDefaultPageSize), _groupId(kGroupAll) {
    _adminOnly = true;
}

AdminUserList::~AdminUserList() {}

std::string AdminUserList::getOutputType() const {
    // Only exactly "json" selects JSON; any other value, or none, gives HTML.
    return requestParam(*_request, "type") == kTypeJson ? kTypeJson : kTypeHtml;
}

int AdminUserList::getPageNo() const {
    int pageNo = 1;
    const std::string text = requestParam(*_request, "page_no");
    if (!text.empty()) {
        int value = 0;
        // Text that does not parse, such as "abc" or a value out of int range, keeps page 1. "0"
        // or "-5" parse, then are raised to 1 below.
        if (parseInteger(text, value)) {
            pageNo = value;
        } else {
            Logger::debug(formatString("page_no param is invalid. : %s", std::string(kNotDecimal)));
        }
    }
    if (pageNo < 1) pageNo = 1;
    Logger::debug(formatString("page_no : %d", pageNo));
    return pageNo;
}

int AdminUserList::getPageSize() {
    const std::string text = getSetting(kPageSizeKey);
    int value = 0;
    // An empty or non-numeric setting, such as "ten", falls back to kDefaultPageSize.
    if (!parseInteger(text, value)) {
        Logger::debug(formatString(std::string("bad param(KEY_ADMIN_USER_LIST_PAGE_SHOW_NUM): %s ") + kNotDecimal,
                                   text));
        return kDefaultPageSize;
    }
    if (value < 1) {
        // The offset multiplies by the page size and the page count divides by it.
        Logger::debug(formatString("bad param(KEY_ADMIN_USER_LIST_PAGE_SHOW_NUM): %s not above 0", text));
        return kDefaultPageSize;
    }
    return value;
}

std::string AdminUserList::getGroupId() const {
    std::string groupId = requestParam(*_request, "gid");
    if (groupId.empty()) groupId = kGroupAll;
    Logger::debug(formatString("gid : %s", groupId));
    return groupId;
}

std::int64_t AdminUserList::pageCount(std::int64_t total, std::int64_t pageSize) {
    // Ceiling division. With a page size of 50, a total of 101 gives 100/50+1 = 3 pages and a
    // total of 100 gives 99/50+1 = 2. A total of 0 still gives 1 page.
    if (total <= 0 || pageSize <= 0) return 1;
    return (total - 1) / pageSize + 1;
}

void AdminUserList::execute() {
    Logger::trace("AdminUserList::execute()");
    _type = getOutputType();
    _pageNo = getPageNo();
    _pageSize = getPageSize();
    _groupId = getGroupId();

    // Computed in 64 bits because page_no is only bounded by int. Page 2147483647 with a size of
    // 50 gives an offset of 107374182300, which no int holds.
    const std::int64_t offset = static_cast<std::int64_t>(_pageSize) * (static_cast<std::int64_t>(_pageNo) - 1);
    // Loaded before the POST branch, so a status change can reach only the users on this page.
    loadUsers(_pageSize, offset);

    const std::string& method = _request->method();
    // Other methods leave MODE_NONE, and assign then fills nothing.
    if (method == "GET") {
        _mode = MODE_INPUT;
    } else if (method == "POST") {
        try {
            updateStatus();
            _mode = MODE_COMPLETE;
        } catch (const Norvane::Exception& e) {
            // _mode stays MODE_NONE here. assign checks _errorMessage first, so the error template
            // is shown.
            _errorMessage = e._message;
            Logger::error(e._message);
        }
    }
}

std::string AdminUserList::groupwareGroupId(const std::string& groupId) {
    // Shift-JIS as the request brings it, UTF-8 as the groupware takes it, converted like the
    // login name and the password. Bytes that are no Shift-JIS character (a lone lead byte,
    // an unassigned pair, 0xA0, 0xFD-0xFF) become U+FFFD, as a browser reads them (an ASCII
    // byte after such a lead byte is read again on its own), so the text sent is whole UTF-8.
    // NUL would end the text early: such a group id is refused.
    if (groupId.find('\0') != std::string::npos) {
        Logger::error(formatString("gid holds a NUL byte: %s", groupId));
        throw Norvane::Exception(Text::badGroupId());
    }
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string utf8;
    std::string run;  // Shift-JIS characters not yet converted
    const std::size_t size = groupId.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char byte = static_cast<unsigned char>(groupId[i]);
        // Example: a lead byte followed by 'A' that does not form an assigned pair. The lead byte
        // becomes U+FFFD, and since 'A' is below 0x80 it is read again on its own as ASCII.
        if (isShiftJisLeadByte(byte)) {
            if (i + 1 < size && isAssignedShiftJisPair(byte, static_cast<unsigned char>(groupId[i + 1]))) {
                run.append(groupId, i, 2);
                i += 2;
                continue;
            }
            // The pending run is converted before the replacement is appended, so the characters
            // keep their order.
            utf8 += ms932ToUtf8(run) + kReplacement;
            run.clear();
            ++i;
            // A following byte of 0x80 or above is dropped together with the bad lead byte; an
            // ASCII byte is not.
            if (i < size && static_cast<unsigned char>(groupId[i]) >= 0x80) ++i;
        } else if (byte == 0xA0 || byte >= 0xFD) {
            utf8 += ms932ToUtf8(run) + kReplacement;
            run.clear();
            ++i;
        } else {
            run += groupId[i];
            ++i;
        }
    }
    // Converts whatever run is still pending at the end of the text.
    utf8 += ms932ToUtf8(run);
    return utf8;
}

void AdminUserList::loadUsers(int limit, std::int64_t offset) {
    const std::string groupId = groupwareGroupId(_groupId);
    boost::shared_ptr<CgiAPIClient> api = createCgiAPIClient();
    // The groupware is asked with the account that the CGI holds for the current login.
    api->setAccountFromCgi(*_cgi);

    // Counted separately from the page of users. It feeds the page bar and USER_COUNT even when
    // the page itself is empty.
    _total = api->getUsersCount(groupId);
    std::vector<Norvane::Entity::VeltUser> groupwareUsers;
    // getUsers takes an int offset. Above INT_MAX, groupwareUsers stays empty while _total keeps
    // the real count.
    if (offset <= INT_MAX) {
        groupwareUsers = api->getUsers(groupId, static_cast<int>(offset), limit);
    } else {
        // No groupware lists that many users: the page is empty.
        Logger::debug("page is beyond every user.");
    }
    _users.clear();
    // _users is rebuilt from this page only, in the order the groupware returned the users.
    importGroupwareUsers(_users, groupwareUsers);
    Logger::debug(formatString("total user: %d", _total));
}

void AdminUserList::updateStatus() {
    // Parsing comes first and then the changes are applied to _users. A posted id for a user who
    // is not on this page is ignored.
    const StatusChanges changes = parseStatusParams();
    applyStatusChanges(changes, _users);
}

AdminUserList::StatusChanges AdminUserList::parseStatusParams() const {
    StatusChanges changes;
    const std::string prefix = kStatusPrefix;
    const Request::ParamMap& params = _request->postParamMap();
    // One line per posted status, up to a bound: a body of 1 MiB would otherwise write one
    // line for each of tens of thousands of parameters.
    long long lines = 0;
    auto perItem = [&lines](const std::string& line) {
        if (++lines <= kMaxStatusLines) Logger::debug(line);
    };
    for (Request::ParamMap::const_iterator it = params.begin(); it != params.end(); ++it) {
        const std::string& name = it->first;
        // The name must be longer than the prefix, so "status_" alone is skipped. "status_12x" is
        // then skipped by the digit check below.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        int velUserId = 0;
        // All digits but possibly too large: "status_99999999999" is logged and skipped.
        if (!parseInteger(digits, velUserId)) {
            perItem("status param ignored (user id out of range).");
            continue;
        }
        // Any value other than exactly "active" requests off.
        const int requested = it->second == kStatusActive ? STATUS_STOPPED : STATUS_OFF;
        // Keyed by user id, so "status_7" and "status_07" both land on 7. map::insert keeps
        // whichever entry the loop meets first.
        changes.insert(StatusChanges::value_type(velUserId, requested));  // the first one stays
        perItem(formatString("PvUserId: %d, Status: %s", velUserId, it->second));
    }
    if (lines > kMaxStatusLines) {
        Logger::debug("status params: " + std::to_string(lines - kMaxStatusLines) + " more lines not logged");
    }
    return changes;
}

void AdminUserList::applyStatusChanges(const StatusChanges& changes, boost::ptr_vector<Norvane::DB::Users>& users) {
    Norvane::Service::UserService& service = userService();
    bool refused = false;
    // Each row is handled on its own. A refused lock skips only that row, and the other rows are
    // still changed before the single exception at the end.
    for (Norvane::DB::Users& record : users) {
        StatusChanges::const_iterator change = changes.find(record.getVelUserId());
        if (change == changes.end()) continue;
        if (record.getId() < 1) continue;  // importGroupwareUsers gives every user a row
        Norvane::Service::UserLockGuard guard(service, record.getId(), Norvane::Service::UserService::HOLDER_WEB);
        if (!guard.tryLock()) {
            Logger::info(formatString("USERSID[%d] locked; status not changed.", record.getId()));
            refused = true;
            continue;
        }
        changeStatus(change->second, record);
        // Released right after the change, so each lock is held for only one row.
        guard.release();
    }
    if (refused) {
        // Thrown after the loop, so the changes already made stay stored. execute turns this into
        // the error page.
        throw Norvane::Exception(Text::lockRefused());
    }
}

void AdminUserList::changeStatus(int requested, Norvane::DB::Users& record) {
    // Decided and written on the row as it is stored now, in one transaction: the trigger and
    // anything else written since the list was read are kept.
    bool changed = false;
    boost::shared_ptr<Norvane::DB::Users> row =
        userService().updateUsers(record.getId(), [requested, &changed](Norvane::DB::Users& stored) {
            // Stored 10 or above: a request for off sets 0, while a request for on changes nothing
            // and returns false. Stored below 10, such as 5: a request for on sets 10, while a
            // request for off changes nothing.
            if (stored.getStatus() >= STATUS_STOPPED) {
                if (requested != STATUS_OFF) return false;
                stored.setStatus(STATUS_OFF);
            } else {
                if (requested == STATUS_OFF) return false;
                stored.setStatus(STATUS_STOPPED);
            }
            changed = true;
            return true;
        });
    // An id of 0 on the returned row is read as the row no longer existing.
    if (row->getId() == 0) {
        Logger::error(formatString("USERSID[%d] users row disappeared.", record.getId()));
        throw Norvane::Exception(Message::systemError());
    }
    if (changed) {
        Logger::debug(formatString("PvUserId: %d, status: %d", record.getVelUserId(), row->getStatus()));
    }
    // The local record is refreshed even when nothing changed, so the shown status and trigger
    // match the store.
    record.setStatus(row->getStatus());
    record.setTrigger(row->getTrigger());
}

bool AdminUserList::isActive(const Norvane::DB::Users& record) {
    // A record with id 0 has no stored row and is shown as off, whatever its status field holds.
    return record.getId() != 0 && record.getStatus() >= STATUS_STOPPED;
}

std::string AdminUserList::getStatusText(const Norvane::DB::Users& record) const {
    if (!isActive(record)) return Text::statusOff();
    // 10 to 19 gives the stopped text and 20 or more gives the synchronising text. A held user
    // lock appends the running suffix.
    std::string text = record.getStatus() < STATUS_SYNCHRONIZING ? Text::statusStopped() : Text::statusSynchronizing();
    if (userService().isLocked(record.getId())) text += Text::statusRunning();
    return text;
}

// Besides returning the group tree as a JSON array, this fills _groupIds and stores the text in
// the session under "groupInfo" when a session exists. It must therefore run before
// createGroupQueries.
std::string AdminUserList::getGroupInfo() {
    boost::shared_ptr<CgiAPIClient> api = createCgiAPIClient();
    api->setAccountFromCgi(*_cgi);
    const std::vector<Norvane::Entity::VeltGroup> groups = api->getGroups();
    Logger::debug(formatString("total group: %d", static_cast<int>(groups.size())));

    std::string text = "[";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) text += ",";
        text += groups[i].toJson();
    }
    text += "]";

    _groupIds.clear();
    collectGroupIds(groups, _groupIds);

    boost::shared_ptr<Norvane::DB::Session> session = _cgi->getCurrentSession();
    if (session) {
        session->setContent(kGroupInfoKey, text);
        Norvane::Service::ServiceManager::instance().sessionService.save(*session);
    }
    // The groupware's names, as the page writes them: logged without what the groupware was sent.
    if (Logger::enabled(Logger::LEVEL_DEBUG)) {
        Logger::debug(formatString("groupInfo: %s", Norvane::maskSentSecrets(text)));
    }
    return text;
}

std::string AdminUserList::createGroupQueries() const {
    std::string json = "{";
    auto add = [&json](const std::string& id) {
        if (json.size() > 1) json += ",";
        // Each entry maps an id to its percent-encoded form, with both sides JSON-escaped.
        json += "\"" + escapeJsonString(id, true) + "\":\"" + escapeJsonString(percentEncode(id), true) + "\"";
    };
    for (const std::string& id : _groupIds) add(id);
    // The current gid is added last, so it has an entry even when it is not in the tree, as with
    // "all".
    add(_groupId);
    json += "}";
    return json;
}

std::string AdminUserList::createPager() const {
    // At least one page, so the page bar always has a page to mark as current.
    const std::int64_t count = _total > 0 ? pageCount(_total, getPageSize()) : 1;
    Pager pager;
    return pager.createScriptLinks(_groupId, _pageNo, count);
}

std::string AdminUserList::createUsersJson() const {
    // Every value, including the counts and ids, is written as a JSON string.
    std::string json = "{\"userCount\":\"" + intToString(_total) + "\",\"users\":[";
    for (std::size_t i = 0; i < _users.size(); ++i) {
        const Norvane::DB::Users& record = _users[i];
        const bool active = isActive(record);
        if (i > 0) json += ",";
        json += "{\"velUserId\":\"" + intToString(record.getVelUserId()) + "\"";
        json += ",\"no\":\"" + intToString(record.getId()) + "\"";
        json += ",\"status\":\"" + escapeJsonString(getStatusText(record)) + "\"";
        json += ",\"userId\":\"" + escapeJsonString(record.getLoginId()) + "\"";
        // The name is Shift-JIS already; escaped as the browser decodes it (web/TextEscape.h).
        json += ",\"userName\":\"" + escapeJsonString(record.getName()) + "\"";
        json += ",\"activeChecked\":\"" + std::string(active ? kChecked : "") + "\"";
        json += ",\"deactiveChecked\":\"" + std::string(active ? "" : kChecked) + "\"}";
    }
    // The page bar's HTML is carried as one escaped string value.
    json += "],\"pager\":\"" + escapeJsonString(createPager()) + "\"}";
    return json;
}

void AdminUserList::output() {
    // Only the JSON path sets _header. The HTML path leaves it unchanged and builds the body
    // through buildHTML.
    if (_type == kTypeJson) {
        _header = jsonContentType();
        _body = createUsersJson();
        return;
    }
    _body = buildHTML();
}

void AdminUserList::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminUserList::assign()");
    // A recorded error takes precedence over the mode.
    if (!_errorMessage.empty()) {
        assignError(contents);
    } else if (_mode == MODE_INPUT) {
        assignInput(contents);
    } else if (_mode == MODE_COMPLETE) {
        assignComplete(contents);
    }
}

void AdminUserList::assignInput(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminUserList::assignInput()");
    contents->setTemplateFile(kAdminUserListTemplate);
    Logger::debug(formatString("output template: %s", std::string(kAdminUserListTemplate)));

    // One USERS_COLUMN section for each user of the page, in the order they were loaded.
    for (const Norvane::DB::Users& record : _users) {
        const bool active = isActive(record);
        std::map<std::string, std::string> row;
        row["VEL_USER_ID"] = intToString(record.getVelUserId());
        row["NO"] = intToString(record.getId());
        row["STATUS"] = getStatusText(record);
        // importGroupwareUsers leaves the name in Shift-JIS already.
        row["USER_NAME"] = record.getName();
        row["ACTIVE_CHECKED"] = active ? kChecked : "";
        row["DEACTIVE_CHECKED"] = active ? "" : kChecked;
        contents->addSection("USERS_COLUMN", row);
    }

    // Set before GROUP_QUERIES because getGroupInfo is what fills _groupIds for
    // createGroupQueries.
    contents->setValue("GROUP_INFO", getGroupInfo());
    contents->setValue("PAGER", createPager());
    contents->setValue("PAGE_NO", intToString(_pageNo));
    contents->setValue("USER_COUNT", intToString(_total));
    contents->setValue("GROUP_ID", _groupId);
    // The same as a JSON string for the script: HTML escaping turns a CR, LF or tab of an
    // attribute into a blank (and the browser would read a raw CR as LF), which the JSON
    // escapes keep.
    contents->setValue("GROUP_ID_JSON", "\"" + escapeJsonString(_groupId, true) + "\"");
    contents->setValue("GROUP_QUERIES", createGroupQueries());
    contents->setValue("GROUP_ID_ALL", kGroupAll);
    contents->setValue("GROUP_ID_INDEPENDENT", kGroupIndependent);
}

void AdminUserList::assignComplete(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminUserList::assignComplete()");
    contents->setTitle(Message::pageTitle());
    contents->setTemplateFile(kNoticeTemplate);
    Logger::debug(formatString("output template: %s", std::string(kNoticeTemplate)));
    contents->showSection("BUTTON_SECTION");
    contents->setValue("MESSAGE", Text::updateDone());
    // Only the page name is given, so the list reopens with its default page and group.
    contents->setValue("BACK_PAGE", kBackPage);
}

void AdminUserList::assignError(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminUserList::assignError()");
    contents->setTitle(Message::pageTitle());
    contents->setTemplateFile(kErrorTemplate);
    Logger::debug(formatString("output template: %s", std::string(kErrorTemplate)));
    contents->showSection("BUTTON_SECTION");
    contents->setValue("MESSAGE", _errorMessage);
    // Leads back to the list the same way as the completion notice does.
    contents->setValue("BACK_PAGE", kBackPage);
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
