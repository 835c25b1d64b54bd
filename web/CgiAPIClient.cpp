#include "web/CgiAPIClient.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/db/DBException.h"
#include "foundation/StringUtil.h"
#include "web/LoginUser.h"

// LOOMWAY_ADAPTER_FACTORY_ONLY builds the factory alone, for the web program: there the
// groupware adapter lives in the remote module (foundation/platform/RemoteModule.h), which is
// loaded when the first adapter is made, with the groupware client and its libraries.
#ifdef LOOMWAY_ADAPTER_FACTORY_ONLY
#include "foundation/platform/RemoteModule.h"
#endif

namespace Norvane {
namespace CGI {

namespace {

CgiAPIClientFactory& factoryOverride() {
    static CgiAPIClientFactory factory;
    return factory;
}

#ifndef LOOMWAY_ADAPTER_FACTORY_ONLY
const std::string& authenticationFailed() {
    static const std::string message = utf8ToMs932("認証に失敗しました。");
    return message;
}

#endif

}  // namespace

CgiAPIClient::~CgiAPIClient() {}

#ifndef LOOMWAY_ADAPTER_FACTORY_ONLY
PalvexCgiAPIClient::PalvexCgiAPIClient() {}

PalvexCgiAPIClient::~PalvexCgiAPIClient() {}

void PalvexCgiAPIClient::setAccountFromCgi(const ::CGI& cgi) {
    _account._loginName = LoginUser::getLoginId(cgi);
    _account._password = LoginUser::getPassword(cgi);
}

void PalvexCgiAPIClient::setAccount(const std::string& loginId, const std::string& password) {
    _account._loginName = loginId;
    _account._password = password;
}

Norvane::Entity::VeltUser& PalvexCgiAPIClient::authenticate() {
    bool accepted = false;
    try {
        accepted = _client.authenticate(_account);
    } catch (const Norvane::DB::SelectException&) {
        // The groupware refused the password with its fault "19108". The client then looks
        // for the account's users row to mark it, but the account of a login or a session
        // check carries no users id, and the user service refuses that lookup. It is still a
        // refused account, and the user is told so.
        Logger::debug("authentication refused by the groupware (no users id to mark).");
        accepted = false;
    }
    if (!accepted) {
        throw Norvane::Exception(authenticationFailed());
    }
    return _account;
}

int PalvexCgiAPIClient::getUsersCount(const std::string& groupId) { return _client.getUsersCount(_account, groupId); }

std::vector<Norvane::Entity::VeltUser> PalvexCgiAPIClient::getUsers(const std::string& groupId, int offset,
                                                                    int count) {
    return _client.getUsers(_account, groupId, offset, count);
}

std::vector<Norvane::Entity::VeltUser> PalvexCgiAPIClient::getAllUsers() { return _client.getAllUsers(_account); }

Norvane::Entity::VeltUser PalvexCgiAPIClient::getUserInfo(int userId) { return _client.getUserInfo(_account, userId); }

std::vector<Norvane::Entity::VeltGroup> PalvexCgiAPIClient::getGroups() { return _client.getGroups(_account); }

#endif  // LOOMWAY_ADAPTER_FACTORY_ONLY

boost::shared_ptr<CgiAPIClient> createCgiAPIClient() {
    const CgiAPIClientFactory& factory = factoryOverride();
    if (factory) return factory();
#ifdef LOOMWAY_ADAPTER_FACTORY_ONLY
    typedef CgiAPIClient* (*Make)();
    Make make = reinterpret_cast<Make>(remoteModuleSymbol("loomway_remote_make_adapter"));
    return boost::shared_ptr<CgiAPIClient>(make());
#else
    return boost::shared_ptr<CgiAPIClient>(new PalvexCgiAPIClient());
#endif
}

void setCgiAPIClientFactory(const CgiAPIClientFactory& factory) { factoryOverride() = factory; }

}  // namespace CGI
}  // namespace Norvane

#ifndef LOOMWAY_ADAPTER_FACTORY_ONLY
// The remote module's entry for the web program's createCgiAPIClient: a new groupware adapter
// (what building the groupware client throws goes on to the caller).
extern "C" Norvane::CGI::CgiAPIClient* loomway_remote_make_adapter() {
    return new Norvane::CGI::PalvexCgiAPIClient();
}
#endif
