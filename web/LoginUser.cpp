#include "web/LoginUser.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <set>

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/db/Session.h"
#include "foundation/db/User.h"
#include "foundation/platform/RemoteModule.h"
#include "foundation/service/ServiceManager.h"
#include "web/CGI.h"
#include "web/CgiAPIClient.h"
#include "web/Request.h"

namespace {

const char kSessionCookieName[] = "sync_session";

// Status of a users row that an administrator has switched off (new rows start here), and the
// lowest status of a user that the administrator switched on.
const int kUsersStatusOff = 0;
const int kUsersStatusActive = 10;

Norvane::Service::UserService& userService() { return Norvane::Service::ServiceManager::instance().userService; }
Norvane::Service::SessionService& sessionService() {
    return Norvane::Service::ServiceManager::instance().sessionService;
}

const std::string& noSessionMessage() {
    static const std::string message =
        utf8ToMs932("認証に失敗しました。オプションメニュー経由で再度遷移してください。");
    return message;
}

const std::string& notRegisteredMessage() {
    static const std::string message = utf8ToMs932("管理者の認証が完了していません。");
    return message;
}

const std::string& systemErrorPattern() {
    static const std::string pattern = utf8ToMs932("システムエラー : %s");
    return pattern;
}

// A groupware user id as a number: decimal digits only, 1 to INT_MAX. False (with the reason
// in `failure`) for anything else; the groupware never hands out 0, and 0 would name no user.
bool parseGroupwareId(const std::string& text, int& id, std::string& failure) {
    if (text.empty()) {
        failure = "empty user id";
        return false;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            failure = "bad lexical cast";
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > INT_MAX) {
            failure = "bad lexical cast";
            return false;
        }
    }
    if (value < 1) {
        failure = "user id out of range";
        return false;
    }
    id = static_cast<int>(value);
    return true;
}

// The same, or the logged failure "obtained data in api is incorrect." as the program's
// exception.
int groupwareIdOrThrow(const std::string& text) {
    int id = 0;
    std::string failure;
    if (!parseGroupwareId(text, id, failure)) {
        Logger::error("obtained data in api is incorrect. : " + failure);
        throw Norvane::Exception(formatString(systemErrorPattern(), failure));
    }
    return id;
}

// The per-operation import instead of the bulk one: a switch of benchmark builds only, so that
// both can be timed through the real program (bench/README.md).
bool oneByOneImport() {
#ifdef PALOMINE_BENCH_SWITCHES
    static const bool chosen = [] {
        const char* value = std::getenv("LOOMWAY_BENCH_ONE_BY_ONE_IMPORT");
        return value != nullptr && *value != '\0';
    }();
    return chosen;
#else
    return false;
#endif
}

// The bulk import of `users`, their rows appended to `list` unless it is null: the ids are
// read first; when one is not a number, the users before it are imported and the failure then
// goes on (nobody is switched off).
void importInto(boost::ptr_vector<Norvane::DB::Users>* list, const std::vector<Norvane::Entity::VeltUser>& users,
                bool switchOffUnlisted) {
    std::vector<int> ids;
    ids.reserve(users.size());
    std::string failure;
    const Norvane::Entity::VeltUser* refused = nullptr;
    for (const Norvane::Entity::VeltUser& groupwareUser : users) {
        int id = 0;
        if (!parseGroupwareId(groupwareUser._id, id, failure)) {
            refused = &groupwareUser;
            break;
        }
        ids.push_back(id);
    }
    Norvane::Service::UserService::UsersList rows =
        userService().importUsers(ids, kUsersStatusOff, switchOffUnlisted && refused == nullptr);
    if (list != nullptr) {
        list->reserve(list->size() + rows->size());
        for (std::size_t i = 0; i < rows->size(); ++i) {
            std::unique_ptr<Norvane::DB::Users> row(new Norvane::DB::Users((*rows)[i]));
            row->setName(utf8ToMs932(users[i]._name));
            if (!users[i]._loginName.empty()) row->setLoginId(users[i]._loginName);
            list->push_back(row.release());
        }
    }
    if (refused != nullptr) {
        groupwareIdOrThrow(refused->_id);  // logs and throws
    }
}

// The per-operation switch-off that goes with importGroupwareUsersOneByOne: one
// read-modify-write transaction for each active user that the groupware no longer lists.
void switchOffUnlistedOneByOne(const boost::ptr_vector<Norvane::DB::Users>& imported) {
    std::set<int> listed;
    for (const Norvane::DB::Users& row : imported) listed.insert(row.getVelUserId());
    Norvane::CGI::Model::UserList active = Norvane::CGI::Model::listUsers(true);
    for (const Norvane::CGI::Model::User& local : *active) {
        if (listed.count(local.getVelUserId()) != 0) continue;
        userService().updateUsers(local.getId(), [](Norvane::DB::Users& row) {
            if (row.getStatus() == kUsersStatusOff) return false;
            row.setStatus(kUsersStatusOff);
            return true;
        });
    }
}

}  // namespace

