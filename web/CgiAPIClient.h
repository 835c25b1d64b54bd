#pragma once
// The web front end's door to the groupware: one groupware SOAP client together with the
// account it runs as. The login sets the account explicitly (the login name and password the
// user typed); every other use takes the current user's stored account from the front
// controller (setAccountFromCgi). Each operation runs as that account.
//
//   boost::shared_ptr<Norvane::CGI::CgiAPIClient> api = Norvane::CGI::createCgiAPIClient();
//   api->setAccountFromCgi(*cgi);
//   std::vector<Norvane::Entity::VeltUser> users = api->getAllUsers();
//
// An adapter lives as long as the operation that made it (a login, a session check, one page)
// and is never shared; nothing is cached between two adapters.
#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>
#include <vector>

#include "groupware/PalvexAPIClient.h"
#include "groupware/VeltGroup.h"
#include "groupware/VeltUser.h"

class CGI;

namespace Norvane {
namespace CGI {

class CgiAPIClient {
public:
    virtual ~CgiAPIClient();

    // The account := the current user's stored login name and deciphered password
    // (LoginUser::getLoginId / LoginUser::getPassword).
    virtual void setAccountFromCgi(const ::CGI& cgi) = 0;
    // The account := this login name and password (Shift-JIS).
    virtual void setAccount(const std::string& loginId, const std::string& password) = 0;
    // Authenticates the account against the groupware. On success the account carries its
    // groupware user id (_id), RSS id and stoken and is returned; when the groupware refuses
    // it (or cannot be reached) throws Norvane::Exception "認証に失敗しました。" (code 0).
    // That includes the groupware's refusal fault "19108", which the client cannot mark on
    // an account without a users id.
    virtual Norvane::Entity::VeltUser& authenticate() = 0;
    // The number of users of a group: "all" everybody, "0" users outside every organization,
    // otherwise the members of that organization. 0 after a logged failure.
    virtual int getUsersCount(const std::string& groupId) = 0;
    // One page (`offset`, at most `count` users) of a group's users. Failures throw
    // Norvane::Exception.
    virtual std::vector<Norvane::Entity::VeltUser> getUsers(const std::string& groupId, int offset,
                                                            int count) = 0;
    // Every groupware user, in the groupware's order. Failures throw Norvane::Exception.
    virtual std::vector<Norvane::Entity::VeltUser> getAllUsers() = 0;
    // A user's name (UTF-8) and administrator flag ("1" administrator). Failures throw.
    virtual Norvane::Entity::VeltUser getUserInfo(int userId) = 0;
    // Every organization as a flat list (no children, empty parent). Failures throw.
    virtual std::vector<Norvane::Entity::VeltGroup> getGroups() = 0;
};

// The adapter over the groupware SOAP client built from the settings file.
class PalvexCgiAPIClient : public CgiAPIClient {
public:
    // Builds the groupware client from the settings file; a setting that cannot be used
    // (HOST_URI, proxy, ...) throws Norvane::Exception. The account starts empty.
    PalvexCgiAPIClient();
    ~PalvexCgiAPIClient() override;
    PalvexCgiAPIClient(const PalvexCgiAPIClient&) = delete;
    PalvexCgiAPIClient& operator=(const PalvexCgiAPIClient&) = delete;

    void setAccountFromCgi(const ::CGI& cgi) override;
    void setAccount(const std::string& loginId, const std::string& password) override;
    Norvane::Entity::VeltUser& authenticate() override;
    int getUsersCount(const std::string& groupId) override;
    std::vector<Norvane::Entity::VeltUser> getUsers(const std::string& groupId, int offset, int count) override;
    std::vector<Norvane::Entity::VeltUser> getAllUsers() override;
    Norvane::Entity::VeltUser getUserInfo(int userId) override;
    std::vector<Norvane::Entity::VeltGroup> getGroups() override;

    // The account the operations run as.
    const Norvane::Entity::VeltUser& getAccount() const { return _account; }

private:
    Norvane::API::PalvexAPIClient _client;
    Norvane::Entity::VeltUser _account;
};

// A new adapter (a PalvexCgiAPIClient unless a test replaced the factory) with an empty
// account. Throws what building the groupware client throws.
boost::shared_ptr<CgiAPIClient> createCgiAPIClient();

// Replaces the adapter that createCgiAPIClient makes (tests); an empty function restores the
// groupware adapter.
typedef std::function<boost::shared_ptr<CgiAPIClient>()> CgiAPIClientFactory;
void setCgiAPIClientFactory(const CgiAPIClientFactory& factory);

}  // namespace CGI
}  // namespace Norvane