// ---- Model::User ----

namespace Norvane {
namespace CGI {
namespace Model {

User::User(int usersId) : _users(userService().getUsers(usersId)) {}

User::User(const boost::shared_ptr<Norvane::DB::Users>& users)
    : _users(users ? users : boost::shared_ptr<Norvane::DB::Users>(new Norvane::DB::Users())) {}

User::~User() {}

UserList listUsers(bool activeOnly) {
    Norvane::Service::UserService::UsersList rows =
        userService().listUsers(activeOnly ? kUsersStatusActive : kUsersStatusOff);
    UserList list(new boost::ptr_vector<User>());
    // The rows were just read: each Model::User keeps its own copy instead of reading it again.
    for (const Norvane::DB::Users& row : *rows) {
        list->push_back(new User(boost::shared_ptr<Norvane::DB::Users>(new Norvane::DB::Users(row))));
    }
    return list;
}

}  // namespace Model
}  // namespace CGI
}  // namespace Norvane

// ---- LoginUser ----

void LoginUser::login(const std::string& loginId, ::CGI& cgi, const std::string& password) {
    Logger::trace("LoginUser::login()");
    Logger::debug(formatString("loginId : %s", loginId));

    boost::shared_ptr<Norvane::CGI::CgiAPIClient> client = Norvane::CGI::createCgiAPIClient();
    client->setAccount(loginId, password);
    const Norvane::Entity::VeltUser account = client->authenticate();

    // The groupware's answer: logged without the password that the login sent it.
    Logger::debug(formatString("authenticated user id : %s", Norvane::maskSentSecrets(account._id)));
    const int pvUserId = groupwareIdOrThrow(account._id);
    Logger::debug(formatString("pvUserId : %s", intToString(pvUserId)));

    const Norvane::Entity::VeltUser info = client->getUserInfo(pvUserId);
    const bool administrator = info._administrator == "1";
    if (administrator) {
        refreshUsers(client);
    }

    Logger::trace("update palvex info");
    boost::shared_ptr<Norvane::DB::QuilbysUser> user = findLocalUser(pvUserId);
    user->setLoginId(loginId);
    user->setPassword(password);
    user->setName(utf8ToMs932(info._name));
    user->setRssId(account._rssId);
    user->setStoken(account._stoken);
    user->setAuthority(administrator ? Norvane::DB::QuilbysUser::AUTHORITY_ADMINISTRATOR
                                     : Norvane::DB::QuilbysUser::AUTHORITY_USER);
    userService().saveQuilbysUser(*user);
    if (user->getId() == 0) {
        // A first login inserted the record: take it back with its row id.
        user = userService().getQuilbysUser(user->getUsersId());
    }
    cgi.setCurrentUser(user);

    Logger::trace("load session");
    // A user without a session gets one inserted in the same write transaction as the lookup,
    // so concurrent first logins of one user share one row.
    boost::shared_ptr<Norvane::DB::Session> session = sessionService().findOrCreateByUsersId(user->getUsersId());

    Logger::trace("save session");
    session->generateSessionId();
    sessionService().save(*session);
    cgi.setCurrentSession(session);
}

void LoginUser::loadSession(const Norvane::CGI::Request& request, ::CGI& cgi) {
    Logger::trace("LoginUser::loadSession()");
    if (!request.hasCookie(kSessionCookieName)) {
        Logger::error("User don't have session cookie.");
        throw Norvane::Exception(noSessionMessage());
    }
    const std::string sessionId = request.cookieParam(kSessionCookieName);
    boost::shared_ptr<Norvane::DB::Session> session;
    if (sessionId.empty()) {
        // An empty cookie value names no session; the store would refuse to look it up.
        session.reset(new Norvane::DB::Session());
    } else {
        session = sessionService().findBySessionId(sessionId);
    }
    Logger::debug(session->getId() != 0 ? "session lookup by cookie: found" : "session lookup by cookie: not found");
    cgi.setCurrentSession(session);
    if (session->getId() == 0) {
        Logger::error("User have invalid session cookie.");
        throw Norvane::Exception(noSessionMessage());
    }

    Logger::debug(formatString("usersId : %d", session->getUsersId()));
    boost::shared_ptr<Norvane::DB::QuilbysUser> user = userService().getQuilbysUser(session->getUsersId());
    cgi.setCurrentUser(user);
    if (user->getId() == 0) {
        Logger::error("No palvex cache.");
        throw Norvane::Exception(noSessionMessage());
    }
}

bool LoginUser::isAuthenticated(const Norvane::CGI::Request& request, ::CGI& cgi) {
    try {
        loadSession(request, cgi);
        boost::shared_ptr<Norvane::CGI::CgiAPIClient> client = Norvane::CGI::createCgiAPIClient();
        client->setAccount(getLoginId(cgi), getPassword(cgi));
        client->authenticate();
        return true;
    } catch (const RemoteModuleError&) {
        throw;  // the installation is broken, not the session: the error page
    } catch (const Norvane::Exception& e) {
        Logger::debug("session check failed: " + e._message);
    } catch (const std::exception& e) {
        Logger::debug(std::string("session check failed: ") + e.what());
    } catch (...) {
        Logger::debug("session check failed: unknown exception.");
    }
    return false;
}

boost::shared_ptr<Norvane::DB::QuilbysUser> LoginUser::findLocalUser(int pvUserId) {
    boost::shared_ptr<Norvane::DB::Users> users = userService().getUsersByVelUserId(pvUserId);
    if (users->getId() == 0) {
        Logger::error("administrator has not authenticated.");
        throw Norvane::Exception(notRegisteredMessage());
    }
    boost::shared_ptr<Norvane::DB::QuilbysUser> user = userService().getQuilbysUser(users->getId());
    if (user->getUsersId() == 0) user->setUsersId(users->getId());
    if (user->getPvUserId() == 0) user->setPvUserId(pvUserId);
    return user;
}

std::string LoginUser::getLoginId(const ::CGI& cgi) {
    boost::shared_ptr<Norvane::DB::QuilbysUser> user = cgi.getCurrentUser();
    return user ? user->getLoginId() : std::string();
}

std::string LoginUser::getPassword(const ::CGI& cgi) {
    boost::shared_ptr<Norvane::DB::QuilbysUser> user = cgi.getCurrentUser();
    return user ? user->getPassword() : std::string();
}

void LoginUser::refreshUsers(const boost::shared_ptr<Norvane::CGI::CgiAPIClient>& client) {
    const std::vector<Norvane::Entity::VeltUser> all = client->getAllUsers();
    Logger::debug(formatString("total user: %d", static_cast<int>(all.size())));

    // The administrator who runs this is a groupware user, so an empty list can only be a
    // broken answer: it must not switch every user off.
    const bool switchOff = !all.empty();
    try {
        if (oneByOneImport()) {
            boost::ptr_vector<Norvane::DB::Users> imported;
            importGroupwareUsersOneByOne(imported, all);
            if (switchOff) switchOffUnlistedOneByOne(imported);
        } else {
            // Users that the groupware no longer lists are switched off in the import's
            // transaction; the rows themselves are not needed here.
            importInto(nullptr, all, switchOff);
        }
    } catch (const Norvane::Exception&) {
        throw;  // logged where it was raised
    } catch (const std::exception& e) {
        // The login page only says that the login failed: the reason (with the file it
        // concerns) is in the log.
        Logger::error(std::string("groupware users import failed : ") + e.what());
        throw;
    }
    // Temporary files that a killed import left would stay otherwise when nobody is new. Not
    // being able to remove them now keeps nobody from logging in.
    try {
        userService().removeImportLeftovers();
    } catch (const std::exception& e) {
        Logger::error(std::string("leftover files of an earlier import not removed : ") + e.what());
    }
    if (!switchOff) {
        Logger::warn("the groupware listed no users; no user is switched off.");
    }
}

void LoginUser::clearSession(::CGI& cgi) { cgi.setCurrentSession(boost::shared_ptr<Norvane::DB::Session>()); }

// ---- import ----

void importGroupwareUsers(boost::ptr_vector<Norvane::DB::Users>& list,
                          const std::vector<Norvane::Entity::VeltUser>& users) {
    if (oneByOneImport()) {
        importGroupwareUsersOneByOne(list, users);
    } else {
        importInto(&list, users, false);
    }
}

void importGroupwareUsersOneByOne(boost::ptr_vector<Norvane::DB::Users>& list,
                                  const std::vector<Norvane::Entity::VeltUser>& users) {
    Norvane::Service::UserService& service = userService();
    for (const Norvane::Entity::VeltUser& groupwareUser : users) {
        const int velUserId = groupwareIdOrThrow(groupwareUser._id);
        bool inserted = false;
        boost::shared_ptr<Norvane::DB::Users> row = service.registerUsers(velUserId, kUsersStatusOff, &inserted);
        if (inserted) {
            const int usersId = row->getId();
            // Opening the user's databases creates their files and tables.
            service.getCalendarDAO(usersId);
            service.getCalendarLinkDAO(usersId);
            if (service.getUser(usersId)->getId() == 0) {
                Norvane::DB::User target;
                target.setStatus(Norvane::DB::User::STATUS_ACTIVE);
                target.setUsersId(usersId);
                service.saveUser(target);
            }
            service.getQuilbysUser(usersId);
        }
        row->setName(utf8ToMs932(groupwareUser._name));
        if (!groupwareUser._loginName.empty()) row->setLoginId(groupwareUser._loginName);
        list.push_back(new Norvane::DB::Users(*row));
    }
}
